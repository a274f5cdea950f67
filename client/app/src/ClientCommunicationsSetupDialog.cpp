/*
 * Edits the host and port of the connection point server. OnInitDialog fills the fields from the
 * stored option and remembers those values, and UpdateOk rereads the fields on each edit. OnOK
 * closes at once when nothing changed; otherwise it asks a logged-in user, disconnects, and leaves
 * saving and closing to Store, which Disconnect calls back.
 */
#include "client/app/ClientCommunicationsSetupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "foundation/ServerAndPort.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"
#include "transport/DefaultPorts.h"

namespace {

constexpr int32_t kStringConnectionCloses = 8802;
// The second button, No, is the default, so pressing Enter does not drop the connection.
constexpr uint32_t kYesNoQuestionNoDefault = kMbYesNo | kMbIconQuestion | kMbDefButton2;

}  // namespace

CClientCommunicationsSetupDialog::CClientCommunicationsSetupDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent),
      m_host(GetLocalHostName()),
      m_port(kDefaultConnectionPointClientPort),
      m_openingHost(m_host),
      m_openingPort(m_port) {
  setObjectName(QStringLiteral("CClientCommunicationsSetupDialog"));
  setWindowTitle(QStringLiteral("Setup Network"));
  SetTemplateSize(203, 97);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* text = new QLabel(
      QStringLiteral("Enter the host name / IP address and port number for the\nConnection Point Server computer."),
      this);
  text->setGeometry(units.Rect(7, 7, 189, 18));
  auto* hostLabel = new QLabel(QStringLiteral("Host Name:"), this);
  hostLabel->setGeometry(units.Rect(7, 34, 48, 8));
  m_hostEdit = new QLineEdit(this);
  m_hostEdit->setObjectName(QString::number(kHostId));
  m_hostEdit->setGeometry(units.Rect(58, 32, 138, 13));
  auto* portLabel = new QLabel(QStringLiteral("Port Number:"), this);
  portLabel->setGeometry(units.Rect(7, 53, 48, 8));
  m_portEdit = new QLineEdit(this);
  m_portEdit->setObjectName(QString::number(kPortId));
  m_portEdit->setGeometry(units.Rect(58, 51, 50, 13));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(36, 76, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(90, 76, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(146, 76, 50, 14));
  setTabOrder(m_hostEdit, m_portEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) {
      (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
    }
  });
  connect(m_hostEdit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(m_portEdit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
}

CClientCommunicationsSetupDialog::~CClientCommunicationsSetupDialog() = default;

bool CClientCommunicationsSetupDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  if (CMainFrame* frame = GetMainFrame()) {
    CCoreString host;
    int32_t port = 0;
    // A malformed option leaves this computer and 8107.
    if (SplitServerAndPort(frame->GetConnectionPointServerOption(), &host, &port)) {
      m_host = host;
      m_port = port;
    }
  }
  m_hostEdit->setText(ToQString(m_host));
  // A port that is not valid shows as an empty field, which keeps OK disabled until one is typed.
  m_portEdit->setText(IsValidPort(static_cast<uint32_t>(m_port)) ? QString::number(m_port) : QString());
  // OnOK compares against these values to tell whether the address was changed, and names them in
  // its question.
  m_openingHost = m_host;
  m_openingPort = m_port;
  // Set only after both fields are filled. Otherwise writing the host would run ReadFields while
  // the port field is still empty, set m_port to 0 and lose the port before it is shown.
  m_ready = true;
  UpdateOk();
  return started;
}

// The port becomes 0 for text that is empty, is not a number or does not fit: "8107" gives 8107,
// while "99999999999" is above INT32_MAX and gives 0. The 64-bit value lets the range be checked
// before the cast.
void CClientCommunicationsSetupDialog::ReadFields() {
  m_host = FromQString(m_hostEdit->text(), false);
  m_port = 0;
  const std::string text = m_portEdit->text().toStdString();
  size_t position = 0;
  int64_t value = 0;
  if (!text.empty() && ReadDecimalNumber(text, &position, &value) && value >= INT32_MIN && value <= INT32_MAX) {
    m_port = static_cast<int32_t>(value);
  }
}

void CClientCommunicationsSetupDialog::UpdateOk() {
  if (!m_ready || GetMainFrame() == nullptr) {
    return;
  }
  ReadFields();
  // The test for m_port > 0 turns away the 0 of unusable text, and negative numbers, which the
  // cast would make large: -1 becomes 4294967295.
  m_ok->setEnabled(!m_host.IsEmpty() && m_port > 0 && IsValidPort(static_cast<uint32_t>(m_port)));
}

void CClientCommunicationsSetupDialog::OnOK() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  ReadFields();
  if (m_host.IsEmpty() || !IsValidPort(static_cast<uint32_t>(m_port))) {
    return;
  }
  // An unchanged address closes the dialog without disconnecting or saving anything.
  if (!(m_host != m_openingHost) && m_port == m_openingPort) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  if (frame->GetDataManager().IsLoggedIn()) {
    CCoreString format = ClientText(kStringConnectionCloses);
    CCoreString host(m_openingHost);
    CCoreString text;
    (void)text.FormatWithString(format, host.GetBuffer(), static_cast<long>(m_openingPort));
    // Any answer but Yes returns to the open dialog with the typed values kept.
    if (frame->ShowMessage(this, text, kYesNoQuestionNoDefault) != kIdYes) {
      return;
    }
  }
  // Both buttons stay disabled while the disconnect runs; OnCancel reads the disabled Cancel
  // button as a request in progress.
  m_ok->setEnabled(false);
  m_cancel->setEnabled(false);
  frame->Disconnect([this] { Store(); });
}

void CClientCommunicationsSetupDialog::Store() {
  CMainFrame* frame = GetMainFrame();
  // Saved at once: the connection reloads a store with unsaved changes.
  (void)frame->SetConnectionPointServerOption(JoinServerAndPort(m_host, m_port));
  (void)frame->GetClientOptions()->Save();
  (void)frame->GetDataManager().SetServerAddress(m_host);
  (void)frame->GetDataManager().SetServerPort(m_port);
  // Set on this path alone: closing with an unchanged address, or by Cancel, does not touch it.
  m_changed = true;
  // The base class version is called because this class's OnOK would compare the fields with the
  // opening values again and start another disconnect.
  CClientNonResizableDialog::OnOK();
}

void CClientCommunicationsSetupDialog::OnCancel() {
  // Escape while a request runs: the request still reports to this dialog.
  if (m_cancel->isEnabled()) {
    CClientNonResizableDialog::OnCancel();
  }
}
