#pragma once
// CHierarchyMergeManager: one merge of a project tree (the source) into a
// branch-related project tree (the target). Merge compares each side since
// the two were last in step, marks the entities that came into being after
// the branch, pairs the changes that concern one entity, records the
// conflicts and builds the entity-id map over the result. Staging later
// writes the merged tree into the staging folder. The project merge
// window, the project view's merge commands and the client data layer
// drive it.
//
// Projects are named by their ids (-1 none); the owner sets the public
// fields, then calls Merge. The data interface and the progress object are
// borrowed. The manager owns its conflicts, groups, file entries and map
// entries; the comparison entries belong to the two embedded comparisons.
//
// Thread safety: none; a merge belongs to the thread that runs it, and
// Merge blocks that thread on the data layer's requests.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyEntityIDManager.h"
#include "client/engines/HierarchyMergeEntries.h"
#include "foundation/CoreMap.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CEngineDataInterface;
class CEngineProgressInterface;
class CMergeControlFile;
struct CHierarchyMergeTextWork;

class CHierarchyMergeManager {
 public:
  static constexpr int32_t kNotCompared = 4;

  // No data interface, progress object or control file; times now; then Reset.
  CHierarchyMergeManager();
  virtual ~CHierarchyMergeManager();

  CHierarchyMergeManager(const CHierarchyMergeManager&) = delete;
  CHierarchyMergeManager& operator=(const CHierarchyMergeManager&) = delete;

  // Deletes the conflicts, groups, file entries, folder entries and names,
  // clears the map, forgets the three projects, sets the four times to now,
  // empties the staging folder, both results back to 4, resets both
  // comparisons. The data interface, progress object, control file and
  // resource patterns stay.
  void Reset();

  // True when the merge is ready for staging. False when the data interface
  // or a project is missing, the projects are not branch-related (both
  // results stay 4), the comparisons are not usable (their results tell
  // why), or a data-layer request that the marking of new entities or the
  // map needs fails. A false return after the comparisons leaves no
  // conflicts, groups or map entries.
  [[nodiscard]] bool Merge();

  // The windows of the two comparisons from the pair's last merge times.
  // False, nothing set, without the data interface or a project, or when
  // the projects are not branch-related.
  [[nodiscard]] bool SetUpTimes();
  // Sets up both comparisons from the projects and the windows and runs
  // them; their results go to SourceComparisonResult and
  // TargetComparisonResult.
  void RunComparisons();
  // Marks the entries whose entity entered its tree after the branch and
  // fetches the unbased data of those entries. False when that request fails.
  [[nodiscard]] bool MarkNewSinceBase();
  // Deletes, from comparison, every addition new since the base that has a
  // counterpart.
  static void DropRelatedAdditions(CHierarchyComparisonManager& comparison);
  // Groups the target comparison by origin id, pairs each source change
  // with the target changes of its entity (rename and deletion conflicts)
  // and, unless the source comparison is empty, runs the conflict passes
  // below in their order; then clears the Handled
  // flags of both comparisons.
  void BuildMergeResults();
  // The first two steps of BuildMergeResults: the groups, and the rename
  // and deletion conflicts of each source change with its entity's target
  // changes (nothing of the latter when the source comparison is empty).
  void PairGroupedChanges();

  // --- the conflict passes, in the order BuildMergeResults runs them ------
  // Each marks Handled the entries of every conflict it makes. Public so
  // that a benchmark can measure them one by one.
  // A new item deleted on one side (X) while an item of its counterpart's
  // name was added at its place: Kind 3 with Resolution 3 and the name
  // taken over; the deletions are then deleted from X. The source's
  // deletions first (sourceIsX), then the target's.
  void RunDeleteAndReaddPass(bool sourceIsX);
  // Both sides added an item of one type and name (ignoring case) in
  // corresponding folders: Kind 2; resolved with 4 for subprojects and for
  // files of equal content.
  void RunAddAddPass();
  // Changes of counterpart entities: Kind 5 for two content changes of a
  // file merged as a pair, Kind 1 when one side deleted, Kind 0 for two
  // renames whose names disagree; a source content change without a target
  // entry gets an addition entry for its counterpart in the target.
  void RunCounterpartPass();
  // A rename onto the name of another item in the corresponding folder of
  // the other project: Kind 0, with a rename entry made for the entity on
  // the other side when it has none. The source's renames first.
  void RunRenameClashPass(bool sourceIsX);
  // Sets Readded on every based deletion conflict whose entity the target
  // added again in the same parent under its old name.
  void MarkReaddedDeletions();

  // Source result 0 and target result 0 or 3.
  [[nodiscard]] bool ResultsUsable() const;
  // ResultsUsable and either comparison holds an entry.
  [[nodiscard]] bool HasChanges() const;
  // Adds FirstId -> FirstId (8-byte values) for every target addition not
  // in a conflict; true when any was added.
  bool CollectTargetAdditions(CCoreOptimizedMap* set);

  // Null when either entry is missing. Marks both entries InConflict and
  // stores the new conflict under its key; null when storing fails (the
  // entries stay marked).
  CHierarchyComparisonResultsConflict* CreateConflict(CHierarchyComparisonResultEntry* first,
                                                      CHierarchyComparisonResultEntry* second, int32_t kind);
  // For every conflict whose first entry is new since the base and whose
  // second entry exists: forward[first's entity id] = second's, backward
  // the reverse. True when any pair was added.
  bool FillConflictIdMaps(CCoreOptimizedMap* forward, CCoreOptimizedMap* backward);
  // The same for the add and delete-and-readd conflicts with both entries,
  // new since the base or not: the data layer finds through it the target
  // file that a source addition collided with.
  bool FillAddConflictIdMaps(CCoreOptimizedMap* forward, CCoreOptimizedMap* backward);

  // Conflicts with Resolution 0; conflicts that IsBlocking (staging refuses
  // to run while there is one).
  [[nodiscard]] int32_t CountUnresolvedConflicts();
  [[nodiscard]] int32_t CountBlockingConflicts();
  // Some unresolved conflict has Readded set (false while there are no
  // conflicts or no target changes).
  [[nodiscard]] bool HasOpenReaddedDeletion();
  // Resolution 1 (keep the deletion) on every conflict with Readded set;
  // true when any took it. Nothing without conflicts or target changes.
  bool ResolveReaddedDeletions();

  // --- shared look-ups of the passes (false or -1 without the data
  // interface or when an entity is not found) ------------------------------
  // Two projects are the same level of their trees: by their origin ids
  // (a project without one stands for itself), or, when neither has one,
  // a's name at SourceTime equals b's stored name ignoring case.
  [[nodiscard]] bool SameLevel(int64_t a, int64_t b);
  // The two parent chains agree level by level (SameLevel) and end at the
  // same level: at a branch base or branch, or at a root.
  [[nodiscard]] bool SameAncestry(int64_t a, int64_t b);
  // Subprojects: SameAncestry of the entities; files: of their parents.
  [[nodiscard]] bool SameFolder(const CHierarchyComparisonResultEntry* a, const CHierarchyComparisonResultEntry* b);
  // The file of project that corresponds to the entry (through its origin
  // id when project is the branch base); -1 for a subproject entry.
  [[nodiscard]] int64_t FileOfEntryIn(const CHierarchyComparisonResultEntry* entry, int64_t project);
  // The source file at SourceTime and the target entry's file in the
  // target now both have a version, with equal content CRC-32.
  [[nodiscard]] bool SameContent(const CHierarchyComparisonResultEntry* source,
                                 const CHierarchyComparisonResultEntry* target);
  // The id, in project, of the project that corresponds to the entry's parent.
  [[nodiscard]] int64_t CorrespondingParentId(const CHierarchyComparisonResultEntry* entry, int64_t project);

  // --- entries the passes make (from the data interface's NewResultEntry);
  // each is added to its comparison, null when it cannot be made or added.
  // An addition of id (new since the base) under parent, with both names name.
  CHierarchyComparisonResultEntry* MakeAdditionEntry(CHierarchyComparisonManager& comparison, int64_t id,
                                                     int64_t parent, int32_t itemType, const CCoreString& name);
  // An addition of the target's file fileId in its project, for the target
  // comparison.
  CHierarchyComparisonResultEntry* MakeCounterpartEntry(int64_t fileId);
  // A rename entry (FirstId -1) of id in project's tree, under its current
  // parent and name; made with parent -1 and empty names when the entity
  // is not found. Nothing for id -1 or project -1.
  CHierarchyComparisonResultEntry* MakeRenameEntry(CHierarchyComparisonManager& comparison, int64_t project,
                                                   int64_t id, int32_t itemType);
  // The project that holds the entry's entity: ParentId for a subproject
  // and for a file added or deleted, the data layer's project of SecondId
  // for a file renamed or changed; -1 when not found, without the data
  // interface, or for an unknown item type or change kind.
  [[nodiscard]] int64_t ProjectOf(const CHierarchyComparisonResultEntry* entry);
  // Whether the source entity's name at SourceTime equals, byte for byte,
  // the target entity's name now. False for different item types or when
  // either entity is not found. The name-resolution time is as it was
  // afterwards.
  [[nodiscard]] bool NamesAgree(const CHierarchyComparisonResultEntry* source,
                                const CHierarchyComparisonResultEntry* target);

  // Iteration over the conflicts in the order they were made; every
  // GetFirstConflict needs its EndConflictIteration.
  [[nodiscard]] CHierarchyComparisonResultsConflict* GetFirstConflict();
  [[nodiscard]] CHierarchyComparisonResultsConflict* GetNextConflict();
  void EndConflictIteration();
  // The conflict stored last under key; null when none.
  [[nodiscard]] CHierarchyComparisonResultsConflict* FindConflict(int64_t key) const;
  [[nodiscard]] int32_t GetConflictCount() const { return m_conflicts.GetCount(); }
  [[nodiscard]] int32_t GetGroupCount() const { return m_targetGroups.GetCount(); }

  // Merged files in the order they were added; every GetFirstFileEntry
  // needs its EndFileEntryIteration.
  [[nodiscard]] CHierarchyMergeFileEntry* GetFirstFileEntry();
  [[nodiscard]] CHierarchyMergeFileEntry* GetNextFileEntry();
  void EndFileEntryIteration();
  [[nodiscard]] CHierarchyMergeFileEntry* FindFileEntry(int64_t fileId) const;
  // The file's entry, made when missing; null when it cannot be added.
  CHierarchyMergeFileEntry* GetOrAddFileEntry(int64_t fileId);
  // False when the file's entry cannot be had or the number is already there.
  bool AddFileConflictResult(int64_t fileId, int32_t number, int32_t firstValue, int32_t secondValue,
                             uint8_t resolved);

  // The map's target-side id of id, -1 when none.
  [[nodiscard]] int64_t GetTargetSideId(int64_t id) const { return m_idMap.LookupThirdId(id); }

  // --- staging ----------------------------------------------------------------
  // Results of StageMerge.
  static constexpr int32_t kStaged = 0;
  static constexpr int32_t kResultsNotUsable = 1;
  static constexpr int32_t kBlockingConflicts = 2;
  static constexpr int32_t kResolutionsFailed = 3;
  static constexpr int32_t kNothingToStage = 4;
  static constexpr int32_t kStagingFolderRefused = 5;
  static constexpr int32_t kGetFailed = 6;
  static constexpr int32_t kSourceChangesFailed = 7;
  // The file at the top of every staging folder that staging made, and the
  // only sign by which it deletes an existing folder.
  static constexpr const char* kStagingMarkerName = ".qvstaging";
  // The progress code sent before each staged conflict and source entry.
  static constexpr int32_t kStagingProgressCode = 9;

  // Writes the merged tree into the staging folder: the target's latest
  // content, then the conflict resolutions, then the source's changes; one
  // of the results above. The staging folder is first made absolute and
  // canonical (StagingFolder takes that form); it is refused (5, nothing
  // deleted) when relative, the program's folder or one of its ancestors,
  // or an existing folder that is neither empty nor carries the marker.
  // Nothing outside the staging folder is written, renamed or deleted:
  // every name joined into a path must be one path component and every
  // path must lie below the folder, without a link on the way; an entry or
  // conflict that breaks this fails. The name-resolution time and the
  // working folders are as they were afterwards; the control file (kept in
  // ControlFile) is saved after every result when one is given.
  [[nodiscard]] int32_t StageMerge(CMergeControlFile* controlFile);
  // Merges one staged file's content again (Remerge), under StageMerge's
  // rules, into a staging folder that carries the marker at its top; its
  // file records go to controlFile, which the caller saves. False when the
  // folder is not one staging made or the merge cannot be done.
  [[nodiscard]] bool RemergeFileContent(CMergeControlFile* controlFile, const CHierarchyComparisonResultEntry* entry);
  // The project's folder inside the staging folder, ending in '/'; empty
  // for no project or one that cannot be placed.
  [[nodiscard]] CCoreString GetProjectMergePath(int64_t project);
  // The file's path inside the staging folder, under its resolved name,
  // else name, else its name now; empty unless the file and its project exist.
  [[nodiscard]] CCoreString GetFileMergePath(int64_t file, const CCoreString& name);
  // Where the entry's entity lies in the staged tree (target-side id,
  // renamed folders applied); empty when it cannot be found.
  [[nodiscard]] CCoreString GetWorkingPath(const CHierarchyComparisonResultEntry* entry);
  // The same for the entity's own id, without the renamed-folder translation.
  [[nodiscard]] CCoreString GetSourceWorkingPath(const CHierarchyComparisonResultEntry* entry);
  // GetWorkingPath; with other, the path's folder and other's NewName.
  [[nodiscard]] CCoreString GetWorkingFilePath(const CHierarchyComparisonResultEntry* entry,
                                               const CHierarchyComparisonResultEntry* other);
  // Records the folder renames of the source's subproject renames without
  // touching the disk; true when any was recorded.
  bool CollectRenamedWorkingFolders();
  // False when either text is empty or old is recorded already (texts
  // compared exactly, trailing '/' dropped).
  bool RecordRenamedFolder(const CCoreString& oldFolder, const CCoreString& newFolder);
  // The new folder recorded for path itself; null when none. Borrowed.
  [[nodiscard]] const CCoreString* FindRenamedFolder(const CCoreString& path) const;
  // path with a recorded folder replaced: the whole path when it was
  // recorded itself, else each recorded folder in turn that is a prefix of
  // the path ending at a separator or at its end, once.
  [[nodiscard]] CCoreString TranslateRenamedFolders(const CCoreString& path) const;
  void ClearRenamedFolders();
  // Stores a copy under id unless id is -1, the name is not a name a user
  // may give (IsAcceptableEntityName) or id is stored already.
  bool StoreResolvedName(int64_t id, const CCoreString& name);
  // False for -1 or an id not stored; *name untouched then.
  [[nodiscard]] bool LookUpResolvedName(int64_t id, CCoreString* name) const;
  bool StoreMergePath(int64_t id, const CCoreString& path);
  [[nodiscard]] bool LookUpMergePath(int64_t id, CCoreString* path) const;
  // Gives the entry's target-side entity the name in the client's model.
  bool SetTargetEntityName(const CHierarchyComparisonResultEntry* entry, const CCoreString& name);

  // The steps of StageMerge, public for the window and the tests.
  void RecordResolvedNames();
  [[nodiscard]] bool GetTargetIntoStaging();
  [[nodiscard]] bool ApplyConflictResolutions();
  [[nodiscard]] bool ApplyMergeToStaging();
  // One millisecond before the project's deletion, else now.
  [[nodiscard]] QVFileTime GetRestoreTime(int64_t project);

  // --- content merge of staged files -------------------------------------------
  // A version of a file (ids; -1 none).
  struct VersionRef {
    int64_t file = -1;
    int64_t version = -1;
    [[nodiscard]] bool IsSet() const { return file != -1 && version != -1; }
  };
  // Stages the content of a source file whose content changed; false when
  // it cannot (the staging step fails).
  [[nodiscard]] bool MergeFileContent(const CHierarchyComparisonResultEntry* entry);
  // The related file in the branch base (or in the source when the base is
  // the target); -1 when none.
  [[nodiscard]] int64_t RelatedSourceFile(const CHierarchyComparisonResultEntry* entry);
  // The version both files come from: of the file whose first version is
  // the later one (b on a tie), at its branch ancestor's latest merge time.
  [[nodiscard]] VersionRef FindCommonBaseVersion(int64_t a, int64_t b);
  // The version's content checksum under key (-1: the file's own id).
  bool RecordFileChecksum(const VersionRef& version, int64_t key);
  [[nodiscard]] bool MergeTextContent(const CHierarchyComparisonResultEntry* entry, int64_t relatedFile,
                                      const VersionRef& source, const VersionRef& base, const VersionRef& target,
                                      const CCoreString& path, int64_t key);
  [[nodiscard]] bool MergeImageContent(const CHierarchyComparisonResultEntry* entry, const VersionRef& source,
                                       const VersionRef& base, const VersionRef& target, const CCoreString& path,
                                       int64_t key);

  // --- set by the owner ---------------------------------------------------
  int64_t m_branchBaseProject = -1;
  QVFileTime m_baseTime;
  int64_t m_sourceProject = -1;
  int64_t m_targetProject = -1;
  QVFileTime m_sourceChangesFrom;
  // The state of the source that is merged; source names resolve at it.
  QVFileTime m_sourceTime;
  QVFileTime m_targetChangesFrom;
  CCoreString m_stagingFolder;
  CEngineDataInterface* m_dataManager = nullptr;
  CEngineProgressInterface* m_progressEvent = nullptr;
  CMergeControlFile* m_controlFile = nullptr;
  CCoreString m_resourcePatterns;

  // --- the merge's work -----------------------------------------------------
  CHierarchyComparisonManager m_sourceComparison;
  CHierarchyComparisonManager m_targetComparison;
  int32_t m_sourceComparisonResult = kNotCompared;
  int32_t m_targetComparisonResult = kNotCompared;
  CHierarchyEntityIDManager m_idMap;

 private:
  void DeleteConflicts();
  // Undoes the pairing of a Merge that cannot be used.
  void DiscardMergeWork();
  [[nodiscard]] bool MarkNewSinceBase(CHierarchyComparisonManager& comparison, QVFileTime limit, int64_t relativeTo);
  // The entity's name at the current name-resolution time; false when not found.
  [[nodiscard]] bool ResolvedNameOf(const CHierarchyComparisonResultEntry* entry, CCoreString* name);
  // Whether the rename R of the other side than project clashes with an
  // item of project (see RunRenameClashPass); key is R's untranslated key.
  // otherAdditions: the FirstIds of the other side's additions that are
  // new since the base and have no counterpart.
  [[nodiscard]] bool RenameClashes(const CHierarchyComparisonResultEntry* rename, int64_t project, int64_t key,
                                   const std::unordered_set<int64_t>& otherAdditions);
  // key of R translated into project when it is not the branch base.
  [[nodiscard]] int64_t TranslateKey(const CHierarchyComparisonResultEntry* rename, int64_t project, int64_t key);
  // Takes a target entry that is about to be deleted out of its group.
  void ForgetTargetEntry(CHierarchyComparisonResultEntry* entry);

  // StageMerge without the save of the control file.
  [[nodiscard]] int32_t RunStaging();
  // Progress before a staged entry; false when cancelled.
  [[nodiscard]] bool ReportStagingStep(const CHierarchyComparisonResultEntry* entry);
  [[nodiscard]] bool ApplyConflict(CHierarchyComparisonResultsConflict& conflict);
  [[nodiscard]] bool ApplyRenameConflict(CHierarchyComparisonResultsConflict& conflict);
  [[nodiscard]] bool ApplyDeletionConflict(CHierarchyComparisonResultsConflict& conflict);
  [[nodiscard]] bool ApplyContentConflict(CHierarchyComparisonResultsConflict& conflict);
  [[nodiscard]] bool ApplyUnbasedConflict(CHierarchyComparisonResultsConflict& conflict);
  [[nodiscard]] bool ApplySourceEntry(CHierarchyComparisonResultEntry* entry);
  [[nodiscard]] bool ApplySubprojectRename(const CHierarchyComparisonResultEntry* entry);
  [[nodiscard]] bool ApplyFileAddition(const CHierarchyComparisonResultEntry* entry);
  [[nodiscard]] bool ApplyFileRename(const CHierarchyComparisonResultEntry* entry);
  // The old and the new folder of a source subproject rename (trailing '/'
  // dropped); false when there is nothing to rename or the new name cannot
  // be a path component.
  [[nodiscard]] bool RenamedFolderPair(const CHierarchyComparisonResultEntry* entry, CCoreString* oldFolder,
                                       CCoreString* newFolder);
  // Writes the version into its file's working folder, only when that path
  // lies below the staging folder.
  [[nodiscard]] bool WriteStagedVersion(const VersionRef& version);
  // The path lies strictly below the staging folder (below or at it with
  // orAtRoot), names only path components and passes no link.
  [[nodiscard]] bool IsStagedPath(const CCoreString& path, bool orAtRoot = false) const;
  // The working path lookup shared by GetWorkingPath and GetSourceWorkingPath.
  [[nodiscard]] CCoreString LookUpWorkingPath(int64_t id, int32_t itemType, int64_t treeProject);

  // Conflict key -> CHierarchyComparisonResultsConflict, owned.
  CCoreMap m_conflicts;
  // Origin id -> CHierarchyMergeResultEntry, owned by the map.
  CCoreOptimizedMap m_targetGroups;
  // File id -> CHierarchyMergeFileEntry, owned.
  CCoreMap m_fileEntries;
  // Entity id -> name chosen in a rename conflict; project id -> its folder
  // inside the staging folder; hash of an old folder path -> its renamed
  // entry (owned).
  CCoreMap m_resolvedNames;
  CCoreMap m_mergePathCache;
  // Mutable: positional reads build the list's index on demand.
  mutable CCoreMap m_renamedWorkingFolders;
  // The text merge's objects, made on first use and kept.
  std::unique_ptr<CHierarchyMergeTextWork> m_textWork;
  // The canonical staging folder of the running StageMerge, ending in '/';
  // empty outside one: nothing is written without it.
  CCoreString m_stagingRoot;
};
