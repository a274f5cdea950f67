/*
 * Pins the table that turns errno values into file results, so callers can tell a missing file, a
 * refusal, a full disk and a file in use apart.
 */
#include "FileErrno.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Fault caught: the folder layer read EISDIR, EBADF, EFBIG and ETXTBSY as kOther while the file layer did not.
TEST(PlatformFileErrnoTest, EveryErrnoOfAFileOrFolderCallMeansOneResult) {
  struct Case {
    const char* name;
    int error;
    PlatformFileResult expected;
  };
  // A folder used as a file (EISDIR) counts as denied access, and a file over the size limit
  // (EFBIG) as a full disk. EEXIST has no result of its own, and 0 is no success here: both give
  // kOther.
  const Case cases[] = {
      {"ENOENT", ENOENT, PlatformFileResult::kNotFound},
      {"ENOTDIR", ENOTDIR, PlatformFileResult::kNotFound},
      {"EACCES", EACCES, PlatformFileResult::kAccessDenied},
      {"EPERM", EPERM, PlatformFileResult::kAccessDenied},
      {"EROFS", EROFS, PlatformFileResult::kAccessDenied},
      {"EISDIR", EISDIR, PlatformFileResult::kAccessDenied},
      {"EBADF", EBADF, PlatformFileResult::kAccessDenied},
      {"ENOSPC", ENOSPC, PlatformFileResult::kDiskFull},
      {"EDQUOT", EDQUOT, PlatformFileResult::kDiskFull},
      {"EFBIG", EFBIG, PlatformFileResult::kDiskFull},
      {"ETXTBSY", ETXTBSY, PlatformFileResult::kSharingViolation},
      {"EIO", EIO, PlatformFileResult::kOther},
      {"EEXIST", EEXIST, PlatformFileResult::kOther},
      {"EINVAL", EINVAL, PlatformFileResult::kOther},
      {"no error", 0, PlatformFileResult::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlatformFileResultFromErrno(c.error), c.expected);
  }
}

}  // namespace
