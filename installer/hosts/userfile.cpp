/*
 * Reads a file once into memory and later replaces or removes it, either by its plain path or
 * through a folder that is held open. A read keeps the bytes, the outcome and the file's state,
 * and replace() hands that state to the writing code. Whether m_folder is null decides which of
 * the two routes replace() and remove() take. Decoding works on the kept bytes and never goes back
 * to the disk.
 */
#include "installer/hosts/userfile.h"

#include "platform/textmode.h"
#include "safefiles/confineddelete.h"
#include "safefiles/filereading.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

namespace hosts {

UserFile UserFile::read(const QString &path, safefiles::LinkRule links)
{
    UserFile file;
    file.m_path = path;
    file.m_links = links;
    // A failed read still yields a UserFile, so callers must ask exists() or readable() before
    // they rely on the bytes.
    const safefiles::FileResult result = safefiles::readWholeFile(path, links, file.m_bytes, &file.m_state, MaxUserFileSize);
    file.m_status = result.status;
    file.m_error = result.errorString;
    return file;
}

UserFile UserFile::read(safefiles::ConfinedFolder &folder, const QString &name, safefiles::LinkRule links)
{
    UserFile file;
    // Borrowed, not owned. From here on the later steps go by folder and name, and m_path only
    // serves path().
    file.m_folder = &folder;
    file.m_name = name;
    file.m_path = folder.path() + '/' + name;
    file.m_links = links;
    const safefiles::FileResult result = safefiles::readWholeFile(folder, name, links, file.m_bytes, &file.m_state, MaxUserFileSize);
    file.m_status = result.status;
    file.m_error = result.errorString;
    return file;
}

QStringList UserFile::lines() const
{
    QStringList lines;
    safefiles::readAsText(m_bytes, [&lines](QTextStream &stream) {
        // Empty content gives an empty list, and a final line end adds no empty entry: "a\nb\n"
        // gives "a" and "b".
        while (!stream.atEnd())
            lines.append(stream.readLine());
    });
    return lines;
}

QString UserFile::text() const
{
    QString text;
    safefiles::readAsText(m_bytes, [&text](QTextStream &stream) { text = stream.readAll(); });
    return text;
}

bool UserFile::replace(const QByteArray &content, QString &error) const
{
    // A missing file passes and can be created. After any other failed read the old content is
    // unknown, and writing would lose it.
    if (!readable()) {
        error = m_error;
        return false;
    }
    safefiles::ReplaceRules rules;
    rules.links = m_links;
    const safefiles::FileResult result = m_folder ? safefiles::replaceFile(*m_folder, m_name, content, rules, &m_state)
                                                 : safefiles::replaceFile(m_path, content, rules, &m_state);
    error = result.errorString;
    return result.ok();
}

bool UserFile::remove() const
{
    if (!m_folder)
        return removeUserFile(m_path);
    // Only the name in the held folder: a link there goes as a link.
    return m_folder->removeFile(m_name) == safefiles::ConfinedResult::Done;
}

QByteArray platformText(const QString &text)
{
    return platform::withTextModeLineEnds(text.toUtf8());
}

bool removeUserFile(const QString &path)
{
    // The folder may be a link the user made; the name in it is removed as it stands, a link
    // as a link.
    const QFileInfo info(path);
    using safefiles::ConfinedFolder;
    return ConfinedFolder(info.path(), ConfinedFolder::FolderLink::Follow).removeFile(info.fileName())
        == safefiles::ConfinedResult::Done;
}

} // namespace hosts
