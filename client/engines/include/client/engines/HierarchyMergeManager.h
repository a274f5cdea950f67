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
  // Marks the entries whose entity entered its tree after the branch and
  // fetches the unbased data of those entries. False when that request fails.
  [[nodiscard]] bool MarkNewSinceBase();
  // Deletes, from comparison, every addition new since the base that has a
  // counterpart.
  static void DropRelatedAdditions(CHierarchyComparisonManager& comparison);
  // Groups the target comparison by origin id and pairs each source change
  // with the target changes of its entity (rename and deletion conflicts).
  void BuildMergeResults();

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
  CCoreMap m_renamedWorkingFolders;
};
