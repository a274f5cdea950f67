/*
 * Asks for the Veltmark server's host, port, user name and password, starting from the values the
 * main frame holds, and on OK stores the four back and tries a log-in with them. Edits of the
 * host, port and user fields run UpdateControls, which copies the fields into the members through
 * ReadFields; OnOK copies them once more before it saves. OnInitDialog has to run before edits
 * count, since m_ready holds UpdateControls back until the stored values are in the fields.
 */
#include "client/app/VeltmarkSetupDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <string>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/app/VeltmarkIntegration.h"
#include "foundation/ServerAndPort.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/Memory.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"
#include "transport/CommNetHelpers.h"

namespace {

// The sign is tested before the cast: -1 would otherwise reach IsValidPort as 4294967295.
bool IsUsablePort(int32_t port) { return port > 0 && IsValidPort(static_cast<uint32_t>(port)); }

}  // namespace

CVeltmarkSetupDialog::CVeltmarkSetupDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent),
      m_host(GetLocalHostName()),
      m_port(CVeltmarkIntegration::kDefaultPort) {
  setObjectName(QStringLiteral("CVeltmarkSetupDialog"));
  setWindowTitle(QStringLiteral("Setup Veltmark Integration"));
  SetTemplateSize(226, 133);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* text = new QLabel(QStringLiteral("Enter the host name / IP address and port number for the Veltmark Server "
                                         "computer and your Veltmark user login credentials."),
                          this);
  text->setWordWrap(true);
  text->setGeometry(units.Rect(7, 7, 212, 26));
  // Makes one caption and field row in dialog units. The caption starts 2 units below the field's
  // top, so the host row at 38 has its caption at 40.
  const auto edit = [this, &units](const char* caption, int id, int top, int width) {
    auto* label = new QLabel(QString::fromLatin1(caption), this);
    label->setGeometry(units.Rect(7, top + 2, 52, 8));
    auto* field = new QLineEdit(this);
    field->setObjectName(QString::number(id));
    field->setGeometry(units.Rect(62, top, width, 13));
    return field;
  };
  m_hostEdit = edit("Host Name:", kHostId, 38, 157);
  m_portEdit = edit("Port Number:", kPortId, 55, 50);
  m_userEdit = edit("User Name:", kUserId, 72, 157);
  m_passwordEdit = edit("Password:", kPasswordId, 89, 157);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(59, 112, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(113, 112, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(169, 112, 50, 14));
  setTabOrder(m_hostEdit, m_portEdit);
  setTabOrder(m_portEdit, m_userEdit);
  setTabOrder(m_userEdit, m_passwordEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) {
      (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
    }
  });
  // The password field is not connected; its text is picked up by the ReadFields call in OnOK.
  for (QLineEdit* field : {m_hostEdit, m_portEdit, m_userEdit}) {
    connect(field, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  }
}

CVeltmarkSetupDialog::~CVeltmarkSetupDialog() {
  // The password's characters are overwritten before the member is destroyed. The size test keeps
  // GetAt(0) off a string without a buffer.
  if (m_password.GetBufferSize() > 0) {
    PlatformWipeMemory(m_password.GetAt(0), static_cast<size_t>(m_password.GetBufferSize()));
  }
}

bool CVeltmarkSetupDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_userEdit->clear();
  m_passwordEdit->clear();
  if (CMainFrame* frame = GetMainFrame()) {
    const CCoreString host = frame->GetVeltmarkServer();
    // An empty stored server keeps the local host name set by the constructor, and that is what
    // the field then shows.
    if (!host.IsEmpty()) {
      m_host = host;
    }
    m_port = frame->GetVeltmarkPort();
    m_hostEdit->setText(ToQString(m_host));
    // A stored port that can't be used, such as 0, shows as an empty field, which ReadFields then
    // reads as the default port.
    m_portEdit->setText(IsUsablePort(m_port) ? QString::number(m_port) : QString());
    m_userEdit->setText(ToQString(frame->GetVeltmarkUserName()));
    m_passwordEdit->setText(ToQString(*frame->GetVeltmarkPassword()));
  }
  // Set only after the fields are filled. Each setText above fires textChanged, and a ReadFields
  // run by the host's would put m_port back to the default before the port field is filled from
  // it.
  m_ready = true;
  UpdateControls();
  return started;
}

void CVeltmarkSetupDialog::ReadFields() {
  if (!m_hostEdit->text().isEmpty()) {
    m_host = FromQString(m_hostEdit->text(), false);
  }
  // The default stands unless the text gives a usable port, so an empty field or "0" ends as the
  // default.
  m_port = CVeltmarkIntegration::kDefaultPort;
  const std::string text = m_portEdit->text().toStdString();
  size_t position = 0;
  int64_t value = 0;
  // The value is bounded in 64 bits before the cast; 4294967376 would otherwise be narrowed to
  // port 80.
  if (!text.empty() && ReadDecimalNumber(text, &position, &value) && value > 0 && value <= INT32_MAX &&
      IsUsablePort(static_cast<int32_t>(value))) {
    m_port = static_cast<int32_t>(value);
  }
  m_userName = FromQString(m_userEdit->text(), false);
  m_password = FromQString(m_passwordEdit->text(), false);
}

void CVeltmarkSetupDialog::SetControlsEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_hostEdit, m_portEdit, m_userEdit, m_passwordEdit, m_cancel, m_help}) {
    control->setEnabled(enabled);
  }
  m_ok->setEnabled(enabled);
}

void CVeltmarkSetupDialog::UpdateControls() {
  if (!m_ready || GetMainFrame() == nullptr) {
    return;
  }
  ReadFields();
  SetControlsEnabled(true);
}

void CVeltmarkSetupDialog::OnOK() {
  // The controls stay off during the attempt. Only a failed log-in turns them on again; the other
  // paths end in the base class's OnOK.
  SetControlsEnabled(false);
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  ReadFields();
  (void)frame->SetVeltmarkServer(m_host);
  (void)frame->SetVeltmarkPort(m_port);
  (void)frame->SetVeltmarkUserName(m_userName);
  (void)frame->SetVeltmarkPassword(m_password);
  // Written before the log-in is tried; logged out the session has nothing
  // of its own to save, the options file still does.
  if (!frame->SaveSessionOptions()) {
    (void)frame->GetClientOptions()->Save();
  }
  CVeltmarkIntegration& integration = frame->GetVeltmarkIntegration();
  // A log-in needs host, user name and port, while the password may be empty. With the user name
  // cleared, OK ends an open connection instead.
  if (!m_host.IsEmpty() && !m_userName.IsEmpty() && IsUsablePort(m_port)) {
    if (integration.IsCommunicationsAvailable()) {
      (void)integration.Logout();
    }
    if (!integration.IsDllLoaded()) {
      (void)integration.Load();
    }
    // Load's own result is not used; this second look decides. A library that did not load is
    // reported, but the dialog still goes on to its normal end with the values stored.
    if (!integration.IsDllLoaded()) {
      (void)frame->ShowMessage(this, ClientText(kStringVeltmarkNotLoaded), kMbIconError);
    } else if (!integration.Login(m_userName, m_password, m_host, m_port) ||
               !integration.IsCommunicationsAvailable()) {
      QString text = ToQString(ClientText(kStringVeltmarkLogInFailed));
      text.replace(QStringLiteral("%s"), ToQString(m_userName));
      (void)frame->ShowMessage(this, FromQString(text, false), kMbIconError);
      // Turns the controls back on after a failed log-in. The return below skips the base class's
      // OnOK, so the user can correct the entries and try again.
      UpdateControls();
      m_userEdit->setFocus();
      return;
    }
  } else if (integration.IsCommunicationsAvailable()) {
    (void)integration.Logout();
  }
  (void)frame->ClearStatusMessage();
  CClientNonResizableDialog::OnOK();
}
