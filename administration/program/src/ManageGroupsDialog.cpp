#include "administration/program/ManageGroupsDialog.h"

#include <QContextMenuEvent>
#include <algorithm>

#include "AdminRecordList.h"
#include "administration/program/AddGroupDialog.h"
#include "administration/program/AdminDialogPlacement.h"
#include "administration/program/AdministratorPictures.h"
#include "administration/program/CopyGroupDialog.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SetPolicyDialog.h"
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

constexpr int32_t kDeleteQuestion = 6274;
constexpr int32_t kDeleteFailed = 6275;
constexpr uint32_t kTypeYesNoErrorNo = kMbYesNo | kMbIconError | kMbDefButton2;  // 276

CCoreString Formatted(int32_t id, const CCoreString& argument) {
  CCoreString format;
  (void)format.LoadString(id);
  return FromQString(ToQString(format).replace(QStringLiteral("%s"), ToQString(argument)), false);
}

// The description on one line: carriage returns removed, line feeds
// turned into blanks.
CCoreString OneLine(const CCoreString& text) {
  QString line = ToQString(text);
  line.remove(QLatin1Char('\r'));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return FromQString(line, false);
}

struct CLoadedGroups {
  std::shared_ptr<CCoreList> groups = NewRecordList();
};

}  // namespace

// --- the list ----------------------------------------------------------------------------------

bool CManageGroupsDisplay::SetupColumns() {
  return AddColumnFromResource(6131, 0) && AddColumnFromResource(6130, 0) && AddColumnFromResource(6132, 2) &&
         AddColumnFromResource(6129, 1);
}

bool CManageGroupsDisplay::SetupImages() {
  (void)EnsureUserGroupPictures();
  return LoadBitmapIntoImageList(kGroupsListPicture, GetRowImages(), 16);
}

bool CManageGroupsDisplay::OnDeleteKey() {
  m_dialog->OnListDeleteKey();
  return true;
}

bool CManageGroupsDisplay::OnActivate() {
  m_dialog->OnListDoubleClick();
  return true;
}

bool CManageGroupsDisplay::OnContextMenu() {
  m_dialog->OnListRightClick(GuiEnvironment().Cursor().Pos());
  return true;
}

bool CManageGroupsDisplay::OnSelectionChanged() {
  m_dialog->OnListSelectionChanged();
  return true;
}

bool CManageGroupsDisplay::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key == Qt::Key_F5 && modifiers == Qt::NoModifier) {
    m_dialog->Reload();
    return true;
  }
  return CColumnViewControl::OnKeyDown(key, modifiers);
}

// --- the dialog --------------------------------------------------------------------------------

CManageGroupsDialog::CManageGroupsDialog(CMainFrame* frame, QWidget* parent)
    : CManageGroupsDialog(frame, parent, CListSetup{}) {}

CManageGroupsDialog::CManageGroupsDialog(CMainFrame* frame, QWidget* parent, const CListSetup& setup)
    : CAdminResizableDialog(parent, setup.templateId), m_setup(setup) {
  setObjectName(QStringLiteral("CManageGroupsDialog"));
  setWindowTitle(QString::fromUtf8(setup.caption));
  SetFrame(frame);
  (void)EnsureUserGroupPictures();
  m_list = new CManageGroupsDisplay(this);
  m_listHost = new QWidget(this);
  (void)m_list->CreateInParentDefault(m_listHost);
  resize(560, 360);
}

CManageGroupsDialog::~CManageGroupsDialog() = default;

bool CManageGroupsDialog::OnInitDialog() {
  if (!CAdminResizableDialog::OnInitDialog()) {
    return false;
  }
  setWindowIcon(AdministratorFrameIcon());
  AddCommands();
  (void)CreateToolBar(m_setup.toolBarTitle, kGroupsToolBar, kGroupsToolBarNormal, kGroupsToolBarHot,
                      kGroupsToolBarDisabled, kBarPositionTop, 16);
  for (const int id :
       {kCommandAddGroup, kCommandEditGroup, kCommandSetGroupPolicy, kCommandCopyGroup, kCommandDeleteGroup}) {
    (void)SetToolbarButtonCaption(id);
  }
  Reload();
  (void)RestoreToolBarLayout(m_setup.layoutKey, m_setup.toolBarTitle);
  (void)RestoreAdminDialogPlacement(*this, m_setup.placement);
  LayoutList();
  UpdateCommandStates();
  return true;
}

void CManageGroupsDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  const auto current = [this] { return CCommandState{CurrentGroup() != nullptr, false}; };
  table->Add(kCommandAddGroup, [this] { OnAddGroup(); }, {}, kCommandAddGroup);
  table->Add(kCommandEditGroup, [this] { OnEditGroup(); }, current, kCommandEditGroup);
  table->Add(kCommandSetGroupPolicy, [this] { OnSetGroupPolicy(); }, current, kCommandSetGroupPolicy);
  table->Add(kCommandCopyGroup, [this] { OnCopyGroup(); }, current, kCommandCopyGroup);
  table->Add(kCommandDeleteGroup, [this] { OnDeleteGroup(); }, current, kCommandDeleteGroup);
  table->Add(kHelpCommandId, [this] { (void)ShowHelp(m_setup.helpTopic); });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
  CCommandResources::RegisterToolBar(kGroupsToolBar, {kCommandAddGroup, kCommandEditGroup, kCommandSetGroupPolicy,
                                                      kCommandCopyGroup, kCommandDeleteGroup});
}

void CManageGroupsDialog::LayoutList() {
  if (m_list == nullptr) {
    return;
  }
  const CPixelRect layout = GetLayoutRect();
  const int top = layout.top + kEdgeGap;
  const int bottom = layout.bottom - kEdgeGap - m_setup.listBottomGap;
  m_listHost->setGeometry(layout.left + kEdgeGap, top, std::max(0, layout.Width() - 2 * kEdgeGap),
                          std::max(0, bottom - top));
  m_list->setGeometry(0, 0, m_listHost->width(), m_listHost->height());
  m_list->update();
}

void CManageGroupsDialog::SaveAndEmpty() {
  if (m_closed) {
    return;
  }
  m_closed = true;
  (void)SaveToolBarLayout(m_setup.layoutKey, m_setup.toolBarTitle);
  (void)SaveAdminDialogPlacement(*this, m_setup.placement);
  (void)m_list->ResetContents();
  m_groups.clear();
}

void CManageGroupsDialog::OnCancel() {
  SaveAndEmpty();
  CAdminResizableDialog::OnCancel();
}

void CManageGroupsDialog::Reload(std::function<void()> after) {
  (void)m_list->ResetContents();
  m_groups.clear();
  CMainFrame* frame = GetFrame();
  const bool started = frame != nullptr && GuiEnvironment().Requests().Run<CLoadedGroups>(
                                               this,
                                               [frame] {
                                                 CLoadedGroups loaded;
                                                 (void)frame->GetGroups(loaded.groups.get());
                                                 return loaded;
                                               },
                                               [this, after](CLoadedGroups loaded) {
                                                 // A failed list keeps the groups read before the fault.
                                                 SetRecords(*loaded.groups);
                                                 OnLoaded();
                                                 if (after) {
                                                   after();
                                                 }
                                               });
  if (!started && after) {
    after();
  }
}

void CManageGroupsDialog::SetRecords(CCoreList& groups) {
  for (void* p = groups.IterFirst(); p != nullptr; p = groups.IterNext()) {
    std::unique_ptr<CAdminDataGroup> group(static_cast<CAdminDataGroup*>(p));
    const int64_t key = group->groupId;
    m_groups[key] = std::move(group);
  }
  groups.IterEnd();
  groups.RemoveAll();
  RebuildFromMap();
}

void CManageGroupsDialog::RebuildFromMap() {
  (void)m_list->ResetContents();
  for (const auto& [id, group] : m_groups) {
    AddRow(*group);
  }
  UpdateCommandStates();
  (void)m_list->SortRows();
  FitColumns();
}

void CManageGroupsDialog::FitColumns() {
  for (int32_t column = 0; column < m_list->GetColumnCount(); ++column) {
    if (column == 1) {
      (void)m_list->SetColumnWidth(column, kDescriptionWidth);
    } else {
      (void)m_list->AutoSizeColumn(column);
    }
  }
  m_list->update();
}

void CManageGroupsDialog::WriteRow(CManageGroupsDisplayEntry& row, const CAdminDataGroup& group) const {
  row.m_groupId = group.groupId;
  row.m_image = group.userCount == 0 ? 1 : 2;
  (void)row.SetColumnText(0, group.name);
  (void)row.SetColumnText(1, OneLine(group.description));
  (void)row.SetColumnText(2, FormatNumberWithSeparators(group.userCount));
  (void)row.SetColumnText(3, FormatFileTimeText(group.creationTime, false, false));
}

void CManageGroupsDialog::AddRow(const CAdminDataGroup& group) {
  auto row = std::make_unique<CManageGroupsDisplayEntry>();
  WriteRow(*row, group);
  (void)m_list->AddEntry(std::move(row));
}

const CAdminDataGroup* CManageGroupsDialog::FindGroup(int32_t groupId) const {
  const auto found = m_groups.find(groupId);
  return found == m_groups.end() ? nullptr : found->second.get();
}

CManageGroupsDisplayEntry* CManageGroupsDialog::FindRow(int32_t groupId) const {
  for (int32_t i = 0; CColumnViewControlEntry* entry = m_list->GetEntry(i); ++i) {
    auto* row = static_cast<CManageGroupsDisplayEntry*>(entry);
    if (row->m_groupId == groupId) {
      return row;
    }
  }
  return nullptr;
}

CManageGroupsDisplayEntry* CManageGroupsDialog::CurrentRow() const {
  return static_cast<CManageGroupsDisplayEntry*>(m_list->GetFirstSelected());
}

CAdminDataGroup* CManageGroupsDialog::CurrentGroup() const {
  const CManageGroupsDisplayEntry* row = CurrentRow();
  if (row == nullptr || row->m_groupId == -1) {
    return nullptr;
  }
  const auto found = m_groups.find(row->m_groupId);
  return found == m_groups.end() ? nullptr : found->second.get();
}

void CManageGroupsDialog::SelectGroupRow(int32_t groupId) {
  if (CManageGroupsDisplayEntry* row = FindRow(groupId)) {
    (void)m_list->SelectById(row->m_id);
    m_list->update();
  }
}

void CManageGroupsDialog::UpdateCommandStates() {
  if (CCommandTable* table = GetCommandTarget()) {
    table->UpdateAll();
  }
}

void CManageGroupsDialog::OnListDoubleClick() {
  OnEditGroup();
  UpdateCommandStates();
}

void CManageGroupsDialog::OnListRightClick(const QPoint& global) {
  CMainFrame* frame = GetFrame();
  CCommandTable* table = GetCommandTarget();
  if (frame == nullptr || table == nullptr) {
    return;
  }
  frame->TrackCommandPopup(kManageGroupsPopup, global, this, *table);
  UpdateCommandStates();
}

void CManageGroupsDialog::contextMenuEvent(QContextMenuEvent* event) {
  OnListRightClick(event->globalPos());
  event->accept();
}

// --- commands ----------------------------------------------------------------------------------

void CManageGroupsDialog::OnAddGroup() {
  CAddGroupDialog dialog(this, CAddGroupDialog::kAddCaption);
  dialog.SetFrame(GetFrame());
  dialog.SetAdding(true);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    UpdateCommandStates();
    return;
  }
  auto group = std::make_unique<CAdminDataGroup>();
  group->groupId = dialog.GetNewGroupId();
  group->name = dialog.GetGroupName();
  group->description = dialog.GetDescription();
  const int32_t id = group->groupId;
  AddRow(*group);
  m_groups[id] = std::move(group);
  (void)m_list->SortRows();
  if (id != -1) {
    (void)m_list->ClearSelection();
    SelectGroupRow(id);
  }
  FitColumns();
  UpdateCommandStates();
}

void CManageGroupsDialog::OnEditGroup() {
  CAdminDataGroup* group = CurrentGroup();
  CManageGroupsDisplayEntry* row = CurrentRow();
  if (group == nullptr || row == nullptr) {
    return;
  }
  CAddGroupDialog dialog(this, CAddGroupDialog::kEditCaption);
  dialog.SetFrame(GetFrame());
  dialog.SetAdding(false);
  dialog.SetRecord(group);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return;
  }
  (void)row->SetColumnText(0, group->name);
  (void)row->SetColumnText(1, OneLine(group->description));
  FitColumns();
  (void)m_list->SortRows();
  UpdateCommandStates();
}

void CManageGroupsDialog::OnCopyGroup() {
  const CAdminDataGroup* group = CurrentGroup();
  if (group == nullptr) {
    return;
  }
  const int32_t sourceId = group->groupId;
  CCopyGroupDialog dialog(this);
  dialog.SetFrame(GetFrame());
  dialog.SetSource(group);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return;
  }
  Reload([this, sourceId] {
    SelectGroupRow(sourceId);
    (void)m_list->SortRows();
    UpdateCommandStates();
  });
}

void CManageGroupsDialog::OnSetGroupPolicy() {
  CAdminDataGroup* group = CurrentGroup();
  CManageGroupsDisplayEntry* row = CurrentRow();
  if (group == nullptr || row == nullptr) {
    return;
  }
  CSetPolicyDialog dialog(GetFrame(), this, group);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != QDialog::Accepted) {
    return;
  }
  (void)row->SetColumnText(0, group->name);
  (void)row->SetColumnText(1, OneLine(group->description));
  m_list->update();
  UpdateCommandStates();
}

void CManageGroupsDialog::OnDeleteGroup() {
  CMainFrame* frame = GetFrame();
  const CAdminDataGroup* group = CurrentGroup();
  if (frame == nullptr || group == nullptr) {
    return;
  }
  const int32_t groupId = group->groupId;
  const CCoreString name = group->name;
  if (frame->ShowMessage(this, Formatted(kDeleteQuestion, name), kTypeYesNoErrorNo) != kIdYes) {
    return;
  }
  (void)GuiEnvironment().Requests().Run<bool>(
      this, [frame, groupId] { return frame->DeleteGroup(groupId); },
      [this, frame, groupId, name](bool deleted) {
        if (deleted && m_groups.erase(groupId) != 0) {
          RebuildFromMap();
          UpdateCommandStates();
          (void)m_list->SortRows();
          return;
        }
        (void)frame->ShowMessage(this, Formatted(kDeleteFailed, name), kMbIconError);
        (void)m_list->SortRows();
      });
}

void InstallManageGroupsCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageGroups, [owner] {
    CManageGroupsDialog dialog(owner, owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
  });
}
