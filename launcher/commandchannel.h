#pragma once

// The local command channel between a later start of Skiff and the running instance.

class QString;

namespace commandchannel {

inline constexpr char ShowUpCommand[] = "CMD:showUp";
inline constexpr char ExitCommand[] = "CMD:exit";

// "localhost" plus a short digest of the user's identity: every user (and, on Windows, every
// logon session) has a channel of its own, and the name stays well inside a Unix socket path.
QString serverName();
// The lock file under which a start decides whether it becomes the running instance.
QString electionLockPath();

} // namespace commandchannel
