/*
 * Lists the files of the project chosen in the project view, below a band naming its working
 * folder, and runs the file commands on the selected rows. The project view's signals set
 * m_project and fill or empty the list. AddCommands ties each command to a handler and to RuleOf,
 * which enables it from the selection, the project's rights and the files' check-out state.
 * Handlers leave the work to the list control, a dialog or a request. Many of them finish in
 * AfterCommand, which fetches the tree's totals again before refreshing the tree. Work on entities
 * that may take long runs on the request thread, widgets are touched in the completions.
 */
#include "client/browser/FileView.h"

#include <QAction>
#include <QFileInfo>
#include <QResizeEvent>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientTaskPanelControlBase.h"
#include "client/app/MainFrame.h"
#include "client/app/RenameDialogs.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/FileListControlEntry.h"
#include "client/browser/FileListStrings.h"
#include "client/browser/FilePropertiesDialog.h"
#include "client/browser/FileShowHistoryDialog.h"
#include "client/browser/FileViewCurrentFolderWindow.h"
#include "client/browser/ProjectView.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kStringWorkingFolder = 8347;
constexpr int32_t kStringNoWorkingFolder = 8342;
constexpr int32_t kStringCheckOutModifiedQuestion = 8267;

// The totals the tree images read, fetched again for project and its
// ancestors. On the request thread.
void RefetchTotals(CProjectEntity* project) {
  if (project == nullptr) return;
  // Called on the given project alone, before the walk. The loop then goes up through parent, so
  // for a project two levels below the root it asks three times.
  project->ReleaseAccumulationData();
  for (CProjectEntity* p = project; p != nullptr; p = p->parent) (void)p->GetTotalCheckedOutByAllUsers();
}

// The holders' names into the data manager's cache, so that the rows'
// refresh sends nothing. On the request thread.
void FetchHolderNames(CDataManager* manager, const std::vector<CFileEntity*>& files) {
  for (const CFileEntity* file : files) {
    // A file that is not checked out has no holder to look up, and without a manager the loop does
    // nothing.
    if (manager != nullptr && file->checkedOut != 0) (void)manager->GetUserDisplayName(file->holderId);
  }
}

}  // namespace

CFileView::CFileView() {
  setObjectName(QStringLiteral("CFileView"));
  // AddCommands takes its captions from BrowserCaption, so the strings are registered before it
  // runs.
  RegisterBrowserStrings();
  AddCommands();
}

CFileView::~CFileView() {
  // With the band gone, the SetFolderText call inside Clear finds a null pointer and returns, so
  // no text is sent to a window that is being torn down.
  m_band.reset();
  Clear();
}


// --- set-up ---------------------------------------------------------------------------------

bool CFileView::Initialize() {
  m_band = std::make_unique<CFileViewCurrentFolderWindow>(this);
  m_band->SetText(QString());
  m_band->show();
  m_list.SetMainFrame(GetFrame());
  m_list.SetOwnerWindow(this);
  m_list.SetOwnerNotify(this);
  m_list.SetOwnerFlag(0);
  m_list.SetMenuIndex(CFileListControl::kFilePopup);
  // A repeated Initialize makes a new band but keeps the existing list and its host.
  if (m_listHost == nullptr) {
    // The list follows its host's size; the host keeps it below the band.
    m_listHost = new QWidget(this);
    (void)m_list.CreateInParentDefault(m_listHost);
    m_listHost->show();
  }
  m_list.RefreshDisplay();
  // m_connected keeps a repeated call from connecting twice, which would load the files twice for
  // one change of project. If there is no project view yet, the flag stays false and a later call
  // can still connect.
  if (CProjectView* projects = ProjectView(); projects != nullptr && !m_connected) {
    m_connected = true;
    connect(projects, &CProjectView::fileProjectChanged, this, [this](CProjectEntity* project) {
      // Set before LoadFiles, which takes no argument and reads the project from this member.
      m_project = project;
      if (project == nullptr) {
        Clear();
      } else {
        (void)LoadFiles();
      }
    });
    connect(projects, &CProjectView::fileToSelect, this, [this](CFileEntity* file) { (void)SelectFile(file); });
  }
  LayOut();
  return true;
}

void CFileView::resizeEvent(QResizeEvent* event) {
  CBaseView::resizeEvent(event);
  LayOut();
}

// Puts the band at the top and gives the list the rest. Without a band the list starts at 0; in a
// view lower than the band its height is held at 0 instead of turning negative.
void CFileView::LayOut() {
  const int bandHeight = m_band != nullptr ? kBandHeight : 0;
  if (m_band != nullptr) m_band->setGeometry(0, 0, width(), kBandHeight);
  if (m_listHost != nullptr) {
    m_listHost->setGeometry(0, bandHeight, width(), std::max(0, height() - bandHeight));
    (void)m_list.FitToParent();
  }
}

// The cast gives null when there is no project view or it is of another type, so callers test the
// result.
CProjectView* CFileView::ProjectView() const { return dynamic_cast<CProjectView*>(GetProjectView()); }

// --- contents ---------------------------------------------------------------------------------

QString CFileView::FolderText(const CProjectEntity* project) {
  // A null project and one without a working folder read the same: the "no folder" text takes the
  // folder's place in the format.
  const QString folder = project != nullptr && project->HasWorkingFolder()
                             ? ToQString(project->effectiveWorkingFolder)
                             : BrowserQText(kStringNoWorkingFolder);
  return BrowserFormat(kStringWorkingFolder, {folder});
}

bool CFileView::LoadFiles() {
  SetBusy(true);
  // Painting is off while the rows are cleared and added, so the half-filled list is not drawn.
  // Both this and the busy state are undone below on the single way out.
  setUpdatesEnabled(false);
  ClearRows();
  bool added = false;
  if (GetFrame() != nullptr && m_project != nullptr) {
    (void)m_project->CheckWorkingFolderExists();
    (void)SetFolderText(FolderText(m_project));
    for (const auto& file : m_project->GetFiles()) {
      // Deleted files get no row. The return value becomes true with the first row added, so an
      // empty project, or one with nothing but deleted files, gives false.
      if (file->deleted == 0 && m_list.AddFileEntry(file.get())) added = true;
    }
    (void)m_list.RebuildRows();
  }
  setUpdatesEnabled(true);
  LayOut();
  m_list.RefreshDisplay();
  update();
  SetBusy(false);
  return added;
}

void CFileView::Clear() {
  // The frame clears the view before the entities go (log-out, refresh):
  // the project is not kept either.
  m_project = nullptr;
  ClearRows();
}

// Unlike Clear, this leaves m_project alone, because LoadFiles empties the rows and then reads the
// files of that same project.
void CFileView::ClearRows() {
  (void)m_list.ResetContents();
  (void)SetFolderText(QString());
  m_list.Redraw();
}

bool CFileView::RefreshStates() {
  if (m_project != nullptr) (void)m_project->CheckWorkingFolderExists();
  return m_list.RefreshAllEntries();
}

void CFileView::ResetList() { m_list.ResetView(); }

bool CFileView::SetFolderText(const QString& text) {
  if (m_band == nullptr) return false;
  m_band->SetText(text);
  return true;
}

bool CFileView::SelectFile(const CFileEntity* file) {
  // The list is asked last, so its selection changes just when both pointers are set. False also
  // means that the list did not select the file.
  if (file == nullptr || m_project == nullptr || !m_list.SelectFile(file)) return false;
  if (CClientTaskPanelControlBase* pane = GetHostingPane()) (void)pane->SetFileSideActive();
  // The rules depend on the selection, so the commands are evaluated again after it has changed.
  Commands().UpdateAll();
  return true;
}

void CFileView::OnFileSideFocused(int32_t /*row*/) {
  if (CClientTaskPanelControlBase* pane = GetHostingPane()) (void)pane->SetFileSideActive();
}

// --- rules ---------------------------------------------------------------------------------------

bool CFileView::HasFullAccess() const { return m_project != nullptr && m_project->HasFullAccess(); }

// Access rights 0 and 1 pass and others are refused: a right of 2 gives false whatever the
// project's status. A missing view also gives false, since the workspace rule cannot be asked
// without it.
bool CFileView::IsProjectWritable(const CProjectEntity* project, const CProjectView* view) {
  if (project == nullptr || view == nullptr) return false;
  const int32_t right = project->GetEffectiveAccessRight();
  return (right == 0 || right == 1) && project->status != kProjectStatusMergeInProgress &&
         project->status != kProjectStatusCommittedFeature && view->IsAllowedByWorkspaceRule(project);
}

bool CFileView::IsProjectWritable() const { return IsProjectWritable(m_project, ProjectView()); }

// Works out afresh from the current selection whether a command is enabled; nothing is remembered
// between calls, and an id without a case stays disabled. The handlers check their pointers again
// themselves.
CCommandState CFileView::RuleOf(int id) const {
  const bool frame = AreFrameCommandsEnabled();
  const std::vector<CFileListControlEntry*> rows = m_list.GetSelectedFileEntries();
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  const bool selection = !files.empty();
  // Demands exactly one selected row and at least one file, so cases that test single first may
  // use files.front().
  const bool single = rows.size() == 1 && selection;
  const bool folder = m_project != nullptr && m_project->HasWorkingFolder();
  // False for an empty selection. The negated uses would then be true, which is why Delete and
  // Move test selection as well.
  const auto any = [&files](auto test) {
    for (const CFileEntity* file : files) {
      if (test(*file)) return true;
    }
    return false;
  };
  bool enabled = false;
  switch (id) {
    case kCommandGetLatest:
      enabled = frame && m_project != nullptr && selection && folder && m_list.CanGetLatestVersion();
      break;
    case kCommandCheckOut:
      // One suitable file is enough. With three files selected and two of them checked out, the
      // command is enabled for the sake of the third; Check In and Undo Check Out follow the same
      // pattern.
      enabled = frame && IsProjectWritable() && selection && any([](const CFileEntity& f) { return f.checkedOut == 0; });
      break;
    case kCommandCheckOutModified: {
      bool renegade = false;
      // Goes by the state the rows show, not by the files, and one row in that state is enough.
      for (const CFileListControlEntry* row : rows) {
        renegade = renegade || row->GetState() == CFileListControlEntry::kStateRenegade;
      }
      enabled = frame && IsProjectWritable() && folder && renegade;
      break;
    }
    case kCommandCheckIn:
      enabled = frame && IsProjectWritable() && selection && any([](const CFileEntity& f) {
                  return f.IsCheckedOutByCurrentUser() && !f.GetWorkingFilePath().IsEmpty();
                });
      break;
    case kCommandUndoCheckOut:
      enabled = frame && IsProjectWritable() && selection &&
                any([](const CFileEntity& f) { return f.IsCheckedOutByCurrentUser(); });
      break;
    case kCommandDelete:
      // A single file held by another user blocks the whole selection, while files held by the
      // current user do not.
      enabled = frame && selection && HasFullAccess() && IsProjectWritable() &&
                !any([](const CFileEntity& f) { return f.checkedOut != 0 && !f.IsCheckedOutByCurrentUser(); });
      break;
    case kCommandRename:
      // single has to stand before files.front(), which must not be called on an empty vector.
      enabled = frame && single && HasFullAccess() && IsProjectWritable() && files.front()->checkedOut == 0;
      break;
    case kCommandMove:
      // Stricter than Delete: a file checked out by the current user blocks the move too.
      enabled = selection && HasFullAccess() && m_project != nullptr && !m_project->IsMergeInProgress() &&
                !any([](const CFileEntity& f) { return f.checkedOut != 0; });
      break;
    case kCommandHistory:
    case kCommandProperties:
      enabled = frame && m_project != nullptr && single;
      break;
    case kCommandLocalDifferences:
      enabled = frame && m_list.CanShowLocalDifferences();
      break;
    case kCommandViewFile:
      enabled = frame && m_project != nullptr && selection &&
                any([](const CFileEntity& f) { return f.IsTextByExtension(); });
      break;
    case kCommandEditFile:
      enabled = frame && m_project != nullptr && selection && any([](const CFileEntity& f) { return f.CanEditAsText(); });
      break;
    case kCommandHelp:
      enabled = true;
      break;
    default:
      break;
  }
  return {enabled, false};
}

void CFileView::AddCommands() {
  struct CEntry {
    int id;
    void (CFileView::*handler)();
  };
  const CEntry entries[] = {
      {kCommandGetLatest, &CFileView::OnGetLatestVersion},
      {kCommandCheckOut, &CFileView::OnCheckOut},
      {kCommandCheckOutModified, &CFileView::OnCheckOutAllModified},
      {kCommandCheckIn, &CFileView::OnCheckIn},
      {kCommandUndoCheckOut, &CFileView::OnUndoCheckOut},
      {kCommandDelete, &CFileView::OnDelete},
      {kCommandRename, &CFileView::OnRename},
      {kCommandMove, &CFileView::OnMove},
      {kCommandHistory, &CFileView::OnShowHistory},
      {kCommandLocalDifferences, &CFileView::OnShowLocalDifferences},
      {kCommandViewFile, &CFileView::OnViewFile},
      {kCommandEditFile, &CFileView::OnEditFile},
      {kCommandProperties, &CFileView::OnProperties},
  };
  for (const CEntry& entry : entries) {
    // The table goes away when this function returns, so the lambdas hold copies of the id and the
    // handler, not references to the entry.
    const int id = entry.id;
    QAction* action = Commands().Add(id, [this, handler = entry.handler] { (this->*handler)(); },
                                     [this, id] { return RuleOf(id); });
    action->setText(BrowserCaption(id));
  }
  // Stands outside the table because it forwards to the frame and has no member handler; it is
  // added without a rule.
  Commands().Add(kCommandHelp, [this] {
    if (GetFrame() != nullptr) (void)GetFrame()->ShowHelp();
  });
}

// --- after the commands -------------------------------------------------------------------------

int CFileView::Report(int32_t id, const QString& name, uint32_t type) {
  if (GetFrame() == nullptr) return 0;
  QString text = ToQString(ClientText(id));
  if (text.isEmpty()) text = BrowserQText(id);
  text.replace(QStringLiteral("%s"), name);
  return GetFrame()->ShowMessage(this, FromQString(text, false), type);
}

void CFileView::AfterCommand() {
  // Taken now, so that the totals belong to the project the command worked on even if the view has
  // moved to another by the time the request runs.
  CProjectEntity* project = m_project;
  // The view may be destroyed while the work waits or runs. The guarded pointer turns null then,
  // and each later step tests it before touching the view.
  QPointer<CFileView> self(this);
  GuiEnvironment().Requests().WhenIdle(this, [self, project] {
    if (self == nullptr) return;
    (void)GuiEnvironment().Requests().Run<bool>(
        self,
        [project] {
          // The tree is refreshed in the completion, after this, so that its images can read
          // totals already fetched.
          RefetchTotals(project);
          return true;
        },
        [self](bool) {
          if (self == nullptr) return;
          (void)self->RefreshProjectTreeState();
          if (CProjectView* projects = self->ProjectView()) (void)projects->SaveFileVersionCache();
        });
  });
}

// Wraps AfterCommand for the list's commands. The flag is ignored, so the refresh follows even
// when a command changed nothing.
CFileListControl::Done CFileView::AfterCommandDone() {
  QPointer<CFileView> self(this);
  return [self](bool /*changed*/) {
    if (self != nullptr) self->AfterCommand();
  };
}

// --- the commands ---------------------------------------------------------------------------------

void CFileView::OnGetLatestVersion() {
  if (GetFrame() == nullptr || m_project == nullptr) return;
  (void)m_list.GetLatestVersion(AfterCommandDone());
}

void CFileView::OnCheckOut() {
  if (GetFrame() == nullptr || m_project == nullptr) return;
  // Checking out needs a working folder. The project view reports its absence, and the frame does
  // so when there is no project view.
  if (!m_project->HasWorkingFolder()) {
    if (CProjectView* projects = ProjectView()) {
      projects->ReportNoWorkingFolder();
    } else {
      (void)GetFrame()->ShowMessage(this, BrowserText(kStringNoWorkingFolderForCheckOut), kMbIconError);
    }
    return;
  }
  (void)m_list.CheckOut(AfterCommandDone());
}

void CFileView::OnCheckOutAllModified() {
  CMainFrame* frame = GetFrame();
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (frame == nullptr || m_project == nullptr) return;
  const CCoreString folder = m_project->effectiveWorkingFolder;
  // A folder that is not there cannot hold modified copies either.
  if (!frame->ValidateFolder(folder, false) || !QFileInfo(ToQString(folder)).isDir()) {
    (void)Report(IsUncPath(folder) ? kStringCheckOutShareMissing : kStringCheckOutDriveMissing, ToQString(folder),
                 kMbIconError);
    m_list.RefreshDisplay();
    AfterCommand();
    return;
  }
  if (Report(kStringCheckOutModifiedQuestion, QString(), kMbYesNo | kMbIconWarning) != kIdYes) {
    m_list.RefreshDisplay();
    AfterCommand();
    return;
  }
  // Carries the result from the request thread to the completion: the files to refresh and at most
  // one failure, where 0 means none.
  struct COutcome {
    std::vector<CFileEntity*> changed;
    int32_t failure = 0;
    CCoreString failedName;
  };
  CDataManager* manager = GetDataManager();
  SetBusy(true);
  QPointer<CFileView> self(this);
  const bool started = GuiEnvironment().Requests().Run<COutcome>(
      this,
      [files, manager] {
        COutcome outcome;
        for (CFileEntity* file : files) {
          // The command is enabled by one modified row, so the selection may hold files that do
          // not qualify; they are passed over without a message.
          if (file->project == nullptr || !file->project->HasWorkingFolder() || file->checkedOut != 0 ||
              !file->IsModifiedWithoutCheckOut()) {
            continue;
          }
          const int32_t result = file->CheckOut(false, true);
          // Both codes count as done. Another code ends the loop: if the second of three files
          // fails, the first stays checked out and is still refreshed, and the third is not tried.
          if (result == 0 || result == 3) {
            outcome.changed.push_back(file);
            continue;
          }
          // 5: another user deleted the file meanwhile; nothing was checked
          // out, so it does not count as done.
          outcome.failure = result == 5 ? kStringFileDeletedByOther : kStringCheckOutFailed;
          outcome.failedName = file->GetResolvedName();
          break;
        }
        // Has to run here, also after a failure, because the completion refreshes the rows of
        // these files on the GUI side.
        FetchHolderNames(manager, outcome.changed);
        return outcome;
      },
      [self](COutcome outcome) {
        if (self == nullptr) return;
        self->SetBusy(false);
        for (CFileEntity* file : outcome.changed) {
          // Looked up by file because the list may have been filled anew meanwhile; a file without
          // a row is skipped.
          if (CFileListControlEntry* row = self->m_list.FindFileEntry(file)) (void)row->Refresh();
        }
        if (outcome.failure != 0) (void)self->Report(outcome.failure, ToQString(outcome.failedName), kMbIconError);
        self->m_list.RefreshDisplay();
        self->AfterCommand();
      });
  // The completion, which normally ends the busy state, does not run if the request was not
  // started.
  if (!started) SetBusy(false);
}

void CFileView::OnCheckIn() {
  if (GetFrame() == nullptr || m_project == nullptr) return;
  (void)m_list.CheckIn(AfterCommandDone());
}

void CFileView::OnUndoCheckOut() {
  if (GetFrame() == nullptr || m_project == nullptr) return;
  (void)m_list.UndoCheckOut(AfterCommandDone());
}

void CFileView::OnDelete() {
  if (GetFrame() == nullptr || m_project == nullptr || !IsCurrentDatabaseAvailable()) return;
  QPointer<CFileView> self(this);
  (void)m_list.DeleteFiles([self](bool /*changed*/) {
    // Deleting refreshes the tree state directly, without the totals request of AfterCommand.
    if (self != nullptr) (void)self->RefreshProjectTreeState();
  });
}

void CFileView::OnRename() {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (frame == nullptr || manager == nullptr || files.empty() || files.front()->project == nullptr) return;
  CFileEntity* file = files.front();
  CProjectEntity* project = file->project;
  CRenameFileDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetFile(file);
  dialog.SetAssociationProject(project);
  // The database is checked again after the dialog, since the connection may have ended while it
  // was open.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) {
    (void)RefreshProjectTreeState();
    return;
  }
  // Surrounding blanks are dropped, so " a.txt " becomes "a.txt", and a name of nothing but blanks
  // ends below without a rename.
  const CCoreString name = FromQString(ToQString(dialog.GetNewName()).trimmed(), false);
  if (name.IsEmpty()) {
    (void)RefreshProjectTreeState();
    return;
  }
  CChangeSet* changeSet = dialog.GetChangeSet();
  QPointer<CFileView> self(this);
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this,
      [manager, project, file, name, changeSet] {
        // The change set has to be active while RenameFile runs. It is cleared afterwards whether
        // or not the rename succeeded, so that later work does not fall under it.
        if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
        const bool renamed = project->RenameFile(file, name);
        // The rename's record names the file from now on.
        if (renamed) (void)file->ReloadRenameRecords();
        (void)manager->ClearActiveChangeSet();
        project->ReleaseAccumulationData();
        (void)project->RefreshBranchStateFlags();
        RefetchTotals(project);
        return renamed;
      },
      [self, manager, file](bool renamed) {
        if (self == nullptr) return;
        (void)manager->ResetNameResolutionTime(nullptr);
        // The row's name changes just after a successful rename; selection, states and tree are
        // refreshed either way.
        if (CFileListControlEntry* row = renamed ? self->m_list.FindFileEntry(file) : nullptr) {
          (void)self->m_list.RefreshEntryName(row);
        }
        (void)self->SelectFile(file);
        (void)self->RefreshStates();
        if (CProjectView* projects = self->ProjectView()) projects->RefreshTreeImages();
        (void)self->RefreshProjectTreeState();
      });
  if (!started) (void)RefreshProjectTreeState();
}

void CFileView::OnMove() {
  CMainFrame* frame = GetFrame();
  CProjectView* projects = ProjectView();
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (frame == nullptr || m_project == nullptr || projects == nullptr || GetDataManager() == nullptr) return;
  if (files.empty()) {
    m_list.RefreshDisplay();
    return;
  }
  // Copied before the dialog runs, because the moved file is looked for by name in the target
  // project afterwards.
  const CCoreString name = files.front()->name;
  CMoveFileDialog dialog(projects, this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProject(m_project);
  // The dialog does the moving through this view's MoveFile, so the mover is set before it runs.
  dialog.SetFileMover(this);
  for (CFileEntity* file : files) dialog.AddFile(file);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  CProjectEntity* target = dialog.GetResultProject();
  if (IsCurrentDatabaseAvailable() && target != nullptr) {
    // After moving several files the view goes to the first of them, provided the target has a
    // file of that name.
    if (CFileEntity* moved = target->FindFileByName(name, true)) {
      (void)projects->GoToFile(moved);
    }
  }
  m_list.RefreshDisplay();
}

// Returns 3 itself when the manager or an argument is missing, otherwise the manager's own code.
int32_t CFileView::MoveFile(CFileEntity* file, CProjectEntity* target) {
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr || file == nullptr || target == nullptr) return 3;
  return manager->MoveFile(file, target);
}

void CFileView::OnShowHistory() {
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (GetFrame() == nullptr || m_project == nullptr || files.empty()) return;
  CFileShowHistoryDialog dialog(this);
  dialog.SetMainFrame(GetFrame());
  dialog.SetFile(files.front());
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  // A version fetched from the history can change the local state of the file, so the list is
  // loaded again; without one the rows stay as they are.
  if (IsCurrentDatabaseAvailable() && dialog.GotVersion()) (void)LoadFiles();
}

void CFileView::OnShowLocalDifferences() {
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (GetFrame() == nullptr || files.empty()) return;
  (void)GetFrame()->CompareWithLocalFile(nullptr, this, files.front());
}

void CFileView::OnViewFile() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || m_project == nullptr) return;
  // Taken once, so all the files viewed by one command share the same time.
  const QVFileTime now = GetCurrentUtcFileTime();
  // One request per file: each starts when the one before it ended.
  for (CFileEntity* file : m_list.GetSelectedFiles()) {
    // The command is enabled as soon as one selected file qualifies, so the others are left out
    // here.
    if (!file->IsTextByExtension()) continue;
    GuiEnvironment().Requests().WhenIdle(this, [frame, file, now] { (void)frame->ViewFileVersion(file, nullptr, now); });
  }
}

void CFileView::OnEditFile() {
  CMainFrame* frame = GetFrame();
  if (frame == nullptr || m_project == nullptr) return;
  for (CFileEntity* file : m_list.GetSelectedFiles()) {
    if (!file->CanEditAsText()) continue;
    // Queued like the viewing requests; frame and file are captured by value because the loop has
    // moved on when the lambda runs.
    GuiEnvironment().Requests().WhenIdle(this, [frame, file] { (void)frame->OpenFileInShell(file); });
  }
}

void CFileView::OnProperties() {
  const std::vector<CFileEntity*> files = m_list.GetSelectedFiles();
  if (GetFrame() == nullptr || m_project == nullptr || files.empty()) return;
  // The sheet needs its frame, manager and file before RunDialog, which returns once it is closed;
  // it then goes away with this function.
  CFilePropertiesDialog sheet(this);
  sheet.SetMainFrame(GetFrame());
  sheet.SetDataManager(GetDataManager());
  sheet.SetFile(files.front());
  (void)GuiEnvironment().Prompts().RunDialog(sheet);
}
