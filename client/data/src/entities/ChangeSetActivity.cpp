/*
 * Builds, walks, counts and sorts trees of activities in which each parent owns its children
 * through unique pointers. Back links run the other way: an activity climbs through its owners to
 * the change set, and from there to the category and its database interface. Freeing, counting and
 * sorting use explicit work lists instead of recursion, so a deep tree does not use up the call
 * stack. Sorting relies on a number parsed from the path, which is cached per activity and dropped
 * when SetPath changes the path.
 */
#include "client/data/ChangeSetActivity.h"

#include <algorithm>
#include <utility>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/DatabaseInterface.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"

CChangeSetActivityMergeData::CChangeSetActivityMergeData()
    : firstTime(GetCurrentUtcFileTime()), secondTime(firstTime) {}

CChangeSetActivityMergeData::~CChangeSetActivityMergeData() = default;

CChangeSetActivityNameSortContext::~CChangeSetActivityNameSortContext() = default;

CChangeSetActivity::CChangeSetActivity() : time(GetCurrentUtcFileTime()) {}

CChangeSetActivity::~CChangeSetActivity() { DeleteChildren(); }

void DeleteActivityTree(std::vector<std::unique_ptr<CChangeSetActivity>>& list) {
  // Each activity is emptied of its children before it is freed, so no
  // destructor ever reaches a second level.
  std::vector<std::unique_ptr<CChangeSetActivity>> pending = std::move(list);
  list.clear();
  while (!pending.empty()) {
    std::unique_ptr<CChangeSetActivity> activity = std::move(pending.back());
    pending.pop_back();
    for (auto& child : activity->children) pending.push_back(std::move(child));
    activity->children.clear();
  }
}

void CChangeSetActivity::DeleteChildren() {
  DeleteActivityTree(children);
  m_cursor = 0;
}

bool CChangeSetActivity::AddChildActivity(std::unique_ptr<CChangeSetActivity> child) {
  if (child == nullptr) return false;
  child->ownerActivity = this;
  // A child keeps no direct link to the change set; GetChangeSet finds it by climbing, so a whole
  // subtree can move without its lower levels being rewritten.
  child->ownerChangeSet = nullptr;
  child->ownerKind = kActivityOwnedByActivity;
  child->ownerId = GetEntityId();
  children.push_back(std::move(child));
  return true;
}

// Starts a walk that GetNextChild continues. The position is kept in the activity itself, so two
// walks over the same activity at once would disturb each other.
CChangeSetActivity* CChangeSetActivity::GetFirstChild() {
  m_cursor = 0;
  return GetNextChild();
}

CChangeSetActivity* CChangeSetActivity::GetNextChild() {
  if (m_cursor >= children.size()) return nullptr;
  return children[m_cursor++].get();
}

CChangeSet* CChangeSetActivity::GetChangeSet() const {
  const CChangeSetActivity* at = this;
  // Climbs until an owner that is not an activity turns up. A broken link on the way, or a top
  // activity that has been removed from its change set, ends in null.
  while (at->ownerKind == kActivityOwnedByActivity) {
    if (at->ownerActivity == nullptr) return nullptr;
    at = at->ownerActivity;
  }
  return at->ownerKind == kActivityOwnedByChangeSet ? at->ownerChangeSet : nullptr;
}

CDatabaseInterface* CChangeSetActivity::GetDatabaseInterface() const {
  const CChangeSet* set = GetChangeSet();
  return set != nullptr ? set->GetDatabaseInterface() : nullptr;
}

CCoreString CChangeSetActivity::GetDatabaseName() const {
  const CDatabaseInterface* database = GetDatabaseInterface();
  return database != nullptr ? database->GetName() : CCoreString();
}

CCoreString CChangeSetActivity::GetItemName() const {
  if (path.IsEmpty()) return CCoreString();
  return GetFileNameWithExtension(path);
}

// Looks at direct children only, unlike CountBelow, which goes through every level.
int32_t CChangeSetActivity::CountCheckedInFiles() const {
  int32_t count = 0;
  for (const auto& child : children) {
    if (child->kind == kActivityCheckInFile) ++count;
  }
  return count;
}

int32_t CChangeSetActivity::CountBelow(int32_t countedKind) const {
  int32_t count = 0;
  // The list starts with this activity, but only children are compared, so the activity itself is
  // not counted.
  std::vector<const CChangeSetActivity*> pending{this};
  while (!pending.empty()) {
    const CChangeSetActivity* at = pending.back();
    pending.pop_back();
    for (const auto& child : at->children) {
      if (child->kind == countedKind) ++count;
      pending.push_back(child.get());
    }
  }
  return count;
}

void CChangeSetActivity::SetPath(const CCoreString& newPath) {
  path = newPath;
  // For "a/b/c.txt" the last slash is at 3 and the name becomes "c.txt"; a path without a slash is
  // used whole.
  const int32_t slash = path.ReverseFindChar('/');
  name = slash >= 0 ? path.Mid(slash + 1) : path;
  // The cached number belongs to the old path. Without this reset, a later sort would still order
  // the activity by it.
  sortContext = CChangeSetActivityNameSortContext();
}

const CChangeSetActivityNameSortContext& CChangeSetActivity::GetSortContext() {
  if (sortContext.parsed == 0) {
    // Set before the parse is tried, so a path without a usable number is also examined just once.
    sortContext.parsed = 1;
    int64_t number = 0;
    CCoreString rest;
    if (path.ContainsDigit() && path.ExtractNumber(number, rest)) {
      sortContext.number = number;
      sortContext.rest = rest;
      sortContext.hasNumber = 1;
    }
  }
  return sortContext;
}

namespace {

// Kinds 1 to 9 rank by their own value, and all others share rank 10, behind them.
int32_t KindRank(int32_t kind) { return kind >= 1 && kind <= 9 ? kind : 10; }

int32_t CompareNoCase(const CCoreString& a, const CCoreString& b) {
  CCoreString left = a;
  CCoreString right = b;
  return left.CompareNoCase(right);
}

// A bottom-up merge sort: n log n on any input (a quicksort on positions
// is quadratic on the sorted lists a server sends), and it never leaves its
// bounds even though merges of different kinds compare equal without being
// interchangeable with the rest.
void SortList(std::vector<std::unique_ptr<CChangeSetActivity>>& list) {
  const size_t count = list.size();
  std::vector<std::unique_ptr<CChangeSetActivity>> buffer(count);
  // Runs of length width are merged in pairs, and the width doubles each pass. Five entries take
  // widths 1, 2 and 4; in the first pass the fifth has no partner, since middle and high are both
  // cut to 5, and it is copied across alone.
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t low = 0; low < count; low += 2 * width) {
      const size_t middle = std::min(low + width, count);
      const size_t high = std::min(low + 2 * width, count);
      size_t left = low;
      size_t right = middle;
      size_t out = low;
      while (left < middle && right < high) {
        // The right entry goes first only if it is strictly smaller. Entries that compare equal
        // therefore keep their order, which makes the sort stable.
        if (CChangeSetActivity::Compare(*list[right], *list[left]) < 0) {
          buffer[out++] = std::move(list[right++]);
        } else {
          buffer[out++] = std::move(list[left++]);
        }
      }
      while (left < middle) buffer[out++] = std::move(list[left++]);
      while (right < high) buffer[out++] = std::move(list[right++]);
    }
    // Each pass moves every pointer into the buffer and leaves nulls behind, so the swap is what
    // makes the list whole again for the next pass.
    list.swap(buffer);
  }
}

}  // namespace

int32_t CChangeSetActivity::Compare(CChangeSetActivity& a, CChangeSetActivity& b) {
  const int32_t rankA = KindRank(a.kind);
  const int32_t rankB = KindRank(b.kind);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  // Two different kinds that both rank 10, such as 0 and 12, count as equal and are not compared
  // by path.
  if (rankA == 10 && a.kind != b.kind) return 0;
  const CChangeSetActivityNameSortContext& left = a.GetSortContext();
  const CChangeSetActivityNameSortContext& right = b.GetSortContext();
  // Numbers decide only when the remaining text matches without regard to case. Two paths with the
  // same rest and the numbers 2 and 10 sort as 2, 10, where a plain text comparison would put "10"
  // before "2".
  if (left.hasNumber != 0 && right.hasNumber != 0 && CompareNoCase(left.rest, right.rest) == 0) {
    return left.number < right.number ? -1 : (left.number > right.number ? 1 : 0);
  }
  return CompareNoCase(a.path, b.path);
}

void CChangeSetActivity::SortTree(std::vector<std::unique_ptr<CChangeSetActivity>>& list) {
  // The addresses of child lists stay valid while they wait here, because sorting moves the owning
  // pointers and not the activities that contain those lists.
  std::vector<std::vector<std::unique_ptr<CChangeSetActivity>>*> pending{&list};
  while (!pending.empty()) {
    auto* at = pending.back();
    pending.pop_back();
    SortList(*at);
    for (auto& activity : *at) {
      if (!activity->children.empty()) pending.push_back(&activity->children);
    }
  }
}
