/*
 * Lets the user pick a new parent for a project, or a new project for some files, from a tree that
 * offers only permitted targets. Opening takes two steps: a request loads the first levels and
 * collects the server's answers in m_allowed, then its completion builds the tree on the GUI
 * thread. When a node opens, the picker calls back into the dialog, which adds the children
 * through the same filter. The file dialog reuses all this with its own filter, button rule and
 * OnOK. The view's drop code moves a project; the mover moves files in a request.
 */
#include "client/browser/MoveDialogs.h"

#include <QApplication>
#include <QPointer>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ProjectView.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/ApplicationOptions.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Only the entity id counts, so two objects for one project are equal. A null on either side gives
// false, even when both are null.
bool SameProject(const CProjectEntity* a, const CProjectEntity* b) {
  return a != nullptr && b != nullptr && a->GetEntityId() == b->GetEntityId();
}

// A stored placement is used only when it has a size and shows on a screen.
bool IsUsablePlacement(const QRect& placed) {
  if (placed.width() <= 0 || placed.height() <= 0) return false;
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Any overlap is enough: on a screen spanning x 0 to 1919, a window stored at x 1900 with
    // width 400 still passes. One stored for a screen that is no longer connected overlaps none
    // and is refused.
    if (screen->availableGeometry().intersects(placed)) return true;
  }
  return false;
}

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
// gives it on every way out of a scope, such as the early return in BuildTree; a copy would
// restore twice for one set, hence the deleted copies.
class CWaitCursor {
 public:
  CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace

// --- CMoveProjectSelectControl ----------------------------------------------------------------------

CMoveProjectSelectControl::CMoveProjectSelectControl(CMoveProjectDialog& dialog, QWidget* parent)
    : CProjectSelectControl(parent), m_dialog(dialog) {}

// The dialog adds the children itself as a side effect of this call, and the answer is false in
// every case. The database entry has no project and was filled by BuildTree, so nothing happens
// for it.
bool CMoveProjectSelectControl::PopulateChildren(CProjectSelectControlEntry* entry) {
  if (entry != nullptr && entry->GetProject() != nullptr) m_dialog.ExpandToProject(entry->GetProject());
  return false;
}

// Loads the project and fetches the answers for its children, so that the filter later finds them
// in m_allowed and need not ask the server for each child.
void CMoveProjectSelectControl::LoadLevel(CProjectEntity* project) { m_dialog.PrepareLevel(project); }

// --- CMoveProjectDialog -------------------------------------------------------------------------

CMoveProjectDialog::CMoveProjectDialog(CProjectView* view, int templateId, QWidget* parent)
    : CClientResizableDialog(parent, templateId), m_view(view) {
  const bool files = templateId == kFileTemplateId;
  setObjectName(files ? QStringLiteral("CMoveFileDialog") : QStringLiteral("CMoveProjectDialog"));
  setWindowTitle(files ? QStringLiteral("Move File") : QStringLiteral("Move Project"));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  // The file dialog needs room for the extra row that CMoveFileDialog adds at 7 and 17, which ends
  // at unit 29, so its shared rows start at 34. All that follows is placed relative to top, which
  // makes the window 34 + 187 = 221 units high for files and 7 + 187 = 194 for a project.
  const int top = files ? 34 : 7;
  (new QLabel(files ? QStringLiteral("Current Parent Project:") : QStringLiteral("Project To Move:"), this))
      ->setGeometry(units.Rect(7, top, 200, 8));
  m_projectField = new CStaticField(this);
  m_projectField->setObjectName(QString::number(kProjectFieldId));
  m_projectField->setGeometry(units.Rect(7, top + 10, 246, 12));
  m_parentLabel = new QLabel(QStringLiteral("New Parent Project:"), this);
  m_parentLabel->setObjectName(QString::number(kParentLabelId));
  m_parentLabel->setGeometry(units.Rect(7, top + 28, 200, 8));
  // Only marks where the tree goes: OnInitDialog reads its rectangle, hides it and puts the picker
  // there.
  m_placeholder = new QListWidget(this);
  m_placeholder->setObjectName(QString::number(kPlaceholderId));
  m_placeholder->setGeometry(units.Rect(7, top + 40, 246, 120));
  m_move = MakeDialogButton(this, "&Move", kDialogOkId, units.Rect(93, top + 166, 50, 14));
  m_move->setDefault(true);
  m_close = MakeDialogButton(this, "Close", kDialogCancelId, units.Rect(148, top + 166, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(203, top + 166, 50, 14));
  resize(units.Rect(0, 0, 260, top + 187).size());
  // The picker has two owners, this pointer and its Qt parent. The member is destroyed before the
  // QWidget base, and a child takes itself off its parent's list when it dies, so it is deleted
  // once.
  m_picker = std::make_unique<CMoveProjectSelectControl>(*this, this);
  m_picker->setObjectName(QString::number(kPickerId));
  m_picker->hide();
  connect(m_move, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(GetHelpTopic());
  });
}

CMoveProjectDialog::~CMoveProjectDialog() = default;

// The key under which the window's rectangle is saved and restored. CMoveFileDialog answers with
// its own key, so each dialog has its own placement.
int32_t CMoveProjectDialog::GetPlacementOption() const { return static_cast<int32_t>(EClientWindow::kMoveProjectDialog); }

// The project has to be set before this runs. Without a project, a view or a main frame the
// placeholder stays in place, the picker stays hidden and no tree is built.
bool CMoveProjectDialog::OnInitDialog() {
  const bool started = CClientResizableDialog::OnInitDialog();
  m_projectField->SetFocusColouring(false);
  m_projectField->SetText(CCoreString());
  if (m_project != nullptr && m_view != nullptr && GetMainFrame() != nullptr) {
    // The size from the template becomes the minimum, and RestoreWindowPlacement relies on it when
    // it enlarges a stored rectangle that is too small.
    SetMinimumSize(width(), height());
    m_projectField->SetText(m_project->name);
    const QRect placed = m_placeholder->geometry();
    m_placeholder->hide();
    m_placeholder->setEnabled(false);
    m_picker->SetPlacement(placed);
    m_picker->SetOwnerView(m_view);
    m_picker->SetNotify([this] { UpdateMoveButton(); });
    m_picker->setGeometry(placed);
    m_picker->show();
    (void)m_picker->CreateControl();
    (void)RegisterControl(m_projectField);
    (void)RegisterControl(m_parentLabel);
    // May return before the tree exists, because its request can still be running. The button
    // update at the end of this method is therefore only a first state; the completion repeats it
    // once an entry is selected.
    PopulateTree();
    RestoreWindowPlacement();
  }
  UpdateMoveButton();
  return started;
}

// Null means either that nothing is selected or that the database entry is, since that entry
// carries no project. UpdateMoveButton and OnOK look at the entry itself to tell the two apart;
// the file dialog treats both as no target.
CProjectEntity* CMoveProjectDialog::GetSelectedProject() const {
  auto* entry = dynamic_cast<CProjectSelectControlEntry*>(m_picker->GetSelectedEntry());
  return entry != nullptr ? entry->GetProject() : nullptr;
}

// OnOK and OnCancel call this first, so that a second click can't start another move while the
// window is on its way out.
void CMoveProjectDialog::DisableControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{m_move, m_close, m_help, m_projectField, m_picker.get()}) {
    control->setEnabled(false);
  }
}

void CMoveProjectDialog::UpdateMoveButton() {
  bool enabled = false;
  auto* entry = dynamic_cast<CProjectSelectControlEntry*>(m_picker->GetSelectedEntry());
  if (entry != nullptr && m_project != nullptr) {
    // The database entry stands for the top level. It is a target only for a project that has a
    // parent and doesn't belong to a workspace.
    if (entry->GetProject() == nullptr) {
      enabled = m_project->parent != nullptr && !m_project->IsInWorkspace();
    } else {
      // The present parent is no move. For a project under parent 3, selecting 3 leaves the button
      // off and selecting 5 turns it on; a top-level project has no parent to compare, so each
      // project entry counts.
      enabled = m_project->parent == nullptr || !SameProject(entry->GetProject(), m_project->parent);
    }
  }
  m_move->setEnabled(enabled);
}

void CMoveProjectDialog::PopulateTree() {
  if (GetMainFrame() == nullptr || m_project == nullptr || GetDataManager() == nullptr ||
      m_project->databaseInterface == nullptr) {
    return;
  }
  // Answers from an earlier filling may be out of date, so each filling starts with none.
  m_allowed.clear();
  // The filter's server answers for the first levels come first; the tree
  // is built from them in the completion.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The dialog can be destroyed while the request runs. The completion takes the wait cursor back
  // before it tests this pointer; the other way round the cursor would stay for good.
  QPointer<CMoveProjectDialog> self(this);
  auto done = [self](bool /*prepared*/) {
    QApplication::restoreOverrideCursor();
    if (self == nullptr) return;
    self->BuildTree();
    self->UpdateMoveButton();
    self->m_picker->setFocus();
  };
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [this] {
        PrepareOpening();
        return true;
      },
      done);
  // A request that could not start never calls its completion, so it is called by hand. The tree
  // then comes from an empty m_allowed, and AskServer fetches each answer as the filter needs it.
  if (!started) done(false);
}

// Runs inside the request. The answers gather in a local map and are handed over in one step, so
// that m_allowed is changed on the GUI thread, where the filter reads it.
void CMoveProjectDialog::PrepareOpening() {
  CDatabaseInterface* database = m_project->databaseInterface;
  CClientDataManager* manager = GetDataManager();
  std::map<int64_t, bool> answers;
  // Each answer is a server call, so the question is put only for the entries that BuildTree will
  // try to show first. The conditions below have to match the ones there; a project left out here
  // is asked about later, on the GUI thread.
  const auto ask = [&](CProjectEntity* target) {
    if (target != nullptr && AsksServer()) answers[target->GetEntityId()] = manager->CanMoveProject(m_project, target);
  };
  if (m_project->IsInWorkspace()) {
    ask(m_project->FindBranchAncestor());
  } else {
    for (const auto& root : database->GetRootProjects()) {
      if (!root->IsWorkspace() && !IsMovedProject(root.get()) && root->IsVisible()) ask(root.get());
    }
  }
  (void)GuiEnvironment().Requests().Ask<bool>(
      [this, answers] {
        // insert keeps an answer that is already stored for the same id.
        m_allowed.insert(answers.begin(), answers.end());
        return true;
      },
      false);
  // Loads the way from the project up to its root, which ExpandToProject walks afterwards. For
  // A/B/C with C as the project the order is C, B, A.
  for (CProjectEntity* level = m_project; level != nullptr; level = level->parent) PrepareLevel(level);
}

// Starts over each time. Destroying the control drops its entries, so m_databaseEntry is cleared
// with it; while it is null, AddProjectNode adds nothing.
void CMoveProjectDialog::BuildTree() {
  CDatabaseInterface* database = m_project->databaseInterface;
  CWaitCursor wait;
  m_picker->DestroyControl();
  m_databaseEntry = nullptr;
  // Excluded only when the project is what moves. In a file move it is where the files are now,
  // and it stays in the tree.
  m_picker->SetExcludedProject(IsMovedProject(m_project) ? m_project : nullptr);
  std::unique_ptr<CBaseTreeControlEntry> made = m_picker->CreateEntry();
  auto* databaseEntry = static_cast<CProjectSelectControlEntry*>(made.get());
  databaseEntry->SetProject(nullptr);
  databaseEntry->SetDatabase(database);
  const CCoreString name = database->GetName();
  // The picker owns the entry only once InsertEntry succeeds. On failure made still holds it and
  // deletes it on return; on success it has to be released, or it would be deleted twice.
  if (m_picker->InsertEntry(databaseEntry, nullptr, name.IsEmpty() ? BrowserText(kStringSourceDatabase) : name,
                            nullptr) == nullptr) {
    return;
  }
  (void)made.release();
  m_databaseEntry = databaseEntry;
  // A workspace project is offered only the tree of its branch ancestor. If there is none,
  // AddProjectNode ignores the null and the database entry stands alone.
  if (m_project->IsInWorkspace()) {
    AddProjectNode(m_project->FindBranchAncestor(), databaseEntry);
  } else {
    for (const auto& root : database->GetRootProjects()) {
      if (!root->IsWorkspace() && !IsMovedProject(root.get())) AddProjectNode(root.get(), databaseEntry);
    }
  }
  databaseEntry->SetPopulated(true);
  (void)databaseEntry->SortChildren();
  databaseEntry->GetItemHandle()->setExpanded(true);
  ExpandToProject(m_project);
  // The moved project's parent, or where the files are; a top-level project
  // has the database entry shown selected and no selected entry.
  CProjectEntity* select = IsMovedProject(m_project) ? m_project->parent : m_project;
  // A project that the filter left out of the tree can't be selected and ends in the same fallback
  // as a missing parent.
  if (select == nullptr || !m_picker->SelectProjectEntry(select, true)) {
    (void)m_picker->SelectProjectEntry(nullptr, false);
  }
  m_picker->RefreshAllEntries();
}

// A look-up that misses asks the server on the calling thread and stores the result, refusals
// included, so the next look-up for that id is answered from the map. Without a data manager the
// stored answer is no. The target must not be null.
bool CMoveProjectDialog::AskServer(CProjectEntity* target) {
  const auto known = m_allowed.find(target->GetEntityId());
  if (known != m_allowed.end()) return known->second;
  CClientDataManager* manager = GetDataManager();
  const bool allowed = manager != nullptr && manager->CanMoveProject(m_project, target);
  m_allowed[target->GetEntityId()] = allowed;
  return allowed;
}

bool CMoveProjectDialog::IsValidTarget(CProjectEntity* target) { return target != nullptr && target->HasFullAccess(); }

bool CMoveProjectDialog::CanShowProject(CProjectEntity* target) {
  // The local tests come first because AskServer, the last step, can cost a server call.
  if (GetDataManager() == nullptr || target == nullptr || !target->IsVisible() || !IsValidTarget(target)) return false;
  // Leaving out the moved project keeps its subprojects out too: PopulateLevel adds children only
  // under an entry that exists. A project can therefore not be dropped into its own tree.
  if (target == m_project || target->IsMergeInProgress() || target->IsCommittedFeature()) return false;
  return AskServer(target);
}

// Asks about the children one by one and stores the answers together at the end. If the level
// can't be loaded, the map stays as it was.
void CMoveProjectDialog::PrepareLevel(CProjectEntity* project) {
  if (project == nullptr || !project->EnsureLoaded()) return;
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || m_project == nullptr) return;
  std::map<int64_t, bool> answers;
  for (const auto& child : project->GetSubprojects()) {
    // The filter refuses the moved project and invisible ones without asking, so an answer for
    // them would be a wasted call.
    if (!AsksServer() || child.get() == m_project || !child->IsVisible()) continue;
    answers[child->GetEntityId()] = manager->CanMoveProject(m_project, child.get());
  }
  // Written back on the GUI thread, where the filter reads it.
  (void)GuiEnvironment().Requests().Ask<bool>(
      [this, answers] {
        m_allowed.insert(answers.begin(), answers.end());
        return true;
      },
      false);
}

// The one gate into the tree: BuildTree and PopulateLevel both add projects through here, so each
// passes CanShowProject. Sorting after each addition makes the order independent of the order of
// adding.
void CMoveProjectDialog::AddProjectNode(CProjectEntity* project, CProjectSelectControlEntry* parent) {
  if (project == nullptr || m_databaseEntry == nullptr || parent == nullptr || !CanShowProject(project)) return;
  (void)m_picker->AddProjectEntry(project, parent);
  (void)parent->SortChildren();
}

// Fills an entry once; the populated mark stops a second pass. A project without an entry is
// passed over, which is how branches below a refused project stay out.
void CMoveProjectDialog::PopulateLevel(CProjectEntity* project) {
  CProjectSelectControlEntry* entry = m_picker->FindProjectEntry(project);
  if (entry == nullptr || entry->IsPopulated()) return;
  for (const auto& child : project->GetSubprojects()) {
    // The look-up prevents duplicates. Should expanding the entry below call back into
    // PopulateChildren before the mark is set, that pass finds the children present and adds none
    // twice.
    if (child->IsVisible() && m_picker->FindProjectEntry(child.get()) == nullptr) AddProjectNode(child.get(), entry);
  }
  entry->GetItemHandle()->setExpanded(true);
  entry->SetPopulated(true);
}

// Works from the top down by recursion. With A/B/C and only A in the tree, the call for C goes up
// to A, whose level adds B; then B's level adds C, and last C's own level is filled. If the filter
// refuses B, the rest of the path is dropped.
void CMoveProjectDialog::ExpandToProject(CProjectEntity* project) {
  if (project == nullptr) return;
  (void)project->EnsureLoaded();
  CProjectSelectControlEntry* entry = m_picker->FindProjectEntry(project);
  if (entry == nullptr) {
    ExpandToProject(project->parent);
    PopulateLevel(project);
  } else if (!entry->IsPopulated()) {
    PopulateLevel(project);
  }
}

void CMoveProjectDialog::StretchFields() { (void)SetControlRight(m_projectField, width() - kMargin); }

void CMoveProjectDialog::PlaceTree() {
  CPixelRect margins;
  GetHorizontalMargins(margins);
  // QRect::bottom() is the last row inside the rectangle, so + 1 gives the first row below the
  // label; 6 more pixels are the gap.
  const int top = m_parentLabel->geometry().bottom() + 1 + 6;
  // Leaves the button row with one margin above it and one below. Were kMargin 7, a window 400
  // high with 24 pixel buttons would end the tree at 400 - 24 - 14 = 362.
  const int bottom = height() - m_move->height() - 2 * kMargin;
  const QRect placed(margins.left, top, margins.right - margins.left, bottom - top);
  m_picker->SetPlacement(placed);
  m_picker->setGeometry(placed);
}

void CMoveProjectDialog::OnResized() {
  // A Qt child is visible only when its window is too, so calls made before the dialog is shown do
  // nothing.
  if (m_picker == nullptr || !m_picker->isVisible()) return;
  StretchFields();
  PlaceTree();
  int offset = kMargin;
  // Goes from the right edge inwards, which keeps the constructor's order of Move, Close, Help
  // from left to right.
  for (QPushButton* button : {m_help, m_close, m_move}) {
    (void)PlaceAtBottomRight(button, offset);
    offset += kMargin;
  }
}

void CMoveProjectDialog::SaveWindowPlacement() {
  CMainFrame* frame = GetMainFrame();
  // A minimised window isn't stored, so the last normal rectangle stays on record. geometry()
  // leaves out the window frame, as setGeometry does on restoring, so the window doesn't creep at
  // each opening.
  if (frame == nullptr || isMinimized()) return;
  const QRect placed = geometry();
  (void)frame->SetClientWindowPosition(GetPlacementOption(), placed.x(), placed.y(), placed.width(), placed.height());
}

void CMoveProjectDialog::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr && frame->GetClientWindowPosition(GetPlacementOption(), left, top, w, h) &&
      IsUsablePlacement(QRect(left, top, w, h))) {
    // A stored width of 200 against a minimum of 390 gives 390; the position is taken as it is.
    setGeometry(left, top, std::max(w, minimumWidth()), std::max(h, minimumHeight()));
    OnResized();
    return;
  }
  // The first layout follows a size change.
  resize(width() + 1, height());
  OnResized();
}

// Carries out the move as a drop in the view's own tree, so both ways of moving a project share
// one piece of code. The dialog closes as accepted even when nothing could be dropped, and
// m_resultId then keeps its earlier value.
void CMoveProjectDialog::OnOK() {
  DisableControls();
  auto* selected = dynamic_cast<CProjectSelectControlEntry*>(m_picker->GetSelectedEntry());
  if (m_view != nullptr && m_databaseEntry != nullptr && selected != nullptr && m_project != nullptr) {
    CProjectEntity* target = selected->GetProject();
    // The view's tree may not hold the target yet, and without an entry there FindProjectEntry
    // would have nothing to drop on.
    if (target != nullptr) (void)m_view->EnsureProjectVisible(target);
    CProjectTreeControl& tree = m_view->GetTree();
    CProjectTreeControlEntry* dragged = tree.FindProjectEntry(m_project);
    // A target that the view does not show is not the top level: nothing
    // moves then.
    CProjectTreeControlEntry* drop =
        target != nullptr ? tree.FindProjectEntry(target) : tree.FindDatabaseEntry(m_project->databaseInterface);
    if (dragged != nullptr && drop != nullptr) {
      // m_resultId reports the parent the project had before the move, so it is read before the
      // drop changes it. -1 stands for the top level.
      const int64_t formerParent = m_project->parent != nullptr ? m_project->parent->GetEntityId() : -1;
      int64_t id = -1;
      // The drop tests the tree's selected entry as the dragged one.
      CBaseTreeControlEntry* selectedBefore = tree.GetSelectedEntry();
      tree.SetSelectedEntry(dragged);
      m_view->DropProject(dragged, drop, &id);
      tree.SetSelectedEntry(selectedBefore);
      m_resultId = formerParent;
    }
  }
  AcceptAndClose();
}

void CMoveProjectDialog::OnCancel() {
  DisableControls();
  SaveWindowPlacement();
  CClientResizableDialog::OnCancel();
}

// --- CMoveFileDialog ----------------------------------------------------------------------------

CMoveFileDialog::CMoveFileDialog(CProjectView* view, QWidget* parent)
    : CMoveProjectDialog(view, kFileTemplateId, parent) {
  const CDialogUnits units(CDialogUnits::TemplateFont());
  (new QLabel(QStringLiteral("File(s) To Move:"), this))->setGeometry(units.Rect(7, 7, 200, 8));
  m_filesField = new CStaticField(this);
  m_filesField->setObjectName(QString::number(kFilesFieldId));
  m_filesField->setGeometry(units.Rect(7, 17, 246, 12));
}

int32_t CMoveFileDialog::GetPlacementOption() const { return static_cast<int32_t>(EClientWindow::kMoveFileDialog); }

// The base class lays out its own controls first. The files field is registered after that, so
// OnResized runs once more to stretch it along with the others.
bool CMoveFileDialog::OnInitDialog() {
  const bool started = CMoveProjectDialog::OnInitDialog();
  m_filesField->SetFocusColouring(false);
  QStringList names;
  for (const CFileEntity* file : m_files) names.append(ToQString(file->name));
  m_filesField->SetText(FromQString(names.join(QStringLiteral(", ")), false));
  (void)RegisterControl(m_filesField);
  OnResized();
  return started;
}

void CMoveFileDialog::DisableControls() {
  CMoveProjectDialog::DisableControls();
  m_filesField->setEnabled(false);
}

// The database entry gives no project here, so Move stays off for the top level, as it does for
// the project the files are already in.
void CMoveFileDialog::UpdateMoveButton() {
  CProjectEntity* selected = GetSelectedProject();
  m_move->setEnabled(selected != nullptr && !m_files.empty() && !SameProject(selected, GetProject()));
}

bool CMoveFileDialog::IsValidTarget(CProjectEntity* target) {
  return target != nullptr && !SameProject(target, GetProject()) && target->HasFullAccess() &&
         !target->IsMergeInProgress();
}

// The files' present project is let through although it is no valid target: BuildTree selects it
// at the start and its subprojects hang below it. UpdateMoveButton keeps it from being chosen. A
// merge in progress or a committed feature rules out even that project.
bool CMoveFileDialog::CanShowProject(CProjectEntity* target) {
  if (target == nullptr) return false;
  const bool offered = (target->IsVisible() && IsValidTarget(target)) || target == GetProject();
  return offered && !target->IsMergeInProgress() && !target->IsCommittedFeature();
}

void CMoveFileDialog::StretchFields() {
  CMoveProjectDialog::StretchFields();
  (void)SetControlRight(m_filesField, width() - kMargin);
}

void CMoveFileDialog::OnOK() {
  DisableControls();
  // Stays null when the move is declined or can't start. Once the moves have run, the completion
  // sets it, also when one of them failed.
  m_resultProject = nullptr;
  CProjectView* view = GetProjectView();
  CMainFrame* frame = GetMainFrame();
  CProjectEntity* target = GetSelectedProject();
  if (view == nullptr || m_mover == nullptr || frame == nullptr || GetDataManager() == nullptr || target == nullptr) {
    AcceptAndClose();
    return;
  }
  (void)view->EnsureProjectVisible(target);
  const QString targetName = ToQString(target->name);
  const int answer =
      frame->ShowMessage(this, FromQString(BrowserFormat(kStringConfirmMove, {targetName}), false),
                         kMbYesNo | kMbIconQuestion | kMbDefButton2);
  // A no closes the dialog as well; it doesn't lead back to the tree.
  if (answer != kIdYes) {
    AcceptAndClose();
    return;
  }
  // The moves run on the runner; the first failure ends them.
  struct COutcome {
    int32_t code = 0;
    QString fileName;
    CProjectEntity* source = nullptr;
  };
  IFileMover* mover = m_mover;
  // The request works on copies of the mover and the list, so it doesn't read the dialog's members
  // from outside the GUI thread.
  const std::vector<CFileEntity*> files = m_files;
  auto work = [mover, files, target] {
    COutcome outcome;
    for (CFileEntity* file : files) {
      outcome.source = file->project;
      outcome.fileName = ToQString(file->name);
      outcome.code = mover->MoveFile(file, target);
      // Files moved before the failure stay moved. If the second of three gives 1, the first is in
      // the target, the third is not tried and the message names the second.
      if (outcome.code != 0) break;
    }
    return outcome;
  };
  QPointer<CMoveFileDialog> self(this);
  auto done = [self, view, target, targetName](COutcome outcome) {
    if (self == nullptr) return;
    CMainFrame* shown = self->GetMainFrame();
    if (outcome.code != 0 && shown != nullptr) {
      const int32_t id = outcome.code == 1 ? kStringFileExists : kStringMoveError;
      (void)shown->ShowMessage(self, FromQString(BrowserFormat(id, {outcome.fileName, targetName}), false),
                               kMbIconError);
    }
    if (outcome.source != nullptr) view->RefreshProjectAndRelated(outcome.source, true);
    view->RefreshProject(target);
    (void)view->SelectProject(target);
    self->m_resultProject = target;
    self->AcceptAndClose();
  };
  // The wait for an idle runner can outlast the dialog, hence the test of self. If Run refuses,
  // the completion never comes, so the dialog is closed here.
  GuiEnvironment().Requests().WhenIdle(this, [self, work, done] {
    if (self != nullptr && !GuiEnvironment().Requests().Run<COutcome>(self, work, done)) self->AcceptAndClose();
  });
}
