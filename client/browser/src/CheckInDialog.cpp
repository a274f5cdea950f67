/*
 * Asks for the description and the associated change set of a check-in, in one form for a project
 * and another for files, and keeps the answers in members. OnInitDialog fills the controls from
 * m_captionId, m_file, m_project and m_comment, so these have to be set before the dialog opens.
 * UpdateControls decides from the connection, the association rules and the text whether Check In
 * can be pressed, and runs again after each edit and each change set choice. OnOK copies the
 * controls into the members before the base class takes over.
 */
#include "client/browser/CheckInDialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/ApplicationOptions.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

CCheckInDialog::CCheckInDialog(int templateId, QWidget* parent)
    : CClientNonResizableDialog(templateId, parent), m_templateId(templateId) {
  const bool project = templateId == kProjectTemplate;
  setObjectName(QStringLiteral("CCheckInDialog"));
  setWindowTitle(project ? QStringLiteral("Check In Project") : QStringLiteral("Check In File"));
  // The project form is 15 units taller and its buttons sit 15 units lower, which makes room for
  // the Add New box at 130 to 140. In the file form the buttons start at 135 and would run into
  // that box, so OnInitDialog hides it.
  SetTemplateSize(276, project ? 171 : 156);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* label = new QLabel(QStringLiteral("Check In Description"), this);
  label->setGeometry(units.Rect(7, 7, 200, 8));
  m_description = new QPlainTextEdit(this);
  m_description->setObjectName(QString::number(kDescriptionId));
  m_description->setGeometry(units.Rect(7, 18, 262, 62));
  // Tab moves on to the next control instead of being typed into the description.
  m_description->setTabChangesFocus(true);
  (void)m_group.CreateWithCaption(this, kGroupId, 0);
  m_group.setObjectName(QString::number(kGroupId));
  m_group.SetCaption(QStringLiteral("Associated Change Set"));
  m_group.setGeometry(units.Rect(7, 85, 262, 38));
  m_association = new CStaticField(this);
  m_association->setObjectName(QString::number(kAssociationId));
  m_association->setGeometry(units.Rect(14, 99, 172, 14));
  m_select = MakeDialogButton(this, "&Select Change Set...", kSelectId, units.Rect(190, 99, 72, 14));
  m_addNewBox = new QCheckBox(QStringLiteral("&Automatically Perform Add New After Check In"), this);
  m_addNewBox->setObjectName(QString::number(kAddNewId));
  m_addNewBox->setGeometry(units.Rect(7, 130, 262, 10));
  const int buttonsTop = project ? 150 : 135;
  m_ok = MakeDialogButton(this, "&Check In", kDialogOkId, units.Rect(105, buttonsTop, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(161, buttonsTop, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(219, buttonsTop, 50, 14));
  // The group box spans the association field and its button, so it goes to the bottom of the
  // stacking order, where it cannot cover them.
  m_group.lower();
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(HelpContext());
  });
  connect(m_select, &QPushButton::clicked, this, [this] { OnSelectChangeSet(); });
  connect(m_description, &QPlainTextEdit::textChanged, this, [this] { UpdateControls(); });
}

CCheckInDialog::~CCheckInDialog() = default;

// The project form has its own topic; in the file form m_captionId separates several selected
// files from a single one.
int CCheckInDialog::HelpContext() const {
  if (m_templateId == kProjectTemplate) return 1022;
  return m_captionId == kCaptionSelectedFiles ? 1036 : 1020;
}

bool CCheckInDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  CMainFrame* frame = GetMainFrame();
  (void)m_group.InitializeFromDialogItem(this, frame);
  if (frame != nullptr) {
    (void)frame->SetupWorkItemControls(this);
    bool addNew = false;
    if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
      // A failed read counts as off, whatever it left in addNew.
      if (!options->GetBoolean(kOptionAddNewAfterCheckIn, addNew)) addNew = false;
    }
    m_addNewBox->setChecked(addNew);
  }
  if (m_templateId != kProjectTemplate) {
    // The hidden box keeps the value loaded above, so OnOK writes that same value back to the
    // option after a file check-in.
    m_addNewBox->setEnabled(false);
    m_addNewBox->hide();
  }
  // A caption with a name in it is used only when the entity is there; otherwise the constructor's
  // title stays.
  if (m_captionId == kCaptionFile && m_file != nullptr) {
    setWindowTitle(BrowserFormat(kCaptionFile, {ToQString(m_file->name)}));
  } else if (m_captionId == kCaptionSelectedFiles) {
    setWindowTitle(BrowserQText(kCaptionSelectedFiles));
  } else if (m_captionId == kCaptionProject && m_project != nullptr) {
    setWindowTitle(BrowserFormat(kCaptionProject, {ToQString(m_project->name)}));
  }
  m_association->SetFocusColouring(false);
  if (frame != nullptr) {
    m_description->setPlainText(ToQString(m_comment));
    (void)frame->ShowAssociationPlaceholder(m_association);
    UpdateControls();
  }
  m_description->setFocus();
  return started;
}

bool CCheckInDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  // The description is several lines: Return is its own there.
  return RunDialogKey(target, key, true, true);
}

void CCheckInDialog::DisableButtons() {
  for (QPushButton* button : {m_ok, m_select, m_cancel, m_help}) button->setEnabled(false);
}

// Once connected, m_ok is decided last: off while a required change set is missing, otherwise by
// the comment rule. The association rules count only when the project allows an association.
void CCheckInDialog::UpdateControls() {
  if (!IsConnected()) {
    DisableButtons();
    return;
  }
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  m_select->setEnabled(false);
  m_association->setEnabled(false);
  // DisableButtons may have turned these two off before a change set was chosen, so they are
  // turned on again here.
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  if (CMainFrame::IsAssociationAllowedForProject(m_project)) {
    if (frame->IsAssociationAvailable()) {
      m_select->setEnabled(true);
      m_association->setEnabled(true);
    }
    if (frame->IsAssociationRequired() && m_changeSet == nullptr) {
      m_ok->setEnabled(false);
      return;
    }
  }
  const bool commentRequired = frame->GetDataManager().GetServerInterface().GetGlobalOptionsSnapshot()
                                   .GetRequireCheckInComments();
  // When comments are required an empty description keeps the button off, and the first typed
  // character turns it on through textChanged.
  m_ok->setEnabled(!commentRequired || !m_description->toPlainText().isEmpty());
}

void CCheckInDialog::OnSelectChangeSet() {
  if (!IsConnected()) return;
  DisableButtons();
  // Whatever comes back replaces the earlier choice, null included, and UpdateControls then
  // applies the requirement to the new value.
  if (CMainFrame* frame = GetMainFrame()) m_changeSet = frame->SelectAssociatedItem(m_association, this);
  UpdateControls();
}

void CCheckInDialog::OnOK() {
  // A disabled button sends no click, so the second test is for calls that reach OnOK in another
  // way.
  if (!IsConnected() || !m_ok->isEnabled()) return;
  DisableButtons();
  m_comment = FromQString(m_description->toPlainText(), false);
  m_addNew = m_addNewBox->isChecked();
  if (CMainFrame* frame = GetMainFrame()) {
    if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
      (void)options->SetBoolean(kOptionAddNewAfterCheckIn, m_addNew);
    }
  }
  CClientNonResizableDialog::OnOK();
}

void CCheckInDialog::OnCancel() {
  DisableButtons();
  CClientNonResizableDialog::OnCancel();
}
