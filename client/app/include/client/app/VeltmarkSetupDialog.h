#pragma once
// "Setup Veltmark Integration": the work-item server's host and port and
// the user's work-item name and password (options 165, 166, 163, 164). OK
// stores them and writes the options file first; with a host, a user name
// and a valid port it then logs the user in to the work-item server (a
// usable session logged out first, the library loaded when needed). A
// refused log-in (8162) keeps the dialog with the focus in the user name;
// a library that cannot be loaded (8161) closes it; incomplete settings
// log out. An emptied host keeps the stored one; a port that is not valid
// is stored as 8307.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLineEdit;
class QPushButton;

class CVeltmarkSetupDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4116;
  static constexpr int kHostId = 3109;
  static constexpr int kPortId = 3110;
  static constexpr int kUserId = 3111;
  static constexpr int kPasswordId = 3112;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1016;

  explicit CVeltmarkSetupDialog(QWidget* parent);
  ~CVeltmarkSetupDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] QLineEdit* HostEdit() const { return m_hostEdit; }
  [[nodiscard]] QLineEdit* PortEdit() const { return m_portEdit; }
  [[nodiscard]] QLineEdit* UserEdit() const { return m_userEdit; }
  [[nodiscard]] QLineEdit* PasswordEdit() const { return m_passwordEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

 private:
  void ReadFields();
  void UpdateControls();
  void SetControlsEnabled(bool enabled);

  QLineEdit* m_hostEdit;
  QLineEdit* m_portEdit;
  QLineEdit* m_userEdit;
  QLineEdit* m_passwordEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_userName;
  CCoreString m_password;
  CCoreString m_host;
  int32_t m_port;
  bool m_ready = false;
};
