#pragma once
// CManageIndividualLocalServersDialog: "Manage Individual Local Servers"
// (command 4030), the three servers of this computer one at a time: their
// state in each radio's caption, Start, Stop, Place into Service and
// Remove from Service, and the network settings of each stopped server's
// options file. The installation's one link secret (option 54 of every
// present server) shows masked in the data and connection point sections
// and can change only while every present server is stopped. Every
// service operation and every getter and setter runs on the request
// runner; a refresh is one run reading all states.
//
// Only sections that validate are written, and Update is applicable only
// when every changed section validates; a setter that answers false is
// reported with the server's name and its section keeps its loaded values.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>
#include <functional>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"
#include "gui/GroupBox.h"

class CMainFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CManageIndividualLocalServersDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  // The sections, in the order of the radios' choice at opening.
  enum EServer : int { kData = 0, kCP = 1, kCentral = 2 };

  static constexpr int kTemplateId = 3026;
  static constexpr int kGroupId = 2179;
  static constexpr int kDataRadioId = 2175;
  static constexpr int kDataAddressId = 2176;
  static constexpr int kDataPortId = 2178;
  static constexpr int kDataSecretId = 2177;
  static constexpr int kCPRadioId = 2168;
  static constexpr int kCPAddressId = 2169;
  static constexpr int kCPNameId = 2173;
  static constexpr int kCPCentralAddressId = 2171;
  static constexpr int kCPCentralPortId = 2172;
  static constexpr int kCPUserPortId = 2174;
  static constexpr int kCPSecretId = 2170;
  static constexpr int kCentralRadioId = 2180;
  static constexpr int kCentralAddressId = 2181;
  static constexpr int kCentralCPPortId = 2183;
  static constexpr int kCentralAdminPortId = 2182;
  static constexpr int kStartId = 2186;
  static constexpr int kStopId = 2187;
  static constexpr int kPlaceId = 2184;
  static constexpr int kRemoveId = 2185;
  static constexpr int kUpdateId = 2188;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1018;
  static constexpr int kMinimumSecretLength = 8;

  // What one refresh reads of each server, by EServer.
  struct CStates {
    std::array<bool, 3> present{};
    std::array<bool, 3> installed{};
    std::array<bool, 3> running{};
  };

  explicit CManageIndividualLocalServersDialog(QWidget* parent);
  ~CManageIndividualLocalServersDialog() override;

  bool OnInitDialog() override;
  // Close: pending changes first (6036).
  void OnCancel() override;

  // The actions of the buttons.
  void OnStart();
  void OnStop();
  void OnPlaceIntoService();
  void OnRemoveFromService();
  void OnUpdate();

  // Some changed section, and every changed one validates.
  [[nodiscard]] bool CanApplyChanges() const;
  // Empty accepted; else at least 8 characters with a-z, A-Z and 0-9.
  [[nodiscard]] static bool IsStrongSecret(const CCoreString& secret);
  // "%ld" of the trimmed text; 0 outside 2..65534.
  [[nodiscard]] static int32_t ReadPort(const QString& text);

  [[nodiscard]] QRadioButton* Radio(EServer server) const { return m_radios.at(server); }
  [[nodiscard]] QLineEdit* Edit(int id) const;
  [[nodiscard]] QPushButton* Button(int id) const;
  [[nodiscard]] const CStates& States() const { return m_states; }
  [[nodiscard]] EServer Selected() const;

 private:
  struct CValues {
    CCoreString dataAddress;
    int32_t dataPort = 0;
    CCoreString cpAddress;
    CCoreString cpName;
    CCoreString cpCentralAddress;
    int32_t cpCentralPort = 0;
    int32_t cpUserPort = 0;
    CCoreString centralAddress;
    int32_t centralCPPort = 0;
    int32_t centralAdminPort = 0;
    CCoreString secret;
  };
  struct CLoaded;
  struct CApplyPlan;
  struct CApplyOutcome;

  [[nodiscard]] CValues ReadEdits() const;
  void FillEdits(const CValues& values);
  [[nodiscard]] bool IsEditable(EServer server) const;
  [[nodiscard]] bool IsSecretEditable() const;
  [[nodiscard]] bool IsSectionChanged(EServer server, const CValues& edits) const;
  [[nodiscard]] bool IsSectionValid(EServer server, const CValues& edits) const;
  // One run of every state, then UpdateControls.
  void Refresh();
  // From the last states, without asking the services again.
  void UpdateControls();
  void SetStates(const CStates& states);
  // True when the action may go on; false after the 6029 Yes.
  bool CheckSecret();
  // Writes what can be applied; done(answer) on the GUI thread afterwards
  // (not called when nothing could start).
  void Apply(std::function<void(bool)> done);
  // Pending changes before Start and Place into Service: go(), now or
  // after the apply, unless the question was answered No.
  void WithPendingChanges(const std::function<void()>& go);
  // The selected server's action on the request runner; its failure text.
  void RunAction(const std::function<bool(EServer)>& action, const char* failure);
  void ShowText(const CCoreString& text, uint32_t type);

  CGroupBox m_group;
  std::array<QRadioButton*, 3> m_radios{};
  QLineEdit* m_dataAddress;
  QLineEdit* m_dataPort;
  QLineEdit* m_dataSecret;
  QLineEdit* m_cpAddress;
  QLineEdit* m_cpName;
  QLineEdit* m_cpCentralAddress;
  QLineEdit* m_cpCentralPort;
  QLineEdit* m_cpUserPort;
  QLineEdit* m_cpSecret;
  QLineEdit* m_centralAddress;
  QLineEdit* m_centralCPPort;
  QLineEdit* m_centralAdminPort;
  QPushButton* m_start;
  QPushButton* m_stop;
  QPushButton* m_place;
  QPushButton* m_remove;
  QPushButton* m_update;
  QPushButton* m_close;
  QPushButton* m_help;
  CValues m_loaded;
  CStates m_states;
  bool m_statesKnown = false;
  // The secret edits mirror each other; set while one copies into the other.
  bool m_mirroring = false;
};

// Wires command 4030 of the frame to the dialog; the frame refreshes afterwards.
void InstallManageIndividualLocalServersCommand(CMainFrame& frame);
