#pragma once

// Who is running this process, as far as the launcher's per-user command channel needs it.

class QString;

namespace platform {

// The uid on Unix; on Windows the user name and the logon session, so that two sessions of one
// user on a shared machine do not reach each other's launcher.
QString userSessionIdentity();

} // namespace platform
