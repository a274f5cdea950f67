/*
 * Asks the user to confirm a deletion and, where the caller offers it, to associate the deletion
 * with a change set. The caller sets the owner frame, project, caption, prompt and offer before
 * running the dialog, because OnInitDialog reads them to fill the controls. From then on
 * UpdateControls decides which buttons work, after the start and after each choice of an
 * association. The dialog deletes nothing itself: after OK the caller fetches the choice with
 * GetChangeSet.
 */
#include "client/browser/DeleteDialog.h"

#include <QPushButton>

#include "AssociationControls.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

CDeleteDialog::CDeleteDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_association(std::make_unique<CAssociationControls>()) {
  setObjectName(QStringLiteral("CDeleteDialog"));
  setWindowTitle(QStringLiteral("Delete"));
  SetTemplateSize(296, 113);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_promptField = new CStaticField(this);
  m_promptField->setObjectName(QString::number(kPromptId));
  m_promptField->setGeometry(units.Rect(7, 7, 282, 14));
  m_association->Create(this, units.Rect(7, 28, 282, 50), units.Rect(15, 45, 80, 14), units.Rect(101, 45, 181, 14));
  m_ok = MakeDialogButton(this, "&Delete", kDialogOkId, units.Rect(129, 92, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(184, 92, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(239, 92, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(GetHelpTopic());
  });
  connect(m_association->Button(), &QPushButton::clicked, this, [this] {
    if (!IsConnected()) return;
    // The buttons are off while the choice is open, so a second click cannot start another.
    // UpdateControls then sets them by the new state.
    DisableButtons();
    m_association->Choose(GetMainFrame(), this);
    UpdateControls();
  });
}

CDeleteDialog::~CDeleteDialog() = default;

CChangeSet* CDeleteDialog::GetChangeSet() const { return m_association->GetChangeSet(); }

QPushButton* CDeleteDialog::SelectButton() const { return m_association->Button(); }

// The caption decides the help topic too: the project caption leads to the project topic, and any
// other caption to the one for files.
int32_t CDeleteDialog::GetHelpTopic() const {
  return m_captionId == kProjectCaptionId ? kProjectHelpTopic : kFilesHelpTopic;
}

bool CDeleteDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_promptField->SetFocusColouring(false);
  m_association->Prepare(this, GetMainFrame());
  if (GetMainFrame() != nullptr) {
    // Without a positive caption id the constructor's "Delete" stays as the title.
    if (m_captionId > 0) setWindowTitle(ToQString(ClientText(m_captionId)));
    m_promptField->SetText(m_prompt);
    UpdateControls();
  }
  return started;
}

void CDeleteDialog::DisableButtons() {
  for (QPushButton* button : {m_ok, m_association->Button(), m_cancel, m_help}) button->setEnabled(false);
}

void CDeleteDialog::UpdateControls() {
  // Without a connection the whole row goes dark, Cancel included.
  if (!IsConnected()) {
    DisableButtons();
    return;
  }
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  // OK stays off until the association reports that it is complete, so an unfinished choice cannot
  // be confirmed.
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  const bool complete = m_association->Update(frame, m_project, m_associationOffered);
  m_ok->setEnabled(complete);
}

void CDeleteDialog::OnOK() {
  // The button's state is tested here as well, so a call that does not come from a click cannot
  // get past an incomplete association.
  if (!IsConnected() || !m_ok->isEnabled()) return;
  DisableButtons();
  CClientNonResizableDialog::OnOK();
}

void CDeleteDialog::OnCancel() {
  DisableButtons();
  CClientNonResizableDialog::OnCancel();
}
