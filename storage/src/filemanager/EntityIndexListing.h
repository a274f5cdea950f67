#pragma once
// Walks over the live entries of one parent in an entity index, shared by
// the history and branch-query operations of the entity file manager. The
// entries are copied out (id and record position) so that a walk may mark
// entries deleted or add records while it runs.
//
// Thread safety: as the index walked.

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "foundation/CoreList.h"
#include "storage/CoreDBIndexFileManager.h"
#include "storage/CoreDBIndexRecord.h"

struct CEntityIndexEntry {
  int64_t id = -1;
  int64_t position = 0;
};

// The children of parentId in index, oldest first: only the live ones, or
// with deleted ones too. Empty for a null index.
[[nodiscard]] inline std::vector<CEntityIndexEntry> IndexEntriesOf(const CCoreDBIndexFileManager* index,
                                                                   int64_t parentId, bool liveOnly) {
  std::vector<CEntityIndexEntry> entries;
  if (index == nullptr) {
    return entries;
  }
  index->ForEachChildNewestFirst(parentId, liveOnly, [&entries](const CCoreDBIndexRecord& record) {
    entries.push_back({record.id, record.dataReference});
  });
  std::reverse(entries.begin(), entries.end());
  return entries;
}

[[nodiscard]] inline std::vector<CEntityIndexEntry> LiveIndexEntries(const CCoreDBIndexFileManager* index,
                                                                     int64_t parentId) {
  return IndexEntriesOf(index, parentId, true);
}

// Deleted entries included.
[[nodiscard]] inline std::vector<CEntityIndexEntry> AllIndexEntries(const CCoreDBIndexFileManager* index,
                                                                    int64_t parentId) {
  return IndexEntriesOf(index, parentId, false);
}

// True when list, a list of int64 values, holds id.
[[nodiscard]] inline bool IdListContains(CCoreList& list, int64_t id) {
  bool found = false;
  for (void* payload = list.IterFirst(); payload != nullptr && !found; payload = list.IterNext()) {
    found = *static_cast<const int64_t*>(payload) == id;
  }
  list.IterEnd();
  return found;
}

// projectId and every live project below it, depth first, each parent
// before its children; each id once, so a damaged index that links
// projects in a circle ends the walk. Empty for a null index.
[[nodiscard]] inline std::vector<int64_t> LiveProjectTreeIds(const CCoreDBIndexFileManager* projects,
                                                             int64_t projectId) {
  std::vector<int64_t> tree;
  if (projects == nullptr) {
    return tree;
  }
  std::set<int64_t> seen;
  std::vector<int64_t> pending{projectId};
  while (!pending.empty()) {
    const int64_t id = pending.back();
    pending.pop_back();
    if (!seen.insert(id).second) {
      continue;
    }
    tree.push_back(id);
    const std::vector<CEntityIndexEntry> children = LiveIndexEntries(projects, id);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      pending.push_back(child->id);
    }
  }
  return tree;
}
