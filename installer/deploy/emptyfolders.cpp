#include "installer/deploy/emptyfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTextStream>

#include <algorithm>

namespace deploy {

namespace {

// Removes one folder if it is empty; the system call itself refuses a folder that is not.
bool removeFolderIfEmpty(const QString &folder)
{
    return QDir().rmdir(folder);
}

// True when folder is gone afterwards.
bool removeBelow(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return false;
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    bool empty = true;
    for (const QString &name : names) {
        const QString path = folder + "/" + name;
        const QFileInfo child(path);
        if (child.isSymLink() || !child.isDir() || !removeBelow(path))
            empty = false;
    }
    return empty && removeFolderIfEmpty(folder);
}

} // namespace

void removeEmptyFolders(const QString &folder)
{
    removeBelow(folder);
}

QStringList journaledSubFolders(const QString &folder)
{
    QSet<QString> folders;
    QFile journal(folder + "/uninstall.ini");
    if (!journal.open(QIODevice::ReadOnly))
        return {};
    QTextStream stream(&journal);
    stream.setCodec("UTF-8");
    const QString prefix = folder + "/";
    while (!stream.atEnd()) {
        const QString entry = stream.readLine();
        if (!entry.startsWith(prefix))
            continue;
        const QStringList parts = entry.mid(prefix.size()).split(QLatin1Char('/'));
        // Only plain names lead below the folder; "." or ".." could lead anywhere.
        if (parts.contains(QString()) || parts.contains(QStringLiteral(".")) || parts.contains(QStringLiteral("..")))
            continue;
        QString sub = folder;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            sub += "/" + parts.at(i);
            folders.insert(sub);
        }
    }
    return QStringList(folders.cbegin(), folders.cend());
}

void removeEmptySubFolders(const QStringList &subFolders)
{
    QStringList deepestFirst = subFolders;
    std::sort(deepestFirst.begin(), deepestFirst.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &folder : qAsConst(deepestFirst)) {
        if (!QFileInfo(folder).isSymLink())
            removeFolderIfEmpty(folder);
    }
}

} // namespace deploy
