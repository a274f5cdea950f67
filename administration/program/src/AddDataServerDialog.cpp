/*
 * Asks for the host, port, display name and description of a data server and adds it below a
 * chosen connection point server. SetParentServer must supply that parent first, or OnOK does
 * nothing. ReadControls copies the fields into the members, and UpdateOk allows OK for a host
 * together with a valid port. OnOK sends copies through the request runner and closes the dialog
 * when the answer is 0; ShowFailure reports the failures it knows.
 */
#include "administration/program/AddDataServerDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "administration/library/AdminDataBase.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "foundation/ServerAndPort.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kAddingString = 6204;

}  // namespace

// Reads a decimal number from the start of the text and returns 0 when there is none or it does
// not fit 32 bits. Trailing characters are ignored: "8080x" gives 8080, "abc" gives 0 and
// "99999999999" gives 0. A minus sign is accepted, so callers must check the range themselves.
int32_t ReadPortText(const CCoreString& text) {
  const std::string narrow = ToQString(text).toStdString();
  // strtol sets errno on overflow but never clears it, so an old error would make a good number
  // look bad.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(narrow.c_str(), &end, 10);
  // The 32-bit limits are tested apart from errno because long has 64 bits on some platforms,
  // where a larger number converts without an error.
  if (end == narrow.c_str() || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
    return 0;
  }
  return static_cast<int32_t>(value);
}

CAddDataServerDialog::CAddDataServerDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CAddDataServerDialog"));
  setWindowTitle(QStringLiteral("Add Data Server"));
  SetTemplateSize(250, 130);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int y) {
    auto* widget = new QLabel(QString::fromUtf8(text), this);
    widget->setGeometry(units.Rect(7, y, 58, 8));
  };
  label("Parent CP Server:", 9);
  m_parentField = new CStaticField(this);
  m_parentField->setObjectName(QString::number(kParentId));
  m_parentField->setGeometry(units.Rect(66, 8, 120, 10));
  label("Host Name:", 27);
  m_hostEdit = new QLineEdit(this);
  m_hostEdit->setObjectName(QString::number(kHostId));
  m_hostEdit->setGeometry(units.Rect(66, 25, 120, 13));
  label("Port Number:", 45);
  m_portEdit = new QLineEdit(this);
  m_portEdit->setObjectName(QString::number(kPortId));
  m_portEdit->setGeometry(units.Rect(66, 43, 50, 13));
  label("Display Name:", 63);
  m_displayNameEdit = new QLineEdit(this);
  m_displayNameEdit->setObjectName(QString::number(kDisplayNameId));
  m_displayNameEdit->setGeometry(units.Rect(66, 61, 120, 13));
  label("Description:", 81);
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setTabChangesFocus(true);
  m_descriptionEdit->setGeometry(units.Rect(66, 79, 120, 44));
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, units.Rect(193, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(193, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(193, 109, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  // Host and port alone decide whether OK is allowed, so the other two fields need no handler;
  // OnOK reads them when it runs.
  connect(m_hostEdit, &QLineEdit::textChanged, this, [this] { OnChanged(); });
  connect(m_portEdit, &QLineEdit::textChanged, this, [this] { OnChanged(); });
}

CAddDataServerDialog::~CAddDataServerDialog() = default;

// Copies the id and name instead of keeping the pointer, so the record need not live as long as
// the dialog. Null clears the parent and sets the id to -1.
void CAddDataServerDialog::SetParentServer(CAdminDataCPServer* server) {
  m_hasParent = server != nullptr;
  m_parentId = m_hasParent ? static_cast<int32_t>(server->id) : -1;
  m_parentName = m_hasParent ? server->name : CCoreString();
}

bool CAddDataServerDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_hasParent) {
    m_parentField->SetText(m_parentName);
  }
  m_hostEdit->setText(ToQString(m_host));
  // An invalid stored port leaves the field empty instead of showing a number that the user would
  // have to delete.
  m_portEdit->setText(IsValidPort(static_cast<uint32_t>(m_port)) ? QString::number(m_port) : QString());
  m_displayNameEdit->setText(ToQString(m_displayName));
  m_descriptionEdit->setPlainText(ToQString(m_description));
  // Until now the handlers did nothing. Had they run, setting the host would have read the empty
  // port field and reset m_port to 0 before it was shown.
  m_filled = true;
  UpdateOk();
  m_hostEdit->setFocus();
  return true;
}

void CAddDataServerDialog::ReadControls() {
  if (!m_filled) {
    return;
  }
  m_host = FromQString(m_hostEdit->text(), false);
  const CCoreString port = FromQString(m_portEdit->text(), false);
  // An empty or unreadable port both become 0, which UpdateOk refuses.
  m_port = port.IsEmpty() ? 0 : ReadPortText(port);
  m_displayName = FromQString(m_displayNameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
}

void CAddDataServerDialog::UpdateOk() {
  // The sign is tested before the cast, since a negative number would turn into a large unsigned
  // one: -5 becomes 4294967291.
  m_ok->setEnabled(!m_host.IsEmpty() && m_port > 0 && IsValidPort(static_cast<uint32_t>(m_port)));
}

void CAddDataServerDialog::OnChanged() {
  if (!m_filled) {
    return;
  }
  ReadControls();
  UpdateOk();
}

void CAddDataServerDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  ReadControls();
  // The button's state stands for the validity of host and port, kept current by OnChanged, so the
  // rule is not repeated here.
  if (frame == nullptr || !m_hasParent || !m_ok->isEnabled()) {
    return;
  }
  // A connection lost before OK is the add's failure, not a success.
  if (!frame->IsConnected()) {
    ShowFailure(4);
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (runner.IsBusy()) {
    return;
  }
  (void)frame->SetMessagePaneTextById(kAddingString);
  // Disabling OK also makes a repeated OnOK return at the test above.
  m_ok->setEnabled(false);
  // The values are copied for the request, as typing in the dialog may change the members before
  // it ends.
  const int32_t cp = m_parentId;
  const CCoreString host = m_host;
  const int32_t port = m_port;
  const CCoreString displayName = m_displayName;
  const CCoreString description = m_description;
  const bool started = runner.Run<int32_t>(
      this,
      [frame, cp, host, port, displayName, description] {
        return frame->GetCommunications().AddDataServer(cp, host, port, displayName, description);
      },
      [this, frame](int32_t result) {
        (void)frame->ClearMessagePane();
        // Evaluates the fields again rather than just enabling OK, since they may have changed
        // during the request.
        UpdateOk();
        if (result == 0) {
          CAdminNonResizableDialog::OnOK();
          return;
        }
        ShowFailure(result);
      });
  // A request that was not started has no completion to clear the pane and restore OK.
  if (!started) {
    (void)frame->ClearMessagePane();
    UpdateOk();
  }
}

// Chooses the message and the name put into it: result 2 shows the display name, while 1, 3 and 4
// show the host. OnOK passes 4 itself for a lost connection. Other results show no message, and
// the dialog stays open.
void CAddDataServerDialog::ShowFailure(int32_t result) {
  switch (result) {
    case 1:
      (void)ShowServerDialogMessage(GetFrame(), this, 6018, m_host, kMbIconError);
      break;
    case 2:
      (void)ShowServerDialogMessage(GetFrame(), this, 6016, m_displayName, kMbIconError);
      break;
    case 3:
      (void)ShowServerDialogMessage(GetFrame(), this, 6019, m_host, kMbIconError);
      break;
    case 4:
      (void)ShowServerDialogMessage(GetFrame(), this, 6017, m_host, kMbIconError);
      break;
    default:
      break;
  }
}
