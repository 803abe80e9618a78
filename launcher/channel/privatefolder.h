#pragma once

// A folder that only this user can write into, for the launcher's command channel.

#include <QString>

#include <memory>

namespace launcher {

class PrivateFolder
{
public:
    // On Unix the user's runtime folder ($XDG_RUNTIME_DIR, made with mode 0700 when missing)
    // when it is a folder of this user that nobody else may enter, otherwise "skiff-<uid>" below the temporary folder, created
    // with mode 0700. Whatever stands at that name in place of such a folder (another user's
    // folder, a link, a file, one that lets others in) is refused, and "skiff-channel-<uid>"
    // in the user's cache folder ($XDG_CACHE_HOME or ~/.cache) is taken instead. On Windows
    // the user's own temporary folder.
    static PrivateFolder forCommandChannel();

    bool isValid() const { return m_handle != nullptr || !m_location.isEmpty(); }
    // Where the folder is, for messages.
    QString location() const { return m_location; }
    // Why no folder could be used, or why the folders before the one used were passed over;
    // empty otherwise.
    QString refusal() const { return m_refusal; }
    // A path for an entry of the folder. On Linux it leads through the open handle of the
    // checked folder (/proc/self/fd/N/name): nobody can swap the folder after the check, and
    // the path stays short enough for a socket address however long the folder's own path is.
    QString entryPath(const QString &name) const;
    // False once the folder has been removed, or moved away from its place (a cleaner of old
    // files, say): what is made in it then can no longer be reached by name.
    bool isInPlace() const;

private:
    struct Handle;
    std::shared_ptr<const Handle> m_handle;
    QString m_location;
    QString m_entryBase;
    QString m_refusal;
};

} // namespace launcher
