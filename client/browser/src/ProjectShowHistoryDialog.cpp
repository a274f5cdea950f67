/*
 * Shows the labels of a project in a list window and runs commands on them: get, compare, branch,
 * delete and label information. Toolbar, popup menu, keys and double click lead to one command
 * table, whose rules are the Can... methods, and the handlers test the same rule again. Longer
 * work goes through RunWhenIdle as a pair of lambdas: the first uses only captured data, the
 * second updates the window if it still exists. SetBusy brackets such work and disables the
 * commands meanwhile. Rows point at elements in m_labels, which point at labels owned elsewhere,
 * so the list must be emptied before anything that frees those labels.
 */
#include "client/browser/ProjectShowHistoryDialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <algorithm>

#include "BranchingStrings.h"
#include "IdleRequest.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/browser/BranchDialog.h"
#include "client/browser/BrowserPictures.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/LabelDialog.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/browser/ProjectLabelDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/Options.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

using D = CProjectShowHistoryDialog;

// The second button, No, is the default, so pressing Enter at the prompt declines.
constexpr uint32_t kTypeYesNoWarningNo = kMbYesNo | kMbIconWarning | kMbDefButton2;  // 308
constexpr uint32_t kTypeYesNoQuestion = kMbYesNo | kMbIconQuestion;                  // 36
// Set by Branch's own name check before any creation is tried. It shares the result field with the
// manager's return values, so it must differ from all of them.
constexpr int32_t kNameTaken = -100;

void RegisterResources() {
  static bool registered = false;
  // The registrations are shared by all windows of this kind, so they run for the first one only.
  if (registered) return;
  registered = true;
  RegisterBranchingStrings();
  RegisterBrowserStrings();
  (void)RegisterBrowserPictures();
  CCommandResources::RegisterToolBar(
      D::kToolBar, {D::kCommandGetLabel, 0, D::kCommandShowDifferences, 0, D::kCommandBranch, 0, D::kCommandDelete, 0,
                    D::kCommandLabelInformation, 0, kHelpCommandId});
  // The text after each tab only displays a shortcut. The Ctrl keys themselves are mapped in
  // OnListCtrlKey, so a changed shortcut has to be changed in both places.
  CCommandResources::RegisterSubMenu(
      D::kMenu, D::kPopup,
      CMenuItem::SubMenu(
          QStringLiteral("ProjectHistoryPopup"),
          {CMenuItem::Command(D::kCommandGetLabel, QStringLiteral("&Get Label...\tCtrl+G")),
           CMenuItem::Command(D::kCommandShowDifferences, QStringLiteral("&Show Differences...\tCtrl+D")),
           CMenuItem::Command(D::kCommandBranch, QStringLiteral("&Branch...\tCtrl+B")), CMenuItem::Separator(),
           CMenuItem::Command(D::kCommandDelete, QStringLiteral("&Delete")), CMenuItem::Separator(),
           CMenuItem::Command(D::kCommandLabelInformation, QStringLiteral("Label &Information...\tCtrl+I"))}));
}

CLabelEntity* LabelOf(const CHistoryViewEntry* row) {
  // The kind must be checked before the cast below, because a row may carry another sort of
  // element. Callers get null for such rows and for missing ones.
  if (row == nullptr || row->element == nullptr || row->element->kind != kFileHistoryKindLabel) return nullptr;
  return static_cast<const CFileHistoryElementLabel*>(row->element)->GetLabel();
}

QString Name(const CCoreString& text) { return ToQString(text); }

struct CLabelsLoad {
  // Keeps a failed fetch apart from a project without labels: the failure shows a message and
  // closes the window, while an empty result leaves it open with no rows.
  bool fetched = false;
  std::vector<CLabelEntity*> labels;
  bool canBranch = false;
};

struct CBranchOutcome {
  int32_t result = 0;
  // Can be null even when result is 0, if the new project is not found by name afterwards. The
  // window then stays open.
  CProjectEntity* created = nullptr;
  QString targetName;
};

}  // namespace

// --- the list --------------------------------------------------------------------------------------

CProjectHistoryViewControl::~CProjectHistoryViewControl() = default;

bool CProjectHistoryViewControl::OnActivate() {
  if (m_owner == nullptr) return false;
  m_owner->OnListDoubleClick();
  return true;
}

bool CProjectHistoryViewControl::OnContextMenu() {
  // With nothing selected the event is reported as not handled and no menu appears.
  if (m_owner == nullptr || m_selectedCount < 1) return false;
  m_owner->OnListContextMenu();
  return true;
}

bool CProjectHistoryViewControl::OnCtrlKey(int key, Qt::KeyboardModifiers /*modifiers*/) {
  return m_owner != nullptr && m_owner->OnListCtrlKey(key);
}

bool CProjectHistoryViewControl::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // The key counts as handled even when the delete command is disabled, so it never reaches the
  // base control while there is an owner.
  if (key == Qt::Key_Delete && m_owner != nullptr) {
    m_owner->OnListDeleteKey();
    return true;
  }
  return CHistoryViewControl::OnKeyDown(key, modifiers);
}

// --- the window ----------------------------------------------------------------------------------------

CProjectShowHistoryDialog::CProjectShowHistoryDialog(CProjectView* view)
    : CClientResizableDialog(view, kTemplateId), m_view(view) {
  RegisterResources();
  setObjectName(QStringLiteral("CProjectShowHistoryDialog"));
  setWindowTitle(QStringLiteral("Project History"));
  SetTemplateSize(395, 195);
}

// The rows have to go while the elements they point at still exist, and EmptyList keeps that
// order.
CProjectShowHistoryDialog::~CProjectShowHistoryDialog() { EmptyList(); }

CMainFrame* CProjectShowHistoryDialog::Frame() const { return m_view != nullptr ? m_view->GetFrame() : nullptr; }

bool CProjectShowHistoryDialog::OnInitDialog() {
  if (!CClientResizableDialog::OnInitDialog()) return false;
  // The window opens without list, toolbar or commands. LayoutList, UpdateCommands and CloseWindow
  // each test for this state.
  if (m_project == nullptr) return true;
  CMainFrame* frame = Frame();
  if (frame != nullptr) {
    SetOwnerFrame(frame);
    SetOptions(frame->GetOptions());
  }
  (void)SetIcon(1000);
  SetMinimumSize(width(), height());
  m_list.SetOwner(this);
  m_list.SetOwnerFrame(frame);
  // The command rules depend on the selection, so they are evaluated again whenever the list
  // reports a change.
  m_list.SetNotify([this] { UpdateCommands(); });
  m_listHost = new QWidget(this);
  (void)m_list.CreateInParentDefault(m_listHost);
  m_listHost->show();
  setWindowTitle(ClientFormat(kStringProjectHistoryCaption, {Name(m_project->name)}));
  AddCommands();
  (void)CreateToolBar(kStringProjectHistoryToolBar, kToolBar, kPictureProjectHistoryToolBarNormal,
                      kPictureProjectHistoryToolBarHot, kPictureProjectHistoryToolBarDisabled, kBarPositionTop, 20);
  for (const int id : {kCommandGetLabel, kCommandShowDifferences, kCommandBranch, kCommandDelete,
                       kCommandLabelInformation, kHelpCommandId}) {
    (void)SetToolbarButtonCaption(id);
  }
  (void)RestoreToolBarLayout(kToolBarLayoutKey, kStringProjectHistoryToolBar);
  LoadLabels(false);
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  COptions* options = GetOptions();
  // A stored placement is used only with a positive size. Otherwise the width grows by one pixel,
  // for example from 600 to 601, because Qt sends no resize for an unchanged size.
  if (options != nullptr && options->GetWindowPosition(kOptionPosition, left, top, w, h) && w > 0 && h > 0) {
    setGeometry(left, top, w, h);
  } else {
    resize(width() + 1, height());
  }
  // The bars are placed first, since LayoutList fits the list into the rectangle that
  // GetLayoutRect reports.
  RepositionBars();
  LayoutList();
  return true;
}

void CProjectShowHistoryDialog::AddCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  // Wraps a yes/no test as a state function for the table. The test is moved into the returned
  // closure because it outlives this call.
  const auto rule = [](std::function<bool()> test) {
    return [test = std::move(test)] { return CCommandState{test(), false}; };
  };
  table->Add(
      kCommandGetLabel, [this] { GetLabel(); }, rule([this] { return CanGetLabel(); }), kCommandGetLabel);
  table->Add(
      kCommandShowDifferences, [this] { ShowDifferences(); }, rule([this] { return CanShowDifferences(); }),
      kCommandShowDifferences);
  table->Add(
      kCommandBranch, [this] { Branch(); }, rule([this] { return CanBranch(); }), kCommandBranch);
  table->Add(
      kCommandDelete, [this] { Delete(); }, rule([this] { return CanDelete(); }), kCommandDelete);
  table->Add(
      kCommandLabelInformation, [this] { ShowLabelInformation(); }, rule([this] { return CanShowLabelInformation(); }),
      kCommandLabelInformation);
  // Help gets no rule, so it is not tied to the selection or to the busy state.
  table->Add(kHelpCommandId, [this] {
    if (Frame() != nullptr) (void)Frame()->ShowHelpTopic(kHelpTopic);
  });
  table->SetKey(kHelpCommandId, Qt::Key_F1, Qt::NoModifier);
}

void CProjectShowHistoryDialog::UpdateCommands() {
  // There is no table until AddCommands has run, so earlier calls only reposition the bars.
  if (CCommandTable* table = GetCommandTarget()) table->UpdateAll();
  RepositionBars();
}

void CProjectShowHistoryDialog::SetBusy(bool busy) {
  // The flag must change before the update, because the command rules read it through IsIdle.
  m_idle = !busy;
  UpdateCommands();
}

// --- labels ----------------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::EmptyList() {
  (void)m_list.ResetContents();
  m_labels.clear();
}

// Appends to the list and does not clear it, so a caller that already has rows must call EmptyList
// first or they appear twice. With fresh set, the labels are reloaded before they are read.
void CProjectShowHistoryDialog::LoadLabels(bool fresh) {
  if (m_project == nullptr || Frame() == nullptr) return;
  SetBusy(true);
  CProjectEntity* project = m_project;
  // The window may be destroyed before the request completes. The QPointer is then null, and the
  // completion does nothing.
  QPointer<CProjectShowHistoryDialog> self(this);
  auto done = [self](CLabelsLoad load) {
    if (self == nullptr) return;
    // Stored before SetBusy, which updates the commands at once: CanBranch would otherwise be
    // judged by the old value.
    self->m_canBranchOnServer = load.canBranch;
    self->SetBusy(false);
    if (!load.fetched) {
      (void)self->Frame()->ShowMessage(
          self, FromQString(ClientFormat(kStringNoHistoryLabels, {Name(self->m_project->name)}), false),
          kMbIconInformation);
      self->CloseWindow();
      return;
    }
    bool any = false;
    for (CLabelEntity* label : load.labels) {
      auto element = std::make_unique<CFileHistoryElementLabel>();
      element->entity = label;
      // The row keeps the raw pointer while m_labels takes ownership. The element stays at its
      // address when the unique_ptr is moved or the vector grows.
      if (self->m_list.AddHistoryElement(element.get())) any = true;
      self->m_labels.push_back(std::move(element));
    }
    // Sorting, column sizing and redrawing are skipped when no row was added.
    if (any) {
      self->m_list.ResetSortAscending();
      (void)self->m_list.AutoSizeAllColumns();
      self->m_list.Redraw();
    }
    self->UpdateCommands();
  };
  RunWhenIdle<CLabelsLoad>(
      this,
      [project, fresh] {
        CLabelsLoad load;
        if (fresh) {
          // The whole chain up to the root is reloaded, since a listed label can belong to a
          // project other than this one.
          for (CProjectEntity* p = project; p != nullptr; p = p->parent) (void)p->ReloadLabels();
        }
        (void)project->EnsureLoaded();
        load.fetched = project->GetLabels(&load.labels);
        for (CLabelEntity* label : load.labels) {
          // A throwaway element asks for the user name so that this lookup is made inside the
          // request, not first while the rows are being built.
          CFileHistoryElementLabel probe;
          probe.entity = label;
          (void)probe.GetUserName();
        }
        load.canBranch = project->CanBranchOnServer();
        return load;
      },
      done);
}

// --- enabling ----------------------------------------------------------------------------------------

bool CProjectShowHistoryDialog::IsIdle() const { return m_idle && !GuiEnvironment().Requests().IsBusy(); }

bool CProjectShowHistoryDialog::IsReady() const {
  CMainFrame* frame = Frame();
  // Rules test this first and rely on short-circuiting: once it holds, m_project and the frame are
  // not null.
  return IsIdle() && m_project != nullptr && frame != nullptr && frame->GetDataManager().IsLoggedIn();
}

CLabelEntity* CProjectShowHistoryDialog::OneLabel() const {
  const std::vector<CHistoryViewEntry*> rows = Selected();
  // Exactly one row must be selected and it must be a label. Two selected labels give null, as
  // does one row of another kind.
  return rows.size() == 1 ? LabelOf(rows.front()) : nullptr;
}

bool CProjectShowHistoryDialog::IsOwnLabel(const CLabelEntity* label) const {
  // Only the low byte of flag is tested, so a value of 0x100 counts as zero here. The project
  // comparison keeps out labels that belong to another project.
  return label != nullptr && m_project != nullptr && label->project == m_project && (label->flag & 0xFF) != 0;
}

bool CProjectShowHistoryDialog::CanGetLabel() const {
  const CLabelEntity* label = OneLabel();
  // A label of another project qualifies only if it is not older than this project's
  // validFromTime: with validFromTime 800, a label at 900 can be fetched and one at 500 cannot.
  // The project's own labels skip that test.
  return IsReady() && label != nullptr && m_project->HasWorkingFolder() &&
         (label->project == m_project || label->time >= m_project->validFromTime);
}

bool CProjectShowHistoryDialog::CanShowDifferences() const {
  const size_t count = Selected().size();
  // The count is tested before front() is called, which would be undefined on an empty selection.
  return IsReady() && (count == 1 || count == 2) && LabelOf(Selected().front()) != nullptr;
}

bool CProjectShowHistoryDialog::CanBranch() const {
  return IsReady() && OneLabel() != nullptr && m_project->databaseInterface != nullptr && m_project->IsWritable() &&
         m_canBranchOnServer && !m_project->HasBranchBaseAncestor();
}

bool CProjectShowHistoryDialog::CanDelete() const {
  if (!IsReady() || m_project->status != kProjectStatusActive) return false;
  const std::vector<CHistoryViewEntry*> rows = Selected();
  // One own label is enough to enable the command. With two own labels and one foreign label
  // selected, Delete takes the two and passes over the third.
  return std::any_of(rows.begin(), rows.end(),
                     [this](const CHistoryViewEntry* row) { return IsOwnLabel(LabelOf(row)); });
}

bool CProjectShowHistoryDialog::CanShowLabelInformation() const { return IsReady() && OneLabel() != nullptr; }

// --- Get Label ------------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::GetLabel() {
  if (!CanGetLabel()) return;
  CLabelEntity* label = OneLabel();
  CMainFrame* frame = Frame();
  CClientDataManager* manager = &frame->GetDataManager();
  CProjectLabelDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProject(m_project);
  dialog.SetCaptionId(CProjectLabelDialog::kCaptionGetLabel);
  dialog.SetPromptId(CProjectLabelDialog::kPromptGetLabel);
  // Busy starts before the modal dialog, so the commands are off and closeEvent is refused while
  // it is open. Each way out of this method has to end the busy state again.
  SetBusy(true);
  const bool chosen = GuiEnvironment().Prompts().RunDialog(dialog) == kIdOk;
  const CCoreString target = dialog.GetTargetFolder();
  // An empty target folder is treated like a cancelled dialog.
  bool go = chosen && !target.IsEmpty();
  if (go) {
    const QString folder = QDir::cleanPath(ToQString(target));
    const bool exists = QDir(folder).exists();
    // An existing folder asks about replacing, with the warning style and No as default. A missing
    // one asks about creating it.
    const QString question = ClientFormat(exists ? kStringReplaceFolder : kStringCreateFolder, {folder});
    go = frame->ShowMessage(this, FromQString(question, false), exists ? kTypeYesNoWarningNo : kTypeYesNoQuestion) !=
         kIdNo;
  }
  if (!go) {
    (void)manager->ResetNameResolutionTime(m_project);
    SetBusy(false);
    return;
  }
  // Shared by both lambdas below, which keeps the object alive behind the raw pointer passed to
  // BeginProgress and GetFilesAtLabel.
  auto event = std::make_shared<CProgressIndicatorEvent>();
  event->SetOwnerView(m_view);
  (void)m_view->BeginProgress(kStringGetProjectLabel, event.get(), this);
  m_view->SetProgressText(kStringProcessingFileOf);
  CProjectEntity* project = m_project;
  CProjectView* view = m_view;
  // The count follows the get's own rule: a project's own label dates a
  // moved project from its creation (the copied flag does not).
  const bool useCreationTime = project->ownLabelFlag != 0 && label->project == project;
  QPointer<CProjectShowHistoryDialog> self(this);
  RunWhenIdle<int32_t>(
      this,
      [project, manager, label, target, event, view, useCreationTime] {
        (void)manager->SetNameResolutionTimeToLabel(label, project);
        // The target folder replaces the working folder only for this get. It is restored only if
        // the override succeeded, so that no other setting is undone.
        const bool overridden = project->OverrideWorkingFolder(target);
        // Count and get receive the same useCreationTime, so that the progress range fits the
        // files actually fetched.
        view->SetProgressRange(project->CountFilesAt(label->time, useCreationTime));
        const int32_t result = project->GetFilesAtLabel(label, event.get(), useCreationTime, false);
        if (overridden) (void)project->RestoreWorkingFolder();
        (void)manager->ResetNameResolutionTime(project);
        return result;
      },
      [self, event, view, frame](int32_t result) {
        (void)view->EndProgress();
        // The progress belongs to the view and is ended above even if this window is gone.
        // Everything after this line needs the window.
        if (self == nullptr) return;
        // Results 0 and 1 pass silently. A result of -1 or 2 brings up an error, unless the user
        // cancelled.
        if ((result < 0 || result > 1) && !event->IsCancelled()) {
          const int32_t id =
              result == CProjectEntity::kGetProjectGone ? kStringGetLabelProjectGone : kStringGetLabelFailed;
          (void)frame->ShowMessage(self, FromQString(ClientFormat(id, {Name(self->m_project->name)}), false),
                                   kMbIconError);
        }
        self->m_gotLabel = true;
        self->SetBusy(false);
      });
}

// --- Show Differences --------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::ShowDifferences() {
  if (!CanShowDifferences()) return;
  const std::vector<CHistoryViewEntry*> rows = Selected();
  const CLabelEntity* first = LabelOf(rows.front());
  // With one row selected, second stays null and CompareLabels gets the first label alone.
  const CLabelEntity* second = rows.size() == 2 ? LabelOf(rows.back()) : nullptr;
  (void)Frame()->CompareLabels(this, m_project, first, second);
}

// --- Branch --------------------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::Branch() {
  if (!CanBranch()) return;
  CLabelEntity* label = OneLabel();
  CMainFrame* frame = Frame();
  CBranchDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(m_view);
  dialog.SetSourceProject(m_project);
  dialog.SetLabel(label);
  SetBusy(true);
  const bool chosen = GuiEnvironment().Prompts().RunDialog(dialog) == kIdOk;
  const CCoreString name = dialog.GetBranchName();
  // A branch needs a name, so OK with an empty one ends like a cancel, before anything has been
  // touched.
  if (!chosen || name.IsEmpty()) {
    SetBusy(false);
    return;
  }
  CClientDataManager* manager = &frame->GetDataManager();
  // Held by shared_ptr because the request runs after this method may have returned, and the
  // copied lambda must still reach the same object.
  auto parameters = std::make_shared<CCreateBranchParameters>();
  parameters->sourceProject = m_project;
  parameters->parentProject = dialog.GetParentProject();
  parameters->branchLabel = label;
  parameters->name = name;
  parameters->description = dialog.GetDescription();
  parameters->labelName = FromQString(ClientFormat(kStringBranchFromLabelLabel, {Name(name)}), false);
  parameters->labelComment = FromQString(ClientFormat(kStringBranchFromLabelComment, {Name(name)}), false);
  const int32_t kind = dialog.GetBranchType();
  CProjectEntity* project = m_project;
  auto work = [manager, parameters, kind, project, name] {
    CBranchOutcome outcome;
    CProjectEntity* target = parameters->parentProject;
    // A null target means that the branch becomes a root project. The database name then stands in
    // for the parent in the name-taken message.
    outcome.targetName = Name(target != nullptr ? target->name : manager->GetDatabaseName());
    if (target != nullptr) (void)target->EnsureLoaded();
    // The name is looked up where the branch would be created: among the target's subprojects, or
    // among the root projects. A match ends the work before the manager is asked to create
    // anything.
    if ((target != nullptr ? target->FindSubprojectByName(name) : manager->FindRootProjectByName(name, false)) !=
        nullptr) {
      outcome.result = kNameTaken;
      return outcome;
    }
    parameters->userId = manager->GetUserId();
    // Any type other than maintenance and feature is created as an unmanaged branch.
    outcome.result = kind == kProjectTypeMaintenance ? manager->CreateMaintenanceBranch(parameters.get())
                     : kind == kProjectTypeFeature   ? manager->CreateFeatureBranch(parameters.get())
                                                     : manager->CreateUnmanagedBranch(parameters.get());
    if (outcome.result == 0) {
      outcome.created =
          target != nullptr ? target->FindSubprojectByName(name) : manager->FindRootProjectByName(name, false);
      // Both the source and the parent have cached state that the new branch changes. The parent
      // is null for a root branch and is skipped.
      for (CProjectEntity* changed : {project, target}) {
        if (changed == nullptr) continue;
        changed->ReleaseAccumulationData();
        (void)changed->RefreshBranchStateFlags();
      }
    }
    return outcome;
  };
  QPointer<CProjectShowHistoryDialog> self(this);
  CProjectView* view = m_view;
  auto done = [self, frame, view, name](CBranchOutcome outcome) {
    if (self == nullptr) return;
    // Nothing was created, so m_branched stays as it was. The rows were removed before the request
    // started and have to be loaded again.
    if (outcome.result == kNameTaken) {
      (void)frame->ShowMessage(
          self, FromQString(ClientFormat(kStringNameExistsIn, {Name(name), outcome.targetName}), false), kMbIconError);
      self->SetBusy(false);
      self->LoadLabels(false);
      return;
    }
    self->m_branched = true;
    bool close = false;
    if (outcome.result == 0) {
      // The window closes only when the new project was found and the view could select it. In the
      // other cases it stays open and refills its emptied list.
      if (outcome.created != nullptr && view->SelectProject(outcome.created)) {
        if (CProjectTreeControlEntry* entry = view->FindTreeItem(outcome.created)) {
          entry->GetItemHandle()->setExpanded(true);
        }
        close = true;
      }
    } else {
      // A result of 1 is reported as missing rights, and any other nonzero result as a general
      // failure.
      const int32_t id = outcome.result == 1 ? kStringBranchNoRights : kStringBranchFailed;
      (void)frame->ShowMessage(self, FromQString(ClientFormat(id, {Name(self->m_project->name)}), false), kMbIconError);
    }
    self->SetBusy(false);
    if (close) {
      self->CloseWindow();
    } else {
      self->LoadLabels(false);
    }
  };
  // The creation fetches the project's labels again, which frees the ones
  // the rows point at: the list is emptied first and filled again after.
  EmptyList();
  RunWhenIdle<CBranchOutcome>(this, work, done);
}

// --- Delete ----------------------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::Delete() {
  if (!CanDelete()) return;
  // The own labels of the selection in display order, by their elements:
  // a deleted label is freed, its element is not.
  std::vector<std::pair<CFileHistoryElement*, int64_t>> chosen;
  const CLabelEntity* last = nullptr;
  for (CHistoryViewEntry* row : Selected()) {
    CLabelEntity* label = LabelOf(row);
    if (!IsOwnLabel(label)) continue;
    // The id is copied now because the label cannot be asked for it once it is freed. The element
    // pointer later leads back to the row.
    chosen.emplace_back(row->element, label->GetEntityId());
    last = label;
  }
  if (chosen.empty()) return;
  CMainFrame* frame = Frame();
  SetBusy(true);
  const QString question =
      chosen.size() == 1 ? ClientFormat(kStringDeleteLabel, {Name(last->name)}) : ClientFormat(kStringDeleteLabels, {});
  // Anything but an explicit Yes, including a dismissed prompt, leaves the labels alone.
  if (frame->ShowMessage(this, FromQString(question, false), kTypeYesNoWarningNo) != kIdYes) {
    SetBusy(false);
    return;
  }
  CProjectEntity* project = m_project;
  std::vector<int64_t> ids;
  for (const auto& [element, id] : chosen) ids.push_back(id);
  CClientDataManager* manager = &frame->GetDataManager();
  QPointer<CProjectShowHistoryDialog> self(this);
  auto done = [self, frame, chosen](size_t deleted) {
    if (self == nullptr) return;
    // The work stops at the first failure, so deleted counts a prefix of chosen. If the second of
    // three deletions fails, deleted is 1: only chosen[0] loses its row, and the error message
    // follows.
    for (size_t i = 0; i < deleted; ++i) {
      CFileHistoryElement* element = chosen[i].first;
      // The label is already freed, so the element drops its pointer before the list is touched
      // again.
      element->entity = nullptr;
      for (int32_t row = 0; row < self->m_list.GetRowCount(); ++row) {
        CHistoryViewEntry* entry = self->m_list.GetHistoryEntry(row);
        // Rows are found by element and not by a remembered index, because each removal shifts the
        // rows below it.
        if (entry != nullptr && entry->element == element) {
          (void)self->m_list.RemoveEntryById(entry->m_id, true);
          break;
        }
      }
    }
    self->m_list.Redraw();
    self->SetBusy(false);
    if (deleted < chosen.size()) {
      (void)frame->ShowMessage(self, FromQString(ClientFormat(kStringDeleteLabelsFailed, {}), false), kMbIconError);
    }
    // Checked last, after any error message, since an empty list ends the window.
    if (self->m_list.GetRowCount() == 0) self->CloseWindow();
  };
  RunWhenIdle<size_t>(
      this,
      [project, ids, manager] {
        size_t deleted = 0;
        for (const int64_t id : ids) {
          int32_t result = 0;
          // The login is checked again before each label, as it can end in the middle of a long
          // run. Breaking off instead of skipping keeps the count usable as a prefix.
          if (!manager->IsLoggedIn() || !project->DeleteLabel(id, false, &result)) break;
          ++deleted;
        }
        return deleted;
      },
      done);
}

// --- Label Information ------------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::ShowLabelInformation() {
  if (!CanShowLabelInformation()) return;
  CLabelEntity* label = OneLabel();
  CLabelInfoDialog dialog(this);
  dialog.SetOwnerFrame(Frame());
  // Uses the label's project instead of m_project, because the selected label may belong to
  // another one.
  dialog.SetProject(label->project);
  dialog.SetView(m_view);
  dialog.SetLabel(label);
  SetBusy(true);
  // OK from this dialog means that something was changed, and any other result leaves the list as
  // it is.
  const bool changed = GuiEnvironment().Prompts().RunDialog(dialog) == kIdOk;
  SetBusy(false);
  if (!changed) return;
  // Emptied first, so that no row points at a label the reload frees.
  EmptyList();
  LoadLabels(true);
}

// --- the list's hooks ---------------------------------------------------------------------------------------------

void CProjectShowHistoryDialog::OnListDeleteKey() {
  CCommandTable* table = GetCommandTarget();
  // Asks the table for the state, so the key obeys the same rule as the toolbar button and the
  // menu item.
  if (table != nullptr && table->StateOf(kCommandDelete).enabled) (void)table->Execute(kCommandDelete);
}

void CProjectShowHistoryDialog::OnListDoubleClick() {
  CCommandTable* table = GetCommandTarget();
  if (table != nullptr && table->StateOf(kCommandLabelInformation).enabled) {
    (void)table->Execute(kCommandLabelInformation);
  }
}

void CProjectShowHistoryDialog::OnListContextMenu() {
  if (Frame() == nullptr) return;
  // The states are refreshed before the menu opens, so its items match the current selection.
  UpdateCommands();
  const QPoint at = GuiEnvironment().Cursor().Pos();
  (void)Frame()->TrackPopupMenu(kMenu, kPopup, at.x(), at.y(), this, this, kTrackRightButton);
}

bool CProjectShowHistoryDialog::OnListCtrlKey(int key) {
  int command = 0;
  if (key == Qt::Key_B) command = kCommandBranch;
  if (key == Qt::Key_D) command = kCommandShowDifferences;
  if (key == Qt::Key_G) command = kCommandGetLabel;
  if (key == Qt::Key_I) command = kCommandLabelInformation;
  CCommandTable* table = GetCommandTarget();
  // A disabled command returns false like an unknown key, which leaves the key to the caller.
  if (command == 0 || table == nullptr || !table->StateOf(command).enabled) return false;
  return table->Execute(command);
}

// --- layout and closing --------------------------------------------------------------------------------------------

bool CProjectShowHistoryDialog::HandleDialogKey(QWidget* target, QKeyEvent& key) {
  // Enter never closes the window.
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) return true;
  return CClientResizableDialog::HandleDialogKey(target, key);
}

void CProjectShowHistoryDialog::OnResized() { LayoutList(); }

void CProjectShowHistoryDialog::LayoutList() {
  // The host is created in OnInitDialog, and a resize can arrive before that.
  if (m_listHost == nullptr) return;
  const CPixelRect layout = GetLayoutRect();
  // The gap is taken off on both sides. In a very small window the difference would be negative,
  // so it is clamped to 0.
  m_listHost->setGeometry(layout.left + kEdgeGap, layout.top + kEdgeGap, std::max(0, layout.Width() - 2 * kEdgeGap),
                          std::max(0, layout.Height() - 2 * kEdgeGap));
  m_list.setGeometry(0, 0, m_listHost->width(), m_listHost->height());
}

void CProjectShowHistoryDialog::SaveWindowPlacement() {
  COptions* options = GetOptions();
  // Without a project the window was never set up, so its geometry is not worth storing over the
  // last one.
  if (options == nullptr || m_project == nullptr) return;
  const QRect rect = geometry();
  (void)options->SetWindowPosition(kOptionPosition, rect.x(), rect.y(), rect.width(), rect.height());
}

void CProjectShowHistoryDialog::CloseWindow() {
  // The toolbar exists only when there was a project at startup, so its layout is saved under the
  // same condition.
  if (m_project != nullptr) (void)SaveToolBarLayout(kToolBarLayoutKey, kStringProjectHistoryToolBar);
  AcceptAndClose();
}

void CProjectShowHistoryDialog::closeEvent(QCloseEvent* event) {
  // Qt's own closing is refused so that the toolbar layout is saved on the way out. While work is
  // pending the request is dropped, and the user has to close again afterwards.
  event->ignore();
  if (m_idle) CloseWindow();
}
