#pragma once
// The fixed-size dialog "Add Project Tree" (4005): the local folder whose
// whole tree is imported under a project (or at the top of the database),
// the file pattern in Include or Exclude mode, whether empty folders become
// projects, and the associated change set. It only collects and checks
// these; the project view's command imports.
//
// Thread safety: GUI thread only.

#include <memory>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"

class CAssociationControls;
class CChangeSet;
class CProjectEntity;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CAddProjectTreeDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4005;
  static constexpr int kOuterGroupId = 3027;
  static constexpr int kPatternGroupId = 3022;
  static constexpr int kTargetFieldId = 3026;
  static constexpr int kFolderId = 3020;
  static constexpr int kBrowseId = 3019;
  static constexpr int kPatternId = 3023;
  static constexpr int kIncludeId = 3024;
  static constexpr int kExcludeId = 3021;
  static constexpr int kEmptyFoldersId = 3025;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1003;

  explicit CAddProjectTreeDialog(QWidget* parent = nullptr);
  ~CAddProjectTreeDialog() override;

  // Before the run.
  void SetTargetName(CCoreString name) { m_targetName = std::move(name); }
  void SetDefaultFolder(CCoreString folder) { m_defaultFolder = std::move(folder); }
  void SetTargetProject(CProjectEntity* project) { m_targetProject = project; }

  // After IDOK.
  [[nodiscard]] const CCoreString& GetSourceFolder() const { return m_sourceFolder; }
  [[nodiscard]] const CCoreString& GetFilePattern() const { return m_pattern; }
  [[nodiscard]] bool GetIncludeEmptyFolders() const { return m_includeEmptyFolders; }
  [[nodiscard]] bool IsExcludeMode() const { return m_excludeMode; }
  [[nodiscard]] CChangeSet* GetChangeSet() const;

  // The folder, resolved ("." "..", links), is the program's folder or lies
  // inside it; path components compared exactly.
  [[nodiscard]] static bool IsInInstallationFolder(const QString& folder);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnBrowse();
  void OnIncludeClicked();
  void OnExcludeClicked();
  void UpdateControls();

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* BrowseButton() const { return m_browse; }
  [[nodiscard]] QPushButton* SelectButton() const;
  [[nodiscard]] QLineEdit* FolderEdit() const { return m_folderEdit; }
  [[nodiscard]] QLineEdit* PatternEdit() const { return m_patternEdit; }
  [[nodiscard]] QRadioButton* IncludeButton() const { return m_include; }
  [[nodiscard]] QRadioButton* ExcludeButton() const { return m_exclude; }
  [[nodiscard]] QCheckBox* EmptyFoldersBox() const { return m_emptyFolders; }
  [[nodiscard]] CStaticField& TargetField() { return m_targetField; }

 private:
  void LoadPattern();
  void StorePattern(bool include, const QString& pattern);
  void SetAllEnabled(bool enabled);

  CCoreString m_targetName;
  CCoreString m_defaultFolder;
  CProjectEntity* m_targetProject = nullptr;
  CCoreString m_sourceFolder;
  CCoreString m_pattern;
  bool m_includeEmptyFolders = false;
  bool m_excludeMode = false;
  bool m_lastExclude = false;
  std::unique_ptr<CAssociationControls> m_association;
  CGroupBox m_outer;
  CGroupBox m_patternGroup;
  CStaticField m_targetField;
  QLineEdit* m_folderEdit;
  QPushButton* m_browse;
  QLineEdit* m_patternEdit;
  QRadioButton* m_include;
  QRadioButton* m_exclude;
  QCheckBox* m_emptyFolders;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
};
