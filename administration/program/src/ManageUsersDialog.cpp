/*
 * Shows the server's users in a column list with a statistics panel above it, and runs the
 * commands that add, edit, delete, log out or regroup them. Records live in m_users and m_groups,
 * keyed by id; list rows hold a user id and the texts derived from a record, so the maps are the
 * source and the rows can be rebuilt from them. Server work goes through the request runner in two
 * steps: one that talks to the frame on the request thread, and one that takes the result back
 * into the maps, rows and counters. Code that changes the maps has to refresh the rows, then the
 * counters, then the command states, or the display drifts from the data.
 */
#include "administration/program/ManageUsersDialog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <algorithm>

#include "AdminRecordList.h"
#include "administration/program/AddUserDialog.h"
#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SelectGroupDialog.h"
#include "administration/program/UserGroupCommands.h"
#include "administration/program/UserGroupPictures.h"
#include "foundation/CoreList.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kNeverLoggedInString = 6259;
constexpr int32_t kYesString = 6258;
constexpr int32_t kNoString = 6260;
constexpr int32_t kDeleteQuestion = 6276;
constexpr int32_t kDeleteFailed = 6277;
constexpr int32_t kForceQuestion = 6279;
constexpr int32_t kForceFailed = 6280;
constexpr int32_t kSeveralLoggedIn = 6283;
constexpr int32_t kOneLoggedIn = 6284;
constexpr int32_t kGroupFailed = 6285;
// The second button, No, is the default, so pressing Enter by reflex does not confirm a deletion
// or a forced log-out.
constexpr uint32_t kTypeYesNoQuestionNo = kMbYesNo | kMbIconQuestion | kMbDefButton2;  // 292
constexpr int kPanelGap = 12;
constexpr int kHeaderId = 225;

// The load result is dropped, so a caller gets whatever text the string object holds afterwards
// and no error.
QString Text(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return ToQString(text);
}

// The placeholder is replaced as plain text, not by a printf-style call, so a percent sign in a
// user name cannot be read as a format directive. A text without "%s" comes back unchanged.
CCoreString Formatted(int32_t id, const QString& argument) {
  return FromQString(Text(id).replace(QStringLiteral("%s"), argument), false);
}

// What one load fetched; the lists own their records until handed over.
struct CLoadedRecords {
  // Shared pointers let this struct be copied from the fetching step to the finishing step while
  // both refer to the same lists.
  std::shared_ptr<CCoreList> users = NewRecordList();
  std::shared_ptr<CCoreList> groups = NewRecordList();
  // Stays false until the user fetch reports success, which is how the finishing step tells a
  // failed load from an empty one.
  bool usersLoaded = false;
};

// Runs step for each id in order on the request thread, stopping at the
// first failure: how many succeeded.
template <typename Step>
size_t RunUntilFailure(const std::vector<int64_t>& ids, Step step) {
  // The result doubles as an index: with ids {5, 8, 9} and a step that fails on 8, it returns 1,
  // ids[1] is the one that failed and 9 was never tried. A result equal to ids.size() means
  // nothing failed, which also holds for an empty vector.
  size_t done = 0;
  while (done < ids.size() && step(ids[done])) {
    ++done;
  }
  return done;
}

}  // namespace

// --- the list ----------------------------------------------------------------------------------

bool CManageUsersDisplay::SetupColumns() {
  // The order of these calls fixes the column numbers 0 to 6 that WriteRow and OnForceLogOut write
  // to, so a column inserted here shifts the numbers there. The chain stops at the first column
  // that cannot be added.
  return AddColumnFromResource(6165, 0) && AddColumnFromResource(6161, 0) && AddColumnFromResource(6159, 1) &&
         AddColumnFromResource(6163, 1) && AddColumnFromResource(6164, 2) && AddColumnFromResource(6160, 0) &&
         AddColumnFromResource(6162, 0);
}

// The pictures have to be registered before the bitmap is asked for by its id.
bool CManageUsersDisplay::SetupImages() {
  (void)EnsureUserGroupPictures();
  return LoadBitmapIntoImageList(kUsersListPicture, GetRowImages(), 16);
}

// This handler and those after it only pass the event to the dialog, which knows the records, and
// return true to report it as handled.
bool CManageUsersDisplay::OnDeleteKey() {
  m_dialog->OnListDeleteKey();
  return true;
}

bool CManageUsersDisplay::OnActivate() {
  m_dialog->OnListDoubleClick();
  return true;
}

// The cursor's position is read here because the menu needs a screen position and this event
// brings none.
bool CManageUsersDisplay::OnContextMenu() {
  m_dialog->OnListRightClick(GuiEnvironment().Cursor().Pos());
  return true;
}

bool CManageUsersDisplay::OnSelectionChanged() {
  m_dialog->OnListSelectionChanged();
  return true;
}

// Only a bare F5 reloads; with a modifier held, the key goes on to the base class like any other.
bool CManageUsersDisplay::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_F5 && modifiers == Qt::NoModifier) {
    m_dialog->Reload();
    return true;
  }
  return CColumnViewControl::OnKeyDown(key, modifiers);
}

// The base class paints first so that the figures land on top of its background. The callback is
// tested because the panel may be painted before the dialog has set it.
bool CManageUsersHeaderPanel::DrawContent() {
  if (!CViewHeaderPanel::DrawContent()) {
    return false;
  }
  if (drawStatistics) {
    drawStatistics();
  }
  return true;
}

// --- the dialog --------------------------------------------------------------------------------

CManageUsersDialog::CManageUsersDialog(CMainFrame* frame, QWidget* parent)
    : CManageUsersDialog(frame, parent, CListSetup{}) {}

// The setup supplies the template, caption, layout keys and help topic, so a differently
// configured dialog can share this code. Loading and commands wait for OnInitDialog; here only the
// widgets are built.
CManageUsersDialog::CManageUsersDialog(CMainFrame* frame, QWidget* parent, const CListSetup& setup)
    : CAdminResizableDialog(parent, setup.templateId), m_setup(setup) {
  setObjectName(QStringLiteral("CManageUsersDialog"));
  setWindowTitle(QString::fromUtf8(setup.caption));
  SetFrame(frame);
  (void)EnsureUserGroupPictures();
  m_list = new CManageUsersDisplay(this);
  // The list fills its parent; a host of its own keeps it below the panel.
  m_listHost = new QWidget(this);
  (void)m_list->CreateInParentDefault(m_listHost);
  (void)m_header.Create(this, kHeaderId);
  (void)m_header.AddGroup(kHeaderGroup);
  // The panel calls back into the dialog for its figures. It is a member of the dialog, so the
  // captured pointer lasts as long as the panel does.
  m_header.drawStatistics = [this] { DrawStatistics(); };
  resize(640, 400);
}

CManageUsersDialog::~CManageUsersDialog() = default;

// Commands are added before the toolbar is created, because AddCommands also registers which
// buttons the toolbar has. The captions are set next, and only then is the saved toolbar layout
// restored over them.
bool CManageUsersDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  setWindowIcon(AdministratorFrameIcon());
  AddCommands();
  (void)CreateToolBar(m_setup.toolBarTitle, kUsersToolBar, kUsersToolBarNormal, kUsersToolBarHot,
                      kUsersToolBarDisabled, kBarPositionTop, 16);
  for (const int id : {kCommandAddUser, kCommandEditUser, kCommandDeleteUser, kCommandSelectGroup,
                       kCommandForceLogOut}) {
    (void)SetToolbarButtonCaption(id);
  }
  (void)RestoreToolBarLayout(m_setup.layoutKey, m_setup.toolBarTitle);
  // This starts the load and does not wait for it: the dialog opens with an empty list, and
  // SetRecords fills it when the answer arrives.
  Reload();
  (void)RestoreAdminDialogPlacement(*this, m_setup.placement);
  // Runs after the saved placement is restored, so the panel and list are fitted to the final
  // size.
  OnResized();
  UpdateCommandStates();
  return true;
}

void CManageUsersDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  // Shared by the commands that accept several users: they are enabled as soon as one selected row
  // still has a record.
  const auto selected = [this] { return CCommandState{!SelectedUserIds().empty(), false}; };
  table->Add(kCommandAddUser, [this] { OnAddUser(); }, {}, kCommandAddUser);
  table->Add(
      kCommandEditUser, [this] { OnEditUser(); },
      [this] {
        // Editing needs exactly one row, which CurrentRow enforces by returning null for none or
        // several.
        const CManageUsersDisplayEntry* row = CurrentRow();
        return CCommandState{row != nullptr && row->m_userId != -1, false};
      },
      kCommandEditUser);
  table->Add(kCommandDeleteUser, [this] { OnDeleteUser(); }, selected, kCommandDeleteUser);
  table->Add(kCommandSelectGroup, [this] { OnSelectGroup(); }, selected, kCommandSelectGroup);
  table->Add(
      kCommandForceLogOut, [this] { OnForceLogOut(); }, [this] { return CCommandState{AnySelectedLoggedIn(), false}; },
      kCommandForceLogOut);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(m_setup.helpTopic); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kUsersToolBar, {kCommandAddUser, kCommandEditUser, kCommandDeleteUser,
                                                     kCommandSelectGroup, kCommandForceLogOut});
}

// Stacks the panel, a gap and the list host from top to bottom. The null test covers a resize that
// arrives before the constructor has made the list.
void CManageUsersDialog::OnResized() {
  if (m_list == nullptr) {
    return;
  }
  const CPixelRect layout = GetLayoutRect();
  m_header.setGeometry(layout.left, layout.top, layout.Width(), kPanelHeight);
  if (CViewHeaderPanelGroup* group = m_header.FindGroup(kHeaderGroup)) {
    // Leaves 24 pixels beside the group, so a 640 pixel layout gives it 616; the lower bound of 0
    // keeps a very narrow dialog from asking for a negative width.
    group->SetWidth(std::max(0, layout.Width() - 24));
  }
  (void)m_header.UpdateGroupVisibility();
  const int top = layout.top + kPanelHeight + kPanelGap;
  const int bottom = layout.bottom - m_setup.listBottomGap;
  // When the dialog is too low for the panel and the gaps, bottom lies above top and the height is
  // held at 0.
  m_listHost->setGeometry(layout.left, top, layout.Width(), std::max(0, bottom - top));
  m_list->setGeometry(0, 0, m_listHost->width(), m_listHost->height());
  m_header.update();
}

// Runs its body once, guarded by m_closed. The layout and placement are saved while the window
// still has its final state, and the rows and records are dropped after that.
void CManageUsersDialog::SaveAndEmpty() {
  if (m_closed) {
    return;
  }
  m_closed = true;
  (void)SaveToolBarLayout(m_setup.layoutKey, m_setup.toolBarTitle);
  (void)SaveAdminDialogPlacement(*this, m_setup.placement);
  (void)m_list->ResetContents();
  m_users.clear();
  m_groups.clear();
}

void CManageUsersDialog::OnCancel() {
  SaveAndEmpty();
  CAdminResizableDialog::OnCancel();
}

// Empties the view at once and refills it when the fetch ends. The optional callback runs once the
// new records are in place, or straight away when no load could be started, so work passed in it
// must cope with empty maps.
void CManageUsersDialog::Reload(std::function<void()> after) {
  (void)m_list->ResetContents();
  m_users.clear();
  m_groups.clear();
  Recount();
  CMainFrame* frame = GetFrame();
  const bool started =
      frame != nullptr && GuiEnvironment().Requests().Run<CLoadedRecords>(
                              this,
                              [frame] {
                                // This part runs on the request thread, so it captures the frame
                                // and not the dialog, and puts what it fetches into its own lists.
                                CLoadedRecords records;
                                (void)frame->GetGroups(records.groups.get());
                                records.usersLoaded = frame->GetUsers(records.users.get(), 1);
                                return records;
                              },
                              [this, after](CLoadedRecords records) {
                                // A failed user fetch may leave some records behind; they are
                                // freed so that a partial list is not shown as if complete. The
                                // groups are used either way, and SetRecords then shows no users.
                                if (!records.usersLoaded) {
                                  DeleteAdminRecords(*records.users);
                                }
                                SetRecords(*records.users, *records.groups);
                                OnLoaded();
                                if (after) {
                                  after();
                                }
                              });
  if (!started && after) {
    after();
  }
}

// Takes the records out of both lists into the maps, then rebuilds the rows. Groups come first
// because WriteRow looks their names up.
void CManageUsersDialog::SetRecords(CCoreList& users, CCoreList& groups) {
  for (void* p = groups.IterFirst(); p != nullptr; p = groups.IterNext()) {
    // The raw pointer gets an owner straight away. If an id occurs twice, the later record
    // replaces and frees the earlier one.
    std::unique_ptr<CAdminDataGroup> group(static_cast<CAdminDataGroup*>(p));
    const int64_t key = group->groupId;
    m_groups[key] = std::move(group);
  }
  groups.IterEnd();
  // The maps own the records now, so the list has to forget its pointers or they would be freed a
  // second time with it.
  groups.RemoveAll();
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    std::unique_ptr<CAdminDataUser> user(static_cast<CAdminDataUser*>(p));
    // Passwords are hashes on the server; none is kept here.
    user->password = CCoreString();
    const int64_t key = user->userId;
    m_users[key] = std::move(user);
  }
  users.IterEnd();
  users.RemoveAll();
  RebuildFromMap();
}

// Replaces each row with a new object, so row pointers obtained earlier must not be used
// afterwards and the selection is lost. Columns are sized after the rows are in, since the widths
// depend on their texts.
void CManageUsersDialog::RebuildFromMap() {
  (void)m_list->ResetContents();
  for (const auto& [id, user] : m_users) {
    AddRow(*user);
  }
  (void)m_list->SortRows();
  for (int32_t column = 0; column < m_list->GetColumnCount(); ++column) {
    (void)m_list->AutoSizeColumn(column);
  }
  Recount();
  UpdateCommandStates();
}

// Used for new rows and for refreshing an existing one, so it sets all seven columns. A creation
// time of 0 gives an empty cell, and a log-in count of 0 or less gives the "never" text whatever
// the stored time says.
void CManageUsersDialog::WriteRow(CManageUsersDisplayEntry& row, const CAdminDataUser& user) const {
  row.m_userId = user.userId;
  // Image 2 marks a logged-in user and 1 the others. OnForceLogOut sets the same image and column
  // 5 by itself, so a change here must be made there too.
  row.m_image = user.loggedIn != 0 ? 2 : 1;
  (void)row.SetColumnText(0, user.userName);
  (void)row.SetColumnText(1, user.fullName);
  (void)row.SetColumnText(2, user.creationTime == 0 ? CCoreString() : FormatFileTimeText(user.creationTime, false, false));
  (void)row.SetColumnText(3, user.logInCount <= 0 ? FromQString(Text(kNeverLoggedInString), false)
                                                  : FormatFileTimeText(user.lastLogInTime, true, true));
  (void)row.SetColumnText(4, FormatNumberWithSeparators(user.logInCount));
  (void)row.SetColumnText(5, FromQString(Text(user.loggedIn != 0 ? kYesString : kNoString), false));
  // The cell stays empty both for a user without a group (-1) and for a group id that the last
  // load did not bring.
  CCoreString group;
  if (user.groupId != -1) {
    const auto found = m_groups.find(user.groupId);
    if (found != m_groups.end()) {
      group = found->second->name;
    }
  }
  (void)row.SetColumnText(6, group);
}

// The list takes ownership of the row. Neither sorting nor m_users is touched here; callers do
// both.
void CManageUsersDialog::AddRow(const CAdminDataUser& user) {
  auto row = std::make_unique<CManageUsersDisplayEntry>();
  WriteRow(*row, user);
  (void)m_list->AddEntry(std::move(row));
}

// Starts from zero each time, so it can be called after any change without counting twice. Three
// users of whom one is logged in give activeUsers 3 and loggedIn 1; the logged-out figure, 2, is
// worked out by subtraction where it is shown.
void CManageUsersDialog::Recount() {
  m_statistics = {};
  m_statistics.activeUsers = static_cast<int32_t>(m_users.size());
  for (const auto& [id, user] : m_users) {
    if (user->loggedIn != 0) {
      ++m_statistics.loggedIn;
    }
    // The count is tested as well as the time, in line with WriteRow: a user shown as never logged
    // in cannot supply the latest log-in.
    if (user->logInCount > 0 && user->lastLogInTime > m_statistics.lastLogIn) {
      m_statistics.lastLogIn = user->lastLogInTime;
    }
  }
  m_header.update();
}

// Gives the painted figures as one line of text, from the same counters as DrawStatistics. The
// call with three arguments fills %3, %4 and %5 together, so the next number lands in %6. With 3
// users and 1 logged in, %2 is 3, %6 is 1 and %8 is 2.
QString CManageUsersDialog::StatisticsText() const {
  const QString last = IsLaterThanEpoch(m_statistics.lastLogIn)
                           ? ToQString(FormatFileTimeText(m_statistics.lastLogIn, true, true))
                           : Text(kNeverLoggedInString);
  return QStringLiteral("%1 %2   %3 %4   %5 %6   %7 %8")
      .arg(Text(6157))
      .arg(m_statistics.activeUsers)
      .arg(Text(6167), last, Text(6169))
      .arg(m_statistics.loggedIn)
      .arg(Text(6170))
      .arg(m_statistics.activeUsers - m_statistics.loggedIn);
}

// Called from the panel's own painting through drawStatistics. Nothing is drawn when the group is
// missing or hidden, since its rectangle would then not be a valid place for the texts.
void CManageUsersDialog::DrawStatistics() {
  CViewHeaderPanelGroup* group = m_header.FindGroup(kHeaderGroup);
  if (group == nullptr || !group->IsShown()) {
    return;
  }
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  const QColor colour(0, 0, 0);
  const QString last = IsLaterThanEpoch(m_statistics.lastLogIn)
                           ? ToQString(FormatFileTimeText(m_statistics.lastLogIn, true, true))
                           : Text(kNeverLoggedInString);
  (void)m_header.DrawStatistic(6157, m_statistics.activeUsers, y + 5, x + 12, x + 92, colour);
  (void)m_header.DrawLabeledText(6167, last, y + 20, x + 12, x + 92, 170, colour);
  (void)m_header.DrawStatistic(6169, m_statistics.loggedIn, y + 5, x + 290, x + 370, colour);
  (void)m_header.DrawStatistic(6170, m_statistics.activeUsers - m_statistics.loggedIn, y + 20, x + 290, x + 370,
                               colour);
}

// The pointer is borrowed from m_users and is valid only until that entry is erased or the maps
// are reloaded.
const CAdminDataUser* CManageUsersDialog::FindUser(int64_t userId) const {
  const auto found = m_users.find(userId);
  return found == m_users.end() ? nullptr : found->second.get();
}

// Walks the rows by index until GetEntry gives null. The cast holds because AddRow puts only this
// row type into the list.
CManageUsersDisplayEntry* CManageUsersDialog::FindRow(int64_t userId) const {
  for (int32_t i = 0; CColumnViewControlEntry* entry = m_list->GetEntry(i); ++i) {
    auto* row = static_cast<CManageUsersDisplayEntry*>(entry);
    if (row->m_userId == userId) {
      return row;
    }
  }
  return nullptr;
}

// Ids without a record are filtered out, which is what lets callers use m_users.at on the result
// directly after the call without it throwing.
std::vector<int64_t> CManageUsersDialog::SelectedUserIds() const {
  std::vector<CColumnViewControlEntry*> selected;
  (void)m_list->CollectSelected(selected);
  std::vector<int64_t> ids;
  for (CColumnViewControlEntry* entry : selected) {
    const int64_t id = static_cast<CManageUsersDisplayEntry*>(entry)->m_userId;
    if (m_users.count(id) != 0) {
      ids.push_back(id);
    }
  }
  return ids;
}

// Returns null unless exactly one row is selected, so single-user commands need no separate count.
CManageUsersDisplayEntry* CManageUsersDialog::CurrentRow() const {
  std::vector<CColumnViewControlEntry*> selected;
  (void)m_list->CollectSelected(selected);
  if (selected.size() != 1) {
    return nullptr;
  }
  return static_cast<CManageUsersDisplayEntry*>(selected.front());
}

bool CManageUsersDialog::HasRows() const { return m_list->GetRowCount() > 0; }

// With nothing selected the search runs over an empty vector and gives false, which disables the
// log-out command.
bool CManageUsersDialog::AnySelectedLoggedIn() const {
  const std::vector<int64_t> ids = SelectedUserIds();
  return std::any_of(ids.begin(), ids.end(), [this](int64_t id) { return m_users.at(id)->loggedIn != 0; });
}

// An unknown id gives an empty name. That can happen in a finishing step if the records were
// replaced while the request ran.
QString CManageUsersDialog::NameOf(int64_t userId) const {
  const CAdminDataUser* user = FindUser(userId);
  return user != nullptr ? ToQString(user->userName) : QString();
}

// The list selects by its own row id, m_id, which is not the user id, so the row has to be found
// first. If the user has no row, the selection stays as it is.
void CManageUsersDialog::SelectUserRow(int64_t userId) {
  if (CManageUsersDisplayEntry* row = FindRow(userId)) {
    (void)m_list->SelectById(row->m_id);
    m_list->update();
  }
}

void CManageUsersDialog::UpdateCommandStates() {
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

// OnEditUser does its own checks, so a double click without a single selected user has no effect
// beyond refreshing the states.
void CManageUsersDialog::OnListDoubleClick() {
  OnEditUser();
  UpdateCommandStates();
}

// Both the list's right click and the dialog's own context menu event end here. The states are
// refreshed after the popup because the chosen command may have changed the records or the
// selection.
void CManageUsersDialog::OnListRightClick(const QPoint& global) {
  CMainFrame* frame = GetFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame == nullptr || table == nullptr) {
    return;
  }
  frame->TrackCommandPopup(kManageUsersPopup, global, this, *table);
  UpdateCommandStates();
}

void CManageUsersDialog::contextMenuEvent(QContextMenuEvent* event) {
  OnListRightClick(event->globalPos());
  event->accept();
}

// --- commands ----------------------------------------------------------------------------------

void CManageUsersDialog::OnAddUser() {
  (void)m_list->ClearSelection();
  // The selection has just been cleared, so that in the end only the new user's row is selected.
  // No request is sent from here: once the dialog is accepted it already supplies the new user's
  // id.
  CAddUserDialog dialog(this, CAddUserDialog::kAddCaption);
  dialog.SetFrame(GetFrame());
  dialog.SetAdding(true);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    UpdateCommandStates();
    return;
  }
  // A local record stands in until the next reload. Its zeros and the group id -1 make WriteRow
  // show an empty creation date, the "never" text and no group.
  auto user = std::make_unique<CAdminDataUser>();
  user->userId = dialog.GetNewUserId();
  user->userName = dialog.GetUserName();
  user->fullName = dialog.GetFullName();
  user->creationTime = 0;
  user->lastLogInTime = 0;
  user->logInCount = 0;
  user->loggedIn = 0;
  user->groupId = -1;
  AddRow(*user);
  // Kept aside because the record is moved into the map on the next line while the id is still
  // needed to select the row.
  const int64_t id = user->userId;
  m_users[id] = std::move(user);
  (void)m_list->SortRows();
  SelectUserRow(id);
  Recount();
  UpdateCommandStates();
}

void CManageUsersDialog::OnEditUser() {
  CManageUsersDisplayEntry* row = CurrentRow();
  if (row == nullptr || row->m_userId == -1) {
    return;
  }
  const auto found = m_users.find(row->m_userId);
  if (found == m_users.end()) {
    return;
  }
  CAddUserDialog dialog(this, CAddUserDialog::kEditCaption);
  dialog.SetFrame(GetFrame());
  dialog.SetAdding(false);
  // The dialog works on the record held in m_users, not on a copy, and the row is then written
  // from that same record once the dialog is accepted.
  dialog.SetRecord(found->second.get());
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return;
  }
  WriteRow(*row, *found->second);
  (void)m_list->SortRows();
  m_list->update();
  UpdateCommandStates();
}

// Deletes on the request thread and removes from the map only what the server confirmed. If the
// second of three ids fails, done is 1: the message names ids[1], ids[0] is erased, and the third
// user stays because it was not attempted.
void CManageUsersDialog::OnDeleteUser() {
  CMainFrame* frame = GetFrame();
  const std::vector<int64_t> ids = SelectedUserIds();
  if (frame == nullptr || ids.empty()) {
    return;
  }
  if (frame->ShowMessageResource(this, kDeleteQuestion, kTypeYesNoQuestionNo) != kIdYes) {
    return;
  }
  (void)GuiEnvironment().Requests().Run<size_t>(
      this, [frame, ids] { return RunUntilFailure(ids, [frame](int64_t id) { return frame->DeleteUser(id); }); },
      [this, frame, ids](size_t done) {
        if (done < ids.size()) {
          (void)frame->ShowMessage(this, Formatted(kDeleteFailed, NameOf(ids[done])), kMbIconError);
        }
        for (size_t i = 0; i < done; ++i) {
          m_users.erase(ids[i]);
        }
        // When the very first deletion failed, the rows are left alone and the user keeps the
        // selection.
        if (done > 0) {
          RebuildFromMap();
        }
        UpdateCommandStates();
      });
}

void CManageUsersDialog::OnForceLogOut() {
  CMainFrame* frame = GetFrame();
  const std::vector<int64_t> selected = SelectedUserIds();
  if (frame == nullptr || selected.empty()) {
    return;
  }
  if (frame->ShowMessageResource(this, kForceQuestion, kTypeYesNoQuestionNo) != kIdYes) {
    return;
  }
  // The selection may mix users who are logged in with users who are not; only the former are
  // sent, so the rest cannot cause a failure that stops the run.
  std::vector<int64_t> ids;
  for (const int64_t id : selected) {
    if (m_users.at(id)->loggedIn != 0) {
      ids.push_back(id);
    }
  }
  (void)GuiEnvironment().Requests().Run<size_t>(
      this, [frame, ids] { return RunUntilFailure(ids, [frame](int64_t id) { return frame->ForceLogOut(id); }); },
      [this, frame, ids](size_t done) {
        for (size_t i = 0; i < done; ++i) {
          // The record is looked up again because the map may have been reloaded while the request
          // ran.
          const auto user = m_users.find(ids[i]);
          if (user == m_users.end()) {
            continue;
          }
          user->second->loggedIn = 0;
          // Only the two parts of the row that depend on the log-in state are changed, so the rows
          // need no rebuilding and the selection survives.
          if (CManageUsersDisplayEntry* row = FindRow(ids[i])) {
            (void)row->SetColumnText(5, FromQString(Text(kNoString), false));
            row->m_image = 1;
          }
        }
        if (done < ids.size()) {
          (void)frame->ShowMessage(this, Formatted(kForceFailed, NameOf(ids[done])), kMbIconError);
        }
        // Clearing loggedIn changes the panel's figures, and the force command may now have no
        // logged-in user left to act on.
        Recount();
        m_list->update();
        UpdateCommandStates();
      });
}

void CManageUsersDialog::OnSelectGroup() {
  CMainFrame* frame = GetFrame();
  const std::vector<int64_t> ids = SelectedUserIds();
  if (frame == nullptr || ids.empty()) {
    return;
  }
  CSelectGroupDialog picker(frame, this);
  // With several users selected, the picker starts on the first one's group; the group chosen then
  // goes to each of them.
  picker.SetSelectedGroupId(m_users.at(ids.front())->groupId);
  if (GuiEnvironment().Prompts().RunDialog(picker) != QDialog::Accepted) {
    UpdateCommandStates();
    return;
  }
  const int32_t groupId = picker.GetSelectedGroupId();
  (void)GuiEnvironment().Requests().Run<size_t>(
      this,
      [frame, ids, groupId] {
        return RunUntilFailure(ids, [frame, groupId](int64_t id) { return frame->SetUserGroup(id, groupId); });
      },
      [this, frame, ids](size_t done) {
        if (done < ids.size()) {
          (void)frame->ShowMessage(this, Formatted(kGroupFailed, NameOf(ids[done])), kMbIconError);
        }
        // The list is fetched afresh, even after a partial failure, so the group column shows what
        // the server holds. What follows needs the new records and rows, so it is passed as the
        // callback.
        Reload([this, frame, ids, done] {
          const auto loggedIn = [this](int64_t id) {
            const CAdminDataUser* user = FindUser(id);
            return user != nullptr && user->loggedIn != 0;
          };
          // The notice appears only if at least one change went through and a chosen user is
          // logged in. If no reload could start, the map is empty, FindUser gives null and no
          // notice is shown.
          if (done > 0 && std::any_of(ids.begin(), ids.end(), loggedIn)) {
            if (ids.size() == 1) {
              (void)frame->ShowMessage(this, Formatted(kOneLoggedIn, NameOf(ids.front())), kMbIconInformation);
            } else {
              (void)frame->ShowMessageResource(this, kSeveralLoggedIn, kMbIconInformation);
            }
          }
          // The reload discarded the old selection; the first of the chosen users is selected
          // again.
          SelectUserRow(ids.front());
          UpdateCommandStates();
        });
      });
}

// The dialog is created anew for each use of the command and lives only while it runs, so nothing
// is carried over between openings except the saved layout and placement.
void InstallManageUsersCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageUsers, [owner] {
    CManageUsersDialog dialog(owner, owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
