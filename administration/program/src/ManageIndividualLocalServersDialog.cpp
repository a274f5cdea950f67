/*
 * Runs a dialog that shows and edits the settings of the Data, Connection Point and Central
 * servers on this computer and starts, stops, installs or removes their services. Work goes
 * through the request runner in pairs of lambdas: the first talks to the admin interface using
 * captured copies, the second updates widgets and members. m_loaded holds the last known saved
 * values, and comparing the edits with it decides what counts as changed. m_states holds the last
 * server states; every run ends with fresh ones passed to SetStates, which leads to
 * UpdateControls, where enabling is decided.
 */
#include "administration/program/ManageIndividualLocalServersDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <string>

#include "administration/library/AdminInterface.h"
#include "administration/program/LocalServerStateMonitor.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"

namespace {

constexpr int kCommandManageLocalServers = 4030;
constexpr int32_t kWeakSecretString = 6029;
constexpr int32_t kPendingChangesString = 6036;
constexpr int32_t kLogOutFirstString = 6185;
constexpr int32_t kNotSavedString = 6300;
// The second button, No, is the default, so pressing Enter at once does not confirm.
constexpr uint32_t kTypeYesNoErrorNo = kMbYesNo | kMbIconError | kMbDefButton2;

using EServer = CManageIndividualLocalServersDialog::EServer;

// Indexed by EServer, like the messages below and the arrays in CStates, so the order Data,
// Connection Point, Central must stay the same in all of them.
constexpr std::array<const char*, 3> kServerNames = {"Data Server", "Connection Point Server", "Central Server"};
constexpr std::array<const char*, 3> kAddressMessages = {
    "The Data Server Address '%s' is not a valid address on this computer.",
    "The Connection Point Server Address '%s' is not a valid address on this computer.",
    "The Central Server Address '%s' is not a valid address on this computer."};
constexpr const char* kAddressChangedMessage =
    "The Data Server address has been changed.\n\nYou will need to delete the Data Server definition from the "
    "Connection Point Servers that reference it, and then re-add the Data Server definitions back to the Connection "
    "Point Servers using the new host address of '%s'.";

// Strips spaces, tabs, carriage returns and line feeds from both ends and leaves inner blanks
// alone. For " a b " begin stops at 1 and end at 4, so mid(1, 3) gives "a b". A text of blanks
// alone moves begin up to end and gives an empty string.
CCoreString Trimmed(const QString& text) {
  QString copy = text;
  qsizetype begin = 0;
  qsizetype end = copy.size();
  const auto blank = [](QChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(copy.at(begin))) {
    ++begin;
  }
  while (end > begin && blank(copy.at(end - 1))) {
    --end;
  }
  return FromQString(copy.mid(begin, end - begin), false);
}

// A port that is not valid shows as an empty field, which ReadPort turns back into 0, so an unset
// port survives the round trip through the edits.
QString PortText(int32_t port) { return IsValidPort(port) ? QString::number(port) : QString(); }

// The format must hold exactly one %s. The value arrives const, so the buffer handed to the
// formatter is taken from a local copy.
CCoreString Formatted(const char* format, const CCoreString& value) {
  CCoreString copy(value);
  CCoreString text;
  (void)text.FormatWithString(CCoreString(format), copy.GetBuffer());
  return text;
}

// The comparison is case-sensitive, so changing nothing but the case of an address or name still
// counts as an edit.
bool SameText(const CCoreString& a, const CCoreString& b) { return ToQString(a) == ToQString(b); }

// Maps an operation number to the admin call for one server: 0 starts, 1 stops, 2 places into
// service, and any other number removes from service. The callers below pass 0 to 3; a new
// operation needs its own case, or it would fall into the removal branch.
bool RunOperation(CAdminInterface& admin, EServer server, int operation) {
  const CCoreString here;
  switch (operation) {
    case 0:
      return server == EServer::kData ? admin.StartDataServerService(here)
             : server == EServer::kCP ? admin.StartCPServerService(here)
                                      : admin.StartCentralServerService(here);
    case 1:
      return server == EServer::kData ? admin.StopDataServerService(here)
             : server == EServer::kCP ? admin.StopCPServerService(here)
                                      : admin.StopCentralServerService(here);
    case 2:
      return server == EServer::kData ? admin.PlaceDataServerIntoService(true)
             : server == EServer::kCP ? admin.PlaceCPServerIntoService(true)
                                      : admin.PlaceCentralServerIntoService(true);
    default:
      return server == EServer::kData ? admin.RemoveDataServerService()
             : server == EServer::kCP ? admin.RemoveCPServerService()
                                      : admin.RemoveCentralServerService();
  }
}

// Asks for program presence, service installation and running state separately, because the dialog
// treats them as three different facts. The brace order must follow EServer, since the results are
// read back by index.
CManageIndividualLocalServersDialog::CStates ReadStates(CAdminInterface& admin) {
  CManageIndividualLocalServersDialog::CStates states;
  const CCoreString here;
  states.present = {admin.IsDataServerProgramPresent(), admin.IsCPServerProgramPresent(),
                    admin.IsCentralServerProgramPresent()};
  states.installed = {admin.IsDataServerServiceInstalled(here), admin.IsCPServerServiceInstalled(here),
                      admin.IsCentralServerServiceInstalled(here)};
  states.running = {admin.QueryDataServerServiceState(here), admin.QueryCPServerServiceState(here),
                    admin.QueryCentralServerServiceState(here)};
  return states;
}

}  // namespace

// Result of the first load, carried from the work lambda to the one that fills the dialog.
struct CManageIndividualLocalServersDialog::CLoaded {
  CStates states;
  CValues values;
};

// Snapshot of everything a save needs, taken before the run starts, so that the work lambda reads
// neither widgets nor members.
struct CManageIndividualLocalServersDialog::CApplyPlan {
  std::array<bool, 3> write{};
  bool writeSecret = false;
  CValues values;
  // Data Server address before this save, kept to detect whether the saved one really differs.
  CCoreString previousDataAddress;
  std::array<bool, 3> present{};
};

struct CManageIndividualLocalServersDialog::CApplyOutcome {
  // Sections saved whole; their values become the loaded ones.
  std::array<bool, 3> saved{};
  // Set when a setter of the section fails, but also when writing the secret to that server fails.
  // A section can therefore be in both saved and saveFailed, and readers must check the two
  // together.
  std::array<bool, 3> saveFailed{};
  bool secretSaved = false;
  // The planned values with empty server addresses replaced by the local host name, which is what
  // was handed to the setters.
  CValues values;
  // Holds one text at a time: a refused address or the notice about a changed Data Server address.
  // Any text here makes the save answer false.
  CCoreString message;
  CStates states;
};

// Builds the widgets by hand in dialog units and connects them. Handlers are connected while later
// widgets do not exist yet; that works because nothing here sets an edit's text or clicks a
// button, so UpdateControls first runs at the end, when every member it uses is set.
CManageIndividualLocalServersDialog::CManageIndividualLocalServersDialog(QWidget* parent)
    : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CManageIndividualLocalServersDialog"));
  setWindowTitle(QStringLiteral("Manage Individual Local Servers"));
  SetTemplateSize(341, 266);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_group.CreateWithCaption(this, kGroupId, 0);
  m_group.SetCaption(QStringLiteral("Local Quindralvestone Servers"));
  m_group.setGeometry(units.Rect(7, 7, 250, 252));
  const auto radio = [&](int id, const char* text, int y) {
    auto* button = new QRadioButton(QString::fromUtf8(text), this);
    // The id as object name is what Edit and Button search for.
    button->setObjectName(QString::number(id));
    button->setGeometry(units.Rect(15, y, 230, 10));
    // Connected to clicked, not toggled: setChecked from code must not start a Refresh, while a
    // user's click should fetch the current states.
    connect(button, &QRadioButton::clicked, this, [this] { Refresh(); });
    return button;
  };
  const auto edit = [&](int id, const char* label, int y, int width) {
    auto* text = new QLabel(QString::fromUtf8(label), this);
    text->setGeometry(units.Rect(27, y + 2, 88, 8));
    auto* line = new QLineEdit(this);
    line->setObjectName(QString::number(id));
    line->setGeometry(units.Rect(117, y, width, 12));
    connect(line, &QLineEdit::textChanged, this, [this] {
      // UpdateControls enables and disables widgets, which can move the keyboard focus. The focus
      // is remembered first and put back if its widget is still enabled, so typing is not
      // interrupted.
      QWidget* focus = QApplication::focusWidget();
      UpdateControls();
      if (focus != nullptr && focus->isEnabled()) {
        focus->setFocus();
      }
    });
    return line;
  };
  m_radios[kData] = radio(kDataRadioId, "&Data Server", 20);
  m_dataAddress = edit(kDataAddressId, "Server Address:", 33, 132);
  m_dataPort = edit(kDataPortId, "Connection Point Port:", 48, 50);
  m_dataSecret = edit(kDataSecretId, "Authentication ID:", 63, 132);
  m_radios[kCP] = radio(kCPRadioId, "&Connection Point Server", 82);
  m_cpAddress = edit(kCPAddressId, "Server Address:", 95, 132);
  m_cpName = edit(kCPNameId, "Server Name:", 110, 132);
  m_cpCentralAddress = edit(kCPCentralAddressId, "Central Server Address:", 125, 132);
  m_cpCentralPort = edit(kCPCentralPortId, "Central Port:", 140, 50);
  m_cpUserPort = edit(kCPUserPortId, "User Port:", 155, 50);
  m_cpSecret = edit(kCPSecretId, "Authentication ID:", 170, 132);
  m_radios[kCentral] = radio(kCentralRadioId, "&Central Server", 189);
  m_centralAddress = edit(kCentralAddressId, "Server Address:", 202, 132);
  m_centralCPPort = edit(kCentralCPPortId, "Connection Point Port:", 217, 50);
  m_centralAdminPort = edit(kCentralAdminPortId, "Administrator Port:", 232, 50);
  // The installation's one secret, shown in both sections, never in clear.
  for (QLineEdit* secret : {m_dataSecret, m_cpSecret}) {
    secret->setEchoMode(QLineEdit::Password);
    // Keeps both secret fields equal. Slots run in the order they were connected, so after typing
    // in m_cpSecret the first UpdateControls still sees the old m_dataSecret, the field ReadEdits
    // uses; the setText below then changes m_dataSecret, whose own textChanged runs UpdateControls
    // again with the new text.
    connect(secret, &QLineEdit::textChanged, this, [this, secret](const QString& text) {
      // Set while the other field is being written, so that field's signal does not copy the text
      // back again.
      if (m_mirroring) {
        return;
      }
      m_mirroring = true;
      QLineEdit* other = secret == m_dataSecret ? m_cpSecret : m_dataSecret;
      other->setText(text);
      m_mirroring = false;
    });
  }
  m_start = MakeDialogButton(this, "&Start", kStartId, units.Rect(264, 7, 70, 14));
  m_stop = MakeDialogButton(this, "Sto&p", kStopId, units.Rect(264, 24, 70, 14));
  m_place = MakeDialogButton(this, "&Place into Service", kPlaceId, units.Rect(264, 41, 70, 14));
  m_remove = MakeDialogButton(this, "&Remove from Service", kRemoveId, units.Rect(264, 58, 70, 14));
  m_update = MakeDialogButton(this, "&Update", kUpdateId, units.Rect(264, 75, 70, 14));
  m_close = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(264, 92, 70, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(264, 245, 70, 14));
  connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
  connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
  connect(m_place, &QPushButton::clicked, this, [this] { OnPlaceIntoService(); });
  connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveFromService(); });
  connect(m_update, &QPushButton::clicked, this, [this] { OnUpdate(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  // Nothing is known until the first run answers.
  UpdateControls();
}

// m_loaded keeps the secret for as long as the dialog lives, so its copy is wiped here.
CManageIndividualLocalServersDialog::~CManageIndividualLocalServersDialog() { WipeSecretText(&m_loaded.secret); }

// Finds a direct child by the id stored as its object name; the result is null when no line edit
// has that id.
QLineEdit* CManageIndividualLocalServersDialog::Edit(int id) const {
  return findChild<QLineEdit*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

QPushButton* CManageIndividualLocalServersDialog::Button(int id) const {
  return findChild<QPushButton*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Falls back to kData when neither of the other radios is checked, so there is a valid array index
// even before the first load has checked one.
EServer CManageIndividualLocalServersDialog::Selected() const {
  if (m_radios[kCP]->isChecked()) {
    return kCP;
  }
  return m_radios[kCentral]->isChecked() ? kCentral : kData;
}

// Tells whether a secret needs no warning. Empty passes here because a missing secret is handled
// by IsSectionValid instead. Otherwise it needs the minimum length, counted in UTF-8 bytes, plus
// an ASCII lowercase letter, an uppercase letter and a digit: "abcdef" is weak whatever the
// minimum, as it has no uppercase letter or digit.
bool CManageIndividualLocalServersDialog::IsStrongSecret(const CCoreString& secret) {
  const std::string text = ToQString(secret).toStdString();
  if (text.empty()) {
    return true;
  }
  bool lower = false;
  bool upper = false;
  bool digit = false;
  for (const char c : text) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
    digit = digit || (c >= '0' && c <= '9');
  }
  return text.size() >= static_cast<size_t>(kMinimumSecretLength) && lower && upper && digit;
}

// Returns a port from 2 to 65534, or 0 for anything unusable. Empty text, "abc", "1" and "65535"
// all give 0, while " 8080 " gives 8080. A number too large for strtoll is clamped to the largest
// long long and so fails the upper bound as well.
int32_t CManageIndividualLocalServersDialog::ReadPort(const QString& text) {
  const std::string digits = ToQString(Trimmed(text)).toStdString();
  if (digits.empty()) {
    return 0;
  }
  char* end = nullptr;
  const long long value = std::strtoll(digits.c_str(), &end, 10);
  if (end == digits.c_str() || value < 2 || value > 65534) {
    return 0;
  }
  return static_cast<int32_t>(value);
}

// Starts the first load and returns without depending on its result; the controls stay disabled
// until SetStates has run. With no frame or a busy runner the dialog opens without loading
// anything.
bool CManageIndividualLocalServersDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr || runner.IsBusy()) {
    return true;
  }
  // Defaults for servers that are not present: the local host name in every address and a name
  // built from it. The load overwrites the section of each present server.
  const CCoreString host = GetLocalHostName();
  CValues start;
  start.dataAddress = start.cpAddress = start.cpCentralAddress = start.centralAddress = host;
  start.cpName = Formatted("%s Connection Point Server", host);
  (void)runner.Run<CLoaded>(
      this,
      [frame, start] {
        CAdminInterface& admin = frame->GetCommunications();
        CLoaded loaded;
        loaded.states = ReadStates(admin);
        loaded.values = start;
        CValues& v = loaded.values;
        // The secret of the first present server that has one (a damaged
        // file reads as none).
        if (loaded.states.present[kData]) {
          v.dataAddress = admin.GetDataServerAddress();
          v.dataPort = admin.GetDataServerCPPort();
          v.secret = admin.GetDataServerAuthenticationId();
        }
        if (loaded.states.present[kCP]) {
          v.cpAddress = admin.GetCPServerAddress();
          v.cpName = admin.GetCPServerName();
          v.cpCentralAddress = admin.GetCPServerCentralServerAddress();
          v.cpCentralPort = admin.GetCPServerCentralServerPort();
          v.cpUserPort = admin.GetCPServerUserPort();
          if (v.secret.IsEmpty()) {
            v.secret = admin.GetCPServerAuthenticationId();
          }
        }
        if (loaded.states.present[kCentral]) {
          v.centralAddress = admin.GetCentralServerAddress();
          v.centralCPPort = admin.GetCentralServerCPPort();
          v.centralAdminPort = admin.GetCentralServerAdminPort();
          if (v.secret.IsEmpty()) {
            v.secret = admin.GetCentralServerAuthenticationId();
          }
        }
        return loaded;
      },
      [this](CLoaded loaded) {
        // Selects the first present server in the order Data, Connection Point, Central, or Data
        // when none is present.
        for (const EServer server : {kData, kCP, kCentral}) {
          if (loaded.states.present[server]) {
            m_radios[server]->setChecked(true);
            break;
          }
        }
        if (!loaded.states.present[kData] && !loaded.states.present[kCP] && !loaded.states.present[kCentral]) {
          m_radios[kData]->setChecked(true);
        }
        // m_loaded must be set before the edits are filled, since each textChanged leads to a
        // comparison with it. SetStates comes last because it makes the states known, and by then
        // edits and loaded values match, so Update is not offered for untouched data.
        m_loaded = loaded.values;
        FillEdits(m_loaded);
        WipeSecretText(&loaded.values.secret);
        SetStates(loaded.states);
      });
  return true;
}

void CManageIndividualLocalServersDialog::FillEdits(const CValues& values) {
  m_dataAddress->setText(ToQString(values.dataAddress));
  m_dataPort->setText(PortText(values.dataPort));
  // m_cpSecret is not set here; it follows through the mirroring connection.
  m_dataSecret->setText(ToQString(values.secret));
  m_cpAddress->setText(ToQString(values.cpAddress));
  m_cpName->setText(ToQString(values.cpName));
  m_cpCentralAddress->setText(ToQString(values.cpCentralAddress));
  m_cpCentralPort->setText(PortText(values.cpCentralPort));
  m_cpUserPort->setText(PortText(values.cpUserPort));
  m_centralAddress->setText(ToQString(values.centralAddress));
  m_centralCPPort->setText(PortText(values.centralCPPort));
  m_centralAdminPort->setText(PortText(values.centralAdminPort));
}

// Turns the fields into values the way they would be saved: texts trimmed and unusable ports as 0.
// Blanks typed around a text therefore do not count as a change.
CManageIndividualLocalServersDialog::CValues CManageIndividualLocalServersDialog::ReadEdits() const {
  CValues v;
  v.dataAddress = Trimmed(m_dataAddress->text());
  v.dataPort = ReadPort(m_dataPort->text());
  v.secret = Trimmed(m_dataSecret->text());
  v.cpAddress = Trimmed(m_cpAddress->text());
  v.cpName = Trimmed(m_cpName->text());
  v.cpCentralAddress = Trimmed(m_cpCentralAddress->text());
  v.cpCentralPort = ReadPort(m_cpCentralPort->text());
  v.cpUserPort = ReadPort(m_cpUserPort->text());
  v.centralAddress = Trimmed(m_centralAddress->text());
  v.centralCPPort = ReadPort(m_centralCPPort->text());
  v.centralAdminPort = ReadPort(m_centralAdminPort->text());
  return v;
}

// A server's settings can be changed once its state is known, its program is present and it is not
// running.
bool CManageIndividualLocalServersDialog::IsEditable(EServer server) const {
  return m_statesKnown && m_states.present[server] && !m_states.running[server];
}

// The secret is shared, so it needs more than IsEditable: at least one present server, and none of
// the present ones running. With Data stopped and Connection Point running, the Data address can
// be edited but the secret cannot.
bool CManageIndividualLocalServersDialog::IsSecretEditable() const {
  if (!m_statesKnown || !(m_states.present[kData] || m_states.present[kCP] || m_states.present[kCentral])) {
    return false;
  }
  // A running server keeps the secret it started with.
  for (const EServer server : {kData, kCP, kCentral}) {
    if (m_states.present[server] && m_states.running[server]) {
      return false;
    }
  }
  return true;
}

// Compares one section of the edits with m_loaded. A section that is not editable never counts as
// changed, so text left in the fields of a running server is not written.
bool CManageIndividualLocalServersDialog::IsSectionChanged(EServer server, const CValues& e) const {
  if (!IsEditable(server)) {
    return false;
  }
  const CValues& l = m_loaded;
  // A new secret marks both the Data and the Connection Point section as changed, because both
  // show it. With both present and stopped, both must then be valid before Update is enabled. The
  // Central section has no secret field and is not marked, though Apply writes the secret to that
  // server too.
  const bool secretChanged = IsSecretEditable() && !SameText(e.secret, l.secret);
  switch (server) {
    case kData:
      return secretChanged || !SameText(e.dataAddress, l.dataAddress) || e.dataPort != l.dataPort;
    case kCP:
      return secretChanged || !SameText(e.cpAddress, l.cpAddress) || !SameText(e.cpName, l.cpName) ||
             !SameText(e.cpCentralAddress, l.cpCentralAddress) || e.cpCentralPort != l.cpCentralPort ||
             e.cpUserPort != l.cpUserPort;
    case kCentral:
      return !SameText(e.centralAddress, l.centralAddress) || e.centralCPPort != l.centralCPPort ||
             e.centralAdminPort != l.centralAdminPort;
  }
  return false;
}

// Checks what must be filled in before a section may be saved. The server's own address may be
// empty, because Apply replaces it with the local host name; the Central address a Connection
// Point Server refers to gets no such default and must be given.
bool CManageIndividualLocalServersDialog::IsSectionValid(EServer server, const CValues& e) const {
  switch (server) {
    case kData:
      // An empty secret makes every link refuse.
      return e.dataPort != 0 && !e.secret.IsEmpty();
    case kCP:
      return e.cpCentralPort != 0 && e.cpUserPort != 0 && !e.cpCentralAddress.IsEmpty() && !e.secret.IsEmpty();
    case kCentral:
      return e.centralCPPort != 0 && e.centralAdminPort != 0;
  }
  return false;
}

// True when at least one section changed and every changed one is valid. Unchanged sections are
// not checked. A valid new Data port together with a Central port of 70000, which reads as 0,
// gives false. False thus covers both "nothing changed" and "not valid yet", and
// WithPendingChanges and OnCancel ask no question in either case.
bool CManageIndividualLocalServersDialog::CanApplyChanges() const {
  const CValues edits = ReadEdits();
  bool any = false;
  for (const EServer server : {kData, kCP, kCentral}) {
    if (IsSectionChanged(server, edits)) {
      if (!IsSectionValid(server, edits)) {
        return false;
      }
      any = true;
    }
  }
  return any;
}

// Takes over a fresh set of states and marks them as known, which unlocks the controls. Every
// completion ends up here, including those of failed actions, so the dialog shows what was found
// and not what was requested.
void CManageIndividualLocalServersDialog::SetStates(const CStates& states) {
  m_states = states;
  m_statesKnown = true;
  for (const EServer server : {kData, kCP, kCentral}) {
    m_radios[server]->setEnabled(states.present[server]);
  }
  UpdateControls();
}

// Derives every enabled flag and radio caption from the states, the selection and the edits, so it
// can be called at any time and as often as needed. While a request runs, idle is false and the
// action buttons and edits are all disabled.
void CManageIndividualLocalServersDialog::UpdateControls() {
  const bool idle = m_statesKnown && !GuiEnvironment().Requests().IsBusy();
  const EServer selected = Selected();
  const bool installed = m_states.installed[selected];
  const bool running = m_states.running[selected];
  m_start->setEnabled(idle && installed && !running);
  m_stop->setEnabled(idle && running);
  m_place->setEnabled(idle && !installed);
  m_remove->setEnabled(idle && installed);
  // Looks at all three sections, not just the selected one: fields of the others are disabled
  // below but keep their text, and their changes are saved by the same Update.
  m_update->setEnabled(idle && CanApplyChanges());
  const bool dataOn = idle && selected == kData && IsEditable(kData);
  const bool cpOn = idle && selected == kCP && IsEditable(kCP);
  const bool centralOn = idle && selected == kCentral && IsEditable(kCentral);
  for (QLineEdit* e : {m_dataAddress, m_dataPort}) {
    e->setEnabled(dataOn);
  }
  m_dataSecret->setEnabled(dataOn && IsSecretEditable());
  for (QLineEdit* e : {m_cpAddress, m_cpName, m_cpCentralAddress, m_cpCentralPort, m_cpUserPort}) {
    e->setEnabled(cpOn);
  }
  m_cpSecret->setEnabled(cpOn && IsSecretEditable());
  for (QLineEdit* e : {m_centralAddress, m_centralCPPort, m_centralAdminPort}) {
    e->setEnabled(centralOn);
  }
  for (const EServer server : {kData, kCP, kCentral}) {
    // The first test that fits wins. Present stands for the program, installed for its service: a
    // present program without a service reads "Not In Service", and one with a stopped service
    // reads "Not Running".
    const char* state = !m_statesKnown || !m_states.present[server] ? "Not Installed"
                        : !m_states.installed[server]                 ? "Not In Service"
                        : m_states.running[server]                    ? "Running"
                                                                      : "Not Running";
    m_radios[server]->setText(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kServerNames[server]),
                                                             QString::fromUtf8(state)));
  }
}

// Fetches the states again after a radio click. If a request is already running, no second one is
// started, and just the controls are adapted to the new selection. The last UpdateControls
// disables them while the new request is pending.
void CManageIndividualLocalServersDialog::Refresh() {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr || runner.IsBusy()) {
    UpdateControls();
    return;
  }
  (void)runner.Run<CStates>(
      this, [frame] { return ReadStates(frame->GetCommunications()); },
      [this](CStates states) { SetStates(states); });
  UpdateControls();
}

void CManageIndividualLocalServersDialog::ShowText(const CCoreString& text, uint32_t type) {
  if (GetFrame() != nullptr) {
    (void)GetFrame()->ShowMessage(this, text, type);
  }
}

// Returns true when the caller may go on: the secret is strong or empty, there is no frame to ask
// with, or the user did not answer Yes to the warning. Yes means the user wants to change the
// secret, so its field is selected and the caller must stop.
bool CManageIndividualLocalServersDialog::CheckSecret() {
  const CValues edits = ReadEdits();
  if (IsStrongSecret(edits.secret) || GetFrame() == nullptr) {
    return true;
  }
  CCoreString format;
  (void)format.LoadString(kWeakSecretString);
  CCoreString text;
  (void)text.FormatWithString(format, static_cast<int32_t>(kMinimumSecretLength));
  if (GetFrame()->ShowMessage(this, text, kMbYesNo | kMbIconQuestion) != kIdYes) {
    return true;
  }
  // The Central section has no secret field, so the choice is Data or Connection Point. Connection
  // Point is taken when it is present and Data is not.
  const EServer target = m_states.present[kData] || !m_states.present[kCP] ? kData : kCP;
  m_radios[kCentral]->setChecked(false);
  m_radios[target]->setChecked(true);
  // Must come before setFocus, because the field is disabled until its section is selected, and a
  // disabled field cannot take the focus.
  UpdateControls();
  (target == kData ? m_dataSecret : m_cpSecret)->setFocus();
  return false;
}

// Saves all changed sections in one run and then calls done with the result. If it returns early,
// including when the user chooses to change a weak secret, done is not called at all, so whatever
// the caller wanted to do next does not happen.
void CManageIndividualLocalServersDialog::Apply(std::function<void(bool)> done) {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  // CheckSecret stands last because it may ask a question, which should not appear when there is
  // nothing to save or no way to save it.
  if (frame == nullptr || runner.IsBusy() || !CanApplyChanges() || !CheckSecret()) {
    return;
  }
  CApplyPlan plan;
  plan.values = ReadEdits();
  for (const EServer server : {kData, kCP, kCentral}) {
    plan.write[server] = IsSectionChanged(server, plan.values);
  }
  plan.writeSecret = IsSecretEditable() && !SameText(plan.values.secret, m_loaded.secret);
  plan.previousDataAddress = m_loaded.dataAddress;
  plan.present = m_states.present;
  const CCoreString host = GetLocalHostName();
  (void)runner.Run<CApplyOutcome>(
      this,
      [frame, plan, host] {
        CAdminInterface& admin = frame->GetCommunications();
        CApplyOutcome outcome;
        outcome.values = plan.values;
        CValues& v = outcome.values;
        // An empty address means this computer, and the filled-in name is what gets checked, saved
        // and later shown in the field.
        for (CCoreString* address : {&v.centralAddress, &v.cpAddress, &v.dataAddress}) {
          if (address->IsEmpty()) {
            *address = host;
          }
        }
        std::array<bool, 3> refused{};
        // Guards each section's writes: an address that does not belong to this computer marks the
        // section as refused, and none of its setters is called. Other sections are still tried.
        const auto local = [&](EServer server, const CCoreString& address) {
          if (IsThisComputerHost(address)) {
            return true;
          }
          refused[server] = true;
          outcome.message = Formatted(kAddressMessages[server], address);
          return false;
        };
        if (plan.write[kCentral] && local(kCentral, v.centralAddress)) {
          bool ok = admin.SetCentralServerAddress(v.centralAddress);
          // The setter stands to the left of && so that it runs even when an earlier one failed.
          // With the operands swapped, the first failure would skip the remaining settings.
          ok = admin.SetCentralServerAdminPort(v.centralAdminPort) && ok;
          ok = admin.SetCentralServerCPPort(v.centralCPPort) && ok;
          (ok ? outcome.saved : outcome.saveFailed)[kCentral] = true;
        }
        if (plan.write[kCP] && local(kCP, v.cpAddress)) {
          bool ok = admin.SetCPServerAddress(v.cpAddress);
          ok = admin.SetCPServerName(v.cpName) && ok;
          ok = admin.SetCPServerCentralServerAddress(v.cpCentralAddress) && ok;
          ok = admin.SetCPServerCentralServerPort(v.cpCentralPort) && ok;
          ok = admin.SetCPServerUserPort(v.cpUserPort) && ok;
          (ok ? outcome.saved : outcome.saveFailed)[kCP] = true;
        }
        if (plan.write[kData] && local(kData, v.dataAddress)) {
          bool ok = admin.SetDataServerAddress(v.dataAddress);
          ok = admin.SetDataServerCPPort(v.dataPort) && ok;
          (ok ? outcome.saved : outcome.saveFailed)[kData] = true;
          // Ignores case, unlike SameText: going from "HOST1" to "host1" is saved as a change but
          // gives no notice about re-adding the definition.
          if (ok && ToQString(v.dataAddress).compare(ToQString(plan.previousDataAddress), Qt::CaseInsensitive) != 0) {
            outcome.message = Formatted(kAddressChangedMessage, v.dataAddress);
          }
        }
        // The secret is one for the installation: written to every present
        // server, or, when a section was refused or failed, to none.
        const bool anyRefused = refused[kData] || refused[kCP] || refused[kCentral];
        const bool anyFailed = outcome.saveFailed[kData] || outcome.saveFailed[kCP] || outcome.saveFailed[kCentral];
        if (plan.writeSecret && !anyRefused && !anyFailed) {
          bool ok = true;
          if (plan.present[kData] && !admin.SetDataServerAuthenticationId(v.secret)) {
            ok = false;
            outcome.saveFailed[kData] = true;
          }
          if (plan.present[kCP] && !admin.SetCPServerAuthenticationId(v.secret)) {
            ok = false;
            outcome.saveFailed[kCP] = true;
          }
          if (plan.present[kCentral] && !admin.SetCentralServerAuthenticationId(v.secret)) {
            ok = false;
            outcome.saveFailed[kCentral] = true;
          }
          outcome.secretSaved = ok;
        }
        // Read after all writes, so the dialog continues with the states as they are now.
        outcome.states = ReadStates(admin);
        return outcome;
      },
      [this, done](CApplyOutcome outcome) {
        const CValues& v = outcome.values;
        // A section whose settings were saved but whose secret write failed is left out here. Its
        // old values stay in m_loaded, so it still counts as changed and can be saved again.
        if (outcome.saved[kCentral] && !outcome.saveFailed[kCentral]) {
          m_loaded.centralAddress = v.centralAddress;
          m_loaded.centralCPPort = v.centralCPPort;
          m_loaded.centralAdminPort = v.centralAdminPort;
          // Shows the host name where the field was empty. m_loaded is updated first, so the
          // textChanged this causes already finds the two equal.
          m_centralAddress->setText(ToQString(v.centralAddress));
        }
        if (outcome.saved[kCP] && !outcome.saveFailed[kCP]) {
          m_loaded.cpAddress = v.cpAddress;
          m_loaded.cpName = v.cpName;
          m_loaded.cpCentralAddress = v.cpCentralAddress;
          m_loaded.cpCentralPort = v.cpCentralPort;
          m_loaded.cpUserPort = v.cpUserPort;
          m_cpAddress->setText(ToQString(v.cpAddress));
        }
        if (outcome.saved[kData] && !outcome.saveFailed[kData]) {
          m_loaded.dataAddress = v.dataAddress;
          m_loaded.dataPort = v.dataPort;
          m_dataAddress->setText(ToQString(v.dataAddress));
        }
        if (outcome.secretSaved) {
          m_loaded.secret = v.secret;
        }
        SetStates(outcome.states);
        // Starts as true if anything was saved, then any failed section or any message turns it to
        // false. That includes the notice after a successful Data address change, so OnCancel
        // keeps the dialog open in that case.
        bool answer = outcome.saved[kData] || outcome.saved[kCP] || outcome.saved[kCentral] || outcome.secretSaved;
        for (const EServer server : {kCentral, kCP, kData}) {
          if (outcome.saveFailed[server] && GetFrame() != nullptr) {
            answer = false;
            (void)ShowServerDialogMessage(GetFrame(), this, kNotSavedString, CCoreString(kServerNames[server]),
                                          kMbIconError);
          }
        }
        if (!outcome.message.IsEmpty()) {
          ShowText(outcome.message, kMbIconError);
          answer = false;
        }
        if (GetFrame() != nullptr) {
          GetFrame()->GetLocalServerMonitor().RequestNow();
        }
        // Called last, with members and widgets up to date, because done may start another run or
        // close the dialog. Starting a run from here works only if the runner no longer reports
        // busy inside this lambda.
        if (done) {
          done(answer);
        }
      });
  UpdateControls();
}

void CManageIndividualLocalServersDialog::OnUpdate() {
  Apply([this](bool) { UpdateControls(); });
}

// Runs an action after offering to save pending edits. Without changes to save it runs at once;
// any answer other than Yes drops the action and keeps the edits. The action is copied into the
// lambda, because the reference may be gone by the time the save completes.
void CManageIndividualLocalServersDialog::WithPendingChanges(const std::function<void()>& go) {
  if (!CanApplyChanges()) {
    go();
    return;
  }
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || frame->ShowMessageResource(this, kPendingChangesString, kMbYesNo | kMbIconError) != kIdYes) {
    return;
  }
  // The action goes on whatever the apply answers.
  Apply([go](bool) { go(); });
}

// Runs one service action on the selected server, then refreshes the states and reports a failure.
// The failure text is kept as a bare pointer until the run completes, so callers must pass a
// string literal or something else that lives as long.
void CManageIndividualLocalServersDialog::RunAction(const std::function<bool(EServer)>& action, const char* failure) {
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr || runner.IsBusy()) {
    return;
  }
  struct COutcome {
    bool succeeded = false;
    CStates states;
  };
  // Read before the run, so the action stays with the server that was selected when the button was
  // pressed.
  const EServer server = Selected();
  (void)runner.Run<COutcome>(
      this,
      [frame, action, server] {
        COutcome outcome;
        outcome.succeeded = action(server);
        outcome.states = ReadStates(frame->GetCommunications());
        return outcome;
      },
      [this, failure](COutcome outcome) {
        SetStates(outcome.states);
        if (GetFrame() != nullptr) {
          GetFrame()->GetLocalServerMonitor().RequestNow();
        }
        if (!outcome.succeeded) {
          ShowText(CCoreString(failure), kMbIconError);
        }
      });
  UpdateControls();
}

// Saves pending edits first, so that the server starts with them. The frame is used inside the
// action without a test, which is fine because RunAction returns before calling it when there is
// no frame.
void CManageIndividualLocalServersDialog::OnStart() {
  WithPendingChanges([this] {
    if (!CheckSecret()) {
      return;
    }
    CMainFrame* frame = GetFrame();
    RunAction([frame](EServer server) { return RunOperation(frame->GetCommunications(), server, 0); },
              "The server failed to start.");
  });
}

// Does not ask about pending edits, since a running server's section cannot be edited; changes in
// other sections stay in their fields.
void CManageIndividualLocalServersDialog::OnStop() {
  CMainFrame* frame = GetFrame();
  // RunAction makes the same test, but here it must come before the question, so that the user is
  // not logged out for a stop that would then not run.
  if (frame == nullptr || GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  // Stopping the local Central Server while the frame is connected requires logging out first. Any
  // answer other than Yes leaves both the session and the server alone.
  if (Selected() == kCentral && frame->IsConnected() && m_states.running[kCentral]) {
    if (frame->ShowMessageResource(this, kLogOutFirstString, kTypeYesNoErrorNo) != kIdYes) {
      return;
    }
    (void)frame->LogOut();
  }
  RunAction([frame](EServer server) { return RunOperation(frame->GetCommunications(), server, 1); },
            "The server failed to stop.");
}

// Follows the same steps as OnStart, so pending settings are saved and the secret is checked
// before the service is installed.
void CManageIndividualLocalServersDialog::OnPlaceIntoService() {
  WithPendingChanges([this] {
    if (!CheckSecret()) {
      return;
    }
    CMainFrame* frame = GetFrame();
    RunAction([frame](EServer server) { return RunOperation(frame->GetCommunications(), server, 2); },
              "An error occurred placing the server into service.");
  });
}

void CManageIndividualLocalServersDialog::OnRemoveFromService() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) {
    return;
  }
  RunAction([frame](EServer server) { return RunOperation(frame->GetCommunications(), server, 3); },
            "An error occurred removing the server from service.");
}

// Closes the dialog, with a question if there are changes that could be saved. While a request
// runs the call is ignored, because its completion still works on this dialog's widgets.
void CManageIndividualLocalServersDialog::OnCancel() {
  if (GuiEnvironment().Requests().IsBusy()) {
    return;
  }
  if (!CanApplyChanges()) {
    CAdminNonResizableDialog::OnCancel();
    return;
  }
  CMainFrame* frame = GetFrame();
  // Unlike in WithPendingChanges, an answer other than Yes goes on here: the dialog closes and the
  // edits are dropped.
  if (frame == nullptr || frame->ShowMessageResource(this, kPendingChangesString, kMbYesNo | kMbIconError) != kIdYes) {
    CAdminNonResizableDialog::OnCancel();
    return;
  }
  // Closes only after a complete save. After a failure or a message the dialog stays open with the
  // edits, as it does when Apply returns early and never calls this.
  Apply([this](bool applied) {
    if (applied) {
      CAdminNonResizableDialog::OnCancel();
    }
  });
}

// Registers the menu command. A new dialog is built on the stack for each use, so no edits or
// secret carry over from one opening to the next.
void InstallManageIndividualLocalServersCommand(CMainFrame& frame) {
  CMainFrame* owner = &frame;
  frame.SetCommandDialog(kCommandManageLocalServers, [owner] {
    CManageIndividualLocalServersDialog dialog(owner);
    // Must precede RunDialog, because OnInitDialog loads nothing without a frame.
    dialog.SetFrame(owner);
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
    // Posted however the dialog was closed, as servers may have been started, stopped or changed
    // in the meantime.
    owner->PostRefresh();
  });
}
