/*
 * Lets the user type or browse for a project's working folder and leaves the accepted result in
 * m_folder; the project itself is not changed here. OnInitDialog shows the project's own folder,
 * while OnBrowse starts from its effective one. Both OnBrowse and OnOK put a path through the main
 * frame's ValidateFolder, but OnOK accepts an empty entry as no folder.
 */
#include "client/app/SetWorkingFolderDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ProjectEntity.h"
#include "gui/BrowseForFolder.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

namespace {

CCoreString WithName(int32_t id, const CCoreString& name) {
  CCoreString text;
  CCoreString shown = name;
  (void)text.FormatWithString(ClientText(id), shown.GetBuffer());
  return text;
}

}  // namespace

CSetWorkingFolderDialog::CSetWorkingFolderDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  SetTemplateSize(250, 70);
  setWindowTitle(QStringLiteral("Set Working Folder"));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_field = new CStaticField(this);
  m_field->setObjectName(QString::number(kFieldId));
  m_field->setGeometry(units.Rect(7, 7, 236, 10));
  auto* label = new QLabel(QStringLiteral("Working Folder:"), this);
  label->setGeometry(units.Rect(7, 25, 54, 8));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kEditId));
  m_edit->setGeometry(units.Rect(62, 22, 160, 14));
  m_browse = MakeDialogButton(this, "...", kBrowseId, units.Rect(226, 22, 17, 14));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(79, 46, 50, 16));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(136, 46, 50, 16));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(193, 46, 50, 16));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

CSetWorkingFolderDialog::~CSetWorkingFolderDialog() = default;

bool CSetWorkingFolderDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  m_edit->clear();
  // m_project has to be set before the dialog is initialized; without it the edit starts empty and
  // the field gets no text.
  if (m_project != nullptr) {
    m_field->SetText(WithName(kStringField, m_project->name));
    m_edit->setText(ToQString(m_project->ownWorkingFolder));
  }
  return result;
}

// Browse and the edit are not touched here, only the three buttons of the bottom row.
void CSetWorkingFolderDialog::EnableButtons(bool enable) {
  m_ok->setEnabled(enable);
  m_cancel->setEnabled(enable);
  m_help->setEnabled(enable);
}

void CSetWorkingFolderDialog::OnBrowse() {
  CMainFrame* frame = GetMainFrame();
  if (m_project == nullptr || frame == nullptr) return;
  CBrowseForFolder chooser;
  chooser.SetOwner(this);
  chooser.SetTitle(WithName(kStringChooserTitle, m_project->name));
  chooser.SetInitialFolder(m_project->effectiveWorkingFolder);
  // The effective folder is the fallback: if the choice is refused, it is what lands in the edit
  // in place of any typed text.
  m_folder = m_project->effectiveWorkingFolder;
  // A cancelled chooser gives an empty path, which the check refuses
  // without a message.
  const CCoreString chosen = chooser.Browse();
  if (frame->ValidateFolder(chosen, true)) m_folder = chosen;
  m_edit->setText(ToQString(m_folder));
}

void CSetWorkingFolderDialog::OnOK() {
  CMainFrame* frame = GetMainFrame();
  // Without a frame the path cannot be checked, so the dialog stays open.
  if (frame == nullptr) return;
  EnableButtons(false);
  const CCoreString typed(m_edit->text().trimmed().toStdString().c_str());
  // Trimming comes first, so an entry of spaces counts as empty. It skips validation and closes
  // the dialog with m_folder empty.
  if (typed.IsEmpty()) {
    m_folder = CCoreString();
    CClientNonResizableDialog::OnOK();
    return;
  }
  if (!frame->ValidateFolder(typed, true)) {
    // The dialog stays open for another try, so the buttons disabled above have to come back;
    // m_folder keeps its former value.
    EnableButtons(true);
    return;
  }
  m_folder = typed;
  CClientNonResizableDialog::OnOK();
}

void CSetWorkingFolderDialog::OnCancel() {
  EnableButtons(false);
  CClientNonResizableDialog::OnCancel();
}

void CSetWorkingFolderDialog::OnHelp() {
  if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
}
