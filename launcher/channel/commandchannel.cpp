/*
 * Builds the bytes of a command and works out the names and paths of the user's channel. The
 * server name depends on the session identity alone, so separate processes of one session arrive
 * at the same place without exchanging anything.
 */
#include "launcher/channel/commandchannel.h"

#include "platform/useridentity.h"

#include <QCryptographicHash>

namespace launcher {

QByteArray commandMessage(const char *name)
{
    return QByteArray(CommandPrefix) + name;
}

QString channelServerName()
{
    const QByteArray digest = QCryptographicHash::hash(platform::userSessionIdentity().toUtf8(),
                                                       QCryptographicHash::Sha256);
    // 16 hex digits are the first 8 bytes of the digest; with the prefix the name has 26
    // characters.
    return QStringLiteral("localhost-") + QString::fromLatin1(digest.toHex().left(16));
}

ChannelLocation locateChannel()
{
    ChannelLocation location;
    location.folder = launcher::PrivateFolder::forCommandChannel();
    if (!location.folder.isValid())
        return location;
    const QString name = channelServerName();
#ifdef Q_OS_WIN
    // A pipe name lives in the session's pipe namespace, not in a folder.
    location.serverPath = name;
    location.serverShown = QStringLiteral("\\\\.\\pipe\\") + name;
#else
    location.serverPath = location.folder.entryPath(name);
    location.serverShown = location.folder.location() + QLatin1Char('/') + name;
#endif
    // The lock is a file on Windows too, which is why the folder must be valid even where the pipe
    // does not use it.
    location.lockPath = location.folder.entryPath(name + QStringLiteral(".lock"));
    location.lockShown = location.folder.location() + QLatin1Char('/') + name + QStringLiteral(".lock");
    return location;
}

} // namespace launcher
