#pragma once
// CAddAdministratorDialog: the name, password and allow-editing right of a
// new administrator account; CEditAdministratorDialog the same for an
// existing one. The opener (Manage Administrators) sets the frame and, for
// an edit, the account, runs it modally and after IDOK sends the request
// with the texts read from it. OK refuses a name that another account has
// without regard to case (a fresh list, 58) with 6028. The password fields
// start empty: adding needs a password; in an edit both empty keep the
// stored one. The typed password lives until the opener's request has
// used it and is wiped.
//
// Thread safety: GUI thread only; the name test runs on the request
// thread.

#include <cstdint>
#include <memory>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class CAddAdministratorDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3004;

  explicit CAddAdministratorDialog(QWidget* parent);
  ~CAddAdministratorDialog() override;

  // The account edited: its name (the old name) and its right.
  void SetAccount(const CCoreString& name, bool allowEditing);

  [[nodiscard]] const CCoreString& GetUserName() const { return m_userName; }
  [[nodiscard]] const CCoreString& GetOldName() const { return m_oldName; }
  [[nodiscard]] bool GetAllowEditing() const { return m_allowEditing; }
  // The typed password, wiped when the last holder lets go.
  [[nodiscard]] std::shared_ptr<CCoreString> TakePassword() { return std::move(m_password); }

  [[nodiscard]] QLineEdit* UserNameEdit() const { return m_nameEdit; }
  [[nodiscard]] QLineEdit* PasswordEdit() const { return m_passwordEdit; }
  [[nodiscard]] QLineEdit* ConfirmEdit() const { return m_confirmEdit; }
  [[nodiscard]] QCheckBox* AllowEditingBox() const { return m_allowBox; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

  bool OnInitDialog() override;
  // Password fields enabled with a name; OK when the two fields are equal
  // (adding: and not empty).
  void UpdateControls();
  // The name test, then closed with 1.
  void OnOk();

 protected:
  [[nodiscard]] virtual bool IsAdding() const { return true; }
  [[nodiscard]] virtual int32_t HelpTopic() const { return 1005; }

 private:
  void Accept(const CCoreString& name);

  CCoreString m_userName;
  CCoreString m_oldName;
  bool m_allowEditing = true;
  std::shared_ptr<CCoreString> m_password;
  bool m_running = false;
  bool m_initialised = false;
  QLineEdit* m_nameEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QLineEdit* m_confirmEdit = nullptr;
  QCheckBox* m_allowBox = nullptr;
  QPushButton* m_ok = nullptr;
};

class CEditAdministratorDialog : public CAddAdministratorDialog {
  Q_OBJECT

 public:
  explicit CEditAdministratorDialog(QWidget* parent);
  ~CEditAdministratorDialog() override;

  // A logged-in account's right cannot be changed here: its check box is
  // disabled and shows (and sends) the account's own flag.
  void SetLoggedIn(bool loggedIn) { m_loggedIn = loggedIn; }

  bool OnInitDialog() override;

 protected:
  [[nodiscard]] bool IsAdding() const override { return false; }
  [[nodiscard]] int32_t HelpTopic() const override { return 1012; }

 private:
  bool m_loggedIn = false;
};
