/*
 * Collects a name, description and folder for a new database on one data server and requests its
 * creation. UpdateControls copies the edits into members and sets the OK button; OnOK checks those
 * copies, runs the request and closes on success. A refusal goes through Refuse or UpdateControls,
 * which make the dialog usable again. The server records are held as pointers together with their
 * ids, and OnBrowse and OnOK look them up afresh before use. SetView and SetServers belong before
 * OnInitDialog.
 */
#include "administration/program/CreateDatabaseDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/MainFrame.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/ServerFolderPaths.h"
#include "administration/program/SystemView.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kCreatingString = 6208;
constexpr int32_t kCreateFailedString = 6044;
constexpr int32_t kNameExistsString = 6045;
constexpr int32_t kShareFolderString = 6047;

}  // namespace

CCreateDatabaseDialog::CCreateDatabaseDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CCreateDatabaseDialog"));
  setWindowTitle(QStringLiteral("Create Database"));
  SetTemplateSize(270, 130);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int y) {
    auto* widget = new QLabel(QString::fromUtf8(text), this);
    widget->setGeometry(units.Rect(7, y, 60, 8));
  };
  label("Data Server:", 9);
  m_dataServerField = new CStaticField(this);
  m_dataServerField->setObjectName(QString::number(kDataServerId));
  m_dataServerField->setGeometry(units.Rect(70, 8, 136, 10));
  label("Database Name:", 27);
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(70, 25, 136, 13));
  label("Description:", 45);
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  // Tab leaves the description instead of being typed into it.
  m_descriptionEdit->setTabChangesFocus(true);
  m_descriptionEdit->setGeometry(units.Rect(70, 43, 136, 50));
  label("Database Folder:", 101);
  m_folderEdit = new QLineEdit(this);
  m_folderEdit->setObjectName(QString::number(kFolderId));
  m_folderEdit->setGeometry(units.Rect(70, 99, 118, 13));
  m_browse = MakeDialogButton(this, "...", kBrowseId, units.Rect(190, 99, 16, 13));
  m_ok = MakeDialogButton(this, "&Create", kDialogOkId, units.Rect(213, 7, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(213, 24, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(213, 109, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // Only name and folder decide whether OK is available, so the description has no handler; its
  // text is picked up by the UpdateControls call near the start of OnOK.
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(m_folderEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
}

CCreateDatabaseDialog::~CCreateDatabaseDialog() = default;

// The frame comes from the view, so a null view also clears the frame, and OnOK then creates
// nothing.
void CCreateDatabaseDialog::SetView(CSystemView* view) {
  m_view = view;
  SetFrame(view != nullptr ? view->GetFrame() : nullptr);
}

bool CCreateDatabaseDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  m_nameEdit->clear();
  m_descriptionEdit->clear();
  m_folderEdit->clear();
  if (m_dataServer != nullptr) {
    m_dataServerField->SetText(m_dataServer->displayName);
  }
  UpdateControls();
  m_nameEdit->setFocus();
  return true;
}

// Refreshes the member copies of the edits and also undoes the disabling done by OnOK. Help is not
// in the list because OnOK leaves it enabled.
void CCreateDatabaseDialog::UpdateControls() {
  m_name = FromQString(m_nameEdit->text(), false);
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
  m_folder = FromQString(m_folderEdit->text(), false);
  for (QWidget* widget : std::initializer_list<QWidget*>{m_cancel, m_nameEdit, m_descriptionEdit, m_folderEdit, m_browse}) {
    widget->setEnabled(true);
  }
  m_ok->setEnabled(!m_name.IsEmpty() && !m_folder.IsEmpty());
}

void CCreateDatabaseDialog::SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer) {
  m_cpServer = cpServer;
  m_dataServer = dataServer;
  // The ids let FindServersAgain get the pointers anew if the records have been replaced since.
  m_ids = CSystemRecordIds(cpServer, dataServer);
}

// Without a view there is nowhere to search, and the pointers given to SetServers stay. OnOK tests
// the results for null.
void CCreateDatabaseDialog::FindServersAgain() {
  if (m_view == nullptr) {
    return;
  }
  m_cpServer = m_ids.FindCPServer(m_view);
  m_dataServer = m_ids.FindDataServer(m_view);
}

void CCreateDatabaseDialog::OnBrowse() {
  FindServersAgain();
  CSelectDataServerFolderCreateDialog dialog(this);
  dialog.SetView(m_view);
  dialog.SetServers(m_cpServer, m_dataServer);
  dialog.SetChosenFolder(FromQString(m_folderEdit->text(), false));
  // An empty choice is ignored even after OK, so a folder typed earlier is kept.
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId && !dialog.GetChosenFolder().IsEmpty()) {
    m_folderEdit->setText(ToQString(dialog.GetChosenFolder()));
  }
  UpdateControls();
}

void CCreateDatabaseDialog::Refuse(int32_t id, const CCoreString& value) {
  (void)ShowServerDialogMessage(GetFrame(), this, id, value, kMbIconError);
  UpdateControls();
  m_nameEdit->setFocus();
}

// The order matters: the records are looked up, the edits are read, and only then are the controls
// disabled, because UpdateControls enables them again.
void CCreateDatabaseDialog::OnOK() {
  FindServersAgain();
  UpdateControls();
  for (QWidget* widget :
       std::initializer_list<QWidget*>{m_ok, m_cancel, m_nameEdit, m_descriptionEdit, m_folderEdit, m_browse}) {
    widget->setEnabled(false);
  }
  CMainFrame* frame = GetFrame();
  // Missing input or records end the attempt without a message.
  if (frame == nullptr || m_name.IsEmpty() || m_folder.IsEmpty() || m_cpServer == nullptr ||
      m_dataServer == nullptr) {
    UpdateControls();
    return;
  }
  if (IsWireSharePath(m_folder)) {
    Refuse(kShareFolderString, m_folder);
    return;
  }
  // The iteration's position is kept by the data server record and not by this loop, so it is
  // ended on both ways out.
  for (CAdminDataDatabase* database = m_dataServer->GetFirstDatabase(); database != nullptr;
       database = m_dataServer->GetNextDatabase()) {
    // The comparison ignores case: with "Sales" present, "SALES" is refused.
    if (ToQString(database->name).compare(ToQString(m_name), Qt::CaseInsensitive) == 0) {
      (void)m_dataServer->EndDatabaseIteration();
      Refuse(kNameExistsString, m_name);
      return;
    }
  }
  (void)m_dataServer->EndDatabaseIteration();
  CRequestRunner& runner = GuiEnvironment().Requests();
  // The connection gone is the create's failure, not a success.
  if (!frame->IsConnected() || runner.IsBusy()) {
    Refuse(kCreateFailedString, m_name);
    return;
  }
  (void)frame->SetMessagePaneTextById(kCreatingString);
  // The request and its completion use copies, since UpdateControls can overwrite the members.
  const auto cp = static_cast<int32_t>(m_cpServer->id);
  const auto ds = static_cast<int32_t>(m_dataServer->id);
  const CCoreString folder = m_folder;
  const CCoreString name = m_name;
  const CCoreString description = m_description;
  const bool started = runner.Run<uint8_t>(
      this,
      [frame, cp, ds, folder, name, description] {
        return frame->GetCommunications().CreateDatabase(cp, ds, folder, name, description);
      },
      [this, frame, name](uint8_t created) {
        (void)frame->ClearMessagePane();
        // A result of 0 is a failure. Refuse then enables the controls and puts the focus on the
        // name for another try.
        if (created != 0) {
          CAdminNonResizableDialog::OnOK();
          return;
        }
        Refuse(kCreateFailedString, name);
      });
  if (!started) {
    (void)frame->ClearMessagePane();
    Refuse(kCreateFailedString, m_name);
  }
}
