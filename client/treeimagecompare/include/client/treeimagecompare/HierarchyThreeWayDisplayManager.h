#pragma once
// CHierarchyThreeWayDisplayManager: the rows of a three-pane project-tree
// window from one project merge: the source branch on the left (second side
// of SourceRows), the common base in the middle (first side of SourceRows)
// and the target on the right (second side of TargetRows), every entity on
// the same line in all three. It owns the merge and both row sets, links the
// merge's conflicts to their rows and numbers the rows in one order.
//
// The window sets the data manager and the merge's three projects, then
// calls Build; closing resets the merge. Build reads versions and asks the
// server: windows run it as the work of a request; it touches no widget.
//
// Thread safety: none; a manager belongs to the thread that builds it.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "client/engines/HierarchyMergeManager.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"

class CDataManager;
class CFileEntity;
class CFileVersionEntity;
class CHierarchyComparisonResultsConflict;
class CHierarchyViewStatistics;
class CMainFrame;
class CProjectEntity;

class CHierarchyThreeWayDisplayManager {
 public:
  // Build's answers besides the first comparison's own code.
  static constexpr int32_t kBuilt = 0;
  static constexpr int32_t kNothingToMerge = 3;
  static constexpr int32_t kMergeFailed = 4;

  CHierarchyThreeWayDisplayManager() = default;
  virtual ~CHierarchyThreeWayDisplayManager() = default;

  CHierarchyThreeWayDisplayManager(const CHierarchyThreeWayDisplayManager&) = delete;
  CHierarchyThreeWayDisplayManager& operator=(const CHierarchyThreeWayDisplayManager&) = delete;

  // Hands the data manager to the merge (its engine data) and both row sets.
  void SetDataManager(CDataManager* dataManager);
  // Runs the merge, builds, aligns, links and numbers the rows. kBuilt;
  // the first comparison's code when it did not compare (3 when it listed
  // nothing); kMergeFailed when the merge could not run otherwise;
  // kNothingToMerge when nothing differs.
  [[nodiscard]] int32_t Build();

  // The row of an entity on each pane, by any of its ids; null when none.
  [[nodiscard]] CHierarchyDisplayEntry* FindSourceRow(int64_t id) const;
  [[nodiscard]] CHierarchyDisplayEntry* FindBaseRow(int64_t id) const;
  [[nodiscard]] CHierarchyDisplayEntry* FindTargetRow(int64_t id) const;

  [[nodiscard]] bool IsChangedOnSource(const CHierarchyDisplayEntry* row) const;
  [[nodiscard]] bool IsChangedOnTarget(const CHierarchyDisplayEntry* row) const;
  [[nodiscard]] bool IsChangedOnBothSides(const CHierarchyDisplayEntry* row) const;
  [[nodiscard]] bool IsChangedOnOneSide(const CHierarchyDisplayEntry* row) const;

  // The three versions of the file of a base row (or of a row of any pane,
  // looked up by its entity id): the source's at the source comparison's
  // end, the target's at the target comparison's end, the base's as the
  // merge's common base of an unbased file, else at the source comparison's
  // start. Any of them may be null; false when the file row has none.
  struct FileVersions {
    CFileEntity* baseFile = nullptr;
    CFileVersionEntity* source = nullptr;
    CFileVersionEntity* base = nullptr;
    CFileVersionEntity* target = nullptr;
  };
  bool GetFileVersions(const CHierarchyDisplayEntry* row, FileVersions* out) const;

  // Refreshes ConflictsAllResolved on the three rows of the conflict.
  void RefreshConflictRows(CHierarchyComparisonResultsConflict* conflict);
  // The conflict counters of statistics.
  void FillConflictStatistics(CHierarchyViewStatistics& statistics);

  [[nodiscard]] int64_t SourceIdOf(int64_t id) const { return m_merge.m_idMap.LookupFirstId(id); }
  [[nodiscard]] int64_t BaseIdOf(int64_t id) const { return m_merge.m_idMap.LookupSecondId(id); }
  [[nodiscard]] int64_t TargetIdOf(int64_t id) const { return m_merge.m_idMap.LookupThirdId(id); }
  // The base row key of a conflict: the base id of its first result.
  [[nodiscard]] int64_t ConflictKeyOf(const CHierarchyComparisonResultsConflict& conflict);

  CHierarchyMergeManager m_merge;
  CHierarchyDisplayManager m_sourceRows;
  CHierarchyDisplayManager m_targetRows;
  // Line counts of deleted text files by base entity id, counted once.
  std::unordered_map<int64_t, int32_t> m_deletedLineCounts;
  CMainFrame* m_mainFrame = nullptr;

 private:
  static CHierarchyDisplayEntry* FindIn(const CHierarchyDisplayManager& rows, int32_t side,
                                        std::initializer_list<int64_t> keys);
  [[nodiscard]] bool RowCountsAsChanged(const CHierarchyDisplayEntry* row) const;
  void AlignPanes();
  void PlaceTargetAdditions();
  void GiveTargetCounterparts();
  void GiveSourceCounterparts();
  // The parent path down to parentId on a side of rows, made in project's
  // tree for a row of entityId; the deepest row, or null.
  CHierarchyDisplayEntry* MakeParentPath(CHierarchyDisplayManager& rows, int32_t side, CProjectEntity* project,
                                         int64_t parentId, int64_t entityId);
  void LinkConflict(CHierarchyComparisonResultsConflict* conflict);
  // The file of a file row's entity as FindRelatedFile would answer it for
  // the row's parent project; cached for the build.
  [[nodiscard]] CFileEntity* FileOf(const CHierarchyDisplayEntry* row) const;
  // True when the merge of the file of a base row both sides changed found
  // a conflict.
  bool MergeFile(CHierarchyDisplayEntry& base);
  // Asks for the contents the file merges and the one-sided counts read
  // together, into the version cache: one at a time each read would wait
  // for its own reply.
  void FetchContents();
  void FindFileConflicts();
  // The line and pixel counts of files only one side added, deleted or
  // changed.
  void CountOneSidedStatistics();
  void CountAddedOrDeleted(CHierarchyDisplayEntry& row, std::unordered_set<const CHierarchyDisplayEntry*>& counted);
  void CountOneSidedChange(CHierarchyDisplayEntry& row);
  void NumberRows();

  // What FindRelatedFile answered this build, by the row's parent, entity
  // and origin ids: the holding project's id and the file's (-1: none).
  struct RelatedFileKey {
    int64_t project = -1;
    int64_t file = -1;
    int64_t origin = -1;
    bool operator<(const RelatedFileKey& other) const {
      if (project != other.project) return project < other.project;
      if (file != other.file) return file < other.file;
      return origin < other.origin;
    }
  };
  struct RelatedFile {
    int64_t project = -1;
    int64_t file = -1;
  };
  mutable std::map<RelatedFileKey, RelatedFile> m_relatedFiles;
  // FindRelatedFile's answer had without the server; null when only the
  // server can tell.
  [[nodiscard]] static CFileEntity* HeldRelatedFile(CDataManager& data, const RelatedFileKey& key);
};
