/*
 * Sorts an errno value into the few outcomes callers act on; values without a label of their own,
 * such as EEXIST or EINTR, end as kOther.
 */
#include "FileErrno.h"

#include <cerrno>

PlatformFileResult PlatformFileResultFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return PlatformFileResult::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBADF:
      return PlatformFileResult::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return PlatformFileResult::kDiskFull;
    case ETXTBSY:
      return PlatformFileResult::kSharingViolation;
    default:
      return PlatformFileResult::kOther;
  }
}
