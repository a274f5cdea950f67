/*
 * Asks for the folder that a labelled version of a project is to be written to. The project and
 * the ids of the caption and prompt must be in place before OnInitDialog, which fills the controls
 * from them. The edit field holds what the user sees, while m_target holds a folder that has
 * passed the frame's validation, from either OnBrowse or OnOK. OnOK validates the typed text
 * again, so the field decides the final result.
 */
#include "client/browser/ProjectLabelDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/ProjectEntity.h"
#include "gui/BrowseForFolder.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int32_t kStringBrowseTitle = 8090;

// Adds a slash unless one is there: "C:/work" becomes "C:/work/". Empty input stays empty, so
// OnBrowse can still use IsEmpty to tell that no folder has been set.
QString WithSlash(const QString& folder) {
  return folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
}

}  // namespace

CProjectLabelDialog::CProjectLabelDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CProjectLabelDialog"));
  setWindowTitle(QStringLiteral("Get Label"));
  SetTemplateSize(285, 83);
  // Positions and sizes below are in dialog units, converted to pixels for the template font, so
  // the layout scales with that font.
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_prompt = new CStaticField(this);
  m_prompt->setObjectName(QString::number(kPromptId));
  m_prompt->setGeometry(units.Rect(7, 7, 271, 12));
  auto* label = new QLabel(QStringLiteral("Target Folder:"), this);
  label->setGeometry(units.Rect(7, 28, 60, 8));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kTargetId));
  m_edit->setGeometry(units.Rect(7, 39, 249, 13));
  m_browse = MakeDialogButton(this, "...", kBrowseId, units.Rect(260, 39, 18, 13));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(114, 62, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(170, 62, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(228, 62, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(HelpContext());
  });
}

CProjectLabelDialog::~CProjectLabelDialog() = default;

void CProjectLabelDialog::SetTargetFolder(const CCoreString& folder) {
  m_target = FromQString(WithSlash(ToQString(folder)), false);
}

bool CProjectLabelDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  const QString caption = BrowserQText(m_captionId);
  // Without a text for the caption id, the title set in the constructor remains.
  if (!caption.isEmpty()) setWindowTitle(caption);
  m_edit->clear();
  m_prompt->SetFocusColouring(false);
  // With no project the field stays empty and the prompt is not set. The working folder is just a
  // suggestion in the field; m_target is not touched until a folder is validated.
  if (m_project != nullptr) {
    m_prompt->SetText(FromQString(BrowserFormat(m_promptId, {ToQString(m_project->name)}), false));
    m_edit->setText(ToQString(m_project->effectiveWorkingFolder));
  }
  m_edit->setFocus();
  return started;
}

void CProjectLabelDialog::OnBrowse() {
  CMainFrame* frame = GetMainFrame();
  if (m_project == nullptr || frame == nullptr) return;
  CBrowseForFolder browser;
  browser.SetOwner(this);
  browser.SetTitle(FromQString(BrowserFormat(kStringBrowseTitle, {ToQString(m_project->name)}), false));
  browser.SetInitialFolder(m_project->effectiveWorkingFolder);
  const CCoreString chosen = browser.Browse();
  // An empty result or a folder that fails validation leaves m_target as it was.
  if (!chosen.IsEmpty() && frame->ValidateFolder(chosen, true)) SetTargetFolder(chosen);
  // Shows the stored form, including its final slash. While no folder has been stored, the typed
  // text is left alone.
  if (!m_target.IsEmpty()) m_edit->setText(ToQString(m_target));
}

void CProjectLabelDialog::OnOK() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  // These buttons are disabled while ValidateFolder runs, so a second click cannot start OnOK
  // again or close the dialog in the middle of it.
  for (QPushButton* button : {m_ok, m_cancel, m_help}) button->setEnabled(false);
  const CCoreString typed = FromQString(m_edit->text(), false);
  if (frame->ValidateFolder(typed, true)) {
    // Stored before the base class ends the dialog, so the folder is in place when the caller
    // continues. The buttons are not enabled again on this path because the dialog is finished.
    SetTargetFolder(typed);
    CClientNonResizableDialog::OnOK();
    return;
  }
  // After a refusal the dialog stays open with the typed text intact, and focus returns to the
  // field for correction.
  for (QPushButton* button : {m_ok, m_cancel, m_help}) button->setEnabled(true);
  m_edit->setFocus();
}
