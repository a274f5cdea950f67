#pragma once
// "Copy Branch" (4039): copies the branch selected in the project view, up
// through the current time or one of its labels, under a new name, type
// and parent, and selects the copy in the view. The project view's Copy
// Branch command runs it. A workspace is copied as a workspace at the top
// of the database: the picker stays empty and the type buttons off.
//
// The source's labels, the copy (247) and the flags asked again afterwards
// run on the request runner; the controls stay disabled meanwhile and the
// outcome is reported in the completion. A refused name (8660) or a failed
// copy (8203, 8204) leaves the dialog open with its fields.
//
// Thread safety: GUI thread; the works touch only the entities.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientNonResizableDialog.h"
#include "client/browser/BranchDialog.h"
#include "client/browser/HistoryViewControl.h"
#include "client/data/FileHistory.h"
#include "platform/Clock.h"

class CCopyBranchDialog;
class QCheckBox;

// The label list of the copy-branch dialog.
class CCopyBranchHistoryViewControl : public CHistoryViewControl {
  Q_OBJECT

 public:
  CCopyBranchHistoryViewControl() = default;
  ~CCopyBranchHistoryViewControl() override;
};

class CCopyBranchDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4039;
  static constexpr int kSourceFieldId = 3167;
  static constexpr int kNameId = 3162;
  static constexpr int kDescriptionId = 3161;
  static constexpr int kTypeGroupId = 3166;
  static constexpr int kMaintenanceId = 3165;
  static constexpr int kFeatureId = 3163;
  static constexpr int kUnmanagedId = 3169;
  static constexpr int kTimeGroupId = 3164;
  static constexpr int kCurrentTimeId = 3170;
  static constexpr int kPlaceholderId = 3168;
  static constexpr int kPickerId = 3484;
  static constexpr int kListId = 265;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1057;

  explicit CCopyBranchDialog(QWidget* parent = nullptr);
  ~CCopyBranchDialog() override;

  // Before the run.
  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetSourceProject(CProjectEntity* project) { m_source = project; }

  // After IDOK: the copy; null when none was made or found.
  [[nodiscard]] CProjectEntity* GetNewProject() const { return m_newProject; }
  // The point the copy is taken up through.
  [[nodiscard]] QVFileTime GetUpThroughTime() const { return m_time; }
  // False while the labels load or the copy runs.
  [[nodiscard]] bool IsIdle() const { return m_idle; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void UpdateOK();
  void OnUseCurrentTime();
  void OnLabelSelected();
  // The newest label among all rows; now without label rows.
  [[nodiscard]] QVFileTime LatestLabelTime() const;

  [[nodiscard]] CBranchParentPicker& Picker() { return *m_picker; }
  [[nodiscard]] CCopyBranchHistoryViewControl& List() { return m_list; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QCheckBox* CurrentTimeBox() const { return m_currentTime; }
  [[nodiscard]] QRadioButton* MaintenanceButton() const { return m_maintenance; }
  [[nodiscard]] QRadioButton* FeatureButton() const { return m_feature; }
  [[nodiscard]] QRadioButton* UnmanagedButton() const { return m_unmanaged; }

 private:
  void FillLabelList();
  void SetControlsEnabled(bool enabled);
  // Enables the controls again after a refusal or failure.
  void Resume();
  [[nodiscard]] int32_t ChosenType() const;

  CStaticField* m_sourceField;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  CGroupBox* m_typeGroup;
  QRadioButton* m_maintenance;
  QRadioButton* m_feature;
  QRadioButton* m_unmanaged;
  CGroupBox* m_timeGroup;
  QCheckBox* m_currentTime;
  QListWidget* m_placeholder;
  QWidget* m_listHost;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  std::unique_ptr<CBranchParentPicker> m_picker;
  CCopyBranchHistoryViewControl m_list;
  std::vector<std::unique_ptr<CFileHistoryElementLabel>> m_labels;
  CProjectView* m_view = nullptr;
  CProjectEntity* m_source = nullptr;
  CProjectEntity* m_newProject = nullptr;
  QVFileTime m_time;
  bool m_idle = true;
  bool m_hasLabels = false;
};
