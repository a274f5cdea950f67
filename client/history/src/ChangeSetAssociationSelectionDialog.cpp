/*
 * Turns the general change set selection dialog into one that picks change sets to associate with
 * a given one, by overriding its hooks for the title, tree settings, tool bar, tree filling and
 * window placement. The change set in m_associating drives both the caption and what the tree
 * leaves out.
 */
#include "client/history/ChangeSetAssociationSelectionDialog.h"

#include "client/data/ChangeSet.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/HistoryStrings.h"
#include "foundation/ApplicationOptions.h"
#include "gui/GuiText.h"

CChangeSetAssociationSelectionDialog::CChangeSetAssociationSelectionDialog(QWidget* parent)
    : CChangeSetSelectionDialog(parent, kAssociationTemplateId) {
  setObjectName(QStringLiteral("CChangeSetAssociationSelectionDialog"));
}

CChangeSetAssociationSelectionDialog::~CChangeSetAssociationSelectionDialog() = default;

bool CChangeSetAssociationSelectionDialog::OnInitDialog() {
  const bool started = CChangeSetSelectionDialog::OnInitDialog();
  if (m_associating != nullptr) {
    CCoreString caption;
    caption.FormatWithString(HistoryText(kStringSelectAssociatedCaption),
                             CCoreString(m_associating->name).GetBuffer());
    setWindowTitle(ToQString(caption));
  }
  return started;
}

void CChangeSetAssociationSelectionDialog::RestoreLastTarget() {
  CChangeSetSelectionDialog::RestoreLastTarget();
  // Set after the base restore so that these values win over whatever it put there. With
  // associations off, expanding a change set lists no associated entries below it.
  GetTree()->m_allowDeleteKey = false;
  GetTree()->m_showAssociations = false;
}

CChangeSetManagementDialog::CToolBarSpec CChangeSetAssociationSelectionDialog::ToolBarSpec() const {
  return {kAssociationToolBar,       kAssociationToolBarTitle,      kAssociationLayoutKey,
          kAssociationToolBarNormal, kAssociationToolBarNormal + 1, kAssociationToolBarNormal + 2,
          {kCommandFind, kCommandProperties}};
}

// A null m_associating excludes nothing, so the tree then fills completely.
bool CChangeSetAssociationSelectionDialog::FillTree() { return GetTree()->RefillExcluding(m_associating); }

int32_t CChangeSetAssociationSelectionDialog::PlacementOption() const {
  return static_cast<int32_t>(EClientWindow::kChangeSetAssociationSelectionDialog);
}
