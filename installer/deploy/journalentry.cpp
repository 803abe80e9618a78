#include "installer/deploy/journalentry.h"

#include "installer/hosts/outsidefiles.h"
#include "platform/pathcase.h"
#include "safefiles/confineddelete.h"

namespace deploy {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

// A path with its separators in one form: on Windows "\\" as "/", a run of them as one "/"
// (on Windows a leading "//" of a network share kept as it is).
QString separatorKey(const QString &path)
{
    QString key;
    key.reserve(path.size());
    int i = 0;
#ifdef Q_OS_WIN
    if (path.size() > 1 && isSeparator(path.at(0)) && isSeparator(path.at(1))) {
        key = QStringLiteral("//");
        while (i < path.size() && isSeparator(path.at(i)))
            ++i;
    }
#endif
    for (; i < path.size(); ++i) {
        if (!isSeparator(path.at(i)))
            key += path.at(i);
        else if (!key.endsWith(QLatin1Char('/')))
            key += QLatin1Char('/');
    }
    return key;
}

bool isRootKey(const QString &key)
{
#ifdef Q_OS_WIN
    // "C:/" is the drive's root, "C:" its current folder: not the same.
    if (key == QLatin1String("//") || (key.size() >= 2 && key.at(key.size() - 2) == QLatin1Char(':')))
        return true;
#endif
    return key == QLatin1String("/");
}

// Where the entry begins with the folder's own text, in whatever form of separators and (on
// Windows) letter case: the text of the folder as the entry writes it, and the text below it.
// The entry's key is built as it is walked, and the walk ends once it outgrows the folder's.
bool textBelow(const QString &entry, const QString &folder, QString &written, QString &relative)
{
    if (folder.isEmpty())
        return false;
    const QString key = folderKey(folder);
    QString walked; // the separator key of the entry up to i
    int i = 0;
#ifdef Q_OS_WIN
    if (entry.size() > 1 && isSeparator(entry.at(0)) && isSeparator(entry.at(1))) {
        walked = QStringLiteral("//");
        while (i < entry.size() && isSeparator(entry.at(i)))
            ++i;
    }
#endif
    for (; i < entry.size(); ++i) {
        if (!isSeparator(entry.at(i))) {
            walked += entry.at(i);
            continue;
        }
        int after = i;
        while (after < entry.size() && isSeparator(entry.at(after)))
            ++after;
        const QString withSeparator = walked + QLatin1Char('/');
        const QString candidate = isRootKey(withSeparator) ? withSeparator : walked;
        if (candidate.compare(key, platform::PathCase) == 0) {
            written = walked.compare(key, platform::PathCase) == 0 ? entry.left(i) : entry.left(after);
            relative = entry.mid(after);
            return true;
        }
        if (walked.size() >= key.size())
            return false;
        walked = withSeparator;
        i = after - 1;
    }
    return false;
}

bool isSamePath(const QString &a, const QString &b)
{
    return separatorKey(a).compare(separatorKey(b), platform::PathCase) == 0;
}

} // namespace

QString folderKey(const QString &folder)
{
    QString key = separatorKey(folder);
    if (key.endsWith(QLatin1Char('/')) && !isRootKey(key))
        key.chop(1);
    return key;
}

bool isSameFolder(const QString &a, const QString &b)
{
    return folderKey(a).compare(folderKey(b), platform::PathCase) == 0;
}

bool isFolderLine(const QString &entry)
{
    return !entry.isEmpty() && isSeparator(entry.at(entry.size() - 1));
}

QString folderLine(const QString &folder)
{
    return folder + QLatin1Char('/');
}

EntryLocation locateEntry(const QString &entry, const QString &folder)
{
    QString written;
    QString relative;
    if (textBelow(entry, folder, written, relative)) {
        if (isFolderLine(entry)) {
            while (!relative.isEmpty() && isSeparator(relative.at(relative.size() - 1)))
                relative.chop(1);
            if (safefiles::ConfinedFolder::isCleanRelative(relative))
                return {EntryLocation::SubFolderMade, relative, written};
        } else if (safefiles::ConfinedFolder::isCleanRelative(relative)) {
            return {EntryLocation::InFolder, relative, written};
        }
    }
    // The application's files of ours are compared with the folder in one form of separators.
    const QString key = folderKey(folder);
    if (!folder.isEmpty() && isSamePath(entry, hosts::mayaShelfPath(key)))
        return {EntryLocation::InMayaUserFolder, QLatin1String(hosts::MayaShelfBelowUserFolder), QString()};
    if (!folder.isEmpty() && isSamePath(entry, hosts::revitManifestPath(key)))
        return {EntryLocation::InRevitApplicationFolder, QLatin1String(hosts::RevitManifestName), QString()};
    return {};
}

bool isEntryOfFolder(const QString &entry, const QString &folder)
{
    return locateEntry(entry, folder).base != EntryLocation::Outside;
}

} // namespace deploy
