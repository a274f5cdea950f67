#pragma once
// CAddUserDialog: adds a user (caption 6023) or edits one (6092) on the
// central server. The opener sets the frame, the add flag and, for an
// edit, the record, then runs it modally; after IDOK the new id and the
// name and full name are read from it. A typed password lives only until
// its request returns and is then wiped; an edit opens with both password
// fields empty, and an empty password there keeps the stored one.
//
// Thread safety: GUI thread only.

#include <QString>
#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class CAdminDataUser;
class QLineEdit;
class QPushButton;

class CAddUserDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3008;
  static constexpr int32_t kAddCaption = 6023;
  static constexpr int32_t kEditCaption = 6092;

  CAddUserDialog(QWidget* parent, int32_t captionId);
  ~CAddUserDialog() override;

  void SetAdding(bool adding) { m_adding = adding; }
  // Not owned; rewritten (name, full name) after a successful edit.
  void SetRecord(CAdminDataUser* record) { m_record = record; }

  [[nodiscard]] int64_t GetNewUserId() const { return m_newUserId; }
  [[nodiscard]] const CCoreString& GetUserName() const { return m_userName; }
  [[nodiscard]] const CCoreString& GetFullName() const { return m_fullName; }

  [[nodiscard]] QLineEdit* UserNameEdit() const { return m_nameEdit; }
  [[nodiscard]] QLineEdit* FullNameEdit() const { return m_fullEdit; }
  [[nodiscard]] QLineEdit* PasswordEdit() const { return m_passwordEdit; }
  [[nodiscard]] QLineEdit* ConfirmEdit() const { return m_confirmEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

  bool OnInitDialog() override;
  // The OK rule: enabled when name and full name are non-empty after
  // trimming and the two password fields are equal; adding also needs a
  // non-empty password. A field of exactly one blank is emptied.
  void UpdateOk();
  // Sends AddUser or EditUser on the request thread.
  void OnOk();

 private:
  int32_t m_captionId;
  bool m_adding = true;
  CAdminDataUser* m_record = nullptr;
  int64_t m_newUserId = -1;
  CCoreString m_userName;
  CCoreString m_fullName;
  bool m_initialised = false;
  bool m_running = false;
  QLineEdit* m_nameEdit = nullptr;
  QLineEdit* m_fullEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QLineEdit* m_confirmEdit = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_help = nullptr;
};
