#pragma once
// CProjectEntity: the client's node for one project of a version database:
// the fields of the project record (CClientDataServerInterface converts
// the 118-byte record both ways), the children that the project owns
// (subprojects, files, labels, branch, merge, rename and move records, the
// totals), loading on demand, the name and time rules, the working-folder
// model and the queries over the branch and merge records.
//
// The database interface creates projects and owns the roots; every other
// project is owned by its parent. Contents exist between EnsureLoaded and
// Unload; Unload never deletes the project itself. Requests go to the
// project's own database through the data manager's server interface.
//
// Working folders are local paths with '/' (kPathSeparator); a non-empty
// folder ends with one. Repository paths (GetFullPath) keep "\".
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/data/AccumulationDataEntity.h"
#include "client/data/BranchDataEntity.h"
#include "client/data/EntityNameIndex.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/MoveDataEntity.h"
#include "client/data/RenameDataEntity.h"
#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "foundation/ProjectKinds.h"
#include "platform/Clock.h"

class CDataManager;
class CHierarchyMergeManager;
class CDatabaseInterface;
class CEventNotify;

// Project statuses (the kinds are in foundation/ProjectKinds.h).
inline constexpr int32_t kProjectStatusActive = 0;
inline constexpr int32_t kProjectStatusMergeInProgress = 1;
inline constexpr int32_t kProjectStatusCommittedFeature = 2;

// One saved pair of working folders of the override stack.
class CProjectOverriddenFolderEntry {
 public:
  CCoreString ownFolder;
  CCoreString effectiveFolder;
};

// One file whose local copy is missing (missing 1) or differs (0).
class CProjectFileModifiedLocallyEntity {
 public:
  int64_t projectId = -1;
  int64_t fileId = -1;
  CCoreString localPath;
  CCoreString fileName;
  QVFileTime versionWriteTime = 0;
  uint8_t missing = 0;
};

class CProjectEntity : public CCoreDBEntityBase {
 public:
  // Creation and valid-from times now; every other field as declared.
  CProjectEntity();
  // Asks the database interface to forget it, then frees the contents.
  ~CProjectEntity() override;

  CProjectEntity(const CProjectEntity&) = delete;
  CProjectEntity& operator=(const CProjectEntity&) = delete;

  // --- identity and names ------------------------------------------------------
  // The alternate ones when the alternate-creation flag is set.
  [[nodiscard]] QVFileTime GetCreationTime() const;
  [[nodiscard]] int64_t GetCreatorId() const;
  // The origin id when set, else the own id.
  [[nodiscard]] int64_t GetOriginId() const;
  // The database interface's id; -1 without one.
  [[nodiscard]] int64_t GetDatabaseId() const;
  // The name at the database's name-resolution time (the stored name
  // without data manager, database interface or rename records).
  [[nodiscard]] CCoreString GetResolvedName() const;
  // GetResolvedName at time; the resolution time is restored afterwards.
  [[nodiscard]] CCoreString GetNameAtTime(QVFileTime time) const;
  // Stored names root first, joined with "\"; GetPathAtTime with the names
  // at time.
  [[nodiscard]] CCoreString GetFullPath() const;
  [[nodiscard]] CCoreString GetPathAtTime(QVFileTime time) const;

  // --- tree ----------------------------------------------------------------------
  // Every child, deleted ones included, in map order.
  [[nodiscard]] const std::vector<std::unique_ptr<CProjectEntity>>& GetSubprojects() const { return m_subprojects; }
  // Iteration over the subprojects; null at the end.
  [[nodiscard]] CProjectEntity* GetFirstSubproject();
  [[nodiscard]] CProjectEntity* GetNextSubproject();
  void EndSubprojectIteration();
  // Takes child, sets its parent, indexes it by name (and, when it is not
  // deleted, among the visible names). False (child freed) for null.
  bool AddSubprojectEntity(std::unique_ptr<CProjectEntity> child);
  // Unlinks child from both maps and hands it back; null when not a child.
  [[nodiscard]] std::unique_ptr<CProjectEntity> RemoveSubprojectEntity(const CProjectEntity* child);
  // Loads, finds a visible child by name ignoring case, loads it.
  [[nodiscard]] CProjectEntity* FindSubprojectByName(const CCoreString& childName);
  // This project for its own id (not loaded); else loads, searches the
  // children, then depth first; -1 finds nothing. With unloadIfUnused an
  // unsuccessful search unloads what it loaded.
  [[nodiscard]] CProjectEntity* FindSubprojectById(int64_t id, bool unloadIfUnused);
  [[nodiscard]] bool IsSelfOrAncestor(const CProjectEntity* project) const;
  [[nodiscard]] int32_t GetVisibleSubprojectCount() const;
  // 0 without a data manager; loaded: children less the deleted ones;
  // else the server's count (118).
  [[nodiscard]] int32_t GetSubprojectCount();
  // The project and every visible descendant, each loaded and sorted for
  // the call; the visitor returns false to stop. False when stopped.
  bool VisitTree(const std::function<bool(CProjectEntity&)>& visitor);
  // Natural name order of the children; case-insensitive order of the
  // files. True when every entry was put back.
  bool SortSubprojects();
  bool SortFiles();
  // Counts the deleted children again.
  void RecountDeletedSubprojects();

  // --- files ---------------------------------------------------------------------
  [[nodiscard]] const std::vector<std::unique_ptr<CFileEntity>>& GetFiles() const { return m_files; }
  // Takes file, sets its project, indexes it by name and (unless the id is
  // there already) by id, registers it with the database interface. False
  // (file freed) for null.
  bool AddFileEntity(std::unique_ptr<CFileEntity> file);
  // Unlinks file from both maps and the cache; null when not in the project.
  [[nodiscard]] std::unique_ptr<CFileEntity> RemoveFileEntity(const CFileEntity* file);
  // Re-indexes file by its id (after the id changed) here and in the
  // database interface's cache.
  bool IndexFileById(CFileEntity* file);
  // Loads, finds by name ignoring case; with ignoreDeleted a deleted file
  // counts as not found.
  [[nodiscard]] CFileEntity* FindFileByName(const CCoreString& fileName, bool ignoreDeleted);
  // Loads, then this project's id map, then depth first.
  [[nodiscard]] CFileEntity* FindFileById(int64_t id);
  // The find-next step: the first visible file after *cursor (all of this
  // project's files when *cursor is null; none of them when *cursor is a
  // file of another project) whose lower-cased name matches pattern, then
  // the subprojects. *cursor is cleared once passed. Null for a deleted or
  // hidden project, an empty pattern or a null cursor.
  [[nodiscard]] CFileEntity* FindFileByPattern(const CCoreString& pattern, const CFileEntity** cursor);
  [[nodiscard]] CFileEntity* GetFirstVisibleFile() const;
  [[nodiscard]] int32_t GetCheckedOutFileCount();
  [[nodiscard]] int32_t GetCheckedOutByCurrentUserCount();
  [[nodiscard]] CFileEntity* FindFirstFileCheckedOutByCurrentUser();
  // Adds a file named fileName from the local file at localPath: the file
  // on the server (154), then its first version, "Created" (160). The new
  // file, null on failure. *result (when not null): 0; 3 when the name is
  // taken, nothing could be sent, or the first version failed (the file is
  // then deleted on the server again, 158); the server's code when 154
  // refused (nothing more is sent).
  CFileEntity* AddFile(const CCoreString& fileName, const CCoreString& localPath, const CCoreString& fileComment,
                       int32_t* result);
  // AddFile through window: the add goes out now, the first version as
  // soon as the add's reply is handled, and done gets the new file (null
  // on failure) and the result AddFile would give, in the order of the
  // calls. REQUIRES: the project outlives the window's handling.
  void AddFileInWindow(CClientRequestWindow& window, const CCoreString& fileName, const CCoreString& localPath,
                       const CCoreString& fileComment, const std::function<void(CFileEntity*, int32_t)>& done);
  // RenameFile; on 0 the file is re-keyed under newName. True when
  // re-added.
  bool RenameFile(CFileEntity* file, const CCoreString& newName);
  // Refused for a deleted file or one another user holds; a check-out of
  // the user's own is undone first (the local copy stays). DeleteFile
  // (158): 0 frees the entity (file dangles then), 1 marks it deleted;
  // true for both.
  bool DeleteFile(CFileEntity* file);

  // --- labels --------------------------------------------------------------------
  [[nodiscard]] const std::vector<std::unique_ptr<CLabelEntity>>& GetLabelEntities() const { return m_labels; }
  // Takes label (needs a data manager); false, label freed, otherwise.
  bool AddLabelEntity(std::unique_ptr<CLabelEntity> label);
  [[nodiscard]] std::unique_ptr<CLabelEntity> RemoveLabelEntity(const CLabelEntity* label);
  void DeleteAllLabels();
  [[nodiscard]] CLabelEntity* FindLabelByName(const CCoreString& labelName) const;
  [[nodiscard]] CLabelEntity* FindLabelById(int64_t id) const;
  [[nodiscard]] CLabelEntity* FindLabelByIdInAncestors(int64_t id) const;
  // The first label of exactly time, here and then up the parent chain.
  [[nodiscard]] CLabelEntity* FindLabelByTime(QVFileTime time) const;
  [[nodiscard]] CLabelEntity* FindLabelByNameInAncestors(const CCoreString& labelName) const;
  // The latest time; the first of a tie.
  [[nodiscard]] CLabelEntity* GetNewestLabel() const;
  [[nodiscard]] bool IsLabelNameTaken(const CCoreString& labelName, const CLabelEntity* editedLabel) const;
  // Creates a label here and on the server (145); null when refused or
  // when the server answers 1, 2 or 3. *result (when not null) receives
  // the server's code, 3 when nothing was sent.
  CLabelEntity* CreateLabel(const CCoreString& labelName, const CCoreString& labelComment, int32_t kind,
                            bool skipNameCheck, uint8_t backLabel, int32_t timeLow, int32_t timeHigh,
                            uint8_t allowDuplicate, int32_t* result = nullptr);
  // Kind 0, name checked, back label 1.
  CLabelEntity* CreateLabel(const CCoreString& labelName, const CCoreString& labelComment, int32_t timeLow,
                            int32_t timeHigh);
  // Unlinks, deletes on the server (149), frees; false when refused.
  bool DeleteLabel(int64_t id, bool force);
  // Sends 149 first and unlinks and frees the label only on the server's
  // 0; otherwise the label stays. *result (not null) receives the server's
  // code, 3 when nothing was sent. True when the label is gone.
  bool DeleteLabel(int64_t id, bool force, int32_t* result);
  // The labels that apply to the project (147), in the server's order.
  bool GetLabels(std::vector<CLabelEntity*>* list);

  // --- branch flags and types ------------------------------------------------------
  [[nodiscard]] bool IsWorkspace() const { return projectType == kProjectTypeWorkspace; }
  [[nodiscard]] bool IsInWorkspace() const;
  [[nodiscard]] bool HasWorkspaceAncestor() const;
  [[nodiscard]] bool IsBranchBaseOrBranch() const { return branchBase != 0 || branch != 0; }
  [[nodiscard]] CProjectEntity* FindBranchAncestor();
  [[nodiscard]] bool IsBranchBaseInChain() const;
  [[nodiscard]] bool IsBranchInChain() const;
  [[nodiscard]] bool HasBranchBaseAncestor() const;
  [[nodiscard]] bool HasBranchAncestor() const;
  [[nodiscard]] bool HasHiddenAncestor() const;
  [[nodiscard]] bool HasBranchBlockInChain() const;
  [[nodiscard]] bool HasBranchBlockAncestor() const;
  [[nodiscard]] bool HasBranchBlockInTree() const;
  [[nodiscard]] bool HasBranchBlockDescendant() const;
  [[nodiscard]] bool IsFeatureBranchRelated() const;
  [[nodiscard]] bool CanHaveBranchActions() const;

  // --- state rules -----------------------------------------------------------------
  [[nodiscard]] bool IsVisible() const { return deleted == 0 && hidden == 0; }
  // Own, ancestors' and the database's right; the most restrictive wins.
  [[nodiscard]] int32_t GetEffectiveAccessRight() const;
  [[nodiscard]] bool HasFullAccess() const { return GetEffectiveAccessRight() == 0; }
  [[nodiscard]] bool IsWritable() const;
  [[nodiscard]] bool IsActive() const { return status != 1 && status != 2; }
  [[nodiscard]] bool CanAdminister() const { return status != 1 && HasFullAccess(); }
  [[nodiscard]] bool IsMergeInProgress() const { return status == kProjectStatusMergeInProgress; }
  [[nodiscard]] bool IsCommittedFeature() const { return status == kProjectStatusCommittedFeature; }
  void SetHiddenRecursive(uint8_t flag);
  void SetStatusRecursive(int32_t value);
  void SetMergeInProgress(bool flag) { SetStatusRecursive(flag ? 1 : 0); }
  // Whether the project was there at time (see the rules in the .cpp).
  [[nodiscard]] bool ExistedAt(QVFileTime time, bool useCreationTime) const;
  // Loads; deleted now, every file and child too.
  void MarkDeletedRecursive();
  [[nodiscard]] int32_t CountVisibleProjects();
  [[nodiscard]] int32_t CountFilesAt(QVFileTime time, bool useCreationTime);
  bool ReloadAllFileVersions();
  [[nodiscard]] CCoreString GetTopOverrideFolder() const;

  // --- server questions ---------------------------------------------------------------
  [[nodiscard]] bool IsDatabaseOnline() const;
  [[nodiscard]] bool HasNoLaterLabel();
  [[nodiscard]] int64_t CountTreeFiles();
  [[nodiscard]] int64_t GetLabelCountFromServer();
  [[nodiscard]] bool IsDescendantOnServer(const CProjectEntity* other);
  [[nodiscard]] bool CanBranchOnServer();
  // 0 when the user may rename across the tree; 1 when not, and whenever
  // it cannot be asked (no database interface, offline, no reply).
  [[nodiscard]] uint8_t CheckTreeRenameRights();
  // The stored content of the version at contentIndex of this project's
  // content store: from the file version cache, else from the server
  // (176, then cached). *length receives the bytes read, *fromCache
  // whether they came from the cache. False without a data manager or
  // database interface, or when neither had them.
  bool FetchVersionContent(int32_t contentIndex, uint8_t* buffer, int32_t* length, int32_t bufferSize,
                           bool* fromCache);
  // Removes that content from the file version cache; true when removed.
  bool DropCachedVersionContent(int32_t contentIndex);

  // --- totals ------------------------------------------------------------------------
  [[nodiscard]] int32_t GetTotalSubprojectCount();
  [[nodiscard]] int32_t GetTotalFileCount();
  [[nodiscard]] int32_t GetTotalCheckedOutByAllUsers();
  [[nodiscard]] int32_t GetTotalCheckedOutByCurrentUser();
  [[nodiscard]] int32_t GetFifthTotal();
  [[nodiscard]] QVFileTime GetLatestChangeTime();
  // Frees and fetches the totals (129); true when obtained.
  bool RefreshTotals();
  // Frees the totals of this project and every ancestor.
  void ReleaseAccumulationData();
  [[nodiscard]] bool IsChangedAfter(QVFileTime time) { return GetLatestChangeTime() > time; }
  [[nodiscard]] int32_t GetVisibleFileCount();

  // --- loading -----------------------------------------------------------------------
  // True when this call loaded the contents (see the .cpp for the steps).
  bool EnsureLoaded();
  void Unload();
  // Unloads and reads the project's own record again (114).
  bool Refresh();
  bool ReloadLabels();
  bool ReloadLabelsAndBranchRecords();
  bool ReloadMergeRecords();
  bool ReloadRenameRecords();
  bool ReloadHistoryRecordsRecursive();
  bool RefreshBranchFlags();
  bool RefreshBranchStateFlags();

  // --- sub-object changes --------------------------------------------------------------
  // The new child, null on failure; *result receives 0 or the server's
  // code (3 when not attempted).
  CProjectEntity* CreateSubproject(const CCoreString& childName, const CCoreString& childDescription,
                                   QVFileTime time, int32_t* result);
  // 5 without a child or data manager, else the server's code (133).
  int32_t DeleteSubproject(CProjectEntity* child);
  // Re-keys child under newName after the server renamed it.
  bool RenameSubprojectEntity(CProjectEntity* child, const CCoreString& newName);
  bool ReplaceInNamesAcrossTree(const CCoreString& findText, const CCoreString& replacement, bool ignoreCase,
                                int32_t* changed, int32_t* failed);

  // --- records ---------------------------------------------------------------------------
  [[nodiscard]] const std::vector<std::unique_ptr<CBranchDataEntity>>& GetBranchRecords() const {
    return m_branchRecords;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<CMergeDataEntity>>& GetMergeRecords() const {
    return m_mergeRecords;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<CRenameDataEntity>>& GetRenameRecords() const {
    return m_renameRecords;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<CMoveDataEntity>>& GetMoveRecords() const { return m_moveRecords; }
  // Each takes the record, makes this project its owner and appends it; a
  // rename record becomes kind 1 of this project. False (freed) for null.
  bool AddBranchRecord(std::unique_ptr<CBranchDataEntity> record);
  bool AddMergeRecord(std::unique_ptr<CMergeDataEntity> record);
  bool AddRenameRecord(std::unique_ptr<CRenameDataEntity> record);
  bool AddMoveRecord(std::unique_ptr<CMoveDataEntity> record);
  void DeleteBranchRecords();
  void DeleteMergeRecords();
  void DeleteRenameRecords();
  void DeleteMoveRecords();
  // The rename record of that id; null when none.
  [[nodiscard]] CRenameDataEntity* FindRenameRecord(int64_t id) const;

  // --- working folders ----------------------------------------------------------------
  // Own folder (separator appended); with clearSubprojects and a non-empty
  // folder every descendant's own folder is cleared; with recompute the
  // effective folders follow.
  void SetWorkingFolder(const CCoreString& folder, bool clearSubprojects, bool recompute);
  // SetWorkingFolder with both flags, then stores it in the data manager's
  // records and drops those of the descendants; true when stored.
  bool SetAndStoreWorkingFolder(const CCoreString& folder);
  // The effective-folder rule; with recursive every loaded descendant too.
  void RecomputeWorkingFolder(bool recursive);
  [[nodiscard]] bool HasWorkingFolder() const { return !effectiveWorkingFolder.IsEmpty(); }
  bool CheckWorkingFolderExists();
  // Pushes the current folders, sets folder, and overrides each child with
  // this effective folder plus its resolved name. False when it could not
  // be pushed.
  bool OverrideWorkingFolder(const CCoreString& folder);
  // Pops the newest entry here and in every child; true when popped.
  bool RestoreWorkingFolder();
  [[nodiscard]] bool IsWorkingFolderOverridden() const;
  [[nodiscard]] const std::vector<CProjectOverriddenFolderEntry>& GetFolderOverrides() const {
    return m_folderOverrides;
  }
  // The effective folder of a child named resolvedName below parentFolder;
  // empty when either is unusable as a folder name (empty, ".", "..", or
  // holding '/', '\', ':' or a control character).
  [[nodiscard]] static CCoreString ChildFolder(const CCoreString& parentFolder, const CCoreString& resolvedName);

  // --- tree operations ---------------------------------------------------------------------
  // notify may be null; its status is read after each event, file and
  // subproject, and 1 cancels. Each operation loads the projects it visits
  // and unloads those it loaded. A project whose contents could not be
  // loaded fails the operation. The results are true only when no file was
  // refused, failed or skipped for an unreadable copy anywhere in the tree
  // (projects that the operation leaves out, deleted, hidden or read-only,
  // are no failure). Unchanged copies are told by CRC-32.
  //
  // Checks out the files matching patterns (CheckOutProject, 200) here and
  // below; event 6 per project; a failed project ends the walk. A project
  // with files but no working folder fails unsent.
  bool CheckOutRecursive(const CCoreString& patterns, CEventNotify* notify);
  // One CheckOutProject for this project's files, each record applied.
  bool CheckOutProjectFiles(const CCoreString& patterns);
  // Event 8 per project. With unmodifiedOnly only the user's check-outs of
  // unchanged copies are undone, one by one; else UndoCheckOutProject.
  bool UndoCheckOutRecursive(bool unmodifiedOnly, bool replaceLocalCopy, CEventNotify* notify);
  bool UndoCheckOutProjectFiles();
  // Every check-out of the user undone, local copies untouched.
  bool UndoAllCheckOutsRecursive();
  // Event 7 per project; checks in the user's checked-out files; with an
  // active change set the project's check-ins are recorded as one activity
  // (229 ... 246). A failed file stops that project and its subprojects;
  // siblings visited later still run.
  bool CheckInRecursive(const CCoreString& comment, CEventNotify* notify);
  // Event 12 per project; checks in every changed local copy, checking it
  // out first (without writing) when nobody holds it; a file another user
  // holds fails the project and skips its subprojects. Subprojects follow
  // this project's folder for the call.
  bool CheckInModifiedRecursive(const CCoreString& comment, CEventNotify* notify, bool ignoreHidden);
  // Event 6 per project; checks out, without writing, every changed local
  // copy that nobody holds.
  bool CheckOutModifiedRecursive(CEventNotify* notify);
  // ListProjectFiles: files whose server time is newer reload their
  // versions. False without a data manager, when the list could not be had
  // for a project with files, or when a reload failed.
  bool RefreshFileModificationTimes();
  // Appends a row for every file whose local copy is missing or differs,
  // here and below; true when any was added.
  bool CollectModifiedFiles(std::vector<CProjectFileModifiedLocallyEntity>* list);
  // Questions about the local copies of the files the entities hold here
  // and below (nothing is loaded or asked); a project without a working
  // folder answers false, and so does a file whose name is no safe path
  // step. A file that is not deleted (and, with checkedOutOnly, is checked
  // out by the user) has no local copy.
  [[nodiscard]] bool HasMissingLocalFiles(bool checkedOutOnly);
  // A file the user has checked out has a copy that cannot be read.
  [[nodiscard]] bool HasUnreadableCheckedOutFiles();
  // A file that is not deleted and matches patterns is changed without a
  // check-out (CFileEntity::IsModifiedWithoutCheckOut).
  [[nodiscard]] bool HasFilesModifiedWithoutCheckOut(const CCoreString& patterns);

  // --- get operations ----------------------------------------------------------------------
  // Results: 0 nothing written, 1 written (callers treat the two alike; a
  // visited subproject's result replaces the project's); 2 a file or a
  // folder could not be written, a name is no safe path step, the contents
  // or the file list could not be had, or 120 went unanswered; 3 no working
  // folder (GetLatestVersion); 4 the server answered that the project no
  // longer exists; 5 bad arguments (no label, data manager or database
  // interface, a deleted or hidden project for GetLatestVersion). Nothing
  // is written outside the working folder.
  static constexpr int32_t kGetNothingWritten = 0;
  static constexpr int32_t kGetWritten = 1;
  static constexpr int32_t kGetFailed = 2;
  static constexpr int32_t kGetNoWorkingFolder = 3;
  static constexpr int32_t kGetProjectGone = 4;
  static constexpr int32_t kGetBadArguments = 5;
  // Writes the versions current at label's time into the working folders
  // of this project and, following its folder, of its subprojects (names
  // as of that time; the name-resolution time stays there). Per project
  // event 1 (text: its resolved name), per file event 2; a writable copy
  // that differs and that the user has not checked out is overwritten only
  // when the answer byte is set after event 5 (never without notify). A
  // project that did not exist then, or is hidden (unless ignoreHidden),
  // writes nothing and visits no subproject. The pump hook runs per
  // project and while files are written.
  int32_t GetFilesAtLabel(const CLabelEntity* label, CEventNotify* notify, bool useCreationTime, bool ignoreHidden);
  // GetFilesAtLabel with a temporary label of time.
  int32_t GetAtTime(QVFileTime time, CEventNotify* notify, bool ignoreHidden);
  // GetAtTime at the server's time, or at the active merge's start while a
  // merge is in progress.
  int32_t GetLatestVersion(CEventNotify* notify, bool ignoreHidden);

  // --- branch relations ------------------------------------------------------------------
  [[nodiscard]] CBranchDataEntity* FindOwnBranchRecord();
  [[nodiscard]] CProjectEntity* FindBaseProject();
  [[nodiscard]] CBranchDataEntity* FindBranchRecordFor(int64_t projectId);
  [[nodiscard]] QVFileTime GetBranchStartTime();
  [[nodiscard]] QVFileTime GetBranchSecondTime();
  [[nodiscard]] QVFileTime GetBranchCreationTime();
  [[nodiscard]] QVFileTime GetNewestBranchTime();
  [[nodiscard]] CLabelEntity* GetBranchLabel();
  [[nodiscard]] CLabelEntity* GetBaseLabel(CProjectEntity* projectToSearch);
  [[nodiscard]] CProjectEntity* FindBranchSource(CProjectEntity* other);
  [[nodiscard]] bool HasLiveBranches();
  [[nodiscard]] bool HasUsableBranches();
  [[nodiscard]] bool HasBranchesOutsideOf(CProjectEntity* project);
  [[nodiscard]] int32_t GetWorkspaceCount() const;
  [[nodiscard]] bool HasBranchRecordOfSide1();

  // --- merge records ---------------------------------------------------------------------
  [[nodiscard]] bool HasMergeData() const { return !m_mergeRecords.empty(); }
  [[nodiscard]] CMergeDataEntity* GetFirstMergeData(bool includeActive);
  [[nodiscard]] CMergeDataEntity* GetActiveMergeData();
  // A merge in progress whose active record is a workspace delivery.
  [[nodiscard]] bool IsWorkspaceDeliveryInProgress();
  [[nodiscard]] CMergeDataEntity* FindMergeDataById(int64_t id);
  [[nodiscard]] CMergeDataEntity* FindMergeData(int64_t partnerId, const CMergeDataEntity* sameTimeAs);
  [[nodiscard]] CMergeDataEntity* FindLatestCompletedMerge(const CProjectEntity* other, int32_t direction) const;
  [[nodiscard]] bool IsMergeOwnedByCurrentUser();
  // The newest merge record (in progress included) creates its control
  // file from setup; false without a data manager or record.
  bool CreateMergeControlFile(CHierarchyMergeManager& setup);
  // A branch-related project resolves id within the branch relation
  // (ResolveMergeProject); any other looks it up by id. Null without a data
  // manager or when not found.
  [[nodiscard]] CProjectEntity* FindRelatedProject(int64_t id, int64_t otherId);
  [[nodiscard]] CProjectEntity* GetNewestMergePartner();
  [[nodiscard]] CProjectEntity* GetActiveMergePartner();

  // --- times -------------------------------------------------------------------------------
  [[nodiscard]] QVFileTime GetActiveMergeTime();
  [[nodiscard]] QVFileTime GetLatestMergeTime();
  // A committed feature's latest merge time; any other project's creation time.
  [[nodiscard]] QVFileTime GetCommitTime();
  [[nodiscard]] QVFileTime GetEffectiveTime();
  bool GetLastMergeTimes(CProjectEntity* other, QVFileTime* firstTime, QVFileTime* secondTime);
  [[nodiscard]] bool HasChangesSinceLastMerge(CProjectEntity* other);
  [[nodiscard]] bool IsChangedSinceLabel(const CLabelEntity* label);
  [[nodiscard]] bool IsChangedSinceNewestLabel();

  // A project of the same database by id (may fetch it); null without
  // data manager or database interface, or for -1.
  [[nodiscard]] CProjectEntity* LookUpProject(int64_t id) const;
  // True when the data manager's logged-in user has id.
  [[nodiscard]] bool IsCurrentUser(int64_t userId) const;

  CCoreString name;
  CCoreString description;
  QVFileTime creationTime = 0;
  QVFileTime deletionTime = 0;
  QVFileTime alternateCreationTime = 0;
  QVFileTime validFromTime = 0;
  int32_t projectType = kProjectTypeUnmanaged;
  uint8_t loaded = 0;
  // Set with loaded when the last contents request failed; the tree
  // operations report such a project as failed, not as empty.
  uint8_t contentsLoadFailed = 0;
  CProjectEntity* parent = nullptr;
  CDataManager* dataManager = nullptr;
  CDatabaseInterface* databaseInterface = nullptr;
  // With a trailing separator when not empty; empty: inherited.
  CCoreString ownWorkingFolder;
  uint8_t deleted = 0;
  uint8_t alternateCreationFlag = 0;
  uint8_t ownLabelFlag = 0;
  // The project's current version data file on the server; -1 unknown.
  int32_t contentStoreNumber = -1;
  uint8_t contentStoreCurrent = 1;
  // Computed; empty when the project has no usable folder.
  CCoreString effectiveWorkingFolder;
  int32_t status = kProjectStatusActive;
  uint8_t hidden = 0;
  uint8_t branchBase = 0;
  uint8_t branch = 0;
  // Answers of QueryProjectBranchTime and QueryProjectBranchState.
  uint8_t branchTimeFlag = 0;
  uint8_t branchStateFlag = 0;
  uint8_t branchBlockFlag = 0;
  std::unique_ptr<CAccumulationDataEntity> totals;
  int64_t creatorId = -1;
  int64_t deletingUserId = -1;
  int64_t alternateCreatorId = -1;
  int32_t deletedSubprojectCount = 0;
  // 0 Full, 1 Read/Write, 2 Read Only, 3 None.
  int32_t accessRight = 0;
  int64_t originId = -1;
  int32_t cachedFileCount = -1;
  uint8_t workingFolderExists = 0;

 private:
  // Fetches the totals when there are none; null when they cannot be had.
  CAccumulationDataEntity* Totals();
  // A field of Totals(); 0 when there are none.
  int32_t TotalOf(int32_t CAccumulationDataEntity::*field);
  // The effective folder by the rule, without recursion.
  void RecomputeOwnEffectiveFolder();
  void ClearDescendantFolders();
  void FreeContents();

  std::vector<std::unique_ptr<CProjectEntity>> m_subprojects;
  CEntityNameIndex<CProjectEntity> m_subprojectsByName;
  CEntityNameIndex<CProjectEntity> m_visibleNames;
  std::vector<std::unique_ptr<CFileEntity>> m_files;
  CEntityNameIndex<CFileEntity> m_filesByName;
  std::unordered_map<int64_t, CFileEntity*> m_filesById;
  std::vector<std::unique_ptr<CLabelEntity>> m_labels;
  CEntityNameIndex<CLabelEntity> m_labelsByName;
  std::vector<std::unique_ptr<CBranchDataEntity>> m_branchRecords;
  std::vector<std::unique_ptr<CMergeDataEntity>> m_mergeRecords;
  std::vector<std::unique_ptr<CRenameDataEntity>> m_renameRecords;
  std::vector<std::unique_ptr<CMoveDataEntity>> m_moveRecords;
  // Newest last.
  std::vector<CProjectOverriddenFolderEntry> m_folderOverrides;
  size_t m_subprojectCursor = 0;
};
