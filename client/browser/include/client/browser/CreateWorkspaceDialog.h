#pragma once
// "Create Workspace" (4044): makes a workspace (a private branch, type 3)
// of the branch selected in the project view, from one of its labels or
// from now, and shows it at the top of the view. The project view's Create
// Workspace command runs it. "Create &Workspace" needs a name the data
// server takes that is neither the parent's nor that of a workspace at the
// top of the database (ignoring case), and one label row or "Use &Current
// Time". A parent without labels is told (8500) and the dialog closes.
//
// The labels and the creation (249) run on the request runner; the
// controls stay disabled meanwhile. A failure (8211, 8212) leaves the
// dialog open with its fields. The placement is kept in option 79.
//
// Thread safety: GUI thread; the works touch only the entities.

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/HistoryViewControl.h"
#include "client/data/FileHistory.h"

class CProjectEntity;
class CProjectView;
class CStaticField;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The label list of the create-workspace dialog.
class CCreateWorkspaceHistoryViewControl : public CHistoryViewControl {
  Q_OBJECT

 public:
  CCreateWorkspaceHistoryViewControl() = default;
  ~CCreateWorkspaceHistoryViewControl() override;
};

class CCreateWorkspaceDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4044;
  static constexpr int kParentFieldId = 3182;
  static constexpr int kNameId = 3185;
  static constexpr int kDescriptionId = 3184;
  static constexpr int kCurrentTimeId = 3183;
  static constexpr int kListId = 265;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1038;

  explicit CCreateWorkspaceDialog(QWidget* parent = nullptr);
  ~CCreateWorkspaceDialog() override;

  // Before the run.
  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetParentBranch(CProjectEntity* project) { m_parent = project; }

  // After IDOK: the new workspace; null when none was made.
  [[nodiscard]] CProjectEntity* GetNewWorkspace() const { return m_workspace; }
  [[nodiscard]] bool IsIdle() const { return m_idle; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void UpdateOK();
  [[nodiscard]] bool IsNameValid() const;

  [[nodiscard]] CCreateWorkspaceHistoryViewControl& List() { return m_list; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QCheckBox* CurrentTimeBox() const { return m_currentTime; }

 protected:
  void OnResized() override;
  void SaveWindowPlacement() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FillLabelList();
  void SetControlsEnabled(bool enabled);
  [[nodiscard]] CLabelEntity* SelectedLabel() const;

  CStaticField* m_parentField;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QCheckBox* m_currentTime;
  QWidget* m_listHost;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCreateWorkspaceHistoryViewControl m_list;
  std::vector<std::unique_ptr<CFileHistoryElementLabel>> m_labels;
  CProjectView* m_view = nullptr;
  CProjectEntity* m_parent = nullptr;
  CProjectEntity* m_workspace = nullptr;
  bool m_idle = true;
};
