#pragma once

// A folder made with all its missing parents, as QDir::mkpath makes it, saying why it could not be.

class QString;

namespace platform {

// Makes path and every missing folder above it; links on the way are followed, as the
// application folders may be links the user made. False with the system's reason (for the
// first folder that could not be made) in reason.
bool makeFolderPath(const QString &path, QString &reason);

} // namespace platform
