#pragma once

// A path's folder ("." for a bare name, "/" at the root) and its last component, which names an
// entry only when it is neither empty, "." nor "..". Only "/" separates, as Qt spells a path on
// every system.

#include <QByteArray>
#include <QString>

namespace safefiles {

template <typename Path>
struct PathSplit
{
    Path folder;
    Path name;
    bool namesEntry() const { return !name.isEmpty() && name != "." && name != ".."; }
};

// For a native (encoded) path, as the system calls take it, and for a path as Qt spells it.
PathSplit<QByteArray> splitLast(const QByteArray &path);
PathSplit<QString> splitLast(const QString &path);

} // namespace safefiles
