#pragma once
// CEditCPServerDialog: "Edit Connection Point Server", a connection point
// server's new name and description. The opening command fills the texts
// from the server's record and sends the change after OK; the dialog itself
// sends nothing. OK is enabled whenever the name is not empty.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CEditCPServerDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3017;
  static constexpr int kNameId = 2135;
  static constexpr int kDescriptionId = 2133;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1043;

  explicit CEditCPServerDialog(QWidget* parent);
  ~CEditCPServerDialog() override;

  // REQUIRES: before the dialog runs.
  void SetTexts(const CCoreString& name, const CCoreString& description);
  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void ReadControls();
  void OnChanged();

  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_name;
  CCoreString m_description;
  bool m_filled = false;
};
