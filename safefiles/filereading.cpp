/*
 * Lends a callback a text stream over bytes already in memory.
 */
#include "safefiles/filereading.h"

#include <QBuffer>
#include <QTextStream>

namespace safefiles {

void readAsText(const QByteArray &bytes, const std::function<void(QTextStream &)> &reader)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream stream(&buffer);
    stream.setCodec("UTF-8");
    // Both stream and buffer end with this call, so reader must not keep a reference.
    reader(stream);
}

} // namespace safefiles
