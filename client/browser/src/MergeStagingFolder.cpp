/*
 * Decides whether a folder may serve as the staging folder of a merge, and collects the folders it
 * must not cover. StagingProtectedFolders gathers the program, user data, cache and merge data
 * folders and the projects' working folders. CheckStagingFolder compares resolved paths against
 * such a list and then looks at what is on disk.
 */
#include "client/browser/MergeStagingFolder.h"

#include <QDir>
#include <filesystem>
#include <system_error>

#include "client/app/ClientDataManager.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiText.h"

namespace fs = std::filesystem;

namespace {

// Links resolved as far as the path exists; the trailing separator dropped
// so "/a/b/" and "/a/b" compare equal.
fs::path Resolved(const QString& folder) {
  std::error_code error;
  fs::path path = fs::weakly_canonical(fs::path(folder.toStdString()), error);
  if (error) path = fs::path(folder.toStdString()).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

// a is b or lies above it.
bool Holds(const fs::path& a, const fs::path& b) {
  // Compares whole path components, not characters: "/a" holds "/a/b" but not "/ab".
  auto ai = a.begin();
  auto bi = b.begin();
  for (; ai != a.end(); ++ai, ++bi) {
    if (bi == b.end() || *ai != *bi) return false;
  }
  return true;
}

void AddWorkingFolders(CProjectEntity* project, std::vector<QString>& folders) {
  if (project->HasWorkingFolder()) folders.push_back(ToQString(project->effectiveWorkingFolder));
  for (const auto& child : project->GetSubprojects()) AddWorkingFolders(child.get(), folders);
}

}  // namespace

EStagingFolderCheck CheckStagingFolder(const QString& folder, const std::vector<QString>& protectedFolders) {
  if (folder.isEmpty() || !fs::path(folder.toStdString()).is_absolute()) return EStagingFolderCheck::kRefused;
  const fs::path staging = Resolved(folder);
  if (staging == staging.root_path()) return EStagingFolderCheck::kRefused;
  std::vector<QString> guarded = protectedFolders;
  guarded.push_back(QDir::homePath());
  // Refuses a staging folder that equals or lies above a guarded one. With the home folder
  // "/home/u", "/home" is refused, while "/home/u/stage" passes this comparison.
  for (const QString& other : guarded) {
    if (other.isEmpty() || !fs::path(other.toStdString()).is_absolute()) continue;
    if (Holds(staging, Resolved(other))) return EStagingFolderCheck::kRefused;
  }
  std::error_code error;
  if (!fs::exists(staging, error)) return EStagingFolderCheck::kUsable;
  if (!fs::is_directory(staging, error)) return EStagingFolderCheck::kRefused;
  if (fs::is_empty(staging, error) && !error) return EStagingFolderCheck::kUsable;
  // A folder with content is acceptable only with the marker, and has its own result so that the
  // caller can tell it from an empty one.
  if (fs::exists(staging / CHierarchyMergeManager::kStagingMarkerName, error)) {
    return EStagingFolderCheck::kMarkedNotEmpty;
  }
  return EStagingFolderCheck::kRefused;
}

std::vector<QString> StagingProtectedFolders(CClientDataManager* manager, const QString& cacheFolder) {
  std::vector<QString> folders{ToQString(GetModuleFolder()), ToQString(GetUserDataFolder()), cacheFolder};
  if (manager == nullptr) return folders;
  folders.push_back(ToQString(manager->GetMergeDataFolder()));
  // The walk is closed by EndDatabaseInterfaceIteration below, so do not return from inside the
  // loop.
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
       database = manager->GetNextDatabaseInterface()) {
    for (const auto& root : database->GetRootProjects()) AddWorkingFolders(root.get(), folders);
  }
  manager->EndDatabaseInterfaceIteration();
  return folders;
}
