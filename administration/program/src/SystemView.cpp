/*
 * Shows the tree of servers and databases in the main frame and carries out the commands of its
 * pop-up menus. AddCommands gives commands a handler and a rule, and the rules read the tree's
 * selection whenever they are asked. A handler copies names and ids from the selected records,
 * asks the user where needed and passes the work to RunRequest, whose callback reports a failure
 * or rebuilds the tree. Create must come before requests, messages and menus, because it sets the
 * frame they go through.
 */
#include "administration/program/SystemView.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <utility>
#include <vector>

#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ManageProjectsDialog.h"
#include "administration/program/ManageWorkspacesDialog.h"
#include "administration/program/SystemViewNotLoggedInDisplay.h"
#include "administration/program/UserGroupCommands.h"
#include "foundation/ServerAndPort.h"
#include "gui/ApplicationMainFrame.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The second button is the default in all three, so pressing Enter answers No to a question about
// removing or backing up.
constexpr uint32_t kTypeYesNoErrorNo = kMbYesNo | kMbIconError | kMbDefButton2;      // 276
constexpr uint32_t kTypeYesNoWarningNo = kMbYesNo | kMbIconWarning | kMbDefButton2;  // 308
constexpr uint32_t kTypeYesNoQuestionNo = kMbYesNo | kMbIconQuestion | kMbDefButton2;  // 292

// Menu 5009: the system view's three pop-ups, then those of the user,
// group and administrator lists and of the policy dialog, items in their
// order.
void RegisterSystemViewMenu() {
  // The initialiser of a static local runs once, so a further view does not register the menu
  // again.
  static const bool registered = [] {
    const auto popup = [](const char* caption, std::vector<std::pair<int, const char*>> items) {
      std::vector<CMenuItem> menu;
      for (const auto& [id, text] : items) {
        // Id 0 stands for a separator, and its null text is never read.
        menu.push_back(id == 0 ? CMenuItem::Separator() : CMenuItem::Command(id, QString::fromUtf8(text)));
      }
      return CMenuItem::SubMenu(QString::fromLatin1(caption), std::move(menu));
    };
    // The order of the pop-ups matters, because TrackMenu picks one by its position in the menu.
    CCommandResources::RegisterMenu(
        kSystemViewMenu,
        {popup("CPServerPopup", {{kCommandAddCPServer, "Add &Connection Point Server..."},
                                 {kCommandEditCPServer, "&Edit..."},
                                 {kCommandRemoveCPServer, "&Remove"},
                                 {kCommandStartCPServer, "Start Server"},
                                 {kCommandStopCPServer, "Stop Server"},
                                 {kCommandAddDataServer, "&Add Data Server..."},
                                 {kCommandCPServerProperties, "Properties..."}}),
         popup("DataServerPopup", {{kCommandCreateDatabase, "&Create Database..."},
                                   {kCommandOpenDatabase, "&Open Database..."},
                                   {kCommandRestoreDatabase, "R&estore Database..."},
                                   {kCommandBackupAll, "&Backup All Databases"},
                                   {kCommandStartDataServer, "Start Server"},
                                   {kCommandStopDataServer, "Stop Server"},
                                   {kCommandEditDataServer, "&Edit..."},
                                   {kCommandRemoveDataServer, "&Remove"},
                                   {kCommandTimeSynchronization, "Perform &Time Synchronization"},
                                   {kCommandDataServerProperties, "Properties..."}}),
         popup("DatabasePopup", {{kCommandIntegrityAnalysis, "Database &Integrity Analysis..."},
                                 {kCommandEditDatabase, "&Edit..."},
                                 {kCommandRemoveDatabase, "&Remove"},
                                 {kCommandBackupDatabase, "&Backup..."},
                                 {kCommandUserAssignments, "&Manage User Assignments..."},
                                 {kCommandDatabaseProperties, "Properties..."}}),
         popup("DatabaseFoldersPopup", {{4060, "&New Folder..."}, {4061, "&Rename Folder..."}, {4059, "&Delete Folder"}}),
         popup("ManageUsersPopup", {{kCommandAddUser, "&Add User..."},
                                    {kCommandEditUser, "&Edit User..."},
                                    {kCommandDeleteUser, "&Delete User"},
                                    {kCommandForceLogOut, "&Force Log Out"},
                                    {kCommandSelectGroup, "Select &Group..."}}),
         popup("ManageGroupsPopup", {{kCommandAddGroup, "&Add Group..."},
                                     {kCommandEditGroup, "&Edit Group..."},
                                     {kCommandSetGroupPolicy, "&Set Group Policy..."},
                                     {kCommandCopyGroup, "&Copy Group..."},
                                     {kCommandDeleteGroup, "&Delete Group"}}),
         popup("ManageProjectsPopup", {{kCommandUndoAllCheckouts, "&Undo All Checkouts"},
                                       {kCommandCancelMerge, "Cancel &Merge"}}),
         popup("ManageWorkspacesPopup", {{kCommandMoveWorkspace, "&Move Workspace"},
                                         {0, nullptr},
                                         {kCommandSelectAllWorkspaces, "&Select All"},
                                         {kCommandUnselectAllWorkspaces, "&Unselect All"},
                                         {0, nullptr},
                                         {kCommandExpandAllWorkspaces, "&Expand All"},
                                         {kCommandCollapseAllWorkspaces, "&Collapse All"}}),
         popup("ManageAdministratorsPopup", {{kCommandAddAdministrator, "&Add Administrator..."},
                                             {kCommandEditAdministrator, "&Edit Administrator..."},
                                             {kCommandDeleteAdministrator, "&Delete Administrator"}}),
         popup("SetPolicyPopup", {{kCommandResetGroupRights, "Reset Rights for &Group"},
                                  {kCommandResetDatabaseRights, "Reset Rights for &Database"},
                                  {kCommandResetProjectRights, "Reset Rights for &Project"},
                                  {kCommandEnableProjectOnly, "&Enable Project Only"}})});
    return true;
  }();
  (void)registered;
}

CCoreString LoadText(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return text;
}

// The host text of a connection point server's address (without a port).
CCoreString HostOf(const CCoreString& address) {
  CCoreString host;
  int32_t port = 0;
  // An address without a colon, or one that cannot be split, is returned unchanged.
  if (address.FindChar(':') >= 0 && SplitServerAndPort(address, &host, &port)) {
    return host;
  }
  return address;
}

// A null server counts as not active, so rules can pass a selection of the wrong kind straight in.
bool IsActive(const CAdminDataCPServer* server) { return server != nullptr && server->connected != 0; }
bool IsActive(const CAdminDataDataServer* server) { return server != nullptr && server->connected != 0; }
bool IsOpenOrFailed(const CAdminDataDatabase* database) {
  // A database that failed its integrity check counts here even if it is not open, so it can still
  // be analysed, backed up or removed.
  return database != nullptr && (database->open != 0 || database->IsIntegrityCheckFailed());
}

// A service that is not installed is told apart from one that did not start or stop, since each
// has its own message.
enum class EStartStopResult { kNotFound, kDone, kFailed };

}  // namespace

CSystemView::CSystemView() {
  setObjectName(QStringLiteral("59648"));
  m_table.AttachTo(this);
  // The commands are registered before there is a frame. Their rules go through IsConnected, which
  // is false until Create has set one.
  AddCommands();
}

CSystemView::~CSystemView() = default;

bool CSystemView::Create(CMainFrame& frame) {
  m_frame = &frame;
  QWidget* central = frame.centralWidget();
  // Without a central widget the view has no place to go, and the tree is not created.
  if (central == nullptr) {
    return false;
  }
  // The view fills the client area as the frame is sized.
  auto* layout = central->layout() != nullptr ? central->layout() : new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(this);
  setAutoFillBackground(true);
  RegisterSystemViewMenu();
  // The tree gets its view and frame before its own Create runs.
  m_tree.SetView(this);
  m_tree.SetFrame(&frame);
  (void)m_tree.Create(this);
  show();
  return true;
}

void CSystemView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_tree.setGeometry(rect());
}

void CSystemView::Regenerate(std::function<void()> done) {
  // Before Create the call does nothing, and done is not called either.
  if (m_frame == nullptr) {
    return;
  }
  m_tree.Regenerate(std::move(done));
}

void CSystemView::Clear() {
  // The selection is dropped first, so that it does not point to an entry that the next step
  // deletes.
  m_tree.SetSelectedEntry(nullptr);
  (void)m_tree.DeleteAllEntries();
  m_tree.CreatePanel();
}

void CSystemView::RebuildNotLoggedInPanel() {
  if (m_tree.GetPanel() != nullptr) {
    m_tree.GetPanel()->BuildLines();
  }
}

bool CSystemView::HasIntegrityFailure() const { return m_tree.HasIntegrityFailure(); }

bool CSystemView::IsConnected() const { return m_frame != nullptr && m_frame->IsConnected(); }

int CSystemView::Message(const CCoreString& text, uint32_t type) {
  // Without a frame no message is shown and the answer is 0.
  return m_frame != nullptr ? m_frame->ShowMessage(this, text, type) : 0;
}

int CSystemView::MessageWith(int32_t id, const CCoreString& value, uint32_t type) {
  // The format call takes a buffer, which is drawn from a local copy so that the caller's text is
  // not touched.
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(LoadText(id), copy.GetBuffer());
  return Message(text, type);
}

// Runs work through the shared runner and passes its result to done. If there is no frame or the
// runner is busy, the request is dropped without a message and done is not called. A status id of
// 0 leaves the message pane alone.
template <typename R>
void CSystemView::RunRequest(int32_t statusId, std::function<R()> work, std::function<void(R)> done) {
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (m_frame == nullptr || runner.IsBusy()) {
    return;
  }
  if (statusId != 0) {
    (void)m_frame->SetMessagePaneTextById(statusId);
  }
  // The callback keeps the frame itself, so it clears the pane of the same frame in which the text
  // was set.
  CMainFrame* frame = m_frame;
  const bool started = runner.Run<R>(this, std::move(work), [frame, statusId, done](R result) {
    // The pane is cleared before done runs, because done may show a message or start the next
    // request with a text of its own.
    if (statusId != 0) {
      (void)frame->ClearMessagePane();
    }
    done(std::move(result));
  });
  // A request that did not start gets no callback, so its status text is removed here.
  if (!started && statusId != 0) {
    (void)m_frame->ClearMessagePane();
  }
}

// --- selection ---------------------------------------------------------------------------------------

namespace {

CAdminDataBase* RecordOf(CBaseTreeControlEntry* entry, int32_t kind) {
  auto* systemEntry = static_cast<CSystemViewDisplayEntry*>(entry);
  // Returns the record only if the entry is of the wanted kind. The casts in the getters below
  // rely on this check.
  return systemEntry != nullptr && systemEntry->GetKind() == kind ? systemEntry->GetRecord() : nullptr;
}

}  // namespace

CAdminDataCPServer* CSystemView::GetSelectedCPServer() const {
  return static_cast<CAdminDataCPServer*>(RecordOf(m_tree.GetSelectedEntry(), kAdminKindCPServer));
}

CAdminDataDataServer* CSystemView::GetSelectedDataServer() const {
  return static_cast<CAdminDataDataServer*>(RecordOf(m_tree.GetSelectedEntry(), kAdminKindDataServer));
}

CAdminDataCPServer* CSystemView::GetSelectedDataServerCPServer() const {
  CBaseTreeControlEntry* entry = m_tree.GetSelectedEntry();
  // A data server's parent is its connection point server. If a database is selected instead, the
  // answer is found two levels above it, so both selections work.
  if (GetSelectedDataServer() != nullptr) {
    return static_cast<CAdminDataCPServer*>(RecordOf(entry->GetParent(), kAdminKindCPServer));
  }
  return GetSelectedDatabaseCPServer();
}

CAdminDataDatabase* CSystemView::GetSelectedDatabase() const {
  return static_cast<CAdminDataDatabase*>(RecordOf(m_tree.GetSelectedEntry(), kAdminKindDatabase));
}

CAdminDataDataServer* CSystemView::GetSelectedDatabaseDataServer() const {
  // The check also proves that there is a selected entry, whose parent is read next.
  if (GetSelectedDatabase() == nullptr) {
    return nullptr;
  }
  return static_cast<CAdminDataDataServer*>(RecordOf(m_tree.GetSelectedEntry()->GetParent(), kAdminKindDataServer));
}

CAdminDataCPServer* CSystemView::GetSelectedDatabaseCPServer() const {
  // A result here means that the parent exists and is a data server, so its own parent can be
  // asked for.
  if (GetSelectedDatabaseDataServer() == nullptr) {
    return nullptr;
  }
  return static_cast<CAdminDataCPServer*>(
      RecordOf(m_tree.GetSelectedEntry()->GetParent()->GetParent(), kAdminKindCPServer));
}

bool CSystemView::HasBackupCandidates() const {
  CAdminDataDataServer* server = GetSelectedDataServer();
  if (server == nullptr) {
    return false;
  }
  bool result = false;
  for (CAdminDataDatabase* database = server->GetFirstDatabase(); database != nullptr;
       database = server->GetNextDatabase()) {
    // Leaves the loop instead of returning, so that the iteration is ended on this path too.
    if (database->open != 0) {
      result = true;
      break;
    }
    // The first database that is open or in one of these three states decides the answer: open
    // gives true, the others false. With neither, the loop runs to the end and the answer is
    // false.
    if (database->state == CAdminDataDatabase::kStateIntegrityAnalysis ||
        database->state == CAdminDataDatabase::kStateBackup || database->state == CAdminDataDatabase::kStateConversion) {
      break;
    }
  }
  (void)server->EndDatabaseIteration();
  return result;
}

// --- commands -----------------------------------------------------------------------------------------

void CSystemView::AddCommand(int id, CCommandTable::Handler handler, CCommandTable::Rule rule) {
  // A copy of the rule is kept because the table takes the original, and SetCommandHandler needs
  // it later.
  m_rules[id] = rule;
  (void)m_table.Add(id, std::move(handler), std::move(rule), id);
}

// Gives a command a new handler under the rule it was registered with. An id that AddCommand has
// not seen gets an empty rule.
void CSystemView::SetCommandHandler(int id, CCommandTable::Handler handler) {
  const auto rule = m_rules.find(id);
  (void)m_table.Add(id, std::move(handler), rule != m_rules.end() ? rule->second : CCommandTable::Rule(), id);
}

void CSystemView::AddCommands() {
  // Commands registered with this do nothing until SetCommandHandler gives them a handler, but
  // their rules already hold.
  const auto nothing = [] {};
  // These look the selection up anew at each call. A stored record could be freed when the tree is
  // rebuilt.
  const auto cp = [this] { return GetSelectedCPServer(); };
  const auto ds = [this] { return GetSelectedDataServer(); };
  const auto db = [this] { return GetSelectedDatabase(); };
  // Adds the connection to a rule's own condition, so without a connection the command is off
  // whatever is selected.
  const auto connected = [this](bool enabled) { return Allow(IsConnected() && enabled); };
  // Connection point servers.
  AddCommand(kCommandAddCPServer, nothing, [=, this] {
    // A new server can be added from another connection point server or from empty space, where
    // nothing is selected.
    return connected(cp() != nullptr || m_tree.GetSelectedEntry() == nullptr);
  });
  AddCommand(kCommandEditCPServer, nothing, [=] { return connected(IsActive(cp())); });
  AddCommand(kCommandRemoveCPServer, [this] { OnRemoveCPServer(); }, [=] { return connected(cp() != nullptr); });
  AddCommand(kCommandStartCPServer, [this] { OnStartStopServer(true, true); }, [=] {
    // Starting needs an address, because OnStartStopServer takes the host from it.
    return connected(cp() != nullptr && !IsActive(cp()) && !cp()->address.IsEmpty());
  });
  AddCommand(kCommandStopCPServer, [this] { OnStartStopServer(true, false); }, [=] {
    return connected(IsActive(cp()) && !cp()->address.IsEmpty());
  });
  AddCommand(kCommandAddDataServer, nothing, [=] { return connected(IsActive(cp())); });
  AddCommand(kCommandCPServerProperties, nothing, [=] { return connected(IsActive(cp())); });
  // Data servers.
  for (int id : {kCommandCreateDatabase, kCommandOpenDatabase, kCommandRestoreDatabase}) {
    AddCommand(id, nothing, [=] { return connected(IsActive(ds())); });
  }
  AddCommand(kCommandBackupAll, [this] { OnBackupAll(); },
             [=, this] { return connected(IsActive(ds()) && HasBackupCandidates()); });
  AddCommand(kCommandStartDataServer, [this] { OnStartStopServer(false, true); },
             [=] { return connected(ds() != nullptr && !IsActive(ds())); });
  AddCommand(kCommandStopDataServer, [this] { OnStartStopServer(false, false); },
             [=] { return connected(IsActive(ds())); });
  // The data server itself may be inactive here; it is its connection point server that must be
  // active.
  AddCommand(kCommandEditDataServer, nothing,
             [=, this] { return connected(ds() != nullptr && IsActive(GetSelectedDataServerCPServer())); });
  AddCommand(kCommandRemoveDataServer, [this] { OnRemoveDataServer(); }, [=] { return connected(ds() != nullptr); });
  AddCommand(kCommandTimeSynchronization, [this] { OnTimeSynchronization(); }, [=, this] {
    // The second value carries the setting that ShowContextMenu asked the server for. It counts
    // only while the data server is active.
    return CCommandState{IsConnected() && IsActive(ds()), IsActive(ds()) && m_timeSynchronizationOn};
  });
  AddCommand(kCommandDataServerProperties, nothing,
             [=, this] { return connected(IsActive(ds()) && IsActive(GetSelectedDataServerCPServer())); });
  // Databases.
  const auto dsActive = [this] { return IsActive(GetSelectedDatabaseDataServer()); };
  const auto withServers = [this] {
    return GetSelectedDatabaseDataServer() != nullptr && GetSelectedDatabaseCPServer() != nullptr;
  };
  AddCommand(kCommandIntegrityAnalysis, nothing, [=] { return connected(IsOpenOrFailed(db()) && dsActive()); });
  AddCommand(kCommandEditDatabase, nothing, [=] { return connected(db() != nullptr && db()->open != 0); });
  AddCommand(kCommandRemoveDatabase, [this] { OnRemoveDatabase(); },
             [=] { return connected(IsOpenOrFailed(db()) && dsActive()); });
  // Unlike the rule for removal, this one asks that both servers are found in the tree, but not
  // that the data server is active.
  AddCommand(kCommandBackupDatabase, nothing, [=] { return connected(IsOpenOrFailed(db()) && withServers()); });
  AddCommand(kCommandDatabaseProperties, nothing, [=] { return connected(IsOpenOrFailed(db()) && withServers()); });
  AddCommand(kCommandUserAssignments, [this] { OnUserAssignments(); },
             [=] { return connected(db() != nullptr && db()->open != 0 && dsActive() && withServers()); });
}

void CSystemView::ShowContextMenu(CSystemViewDisplayEntry* entry, const QPoint& global) {
  if (m_frame == nullptr || !IsConnected()) {
    return;
  }
  // A click on empty space clears the selection, which is what lets the rule for adding a server
  // pass.
  if (entry == nullptr) {
    m_tree.SetSelectedEntry(nullptr);
    TrackMenu(kCPServerPopup, global);
    return;
  }
  // The selection must be set before a menu opens, since the rules, the handlers and the getters
  // below all read it.
  m_tree.SetSelectedEntry(entry);
  switch (entry->GetKind()) {
    case kAdminKindCPServer:
      TrackMenu(kCPServerPopup, global);
      break;
    case kAdminKindDataServer: {
      // Dropped first, so that the setting of a server clicked earlier does not show on this one.
      m_timeSynchronizationOn = false;
      CAdminDataDataServer* server = GetSelectedDataServer();
      CAdminDataCPServer* cp = GetSelectedDataServerCPServer();
      // An inactive server is not asked for its setting, and the menu opens at once.
      if (!IsActive(server) || cp == nullptr) {
        TrackMenu(kDataServerPopup, global);
        break;
      }
      const auto cpId = static_cast<int32_t>(cp->id);
      const auto dsId = static_cast<int32_t>(server->id);
      CMainFrame* frame = m_frame;
      // The item is kept only as a key. The callback looks it up again instead of holding on to
      // the entry.
      QTreeWidgetItem* item = entry->GetItemHandle();
      RunRequest<int>(
          0,
          [frame, cpId, dsId] {
            bool on = false;
            // Three answers fit into one number: 1 for on, 0 for off and -1 for a failed request.
            return frame->GetCommunications().GetTimeSynchronization(cpId, dsId, &on) ? (on ? 1 : 0) : -1;
          },
          [this, item, global](int on) {
            // The tree may have been rebuilt meanwhile.
            auto* still = static_cast<CSystemViewDisplayEntry*>(m_tree.FindEntryByItem(item));
            // If the entry is gone or another one has been selected meanwhile, no menu opens, as
            // its commands would act on the wrong entry.
            if (still == nullptr || m_tree.GetSelectedEntry() != still) {
              return;
            }
            // A failed request, -1, shows as off just as 0 does.
            m_timeSynchronizationOn = on == 1;
            TrackMenu(kDataServerPopup, global);
          });
      break;
    }
    case kAdminKindDatabase:
      TrackMenu(kDatabasePopup, global);
      break;
    default:
      break;
  }
}

void CSystemView::TrackMenu(int position, const QPoint& global) {
  // Needs a frame, which ShowContextMenu checks before it calls this.
  m_frame->TrackCommandPopup(position, global, this, m_table);
}

void CSystemView::RemoveSelected(CSystemViewDisplayEntry* entry) {
  if (entry == nullptr) {
    return;
  }
  // The remove handlers work on the selection and not on a parameter, so the entry is selected
  // first.
  m_tree.SetSelectedEntry(entry);
  int id = 0;
  switch (entry->GetKind()) {
    case kAdminKindCPServer:
      id = kCommandRemoveCPServer;
      break;
    case kAdminKindDataServer:
      id = kCommandRemoveDataServer;
      break;
    case kAdminKindDatabase:
      id = kCommandRemoveDatabase;
      break;
    default:
      return;
  }
  // Execute runs the handler only when the rule allows it.
  (void)m_table.Execute(id);
}

// --- handlers ------------------------------------------------------------------------------------------

void CSystemView::OnRemoveCPServer() {
  CAdminDataCPServer* server = GetSelectedCPServer();
  if (!IsConnected() || server == nullptr) {
    return;
  }
  // Copied before the question: the tree may be rebuilt, and the records
  // freed, while it is open.
  const CCoreString name = server->name;
  const auto cp = static_cast<int32_t>(server->id);
  int answer = 0;
  // An inactive server gets a different question, whose text names the server twice.
  if (IsActive(server)) {
    answer = MessageWith(6265, name, kTypeYesNoErrorNo);
  } else {
    CCoreString first(name);
    CCoreString second(name);
    CCoreString text;
    (void)text.FormatWithString(LoadText(6267), first.GetBuffer(), second.GetBuffer());
    answer = Message(text, kTypeYesNoErrorNo);
  }
  if (answer != kIdYes) {
    return;
  }
  // The request gets the frame and the id by value, so it reads neither the view nor a tree
  // record.
  CMainFrame* frame = m_frame;
  RunRequest<uint8_t>(
      6220, [frame, cp] { return frame->GetCommunications().RemoveCPServer(cp); },
      [this, name](uint8_t removed) {
        // The tree is rebuilt after a confirmed removal; on a failure it stays as it is and the
        // user gets a message.
        if (removed != 0) {
          Regenerate();
        } else {
          (void)MessageWith(6266, name, kMbIconWarning);
        }
      });
}

void CSystemView::OnRemoveDataServer() {
  CAdminDataDataServer* server = GetSelectedDataServer();
  CAdminDataCPServer* cpServer = GetSelectedDataServerCPServer();
  // Both servers are needed, because a data server's id is used together with that of its
  // connection point server.
  if (!IsConnected() || server == nullptr || cpServer == nullptr) {
    return;
  }
  // Copied before the question, which the tree may be rebuilt under.
  const CCoreString name = server->displayName;
  const auto cp = static_cast<int32_t>(cpServer->id);
  // Server ids go to the requests as 32-bit numbers.
  const auto ds = static_cast<int32_t>(server->id);
  // The name was copied above, as it is needed again in the callback if the removal fails.
  if (MessageWith(6270, name, kTypeYesNoErrorNo) != kIdYes) {
    return;
  }
  CMainFrame* frame = m_frame;
  RunRequest<uint8_t>(
      6221, [frame, cp, ds] { return frame->GetCommunications().RemoveDataServer(cp, ds); },
      [this, name](uint8_t removed) {
        if (removed != 0) {
          Regenerate();
        } else {
          (void)MessageWith(6271, name, kMbIconError);
        }
      });
}

void CSystemView::OnRemoveDatabase() {
  CAdminDataDatabase* database = GetSelectedDatabase();
  CAdminDataDataServer* server = GetSelectedDatabaseDataServer();
  CAdminDataCPServer* cpServer = GetSelectedDatabaseCPServer();
  if (!IsConnected() || database == nullptr || server == nullptr || cpServer == nullptr) {
    return;
  }
  // Copied before the question, which the tree may be rebuilt under.
  const CCoreString name = database->name;
  const auto cp = static_cast<int32_t>(cpServer->id);
  const auto ds = static_cast<int32_t>(server->id);
  // Unlike the server ids, the database id keeps its 64 bits.
  const int64_t db = database->id;
  // The question names the database twice and then its data server, and each place gets a buffer
  // of its own.
  CCoreString first(name);
  CCoreString second(name);
  CCoreString display(server->displayName);
  CCoreString text;
  (void)text.FormatWithString(LoadText(6281), first.GetBuffer(), second.GetBuffer(), display.GetBuffer());
  if (Message(text, kTypeYesNoWarningNo) != kIdYes) {
    return;
  }
  CMainFrame* frame = m_frame;
  m_tree.viewport()->update();
  RunRequest<uint8_t>(
      6222, [frame, cp, ds, db] { return frame->GetCommunications().RemoveDatabase(cp, ds, db); },
      [this, name](uint8_t removed) {
        if (removed != 0) {
          Regenerate();
        } else {
          (void)MessageWith(6282, name, kMbIconError);
        }
      });
}

// Serves both kinds of server in both directions: cpServer picks the record and the service calls,
// start picks between starting and stopping.
void CSystemView::OnStartStopServer(bool cpServer, bool start) {
  CCoreString host;
  CCoreString name;
  if (cpServer) {
    CAdminDataCPServer* server = GetSelectedCPServer();
    // Nothing is left to do if the server is already in the wanted state: start is true for an
    // active server, or false for an inactive one.
    if (server == nullptr || IsActive(server) == start) {
      return;
    }
    // A connection point server's host is taken out of its address, while a data server has a
    // field for it.
    host = HostOf(server->address);
    name = server->name;
  } else {
    CAdminDataDataServer* server = GetSelectedDataServer();
    if (server == nullptr || IsActive(server) == start) {
      return;
    }
    host = server->hostName;
    name = server->displayName;
  }
  CMainFrame* frame = m_frame;
  RunRequest<EStartStopResult>(
      0,
      [frame, cpServer, start, host] {
        CAdminInterface& admin = frame->GetCommunications();
        // The service is looked for first, so that a missing one is reported as such and not as a
        // failed start or stop.
        const bool installed =
            cpServer ? admin.IsCPServerServiceInstalled(host) : admin.IsDataServerServiceInstalled(host);
        if (!installed) {
          return EStartStopResult::kNotFound;
        }
        bool done = false;
        if (cpServer) {
          done = start ? admin.StartCPServerService(host) : admin.StopCPServerService(host);
        } else {
          done = start ? admin.StartDataServerService(host) : admin.StopDataServerService(host);
        }
        return done ? EStartStopResult::kDone : EStartStopResult::kFailed;
      },
      [this, cpServer, start, name](EStartStopResult result) {
        // Success shows no message and does not rebuild the tree.
        if (result == EStartStopResult::kNotFound) {
          (void)MessageWith(cpServer ? 6043 : 6055, name, kMbIconError);
        } else if (result == EStartStopResult::kFailed) {
          (void)Message(LoadText(start ? 6290 : 6291), kMbIconError);
        }
      });
}

void CSystemView::OnTimeSynchronization() {
  CAdminDataDataServer* server = GetSelectedDataServer();
  CAdminDataCPServer* cpServer = GetSelectedDataServerCPServer();
  if (!IsActive(server) || cpServer == nullptr) {
    return;
  }
  const auto cp = static_cast<int32_t>(cpServer->id);
  const auto ds = static_cast<int32_t>(server->id);
  // Copied now, since the record may be gone when the callback reports a failure.
  const CCoreString name = server->displayName;
  CMainFrame* frame = m_frame;
  RunRequest<bool>(
      0,
      [frame, cp, ds] {
        bool on = false;
        // A failed question stores nothing: its "off" is no setting.
        if (!frame->GetCommunications().GetTimeSynchronization(cp, ds, &on)) {
          return false;
        }
        // The new setting is the opposite of what the server has just reported, not of the mark in
        // the menu: if it reports on, 0 is sent, otherwise 1.
        return frame->GetCommunications().SetTimeSynchronization(cp, ds, on ? 0 : 1) != 0;
      },
      [this, name](bool stored) {
        if (!stored) {
          (void)MessageWith(6286, name, kMbIconError);
        }
      });
}

// Works in two requests with a question between them. The first finds the open databases that have
// backup settings, and after a Yes the second starts a backup for each of those.
void CSystemView::OnBackupAll() {
  CAdminDataDataServer* server = GetSelectedDataServer();
  CAdminDataCPServer* cpServer = GetSelectedDataServerCPServer();
  if (server == nullptr || cpServer == nullptr) {
    return;
  }
  // A copy of id and name, so the requests do not depend on records that a rebuilt tree frees.
  struct CDatabaseRef {
    int64_t id;
    CCoreString name;
  };
  std::vector<CDatabaseRef> open;
  for (CAdminDataDatabase* database = server->GetFirstDatabase(); database != nullptr;
       database = server->GetNextDatabase()) {
    // Closed databases are left out here, before the server is asked about settings.
    if (database->open != 0) {
      open.push_back({database->id, database->name});
    }
  }
  (void)server->EndDatabaseIteration();
  const auto cp = static_cast<int32_t>(cpServer->id);
  const auto ds = static_cast<int32_t>(server->id);
  const CCoreString display = server->displayName;
  CMainFrame* frame = m_frame;
  RunRequest<std::vector<CDatabaseRef>>(
      0,
      [frame, cp, ds, open] {
        std::vector<CDatabaseRef> collected;
        for (const CDatabaseRef& database : open) {
          CAdminDatabaseBackup backup;
          // A database counts only if its settings can be read and name both an output folder and
          // a base file name.
          if (frame->GetCommunications().GetBackupSettings(cp, ds, database.id, &backup) &&
              !backup.outputFolder.IsEmpty() && !backup.baseFileName.IsEmpty()) {
            collected.push_back(database);
          }
        }
        return collected;
      },
      [this, frame, cp, ds, display](std::vector<CDatabaseRef> collected) {
        // Without one usable database there is nothing to ask, so the user gets a message and no
        // second request is made.
        if (collected.empty()) {
          (void)MessageWith(6032, display, kMbIconError);
          return;
        }
        if (MessageWith(6034, display, kTypeYesNoQuestionNo) != kIdYes) {
          return;
        }
        // This request starts inside the callback of the first one. RunRequest drops it if the
        // runner still reports itself as busy at that point.
        RunRequest<std::pair<int, int>>(
            0,
            [frame, cp, ds, collected] {
              // The first number counts the backups that were started, the second those that were
              // not.
              std::pair<int, int> counts{0, 0};
              for (const CDatabaseRef& database : collected) {
                if (frame->GetCommunications().StartBackup(cp, ds, database.id) != 0) {
                  ++counts.first;
                } else {
                  ++counts.second;
                }
              }
              return counts;
            },
            [this, display](std::pair<int, int> counts) {
              // The list was not empty, so no failures means that something was started. Of three
              // databases, 3 and 0 gives the success text, 0 and 3 the failure text, and 2 and 1
              // the text with both numbers.
              if (counts.second == 0) {
                (void)MessageWith(6031, display, kMbIconInformation);
              } else if (counts.first == 0) {
                (void)MessageWith(6030, display, kMbIconError);
              } else {
                CCoreString name(display);
                CCoreString text;
                (void)text.Format(LoadText(6033).GetBuffer(), static_cast<long>(counts.first),
                                  static_cast<long>(counts.second), name.GetBuffer());
                (void)Message(text, kMbIconError);
              }
            });
      });
}

void CSystemView::OnUserAssignments() {
  // The handler checks for an open database itself, although the command's rule asks for more than
  // that.
  if (!IsConnected() || GetSelectedDatabase() == nullptr || GetSelectedDatabase()->open == 0) {
    return;
  }
  CMainFrame* frame = m_frame;
  // The dialog is run by the frame under its user edit lock and is not opened from here directly.
  frame->RunWithUserEditLock(m_userAssignmentsDialog);
}
