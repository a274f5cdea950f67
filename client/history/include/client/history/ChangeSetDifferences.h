#pragma once
// What a change set's activities changed, as the project comparison window
// shows it: CChangeSetDifferenceCollector turns activities (and, in list
// order, the activities nested below them) into one result per changed
// project or file. An add later deleted in the same collection leaves
// nothing; two check-ins of one file make one modified result spanning
// both; the first version of a file is no change. Results go into a
// comparison engine as the data layer's own entries (FillEngine).
//
// Collect on the thread that may use the data manager for its look-ups
// (they may fetch versions and rename records); the results are plain
// values the GUI thread then puts into the window's engine.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CChangeSetActivity;
class CDataManager;
class CFileEntity;
class CFileVersionEntity;
class CHierarchyComparisonManager;

struct CChangeSetDifference {
  static constexpr int32_t kAdded = 0;
  static constexpr int32_t kRenamed = 1;
  static constexpr int32_t kDeleted = 2;
  static constexpr int32_t kModified = 4;

  int64_t databaseId = -1;
  // The activity's item (added or deleted entity, rename record, version)
  // and the object holding it (project, or the renamed or checked-in entity).
  int64_t itemId = -1;
  int64_t objectId = -1;
  int64_t parentId = -1;
  bool file = false;
  int32_t changeKind = kAdded;
  CCoreString sourceName;
  CCoreString targetName;
  QVFileTime sourceTime = 0;
  QVFileTime targetTime = 0;
};

class CChangeSetDifferenceCollector {
 public:
  explicit CChangeSetDifferenceCollector(CDataManager* manager) : m_manager(manager) {}

  // The activity, then its nested activities; true when a result was
  // added, widened or removed. Failed look-ups add nothing.
  bool AddActivityChanges(CChangeSetActivity* activity);

  [[nodiscard]] const std::vector<CChangeSetDifference>& GetResults() const { return m_results; }

  // The file, checked-in version and the version one lower of a check-in
  // activity; false when any is missing.
  static bool FindCheckedInVersions(CDataManager* manager, CChangeSetActivity* activity, CFileEntity** file,
                                    CFileVersionEntity** previous, CFileVersionEntity** version);

  // Every result into engine; the number the engine took.
  static int32_t FillEngine(const std::vector<CChangeSetDifference>& results, CHierarchyComparisonManager& engine);

 private:
  bool AddOne(CChangeSetActivity& activity);
  bool AddCheckIn(CChangeSetActivity& activity);
  CChangeSetDifference* Find(int32_t kind, bool byObject, int64_t id);

  CDataManager* m_manager;
  std::vector<CChangeSetDifference> m_results;
};
