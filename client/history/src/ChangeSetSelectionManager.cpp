/*
 * Decides whether a change set can or has to be chosen, supplies the text for the state with no
 * choice, and runs the selection dialog. Availability, requirement and placeholder all depend on
 * the main frame: without one, selection is unavailable and the placeholder is empty.
 * SelectChangeSet stores the outcome in m_selected, a plain pointer that the text and name getters
 * read later, so they reflect the latest run of the dialog.
 */
#include "client/history/ChangeSetSelectionManager.h"

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/ChangeSetSelectionDialog.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

bool CChangeSetSelectionManager::IsSelectionAvailable() const {
  if (m_frame == nullptr) return false;
  if (m_frame->IsWorkItemIntegrationUsable()) return true;
  // Without usable work items there is something to choose only when a database has at least one
  // category.
  CDatabaseInterface* database = m_frame->GetDataManager().GetDatabaseInterface();
  return database != nullptr && !database->GetCategories().IsEmpty();
}

bool CChangeSetSelectionManager::IsSelectionRequired() const {
  // The order matters: availability proves that m_frame is not null before it is dereferenced.
  return IsSelectionAvailable() &&
         m_frame->GetDataManager().GetServerInterface().GetGlobalOptionsSnapshot().GetRequireChangeSetAssociation();
}

CCoreString CChangeSetSelectionManager::GetPlaceholderText() const {
  if (m_frame == nullptr) return CCoreString();
  if (m_frame->IsWorkItemIntegrationUsable()) {
    return ClientText(IsSelectionRequired() ? kStringVeltmarkItemRequired : kStringNoVeltmarkItem);
  }
  return ClientText(IsSelectionRequired() ? kStringChangeSetRequired : kStringNoChangeSet);
}

bool CChangeSetSelectionManager::SelectChangeSet(QWidget* parent) {
  if (m_frame == nullptr) return false;
  CChangeSetSelectionDialog dialog(parent != nullptr ? parent : m_frame);
  dialog.SetDataManager(&m_frame->GetDataManager());
  dialog.SetOwnerFrame(m_frame);
  // Cleared before the dialog runs, so cancelling drops an earlier choice instead of keeping it.
  m_selected = nullptr;
  if (GuiEnvironment().Prompts().RunDialog(dialog) == kDialogOkId) m_selected = dialog.GetSelectedChangeSet();
  return m_selected != nullptr;
}

CCoreString CChangeSetSelectionManager::GetSelectionText() const {
  CCoreString text;
  if (m_selected == nullptr) return text;
  text.FormatWithString(ClientText(kStringChangeSetChosen), CCoreString(m_selected->name).GetBuffer());
  return text;
}

CChangeSet* CChangeSetSelectionManager::RunSelection(QWidget* owner) {
  return SelectChangeSet(owner) ? m_selected : nullptr;
}

CCoreString CChangeSetSelectionManager::GetSelectionName() {
  return m_selected != nullptr ? m_selected->name : CCoreString();
}
