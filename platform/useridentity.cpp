#include "platform/useridentity.h"

#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

#ifdef Q_OS_WIN

namespace {

QString userName()
{
    wchar_t name[257];
    DWORD size = sizeof name / sizeof name[0];
    if (!GetUserNameW(name, &size) || size == 0)
        return QString();
    return QString::fromWCharArray(name, int(size) - 1);
}

// The token's authentication id names the logon session.
QString logonSession()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return QString();
    TOKEN_STATISTICS statistics;
    DWORD length = 0;
    QString session;
    if (GetTokenInformation(token, TokenStatistics, &statistics, sizeof statistics, &length)) {
        const quint64 id = (quint64(quint32(statistics.AuthenticationId.HighPart)) << 32)
                | statistics.AuthenticationId.LowPart;
        session = QString::number(id, 16);
    }
    CloseHandle(token);
    return session;
}

} // namespace

QString userSessionIdentity()
{
    return userName() + QLatin1Char('/') + logonSession();
}

#else

QString userSessionIdentity()
{
    return QString::number(::getuid());
}

#endif

} // namespace platform
