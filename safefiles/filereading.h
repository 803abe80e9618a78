#pragma once

// Looking at and reading files that are only read: what stands at a name, a mark's first line,
// bytes read as a text-mode file reads them. Nothing here opens a FIFO or a device for blocking
// I/O.

#include "safefiles/fileresult.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QTextStream;

namespace safefiles {

class ConfinedFolder;

// No mark's first line is longer; readFirstLine does not read on past it.
constexpr int MaxFirstLine = 64 * 1024;

// Reads the file at path up to and with its first line feed (all of it when it has none),
// following a link at path: for marks that are only read, such as a plug-in's version.txt.
// Done with the bytes; Missing when nothing is there; Refused for a folder, FIFO or device,
// which is never opened (on Windows never read), and for a first line longer than any mark (a huge
// or sparse file is never read whole); Failed with the reason.
FileResult readFirstLine(const QString &path, QByteArray &line);

// Hands reader a UTF-8 text stream over bytes that were read, through the same layers as a file
// opened in text mode: carriage returns dropped, a byte order mark skipped. The lines and the
// text are exactly what reading the file itself that way would give.
void readAsText(const QByteArray &bytes, const std::function<void(QTextStream &)> &reader);

// What stands at path itself, links not followed.
enum class EntryKind { Missing, RegularFile, Link, Folder, Other };
EntryKind entryKind(const QString &path);

// The same for the entry name of a held folder, which is never looked up by its path again: a
// folder swapped or linked away after it was opened is not the one looked in. readFirstLine
// follows a link at the name, as it does by path (a mark is only read, and only its first line).
FileResult readFirstLine(const ConfinedFolder &folder, const QString &name, QByteArray &line);
EntryKind entryKind(const ConfinedFolder &folder, const QString &name);

} // namespace safefiles
