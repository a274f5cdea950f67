/*
 * Moves workspaces from one user to another: the operator picks a source and a target user, ticks
 * workspaces in a tree of servers and databases, and starts the move. One request at opening
 * fetches groups, servers, users and workspaces; TakeLoaded files the workspaces under their
 * owners in m_users, and the tree shows those of the source user. Tree entries only point to
 * workspaces that m_users owns, so the tree must be cleared before those records are destroyed.
 * The move is enabled only when the target's group may write to what is ticked, and those rights
 * are fetched per group and cached in m_rights. m_loaded marks the time in which changes of the
 * drop-down lists are acted on.
 */
#include "administration/program/ManageWorkspacesDialog.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <set>
#include <utility>

#include "AdminRecordList.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminInterface.h"
#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SystemView.h"
#include "dataserver/rights/UserRightsManager.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kToolBarTitle = 6176;
constexpr int32_t kInactiveFormat = 6105;
constexpr int32_t kMoveFailedString = 6024;
constexpr int32_t kNothingToManageString = 6172;
constexpr int32_t kCountFormat = 6173;
constexpr int32_t kUnknownUserString = 6254;
// Key of the entry that collects workspaces whose owner is not among the fetched users.
constexpr int64_t kUnknownUserId = -1;
// These two continue the indices 0 to 2 that GetImages uses for servers and databases, so all five
// refer to one image strip.
constexpr int kWorkspaceUnchecked = 3;
constexpr int kWorkspaceChecked = 4;

CCoreString LoadText(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return text;
}

// Rights that let a group write: Full or Read/Write.
bool Writes(int32_t rights) { return rights == 0 || rights == 1; }

// A sorted drop-down list orders its texts without regard to case.
void FillSorted(QComboBox* list, std::vector<std::pair<QString, int64_t>> items) {
  // A stable sort keeps names that differ only in case in the order they came in, so the list does
  // not reshuffle between fills.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  list->clear();
  for (const auto& [text, id] : items) {
    // The user id travels with the text as item data. Lookups go by that id, so neither the
    // position nor the displayed wording matters to them.
    list->addItem(text, QVariant::fromValue<qlonglong>(id));
  }
}

// Two outcomes are kept apart: whether the workspace was moved, and whether the new owner was also
// given the rights. The first can be true without the second.
struct CMoveResult {
  int64_t workspaceId = -1;
  bool moved = false;
  bool reassigned = false;
};

}  // namespace

// Everything the dialog shows, fetched in one run.
struct CManageWorkspacesDialog::CLoaded {
  bool serversOk = false;
  CSystemRecords servers;
  std::vector<std::unique_ptr<CAdminDataGroup>> groups;
  std::vector<std::unique_ptr<CAdminDataUser>> users;
  std::vector<std::unique_ptr<CAdminDataWorkspace>> workspaces;
};

// --- the tree ----------------------------------------------------------------------------------

void CManageWorkspacesDisplayEntry::GetImages(int32_t& image, int32_t& selectedImage) {
  switch (m_kind) {
    case EKind::kCPServer:
      image = 0;
      break;
    case EKind::kDataServer:
      image = 1;
      break;
    case EKind::kDatabase:
      image = 2;
      break;
    case EKind::kWorkspace:
      image = m_checked ? kWorkspaceChecked : kWorkspaceUnchecked;
      break;
  }
  // Selection does not change the picture, so a workspace's tick stays readable while it is
  // selected.
  selectedImage = image;
}

// A click flips only workspaces. Servers and databases have no tick of their own, so clicking them
// changes nothing here.
void CManageWorkspacesDisplay::OnEntryClicked(CBaseTreeControlEntry* entry) {
  auto* node = static_cast<CManageWorkspacesDisplayEntry*>(entry);
  if (node != nullptr && node->GetKind() == CManageWorkspacesDisplayEntry::EKind::kWorkspace) {
    SetChecked(node, !node->IsChecked());
  }
}

// A right click ticks what is under the pointer and never unticks it; on a server or database that
// covers everything below. The menu's commands then act on it along with what was already ticked.
// On empty ground the ticks stay as they are and the menu still opens.
void CManageWorkspacesDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  if (entry != nullptr) {
    SetChecked(static_cast<CManageWorkspacesDisplayEntry*>(entry), true);
  }
  m_dialog->OnTreeRightClick(globalPoint);
}

// Sets a workspace directly and passes other nodes on to their children. The counter moves only
// when a tick really changes: a database with three workspaces, one already ticked, takes
// m_checked from 1 to 3, not to 4.
void CManageWorkspacesDisplay::SetChecked(CManageWorkspacesDisplayEntry* entry, bool checked) {
  if (entry == nullptr) {
    return;
  }
  if (entry->GetKind() == CManageWorkspacesDisplayEntry::EKind::kWorkspace) {
    if (entry->IsChecked() != checked) {
      entry->SetChecked(checked);
      m_checked = std::max(0, m_checked + (checked ? 1 : -1));
      (void)entry->Refresh(false);
    }
  } else {
    CCoreList& children = entry->GetChildren();
    // The children are copied out first because the list keeps its own iteration position. Each
    // nested call ends in OnChecksChanged, which can reach CheckedWorkspaces and walk these same
    // lists, and that would disturb a loop still in progress.
    std::vector<CManageWorkspacesDisplayEntry*> below;
    for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
      below.push_back(static_cast<CManageWorkspacesDisplayEntry*>(static_cast<CBaseTreeControlEntry*>(p)));
    }
    (void)children.IterEnd();
    for (CManageWorkspacesDisplayEntry* child : below) {
      SetChecked(child, checked);
    }
  }
  // Runs at each level of the recursion, so ticking a database with three workspaces notifies the
  // dialog four times.
  m_dialog->OnChecksChanged();
}

void CManageWorkspacesDisplay::SetAllChecked(bool checked) {
  // Roots are collected before anything is ticked, for the same reason as the children in
  // SetChecked: the notifications start new root iterations.
  std::vector<CManageWorkspacesDisplayEntry*> roots;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr; root = NextRootEntry()) {
    roots.push_back(static_cast<CManageWorkspacesDisplayEntry*>(root));
  }
  EndRootIteration();
  for (CManageWorkspacesDisplayEntry* root : roots) {
    SetChecked(root, checked);
  }
  // With no roots the loop notifies nobody, so this call makes sure the label and commands are
  // refreshed in that case too.
  m_dialog->OnChecksChanged();
}

// The selection is dropped first so that it does not refer to a deleted entry. The counters must
// return to 0 because AddWorkspace only ever adds to them.
void CManageWorkspacesDisplay::Clear() {
  SetSelectedEntry(nullptr);
  (void)DeleteAllEntries();
  m_checked = 0;
  m_workspaces = 0;
}

// Looks one level down, below the given parent or among the roots when it is null. The kind is
// compared as well as the id, and the first match wins. The walk goes on to the end even after a
// match.
CManageWorkspacesDisplayEntry* CManageWorkspacesDisplay::FindChild(CManageWorkspacesDisplayEntry* parent,
                                                                   CManageWorkspacesDisplayEntry::EKind kind,
                                                                   int64_t id) {
  CManageWorkspacesDisplayEntry* found = nullptr;
  const auto matches = [&](CBaseTreeControlEntry* candidate) {
    auto* node = static_cast<CManageWorkspacesDisplayEntry*>(candidate);
    if (found == nullptr && node->GetKind() == kind && node->GetId() == id) {
      found = node;
    }
  };
  if (parent == nullptr) {
    for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr; root = NextRootEntry()) {
      matches(root);
    }
    EndRootIteration();
  } else {
    CCoreList& children = parent->GetChildren();
    for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
      matches(static_cast<CBaseTreeControlEntry*>(p));
    }
    (void)children.IterEnd();
  }
  return found;
}

// Returns the existing node when there is one, so several workspaces of one database share a
// single branch. Null means that the insertion failed.
CManageWorkspacesDisplayEntry* CManageWorkspacesDisplay::AddNode(CManageWorkspacesDisplayEntry* parent,
                                                                 CManageWorkspacesDisplayEntry::EKind kind,
                                                                 int64_t id, const CCoreString& text) {
  if (CManageWorkspacesDisplayEntry* existing = FindChild(parent, kind, id)) {
    return existing;
  }
  auto entry = std::make_unique<CManageWorkspacesDisplayEntry>(kind, id, nullptr);
  CManageWorkspacesDisplayEntry* raw = entry.get();
  // Until the tree has accepted the entry, the unique pointer still owns it and frees it on
  // failure; after success it is released, since the tree then owns it.
  if (InsertEntry(raw, parent != nullptr ? parent->GetItemHandle() : nullptr, text, nullptr) == nullptr) {
    return nullptr;
  }
  (void)entry.release();
  if (parent != nullptr) {
    parent->UpdateChildIndicator();
  }
  return raw;
}

// Finds the three records that the workspace's ids point to, creates the missing branches and
// hangs the workspace below them.
void CManageWorkspacesDisplay::AddWorkspace(CAdminDataWorkspace* workspace, const CSystemRecords& servers,
                                            bool checked) {
  using EKind = CManageWorkspacesDisplayEntry::EKind;
  const CAdminDataCPServer* cp = nullptr;
  const CAdminDataDataServer* ds = nullptr;
  const CAdminDataDatabase* db = nullptr;
  for (const CSystemRecords::CPServer& server : servers.servers) {
    if (server.record->id != workspace->cpServerId) {
      continue;
    }
    cp = server.record.get();
    for (const auto& dataServer : server.dataServers) {
      if (dataServer->id != workspace->dataServerId) {
        continue;
      }
      ds = dataServer.get();
      // The data server holds the iteration position itself, so the loop runs to its end and is
      // then closed instead of being left midway.
      for (CAdminDataDatabase* database = dataServer->GetFirstDatabase(); database != nullptr;
           database = dataServer->GetNextDatabase()) {
        if (database->id == workspace->databaseId) {
          db = database;
        }
      }
      (void)dataServer->EndDatabaseIteration();
    }
  }
  // A workspace that cannot be placed completely is left out of the tree and of both counters; it
  // stays with its owner in m_users.
  if (cp == nullptr || ds == nullptr || db == nullptr) {
    return;
  }
  // Built from the outside in, each step depending on the one before: once a node is null, the
  // deeper ones are null too, and the single test below covers all three.
  CManageWorkspacesDisplayEntry* cpNode = AddNode(nullptr, EKind::kCPServer, cp->id, cp->name);
  CManageWorkspacesDisplayEntry* dsNode = cpNode != nullptr ? AddNode(cpNode, EKind::kDataServer, ds->id, ds->displayName) : nullptr;
  CManageWorkspacesDisplayEntry* dbNode = dsNode != nullptr ? AddNode(dsNode, EKind::kDatabase, db->id, db->name) : nullptr;
  if (dbNode == nullptr) {
    return;
  }
  // The entry borrows the workspace pointer. Its owner in m_users has to outlive this entry.
  auto entry = std::make_unique<CManageWorkspacesDisplayEntry>(EKind::kWorkspace, workspace->id, workspace);
  entry->SetChecked(checked);
  if (InsertEntry(entry.get(), dbNode->GetItemHandle(), workspace->name, nullptr) == nullptr) {
    return;
  }
  (void)entry.release();
  dbNode->UpdateChildIndicator();
  // Both counters rise only after a successful insertion, so they match what is visible and
  // m_checked cannot exceed m_workspaces here.
  ++m_workspaces;
  if (checked) {
    ++m_checked;
  }
}

// Walks the tree with a stack of its own instead of recursion and returns borrowed pointers in
// tree order.
std::vector<CAdminDataWorkspace*> CManageWorkspacesDisplay::CheckedWorkspaces() {
  std::vector<CAdminDataWorkspace*> checked;
  std::vector<CBaseTreeControlEntry*> pending;
  for (CBaseTreeControlEntry* root = FirstRootEntry(); root != nullptr; root = NextRootEntry()) {
    pending.push_back(root);
  }
  EndRootIteration();
  // The stack is read from its back, so each level goes in reversed: roots A and B are stored as
  // B, A and A is taken first; its children A1 and A2 then go in as A2, A1 and come out in order
  // before B.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    auto* node = static_cast<CManageWorkspacesDisplayEntry*>(pending.back());
    pending.pop_back();
    if (node->GetKind() == CManageWorkspacesDisplayEntry::EKind::kWorkspace) {
      if (node->IsChecked()) {
        checked.push_back(node->GetWorkspace());
      }
      continue;
    }
    std::vector<CBaseTreeControlEntry*> children;
    CCoreList& list = node->GetChildren();
    for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
      children.push_back(static_cast<CBaseTreeControlEntry*>(p));
    }
    (void)list.IterEnd();
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return checked;
}

// --- the dialog --------------------------------------------------------------------------------

CManageWorkspacesDialog::CManageWorkspacesDialog(CMainFrame* frame, QWidget* parent)
    : CAdminResizableDialog(parent, kTemplateId) {
  setObjectName(QStringLiteral("CManageWorkspacesDialog"));
  setWindowTitle(QStringLiteral("Manage Workspaces"));
  SetFrame(frame);
  m_fromGroup.CreateWithCaption(this, kFromGroupId, 0);
  m_fromGroup.SetCaption(QStringLiteral("Move Workspaces From"));
  m_toGroup.CreateWithCaption(this, kToGroupId, 0);
  m_toGroup.SetCaption(QStringLiteral("Move Workspaces To"));
  m_fromList = new QComboBox(this);
  m_fromList->setObjectName(QString::number(kFromListId));
  m_toList = new QComboBox(this);
  m_toList->setObjectName(QString::number(kToListId));
  m_count = new QLabel(QStringLiteral("Workspaces:"), this);
  m_count->setObjectName(QString::number(kCountLabelId));
  m_treeHost = new QWidget(this);
  m_tree = new CManageWorkspacesDisplay(this);
  m_tree->setParent(m_treeHost);
  m_tree->setObjectName(QString::number(kTreeId));
  m_tree->setFrameShape(QFrame::Box);
  m_tree->SetDragEnabled(false);
  // Filling a list from code also fires this signal. Without the m_loaded test, the tree would be
  // rebuilt in the middle of loading or refilling.
  connect(m_fromList, &QComboBox::currentIndexChanged, this, [this] {
    if (m_loaded) {
      FillTree(true);
    }
  });
  // The states are updated here as well because FetchTargetRights returns without a request, and
  // so without a later update, when the group's rights are cached or the user has no group.
  connect(m_toList, &QComboBox::currentIndexChanged, this, [this] {
    if (m_loaded) {
      FetchTargetRights();
      UpdateCommandStates();
    }
  });
  resize(460, 440);
}

CManageWorkspacesDialog::~CManageWorkspacesDialog() = default;

bool CManageWorkspacesDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  // The size before the saved placement is restored becomes the minimum, so that the controls
  // cannot be squeezed below their initial arrangement.
  SetMinimumSize(width(), height());
  setWindowIcon(AdministratorFrameIcon());
  AddCommands();
  (void)CreateToolBar(kToolBarTitle, kManageWorkspacesToolBar, kManageWorkspacesToolBarNormal,
                      kManageWorkspacesToolBarHot, kManageWorkspacesToolBarDisabled, kBarPositionTop, 20);
  (void)SetToolbarButtonCaption(kCommandMoveWorkspace);
  (void)m_tree->CreateControl();
  m_tree->SetImageList(CImageStrip(CResourceImages::Bitmap(kManageWorkspacesTreeBitmap), 16));
  (void)RestoreToolBarLayout(kManageWorkspacesLayoutKey, kToolBarTitle);
  Layout();
  (void)RestoreAdminDialogPlacement(*this, kManageWorkspacesPlacement);
  // The lists and the tree stay disabled until the fetch has filled them.
  SetControlsEnabled(false);
  UpdateCountLabel();

  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  // The common way out when there is nothing to show: a message if there is a frame, then the
  // dialog closes.
  const auto nothing = [this] {
    CMainFrame* owner = GetFrame();
    if (owner != nullptr) {
      (void)owner->ShowMessageResource(this, kNothingToManageString, kMbIconError);
    }
    Close();
  };
  if (frame == nullptr || !frame->IsConnected() || runner.IsBusy()) {
    // Closing is put off to the next turn of the event loop, because this method still has to
    // return and the dialog is only being opened. It therefore reports success here.
    QTimer::singleShot(0, this, nothing);
    return true;
  }
  const bool started = runner.Run<std::shared_ptr<CLoaded>>(
      this,
      [frame] {
        // From here to the return the code runs on the request thread and fills an object of its
        // own, without touching the dialog. The one list is used for each fetch in turn, with
        // TakeRecords moving its contents out in between.
        auto loaded = std::make_shared<CLoaded>();
        CAdminInterface& admin = frame->GetCommunications();
        CCoreList list;
        (void)admin.GetGroups(&list);
        loaded->groups = TakeRecords<CAdminDataGroup>(list, kAdminKindGroup);
        loaded->servers = CSystemViewDisplay::FetchRecords(admin);
        (void)admin.GetUsers(&list, 0);
        loaded->users = TakeRecords<CAdminDataUser>(list, kAdminKindUser);
        for (const CSystemRecords::CPServer& server : loaded->servers.servers) {
          // Servers and data servers that are not connected, and databases that are not open, are
          // skipped, so no workspaces are requested from them.
          if (server.record->connected == 0) {
            continue;
          }
          for (const auto& dataServer : server.dataServers) {
            if (dataServer->connected == 0) {
              continue;
            }
            // The ids of the open databases are noted first, so the data server's iteration is
            // closed before the workspace requests begin.
            std::vector<int64_t> open;
            for (CAdminDataDatabase* database = dataServer->GetFirstDatabase(); database != nullptr;
                 database = dataServer->GetNextDatabase()) {
              if (database->open != 0) {
                open.push_back(database->id);
              }
            }
            (void)dataServer->EndDatabaseIteration();
            for (const int64_t db : open) {
              // A list cut short keeps the workspaces before the fault.
              (void)admin.GetWorkspaces(static_cast<int32_t>(server.record->id),
                                        static_cast<int32_t>(dataServer->id), db, &list);
              for (auto& workspace : TakeRecords<CAdminDataWorkspace>(list, kAdminKindWorkspace)) {
                loaded->workspaces.push_back(std::move(workspace));
              }
            }
          }
        }
        return loaded;
      },
      [this, nothing](std::shared_ptr<CLoaded> loaded) {
        // TakeLoaded fills both drop-down lists while m_loaded is still false, so their signals do
        // nothing. Once the flag is set, the tree and the rights are brought up to date
        // explicitly.
        if (!TakeLoaded(*loaded)) {
          nothing();
          return;
        }
        m_loaded = true;
        FillTree(true);
        SetControlsEnabled(true);
        FetchTargetRights();
        UpdateCommandStates();
      });
  // The runner declined the request, so the finishing step will not come and the dialog has to be
  // closed from here.
  if (!started) {
    QTimer::singleShot(0, this, nothing);
  }
  return true;
}

// Takes over the fetched records and says whether the dialog is worth opening. It gives false when
// there is no data server, no workspace at all, or no user who could receive one.
bool CManageWorkspacesDialog::TakeLoaded(CLoaded& loaded) {
  for (auto& group : loaded.groups) {
    const int32_t id = group->groupId;
    m_groups[id] = std::move(group);
  }
  m_servers = std::move(loaded.servers);
  bool anyDataServer = false;
  for (const CSystemRecords::CPServer& server : m_servers.servers) {
    anyDataServer = anyDataServer || !server.dataServers.empty();
  }
  if (!anyDataServer) {
    return false;
  }
  CManageWorkspacesUserEntry unknown;
  unknown.record = std::make_unique<CAdminDataUser>();
  unknown.record->userId = kUnknownUserId;
  unknown.record->userName = LoadText(kUnknownUserString);
  unknown.record->active = 0;
  m_users[kUnknownUserId] = std::move(unknown);
  for (auto& user : loaded.users) {
    const int64_t id = user->userId;
    if (id == kUnknownUserId) {
      continue;
    }
    m_users[id].record = std::move(user);
  }
  bool anyWorkspace = false;
  for (auto& workspace : loaded.workspaces) {
    // Users have to be filed before workspaces, or each lookup would miss and the workspace would
    // land with the unknown user.
    auto owner = m_users.find(workspace->ownerUserId);
    if (owner == m_users.end()) {
      owner = m_users.find(kUnknownUserId);
    }
    owner->second.workspaces.push_back(std::move(workspace));
    anyWorkspace = true;
  }
  if (!anyWorkspace) {
    return false;
  }
  FillFromList();
  FillToList();
  return m_toList->count() > 0;
}

// Each command comes with a test that UpdateCommandStates runs again later. With 2 of 5 workspaces
// ticked, both selecting and unselecting all are possible; at 5 of 5 only unselecting is.
void CManageWorkspacesDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  const auto shown = [this] { return CCommandState{m_tree->GetWorkspaceCount() > 0, false}; };
  table->Add(kCommandMoveWorkspace, [this] { OnMoveWorkspace(); }, [this] { return CCommandState{CanMove(), false}; },
             kCommandMoveWorkspace);
  table->Add(kCommandSelectAllWorkspaces, [this] { m_tree->SetAllChecked(true); },
             [this] { return CCommandState{m_tree->GetCheckedCount() < m_tree->GetWorkspaceCount(), false}; },
             kCommandSelectAllWorkspaces);
  table->Add(kCommandUnselectAllWorkspaces, [this] { m_tree->SetAllChecked(false); },
             [this] { return CCommandState{m_tree->GetCheckedCount() > 0, false}; }, kCommandUnselectAllWorkspaces);
  table->Add(kCommandExpandAllWorkspaces, [this] { m_tree->ExpandAll(); }, shown, kCommandExpandAllWorkspaces);
  table->Add(kCommandCollapseAllWorkspaces, [this] { m_tree->CollapseAll(); }, shown,
             kCommandCollapseAllWorkspaces);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(kHelpTopic); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kManageWorkspacesToolBar, {kCommandMoveWorkspace, 0, kHelpCommandId});
}

void CManageWorkspacesDialog::Layout() {
  const CPixelRect layout = GetLayoutRect();
  // Three gaps are taken off, at the left edge, between the boxes and at the right edge, and the
  // rest is halved. With a gap of 8 and a width of 424, each box would get 200: the first from 8
  // to 208, the second from 216 to 416.
  const int half = std::max(0, layout.Width() - 2 * kEdgeGap - kEdgeGap) / 2;
  const int groupTop = layout.top + kEdgeGap;
  const int groupHeight = 52;
  m_fromGroup.setGeometry(layout.left + kEdgeGap, groupTop, half, groupHeight);
  m_toGroup.setGeometry(layout.left + kEdgeGap + half + kEdgeGap, groupTop, half, groupHeight);
  const int listHeight = m_fromList->sizeHint().height();
  // The drop-down lists are siblings of the group boxes, not their children, so their positions
  // are the box's own position plus an inset.
  for (const auto& [group, list] : {std::pair<CGroupBox*, QComboBox*>{&m_fromGroup, m_fromList},
                                    std::pair<CGroupBox*, QComboBox*>{&m_toGroup, m_toList}}) {
    list->setGeometry(group->x() + kEdgeGap, group->y() + 2 * kEdgeGap - 4, std::max(0, group->width() - 2 * kEdgeGap),
                      listHeight);
  }
  const int countTop = groupTop + groupHeight + 6;
  m_count->setGeometry(layout.left + kEdgeGap, countTop, std::max(0, layout.Width() - 2 * kEdgeGap), 16);
  const int treeTop = countTop + 16 + kEdgeGap;
  // The tree takes the height that is left; in a very low dialog that would be negative and is
  // held at 0.
  m_treeHost->setGeometry(layout.left + kEdgeGap, treeTop, std::max(0, layout.Width() - 2 * kEdgeGap),
                          std::max(0, layout.bottom - kEdgeGap - treeTop));
  m_tree->setGeometry(0, 0, m_treeHost->width(), m_treeHost->height());
}

// An empty list has no current item and so no valid data, which gives null. Otherwise the pointer
// leads into m_users and must not be kept past a change of that map.
CManageWorkspacesUserEntry* CManageWorkspacesDialog::SelectedUser(QComboBox* list) const {
  const QVariant chosen = list->currentData();
  if (!chosen.isValid()) {
    return nullptr;
  }
  const auto found = m_users.find(chosen.toLongLong());
  return found != m_users.end() ? const_cast<CManageWorkspacesUserEntry*>(&found->second) : nullptr;
}

void CManageWorkspacesDialog::FillFromList() {
  // The flag is lowered while the list is refilled and then put back to what it was, so a refill
  // during loading does not raise it early. Callers rebuild the tree themselves afterwards.
  const bool loaded = m_loaded;
  m_loaded = false;
  const QString remembered = m_fromList->currentText();
  std::vector<std::pair<QString, int64_t>> items;
  for (const auto& [id, user] : m_users) {
    // Only users who own something can be a source. After a move has taken a user's last
    // workspace, that user drops out of the list here.
    if (user.workspaces.empty() || user.record == nullptr || user.record->userName.IsEmpty()) {
      continue;
    }
    QString text = ToQString(user.record->userName);
    if (!user.IsActive()) {
      text = ToQString(LoadText(kInactiveFormat)).replace(QStringLiteral("%s"), text);
    }
    items.emplace_back(text, id);
  }
  FillSorted(m_fromList, std::move(items));
  // The previous choice is found by its displayed text, including any inactive wording. If it is
  // gone, the first entry is taken, and an empty list gets -1.
  const int again = m_fromList->findText(remembered, Qt::MatchExactly);
  m_fromList->setCurrentIndex(again >= 0 ? again : (m_fromList->count() > 0 ? 0 : -1));
  m_loaded = loaded;
}

// Unlike FillFromList this does not lower m_loaded: it is called from TakeLoaded, where the flag
// is not yet set.
void CManageWorkspacesDialog::FillToList() {
  std::vector<std::pair<QString, int64_t>> items;
  for (const auto& [id, user] : m_users) {
    if (user.IsActive() && !user.record->userName.IsEmpty()) {
      items.emplace_back(ToQString(user.record->userName), id);
    }
  }
  FillSorted(m_toList, std::move(items));
  m_toList->setCurrentIndex(m_toList->count() > 0 ? 0 : -1);
}

// Clears the old entries before adding the new ones, whose starting tick is given by the argument:
// set after loading or a change of source, unset after a move.
void CManageWorkspacesDialog::FillTree(bool checked) {
  m_tree->Clear();
  if (CManageWorkspacesUserEntry* from = SelectedUser(m_fromList)) {
    for (const auto& workspace : from->workspaces) {
      m_tree->AddWorkspace(workspace.get(), m_servers, checked);
    }
  }
  m_tree->ExpandAll();
  UpdateCountLabel();
  UpdateCommandStates();
}

void CManageWorkspacesDialog::UpdateCountLabel() {
  CCoreString format = LoadText(kCountFormat);
  CCoreString text;
  (void)text.Format(format.GetBuffer(), static_cast<long>(m_tree->GetCheckedCount()),
                    static_cast<long>(m_tree->GetWorkspaceCount()));
  m_count->setText(ToQString(text));
}

void CManageWorkspacesDialog::OnChecksChanged() {
  UpdateCountLabel();
  UpdateCommandStates();
}

void CManageWorkspacesDialog::UpdateCommandStates() {
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

void CManageWorkspacesDialog::SetControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_fromGroup, &m_toGroup, m_fromList, m_toList, m_tree}) {
    control->setEnabled(enabled);
  }
}

// Makes sure the rights of the target's group are in m_rights. It can be called freely: it returns
// at once for a user without a group, an unknown group or a group already asked for.
void CManageWorkspacesDialog::FetchTargetRights() {
  const CManageWorkspacesUserEntry* to = SelectedUser(m_toList);
  if (to == nullptr || to->record == nullptr) {
    return;
  }
  const int32_t groupId = to->record->groupId;
  const auto group = m_groups.find(groupId);
  if (groupId == -1 || group == m_groups.end() || m_rights.count(groupId) != 0) {
    return;
  }
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr) {
    return;
  }
  // One fetch per group: asked while the runner is busy, it waits its turn.
  if (runner.IsBusy()) {
    // The whole method is run again later, so it uses the target chosen at that time and not the
    // one that was current when it had to wait.
    runner.WhenIdle(this, [this] {
      FetchTargetRights();
      UpdateCommandStates();
    });
    return;
  }
  (void)runner.Run<std::shared_ptr<CUserRightsManager>>(
      this,
      [frame, groupId] {
        // The reply also fills the group's switches: a record of the
        // request's own keeps the dialog's as it is.
        CAdminDataGroup asked;
        asked.groupId = groupId;
        auto rights = std::make_shared<CUserRightsManager>();
        // A failed fetch gives null, and that null is stored too. The group then counts as asked
        // and is not fetched over and over, while TargetMayWrite treats it as not allowed.
        return frame->GetGroupRights(&asked, rights.get()) ? rights : nullptr;
      },
      [this, groupId](std::shared_ptr<CUserRightsManager> rights) {
        // Stored under the group that was asked for, so the answer is filed correctly even if
        // another target has been chosen since.
        m_rights[groupId] = std::move(rights);
        UpdateCommandStates();
      });
}

// Answers from the cache alone and sends no request, so it can run on each update of the command
// states.
bool CManageWorkspacesDialog::TargetMayWrite(const std::vector<CAdminDataWorkspace*>& workspaces) const {
  const CManageWorkspacesUserEntry* to = SelectedUser(m_toList);
  if (to == nullptr || to->record == nullptr) {
    return false;
  }
  const int32_t groupId = to->record->groupId;
  // No group, no restriction.
  if (groupId == -1) {
    return true;
  }
  // A group that is not known, or whose rights are not (yet) known, keeps
  // the move back; the server would refuse it anyway.
  const auto rights = m_rights.find(groupId);
  if (m_groups.count(groupId) == 0 || rights == m_rights.end() || rights->second == nullptr) {
    return false;
  }
  // A workspace needs write rights both on its database and on its project, and one that fails
  // either test blocks the whole selection. An empty selection would pass, which is why CanMove
  // checks the count first.
  return std::all_of(workspaces.begin(), workspaces.end(), [&](const CAdminDataWorkspace* workspace) {
    return Writes(rights->second->GetDatabaseRights(workspace->databaseId)) &&
           Writes(rights->second->GetProjectRights(workspace->databaseId, workspace->projectId));
  });
}

// The quick tests come first; only when something is ticked and two different users are chosen is
// the tree walked and the rights looked up.
bool CManageWorkspacesDialog::CanMove() const {
  if (!m_loaded || m_tree->GetCheckedCount() == 0) {
    return false;
  }
  const QVariant from = m_fromList->currentData();
  const QVariant to = m_toList->currentData();
  if (!from.isValid() || !to.isValid() || from.toLongLong() == to.toLongLong()) {
    return false;
  }
  return TargetMayWrite(m_tree->CheckedWorkspaces());
}

void CManageWorkspacesDialog::OnMoveWorkspace() {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  CManageWorkspacesUserEntry* to = SelectedUser(m_toList);
  // CanMove is asked again here because the state may have changed since the button was last
  // updated, and a busy runner means that another request is still under way.
  if (frame == nullptr || !CanMove() || runner.IsBusy() || to == nullptr) {
    return;
  }
  // The request gets plain numbers copied from the records, so the request thread touches neither
  // the tree nor m_users.
  struct CTarget {
    int32_t cp;
    int32_t ds;
    int64_t db;
    int64_t workspace;
  };
  std::vector<CTarget> targets;
  for (const CAdminDataWorkspace* workspace : m_tree->CheckedWorkspaces()) {
    targets.push_back({workspace->cpServerId, workspace->dataServerId, workspace->databaseId, workspace->id});
  }
  const int64_t fromId = m_fromList->currentData().toLongLong();
  const int64_t toId = to->record != nullptr ? to->record->userId : -1;
  // Locks the lists and the tree so that the selection stays as it was while the move runs. Both
  // the finishing step and the branch for a request that did not start unlock them.
  SetControlsEnabled(false);
  const bool started = runner.Run<std::vector<CMoveResult>>(
      this,
      [frame, targets, toId] {
        std::vector<CMoveResult> results;
        // One failure does not stop the others: each workspace gets its own result, and those not
        // moved simply stay with the source user.
        for (const CTarget& target : targets) {
          uint8_t reassigned = 0;
          CMoveResult result;
          result.workspaceId = target.workspace;
          result.moved = frame->GetCommunications().MoveWorkspace(target.cp, target.ds, target.db, target.workspace,
                                                                  toId, &reassigned);
          result.reassigned = reassigned != 0;
          results.push_back(result);
        }
        return results;
      },
      [this, fromId, toId](std::vector<CMoveResult> results) {
        bool unowned = false;
        auto from = m_users.find(fromId);
        auto target = m_users.find(toId);
        for (const CMoveResult& result : results) {
          if (!result.moved || from == m_users.end() || target == m_users.end()) {
            continue;
          }
          // The data server moved it: it goes to the new owner in the lists,
          // even when the central server did not give it the owner's rights.
          unowned = unowned || !result.reassigned;
          // Source and target are different users, as CanMove requires. Were they the same, the
          // push_back below could invalidate the iterator into this very vector.
          auto& held = from->second.workspaces;
          const auto it = std::find_if(held.begin(), held.end(),
                                       [&](const auto& workspace) { return workspace->id == result.workspaceId; });
          if (it != held.end()) {
            (*it)->ownerUserId = toId;
            // The pointer is moved out before its emptied slot is erased. The workspace object
            // itself stays where it is, so the tree entries that still point to it remain valid
            // until FillTree clears them.
            target->second.workspaces.push_back(std::move(*it));
            held.erase(it);
          }
        }
        // The source list comes first, because the tree shows the workspaces of whoever is
        // selected in it, and that may now be another user.
        FillFromList();
        FillTree(false);
        SetControlsEnabled(true);
        // The group's rights may have changed with the move.
        if (target != m_users.end() && target->second.record != nullptr) {
          // Dropping the cached rights is what makes the next line ask for them again. Until the
          // answer comes, TargetMayWrite finds none and the move stays disabled.
          m_rights.erase(target->second.record->groupId);
        }
        FetchTargetRights();
        update();
        // One message covers the whole batch, however many workspaces lacked the rights, and it
        // comes last so that the dialog behind it is already up to date.
        if (unowned) {
          if (CMainFrame* owner = GetFrame()) {
            (void)owner->ShowMessageResource(this, kMoveFailedString, kMbIconError);
          }
        }
      });
  if (!started) {
    SetControlsEnabled(true);
  }
}

// Serves right clicks in the tree and context menu events of the dialog alike; the states are
// refreshed afterwards because the chosen command may have changed the ticks.
void CManageWorkspacesDialog::OnTreeRightClick(const QPoint& global) {
  CMainFrame* frame = GetFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame == nullptr || table == nullptr) {
    return;
  }
  frame->TrackCommandPopup(kManageWorkspacesPopup, global, this, *table);
  UpdateCommandStates();
}

void CManageWorkspacesDialog::contextMenuEvent(QContextMenuEvent* event) {
  OnTreeRightClick(event->globalPos());
  event->accept();
}

// Reached both from the operator's cancel and from a load that found nothing. Saving and emptying
// happen once, while the base class is called each time.
void CManageWorkspacesDialog::Close() {
  if (!m_closed) {
    m_closed = true;
    (void)SaveToolBarLayout(kManageWorkspacesLayoutKey, kToolBarTitle);
    (void)SaveAdminDialogPlacement(*this, kManageWorkspacesPlacement);
    // Lowered first so that signals from the drop-down lists are ignored from now on. The tree is
    // emptied before m_users because its entries point to the workspaces that m_users owns.
    m_loaded = false;
    m_tree->Clear();
    m_users.clear();
  }
  CAdminResizableDialog::OnCancel();
}

void CManageWorkspacesDialog::OnCancel() { Close(); }

// The dialog lives only for one run of the command, so each opening fetches users, servers and
// workspaces again.
void InstallManageWorkspacesCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageWorkspaces, [owner] {
    CManageWorkspacesDialog dialog(owner, owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
