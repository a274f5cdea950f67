#pragma once
// "Change Password": a new password for the logged-in user, typed twice.
// Both fields start empty (the remembered password never goes into them);
// OK needs two equal, non-empty texts. OK sends the change on the request
// runner with every control disabled: status 1 shows 8100 and empties the
// remembered password; any other status shows 8099 and the dialog stays
// with the focus in the new password. The frame's command opens it.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CClientChangePasswordDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4012;
  static constexpr int kUserNameId = 3057;
  static constexpr int kNewPasswordId = 3056;
  static constexpr int kConfirmId = 3055;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1101;

  explicit CClientChangePasswordDialog(QWidget* parent);
  ~CClientChangePasswordDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;
  // Ignored while a request of the dialog runs.
  void OnCancel() override;

  [[nodiscard]] QLineEdit* NewPasswordEdit() const { return m_newPassword; }
  [[nodiscard]] QLineEdit* ConfirmEdit() const { return m_confirm; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void UpdateOk();
  void ClearEdits();

  QLabel* m_userName;
  QLineEdit* m_newPassword;
  QLineEdit* m_confirm;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
};
