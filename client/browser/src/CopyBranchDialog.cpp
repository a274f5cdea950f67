/*
 * Lets the user copy a branch under a new name, type and parent, up through the time of a chosen
 * label or the current time. The source and view must be set before OnInitDialog, which fills the
 * fields and has FillLabelList fetch the labels in a request. OnOK gathers the input into a
 * parameters object, runs the copy in a second request and leaves the new project in m_newProject.
 * m_idle is false while either request is pending, and OnOK, OnCancel and UpdateOK all test it.
 * m_time holds the copy point, written by both the check box and the label list.
 */
#include "client/browser/CopyBranchDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include "BranchingStrings.h"
#include "IdleRequest.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/ProjectView.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The copy's outcome: the server's result, or the name already taken.
constexpr int32_t kNameTaken = -100;

// Carries the answer from the request in OnOK to its completion. A result of 0 with a null created
// means the copy succeeded but the new project was not found by name; the dialog then finishes
// without selecting anything.
struct CCopyOutcome {
  int32_t result = 0;
  CProjectEntity* created = nullptr;
  QString targetName;
};

}  // namespace

CCopyBranchHistoryViewControl::~CCopyBranchHistoryViewControl() = default;

CCopyBranchDialog::CCopyBranchDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent), m_time(GetCurrentUtcFileTime()) {
  RegisterBranchingStrings();
  setObjectName(QStringLiteral("CCopyBranchDialog"));
  setWindowTitle(QStringLiteral("Copy Branch"));
  SetTemplateSize(382, 355);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int top) {
    (new QLabel(QString::fromLatin1(text), this))->setGeometry(units.Rect(7, top, 200, 8));
  };
  // The radio buttons and the check box are children of the dialog, not of the group box, so the
  // box is lowered to keep it from covering them.
  const auto group = [&](int id, const char* caption, const QRect& rect) {
    auto* made = new CGroupBox();
    (void)made->CreateInParent(this, id);
    made->setObjectName(QString::number(id));
    made->SetCaption(QString::fromLatin1(caption));
    made->setGeometry(rect);
    made->lower();
    return made;
  };
  label("Project To Copy:", 7);
  m_sourceField = new CStaticField(this);
  m_sourceField->setObjectName(QString::number(kSourceFieldId));
  m_sourceField->setGeometry(units.Rect(7, 17, 368, 12));
  label("New Branch Name:", 34);
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(7, 44, 368, 13));
  label("Description", 62);
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setGeometry(units.Rect(7, 72, 368, 34));
  m_typeGroup = group(kTypeGroupId, "New Branch Type", units.Rect(7, 110, 368, 28));
  // The three buttons share the dialog as parent, which is what makes Qt treat them as one
  // exclusive set. They stand 120 units apart, at 17, 137 and 257.
  const auto radio = [&](const char* text, int id, int left) {
    auto* made = new QRadioButton(QString::fromLatin1(text), this);
    made->setObjectName(QString::number(id));
    made->setGeometry(units.Rect(left, 122, 90, 10));
    return made;
  };
  m_maintenance = radio("Maintenance", kMaintenanceId, 17);
  m_feature = radio("Feature", kFeatureId, 137);
  m_unmanaged = radio("Unmanaged", kUnmanagedId, 257);
  m_timeGroup = group(kTimeGroupId, "Copy Branch Up Through", units.Rect(7, 142, 368, 104));
  m_currentTime = new QCheckBox(QStringLiteral("Use &Current Time"), this);
  m_currentTime->setObjectName(QString::number(kCurrentTimeId));
  m_currentTime->setGeometry(units.Rect(17, 154, 120, 10));
  label("Parent Project For New Branch", 250);
  // Only reserves a rectangle: OnInitDialog hides this list and gives its geometry to the picker.
  m_placeholder = new QListWidget(this);
  m_placeholder->setObjectName(QString::number(kPlaceholderId));
  m_placeholder->setGeometry(units.Rect(7, 260, 368, 68));
  m_ok = MakeDialogButton(this, "&Copy Branch", kDialogOkId, units.Rect(215, 334, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(270, 334, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(325, 334, 50, 14));
  m_picker = std::make_unique<CBranchParentPicker>(this);
  m_picker->setObjectName(QString::number(kPickerId));
  m_picker->hide();
  m_listHost = new QWidget(this);
  m_listHost->hide();
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
  // The clicked signal comes from the user only, not from setChecked, so code that changes the box
  // itself must call OnUseCurrentTime to bring m_time and the list into line.
  connect(m_currentTime, &QCheckBox::clicked, this, [this] { OnUseCurrentTime(); });
}

// The list's rows point at elements that m_labels owns, so the rows are dropped before the
// elements are freed.
CCopyBranchDialog::~CCopyBranchDialog() {
  (void)m_list.ResetContents();
  m_labels.clear();
}

// Without a source the fields stay blank and UpdateOK keeps the copy button disabled.
bool CCopyBranchDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  (void)m_typeGroup->InitializeFromDialogItem(this, GetMainFrame());
  (void)m_timeGroup->InitializeFromDialogItem(this, GetMainFrame());
  m_sourceField->SetFocusColouring(false);
  m_sourceField->SetText(CCoreString());
  m_nameEdit->clear();
  m_descriptionEdit->clear();
  m_ok->setEnabled(false);
  if (m_source != nullptr) {
    const QRect placed = m_placeholder->geometry();
    m_placeholder->hide();
    m_placeholder->setEnabled(false);
    m_picker->SetPlacement(placed);
    m_picker->setGeometry(placed);
    m_picker->SetOwnerView(m_view);
    m_picker->SetSource(m_source);
    m_picker->SetNotify([this] { UpdateOK(); });
    m_picker->SetFilled([this] { UpdateOK(); });
    m_picker->show();
    (void)m_picker->CreateControl();
    // A workspace copy takes no parent from the user, so its picker stays unfilled;
    // SetControlsEnabled and UpdateOK also keep it disabled.
    if (!m_source->IsWorkspace()) m_picker->FillPicker();

    m_currentTime->setChecked(false);
    m_list.SetOwnerFrame(GetMainFrame());
    m_list.SetNotify([this] { OnLabelSelected(); });
    (void)m_list.CreateInParentDefault(m_listHost);
    const QRect box = m_timeGroup->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the added 1. A check box at y
    // 250 with height 16 has bottom 265, so the list starts at 266 + 12 = 278. With a group box
    // bottom of 399, the list height is 400 - 24 - 278 = 98.
    const int top = m_currentTime->geometry().bottom() + 1 + 12;
    m_listHost->setGeometry(box.left() + 12, top, box.width() - 24, box.bottom() + 1 - 24 - top);
    m_list.setGeometry(0, 0, m_listHost->width(), m_listHost->height());
    m_listHost->show();
    m_listHost->raise();

    m_sourceField->SetText(m_source->name);
    QRadioButton* checked = nullptr;
    switch (m_source->projectType) {
      case kProjectTypeUnmanaged:
        checked = m_unmanaged;
        break;
      case kProjectTypeMaintenance:
        checked = m_maintenance;
        break;
      case kProjectTypeFeature:
        checked = m_feature;
        break;
      default:
        break;
    }
    if (checked != nullptr) {
      checked->setChecked(true);
    } else {
      // A workspace is copied as one: no type to choose.
      for (QRadioButton* button : {m_maintenance, m_feature, m_unmanaged}) {
        // Qt refuses to uncheck the checked button of an exclusive set, so exclusivity goes off
        // first. This branch also takes any project type the switch does not list.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setEnabled(false);
      }
    }
    m_nameEdit->setText(ToQString(m_source->name));
    m_nameEdit->selectAll();
    m_nameEdit->setFocus();
    FillLabelList();
  }
  // Needed for the paths on which no label request starts. Once one has started, m_idle is false
  // and this call leaves the copy button off until the completion runs.
  UpdateOK();
  return started;
}

// Fetches the source's labels in a request and turns them into list rows in the completion. Until
// that completion sets m_idle again, OnOK and OnCancel return at once. It does nothing without a
// source, a view or the view's frame.
void CCopyBranchDialog::FillLabelList() {
  if (m_source == nullptr || m_view == nullptr || m_view->GetFrame() == nullptr) return;
  m_idle = false;
  SetControlsEnabled(false);
  CProjectEntity* source = m_source;
  // The dialog can be destroyed before the request completes; the guarded pointer then reads as
  // null and the completion returns without touching it.
  QPointer<CCopyBranchDialog> self(this);
  auto done = [self](std::vector<CLabelEntity*> labels) {
    if (self == nullptr) return;
    self->m_idle = true;
    bool any = false;
    for (CLabelEntity* label : labels) {
      auto element = std::make_unique<CFileHistoryElementLabel>();
      element->entity = label;
      // The list gets a raw pointer, and ownership moves to m_labels only if the row was accepted.
      // A refused element is freed at the end of this pass.
      if (self->m_list.AddHistoryElement(element.get())) {
        self->m_labels.push_back(std::move(element));
        any = true;
      }
    }
    // Must be set before SetControlsEnabled, which reads it to decide whether the check box and
    // the list may be used.
    self->m_hasLabels = any;
    self->SetControlsEnabled(true);
    if (any) {
      self->m_list.ResetSortAscending();
      (void)self->m_list.AutoSizeAllColumns();
      (void)self->m_list.SelectFirstRow();
    } else {
      // With no labels the current time is the only possible copy point, so the box is checked and
      // locked.
      self->m_currentTime->setChecked(true);
      self->m_currentTime->setEnabled(false);
      self->m_list.setEnabled(false);
    }
    // Sets m_time for either case, since setChecked above emits no clicked signal. When there are
    // labels the list is already enabled, so the first row selected above stays selected.
    self->OnUseCurrentTime();
  };
  RunWhenIdle<std::vector<CLabelEntity*>>(
      this,
      [source] {
        std::vector<CLabelEntity*> labels;
        (void)source->EnsureLoaded();
        // A failed fetch is treated like a source without labels, which leads to the locked
        // current time in the completion.
        if (!source->GetLabels(&labels)) labels.clear();
        // The rows' user names come from the cache this fills.
        for (const CLabelEntity* label : labels) {
          CFileHistoryElementLabel probe;
          probe.entity = const_cast<CLabelEntity*>(label);
          (void)probe.GetUserName();
        }
        return labels;
      },
      done);
}

// Switches the input controls for the start and end of a request. The copy button is only ever
// switched off here; turning it on is left to UpdateOK, so callers that enable the controls follow
// up with it. For a workspace source the type buttons and the picker stay off even when enabled is
// true.
void CCopyBranchDialog::SetControlsEnabled(bool enabled) {
  const bool workspace = m_source != nullptr && m_source->IsWorkspace();
  for (QWidget* control : std::initializer_list<QWidget*>{m_nameEdit, m_descriptionEdit, m_cancel, m_help}) {
    control->setEnabled(enabled);
  }
  for (QRadioButton* button : {m_maintenance, m_feature, m_unmanaged}) button->setEnabled(enabled && !workspace);
  m_picker->setEnabled(enabled && !workspace);
  m_currentTime->setEnabled(enabled && m_hasLabels);
  m_list.setEnabled(enabled && m_hasLabels && !m_currentTime->isChecked());
  if (!enabled) m_ok->setEnabled(false);
}

// Returns the newest time among the label rows, or the current time if there are none. The first
// label replaces the starting value without a comparison, because labels older than now would
// otherwise never win. With now at 100 and labels at 40, 70 and 55, latest goes to 40, then 70,
// and stays 70.
QVFileTime CCopyBranchDialog::LatestLabelTime() const {
  QVFileTime latest = GetCurrentUtcFileTime();
  bool first = true;
  for (int32_t i = 0; i < m_list.GetRowCount(); ++i) {
    const CHistoryViewEntry* row = m_list.GetHistoryEntry(i);
    if (row == nullptr || row->element == nullptr || row->element->kind != kFileHistoryKindLabel) continue;
    const QVFileTime time = row->element->GetTime();
    if (first || time > latest) latest = time;
    first = false;
  }
  return latest;
}

void CCopyBranchDialog::OnUseCurrentTime() {
  if (m_currentTime->isChecked()) {
    // The time is taken at this moment, and OnOK later passes m_time on as it stands.
    m_time = GetCurrentUtcFileTime();
    (void)m_list.ClearSelection();
    m_list.setEnabled(false);
    m_list.Redraw();
  } else {
    m_time = LatestLabelTime();
    // Only a list that was disabled gets a new selection; one already in use keeps the row the
    // user picked.
    if (!m_list.isEnabled()) {
      m_list.setEnabled(true);
      (void)m_list.SelectFirstRow();
      m_list.Redraw();
    }
  }
  UpdateOK();
}

void CCopyBranchDialog::OnLabelSelected() {
  const std::vector<CHistoryViewEntry*> rows = m_list.GetSelectedHistoryEntries();
  // An empty selection leaves m_time alone, so clearing the rows for the current time does not
  // disturb the time just stored.
  if (!rows.empty() && rows.front()->element != nullptr && rows.front()->element->kind == kFileHistoryKindLabel) {
    m_time = rows.front()->element->GetTime();
  }
  UpdateOK();
}

// Decides whether the copy button is available, and runs after changes to the name, parent, label
// or request state. A workspace source needs no parent. Any other source needs a picker entry, and
// if that entry stands for a project, full access to it.
void CCopyBranchDialog::UpdateOK() {
  bool may = false;
  if (m_source != nullptr && m_source->IsWorkspace()) {
    m_picker->setEnabled(false);
    may = true;
  } else if (m_source != nullptr && m_picker->GetSelectedEntry() != nullptr) {
    CProjectEntity* parent = m_picker->GetSelectedProject();
    // An entry without a project is accepted: OnOK then passes a null parent and the new branch is
    // looked up among the root projects.
    may = parent == nullptr || parent->HasFullAccess();
  }
  m_ok->setEnabled(m_idle && may && IsAcceptableBranchName(m_nameEdit->text()));
  update();
}

// Needs a source, which OnOK has checked before calling. Unmanaged is also the answer when no
// button is checked.
int32_t CCopyBranchDialog::ChosenType() const {
  if (m_source->IsWorkspace()) return kProjectTypeWorkspace;
  if (m_maintenance->isChecked()) return kProjectTypeMaintenance;
  if (m_feature->isChecked()) return kProjectTypeFeature;
  return kProjectTypeUnmanaged;
}

// Reopens the dialog for another try after a failed copy. m_idle has to be true before UpdateOK
// runs, or the copy button would stay disabled.
void CCopyBranchDialog::Resume() {
  m_idle = true;
  SetControlsEnabled(true);
  UpdateOK();
}

void CCopyBranchDialog::OnOK() {
  if (!m_idle) return;
  const CCoreString description = FromQString(m_descriptionEdit->toPlainText(), false);
  const CCoreString name = TrimmedBranchName(m_nameEdit->text());
  SetControlsEnabled(false);
  CMainFrame* frame = m_view != nullptr ? m_view->GetFrame() : nullptr;
  // With nothing to copy or no frame to work through, the base class finishes the dialog and no
  // request is started.
  if (frame == nullptr || m_source == nullptr || name.IsEmpty()) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  CProjectEntity* parent = nullptr;
  if (!m_source->IsWorkspace() && m_picker->GetSelectedEntry() != nullptr) parent = m_picker->GetSelectedProject();
  CClientDataManager* manager = &frame->GetDataManager();
  // Shared ownership, because the request uses the parameters after OnOK has returned.
  auto parameters = std::make_shared<CCopyBranchParameters>();
  parameters->sourceProject = m_source;
  parameters->parentProject = parent;
  parameters->name = name;
  parameters->description = description;
  parameters->labelName = FromQString(ClientFormat(kStringBranchCreationLabel, {ToQString(name)}), false);
  parameters->labelComment =
      FromQString(ClientFormat(kStringBranchCopiedComment, {ToQString(name), ToQString(m_source->name)}), false);
  parameters->time = m_time;
  parameters->option = ChosenType();
  m_idle = false;
  CProjectEntity* source = m_source;
  auto work = [manager, parameters, source, parent, name] {
    CCopyOutcome outcome;
    // Filled before the name check so that the message for a taken name can say where it exists:
    // in the parent project, or in the database for a root branch.
    outcome.targetName = ToQString(parent != nullptr ? parent->name : manager->GetDatabaseName());
    if (parent != nullptr) (void)parent->EnsureLoaded();
    // The name is tested just before copying, against the siblings the new branch would have. The
    // parent is loaded first so that its subprojects can be searched.
    const CProjectEntity* taken =
        parent != nullptr ? parent->FindSubprojectByName(name) : manager->FindRootProjectByName(name, false);
    if (taken != nullptr) {
      outcome.result = kNameTaken;
      return outcome;
    }
    parameters->userId = manager->GetUserId();
    outcome.result = manager->CopyBranch(parameters.get());
    if (outcome.result != 0) return outcome;
    // CopyBranch returns just a result code, so the new project is found by repeating the lookup
    // that came back empty before the copy.
    outcome.created =
        parent != nullptr ? parent->FindSubprojectByName(name) : manager->FindRootProjectByName(name, false);
    // The totals and branch flags that the copy changed are asked again.
    for (CProjectEntity* changed : {source, parent}) {
      if (changed == nullptr) continue;
      changed->ReleaseAccumulationData();
      (void)changed->RefreshBranchFlags();
    }
    if (outcome.created != nullptr) {
      if (CProjectEntity* base = outcome.created->FindBaseProject()) {
        base->ReleaseAccumulationData();
        (void)base->RefreshBranchFlags();
      }
    }
    return outcome;
  };
  QPointer<CCopyBranchDialog> self(this);
  CProjectView* view = m_view;
  auto done = [self, frame, view, name, source](CCopyOutcome outcome) {
    if (self == nullptr) return;
    // Has to come before the general failure test, where -100 would be reported as
    // kStringCopyFailed.
    if (outcome.result == kNameTaken) {
      (void)frame->ShowMessage(
          self, FromQString(ClientFormat(kStringNameExistsIn, {ToQString(name), outcome.targetName}), false),
          kMbIconError);
      self->Resume();
      return;
    }
    if (outcome.result != 0) {
      // A result of 1 gives the message about missing rights; any other nonzero value, such as 5,
      // gives the general one.
      const int32_t id = outcome.result == 1 ? kStringCopyNoRights : kStringCopyFailed;
      (void)frame->ShowMessage(self, FromQString(ClientFormat(id, {ToQString(source->name)}), false), kMbIconError);
      self->Resume();
      return;
    }
    // The copy fetched the source's labels again: no row may point at the
    // freed ones.
    (void)self->m_list.ResetContents();
    self->m_labels.clear();
    self->m_newProject = outcome.created;
    if (outcome.created != nullptr && view->SelectProject(outcome.created)) {
      if (CProjectTreeControlEntry* entry = view->FindTreeItem(outcome.created))
        entry->GetItemHandle()->setExpanded(true);
    }
    view->RefreshTreeImages();
    self->m_idle = true;
    // The qualified call goes straight to the base class. This class's own OnOK would start
    // another copy, since m_idle is true again.
    self->CClientNonResizableDialog::OnOK();
  };
  RunWhenIdle<CCopyOutcome>(this, work, done);
}

// Ignored while a request is pending, so the dialog cannot be cancelled in the middle of a copy.
void CCopyBranchDialog::OnCancel() {
  if (!m_idle) return;
  SetControlsEnabled(false);
  CClientNonResizableDialog::OnCancel();
}
