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

  explicit CChangeSetAssociationSelectionDialog(QWidget* parent);
  ~CChangeSetAssociationSelectionDialog() override;

  // REQUIRES: set before the dialog runs; it outlives the dialog.
  void SetAssociatingChangeSet(CChangeSet* changeSet) { m_associating = changeSet; }

  // The selection dialog's start, then the caption "Select Associated
  // Change Set [name]".
  bool OnInitDialog() override;

 protected:
  bool FillTree() override;
  [[nodiscard]] int32_t PlacementOption() const override;

 private:
  CChangeSet* m_associating = nullptr;
};
