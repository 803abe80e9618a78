#include "installer/hosts/houdiniuninstall.h"

#include "installer/hosts/blockremoval.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/userfile.h"
#include "platform/textmode.h"
#include "safefiles/confineddelete.h"

#include <QDebug>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace hosts {

namespace {

// Where the block begins once the line break written before the marker is counted in.
int blockStart(const QByteArray &bytes, const BlockSpan &block)
{
    // Ours is exactly the platform's line end; a carriage return before a LF of ours is the
    // user's (their last line ended in one).
    const QByteArray lineEnd(platform::TextModeLineEnd);
    const int before = block.start - lineEnd.size();
    if (before < 0 || bytes.mid(before, lineEnd.size()) != lineEnd)
        return block.start;
    // After a user's file that ended with its line break, ours made the empty line before the
    // marker; after one without, ours ended the user's last line, and the block is then the
    // end of the file. Anything else is the user's line end, and stays.
    if (before == 0 || bytes.at(before - 1) == '\n' || block.end == bytes.size())
        return before;
    return block.start;
}

} // namespace

const char HoudiniCreationRecord[] = "houdini.env.tolvancreated";

QString houdiniCreationRecord(const QString &houdiniFolder)
{
    return houdiniFolder + '/' + QLatin1String(HoudiniCreationRecord);
}

QByteArray withoutHoudiniBlock(const QByteArray &envBytes, const QString &houdiniFolder, bool &removed)
{
    const QString marker = QLatin1String(Marker);
    const QList<QStringList> forms = {{marker, houdiniEnvLine(houdiniFolder)},
                                      {marker, earlierHoudiniEnvLine(houdiniFolder)}};
    // The integration writes the marker at a line start; a marker inside a user's line is not ours.
    BlockSpan block;
    QByteArray rest = envBytes;
    int offset = 0;
    while (true) {
        const BlockSpan found = findBlock(rest, forms);
        if (found.start < 0)
            break;
        const int start = offset + found.start;
        if (start == 0 || envBytes.at(start - 1) == '\n') {
            block = {start, offset + found.end};
            break;
        }
        offset = start + 1;
        rest = envBytes.mid(offset);
    }
    removed = block.start >= 0;
    if (!removed)
        return envBytes;
    return envBytes.left(blockStart(envBytes, block)) + envBytes.mid(block.end);
}

void removeHoudiniEnv(const QString &houdiniFolder, const QString &envFile, bool createdByIntegration)
{
    const QFileInfo info(envFile);
    safefiles::ConfinedFolder folder(info.path(), safefiles::ConfinedFolder::FolderLink::Follow);
    removeHoudiniEnv(houdiniFolder, folder, info.fileName(), createdByIntegration);
}

void removeHoudiniEnv(const QString &houdiniFolder, safefiles::ConfinedFolder &envFolder, const QString &name,
                      bool createdByIntegration)
{
    const UserFile file = UserFile::read(envFolder, name);
    const QString &envFile = file.path();
    if (!file.exists()) {
        if (!file.readable())
            qDebug() << "could not read" << envFile << file.errorString();
        return;
    }
    bool removed = false;
    const QByteArray restored = withoutHoudiniBlock(file.bytes(), houdiniFolder, removed);
    if (!removed) {
        qDebug() << "plugin block not found as installed, left in place:" << envFile;
        return;
    }
    if (restored.isEmpty() && createdByIntegration) {
        if (file.remove())
            qDebug() << "removed the file the integration created:" << envFile;
        else
            qDebug() << "could not delete " << envFile;
        return;
    }
    QString error;
    if (!file.replace(restored, error)) {
        qDebug() << "could not remove the plugin block from" << envFile << error;
        return;
    }
    qDebug() << "removed the plugin block from" << envFile;
}

} // namespace hosts
