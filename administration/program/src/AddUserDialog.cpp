/*
 * Shows the form for a user's names and password and sends it to the main frame as an add or an
 * edit. Text changes lead to UpdateOk, which enables OK only for filled names and matching
 * passwords; OnOk then runs the request, and its completion accepts the dialog or reports the
 * failure. m_adding selects the mode, and an edit also needs m_record. Copies of the password are
 * wiped as soon as they have served, on the form's side as well as in the request.
 */
#include "administration/program/AddUserDialog.h"


#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/program/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kUserNameId = 2039;
constexpr int kFullNameId = 2037;
constexpr int kPasswordId = 2038;
constexpr int kConfirmId = 2036;
constexpr int32_t kAddingString = 6206;
constexpr int32_t kUpdatingString = 6213;
constexpr int32_t kNameExistsString = 6026;
constexpr int32_t kFailedString = 6024;
constexpr int32_t kAddHelpTopic = 1007;
constexpr int32_t kEditHelpTopic = 1014;

// Strips blanks, tabs and line ends from both ends. For " ab " begin stops at 1 and end at 3,
// giving mid(1, 2) = "ab"; for text of blanks only, the begin < end tests stop both loops and the
// result is empty.
QString Trimmed(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// y is the top of the edit; the label sits 2 units lower to line up with the text in it. The
// callers step y by 17, which leaves 4 units between edits 13 high. The parent owns both widgets.
QLineEdit* MakeEdit(QWidget* parent, const char* label, int id, const CDialogUnits& units, int y, bool password) {
  auto* caption = new QLabel(QString::fromUtf8(label), parent);
  caption->setGeometry(units.Rect(7, y + 2, 62, 8));
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  edit->setGeometry(units.Rect(72, y, 130, 13));
  if (password) {
    edit->setEchoMode(QLineEdit::Password);
  }
  return edit;
}

}  // namespace

CAddUserDialog::CAddUserDialog(QWidget* parent, int32_t captionId)
    : CAdminNonResizableDialog(kTemplateId, parent), m_captionId(captionId) {
  setObjectName(QStringLiteral("CAddUserDialog"));
  CCoreString caption;
  (void)caption.LoadString(m_captionId);
  setWindowTitle(ToQString(caption));
  SetTemplateSize(210, 100);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_nameEdit = MakeEdit(this, "User Name:", kUserNameId, units, 7, false);
  m_fullEdit = MakeEdit(this, "Full Name:", kFullNameId, units, 24, false);
  m_passwordEdit = MakeEdit(this, "Password:", kPasswordId, units, 41, true);
  m_confirmEdit = MakeEdit(this, "Confirm Password:", kConfirmId, units, 58, true);
  m_ok = MakeDialogButton(this, "&OK", 1, units.Rect(44, 79, 50, 14));
  m_ok->setDefault(true);
  auto* cancel = MakeDialogButton(this, "Cancel", 2, units.Rect(98, 79, 50, 14));
  m_help = MakeDialogButton(this, "&Help", 9, units.Rect(152, 79, 50, 14));
  for (QLineEdit* edit : {m_nameEdit, m_fullEdit, m_passwordEdit, m_confirmEdit}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  }
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_help, &QPushButton::clicked, this,
          [this] { (void)ShowHelp(m_captionId == kEditCaption ? kEditHelpTopic : kAddHelpTopic); });
}

CAddUserDialog::~CAddUserDialog() {
  // The edits still exist here, since Qt deletes child widgets in the base destructor, after this
  // body. Clearing them can still call UpdateOk, which finds its members alive.
  for (QLineEdit* edit : {m_passwordEdit, m_confirmEdit}) {
    QString text = edit->text();
    WipeSecretText(text);
    edit->clear();
  }
}

bool CAddUserDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_record != nullptr) {
    // Passwords are not listed: both fields stay empty.
    m_nameEdit->setText(ToQString(m_record->userName));
    m_fullEdit->setText(ToQString(m_record->fullName));
  }
  // The setText calls above fire textChanged; until this flag is set UpdateOk ignores them, and
  // the call below then sets the first state of OK.
  m_initialised = true;
  UpdateOk();
  return true;
}

void CAddUserDialog::UpdateOk() {
  if (!m_initialised) {
    return;
  }
  const QString name = Trimmed(m_nameEdit->text());
  const QString full = Trimmed(m_fullEdit->text());
  QString password = m_passwordEdit->text();
  QString confirm = m_confirmEdit->text();
  // Two empty passwords match, which is enough for an edit but not for an add. Unlike the names,
  // passwords are compared untrimmed, so a blank at the end counts.
  const bool passwordsOk = password == confirm && (!m_adding || !password.isEmpty());
  WipeSecretText(password);
  WipeSecretText(confirm);
  m_ok->setEnabled(!m_running && !name.isEmpty() && !full.isEmpty() && passwordsOk);
  // Typing a single blank into an empty name field leaves it empty. The clear() enters UpdateOk
  // once more with no text left to clear.
  for (QLineEdit* edit : {m_nameEdit, m_fullEdit}) {
    if (edit->text() == QStringLiteral(" ")) {
      edit->clear();
    }
  }
}

void CAddUserDialog::OnOk() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || m_running || !m_ok->isEnabled()) {
    return;
  }
  const CCoreString name = FromQString(Trimmed(m_nameEdit->text()), false);
  const CCoreString full = FromQString(Trimmed(m_fullEdit->text()), false);
  QString typed = m_passwordEdit->text();
  // The request function shares this copy instead of holding its own. The deleter wipes it when
  // the last owner lets go, which also covers a request that never starts.
  const std::shared_ptr<CCoreString> password(new CCoreString(FromQString(typed, false)), [](CCoreString* text) {
    WipeSecretText(text);
    delete text;
  });
  WipeSecretText(typed);
  const bool adding = m_adding;
  const int64_t userId = m_record != nullptr ? m_record->userId : -1;
  // An edit needs a user id. Leaving before m_running is set keeps the form usable after the
  // message.
  if (!adding && m_record == nullptr) {
    (void)frame->ShowMessageResource(this, kFailedString, kMbIconError);
    return;
  }
  m_running = true;
  m_ok->setEnabled(false);
  (void)frame->SetMessagePaneTextById(adding ? kAddingString : kUpdatingString);
  struct CResult {
    // 0 accepts the dialog, 1 reports the name as in use, and other codes give the general failure
    // message.
    int32_t code = 3;
    int64_t id = -1;
  };
  const bool started = GuiEnvironment().Requests().Run<CResult>(
      this,
      [frame, adding, userId, name, full, password] {
        CResult result;
        if (adding) {
          result.code = frame->AddUser(name, full, *password, &result.id);
        } else {
          // Any failed edit reads as a name in use.
          result.code = frame->EditUser(userId, name, full, *password) ? 0 : 1;
        }
        // Must follow the call that reads the password. It is wiped now because the function
        // object, and the pointer in it, may live on after the work is done.
        WipeSecretText(password.get());
        return result;
      },
      [this, frame, name, full](CResult result) {
        (void)frame->ClearMessagePane();
        m_running = false;
        if (result.code == 0) {
          m_userName = name;
          m_fullName = full;
          // An edit does not set the id, so this is -1 unless a user was added.
          m_newUserId = result.id;
          if (m_record != nullptr) {
            m_record->userName = name;
            m_record->fullName = full;
          }
          accept();
          return;
        }
        if (result.code == 1) {
          CCoreString format;
          (void)format.LoadString(kNameExistsString);
          // The name is put in by text replacement, not by a format call, so a percent sign in it
          // is shown as typed.
          const CCoreString text = FromQString(ToQString(format).replace(QStringLiteral("%s"), ToQString(name)), false);
          (void)frame->ShowMessage(this, text, kMbIconError);
        } else {
          (void)frame->ShowMessageResource(this, kFailedString, kMbIconError);
        }
        // Needs m_running cleared first, or OK would stay disabled. The typed passwords are still
        // in their fields, so the user can change the name and press OK again.
        UpdateOk();
        m_nameEdit->setFocus();
      });
  // No completion will run in this case, so the message pane, m_running and OK are put back here.
  if (!started) {
    m_running = false;
    (void)frame->ClearMessagePane();
    UpdateOk();
  }
}
