/*
 * Works out what a file's row shows, its state picture, status text and dates, from the entity and
 * a look at the local copy. Refresh is the centre: it gathers the disk facts once, derives state
 * and status from them, writes the column texts and keeps the raw times. BuildSortKeys uses those
 * times for the date columns, so a row must be refreshed before its keys are built. Both ask the
 * owning list where the optional columns stand.
 */
#include "client/browser/FileListControlEntry.h"

#include "client/app/ClientStrings.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileListStrings.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

// What one refresh knows of the local copy: the path made once, the disk
// looked at once, the comparison with the current version made when a
// rule first needs it.
class CLocalCopyFacts {
 public:
  // An empty path skips the disk and leaves exists false and lastWrite 0, which the rules read as
  // no local copy.
  explicit CLocalCopyFacts(CFileEntity& file) : m_file(file), path(file.GetWorkingFilePath()) {
    uint64_t size = 0;
    if (!path.IsEmpty() && GetFileSizeAndTimes(path, &size, nullptr, nullptr, &lastWrite)) {
      exists = true;
      writable = IsFileWritable(path);
    }
  }
  // The copy holds the current version (false without one).
  bool MatchesCurrent() {
    if (m_matches < 0) m_matches = m_file.LocalCopyMatches(m_file.GetCurrentVersion(false)) ? 1 : 0;
    return m_matches == 1;
  }

 private:
  CFileEntity& m_file;

 public:
  const CCoreString path;
  bool exists = false;
  bool writable = false;
  QVFileTime lastWrite = 0;

 private:
  // Stays -1 until the first comparison, then 0 or 1, so the state and status rules share one
  // answer.
  int m_matches = -1;
};

// The order decides. With the working folder there, an own check-out whose copy is gone is missing
// on a refresh, but checked out by the user when newRow is true. Only an unheld file reaches the
// comparison, where a differing copy is renegade if writable and stale if read-only.
int32_t StateFrom(CFileEntity& file, CLocalCopyFacts& local, bool newRow) {
  using E = CFileListControlEntry;
  const bool workingFolderThere = file.project != nullptr && file.project->workingFolderExists != 0;
  if (!newRow && workingFolderThere && !local.exists) return E::kStateMissing;
  if (file.checkedOut != 0) return file.IsCheckedOutByCurrentUser() ? E::kStateCheckedOutByUser : E::kStateCheckedOutByOther;
  if (local.exists && !local.MatchesCurrent()) return local.writable ? E::kStateRenegade : E::kStateStale;
  return E::kStateNormal;
}

// The own check-out comes first, so it reads as missing even without a working folder. A file held
// by someone else is judged like an unheld one, unlike in StateFrom.
CCoreString StatusFrom(CFileEntity& file, CLocalCopyFacts& local) {
  if (file.IsCheckedOutByCurrentUser()) {
    if (!local.exists) return ClientText(kStringStatusMissing);
    return ClientText(local.MatchesCurrent() ? kStringStatusNotEdited : kStringStatusEdited);
  }
  // Without a working folder there is no copy to miss.
  if (local.path.IsEmpty()) return CCoreString();
  if (!local.exists) return ClientText(kStringStatusMissing);
  if (!local.MatchesCurrent()) return ClientText(local.writable ? kStringStatusRenegade : kStringStatusStale);
  return CCoreString();
}

// The holder's display name; empty for a holder the database does not know
// (the data manager's fallback text is no name).
CCoreString HolderName(const CFileEntity& file) {
  CDataManager* manager = file.GetDataManager();
  if (manager == nullptr || file.checkedOut == 0) return CCoreString();
  CCoreString name = manager->GetUserDisplayName(file.holderId);
  if (name == CCoreString(CDataManager::kUnknownUserName)) return CCoreString();
  return name;
}

}  // namespace

CFileListControlEntry::~CFileListControlEntry() = default;

// The id is kept beside the pointer so that RebindFileEntities can find the entity again.
void CFileListControlEntry::SetFile(CFileEntity* file) {
  m_file = file;
  m_fileId = file != nullptr ? file->GetEntityId() : -1;
}

int32_t CFileListControlEntry::StateOf(CFileEntity* file, bool newRow) {
  if (file == nullptr) return kStateNormal;
  CLocalCopyFacts local(*file);
  return StateFrom(*file, local, newRow);
}

// State 2 gives image 3, which the base draws as cell 2.
void CFileListControlEntry::SetState(int32_t state) {
  m_state = state;
  // The base draws image n - 1; the state code is the strip's cell.
  m_image = state + 1;
}

CCoreString CFileListControlEntry::StatusTextOf(CFileEntity* file) {
  if (file == nullptr) return CCoreString();
  CLocalCopyFacts local(*file);
  return StatusFrom(*file, local);
}

bool CFileListControlEntry::Refresh(bool newRow) {
  auto* list = dynamic_cast<CFileListControl*>(m_owner);
  // Nothing changes without a file or before the row belongs to a file list, whose column indexes
  // are needed below.
  if (m_file == nullptr || list == nullptr) return false;
  CFileEntity& file = *m_file;
  CLocalCopyFacts local(file);
  SetState(StateFrom(file, local, newRow));
  (void)SetColumnText(CFileListControl::kColumnName, file.GetResolvedName());
  (void)SetColumnText(CFileListControl::kColumnStatus, StatusFrom(file, local));
  (void)SetColumnText(CFileListControl::kColumnUser, HolderName(file));
  localFileTime = local.lastWrite;
  (void)SetColumnText(CFileListControl::kColumnLocalDate,
                      local.lastWrite != 0 ? FormatFileTimeText(local.lastWrite, true, true) : CCoreString());
  latestVersionTime = file.GetCurrentVersionWriteTime();
  (void)SetColumnText(CFileListControl::kColumnLatestDate, FormatFileTimeText(latestVersionTime, true, true));
  if (list->GetDateAddedColumn() >= 0) {
    dateAdded = file.creationTime;
    (void)SetColumnText(list->GetDateAddedColumn(), FormatFileTimeText(file.creationTime, true, true));
  }
  checkOutTime = file.checkedOut != 0 ? file.checkOutTime : 0;
  (void)SetColumnText(list->GetCheckOutColumn(), file.GetCheckOutTimeText());
  return true;
}

bool CFileListControlEntry::BuildSortKeys() {
  const bool built = CColumnViewControlEntry::BuildSortKeys();
  auto* list = dynamic_cast<CFileListControl*>(m_owner);
  if (list == nullptr) return built;
  const int32_t column = list->GetSortColumn();
  const QVFileTime* time = nullptr;
  if (column == CFileListControl::kColumnLocalDate) {
    time = &localFileTime;
  } else if (column == CFileListControl::kColumnLatestDate) {
    time = &latestVersionTime;
  } else if (column == list->GetDateAddedColumn()) {
    time = &dateAdded;
  } else if (column == list->GetCheckOutColumn()) {
    time = &checkOutTime;
  }
  // For other columns the base class's keys stand. For a date column the primary key becomes the
  // raw time, so rows sort by time and not by formatted text.
  if (time == nullptr) return built;
  m_primaryKey.m_time = *time;
  m_primaryKey.m_isDate = true;
  return true;
}
