#pragma once

// Who is running this process, as far as the launcher's per-user command channel needs it.

#include <QtGlobal>

class QByteArray;
class QString;

namespace platform {

// The uid on Unix. On Windows the user's SID and the Windows session id: an elevated and a
// normal process of one user share it, two sessions of one user on a shared machine do not.
QString userSessionIdentity();

#ifdef Q_OS_WIN
// The binary SID of the user whose token the process (a process handle) carries; empty when
// it cannot be read.
QByteArray processUserSid(void *process);
#endif

} // namespace platform
