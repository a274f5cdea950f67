#pragma once
// The pure rules of the project view: the state images of projects and
// databases in strip 2115, the workspace and modify rules of the project
// commands, and the greying of the project context menu. Each reads only
// what the entities hold (their fields and fetched totals, never a
// request), so the view can answer them on the GUI thread at any time;
// totals not fetched yet count as 0.
//
// Thread safety: any thread that may read the entities.

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class CProjectEntity;

struct CImagePair {
  int32_t image = 0;
  int32_t selected = 0;
  bool operator==(const CImagePair&) const = default;
};

// The project's pair: null (54, 55), merge in progress (0, 1), committed
// feature (2, 3), else by type, state and branch look, and (0, 1) when
// merges are in progress below it.
[[nodiscard]] CImagePair ProjectImagePair(const CProjectEntity* project);
// A database entry's pair from its online flag and the checked-out sums of
// its root projects.
[[nodiscard]] CImagePair DatabaseImagePair(bool online, int64_t checkedOutByAll, int64_t checkedOutByMe);

// Fetched totals of a project, 0 while none are fetched.
[[nodiscard]] int32_t CheckedOutByAll(const CProjectEntity& project);
[[nodiscard]] int32_t CheckedOutByMe(const CProjectEntity& project);
[[nodiscard]] int32_t TreeFileCount(const CProjectEntity& project);
// Other users hold files of the project tree.
[[nodiscard]] bool HasCheckOutsByOthers(const CProjectEntity& project);

// True for a workspace, with the workspace requirement (option 64) off,
// for a project inside a workspace, and for a project neither a branch, a
// branch base nor below either.
[[nodiscard]] bool IsAllowedByWorkspaceRule(const CProjectEntity& project, bool requireWorkspaces);
// Writable, in no merge, no committed feature and, when applied, allowed
// by the workspace rule.
[[nodiscard]] bool CanModifyProject(const CProjectEntity* project, bool applyWorkspaceRule, bool requireWorkspaces);

// Full access and no merge in progress: the project may be dragged.
[[nodiscard]] bool IsProjectMovable(const CProjectEntity& project);

// The ids of the project context menu in their order; 0 a separator.
[[nodiscard]] const std::vector<int>& ProjectPopupItems();

struct CContextMenuInput {
  // The selected project; null for a database entry or none.
  const CProjectEntity* project = nullptr;
  // The selected entry's database exists and is online.
  bool databaseOnline = false;
  bool commandsEnabled = false;
  bool currentDatabaseHasHiddenProjects = false;
  bool requireWorkspaces = false;
  // A command's own update test; empty: allowed.
  std::function<bool(int id)> ownTest;
};

// The ids the menu shows disabled.
[[nodiscard]] std::set<int> ContextMenuDisabledIds(const CContextMenuInput& input);
