#pragma once
// CChangeSetAssociationSelectionDialog (template 4013): the selection
// dialog used to pick the change set to associate with another one. Its
// tree leaves out the associating change set and those already associated
// with it; its caption names the associating change set; its placement is
// option 102.
//
// Thread safety: GUI thread only.

#include "client/history/ChangeSetSelectionDialog.h"

class CChangeSet;

class CChangeSetAssociationSelectionDialog : public CChangeSetSelectionDialog {
  Q_OBJECT

 public:
  static constexpr int kAssociationTemplateId = 4013;
  static constexpr int32_t kAssociationHelpTopic = 1079;
  static constexpr int32_t kAssociationToolBarTitle = 8127;
  static constexpr int kAssociationLayoutKey = 19;

  explicit CChangeSetAssociationSelectionDialog(QWidget* parent);
  ~CChangeSetAssociationSelectionDialog() override;

  // REQUIRES: set before the dialog runs; it outlives the dialog.
  void SetAssociatingChangeSet(CChangeSet* changeSet) { m_associating = changeSet; }

  // The selection dialog's start, then the caption "Select Associated
  // Change Set [name]".
  bool OnInitDialog() override;
  // The selection dialog's, and neither the Delete key nor associations.
  void RestoreLastTarget() override;

 protected:
  [[nodiscard]] CToolBarSpec ToolBarSpec() const override;
  bool FillTree() override;
  [[nodiscard]] int32_t HelpTopic() const override { return kAssociationHelpTopic; }
  [[nodiscard]] int32_t PlacementOption() const override;
  [[nodiscard]] int ContextPopup() const override { return kAssociationSelectionPopup; }
  [[nodiscard]] bool DisablesByKind() const override { return false; }

 private:
  CChangeSet* m_associating = nullptr;
};
