/*
 * Fetches, clears and words the error the system keeps for each thread. Later calls may overwrite
 * that error, so it has to be fetched right after the call it belongs to.
 */
#include "platform/systemerror.h"

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace platform {

int lastSystemError()
{
#ifdef Q_OS_WIN
    return int(GetLastError());
#else
    return errno;
#endif
}

void clearSystemError()
{
#ifdef Q_OS_WIN
    SetLastError(0);
#else
    errno = 0;
#endif
}

QString lastSystemErrorText()
{
    const int error = lastSystemError();
    return error != 0 ? systemErrorText(error) : QStringLiteral("refused");
}

QString systemErrorText(int error)
{
#ifdef Q_OS_WIN
    // FormatMessageW allocates the buffer and stores its address here, hence the cast below;
    // LocalFree releases it, and ignores the null left by a failure.
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = length > 0 ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    // A code the system has no text for, say 99999, reads "error 99999".
    if (message.isEmpty())
        message = QStringLiteral("error ") + QString::number(error);
    return message;
#else
    return QString::fromLocal8Bit(std::strerror(error));
#endif
}

} // namespace platform
