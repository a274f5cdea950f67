/*
 * Shows the properties of a branch, a merge or a workspace merge as rows of labels and texts. The
 * base constructor turns a list of field descriptions into rows and keeps the value fields by id
 * in m_fields. OnInitDialog blanks the rows, has the derived class fill a map from id to text in
 * CollectValues, and copies each text into the row with that id. A row without an entry stays
 * blank, so the entity must be set before the dialog starts.
 */
#include "client/history/BranchHistoryPropertyDialogs.h"

#include <QLabel>
#include <QPushButton>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/DataManager.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryEntityBranch.h"
#include "client/history/BranchHistoryEntityMerge.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiFunctions.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"

namespace {

// Distance from the top of one row to the next, in dialog units like the other layout numbers
// here.
constexpr int kRowStep = 14;
constexpr int kTallRows = 3;
constexpr int kHelpId = 9;
// Looked up with ClientText, while the other string ids used here go through HistoryText.
constexpr int32_t kStringNotSpecified = 8216;

CCoreString TimeText(QVFileTime time) { return FormatFileTimeText(time, true, false); }

// The merge fields both merge dialogs share, from record; source gives the
// labels of the source side (null: none).
void CollectMergeValues(const CMergeDataEntity& record, const CMergeDataEntity* labelRecord,
                        std::map<int32_t, CCoreString>& values) {
  // Entries written here can be overwritten by the calling dialog afterwards. A direction or state
  // other than 0 and 1 adds no text for its row, which then stays blank.
  values[3042] = record.mergeText;
  if (record.direction == 0) values[3050] = HistoryText(kStringDeliveryToBase);
  if (record.direction == 1) values[3050] = HistoryText(kStringRebaseOfBranch);
  if (record.state == 0) values[3047] = HistoryText(kStringMergeCompleted);
  if (record.state == 1) values[3047] = HistoryText(kStringMergeInProgress);
  values[3046] = TimeText(record.startTime);
  // A merge in progress has no end yet, so its completion time is not read and both the end time
  // and the target label show the not-completed text.
  if (record.state == 1) {
    values[3043] = HistoryText(kStringNotCompleted);
    values[3048] = HistoryText(kStringNotCompleted);
  } else {
    values[3043] = TimeText(record.completionTime);
    // labelRecord serves only to find the target label. A null record or a missing label falls
    // back to the not-completed text.
    const CLabelEntity* target = labelRecord != nullptr ? labelRecord->GetTargetLabel(nullptr) : nullptr;
    values[3048] = target != nullptr ? target->name : HistoryText(kStringNotCompleted);
  }
  // The record holds the owner as a user id, and the name comes from the project's data manager.
  // Without a project or manager the row stays blank.
  if (record.project != nullptr && record.project->dataManager != nullptr) {
    values[3051] = record.project->dataManager->GetUserDisplayName(record.mergeUserId);
  }
}

}  // namespace

// Lays out the rows from the top down, with top as the running position, then places the buttons
// and sizes the dialog to fit. Twelve plain rows take top from 7 to 7 + 12 * 14 = 175, which puts
// the buttons at 181 and makes the height 202.
CBranchHistoryPropertiesDialogBase::CBranchHistoryPropertiesDialogBase(int templateId, const char* caption,
                                                                       int32_t helpTopic, EClientWindow position,
                                                                       const std::vector<CField>& fields,
                                                                       QWidget* parent)
    : CClientNonResizableDialog(templateId, parent), m_helpTopic(helpTopic), m_position(position) {
  setObjectName(QString::number(templateId));
  setWindowTitle(QString::fromUtf8(caption));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  int top = 7;
  for (const CField& field : fields) {
    const int rows = field.tall ? kTallRows : 1;
    auto* label = new QLabel(QString::fromUtf8(field.label), this);
    auto* value = new CStaticField(this);
    value->setObjectName(QString::number(field.id));
    if (field.tall) {
      // The description sits under its label across the dialog.
      label->setGeometry(units.Rect(7, top + 2, 86, 8));
      // The value starts 11 units below its label and is 12 + 2 * 14 = 40 high. With the step at
      // the end of the loop, a tall row takes 11 + 42 = 53 units.
      top += 11;
      value->setGeometry(units.Rect(7, top, 236, 12 + (rows - 1) * kRowStep));
      value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    } else {
      label->setGeometry(units.Rect(7, top + 2, 96, 8));
      value->setGeometry(units.Rect(106, top, 137, 12));
    }
    // An id may occur only once in a dialog. A second row with the same id would replace the first
    // one here, and the first would then never get a text.
    m_fields[field.id] = value;
    top += rows * kRowStep;
  }
  top += 6;
  QPushButton* ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(137, top, 50, 14));
  ok->setDefault(true);
  QPushButton* help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(193, top, 50, 14));
  // The buttons are 14 high, so 21 leaves a margin of 7 below them, equal to the one above the
  // first row.
  SetTemplateSize(250, top + 21);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(m_helpTopic);
  });
}

CBranchHistoryPropertiesDialogBase::~CBranchHistoryPropertiesDialogBase() = default;

// Returns null for an id that has no row; OnInitDialog skips such entries.
CStaticField* CBranchHistoryPropertiesDialogBase::Field(int32_t id) const {
  const auto found = m_fields.find(id);
  return found != m_fields.end() ? found->second : nullptr;
}

bool CBranchHistoryPropertiesDialogBase::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  // Clears texts from an earlier start, since CollectValues may return early or leave ids out.
  for (auto& [id, field] : m_fields) field->SetText(CCoreString());
  std::map<int32_t, CCoreString> values;
  CollectValues(values);
  for (const auto& [id, text] : values) {
    if (CStaticField* field = Field(id)) field->SetText(text);
  }
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  // Only the stored left and top are used, as the constructor has already set the size. Without a
  // main frame or a stored position the dialog is not moved.
  if (GetMainFrame() != nullptr &&
      GetMainFrame()->GetClientWindowPosition(static_cast<int32_t>(m_position), left, top, w, h)) {
    move(left, top);
  }
  return started;
}

void CBranchHistoryPropertiesDialogBase::OnOK() {
  if (GetMainFrame() != nullptr) {
    const QRect rect = geometry();
    (void)GetMainFrame()->SetClientWindowPosition(static_cast<int32_t>(m_position), rect.left(), rect.top(),
                                                  rect.width(), rect.height());
  }
  CClientNonResizableDialog::OnOK();
}

// --- Branch Properties ---------------------------------------------------------------------

CBranchHistoryBranchDialog::CBranchHistoryBranchDialog(QWidget* parent)
    : CBranchHistoryPropertiesDialogBase(kTemplateId, "Branch Properties", kHelpTopic,
                                         EClientWindow::kBranchHistoryBranchDialog,
                                         {{3035, "Branch Name:"},
                                          {3033, "Description:"},
                                          {3041, "Created By:"},
                                          {3032, "Creation Time:"},
                                          {3031, "Copy Time:"},
                                          {3034, "Last Modification Time:"},
                                          {3040, "Branch Type:"},
                                          {3039, "Branch Status:"},
                                          {3037, "Number Merges:"},
                                          {3036, "Number Branches:"},
                                          {3038, "Number Workspaces:"},
                                          {3030, "Contains Changes To Merge:"}},
                                         parent) {}

// Leaves the map empty when there is no entity or project, so that the whole dialog stays blank.
void CBranchHistoryBranchDialog::CollectValues(std::map<int32_t, CCoreString>& values) {
  CProjectEntity* project = m_entity != nullptr ? m_entity->GetProject() : nullptr;
  if (project == nullptr) return;
  const CCoreString na = HistoryText(kStringNotApplicable);
  values[3035] = project->name;
  values[3033] = project->description.IsEmpty() ? ClientText(kStringNotSpecified) : project->description;
  // A copy's own record is made at the copy; its creation time is the source's.
  values[3031] = project->alternateCreationFlag != 0 ? TimeText(project->creationTime) : na;
  values[3032] = TimeText(project->GetCreationTime());
  values[3034] = TimeText(project->GetLatestChangeTime());
  values[3037] = FormatNumberWithSeparators(static_cast<int64_t>(project->GetMergeRecords().size()));
  // Branches and workspaces are counted only for a project with a branchBase; for others both rows
  // show the not-applicable text.
  if (project->branchBase != 0) {
    const int32_t workspaces = project->GetWorkspaceCount();
    // Workspaces are taken off the number of branch records here, and the link to the project's
    // own base in the loop below. With 6 records, 2 workspaces and one record whose sideFlag is 1,
    // the row shows 6 - 2 - 1 = 3. The cast keeps the subtraction signed.
    int64_t branches = static_cast<int64_t>(project->GetBranchRecords().size()) - workspaces;
    // The record that links the project to its own base is no branch of it.
    for (const auto& record : project->GetBranchRecords()) {
      if (record->sideFlag == 1) {
        --branches;
        // At most one record is taken off, so the search ends at the first match.
        break;
      }
    }
    values[3036] = FormatNumberWithSeparators(branches);
    values[3038] = FormatNumberWithSeparators(workspaces);
  } else {
    values[3036] = na;
    values[3038] = na;
  }
  // Type 0 covers two kinds of branch, told apart by branchBase. A type without a case adds no
  // entry and leaves the row blank.
  switch (project->projectType) {
    case 0:
      values[3040] = HistoryText(project->branchBase != 0 ? kStringBranchTypeBase : kStringBranchTypeUnmanaged);
      break;
    case 1:
      values[3040] = HistoryText(kStringBranchTypeMaintenance);
      break;
    case 2:
      values[3040] = HistoryText(kStringBranchTypeFeature);
      break;
    case 3:
      values[3040] = HistoryText(kStringBranchTypeWorkspace);
      break;
    default:
      break;
  }
  // As with the type, a status without a case leaves its row blank.
  switch (project->status) {
    case kProjectStatusActive:
      values[3039] = HistoryText(kStringStatusActive);
      break;
    case kProjectStatusMergeInProgress:
      values[3039] = HistoryText(kStringStatusMergeInProgress);
      break;
    case kProjectStatusCommittedFeature:
      values[3039] = HistoryText(kStringStatusCommittedFeature);
      break;
    default:
      break;
  }
  // With branchBase set and branch 0, no base is looked up and the row shows the not-applicable
  // text. For other projects, a base that cannot be found counts as no changes.
  if (project->branchBase != 0 && project->branch == 0) {
    values[3030] = na;
  } else {
    CProjectEntity* base = project->FindBaseProject();
    const bool changes = base != nullptr && project->HasChangesSinceLastMerge(base);
    values[3030] = HistoryText(changes ? kStringYes : kStringNo);
  }
  if (project->dataManager != nullptr) {
    // m_entity cannot be null here, because project was obtained through it. The user id comes
    // from the entity's branch record if there is one, and otherwise from the project.
    const CBranchDataEntity* record = m_entity->GetBranchRecord();
    values[3041] = project->dataManager->GetUserDisplayName(record != nullptr ? record->lastId
                                                                               : project->GetCreatorId());
  }
}

// --- Merge Properties ----------------------------------------------------------------------

CBranchHistoryMergeDialog::CBranchHistoryMergeDialog(QWidget* parent)
    : CBranchHistoryPropertiesDialogBase(kTemplateId, "Merge Properties", kHelpTopic,
                                         EClientWindow::kBranchHistoryMergeDialog,
                                         {{3045, "Source Branch:"},
                                          {3049, "Target Branch:"},
                                          {3050, "Merge Type:"},
                                          {3047, "Merge Status:"},
                                          {3044, "Source Label:"},
                                          {3048, "Target Label:"},
                                          {3046, "Start Time:"},
                                          {3043, "End Time:"},
                                          {3051, "Merge Owner:"},
                                          {3042, "Description:", true}},
                                         parent) {}

// Needs both projects and the merge record. If one of them is absent no row is filled, not even
// with the names that are known.
void CBranchHistoryMergeDialog::CollectValues(std::map<int32_t, CCoreString>& values) {
  if (m_entity == nullptr || m_entity->GetSourceProject() == nullptr || m_entity->GetTargetProject() == nullptr ||
      m_entity->GetRecord() == nullptr) {
    return;
  }
  // May be null even when the merge record is present. It is handed on as the label record, so the
  // target label and the source label both depend on it.
  const CMergeDataEntity* source = m_entity->GetSourceRecord();
  values[3045] = m_entity->GetSourceProject()->name;
  values[3049] = m_entity->GetTargetProject()->name;
  CollectMergeValues(*m_entity->GetRecord(), source, values);
  const CLabelEntity* label = source != nullptr ? source->GetSourceLabel(nullptr) : nullptr;
  values[3044] = label != nullptr ? label->name : ClientText(kStringNotSpecified);
}

// --- Workspace Merge Properties -------------------------------------------------------------

CBranchHistoryWorkspaceMergeDialog::CBranchHistoryWorkspaceMergeDialog(QWidget* parent)
    : CBranchHistoryPropertiesDialogBase(kTemplateId, "Workspace Merge Properties", kHelpTopic,
                                         EClientWindow::kBranchHistoryWorkspaceMergeDialog,
                                         {{3049, "Target Branch:"},
                                          {3050, "Merge Type:"},
                                          {3047, "Merge Status:"},
                                          {3048, "Target Label:"},
                                          {3046, "Start Time:"},
                                          {3043, "End Time:"},
                                          {3051, "Merge Owner:"},
                                          {3042, "Description:", true}},
                                         parent) {}

void CBranchHistoryWorkspaceMergeDialog::CollectValues(std::map<int32_t, CCoreString>& values) {
  const CMergeDataEntity* target = m_entity != nullptr ? m_entity->GetTargetRecord() : nullptr;
  // A null entity ends here too, because target is then null. Further down, the target record
  // serves both as the merge record and as the source of the target label.
  if (target == nullptr || m_entity->GetTargetProject() == nullptr) return;
  values[3049] = m_entity->GetTargetProject()->name;
  CollectMergeValues(*target, target, values);
  // Must follow CollectMergeValues, which sets the same id from the record's direction. A record
  // with direction 1 would otherwise be shown as a rebase.
  values[3050] = HistoryText(kStringDeliveryToBase);
}
