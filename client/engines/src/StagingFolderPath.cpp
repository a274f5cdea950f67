#include "client/engines/StagingFolderPath.h"

#include <string>

#include "StagingPaths.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/PathHelpers.h"

bool IsInsideStagingFolder(const CCoreString& stagingFolder, const CCoreString& path) {
  const std::string root = CanonicalStagingFolder(CoreStringToUtf8(stagingFolder));
  const std::string file = CoreStringToUtf8(path);
  if (root.empty() || file.empty()) return false;
  return IsPathBelowRoot(root, file, false);
}

bool RemoveStagingFolder(const CCoreString& stagingFolder) {
  // The path comes from the user or from a control file on disk: the marker
  // is the only sign that the folder holds nothing but what staging wrote.
  const std::string root = CanonicalStagingFolder(CoreStringToUtf8(stagingFolder));
  if (root.empty() || root == "/") return false;
  const CCoreString folder = CoreStringFromUtf8(root);
  if (IsProgramFolderOrAncestor(folder)) return false;
  if (!IsRegularFileNoFollow(root + CHierarchyMergeManager::kStagingMarkerName)) return false;
  return DeleteFolderTree(folder) && !PathExists(folder);
}
