/*
 * Shows the states of three services on another computer and starts or stops them there. The
 * address has to be connected first: OnConnect checks it, asks whether its services can be
 * controlled and reads their states. After that the radio buttons pick a server, and Start and
 * Stop act on it through RunAction. Requests go through the request runner as two functions, one
 * that talks to the admin interface and one that puts the result into the dialog. m_generation
 * ties a result to the address it was asked for, and UpdateControls works out what is enabled and
 * shown from m_connected, m_states and the runner.
 */
#include "administration/program/ManageIndividualRemoteServersDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "administration/library/AdminInterface.h"
#include "administration/library/RemoteServiceControl.h"
#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"

namespace {

constexpr int kCommandManageRemoteServers = 4031;

using EServer = CManageIndividualRemoteServersDialog::EServer;

// Indexed by EServer, like kRadioTexts, m_radios and the two arrays in CStates, so their orders
// must stay the same: data, connection point, central.
constexpr std::array<const char*, 3> kServerNames = {"Data Server", "Connection Point Server", "Central Server"};
// Until a Connect tells the states.
constexpr std::array<const char*, 3> kRadioTexts = {"&Data Server", "&Connection Point Server", "&Central Server"};

// Expects one %s in the format. The buffer is taken from a local copy, so the caller's string is
// left alone.
CCoreString Formatted(const char* format, const CCoreString& value) {
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(CCoreString(format), copy.GetBuffer());
  return text;
}

// Makes six queries, first for what is installed and then for what is running. A server is asked
// for its running state even if it is not installed, so readers of the result have to look at
// installed as well.
CManageIndividualRemoteServersDialog::CStates ReadStates(CAdminInterface& admin, const CCoreString& host) {
  CManageIndividualRemoteServersDialog::CStates states;
  states.installed = {admin.IsDataServerServiceInstalled(host), admin.IsCPServerServiceInstalled(host),
                      admin.IsCentralServerServiceInstalled(host)};
  states.running = {admin.QueryDataServerServiceState(host), admin.QueryCPServerServiceState(host),
                    admin.QueryCentralServerServiceState(host)};
  return states;
}

// Either connected is true and message is empty, or message tells why the connection was refused.
// The states are read in the first case and keep their defaults in the second.
struct CConnectOutcome {
  bool connected = false;
  CCoreString message;
  CManageIndividualRemoteServersDialog::CStates states;
};

}  // namespace

CManageIndividualRemoteServersDialog::CManageIndividualRemoteServersDialog(QWidget* parent)
    : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CManageIndividualRemoteServersDialog"));
  setWindowTitle(QStringLiteral("Manage Individual Remote Servers"));
  SetTemplateSize(260, 118);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_group.CreateWithCaption(this, kGroupId, 0);
  m_group.SetCaption(QStringLiteral("Remote Quindralvestone Servers"));
  m_group.setGeometry(units.Rect(7, 27, 186, 84));
  auto* label = new QLabel(QStringLiteral("Remote Server Address:"), this);
  label->setGeometry(units.Rect(7, 10, 80, 8));
  m_address = new QLineEdit(this);
  m_address->setObjectName(QString::number(kAddressId));
  m_address->setGeometry(units.Rect(89, 8, 104, 12));
  // An edit ends the connection, because m_states belongs to the address that was typed before.
  // Raising m_generation makes a result still under way for that address count as outdated.
  connect(m_address, &QLineEdit::textChanged, this, [this] {
    ++m_generation;
    m_connected = false;
    UpdateControls();
  });
  const std::array<int, 3> ids = {kDataRadioId, kCPRadioId, kCentralRadioId};
  // The radios stand 20 units apart: value 0 gives y 44, value 1 gives 64 and value 2 gives 84.
  for (const EServer server : {kData, kCP, kCentral}) {
    auto* radio = new QRadioButton(this);
    radio->setObjectName(QString::number(ids[server]));
    radio->setGeometry(units.Rect(15, 44 + 20 * server, 170, 10));
    // Qt sends clicked for a click and not for setChecked, so selecting a radio in code starts no
    // query.
    connect(radio, &QRadioButton::clicked, this, [this] { Refresh(); });
    m_radios[server] = radio;
  }
  m_connect = MakeDialogButton(this, "&Connect", kConnectId, units.Rect(203, 7, 50, 14));
  m_connect->setDefault(true);
  m_start = MakeDialogButton(this, "&Start", kStartId, units.Rect(203, 31, 50, 14));
  m_stop = MakeDialogButton(this, "Sto&p", kStopId, units.Rect(203, 48, 50, 14));
  m_close = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(203, 80, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(203, 97, 50, 14));
  connect(m_connect, &QPushButton::clicked, this, [this] { OnConnect(); });
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  m_radios[kData]->setChecked(true);
  // Has to come after the radios and buttons are made, because it uses them without a null check.
  UpdateControls();
}

CManageIndividualRemoteServersDialog::~CManageIndividualRemoteServersDialog() = default;

bool CManageIndividualRemoteServersDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  m_radios[kData]->setChecked(true);
  m_address->clear();
  // Clearing a field that is already empty sends no textChanged, so the controls are brought up to
  // date here too.
  UpdateControls();
  return true;
}

// Gives kData when neither of the others is checked, so the result can be used as an index even
// with no radio checked.
EServer CManageIndividualRemoteServersDialog::Selected() const {
  if (m_radios[kCP]->isChecked()) {
    return kCP;
  }
  return m_radios[kCentral]->isChecked() ? kCentral : kData;
}

// Each request calls this right after it is started and again with its result. For an installed
// server that is not running, Start is enabled and Stop is not; once it runs, the two change
// places. While the runner is busy, Connect, Start and Stop are disabled together.
void CManageIndividualRemoteServersDialog::UpdateControls() {
  const bool idle = !GuiEnvironment().Requests().IsBusy();
  m_connect->setEnabled(idle && !m_address->text().isEmpty());
  const EServer selected = Selected();
  m_start->setEnabled(idle && m_connected && m_states.installed[selected] && !m_states.running[selected]);
  m_stop->setEnabled(idle && m_connected && m_states.running[selected]);
  for (const EServer server : {kData, kCP, kCentral}) {
    m_radios[server]->setEnabled(m_connected && m_states.installed[server]);
    // Unconnected radios go back to the plain texts with their access keys, so a state from an
    // earlier host does not stay on view.
    if (!m_connected) {
      m_radios[server]->setText(QString::fromUtf8(kRadioTexts[server]));
      continue;
    }
    // Installed is tested first, so a server that is not installed reads "Not In Service" whatever
    // its running flag says. An installed one becomes, for example, "Data Server (Running)".
    const char* state = !m_states.installed[server] ? "Not In Service"
                        : m_states.running[server]  ? "Running"
                                                    : "Not Running";
    m_radios[server]->setText(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kServerNames[server]),
                                                             QString::fromUtf8(state)));
  }
}

// Reads the states of the connected host again. As an edit clears m_connected, the text in the
// address field is still the one that was connected when this gets past its checks.
void CManageIndividualRemoteServersDialog::Refresh() {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (!m_connected || frame == nullptr || runner.IsBusy()) {
    UpdateControls();
    return;
  }
  const CCoreString host = FromQString(m_address->text(), false);
  const uint32_t generation = m_generation;
  (void)runner.Run<CStates>(
      this, [frame, host] { return ReadStates(frame->GetCommunications(), host); },
      [this, generation](CStates states) {
        // If the address was edited meanwhile, the states are another host's and are dropped.
        if (generation == m_generation) {
          m_states = states;
        }
        UpdateControls();
      });
  UpdateControls();
}

void CManageIndividualRemoteServersDialog::OnConnect() {
  // The old connection ends before the checks, so a Connect that cannot start also leaves the
  // dialog unconnected.
  m_connected = false;
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (m_address->text().isEmpty() || frame == nullptr || runner.IsBusy()) {
    UpdateControls();
    return;
  }
  const CCoreString host = FromQString(m_address->text(), false);
  const uint32_t generation = m_generation;
  (void)runner.Run<CConnectOutcome>(
      this,
      [frame, host] {
        CAdminInterface& admin = frame->GetCommunications();
        CConnectOutcome outcome;
        const std::string text = ToQString(host).toStdString();
        // Only a text that may be handed to ssh is looked up at all.
        const CCoreString resolved = IsValidRemoteHostText(text) ? ResolveHostAddress(host) : CCoreString();
        // The typed name first: this computer's own name may resolve to a
        // 127.x address, which is no adapter's.
        if (!resolved.IsEmpty() && (IsThisComputerHost(host) || IsThisComputerHost(resolved))) {
          outcome.message = Formatted(
              "The address '%s' is the local computer address.\n\nUse the Manage Individual Local Servers dialog to "
              "manage local servers.",
              host);
        } else if (!resolved.IsEmpty() && IsDottedAddress(resolved)) {
          // The resolved address serves for the checks alone. This call and ReadStates get the
          // host as it was typed.
          outcome.connected = admin.CanControlRemoteServices(host);
          if (outcome.connected) {
            outcome.states = ReadStates(admin, host);
          } else {
            outcome.message = Formatted("The server '%s' is not available.", host);
          }
        } else {
          // Also reached when the text fails IsValidRemoteHostText, because resolved is left empty
          // then.
          outcome.message = Formatted("The server address '%s' is not valid.", host);
        }
        return outcome;
      },
      [this, generation](CConnectOutcome outcome) {
        if (generation == m_generation) {
          m_connected = outcome.connected;
          m_states = outcome.states;
          if (m_connected && !m_radios[Selected()]->isEnabled()) {
            // Takes the first installed server in the order data, connection point, central. With
            // the last two installed, the connection point server is checked; with none, the
            // selection stays as it is.
            for (const EServer server : {kData, kCP, kCentral}) {
              if (m_states.installed[server]) {
                m_radios[server]->setChecked(true);
                break;
              }
            }
          }
        }
        // Shown even if the address has been edited since, because each message names the host it
        // is about.
        if (!outcome.message.IsEmpty() && GetFrame() != nullptr) {
          (void)GetFrame()->ShowMessage(this, outcome.message, kMbIconError);
        }
        UpdateControls();
      });
  UpdateControls();
}

// Common body of Start and Stop. Host, server and generation are copied before the request starts,
// so a later click or edit cannot turn the action to another server.
void CManageIndividualRemoteServersDialog::RunAction(bool start) {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (!m_connected || frame == nullptr || runner.IsBusy()) {
    return;
  }
  struct COutcome {
    bool succeeded = false;
    CStates states;
  };
  const CCoreString host = FromQString(m_address->text(), false);
  const EServer server = Selected();
  const uint32_t generation = m_generation;
  (void)runner.Run<COutcome>(
      this,
      [frame, host, server, start] {
        CAdminInterface& admin = frame->GetCommunications();
        COutcome outcome;
        if (start) {
          outcome.succeeded = server == kData ? admin.StartDataServerService(host)
                              : server == kCP ? admin.StartCPServerService(host)
                                              : admin.StartCentralServerService(host);
        } else {
          outcome.succeeded = server == kData ? admin.StopDataServerService(host)
                              : server == kCP ? admin.StopCPServerService(host)
                                              : admin.StopCentralServerService(host);
        }
        // Read after a failure too, so that the radios show what the host reports and not what was
        // asked for.
        outcome.states = ReadStates(admin, host);
        return outcome;
      },
      [this, start, generation](COutcome outcome) {
        if (generation == m_generation) {
          m_states = outcome.states;
        }
        if (!outcome.succeeded && GetFrame() != nullptr) {
          (void)GetFrame()->ShowMessage(
              this, CCoreString(start ? "The server failed to start." : "The server failed to stop."), kMbIconError);
        }
        UpdateControls();
      });
  UpdateControls();
}

void CManageIndividualRemoteServersDialog::OnStart() { RunAction(true); }

void CManageIndividualRemoteServersDialog::OnStop() { RunAction(false); }

// Each run of the command makes a new dialog, so no address or connection carries over from the
// last one. The frame is held by pointer and has to outlive the command.
void InstallManageIndividualRemoteServersCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageRemoteServers, [owner] {
    CManageIndividualRemoteServersDialog dialog(owner);
    // Has to come before RunDialog: without a frame, Refresh, OnConnect and RunAction return
    // before they ask the host for anything.
    dialog.SetFrame(owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
    owner->PostRefresh();
  });
}
