#include "client/browser/FileListControlEntry.h"

#include "client/app/ClientStrings.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileListStrings.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

namespace {

bool HasLocalCopy(const CFileEntity& file) {
  const CCoreString path = file.GetWorkingFilePath();
  return !path.IsEmpty() && FileExists(path);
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

void CFileListControlEntry::SetFile(CFileEntity* file) {
  m_file = file;
  m_fileId = file != nullptr ? file->GetEntityId() : -1;
}

int32_t CFileListControlEntry::StateOf(CFileEntity* file, bool newRow) {
  if (file == nullptr) return kStateNormal;
  if (!newRow && file->IsMissingLocally()) return kStateMissing;
  if (file->checkedOut != 0) {
    return file->IsCheckedOutByCurrentUser() ? kStateCheckedOutByUser : kStateCheckedOutByOther;
  }
  if (file->IsModifiedWithoutCheckOut()) return kStateRenegade;
  if (file->IsLocalCopyOutOfDate()) return kStateStale;
  return kStateNormal;
}

void CFileListControlEntry::SetState(int32_t state) {
  m_state = state;
  // The base draws image n - 1; the state code is the strip's cell.
  m_image = state + 1;
}

CCoreString CFileListControlEntry::StatusTextOf(CFileEntity* file) {
  if (file == nullptr) return CCoreString();
  if (file->IsCheckedOutByCurrentUser()) {
    if (!HasLocalCopy(*file)) return ClientText(kStringStatusMissing);
    return ClientText(file->IsLocalCopyCurrent(false) ? kStringStatusNotEdited : kStringStatusEdited);
  }
  // Without a working folder there is no copy to miss.
  if (file->GetWorkingFilePath().IsEmpty()) return CCoreString();
  if (!HasLocalCopy(*file)) return ClientText(kStringStatusMissing);
  if (file->IsModifiedWithoutCheckOut()) return ClientText(kStringStatusRenegade);
  if (file->IsLocalCopyOutOfDate()) return ClientText(kStringStatusStale);
  return CCoreString();
}

bool CFileListControlEntry::Refresh() {
  auto* list = dynamic_cast<CFileListControl*>(m_owner);
  if (m_file == nullptr || list == nullptr) return false;
  CFileEntity& file = *m_file;
  SetState(StateOf(&file, false));
  (void)SetColumnText(CFileListControl::kColumnName, file.GetResolvedName());
  (void)SetColumnText(CFileListControl::kColumnStatus, StatusTextOf(&file));
  (void)SetColumnText(CFileListControl::kColumnUser, HolderName(file));
  localFileTime = file.GetLocalWriteTime();
  (void)SetColumnText(CFileListControl::kColumnLocalDate, file.GetLocalFileTimeText());
  latestVersionTime = file.GetCurrentVersionWriteTime();
  (void)SetColumnText(CFileListControl::kColumnLatestDate, file.GetCurrentVersionWriteTimeText());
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
  if (time == nullptr) return built;
  m_primaryKey.m_time = *time;
  m_primaryKey.m_isDate = true;
  return true;
}
