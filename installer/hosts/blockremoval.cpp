#include "installer/hosts/blockremoval.h"

namespace hosts {

namespace {

// The length of the line end at pos: 1 for LF, 2 for CR LF, 0 for anything else.
int lineEndAt(const QByteArray &bytes, int pos)
{
    if (pos < bytes.size() && bytes.at(pos) == '\n')
        return 1;
    if (pos + 1 < bytes.size() && bytes.at(pos) == '\r' && bytes.at(pos + 1) == '\n')
        return 2;
    return 0;
}

} // namespace

int endOfLines(const QByteArray &bytes, int start, const QStringList &lines)
{
    int pos = start;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray text = lines.at(i).toUtf8();
        if (bytes.mid(pos, text.size()) != text)
            return -1;
        pos += text.size();
        const int lineEnd = lineEndAt(bytes, pos);
        if (lineEnd == 0) {
            // A file whose last line lost its line end still reads as the same lines.
            if (pos == bytes.size() && i == lines.size() - 1)
                return pos;
            return -1;
        }
        pos += lineEnd;
    }
    return pos;
}

BlockSpan findBlock(const QByteArray &bytes, const QList<QStringList> &forms)
{
    // The earliest match over all forms, so that the first block of ours in the file is taken.
    BlockSpan found;
    for (const QStringList &form : forms) {
        if (form.isEmpty())
            continue;
        const QByteArray first = form.first().toUtf8();
        for (int pos = 0; pos < bytes.size(); ++pos) {
            if (first.isEmpty()) {
                if (pos > 0) {
                    const int lineEnd = bytes.indexOf('\n', pos - 1);
                    if (lineEnd < 0 || lineEnd + 1 >= bytes.size())
                        break;
                    pos = lineEnd + 1;
                }
            } else {
                pos = bytes.indexOf(first, pos);
                if (pos < 0)
                    break;
            }
            if (found.start >= 0 && pos >= found.start)
                break;
            const int end = endOfLines(bytes, pos, form);
            if (end >= 0) {
                found = {pos, end};
                break;
            }
        }
    }
    return found;
}

} // namespace hosts
