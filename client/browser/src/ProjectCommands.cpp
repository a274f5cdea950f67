// The project view's commands that move file contents between the
// repository and the working folders for a project tree: get latest, check
// out, check out all modified, check in, the two undos and go to the first
// checked-out file.
#include <QDir>
#include <memory>

#include "client/app/ClientDataManager.h"
#include "client/app/MainFrame.h"
#include "client/browser/AddNewDialog.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/CheckInDialog.h"
#include "client/browser/CheckoutProjectDialog.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/browser/ProjectLabelDialog.h"
#include "client/browser/ProjectView.h"
#include "client/data/ChangeSet.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Each id serves twice in AddTreeCommands: it registers the handler and it finds the caption
// through BrowserCaption. A changed number needs a caption under the same number.
constexpr int kCommandGetLatest = 6111;
constexpr int kCommandCheckOut = 6043;
constexpr int kCommandCheckOutModified = 6044;
constexpr int kCommandCheckIn = 6042;
constexpr int kCommandUndoCheckOut = 6200;
constexpr int kCommandUndoNotModified = 6201;
constexpr int kCommandFirstCheckedOut = 6113;

// Windows message box flags: 0x4 gives Yes and No, 0x20 the question and 0x30 the warning icon.
// 0x134 is 0x34 + 0x100, which makes the second button, No, the default; 0x30 alone has just OK.
constexpr uint32_t kBoxYesNoQuestion = 0x24;
constexpr uint32_t kBoxYesNoWarning = 0x34;
constexpr uint32_t kBoxYesNoWarningNo = 0x134;
constexpr uint32_t kBoxWarning = 0x30;

// The files the user holds without a local copy, here and below (loaded
// projects only).
void CollectHeldWithoutCopy(CProjectEntity* project, std::vector<CFileEntity*>& files) {
  // Without a working folder there is no place where a copy could be missing, so the project's own
  // files are skipped, but the projects below it are still visited.
  if (project->HasWorkingFolder()) {
    for (const auto& file : project->GetFiles()) {
      if (file->deleted == 0 && file->IsCheckedOutByCurrentUser() && !file->ExistsInWorkingFolder()) {
        // The projects keep ownership, so the list is good only as long as their files stay
        // loaded.
        files.push_back(file.get());
      }
    }
  }
  for (const auto& child : project->GetSubprojects()) {
    // A hidden project is left out together with all that lies below it.
    if (child->IsVisible()) CollectHeldWithoutCopy(child.get(), files);
  }
}

}  // namespace

// Two commands borrow a rule. Check Out All Modified uses the one of Check Out, and Undo Check Out
// Not Modified the one of Check In, which asks for a working folder; a change to either rule
// affects both of its commands.
void CProjectView::AddTreeCommands() {
  const auto add = [this](int id, std::function<void()> handler, CCommandTable::Rule rule) {
    QAction* action = Commands().Add(id, std::move(handler), std::move(rule));
    action->setText(BrowserCaption(id));
    action->setIconText(BrowserCaption(id));
  };
  add(kCommandGetLatest, [this] { OnGetLatestVersion(); }, [this] { return OnUpdateGetLatestVersion(); });
  add(kCommandCheckOut, [this] { OnCheckOut(); }, [this] { return OnUpdateCheckOut(); });
  add(kCommandCheckOutModified, [this] { OnCheckOutAllModified(); }, [this] { return OnUpdateCheckOut(); });
  add(kCommandCheckIn, [this] { OnCheckIn(); }, [this] { return OnUpdateCheckIn(); });
  add(kCommandUndoCheckOut, [this] { OnUndoCheckOut(); }, [this] { return OnUpdateUndoCheckOut(); });
  add(kCommandUndoNotModified, [this] { OnUndoCheckOutNotModified(); }, [this] { return OnUpdateCheckIn(); });
  add(kCommandFirstCheckedOut, [this] { OnGoToFirstCheckedOutFile(); },
      [this] { return OnUpdateGoToFirstCheckedOutFile(); });
}

// --- rules ------------------------------------------------------------------------------------

CCommandState CProjectView::OnUpdateGetLatestVersion() const {
  // Get latest only writes local files, so the rule asks for a working folder but not for the
  // right to modify the project.
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && project != nullptr && project->totals != nullptr &&
              project->HasWorkingFolder(),
          false};
}

CCommandState CProjectView::OnUpdateCheckOut() const {
  // At least one file has to be left to check out: with 10 files in the tree, 9 checked out by
  // anyone enable the command and 10 disable it. A missing working folder doesn't disable it,
  // because OnCheckOut reports that itself.
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && IsCurrentDatabaseAvailable() && project != nullptr &&
              project->totals != nullptr && CanModifySelectedProject(true) &&
              CheckedOutByAll(*project) < TreeFileCount(*project),
          false};
}

CCommandState CProjectView::OnUpdateCheckIn() const {
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && project != nullptr && project->totals != nullptr &&
              project->HasWorkingFolder() && CheckedOutByMe(*project) > 0 && CanModifySelectedProject(true),
          false};
}

CCommandState CProjectView::OnUpdateUndoCheckOut() const {
  // Unlike check-in, an undo needs no working folder; OnUndoCheckOut doesn't test for one either.
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && project != nullptr && project->totals != nullptr &&
              CheckedOutByMe(*project) > 0 && CanModifySelectedProject(true),
          false};
}

CCommandState CProjectView::OnUpdateGoToFirstCheckedOutFile() const {
  // Only moves the selection, so one check-out of the user's own is enough and no right to modify
  // is needed.
  const CProjectEntity* project = GetSelectedProject();
  return {AreFrameCommandsEnabled() && project != nullptr && project->totals != nullptr &&
              CheckedOutByMe(*project) > 0,
          false};
}

// --- shared steps ---------------------------------------------------------------------------

int CProjectView::Report(int32_t id, const QString& name, uint32_t type) {
  // The 0 given without a frame is neither Yes nor No. A caller that tests for != kIdYes stops on
  // it, one that tests for == kIdNo goes on.
  CMainFrame* frame = GetFrame();
  if (frame == nullptr) return 0;
  return frame->ShowMessage(this, FromQString(BrowserFormat(id, {name}), false), type);
}

// A check-out or check-in changes the counts of the projects above as well, so the count is asked
// for again up to the root: for A/B/C and C as the project, it is C, B, A. The commands call this
// inside their requests, before the completion redraws the tree.
void CProjectView::RefetchTotals(CProjectEntity* project) {
  if (project == nullptr) return;
  project->ReleaseAccumulationData();
  for (CProjectEntity* p = project; p != nullptr; p = p->parent) (void)p->GetTotalCheckedOutByAllUsers();
}

// Takes ids instead of a project because the operation can end with the project gone; the entry is
// looked up afresh and may be missing. The file view is told in both cases, since the files it
// shows may have changed.
void CProjectView::AfterTreeOperation(int64_t databaseId, int64_t projectId) {
  if (CProjectTreeControlEntry* entry = FindEntryById(databaseId, projectId)) {
    (void)m_tree->RefreshProjectState(entry->GetProject());
    (void)ShowSelectionInStatusBar();
  }
  emit fileProjectChanged(m_fileViewProject);
}

bool CProjectView::SaveFileVersionCache() {
  CClientDataManager* manager = GetDataManager();
  return manager != nullptr && manager->GetFileVersionCache().Save();
}

bool CProjectView::AddNewToSelectedProject(CChangeSet* changeSet, bool afterCheckIn) {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || project == nullptr || manager == nullptr || !project->HasWorkingFolder()) {
    (void)ShowSelectionInStatusBar();
    return false;
  }
  // Taken before the dialog runs. By the time it closes the database may be blocked, and the test
  // below then has the id at hand.
  const int64_t databaseId = project->GetDatabaseId();
  (void)frame->SaveSessionOptions();
  CAddNewDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(this);
  dialog.SetTargetProject(project);
  dialog.SetChangeSet(changeSet);
  dialog.SetAutoSearch(afterCheckIn);
  (void)GuiEnvironment().Prompts().RunDialog(dialog);
  const bool added = dialog.WasAddRun();
  // The project is refreshed only when an add ran and its database can still be used.
  if (added && IsCurrentDatabaseAvailable() && !manager->IsDatabaseBlocked(databaseId)) RefreshProject(project);
  (void)ShowSelectionInStatusBar();
  return added;
}

bool CProjectView::GoToFile(CFileEntity* file) {
  if (file == nullptr || file->project == nullptr) return false;
  // The file's project is selected first, because the file view can select a file only in the
  // project it is showing.
  if (file->project != m_fileViewProject) (void)SelectProject(file->project);
  emit fileToSelect(file);
  return true;
}

// --- Get Latest Version (6111) ----------------------------------------------------------------

void CProjectView::OnGetLatestVersion() {
  // Cleared here and again in the completion, so a value set during one run doesn't reach the
  // next.
  m_overwriteAll = false;
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || project == nullptr || manager == nullptr) return;
  (void)manager->ResetNameResolutionTime(project);
  if (!project->HasWorkingFolder()) return;
  CProjectLabelDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProject(project);
  dialog.SetCaptionId(CProjectLabelDialog::kCaptionGetLatest);
  dialog.SetPromptId(CProjectLabelDialog::kPromptGetLatest);
  // The connection can be lost while the dialog is open, so it is tested again after an OK. The
  // other commands do the same after their dialogs.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  const CCoreString target = dialog.GetTargetFolder();
  if (target.IsEmpty()) return;
  const QString targetText = ToQString(target);
  // A folder that doesn't exist needs the user's consent. No ends the command before any progress
  // is shown.
  if (!QDir(targetText).exists() &&
      Report(8378, QDir::cleanPath(targetText), kBoxYesNoWarning) == kIdNo) {
    return;
  }
  // Both lambdas below hold a share of the event. That keeps it alive while BeginProgress and
  // GetLatestVersion use the bare pointer, up to the end of the completion.
  auto event = std::make_shared<CProgressIndicatorEvent>();
  event->SetOwnerView(this);
  (void)BeginProgress(8645, event.get(), nullptr);
  SetProgressText(8644);
  const bool hiddenInside = ContainsHiddenProject(project);
  // Letter case is ignored, as it is in Windows paths: C:\Work and c:\work are the same folder and
  // cause no override.
  const bool overrideFolder = targetText.compare(ToQString(project->effectiveWorkingFolder), Qt::CaseInsensitive) != 0;
  // Copied now so that the completion need not touch the project, which may no longer exist by
  // then; the result kGetProjectGone is one such case.
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  const QString name = ToQString(project->name);
  Request<int32_t>(
      [this, project, manager, event, hiddenInside, overrideFolder, target] {
        // The project's own total includes files in hidden projects, which would leave the bar
        // short of its end. With 100 files, 30 of them hidden, the range has to be 70.
        SetProgressRange(hiddenInside ? static_cast<int32_t>(manager->CountProjectTreeFiles(project))
                                      : project->GetTotalFileCount());
        const bool overridden = overrideFolder && project->OverrideWorkingFolder(target);
        const int32_t result = project->GetLatestVersion(event.get(), false);
        // The chosen folder applies to this one call. It is taken back inside the request, before
        // the completion or another command can read the project's folder.
        if (overridden) (void)project->RestoreWorkingFolder();
        return result;
      },
      [this, event, databaseId, projectId, name](int32_t result) {
        // Finding nothing to write is a success too: all files were up to date. An error is shown
        // only for the other results, and not when the user cancelled.
        const bool written = result == CProjectEntity::kGetNothingWritten || result == CProjectEntity::kGetWritten;
        if (written) emit fileProjectChanged(m_fileViewProject);
        (void)SaveFileVersionCache();
        (void)EndProgress();
        if (!written && !event->IsCancelled()) {
          (void)Report(result == CProjectEntity::kGetProjectGone ? 8372 : 8373, name, kMbIconError);
        }
        m_overwriteAll = false;
        AfterTreeOperation(databaseId, projectId);
      });
}

// --- Check Out (6043) and Check Out All Modified (6044) --------------------------------------

void CProjectView::OnCheckOut() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || project == nullptr || manager == nullptr) return;
  if (!project->HasWorkingFolder()) {
    ReportNoWorkingFolder();
    return;
  }
  // Tested before the dialog opens, so that nobody fills in options for a folder that can't be
  // used.
  if (!frame->ValidateFolder(project->effectiveWorkingFolder, false)) {
    (void)Report(8667, ToQString(project->effectiveWorkingFolder), kMbIconError);
    return;
  }
  CCheckoutProjectDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProject(project);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) {
    (void)SaveFileVersionCache();
    return;
  }
  const CCoreString patterns = dialog.GetFilePattern();
  const QString name = ToQString(project->name);
  // The question is put only when a matching file was changed without a check-out. No is the
  // default button, and a no is acted on in the first completion below.
  const bool checkOut = !project->HasFilesModifiedWithoutCheckOut(patterns) ||
                        Report(8159, name, kBoxYesNoWarningNo) == kIdYes;
  const bool hiddenInside = ContainsHiddenProject(project);
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  // Whether any file shows counts hidden projects out: a request.
  Request<bool>(
      [project, manager, hiddenInside] {
        // The check-out takes two requests. This one only counts, and the second starts from its
        // completion, so no progress is shown for a tree without visible files.
        return hiddenInside ? manager->CountProjectTreeFiles(project) > 0 : project->GetTotalFileCount() > 0;
      },
      [this, project, manager, checkOut, hiddenInside, patterns, name, databaseId, projectId](bool visible) {
        if (!visible) {
          (void)Report(8156, name, kBoxWarning);
          (void)SaveFileVersionCache();
          return;
        }
        // The tree may have changed while the count ran. The entry is looked up by id again before
        // the project pointer is used any further.
        if (!checkOut || FindEntryById(databaseId, projectId) == nullptr) {
          (void)SaveFileVersionCache();
          return;
        }
        auto event = std::make_shared<CProgressIndicatorEvent>();
        event->SetOwnerView(this);
        (void)BeginProgress(8639, event.get(), nullptr);
        SetProgressText(8638);
        Request<bool>(
            [this, project, manager, event, hiddenInside, patterns] {
              // The range counts subprojects, so the project itself is taken off: 5 visible
              // projects give 4. The other branch asks for the number of subprojects directly.
              SetProgressRange(hiddenInside ? project->CountVisibleProjects() - 1
                                            : manager->GetTotalSubprojectCount(project->GetEntityId()));
              const bool done = project->CheckOutRecursive(patterns, event.get());
              // Done after a failure as well, because part of the tree may have been checked out
              // before it.
              RefetchTotals(project);
              return done;
            },
            [this, event, name, databaseId, projectId](bool done) {
              (void)EndProgress();
              if (!done) (void)Report(8665, name, kMbIconError);
              (void)RefreshFileViewStates();
              (void)SaveFileVersionCache();
              AfterTreeOperation(databaseId, projectId);
            });
      });
}

void CProjectView::OnCheckOutAllModified() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || project == nullptr || manager == nullptr) return;
  if (!project->HasWorkingFolder()) {
    ReportNoWorkingFolder();
    return;
  }
  if (!frame->ValidateFolder(project->effectiveWorkingFolder, false)) {
    (void)Report(8667, ToQString(project->effectiveWorkingFolder), kMbIconError);
    return;
  }
  const QString name = ToQString(project->name);
  if (Report(8664, name, kBoxYesNoQuestion) != kIdYes) return;
  auto event = std::make_shared<CProgressIndicatorEvent>();
  event->SetOwnerView(this);
  (void)BeginProgress(8637, event.get(), nullptr);
  SetProgressText(8636);
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<bool>(
      [this, project, manager, event] {
        SetProgressRange(manager->GetTotalSubprojectCount(project->GetEntityId()));
        // The tree operation answers whether nothing failed; whether
        // anything was there to check out is asked first.
        const bool found = project->HasFilesModifiedWithoutCheckOut(CCoreString("*"));
        // The search for modified files has to come before this call: files that are checked out
        // here no longer count as modified without a check-out, so a later search could find none
        // after a full success.
        const bool done = project->CheckOutModifiedRecursive(event.get());
        RefetchTotals(project);
        // Message 8663 therefore covers two cases: nothing was there to check out, or some
        // check-out failed.
        return found && done;
      },
      [this, event, name, databaseId, projectId](bool any) {
        (void)EndProgress();
        if (!any) (void)Report(8663, name, kMbIconError);
        (void)SaveFileVersionCache();
        AfterTreeOperation(databaseId, projectId);
      });
}

// --- Check In (6042) -----------------------------------------------------------------------------

void CProjectView::OnCheckIn() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || project == nullptr || manager == nullptr || CheckedOutByMe(*project) <= 0) return;
  const QString name = ToQString(project->name);
  // Kept for the request. Past the next line a true value also means that the user agreed to give
  // up those check-outs, because any other answer has returned.
  const bool undoMissing = project->HasMissingLocalFiles(true);
  if (undoMissing && Report(8155, name, kBoxYesNoWarningNo) != kIdYes) return;
  // A separate question from the one before; both can come up for one project, and each has to be
  // answered with Yes.
  if (project->HasUnreadableCheckedOutFiles() && Report(8154, name, kBoxYesNoWarningNo) != kIdYes) return;
  CCheckInDialog dialog(CCheckInDialog::kProjectTemplate, this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProject(project);
  dialog.SetCaptionId(CCheckInDialog::kCaptionProject);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  const CCoreString comment = dialog.GetComment();
  CChangeSet* changeSet = dialog.GetChangeSet();
  const bool addNew = dialog.GetAddNewAfterCheckIn();
  const bool hiddenInside = ContainsHiddenProject(project);
  auto event = std::make_shared<CProgressIndicatorEvent>();
  event->SetOwnerView(this);
  (void)BeginProgress(8635, event.get(), nullptr);
  SetProgressText(8634);
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<bool>(
      [this, project, manager, event, hiddenInside, comment, changeSet, undoMissing] {
        SetProgressRange(hiddenInside ? project->CountVisibleProjects() - 1
                                      : manager->GetTotalSubprojectCount(project->GetEntityId()));
        if (undoMissing) {
          // Agreed to: those check-outs go first, else the check-in would
          // fail on them.
          std::vector<CFileEntity*> held;
          // The list is complete before the first undo, so the walk over the projects doesn't run
          // while their files change state.
          CollectHeldWithoutCopy(project, held);
          for (CFileEntity* file : held) (void)file->UndoCheckOut(false, true);
        }
        // The change set is active for this check-in only. It is cleared straight after, with done
        // already stored, so that later operations don't fall into it.
        if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
        const bool done = project->CheckInRecursive(comment, event.get());
        if (changeSet != nullptr) (void)manager->ClearActiveChangeSet();
        (void)project->RefreshBranchStateFlags();
        RefetchTotals(project);
        return done;
      },
      [this, event, name, databaseId, projectId, addNew, changeSet](bool done) {
        (void)EndProgress();
        if (!done) (void)Report(8661, name, kMbIconError);
        (void)SaveFileVersionCache();
        AfterTreeOperation(databaseId, projectId);
        // Comes last because it opens a dialog of its own, when the progress has ended and the
        // tree is up to date. It works on the project selected at that moment.
        if (addNew) (void)AddNewToSelectedProject(changeSet, true);
      });
}

// --- Undo Check Out (6200) and Undo Check Out Not Modified (6201) ----------------------------------

void CProjectView::OnUndoCheckOut() {
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (GetFrame() == nullptr || project == nullptr || manager == nullptr || !IsCurrentDatabaseAvailable() ||
      CheckedOutByMe(*project) <= 0) {
    return;
  }
  const QString name = ToQString(project->name);
  // The database is tested a second time because the connection can go while the question is on
  // screen.
  if (Report(8698, name, kBoxYesNoWarningNo) != kIdYes || !IsCurrentDatabaseAvailable()) return;
  const bool hiddenInside = ContainsHiddenProject(project);
  auto event = std::make_shared<CProgressIndicatorEvent>();
  event->SetOwnerView(this);
  (void)BeginProgress(8656, event.get(), nullptr);
  SetProgressText(8655);
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<bool>(
      [this, project, manager, event, hiddenInside] {
        SetProgressRange(hiddenInside ? project->CountVisibleProjects() - 1
                                      : manager->GetTotalSubprojectCount(project->GetEntityId()));
        // The tree operation answers whether nothing failed; whether
        // anything was undone is told by the user's count.
        RefetchTotals(project);
        // Both counts have to be fresh, hence a refetch before each. From 5 check-outs to 3 is a
        // success, and so is 5 to 4 with some files failing; only 5 to 5 brings message 8695.
        const int32_t before = project->GetTotalCheckedOutByCurrentUser();
        (void)project->UndoCheckOutRecursive(false, true, event.get());
        RefetchTotals(project);
        return project->GetTotalCheckedOutByCurrentUser() < before;
      },
      [this, event, name, databaseId, projectId](bool undone) {
        (void)EndProgress();
        if (!undone) (void)Report(8695, name, kMbIconError);
        (void)SaveFileVersionCache();
        AfterTreeOperation(databaseId, projectId);
      });
}

void CProjectView::OnUndoCheckOutNotModified() {
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (GetFrame() == nullptr || project == nullptr || manager == nullptr || CheckedOutByMe(*project) <= 0) return;
  const QString name = ToQString(project->name);
  // Only unmodified files are given up here, so no local edits are at stake. The box has Yes as
  // its default, where OnUndoCheckOut has No.
  if (Report(8697, name, kBoxYesNoWarning) != kIdYes) return;
  auto event = std::make_shared<CProgressIndicatorEvent>();
  event->SetOwnerView(this);
  (void)BeginProgress(8657, event.get(), nullptr);
  SetProgressText(8655);
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<bool>(
      [this, project, manager, event] {
        SetProgressRange(manager->GetTotalSubprojectCount(project->GetEntityId()));
        RefetchTotals(project);
        // Compared with the count after the undo, as in OnUndoCheckOut; the call between them
        // passes true as its first argument where that one passes false.
        const int32_t before = project->GetTotalCheckedOutByCurrentUser();
        (void)project->UndoCheckOutRecursive(true, true, event.get());
        RefetchTotals(project);
        // When all files the user holds are modified, nothing is undone: 3 before and 3 after give
        // false, and the user sees the same message as for a failure.
        return project->GetTotalCheckedOutByCurrentUser() < before;
      },
      [this, event, name, databaseId, projectId](bool undone) {
        (void)EndProgress();
        if (!undone) (void)Report(8695, name, kMbIconError);
        (void)SaveFileVersionCache();
        AfterTreeOperation(databaseId, projectId);
      });
}

// --- Go to First Checked Out File (6113) ----------------------------------------------------------

void CProjectView::OnGoToFirstCheckedOutFile() {
  CProjectEntity* project = GetSelectedProject();
  if (GetFrame() == nullptr || project == nullptr) return;
  // The search runs as a request, so the view is marked busy until the answer comes. The
  // completion clears the mark first, whether or not a file was found.
  SetBusy(true);
  Request<CFileEntity*>([project] { return project->FindFirstFileCheckedOutByCurrentUser(); },
                        [this](CFileEntity* file) {
                          SetBusy(false);
                          // Null means that the user holds no file in this tree; the selection
                          // then stays where it is and no message is shown.
                          if (file != nullptr) (void)GoToFile(file);
                        });
}
