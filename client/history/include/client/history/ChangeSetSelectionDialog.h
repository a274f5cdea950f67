#pragma once
// CChangeSetSelectionDialog ("Select Change Set", template 4028 built in
// code): the change-set management window reduced to choosing one change
// set of the current database: no activities, no drag, the change set of
// option 19 revealed, toolbar 7008 and pop-up 5, and OK (enabled on a
// change-set entry only) and Cancel at the bottom right. OK keeps the
// change set and stores its id as option 19 (placement as option 4);
// Cancel gives nothing and leaves option 19 alone. Show Differences is
// never enabled here.
//
// Thread safety: GUI thread only; the tree's fill runs on the request
// runner.

#include "client/history/ChangeSetManagementDialog.h"

class CChangeSet;
class CDataManager;
class QPushButton;

class CChangeSetSelectionDialog : public CChangeSetManagementDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4028;
  static constexpr int32_t kSelectionHelpTopic = 1005;
  static constexpr int32_t kSelectionToolBarTitle = 8145;
  static constexpr int kSelectionLayoutKey = 4;

  explicit CChangeSetSelectionDialog(QWidget* parent, int templateId = kTemplateId);
  ~CChangeSetSelectionDialog() override;

  // REQUIRES: dataManager outlives the dialog.
  void SetDataManager(CDataManager* dataManager) { m_dataManager = dataManager; }
  [[nodiscard]] CChangeSet* GetSelectedChangeSet() const { return m_selected; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnResized() override;
  // OK only on a change-set entry.
  void EnableControls() override;
  // Pop-up 5, its add, edit and delete items disabled by the entry's kind;
  // nothing on empty space.
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  // The change set of option 19 in the current database.
  void RestoreLastTarget() override;
  // Option 20 is the management window's: nothing is stored here.
  void SaveLastTarget() override {}
  void LayoutDisplay() override;

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }
  // Help (9, topic 1005), which the tree's F1 posts here too.
  [[nodiscard]] CCommandTable& GetCommands() { return *Commands(); }

 protected:
  [[nodiscard]] CToolBarSpec ToolBarSpec() const override;
  // The current database's change sets.
  bool FillTree() override;
  [[nodiscard]] QString InitialCaption() const override;
  [[nodiscard]] int32_t HelpTopic() const override { return kSelectionHelpTopic; }
  [[nodiscard]] int32_t PlacementOption() const override;
  void closeEvent(QCloseEvent* event) override;
  // The pop-up of menu 7028 ShowContextMenu shows.
  [[nodiscard]] virtual int ContextPopup() const { return kSelectionPopup; }
  // Whether ShowContextMenu disables the add, edit and delete items.
  [[nodiscard]] virtual bool DisablesByKind() const { return true; }

 private:
  QPushButton* m_ok;
  QPushButton* m_cancel;
  CDataManager* m_dataManager = nullptr;
  CChangeSet* m_selected = nullptr;
};
