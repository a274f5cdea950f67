#pragma once
// CChangeSetActivity: one recorded operation of a change set (an added
// project, a checked-in file, a merge, ...), as ListChangeSetActivities
// delivers it, with the activities nested below it. A top-level activity
// belongs to its change set, a nested one to its parent activity.
//
// Nesting comes from the server and may be deep: destruction, counting and
// sorting work with a stack of their own, so depth costs heap, not stack.
//
// Thread safety: an entity belongs to the thread that uses the data manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreDBEntityBase.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CDatabaseInterface;
class CChangeSet;

// Activity kinds.
inline constexpr int32_t kActivityAddProjectTree = 1;
inline constexpr int32_t kActivityAddProject = 2;
inline constexpr int32_t kActivityAddFile = 3;
inline constexpr int32_t kActivityDeleteProject = 4;
inline constexpr int32_t kActivityDeleteFile = 5;
inline constexpr int32_t kActivityRenameProject = 6;
inline constexpr int32_t kActivityRenameFile = 7;
inline constexpr int32_t kActivityCheckInProject = 8;
inline constexpr int32_t kActivityCheckInFile = 9;
inline constexpr int32_t kActivityMerge = 10;

// Owner kinds of an activity.
inline constexpr int32_t kActivityOwnedByChangeSet = 0;
inline constexpr int32_t kActivityOwnedByActivity = 1;

// The details of a merge activity, from the tail of its record.
class CChangeSetActivityMergeData {
 public:
  // Both times now.
  CChangeSetActivityMergeData();
  virtual ~CChangeSetActivityMergeData();

  int64_t value = -1;
  CCoreString texts[3];
  int32_t firstValue = 0;
  int32_t secondValue = 0;
  int64_t id = -1;
  QVFileTime firstTime = 0;
  QVFileTime secondTime = 0;
};

// The natural-sort key of an activity's path, filled once.
class CChangeSetActivityNameSortContext {
 public:
  virtual ~CChangeSetActivityNameSortContext();

  int64_t number = 0;
  CCoreString rest;
  uint8_t hasNumber = 0;
  uint8_t parsed = 0;
};

class CChangeSetActivity : public CCoreDBEntityBase {
 public:
  // Time now; every other field as declared.
  CChangeSetActivity();
  // Frees the nested activities without recursion.
  ~CChangeSetActivity() override;

  CChangeSetActivity(const CChangeSetActivity&) = delete;
  CChangeSetActivity& operator=(const CChangeSetActivity&) = delete;

  // Takes child over: its owner becomes this activity (kind 1, this id).
  // False for null.
  bool AddChildActivity(std::unique_ptr<CChangeSetActivity> child);
  // Iteration over the children; null when there is none or at the end.
  [[nodiscard]] CChangeSetActivity* GetFirstChild();
  [[nodiscard]] CChangeSetActivity* GetNextChild();
  void EndChildIteration() { m_cursor = 0; }
  void DeleteChildren();

  // The change set at the top of the owner chain; null when an owner is
  // missing.
  [[nodiscard]] CChangeSet* GetChangeSet() const;
  // The database interface of that change set's category; null without.
  [[nodiscard]] CDatabaseInterface* GetDatabaseInterface() const;
  // That interface's database name; empty without one.
  [[nodiscard]] CCoreString GetDatabaseName() const;
  // The file name and extension of the path; empty for an empty path.
  [[nodiscard]] CCoreString GetItemName() const;
  [[nodiscard]] bool IsTopLevel() const { return ownerKind == kActivityOwnedByChangeSet; }
  // Activities of kind 2 (resp. 3) among the children at every depth.
  [[nodiscard]] int32_t CountAddedProjects() const { return CountBelow(kActivityAddProject); }
  [[nodiscard]] int32_t CountAddedFiles() const { return CountBelow(kActivityAddFile); }
  // Direct children of kind 9.
  [[nodiscard]] int32_t CountCheckedInFiles() const;
  // Sets the path and the name after its last "/" (the whole path without one).
  void SetPath(const CCoreString& newPath);
  // The sort context, filled on first use.
  const CChangeSetActivityNameSortContext& GetSortContext();

  // Sort order of two activities: kinds 1 to 9 in order, every other kind
  // last (equal among themselves); one kind by the natural order of the
  // path. Negative, 0 or positive.
  [[nodiscard]] static int32_t Compare(CChangeSetActivity& a, CChangeSetActivity& b);
  // Sorts list, then every nested list below it.
  static void SortTree(std::vector<std::unique_ptr<CChangeSetActivity>>& list);

  CChangeSet* ownerChangeSet = nullptr;
  CChangeSetActivity* ownerActivity = nullptr;
  QVFileTime time = 0;
  int32_t ownerKind = kActivityOwnedByChangeSet;
  int64_t ownerId = -1;
  int64_t userId = -1;
  int32_t kind = 0;
  int64_t databaseId = -1;
  // The record's two ids as the server filed them: the item the activity
  // is about, then what holds it (a file's add: the file, then its project;
  // a check-in: the new version, then its file).
  int64_t projectId = -1;
  int64_t fileId = -1;
  CCoreString path;
  CCoreString name;
  std::vector<std::unique_ptr<CChangeSetActivity>> children;
  CChangeSetActivityMergeData mergeData;
  CChangeSetActivityNameSortContext sortContext;

 private:
  [[nodiscard]] int32_t CountBelow(int32_t countedKind) const;
  size_t m_cursor = 0;
};

// Frees a list of activities and everything nested below them, with a
// stack of its own.
void DeleteActivityTree(std::vector<std::unique_ptr<CChangeSetActivity>>& list);
