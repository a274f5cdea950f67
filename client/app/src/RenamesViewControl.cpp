/*
 * Fills a list with the rename history of one file or project, one row for each rename record plus
 * a row for its creation. AddFileRenames and AddProjectRenames work out the name that held just
 * after each record's time and pass it to AddRename, which looks up the user and adds the row. The
 * sort is then reset and the rows rebuilt once, after the last row is in. SetMainFrame must come
 * first, because without a frame the add methods return false.
 */
#include "client/app/RenamesViewControl.h"

#include <QImage>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "foundation/CoreTime.h"
#include "gui/ImageLists.h"
#include "platform/gui/ResourceImages.h"

CRenamesViewControlEntity::~CRenamesViewControlEntity() = default;

// The base builds its keys first. For column 0 the primary key is then replaced by the raw time,
// so dates sort by moment and not by their formatted text.
bool CRenamesViewControlEntity::BuildSortKeys() {
  const bool built = CColumnViewControlEntry::BuildSortKeys();
  if (m_owner == nullptr || m_owner->GetSortColumn() != 0) return built;
  m_primaryKey.m_time = time;
  m_primaryKey.m_isDate = true;
  return true;
}

CRenamesViewControl::CRenamesViewControl() {
  m_showImages = false;
  m_highlightRows = false;
  m_hoverFocus = false;
  SetHeaderMenu(kHeaderMenuId, 0);
  ResetState();
}

CRenamesViewControl::~CRenamesViewControl() = default;

void CRenamesViewControl::SetMainFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

bool CRenamesViewControl::SetupColumns() {
  bool added = AddColumnFromResource(kStringDate, 1);
  added = AddColumnFromResource(kStringName, 0) && added;
  return AddColumnFromResource(kStringUser, 0) && added;
}

bool CRenamesViewControl::SetupImages() {
  // A single transparent pixel is registered under the picture id first, because the image list is
  // loaded from that same id on the next step.
  QImage cell(1, 1, QImage::Format_ARGB32);
  cell.fill(Qt::transparent);
  CResourceImages::RegisterImage(kPicture, cell);
  return LoadBitmapIntoImageList(kPicture, GetRowImages(), 1);
}

bool CRenamesViewControl::IsEnabledForInput() const { return m_frame != nullptr && m_frame->IsConnected(); }

// Returns whether the list took the row. The record is only read during the call, so callers may
// pass one from the stack.
bool CRenamesViewControl::AddRename(const CRenameDataEntity* record, const CCoreString& name) {
  if (m_frame == nullptr || record == nullptr) return false;
  Lock();
  auto row = std::make_unique<CRenamesViewControlEntity>();
  row->time = record->time;
  row->SetName(name);
  row->SetUser(m_frame->GetDataManager().GetUserDisplayName(record->secondId));
  // The plain pointer is taken before the row is moved into AddEntry, since the unique_ptr is
  // empty afterwards. It is used only when the entry was taken.
  CRenamesViewControlEntity* added = row.get();
  const bool taken = AddEntry(std::move(row));
  if (taken) {
    (void)added->SetColumnText(0, FormatFileTimeText(added->time, true, false));
    (void)added->SetColumnText(1, added->name);
    (void)added->SetColumnText(2, added->user);
  }
  Unlock();
  return taken;
}

bool CRenamesViewControl::AddFileRenames(CFileEntity* file) {
  if (file == nullptr || m_frame == nullptr) return false;
  for (const auto& record : file->GetRenameRecords()) {
    // The record's moment names the old name; a millisecond on, the new.
    (void)AddRename(record.get(), file->GetNameAtTime(AddMillisecondsToFileTime(record->time, 1)));
  }
  // Creation has no rename record, so a temporary one carries its time and user. The return value
  // reports this row alone, not the rename rows before it.
  CRenameDataEntity creation;
  creation.time = file->creationTime;
  creation.secondId = file->creatorId;
  const bool added = AddRename(&creation, file->GetNameAtTime(file->creationTime));
  ResetAndRebuild();
  return added;
}

bool CRenamesViewControl::AddProjectRenames(CProjectEntity* project) {
  if (project == nullptr || m_frame == nullptr) return false;
  CClientDataManager& manager = m_frame->GetDataManager();
  // The resolution time belongs to the manager, which others share, so it is reset right after
  // each name is read. Left set, it would also affect later lookups.
  for (const auto& record : project->GetRenameRecords()) {
    (void)manager.SetNameResolutionTime(AddMillisecondsToFileTime(record->time, 1));
    const CCoreString name = project->GetResolvedName();
    (void)manager.ResetNameResolutionTime(nullptr);
    (void)AddRename(record.get(), name);
  }
  CRenameDataEntity creation;
  creation.time = project->GetCreationTime();
  creation.secondId = project->GetCreatorId();
  (void)manager.SetNameResolutionTime(creation.time);
  const CCoreString name = project->GetResolvedName();
  (void)manager.ResetNameResolutionTime(nullptr);
  const bool added = AddRename(&creation, name);
  ResetAndRebuild();
  return added;
}

// The descending sort is restored before the rebuild, so the rebuilt rows follow it.
void CRenamesViewControl::ResetAndRebuild() {
  ResetState();
  (void)RebuildRows();
}

void CRenamesViewControl::ResetState() { ResetSortDescending(); }

void CRenamesViewControl::FetchUserNames(CDataManager& manager, const std::vector<int64_t>& userIds) {
  for (const int64_t id : userIds) (void)manager.GetUserDisplayName(id);
}

// Lists the rename users in record order, then the creator. A user with several renames appears
// several times; a null file gives an empty list.
std::vector<int64_t> CRenamesViewControl::UserIdsOf(const CFileEntity* file) {
  std::vector<int64_t> ids;
  if (file == nullptr) return ids;
  for (const auto& record : file->GetRenameRecords()) ids.push_back(record->secondId);
  ids.push_back(file->creatorId);
  return ids;
}

std::vector<int64_t> CRenamesViewControl::UserIdsOf(const CProjectEntity* project) {
  std::vector<int64_t> ids;
  if (project == nullptr) return ids;
  for (const auto& record : project->GetRenameRecords()) ids.push_back(record->secondId);
  ids.push_back(project->GetCreatorId());
  return ids;
}
