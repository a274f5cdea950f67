#pragma once
// Lists what changed in one project tree within a time window: projects and
// files added, deleted or renamed, and files with new versions, one result
// entry per change. Changes made while a merge with a partner project ran
// can be left out. Built on the caller's stack by the data server's
// comparison transaction and by the project-tree merge, run once; it never
// changes the database.
// Thread safety: none; the caller holds the database for the run.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/EntityId.h"
#include "platform/Clock.h"
#include "storage/CoreDBComparisonResults.h"
#include "storage/CoreDBMergeRecord.h"

class CCoreDBFileManager;

class CCoreDBHierarchyComparisonManager {
 public:
  static constexpr int32_t kCompareDone = 0;
  static constexpr int32_t kCompareNoRoot = 1;
  static constexpr int32_t kCompareRootUnreadable = 2;
  static constexpr int32_t kCompareFailed = 4;

  CCoreDBHierarchyComparisonManager();
  virtual ~CCoreDBHierarchyComparisonManager();
  CCoreDBHierarchyComparisonManager(const CCoreDBHierarchyComparisonManager&) = delete;
  CCoreDBHierarchyComparisonManager& operator=(const CCoreDBHierarchyComparisonManager&) = delete;

  void SetFileManager(CCoreDBFileManager* fileManager) { m_fileManager = fileManager; }
  void SetRootId(int64_t rootId) { m_rootId = rootId; }
  void SetPartnerBranchRootId(int64_t id) { m_partnerBranchRootId = id; }
  void SetPartnerId(int64_t id) { m_partnerId = id; }
  // Changes after start and up to and including end count.
  void SetWindow(QVFileTime start, QVFileTime end) {
    m_windowStart = start;
    m_windowEnd = end;
  }

  // 0 done; 1 the root is none; 2 the root cannot be read; 4 no file
  // manager, a project of the tree cannot be read or an entry could not be
  // listed. The entries found so far stay listed on any result.
  [[nodiscard]] int32_t Compare();

  [[nodiscard]] const std::vector<std::unique_ptr<CCoreDBComparisonResultsBase>>& GetResults() const {
    return m_results;
  }
  [[nodiscard]] CCoreDBFileManager* GetFileManager() const { return m_fileManager; }
  [[nodiscard]] int64_t GetRootId() const { return m_rootId; }
  [[nodiscard]] QVFileTime GetWindowStart() const { return m_windowStart; }
  [[nodiscard]] QVFileTime GetWindowEnd() const { return m_windowEnd; }
  [[nodiscard]] bool RootMovedInWindow() const { return m_rootMovedInWindow; }
  [[nodiscard]] bool RootIsPartnersBase() const { return m_rootIsPartnersBase; }
  [[nodiscard]] const std::vector<CCoreDBMergeRecord>& GetMergeIntervals() const { return m_mergeIntervals; }

  // For the project-tree merge, which adds and drops entries after the run.
  // Append: the entry, owned by this manager from now on, or null when it
  // could not be listed (it is destroyed then).
  CCoreDBComparisonResultsBase* AppendResult(std::unique_ptr<CCoreDBComparisonResultsBase> entry);
  // Destroys every listed entry for which drop is true; the caller drops
  // its own pointers to them first.
  void RemoveResultsIf(const std::function<bool(const CCoreDBComparisonResultsBase&)>& drop);
  // The end of a run again, after entries were added: owners, origins,
  // order and moves.
  void Finish();

 private:
  [[nodiscard]] bool InWindow(QVFileTime time) const;
  [[nodiscard]] bool InMerge(QVFileTime time) const;
  [[nodiscard]] bool InWindowOutsideMerges(QVFileTime time) const { return InWindow(time) && !InMerge(time); }
  void LoadMergeIntervals();
  [[nodiscard]] int32_t CompareProject(int64_t projectId);
  void CompareFile(int64_t fileId, int64_t projectId);
  // *open: an open unbased relation with the partner branch root;
  // *openInMerge: and its flag time lies in a merge interval.
  void LookUpUnbased(int64_t entityId, bool* open, bool* openInMerge);
  // The latest rename of the window (the later listed on equal times).
  [[nodiscard]] bool FindLatestRename(int64_t entityId, int64_t* renameId, QVFileTime* time);
  [[nodiscard]] bool AddEntry(std::unique_ptr<CCoreDBComparisonResultsBase> entry, int32_t level, int64_t firstId,
                              int64_t secondId, int64_t parentId, QVFileTime time, int64_t originId);
  void OrderResults();
  void MarkMoves();

  int64_t m_rootId = kNoneId;
  std::vector<std::unique_ptr<CCoreDBComparisonResultsBase>> m_results;
  QVFileTime m_windowStart;
  QVFileTime m_windowEnd;
  CCoreDBFileManager* m_fileManager = nullptr;
  bool m_rootMovedInWindow = false;
  int64_t m_partnerBranchRootId = kNoneId;
  int64_t m_partnerId = kNoneId;
  std::vector<CCoreDBMergeRecord> m_mergeIntervals;
  bool m_rootIsPartnersBase = false;
};
