// The processor's log-in set-up and the steps the database commands share:
// the database by name, the project by path, the working folders kept in
// the options file and the file version cache.

#include <string>

#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/ProjectEntity.h"
#include "commandline/CommandClientInterface.h"
#include "commandline/CommandLineStrings.h"
#include "commandline/CommandProcessor.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/PathHelpers.h"

// The id is kept rather than the pointer, and the earlier selection is restored whether or not the
// synchronisation succeeded. An id of -1 means that no database was current, so there is nothing
// to restore.
bool CCommandProcessor::Resynchronise() {
  CCommandClientInterface* manager = GetDataManager();
  if (manager == nullptr) return false;
  const int64_t current = manager->GetDatabaseId();
  const bool result = manager->SynchronizeAfterConnect();
  if (current != -1) manager->SelectDatabase(current);
  return result;
}

// An empty user data folder is handed back as it is: with the separator and the cache name added
// it would look like a usable path. Any other result ends with a separator.
CCoreString CCommandProcessor::GetCacheFolder() const {
  CCoreString folder = GetUserDataFolder();
  if (folder.IsEmpty()) return folder;
  AddTrailingPathSeparator(folder);
  folder += LoadCommandLineText(kTextFileVersionCacheFolder);
  AddTrailingPathSeparator(folder);
  return folder;
}

// Needs a logged-in manager whose databases are already known, because it walks them. True means
// that at least one database took over a working folder, so false is also the answer when none is
// recorded.
bool CCommandProcessor::OpenData() {
  CCommandClientInterface* manager = GetDataManager();
  CClientInterfaceOptions* options = GetOptions();
  if (manager == nullptr || options == nullptr || !manager->IsLoggedIn()) return false;
  CFileVersionCacheManager& cache = manager->GetFileVersionCache();
  // The cache is closed before its switch and folder change, and opened only once both are set.
  // The result of opening is dropped: working folders are loaded even without a cache.
  cache.Close();
  cache.SetEnabled(options->GetFileVersionCacheActive());
  cache.SetFolder(GetCacheFolder());
  (void)cache.Open();
  bool loaded = false;
  for (CDatabaseInterface* database = manager->GetFirstDatabaseInterface(); database != nullptr;
       database = manager->GetNextDatabaseInterface()) {
    if (LoadWorkingFolders(database)) loaded = true;
  }
  // The manager holds the position of the walk, so the walk is ended explicitly.
  // LoadWorkingFolders may switch the current database inside the loop, but puts the earlier one
  // back.
  manager->EndDatabaseInterfaceIteration();
  return loaded;
}

// Works in two passes: the entries of the options file go to the manager first, then the manager's
// records go to the root projects of an online database.
bool CCommandProcessor::LoadWorkingFolders(CDatabaseInterface* database) {
  CCommandClientInterface* manager = GetDataManager();
  CClientInterfaceOptions* options = GetOptions();
  if (manager == nullptr || options == nullptr || database == nullptr) return false;
  const int64_t databaseId = database->GetDatabaseId();
  bool stored = false;
  int64_t projectId = -1;
  CCoreString folder;
  // Positions count up from 0 until the options have no further entry. An unusable entry is
  // skipped and does not end the loop.
  for (int64_t position = 0; options->GetWorkingFolderEntry(databaseId, position, projectId, folder); ++position) {
    if (projectId != -1 && !folder.IsEmpty() && manager->SetWorkingFolder(databaseId, projectId, folder)) {
      stored = true;
    }
  }
  // An offline database keeps the records just stored and still answers true; only its project
  // objects are left alone.
  if (!stored || !database->IsOnline()) return stored;
  // The root project walk takes no database argument, so this database is made current for its
  // duration.
  CDatabaseInterface* previous = manager->GetDatabaseInterface();
  manager->SetDatabaseInterface(database);
  for (CProjectEntity* root = manager->GetFirstRootProject(); root != nullptr; root = manager->GetNextRootProject()) {
    const CCoreString recorded = manager->GetWorkingFolder(root);
    if (!recorded.IsEmpty()) root->SetWorkingFolder(recorded, true, true);
  }
  manager->EndRootProjectIteration();
  manager->SetDatabaseInterface(previous);
  return stored;
}

// Replaces the whole stored list of the database. An offline database is refused before anything
// is cleared, so its stored entries survive.
bool CCommandProcessor::SaveWorkingFolders(CDatabaseInterface* database) {
  CCommandClientInterface* manager = GetDataManager();
  CClientInterfaceOptions* options = GetOptions();
  if (manager == nullptr || options == nullptr || database == nullptr || !database->IsOnline()) return false;
  const int64_t databaseId = database->GetDatabaseId();
  // Without clearing, a shorter list would leave old entries behind: after five entries and now
  // three, positions 3 and 4 would be loaded again.
  options->ClearWorkingFolderEntries(databaseId);
  int64_t position = 0;
  for (CProjectWorkingFolderEntry* entry = manager->GetFirstWorkingFolderEntry(databaseId); entry != nullptr;
       entry = manager->GetNextWorkingFolderEntry(databaseId)) {
    if (!entry->workingFolder.IsEmpty() &&
        options->SetWorkingFolderEntry(databaseId, entry->projectId, position, entry->workingFolder)) {
      // Advances only for a stored entry, which keeps the positions free of gaps;
      // LoadWorkingFolders stops at the first missing one.
      ++position;
    }
  }
  manager->EndWorkingFolderIteration(databaseId);
  options->SetModified();
  // Save stands first, so an emptied list is written too, although the answer is then false.
  return options->Save() && position > 0;
}

// On success the database stays current for the steps that follow, such as FindProject; on failure
// the current one is unchanged.
bool CCommandProcessor::SelectDatabase(const CCoreString& name) {
  CCommandClientInterface* manager = GetDataManager();
  if (manager == nullptr || name.IsEmpty()) return false;
  CDatabaseInterface* database = manager->FindDatabaseByName(name);
  if (database == nullptr) return false;
  manager->SetDatabaseInterface(database);
  return true;
}

namespace {

// The current database's top-level project of that name, ignoring case,
// that is not deleted: a project deleted or moved away keeps its entry in
// the list, and a new one may have taken its name since.
CProjectEntity* FindLiveRootProject(CCommandClientInterface& manager, const CCoreString& name) {
  const CDatabaseInterface* database = manager.GetDatabaseInterface();
  if (database == nullptr) return nullptr;
  CCoreString wanted(name);
  for (const auto& root : database->GetRootProjects()) {
    if (root->deleted == 0 && wanted.CompareNoCase(root->name) == 0) return root.get();
  }
  return nullptr;
}

}  // namespace

// Example: "/Main/Sub/" becomes "Main\Sub"; Main is sought among the top-level projects, then Sub
// below it. An unknown level gives null.
CProjectEntity* CCommandProcessor::FindProject(const CCoreString& path) {
  CCommandClientInterface* manager = GetDataManager();
  if (manager == nullptr || path.IsEmpty()) return nullptr;
  std::string text = CoreStringToUtf8(path);
  // In UTF-8 the byte of '/' never occurs inside a multi-byte character, so replacing byte by byte
  // is enough.
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  while (!text.empty() && text.back() == '\\') text.pop_back();
  // Only one leading separator is dropped: "//Main" keeps an empty first name and is refused
  // below.
  if (!text.empty() && text.front() == '\\') text.erase(0, 1);
  // Only separators name the database's top level, which is no project.
  if (text.empty()) return nullptr;
  // The first name is a top-level project, each further one a subproject
  // of the one before, all ignoring case.
  CProjectEntity* project = nullptr;
  size_t start = 0;
  // For "Main\Sub", 8 bytes long, start takes the values 0 and 5, then 9, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    const CCoreString name = CoreStringFromUtf8(text.substr(start, end - start));
    if (name.IsEmpty()) return nullptr;
    project = project == nullptr ? FindLiveRootProject(*manager, name) : project->FindSubprojectByName(name);
    if (project == nullptr) return nullptr;
    start = end + 1;
  }
  project->EnsureLoaded();
  return project;
}
