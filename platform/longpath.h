#pragma once

// The one form in which Windows paths reach the file system below the program's own Qt calls.

class QString;

namespace platform {

// The absolute native form of path with the "\\?\" prefix ("\\?\UNC\" for a share), so that
// paths beyond MAX_PATH reach the file system. The prefix also turns off the parsing of "." and
// ".." that Windows would otherwise do; QDir::cleanPath does that same lexical parsing here.
QString fullNativePath(const QString &path);

} // namespace platform
