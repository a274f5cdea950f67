#pragma once
// "Complete Merge" (4038): shows a merge in progress and lets the user
// commit the merged content (with a merge label, its description, a merge
// description and, where the target asks for one, an associated change set
// or work item) or cancel the merge, and whether the staged files are to be
// deleted afterwards. The project view's Complete Merge command fills it,
// runs it modally and reads it after it closed.
//
// Committing is offered only when the content is staged and no conflict is
// open; the dialog reads both from the source's merge in progress (its
// control file, on the local disk) when it opens.
//
// Thread safety: GUI thread only.

#include <QString>
#include <cstdint>
#include <memory>

#include "client/app/ClientNonResizableDialog.h"

class CAssociationControls;
class CChangeSet;
class CGroupBox;
class CProjectEntity;
class CStaticField;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class CCompleteMergeDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4038;
  static constexpr int kSourceId = 3156;
  static constexpr int kTargetId = 3157;
  static constexpr int kFolderId = 3150;
  static constexpr int kOperationGroupId = 3155;
  static constexpr int kCommitId = 3147;
  static constexpr int kCancelMergeId = 3146;
  static constexpr int kDeleteStagedId = 3148;
  static constexpr int kLabelGroupId = 3154;
  static constexpr int kLabelNameId = 3152;
  static constexpr int kLabelDescriptionId = 3151;
  static constexpr int kDescriptionGroupId = 3153;
  static constexpr int kMergeDescriptionId = 3149;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1056;
  static constexpr int32_t kOperationCommit = 0;
  static constexpr int32_t kOperationCancel = 1;

  CCompleteMergeDialog();
  ~CCompleteMergeDialog() override;

  // Empties the texts, clears the projects and flags; commit, delete set.
  void ResetCompletion();
  void SetSourceProject(CProjectEntity* project) { m_source = project; }
  void SetTargetProject(CProjectEntity* project) { m_target = project; }

  // After IDOK.
  [[nodiscard]] int32_t GetOperation() const { return m_operation; }
  [[nodiscard]] const QString& GetLabelName() const { return m_labelName; }
  [[nodiscard]] const QString& GetLabelDescription() const { return m_labelDescription; }
  [[nodiscard]] const QString& GetMergeDescription() const { return m_mergeDescription; }
  [[nodiscard]] bool ShouldDeleteStagedFiles() const { return m_deleteStaged; }
  [[nodiscard]] bool IsAssociationChosen() const { return m_associationChosen; }
  [[nodiscard]] CChangeSet* GetChangeSet() const;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void UpdateControls();

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QRadioButton* CommitButton() const { return m_commit; }
  [[nodiscard]] QRadioButton* CancelMergeButton() const { return m_cancelMerge; }
  [[nodiscard]] QCheckBox* DeleteStagedBox() const { return m_deleteBox; }
  [[nodiscard]] QLineEdit* LabelNameEdit() const { return m_labelNameEdit; }
  [[nodiscard]] QPlainTextEdit* MergeDescriptionEdit() const { return m_mergeDescriptionEdit; }
  [[nodiscard]] QPushButton* SelectButton() const;

 private:
  void SetControlsEnabled(bool enabled);
  [[nodiscard]] bool IsCommentRequired() const;

  std::unique_ptr<CAssociationControls> m_association;
  CStaticField* m_sourceField;
  CStaticField* m_targetField;
  CStaticField* m_folderField;
  CGroupBox* m_operationGroup;
  QRadioButton* m_commit;
  QRadioButton* m_cancelMerge;
  QCheckBox* m_deleteBox;
  CGroupBox* m_labelGroup;
  QLineEdit* m_labelNameEdit;
  QPlainTextEdit* m_labelDescriptionEdit;
  CGroupBox* m_descriptionGroup;
  QPlainTextEdit* m_mergeDescriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_close;
  QPushButton* m_help;
  QString m_labelName;
  QString m_labelDescription;
  QString m_mergeDescription;
  CProjectEntity* m_source = nullptr;
  CProjectEntity* m_target = nullptr;
  bool m_deleteStaged = true;
  int32_t m_operation = kOperationCommit;
  bool m_associationChosen = false;
  bool m_conflictsResolved = false;
  bool m_contentStaged = false;
};
