#pragma once
// CFileListControlEntry: one row of the file list, showing one file of the
// repository with its state against the user's working folder. The row's
// state code picks its cell of picture 2053 (1 normal, 2 checked out by
// the user, 3 checked out by another user, 4 renegade, 5 stale, 6 missing);
// the date columns sort by the times the row keeps, not by their texts. The
// file properties use a row without a list for its status text.
//
// The row borrows its file; the file id stays so that the row can be bound
// to a fresh entity after the data layer reloaded the project.
//
// Thread safety: GUI thread, as the list that owns the row.

#include <cstdint>

#include "foundation/CoreString.h"
#include "gui/ColumnViewControlEntry.h"
#include "platform/Clock.h"

class CFileEntity;

class CFileListControlEntry : public CColumnViewControlEntry {
 public:
  static constexpr int32_t kStateNormal = 1;
  static constexpr int32_t kStateCheckedOutByUser = 2;
  static constexpr int32_t kStateCheckedOutByOther = 3;
  static constexpr int32_t kStateRenegade = 4;
  static constexpr int32_t kStateStale = 5;
  static constexpr int32_t kStateMissing = 6;

  CFileListControlEntry() = default;
  ~CFileListControlEntry() override;

  // The row's file and its id (-1 for null).
  void SetFile(CFileEntity* file);
  [[nodiscard]] CFileEntity* GetFile() const { return m_file; }
  [[nodiscard]] int64_t GetFileId() const { return m_fileId; }

  // The state code of file by the first rule that holds: missing (the
  // working folder exists, the copy does not; skipped for a new row),
  // checked out by the user, by another user, renegade, stale, else normal.
  // Reads no version from the server. kStateNormal for null.
  [[nodiscard]] static int32_t StateOf(CFileEntity* file, bool newRow);
  // The code and the picture cell that shows it.
  void SetState(int32_t state);
  [[nodiscard]] int32_t GetState() const { return m_state; }

  // The status text of file: for the user's check-out "Not Edited" (the
  // copy equals the current version), "Edited" or "Missing"; otherwise
  // "Missing" (a working path without copy), "Renegade", "Stale" or empty.
  [[nodiscard]] static CCoreString StatusTextOf(CFileEntity* file);
  // StatusTextOf the row's file; empty without one.
  [[nodiscard]] CCoreString GetStatusText() const { return StatusTextOf(m_file); }

  // State and every column written again from the file, the local copy
  // looked at once; a new row skips the missing test. False without a file
  // or owner list.
  bool Refresh(bool newRow = false);

  // The base's keys; a date column then sorts by the row's time.
  bool BuildSortKeys() override;

  QVFileTime localFileTime = 0;
  QVFileTime latestVersionTime = 0;
  QVFileTime dateAdded = 0;
  QVFileTime checkOutTime = 0;

 private:
  CFileEntity* m_file = nullptr;
  int64_t m_fileId = -1;
  int32_t m_state = kStateNormal;
};
