/*
 * Collects the name, description, type and parent project for a new branch. CBranchParentPicker
 * shows the projects allowed as parent: FillPicker loads the levels above the source when idle,
 * then Build makes the entries and selects the source's parent. CBranchDialog starts this in
 * OnInitDialog and passes in two callbacks that both end in UpdateOK, since the tree may be filled
 * only after OnInitDialog has returned. OnOK copies the input into members for the caller; the
 * branch itself is not created here.
 */
#include "client/browser/BranchDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "IdleRequest.h"
#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/CreateProjectDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

// Tests the trimmed name, the same form that OnOK stores in m_name, so blanks around a name do not
// decide the result.
bool IsAcceptableBranchName(const QString& text) { return IsAcceptableEntityName(TrimmedBranchName(text)); }

CCoreString TrimmedBranchName(const QString& text) { return FromQString(CCreateProjectDialog::TrimName(text), true); }

// --- CBranchParentPicker ---------------------------------------------------------------------

CBranchParentPicker::CBranchParentPicker(QWidget* parent) : CProjectSelectControl(parent) {}

CBranchParentPicker::~CBranchParentPicker() = default;

// Each condition rules a project out by itself: one with a non-zero branch or branchBase, a
// workspace, or anything below a branch cannot be a parent.
bool CBranchParentPicker::IsBranchParentCandidate(const CProjectEntity* project) {
  return project != nullptr && project->IsVisible() && project->branchBase == 0 && project->branch == 0 &&
         !project->IsWorkspace() && !project->HasBranchAncestor();
}

// The one way projects get into the tree, so the rules hold for each level. The source is left
// out, and a project that already has an entry is not added twice. A null parent means directly
// under the root, and without m_root nothing is added.
QTreeWidgetItem* CBranchParentPicker::AddCandidate(CProjectEntity* project, CProjectSelectControlEntry* parent) {
  if (m_root == nullptr || project == nullptr || project == m_source || !IsBranchParentCandidate(project) ||
      FindProjectEntry(project) != nullptr) {
    return nullptr;
  }
  return AddProjectEntry(project, parent != nullptr ? parent : m_root);
}

// Does nothing for a project without an entry, which includes the source and projects that are not
// candidates. The populated mark keeps a level from being filled twice.
void CBranchParentPicker::FillProjectLevel(CProjectEntity* project) {
  CProjectSelectControlEntry* entry = FindProjectEntry(project);
  if (entry == nullptr || entry->IsPopulated()) return;
  for (const auto& child : project->GetSubprojects()) {
    if (child->IsVisible()) (void)AddCandidate(child.get(), entry);
  }
  (void)entry->SortChildren();
  entry->GetItemHandle()->setExpanded(true);
  entry->SetPopulated(true);
}

// Climbs until it finds a project that has an entry, then fills downwards on the way back. For a
// source S in A/B, with A a root project and both A and B candidates: S and B have no entry yet, A
// does, so A is filled and gains B, then B is filled without S. The last call, for S, finds no
// entry and does nothing.
void CBranchParentPicker::ExpandPathTo(CProjectEntity* project) {
  if (project == nullptr) return;
  CProjectSelectControlEntry* entry = FindProjectEntry(project);
  if (entry != nullptr) {
    if (!entry->IsPopulated()) FillProjectLevel(project);
    return;
  }
  if (project->parent != nullptr) {
    ExpandPathTo(project->parent);
    FillProjectLevel(project);
  }
}

// Returns false for the root entry, which has no project; Build fills that level itself. An entry
// that is already populated only has its child indicator refreshed.
bool CBranchParentPicker::PopulateChildren(CProjectSelectControlEntry* entry) {
  if (entry == nullptr || entry->GetProject() == nullptr) return false;
  if (!entry->IsPopulated()) {
    for (const auto& child : entry->GetProject()->GetSubprojects()) (void)AddCandidate(child.get(), entry);
    (void)entry->SortChildren();
    entry->GetItemHandle()->setExpanded(true);
    entry->SetPopulated(true);
  }
  entry->UpdateChildIndicator();
  return true;
}

void CBranchParentPicker::FillPicker() {
  DestroyControl();
  // The root entry goes with the control, so the pointer is cleared to keep AddCandidate and
  // IsRootEntrySelected from using it.
  m_root = nullptr;
  CClientDataManager* manager = GetDataManager();
  if (GetOwnerView() == nullptr || m_source == nullptr || manager == nullptr || manager->GetDatabaseName().IsEmpty()) {
    if (m_filled) m_filled();
    return;
  }
  // The levels down to the source are loaded first; the picker is built
  // from them in the completion.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The picker may be destroyed before the load completes. The completion therefore restores the
  // cursor first, to balance the override above, and touches the picker only if it still exists.
  // Build runs whatever the load result was.
  QPointer<CProjectSelectControl> self(this);
  auto done = [self, this](bool /*loaded*/) {
    QApplication::restoreOverrideCursor();
    if (self == nullptr) return;
    Build();
    if (m_filled) m_filled();
  };
  CProjectEntity* source = m_source;
  RunWhenIdle<bool>(
      this,
      [source] {
        // Collected from the inside out and loaded in reverse: for a source in A/B the path is B,
        // A, and A is loaded before B.
        std::vector<CProjectEntity*> path;
        for (CProjectEntity* p = source->parent; p != nullptr; p = p->parent) path.push_back(p);
        for (auto at = path.rbegin(); at != path.rend(); ++at) (void)(*at)->EnsureLoaded();
        return true;
      },
      done);
}

// Needs m_source, which FillPicker has checked. The levels above the source should be loaded by
// now, because ExpandPathTo reads their subprojects without loading them.
void CBranchParentPicker::Build() {
  DestroyControl();
  m_root = nullptr;
  CDatabaseInterface* database = m_source->databaseInterface;
  CClientDataManager* manager = GetDataManager();
  if (database == nullptr || manager == nullptr) return;
  std::unique_ptr<CBaseTreeControlEntry> made = CreateEntry();
  auto* root = static_cast<CProjectSelectControlEntry*>(made.get());
  root->SetProject(nullptr);
  root->SetDatabase(database);
  // The unique_ptr keeps ownership until the insert succeeds, so a failed insert frees the entry
  // on return; after that the tree holds it.
  if (InsertEntry(root, nullptr, manager->GetDatabaseName(), nullptr) == nullptr) return;
  (void)made.release();
  // Must be set before the loop below, because AddCandidate adds nothing while m_root is null.
  m_root = root;
  for (const auto& project : database->GetRootProjects()) (void)AddCandidate(project.get(), root);
  (void)root->SortChildren();
  root->GetItemHandle()->setExpanded(true);
  root->SetPopulated(true);
  ExpandPathTo(m_source);
  // For a source at the top level, or one whose parent cannot be selected, the selection falls
  // back to the null project, which is what the root entry carries.
  if (m_source->parent == nullptr || !SelectProjectEntry(m_source->parent, true)) {
    (void)SelectProjectEntry(nullptr, false);
  }
  RefreshAllEntries();
}

// Null means either that the root is selected or that nothing is; IsRootEntrySelected tells the
// two apart.
CProjectEntity* CBranchParentPicker::GetSelectedProject() {
  auto* entry = dynamic_cast<CProjectSelectControlEntry*>(GetSelectedEntry());
  return entry != nullptr ? entry->GetProject() : nullptr;
}

// The null test matters: without it, no root and no selection would compare equal and count as
// selected.
bool CBranchParentPicker::IsRootEntrySelected() { return m_root != nullptr && GetSelectedEntry() == m_root; }

// --- CBranchDialog ---------------------------------------------------------------------------------

CBranchDialog::CBranchDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  setObjectName(QStringLiteral("CBranchDialog"));
  setWindowTitle(QStringLiteral("Branch Project"));
  SetTemplateSize(347, 271);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int top) {
    (new QLabel(QString::fromLatin1(text), this))->setGeometry(units.Rect(7, top, 200, 8));
  };
  label("Project To Branch:", 7);
  m_sourceField = new CStaticField(this);
  m_sourceField->setObjectName(QString::number(kSourceFieldId));
  m_sourceField->setGeometry(units.Rect(7, 17, 333, 12));
  label("Branch Label:", 34);
  m_labelField = new CStaticField(this);
  m_labelField->setObjectName(QString::number(kLabelFieldId));
  m_labelField->setGeometry(units.Rect(7, 44, 333, 12));
  label("New Branch Name:", 61);
  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QString::number(kNameId));
  m_nameEdit->setGeometry(units.Rect(7, 71, 333, 13));
  label("Description", 89);
  m_descriptionEdit = new QPlainTextEdit(this);
  m_descriptionEdit->setObjectName(QString::number(kDescriptionId));
  m_descriptionEdit->setGeometry(units.Rect(7, 99, 333, 36));
  m_typeGroup = new CGroupBox();
  (void)m_typeGroup->CreateInParent(this, kTypeGroupId);
  m_typeGroup->setObjectName(QString::number(kTypeGroupId));
  m_typeGroup->SetCaption(QStringLiteral("Branch Type"));
  m_typeGroup->setGeometry(units.Rect(7, 139, 333, 28));
  // The radio buttons are children of the dialog, not of the group, so the group is lowered to
  // keep them visible. Sharing one parent is also what makes them exclude each other.
  m_typeGroup->lower();
  const auto radio = [&](const char* text, int id, int left) {
    auto* made = new QRadioButton(QString::fromLatin1(text), this);
    made->setObjectName(QString::number(id));
    made->setGeometry(units.Rect(left, 151, 90, 10));
    return made;
  };
  m_maintenance = radio("Maintenance", kMaintenanceId, 17);
  m_feature = radio("Feature", kFeatureId, 122);
  m_unmanaged = radio("Unmanaged", kUnmanagedId, 227);
  label("Parent Project For New Branch", 172);
  // Marks the picker's place: OnInitDialog hides this list and gives its rectangle to the picker.
  m_placeholder = new QListWidget(this);
  m_placeholder->setObjectName(QString::number(kPlaceholderId));
  m_placeholder->setGeometry(units.Rect(7, 182, 333, 62));
  m_ok = MakeDialogButton(this, "&Branch", kDialogOkId, units.Rect(180, 250, 50, 14));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(235, 250, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(290, 250, 50, 14));
  // The picker has the dialog as parent and is also held by a unique_ptr. The member is destroyed
  // before the QWidget base deletes its children, so it is deleted just once.
  m_picker = std::make_unique<CBranchParentPicker>(this);
  m_picker->setObjectName(QString::number(kPickerId));
  m_picker->hide();
  setTabOrder(m_nameEdit, m_descriptionEdit);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_nameEdit, &QLineEdit::textChanged, this, [this] { UpdateOK(); });
}

CBranchDialog::~CBranchDialog() = default;

bool CBranchDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  for (CStaticField* field : {m_sourceField, m_labelField}) {
    field->SetFocusColouring(false);
    field->SetText(CCoreString());
  }
  m_nameEdit->clear();
  m_descriptionEdit->clear();
  m_ok->setEnabled(false);
  if (m_source != nullptr) {
    m_sourceField->SetText(m_source->name);
    m_nameEdit->setText(ToQString(m_source->name));
    m_nameEdit->selectAll();
    m_nameEdit->setFocus();
    m_parent = m_source->parent;
    const QRect placed = m_placeholder->geometry();
    m_placeholder->hide();
    m_placeholder->setEnabled(false);
    m_picker->SetPlacement(placed);
    m_picker->setGeometry(placed);
    m_picker->SetOwnerView(m_view);
    m_picker->SetSource(m_source);
    m_picker->SetNotify([this] { UpdateOK(); });
    // Has to be set before FillPicker, which calls it at once when there is nothing to load.
    m_picker->SetFilled([this] {
      if (m_source->parent != nullptr && m_picker->GetSelectedProject() == m_source->parent)
        m_parent = m_source->parent;
      UpdateOK();
    });
    m_picker->show();
    (void)m_picker->CreateControl();
    m_picker->FillPicker();
  }
  if (m_label != nullptr) m_labelField->SetText(m_label->name);
  m_maintenance->setChecked(true);
  UpdateOK();
  return started;
}

// Requires a selected entry and an acceptable name; the root entry counts as a parent with full
// access. Keeping the source's name, ignoring case, is allowed only under a different parent:
// "core" for a source "Core" is refused beside it but accepted elsewhere. Only the source's own
// name is compared here, not those of other projects.
void CBranchDialog::UpdateOK() {
  if (m_source == nullptr) return;
  auto* entry = dynamic_cast<CProjectSelectControlEntry*>(m_picker->GetSelectedEntry());
  bool enabled = entry != nullptr && IsAcceptableBranchName(m_nameEdit->text());
  if (enabled) {
    CProjectEntity* parent = entry->GetProject();
    const bool access = parent == nullptr || parent->HasFullAccess();
    if (EntityNamesEqualNoCase(TrimmedBranchName(m_nameEdit->text()), m_source->name)) {
      // Two null parents mean that both are at the top level; otherwise the entity ids are
      // compared, not the pointers.
      const bool sameParent =
          parent == nullptr ? m_source->parent == nullptr
                            : m_source->parent != nullptr && parent->GetEntityId() == m_source->parent->GetEntityId();
      enabled = !sameParent && access;
    } else {
      enabled = access;
    }
  }
  m_ok->setEnabled(enabled);
}

void CBranchDialog::DisableControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{m_ok, m_cancel, m_help, m_nameEdit, m_descriptionEdit,
                                                          m_maintenance, m_feature, m_unmanaged, m_picker.get()}) {
    control->setEnabled(false);
  }
}

void CBranchDialog::OnOK() {
  DisableControls();
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
  m_name = TrimmedBranchName(m_nameEdit->text());
  m_type = m_maintenance->isChecked() ? kProjectTypeMaintenance
                                      : (m_feature->isChecked() ? kProjectTypeFeature : kProjectTypeUnmanaged);
  // A selected root entry stores null, meaning the top level. With no selection m_parent keeps the
  // value it got in OnInitDialog.
  if (auto* entry = dynamic_cast<CProjectSelectControlEntry*>(m_picker->GetSelectedEntry())) {
    m_parent = entry->GetProject();
  }
  CClientNonResizableDialog::OnOK();
}

// Keeps the typed name and description, but leaves m_type and m_parent as they were.
void CBranchDialog::OnCancel() {
  m_description = FromQString(m_descriptionEdit->toPlainText(), false);
  m_name = TrimmedBranchName(m_nameEdit->text());
  DisableControls();
  CClientNonResizableDialog::OnCancel();
}
