#pragma once

// pluginsetup's trace (plugin.log) and the user-facing failure list (pluginError.txt),
// both in the application folder.

#include <QtGlobal>

class QString;
class QMessageLogContext;

namespace pluginlog {

// Removes both files so that after a run they describe that run alone; the next message
// starts a new plugin.log. Works before the application object exists.
void clearPluginLogFiles();

// Closes plugin.log; a later message opens it again. A run closes it before it lets go of its
// application folder: Windows deletes no file that another process holds open, so the next run
// could not clear a log still open in one that is ending.
void closePluginLog();

// Makes pluginLogHandler the process's message handler, which every message of ours reaches
// whatever logging rules the user set for Qt programs (client::keepOwnMessages).
void installPluginLog();

// The process-wide message handler: one prefixed line per message, written to plugin.log in
// one write before it returns, so the log is complete up to the last message even if the
// process is killed. The file is opened at the first message and stays open.
void pluginLogHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Appends text and a line feed to pluginError.txt.
void writePluginError(const QString &text);

} // namespace pluginlog
