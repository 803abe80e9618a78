#pragma once

// Both programs write every message of their own to the log that support reads (plugin.log,
// skiff.log). Qt drops a message that its logging rules turn off before any handler sees it,
// and a user may have set such rules for Qt programs in general (QT_LOGGING_RULES, a
// qtlogging.ini): here they leave our messages alone.

namespace client {

// Keeps Qt's default category, which qDebug() and the other plain macros write to, enabled
// for every message type whatever the rules say; Qt's own categories keep what the rules say.
// Call once, with the message handler installed; works before the application object exists.
void keepOwnMessages();

} // namespace client
