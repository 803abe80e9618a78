#pragma once

class QString;

namespace deploy {

// Removes folder and every folder below it that is empty once the folders below it are gone,
// deepest first. A folder holding anything (a file of the user's, a link) stays, and so do the
// folders above it; links are never followed. Only folders are removed, never a file.
void removeEmptyFolders(const QString &folder);

} // namespace deploy
