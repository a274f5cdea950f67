#pragma once
// CLoginDialog: "Log In to Central Server", the user name and password of
// an administrator. Log In runs the log-in on the request thread and
// closes the dialog once logged in; a failure shows its message over the
// dialog, which stays open with the focus in the user name. "&Setup..."
// runs the frame's Setup Network. The typed password is read once, lives
// only until the log-in returns, and is wiped then.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLabel;
class QLineEdit;
class QPushButton;

class CLoginDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3023;
  static constexpr int kUserNameId = 2166;
  static constexpr int kPasswordId = 2165;
  static constexpr int kSetupId = 2164;
  static constexpr int kHelpId = 9;

  explicit CLoginDialog(QWidget* parent);
  ~CLoginDialog() override;

  bool OnInitDialog() override;

  [[nodiscard]] QLineEdit* UserNameEdit() const { return m_userName; }
  [[nodiscard]] QLineEdit* PasswordEdit() const { return m_password; }
  [[nodiscard]] QPushButton* LogInButton() const { return m_logIn; }
  [[nodiscard]] QPushButton* SetupButton() const { return m_setup; }
  [[nodiscard]] QPushButton* CancelButton() const { return m_cancel; }

  void OnLogIn();
  void OnSetup();

 private:
  // Log In only with a user name; Cancel and both edits with enabled.
  void UpdateButtons(bool enabled);
  // The message of a failed result over the dialog.
  void ShowFailure(int32_t result, const CCoreString& userName, const CCoreString& serverText);

  QLineEdit* m_userName;
  QLineEdit* m_password;
  QPushButton* m_logIn;
  QPushButton* m_setup;
  QPushButton* m_cancel;
  QPushButton* m_help;
};
