/*
 * Shows files as rows of a column list and turns selection, keys and right-clicks into status
 * messages, owner notices and posted commands. A file enters through AddFileEntry, which wraps it
 * in a row entry; later refreshes reread the entities, then size the columns and redraw. The
 * command rules and the menu start from the selected rows, cut down to those that still have a
 * file. Commands are not carried out here: the key hooks post them to the owner window's command
 * table. SetMainFrame has to come before input is expected, since without a frame no menu is
 * built.
 */
#include "client/browser/FileListControl.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/FileListStrings.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"

namespace {

using C = CFileListControl;

// The items of the two sub-menus the list shows, with their menu texts.
const std::vector<CMenuItem>& FilePopupItems() {
  // Built on the first call and kept for the program's run, so the pointer PopupItems hands out
  // stays valid. Qt shows the part of a caption after the tab as shortcut text, but that text
  // binds no key; shortcuts go through keyPressEvent.
  static const std::vector<CMenuItem> items = {
      CMenuItem::Command(C::kCommandGetLatest, QStringLiteral("&Get Latest Version\tCtrl+G")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandViewFile, QStringLiteral("View File...\tCtrl+V")),
      CMenuItem::Command(C::kCommandEditFile, QStringLiteral("Edit File...\tCtrl+E")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandCheckOut, QStringLiteral("Check &Out\tCtrl+C")),
      CMenuItem::Command(C::kCommandCheckOutModified, QStringLiteral("Check Out All &Modified")),
      CMenuItem::Command(C::kCommandCheckIn, QStringLiteral("Check &In\tCtrl+I")),
      CMenuItem::Command(C::kCommandUndoCheckOut, QStringLiteral("&Undo Check Out\tCtrl+U")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandHistory, QStringLiteral("Show &History...\tCtrl+H")),
      CMenuItem::Command(C::kCommandLocalDifferences, QStringLiteral("Show &Local Differences...\tCtrl+D")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandDelete, QStringLiteral("&Delete...")),
      CMenuItem::Command(C::kCommandRename, QStringLiteral("&Rename...")),
      CMenuItem::Command(C::kCommandMove, QStringLiteral("Mo&ve...")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandProperties, QStringLiteral("Properties...")),
  };
  return items;
}

const std::vector<CMenuItem>& FileSearchPopupItems() {
  static const std::vector<CMenuItem> items = {
      CMenuItem::Command(C::kCommandGetLatest, QStringLiteral("&Get Latest Version")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandViewFile, QStringLiteral("&View File...\tCtrl+V")),
      CMenuItem::Command(C::kCommandEditFile, QStringLiteral("&Edit File...\tCtrl+E")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandCheckOut, QStringLiteral("Check &Out")),
      CMenuItem::Command(C::kCommandCheckIn, QStringLiteral("Check &In")),
      CMenuItem::Command(C::kCommandUndoCheckOut, QStringLiteral("&Undo Check Out")),
      CMenuItem::Separator(),
      CMenuItem::Command(C::kCommandDelete, QStringLiteral("&Delete...")),
  };
  return items;
}

const std::vector<CMenuItem>* PopupItems(int index) {
  if (index == C::kFilePopup) return &FilePopupItems();
  if (index == C::kFileSearchPopup) return &FileSearchPopupItems();
  return nullptr;
}

}  // namespace

CFileListControl::CFileListControl() {
  m_multipleSelection = true;
  SetHeaderMenu(kHeaderMenuId, 0);
  RegisterMenus();
}

CFileListControl::~CFileListControl() = default;

// The constructor calls this for each list, but the static flag lets only the first call register
// the sub-menus. They use the same item tables as BuildContextMenu, so a new item is added in one
// place.
void CFileListControl::RegisterMenus() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  CCommandResources::RegisterSubMenu(kMenu, kFilePopup, CMenuItem::SubMenu(QStringLiteral("FilePopup"), FilePopupItems()));
  CCommandResources::RegisterSubMenu(kMenu, kFileSearchPopup,
                                     CMenuItem::SubMenu(QStringLiteral("FileSearchPopup"), FileSearchPopupItems()));
}

// The frame is kept twice, here and in the base through SetOwnerFrame, so both have to change
// together.
void CFileListControl::SetMainFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

CMainFrame* CFileListControl::GetMainFrame() const { return m_frame; }

CClientDataManager* CFileListControl::GetDataManager() const {
  return m_frame != nullptr ? &m_frame->GetDataManager() : nullptr;
}

// --- creation ------------------------------------------------------------------------

bool CFileListControl::SetupColumns() {
  // The call stands left of the && so that it runs even after an earlier column failed. The order
  // fixes the indexes: the check-out date comes seventh with the date-added column and sixth
  // without it, so rows ask the list for GetCheckOutColumn. m_showDateAdded must be set before
  // this runs.
  bool added = AddColumnFromResource(kStringColumnFileName, 0);
  added = AddColumnFromResource(kStringColumnStatus, 0) && added;
  added = AddColumnFromResource(kStringColumnUser, 0) && added;
  added = AddColumnFromResource(kStringColumnLocalDate, 1) && added;
  added = AddColumnFromResource(kStringColumnLatestDate, 1) && added;
  if (m_showDateAdded) {
    added = AddColumnFromResource(kStringColumnDateAdded, 1) && added;
  }
  return AddColumnFromResource(kStringColumnCheckOutDate, 1) && added;
}

bool CFileListControl::SetupImages() {
  (void)RegisterBrowserPictures();
  return LoadBitmapIntoImageList(kPicture, GetRowImages(), 16);
}

// --- rows -------------------------------------------------------------------------------

bool CFileListControl::AddFileEntry(CFileEntity* file) {
  if (file == nullptr) return false;
  Lock();
  auto row = std::make_unique<CFileListControlEntry>();
  row->SetFile(file);
  // The raw pointer outlives the move, but may be used only if AddEntry took the row. Refresh
  // comes afterwards because it does nothing until the row has this list as its owner; its true
  // argument keeps a new row from being given the missing state.
  CFileListControlEntry* added = row.get();
  const bool taken = AddEntry(std::move(row));
  if (taken) (void)added->Refresh(true);
  Unlock();
  return taken;
}

CFileListControlEntry* CFileListControl::GetFileEntry(int32_t index) const {
  return dynamic_cast<CFileListControlEntry*>(GetEntry(index));
}

// Compares addresses, not ids, so a new object for the same file is not found until
// RebindFileEntities has run.
CFileListControlEntry* CFileListControl::FindFileEntry(const CFileEntity* file) const {
  if (file == nullptr) return nullptr;
  for (int32_t index = 0; index < GetRowCount(); ++index) {
    CFileListControlEntry* row = GetFileEntry(index);
    if (row != nullptr && row->GetFile() == file) return row;
  }
  return nullptr;
}

// The old selection stays until the row is found, so a false result changes nothing. The flag is
// written straight to the row, so the count is set to 1 by hand, after ClearSelection.
bool CFileListControl::SelectFile(const CFileEntity* file) {
  for (int32_t index = 0; file != nullptr && index < GetRowCount(); ++index) {
    CFileListControlEntry* row = GetFileEntry(index);
    if (row == nullptr || row->GetFile() != file) continue;
    (void)ClearSelection();
    row->m_selected = true;
    m_selectedCount = 1;
    m_focusRow = index;
    Redraw();
    return true;
  }
  return false;
}

// Fails for a single-selection list and for an empty one. The false argument below holds back
// OnFileSideFocused, so the owner hears only of the focused row.
bool CFileListControl::SelectAllEntries() {
  if (!m_multipleSelection || GetRowCount() == 0) return false;
  (void)SelectAll();
  NotifyFocusChanged(false);
  Redraw();
  return true;
}

bool CFileListControl::RefreshEntryName(CFileListControlEntry* row) {
  if (row != nullptr && row->GetFile() != nullptr) {
    (void)row->SetColumnText(kColumnName, row->GetFile()->GetResolvedName());
    InvalidateContentWidth(kColumnName);
  }
  return false;
}

bool CFileListControl::RefreshAllEntries() {
  if (GetRowCount() == 0) return false;
  if (CClientDataManager* manager = GetDataManager()) {
    (void)manager->ResetNameResolutionTime(nullptr);
  }
  for (int32_t index = 0; index < GetRowCount(); ++index) {
    CFileListControlEntry* row = GetFileEntry(index);
    if (row == nullptr || !row->Refresh()) break;
  }
  // Widths are dropped before RefreshDisplay sizes the columns, so that the sizing works from the
  // new texts.
  InvalidateContentWidth(-1);
  RefreshDisplay();
  return true;
}

// Points the rows at the entities the data manager holds now, looked up by the id kept from
// SetFile. A row whose file is not found gets a null file and with it the id -1, so a later call
// passes it over. Texts and states are not rebuilt here. True means that at least one row had an
// id, not that a file was found.
bool CFileListControl::RebindFileEntities() {
  CClientDataManager* manager = GetDataManager();
  bool anyId = false;
  for (int32_t index = 0; index < GetRowCount(); ++index) {
    CFileListControlEntry* row = GetFileEntry(index);
    if (row == nullptr || row->GetFileId() == -1) continue;
    anyId = true;
    row->SetFile(manager != nullptr ? manager->FindFileById(row->GetFileId()) : nullptr);
  }
  RefreshDisplay();
  return anyId;
}

void CFileListControl::ResetView() {
  (void)ClearSelection();
  SetFirstVisibleRow(0);
  m_focusRow = 0;
  OnHScroll(kSbTop, 0);
  (void)RebuildRows();
  RefreshDisplay();
}

void CFileListControl::RefreshDisplay() {
  // The columns follow their texts, so that a state or a name that came
  // with the refresh is readable.
  (void)AutoSizeAllColumns();
  Redraw();
}

std::vector<CFileListControlEntry*> CFileListControl::GetSelectedFileEntries() const {
  std::vector<CColumnViewControlEntry*> selected;
  (void)CollectSelected(selected);
  std::vector<CFileListControlEntry*> rows;
  for (CColumnViewControlEntry* entry : selected) {
    if (auto* row = dynamic_cast<CFileListControlEntry*>(entry)) rows.push_back(row);
  }
  return rows;
}

// May be shorter than GetSelectedFileEntries: three selected rows, one of them without a file,
// give two files.
std::vector<CFileEntity*> CFileListControl::GetSelectedFiles() const {
  std::vector<CFileEntity*> files;
  for (CFileListControlEntry* row : GetSelectedFileEntries()) {
    if (row->GetFile() != nullptr) files.push_back(row->GetFile());
  }
  return files;
}

// Files that have no row are passed over. Columns are not sized here, unlike in RefreshAllEntries.
void CFileListControl::RefreshFiles(const std::vector<CFileEntity*>& files) {
  for (CFileEntity* file : files) {
    if (CFileListControlEntry* row = FindFileEntry(file)) (void)row->Refresh();
  }
  InvalidateContentWidth(-1);
}

// --- queries ------------------------------------------------------------------------------

bool CFileListControl::IsEnabledForInput() const { return m_frame != nullptr && m_frame->IsConnected(); }

bool CFileListControl::AreFrameCommandsEnabled() const {
  return m_frame != nullptr && m_frame->AreFrameCommandsEnabled();
}

// One own check-out among five selected files refuses all five; a check-out by somebody else does
// not matter.
bool CFileListControl::CanGetLatestVersion() const {
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  if (!IsEnabledForInput() || files.empty()) return false;
  for (const CFileEntity* file : files) {
    if (file->IsCheckedOutByCurrentUser()) return false;
  }
  return true;
}

// Exactly one row may be selected. A file without a working folder has an empty path, so that is
// tested before the disk is asked.
bool CFileListControl::CanShowLocalDifferences() const {
  const std::vector<CFileListControlEntry*> rows = GetSelectedFileEntries();
  if (!IsEnabledForInput() || rows.size() != 1 || rows.front()->GetFile() == nullptr) return false;
  const CCoreString path = rows.front()->GetFile()->GetWorkingFilePath();
  return !path.IsEmpty() && FileExists(path);
}

bool CFileListControl::HasModifiedWithoutCheckOut() const {
  for (CFileEntity* file : GetSelectedFiles()) {
    if (file->IsModifiedWithoutCheckOut()) return true;
  }
  return false;
}

// --- the right-click menu -----------------------------------------------------------------

std::set<int> CFileListControl::GetGreyedCommands() const {
  // The rules below only add ids, so their order does not matter and one objection is enough.
  // Rights, working folder, text tests and the delete, rename and move rules are judged by the
  // first selected file alone, while check-outs are counted over the whole selection.
  std::set<int> greyed;
  const std::vector<CFileListControlEntry*> rows = GetSelectedFileEntries();
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  if (files.empty()) return greyed;
  CFileEntity* first = files.front();
  const CProjectEntity* project = first->project;
  size_t checkedOut = 0;
  size_t own = 0;
  for (const CFileEntity* file : files) {
    if (file->checkedOut == 0) continue;
    ++checkedOut;
    if (file->IsCheckedOutByCurrentUser()) ++own;
  }
  const bool single = rows.size() == 1;
  const bool hasWorkingFolder = !first->GetWorkingFilePath().IsEmpty();
  const bool writable = project != nullptr && project->IsWritable();
  const bool fullAccess = project != nullptr && project->HasFullAccess();
  const bool deletable = first->checkedOut == 0 || first->IsCheckedOutByCurrentUser();
  const bool renamable = first->checkedOut == 0;
  const bool movable = first->checkedOut == 0 && project != nullptr && !project->IsMergeInProgress() && writable &&
                       fullAccess;
  const auto grey = [&greyed](std::initializer_list<int> ids) { greyed.insert(ids); };
  // Catches a selection in which only some files are held. With three files and one held,
  // checkedOut is 1, below 3, and all four commands go grey. With all three held by the current
  // user this rule passes, the next greys the check-out, and check-in and undo stay open unless a
  // later rule objects.
  if (checkedOut > 0 && checkedOut < files.size()) {
    grey({kCommandCheckOut, kCommandCheckOutModified, kCommandCheckIn, kCommandUndoCheckOut});
  }
  if (checkedOut > 0) grey({kCommandCheckOut});
  if (own == 0) grey({kCommandCheckIn, kCommandUndoCheckOut});
  if (!single) grey({kCommandRename, kCommandHistory, kCommandProperties, kCommandViewFile});
  if (!hasWorkingFolder) grey({kCommandCheckIn, kCommandCheckOut, kCommandGetLatest, kCommandCheckOutModified});
  if (!CanShowLocalDifferences()) grey({kCommandLocalDifferences});
  if (!writable) {
    grey({kCommandCheckOut, kCommandCheckOutModified, kCommandCheckIn, kCommandUndoCheckOut, kCommandRename,
          kCommandDelete});
  }
  if (!fullAccess) grey({kCommandRename, kCommandDelete});
  if (!deletable) grey({kCommandDelete});
  if (!first->IsTextByExtension()) grey({kCommandViewFile});
  if (!first->CanEditAsText()) grey({kCommandEditFile});
  if (!movable) grey({kCommandMove});
  if (!renamable) grey({kCommandRename});
  if (!HasModifiedWithoutCheckOut()) grey({kCommandCheckOutModified});
  return greyed;
}

// Null when the frame refuses commands, no row is selected or the menu index is unknown;
// ShowContextMenu then returns false. The caller owns the menu and keeps it until tracking has
// ended.
std::unique_ptr<QMenu> CFileListControl::BuildContextMenu() const {
  if (!AreFrameCommandsEnabled() || GetSelectedFileEntries().empty()) return nullptr;
  const std::vector<CMenuItem>* items = PopupItems(m_menuIndex);
  if (items == nullptr) return nullptr;
  const std::set<int> greyed = GetGreyedCommands();
  const CCommandTable* table = m_ownerWindow != nullptr ? CCommandTable::FindCommandTable(m_ownerWindow) : nullptr;
  auto menu = std::make_unique<QMenu>();
  menu->setTitle(m_menuIndex == kFilePopup ? QStringLiteral("FilePopup") : QStringLiteral("FileSearchPopup"));
  for (const CMenuItem& item : *items) {
    if (item.kind == CMenuItem::EKind::kSeparator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.caption);
    action->setData(item.id);
    bool enabled = greyed.count(item.id) == 0;
    // The table can only take away: a command greyed by the list stays grey, and an id the table
    // does not contain keeps the list's answer.
    if (enabled && table != nullptr && table->Contains(item.id)) {
      enabled = table->StateOf(item.id).enabled;
    }
    action->setEnabled(enabled);
  }
  return menu;
}

bool CFileListControl::ShowContextMenu(const QPoint& global) {
  std::unique_ptr<QMenu> menu = BuildContextMenu();
  // m_frame needs no test of its own, because a menu is built only when AreFrameCommandsEnabled
  // said yes, which requires a frame.
  if (menu == nullptr) return false;
  (void)m_frame->TrackPopupMenu(*menu, global.x(), global.y(), m_ownerWindow, m_ownerWindow, kTrackRightButton);
  return true;
}

// --- hooks --------------------------------------------------------------------------------

bool CFileListControl::OnDeleteKey() {
  if (CCommandTable* table = m_ownerWindow != nullptr ? CCommandTable::FindCommandTable(m_ownerWindow) : nullptr) {
    table->Post(kCommandDelete);
    return true;
  }
  return false;
}

// Posts the command behind the menu's history item, and nothing when no row is selected.
bool CFileListControl::OnActivate() {
  if (GetSelectedFileEntries().empty()) return false;
  if (CCommandTable* table = m_ownerWindow != nullptr ? CCommandTable::FindCommandTable(m_ownerWindow) : nullptr) {
    table->Post(kCommandHistory);
    return true;
  }
  return false;
}

bool CFileListControl::OnContextMenu() {
  const std::vector<CFileEntity*> files = GetSelectedFiles();
  // The status is brought up to date before the menu appears. The focused row's file is preferred;
  // if there is none, the first selected file is used, which the test has shown to exist.
  if (m_statusOnSelect && m_frame != nullptr && !files.empty()) {
    CFileListControlEntry* focused = GetFileEntry(m_focusRow);
    (void)m_frame->ShowFileStatus(focused != nullptr && focused->GetFile() != nullptr ? focused->GetFile()
                                                                                       : files.front());
  }
  return ShowContextMenu(GuiEnvironment().Cursor().Pos());
}

bool CFileListControl::OnSelectionChanged() {
  NotifyFocusChanged(true);
  return true;
}

bool CFileListControl::OnKeyboardNavigate() {
  NotifyFocusChanged(true);
  return true;
}

bool CFileListControl::OnMouseLeft() {
  if (m_frame == nullptr) return false;
  return m_frame->ClearStatusMessage();
}

// A focus row without a file is reported to nobody. The frame's status depends on
// m_statusOnSelect, the owner's notices do not.
void CFileListControl::NotifyFocusChanged(bool withFileSide) {
  CFileListControlEntry* row = GetFileEntry(m_focusRow);
  if (row == nullptr || row->GetFile() == nullptr) return;
  if (m_ownerNotify != nullptr) {
    m_ownerNotify->OnFileFocusChanged(m_focusRow);
    if (withFileSide) m_ownerNotify->OnFileSideFocused(m_focusRow);
  }
  if (m_statusOnSelect && m_frame != nullptr) (void)m_frame->ShowFileStatus(row->GetFile());
}

void CFileListControl::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Delete, Return and Enter are held back from the frame's shortcuts and go to the base class, as
  // does a key the frame does not take. A key the frame took ends here, so it is not handled
  // twice.
  const bool own = key == Qt::Key_Delete || key == Qt::Key_Return || key == Qt::Key_Enter;
  if (!own && IsEnabledForInput() && m_frame != nullptr && m_frame->HandleShortcutKey(m_ownerWindow, *event)) {
    event->accept();
    return;
  }
  CColumnViewControl::keyPressEvent(event);
}
