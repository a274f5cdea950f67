/*
 * Lets the user log in, connecting to the server first when there is no connection yet. OnOK()
 * disables the controls and reaches LogInConnected() either directly or from the ConnectToServer()
 * callback; the log-in's own callback then closes the dialog or shows the failure and enables the
 * controls again. Both callbacks use this dialog, so it has to outlive a running request.
 */
#include "client/app/ClientLoginDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <utility>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/CapsLock.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringAlreadyLoggedIn = 8173;
constexpr int32_t kStringWrongPassword = 8174;
constexpr int32_t kStringWrongPasswordCapsLock = 8175;
constexpr int32_t kStringNotConnected = 8176;
constexpr int32_t kStringLogInFailedCode = 8177;
constexpr int32_t kStringConnectFailed = 8562;
constexpr int32_t kStringLoggingIn = 8763;

// Both texts are taken by value, so GetBuffer() works on local copies. With one text the second
// stays empty but is still passed, even to a format such as 8174 that has a single %s.
CCoreString Formatted(int32_t id, CCoreString first, CCoreString second = {}) {
  CCoreString format = ClientText(id);
  CCoreString text;
  (void)text.FormatWithString(format, first.GetBuffer(), second.GetBuffer());
  return text;
}

}  // namespace

CClientLoginDialog::CClientLoginDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CClientLoginDialog"));
  setWindowTitle(QStringLiteral("Log In to Connection Point Server"));
  SetTemplateSize(204, 81);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("User Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 44, 8));
  m_userName = new QLineEdit(this);
  m_userName->setObjectName(QString::number(kUserNameId));
  m_userName->setGeometry(units.Rect(55, 7, 86, 13));
  auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
  passwordLabel->setGeometry(units.Rect(7, 27, 44, 8));
  m_password = new QLineEdit(this);
  m_password->setObjectName(QString::number(kPasswordId));
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setGeometry(units.Rect(55, 25, 86, 13));
  m_remember = new QCheckBox(QStringLiteral("&Remember User Name and Password"), this);
  m_remember->setObjectName(QString::number(kRememberId));
  m_remember->setGeometry(units.Rect(7, 43, 134, 10));
  m_logIn = MakeDialogButton(this, "&Log In", kDialogOkId, units.Rect(147, 7, 50, 14));
  m_logIn->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(147, 24, 50, 14));
  m_setup = MakeDialogButton(this, "&Setup...", kSetupId, units.Rect(7, 60, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(147, 60, 50, 14));
  setTabOrder(m_userName, m_password);
  setTabOrder(m_password, m_remember);
  connect(m_logIn, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_setup, &QPushButton::clicked, this, [this] { OnSetup(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) {
      (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
    }
  });
  // This also fires when OnInitDialog() fills in a remembered name, not just when the user types.
  connect(m_userName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  // The longer wrong-password message needs the letters typed here.
  StartCapsLockWatch();
}

CClientLoginDialog::~CClientLoginDialog() {
  QString typed = m_password->text();
  WipeSecretText(typed);
  m_password->clear();
}

bool CClientLoginDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_userName->clear();
  m_password->clear();
  m_remember->setChecked(false);
  m_remember->setEnabled(false);
  m_rememberAllowed = false;
  if (CMainFrame* frame = GetMainFrame()) {
    const bool remember = frame->GetRememberLogin();
    const bool allowed = frame->MayRememberLogin();
    const CCoreString name = frame->GetRememberedUserName();
    // Read in every case: a value that cannot be used is dropped now.
    const std::shared_ptr<CCoreString> password = frame->GetRememberedPassword();
    if (!name.IsEmpty() && allowed && remember) {
      // Setting the name runs UpdateControls() while m_rememberAllowed is still false, which
      // clears and disables the check box. The block below must therefore come after this one.
      m_userName->setText(ToQString(name));
      QString shown = ToQString(*password);
      m_password->setText(shown);
      WipeSecretText(shown);
    }
    if (allowed) {
      // Set before the final UpdateControls(), which would otherwise clear the box again.
      m_rememberAllowed = true;
      m_remember->setEnabled(true);
      m_remember->setChecked(remember);
    }
  }
  UpdateControls();
  m_userName->setFocus();
  return started;
}

// Undoes DisableControls() and brings the buttons in line with the fields. Log In needs a user
// name, but an empty password does not hold it back. Without a main frame the controls stay as
// they are.
void CClientLoginDialog::UpdateControls() {
  if (GetMainFrame() == nullptr) {
    return;
  }
  m_logIn->setEnabled(false);
  for (QWidget* control :
       {static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_help), static_cast<QWidget*>(m_userName),
        static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_setup)}) {
    control->setEnabled(true);
  }
  if (!m_rememberAllowed) {
    m_remember->setChecked(false);
  }
  m_remember->setEnabled(m_rememberAllowed);
  m_logIn->setEnabled(!m_userName->text().isEmpty());
}

// Disabling Cancel has a second effect: OnCancel() checks that button, so Escape is ignored too
// until UpdateControls() runs.
void CClientLoginDialog::DisableControls() {
  for (QWidget* control :
       {static_cast<QWidget*>(m_userName), static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_setup),
        static_cast<QWidget*>(m_remember), static_cast<QWidget*>(m_logIn), static_cast<QWidget*>(m_cancel),
        static_cast<QWidget*>(m_help)}) {
    control->setEnabled(false);
  }
}

// A log-in, a failed connection and an empty user name all end here with kDialogOkId, so the
// result alone does not tell whether the user is logged in.
void CClientLoginDialog::EndWith(int result) {
  // The views rebuilt by the log-in start their own requests, one after the
  // other: while any runs the runner holds back closes of ordinary windows,
  // and this one ends by itself, so it closes as a box would.
  CRequestRunner::MarkAsBox(this);
  done(result);
}

void CClientLoginDialog::OnSetup() {
  if (CMainFrame* frame = GetMainFrame()) {
    frame->OnSetupNetwork();
  }
  m_userName->setFocus();
}

void CClientLoginDialog::OnOK() {
  DisableControls();
  CMainFrame* frame = GetMainFrame();
  // Read once and captured by value below, because the callback may run after this method has
  // returned.
  const CCoreString userName = FromQString(m_userName->text(), false);
  if (frame == nullptr || userName.IsEmpty()) {
    EndWith(kDialogOkId);
    return;
  }
  if (frame->GetDataManager().IsConnected()) {
    LogInConnected(userName);
    return;
  }
  const bool started = frame->ConnectToServer([this, userName](bool connected) {
    if (!connected) {
      CMainFrame* owner = GetMainFrame();
      (void)owner->ShowMessage(this, Formatted(kStringConnectFailed, owner->GetConnectionPointServerText()),
                               kMbIconError);
      // A failed connection closes the dialog, whereas a failed log-in leaves it open for another
      // try.
      EndWith(kDialogOkId);
      return;
    }
    LogInConnected(userName);
  });
  if (!started) {
    // The controls were disabled at the top, so a request that does not start has to enable them
    // here.
    UpdateControls();
  }
}

// Expects a main frame and an open connection, both of which OnOK() has checked or set up. The
// password goes into a shared secret text that is moved into the request, and the local copy is
// wiped before the request starts.
void CClientLoginDialog::LogInConnected(const CCoreString& userName) {
  CMainFrame* frame = GetMainFrame();
  QString typed = m_password->text();
  std::shared_ptr<CCoreString> password = MakeSecretText(FromQString(typed, false));
  WipeSecretText(typed);
  const CCoreString server = frame->GetConnectionPointServerText();
  (void)frame->ShowStatusMessage(kStringLoggingIn);
  // The choice is taken now and captured with the name and server, so the reply is handled with
  // the values that were sent.
  const bool remember = m_rememberAllowed && m_remember->isChecked();
  const bool started =
      frame->LogIn(userName, std::move(password), remember, [this, userName, server, remember](int32_t result) {
        CMainFrame* owner = GetMainFrame();
        (void)owner->ClearStatusMessage();
        if (result == 0) {
          // The server's options may have forbidden it at this log-in.
          (void)owner->SetRememberLogin(remember && owner->MayRememberLogin());
          m_password->clear();
          EndWith(kDialogOkId);
          return;
        }
        // The typed name and password are left in their fields, so the user can correct them and
        // try again.
        ShowFailure(result, userName, server);
        UpdateControls();
        m_userName->setFocus();
      });
  if (!started) {
    (void)frame->ClearStatusMessage();
    UpdateControls();
  }
}

// Picks the message for a non-zero log-in result. Codes without a case of their own show the
// number: 7 gives "The log-in to '...' failed (code 7)." The order of the arguments follows each
// text: 8173 names the user before the server, 8176 the server before the user.
void CClientLoginDialog::ShowFailure(int32_t result, const CCoreString& userName, const CCoreString& server) {
  CCoreString text;
  switch (result) {
    case 1:
      text = Formatted(kStringAlreadyLoggedIn, userName, server);
      break;
    case 2:
      // Caps lock is read when the failure is shown, not when the password was typed. Both texts
      // take the server as their one argument, so they can be swapped freely.
      text = Formatted(IsCapsLockOn() ? kStringWrongPasswordCapsLock : kStringWrongPassword, server);
      break;
    case 4:
      text = Formatted(kStringNotConnected, server, userName);
      break;
    default: {
      CCoreString format = ClientText(kStringLogInFailedCode);
      CCoreString name(server);
      (void)text.FormatWithString(format, name.GetBuffer(), static_cast<int>(result));
      break;
    }
  }
  (void)GetMainFrame()->ShowMessage(this, text, kMbIconError);
}

void CClientLoginDialog::OnCancel() {
  // Escape while a request runs: the request still reports to this dialog.
  if (m_cancel->isEnabled()) {
    CClientNonResizableDialog::OnCancel();
  }
}
