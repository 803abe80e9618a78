/*
 * Builds the results file operations return; a system error code becomes a Failed result with the
 * system's text.
 */
#include "safefiles/fileresult.h"

#include "platform/systemerror.h"

namespace safefiles {

FileResult fileResult(FileStatus status, const QString &errorString)
{
    return FileResult{status, errorString};
}

FileResult systemFailure(int error)
{
    return fileResult(FileStatus::Failed, platform::systemErrorText(error));
}

} // namespace safefiles
