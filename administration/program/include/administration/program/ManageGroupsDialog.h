#pragma once
// CManageGroupsDialog: the list of the system's security groups, from
// which the administrator adds, edits, copies and deletes groups and sets
// their policy (toolbar 5004, pop-up "ManageGroupsPopup" of menu 5009, the
// list's Delete and F5 keys). The frame's Manage Security Groups command
// opens it under the user-information editing lock; CSelectGroupDialog
// derives from it. CManageGroupsDisplay is its single-selection list, one
// CManageGroupsDisplayEntry per group.
//
// Thread safety: GUI thread only; requests run on the frame's request
// thread.

#include <QPoint>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/program/AdminResizableDialog.h"
#include "administration/program/UserGroupCommands.h"
#include "gui/ColumnViewControl.h"
#include "gui/ColumnViewControlEntry.h"

class CCommandTable;
class CManageGroupsDialog;
class QContextMenuEvent;

class CManageGroupsDisplayEntry : public CColumnViewControlEntry {
 public:
  int32_t m_groupId = -1;
};

class CManageGroupsDisplay : public CColumnViewControl {
  Q_OBJECT

 public:
  explicit CManageGroupsDisplay(CManageGroupsDialog* owner) : m_dialog(owner) {}

  // Name, Description, Number Users, Creation Date.
  bool SetupColumns() override;
  // Picture 1011: without users, with users.
  bool SetupImages() override;
  bool OnDeleteKey() override;
  bool OnActivate() override;
  bool OnContextMenu() override;
  bool OnSelectionChanged() override;
  // F5 reloads the list.
  bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers) override;

 private:
  CManageGroupsDialog* m_dialog;
};

class CManageGroupsDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3025;
  static constexpr int32_t kDescriptionWidth = 175;

  explicit CManageGroupsDialog(CMainFrame* frame, QWidget* parent = nullptr);
  ~CManageGroupsDialog() override;

  // Empties list and map, then fetches the groups; a failed request shows
  // the groups read before the fault. after, when given, runs once the
  // rows are in.
  void Reload(std::function<void()> after = {});
  // Adds the given records as a load would (takes them over).
  void SetRecords(CCoreList& groups);

  // --- commands ----------------------------------------------------------------------------
  void OnAddGroup();
  void OnEditGroup();
  void OnCopyGroup();
  void OnDeleteGroup();
  void OnSetGroupPolicy();

  // --- the list's hooks --------------------------------------------------------------------
  virtual void OnListDeleteKey() { OnDeleteGroup(); }
  virtual void OnListSelectionChanged() { UpdateCommandStates(); }
  virtual void OnListDoubleClick();
  virtual void OnListRightClick(const QPoint& global);
  virtual void UpdateCommandStates();
  // Places the list below the toolbar, 12 px from the layout's top and
  // bottom (less the room kept below it).
  virtual void LayoutList();

  [[nodiscard]] CManageGroupsDisplay& List() { return *m_list; }
  [[nodiscard]] CCommandTable* Commands() const { return GetCommandTarget(); }
  [[nodiscard]] const CAdminDataGroup* FindGroup(int32_t groupId) const;
  [[nodiscard]] CManageGroupsDisplayEntry* FindRow(int32_t groupId) const;
  // The selected row; null when none.
  [[nodiscard]] CManageGroupsDisplayEntry* CurrentRow() const;
  // The current group's record; null when none is current.
  [[nodiscard]] CAdminDataGroup* CurrentGroup() const;

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnResized() override { LayoutList(); }

 protected:
  struct CListSetup {
    int templateId = kTemplateId;
    const char* caption = "Manage Security Groups";
    int toolBarTitle = 6133;
    int32_t layoutKey = kGroupsLayoutKey;
    int32_t placement = kManageGroupsPlacement;
    int32_t helpTopic = 1020;
    int listBottomGap = 0;
  };
  CManageGroupsDialog(CMainFrame* frame, QWidget* parent, const CListSetup& setup);

  virtual void OnLoaded() {}
  void SaveAndEmpty();
  [[nodiscard]] bool HasRows() const { return m_list->GetRowCount() > 0; }
  void SelectGroupRow(int32_t groupId);
  [[nodiscard]] const CListSetup& Setup() const { return m_setup; }
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void AddCommands();
  void AddRow(const CAdminDataGroup& group);
  void RebuildFromMap();
  void WriteRow(CManageGroupsDisplayEntry& row, const CAdminDataGroup& group) const;
  void FitColumns();

  CListSetup m_setup;
  QWidget* m_listHost = nullptr;
  CManageGroupsDisplay* m_list = nullptr;
  std::map<int64_t, std::unique_ptr<CAdminDataGroup>> m_groups;
  bool m_closed = false;
};

// Command 4024 of frame opens Manage Security Groups (under the editing
// lock).
void InstallManageGroupsCommand(CMainFrame& frame);
