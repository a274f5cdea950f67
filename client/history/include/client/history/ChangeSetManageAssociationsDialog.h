#pragma once
// CChangeSetManageAssociationsDialog ("Change Set Associations", template
// 4014): the change sets associated with one managed change set, each
// below its database and category path, with Add Association (the
// association selection dialog, then 232), Delete (8230, then 233) and
// Properties on toolbar 7006 and pop-up 24. Changed tells the opener to
// refresh its own tree. It is a window of the management family: the
// management window's tree, placement, toolbar and command handling with
// its own commands, fill and rules; its placement is option 101.
//
// Thread safety: GUI thread only; requests run on the request runner.

#include "client/history/ChangeSetManagementDialog.h"

class CChangeSet;

class CChangeSetManageAssociationsDialog : public CChangeSetManagementDialog {
  Q_OBJECT

 public:
  static constexpr int kAssociationsTemplateId = 4014;
  static constexpr int kCommandAddAssociation = 6031;
  static constexpr int kAssociationsPopup = 24;
  static constexpr int32_t kAssociationsHelpTopic = 1075;
  static constexpr int32_t kAssociationsToolBarTitle = 8135;
  static constexpr int kAssociationsLayoutKey = 18;

  explicit CChangeSetManageAssociationsDialog(QWidget* parent);
  ~CChangeSetManageAssociationsDialog() override;

  // REQUIRES: set before the dialog runs; owned by its database.
  void SetManagedChangeSet(CChangeSet* changeSet) { m_managed = changeSet; }
  [[nodiscard]] CChangeSet* GetManagedChangeSet() const { return m_managed; }
  // Whether an association was added or deleted, or the tree refreshed.
  [[nodiscard]] bool IsChanged() const { return m_changed; }

  void OnResized() override;
  void LayoutDisplay() override;
  // Asks 8230, removes the entry and then the association on the server
  // (its category entry with it when emptied); a refused delete refreshes
  // the tree. Changed is set once asked. False when nothing was started.
  bool DeleteEntry(CChangeSetDisplayControlEntry* entry) override;
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  // A double-click opens nothing here.
  bool OpenEntry(CChangeSetDisplayControlEntry* /*entry*/) override { return false; }
  // The change sets reloaded, the managed one found again by id (gone: the
  // "no data" text) and the tree filled again; Changed set.
  bool RefreshDisplay() override;
  void RestoreLastTarget() override;
  void SaveLastTarget() override {}

  // Runs the association selection dialog and associates its change set
  // (232); 8098 when refused. False when nothing was started.
  bool AddAssociation();

 protected:
  void AddCommands() override;
  [[nodiscard]] CToolBarSpec ToolBarSpec() const override;
  bool FillTree() override;
  [[nodiscard]] QString InitialCaption() const override;
  [[nodiscard]] int32_t HelpTopic() const override { return kAssociationsHelpTopic; }
  [[nodiscard]] int32_t PlacementOption() const override;

 private:
  [[nodiscard]] bool IsDialogReady() const { return IsReady(); }
  void ShowNoData();

  CChangeSet* m_managed = nullptr;
  bool m_changed = false;
};
