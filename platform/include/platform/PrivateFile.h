#pragma once
// Reads small files that hold secrets of the installation (the key
// settings). Such a file must be a regular file that neither the group nor
// others may read or write; anything else is refused before its contents
// are looked at, so a secret left open to other users is never used.
//
// Thread safety: safe to call from any thread.

#include <cstddef>
#include <string>

enum class EPlatformPrivateFileResult {
  kRead,        // contents holds the whole file
  kMissing,     // no file at the path (or a folder on the path is missing)
  kExposed,     // group or others may read or write the file
  kNotRegular,  // a folder, device or other non-regular file
  kTooLarge,    // longer than the caller's limit
  kUnreadable,  // any other failure to open or read
};

// Reads the file at path, at most maxSize bytes. contents is cleared on
// entry and filled only on kRead. The permission check is made on the opened
// file, so the file checked is the file read.
// REQUIRES: path and contents are not null.
[[nodiscard]] EPlatformPrivateFileResult PlatformReadPrivateFile(const char* path, size_t maxSize,
                                                                 std::string* contents);

// The same for a file of the user's own settings: a file that another user
// owns counts as exposed too, since that user may change it.
[[nodiscard]] EPlatformPrivateFileResult PlatformReadOwnPrivateFile(const char* path, size_t maxSize,
                                                                    std::string* contents);
