/*
 * Takes a new password typed twice and has the data manager change it in a request that reports
 * back to the dialog. OnOK locks the buttons and edits, and the reply either closes the dialog or
 * unlocks it through UpdateOk. The disabled Cancel button doubles as the sign that a request is
 * running, which OnCancel tests. The edits are cleared when the dialog opens, when the change
 * succeeds and when the dialog is destroyed.
 */
#include "client/app/ClientChangePasswordDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringChangeFailed = 8099;
constexpr int32_t kStringChanged = 8100;
constexpr uint8_t kPasswordChanged = 1;

}  // namespace

CClientChangePasswordDialog::CClientChangePasswordDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CClientChangePasswordDialog"));
  setWindowTitle(QStringLiteral("Change Password"));
  SetTemplateSize(186, 84);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("User Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 80, 8));
  m_userName = new QLabel(this);
  m_userName->setObjectName(QString::number(kUserNameId));
  m_userName->setGeometry(units.Rect(90, 9, 89, 8));
  auto* newLabel = new QLabel(QStringLiteral("New Password:"), this);
  newLabel->setGeometry(units.Rect(7, 27, 80, 8));
  m_newPassword = new QLineEdit(this);
  m_newPassword->setObjectName(QString::number(kNewPasswordId));
  m_newPassword->setEchoMode(QLineEdit::Password);
  m_newPassword->setGeometry(units.Rect(90, 25, 89, 13));
  auto* confirmLabel = new QLabel(QStringLiteral("Confirm New Password:"), this);
  confirmLabel->setGeometry(units.Rect(7, 45, 82, 8));
  m_confirm = new QLineEdit(this);
  m_confirm->setObjectName(QString::number(kConfirmId));
  m_confirm->setEchoMode(QLineEdit::Password);
  m_confirm->setGeometry(units.Rect(90, 43, 89, 13));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(19, 63, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(73, 63, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(129, 63, 50, 14));
  setTabOrder(m_newPassword, m_confirm);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) {
      (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
    }
  });
  connect(m_newPassword, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  connect(m_confirm, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
}

// The edits are child widgets that the QWidget base class deletes later, so they can still be read
// here.
CClientChangePasswordDialog::~CClientChangePasswordDialog() { ClearEdits(); }

// The string read from each edit is wiped as well, since clearing the edit would not touch that
// copy. Clearing a filled edit fires textChanged and with it UpdateOk.
void CClientChangePasswordDialog::ClearEdits() {
  for (QLineEdit* edit : {m_newPassword, m_confirm}) {
    QString typed = edit->text();
    WipeSecretText(typed);
    edit->clear();
  }
}

bool CClientChangePasswordDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_userName->clear();
  ClearEdits();
  if (CMainFrame* frame = GetMainFrame()) {
    m_userName->setText(ToQString(frame->GetDataManager().GetUserName()));
  }
  UpdateOk();
  m_newPassword->setFocus();
  return started;
}

// Besides judging the OK button, this undoes the lock set by OnOK, so the paths that keep the
// dialog open after that lock call it. With "abc" in both edits OK is enabled; "abc" and "abd", or
// two empty edits, leave it disabled.
void CClientChangePasswordDialog::UpdateOk() {
  if (GetMainFrame() == nullptr) {
    return;
  }
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
  m_newPassword->setEnabled(true);
  m_confirm->setEnabled(true);
  m_ok->setEnabled(!m_newPassword->text().isEmpty() && m_newPassword->text() == m_confirm->text());
}

void CClientChangePasswordDialog::OnOK() {
  for (QWidget* control : {static_cast<QWidget*>(m_ok), static_cast<QWidget*>(m_cancel),
                           static_cast<QWidget*>(m_newPassword), static_cast<QWidget*>(m_confirm)}) {
    control->setEnabled(false);
  }
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  if (m_newPassword->text().isEmpty() || m_newPassword->text() != m_confirm->text()) {
    UpdateOk();
    return;
  }
  QString typed = m_newPassword->text();
  // The shared pointer keeps the password alive for the request after OnOK has returned; the plain
  // copy is wiped at once.
  const std::shared_ptr<CCoreString> password = MakeSecretText(FromQString(typed, false));
  WipeSecretText(typed);
  const CCoreString userName = FromQString(m_userName->text(), false);
  CClientDataManager* manager = &frame->GetDataManager();
  // The first function does the work with just the manager and the password. The second receives
  // the status and is the one that touches the dialog.
  const bool started = GuiEnvironment().Requests().Run<uint8_t>(
      this, [manager, password] { return manager->ChangePassword(*password); },
      [this, userName](uint8_t status) {
        CMainFrame* owner = GetMainFrame();
        CCoreString name(userName);
        CCoreString text;
        // A remembered password would now be the old one, so it is emptied before the user is told
        // of the change.
        if (status == kPasswordChanged) {
          (void)owner->SetRememberedPassword(CCoreString());
          CCoreString format = ClientText(kStringChanged);
          (void)text.FormatWithString(format, name.GetBuffer());
          (void)owner->ShowMessage(this, text, kMbIconInformation);
          ClearEdits();
          // The base class version closes the dialog; this class's own OnOK would find the edits
          // just cleared and leave it open.
          CClientNonResizableDialog::OnOK();
          return;
        }
        // Any other status keeps the dialog open with both texts in place, so that the user can
        // try again.
        CCoreString format = ClientText(kStringChangeFailed);
        (void)text.FormatWithString(format, name.GetBuffer());
        (void)owner->ShowMessage(this, text, kMbIconError);
        UpdateOk();
        m_newPassword->setFocus();
      });
  // A request that did not start brings no reply to unlock the controls, so it is done here.
  if (!started) {
    UpdateOk();
  }
}

void CClientChangePasswordDialog::OnCancel() {
  // Escape while a request runs: the request still reports to this dialog.
  if (m_cancel->isEnabled()) {
    CClientNonResizableDialog::OnCancel();
  }
}
