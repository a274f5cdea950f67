/*
 * Ends a pending merge in one of two ways, by committing the staged content under a label or by
 * cancelling the merge, and leaves the decision in members. ResetCompletion clears an earlier run,
 * after which m_source and m_target have to be set before the dialog opens. OnInitDialog finds out
 * whether a commit is possible and preselects the operation, and UpdateControls applies those
 * facts again after each input. OnOK stores the input and asks once more before a cancellation.
 * The associated change set is kept by the CAssociationControls object and read through
 * GetChangeSet.
 */
#include "client/browser/CompleteMergeDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "AssociationControls.h"
#include "MergeStrings.h"
#include "client/app/ClientDataManager.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/PathHelpers.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/UserPrompts.h"

namespace {

// No is the default button, so a hasty Return at the question keeps the merge.
constexpr uint32_t kBoxYesNoStopNo = kMbYesNo | kMbIconError | kMbDefButton2;

}  // namespace

CCompleteMergeDialog::CCompleteMergeDialog()
    : CClientNonResizableDialog(kTemplateId, nullptr), m_association(std::make_unique<CAssociationControls>()) {
  RegisterMergeStrings();
  setObjectName(QStringLiteral("CCompleteMergeDialog"));
  setWindowTitle(QStringLiteral("Complete Merge"));
  SetTemplateSize(476, 193);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, const QRect& rect) {
    (new QLabel(QString::fromLatin1(text), this))->setGeometry(rect);
  };
  const auto field = [&](int id, const QRect& rect) {
    auto* made = new CStaticField(this);
    made->setObjectName(QString::number(id));
    made->setGeometry(rect);
    return made;
  };
  // Each box lowers itself when it is made, so it stays behind the controls it frames.
  const auto group = [&](int id, const char* caption, const QRect& rect) {
    auto* made = new CGroupBox();
    (void)made->CreateInParent(this, id);
    made->setObjectName(QString::number(id));
    made->SetCaption(QString::fromLatin1(caption));
    made->setGeometry(rect);
    made->lower();
    return made;
  };
  label("Source Branch:", units.Rect(7, 9, 60, 8));
  m_sourceField = field(kSourceId, units.Rect(70, 7, 160, 12));
  label("Target Branch:", units.Rect(7, 25, 60, 8));
  m_targetField = field(kTargetId, units.Rect(70, 23, 160, 12));
  label("Merge Folder:", units.Rect(7, 41, 60, 8));
  m_folderField = field(kFolderId, units.Rect(70, 39, 160, 12));
  m_operationGroup = group(kOperationGroupId, "Complete Merge Operation", units.Rect(7, 56, 223, 58));
  // The two radio buttons have the same parent, so Qt treats them as one exclusive group: checking
  // one clears the other.
  m_commit = new QRadioButton(QStringLiteral("Commit merged content"), this);
  m_commit->setObjectName(QString::number(kCommitId));
  m_commit->setGeometry(units.Rect(15, 70, 205, 10));
  m_cancelMerge = new QRadioButton(QStringLiteral("Cancel merge"), this);
  m_cancelMerge->setObjectName(QString::number(kCancelMergeId));
  m_cancelMerge->setGeometry(units.Rect(15, 84, 205, 10));
  m_deleteBox = new QCheckBox(QStringLiteral("Delete the staged files on the local drive"), this);
  m_deleteBox->setObjectName(QString::number(kDeleteStagedId));
  m_deleteBox->setGeometry(units.Rect(15, 98, 205, 10));
  m_association->Create(this, units.Rect(7, 120, 223, 46), units.Rect(15, 136, 80, 14),
                        units.Rect(100, 136, 122, 14));
  m_labelGroup = group(kLabelGroupId, "Merge Label", units.Rect(237, 7, 232, 90));
  label("Name:", units.Rect(245, 21, 60, 8));
  m_labelNameEdit = new QLineEdit(this);
  m_labelNameEdit->setObjectName(QString::number(kLabelNameId));
  m_labelNameEdit->setGeometry(units.Rect(245, 31, 216, 13));
  label("Description", units.Rect(245, 48, 60, 8));
  m_labelDescriptionEdit = new QPlainTextEdit(this);
  m_labelDescriptionEdit->setObjectName(QString::number(kLabelDescriptionId));
  m_labelDescriptionEdit->setGeometry(units.Rect(245, 58, 216, 32));
  m_descriptionGroup = group(kDescriptionGroupId, "Merge Description", units.Rect(237, 100, 232, 66));
  m_mergeDescriptionEdit = new QPlainTextEdit(this);
  m_mergeDescriptionEdit->setObjectName(QString::number(kMergeDescriptionId));
  m_mergeDescriptionEdit->setGeometry(units.Rect(245, 114, 216, 45));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(309, 172, 50, 14));
  m_ok->setDefault(true);
  m_close = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(364, 172, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(419, 172, 50, 14));
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  // setChecked does not send clicked, so UpdateControls can switch the radio buttons without being
  // called again from here.
  connect(m_commit, &QRadioButton::clicked, this, [this] { UpdateControls(); });
  connect(m_cancelMerge, &QRadioButton::clicked, this, [this] { UpdateControls(); });
  connect(m_labelNameEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(m_mergeDescriptionEdit, &QPlainTextEdit::textChanged, this, [this] { UpdateControls(); });
  connect(m_association->Button(), &QPushButton::clicked, this, [this] {
    if (!IsConnected()) return;
    // The form is off while the choice runs; UpdateControls then turns on again what the current
    // state allows.
    SetControlsEnabled(false);
    m_association->Choose(GetMainFrame(), this);
    m_associationChosen = m_association->GetChangeSet() != nullptr;
    UpdateControls();
  });
}

// Defaulted here, where CAssociationControls is a complete type, as the unique_ptr needs to delete
// it.
CCompleteMergeDialog::~CCompleteMergeDialog() = default;

// Brings the members back to their starting values for another run. Source and target become null,
// and with a null target UpdateControls leaves only Close usable, so both must be set afterwards.
// The change set held by m_association is not touched here.
void CCompleteMergeDialog::ResetCompletion() {
  m_labelName.clear();
  m_labelDescription.clear();
  m_mergeDescription.clear();
  m_source = nullptr;
  m_target = nullptr;
  m_associationChosen = false;
  m_conflictsResolved = false;
  m_contentStaged = false;
  m_operation = kOperationCommit;
  m_deleteStaged = true;
}

CChangeSet* CCompleteMergeDialog::GetChangeSet() const { return m_association->GetChangeSet(); }

QPushButton* CCompleteMergeDialog::SelectButton() const { return m_association->Button(); }

bool CCompleteMergeDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  CMainFrame* frame = GetMainFrame();
  for (CGroupBox* box : {m_operationGroup, m_labelGroup, m_descriptionGroup}) {
    (void)box->InitializeFromDialogItem(this, frame);
  }
  m_association->Prepare(this, frame);
  for (CStaticField* made : {m_sourceField, m_targetField, m_folderField}) made->SetFocusColouring(false);
  m_labelNameEdit->clear();
  m_labelDescriptionEdit->clear();
  m_mergeDescriptionEdit->clear();
  // m_deleteStaged, which is true after ResetCompletion, decides when there are no options or the
  // read fails.
  bool remove = m_deleteStaged;
  if (frame != nullptr && frame->GetClientOptions() != nullptr) {
    if (!frame->GetClientOptions()->GetBoolean(kOptionDeleteStagedFilesOnComplete, remove)) remove = m_deleteStaged;
  }
  m_deleteBox->setChecked(remove);
  if (m_source != nullptr && m_target != nullptr) {
    m_sourceField->SetText(m_source->name);
    m_targetField->SetText(m_target->name);
    m_commit->setText(ClientFormat(kStringCommitMergedTo, {ToQString(m_target->name)}));
    // Without merge data the two flags keep their values, which are false after ResetCompletion,
    // so the dialog then starts on Cancel merge.
    if (CMergeDataEntity* merge = m_source->GetFirstMergeData(true)) {
      const CCoreString folder = merge->GetStagingFolder();
      m_folderField->SetText(folder);
      // A commit needs both facts: a staging folder that is recorded and still exists, and a
      // control file that exists and has its conflicts resolved. UpdateControls only reads these
      // flags, so a conflict resolved while the dialog is open counts from the next opening.
      m_contentStaged = !folder.IsEmpty() && PathExists(folder);
      m_conflictsResolved = merge->ControlFileExists() && merge->controlFile.AreAllConflictsResolved();
    }
    const bool commit = m_contentStaged && m_conflictsResolved;
    m_commit->setChecked(commit);
    m_cancelMerge->setChecked(!commit);
  }
  UpdateControls();
  return started;
}

// Without a main frame the answer is no. The options are asked for at each call instead of being
// kept, so UpdateControls works with the snapshot of that moment.
bool CCompleteMergeDialog::IsCommentRequired() const {
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr &&
         frame->GetDataManager().GetServerInterface().GetGlobalOptionsSnapshot().GetRequireCheckInComments();
}

void CCompleteMergeDialog::SetControlsEnabled(bool enabled) {
  // The list type is written out because the pointers are of different widget classes.
  for (QWidget* control : std::initializer_list<QWidget*>{
           m_commit, m_cancelMerge, m_deleteBox, m_labelNameEdit, m_labelDescriptionEdit, m_mergeDescriptionEdit,
           m_ok, m_close, m_help, m_association->Button()}) {
    control->setEnabled(enabled);
  }
}

// Works out the form's state afresh from the flags, the radio buttons and the texts, so it can
// follow SetControlsEnabled(false) directly. Without a frame or a target there is nothing to
// complete, and only Close stays on.
void CCompleteMergeDialog::UpdateControls() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || m_target == nullptr) {
    SetControlsEnabled(false);
    m_close->setEnabled(true);
    return;
  }
  m_cancelMerge->setEnabled(true);
  m_close->setEnabled(true);
  m_help->setEnabled(true);
  m_deleteBox->setEnabled(true);
  const bool commitable = m_contentStaged && m_conflictsResolved;
  m_commit->setEnabled(commitable);
  // Has to come before committing is read, or the rest would be worked out for an operation that
  // is not possible.
  if (!commitable && m_commit->isChecked()) m_cancelMerge->setChecked(true);
  const bool committing = m_commit->isChecked();
  // Update also reports whether a required association is still missing.
  const bool associated = m_association->Update(frame, m_target, !m_cancelMerge->isChecked());
  for (QWidget* text : std::initializer_list<QWidget*>{m_labelNameEdit, m_labelDescriptionEdit,
                                                       m_mergeDescriptionEdit}) {
    text->setEnabled(committing);
  }
  if (committing) {
    // A commit needs the association if one is required, a label name, and a merge description if
    // comments are required; the label's own description is optional. With the name R1, comments
    // required and an empty merge description the button stays off. A cancellation needs none of
    // these.
    m_ok->setEnabled(associated && !m_labelNameEdit->text().isEmpty() &&
                     (!IsCommentRequired() || !m_mergeDescriptionEdit->toPlainText().isEmpty()));
  } else {
    m_ok->setEnabled(true);
  }
}

void CCompleteMergeDialog::OnOK() {
  if (!IsConnected() || !m_ok->isEnabled()) return;
  SetControlsEnabled(false);
  // Stored and written to the options before the question below, so the choice is remembered even
  // if the user then answers No.
  m_deleteStaged = m_deleteBox->isChecked();
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr && frame->GetClientOptions() != nullptr) {
    (void)frame->GetClientOptions()->SetBoolean(kOptionDeleteStagedFilesOnComplete, m_deleteStaged);
  }
  m_labelName = m_labelNameEdit->text();
  m_labelDescription = m_labelDescriptionEdit->toPlainText();
  m_mergeDescription = m_mergeDescriptionEdit->toPlainText();
  if (m_commit->isChecked()) {
    m_operation = kOperationCommit;
    CClientNonResizableDialog::OnOK();
    return;
  }
  // Set before the question and left so after a No; the next OnOK sets it anew. ResetCompletion
  // starts with commit, so the operation has a meaning only once the dialog has ended through the
  // base class's OnOK.
  m_operation = kOperationCancel;
  const QString name = m_source != nullptr ? ToQString(m_source->name) : QString();
  if (frame != nullptr &&
      frame->ShowMessage(this, FromQString(ClientFormat(kStringCancelMergeAsk, {name}), false), kBoxYesNoStopNo) ==
          kIdYes) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  // Reached when the user keeps the merge or there is no frame to ask with. The dialog stays open:
  // the controls are turned on together, and UpdateControls then turns off those that do not
  // apply.
  SetControlsEnabled(true);
  UpdateControls();
}

void CCompleteMergeDialog::OnCancel() {
  // Turns the form off before closing, so no further input arrives. The members are not filled
  // from the controls on this path.
  SetControlsEnabled(false);
  CClientNonResizableDialog::OnCancel();
}
