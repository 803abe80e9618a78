/*
 * Cuts a path at its last slash, one template serving both encoded and Qt paths.
 */
#include "safefiles/pathsplit.h"

namespace safefiles {

namespace {

template <typename Path>
PathSplit<Path> split(const Path &path)
{
    const int slash = path.lastIndexOf('/');
    // Without a slash, slash + 1 is 0, so the whole path is the name; "a/" gives an empty name.
    return {slash < 0 ? Path(".") : slash == 0 ? Path("/") : path.left(slash), path.mid(slash + 1)};
}

} // namespace

PathSplit<QByteArray> splitLast(const QByteArray &path)
{
    return split(path);
}

PathSplit<QString> splitLast(const QString &path)
{
    return split(path);
}

} // namespace safefiles
