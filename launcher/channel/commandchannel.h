#pragma once

// The local command channel between a later start of Skiff and the running instance: its
// words on the wire and where it lives. Sender and receiver take both from here only.

#include "launcher/channel/privatefolder.h"

#include <QByteArray>
#include <QString>

namespace launcher {

// A message "CMD:<name>" is a command; the bytes go bare, without terminator or line feed.
inline constexpr char CommandPrefix[] = "CMD:";
inline constexpr char ShowUpName[] = "showUp";
inline constexpr char ExitName[] = "exit";
// Sent by an update restart to the instance that holds the Windows pipe, which lets go of it
// and ends as if asked to exit; the instance's server takes it, never the plug-in.
inline constexpr char HandOverName[] = "handOver";

// The bytes a sender writes for the command name: "CMD:showUp", "CMD:exit".
QByteArray commandMessage(const char *name);

// "localhost" plus a short digest of the user's identity: every user (and, on Windows, every
// Windows session) has a channel of its own, and the name stays well inside a socket path.
QString channelServerName();

// Where this user's channel lives.
struct ChannelLocation
{
    // Keeps the checked folder open for as long as the paths below are used.
    launcher::PrivateFolder folder;
    // What QLocalSocket connects to and the server listens on: a socket in the folder on
    // Unix, the pipe name on Windows. Empty when no private folder could be had.
    QString serverPath;
    // The lock file under which a start decides whether it becomes the running instance.
    QString lockPath;
    // Both as the log shows them: the folder's real path, never the handle's.
    QString serverShown;
    QString lockShown;
};
ChannelLocation locateChannel();

} // namespace launcher
