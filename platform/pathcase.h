#pragma once

// Whether two spellings of a path name one file only when their letters' case agrees: Windows
// file names ignore letter case, so a differently cased path is the same file there.

#include <Qt>

namespace platform {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

} // namespace platform
