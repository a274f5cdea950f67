#pragma once
// CHierarchyDisplayManager: turns one project-tree comparison (a project at
// two times, or its latest version against the working folder) into two
// trees of display rows, one per side, that line up row for row: each
// changed item once, with the projects above it, sorted projects first and
// in natural name order. The project comparison windows embed one (the
// three-way rows two) and hand its two sides to their panes.
//
// The owner sets DataManager, Project, the two times and CompareWithLocal
// (CollectLocalStatus in local mode), points ComparisonManager at its
// engine and calls Build; closing calls Reset. The manager borrows the
// data manager, the engine, the project and the options, and owns the rows.
// Build reads version contents and may ask the server: windows run it as
// the work of a request, and it touches no widget.
//
// Thread safety: none; a manager belongs to the thread that builds it.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/treeimagecompare/HierarchyDisplayEntry.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CApplicationOptions;
class CDataManager;
class CFileEntity;
class CFileVersionEntity;
class CImageComparisonManager;
class CReadOnlyTextFileManager;
class CHierarchyComparisonManager;
class CHierarchyComparisonResultEntry;
class CProjectEntity;

class CHierarchyDisplayManager {
 public:
  // BuildState values besides the engine's own compare codes.
  static constexpr int32_t kBuilt = 0;
  static constexpr int32_t kNoDifferences = 3;
  static constexpr int32_t kNotBuilt = 4;

  // Both times now, not built, keyed by origin id, the other flags clear.
  CHierarchyDisplayManager();
  // Reset. REQUIRES: the engine, when set, is still alive.
  virtual ~CHierarchyDisplayManager();

  CHierarchyDisplayManager(const CHierarchyDisplayManager&) = delete;
  CHierarchyDisplayManager& operator=(const CHierarchyDisplayManager&) = delete;

  // Frees the rows of an earlier build, compares when the engine holds no
  // results yet, then combines, counts, sorts and numbers the rows. Returns BuildState: kBuilt; kNoDifferences
  // when no result is left after dropping file changes of equal content;
  // kNotBuilt without data manager or engine, or when no result gave a row
  // (the manager is then reset); else the engine's compare code (no rows).
  [[nodiscard]] int32_t Build();
  // The rows of the engine's results on both sides with their parent
  // paths, without statistics, sorting or numbering; the engine must hold
  // its results. True when a row was built.
  bool BuildRows();
  // Frees every row, forgets the project, both times now, kNotBuilt, and
  // resets the engine. True when rows were freed.
  bool Reset();

  // The row of a row key on each side; null when none.
  [[nodiscard]] CHierarchyDisplayEntry* FindFirstRow(int64_t key) const;
  [[nodiscard]] CHierarchyDisplayEntry* FindSecondRow(int64_t key) const;
  [[nodiscard]] const std::vector<std::unique_ptr<CHierarchyDisplayEntry>>& GetFirstRoots() const {
    return m_firstRoots;
  }
  [[nodiscard]] const std::vector<std::unique_ptr<CHierarchyDisplayEntry>>& GetSecondRoots() const {
    return m_secondRoots;
  }
  // Rows of each side.
  [[nodiscard]] int32_t GetFirstRowCount() const { return static_cast<int32_t>(m_firstRowMap.size()); }
  [[nodiscard]] int32_t GetSecondRowCount() const { return static_cast<int32_t>(m_secondRowMap.size()); }
  void SetResourceFileSpec(const CCoreString& spec) { m_resourceFileSpec = spec; }

  // Enters a row made by the caller (the three-way rows insert copies)
  // under parent, or among the side's roots for null, and in the side's
  // map; side 0 first, 1 second. The row, borrowed; null for null or when
  // its key is taken (the row is then freed).
  CHierarchyDisplayEntry* AddRow(int32_t side, CHierarchyDisplayEntry* parent,
                                 std::unique_ptr<CHierarchyDisplayEntry> row);
  // Numbers the first side depth first in display order, gives each
  // second-side counterpart its row's number and every second-side row
  // without one a number after the first side's last, then SortSecondSide.
  void NumberRows();

  // The text of a version of the file name, resource scripts normalised
  // when the last build read that setting; false when it cannot be read.
  bool ReadVersionText(CFileVersionEntity& version, const CCoreString& name, CReadOnlyTextFileManager& text) const;
  // Brings the version list of file up to date with the server once per
  // build. The first file of a project asks for the times of all the
  // project's files at once, so a build asks once per project rather than
  // at every look at a version; when those times cannot be had the file
  // asks for its own.
  void RefreshVersionsOnce(CFileEntity* file) const;
  // Row numbers below count are shared with the other side (the
  // three-way rows number both row sets themselves).
  void SetMatchedRowCount(int32_t count) { m_matchedRowCount = count; }

  // The project rows of one side from the top of Project's tree down to
  // parentProjectId, those missing made with rowKind and named as they
  // were at time. The deepest row; null when the project is not found.
  CHierarchyDisplayEntry* EnsureParentPath(int32_t side, int64_t parentProjectId, QVFileTime time, int32_t rowKind);
  // The size of file's version at the second-side time of row's result,
  // into statisticsRow (row when null) after clearing its counters: a
  // text's lines in LineCount; other content makes it binary, and with
  // image set an image gets ContentClass image and its width x height in
  // PixelCount. The count; 0 without row, result, file or version.
  int64_t CountVersionSize(CHierarchyDisplayEntry* row, CFileEntity* file, CHierarchyDisplayEntry* statisticsRow,
                           bool image) const;
  // The counters of a comparison of an older with a newer image into row,
  // which becomes an image row.
  static void SetPixelCounters(CHierarchyDisplayEntry& row, const CImageComparisonManager& comparison);

  // Children of every first-side row projects first, then files, each group
  // in natural name order; the top-level rows keep their order.
  virtual void SortFirstSide();
  // Children of every second-side row projects first, then files, each
  // group by row number, rows without a first-side counterpart first.
  virtual void SortSecondSide();

  CProjectEntity* m_project = nullptr;
  QVFileTime m_firstTime;
  QVFileTime m_secondTime;
  CDataManager* m_dataManager = nullptr;
  CHierarchyComparisonManager* m_comparisonManager = nullptr;
  int32_t m_buildState = kNotBuilt;
  uint8_t m_collectLocalStatus = 0;
  uint8_t m_keyByOriginId = 1;
  uint8_t m_compareWithLocal = 0;
  // Read from the options at each build.
  uint8_t m_normalizeResources = 0;
  CCoreString m_resourceFileSpec;
  // The options the owning window hands over; may be null.
  const CApplicationOptions* m_options = nullptr;

 private:
  using RowMap = std::unordered_map<int64_t, CHierarchyDisplayEntry*>;

  void DropUnchangedFileChanges();
  // The results that become rows, one per item, in their order.
  [[nodiscard]] std::vector<CHierarchyComparisonResultEntry*> CombineResults() const;
  // True when the result gave a row on either side.
  bool BuildRowsOf(CHierarchyComparisonResultEntry* result);
  // The deepest row of the parent path of result on one side, made when
  // missing; null when the parent project is not found.
  CHierarchyDisplayEntry* EnsureParentPath(int32_t side, const CHierarchyComparisonResultEntry& result);
  // Enters row under parent (or the side's roots) and in the side's map.
  // Null when its key is taken by a row of another result.
  CHierarchyDisplayEntry* Insert(int32_t side, CHierarchyDisplayEntry* parent,
                                 std::unique_ptr<CHierarchyDisplayEntry> row);
  void CollectLocalState(CHierarchyDisplayEntry& row) const;
  void CountStatistics();
  void CountChanged(CHierarchyDisplayEntry& first, CHierarchyDisplayEntry& second) const;
  [[nodiscard]] int64_t KeyOf(int64_t originId, int64_t entityId) const;
  [[nodiscard]] bool ShouldNormalize(const CCoreString& name) const;

  RowMap m_firstRowMap;
  std::vector<std::unique_ptr<CHierarchyDisplayEntry>> m_firstRoots;
  RowMap m_secondRowMap;
  std::vector<std::unique_ptr<CHierarchyDisplayEntry>> m_secondRoots;
  // Row numbers below this one are shared by both sides.
  int32_t m_matchedRowCount = 0;
  // What this build has brought up to date: each project with whether its
  // file times came, and the files that asked on their own.
  mutable std::unordered_map<const CProjectEntity*, bool> m_refreshedProjects;
  mutable std::unordered_set<const CFileEntity*> m_refreshedFiles;
};
