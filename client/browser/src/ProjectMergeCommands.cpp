// The project view's commands across branches: start, resume, complete and
// undo a merge of a branch with its base, compare a branch with its base,
// the local differences and those of a period, the project and branch
// histories, going to the base branch and copying a branch.
//
// The merge requests run on the request runner; every question comes
// before the work it guards, and the projects are found again by id after
// each modal run.
#include <QDir>
#include <memory>

#include "MergeStrings.h"
#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/app/ProjectMergeWindows.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/CompleteMergeDialog.h"
#include "client/browser/CopyBranchDialog.h"
#include "client/browser/LabelDialog.h"
#include "client/browser/MergeStagingFolder.h"
#include "client/browser/ProgressIndicatorEvent.h"
#include "client/browser/ProjectShowHistoryDialog.h"
#include "client/browser/ProjectView.h"
#include "client/browser/StartMergeDialog.h"
#include "client/data/ClientDataServerInterface.h"
#include "client/data/ClientInterfaceOptions.h"
#include "foundation/ApplicationOptions.h"
#include "client/app/ClientStrings.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyMergeManager.h"
#include "client/engines/MergeControlEntries.h"
#include "client/engines/MergeControlFile.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Each id is at once the command table's key and the key for its caption, since AddMergeCommands
// passes the same number to both. OnShowBranchHistory also hands its id to the window factory to
// find the dialog.
constexpr int kCommandStartMerge = 6197;
constexpr int kCommandResumeMerge = 6183;
constexpr int kCommandCompleteMerge = 6052;
constexpr int kCommandUndoMerge = 6202;
constexpr int kCommandCompareBranchToBase = 6051;
constexpr int kCommandShowBranchHistory = 6187;
constexpr int kCommandGoToBaseBranch = 6112;
constexpr int kCommandCopyBranch = 6053;
constexpr int kCommandShowHistory = 6190;
constexpr int kCommandShowLocalDifferences = 6188;
constexpr int kCommandShowDifferencesForPeriod = 6189;

// The effective access right at which the project history is disabled; every other value leaves
// the command enabled.
constexpr int32_t kAccessNone = 3;

// The kinds of message box. The variant ending in No makes the second button the default, so
// pressing Enter on a question about labels, missing staged files or an undo declines it.
constexpr uint32_t kBoxStop = kMbIconError;
constexpr uint32_t kBoxYesNoStop = kMbYesNo | kMbIconError;
constexpr uint32_t kBoxYesNoStopNo = kMbYesNo | kMbIconError | kMbDefButton2;
constexpr uint32_t kBoxInformation = kMbIconInformation;

// A null project gives an empty string, so message arguments can be built without testing the
// pointer first.
QString NameOf(const CProjectEntity* project) { return project != nullptr ? ToQString(project->name) : QString(); }

// Some subproject at any depth is a branch or a branch base.
bool HasBranchRelationBelow(const CProjectEntity& project) {
  // The project passed in is not tested itself, just what lies below it. The search goes depth
  // first and ends at the first hit.
  for (const auto& child : project.GetSubprojects()) {
    if (child->IsBranchBaseOrBranch() || HasBranchRelationBelow(*child)) return true;
  }
  return false;
}

// The name a file conflict of the control file gives the file of entry:
// a hierarchy-conflict record on a file naming either side of the entry.
// Empty when there is none.
CCoreString ConflictNameOf(CMergeControlFile& control, const CHierarchyComparisonResultEntry& entry) {
  CCoreString name;
  // The loop also ends once a name is found, so the first matching record wins and later ones are
  // not read.
  for (CMergeControlEntryBase* record = control.GetFirstEntry(); record != nullptr && name.IsEmpty();
       record = control.GetNextEntry()) {
    const auto* conflict = dynamic_cast<const CMergeControlEntryHierarchyConflict*>(record);
    // Records of other kinds, conflicts on something other than a file, and conflicts with no name
    // chosen yet say nothing about where the file is staged.
    if (conflict == nullptr || conflict->m_firstItemType != CHierarchyComparisonResultEntry::kFile ||
        conflict->m_resolvedName.IsEmpty()) {
      continue;
    }
    // The conflict may have been recorded against either side of the comparison, so both ids of
    // the entry are tried.
    if (conflict->m_entityId == entry.m_firstId || conflict->m_entityId == entry.m_secondId) {
      name = conflict->m_resolvedName;
    }
  }
  // The loop has no return inside it, so the iteration is closed on every path. A new exit from
  // the loop must keep that.
  control.EndEntryIteration();
  return name;
}

// Whether a file whose content the merge changed is missing from the
// staging folder, under its conflict's name where one was chosen.
bool HasMissingStagedFile(CHierarchyMergeManager& merge, CMergeControlFile& control) {
  CHierarchyComparisonManager& results = merge.m_sourceComparison;
  // The entries are gathered first and the result iteration is closed before any path or conflict
  // is looked up. The pointers still belong to the comparison results, so merge must outlive this
  // list.
  std::vector<const CHierarchyComparisonResultEntry*> changed;
  for (CHierarchyComparisonResultEntry* entry = results.GetFirstResult(); entry != nullptr;
       entry = results.GetNextResult()) {
    // Folders, files whose content did not change and entries with the id -1 are left out; a
    // staged file is demanded for the rest.
    if (entry->m_itemType == CHierarchyComparisonResultEntry::kFile && entry->IsContentChange() &&
        entry->GetEntityId() != -1) {
      changed.push_back(entry);
    }
  }
  results.EndResultIteration();
  for (const CHierarchyComparisonResultEntry* entry : changed) {
    CCoreString path = merge.GetWorkingFilePath(entry, nullptr);
    // This walks the control file's records once per changed file, so the cost grows with changed
    // files times records.
    const CCoreString name = ConflictNameOf(control, *entry);
    if (!name.IsEmpty()) {
      // The name comes from a file on disk: one path step or nothing.
      path = IsAcceptableEntityName(name) && !path.IsEmpty()
                 ? ReplaceFileNameInPath(GetParentFolder(path), name)
                 : CCoreString();
    }
    // An empty path counts as missing. It arises when the merge gives no working path or when the
    // conflict's name was refused above, and so leads to the question to the user rather than to a
    // silent pass.
    if (path.IsEmpty() || !FileExists(path)) return true;
  }
  return false;
}

// What Complete Merge found of the merge in progress (request thread).
struct CMergeFound {
  bool found = false;
  bool complete = false;
  int64_t sourceId = -1;
  int64_t targetId = -1;
  CProjectEntity* source = nullptr;
  CProjectEntity* target = nullptr;
  CCoreString folder;
};

}  // namespace

void CProjectView::AddMergeCommands() {
  // Wraps each rule in the tests they have in common. The rule comes last in the && chain, so it
  // runs with a selected project present and may use GetSelectedProject() without a null test;
  // calling a rule from elsewhere needs that test first.
  const auto add = [this](int id, std::function<void()> handler, std::function<bool()> rule) {
    QAction* action = Commands().Add(id, std::move(handler), [this, rule = std::move(rule)] {
      return CCommandState{AreFrameCommandsEnabled() && GetFrame() != nullptr && GetSelectedProject() != nullptr &&
                               rule(),
                           false};
    });
    // Both texts are set from the same caption, so a menu and a button show the same words.
    action->setText(BrowserCaption(id));
    action->setIconText(BrowserCaption(id));
  };
  add(kCommandStartMerge, [this] { OnStartMerge(); }, [this] { return CanStartMerge(); });
  add(kCommandResumeMerge, [this] { OnResumeMerge(); }, [this] { return CanResumeMerge(); });
  add(kCommandCompleteMerge, [this] { OnCompleteMerge(); }, [this] { return CanCompleteMerge(); });
  add(kCommandUndoMerge, [this] { OnUndoMerge(); }, [this] { return CanUndoMerge(); });
  add(kCommandCompareBranchToBase, [this] { OnCompareBranchToBase(); }, [this] { return CanCompareBranchToBase(); });
  add(kCommandShowBranchHistory, [this] { OnShowBranchHistory(); }, [this] { return CanShowBranchHistory(); });
  // The rule just tests that the project is a branch. Whether its base can be found is left to the
  // handler, which returns quietly when it cannot.
  add(kCommandGoToBaseBranch, [this] { OnGoToBaseBranch(); },
      [this] { return GetSelectedProject()->branch != 0; });
  add(kCommandCopyBranch, [this] { OnCopyBranch(); }, [this] { return CanCopyBranch(); });
  add(kCommandShowHistory, [this] { OnShowHistory(); },
      [this] { return GetSelectedProject()->GetEffectiveAccessRight() != kAccessNone; });
  add(kCommandShowLocalDifferences, [this] { OnShowLocalDifferences(); },
      [this] { return CanShowLocalDifferences(); });
  add(kCommandShowDifferencesForPeriod, [this] { OnShowDifferencesForPeriod(); },
      [this] { return CanShowDifferencesForPeriod(); });
}

// The results are dropped on purpose: the calls are made for what they load. The base matters to
// the rules for starting and comparing, the newest partner to the undo.
void CProjectView::FetchMergeState(CProjectEntity* project) {
  if (project == nullptr) return;
  if (project->branch != 0) {
    if (CProjectEntity* base = project->FindBaseProject()) (void)base->EnsureLoaded();
  }
  if (project->HasMergeData()) (void)project->GetNewestMergePartner();
}

// --- rules (the selected project and a frame are tested by the table) ------------------------

bool CProjectView::CanStartMerge() const {
  CProjectEntity* project = GetSelectedProject();
  if (!IsCurrentDatabaseAvailable() || !CanModifySelectedProject(false)) return false;
  // A merge starts from the branch, whichever direction is chosen later. A project that is not
  // active, for example one already in a merge, is refused here.
  if (project->status != kProjectStatusActive || project->branch == 0) return false;
  const CProjectEntity* base = project->FindBaseProject();
  // The base must be found, must not be in another merge and must not be a committed feature. The
  // start request can still fail for such reasons, and its result codes are handled in StartMerge.
  return base != nullptr && !base->IsMergeInProgress() && !base->IsCommittedFeature();
}

// Looks for the control file in the project's own merge record first and then in its partner's, so
// the command works with either side selected.
bool CProjectView::CanResumeMerge() const {
  CProjectEntity* project = GetSelectedProject();
  if (!IsCurrentDatabaseAvailable() || !IsSelectedProjectWritable() || !project->IsMergeOwnedByCurrentUser()) {
    return false;
  }
  // This is the selected project's own record. Without one there is no partner to follow either,
  // so the answer is no.
  CMergeDataEntity* merge = project->GetFirstMergeData(true);
  if (merge == nullptr) return false;
  (void)merge->EnsureControlFileLoaded();
  // The existence test has a meaning only after EnsureControlFileLoaded, which is why both records
  // are loaded before they are asked.
  if (!merge->ControlFileExists()) {
    // The source's record holds the control file.
    CProjectEntity* partner = merge->FindPartnerProject(project->databaseInterface);
    // From here merge is the partner's record, or null when no partner or no record is found. The
    // final test then applies to whichever record was settled on.
    merge = partner != nullptr ? partner->GetFirstMergeData(true) : nullptr;
    if (merge == nullptr) return false;
    (void)merge->EnsureControlFileLoaded();
  }
  return merge->ControlFileExists() && merge->CanResume();
}

bool CProjectView::CanCompleteMerge() const {
  // The rule does not ask whether the merge data is complete. OnCompleteMerge finds that out and
  // clears up a merge that never got going.
  return IsCurrentDatabaseAvailable() && IsSelectedProjectWritable() &&
         GetSelectedProject()->IsMergeOwnedByCurrentUser();
}

bool CProjectView::CanUndoMerge() const {
  // A project whose branchTimeFlag is zero has nothing for this command to undo.
  return IsCurrentDatabaseAvailable() && CanModifySelectedProject(false) &&
         GetSelectedProject()->branchTimeFlag != 0;
}

bool CProjectView::CanCompareBranchToBase() const {
  CProjectEntity* project = GetSelectedProject();
  return IsCurrentDatabaseAvailable() && project->branch != 0 && project->FindBaseProject() != nullptr;
}

bool CProjectView::CanShowBranchHistory() const {
  CProjectEntity* project = GetSelectedProject();
  if (!IsCurrentDatabaseAvailable() || !project->IsBranchBaseOrBranch()) return false;
  // Either usable branches below the project or a reachable base above it is enough. A branch
  // whose base cannot be found still qualifies through branches of its own.
  return project->HasUsableBranches() || (project->branch != 0 && project->FindBaseProject() != nullptr);
}

bool CProjectView::CanCopyBranch() const {
  CProjectEntity* project = GetSelectedProject();
  if (!IsCurrentDatabaseAvailable() || GetDataManager() == nullptr || !IsSelectedProjectWritable()) return false;
  // totals must be present before the count of checked-out files is taken in the last line, so
  // this test has to stay ahead of it.
  if (project->branch == 0 || project->IsMergeInProgress() || project->totals == nullptr) return false;
  const CProjectEntity* base = project->FindBaseProject();
  // A base that cannot be found does not prevent the copy, but one in a merge does. One file
  // checked out by any user is enough to disable the command.
  return (base == nullptr || !base->IsMergeInProgress()) && CheckedOutByAll(*project) == 0;
}

bool CProjectView::CanShowLocalDifferences() const {
  const CProjectEntity* project = GetSelectedProject();
  // The folder is looked up on disk each time the rule runs. OnShowLocalDifferences repeats the
  // test, because the folder can disappear in between.
  return IsCurrentDatabaseAvailable() && project->HasWorkingFolder() && PathExists(project->effectiveWorkingFolder);
}

bool CProjectView::CanShowDifferencesForPeriod() const {
  // The selected project may itself be a branch or a base; just its subprojects are tested.
  return IsCurrentDatabaseAvailable() && !HasBranchRelationBelow(*GetSelectedProject());
}

// --- shared steps --------------------------------------------------------------------------

int CProjectView::Say(int32_t id, std::initializer_list<QString> arguments, uint32_t type) {
  CMainFrame* frame = GetFrame();
  // With no frame nothing is shown and the answer is 0. Callers compare with kIdYes, so a question
  // that could not be asked is not taken for consent.
  if (frame == nullptr) return 0;
  return frame->ShowMessage(this, FromQString(ClientFormat(id, arguments), false), type);
}

void CProjectView::RefreshDisplay() {
  // This goes through the frame's whole refresh, which also restores the session's selection.
  // OnUndoMerge uses ReloadDisplay instead to avoid that.
  if (CMainFrame* frame = GetFrame()) frame->OnRefresh();
}

CProjectMergeWindows* CProjectView::MergeWindows() const {
  CMainFrame* frame = GetFrame();
  CClientWindowFactory* factory = frame != nullptr ? frame->GetWindowFactory() : nullptr;
  // Null when the frame, its factory or the windows are absent. OpenMergeView then reports that
  // nothing opened.
  return factory != nullptr ? factory->GetProjectMergeWindows() : nullptr;
}

// Runs the merge window on a source as of a label, a base and a target. The return value is true
// just when the window ran and opened the merge, and StartMerge relies on that to decide whether
// to cancel. The label is required: a null one returns false before any window is tried.
bool CProjectView::OpenMergeView(CProjectEntity* source, const CLabelEntity* label, CProjectEntity* base,
                                 CProjectEntity* target, const CCoreString& stagingFolder,
                                 CProjectMergeReport* report) {
  RegisterMergeStrings();
  CMainFrame* frame = GetFrame();
  CProjectMergeWindows* windows = MergeWindows();
  // The report is cleared before the null tests, so a caller that gets false from them reads an
  // empty report and not old values.
  if (report != nullptr) *report = {};
  if (frame == nullptr || source == nullptr || base == nullptr || target == nullptr || label == nullptr) return false;
  CProjectMergeRun run;
  // A caption joins a project's name and a tag: the label's name for the source, a fixed word for
  // the base and for the target.
  const auto caption = [](const CProjectEntity* project, const QString& tag) {
    return FromQString(ClientFormat(kStringPointCaption, {NameOf(project), tag}), false);
  };
  run.sourceCaption = caption(source, ToQString(label->name));
  run.baseCaption = caption(base, ToQString(ClientText(kStringBase)));
  run.targetCaption = caption(target, ToQString(ClientText(kStringLatestVersion)));
  // The label's time fixes the point at which the source is taken; the target is captioned as the
  // latest version.
  run.labelTime = label->time;
  run.source = source;
  run.base = base;
  run.target = target;
  run.stagingFolder = stagingFolder;
  CProjectMergeReport got;
  bool ran = false;
  // The frame's views are disabled while the window runs and enabled again straight after, so the
  // two calls must stay paired around RunMerge.
  if (windows != nullptr) {
    (void)frame->DisableViews();
    ran = windows->RunMerge(this, run, &got);
    (void)frame->EnableViews();
  }
  // The report is copied out before the refresh below, and the entities passed in should not be
  // read by this method after it.
  if (report != nullptr) *report = got;
  // A window that opened the merge ran its comparison, which reloads the
  // target and frees the entities the tree shows.
  if (ran && (got.stagedNow || got.opened)) RefreshDisplay();
  // A run that staged files but did not open the merge still refreshes the display above, yet
  // returns false here.
  return ran && got.opened;
}

// --- Start Merge (6197) ----------------------------------------------------------------------

void CProjectView::OnStartMerge() {
  RegisterMergeStrings();
  CProjectEntity* branch = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (branch == nullptr || manager == nullptr || GetFrame() == nullptr) return;
  // What the request learns before the first question is put. The flags are exclusive: the work
  // returns as soon as one of them is set, leaving the list empty.
  struct CProbe {
    CProjectEntity* base = nullptr;
    bool checkedOut = false;
    bool noSource = false;
    // In the order branch, base: offered and changed after its last label.
    std::vector<CProjectEntity*> unlabelled;
  };
  // The first function does the data work on the request runner; the second takes its result and
  // does the messages and dialogs. The other requests here are split in the same way.
  Request<std::shared_ptr<CProbe>>(
      [branch] {
        auto probe = std::make_shared<CProbe>();
        probe->base = branch->FindBaseProject();
        CProjectEntity* base = probe->base;
        if (base == nullptr) return probe;
        // Both projects are checked, since either can become the target. The accumulated data is
        // released before the count is asked for, so the count does not rest on totals gathered
        // earlier.
        for (CProjectEntity* p : {branch, base}) {
          p->ReleaseAccumulationData();
          if (p->GetTotalCheckedOutByAllUsers() > 0) probe->checkedOut = true;
        }
        if (probe->checkedOut) return probe;
        std::vector<CProjectEntity*> offered{branch, base};
        // One maintenance project on either side limits the merge to one direction, so just one of
        // the two is offered a label. If the branch source is the branch itself, the base is
        // offered; otherwise the branch is.
        if (branch->projectType == kProjectTypeMaintenance || base->projectType == kProjectTypeMaintenance) {
          CProjectEntity* source = branch->FindBranchSource(base);
          if (source == nullptr) {
            probe->noSource = true;
            return probe;
          }
          // The branch source's side is never merged from.
          offered = {source == branch ? base : branch};
        }
        // A project unchanged since its newest label needs no new one. With both changed, the list
        // is branch then base, and the questions follow in that order.
        for (CProjectEntity* p : offered) {
          if (p->IsChangedSinceNewestLabel()) probe->unlabelled.push_back(p);
        }
        return probe;
      },
      [this, branch](std::shared_ptr<CProbe> probe) {
        // A missing base or branch source ends the command without a message; checked-out files
        // are explained to the user.
        if (probe->base == nullptr || probe->noSource) return;
        if (probe->checkedOut) {
          (void)Say(kStringMergeCheckedOut, {}, kBoxStop);
          return;
        }
        OfferMergeLabels(branch, probe->base, probe->unlabelled);
      });
}

void CProjectView::OfferMergeLabels(CProjectEntity* branch, CProjectEntity* base,
                                    std::vector<CProjectEntity*> unlabelled) {
  // Each call deals with the first project of the list and then calls itself with the rest; the
  // empty list ends the chain. With branch and base both listed, that means a question for the
  // branch, one for the base, then the test for changes and the start dialog.
  CClientDataManager* manager = GetDataManager();
  if (manager == nullptr) return;
  if (unlabelled.empty()) {
    // The test for changes comes after the labels, and it concerns the branch against its base.
    // Without changes the chain stops at a message and the start dialog is not shown.
    Request<bool>([branch, base] { return branch->HasChangesSinceLastMerge(base); },
                  [this, branch, base](bool changes) {
                    if (!changes) {
                      (void)Say(kStringNoChangesToMerge, {NameOf(branch)}, kBoxStop);
                      return;
                    }
                    (void)StartMerge(branch, base);
                  });
    return;
  }
  // The front is taken off before the question, so every way on from here passes a shorter list
  // and the chain must end.
  CProjectEntity* project = unlabelled.front();
  unlabelled.erase(unlabelled.begin());
  const QString name = NameOf(project);
  // Declining skips this one label and not the merge: the next project is offered, or the start
  // follows.
  if (Say(kStringCreateLabelAsk, {name, name, name, name}, kBoxYesNoStopNo) != kIdYes) {
    OfferMergeLabels(branch, base, std::move(unlabelled));
    return;
  }
  CLabelDialog dialog;
  dialog.SetOwnerFrame(GetFrame());
  dialog.SetProject(project);
  dialog.SetView(this);
  // The database can become unavailable while the dialog is up, so it is tested again afterwards.
  // Both that and a cancelled dialog carry on as if the label had been declined.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) {
    OfferMergeLabels(branch, base, std::move(unlabelled));
    return;
  }
  // The texts are copied out because the dialog is a local object and the request outlives it.
  const CCoreString labelName = dialog.GetName();
  const CCoreString labelComment = dialog.GetDescription();
  Request<bool>(
      [project, labelName, labelComment] {
        // The label is stamped with the current UTC time, which CreateLabel takes as a low and a
        // high half.
        const QVFileTime now = GetCurrentUtcFileTime();
        return project->CreateLabel(labelName, labelComment, FileTimeLow(now), FileTimeHigh(now)) != nullptr;
      },
      [this, branch, base, unlabelled](bool) { OfferMergeLabels(branch, base, unlabelled); });
}

// True means that the start was handed to the request runner, not that the merge began. Failures
// after that point are told by the reply, and false covers a cancelled dialog, an empty staging
// folder or an unavailable database.
bool CProjectView::StartMerge(CProjectEntity* branch, CProjectEntity* base) {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || manager == nullptr || branch == nullptr || base == nullptr) return false;
  CStartMergeDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(this);
  dialog.SetDataManager(manager);
  dialog.SetProjects(branch, base);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable() ||
      dialog.GetStagingFolder().isEmpty()) {
    return false;
  }
  // The folder is stored as an option before the request runs, so the choice is remembered even
  // when the start then fails.
  const CCoreString folder = FromQString(dialog.GetStagingFolder(), false);
  if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
    (void)options->SetString(kOptionMergeDataFolder, folder);
  }
  // Direction 0 merges the base into the branch: a rebase.
  const int32_t reverse = dialog.GetDirection() == 0 ? 1 : 0;
  // The two lines swap the roles together. For direction 0, reverse is 1, the source is the base
  // and the target is the branch; for another direction, reverse is 0 and the branch is merged
  // into the base.
  CProjectEntity* source = reverse != 0 ? base : branch;
  CProjectEntity* target = reverse != 0 ? branch : base;
  CLabelEntity* chosen = dialog.GetChosenLabel();
  // The id is read before the start, while the chosen label is still valid. It is -1 when no label
  // was chosen.
  const int64_t labelId = chosen != nullptr ? chosen->GetEntityId() : -1;
  struct CStarted {
    int32_t result = -1;
    // Found again: the start reloads the projects, which frees their labels.
    CLabelEntity* label = nullptr;
  };
  Request<CStarted>(
      [manager, source, target, chosen, labelId, reverse] {
        CStarted started;
        started.result = manager->StartMerge(source, target, chosen, reverse);
        // The lookup goes through the source, since the label belongs to the side that is merged
        // from. If it fails, the label stays null, OpenMergeView refuses it and the merge is
        // cancelled below.
        if (started.result == 0) started.label = source->FindLabelById(labelId);
        return started;
      },
      [this, manager, source, target, base, folder](CStarted started) {
        const int32_t result = started.result;
        CLabelEntity* label = started.label;
        if (result != 0) {
          int32_t id = kStringStartMergeFailed;
          // Codes 1 to 5 each have their own message; any other nonzero code, negative ones
          // included, keeps the general failure text set above. For example, 3 tells the user that
          // files are checked out.
          switch (result) {
            case 1:
              id = kStringStartMergeNoRights;
              break;
            case 2:
              id = kStringStartMergeNoParent;
              break;
            case 3:
              id = kStringStartMergeCheckedOut;
              break;
            case 4:
              id = kStringStartMergeInMerge;
              break;
            case 5:
              id = kStringStartMergeCommitted;
              break;
            default:
              break;
          }
          (void)Say(id, {NameOf(target)}, kBoxStop);
          // The failed attempt may still have changed what the icons should show, so they are
          // redrawn before leaving.
          RefreshTreeImages();
          return;
        }
        // Both sides are marked in the client's own objects before the window opens, so the tree
        // shows the merge and rules such as CanStartMerge see a project that is not active.
        for (CProjectEntity* p : {source, target}) {
          p->status = kProjectStatusMergeInProgress;
          p->ReleaseAccumulationData();
        }
        RefreshTreeImages();
        CProjectMergeReport report;
        // The base passed is the branch's base in both directions. When the branch is merged into
        // it, base and target are therefore the same project.
        const bool opened = OpenMergeView(source, label, base, target, folder, &report);
        if (opened) return;
        // Nothing opened the merge: no project stays in it by accident.
        Request<int32_t>([manager, source] { return manager->CancelMerge(source); },
                         [this](int32_t) {
                           RefreshDisplay();
                           RefreshTreeImages();
                         });
      });
  return true;
}

// --- Resume Merge (6183) ---------------------------------------------------------------------

void CProjectView::OnResumeMerge() {
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (project == nullptr || manager == nullptr) return;
  // Held by a shared pointer, so that the request can fill it through its out parameters and the
  // reply can read the same object.
  struct CPartners {
    CProjectEntity* source = nullptr;
    CProjectEntity* target = nullptr;
    CProjectEntity* base = nullptr;
    CLabelEntity* label = nullptr;
    CCoreString folder;
    bool found = false;
  };
  Request<std::shared_ptr<CPartners>>(
      [manager, project] {
        auto got = std::make_shared<CPartners>();
        got->found = manager->FindMergePartners(project, &got->source, &got->target, &got->base, &got->label,
                                                &got->folder);
        return got;
      },
      [this](std::shared_ptr<CPartners> got) {
        // When no partners are found the command ends without a message.
        if (!got->found) return;
        // OpenMergeView refuses a null base, so the target stands in when none is returned. No
        // report is asked for: unlike a start, a resume that opens no window leaves the merge in
        // progress.
        CProjectEntity* base = got->base != nullptr ? got->base : got->target;
        (void)OpenMergeView(got->source, got->label, base, got->target, got->folder, nullptr);
        RefreshTreeImages();
      });
}

// --- Complete Merge (6052) -------------------------------------------------------------------

void CProjectView::OnCompleteMerge() {
  RegisterMergeStrings();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  if (project == nullptr || manager == nullptr || GetFrame() == nullptr) return;
  Request<std::shared_ptr<CMergeFound>>(
      [manager, project] {
        auto got = std::make_shared<CMergeFound>();
        CProjectEntity* chosen = nullptr;
        CLabelEntity* label = nullptr;
        got->found = manager->FindMergePartners(project, &got->source, &got->target, &chosen, &label, &got->folder);
        // Finding the partners is not enough. RunCompleteMerge works from the source's active
        // merge data, so a merge without it is treated as never properly started.
        got->complete = got->found && got->source != nullptr && got->target != nullptr &&
                        got->source->GetActiveMergeData() != nullptr;
        if (got->source != nullptr) got->sourceId = got->source->GetEntityId();
        if (got->target != nullptr) got->targetId = got->target->GetEntityId();
        return got;
      },
      [this, manager](std::shared_ptr<CMergeFound> got) {
        if (!got->complete) {
          (void)Say(kStringMergeNotStarted, {}, kBoxStop);
          // The leftover state is cleared after the message. The cancel needs a source from a
          // successful lookup, whereas the status is put back to active on whichever projects were
          // returned.
          Request<bool>(
              [manager, got] {
                if (got->found && got->source != nullptr) (void)manager->CancelMerge(got->source);
                for (CProjectEntity* p : {got->source, got->target}) {
                  if (p != nullptr) p->status = kProjectStatusActive;
                }
                return true;
              },
              [this](bool) { RefreshTreeImages(); });
          return;
        }
        RunCompleteMerge(got->source, got->target);
      });
}

void CProjectView::RunCompleteMerge(CProjectEntity* source, CProjectEntity* target) {
  CMainFrame* frame = GetFrame();
  CClientDataManager* manager = GetDataManager();
  if (frame == nullptr || manager == nullptr) return;
  CCompleteMergeDialog dialog;
  dialog.SetOwnerFrame(frame);
  dialog.SetSourceProject(source);
  dialog.SetTargetProject(target);
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  // The staging folder is read now and captured by value, because finish uses it after the merge
  // has been cancelled or completed.
  CMergeDataEntity* merge = source->GetActiveMergeData();
  const CCoreString folder = merge != nullptr ? merge->GetStagingFolder() : CCoreString();
  const bool removeStaged = dialog.ShouldDeleteStagedFiles();
  // The names are copied for the same reason: the closing messages must not read the projects
  // after the display has been rebuilt.
  const QString sourceName = NameOf(source);
  const QString targetName = NameOf(target);

  // After the cancel or the completion: the staged files go only after a
  // success, only when asked, and only from a folder the rule lets a merge
  // wipe; then the display is rebuilt and the outcome told.
  const auto finish = [this, folder, removeStaged](bool succeeded, int32_t messageId,
                                                    std::initializer_list<QString> args, uint32_t type) {
    // A failed operation keeps the staged files, so the user's merged work is still there for
    // another attempt.
    if (succeeded && removeStaged && !folder.IsEmpty() && PathExists(folder)) {
      SetProgressText(kStringRemovingStaged);
      const QString path = ToQString(folder);
      // Of the check's possible answers just this one permits deletion. A folder judged in any
      // other way is left in place without a message. The protected folders include the file
      // version cache, as passed by CacheFolder().
      if (CheckStagingFolder(path, StagingProtectedFolders(GetDataManager(), CacheFolder())) ==
          EStagingFolderCheck::kMarkedNotEmpty) {
        (void)DeleteFolderTree(folder);
      }
    }
    // Input comes back before the refresh, and the message comes last, over a tree that is already
    // rebuilt.
    EnableInput(true);
    RefreshDisplay();
    (void)EndProgress();
    if (messageId != 0) (void)Say(messageId, args, type);
  };

  // Cancelling skips the staged-files check, the labels and the progress window, because nothing
  // is merged on this path.
  if (dialog.GetOperation() == CCompleteMergeDialog::kOperationCancel) {
    Request<int32_t>(
        [manager, source, target] {
          const int32_t result = manager->CancelMerge(source);
          // Both projects drop their accumulated totals whether or not the cancel succeeded, so
          // later counts are gathered again.
          source->ReleaseAccumulationData();
          target->ReleaseAccumulationData();
          return result;
        },
        [finish, sourceName, targetName](int32_t result) {
          if (result != 0) {
            finish(false, kStringCancelMergeFailed, {sourceName}, kBoxStop);
          } else {
            finish(true, kStringCancelMergeDone, {targetName, sourceName}, kBoxInformation);
          }
        });
    return;
  }

  const QString labelName = dialog.GetLabelName();
  const QString labelComment = dialog.GetLabelDescription();
  // The data layer refuses an empty merge comment; the dialog allows one
  // while comments are not required, so the label's name stands in.
  const QString mergeComment = dialog.GetMergeDescription().isEmpty() ? labelName : dialog.GetMergeDescription();
  CChangeSet* changeSet = dialog.GetChangeSet();
  // The direction is read here, before the requests, and later just chooses a word for the label's
  // name; it is 0 when there is no merge record.
  const int32_t direction = merge != nullptr ? merge->direction : 0;
  struct CChecked {
    bool stagedComplete = false;
    bool timesKnown = false;
  };
  Request<CChecked>(
      [manager, source, target] {
        CChecked checked;
        // The checks run before anything is changed, so every refusal below leaves the merge in
        // progress and open to another try.
        checked.stagedComplete = CheckMergeStagingFiles(manager, source);
        // The two times are there to satisfy the call's out parameters; just its success is used
        // afterwards.
        QVFileTime first = GetCurrentUtcFileTime();
        QVFileTime second = first;
        checked.timesKnown = source->GetLastMergeTimes(target, &first, &second);
        return checked;
      },
      [this, manager, source, target, folder, sourceName, targetName, labelName, labelComment, mergeComment,
       changeSet, direction, finish](CChecked checked) {
        // The check ran the merge's comparison, which reloads the target
        // and frees the entities the tree shows: the display is rebuilt
        // on every way out.
        if (!checked.stagedComplete &&
            Say(kStringStagedFilesMissing, {ToQString(folder)}, kBoxYesNoStopNo) != kIdYes) {
          RefreshDisplay();
          return;
        }
        // Without known merge times the completion is refused before progress starts, so there is
        // no progress window or disabled input to undo and finish is not needed.
        if (!checked.timesKnown) {
          RefreshDisplay();
          (void)Say(kStringCompleteMergeFailed, {sourceName}, kBoxStop);
          return;
        }
        // Direction 0 takes the first text and any other value the second; the word goes into the
        // name of the label set before the merge.
        const QString kind = ToQString(ClientText(direction == 0 ? kStringInMerge : kStringOutMerge));
        const CCoreString beforeName = FromQString(ClientFormat(kStringBeforeMergeLabel, {sourceName, kind}), false);
        const CCoreString beforeComment = FromQString(ClientFormat(kStringBeforeMergeComment, {sourceName}), false);
        // Both halves of the request below capture this pointer. MergeProjects gets the raw
        // pointer, and the reply's copy keeps the event alive until finish has ended the progress.
        auto event = std::make_shared<CProgressIndicatorEvent>();
        event->SetOwnerView(this);
        (void)BeginProgress(kStringCompleteMergeTitle, event.get(), nullptr);
        SetProgressText(kStringProcessingProjectOf);
        // The tree takes no input until the display is rebuilt.
        EnableInput(false);
        Request<int32_t>(
            [this, manager, source, target, event, beforeName, beforeComment, labelName, labelComment, mergeComment,
             changeSet] {
              // The range is the number of subprojects plus 3 further steps: a source with 10
              // subprojects gives 13.
              SetProgressRange(source->GetTotalSubprojectCount() + 3);
              // The change set is active just around MergeProjects and is cleared whatever the
              // result, so later work is not recorded under it.
              if (changeSet != nullptr) (void)manager->SetActiveChangeSet(changeSet);
              const int32_t result = manager->MergeProjects(
                  source, target, beforeName, beforeComment, FromQString(labelName, false),
                  FromQString(labelComment, false), FromQString(mergeComment, false), event.get());
              if (changeSet != nullptr) (void)manager->ClearActiveChangeSet();
              source->ReleaseAccumulationData();
              target->ReleaseAccumulationData();
              return result;
            },
            [this, event, finish, sourceName, targetName](int32_t result) {
              (void)SaveFileVersionCache();
              // The version cache has been saved by now for both outcomes. Each branch must call
              // finish, since that is what gives input back to the tree.
              if (result != 0) {
                finish(false, kStringCompleteMergeFailed, {sourceName}, kBoxStop);
              } else {
                finish(true, kStringCompleteMergeDone, {targetName, sourceName}, kBoxInformation);
              }
            });
      });
}

QString CProjectView::CacheFolder() const {
  CMainFrame* frame = GetFrame();
  // Without a frame the result is empty, so the caller then has no cache folder to add to the
  // protected ones.
  return frame != nullptr ? ToQString(frame->GetFileVersionCacheFolder()) : QString();
}

// Repeats the merge's comparison to learn which files should be staged. Everything that keeps it
// from finding out, such as no active merge data, an absent folder or a failed comparison, gives
// false, so RunCompleteMerge asks the user. Running it reloads the target, so the caller must
// rebuild the display.
bool CProjectView::CheckMergeStagingFiles(CClientDataManager* manager, CProjectEntity* source) {
  if (manager == nullptr || source == nullptr) return false;
  CMergeDataEntity* merge = source->GetActiveMergeData();
  if (merge == nullptr) return false;
  (void)merge->EnsureControlFileLoaded();
  const CCoreString folder = merge->GetStagingFolder();
  if (folder.IsEmpty() || !PathExists(folder)) return false;
  CHierarchyMergeManager check;
  // The staging folder has to be set before the comparison runs and before working paths are asked
  // for.
  check.m_stagingFolder = folder;
  if (!manager->GetServerInterface().RunHierarchyMerge(source, &check)) return false;
  (void)check.CollectRenamedWorkingFolders();
  // The control file was loaded near the top of this method, which the conflict names read here
  // depend on. The renamed folders are collected just before, so that they are known when the
  // paths are worked out.
  return !HasMissingStagedFile(check, merge->controlFile);
}

// --- Undo Merge (6202) -----------------------------------------------------------------------

void CProjectView::OnUndoMerge() {
  RegisterMergeStrings();
  CProjectEntity* project = GetSelectedProject();
  CClientDataManager* manager = GetDataManager();
  CMainFrame* frame = GetFrame();
  if (project == nullptr || manager == nullptr || frame == nullptr) return;
  // The partner is the other side of the newest merge, the one that UndoLastMerge takes back.
  // Without one the command ends quietly.
  CProjectEntity* partner = project->GetNewestMergePartner();
  if (partner == nullptr) return;
  const QString name = NameOf(project);
  if (Say(kStringUndoMergeAsk, {name, NameOf(partner)}, kBoxYesNoStopNo) != kIdYes) return;
  // The ids and the name are taken while the project is still in the tree; after the undo they are
  // what is left to find it by.
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  (void)frame->SaveSessionOptions();
  // The entries go before the server call: the undo reloads both projects.
  (void)RemoveProjectEntry(partner);
  (void)RemoveProjectEntry(project);
  Request<int32_t>([manager, project] { return manager->UndoLastMerge(project); },
                   [this, name, databaseId, projectId](int32_t result) {
                     if (result != 0) {
                       (void)Say(kStringUndoMergeFailed, {name}, kBoxStop);
                     } else {
                       (void)Say(kStringUndoMergeDone, {name}, kBoxInformation);
                     }
                     (void)SaveFileVersionCache();
                     // The reload happens after failures as well, because both entries were
                     // already taken out of the tree before the call.
                     QPointer<CProjectView> self(this);
                     // The connection is made before the reload is asked for, so its signal cannot
                     // be missed. Being single-shot, it does not move the selection again on later
                     // reloads.
                     connect(this, &CProjectView::displayReloaded, this,
                             [self, databaseId, projectId] {
                               if (self != nullptr) self->SelectProjectById(databaseId, projectId);
                             },
                             Qt::SingleShotConnection);
                     // The tree alone is rebuilt: the frame's refresh would
                     // restore the session's selection over P's.
                     (void)ReloadDisplay();
                   });
}

// Finds the project again from its two ids, so callers need not hold a pointer across a reload. An
// unknown database or project leaves the selection as it is.
void CProjectView::SelectProjectById(int64_t databaseId, int64_t projectId) {
  CClientDataManager* manager = GetDataManager();
  CDatabaseInterface* database = manager != nullptr ? manager->FindDatabaseInterface(databaseId) : nullptr;
  if (database == nullptr) return;
  Request<CProjectEntity*>([database, projectId] { return database->FindProject(projectId); },
                           [this](CProjectEntity* project) {
                             // The project is selected when it can be made visible or already has
                             // an item in the tree; otherwise nothing happens.
                             if (project != nullptr && (EnsureProjectVisible(project, false) || FindTreeItem(project))) {
                               (void)SelectProject(project);
                             }
                           });
}

// --- comparisons and histories ---------------------------------------------------------------

void CProjectView::OnCompareBranchToBase() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* branch = GetSelectedProject();
  CProjectEntity* base = branch != nullptr ? branch->FindBaseProject() : nullptr;
  // The frame's views stay disabled for the whole comparison, as they do around the merge window
  // in OpenMergeView.
  if (frame == nullptr || base == nullptr) return;
  (void)frame->DisableViews();
  (void)frame->CompareBranchToBase(this, base, branch);
  (void)frame->EnableViews();
}

void CProjectView::OnShowLocalDifferences() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr) return;
  // The rule saw the folder earlier, but it may have been removed since, so here the user is told
  // rather than shown an empty comparison.
  if (!project->HasWorkingFolder() || !PathExists(project->effectiveWorkingFolder)) {
    ReportNoWorkingFolder();
    return;
  }
  (void)frame->CompareProjectWithLocal(this, project);
}

void CProjectView::OnShowDifferencesForPeriod() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame != nullptr && project != nullptr) (void)frame->ShowDifferencesForPeriod(this, project);
}

void CProjectView::OnShowHistory() {
  CProjectEntity* project = GetSelectedProject();
  if (project == nullptr || GetFrame() == nullptr) return;
  // The ids are taken before the load, and the tree entry is found by them afterwards, because the
  // entry may have changed or gone by the time the reply arrives.
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  Request<bool>([project] { return project->EnsureLoaded(); },
                [this, databaseId, projectId](bool) {
                  // The outcome of the load is not consulted; a project that still has its entry
                  // gets the dialog.
                  CProjectTreeControlEntry* entry = FindEntryById(databaseId, projectId);
                  if (entry == nullptr || GetFrame() == nullptr) return;
                  CProjectShowHistoryDialog dialog(this);
                  dialog.SetProject(entry->GetProject());
                  (void)GuiEnvironment().Prompts().RunDialog(dialog);
                  // A new branch changes the tree, so everything is refreshed. A new label alone
                  // leaves the tree as it is, and signalling the file view's project is enough.
                  if (dialog.Branched()) {
                    RefreshDisplay();
                  } else if (dialog.GotLabel()) {
                    emit fileProjectChanged(m_fileViewProject);
                  }
                });
}

void CProjectView::OnShowBranchHistory() {
  CProjectEntity* project = GetSelectedProject();
  if (project == nullptr) return;
  // The program's branch history window runs over the frame's project view
  // and its selection; the merge windows' entry is the tests' stand-in.
  CMainFrame* frame = GetFrame();
  CClientWindowFactory* factory = frame != nullptr ? frame->GetWindowFactory() : nullptr;
  if (CClientCommandDialog* dialog = factory != nullptr ? factory->GetCommandDialog(kCommandShowBranchHistory) : nullptr) {
    (void)dialog->Run(*frame);
    return;
  }
  // Reached just when the factory offers no dialog for this command. With no merge windows either,
  // nothing is shown.
  if (CProjectMergeWindows* windows = MergeWindows()) (void)windows->RunBranchHistory(this, project);
}

// --- Go to Base Branch (6112) and Copy Branch (6053) -------------------------------------------

void CProjectView::OnGoToBaseBranch() {
  RegisterMergeStrings();
  CProjectEntity* project = GetSelectedProject();
  if (project == nullptr) return;
  CProjectEntity* base = project->FindBaseProject();
  if (base == nullptr) return;
  // Selecting needs an item in the tree, so a hidden base takes a detour through a question and
  // UnhideProject.
  if (!base->IsVisible() || ContainsHiddenProject(base)) {
    if (Say(kStringBaseHidden, {NameOf(base)}, kBoxYesNoStop) != kIdYes) return;
    const int64_t databaseId = base->GetDatabaseId();
    const int64_t baseId = base->GetEntityId();
    // The ids are captured instead of the base pointer, and the selection waits for the callback,
    // when the unhiding has finished. Its outcome is not tested: SelectProjectById does nothing if
    // the project still cannot be shown.
    UnhideProject(baseId, [this, databaseId, baseId](bool) { SelectProjectById(databaseId, baseId); });
    return;
  }
  if (EnsureProjectVisible(base, false)) (void)SelectProject(base);
}

void CProjectView::OnCopyBranch() {
  CMainFrame* frame = GetFrame();
  CProjectEntity* project = GetSelectedProject();
  if (frame == nullptr || project == nullptr) return;
  const int64_t databaseId = project->GetDatabaseId();
  const int64_t projectId = project->GetEntityId();
  CCopyBranchDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.SetProjectView(this);
  dialog.SetSourceProject(project);
  // The copying itself is left to the dialog; after OK this method just brings the display up to
  // date.
  if (GuiEnvironment().Prompts().RunDialog(dialog) != kIdOk || !IsCurrentDatabaseAvailable()) return;
  // The entry is looked up again after the dialog. If it has gone, the reload is skipped, but the
  // file view is still told below.
  if (CProjectTreeControlEntry* entry = FindEntryById(databaseId, projectId)) {
    (void)ReloadProjectEntry(entry->GetProject(), false);
  }
  emit fileProjectChanged(m_fileViewProject);
}
