/*
 * Builds each message from its number alone, so separate processes get identical texts to log and
 * compare.
 */
#include "tests/log/logmessages.h"

#include <QString>

namespace logmessages {

int count() { return 3000; }

QString message(int i)
{
    QString text = QString("message %1 ").arg(i);
    switch (i % 7) {
    case 0: text += QString(i % 40 * 1000, QChar('a' + i % 26)); break; // up to 39,000 characters
    case 1: text += QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa5"); break;
    case 2: text += "first line\nsecond line"; break;
    // Appended after arg() has run, so the %1 stays in the message literally.
    case 3: text += "100%1 \"quoted\""; break;
    default: text += QString(i % 300, QChar('0' + i % 10)); break;
    }
    return text;
}

} // namespace logmessages
