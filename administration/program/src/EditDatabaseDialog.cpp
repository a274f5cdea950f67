/*
 * Edits the name and description of a database, with its data server and folder shown as fixed
 * text. The values go from the records into members in SetRecords, from there into the widgets in
 * OnInitDialog, and back through ReadControls. OnOK hands them to the shared request runner and
 * returns at once; the completion closes the dialog or shows why the change failed. The OK button
 * is kept in step with the name, which must not be empty.
 */
#include "administration/program/EditDatabaseDialog.h"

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

constexpr int32_t kUpdatingString = 6211;
constexpr int32_t kNameExistsString = 6090;
constexpr int32_t kUpdateFailedString = 6089;

}  // namespace

CEditDatabaseDialog::CEditDatabaseDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CEditDatabaseDialog"));
  setWindowTitle(QStringLiteral("Edit Database"));
  SetTemplateSize(270, 114);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  // Labels are placed by their top edge only. A label sits one unit below the top of a static
  // field (9 against 8) and two below that of an edit (45 against 43), which lines up the texts.
  const auto label = [&](const char* text, int y) {
    auto* widget = new QLabel(QString::fromUtf8(text), this);
    widget->setGeometry(units.Rect(7, y, 60, 8));
  };
  label("Data Server:", 9);
  m_dataServerField = new CStaticField(this);
  m_dataServerField->setObjectName(QString::number(kDataServerId));
  m_dataServerField->setGeometry(units.Rect(70, 8, 136, 10));
  label("Database Folder:", 27);
  m_folderField = new CStaticField(this);
  m_folderField->setObjectName(QString::number(kFolderId));
  m_folderField->setGeometry(units.Rect(70, 26, 136, 10));
  label("Database Name:", 45);
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(70, 43, 136, 13));
  label("Description:", 63);
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  // Tab moves on to the next control instead of putting a tab character into the description.
  m_descriptionEdit->setTabChangesFocus(true);
  m_descriptionEdit->setGeometry(units.Rect(70, 61, 136, 46));
  m_ok = MakeDialogButton(this, "OK", kDialogOkId, units.Rect(213, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(213, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(213, 93, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] {
    ReadControls();
    m_ok->setEnabled(!m_name.IsEmpty());
  });
}

CEditDatabaseDialog::~CEditDatabaseDialog() = default;

// Call before the dialog is initialized. A null dataServer clears the shown server name, while a
// null database leaves the database members untouched and makes OnOK return without sending, as
// HasDatabase() is then false.
void CEditDatabaseDialog::SetRecords(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer,
                                     CAdminDataDatabase* database) {
  m_ids = CSystemRecordIds(cpServer, dataServer, database);
  m_dataServerName = dataServer != nullptr ? dataServer->displayName : CCoreString();
  if (database != nullptr) {
    m_oldName = database->name;
    m_name = database->name;
    m_description = database->description;
    m_folder = database->folder;
  }
}

bool CEditDatabaseDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  if (m_ids.HasServers()) {
    m_dataServerField->SetText(m_dataServerName);
  }
  if (m_ids.HasDatabase()) {
    m_folderField->SetText(m_folder);
  }
  m_nameEdit->setText(ToQString(m_name));
  m_descriptionEdit->setPlainText(ToQString(m_description));
  // Opens ReadControls. Until now it returned at once, because the name's setText fires
  // textChanged while the description edit is still empty, and m_description would have been lost.
  m_filled = true;
  m_ok->setEnabled(!m_name.IsEmpty());
  m_nameEdit->setFocus();
  return true;
}

void CEditDatabaseDialog::ReadControls() {
  if (!m_filled) {
    return;
  }
  m_name = FromQString(m_nameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
}

void CEditDatabaseDialog::OnOK() {
  CMainFrame* frame = GetFrame();
  // Reads the widgets before the checks, so that an edit of the description alone, which fires no
  // handler here, is sent too.
  ReadControls();
  if (frame == nullptr || !m_ids.HasDatabase() || m_name.IsEmpty()) {
    return;
  }
  const CCoreString oldName = m_oldName;
  CRequestRunner& runner = GuiEnvironment().Requests();
  // The connection gone is the change's failure, not a success.
  if (!frame->IsConnected() || runner.IsBusy()) {
    (void)ShowServerDialogMessage(frame, this, kUpdateFailedString, oldName, kMbIconError);
    return;
  }
  (void)frame->SetMessagePaneTextById(kUpdatingString);
  m_ok->setEnabled(false);
  // The request gets its own values instead of reading the members, since the edits stay usable
  // while it runs and ReadControls may change m_name and m_description meanwhile.
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  const int64_t db = m_ids.db;
  const CCoreString name = m_name;
  const CCoreString description = m_description;
  const bool started = runner.Run<int32_t>(
      this,
      [frame, cp, ds, db, name, description] {
        return frame->GetCommunications().EditDatabase(cp, ds, db, name, description);
      },
      [this, frame, name, oldName](int32_t result) {
        (void)frame->ClearMessagePane();
        // The name may have been emptied during the request, so OK returns only if there is still
        // something to send.
        m_ok->setEnabled(!m_name.IsEmpty());
        // 0 ends the dialog through the base class, past the request code above. 1 shows the
        // rejected new name and 2 the name the database had when the dialog opened.
        if (result == 0) {
          CAdminNonResizableDialog::OnOK();
        } else if (result == 1) {
          (void)ShowServerDialogMessage(frame, this, kNameExistsString, name, kMbIconError);
        } else if (result == 2) {
          (void)ShowServerDialogMessage(frame, this, kUpdateFailedString, oldName, kMbIconError);
        }
      });
  // No request was started, so the pane text and the disabled OK set above are undone here instead
  // of in the completion.
  if (!started) {
    (void)frame->ClearMessagePane();
    m_ok->setEnabled(!m_name.IsEmpty());
  }
}
