/*
 * Turns a path into its absolute, cleaned and prefixed native form.
 */
#include "platform/longpath.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace platform {

QString fullNativePath(const QString &path)
{
    const QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // Tested first, because a prefixed path also begins with two backslashes.
    if (native.startsWith(QLatin1String("\\\\?\\")))
        return native;
    // The share's own two backslashes are dropped: \\server\share becomes \\?\UNC\server\share.
    if (native.startsWith(QLatin1String("\\\\")))
        return QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    return QLatin1String("\\\\?\\") + native;
}

} // namespace platform
