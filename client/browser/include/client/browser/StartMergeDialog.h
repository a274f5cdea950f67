#pragma once
// "Start Merge" (4119): shows a branch and its base, lets the user choose
// the direction (the branch into its base, or the base's changes into the
// branch), the label of the source side the merge takes and the staging
// folder the merged content goes into. It checks the folder (free of other
// merges, and passing the staging-folder rule), confirms a rebase and the
// overwriting of an earlier staging folder, and returns the choices. The
// project view's Start Merge command runs it.
//
// The projects' labels and merge times load on the request runner when
// the dialog opens; the rows are made from what was fetched.
//
// Thread safety: GUI thread only.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/HistoryViewControl.h"
#include "client/data/FileHistory.h"
#include "platform/Clock.h"

class CClientDataManager;
class CGroupBox;
class CLabelEntity;
class CProjectEntity;
class CProjectView;
class CStaticField;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The label list of the start-merge dialog.
class CStartMergeHistoryViewControl : public CHistoryViewControl {
  Q_OBJECT

 public:
  CStartMergeHistoryViewControl() = default;
  ~CStartMergeHistoryViewControl() override;
};

class CStartMergeDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4119;
  static constexpr int kInformationGroupId = 3477;
  static constexpr int kBranchFieldId = 3474;
  static constexpr int kBaseFieldId = 3469;
  static constexpr int kDirectionGroupId = 3476;
  static constexpr int kCommitId = 3471;
  static constexpr int kRebaseId = 3478;
  static constexpr int kListCaptionId = 3472;
  static constexpr int kPlaceholderId = 3473;
  static constexpr int kStagingGroupId = 3480;
  static constexpr int kStagingEditId = 3479;
  static constexpr int kBrowseId = 3470;
  static constexpr int kMergeId = 3475;
  static constexpr int kHelpId = 9;
  static constexpr int kListId = 265;
  static constexpr int32_t kHelpTopic = 1069;
  static constexpr int32_t kPlacementOption = 157;

  explicit CStartMergeDialog(QWidget* parent);
  ~CStartMergeDialog() override;

  // Clears the projects, the label and the folder; direction 1.
  void ResetMergeChoice();
  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetDataManager(CClientDataManager* manager) { m_manager = manager; }
  [[nodiscard]] CClientDataManager* GetDataManager() const override { return m_manager; }
  // The branch; the base is both the shown base and the target.
  void SetProjects(CProjectEntity* branch, CProjectEntity* base);

  // After IDOK.
  [[nodiscard]] CLabelEntity* GetChosenLabel() const { return m_label; }
  [[nodiscard]] const QString& GetStagingFolder() const { return m_folder; }
  // 1: the branch goes into its base; 0: the base's changes into the branch.
  [[nodiscard]] int32_t GetDirection() const { return m_direction; }
  [[nodiscard]] CProjectEntity* GetSourceProject() const { return m_source; }
  [[nodiscard]] CProjectEntity* GetTargetProject() const { return m_target; }
  // False while the labels load or the choice is checked.
  [[nodiscard]] bool IsIdle() const { return m_idle; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnResized() override;
  void UpdateButtons();
  void OnDirectionClicked();
  void OnBrowse();

  [[nodiscard]] CStartMergeHistoryViewControl& List() { return m_list; }
  [[nodiscard]] QPushButton* MergeButton() const { return m_merge; }
  [[nodiscard]] QRadioButton* CommitButton() const { return m_commit; }
  [[nodiscard]] QRadioButton* RebaseButton() const { return m_rebase; }
  [[nodiscard]] QLineEdit* FolderEdit() const { return m_folderEdit; }
  [[nodiscard]] QString ListCaption() const;

 private:
  // What the opening fetched of one side.
  struct CSide {
    CProjectEntity* project = nullptr;
    std::vector<CLabelEntity*> labels;
    int64_t creationLabelId = -1;
    QVFileTime since = 0;
  };
  void OnLoaded(bool loaded);
  [[nodiscard]] int32_t CountNewLabels(const CSide& side) const;
  bool LoadLabels();
  void SwapSides();
  void SetControlsEnabled(bool enabled);
  void ValidateChoice();
  void ResumeAfterRefusal();
  int Say(int32_t id, std::initializer_list<QString> arguments, uint32_t type);
  void SaveWindowPlacement() override;

  CGroupBox* m_informationGroup;
  CStaticField* m_branchField;
  CStaticField* m_baseField;
  CGroupBox* m_directionGroup;
  QRadioButton* m_commit;
  QRadioButton* m_rebase;
  CStaticField* m_listCaption;
  QWidget* m_listHost;
  CGroupBox* m_stagingGroup;
  QWidget* m_stagingLabel;
  QLineEdit* m_folderEdit;
  QPushButton* m_browse;
  QPushButton* m_merge;
  QPushButton* m_close;
  QPushButton* m_help;
  CStartMergeHistoryViewControl m_list;
  std::vector<std::unique_ptr<CFileHistoryElementLabel>> m_elements;
  CProjectView* m_view = nullptr;
  CClientDataManager* m_manager = nullptr;
  CProjectEntity* m_source = nullptr;
  CProjectEntity* m_displayBase = nullptr;
  CProjectEntity* m_target = nullptr;
  CLabelEntity* m_label = nullptr;
  QString m_folder;
  CSide m_sourceSide;
  CSide m_targetSide;
  bool m_onlyRebase = false;
  bool m_onlyCommit = false;
  int32_t m_direction = 1;
  bool m_idle = true;
};
