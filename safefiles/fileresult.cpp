#include "safefiles/fileresult.h"

#include "platform/systemerror.h"

namespace platform {

FileResult fileResult(FileStatus status, const QString &errorString)
{
    return FileResult{status, errorString};
}

FileResult systemFailure(int error)
{
    return fileResult(FileStatus::Failed, systemErrorText(error));
}

} // namespace platform
