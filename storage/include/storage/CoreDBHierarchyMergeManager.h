#pragma once
// Carries the structural changes of one project tree (the source) into
// another (the target) of the same database: projects and files added,
// renamed and deleted, moves, and the unbased relations that join items
// added on both sides. Analyse compares both sides over their windows,
// finds the conflicts between them and builds the correspondence of ids;
// the caller then sets the conflicts' resolutions and runs ApplyMerge (or
// the facade's ApplyHierarchyMerge). File contents are not merged: the
// files the apply adds are listed as pairs for the client to fill.
// Built on the data server's stack for one merge transaction on a target
// whose merge is in progress, used once and destroyed.
// Thread safety: none; the caller holds the database for the merge.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBComparisonResults.h"
#include "storage/CoreDBHierarchyComparisonManager.h"
#include "storage/CoreDBHierarchyEntityIDManager.h"
#include "storage/CoreDBHierarchyMergeResultEntry.h"

class CCoreDBFileManager;

// A file the apply created on the target for a file the source added.
struct CCoreDBHierarchyAddedFilePair {
  int64_t sourceFileId = kNoneId;
  int64_t targetFileId = kNoneId;
  bool operator==(const CCoreDBHierarchyAddedFilePair&) const = default;
};

class CCoreDBHierarchyMergeManager {
 public:
  // Conflict kinds.
  static constexpr int32_t kConflictRenames = 0;        // both sides renamed to different names
  static constexpr int32_t kConflictDeleteChange = 1;   // one side deleted what the other changed
  static constexpr int32_t kConflictBothAdded = 2;      // both added an item of one name at one place
  static constexpr int32_t kConflictUnbasedReadd = 3;   // a joined item deleted and one of its name added
  static constexpr int32_t kConflictBothChanged = 5;    // contents of joined files with different origins
  // Resolutions.
  static constexpr int32_t kUnresolved = 0;
  static constexpr int32_t kDropSourceChange = 1;  // kind 1: the source's change is left out
  static constexpr int32_t kRestoreTarget = 2;     // kind 1: the target item comes back, the change applies
  static constexpr int32_t kTakeText = 3;          // the text is the new name
  static constexpr int32_t kNoDecision = 4;        // set by Analyse for kind 2
  // ApplyMerge codes.
  static constexpr int32_t kApplyDone = 0;
  static constexpr int32_t kApplyNotAnalysed = 1;
  static constexpr int32_t kApplyUnresolved = 2;
  static constexpr int32_t kApplyResolutionFailed = 3;
  static constexpr int32_t kApplyChangeFailed = 7;

  CCoreDBHierarchyMergeManager();
  virtual ~CCoreDBHierarchyMergeManager();
  CCoreDBHierarchyMergeManager(const CCoreDBHierarchyMergeManager&) = delete;
  CCoreDBHierarchyMergeManager& operator=(const CCoreDBHierarchyMergeManager&) = delete;

  void SetFileManager(CCoreDBFileManager* fileManager) { m_fileManager = fileManager; }
  void SetSourceId(int64_t id) { m_sourceId = id; }
  // Whichever of source and target is the base of the branch pair.
  void SetBaseSideId(int64_t id) { m_baseSideId = id; }
  void SetTargetId(int64_t id) { m_targetId = id; }
  // Source names are taken as of the window's end.
  void SetSourceWindow(QVFileTime start, QVFileTime end) {
    m_sourceWindowStart = start;
    m_sourceWindowEnd = end;
  }
  // The target's window ends when the manager was built.
  void SetTargetWindowStart(QVFileTime start) { m_targetWindowStart = start; }
  void SetActingUserId(int64_t id) { m_actingUserId = id; }

  // Compares both sides and finds the conflicts and the id map. False,
  // the database unchanged, when an input is missing or a comparison does
  // not give 0. Runs once per manager.
  [[nodiscard]] bool Analyse();

  // The conflicts in the order they were found; several may share an id.
  [[nodiscard]] size_t GetConflictCount() const { return m_conflicts.size(); }
  [[nodiscard]] CCoreDBComparisonResultsConflict* GetConflict(size_t index) const {
    return m_conflicts[index].conflict.get();
  }
  [[nodiscard]] int64_t GetConflictId(size_t index) const { return m_conflicts[index].id; }
  // Of the conflicts under id, the first one still unresolved, else the
  // last; null when none has the id. A caller that stores one resolution
  // per conflict through it thus reaches each conflict of a shared id once.
  [[nodiscard]] CCoreDBComparisonResultsConflict* FindConflict(int64_t id) const;
  // Conflicts whose resolution is 0, or 3 with an empty text.
  [[nodiscard]] int32_t CountUnresolvedConflicts() const;
  [[nodiscard]] static bool IsUnresolved(const CCoreDBComparisonResultsConflict& conflict);

  // Applies the resolutions, the source's structural changes and its moves
  // to the target: 0 done; 1 Analyse has not succeeded or an input is
  // missing, or an earlier call went beyond code 2 (the analysis no longer
  // describes the target then); 2 a conflict is unresolved; 3 a resolution
  // failed; 7 a change failed or the source lists none. Codes 1 and 2
  // change nothing. On 3 and
  // 7 the target is rolled back to the start of its merge in progress when
  // its latest merge record is of the receiving side; otherwise what was
  // done before the failure stays.
  [[nodiscard]] int32_t ApplyMerge();
  // The files ApplyMerge created, in order; emptied by each ApplyMerge and
  // by its roll-back.
  [[nodiscard]] const std::vector<CCoreDBHierarchyAddedFilePair>& GetAddedFilePairs() const {
    return m_addedFilePairs;
  }

  [[nodiscard]] const CCoreDBHierarchyComparisonManager& GetSourceComparison() const { return m_sourceComparison; }
  [[nodiscard]] const CCoreDBHierarchyComparisonManager& GetTargetComparison() const { return m_targetComparison; }
  [[nodiscard]] int32_t GetSourceResult() const { return m_sourceResult; }
  [[nodiscard]] int32_t GetTargetResult() const { return m_targetResult; }
  [[nodiscard]] CCoreDBHierarchyEntityIDManager& GetIdMap() { return m_idMap; }
  [[nodiscard]] const CCoreDBHierarchyEntityIDManager& GetIdMap() const { return m_idMap; }
  [[nodiscard]] CCoreDBFileManager* GetFileManager() const { return m_fileManager; }

 private:
  using Entry = CCoreDBComparisonResultsBase;
  using Conflict = CCoreDBComparisonResultsConflict;
  struct ConflictSlot {
    int64_t id = kNoneId;
    std::unique_ptr<Conflict> conflict;
  };

  // Analysis steps.
  void MarkNewEntries();
  void LookUpUnbasedPartners();
  void DropJoinedAdds();
  void MatchEntries();
  void FindUnbasedReadds(bool sourceList);
  void FindNameClashes();
  void FindUnbasedPairs();
  void FindRenameClashes(bool sourceList);
  void BuildIdMap();
  void LinkOriginPairs();
  void LinkParentChains(const Entry& entry, bool sourceSide, std::unordered_set<int64_t>& visited);

  // A new conflict between the two entries (both in conflict from now on);
  // null when it cannot be made.
  Conflict* AddConflict(int32_t kind, Entry* source, Entry* target, int32_t resolution = kUnresolved,
                        const CCoreString& text = CCoreString());
  // Destroys an entry of a list and every pointer the merge holds to it;
  // a conflict that named it keeps its place without it.
  void DropEntry(CCoreDBHierarchyComparisonManager& list, const Entry* entry);
  [[nodiscard]] Entry* AppendEntry(CCoreDBHierarchyComparisonManager& list, std::unique_ptr<Entry> entry,
                                   int32_t level, int64_t firstId, int64_t secondId, int64_t parentId,
                                   QVFileTime time);
  [[nodiscard]] static std::vector<Entry*> EntriesOf(const CCoreDBHierarchyComparisonManager& list);
  [[nodiscard]] Entry* FindByKey(const CCoreDBHierarchyComparisonManager& list, int64_t key) const;

  [[nodiscard]] CCoreString CurrentName(int32_t level, int64_t id) const;
  [[nodiscard]] int64_t ParentOf(int32_t level, int64_t id) const;
  [[nodiscard]] bool ProjectsCorrespond(int64_t sourceSide, int64_t targetSide) const;
  [[nodiscard]] bool ChainsCorrespond(int64_t sourceSide, int64_t targetSide) const;
  [[nodiscard]] bool AddedFilesHaveSameContents(int64_t sourceFile, int64_t targetFile) const;

  // Apply steps.
  [[nodiscard]] bool ApplyResolutions();
  [[nodiscard]] bool ApplyResolution(Conflict& conflict);
  [[nodiscard]] bool RenameTargetItem(const Entry& target, const CCoreString& name);
  [[nodiscard]] bool RestoreTargetItem(const Entry& target);
  [[nodiscard]] bool ApplyChanges();
  [[nodiscard]] bool ApplyChange(const Entry& entry, const std::unordered_map<int64_t, int64_t>& kind2);
  [[nodiscard]] bool AddProject(const Entry& entry, int64_t targetParent);
  [[nodiscard]] bool AddFile(const Entry& entry, int64_t targetParent);
  [[nodiscard]] bool RenameItem(const Entry& entry, int64_t targetParent, int64_t targetItem);
  [[nodiscard]] bool ReplayMoves();
  void RollBack();

  int64_t m_sourceId = kNoneId;
  QVFileTime m_sourceWindowStart;
  QVFileTime m_sourceWindowEnd;
  QVFileTime m_targetWindowStart;
  QVFileTime m_builtTime;
  int64_t m_baseSideId = kNoneId;
  int64_t m_targetId = kNoneId;
  std::vector<ConflictSlot> m_conflicts;
  std::unordered_map<int64_t, std::vector<Conflict*>> m_conflictsById;
  CCoreDBHierarchyComparisonManager m_sourceComparison;
  CCoreDBHierarchyComparisonManager m_targetComparison;
  int32_t m_sourceResult = 0;
  int32_t m_targetResult = 0;
  bool m_analysed = false;
  bool m_applied = false;
  int64_t m_actingUserId = kNoneId;
  CCoreDBFileManager* m_fileManager = nullptr;
  QVFileTime m_sourcePoint = 0;
  QVFileTime m_targetPoint = 0;
  std::unordered_set<const Entry*> m_matchedTargets;
  std::unordered_map<int64_t, CCoreDBHierarchyMergeResultEntry> m_candidatesByBase;
  std::vector<CCoreDBHierarchyAddedFilePair> m_addedFilePairs;
  CCoreDBHierarchyEntityIDManager m_idMap;
};
