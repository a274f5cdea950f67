#pragma once
// CDatabaseInterface: the client's view of one database that the connection
// point server offers, and the cache of its entities. The data manager
// makes one per database record after each log-in and owns it; one of them
// is the current database. Its operations add the database id to the
// request methods of the server interface, refuse when the database cannot
// be used (offline, no owner), and bring the cache up to date after the
// server's answer. Root projects are owned here, every other project by
// its parent; the loaded-project and files-by-id maps only point.
//
// Results: 0 or the server's code; the operation's not-attempted code
// (given beside each) when the database cannot be used or an argument is
// missing; booleans false; lookups null.
//
// Thread safety: one program thread uses it. The re-entrant lock guards
// the root list, the root map and the loaded-project map, so a lookup that
// loads projects may call back into the interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "client/data/BranchDataEntity.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientDataBase.h"
#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MoveDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"
#include "client/data/RenameEntityManager.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CAddFolderToProjectParameters;
class CCopyBranchParameters;
class CCreateBranchParameters;
class CCreateWorkspaceParameters;
class CDataManager;
class CEventNotify;
class CFileVersionEntity;
class CMergeDataEntity;

class CDatabaseInterface {
 public:
  // The content kinds as one bit each, in the order of the request flags.
  static constexpr uint32_t kContentSubprojects = 1u << 0;
  static constexpr uint32_t kContentFiles = 1u << 1;
  static constexpr uint32_t kContentLabels = 1u << 2;
  static constexpr uint32_t kContentRenames = 1u << 3;
  static constexpr uint32_t kContentMoves = 1u << 4;
  static constexpr uint32_t kContentBranchRecords = 1u << 5;
  static constexpr uint32_t kContentMergeRecords = 1u << 6;
  static constexpr uint32_t kContentAll = 0x7Fu;

  // owner: the data manager, borrowed; may be null (nothing is sent then).
  explicit CDatabaseInterface(CDataManager* owner);
  // Empties the pointing maps, frees every root project (each its
  // subtree) and every category.
  virtual ~CDatabaseInterface();

  CDatabaseInterface(const CDatabaseInterface&) = delete;
  CDatabaseInterface& operator=(const CDatabaseInterface&) = delete;

  // --- values of the database record -----------------------------------------
  [[nodiscard]] CDataManager* GetOwner() const { return m_owner; }
  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }
  void SetDatabaseId(int64_t id) { m_databaseId = id; }
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  void SetName(const CCoreString& name) { m_name = name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }
  void SetDescription(const CCoreString& description) { m_description = description; }
  [[nodiscard]] QVFileTime GetCreationTime() const { return m_creationTime; }
  void SetCreationTime(QVFileTime time) { m_creationTime = time; }
  // 0 Full to 3 None; the database's part of every effective right.
  [[nodiscard]] int32_t GetAccessLevel() const { return m_accessLevel; }
  void SetAccessLevel(int32_t level) { m_accessLevel = level; }
  [[nodiscard]] bool IsOnline() const { return m_online != 0; }
  // Setting the flag also clears the root-projects-loaded flag.
  void SetOnline(bool online);
  [[nodiscard]] bool AreRootProjectsLoaded() const { return m_rootProjectsLoaded != 0; }
  // Online and with an owner.
  [[nodiscard]] bool CanBeUsed() const;
  // CanBeUsed, the client logged in and the database not blocked.
  [[nodiscard]] bool CanSend() const;

  [[nodiscard]] CRenameEntityManager& GetRenameManager() { return m_renames; }
  [[nodiscard]] QVFileTime GetNameResolutionTime() const { return m_renames.GetTime(); }
  void SetNameResolutionTime(QVFileTime time) { m_renames.SetTime(time); }
  // Waits 10 ms on the process clock, then takes its time.
  void RefreshNameResolutionTime();

  // --- factories: nothing is sent; the caller owns the entity until linked ----
  // Owner and database set, both time stamps time, the logged-in user as
  // creator.
  [[nodiscard]] std::unique_ptr<CProjectEntity> NewProjectEntity(const CCoreString& name, QVFileTime time,
                                                                 const CCoreString& description);
  [[nodiscard]] std::unique_ptr<CFileEntity> NewFileEntity(const CCoreString& name, QVFileTime time,
                                                           const CCoreString& secondText);
  // The logged-in user's name and id as creator.
  [[nodiscard]] std::unique_ptr<CLabelEntity> NewLabelEntity(const CCoreString& name, const CCoreString& comment);
  [[nodiscard]] std::unique_ptr<CBranchDataEntity> NewBranchDataEntity();
  [[nodiscard]] std::unique_ptr<CMergeDataEntity> NewMergeDataEntity();
  [[nodiscard]] std::unique_ptr<CRenameDataEntity> NewRenameDataEntity();
  [[nodiscard]] std::unique_ptr<CMoveDataEntity> NewMoveDataEntity();
  // A project entity of this database filled from a 118-byte project
  // record and its texts, its hidden flag from the hidden-project sets and
  // its own working folder from the working-folder records (effective
  // folders not yet computed: the caller links it first). Null when record
  // is null. REQUIRES: record holds 118 bytes.
  [[nodiscard]] std::unique_ptr<CProjectEntity> NewProjectFromRecord(const uint8_t* record, const CCoreString& name,
                                                                     const CCoreString& description);
  // Fills project from a 118-byte project record and its texts as
  // NewProjectFromRecord does (the reply of GetProject goes here). False
  // for a null project or record. REQUIRES: record holds 118 bytes.
  bool FillProjectFromRecord(CProjectEntity* project, const uint8_t* record, const CCoreString& name,
                             const CCoreString& description);

  // --- lookups -----------------------------------------------------------------
  // The first root in list order whose name equals name ignoring case;
  // with visibleOnly a deleted or hidden match gives null.
  [[nodiscard]] CProjectEntity* FindRootProjectByName(const CCoreString& name, bool visibleOnly);
  [[nodiscard]] CProjectEntity* FindRootProjectById(int64_t id);
  // The loaded-project map, else the ancestor chain (121) walked from a
  // root, loading on the way; null for -1, an unusable database, or a
  // chain that does not lead through loaded links.
  [[nodiscard]] CProjectEntity* FindProject(int64_t id);
  // "\A\B" or "A\B": the first name among the roots, each further among
  // the subprojects (case-insensitive). Null for an empty path or a
  // missing element.
  [[nodiscard]] CProjectEntity* FindProjectByPath(const CCoreString& path);
  // The last element of folderPath in parent (or among the roots).
  [[nodiscard]] CProjectEntity* FindChildProjectByFolderName(CProjectEntity* parent, const CCoreString& folderPath);
  // The files-by-id map, else the file's project through 238.
  [[nodiscard]] CFileEntity* FindFile(int64_t fileId);
  // The files-by-id map alone: nothing is asked or loaded.
  [[nodiscard]] CFileEntity* FindLoadedFile(int64_t fileId) const;
  // Whether project is in the loaded-project map.
  [[nodiscard]] bool IsProjectLoaded(const CProjectEntity* project) const;
  // A root project of type 3 with that name, ignoring case; false for "".
  [[nodiscard]] bool HasWorkspaceNamed(const CCoreString& name);
  [[nodiscard]] CChangeSetCategory* FindChangeSetCategoryById(int64_t id) const;
  // The first root category whose name equals the path's first component
  // exactly, then the rest below it. Null for an empty path.
  [[nodiscard]] CChangeSetCategory* FindChangeSetCategoryByPath(const CCoreString& path);
  // Asks each category in map order (loading its change sets).
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id);

  // --- cache upkeep ----------------------------------------------------------------
  // Lists the visible projects (112) and loads every one that is not a root
  // yet; in every case reloads the change sets and sets the loaded flag.
  // Nothing for an offline database or when loaded already. True when a
  // project was added.
  bool LoadRootProjects();
  // A new project entity filled by GetProject; null on failure.
  [[nodiscard]] std::unique_ptr<CProjectEntity> LoadProject(int64_t id);
  // GetProject again for project; releases its totals and sets its status
  // on it and every loaded descendant. Whether GetProject succeeded.
  bool ReloadProject(CProjectEntity* project);
  // Takes project over as a root (parent cleared); false for null or a
  // refused add (project freed then).
  bool AddRootProject(std::unique_ptr<CProjectEntity> project);
  // Takes project out of the roots and hands it back; null when not a root.
  [[nodiscard]] std::unique_ptr<CProjectEntity> RemoveRootProject(CProjectEntity* project);
  void DeleteRootProjects();
  [[nodiscard]] const std::vector<std::unique_ptr<CProjectEntity>>& GetRootProjects() const { return m_roots; }
  [[nodiscard]] int32_t GetRootProjectCount() const { return static_cast<int32_t>(m_roots.size()); }
  // Into the loaded-project / files-by-id map when the id is not there yet.
  void RegisterProject(CProjectEntity* project);
  void RegisterFile(CFileEntity* file);
  // Out of the maps (an entity's destructor calls them); only when the map
  // holds this very entity under its id.
  void ForgetProject(const CProjectEntity* project);
  void ForgetFile(const CFileEntity* file);
  // Forgets the active change set, deletes every category and reads them
  // again (204); the active change set is found again by its id. True when
  // the list was read.
  bool ReloadChangeSets();
  bool LinkChangeSetCategories();
  void DeleteChangeSetCategories();
  [[nodiscard]] CChangeSetCategoryMap& GetCategories() { return m_categories; }
  [[nodiscard]] CChangeSet* GetActiveChangeSet() const { return m_activeChangeSet; }

  // --- project contents ------------------------------------------------------------
  // GetProjectContents for the kinds of kindMask; once the reply has
  // arrived, with emptyFirst the project's lists of those kinds are
  // emptied, then the reply's entities are linked in. False when not sent,
  // failed (lists unchanged), or nothing was linked; *received (when not
  // null) tells whether a usable reply came.
  bool LoadProjectContents(CProjectEntity* project, uint32_t kindMask, bool emptyFirst, bool* received = nullptr);
  bool LoadProjectLabels(CProjectEntity* project);
  bool LoadProjectRenames(CProjectEntity* project);
  bool LoadProjectMerges(CProjectEntity* project);
  bool LoadProjectLabelsAndBranches(CProjectEntity* project);
  bool LoadProjectLabelsBranchesAndMerges(CProjectEntity* project);

  // --- projects --------------------------------------------------------------------
  // CreateProject at the root; *result the creation's code (3 when
  // not attempted). The new root project, or null (no entity left).
  CProjectEntity* CreateRootProject(const CCoreString& name, QVFileTime time, const CCoreString& description,
                                    int32_t* result);
  // CreateProject under the project's parent; the project takes the
  // new id. 3.
  int32_t CreateProjectOnServer(CProjectEntity* project);
  // EditProjectProperties with the caller's record. 2 unsent; false
  // for the data manager's form.
  int32_t EditProjectProperties(CProjectEntity* project, const uint8_t* record);
  // RenameProject; see the source for the cache. 3.
  int32_t RenameProject(CProjectEntity* project, const CCoreString& newName);
  // MoveProject; newParent null for the root; *newId the reply's
  // id. The project entity is deleted on success (reloaded under the new
  // id). The working-folder record of the project is emptied only after
  // the server agreed. 3.
  int32_t MoveProject(CProjectEntity* project, CProjectEntity* newParent, int64_t* newId);
  // DeleteProject. 5 unusable or no project; 3 for a branch base.
  // On 0 a root project is freed; on 1 the subtree is marked deleted.
  int32_t DeleteProject(CProjectEntity* project);
  // GetProjectTotals: the subproject total; 0.
  [[nodiscard]] int32_t GetTotalSubprojectCount(int64_t projectId);
  // CheckProjectTreeRenameRights: 0 allowed; 1 refused, also when it
  // cannot be asked.
  uint8_t CheckProjectTreeRenameRights(const CProjectEntity* project);
  // GetUserNames. False.
  bool GetUserNames(int64_t userId, CCoreString* name, CCoreString* domain);
  // GetServerTime, or the local time when it cannot be asked.
  [[nodiscard]] QVFileTime GetServerTime();

  // --- files, labels ---------------------------------------------------------------
  // RenameFile with the file's project and id; the file's entity is
  // not changed here. 3.
  int32_t RenameFile(CFileEntity* file, const CCoreString& newName);
  // MoveFile. 3 missing, checked out, or a merge in progress; 1 for
  // its own project (unsent). On success the file stays marked deleted
  // (flag 0) or is freed; the totals of both projects are released.
  int32_t MoveFile(CFileEntity* file, CProjectEntity* target);
  // CheckInFile of version with the stored content. 2.
  int32_t CheckInFile(CFileVersionEntity* version, const uint8_t* content, int64_t contentLength);
  // ListLabels; each label of the project or an ancestor with such an
  // id and not older than the project goes to collector. True when it took
  // one.
  bool ListLabels(CProjectEntity* project, const std::function<bool(CLabelEntity*)>& collector);

  // --- change sets -------------------------------------------------------------------
  // ListChangeSets after the category's change sets are freed. False.
  bool LoadChangeSetsOfCategory(CChangeSetCategory* category);
  // ListChangeSetActivities after the set's activities are freed.
  bool LoadActivities(CChangeSet* set);
  // AddChangeSetCategory; on 0 into the map and under its parent. 3.
  int32_t AddChangeSetCategory(std::unique_ptr<CChangeSetCategory> category, CChangeSetCategory** added = nullptr);
  // DeleteChangeSetCategory; on success unlinked and freed.
  bool DeleteChangeSetCategory(CChangeSetCategory* category);
  // AddChangeSet; on 0 the category takes it over. 3.
  int32_t AddChangeSet(CChangeSetCategory* category, std::unique_ptr<CChangeSet> set, CChangeSet** added = nullptr);
  // DeleteChangeSet; forgets it when it was the active one.
  bool DeleteChangeSet(CChangeSet* set);
  // SelectChangeSet; on success set is the active one.
  bool SetActiveChangeSet(CChangeSet* set);
  // UnselectChangeSet when one is active; its activities are freed
  // and it is forgotten. True whenever the database can be used.
  bool ClearActiveChangeSet();
  // ListChangeSetAssociations; each id found and handed on; the first
  // not found or refused ends with false.
  bool GetAssociatedChangeSets(CChangeSet* set, const std::function<bool(CChangeSet*)>& collector);

  // --- branches, workspaces and folder trees -----------------------------------------
  // CreateBranch, CopyBranch, CreateWorkspace with the
  // record; on 0 the record holds the new id and the new project is loaded
  // under the record's parent (a workspace always as a root), the source
  // reloads its labels and branch records and both refresh their branch
  // flags. 4 unsent (no source, for a branch no label) or without a new id;
  // 0 also when the new project could not be loaded, a copy 3 then.
  int32_t CreateBranch(CCreateBranchParameters* parameters);
  int32_t CopyBranch(CCopyBranchParameters* parameters);
  int32_t CreateWorkspace(CCreateWorkspaceParameters* parameters);
  // --- merges and project-tree comparison (DatabaseInterfaceMerges.cpp) ---------------
  // StartMerge; on 0 both projects are reloaded with their merge
  // records (the merge in progress among them). 6.
  int32_t StartMerge(CProjectEntity* source, CProjectEntity* target, const CLabelEntity* label, int32_t direction);
  // CancelMerge; on 0 the merge's control file and index record go
  // and the project and its partner are reloaded. 3.
  int32_t CancelMerge(CProjectEntity* project);
  // UndoLastMerge; on 0 the project is reloaded. 4.
  int32_t UndoLastMerge(CProjectEntity* project);
  // The project merge of source's merge in progress into target, which the
  // caller has staged: ResetMergeRelations and the merge's activity
  // (231), the target's label labelName, the tree merge, its results
  // (196), the check-in of the added files and of the staged changes with
  // mergeComment, and CompleteMerge. 0 done (the control file and
  // its index record are gone); 1, 2, 4, 5, 6 and 7 from 196 as the
  // merge's codes; 2 the tree merge failed; 3 the added files could not be
  // checked in (the merge undone, 194); 7 not attempted, the label refused
  // or 190's own code. A 231 that opened an activity is closed (246) once
  // whatever the ending, and the target's working folder is as before.
  int32_t MergeProjects(CProjectEntity* source, CProjectEntity* target, const CCoreString& labelName,
                        const CCoreString& labelComment, const CCoreString& mergeComment, CEventNotify* notify);
  // The same with the label made before the merge named apart from the
  // completion label (190): the one-pair form passes its pair to both.
  int32_t MergeProjects(CProjectEntity* source, CProjectEntity* target, const CCoreString& beforeLabelName,
                        const CCoreString& beforeLabelComment, const CCoreString& labelName,
                        const CCoreString& labelComment, const CCoreString& mergeComment, CEventNotify* notify);
  // GetHierarchyComparison of project (other and third -1 when
  // absent); the entries go to collector. 4 unusable or without project.
  int32_t GetHierarchyComparison(const CProjectEntity* project, int64_t otherId, int64_t thirdId, int64_t leftPoint,
                                 int32_t rightLow, int32_t rightHigh,
                                 const std::function<bool(std::unique_ptr<CClientHierarchyComparisonResultEntry>)>&
                                     collector);
  // ResolveMergeProject: the project of the id the server names; null.
  [[nodiscard]] CProjectEntity* ResolveMergeProject(int64_t projectId, int64_t id, int64_t otherId);
  // GetMergeFileData: the file the server names; null.
  [[nodiscard]] CFileEntity* FindRelatedFile(int64_t projectId, int64_t fileId, int64_t thirdId);

  // Walks the scanned tree of parameters from its current node under its
  // target project (null: the database root): a project per node, created
  // where missing and allowed, each new file added from the disk and made
  // read-only there; the counters of parameters record the outcome. The
  // walk is one change-set activity (230 before, 246 after, whatever the
  // walk gave), each level that created a project pops it (228), and the
  // resulting project is finished (306) and its contents loaded again.
  // The project of the starting folder (finished also when some of the
  // tree failed: the counters tell); null when not attempted, cancelled
  // before it, or it could not be found or created.
  // REQUIRES: parameters->StartTreeWalk() (or a current node set).
  CProjectEntity* AddFolderTree(CAddFolderToProjectParameters* parameters);

 private:
  CDataManager* m_owner;
  CCoreString m_name;
  CCoreString m_description;
  QVFileTime m_creationTime;
  std::vector<std::unique_ptr<CProjectEntity>> m_roots;
  std::unordered_map<int64_t, CProjectEntity*> m_rootsById;
  int64_t m_databaseId = -1;
  CRenameEntityManager m_renames;
  CChangeSetCategoryMap m_categories;
  CChangeSet* m_activeChangeSet = nullptr;
  uint8_t m_online = 1;
  uint8_t m_rootProjectsLoaded = 0;
  int32_t m_accessLevel = 0;
  CCoreLock m_lock;
  std::unordered_map<int64_t, CProjectEntity*> m_loadedProjects;
  std::unordered_map<int64_t, CFileEntity*> m_filesById;
};
