#pragma once
// "Log In to Connection Point Server": the user name and password for the
// connection point server. The frame's Log In command runs it modally. Log
// In connects when needed and logs in through the frame, both as work of
// the request runner with every control disabled; it closes on a log-in,
// on a connection failure (8562) and on a result it cannot help with, and
// stays open with the typed values and the focus in the user name after
// 1, 2, 4 and any other refusal. "&Remember User Name and Password" is
// offered only while the frame allows remembering. The typed password is
// read once, handed to the log-in and wiped; it is never put back into the
// widgets from anywhere but the frame's remembered value.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class CClientLoginDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4089;
  static constexpr int kUserNameId = 3373;
  static constexpr int kPasswordId = 3371;
  static constexpr int kRememberId = 3372;
  static constexpr int kSetupId = 3370;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1001;

  explicit CClientLoginDialog(QWidget* parent);
  ~CClientLoginDialog() override;

  bool OnInitDialog() override;
  // Log In.
  void OnOK() override;
  // Ignored while a request of the dialog runs.
  void OnCancel() override;
  void OnSetup();

  [[nodiscard]] QLineEdit* UserNameEdit() const { return m_userName; }
  [[nodiscard]] QLineEdit* PasswordEdit() const { return m_password; }
  [[nodiscard]] QCheckBox* RememberBox() const { return m_remember; }
  [[nodiscard]] QPushButton* LogInButton() const { return m_logIn; }

 private:
  void UpdateControls();
  void DisableControls();
  void LogInConnected(const CCoreString& userName);
  // The message of a refused log-in over the dialog.
  void ShowFailure(int32_t result, const CCoreString& userName, const CCoreString& server);
  void EndWith(int result);

  QLineEdit* m_userName;
  QLineEdit* m_password;
  QPushButton* m_setup;
  QCheckBox* m_remember;
  QPushButton* m_logIn;
  QPushButton* m_cancel;
  QPushButton* m_help;
  bool m_rememberAllowed = false;
};
