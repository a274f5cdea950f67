#pragma once
// The one reading of an errno from a file or folder call as a
// PlatformFileResult, shared by the file and folder layers so that one
// failure means the same to a caller of either.
//
// Thread safety: pure function; any thread.

#include "platform/File.h"

// ENOENT, ENOTDIR: kNotFound. EACCES, EPERM, EROFS, EISDIR, EBADF:
// kAccessDenied. ENOSPC, EDQUOT, EFBIG: kDiskFull. ETXTBSY:
// kSharingViolation. Anything else: kOther.
[[nodiscard]] PlatformFileResult PlatformFileResultFromErrno(int error);
