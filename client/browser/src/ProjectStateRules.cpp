/*
 * Derives from a project's loaded state which tree images it shows, whether it may be changed or
 * moved, and which context menu commands are disabled. The check-out counts come from the
 * project's totals, and both the image choice and the menu rules build on them. CanModifyProject
 * combines the write, merge and feature tests with the workspace rule, and its answer feeds the
 * menu rules. The functions read their input without changing it, so they can be called in any
 * order.
 */
#include "client/browser/ProjectStateRules.h"

#include <array>

#include "client/data/ProjectEntity.h"

namespace {

// The values index the second dimension of kImages, so their order must match the order of the
// pairs in each row.
enum EState : size_t { kNobody = 0, kByMe, kByOthers };

// Image of each (look, state, flagged); the selected image is one more.
// Looks: plain Unmanaged, Unmanaged in a branch, Maintenance, Feature,
// Workspace.
constexpr std::array<std::array<std::array<int32_t, 2>, 3>, 5> kImages = {{
    {{{4, 4}, {12, 12}, {32, 32}}},
    {{{10, 24}, {18, 30}, {38, 44}}},
    {{{6, 20}, {14, 26}, {34, 40}}},
    {{{8, 22}, {16, 28}, {36, 42}}},
    {{{46, 50}, {48, 52}, {48, 52}}},
}};

// Taking the field as a member pointer keeps the null test in one place. A project without totals
// counts as 0 and so looks like one with nothing checked out.
int32_t TotalOf(const CProjectEntity& project, int32_t CAccumulationDataEntity::*field) {
  return project.totals != nullptr ? project.totals.get()->*field : 0;
}

}  // namespace

int32_t CheckedOutByAll(const CProjectEntity& project) {
  return TotalOf(project, &CAccumulationDataEntity::checkedOutByAllUsers);
}
int32_t CheckedOutByMe(const CProjectEntity& project) {
  return TotalOf(project, &CAccumulationDataEntity::checkedOutByCurrentUser);
}
int32_t TreeFileCount(const CProjectEntity& project) { return TotalOf(project, &CAccumulationDataEntity::fileCount); }

// With 3 check-outs in all and 2 of them mine the result is true; with 3 and 3 it is false.
bool HasCheckOutsByOthers(const CProjectEntity& project) {
  return CheckedOutByAll(project) > 0 && CheckedOutByMe(project) < CheckedOutByAll(project);
}

// The special states are tested before the table is used. A flagged feature project with a
// check-out of mine reads kImages[3][1][1], which is 28, and returns {28, 29}.
CImagePair ProjectImagePair(const CProjectEntity* project) {
  if (project == nullptr) return {54, 55};
  if (project->IsMergeInProgress()) return {0, 1};
  if (project->IsCommittedFeature()) return {2, 3};
  size_t look = 0;
  switch (project->projectType) {
    case kProjectTypeMaintenance:
      look = 2;
      break;
    case kProjectTypeFeature:
      look = 3;
      break;
    case kProjectTypeWorkspace:
      look = 4;
      break;
    default:
      look = project->IsBranchInChain() ? 1 : 0;
      break;
  }
  const int32_t byAll = CheckedOutByAll(*project);
  const int32_t byMe = CheckedOutByMe(*project);
  // My own check-outs win over those of others when both exist.
  const EState state = byMe >= 1 ? kByMe : (byAll >= 1 ? kByOthers : kNobody);
  const bool flagged = look != 0 && project->branchStateFlag != 0;
  const int32_t image = kImages[look][state][flagged ? 1 : 0];
  // A positive total here overrides the table and gives the same pair as a merge in progress.
  if (TotalOf(*project, &CAccumulationDataEntity::fifthTotal) > 0) return {0, 1};
  return {image, image + 1};
}

// Offline, one image serves both the normal and the selected state. Online, my count matters only
// once the overall count is at least 1.
CImagePair DatabaseImagePair(bool online, int64_t checkedOutByAll, int64_t checkedOutByMe) {
  if (!online) return {60, 60};
  if (checkedOutByAll < 1) return {54, 55};
  if (checkedOutByMe < 1) return {58, 59};
  return {56, 57};
}

// When workspaces are required, a project outside them passes only if neither a branch nor a
// branch base is in its chain.
bool IsAllowedByWorkspaceRule(const CProjectEntity& project, bool requireWorkspaces) {
  if (project.IsWorkspace() || !requireWorkspaces || project.IsInWorkspace()) return true;
  return !project.IsBranchInChain() && !project.IsBranchBaseInChain();
}

bool CanModifyProject(const CProjectEntity* project, bool applyWorkspaceRule, bool requireWorkspaces) {
  if (project == nullptr || !project->IsWritable() || project->IsMergeInProgress() ||
      project->IsCommittedFeature()) {
    return false;
  }
  return !applyWorkspaceRule || IsAllowedByWorkspaceRule(*project, requireWorkspaces);
}

bool IsProjectMovable(const CProjectEntity& project) {
  return !project.IsMergeInProgress() && project.HasFullAccess();
}

const std::vector<int>& ProjectPopupItems() {
  static const std::vector<int> items = {6111, 6043, 6042, 6200, 6201, 6044, 0,    6056, 6055, 6054, 6184,
                                         6000, 6008, 0,    6197, 6183, 6052, 6202, 6051, 6187, 6112, 6053,
                                         6057, 0,    6190, 6188, 6189, 0,    6060, 6179, 6176, 6166, 0,
                                         6115, 6116, 6117, 6192, 0,    6177};
  return items;
}

// Nearly all rules only add ids, so an id greyed by one rule stays disabled whatever the later
// rules find. The exception is 6192, which is settled at the end without looking at the project.
std::set<int> ContextMenuDisabledIds(const CContextMenuInput& input) {
  std::set<int> disabled;
  const auto grey = [&disabled](std::initializer_list<int> ids) { disabled.insert(ids); };
  const CProjectEntity* project = input.project;
  if (project != nullptr && input.databaseOnline) {
    if (!project->HasWorkingFolder()) grey({6111, 6043, 6042, 6201, 6044});
    if (CheckedOutByMe(*project) == 0) grey({6042, 6200, 6201});
    // With 5 files and 5 check-outs, 5 >= 5 holds and both ids are disabled.
    if (CheckedOutByAll(*project) >= TreeFileCount(*project)) grey({6043, 6044});
    if (TreeFileCount(*project) == 0) grey({6111, 6043, 6042, 6200, 6201, 6044});
    if (!project->IsWritable()) grey({6056, 6179, 6060, 6008, 6166, 6055, 6054, 6197, 6052, 6183});
    if (!CanModifyProject(project, true, input.requireWorkspaces)) {
      grey({6056, 6043, 6042, 6200, 6201, 6179, 6060, 6008, 6166, 6055, 6054, 6197, 6044});
    } else {
      // 6052 works the other way round from the ids above: it is disabled when the project can be
      // modified.
      grey({6052});
    }
    if (HasCheckOutsByOthers(*project)) grey({6060});
    // The callback is optional. It can disable further ids but cannot bring back one that is
    // already disabled.
    if (input.ownTest) {
      for (const int id : {6179, 6052, 6187, 6051, 6197, 6053, 6183, 6188, 6189, 6115, 6116, 6117, 6202, 6000,
                           6176, 6057, 6166}) {
        if (!input.ownTest(id)) disabled.insert(id);
      }
    }
    if (project->branch == 0) grey({6112});
  } else {
    grey({6111, 6200, 6201, 6184, 6055, 6054, 6060, 6190, 6008, 6166, 6043, 6042, 6197, 6052, 6183,
          6202, 6051, 6187, 6044, 6112, 6053, 6188, 6115, 6116, 6117, 6000, 6176, 6057, 6177});
  }
  if (!input.commandsEnabled || !input.currentDatabaseHasHiddenProjects) {
    disabled.insert(6192);
  } else {
    disabled.erase(6192);
  }
  return disabled;
}
