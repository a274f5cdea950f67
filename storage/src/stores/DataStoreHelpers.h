#pragma once
// What the text and accumulation stores share besides their format: the
// flag that marks a running compaction, the test that keeps a store from
// emptying a data file that still holds records, and the clean-up of what a
// compaction interrupted before its commit left behind.
//
// Thread safety: as the store that uses them.

#include <cstdint>
#include <initializer_list>
#include <string>

#include "stores/StoragePaths.h"
#include "foundation/CoreString.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"

// Sets a compaction flag for as long as it lives.
class CCompactingScope {
 public:
  explicit CCompactingScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~CCompactingScope() { m_flag = false; }
  CCompactingScope(const CCompactingScope&) = delete;
  CCompactingScope& operator=(const CCompactingScope&) = delete;

 private:
  bool& m_flag;
};

// True when a file at path holds at least one byte.
inline bool DataFileHoldsRecords(const CCoreString& path) {
  uint64_t size = 0;
  return GetFileSizeAndTimes(path, &size, nullptr, nullptr, nullptr) && size > 0;
}

// Removes the new data file and the new index of a compaction that never
// committed. Only for a store whose commit record is gone: such files are
// strays then.
inline void RemoveUncommittedFiles(const CCoreString& newDataPath, const CCoreString& newIndexPath) {
  for (const CCoreString* path : {&newDataPath, &newIndexPath}) {
    const std::string text = StoragePathText(*path);
    if (!text.empty() && PlatformFileExists(text)) {
      (void)PlatformRemoveFile(text);
    }
  }
}
