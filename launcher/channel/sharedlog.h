#pragma once

// The log file that every Skiff process of the user appends to.

#include <QByteArray>
#include <QString>

#include <functional>

namespace launcher {

// Appends one line to the file at path, under a lock that the user's other Skiff processes
// take as well: line() is called under it, so that the time it stamps comes in order. When the
// file has reached bound it is first moved to previousPath, replacing the one there. Only a
// plain file of the user's own with a single name is written: a link planted in its place must
// not lead a line elsewhere. A holder that stopped with the lock delays a line by patienceMs
// at most.
void appendSharedLine(const QString &path, const QString &previousPath, qint64 bound, int patienceMs,
                      const std::function<QByteArray()> &line);

} // namespace launcher
