#pragma once
// CProjectView: the left pane of the client's main display (view 130). It
// hosts the project tree, fills it with one top-level entry per database
// of the connection and the projects of each below it, chooses each
// entry's state image, shows the project context menu (popup "ProjectPopup"
// through the frame), relays the progress of long operations to one
// progress box, and offers the project services the other windows use.
//
// Requests: everything that sends (loading databases, expanding and
// selecting projects, the refreshes, unhiding) runs as work of the request
// runner, and the tree changes in the completion on the GUI thread. Every
// entry keeps its own text and image numbers: painting never reads the
// data layer, and the rules read only what the entities hold. Entries are
// found again by id in each completion; an entry is deleted before its
// project is unloaded. Nothing pumps messages: the view never sets the
// data manager's message pump.
//
// The project commands join the view's command table (they are posted
// there by the context menu); until a command has its handler it does
// nothing.
//
// Thread safety: GUI thread, except OnProgressEvent and the progress
// updates, which a CProgressIndicatorEvent calls on the request thread
// while the box runs.

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "client/app/BaseView.h"
#include "client/browser/ProjectStateRules.h"
#include "client/browser/ProjectTreeControl.h"
#include "client/browser/ProjectViewEmptyViewWindow.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

class CAddFolderToProjectParameters;
class CChangeSet;
class CClientDataManager;
class CLabelEntity;
class CProjectMergeWindows;
struct CProjectMergeReport;
class CDatabaseInterface;
class CFileEntity;
class CProgressIndicatorExecutor;
class CProgressIndicatorEvent;
class QMenu;

class CProjectView : public CBaseView {
  Q_OBJECT

 public:
  static constexpr int kMenuProjectPopup = 7028;
  static constexpr int kProjectPopupPosition = 1;

  CProjectView();
  ~CProjectView() override;

  // The tree and its placeholder.
  [[nodiscard]] CProjectTreeControl& GetTree() { return *m_tree; }
  [[nodiscard]] CProjectViewEmptyViewWindow* GetPlaceholder() const { return m_placeholder.get(); }
  [[nodiscard]] CProjectTreeControlEntry* GetCurrentDatabaseEntry() const { return m_currentDatabaseEntry; }
  [[nodiscard]] bool IsRefreshing() const { return m_refreshing; }

  // --- CBaseView --------------------------------------------------------------------
  void ClearTree() override { ClearTree(true); }
  // Starts the rebuild from the data manager's databases (sorted by name,
  // one entry each, their root projects below, the first online one made
  // current); the placeholder when none can be shown. True when the
  // rebuild was started.
  bool ReloadDisplay() override;
  bool RemoveDatabaseEntry(int64_t databaseId) override;
  bool SelectCurrentDatabaseEntry() override;
  bool SelectFirstOnlineDatabase() override;
  bool EnsureProjectVisible(CProjectEntity* project) override { return EnsureProjectVisible(project, false); }
  bool SelectProject(CProjectEntity* project) override;
  [[nodiscard]] CProjectEntity* GetSelectedProject() const override;
  bool RefreshFileViewStates() override;
  bool RefreshProjectState() override { return RefreshFileViewProjectState(); }
  [[nodiscard]] bool IsInputEnabled() const override { return m_inputEnabled; }
  void EnableInput(bool enable) override { m_inputEnabled = enable; }
  bool BeginProgress(int32_t titleId, CEventNotify* event, QWidget* parent) override;
  bool EndProgress() override;
  bool HideProgress() override;
  void SetProgressRange(int32_t count) override;
  void SetProgressPosition(int32_t step) override;
  void SetProgressPercent(int32_t percent) override;
  void SetProgressText(int32_t stringId) override;
  void SetProgressDetailById(int32_t stringId) override;

  // --- the tree's hooks ---------------------------------------------------------------
  virtual void OnTreeSelectionChanged(CProjectTreeControlEntry* entry);
  virtual void OnTreeEntryClicked(CProjectTreeControlEntry* entry);
  virtual void OnTreeContextMenu(CProjectTreeControlEntry* entry, const QPoint& globalPoint);
  virtual void GetProjectImages(const CProjectEntity* project, int32_t& image, int32_t& selectedImage);
  virtual void GetTreeEntryImages(CProjectTreeControlEntry* entry, int32_t& image, int32_t& selectedImage);
  // Runs Delete (6060) when its rule allows and no other user holds files
  // of the project; true when it ran.
  virtual bool OnTreeDeleteKey();
  // The move of a drop that passed every test: 8610 first (No selects
  // the dragged project again and sends nothing), then the move as one
  // request. *id becomes the former parent's id once the user agreed (-1
  // for the top level). True when the move was sent.
  virtual bool MoveProject(CProjectTreeControlEntry* dragged, CProjectTreeControlEntry* target, int64_t* id);
  virtual void ClearTree(bool showPlaceholder);
  // An entry was expanded: its subprojects are loaded and shown.
  virtual void OnTreeEntryExpanded(CProjectTreeControlEntry* entry);

  // --- services ------------------------------------------------------------------------
  [[nodiscard]] CProjectTreeControlEntry* FindTreeItem(const CProjectEntity* project);
  // The entry of every loaded visible subproject that has none added
  // (nothing is sent), the children sorted, the item expanded when asked;
  // true when any was added, false without an entry.
  bool AddMissingSubprojectEntries(CProjectEntity* project, bool expand);
  bool EnsureProjectVisible(CProjectEntity* project, bool expand);
  bool RemoveProjectEntry(const CProjectEntity* project);
  // Loads the entry's project and shows its subprojects (one request;
  // nothing is sent when every child is shown already). done, when given,
  // follows on the GUI thread.
  void AddSubprojectEntries(CProjectTreeControlEntry* entry, std::function<void()> done = {});
  // The reloads of a project's entry, each one request.
  void RefreshProject(CProjectEntity* project);
  void RefreshProjectAndRelated(CProjectEntity* project, bool select);
  void RefreshProjectQuietly(CProjectEntity* project);
  // Unhides the project (its hidden parents and base first), removes them
  // from option 28 and shows them; done gets whether any was unhidden.
  void UnhideProject(int64_t projectId, std::function<void(bool)> done = {});
  // Hides the project (the data manager's set and option 28), deletes its
  // entry and unloads it; false when it was hidden already.
  bool HideProject(CProjectEntity* project);
  void RefreshTreeImages();
  bool RefreshFileViewProjectState();
  bool ShowSelectionInStatusBar();
  [[nodiscard]] CDatabaseInterface* GetSelectedDatabase() const;
  [[nodiscard]] bool IsSelectedProjectWritable() const;
  [[nodiscard]] bool HasFullAccessToSelectedProject() const;
  [[nodiscard]] bool IsSelectedDatabaseOnline() const;
  [[nodiscard]] bool HasCheckOutsByOthers() const;
  [[nodiscard]] bool CanModifySelectedProject(bool applyWorkspaceRule) const;
  [[nodiscard]] bool IsAllowedByWorkspaceRule(const CProjectEntity* project) const;
  // A hidden project is the project or lies below it.
  [[nodiscard]] bool ContainsHiddenProject(const CProjectEntity* project) const;
  // 8625 with the file's local path (box 0x217): Yes and Yes to All (which
  // sets the overwrite-all flag) give true.
  bool ConfirmOverwriteRenegadedFile(const CFileEntity* file);
  [[nodiscard]] bool IsOverwriteAllSet() const { return m_overwriteAll; }
  void SetOverwriteAll(bool all) { m_overwriteAll = all; }
  void ReportNoWorkingFolder();
  void DropProject(CProjectTreeControlEntry* dragged, CProjectTreeControlEntry* target, int64_t* id);
  // Fills menu with the context menu's items, greyed for the selection
  // now; each action carries its command id.
  void BuildContextMenu(QMenu& menu) const;
  // The disabled items of the context menu for the selection now.
  [[nodiscard]] std::set<int> ContextMenuDisabledIdsNow() const;
  // The drops that reached MoveProject.
  [[nodiscard]] int32_t GetMoveRequestCount() const { return m_moveRequests; }
  // The file pane's current project, as the view keeps it.
  [[nodiscard]] CProjectEntity* GetFileViewProject() const { return m_fileViewProject; }
  // The count behind an unloaded project's expand button, as last fetched.
  [[nodiscard]] int64_t GetIndicatorCount(const CProjectEntity* project) const;

  // --- the project commands: get, check out, check in, undo ----------------------------
  // Each asks its questions on the GUI thread, then runs its data-layer
  // operation as one request under the progress box and reports in the
  // completion. The rules read only fetched state: a project whose totals
  // are not fetched yet has them disabled.
  void OnGetLatestVersion();
  void OnCheckOut();
  void OnCheckOutAllModified();
  void OnCheckIn();
  void OnUndoCheckOut();
  void OnUndoCheckOutNotModified();
  void OnGoToFirstCheckedOutFile();
  [[nodiscard]] CCommandState OnUpdateGetLatestVersion() const;
  [[nodiscard]] CCommandState OnUpdateCheckOut() const;
  [[nodiscard]] CCommandState OnUpdateCheckIn() const;
  [[nodiscard]] CCommandState OnUpdateUndoCheckOut() const;
  [[nodiscard]] CCommandState OnUpdateGoToFirstCheckedOutFile() const;
  // Opens the add-new dialog for the selected project (with the search
  // started at once after a check-in) and reloads the project when
  // something was added; true then.
  bool AddNewToSelectedProject(CChangeSet* changeSet, bool afterCheckIn);
  // Selects the file's project and asks the file pane to select the file.
  bool GoToFile(CFileEntity* file);
  // Writes the version cache's control file.
  bool SaveFileVersionCache();

  // --- the project commands: create, label, working folder, add new, properties -------
  // Each asks on the GUI thread, sends as one request and reports (through
  // the frame's message box) in the completion.
  void OnCreateWorkspace();
  void OnCreateProject();
  void OnCreateLabel();
  void OnCreateBackLabel();
  void OnSetWorkingFolder();
  void OnAddNew();
  void OnAddProjectTree();
  void OnProperties();
  [[nodiscard]] CCommandState OnUpdateCreateWorkspace() const;
  // Create Project and Add Project Tree.
  [[nodiscard]] CCommandState OnUpdateCreateProject() const;
  [[nodiscard]] CCommandState OnUpdateCreateLabel() const;
  [[nodiscard]] CCommandState OnUpdateSetWorkingFolder() const;
  [[nodiscard]] CCommandState OnUpdateAddNew() const;
  [[nodiscard]] CCommandState OnUpdateAddProjectTree() const;
  [[nodiscard]] CCommandState OnUpdateProperties() const;
  // The access right of the selected entry's database is Full.
  [[nodiscard]] bool HasFullAccessToSelectedDatabase() const;
  // --- the find commands: find project, find file, file status search ----------------
  void OnFindProject();
  void OnFindFile();
  // Opens the search dialog, then refreshes the file pane.
  void OnFileStatusSearch();
  [[nodiscard]] CCommandState OnUpdateFind() const;
  // The file pane's list back at its first row with nothing selected.
  void ResetFileList();
  // --- the project commands across branches: merges, comparisons, histories -----------
  // The enabling rules read what the selection fetched (FetchMergeState
  // among it); the table tests the selection and the frame first.
  void OnStartMerge();
  void OnResumeMerge();
  void OnCompleteMerge();
  void OnUndoMerge();
  void OnCompareBranchToBase();
  void OnShowBranchHistory();
  void OnGoToBaseBranch();
  void OnCopyBranch();
  void OnShowHistory();
  void OnShowLocalDifferences();
  void OnShowDifferencesForPeriod();
  [[nodiscard]] bool CanStartMerge() const;
  [[nodiscard]] bool CanResumeMerge() const;
  [[nodiscard]] bool CanCompleteMerge() const;
  [[nodiscard]] bool CanUndoMerge() const;
  [[nodiscard]] bool CanCompareBranchToBase() const;
  [[nodiscard]] bool CanShowBranchHistory() const;
  [[nodiscard]] bool CanCopyBranch() const;
  [[nodiscard]] bool CanShowLocalDifferences() const;
  [[nodiscard]] bool CanShowDifferencesForPeriod() const;
  // The start-merge dialog for branch and its base, then the merge
  // started and its window opened; false when the dialog was left.
  bool StartMerge(CProjectEntity* branch, CProjectEntity* base);
  // Runs the merge window; true when it opened the merge. report (may be
  // null) receives what it told.
  bool OpenMergeView(CProjectEntity* source, const CLabelEntity* label, CProjectEntity* base, CProjectEntity* target,
                     const CCoreString& stagingFolder, CProjectMergeReport* report);
  // Every staged file of the merge in progress is in its staging folder.
  // REQUIRES: the request thread.
  static bool CheckMergeStagingFiles(CClientDataManager* manager, CProjectEntity* source);
  // What the merge and branch rules read, fetched (request thread).
  static void FetchMergeState(CProjectEntity* project);
  // Finds the project by id on the request runner, shows and selects it.
  void SelectProjectById(int64_t databaseId, int64_t projectId);

  // --- the project commands: delete, rename, move, hide, show ---------------------------
  // Each fetches what its questions need as one request, asks on the GUI
  // thread, sends the change as one request and reports in the completion.
  void OnDeleteProject();
  void OnRenameProject();
  void OnProjectWideRename();
  void OnMoveProject();
  void OnHideProject();
  void OnHideRelatedProjects();
  void OnHideUnrelatedProjects();
  void OnShowProject();
  [[nodiscard]] bool CanDeleteProject() const;
  [[nodiscard]] bool CanRenameProject() const;
  [[nodiscard]] CCommandState OnUpdateDeleteProject() const;
  [[nodiscard]] CCommandState OnUpdateRenameProject() const;
  [[nodiscard]] CCommandState OnUpdateProjectWideRename() const;
  [[nodiscard]] CCommandState OnUpdateMoveProject() const;
  // Hide Project and Hide Unrelated Projects.
  [[nodiscard]] CCommandState OnUpdateHideProject() const;
  [[nodiscard]] CCommandState OnUpdateHideRelatedProjects() const;
  [[nodiscard]] CCommandState OnUpdateShowProject() const;
  // The rename of the command after its dialog: newName (trimmed, not
  // empty) under changeSet (may be null), then the report.
  void RenameProjectTo(CProjectEntity* project, const CCoreString& newName, CChangeSet* changeSet);
  // Redrawing and file-pane refresh off, the file pane emptied; Resume
  // turns both on and selects project (loaded) when given.
  void SuspendDisplay();
  void ResumeDisplay(CProjectEntity* project);

  // --- the progress relay (also from the request thread) -------------------------------
  // The status line of event's code.
  void OnProgressEvent(const CEventNotify* event);
  void SetProgressDetail(const QString& text);
  void StepProgress();
  [[nodiscard]] CProgressIndicatorExecutor* GetProgress() const { return m_progress.get(); }
  // The file question of code 5 on the GUI thread; No when it cannot be
  // asked. REQUIRES: the request thread.
  [[nodiscard]] bool AskOverwriteFromRequest(const CFileEntity* file);

  // Runs work on the request runner (after the running request when it is
  // busy) and done on the GUI thread with its result.
  template <typename R>
  void Request(std::function<R()> work, std::function<void(R)> done) {
    QPointer<CProjectView> self(this);
    GuiEnvironment().Requests().WhenIdle(this, [self, work = std::move(work), done = std::move(done)] {
      if (self != nullptr) (void)GuiEnvironment().Requests().Run<R>(self, work, done);
    });
  }

 signals:
  // The file pane is to show project (null: nothing).
  void fileProjectChanged(CProjectEntity* project);
  // The file pane is to select file.
  void fileToSelect(CFileEntity* file);
  // A ReloadDisplay ended; added: any database entry.
  void displayReloaded(bool added);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What a request fetched for the entries it adds: a project's expand
  // count by (database, project) id.
  using Counts = std::vector<std::pair<std::pair<int64_t, int64_t>, int64_t>>;
  struct CDatabaseLoad {
    CDatabaseInterface* database = nullptr;
  };

  // Request-thread halves.
  static void FetchChildren(CProjectEntity* project, Counts& counts);
  static void FetchProject(CProjectEntity* project, Counts& counts);
  void StoreCounts(const Counts& counts);

  bool AddDatabaseEntry(CDatabaseInterface* database);
  bool AddRootProjectEntries(CProjectTreeControlEntry* databaseEntry);
  void SetCurrentDatabaseEntry(CProjectTreeControlEntry* entry);
  [[nodiscard]] CProjectTreeControlEntry* DatabaseEntryOf(CProjectTreeControlEntry* entry);
  // The project of (database, id) as the tree shows it; null when gone.
  [[nodiscard]] CProjectTreeControlEntry* FindEntryById(int64_t databaseId, int64_t projectId);
  bool ShowEmptyView();
  void DeleteEmptyView();
  // The work of a selection: the project loaded with its children and what
  // the command rules read; then selected.
  void LoadAndSelect(CProjectTreeControlEntry* entry, std::function<void()> then);
  void ShowContextMenu(const QPoint& globalPoint);
  bool ReloadProjectEntry(CProjectEntity* project, bool select);
  void AddProjectCommands();
  void AddCreateCommands();
  void AddTreeCommands();
  void CreateLabelOnSelectedProject(bool back);
  // The summary of an import (or 8024) and the target shown and selected.
  void ReportAddedTree(const CAddFolderToProjectParameters& parameters, CProjectEntity* made, bool cancelled,
                       const QString& source);
  void AddFindCommands();
  void AddMergeCommands();
  // The delete, rename, move, hide and show commands.
  struct CHideSet;
  void AddEditCommands();
  [[nodiscard]] bool RequiresUserWorkspaces() const;
  // The current database's entry made current and selected in the tree.
  void SelectDatabaseEntryInTree();
  // The message of string id (the edit commands' texts) with its
  // arguments, over the view.
  int TellEdit(int32_t id, std::initializer_list<QString> arguments, uint32_t type);
  void DeleteConfirmedProject(CProjectEntity* project, CChangeSet* changeSet, int64_t baseId);
  // After a move: the display rebuilt, then the moved project shown and
  // the former parent (or the database entry) selected.
  void ShowMovedProject(int64_t databaseId, int64_t movedId, int64_t formerParentId);
  // Request thread: what hiding project includes, loaded, with the user's
  // check-outs fetched.
  static CHideSet CollectProjectsToHide(CClientDataManager* manager, CProjectEntity* project);
  // Request thread: every root project and sibling of the reference and
  // its ancestors that is not related to it.
  static CHideSet CollectUnrelatedProjects(CClientDataManager* manager, CProjectEntity* reference);
  static void AddUnrelatedSiblings(CProjectEntity* project, const std::vector<CProjectEntity*>& listed,
                                   std::vector<CProjectEntity*>& into);
  // Request thread: the user's check-outs undone in the projects that will
  // be hidden (those below a hidden one, or hidden already, left out).
  static std::vector<CProjectEntity*> UndoCheckOutsForHiding(const CHideSet& set, bool skipBelowHidden,
                                                             CClientDataManager* manager);
  int32_t HideEach(const std::vector<CProjectEntity*>& projects);
  // The check-outs undone (a request), the projects hidden, done with the count.
  void HideAndReport(CHideSet set, bool skipBelowHidden, std::function<void(int32_t)> done);
  // After a hiding: the parent's entry selected (parentId -1 or gone: the
  // database's), the display resumed and the count told, one hidden project
  // with the message oneId and its arguments.
  void FinishHiding(int64_t databaseId, int64_t parentId, int32_t count, int32_t oneId,
                    std::initializer_list<QString> oneArguments);
  // The message of string id with its arguments, over the view.
  int Say(int32_t id, std::initializer_list<QString> arguments, uint32_t type);
  void RefreshDisplay();
  [[nodiscard]] CProjectMergeWindows* MergeWindows() const;
  [[nodiscard]] QString CacheFolder() const;
  void RunCompleteMerge(CProjectEntity* source, CProjectEntity* target);
  // Asks 8577 for each project in turn (creating the labels asked for),
  // then starts the merge when the branch has changes to merge.
  void OfferMergeLabels(CProjectEntity* branch, CProjectEntity* base, std::vector<CProjectEntity*> unlabelled);
  // The message of string id with the name, over the view.
  int Report(int32_t id, const QString& name, uint32_t type);
  // The totals of the project and its ancestors fetched again (request
  // thread), then its entry's images (GUI thread).
  static void RefetchTotals(CProjectEntity* project);
  void AfterTreeOperation(int64_t databaseId, int64_t projectId);

  std::unique_ptr<CProjectTreeControl> m_tree;
  CProjectTreeControlEntry* m_currentDatabaseEntry = nullptr;
  std::unique_ptr<CProgressIndicatorExecutor> m_progress;
  std::unique_ptr<CProjectViewEmptyViewWindow> m_placeholder;
  CProjectEntity* m_fileViewProject = nullptr;
  bool m_fileRefreshAllowed = true;
  bool m_refreshing = false;
  bool m_overwriteAll = false;
  bool m_inputEnabled = true;
  int32_t m_moveRequests = 0;
  // Raised by every rebuild and clearing of the tree: a rebuild's
  // completion that finds it moved on adds nothing.
  uint64_t m_treeGeneration = 0;
  std::map<std::pair<int64_t, int64_t>, int64_t> m_indicatorCounts;
};
