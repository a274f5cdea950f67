#pragma once
// CCommunicationsSetupDialog: "Setup Network", the central server's host
// and port (option 45). OK is enabled only with a host and a port from 2 to
// 65534. A changed address, confirmed when it ends a connection, logs out
// and is stored in the default section; an unchanged one writes nothing.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLineEdit;
class QPushButton;

class CCommunicationsSetupDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3009;
  static constexpr int kHostId = 2040;
  static constexpr int kPortId = 2041;
  static constexpr int kHelpId = 9;

  explicit CCommunicationsSetupDialog(QWidget* parent);
  ~CCommunicationsSetupDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] QLineEdit* HostEdit() const { return m_hostEdit; }
  [[nodiscard]] QLineEdit* PortEdit() const { return m_portEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  // The fields into host and port: port 0 for an empty text or one that
  // does not read as a number.
  void ReadFields();
  void UpdateOk();
  void OnFieldChanged();

  QLineEdit* m_hostEdit;
  QLineEdit* m_portEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_host;
  int32_t m_port;
  CCoreString m_openingHost;
  int32_t m_openingPort;
  bool m_ready = false;
};
