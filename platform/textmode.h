#pragma once

// What a file opened in text mode writes for a line break: CR LF on Windows, LF elsewhere. The
// files we write as bytes for others to read as text (manager.cfg, our blocks in the user's
// start-up files) end their lines the same way, and their uninstall recognises them by it.

#include <QByteArray>

namespace platform {

#ifdef Q_OS_WIN
constexpr char TextModeLineEnd[] = "\r\n";
#else
constexpr char TextModeLineEnd[] = "\n";
#endif

// bytes with each LF written as TextModeLineEnd.
QByteArray withTextModeLineEnds(QByteArray bytes);

} // namespace platform
