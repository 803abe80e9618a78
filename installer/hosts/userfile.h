#pragma once

// A start-up file as the integrations see it: read once, in one piece, and replaced whole.
// The replacement is written beside the file and renamed over it only when complete, so a
// full disk or a killed run never leaves the user's file cut off; it keeps the file's owner,
// group and permissions. Neither step opens a FIFO or device, and a link at the file's name is
// handled by the link rule (see safefiles/filereplace.h).

#include "safefiles/filereplace.h"

#include <QByteArray>
#include <QString>

class QStringList;

namespace safefiles {
class ConfinedFolder;
}

namespace hosts {

// Far above any real start-up file (userSetup.py and houdini.env hold a few pages): a larger
// one at a start-up file's name (a sparse file costs its maker nothing) is refused after reading
// no more than this, and the step that needed it fails as for a file it cannot read.
constexpr qint64 MaxUserFileSize = 16 * 1024 * 1024;

class UserFile
{
public:
    // Reads path, no more than MaxUserFileSize bytes of it. The user's own files follow a link
    // only when that is safe; files of ours beside them (the block file) never follow one.
    static UserFile read(const QString &path, safefiles::LinkRule links = safefiles::LinkRule::FollowTrustedLink);
    // Reads the file name in a held folder, which every later step uses too: a folder swapped
    // or linked away since it was opened is never the one read or replaced. The folder must
    // outlive the UserFile.
    static UserFile read(safefiles::ConfinedFolder &folder, const QString &name,
                         safefiles::LinkRule links = safefiles::LinkRule::FollowTrustedLink);

    const QString &path() const { return m_path; }
    // The file was read; its bytes are bytes().
    bool exists() const { return m_status == safefiles::FileStatus::Done; }
    // Read, or missing (no bytes): what a replacement may start from.
    bool readable() const { return exists() || m_status == safefiles::FileStatus::Missing; }
    // Why the file could not be read.
    const QString &errorString() const { return m_error; }
    const QByteArray &bytes() const { return m_bytes; }
    QFileDevice::Permissions permissions() const { return m_state.permissions; }

    // The content as text mode and UTF-8 read it: carriage returns dropped, lines without their ends.
    QStringList lines() const;
    QString text() const;

    // Puts content in place of the file that was read (or creates it when it was missing).
    // False, with the reason in error, when the file stays as it was: it changed since it was
    // read, it may not be replaced, or the content could not be written completely.
    bool replace(const QByteArray &content, QString &error) const;

    // Removes the file that was read (a link as a link), as a user's file that the uninstall
    // found to be ours alone.
    bool remove() const;

private:
    safefiles::ConfinedFolder *m_folder = nullptr;
    QString m_name; // in m_folder
    QString m_path;
    safefiles::LinkRule m_links = safefiles::LinkRule::FollowTrustedLink;
    safefiles::FileStatus m_status = safefiles::FileStatus::Failed;
    QString m_error;
    QByteArray m_bytes;
    safefiles::FileState m_state;
};

// Text written after kept bytes: UTF-8, with the line ends a file opened in text mode gets
// on this platform (CR LF on Windows). Bytes kept from the old file never pass through this.
QByteArray platformText(const QString &text);

// Removes a user's file that the uninstall found to be ours alone.
bool removeUserFile(const QString &path);

} // namespace hosts
