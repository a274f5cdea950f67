/*
 * Assigns system users to the users of one database. Load fetches both sets, its result function
 * moves them into two maps keyed by user id, and RebuildRows makes one row for each database user.
 * Picking a user changes a row in memory and sets m_changed; OnUpdateAssignments sends the changed
 * rows together and then loads the database's users again. The requests go through the request
 * runner, and the maps are changed in the functions that receive the results.
 */
#include "administration/program/ManageUserAssignmentsDialog.h"

#include <algorithm>
#include <vector>

#include "AdminRecordList.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SelectUserDialog.h"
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

constexpr int32_t kUnknownUserString = 6257;
constexpr int32_t kUnsentQuestion = 6262;
constexpr int32_t kUserRequestFailed = 6024;
// The second button, No, is the default, so pressing Enter alone does not throw away unsent
// changes.
constexpr uint32_t kTypeYesNoErrorNo = kMbYesNo | kMbIconError | kMbDefButton2;  // 276
constexpr int32_t kToolBarTitle = 6156;

// Both lists exist from the start, so the result function can go through them without a null check
// even when a request brought nothing.
struct CLoaded {
  std::shared_ptr<CCoreList> systemUsers = NewRecordList();
  std::shared_ptr<CCoreList> databaseUsers = NewRecordList();
};

// What an update sent and how far it came.
struct CUpdateOutcome {
  bool assigned = false;
  // Starts as true so that an update with no users to send is not reported as a failure.
  bool usersSent = true;
};

}  // namespace

// --- the list ----------------------------------------------------------------------------------

bool CManageUserAssignmentsDisplay::SetupColumns() {
  return AddColumnFromResource(6154, 0) && AddColumnFromResource(6155, 0);
}

bool CManageUserAssignmentsDisplay::SetupImages() {
  (void)EnsureUserGroupPictures();
  return LoadBitmapIntoImageList(kAssignmentsListPicture, GetRowImages(), 16);
}

// Activating a row does the same as the select command. OnSelectUser makes its own checks, so the
// command's state need not be looked at here.
bool CManageUserAssignmentsDisplay::OnActivate() {
  m_dialog->OnSelectUser();
  return true;
}

bool CManageUserAssignmentsDisplay::OnContextMenu() {
  m_dialog->UpdateCommandStates();
  return true;
}

bool CManageUserAssignmentsDisplay::OnSelectionChanged() {
  m_dialog->UpdateCommandStates();
  return true;
}

// --- the dialog --------------------------------------------------------------------------------

CManageUserAssignmentsDialog::CManageUserAssignmentsDialog(CMainFrame* frame, QWidget* parent, int32_t cpId,
                                                           int32_t dsId, int64_t databaseId)
    : CAdminResizableDialog(parent, kTemplateId), m_cpId(cpId), m_dsId(dsId), m_databaseId(databaseId) {
  setObjectName(QStringLiteral("CManageUserAssignmentsDialog"));
  setWindowTitle(QStringLiteral("Manage User Assignments"));
  SetFrame(frame);
  (void)EnsureUserGroupPictures();
  m_list = new CManageUserAssignmentsDisplay(this);
  m_listHost = new QWidget(this);
  (void)m_list->CreateInParentDefault(m_listHost);
  resize(480, 360);
}

CManageUserAssignmentsDialog::~CManageUserAssignmentsDialog() = default;

bool CManageUserAssignmentsDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  setWindowIcon(AdministratorFrameIcon());
  // Registers the toolbar's command ids, so it comes before CreateToolBar.
  AddCommands();
  (void)CreateToolBar(kToolBarTitle, kAssignmentsToolBar, kAssignmentsToolBarNormal, kAssignmentsToolBarHot,
                      kAssignmentsToolBarDisabled, kBarPositionTop, 16);
  for (const int id : {kCommandUpdateAssignments, kCommandSelectAssignedUser}) {
    (void)SetToolbarButtonCaption(id);
  }
  // The first load has to bring the system users as well; the one after an update keeps those
  // already in m_systemUsers.
  Load(true);
  (void)RestoreToolBarLayout(kAssignmentsLayoutKey, kToolBarTitle);
  (void)RestoreAdminDialogPlacement(*this, kUserAssignmentsPlacement);
  // Places the list once the toolbar and the dialog's placement are restored, as both can change
  // the room there is.
  OnResized();
  UpdateCommandStates();
  return true;
}

// Select needs a row with a database user, and update needs at least one change that was not sent.
// Both are worked out when UpdateAll asks, so code that changes the selection or m_changed has to
// call UpdateCommandStates afterwards.
void CManageUserAssignmentsDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  table->Add(
      kCommandSelectAssignedUser, [this] { OnSelectUser(); },
      [this] {
        const CManageUserAssignmentsEntity* row = CurrentRow();
        return CCommandState{row != nullptr && row->m_databaseUserId != -1, false};
      },
      kCommandSelectAssignedUser);
  table->Add(
      kCommandUpdateAssignments, [this] { OnUpdateAssignments(); }, [this] { return CCommandState{m_changed, false}; },
      kCommandUpdateAssignments);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(1061); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kAssignmentsToolBar, {kCommandUpdateAssignments, kCommandSelectAssignedUser});
}

void CManageUserAssignmentsDialog::OnResized() {
  // A resize may come before the constructor has made the list.
  if (m_list == nullptr) {
    return;
  }
  const CPixelRect layout = GetLayoutRect();
  const int top = layout.top + kEdgeGap;
  const int bottom = layout.bottom - kEdgeGap;
  // The std::max calls keep the width and height from going below 0 when the layout is smaller
  // than its two gaps.
  m_listHost->setGeometry(layout.left + kEdgeGap, top, std::max(0, layout.Width() - 2 * kEdgeGap),
                          std::max(0, bottom - top));
  m_list->setGeometry(0, 0, m_listHost->width(), m_listHost->height());
}

void CManageUserAssignmentsDialog::UpdateCommandStates() {
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

CManageUserAssignmentsEntity* CManageUserAssignmentsDialog::CurrentRow() const {
  return static_cast<CManageUserAssignmentsEntity*>(m_list->GetFirstSelected());
}

// Moves the records out of the list into m_systemUsers. A record with a known id replaces the old
// one, which is deleted by its unique_ptr; ids that are not in the list stay in the map.
void CManageUserAssignmentsDialog::TakeSystemUsers(CCoreList& users) {
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    std::unique_ptr<CAdminDataUser> user(static_cast<CAdminDataUser*>(p));
    // Passwords are hashes on the server; none is kept here.
    user->password = CCoreString();
    const int64_t key = user->userId;
    m_systemUsers[key] = std::move(user);
  }
  users.IterEnd();
  // The records belong to the map now, so the list must not keep pointers to them: a record list
  // deletes what it still holds.
  users.RemoveAll();
}

// Rebuilds the rows from what the servers say, which drops choices that were not sent. It is
// therefore called when the dialog opens and after an update that succeeded.
void CManageUserAssignmentsDialog::Load(bool withSystemUsers) {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) {
    return;
  }
  const int32_t cp = m_cpId;
  const int32_t ds = m_dsId;
  const int64_t db = m_databaseId;
  (void)GuiEnvironment().Requests().Run<CLoaded>(
      this,
      [frame, cp, ds, db, withSystemUsers] {
        CLoaded loaded;
        if (withSystemUsers) {
          (void)frame->GetUsers(loaded.systemUsers.get(), 1);
        }
        // After a failed request the list is emptied, so the dialog shows no rows rather than a
        // part of them.
        if (!frame->GetDatabaseUsers(cp, ds, db, loaded.databaseUsers.get())) {
          DeleteAdminRecords(*loaded.databaseUsers);
        }
        return loaded;
      },
      [this](CLoaded loaded) {
        // Comes first, because the names of database users are looked up in m_systemUsers below.
        TakeSystemUsers(*loaded.systemUsers);
        m_databaseUsers.clear();
        int32_t unknown = 0;
        CCoreList& records = *loaded.databaseUsers;
        for (void* p = records.IterFirst(); p != nullptr; p = records.IterNext()) {
          std::unique_ptr<CAdminDataDatabaseUser> user(static_cast<CAdminDataDatabaseUser*>(p));
          // A user without a name gets the user name of the system user with the same id. If there
          // is none, the name is made from a text resource and a number: the first such user gets
          // 1, the second 2. The count starts again with each load, so the number is for display
          // and does not identify the user.
          if (user->name.IsEmpty()) {
            const auto system = m_systemUsers.find(user->userId);
            if (system != m_systemUsers.end()) {
              user->name = system->second->userName;
            } else {
              CCoreString format;
              (void)format.LoadString(kUnknownUserString);
              (void)user->name.Format(format.GetBuffer(), static_cast<long>(++unknown));
            }
          }
          const int64_t key = user->userId;
          m_databaseUsers[key] = std::move(user);
        }
        records.IterEnd();
        // The map owns the records from here on, so the list gives up its pointers.
        records.RemoveAll();
        RebuildRows();
      });
}

// Fills both columns and the picture from the row's two ids, so it has to be called again after
// m_assignedId changes. An id that is not in its map gives an empty text.
void CManageUserAssignmentsDialog::WriteRow(CManageUserAssignmentsEntity& row) const {
  const auto own = m_databaseUsers.find(row.m_databaseUserId);
  (void)row.SetColumnText(0, own != m_databaseUsers.end() ? own->second->name : CCoreString());
  const auto assigned = m_systemUsers.find(row.m_assignedId);
  (void)row.SetColumnText(1, row.m_assignedId != -1 && assigned != m_systemUsers.end() ? assigned->second->fullName
                                                                                       : CCoreString());
  // The picture tells how the row is assigned. For database user 5, no assignment gives 2. Being
  // assigned to 9 gives 3 if 5 is a system user as well. Being assigned to 5 itself, or to 9 when
  // 5 is no system user, gives 1.
  if (row.m_assignedId == -1) {
    row.m_image = 2;
  } else if (row.m_assignedId != row.m_databaseUserId && m_systemUsers.count(row.m_databaseUserId) != 0) {
    row.m_image = 3;
  } else {
    row.m_image = 1;
  }
}

void CManageUserAssignmentsDialog::RebuildRows() {
  (void)m_list->ResetContents();
  for (const auto& [id, user] : m_databaseUsers) {
    auto row = std::make_unique<CManageUserAssignmentsEntity>();
    row->m_databaseUserId = id;
    // A database user counts as assigned to the system user with the same id. If system users 5
    // and 9 are known, database user 5 starts with 5 and database user 6 with -1.
    row->m_assignedId = m_systemUsers.count(id) != 0 ? id : -1;
    WriteRow(*row);
    (void)m_list->AddEntry(std::move(row));
  }
  UpdateCommandStates();
  (void)m_list->SortRows();
  for (int32_t column = 0; column < m_list->GetColumnCount(); ++column) {
    (void)m_list->AutoSizeColumn(column);
  }
  m_list->update();
}

// Lets the user pick a system user for the selected row. The choice stays in the dialog until
// OnUpdateAssignments sends it.
void CManageUserAssignmentsDialog::OnSelectUser() {
  CMainFrame* frame = GetFrame();
  CManageUserAssignmentsEntity* row = CurrentRow();
  if (frame == nullptr || row == nullptr || row->m_databaseUserId == -1 ||
      m_databaseUsers.count(row->m_databaseUserId) == 0) {
    return;
  }
  // The row is remembered by its list id and not by pointer, because the picker and a request come
  // before it is used again.
  const int32_t rowId = row->m_id;
  CSelectUserDialog picker(frame, this);
  picker.SetSelectedUserId(row->m_assignedId);
  // Closing the picker with OK but without a user counts as no choice, so an assignment cannot be
  // cleared this way.
  if (GuiEnvironment().Prompts().RunDialog(picker) != QDialog::Accepted || picker.GetSelectedUserId() == -1) {
    UpdateCommandStates();
    return;
  }
  const int64_t chosen = picker.GetSelectedUserId();
  // Users made inside the picker become known.
  (void)GuiEnvironment().Requests().Run<std::shared_ptr<CCoreList>>(
      this,
      [frame] {
        std::shared_ptr<CCoreList> users = NewRecordList();
        (void)frame->GetUsers(users.get(), 1);
        return users;
      },
      [this, rowId, chosen](std::shared_ptr<CCoreList> users) {
        // Has to come before WriteRow, which takes the full name from m_systemUsers. For a user
        // just made in the picker it would otherwise find nothing and leave the column empty.
        TakeSystemUsers(*users);
        auto* still = static_cast<CManageUserAssignmentsEntity*>(m_list->GetEntryById(rowId));
        // If the row is gone by now, the choice is dropped and m_changed stays as it was.
        if (still != nullptr) {
          still->m_assignedId = chosen;
          // The row's flag decides what is sent; the dialog's flag decides whether the update
          // command is enabled and whether closing asks first.
          still->m_changed = true;
          WriteRow(*still);
          m_changed = true;
        }
        m_list->update();
        UpdateCommandStates();
      });
}

// Collects the changed rows in the dialog, then sends them in the request. The two vectors belong
// together by index: the database user at position i is assigned to the system user at position i.
void CManageUserAssignmentsDialog::OnUpdateAssignments() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || !m_changed) {
    return;
  }
  std::vector<int64_t> databaseIds;
  std::vector<int64_t> systemIds;
  // Copies for the data server; deleted with the list.
  std::shared_ptr<CCoreList> users = NewRecordList();
  // GetEntry gives null past the last row, which ends the loop.
  for (int32_t i = 0; CColumnViewControlEntry* entry = m_list->GetEntry(i); ++i) {
    const auto* row = static_cast<CManageUserAssignmentsEntity*>(entry);
    if (!row->m_changed) {
      continue;
    }
    databaseIds.push_back(row->m_databaseUserId);
    systemIds.push_back(row->m_assignedId);
    const auto system = m_systemUsers.find(row->m_assignedId);
    if (system != m_systemUsers.end()) {
      // Four fields are copied and the password is left out. The copies let the request work
      // without touching m_systemUsers, which belongs to the dialog.
      auto* copy = new CAdminDataUser();
      copy->userId = system->second->userId;
      copy->userName = system->second->userName;
      copy->fullName = system->second->fullName;
      copy->groupId = system->second->groupId;
      (void)users->AddTail(copy);
    }
  }
  if (databaseIds.empty()) {
    return;
  }
  const int32_t cp = m_cpId;
  const int32_t ds = m_dsId;
  const int64_t db = m_databaseId;
  (void)GuiEnvironment().Requests().Run<CUpdateOutcome>(
      this,
      [frame, cp, ds, db, databaseIds, systemIds, users] {
        CUpdateOutcome outcome;
        CCoreList databaseList;
        CCoreList systemList;
        // Has to be set before the loop, because AddTail is given the addresses of two locals that
        // end with each turn.
        databaseList.UseInt64Values();
        systemList.UseInt64Values();
        for (size_t i = 0; i < databaseIds.size(); ++i) {
          int64_t databaseId = databaseIds[i];
          int64_t systemId = systemIds[i];
          (void)databaseList.AddTail(&databaseId);
          (void)systemList.AddTail(&systemId);
        }
        // The assignments go first. If they fail, the users are not sent, and usersSent keeps its
        // true because the failure shows in assigned.
        outcome.assigned = frame->UpdateUserAssignments(cp, ds, db, databaseList, systemList);
        if (outcome.assigned && users->GetCount() > 0) {
          outcome.usersSent = frame->SetDatabaseUsers(cp, ds, *users);
        }
        return outcome;
      },
      [this, frame](CUpdateOutcome outcome) {
        // After a failure m_changed and the rows' flags stay set, so the choices are kept and the
        // update can be tried again.
        if (outcome.assigned) {
          m_changed = false;
          // The data server's users were not updated: say so, the
          // assignments themselves are made.
          if (!outcome.usersSent) {
            (void)frame->ShowMessageResource(this, kUserRequestFailed, kMbIconError);
          }
          // Rebuilds the rows from the server's answer, which also replaces those still flagged as
          // changed.
          Load(false);
        }
        UpdateCommandStates();
        update();
      });
}

// Asks first if there are unsent changes; No keeps the dialog open with its rows untouched.
// Without a frame there is nobody to ask, and the dialog closes.
void CManageUserAssignmentsDialog::OnCancel() {
  CMainFrame* frame = GetFrame();
  if (m_changed && frame != nullptr && frame->ShowMessageResource(this, kUnsentQuestion, kTypeYesNoErrorNo) == kIdNo) {
    return;
  }
  // A second call skips the saving. It comes before the base's OnCancel, while the toolbar and the
  // window still have the layout to be stored.
  if (!m_closed) {
    m_closed = true;
    (void)SaveToolBarLayout(kAssignmentsLayoutKey, kToolBarTitle);
    (void)SaveAdminDialogPlacement(*this, kUserAssignmentsPlacement);
    (void)m_list->ResetContents();
  }
  CAdminResizableDialog::OnCancel();
}

void InstallUserAssignmentsCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.GetSystemView().SetUserAssignmentsDialog([owner] {
    CSystemView& view = owner->GetSystemView();
    const CAdminDataDatabase* database = view.GetSelectedDatabase();
    const CAdminDataDataServer* dataServer = view.GetSelectedDatabaseDataServer();
    const CAdminDataCPServer* cpServer = view.GetSelectedDatabaseCPServer();
    // The dialog needs the ids of all three, so without a complete selection the command does
    // nothing.
    if (database == nullptr || dataServer == nullptr || cpServer == nullptr) {
      return;
    }
    CManageUserAssignmentsDialog dialog(owner, owner, static_cast<int32_t>(cpServer->id),
                                        static_cast<int32_t>(dataServer->id), database->id);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
