/*
 * Asks for an archive, a folder and a database name, and has the frame restore the archive on the
 * chosen data server. A change in any field runs UpdateControls, which offers the restore button
 * once all three are filled. OnOK locks the controls, checks the folder and hands the restore to
 * the request runner; the reply either closes the dialog or goes through Fail, which shows a
 * message and unlocks the controls for another try. SetView and SetServers have to be called
 * before the dialog is run.
 */
#include "administration/program/DatabaseRestoreDialog.h"

#include <QLabel>
#include <QLineEdit>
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
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kCaptionString = 6188;
constexpr int32_t kShareFolderString = 6189;
constexpr int32_t kUnspecifiedString = 6074;

}  // namespace

CDatabaseRestoreDialog::CDatabaseRestoreDialog(QWidget* parent) : CAdminNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CDatabaseRestoreDialog"));
  const auto row = [this](const char* label, int id, int y) {
    auto* text = new QLabel(QString::fromUtf8(label), this);
    text->setGeometry(12, y + 2, 130, 20);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setGeometry(144, y, 260, 22);
    return edit;
  };
  m_archive = row("Archive to Restore:", kArchiveId, 12);
  m_archiveBrowse = MakeDialogButton(this, "...", kArchiveBrowseId, QRect(408, 12, 30, 22));
  m_folder = row("Database Folder:", kFolderId, 42);
  m_folderBrowse = MakeDialogButton(this, "...", kFolderBrowseId, QRect(408, 42, 30, 22));
  m_name = row("Database Name:", kNameId, 72);
  m_ok = MakeDialogButton(this, "&Restore", kDialogOkId, QRect(452, 12, 90, 26));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "&Cancel", kDialogCancelId, QRect(452, 44, 90, 26));
  m_help = MakeDialogButton(this, "&Help", kHelpId, QRect(452, 76, 90, 26));
  setFixedSize(554, 112);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { (void)ShowHelp(kHelpTopic); });
  connect(m_archiveBrowse, &QPushButton::clicked, this, [this] { OnBrowseArchive(); });
  connect(m_folderBrowse, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
  for (QLineEdit* edit : {m_archive, m_folder, m_name}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  }
}

CDatabaseRestoreDialog::~CDatabaseRestoreDialog() = default;

void CDatabaseRestoreDialog::SetView(CSystemView* view) {
  m_view = view;
  // The frame comes from the view, so a null view clears it, and OnOK then ends in the unspecified
  // message.
  SetFrame(view != nullptr ? view->GetFrame() : nullptr);
}

void CDatabaseRestoreDialog::SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer) {
  // Ids stand in for the two servers, and the browse dialogs look the records up again through the
  // view each time they are opened.
  m_ids = CSystemRecordIds(cpServer, dataServer);
  m_dataServerName = dataServer != nullptr ? dataServer->displayName : CCoreString();
}

bool CDatabaseRestoreDialog::OnInitDialog() {
  if (!CAdminNonResizableDialog::OnInitDialog()) {
    return false;
  }
  // Without servers the caption is left as it is and the dialog still opens; OnOK turns the
  // restore down later.
  if (m_ids.HasServers()) {
    CCoreString format;
    (void)format.LoadString(kCaptionString);
    CCoreString name(m_dataServerName);
    CCoreString caption;
    (void)caption.FormatWithString(format, name.GetBuffer());
    setWindowTitle(ToQString(caption));
  }
  UpdateControls();
  m_archive->setFocus();
  return true;
}

void CDatabaseRestoreDialog::UpdateControls() {
  for (QWidget* widget : std::initializer_list<QWidget*>{m_cancel, m_help, m_archive, m_folder, m_name,
                                                         m_archiveBrowse, m_folderBrowse}) {
    // Enabled without a test because OnOK disables all of these, and Fail relies on this method to
    // bring them back.
    widget->setEnabled(true);
  }
  m_ok->setEnabled(!m_archive->text().isEmpty() && !m_folder->text().isEmpty() && !m_name->text().isEmpty());
}

void CDatabaseRestoreDialog::OnBrowseArchive() {
  const QString text = m_archive->text();
  CSelectDataServerSelectArchiveDialog dialog(this);
  dialog.SetView(m_view);
  dialog.SetServers(m_ids.FindCPServer(m_view), m_ids.FindDataServer(m_view));
  const bool inFolder = text.contains(QLatin1Char('\\')) && !text.endsWith(QLatin1Char('\\'));
  const CCoreString archive = FromQString(text, false);
  dialog.SetChosenFolder(inFolder ? WirePathParent(archive) : archive);
  // Cancelling, or confirming without a chosen file, leaves the typed path as it was.
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId && !dialog.GetChosenFile().IsEmpty()) {
    m_archive->setText(ToQString(dialog.GetChosenFile()));
  }
  UpdateControls();
}

void CDatabaseRestoreDialog::OnBrowseFolder() {
  CSelectDataServerFolderRestoreDialog dialog(this);
  dialog.SetView(m_view);
  dialog.SetServers(m_ids.FindCPServer(m_view), m_ids.FindDataServer(m_view));
  dialog.SetChosenFolder(FromQString(m_folder->text(), false));
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId && !dialog.GetChosenFolder().IsEmpty()) {
    m_folder->setText(ToQString(dialog.GetChosenFolder()));
  }
  UpdateControls();
}

void CDatabaseRestoreDialog::Fail(int32_t id, const CCoreString& value) {
  (void)ShowServerDialogMessage(GetFrame(), this, id, value, kMbIconError);
  UpdateControls();
}

void CDatabaseRestoreDialog::OnOK() {
  // The state of the button doubles as a guard: a call is dropped while a field is empty or while
  // an earlier restore still has the controls locked.
  if (!m_ok->isEnabled()) {
    return;
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, m_archive, m_folder, m_name,
                                                         m_archiveBrowse, m_folderBrowse}) {
    widget->setEnabled(false);
  }
  // Paints at once, so the disabled controls show before the request starts; update() would only
  // schedule the painting for the event loop.
  repaint();
  const CCoreString archive = FromQString(m_archive->text(), false);
  const CCoreString folder = FromQString(m_folder->text(), false);
  const CCoreString name = FromQString(m_name->text(), false);
  // A folder on a share is turned down here, before any request is made.
  if (IsWireSharePath(folder)) {
    Fail(kShareFolderString, folder);
    return;
  }
  CMainFrame* frame = GetFrame();
  CRequestRunner& runner = GuiEnvironment().Requests();
  if (frame == nullptr || !m_ids.HasServers() || runner.IsBusy()) {
    Fail(kUnspecifiedString, name);
    return;
  }
  const int32_t cp = m_ids.cp;
  const int32_t ds = m_ids.ds;
  // The work closure holds the frame pointer and copies of the ids and texts, so it does not read
  // the dialog or its widgets.
  const bool started = runner.Run<int32_t>(
      this, [frame, cp, ds, archive, folder, name] { return frame->RestoreArchive(cp, ds, archive, folder, name); },
      [this, archive, folder, name](int32_t result) {
        // Each known failure shows the input it concerns: 1, 2 and 4 the archive, 3 the folder, 5
        // and 6 the name. Any other code falls back to the unspecified text with the name.
        switch (result) {
          case 0:
            // The base method is called directly, because the OnOK of this class would return at
            // its guard: the restore button is still disabled.
            CAdminNonResizableDialog::OnOK();
            return;
          case 1:
            Fail(6072, archive);
            return;
          case 2:
            Fail(6071, archive);
            return;
          case 3:
            Fail(6077, folder);
            return;
          case 4:
            Fail(6073, archive);
            return;
          case 5:
            Fail(6076, name);
            return;
          case 6:
            Fail(6075, name);
            return;
          default:
            Fail(kUnspecifiedString, name);
            return;
        }
      });
  // A request that did not start is reported here, which also unlocks the controls.
  if (!started) {
    Fail(kUnspecifiedString, name);
  }
}
