/*
 * Asks for a user name and password and logs in to the central server through the request runner.
 * OnLogIn locks the controls, moves the password out of the edit into one shared copy and starts
 * the request; the completion closes the dialog or has ShowFailure explain the result and unlocks
 * it. The password is wiped at each step that no longer needs it, so the user types it anew after
 * a failure.
 */
#include "administration/program/LoginDialog.h"


#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/CapsLock.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kLoggingInString = 6215;
constexpr int32_t kAlreadyLoggedInString = 6123;
constexpr int32_t kWrongPasswordString = 6124;
constexpr int32_t kWrongPasswordCapsLockString = 6125;
constexpr int32_t kNoConnectionString = 6126;

}  // namespace

CLoginDialog::CLoginDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CLoginDialog"));
  setWindowTitle(QStringLiteral("Log In to Central Server"));
  SetTemplateSize(236, 62);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("User Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 44, 8));
  m_userName = new QLineEdit(this);
  m_userName->setObjectName(QString::number(kUserNameId));
  m_userName->setGeometry(units.Rect(55, 7, 118, 13));
  auto* passwordLabel = new QLabel(QStringLiteral("Password:"), this);
  passwordLabel->setGeometry(units.Rect(7, 27, 44, 8));
  m_password = new QLineEdit(this);
  m_password->setObjectName(QString::number(kPasswordId));
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setGeometry(units.Rect(55, 25, 118, 13));
  m_logIn = MakeDialogButton(this, "&Log In", kDialogOkId, units.Rect(180, 7, 50, 14));
  m_logIn->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(180, 24, 50, 14));
  m_setup = MakeDialogButton(this, "&Setup...", kSetupId, units.Rect(7, 43, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(180, 43, 50, 14));
  setTabOrder(m_userName, m_password);
  connect(m_logIn, &QPushButton::clicked, this, [this] { OnLogIn(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_setup, &QPushButton::clicked, this, [this] { OnSetup(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopicLogIn); });
  // Only the user name is watched, since an empty password is allowed and doesn't keep the button
  // disabled.
  connect(m_userName, &QLineEdit::textChanged, this, [this] { UpdateButtons(true); });
}

CLoginDialog::~CLoginDialog() = default;

bool CLoginDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  m_userName->clear();
  m_password->clear();
  // Called explicitly because clearing an edit that is already empty emits no textChanged.
  UpdateButtons(true);
  m_userName->setFocus();
  return true;
}

// Log In needs a user name as well as enabled. Setup and Help are left out and stay usable during
// a request.
void CLoginDialog::UpdateButtons(bool enabled) {
  m_logIn->setEnabled(enabled && !m_userName->text().isEmpty());
  m_cancel->setEnabled(enabled);
  m_userName->setEnabled(enabled);
  m_password->setEnabled(enabled);
}

void CLoginDialog::OnSetup() {
  if (GetFrame() != nullptr) {
    GetFrame()->OnSetupNetwork();
  }
  m_userName->setFocus();
}

void CLoginDialog::OnLogIn() {
  CMainFrame* frame = GetFrame();
  // Comes before anything else, so a second click can't start another login.
  UpdateButtons(false);
  const CCoreString userName = FromQString(m_userName->text(), false);
  QString typed = m_password->text();
  // The edit is emptied at once and typed holds the text until the shared copy is made.
  m_password->clear();
  // With no user name or no frame there is nothing to log in to, so this counts as a cancel; typed
  // is wiped on this way out too.
  if (userName.IsEmpty() || frame == nullptr) {
    WipeSecretText(typed);
    OnCancel();
    return;
  }
  // The one copy of the password, wiped whenever it goes, also when the
  // request never runs.
  const std::shared_ptr<CCoreString> password(new CCoreString(FromQString(typed, false)), [](CCoreString* text) {
    WipeSecretText(text);
    delete text;
  });
  WipeSecretText(typed);
  // Both are taken before the request. Setup can be used while it runs, and the stored address and
  // the messages must name the server that was really asked.
  const CCoreString serverText = frame->GetServerTextForMessages();
  const CCentralServerAddress address = frame->GetCentralServerAddress();
  (void)frame->SetMessagePaneTextById(kLoggingInString);
  const bool started = GuiEnvironment().Requests().Run<int32_t>(
      this,
      [frame, address, userName, password] {
        const int32_t result = frame->LogInToCentralServer(address, userName, *password);
        // Wiped as soon as the call returns, without waiting for the lambda to be destroyed.
        WipeSecretText(password.get());
        return result;
      },
      [this, frame, address, userName, serverText](int32_t result) {
        (void)frame->ClearMessagePane();
        // Result 1, already logged in, stores the address too, although it is then reported as a
        // failure and the dialog stays open.
        if (result == 0 || result == 1) {
          frame->StoreLoggedInAddress(address, result);
        }
        if (result == 0) {
          OnOK();
          return;
        }
        ShowFailure(result, userName, serverText);
        UpdateButtons(true);
        m_userName->setFocus();
      });
  // The lambda with the password is of no more use here; only the pane and the controls have to be
  // restored.
  if (!started) {
    (void)frame->ClearMessagePane();
    UpdateButtons(true);
  }
}

// Needs a frame, which OnLogIn has checked before starting the request. Results other than 1 and 2
// are reported as no connection.
void CLoginDialog::ShowFailure(int32_t result, const CCoreString& userName, const CCoreString& serverText) {
  CCoreString user(userName);
  CCoreString server(serverText);
  CCoreString format;
  CCoreString text;
  switch (result) {
    // The order of the arguments must match the placeholders of the text: user then server here,
    // server then user in the default case, and the server alone for a wrong password.
    case 1:
      (void)format.LoadString(kAlreadyLoggedInString);
      (void)text.FormatWithString(format, user.GetBuffer(), server.GetBuffer());
      break;
    // Caps Lock is read when the message is built, not while typing, and selects the text that
    // mentions it.
    case 2:
      (void)format.LoadString(IsCapsLockOn() ? kWrongPasswordCapsLockString : kWrongPasswordString);
      (void)text.FormatWithString(format, server.GetBuffer());
      break;
    default:
      (void)format.LoadString(kNoConnectionString);
      (void)text.FormatWithString(format, server.GetBuffer(), user.GetBuffer());
      break;
  }
  (void)GetFrame()->ShowMessage(this, text, kMbIconError);
}
