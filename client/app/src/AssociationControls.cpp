/*
 * Manages the group, button and field with which a dialog picks an associated change set. Create
 * must come first, because Update and SetButtonEnabled use the button it makes. Prepare then ties
 * the controls to the frame, and Choose keeps the picked change set that Update checks.
 */
#include "client/app/AssociationControls.h"

#include <QPushButton>

#include "client/app/MainFrame.h"
#include "gui/GuiFunctions.h"

void CAssociationControls::Create(QWidget* dialog, const QRect& group, const QRect& button, const QRect& field) {
  (void)m_group.CreateInParent(dialog, kGroupId);
  m_group.setObjectName(QString::number(kGroupId));
  m_group.SetCaption(QStringLiteral("Associated Change Set"));
  m_group.setGeometry(group);
  m_group.lower();
  m_button = MakeDialogButton(dialog, "&Select Change Set...", kSelectId, button);
  m_field.setParent(dialog);
  m_field.setObjectName(QString::number(kFieldId));
  m_field.setGeometry(field);
}

void CAssociationControls::Prepare(QWidget* dialog, CMainFrame* frame) {
  (void)m_group.InitializeFromDialogItem(dialog, frame);
  m_field.SetFocusColouring(false);
  if (frame == nullptr) return;
  (void)frame->SetupWorkItemControls(dialog);
  (void)frame->ShowAssociationPlaceholder(&m_field);
}

// Returns false only when an offered, allowed association is required and none has been chosen.
// Without a frame, an offer or an allowed project it returns true and leaves both controls
// disabled.
bool CAssociationControls::Update(CMainFrame* frame, const CProjectEntity* project, bool offered) {
  m_button->setEnabled(false);
  m_field.setEnabled(false);
  if (frame == nullptr || !offered || !CMainFrame::IsAssociationAllowedForProject(project)) return true;
  if (frame->IsAssociationAvailable()) {
    m_button->setEnabled(true);
    m_field.setEnabled(true);
  }
  return !(frame->IsAssociationRequired() && m_changeSet == nullptr);
}

void CAssociationControls::Choose(CMainFrame* frame, QWidget* owner) {
  if (frame == nullptr) return;
  m_changeSet = frame->SelectAssociatedItem(&m_field, owner);
}

void CAssociationControls::SetButtonEnabled(bool enabled) { m_button->setEnabled(enabled); }
