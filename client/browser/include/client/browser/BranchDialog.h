#pragma once
// "Branch Project" (4094): the name, description, type and parent of a
// branch made from a label of a project. The project history window runs
// it and creates the branch from its results; the dialog itself sends
// nothing but the loading of the picker's levels. "&Branch" is enabled only
// for a name the data server takes (IsAcceptableBranchName), under a
// parent the user has full access to, and a name equal to the source's
// only under another parent than the source's.
//
// CBranchParentPicker is the parent picker of this dialog and of the
// copy-branch dialog: it offers only projects that may hold a new branch
// (visible, not a branch or branch base, not a workspace, no branch
// above), never the source, each once, at every level and after every
// click. The levels down to the source's parent are loaded on the request
// runner before the picker is built.
//
// Thread safety: GUI thread, except the picker's LoadLevel and the
// opening's loading, which run as the runner's work.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "client/app/ClientNonResizableDialog.h"
#include "client/browser/ProjectSelectControl.h"
#include "foundation/CoreString.h"

class CGroupBox;
class CLabelEntity;
class CProjectEntity;
class CProjectView;
class CStaticField;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// text trimmed of blanks, tabs and line ends is a name the data server
// takes for a new project (IsAcceptableEntityName: not empty, not "." or
// "..", no '/', '\', ':' or control character, at most 259 bytes).
[[nodiscard]] bool IsAcceptableBranchName(const QString& text);
// text trimmed as above, as the dialogs send it.
[[nodiscard]] CCoreString TrimmedBranchName(const QString& text);

class CBranchParentPicker : public CProjectSelectControl {
 public:
  explicit CBranchParentPicker(QWidget* parent);
  ~CBranchParentPicker() override;

  // The project to branch or copy; never offered.
  void SetSource(CProjectEntity* source) { m_source = source; }
  // Called once the picker is built (after the opening's loading).
  void SetFilled(std::function<void()> filled) { m_filled = std::move(filled); }

  // Whether project may hold a new branch.
  [[nodiscard]] static bool IsBranchParentCandidate(const CProjectEntity* project);
  // Builds the picker on the runner's completion: the database entry, the
  // candidate roots and the path down to the source's parent, which is
  // selected. Nothing without an owner view, source or database name.
  void FillPicker();
  // The database entry; null before the picker is built.
  [[nodiscard]] CProjectSelectControlEntry* GetRootEntry() const { return m_root; }
  // The selected entry's project; null for the database entry or none.
  [[nodiscard]] CProjectEntity* GetSelectedProject();
  [[nodiscard]] bool IsRootEntrySelected();

  // A click fills the entry's level with its candidates only.
  bool PopulateChildren(CProjectSelectControlEntry* entry) override;

 private:
  QTreeWidgetItem* AddCandidate(CProjectEntity* project, CProjectSelectControlEntry* parent);
  void FillProjectLevel(CProjectEntity* project);
  void ExpandPathTo(CProjectEntity* project);
  void Build();

  CProjectEntity* m_source = nullptr;
  CProjectSelectControlEntry* m_root = nullptr;
  std::function<void()> m_filled;
};

class CBranchDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4094;
  static constexpr int kSourceFieldId = 3391;
  static constexpr int kLabelFieldId = 3389;
  static constexpr int kNameId = 3387;
  static constexpr int kDescriptionId = 3386;
  static constexpr int kTypeGroupId = 3393;
  static constexpr int kMaintenanceId = 3390;
  static constexpr int kFeatureId = 3388;
  static constexpr int kUnmanagedId = 3394;
  static constexpr int kPlaceholderId = 3392;
  static constexpr int kPickerId = 3484;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1044;

  explicit CBranchDialog(QWidget* parent = nullptr);
  ~CBranchDialog() override;

  // Before the run.
  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetSourceProject(CProjectEntity* project) { m_source = project; }
  void SetLabel(CLabelEntity* label) { m_label = label; }

  // After IDOK.
  [[nodiscard]] const CCoreString& GetBranchName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  // 1 Maintenance, 2 Feature, 0 Unmanaged.
  [[nodiscard]] int32_t GetBranchType() const { return m_type; }
  // Null for the top of the database.
  [[nodiscard]] CProjectEntity* GetParentProject() const { return m_parent; }

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void UpdateOK();

  [[nodiscard]] CBranchParentPicker& Picker() { return *m_picker; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QRadioButton* MaintenanceButton() const { return m_maintenance; }
  [[nodiscard]] QRadioButton* FeatureButton() const { return m_feature; }
  [[nodiscard]] QRadioButton* UnmanagedButton() const { return m_unmanaged; }

 private:
  void DisableControls();

  CStaticField* m_sourceField;
  CStaticField* m_labelField;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  CGroupBox* m_typeGroup;
  QRadioButton* m_maintenance;
  QRadioButton* m_feature;
  QRadioButton* m_unmanaged;
  QListWidget* m_placeholder;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  std::unique_ptr<CBranchParentPicker> m_picker;
  CProjectView* m_view = nullptr;
  CProjectEntity* m_source = nullptr;
  CLabelEntity* m_label = nullptr;
  CCoreString m_name;
  CCoreString m_description;
  int32_t m_type = 1;
  CProjectEntity* m_parent = nullptr;
};
