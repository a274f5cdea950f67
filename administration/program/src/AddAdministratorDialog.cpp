/*
 * Collects the name, password and editing right of an administrator account, for a new account or,
 * through CEditAdministratorDialog, for an existing one. SetAccount supplies the starting values,
 * OnInitDialog copies them into the controls, and UpdateControls decides after every text change
 * whether OK is allowed. OnOk looks up a new or changed name in the server's list, and Accept then
 * stores the input and closes the dialog. Nothing here writes the account to the server; the
 * stored values are the dialog's result.
 */
#include "administration/program/AddAdministratorDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AdminRecordList.h"
#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kUserNameId = 2026;
constexpr int kPasswordId = 2025;
constexpr int kConfirmId = 2024;
constexpr int kAllowEditingId = 2023;
constexpr int32_t kNameExistsString = 6028;
constexpr int32_t kEditCaption = 6086;

// Makes one captioned row in dialog units. The caption sits 2 units lower than its field to line
// up with the text: for y = 24 the field covers 24 to 37 and the caption 26 to 34.
QLineEdit* MakeEdit(QWidget* parent, const char* label, int id, const CDialogUnits& units, int y, bool password) {
  auto* caption = new QLabel(QString::fromUtf8(label), parent);
  caption->setGeometry(units.Rect(7, y + 2, 62, 8));
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setGeometry(units.Rect(72, y, 145, 13));
  if (password) {
    edit->setEchoMode(QLineEdit::Password);
  }
  return edit;
}

// The deleter wipes the text before freeing it, so this copy is cleared when its last holder lets
// go, whoever that is.
std::shared_ptr<CCoreString> Secret(const QString& typed) {
  return std::shared_ptr<CCoreString>(new CCoreString(FromQString(typed, false)), [](CCoreString* text) {
    WipeSecretText(text);
    delete text;
  });
}

}  // namespace

CAddAdministratorDialog::CAddAdministratorDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CAddAdministratorDialog"));
  setWindowTitle(QStringLiteral("Add Administrator"));
  SetTemplateSize(225, 100);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_nameEdit = MakeEdit(this, "User Name:", kUserNameId, units, 7, false);
  m_passwordEdit = MakeEdit(this, "Password:", kPasswordId, units, 24, true);
  m_confirmEdit = MakeEdit(this, "Confirm Password:", kConfirmId, units, 41, true);
  m_allowBox = new QCheckBox(QStringLiteral("&Allow editing of administrator accounts"), this);
  m_allowBox->setObjectName(QString::number(kAllowEditingId));
  m_allowBox->setGeometry(units.Rect(72, 59, 150, 10));
  m_ok = MakeDialogButton(this, "&OK", 1, units.Rect(59, 79, 50, 14));
  m_ok->setDefault(true);
  auto* cancel = MakeDialogButton(this, "Cancel", 2, units.Rect(113, 79, 50, 14));
  auto* help = MakeDialogButton(this, "&Help", 9, units.Rect(167, 79, 50, 14));
  for (QLineEdit* edit : {m_nameEdit, m_passwordEdit, m_confirmEdit}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  }
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(help, &QPushButton::clicked, this, [this] { (void)ShowHelp(HelpTopic()); });
}

CAddAdministratorDialog::~CAddAdministratorDialog() {
  for (QLineEdit* edit : {m_passwordEdit, m_confirmEdit}) {
    QString text = edit->text();
    WipeSecretText(text);
    edit->clear();
  }
}

// Must run before OnInitDialog, which fills the controls from these members. The old name is kept
// apart from the result so that OnOk can recognise an unchanged name.
void CAddAdministratorDialog::SetAccount(const CCoreString& name, bool allowEditing) {
  m_oldName = name;
  m_userName = name;
  m_allowEditing = allowEditing;
}

bool CAddAdministratorDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  // Passwords are not listed: both fields stay empty.
  m_nameEdit->setText(ToQString(m_oldName));
  m_allowBox->setChecked(m_allowEditing);
  // Filling the name field above may already fire textChanged, which UpdateControls ignores until
  // this flag is set. The explicit call that follows is needed in any case, as setting an
  // unchanged text fires nothing.
  m_initialised = true;
  UpdateControls();
  return true;
}

// The password fields open once a name is typed. OK needs two equal passwords and, when adding,
// not empty ones: two empty fields allow OK for an existing account but not for a new one.
void CAddAdministratorDialog::UpdateControls() {
  if (!m_initialised) {
    return;
  }
  const bool named = !m_nameEdit->text().isEmpty();
  m_passwordEdit->setEnabled(named);
  m_confirmEdit->setEnabled(named);
  QString password = m_passwordEdit->text();
  QString confirm = m_confirmEdit->text();
  const bool equal = password == confirm && (!IsAdding() || !password.isEmpty());
  WipeSecretText(password);
  WipeSecretText(confirm);
  // While a name lookup runs, typing must not bring OK back, hence the test of m_running.
  m_ok->setEnabled(!m_running && equal);
}

void CAddAdministratorDialog::OnOk() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || m_running || !m_ok->isEnabled()) {
    return;
  }
  const CCoreString name = FromQString(m_nameEdit->text(), false);
  // An unchanged name is not looked up, because the account itself is in the list and would be
  // reported as taken.
  if (name.IsEmpty() || name == m_oldName) {
    Accept(name);
    return;
  }
  m_running = true;
  m_ok->setEnabled(false);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [frame, name] {
        CAdministratorInterface& admin = frame->GetCommunications();
        if (!admin.IsConnected()) {
          return false;
        }
        const std::shared_ptr<CCoreList> list = NewRecordList();
        (void)admin.GetAdministrators(list.get());
        // Both names are compared in lower case, so "Admin" is taken when "ADMIN" exists.
        CCoreString wanted = name;
        (void)wanted.MakeLower();
        for (void* p = list->IterFirst(); p != nullptr; p = list->IterNext()) {
          CCoreString other = static_cast<CAdminDataAdministrator*>(p)->name;
          (void)other.MakeLower();
          if (other == wanted) {
            // IterEnd closes the iteration on this early exit as well as after the full loop.
            list->IterEnd();
            return true;
          }
        }
        list->IterEnd();
        return false;
      },
      [this, frame, name](bool taken) {
        // Cleared first, because UpdateControls keeps OK disabled as long as it is set.
        m_running = false;
        if (!taken) {
          Accept(name);
          return;
        }
        CCoreString format;
        (void)format.LoadString(kNameExistsString);
        (void)frame->ShowMessage(
            this, FromQString(ToQString(format).replace(QStringLiteral("%s"), ToQString(name)), false), kMbIconError);
        // After the message OK is judged anew and the focus returns to the name, the field that
        // has to change.
        UpdateControls();
        m_nameEdit->setFocus();
      });
  // If the lookup did not start, its completion cannot undo the waiting state, so that is done
  // here.
  if (!started) {
    m_running = false;
    UpdateControls();
  }
}

// Reads the controls into the result members before accept() ends the dialog. The password is
// handed on in a holder that wipes it on release.
void CAddAdministratorDialog::Accept(const CCoreString& name) {
  m_userName = name;
  m_allowEditing = m_allowBox->isChecked();
  m_password = Secret(m_passwordEdit->text());
  accept();
}

CEditAdministratorDialog::CEditAdministratorDialog(QWidget* parent) : CAddAdministratorDialog(parent) {
  setObjectName(QStringLiteral("CEditAdministratorDialog"));
}

CEditAdministratorDialog::~CEditAdministratorDialog() = default;

// Adapts the filled dialog to an existing account, so the base class must run first. For the
// logged-in administrator the check box is disabled but keeps its tick, so Accept still returns
// the flag that SetAccount supplied.
bool CEditAdministratorDialog::OnInitDialog() {
  if (!CAddAdministratorDialog::OnInitDialog()) {
    return false;
  }
  CCoreString caption;
  (void)caption.LoadString(kEditCaption);
  setWindowTitle(ToQString(caption));
  // The account's own flag, not the editor's.
  AllowEditingBox()->setEnabled(!m_loggedIn);
  UpdateControls();
  return true;
}
