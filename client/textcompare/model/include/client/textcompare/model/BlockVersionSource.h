#pragma once
// CBlockVersionSource: the versions of one file as the block tracking
// (CBlockComparisonManager) reads them: which version numbers the file has
// in a range, a version's text, and the details the block comparison
// window shows. The text views build the data-layer form over a file
// entity; tests give an in-memory one. A source may ask the server, so a
// walk over it runs as the work of a request.
//
// Thread safety: the thread of the walk.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/Clock.h"
#include "foundation/ReadOnlyTextFileManager.h"

class CBlockVersionSource {
 public:
  struct CDetails {
    int32_t number = 0;
    QVFileTime checkInTime = 0;
    CCoreString userName;
    CCoreString comment;
  };

  virtual ~CBlockVersionSource() = default;
  // The numbers of the file's versions from first to last (both included),
  // ascending; empty when it has none there.
  [[nodiscard]] virtual std::vector<int32_t> GetVersionNumbers(int32_t first, int32_t last) = 0;
  // Version number's content parsed into text (cleared first); true for a
  // text or an empty content, false when the version is missing, cannot be
  // read or is binary.
  [[nodiscard]] virtual bool LoadText(int32_t number, CReadOnlyTextFileManager& text) = 0;
  // False, *out untouched, for a missing version.
  [[nodiscard]] virtual bool GetDetails(int32_t number, CDetails* out) = 0;
  // The walk stops between two versions once this is true.
  [[nodiscard]] virtual bool IsCancelRequested() const { return false; }
};
