#include "installer/hosts/houdiniuninstall.h"

#include "installer/hosts/blockremoval.h"
#include "installer/hosts/integrationtext.h"
#include "installer/hosts/userfile.h"

#include <QDebug>
#include <QFile>
#include <QString>
#include <QStringList>

namespace hosts {

namespace {

// The line end just before pos (which is a line start after one): 1 for LF, 2 for CR LF.
int lineEndBefore(const QByteArray &bytes, int pos)
{
    if (pos >= 2 && bytes.at(pos - 1) == '\n' && bytes.at(pos - 2) == '\r')
        return 2;
    return pos >= 1 && bytes.at(pos - 1) == '\n' ? 1 : 0;
}

// Where the block begins once the line break written before the marker is counted in.
int blockStart(const QByteArray &bytes, const BlockSpan &block)
{
    const int lineEnd = lineEndBefore(bytes, block.start);
    if (lineEnd == 0)
        return block.start;
    const int before = block.start - lineEnd;
    // After a user's file that ended with its line break, ours made the empty line before the
    // marker; after one without, ours ended the user's last line, and the block is then the
    // end of the file. Anything else is the user's line end, and stays.
    const bool emptyLineBefore = before == 0 || bytes.at(before - 1) == '\n';
    if (emptyLineBefore || block.end == bytes.size())
        return before;
    return block.start;
}

} // namespace

QString houdiniCreationRecord(const QString &houdiniFolder)
{
    return houdiniFolder + "/houdini.env.tolvancreated";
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
    if (!QFile::exists(envFile))
        return;
    QByteArray envBytes;
    QString error;
    if (!readUserBytes(envFile, envBytes, error)) {
        qDebug() << "could not read" << envFile << error;
        return;
    }
    bool removed = false;
    const QByteArray restored = withoutHoudiniBlock(envBytes, houdiniFolder, removed);
    if (!removed) {
        qDebug() << "plugin block not found as installed, left in place:" << envFile;
        return;
    }
    if (restored.isEmpty() && createdByIntegration) {
        if (removeUserFile(envFile))
            qDebug() << "removed the file the integration created:" << envFile;
        else
            qDebug() << "could not delete " << envFile;
        return;
    }
    if (!replaceUserBytes(envFile, restored, error)) {
        qDebug() << "could not remove the plugin block from" << envFile << error;
        return;
    }
    qDebug() << "removed the plugin block from" << envFile;
}

} // namespace hosts
