#pragma once
// "Setup Network": the host name and port of the connection point server
// (option 60). OK stays disabled without a host name and a valid port. OK
// without a change closes and stores nothing; a change while logged in
// asks 8802 first (No keeps the dialog and everything as it was), then the
// frame disconnects, option 60 and the connection's own copy are written.
// Changed() tells the frame's command whether anything was.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class QLineEdit;
class QPushButton;

class CClientCommunicationsSetupDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4037;
  static constexpr int kHostId = 3144;
  static constexpr int kPortId = 3145;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1068;

  explicit CClientCommunicationsSetupDialog(QWidget* parent);
  ~CClientCommunicationsSetupDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;
  // Ignored while a request of the dialog runs.
  void OnCancel() override;

  // OK stored a new server.
  [[nodiscard]] bool Changed() const { return m_changed; }
  [[nodiscard]] QLineEdit* HostEdit() const { return m_hostEdit; }
  [[nodiscard]] QLineEdit* PortEdit() const { return m_portEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void ReadFields();
  void UpdateOk();
  void Store();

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
  bool m_changed = false;
};
