#pragma once

// Finding, byte for byte, the lines that an integration wrote into a user's file, so that the
// uninstall cuts out exactly those and leaves every other byte as it is.

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace hosts {

// Where lines match in bytes, line for line from position start: each line's UTF-8 text
// followed by LF or CR LF (the last line may also end the file). The position after the last
// matched line end, or -1 when they do not match.
int endOfLines(const QByteArray &bytes, int start, const QStringList &lines);

// The first place, in file order, where one of forms matches from a position at which its
// first line's text begins (for an empty first line: a line start). start is -1 when none does.
struct BlockSpan
{
    int start = -1;
    int end = -1;
};
BlockSpan findBlock(const QByteArray &bytes, const QList<QStringList> &forms);

} // namespace hosts
