/*
 * Hashes the user's session identity into a name, so separate processes reach the same channel and
 * lock file unaided.
 */
#include "launcher/commandchannel.h"

#include "platform/useridentity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QString>

namespace commandchannel {

QString serverName()
{
    const QByteArray digest = QCryptographicHash::hash(platform::userSessionIdentity().toUtf8(),
                                                       QCryptographicHash::Sha256);
    // 10 characters plus 16 hex digits: always 26.
    return QStringLiteral("localhost-") + QString::fromLatin1(digest.toHex().left(16));
}

QString electionLockPath()
{
    return QDir::tempPath() + QLatin1Char('/') + serverName() + QStringLiteral(".lock");
}

} // namespace commandchannel
