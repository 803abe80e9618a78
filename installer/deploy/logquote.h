#pragma once

#include <QString>

namespace deploy {

// text as the debug stream writes a QString it quotes: between double quotes, with the debug
// stream's escapes. A deployment logs a path for every file it copies, and most paths are plain
// printable text, which needs only the two quotes; anything else is left to the debug stream
// itself, so the log's bytes are the same either way.
QString quotedForLog(const QString &text);

// Whether the debug stream writes every character of text as it is inside its quotes.
bool quotesVerbatim(const QString &text);

} // namespace deploy
