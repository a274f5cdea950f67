#pragma once
// CManageIndividualRemoteServersDialog: "Manage Individual Remote Servers"
// (command 4031), the three servers of another computer: Connect tests
// that its service control can be reached with full access, then each
// radio's caption shows its server's state there and Start and Stop act
// on the selected one. The typed host reaches the remote service control
// only through the library's host validation; a text it refuses gives the
// "not valid" message and starts no process. Connect, every refresh (one
// run of the state queries) and the actions run on the request runner.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/GroupBox.h"

class CMainFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CManageIndividualRemoteServersDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  enum EServer : int { kData = 0, kCP = 1, kCentral = 2 };

  static constexpr int kTemplateId = 3027;
  static constexpr int kGroupId = 2192;
  static constexpr int kAddressId = 2194;
  static constexpr int kDataRadioId = 2191;
  static constexpr int kCPRadioId = 2190;
  static constexpr int kCentralRadioId = 2193;
  static constexpr int kConnectId = 2189;
  static constexpr int kStartId = 2195;
  static constexpr int kStopId = 2196;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1059;

  struct CStates {
    std::array<bool, 3> installed{};
    std::array<bool, 3> running{};
  };

  explicit CManageIndividualRemoteServersDialog(QWidget* parent);
  ~CManageIndividualRemoteServersDialog() override;

  bool OnInitDialog() override;

  void OnConnect();
  void OnStart();
  void OnStop();

  [[nodiscard]] bool IsConnected() const { return m_connected; }
  [[nodiscard]] QLineEdit* AddressEdit() const { return m_address; }
  [[nodiscard]] QRadioButton* Radio(EServer server) const { return m_radios.at(server); }
  [[nodiscard]] QPushButton* ConnectButton() const { return m_connect; }
  [[nodiscard]] QPushButton* StartButton() const { return m_start; }
  [[nodiscard]] QPushButton* StopButton() const { return m_stop; }

 private:
  [[nodiscard]] EServer Selected() const;
  // Connected: one run of the state queries, then the controls.
  void Refresh();
  void UpdateControls();
  void RunAction(bool start);

  CGroupBox m_group;
  QLineEdit* m_address;
  std::array<QRadioButton*, 3> m_radios{};
  QPushButton* m_connect;
  QPushButton* m_start;
  QPushButton* m_stop;
  QPushButton* m_close;
  QPushButton* m_help;
  CStates m_states;
  bool m_connected = false;
  // Counts the address edit's changes, so that an answer for an older text
  // connects nothing.
  uint32_t m_generation = 0;
};

// Wires command 4031 of the frame to the dialog; the frame refreshes afterwards.
void InstallManageIndividualRemoteServersCommand(CMainFrame& frame);
