/*
 * Finds one activity of a change set from typed text, walking the activity tree depth first. A
 * path equal to the text, ignoring case, wins at once, even after partial matches. Failing that, a
 * path that contains the text is taken only if it is the sole one.
 */
#include "commandline/ActivitySearch.h"

#include <memory>
#include <utility>
#include <vector>

#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetActivity.h"

CChangeSetActivity* FindActivityByText(CChangeSet& set, const CCoreString& text) {
  if (text.IsEmpty()) return nullptr;
  if (set.activitiesLoaded == 0) set.LoadActivities();
  CCoreString wanted(text);
  CChangeSetActivity* containing = nullptr;
  int32_t containingCount = 0;
  // Nesting from the server may be deep: a stack of our own, not recursion.
  using Level = std::pair<const std::vector<std::unique_ptr<CChangeSetActivity>>*, size_t>;
  std::vector<Level> stack{{&set.activities, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.second >= level.first->size()) {
      stack.pop_back();
      continue;
    }
    // The index moves on before children are pushed: emplace_back can reallocate the stack and
    // leave level dangling.
    CChangeSetActivity* activity = (*level.first)[level.second++].get();
    if (activity == nullptr) continue;
    if (activity->path.CompareNoCase(wanted) == 0) return activity;
    if (activity->path.FindNoCase(wanted) >= 0) {
      if (containing == nullptr) containing = activity;
      ++containingCount;
    }
    if (!activity->children.empty()) stack.emplace_back(&activity->children, 0);
  }
  // Two or more partial matches are ambiguous and give null, not the first.
  return containingCount == 1 ? containing : nullptr;
}
