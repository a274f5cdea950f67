/*
 * Implements the dialogs that ask for a new project or file name, and one that asks for a search
 * and replace text across a project. They share a pattern: controls are enabled only while
 * connected, OK also waits for the change set association, and input is taken with the controls
 * disabled. The two name dialogs share a base and add their own search for a clashing name. A
 * refused entry shows a message and hands the controls back; the rename itself is left to the
 * caller.
 */
#include "client/app/RenameDialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "client/app/AssociationControls.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/EntityNameRule.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringCurrentName = 8724;
constexpr int32_t kStringFileExists = 8725;
constexpr int32_t kStringProjectExists = 8727;
constexpr int32_t kStringNameRefused = 8805;

// A group box of the dialog with its caption.
CGroupBox* MakeGroup(QWidget* dialog, int id, const QString& caption, const QRect& rect) {
  auto* group = new CGroupBox();
  (void)group->CreateInParent(dialog, id);
  group->setObjectName(QString::number(id));
  group->SetCaption(caption);
  group->setGeometry(rect);
  // Sent to the back so that the box doesn't cover the controls inside it, whatever order they are
  // created in.
  group->lower();
  return group;
}

}  // namespace

// --- CRenameDialog ------------------------------------------------------------------------------

CRenameDialog::CRenameDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_association(std::make_unique<CAssociationControls>()) {
  setObjectName(QStringLiteral("CRenameDialog"));
  setWindowTitle(QStringLiteral("Rename"));
  SetTemplateSize(259, 143);
  // Positions are given in dialog units and converted to pixels for the template font, so the
  // layout follows the font's size.
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_nameGroup = MakeGroup(this, kNameGroupId, QStringLiteral("Name"), units.Rect(7, 7, 245, 56));
  (new QLabel(QStringLiteral("Current Name:"), this))->setGeometry(units.Rect(15, 21, 52, 8));
  m_currentName = new CStaticField(this);
  m_currentName->setObjectName(QString::number(kCurrentNameId));
  m_currentName->setGeometry(units.Rect(70, 19, 174, 13));
  (new QLabel(QStringLiteral("New Name:"), this))->setGeometry(units.Rect(15, 41, 52, 8));
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNewNameId));
  m_nameEdit->setGeometry(units.Rect(70, 39, 174, 13));
  m_association->Create(this, units.Rect(7, 69, 245, 47), units.Rect(15, 86, 80, 14), units.Rect(101, 86, 143, 14));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(92, 122, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(147, 122, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(202, 122, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(GetHelpTopic());
  });
  connect(m_association->Button(), &QPushButton::clicked, this, [this] {
    if (!IsConnected()) return;
    // The controls stay off while the user chooses. UpdateControls then brings them back, or
    // leaves them off if the connection was lost in the meantime.
    DisableControls();
    m_association->Choose(GetMainFrame(), this);
    UpdateControls();
  });
}

CRenameDialog::~CRenameDialog() = default;

CChangeSet* CRenameDialog::GetChangeSet() const { return m_association->GetChangeSet(); }

QPushButton* CRenameDialog::SelectButton() const { return m_association->Button(); }

// Clears the name field, so derived dialogs must fill in the current name after calling this.
// Without a main frame the controls keep their present state.
bool CRenameDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_currentName->SetFocusColouring(false);
  (void)m_nameGroup->InitializeFromDialogItem(this, GetMainFrame());
  m_association->Prepare(this, GetMainFrame());
  if (GetMainFrame() != nullptr) {
    m_nameEdit->clear();
    UpdateControls();
  }
  return started;
}

void CRenameDialog::DisableControls() {
  for (QPushButton* button : {m_ok, m_cancel, m_help, m_association->Button()}) button->setEnabled(false);
  m_nameEdit->setEnabled(false);
}

// Sets the controls from the connection and the association. The name isn't looked at: a blank one
// leaves OK enabled and is dealt with when OK is pressed.
void CRenameDialog::UpdateControls() {
  if (!IsConnected()) {
    DisableControls();
    return;
  }
  CMainFrame* frame = GetMainFrame();
  // Without a project to associate with, the controls are left as they are.
  if (frame == nullptr || m_associationProject == nullptr) return;
  m_ok->setEnabled(false);
  m_cancel->setEnabled(true);
  m_help->setEnabled(true);
  m_nameEdit->setEnabled(true);
  // OK is switched off above and comes back only if the association reports that it is complete.
  m_ok->setEnabled(m_association->Update(frame, m_associationProject, true));
}

// Shows the name in the caption line and puts it in the edit field as a starting point for the new
// one.
void CRenameDialog::ShowCurrentName(int32_t captionId, const CCoreString& name) {
  setWindowTitle(ToQString(ClientText(captionId)));
  m_currentName->SetText(FromQString(ClientFormat(kStringCurrentName, {ToQString(name)}), false));
  m_nameEdit->setText(ToQString(name));
}

// Disables the controls before reading, so the stored name can't differ from what the user last
// saw. The name is kept untrimmed; the checks in the derived dialogs trim their own copy.
void CRenameDialog::TakeNewName() {
  DisableControls();
  m_newName = FromQString(m_nameEdit->text(), false);
}

bool CRenameDialog::IsBlank() const { return m_nameEdit->text().trimmed().isEmpty(); }

// Returns the message to show, or an empty string if there is no objection. A blank name also
// gives an empty string, so callers must test IsBlank themselves where it matters.
QString CRenameDialog::CheckNameRule() const {
  const QString trimmed = m_nameEdit->text().trimmed();
  if (trimmed.isEmpty() || CEntityNameRule::IsValidNewName(FromQString(trimmed, false))) return {};
  return ClientFormat(kStringNameRefused, {trimmed});
}

// Undoes the disabling done by TakeNewName. The focus is set last because a disabled field can't
// take it.
void CRenameDialog::Refuse(const QString& message) {
  if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowMessage(this, FromQString(message, false), kMbIconError);
  UpdateControls();
  m_nameEdit->setFocus();
}

// The plain version without name checks. The derived dialogs don't call it; they do their checks
// and go straight to the shared base class.
void CRenameDialog::OnOK() {
  if (!IsConnected()) return;
  TakeNewName();
  CClientNonResizableDialog::OnOK();
}

void CRenameDialog::OnCancel() {
  DisableControls();
  CClientNonResizableDialog::OnCancel();
}

// --- CRenameProjectDialog -----------------------------------------------------------------------

CRenameProjectDialog::CRenameProjectDialog(QWidget* parent) : CRenameDialog(parent) {
  setObjectName(QStringLiteral("CRenameProjectDialog"));
}

bool CRenameProjectDialog::OnInitDialog() {
  const bool started = CRenameDialog::OnInitDialog();
  // Must follow the base call, which clears the field filled here.
  if (m_project != nullptr) ShowCurrentName(kCaptionId, m_project->name);
  return started;
}

void CRenameProjectDialog::OnOK() {
  TakeNewName();
  // Looked up as the callers will send it.
  const CCoreString name = FromQString(NameEdit()->text().trimmed(), false);
  // A blank name closes the dialog with OK and without any check, so the caller has to handle it.
  if (IsBlank()) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  // The name rule comes first; the search for a clash runs only if it has no objection.
  QString message = CheckNameRule();
  if (message.isEmpty() && m_project != nullptr) {
    if (CProjectEntity* parent = m_project->parent) {
      CProjectEntity* clash = parent->FindSubprojectByName(name);
      // Finding the project itself is not a clash, so confirming an unchanged name is allowed for
      // a subproject.
      if (clash != nullptr && clash != m_project) {
        message = ClientFormat(kStringProjectExists, {ToQString(name), ToQString(parent->name)});
      }
    } else if (CClientDataManager* manager = GetDataManager()) {
      // The project itself counts: a root renamed to its own name in
      // another case clashes, as the server's root names do.
      if (manager->FindRootProjectByName(name, false) != nullptr) {
        // The database name stands where a subproject's message names the parent.
        message = ClientFormat(kStringProjectExists, {ToQString(name), ToQString(manager->GetDatabaseName())});
      }
    }
  }
  if (!message.isEmpty()) {
    Refuse(message);
    return;
  }
  CClientNonResizableDialog::OnOK();
}

// --- CRenameFileDialog --------------------------------------------------------------------------

CRenameFileDialog::CRenameFileDialog(QWidget* parent) : CRenameDialog(parent) {
  setObjectName(QStringLiteral("CRenameFileDialog"));
}

bool CRenameFileDialog::OnInitDialog() {
  const bool started = CRenameDialog::OnInitDialog();
  if (m_file != nullptr) ShowCurrentName(kCaptionId, m_file->name);
  return started;
}

// Same course as for projects, with the search made among the files of the same project. A blank
// name passes both checks and closes the dialog with OK.
void CRenameFileDialog::OnOK() {
  TakeNewName();
  // Looked up as the callers will send it.
  const CCoreString name = FromQString(NameEdit()->text().trimmed(), false);
  QString message = CheckNameRule();
  if (message.isEmpty() && !IsBlank() && m_file != nullptr && m_file->project != nullptr) {
    CFileEntity* clash = m_file->project->FindFileByName(name, true);
    // Finding the file itself is not a clash, so confirming an unchanged name is allowed.
    if (clash != nullptr && clash != m_file) {
      message = ClientFormat(kStringFileExists, {ToQString(name), ToQString(m_file->project->name)});
    }
  }
  if (!message.isEmpty()) {
    Refuse(message);
    return;
  }
  CClientNonResizableDialog::OnOK();
}

// --- CProjectWideRenameDialog -------------------------------------------------------------------

CProjectWideRenameDialog::CProjectWideRenameDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_association(std::make_unique<CAssociationControls>()) {
  setObjectName(QStringLiteral("CProjectWideRenameDialog"));
  setWindowTitle(QStringLiteral("Project-Wide Rename"));
  SetTemplateSize(259, 170);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  (new QLabel(QStringLiteral("Project:"), this))->setGeometry(units.Rect(7, 9, 40, 8));
  m_projectField = new CStaticField(this);
  m_projectField->setObjectName(QString::number(kProjectId));
  m_projectField->setGeometry(units.Rect(50, 7, 202, 13));
  m_criteriaGroup = MakeGroup(this, kCriteriaGroupId, QStringLiteral("Search Criteria"), units.Rect(7, 26, 245, 64));
  (new QLabel(QStringLiteral("Search Text:"), this))->setGeometry(units.Rect(15, 40, 50, 8));
  m_searchEdit = new QLineEdit(this);
  m_searchEdit->setObjectName(QString::number(kSearchId));
  m_searchEdit->setGeometry(units.Rect(70, 38, 174, 13));
  (new QLabel(QStringLiteral("Replace Text:"), this))->setGeometry(units.Rect(15, 58, 50, 8));
  m_replaceEdit = new QLineEdit(this);
  m_replaceEdit->setObjectName(QString::number(kReplaceId));
  m_replaceEdit->setGeometry(units.Rect(70, 56, 174, 13));
  m_ignoreCaseBox = new QCheckBox(QStringLiteral("Ignore Case"), this);
  m_ignoreCaseBox->setObjectName(QString::number(kIgnoreCaseId));
  m_ignoreCaseBox->setGeometry(units.Rect(70, 74, 100, 10));
  m_association->Create(this, units.Rect(7, 96, 245, 47), units.Rect(15, 113, 80, 14), units.Rect(101, 113, 143, 14));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(92, 149, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(147, 149, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(202, 149, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  // Each change of either text refreshes the stored values and the state of OK. The check box has
  // no such connection; its value is picked up at the next text change, and finally in OnOK.
  for (QLineEdit* edit : {m_searchEdit, m_replaceEdit}) {
    connect(edit, &QLineEdit::textChanged, this, [this] {
      ReadFields();
      UpdateControls();
    });
  }
  connect(m_association->Button(), &QPushButton::clicked, this, [this] {
    if (!IsConnected()) return;
    DisableControls();
    m_association->Choose(GetMainFrame(), this);
    UpdateControls();
  });
}

CProjectWideRenameDialog::~CProjectWideRenameDialog() = default;

CChangeSet* CProjectWideRenameDialog::GetChangeSet() const { return m_association->GetChangeSet(); }

QPushButton* CProjectWideRenameDialog::SelectButton() const { return m_association->Button(); }

bool CProjectWideRenameDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  m_projectField->SetFocusColouring(false);
  (void)m_criteriaGroup->InitializeFromDialogItem(this, GetMainFrame());
  m_association->Prepare(this, GetMainFrame());
  // Without a project or main frame the fields are not reset and the controls keep their state.
  if (m_project != nullptr && GetMainFrame() != nullptr) {
    m_projectField->SetText(m_project->name);
    m_searchEdit->clear();
    m_replaceEdit->clear();
    m_ignoreCaseBox->setChecked(true);
    // Called explicitly because clearing a field that is already empty sends no textChanged, and
    // setting the check box triggers nothing here.
    ReadFields();
    UpdateControls();
  }
  return started;
}

// Copies the fields without trimming, so leading and trailing spaces count as part of the search
// and replacement texts.
void CProjectWideRenameDialog::ReadFields() {
  m_searchText = FromQString(m_searchEdit->text(), false);
  m_replaceText = FromQString(m_replaceEdit->text(), false);
  m_ignoreCase = m_ignoreCaseBox->isChecked();
}

void CProjectWideRenameDialog::DisableControls() {
  for (QPushButton* button : {m_ok, m_cancel, m_help, m_association->Button()}) button->setEnabled(false);
  // The element type is spelled out because the controls are of different classes and the compiler
  // could not deduce a common one.
  for (QWidget* control : std::initializer_list<QWidget*>{m_searchEdit, m_replaceEdit, m_ignoreCaseBox}) {
    control->setEnabled(false);
  }
}

void CProjectWideRenameDialog::UpdateControls() {
  if (!IsConnected()) {
    DisableControls();
    return;
  }
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  // OK stays off while the association is being updated, so it can't be pressed on an outdated
  // state.
  m_ok->setEnabled(false);
  for (QWidget* control :
       std::initializer_list<QWidget*>{m_cancel, m_help, m_searchEdit, m_replaceEdit, m_ignoreCaseBox}) {
    control->setEnabled(true);
  }
  const bool associated = m_association->Update(frame, m_project, true);
  // An empty search text would match nothing definite, so it keeps OK off. Spaces alone do count
  // as a search text, and an empty replacement is no obstacle.
  m_ok->setEnabled(associated && !m_searchEdit->text().isEmpty());
}

void CProjectWideRenameDialog::OnOK() {
  // Tests the button as well, so that a call arriving by another way than a click on it obeys the
  // same conditions. The test must come before DisableControls, which switches the button off.
  if (!IsConnected() || !m_ok->isEnabled()) return;
  DisableControls();
  // Read again with the controls disabled, so the check below and the caller see the final values,
  // including the check box.
  ReadFields();
  // The replacement becomes part of names: what a name may not hold is
  // refused here (an empty replacement removes the text and stays allowed).
  if (CEntityNameRule::HoldsRefusedCharacter(m_replaceText)) {
    if (CMainFrame* frame = GetMainFrame()) {
      (void)frame->ShowMessage(this, FromQString(ClientFormat(kStringNameRefused, {m_replaceEdit->text()}), false),
                               kMbIconError);
    }
    // Reached even when there is no frame to show the message: the dialog stays open and the focus
    // goes to the text to correct.
    UpdateControls();
    m_replaceEdit->setFocus();
    return;
  }
  CClientNonResizableDialog::OnOK();
}

void CProjectWideRenameDialog::OnCancel() {
  DisableControls();
  CClientNonResizableDialog::OnCancel();
}
