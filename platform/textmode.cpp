/*
 * Rewrites LF as CR LF on Windows; elsewhere returns the bytes unchanged.
 */
#include "platform/textmode.h"

namespace platform {

QByteArray withTextModeLineEnds(QByteArray bytes)
{
#ifdef Q_OS_WIN
    // Expects bare LFs: a CR LF would become CR CR LF.
    bytes.replace("\n", TextModeLineEnd);
#endif
    return bytes;
}

} // namespace platform
