/*
 * Keeps the client's state for one server session: the database interfaces, the working folders,
 * the hidden projects, the user names and the cache of version contents. After log-in,
 * SynchronizeAfterConnect builds the interfaces from the server's records, and many later calls
 * work on the one that m_current points to. Contents are looked up in the cache first and then
 * asked from the server, either at once or through a request window that reports results by
 * callback. The First and Next pairs walk with cursors kept in the objects, so a walk has to begin
 * with First. RemoveAllDatabaseInterfaces ends the life of all interface and project pointers
 * handed out before.
 */
#include "client/data/DataManager.h"

#include <algorithm>

#include "client/data/ClientRequestWindow.h"
#include "client/data/CurrentDatabaseScope.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/EntityNameIndex.h"
#include "client/data/FileVersionEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/TextHelpers.h"


CProjectWorkingFolderEntry::~CProjectWorkingFolderEntry() = default;

// m_byProject holds plain pointers to entries that m_order owns, so the map is emptied before the
// entries are destroyed.
CProjectWorkingFolderDatabaseEntry::~CProjectWorkingFolderDatabaseEntry() {
  m_byProject.clear();
  m_order.clear();
}

CProjectWorkingFolderEntry* CProjectWorkingFolderDatabaseEntry::Find(int64_t projectId) const {
  const auto found = m_byProject.find(projectId);
  return found == m_byProject.end() ? nullptr : found->second;
}

// Entries live on the heap and m_order owns them, so a returned pointer stays valid while others
// are added. It ends when Remove drops that project.
CProjectWorkingFolderEntry* CProjectWorkingFolderDatabaseEntry::FindOrAdd(int64_t projectId) {
  if (CProjectWorkingFolderEntry* entry = Find(projectId); entry != nullptr) return entry;
  auto entry = std::make_unique<CProjectWorkingFolderEntry>();
  entry->projectId = projectId;
  CProjectWorkingFolderEntry* added = entry.get();
  m_order.push_back(std::move(entry));
  m_byProject.emplace(projectId, added);
  return added;
}

// Destroys the entry, so pointers to it must not be used afterwards. The cursor is an index: after
// two calls of Next it is 2, and removing the entry at 1 moves the former entry 2 down to 1.
// Lowering the cursor to 1 makes Next return that entry instead of skipping it.
bool CProjectWorkingFolderDatabaseEntry::Remove(int64_t projectId) {
  const auto found = m_byProject.find(projectId);
  if (found == m_byProject.end()) return false;
  const CProjectWorkingFolderEntry* entry = found->second;
  m_byProject.erase(found);
  const auto it = std::find_if(m_order.begin(), m_order.end(), [&](const auto& e) { return e.get() == entry; });
  if (it != m_order.end()) {
    // An iteration in progress keeps its place.
    if (static_cast<size_t>(it - m_order.begin()) < m_cursor) --m_cursor;
    m_order.erase(it);
  }
  return true;
}

CProjectWorkingFolderEntry* CProjectWorkingFolderDatabaseEntry::First() {
  m_cursor = 0;
  return Next();
}

// The cursor names the entry to return next. At the end it stays put, so further calls keep giving
// null until First is called or entries are added.
CProjectWorkingFolderEntry* CProjectWorkingFolderDatabaseEntry::Next() {
  if (m_cursor >= m_order.size()) return nullptr;
  return m_order[m_cursor++].get();
}

// --- lifecycle ----------------------------------------------------------------------------

CDataManager::CDataManager(std::unique_ptr<CCommTransactionContextManager> manager)
    : m_server(std::move(manager)), m_engineData(std::make_unique<CDataManagerEngineAdapter>(*this)) {
  m_server.SetOwner(this);
  m_mergeController.SetDataManager(m_engineData.get());
  m_versionCache.SetEnabled(true);
}

CDataManager::~CDataManager() {
  // The close is reported while this object is whole; then no more events.
  m_server.Close();
  m_server.SetOwner(nullptr);
  RemoveAllDatabaseInterfaces();
  m_workingFolders.clear();
  m_displayNames.clear();
}

// Old interfaces go even when nobody is logged in, so a false result leaves no current database.
// True means that records came, not that each of them was added.
bool CDataManager::SynchronizeAfterConnect() {
  RemoveAllDatabaseInterfaces();
  if (!IsLoggedIn()) return false;
  m_server.ClearBlockedDatabases();
  // The records are collected before interfaces are made from them. Adding one also selects it and
  // may load its root projects, which is kept out of the callback of the running request.
  std::vector<std::unique_ptr<CClientDataDatabase>> records;
  m_server.LoadDatabaseRecords([&](std::unique_ptr<CClientDataDatabase> record) {
    if (record == nullptr) return false;
    records.push_back(std::move(record));
    return true;
  });
  if (records.empty()) return false;
  for (const auto& record : records) AddDatabaseInterface(*record);
  records.clear();
  PurgeHiddenProjects();
  // PurgeHiddenProjects selects each database it asks about, so the current one here may not be
  // the last one added.
  if (m_current != nullptr) m_current->LoadRootProjects();
  return true;
}

// Refuses a record with an empty name or an id that is already present. A database that is added
// also becomes the current one.
bool CDataManager::AddDatabaseInterface(const CClientDataDatabase& record) {
  if (record.name.IsEmpty()) return false;
  CDatabaseInterface* added = nullptr;
  {
    // The lock spans both the duplicate check and the insertion, so two calls cannot add the same
    // id. It is released before the selection below, which may load root projects.
    CCoreLockGuard guard(m_databaseLock);
    if (FindDatabaseInterface(record.databaseId) != nullptr) return false;
    auto database = std::make_unique<CDatabaseInterface>(this);
    database->SetDatabaseId(record.databaseId);
    database->SetName(record.name);
    database->SetDescription(record.description);
    database->SetCreationTime(record.creationTime);
    database->SetAccessLevel(record.accessLevel);
    database->SetOnline(record.online != 0);
    added = database.get();
    m_databases.push_back(std::move(database));
  }
  SetDatabaseInterface(added);
  return true;
}

void CDataManager::PurgeHiddenProjects() {
  std::vector<int64_t> databaseIds;
  if (!m_hidden.CollectDatabaseIds(&databaseIds)) return;
  for (const int64_t databaseId : databaseIds) {
    // A database without an interface at this log-in cannot be asked; its
    // ids stay until it is back.
    CDatabaseInterface* database = FindDatabaseInterface(databaseId);
    if (database == nullptr) continue;
    SetDatabaseInterface(database);
    // The ids are copied into a list of their own, so removing settings in the loop does not
    // disturb the walk over them.
    std::vector<int64_t> ids;
    if (!m_hidden.CollectHiddenProjects(databaseId, &ids)) continue;
    for (const int64_t projectId : ids) {
      bool answered = false;
      const uint8_t exists = m_server.QueryProjectExists(databaseId, projectId, &answered);
      // Only the server's own "no" drops a setting; a failed request keeps it.
      if (answered && exists == 0) m_hidden.RemoveHiddenProject(databaseId, projectId);
    }
  }
}

// Nothing is dropped here: the interfaces and settings stay until Disconnect, a new
// synchronization or the destructor removes them.
void CDataManager::OnConnectionClosed() {}

void CDataManager::OnConnectionLost() {}

void CDataManager::OnRequestFailed(int32_t /*value*/, int64_t /*databaseId*/) {}

// A wait may go on only while the user is logged in and the elapsed time is below
// kMaxRequestWaitMs; at exactly that value it ends.
bool CDataManager::ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) {
  return m_server.IsLoggedIn() && elapsedMs < kMaxRequestWaitMs;
}

void CDataManager::OnWaitTick(CCommTransactionContext& /*context*/, bool /*replyArrived*/) {}

bool CDataManager::Connect() { return m_server.Connect(); }

int32_t CDataManager::LogIn(const CCoreString& userName, const CCoreString& password) {
  return m_server.LogIn(userName, password);
}

// The result is that of the server object alone; the local clean-up runs whether or not it
// succeeded. Hidden projects and display names are forgotten, but m_workingFolders is left as it
// is.
bool CDataManager::Disconnect() {
  const bool result = m_server.Disconnect();
  m_versionCache.Close();
  RemoveAllDatabaseInterfaces();
  m_hidden.Clear();
  m_displayNames.clear();
  return result;
}

bool CDataManager::IsConnected() const { return m_server.IsConnected(); }
bool CDataManager::IsLoggedIn() const { return m_server.IsLoggedIn(); }
bool CDataManager::SetServerAddress(const CCoreString& address) { return m_server.SetServerAddress(address); }
bool CDataManager::SetServerPort(int32_t port) { return m_server.SetServerPort(port); }
int64_t CDataManager::GetUserId() const { return m_server.GetUserId(); }
bool CDataManager::IsLoggedInUser(int64_t userId) const { return m_server.IsLoggedInUser(userId); }
CCoreString CDataManager::GetUserName() const { return m_server.GetUserName(); }
CCoreString CDataManager::GetConnectionPointServerName() const { return m_server.GetConnectionPointServerName(); }
uint8_t CDataManager::ChangePassword(const CCoreString& newPassword) { return m_server.ChangePassword(newPassword); }
bool CDataManager::IsDatabaseBlocked(int64_t databaseId) const { return m_server.IsDatabaseBlocked(databaseId); }

// --- databases ------------------------------------------------------------------------------

CDatabaseInterface* CDataManager::GetFirstDatabaseInterface() {
  m_databaseCursor = 0;
  return GetNextDatabaseInterface();
}

// The whole manager shares one cursor, so a second walk started inside the first moves it. Sorting
// or removing the databases sets it back to the start.
CDatabaseInterface* CDataManager::GetNextDatabaseInterface() {
  if (m_databaseCursor >= m_databases.size()) return nullptr;
  return m_databases[m_databaseCursor++].get();
}

// Does not change the current database. The pointer is valid until RemoveAllDatabaseInterfaces
// runs.
CDatabaseInterface* CDataManager::FindDatabaseInterface(int64_t databaseId) const {
  for (const auto& database : m_databases) {
    if (database->GetDatabaseId() == databaseId) return database.get();
  }
  return nullptr;
}

CDatabaseInterface* CDataManager::FindDatabaseByName(const CCoreString& name) const {
  for (const auto& database : m_databases) {
    if (FoldedNamesEqual(database->GetName(), name)) return database.get();
  }
  return nullptr;
}

// Root projects are loaded on selection while the count is zero, so a database that has none is
// asked again each time it is selected. Null leaves no database current.
void CDataManager::SetDatabaseInterface(CDatabaseInterface* database) {
  m_current = database;
  if (database != nullptr && database->GetRootProjectCount() == 0) database->LoadRootProjects();
}

bool CDataManager::SelectDatabase(int64_t databaseId) {
  CDatabaseInterface* database = FindDatabaseInterface(databaseId);
  if (database == nullptr) return false;
  SetDatabaseInterface(database);
  return true;
}

bool CDataManager::SelectFirstOnlineDatabase() {
  // Cleared first, so that no earlier selection remains when no database is online.
  m_current = nullptr;
  for (const auto& database : m_databases) {
    if (database->IsOnline()) {
      SetDatabaseInterface(database.get());
      return true;
    }
  }
  return false;
}

// Without a current database the getters give neutral values: -1 for the id, empty texts and
// access level 0. The creation time is the exception and gives the present time.
int64_t CDataManager::GetDatabaseId() const { return m_current != nullptr ? m_current->GetDatabaseId() : -1; }
CCoreString CDataManager::GetDatabaseName() const {
  return m_current != nullptr ? m_current->GetName() : CCoreString();
}
CCoreString CDataManager::GetDatabaseDescription() const {
  return m_current != nullptr ? m_current->GetDescription() : CCoreString();
}
QVFileTime CDataManager::GetDatabaseCreationTime() const {
  return m_current != nullptr ? m_current->GetCreationTime() : GetCurrentUtcFileTime();
}
int32_t CDataManager::GetDatabaseAccessLevel() const { return m_current != nullptr ? m_current->GetAccessLevel() : 0; }
bool CDataManager::IsCurrentDatabaseOnline() const { return m_current != nullptr && m_current->IsOnline(); }

CProjectEntity* CDataManager::GetFirstRootProject() {
  m_rootCursor = 0;
  return GetNextRootProject();
}

// Switching the current database does not reset m_rootCursor, so GetFirstRootProject has to be
// called again after a switch. Otherwise the walk would start in the middle of the new list.
CProjectEntity* CDataManager::GetNextRootProject() {
  if (m_current == nullptr) return nullptr;
  const auto& roots = m_current->GetRootProjects();
  if (m_rootCursor >= roots.size()) return nullptr;
  return roots[m_rootCursor++].get();
}

int32_t CDataManager::GetRootProjectCount() const {
  return m_current != nullptr ? m_current->GetRootProjectCount() : 0;
}

bool CDataManager::SortDatabasesByName() {
  if (m_databases.empty()) return false;
  CCoreLockGuard guard(m_databaseLock);
  const size_t before = m_databases.size();
  // Only the owning pointers change places; the interfaces stay where they are, so m_current and
  // pointers held by callers remain valid. Names that compare equal keep their order.
  std::stable_sort(m_databases.begin(), m_databases.end(), [](const auto& a, const auto& b) {
    return CompareTextNatural(a->GetName(), b->GetName()) < 0;
  });
  m_databaseCursor = 0;
  return m_databases.size() == before;
}

// Returns whether there was anything to remove. m_current is reset before the interfaces are
// destroyed, so it never points to a dead one.
bool CDataManager::RemoveAllDatabaseInterfaces() {
  CCoreLockGuard guard(m_databaseLock);
  const bool any = !m_databases.empty();
  m_current = nullptr;
  m_databases.clear();
  ++m_changeSetGeneration;
  m_databaseCursor = 0;
  m_rootCursor = 0;
  return any;
}

bool CDataManager::ReloadAllChangeSets() {
  ++m_changeSetGeneration;
  bool any = false;
  // The reload stands to the left of the or, so it runs for each database even after one has
  // already returned true.
  for (const auto& database : m_databases) any = database->ReloadChangeSets() || any;
  return any;
}

CProjectEntity* CDataManager::FindProjectInDatabase(CDatabaseInterface* database, int64_t projectId) {
  // The search below goes through m_current and not through the parameter, so the scope object has
  // to live until the search is done.
  CCurrentDatabaseScope scope(this, database);
  return m_current != nullptr ? m_current->FindProject(projectId) : nullptr;
}

CProjectEntity* CDataManager::FindProjectInCurrentDatabase(int64_t projectId) {
  return FindProjectInDatabase(nullptr, projectId);
}

CProjectEntity* CDataManager::FindProjectInDatabaseById(int64_t databaseId, int64_t projectId) {
  return FindProjectInDatabase(FindDatabaseInterface(databaseId), projectId);
}

CFileEntity* CDataManager::FindFileInDatabase(CDatabaseInterface* database, int64_t fileId) {
  CCurrentDatabaseScope scope(this, database);
  return m_current != nullptr ? m_current->FindFile(fileId) : nullptr;
}

CFileEntity* CDataManager::FindFileById(int64_t fileId) { return FindFileInDatabase(nullptr, fileId); }

CFileEntity* CDataManager::FindFileInDatabaseById(int64_t databaseId, int64_t fileId) {
  return FindFileInDatabase(FindDatabaseInterface(databaseId), fileId);
}

// --- working folders --------------------------------------------------------------------------

CProjectWorkingFolderDatabaseEntry* CDataManager::FindOrAddWorkingFolders(int64_t databaseId) {
  // The index operator makes an empty slot for an unknown id, which is filled right after. Even a
  // pure lookup through this method therefore leaves an entry for the database, and callers need
  // no null check.
  auto& entry = m_workingFolders[databaseId];
  if (entry == nullptr) entry = std::make_unique<CProjectWorkingFolderDatabaseEntry>(databaseId);
  return entry.get();
}

// Replaces the folder of a project that already has one. An empty folder is stored as an entry
// too; only RemoveWorkingFolder takes the entry away.
bool CDataManager::SetWorkingFolder(int64_t databaseId, int64_t projectId, const CCoreString& folder) {
  CProjectWorkingFolderEntry* entry = FindOrAddWorkingFolders(databaseId)->FindOrAdd(projectId);
  if (entry == nullptr) return false;
  entry->workingFolder = folder;
  return true;
}

bool CDataManager::SetProjectWorkingFolder(const CProjectEntity* project, const CCoreString& folder) {
  if (project == nullptr) return false;
  return SetWorkingFolder(project->GetDatabaseId(), project->GetEntityId(), folder);
}

CCoreString CDataManager::GetWorkingFolder(const CProjectEntity* project) {
  if (project == nullptr) return {};
  return GetWorkingFolderOfProject(project->GetDatabaseId(), project->GetEntityId());
}

// An empty result means either that there is no entry or that the stored folder is empty.
CCoreString CDataManager::GetWorkingFolderOfProject(int64_t databaseId, int64_t projectId) {
  const CProjectWorkingFolderEntry* entry = FindOrAddWorkingFolders(databaseId)->Find(projectId);
  return entry != nullptr ? entry->workingFolder : CCoreString();
}

bool CDataManager::RemoveWorkingFolder(int64_t databaseId, int64_t projectId) {
  // Uses find instead of FindOrAddWorkingFolders, so removing from an unknown database creates
  // nothing.
  const auto found = m_workingFolders.find(databaseId);
  return found != m_workingFolders.end() && found->second->Remove(projectId);
}

CProjectWorkingFolderEntry* CDataManager::GetFirstWorkingFolderEntry(int64_t databaseId) {
  return FindOrAddWorkingFolders(databaseId)->First();
}

CProjectWorkingFolderEntry* CDataManager::GetNextWorkingFolderEntry(int64_t databaseId) {
  return FindOrAddWorkingFolders(databaseId)->Next();
}

void CDataManager::EndWorkingFolderIteration(int64_t databaseId) { FindOrAddWorkingFolders(databaseId)->EndIteration(); }

// Removes the entries of all descendants but keeps the one of the project itself, which
// SetAndStoreWorkingFolder has just stored when it calls this. Returns true if at least one entry
// was removed.
bool CDataManager::RemoveSubprojectWorkingFolders(const CProjectEntity* project) {
  if (project == nullptr) return false;
  bool removed = false;
  const int64_t databaseId = project->GetDatabaseId();
  // Depth first with a stack of our own: a deep tree costs no call stack.
  std::vector<const CProjectEntity*> pending;
  for (const auto& child : project->GetSubprojects()) pending.push_back(child.get());
  while (!pending.empty()) {
    const CProjectEntity* current = pending.back();
    pending.pop_back();
    // The removal comes first in the expression; the other way round, it would be skipped after
    // the first success.
    removed = RemoveWorkingFolder(databaseId, current->GetEntityId()) || removed;
    for (const auto& child : current->GetSubprojects()) pending.push_back(child.get());
  }
  return removed;
}

// --- users ------------------------------------------------------------------------------------

CCoreString CDataManager::GetUserDisplayName(int64_t userId) {
  if (const auto found = m_displayNames.find(userId); found != m_displayNames.end()) return found->second;
  CCoreString result;
  CCoreString name;
  CCoreString domain;
  if (m_current != nullptr && m_current->GetUserNames(userId, &name, &domain) && !name.IsEmpty()) {
    CCoreString ownDomain = m_server.GetDomainName();
    // With the name ann and the own domain LAB, a domain of lab gives "ann", an empty one "ann
    // (Remote)" and HOME "ann (HOME)". This test comes before the one for an empty domain, so when
    // both domains are empty the plain name is used.
    if (domain.CompareNoCase(ownDomain) == 0) {
      result = name;
    } else if (domain.IsEmpty()) {
      result = name + CCoreString(" (Remote)");
    } else {
      result = name + CCoreString(" (") + domain + CCoreString(")");
    }
    // Only names that were found are kept. The placeholder for an unknown user is not, so a later
    // call asks again and can still get the real name.
    if (!result.IsEmpty()) m_displayNames.emplace(userId, result);
  }
  if (result.IsEmpty()) result = CCoreString(kUnknownUserName);
  return result;
}

CCoreString CDataManager::GetUserDisplayNameInDatabase(int64_t databaseId, int64_t userId) {
  CCurrentDatabaseScope scope(this, FindDatabaseInterface(databaseId));
  return GetUserDisplayName(userId);
}

// Users are appended, so whatever the list held before stays in it. The callback returns true to
// take every user the server object hands over.
bool CDataManager::GetDatabaseUsers(std::vector<std::unique_ptr<CClientDataDBUser>>* users) {
  CDatabaseInterface* database = UsableCurrent();
  if (users == nullptr || database == nullptr) return false;
  return m_server.ListDatabaseUsers(database->GetDatabaseId(), [&](std::unique_ptr<CClientDataDBUser> user) {
    users->push_back(std::move(user));
    return true;
  });
}

// --- version contents -------------------------------------------------------------------------

int64_t CDataManager::MakeVersionDataId(int32_t contentStoreNumber, int32_t contentIndex) {
  // The content index goes into the upper 32 bits and the store number into the lower: store 3 and
  // index 5 give 0x500000003. The casts to unsigned keep a negative store number from spreading
  // its sign over the index, so store -1 with index 0 gives 0xFFFFFFFF.
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(contentIndex)) << 32) |
                              static_cast<uint32_t>(contentStoreNumber));
}

// Gives 2 when there is no current database or no version; otherwise the code of the check-in is
// passed on, with 0 for success. The content is cached only after success.
int32_t CDataManager::CheckInFileVersion(CFileVersionEntity* version, const uint8_t* content, int64_t length) {
  if (m_current == nullptr || version == nullptr) return 2;
  const int32_t result = m_current->CheckInFile(version, content, length);
  if (result != 0) return result;
  CacheCheckedInContent(version, content, length);
  return 0;
}

// First half of a check-in whose reply is handled later by FinishCheckInFileVersion. Null means
// that there is no request to send.
uint8_t* CDataManager::CheckInFileVersionRequest(const CFileVersionEntity* version, const uint8_t* content,
                                                 int64_t length) {
  if (m_current == nullptr || version == nullptr || !m_current->CanSend()) return nullptr;
  return m_server.CheckInFileRequest(m_current->GetDatabaseId(), version, content, length);
}

int32_t CDataManager::FinishCheckInFileVersion(const CClientReplyReader* reader, CFileVersionEntity* version,
                                               const std::shared_ptr<const std::vector<uint8_t>>& content,
                                               CClientRequestWindow& window) {
  // Absent and empty content are treated alike, as a null pointer with length 0, and such content
  // is not cached.
  const uint8_t* bytes = content != nullptr && !content->empty() ? content->data() : nullptr;
  const int64_t length = bytes != nullptr ? static_cast<int64_t>(content->size()) : 0;
  // The result is settled here. What follows only feeds the cache, and a missing database, file or
  // project skips that without changing the result. The deferred work shares ownership of content,
  // so the bytes outlive this call.
  const int32_t result = CClientDataServerInterface::ReadCheckInFileReply(reader, version, bytes, length);
  if (result != 0 || m_current == nullptr || bytes == nullptr || version->file == nullptr ||
      version->file->project == nullptr) {
    return result;
  }
  // The key as the reply gave it; the entities may change before the work runs.
  window.Defer(
      [this, databaseId = m_current->GetDatabaseId(), store = version->file->project->contentStoreNumber,
       index = version->contentIndex, content] {
        (void)m_versionCache.Store(databaseId, store, index, content->data(), static_cast<int64_t>(content->size()));
      },
      static_cast<int64_t>(content->size()));
  return result;
}

// The version must not be null. A failed store is ignored, because GetVersionData can still get
// the content from the server.
void CDataManager::CacheCheckedInContent(const CFileVersionEntity* version, const uint8_t* content, int64_t length) {
  if (m_current != nullptr && version->file != nullptr && version->file->project != nullptr && content != nullptr &&
      length > 0) {
    (void)m_versionCache.Store(m_current->GetDatabaseId(), version->file->project->contentStoreNumber,
                               version->contentIndex, content, length);
  }
}

bool CDataManager::GetVersionData(CDatabaseInterface* database, int64_t dataId, uint8_t* buffer, int32_t* length,
                                  int32_t bufferSize, bool* fromCache) {
  if (fromCache != nullptr) *fromCache = false;
  if (database == nullptr || buffer == nullptr || length == nullptr || bufferSize < 0) return false;
  // Undoes MakeVersionDataId: 0x500000003 gives store 3 and index 5.
  const auto storeNumber = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dataId)));
  const auto contentIndex = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dataId) >> 32));
  int64_t cached = 0;
  // The cache is tried before the database is checked for use, so content that is already held can
  // be read even when the database cannot be used.
  if (m_versionCache.Fetch(database->GetDatabaseId(), storeNumber, contentIndex, buffer, &cached, bufferSize)) {
    *length = static_cast<int32_t>(cached);
    if (fromCache != nullptr) *fromCache = true;
    return true;
  }
  if (!database->CanBeUsed()) return false;
  // Goes in as the room in the buffer and is read afterwards as the length received.
  int32_t fetched = bufferSize;
  if (m_server.GetVersionContent(database->GetDatabaseId(), storeNumber, contentIndex, buffer, &fetched) == 0) {
    return false;
  }
  *length = fetched;
  // Empty content is a success but is not stored, so it is fetched again next time.
  if (fetched > 0) (void)m_versionCache.Store(database->GetDatabaseId(), storeNumber, contentIndex, buffer, fetched);
  return true;
}

void CDataManager::GetVersionDataInWindow(CClientRequestWindow& window, CDatabaseInterface* database, int64_t dataId,
                                          int32_t capacity, VersionDataDone done) {
  // Failures and cache hits are handed to the window as well, instead of calling done at once. The
  // caller thus gets its callbacks from the window in every case and never from inside this call.
  const auto fail = [&window, done] { window.Then([done] { (void)done(nullptr, 0, false); }); };
  if (database == nullptr || capacity < 0) {
    fail();
    return;
  }
  const int64_t databaseId = database->GetDatabaseId();
  const auto storeNumber = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dataId)));
  const auto contentIndex = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dataId) >> 32));
  // The extra byte gives a real allocation even for capacity 0. The bytes are left uninitialized,
  // as Fetch is to fill them and only the reported size is passed on.
  std::shared_ptr<uint8_t[]> cached = std::make_shared_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity) + 1);
  int64_t size = 0;
  if (m_versionCache.Fetch(databaseId, storeNumber, contentIndex, cached.get(), &size, capacity)) {
    // The callback holds a share of the buffer, which keeps the bytes alive until the window runs
    // it.
    window.Then([cached, size, done] { (void)done(cached.get(), static_cast<int32_t>(size), true); }, size);
    return;
  }
  // Frees the unused buffer now; otherwise up to capacity + 1 bytes would be held while the
  // request is prepared.
  cached.reset();
  if (!database->CanBeUsed()) {
    fail();
    return;
  }
  // The reply handler keeps references to this manager and to the window, so both must still exist
  // when it runs. The database is captured by its id, not by pointer.
  window.Submit(
      m_server.GetVersionContentRequest(databaseId, storeNumber, contentIndex, capacity),
      [this, &window, databaseId, storeNumber, contentIndex, capacity, done](const CClientReplyReader* reader) {
        uint8_t code = 0;
        const uint8_t* block = nullptr;
        int32_t length = 0;
        if (!CClientDataServerInterface::ReadGetVersionContentReply(reader, capacity, &code, &block, &length) ||
            code == 0) {
          (void)done(nullptr, 0, false);
          return;
        }
        // A false answer from done means that the receiver did not accept the content, and then it
        // is not cached either. Empty content is reported but not stored.
        if (!done(block, length, false) || length <= 0) return;
        // The deferred store runs after this handler has returned, so it gets its own copy of the
        // block instead of a pointer into the reply.
        auto copy = std::make_shared<const std::vector<uint8_t>>(block, block + length);
        window.Defer(
            [this, databaseId, storeNumber, contentIndex, copy] {
              (void)m_versionCache.Store(databaseId, storeNumber, contentIndex, copy->data(),
                                         static_cast<int64_t>(copy->size()));
            },
            length);
      },
      capacity);
}

// Asks only the cache and sends nothing to the server. False therefore says nothing about whether
// the content exists there.
bool CDataManager::IsVersionDataCached(CDatabaseInterface* database, int64_t dataId) {
  if (database == nullptr) return false;
  const auto storeNumber = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dataId)));
  const auto contentIndex = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(dataId) >> 32));
  return m_versionCache.IsCached(database->GetDatabaseId(), storeNumber, contentIndex);
}

// --- hidden projects --------------------------------------------------------------------------

bool CDataManager::HideProject(int64_t databaseId, int64_t projectId) {
  // -1 stands for no project, as in the walks below that return it when there is nothing to give,
  // so it is never stored as a hidden id.
  return projectId != -1 && m_hidden.AddHiddenProject(databaseId, projectId);
}
bool CDataManager::UnhideProject(int64_t databaseId, int64_t projectId) {
  return projectId != -1 && m_hidden.RemoveHiddenProject(databaseId, projectId);
}
bool CDataManager::IsProjectHidden(int64_t databaseId, int64_t projectId) const {
  return projectId != -1 && m_hidden.IsProjectHidden(databaseId, projectId);
}
bool CDataManager::HasHiddenProjects(int64_t databaseId) const { return m_hidden.GetHiddenCount(databaseId) > 0; }
bool CDataManager::GetHiddenProjects(int64_t databaseId, std::vector<int64_t>* list) {
  return list != nullptr && m_hidden.CollectHiddenProjects(databaseId, list);
}
int64_t CDataManager::GetFirstHiddenProject(int64_t databaseId) { return m_hidden.GetFirstHiddenProject(databaseId); }
int64_t CDataManager::GetNextHiddenProject(int64_t databaseId) { return m_hidden.GetNextHiddenProject(databaseId); }
void CDataManager::EndHiddenProjectIteration(int64_t databaseId) { m_hidden.EndHiddenProjectIteration(databaseId); }

bool CDataManager::CurrentDatabaseHasHiddenProjects() const {
  // The online check also covers a missing current database, so it must come first to keep
  // m_current from being used while null.
  return IsCurrentDatabaseOnline() && HasHiddenProjects(m_current->GetDatabaseId());
}
bool CDataManager::GetCurrentHiddenProjects(std::vector<int64_t>* list) {
  return IsCurrentDatabaseOnline() && GetHiddenProjects(m_current->GetDatabaseId(), list);
}
int64_t CDataManager::GetFirstCurrentHiddenProject() {
  return IsCurrentDatabaseOnline() ? GetFirstHiddenProject(m_current->GetDatabaseId()) : -1;
}
int64_t CDataManager::GetNextCurrentHiddenProject() {
  return IsCurrentDatabaseOnline() ? GetNextHiddenProject(m_current->GetDatabaseId()) : -1;
}
// Acts on the database that is current now, so a walk should begin and end without a switch in
// between. If the database is no longer online, nothing is ended.
void CDataManager::EndCurrentHiddenProjectIteration() {
  if (IsCurrentDatabaseOnline()) EndHiddenProjectIteration(m_current->GetDatabaseId());
}

// Gives the current database only if it can send, so callers need just one null check before a
// request.
CDatabaseInterface* CDataManager::UsableCurrent() const {
  return m_current != nullptr && m_current->CanSend() ? m_current : nullptr;
}
