/*
 * Folds a project's own level, those of its ancestors and that of its database into one effective
 * level.
 */
#include "dataserver/DataServerAccessLevel.h"

#include "transport/CommNetHelpers.h"

int32_t CDataServerAccessLevel::GetEffectiveProjectLevel(int32_t databaseLevel,
                                                         std::span<const int32_t> projectLevels) {
  if (projectLevels.empty()) {
    return kNone;
  }
  // The project's own level is the last in the span. For {a, b, c}, c is combined with a, then
  // with b, and finally with databaseLevel.
  int32_t level = projectLevels.back();
  for (const int32_t ancestorLevel : projectLevels.first(projectLevels.size() - 1)) {
    level = CombineInheritedLevel(level, ancestorLevel);
  }
  return CombineInheritedLevel(level, databaseLevel);
}
