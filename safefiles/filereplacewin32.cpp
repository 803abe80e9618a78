#include "safefiles/filereplace.h"

#include "safefiles/confineddelete.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

// Qt's switch for reading owners and permissions on NTFS, off by default for speed.
extern Q_CORE_EXPORT int qt_ntfs_permission_lookup;

namespace safefiles {

// Windows: the file's own name may be a reparse point (a symbolic link or junction).

namespace {

// Whether a link at the user's file may be followed: the link and its target belong to the same account.
bool trustedLink(const QFileInfo &link)
{
    ++qt_ntfs_permission_lookup;
    const QString linkOwner = link.owner();
    const QString targetOwner = QFileInfo(link.symLinkTarget()).owner();
    --qt_ntfs_permission_lookup;
    return !linkOwner.isEmpty() && linkOwner == targetOwner;
}

// The file to act on, or a result that ends the operation.
FileResult resolve(const QString &path, LinkRule links, QString &target, bool &linkToReplace)
{
    const QFileInfo info(path);
    target = path;
    linkToReplace = false;
    if (info.isSymLink()) {
        if (links == LinkRule::ReplaceLink) {
            linkToReplace = true;
            return fileResult(FileStatus::Done);
        }
        if (!trustedLink(info))
            return fileResult(FileStatus::Refused, QStringLiteral("link owned by another user than its target"));
        target = info.symLinkTarget();
    }
    if (QFileInfo(target).isDir())
        return fileResult(FileStatus::Refused, QStringLiteral("a folder stands in place of the file"));
    return fileResult(FileStatus::Done);
}

} // namespace

FileResult readWholeFile(const QString &path, LinkRule links, QByteArray &content, FileState *state, qint64 maxSize)
{
    content.clear();
    if (state)
        *state = FileState();
    QString target;
    bool linkToReplace = false;
    const FileResult resolved = resolve(path, links, target, linkToReplace);
    if (!resolved.ok())
        return resolved;
    if (linkToReplace || !QFileInfo::exists(target))
        return fileResult(FileStatus::Missing);
    QFile file(target);
    if (!file.open(QIODevice::ReadOnly))
        return fileResult(FileStatus::Failed, file.errorString());
    content = maxSize < 0 ? file.readAll() : file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) {
        content.clear();
        return fileResult(FileStatus::Failed, file.errorString());
    }
    if (maxSize >= 0 && content.size() > maxSize) {
        content.clear();
        return fileResult(FileStatus::Refused, QStringLiteral("larger than it may be"));
    }
    if (state)
        *state = FileState{true, 0, 0, file.permissions()};
    return fileResult(FileStatus::Done);
}

bool isReplacementLeftover(const QString &, const QString &)
{
    return false;
}

// The held folder's forms go by its path here: the folder itself was opened under the link rule.
FileResult readWholeFile(const ConfinedFolder &folder, const QString &name, LinkRule links, QByteArray &content,
                         FileState *state, qint64 maxSize)
{
    return readWholeFile(folder.path() + '/' + name, links, content, state, maxSize);
}

FileResult replaceFile(const QString &path, const QByteArray &content, const ReplaceRules &rules, const FileState *expected)
{
    QString target;
    bool linkToReplace = false;
    const FileResult resolved = resolve(path, rules.links, target, linkToReplace);
    if (!resolved.ok())
        return resolved;
    if (expected && expected->exists != QFileInfo::exists(target))
        return fileResult(FileStatus::Failed, QStringLiteral("file changed since it was read"));
    const QFileInfo folder(QFileInfo(path).path());
    if (rules.folderIsOurs && (folder.isSymLink() || folder.isJunction()))
        return fileResult(FileStatus::Refused, QStringLiteral("a link stands in place of the folder"));
    // The link itself goes, never what it points to.
    if (linkToReplace && !QFile::remove(path))
        return fileResult(FileStatus::Failed, QStringLiteral("cannot remove the link in place of the file"));
    const bool created = !QFileInfo::exists(target);
    QSaveFile file(target);
    file.setDirectWriteFallback(rules.inPlaceWhenFolderLocked);
    if (!file.open(QIODevice::WriteOnly))
        return fileResult(FileStatus::Failed, file.errorString());
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return fileResult(FileStatus::Failed, file.errorString());
    }
    if (!file.commit())
        return fileResult(FileStatus::Failed, file.errorString());
    if (created && rules.useNewFilePermissions)
        QFile::setPermissions(target, rules.newFilePermissions);
    return fileResult(FileStatus::Done);
}

FileResult replaceFile(const ConfinedFolder &folder, const QString &name, const QByteArray &content,
                       const ReplaceRules &rules, const FileState *expected)
{
    if (!folder.isOpen())
        return fileResult(FileStatus::Refused, QStringLiteral("the folder is not open"));
    return replaceFile(folder.path() + '/' + name, content, rules, expected);
}

} // namespace safefiles
