/*
 * Edits one group's option flags and its rights on databases and projects, and sends both to the
 * server on OK. OnInitDialog fetches the group's data into a CUserRightsManager, which the tree,
 * the radio buttons and the commands then read or change in memory. A click in the tree leads to
 * ShowRights, a click on a radio button to SetCurrentRights, and changes to the rights end in
 * AfterMatrixChange, which refreshes marks, buttons and command states. m_fetched and m_running
 * keep OK disabled until the data is there and while the fetch or the sending runs.
 */
#include "administration/program/SetPolicyDialog.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/MainFrame.h"
#include "administration/program/UserGroupCommands.h"
#include "administration/program/UserGroupPictures.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreList.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kCaptionString = 6199;
constexpr int32_t kSetFailedString = 6195;
constexpr int32_t kToolBarTitle = 6200;
constexpr int32_t kHelpTopic = 1028;
// Rights run from 0, full access, to 3, none, so a larger number allows less. The same numbers are
// the indexes of the radio buttons.
constexpr int32_t kNone = 3;
constexpr int kBoxGap = 12;
constexpr int kRowHeight = 20;

QString Text(int32_t id) {
  CCoreString text;
  (void)text.LoadString(id);
  return ToQString(text);
}

bool IsRightsEntry(const CSystemViewDisplayEntry* entry) {
  // Servers and other kinds of entry carry no rights, so this test comes before code that reads or
  // sets them.
  return entry != nullptr && (entry->GetKind() == kAdminKindDatabase || entry->GetKind() == kAdminKindProject);
}

CSystemViewDisplayEntry* ParentOf(const CSystemViewDisplayEntry* entry) {
  return static_cast<CSystemViewDisplayEntry*>(entry->GetParent());
}

std::vector<int64_t> IdsOf(CCoreList& list) {
  std::vector<int64_t> ids;
  // A list that does not hold 64-bit values gives an empty result, because the cast in the loop
  // would misread its items.
  if (!list.HasInt64Values()) {
    return ids;
  }
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    ids.push_back(*static_cast<const int64_t*>(p));
  }
  list.IterEnd();
  return ids;
}

// The values a walk of Enable Project Only gives, project by project.
struct CEnableWalk {
  // Pairs of project id and rights value, in the order the walk met them. OnEnableProjectOnly
  // applies them once the walk is over.
  std::vector<std::pair<int64_t, int32_t>> values;
};

}  // namespace

// --- the tree ---------------------------------------------------------------------------------

CSetPolicyDialogDisplay::CSetPolicyDialogDisplay(CSetPolicyDialog* dialog, const CUserRightsManager* rights)
    : m_dialog(dialog), m_rights(rights) {}

bool CSetPolicyDialogDisplay::IsEntryMarked(CSystemViewDisplayEntry* entry) const {
  // The mark stands for a restriction set on the entry itself. Full access, which is 0, and a
  // restriction that comes from an ancestor leave the entry unmarked.
  return IsRightsEntry(entry) && m_dialog->OwnRights(entry) != 0;
}

void CSetPolicyDialogDisplay::OnEntryClicked(CBaseTreeControlEntry* entry) {
  CSystemViewDisplay::OnEntryClicked(entry);
  m_dialog->OnTreeSelectionChanged(static_cast<CSystemViewDisplayEntry*>(entry));
}

void CSetPolicyDialogDisplay::OnEntryRightClicked(CBaseTreeControlEntry* entry, const QPoint& globalPoint) {
  // Uses the base class's click handling as a left click does, but then goes to OnTreeRightClick,
  // which also opens the pop-up.
  CSystemViewDisplay::OnEntryClicked(entry);
  m_dialog->OnTreeRightClick(static_cast<CSystemViewDisplayEntry*>(entry), globalPoint);
}

void CSetPolicyDialogDisplay::OnSelectionChanged(CBaseTreeControlEntry* entry) {
  auto* systemEntry = static_cast<CSystemViewDisplayEntry*>(entry);
  (void)LoadDatabaseProjects(systemEntry);
  m_dialog->OnTreeSelectionChanged(systemEntry);
}

void CSetPolicyDialogDisplay::RefreshMarks() {
  // The tree is walked with a stack of its own instead of recursion. The order of the visits does
  // not matter, because a mark depends on the entry's own rights alone.
  std::vector<CBaseTreeControlEntry*> pending;
  CCoreList& roots = GetRootEntries();
  for (void* p = roots.IterFirst(); p != nullptr; p = roots.IterNext()) {
    pending.push_back(static_cast<CBaseTreeControlEntry*>(p));
  }
  roots.IterEnd();
  while (!pending.empty()) {
    auto* entry = static_cast<CSystemViewDisplayEntry*>(pending.back());
    pending.pop_back();
    entry->GetData().marked = IsEntryMarked(entry);
    entry->GetData().UpdateImages();
    (void)entry->Refresh(false);
    // The children are put on the stack and their iteration is closed before one of them is
    // visited, so no list is left half iterated during a refresh.
    CCoreList& children = entry->GetChildren();
    for (void* p = children.IterFirst(); p != nullptr; p = children.IterNext()) {
      pending.push_back(static_cast<CBaseTreeControlEntry*>(p));
    }
    children.IterEnd();
  }
  viewport()->update();
}

// --- the dialog -------------------------------------------------------------------------------

CSetPolicyDialog::CSetPolicyDialog(CMainFrame* frame, QWidget* parent, CAdminDataGroup* group)
    : CAdminResizableDialog(parent, kTemplateId), m_group(group), m_rights(std::make_unique<CUserRightsManager>()) {
  setObjectName(QStringLiteral("CSetPolicyDialog"));
  setWindowTitle(QStringLiteral("Select Group Policy"));
  SetFrame(frame);
  (void)EnsureUserGroupPictures();
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_globalBox = new CGroupBox();
  (void)m_globalBox->CreateWithCaption(this, 2216, 0);
  m_globalBox->SetCaption(QStringLiteral("Global Options Settings"));
  m_projectBox = new CGroupBox();
  (void)m_projectBox->CreateWithCaption(this, 2218, 0);
  m_projectBox->SetCaption(QStringLiteral("Project Rights Settings"));
  m_rightsBox = new CGroupBox();
  (void)m_rightsBox->CreateWithCaption(this, 2217, 0);
  m_rightsBox->SetCaption(QStringLiteral("Rights Setting"));
  // The order is a contract: ShowFlags and OnOK list the group's flags in the same order and match
  // them to these boxes by index. Moving one entry means moving it in all three places.
  const std::array<std::pair<int, const char*>, 5> boxes = {{{2226, "Require User &Workspaces"},
                                                             {2225, "Require &Explicit User Log In"},
                                                             {2224, "Require &Check In Comments"},
                                                             {2223, "Require &Change Set Association for All Activity"},
                                                             {2215, "Allow Users to Change Their &Passwords"}}};
  for (size_t i = 0; i < boxes.size(); ++i) {
    m_boxes[i] = new QCheckBox(QString::fromUtf8(boxes[i].second), this);
    m_boxes[i]->setObjectName(QString::number(boxes[i].first));
  }
  // The position in this array is the rights value itself: Full is 0, Read/Write 1, Read Only 2
  // and None 3.
  const std::array<std::pair<int, const char*>, 4> radios = {
      {{2219, "&Full"}, {2222, "Read/&Write"}, {2221, "&Read Only"}, {2220, "&None"}}};
  for (size_t i = 0; i < radios.size(); ++i) {
    m_radios[i] = new QRadioButton(QString::fromUtf8(radios[i].second), this);
    m_radios[i]->setObjectName(QString::number(radios[i].first));
    const auto value = static_cast<int32_t>(i);
    // Qt sends clicked for a user's action but not for setChecked, so ShowRights can set the
    // buttons without writing back into the rights.
    connect(m_radios[i], &QRadioButton::clicked, this, [this, value] { SetCurrentRights(value); });
  }
  m_treeHost = new QWidget(this);
  m_tree = new CSetPolicyDialogDisplay(this, m_rights.get());
  m_tree->SetFrame(frame);
  m_tree->SetProjectLoading(true);
  m_tree->SetBorderFlag(true);
  // The buttons get a size here and their place in OnResized.
  m_ok = MakeDialogButton(this, "&OK", 1, units.Rect(0, 0, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", 2, units.Rect(0, 0, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  resize(660, 560);
}

CSetPolicyDialog::~CSetPolicyDialog() = default;

bool CSetPolicyDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  setWindowIcon(AdministratorFrameIcon());
  AddCommands();
  (void)CreateToolBar(kToolBarTitle, kPolicyToolBar, kPolicyToolBarNormal, kPolicyToolBarHot, kPolicyToolBarDisabled,
                      kBarPositionTop, 16);
  for (const int id : {kCommandResetGroupRights, kCommandResetDatabaseRights, kCommandResetProjectRights,
                       kCommandEnableProjectOnly}) {
    (void)SetToolbarButtonCaption(id);
  }
  (void)m_tree->Create(m_treeHost);
  m_radios[0]->setChecked(true);
  if (m_group != nullptr) {
    // The flags are shown from the record the dialog was given, and again once the fetch has
    // brought newer ones.
    ShowFlags();
    setWindowTitle(Text(kCaptionString).replace(QStringLiteral("%s"), ToQString(m_group->name)));
  }
  CMainFrame* frame = GetFrame();
  CAdminDataGroup* group = m_group;
  // The request works on plain pointers, so the group record and m_rights must live until it has
  // ended.
  CUserRightsManager* rights = m_rights.get();
  // Set before the request starts, so that the callback's reset cannot be overwritten.
  m_running = true;
  const bool started =
      frame != nullptr && group != nullptr &&
      GuiEnvironment().Requests().Run<bool>(
          this, [frame, group, rights] { return frame->GetGroupRights(group, rights); },
          [this](bool fetched) {
            m_running = false;
            m_fetched = fetched;
            // After a failed fetch the rights are emptied, so no partly filled matrix stays
            // behind.
            if (!fetched) {
              (void)m_rights->Clear();
            }
            // The fetch brings the group's flags too.
            ShowFlags();
            // The marks belong to tree entries, so they are refreshed when the tree reports that
            // it has been rebuilt. The buttons are updated both now and then, as the current entry
            // may change.
            m_tree->Regenerate([this] {
              m_tree->RefreshMarks();
              UpdateRightsButtons();
            });
            UpdateRightsButtons();
          });
  // With no frame, no group or a refused request the callback never comes, so the flag is taken
  // back here. m_fetched is not set on this path.
  if (!started) {
    m_running = false;
  }
  (void)RestoreToolBarLayout(kPolicyLayoutKey, kToolBarTitle);
  (void)RestoreAdminDialogPlacement(*this, kSetPolicyPlacement);
  // The layout depends on the size and the tool bar, so it follows the restoring of both.
  OnResized();
  UpdateRightsButtons();
  return true;
}

void CSetPolicyDialog::ShowFlags() {
  // Needs a group: OnInitDialog calls it after a null check, and its callback exists only if the
  // group was there. The order matches the check boxes.
  const std::array<uint8_t, 5> flags = {m_group->requireUserWorkspaces, m_group->requireExplicitLogIn,
                                        m_group->requireCheckInComments, m_group->requireChangeSetAssociation,
                                        m_group->allowPasswordChange};
  for (size_t i = 0; i < flags.size(); ++i) {
    m_boxes[i]->setChecked(flags[i] != 0);
  }
}

void CSetPolicyDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  // The rules look up the current entry each time they are asked, so they follow the selection
  // without being registered again.
  const auto kind = [this](int32_t wanted) {
    const CSystemViewDisplayEntry* entry = CurrentEntry();
    return m_fetched && entry != nullptr && entry->GetKind() == wanted;
  };
  table->Add(
      kCommandResetGroupRights, [this] { OnResetGroup(); }, [this] { return CCommandState{m_fetched, false}; },
      kCommandResetGroupRights);
  table->Add(
      kCommandResetDatabaseRights, [this] { OnResetDatabase(); },
      [kind] { return CCommandState{kind(kAdminKindDatabase), false}; }, kCommandResetDatabaseRights);
  table->Add(
      kCommandResetProjectRights, [this] { OnResetProject(); },
      [kind] { return CCommandState{kind(kAdminKindProject), false}; }, kCommandResetProjectRights);
  // Also needs a choice other than None, because the command gives the selected value to the
  // project and to the path above it. The rule reads the radio button, so ShowRights has to run
  // before the commands are updated.
  table->Add(
      kCommandEnableProjectOnly, [this] { OnEnableProjectOnly(); },
      [this, kind] { return CCommandState{kind(kAdminKindProject) && !m_radios[kNone]->isChecked(), false}; },
      kCommandEnableProjectOnly);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(kHelpTopic); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kPolicyToolBar, {kCommandResetGroupRights, kCommandResetDatabaseRights,
                                                      kCommandResetProjectRights, kCommandEnableProjectOnly});
}

void CSetPolicyDialog::OnResized() {
  // A resize can arrive while the constructor is still making the controls, and the tree is the
  // last of those placed here that it tests for.
  if (m_tree == nullptr) {
    return;
  }
  const CPixelRect layout = GetLayoutRect();
  const int left = layout.left + kBoxGap;
  const int right = layout.right - kBoxGap;
  int y = layout.top + kBoxGap;
  // Five boxes of 20 pixels, with 24 above and 6 below, make 130.
  const int globalHeight = 24 + static_cast<int>(m_boxes.size()) * kRowHeight + 6;
  m_globalBox->setGeometry(left, y, right - left, globalHeight);
  for (size_t i = 0; i < m_boxes.size(); ++i) {
    m_boxes[i]->setGeometry(left + 12, y + 24 + static_cast<int>(i) * kRowHeight, right - left - 24, kRowHeight);
    m_boxes[i]->raise();
  }
  y += globalHeight + kBoxGap;
  int offset = kBoxGap;
  (void)PlaceAtBottomRight(m_cancel, offset);
  offset += kBoxGap;
  (void)PlaceAtBottomRight(m_ok, offset);
  // The project box ends above the buttons, so OK must have its place before this line reads it.
  const int projectBottom = m_ok->y() - 24;
  m_projectBox->setGeometry(left, y, right - left, std::max(0, projectBottom - y));
  const int rightsWidth = 130;
  const int rightsLeft = right - 12 - rightsWidth;
  // Four buttons of 20 pixels, with 18 above and 8 below, make 106.
  const int rightsHeight = 18 + static_cast<int>(m_radios.size()) * kRowHeight + 8;
  m_rightsBox->setGeometry(rightsLeft, y + 24, rightsWidth, rightsHeight);
  for (size_t i = 0; i < m_radios.size(); ++i) {
    m_radios[i]->setGeometry(rightsLeft + 12, y + 24 + 18 + static_cast<int>(i) * kRowHeight, rightsWidth - 24,
                             kRowHeight);
    m_radios[i]->raise();
  }
  // The tree takes what the rights box leaves free: with left 12 and right 648, rightsLeft is 506
  // and the width 506 - 12 - 24 = 470. In a small window the size stops at 0 instead of turning
  // negative.
  m_treeHost->setGeometry(left + 12, y + 24, std::max(0, rightsLeft - 12 - (left + 12)),
                          std::max(0, projectBottom - 12 - (y + 24)));
  m_tree->setGeometry(0, 0, m_treeHost->width(), m_treeHost->height());
  m_treeHost->raise();
}

CSystemViewDisplayEntry* CSetPolicyDialog::CurrentEntry() const {
  return static_cast<CSystemViewDisplayEntry*>(m_tree->LookupItem(m_tree->currentItem()));
}

int32_t CSetPolicyDialog::OwnRights(const CSystemViewDisplayEntry* entry) const {
  if (entry == nullptr) {
    return 0;
  }
  const int64_t db = CSystemViewDisplay::GetDatabaseId(entry);
  if (entry->GetKind() == kAdminKindDatabase) {
    return m_rights->GetDatabaseRights(db);
  }
  if (entry->GetKind() == kAdminKindProject) {
    // A project's rights are looked up by database and project id together, so the database id is
    // needed for both kinds.
    return m_rights->GetProjectRights(db, entry->GetRecord()->id);
  }
  return 0;
}

int32_t CSetPolicyDialog::EffectiveRights(const CSystemViewDisplayEntry* entry) const {
  if (entry == nullptr) {
    return 0;
  }
  if (entry->GetKind() == kAdminKindDatabase) {
    return OwnRights(entry);
  }
  if (entry->GetKind() == kAdminKindProject) {
    // The stricter value wins, which is the larger one. A project with 1 under a project with 0 in
    // a database with 2 gives 2, Read Only. The recursion ends at the database, or with 0 at an
    // entry of another kind.
    return std::max(OwnRights(entry), EffectiveRights(ParentOf(entry)));
  }
  return 0;
}

void CSetPolicyDialog::ShowRights(CSystemViewDisplayEntry* entry) {
  // No button stays checked for a server.
  for (QRadioButton* radio : m_radios) {
    // Qt does not let the checked button of an exclusive group be unchecked, so the exclusiveness
    // is lifted for a moment.
    radio->setAutoExclusive(false);
    radio->setChecked(false);
    radio->setAutoExclusive(true);
  }
  if (IsRightsEntry(entry)) {
    // The clamp keeps a value outside 0 to 3 from indexing past the four buttons.
    m_radios[static_cast<size_t>(std::clamp(EffectiveRights(entry), 0, kNone))]->setChecked(true);
  }
}

int32_t CSetPolicyDialog::SelectedValue() const {
  for (size_t i = 0; i < m_radios.size(); ++i) {
    if (m_radios[i]->isChecked()) {
      return static_cast<int32_t>(i);
    }
  }
  // With no button checked the strictest value is returned, not full access.
  return kNone;
}

void CSetPolicyDialog::UpdateRightsButtons() {
  // Rights can be changed once they have been fetched, and only on a database or a project.
  const bool enabled = m_fetched && IsRightsEntry(CurrentEntry());
  for (QRadioButton* radio : m_radios) {
    radio->setEnabled(enabled);
  }
  m_ok->setEnabled(m_fetched && !m_running);
  // The table may not exist yet when this is called early. Its rules read m_fetched, the current
  // entry and the None button, so callers bring those up to date first.
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

void CSetPolicyDialog::OnTreeSelectionChanged(CSystemViewDisplayEntry* entry) {
  ShowRights(entry);
  UpdateRightsButtons();
}

void CSetPolicyDialog::OnTreeRightClick(CSystemViewDisplayEntry* entry, const QPoint& global) {
  // The rights are shown before the pop-up opens, because the rule of Enable Project Only looks at
  // the radio buttons.
  ShowRights(entry);
  CMainFrame* frame = GetFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame != nullptr && table != nullptr) {
    frame->TrackCommandPopup(kSetPolicyPopup, global, this, *table);
  }
  UpdateRightsButtons();
}

void CSetPolicyDialog::AfterMatrixChange() {
  // A change can touch ancestors and other projects as well as the current entry, so the marks of
  // the whole tree are refreshed.
  m_tree->RefreshMarks();
  ShowRights(CurrentEntry());
  UpdateRightsButtons();
}

void CSetPolicyDialog::SetCurrentRights(int32_t value) {
  CSystemViewDisplayEntry* entry = CurrentEntry();
  if (!m_fetched || !IsRightsEntry(entry)) {
    return;
  }
  const int64_t db = CSystemViewDisplay::GetDatabaseId(entry);
  if (entry->GetKind() == kAdminKindDatabase) {
    (void)m_rights->SetDatabaseRights(db, value);
  } else {
    (void)m_rights->SetProjectRights(db, entry->GetRecord()->id, value);
    // None is the strictest value, so no ancestor can stand in its way and the walk upward is
    // skipped.
    if (value != kNone) {
      // Every ancestor up to the database allows at least value.
      for (CSystemViewDisplayEntry* up = ParentOf(entry); IsRightsEntry(up); up = ParentOf(up)) {
        // EffectiveRights takes the larger value, so a stricter ancestor would hide the new
        // choice. Setting 1 under a project with 3 and a database with 2 turns both into 1, while
        // an ancestor with 0 keeps it.
        if (OwnRights(up) > value) {
          if (up->GetKind() == kAdminKindDatabase) {
            (void)m_rights->SetDatabaseRights(db, value);
          } else {
            (void)m_rights->SetProjectRights(db, up->GetRecord()->id, value);
          }
        }
        // The database is the top of the rights, and what lies above it is a server.
        if (up->GetKind() == kAdminKindDatabase) {
          break;
        }
      }
    }
  }
  AfterMatrixChange();
}

void CSetPolicyDialog::OnResetGroup() {
  (void)m_rights->Clear();
  // The rights are emptied in memory; the server gets them with OK.
  AfterMatrixChange();
}

void CSetPolicyDialog::OnResetDatabase() {
  CSystemViewDisplayEntry* entry = CurrentEntry();
  if (entry == nullptr || entry->GetKind() != kAdminKindDatabase) {
    return;
  }
  (void)m_rights->ResetDatabaseRights(CSystemViewDisplay::GetDatabaseId(entry));
  AfterMatrixChange();
}

void CSetPolicyDialog::OnResetProject() {
  CSystemViewDisplayEntry* entry = CurrentEntry();
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || entry == nullptr || entry->GetKind() != kAdminKindProject) {
    return;
  }
  const int64_t db = CSystemViewDisplay::GetDatabaseId(entry);
  // The ids are copied now, so the request and its callback do not depend on the tree entry.
  const int64_t project = entry->GetRecord()->id;
  (void)m_rights->RemoveProject(db, project);
  int32_t cp = -1;
  int32_t ds = -1;
  // Without the server ids no request can be made, and the reset stays limited to the project
  // itself.
  if (!CSystemViewDisplay::GetServerIds(entry, &cp, &ds)) {
    AfterMatrixChange();
    return;
  }
  const bool started = GuiEnvironment().Requests().Run<std::vector<int64_t>>(
      this,
      [frame, cp, ds, db, project] {
        CCoreList list;
        list.UseInt64Values();
        (void)frame->ResetProjectRights(cp, ds, db, project, &list);
        // The list is turned into a plain vector of ids, which is what the callback receives.
        return IdsOf(list);
      },
      [this, db](std::vector<int64_t> ids) {
        // The project itself was removed before the request; these are the further ids that
        // ResetProjectRights put in the list.
        for (const int64_t id : ids) {
          (void)m_rights->RemoveProject(db, id);
        }
        AfterMatrixChange();
      });
  if (!started) {
    AfterMatrixChange();
  }
}

void CSetPolicyDialog::OnEnableProjectOnly() {
  CSystemViewDisplayEntry* entry = CurrentEntry();
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || entry == nullptr || entry->GetKind() != kAdminKindProject) {
    return;
  }
  // The value is read before the rights change, because AfterMatrixChange sets the radio buttons
  // anew.
  const int32_t value = SelectedValue();
  const int64_t db = CSystemViewDisplay::GetDatabaseId(entry);
  const int64_t project = entry->GetRecord()->id;
  // The projects between the chosen one and the database. The chosen project is left out, so the
  // walk does not go below it.
  std::set<int64_t> ancestors;
  for (CSystemViewDisplayEntry* up = ParentOf(entry); up != nullptr && up->GetKind() == kAdminKindProject;
       up = ParentOf(up)) {
    ancestors.insert(up->GetRecord()->id);
  }
  (void)m_rights->ResetDatabaseRights(db);
  (void)m_rights->SetDatabaseRights(db, value);
  int32_t cp = -1;
  int32_t ds = -1;
  // The walk gives the chosen project None, as it is not among the ancestors, so its own value
  // must be written after the walk's values. The callback and both fallbacks end here.
  const auto finish = [this, db, project, value](const CEnableWalk& walk) {
    for (const auto& [id, given] : walk.values) {
      (void)m_rights->SetProjectRights(db, id, given);
    }
    (void)m_rights->SetProjectRights(db, project, value);
    AfterMatrixChange();
  };
  if (!CSystemViewDisplay::GetServerIds(entry, &cp, &ds)) {
    // An empty walk still leaves the database and the chosen project with the value.
    finish(CEnableWalk{});
    return;
  }
  const bool started = GuiEnvironment().Requests().Run<CEnableWalk>(
      this,
      [frame, cp, ds, db, value, ancestors] {
        CEnableWalk walk;
        // The walk starts with -1 for the top level. For project 7 inside 5, it may get 4 and 5,
        // gives 4 None and 5 the value, then asks for 5 and gives 7 None, which finish replaces
        // with the value.
        std::vector<int64_t> parents = {-1};
        // One request per walked parent: the top level, then each project
        // of the path.
        while (!parents.empty()) {
          const int64_t parent = parents.back();
          parents.pop_back();
          CCoreList list;
          list.UseInt64Values();
          // A failed request ends the walk, and the values gathered so far are still applied.
          if (!frame->EnableProjectOnly(cp, ds, db, parent, 0, &list)) {
            break;
          }
          for (const int64_t child : IdsOf(list)) {
            // Projects on the path stay open, as a stricter ancestor would win over the chosen
            // project. Their neighbours get None.
            const bool onPath = ancestors.count(child) != 0;
            walk.values.emplace_back(child, onPath ? value : kNone);
            if (onPath) {
              parents.push_back(child);
            }
          }
        }
        return walk;
      },
      finish);
  if (!started) {
    finish(CEnableWalk{});
  }
}

void CSetPolicyDialog::SaveAndClose(int result) {
  // Layout, placement and tree are handled once, even if the dialog is closed a second time.
  if (!m_closed) {
    m_closed = true;
    (void)SaveToolBarLayout(kPolicyLayoutKey, kToolBarTitle);
    (void)SaveAdminDialogPlacement(*this, kSetPolicyPlacement);
    (void)m_tree->DeleteAllEntries();
  }
  CAdminResizableDialog::done(result);
}

void CSetPolicyDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  // Repeats the conditions of the OK button, so a call by another way than the button cannot send
  // rights that were not fetched or send them twice.
  if (frame == nullptr || m_group == nullptr || !m_fetched || m_running) {
    return;
  }
  // Same order as in ShowFlags and as the check boxes. The flags go into the record first, because
  // SetGroupRights reads them from there.
  uint8_t* flags[] = {&m_group->requireUserWorkspaces, &m_group->requireExplicitLogIn,
                      &m_group->requireCheckInComments, &m_group->requireChangeSetAssociation,
                      &m_group->allowPasswordChange};
  for (size_t i = 0; i < m_boxes.size(); ++i) {
    *flags[i] = m_boxes[i]->isChecked() ? 1 : 0;
  }
  CAdminDataGroup* group = m_group;
  CUserRightsManager* rights = m_rights.get();
  // Blocks a second OK while the request runs, and UpdateRightsButtons shows this on the button.
  m_running = true;
  UpdateRightsButtons();
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this, [frame, group, rights] { return frame->SetGroupRights(*group, *rights); },
      [this, frame](bool sent) {
        m_running = false;
        // The dialog closes when the server has taken the rights. Otherwise it stays open with its
        // rights in memory, and OK is enabled again after the message.
        if (sent) {
          SaveAndClose(QDialog::Accepted);
          return;
        }
        const QString text = Text(kSetFailedString).replace(QStringLiteral("%s"), ToQString(m_group->name));
        (void)frame->ShowMessage(this, FromQString(text, false), kMbIconError);
        UpdateRightsButtons();
      });
  if (!started) {
    m_running = false;
    UpdateRightsButtons();
  }
}

void CSetPolicyDialog::OnCancel() { SaveAndClose(QDialog::Rejected); }
