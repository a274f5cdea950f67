/*
 * Asks for the host name and port of the central server and stores them in the administrator
 * options. OnInitDialog shows the current address and remembers it as the opening values; each
 * later edit goes through ReadFields into m_host and m_port and through UpdateOk into the state of
 * the OK button. OnOK compares with the opening values, and only a change makes it log out and
 * save, after asking first if a connection is open.
 */
#include "administration/program/CommunicationsSetupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "administration/program/MainFrame.h"
#include "foundation/ServerAndPort.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"
#include "transport/DefaultPorts.h"

namespace {

constexpr int32_t kConnectionClosesString = 6264;
// Yes and No with the question icon, No the default.
constexpr uint32_t kYesNoQuestionNoDefault = kMbYesNo | kMbIconQuestion | kMbDefButton2;

}  // namespace

CCommunicationsSetupDialog::CCommunicationsSetupDialog(QWidget* parent)
    : CAdminNonResizableDialog(kTemplateId, parent),
      m_host(GetLocalHostName()),
      m_port(kDefaultCentralAdministratorPort),
      m_openingHost(m_host),
      m_openingPort(m_port) {
  setObjectName(QStringLiteral("CCommunicationsSetupDialog"));
  setWindowTitle(QStringLiteral("Setup Network"));
  SetTemplateSize(236, 76);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* text = new QLabel(
      QStringLiteral("Enter the host name / IP address and port number for the\nCentral Server computer."), this);
  text->setGeometry(units.Rect(7, 7, 170, 18));
  auto* hostLabel = new QLabel(QStringLiteral("Host Name:"), this);
  hostLabel->setGeometry(units.Rect(7, 34, 48, 8));
  m_hostEdit = new QLineEdit(this);
  m_hostEdit->setObjectName(QString::number(kHostId));
  m_hostEdit->setGeometry(units.Rect(58, 32, 118, 13));
  auto* portLabel = new QLabel(QStringLiteral("Port Number:"), this);
  portLabel->setGeometry(units.Rect(7, 53, 48, 8));
  m_portEdit = new QLineEdit(this);
  m_portEdit->setObjectName(QString::number(kPortId));
  m_portEdit->setGeometry(units.Rect(58, 51, 50, 13));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(180, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(180, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(180, 51, 50, 14));
  setTabOrder(m_hostEdit, m_portEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopicSetupNetwork); });
  connect(m_hostEdit, &QLineEdit::textChanged, this, [this] { OnFieldChanged(); });
  connect(m_portEdit, &QLineEdit::textChanged, this, [this] { OnFieldChanged(); });
}

CCommunicationsSetupDialog::~CCommunicationsSetupDialog() = default;

bool CCommunicationsSetupDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (CMainFrame* frame = GetFrame()) {
    CCoreString address;
    CCoreString host;
    int32_t port = 0;
    // A malformed address leaves this computer and 8106.
    if (frame->GetAdministratorOptions().GetCentralServerAddress(address) &&
        SplitServerAndPort(address, &host, &port)) {
      m_host = host;
      m_port = port;
    }
  }
  m_hostEdit->setText(ToQString(m_host));
  m_portEdit->setText(IsValidPort(static_cast<uint32_t>(m_port)) ? QString::number(m_port) : QString());
  // The opening values are taken from what the edits give back, not from the options, so both
  // sides of the comparison in OnOK have passed through the same reading. A port that is not valid
  // shows as an empty edit and is remembered as 0.
  ReadFields();
  m_openingHost = m_host;
  m_openingPort = m_port;
  UpdateOk();
  // Up to here the setText calls above reached OnFieldChanged through textChanged and were
  // ignored.
  m_ready = true;
  return true;
}

void CCommunicationsSetupDialog::ReadFields() {
  m_host = FromQString(m_hostEdit->text(), false);
  m_port = 0;
  const std::string text = m_portEdit->text().toStdString();
  size_t position = 0;
  int64_t value = 0;
  // An empty, unreadable or out-of-range port leaves m_port at 0, which UpdateOk turns down. The
  // range test comes before the narrowing, since 4294967297 would otherwise be cut to 1 and look
  // like a port.
  if (!text.empty() && ReadDecimalNumber(text, &position, &value) && value >= INT32_MIN && value <= INT32_MAX) {
    m_port = static_cast<int32_t>(value);
  }
}

void CCommunicationsSetupDialog::UpdateOk() {
  // The sign is tested before the cast, which would turn -1 into 4294967295.
  m_ok->setEnabled(!m_host.IsEmpty() && m_port > 0 && IsValidPort(static_cast<uint32_t>(m_port)));
}

void CCommunicationsSetupDialog::OnFieldChanged() {
  if (!m_ready) {
    return;
  }
  ReadFields();
  UpdateOk();
}

void CCommunicationsSetupDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  if (frame != nullptr) {
    ReadFields();
    // OK without a change closes the dialog and keeps the session.
    if (m_host != m_openingHost || m_port != m_openingPort) {
      if (frame->IsConnected()) {
        CCoreString format;
        (void)format.LoadString(kConnectionClosesString);
        // The question names the connection that would be closed, hence the opening host and port
        // and not the new ones.
        CCoreString host(m_openingHost);
        CCoreString text;
        (void)text.FormatWithString(format, host.GetBuffer(), static_cast<long>(m_openingPort));
        // Any answer but Yes leaves the dialog open, with the connection and the options
        // untouched.
        if (frame->ShowMessage(this, text, kYesNoQuestionNoDefault) != kIdYes) {
          return;
        }
      }
      const CCoreString address = JoinServerAndPort(m_host, m_port);
      // Also when not connected: it selects the default section.
      (void)frame->LogOut();
      CAdministratorOptions& options = frame->GetAdministratorOptions();
      (void)options.SetCentralServerAddress(address);
      (void)options.Save();
    }
  }
  CAdminNonResizableDialog::OnOK();
}
