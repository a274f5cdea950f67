#pragma once
// "Create Project" (4043): the name and description of a new project and,
// where the database wants it, the change set the creation is associated
// with. "&Create" stays disabled while the name, trimmed of blanks, tabs
// and line ends, is one the data server refuses (CEntityNameRule). The
// project view runs it and creates the project from the trimmed name.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CAssociationControls;
class CChangeSet;
class CProjectEntity;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CCreateProjectDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4043;
  static constexpr int kNameId = 3181;
  static constexpr int kDescriptionId = 3180;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1002;

  explicit CCreateProjectDialog(QWidget* parent);
  ~CCreateProjectDialog() override;

  // The project the new one goes under; null for a root project.
  void SetParentProject(CProjectEntity* parent) { m_parentProject = parent; }
  void SetName(CCoreString name) { m_name = std::move(name); }
  void SetDescription(CCoreString description) { m_description = std::move(description); }

  // After OK: the trimmed name, the description as typed, the change set
  // (null when none).
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  [[nodiscard]] CChangeSet* GetChangeSet() const;

  // text trimmed of blanks, tabs, carriage returns and line feeds.
  [[nodiscard]] static QString TrimName(const QString& text);
  // The trimmed text is a name the data server takes.
  [[nodiscard]] static bool IsAcceptedName(const QString& text);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* SelectButton() const;
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }

 private:
  void UpdateControls();
  void DisableButtons();

  std::unique_ptr<CAssociationControls> m_association;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_name;
  CCoreString m_description;
  CProjectEntity* m_parentProject = nullptr;
};
