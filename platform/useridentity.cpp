/*
 * Builds a text by which processes of one user can be matched: the effective uid on Unix, the SID
 * and session number joined by "/" on Windows.
 */
#include "platform/useridentity.h"

#include <QByteArray>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#include <sddl.h>
#else
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

QByteArray processUserSid(void *process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(HANDLE(process), TOKEN_QUERY, &token))
        return QByteArray();
    QByteArray sid;
    DWORD length = 0;
    // Without a buffer this call only tells the length needed; it stays 0 when even that fails.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    QByteArray buffer(int(length), '\0');
    if (length > 0 && GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
        const PSID user = reinterpret_cast<const TOKEN_USER *>(buffer.constData())->User.Sid;
        // The SID lies inside buffer, so its bytes are copied out before buffer goes.
        if (IsValidSid(user))
            sid = QByteArray(static_cast<const char *>(user), int(GetLengthSid(user)));
    }
    CloseHandle(token);
    return sid;
}

namespace {

QString sidText(const QByteArray &sid)
{
    if (sid.isEmpty())
        return QString();
    wchar_t *text = nullptr;
    if (!ConvertSidToStringSidW(PSID(sid.constData()), &text))
        return QString();
    const QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

} // namespace

QString userSessionIdentity()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    // In session 1 this gives the SID followed by "/1"; an unreadable SID leaves just "/1".
    return sidText(processUserSid(GetCurrentProcess())) + QLatin1Char('/') + QString::number(session);
}

#else

QString userSessionIdentity()
{
    return QString::number(::geteuid());
}

#endif

} // namespace platform
