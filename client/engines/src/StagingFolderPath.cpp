#include "client/engines/StagingFolderPath.h"

#include <string>

#include "StagingPaths.h"
#include "foundation/CoreStringUtf8.h"

bool IsInsideStagingFolder(const CCoreString& stagingFolder, const CCoreString& path) {
  const std::string root = CanonicalStagingFolder(CoreStringToUtf8(stagingFolder));
  const std::string file = CoreStringToUtf8(path);
  if (root.empty() || file.empty()) return false;
  return IsPathBelowRoot(root, file, false);
}

bool RemoveStagingFolder(const CCoreString& stagingFolder) {
  return false;
}
