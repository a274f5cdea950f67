#pragma once
// CAddCPServerDialog: "Add Connection Point Server", a new connection point
// server's name and description (command 4002 of the system view). OK is
// enabled whenever the name is not empty (a blank counts); OK sends the add
// on the request runner and closes only when the central server answers 0.
// Every failure, the lost connection included, says so and keeps the
// dialog open with what was typed.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CAddCPServerDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3005;
  static constexpr int kNameId = 2028;
  static constexpr int kDescriptionId = 2027;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1034;

  explicit CAddCPServerDialog(QWidget* parent);
  ~CAddCPServerDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void ReadControls();
  void OnNameChanged();
  // The message of a failed add (result 1-4, or 4 with no connection);
  // nothing for another result.
  void ShowFailure(int32_t result);

  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_name;
  CCoreString m_description;
  // Until the texts are in the controls, the controls are not read back.
  bool m_filled = false;
};
