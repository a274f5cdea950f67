/*
 * Asks for the name and description of a connection point server and has the central server add
 * it. Input flows from the controls through ReadControls into the members, and OnOK passes copies
 * of them to the request runner. The dialog closes when the server answers 0; other answers leave
 * it open with the input intact, and ShowFailure reports those it knows. The m_filled flag
 * separates filling the controls from the user's own typing.
 */
#include "administration/program/AddCPServerDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kAddingString = 6203;

}  // namespace

CAddCPServerDialog::CAddCPServerDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CAddCPServerDialog"));
  setWindowTitle(QStringLiteral("Add Connection Point Server"));
  SetTemplateSize(246, 92);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* nameLabel = new QLabel(QStringLiteral("Server Name:"), this);
  nameLabel->setGeometry(units.Rect(7, 9, 48, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(58, 7, 124, 13));
  auto* descriptionLabel = new QLabel(QStringLiteral("Description:"), this);
  descriptionLabel->setGeometry(units.Rect(7, 27, 48, 8));
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  // Tab moves on to the next control instead of inserting a tab character.
  m_descriptionEdit->setTabChangesFocus(true);
  m_descriptionEdit->setGeometry(units.Rect(58, 25, 124, 60));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(189, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(189, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(189, 71, 50, 14));
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { OnNameChanged(); });
}

CAddCPServerDialog::~CAddCPServerDialog() = default;

bool CAddCPServerDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  m_nameEdit->setText(ToQString(m_name));
  m_descriptionEdit->setPlainText(ToQString(m_description));
  // Set after both fields are filled. Otherwise setting the name would run ReadControls through
  // textChanged and overwrite m_description with the still empty field.
  m_filled = true;
  // OnNameChanged was ignored during filling, so the first state of OK is set by hand.
  m_ok->setEnabled(!m_name.IsEmpty());
  m_nameEdit->setFocus();
  return true;
}

void CAddCPServerDialog::ReadControls() {
  if (!m_filled) {
    return;
  }
  m_name = FromQString(m_nameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
}

void CAddCPServerDialog::OnNameChanged() {
  if (!m_filled) {
    return;
  }
  ReadControls();
  m_ok->setEnabled(!m_name.IsEmpty());
}

void CAddCPServerDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  ReadControls();
  if (frame == nullptr || m_name.IsEmpty()) {
    return;
  }
  // A connection lost before OK is the add's failure, not a success.
  if (!frame->IsConnected()) {
    ShowFailure(4);
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  // A busy runner ends the call without a message; the dialog stays open and OK can be pressed
  // again.
  if (runner.IsBusy()) {
    return;
  }
  (void)frame->SetMessagePaneTextById(kAddingString);
  m_ok->setEnabled(false);
  // The request gets copies, because the fields stay editable and typing changes m_name while it
  // runs.
  const CCoreString name = m_name;
  const CCoreString description = m_description;
  const bool started = runner.Run<int32_t>(
      this, [frame, name, description] { return frame->GetCommunications().AddCPServer(name, description); },
      [this, frame](int32_t result) {
        (void)frame->ClearMessagePane();
        // Judged by the current name, which may have been emptied during the request.
        m_ok->setEnabled(!m_name.IsEmpty());
        if (result == 0) {
          CAdminNonResizableDialog::OnOK();
          return;
        }
        ShowFailure(result);
      });
  // Without a started request no completion runs, so the message pane and the button are restored
  // here.
  if (!started) {
    (void)frame->ClearMessagePane();
    m_ok->setEnabled(!m_name.IsEmpty());
  }
}

// Maps the result to a message that names the server: 2 gives string 6012, for example. OnOK also
// passes 4 itself when the connection is already gone. A result outside 1 to 4 shows nothing.
void CAddCPServerDialog::ShowFailure(int32_t result) {
  int32_t id = 0;
  switch (result) {
    case 1:
      id = 6014;
      break;
    case 2:
      id = 6012;
      break;
    case 3:
      id = 6015;
      break;
    case 4:
      id = 6013;
      break;
    default:
      return;
  }
  (void)ShowServerDialogMessage(GetFrame(), this, id, m_name, kMbIconError);
}
