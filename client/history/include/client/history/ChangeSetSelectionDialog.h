#pragma once
// CChangeSetSelectionDialog ("Select Change Set", template 4028 built in
// code): the change-set tree of the current database without activities,
// the change set of option 19 revealed, and OK (enabled on a change-set
// entry only) and Cancel at the bottom right. OK keeps the change set and
// stores its id as option 19 (placement as option 4); Cancel gives
// nothing and leaves option 19 alone.
//
// Not yet the management window's reduced form: the toolbar and context
// menu of the management commands are left to that window.
//
// Thread safety: GUI thread only; the tree's fill runs on the request
// runner.

#include <memory>

#include "client/app/ClientResizableDialog.h"
#include "platform/gui/CommandTable.h"

class CChangeSet;
class CChangeSetDisplayControl;
class CDataManager;
class QPushButton;

class CChangeSetSelectionDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4028;
  static constexpr int kTreeId = 3064;
  static constexpr int32_t kHelpTopic = 1005;

  explicit CChangeSetSelectionDialog(QWidget* parent, int templateId = kTemplateId);
  ~CChangeSetSelectionDialog() override;

  // REQUIRES: dataManager outlives the dialog.
  void SetDataManager(CDataManager* dataManager) { m_dataManager = dataManager; }
  [[nodiscard]] CChangeSet* GetSelectedChangeSet() const { return m_selected; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;
  // OK only on a change-set entry.
  void EnableControls();
  // The change set of option 19 in the current database; true when the
  // option held an id.
  bool RestoreLastTarget();
  void LayoutDisplay();

 protected:
  // The fill of OnInitDialog: the current database's change sets.
  virtual bool FillTree();
  // The option of the placement: 4.
  [[nodiscard]] virtual int32_t PlacementOption() const;

 public:

  [[nodiscard]] CChangeSetDisplayControl* GetTree() const;
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  // Help (9, topic 1005), which the tree's F1 posts here too.
  [[nodiscard]] CCommandTable& GetCommands() { return m_commands; }

 private:
  class CTree;
  CCommandTable m_commands;
  std::unique_ptr<CTree> m_tree;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  CDataManager* m_dataManager = nullptr;
  CChangeSet* m_selected = nullptr;
};
