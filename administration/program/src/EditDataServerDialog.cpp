/*
 * Lets the user change the display name and description of a data server, with its parent, host
 * and port shown as fixed text. SetServers must come first, since it loads the members that
 * OnInitDialog puts into the widgets. After that each edit of the name runs ReadControls, which
 * copies the widgets back into the members, and OnOK sends those as a request. OK closes the
 * dialog only when the answer is 0; after a failure it stays open for another try.
 */
#include "administration/program/EditDataServerDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/MainFrame.h"
#include "administration/program/ServerDialogCommands.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kUpdatingString = 6210;
constexpr int32_t kNameUsedString = 6016;
constexpr int32_t kUpdateFailedString = 6087;

}  // namespace

CEditDataServerDialog::CEditDataServerDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CEditDataServerDialog"));
  setWindowTitle(QStringLiteral("Edit Data Server"));
  SetTemplateSize(250, 130);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int y) {
    auto* widget = new QLabel(QString::fromUtf8(text), this);
    widget->setGeometry(units.Rect(7, y, 58, 8));
  };
  // The numeric control id becomes the Qt object name, so the field can be found by its id. The
  // dialog is the parent and deletes the widget with itself.
  const auto field = [&](int id, int y) {
    auto* widget = new CStaticField(this);
    widget->setObjectName(QString::number(id));
    widget->setGeometry(units.Rect(66, y, 120, 10));
    return widget;
  };
  label("Parent CP Server:", 9);
  m_parentField = field(kParentId, 8);
  label("Host Name:", 27);
  m_hostField = field(kHostId, 26);
  label("Port Number:", 45);
  m_portField = field(kPortId, 44);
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
  // The name alone decides whether OK can be pressed, so only its changes are watched. A changed
  // description is picked up by ReadControls at the next name change or in OnOK.
  connect(m_displayNameEdit, &QLineEdit::textChanged, this, [this] {
    ReadControls();
    m_ok->setEnabled(!m_displayName.IsEmpty());
  });
}

CEditDataServerDialog::~CEditDataServerDialog() = default;

// Covers the three read-only fields. Other ids, those of the two edits included, give null, so a
// caller must check.
CStaticField* CEditDataServerDialog::Field(int id) const {
  switch (id) {
    case kParentId:
      return m_parentField;
    case kHostId:
      return m_hostField;
    case kPortId:
      return m_portField;
    default:
      return nullptr;
  }
}

// Null records are allowed. Without a dataServer the name, description, host and port members keep
// what they had, and m_ids decides later what is shown and whether OK may send anything.
void CEditDataServerDialog::SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer) {
  m_ids = CSystemRecordIds(cpServer, dataServer);
  m_parentName = cpServer != nullptr ? cpServer->name : CCoreString();
  if (dataServer != nullptr) {
    // Keeps the name as it was before editing, for the failure message, while m_displayName
    // follows the edit.
    m_oldName = dataServer->displayName;
    m_displayName = dataServer->displayName;
    m_description = dataServer->description;
    m_hostName = dataServer->hostName;
    m_port = dataServer->port;
  }
}

bool CEditDataServerDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_ids.cp != -1) {
    m_parentField->SetText(m_parentName);
  }
  if (m_ids.HasServers()) {
    m_hostField->SetText(m_hostName);
    CCoreString port;
    (void)port.Format("%ld", static_cast<long>(m_port));
    m_portField->SetText(port);
  }
  m_displayNameEdit->setText(ToQString(m_displayName));
  m_descriptionEdit->setPlainText(ToQString(m_description));
  // Set only after both edits are filled. The setText above already fires textChanged, and a
  // ReadControls let through at that point would read the still empty description edit and wipe
  // m_description before it is shown.
  m_filled = true;
  m_ok->setEnabled(!m_displayName.IsEmpty());
  m_displayNameEdit->setFocus();
  return true;
}

void CEditDataServerDialog::ReadControls() {
  if (!m_filled) {
    return;
  }
  m_displayName = FromQString(m_displayNameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
}

void CEditDataServerDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  ReadControls();
  if (frame == nullptr || !m_ids.HasServers() || m_displayName.IsEmpty()) {
    return;
  }
  const CCoreString oldName = m_oldName;
  // A connection lost before OK is the change's failure, not a success.
  if (!frame->IsConnected()) {
    (void)ShowServerDialogMessage(frame, this, kUpdateFailedString, oldName, kMbIconError);
    return;
  }
  CRequestRunner& runner = GuiEnvironment().Requests();
  // Typing during a request turns OK on again through textChanged, so the disabled button alone
  // can't stop a second change; this check does.
  if (runner.IsBusy()) {
    return;
  }
  (void)frame->SetMessagePaneTextById(kUpdatingString);
  m_ok->setEnabled(false);
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  const CCoreString displayName = m_displayName;
  const CCoreString description = m_description;
  const bool started = runner.Run<int32_t>(
      this,
      [frame, cp, ds, displayName, description] {
        return frame->GetCommunications().EditDataServer(cp, ds, displayName, description);
      },
      [this, frame, displayName, oldName](int32_t result) {
        (void)frame->ClearMessagePane();
        m_ok->setEnabled(!m_displayName.IsEmpty());
        // On 0 the base class OnOK closes the dialog; calling this class's OnOK would send the
        // change again. 1 is reported with the new display name, the one already in use, and 2
        // with the old name.
        if (result == 0) {
          CAdminNonResizableDialog::OnOK();
        } else if (result == 1) {
          (void)ShowServerDialogMessage(frame, this, kNameUsedString, displayName, kMbIconError);
        } else if (result == 2) {
          (void)ShowServerDialogMessage(frame, this, kUpdateFailedString, oldName, kMbIconError);
        }
      });
  if (!started) {
    (void)frame->ClearMessagePane();
    m_ok->setEnabled(!m_displayName.IsEmpty());
  }
}
