#include "installer/deploy/logquote.h"

#include <QDebug>

namespace deploy {

bool quotesVerbatim(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u < 0x7f) {
            if (u == '"' || u == '\\')
                return false;
            continue;
        }
        // The debug stream's own test for characters beyond ASCII (surrogates are not printable,
        // so a character outside the basic plane takes the slow way).
        if (u < 0x80 || !c.isPrint())
            return false;
    }
    return true;
}

QString quotedForLog(const QString &text)
{
    if (quotesVerbatim(text))
        return QLatin1Char('"') + text + QLatin1Char('"');
    QString quoted;
    QDebug(&quoted).nospace() << text;
    return quoted;
}

} // namespace deploy
