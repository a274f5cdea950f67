/*
 * Keeps the list of open databases and answers the requests that arrive on links, or queues them
 * to the database they name. ProcessTransaction is the entry: it checks the link, then picks a
 * handler by request type. Opening, attaching, creating, removing and closing run one at a time
 * under m_changeMutex, while m_listLock guards just the list and is held briefly. A database is
 * opened and given its final id before it is started and listed, so requests find it only when it
 * is ready. Lookups return shared pointers, which stay valid after a removal.
 */
#include "dataserver/DataServerDBInterfaceManager.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "dataserver/DataServerAllowedRoots.h"
#include "dataserver/DataServerCPInterfaceManager.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerOptions.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "dataserver/DataServerStatistics.h"
#include "dataserver/shell/DataServerServiceTables.h"
#include "foundation/CoreList.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "storage/CoreDBOpenFailure.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Parameters of a relayed request follow the two routing ids.
constexpr int64_t kRelayedParameters = 8;

using ETextResult = CDataServerRequestReader::ETextResult;

CDataServerRequestReader ReaderFor(const CCommTransactionContext* context) {
  return CDataServerRequestReader::ForRequest(context->GetRequest(), context->GetRequestLength());
}

// The narrow bytes of text; false for wide text, which no proof field is.
bool NarrowBytes(const CCoreString& text, std::string* out) {
  out->clear();
  if (text.IsWide()) {
    return false;
  }
  CCoreString copy(text);
  const char* buffer = copy.GetBuffer();
  // A null buffer leaves out empty and still counts as success, so a caller that needs content has
  // to test for it, as the registration handler does with the secret.
  if (buffer != nullptr) {
    out->assign(buffer, static_cast<size_t>(copy.GetLength()));
  }
  return true;
}

bool SendStatus(CCommTransactionContext* context, bool done) {
  return CDataServerReplyFrame::SendStatus(context, done);
}

}  // namespace

// --- CDataServerDeletedDataRemovalTimer -------------------------------------------------

CDataServerDeletedDataRemovalTimer::CDataServerDeletedDataRemovalTimer(CDataServerDBInterfaceManager* owner)
    : m_owner(owner) {
  SetPeriod(kPeriodMs);
}

// Stops the timer while this class's part of the object still exists, since a tick calls the
// OnTimer override and reads m_owner.
CDataServerDeletedDataRemovalTimer::~CDataServerDeletedDataRemovalTimer() { Shutdown(); }

void CDataServerDeletedDataRemovalTimer::OnTimer() {
  if (m_owner != nullptr) {
    m_owner->ScheduleIdleMaintenance();
  }
}

// --- CDataServerDBInterfaceManager ---------------------------------------------------------

CDataServerDBInterfaceManager::CDataServerDBInterfaceManager()
    : m_removalTimer(std::make_unique<CDataServerDeletedDataRemovalTimer>(this)) {}

// The timer holds a raw pointer to this manager, so it is stopped and destroyed while the
// manager's other members are still there.
CDataServerDBInterfaceManager::~CDataServerDBInterfaceManager() {
  CloseAllDatabases();
  m_removalTimer.reset();
}

// A plain copy without a lock, and the methods below read m_wiring without one too. It has to be
// complete before other threads use the manager.
void CDataServerDBInterfaceManager::Wire(const Wiring& wiring) { m_wiring = wiring; }

void CDataServerDBInterfaceManager::SetLinkSecret(const CCoreString& secret) {
  CCoreLockGuard guard(m_settingsLock);
  m_linkSecret = secret;
}

// Stored without a lock, unlike the secret and the factory, so it must be set before requests can
// run HoldFolder.
void CDataServerDBInterfaceManager::SetFolderCheckedHook(std::function<void()> hook) {
  m_folderCheckedHook = std::move(hook);
}

void CDataServerDBInterfaceManager::SetDatabaseFactory(DatabaseFactory factory) {
  CCoreLockGuard guard(m_settingsLock);
  m_factory = std::move(factory);
}

bool CDataServerDBInterfaceManager::StartRemovalTimer() {
  if (!m_removalTimer->Start()) {
    return false;
  }
  return m_removalTimer->Enable();
}

std::unique_ptr<CDataServerDatabaseInterface> CDataServerDBInterfaceManager::MakeDatabase() const {
  DatabaseFactory factory;
  {
    // The factory is copied under the lock and called outside it, so a slow factory does not block
    // the other settings.
    CCoreLockGuard guard(m_settingsLock);
    factory = m_factory;
  }
  // Without a factory the plain interface class is made. A factory may return null, which the
  // callers test for.
  std::unique_ptr<CDataServerDatabaseInterface> database =
      factory ? factory() : std::make_unique<CDataServerDatabaseInterface>();
  if (database != nullptr) {
    database->SetServer(m_wiring.server);
    database->SetContextManager(m_wiring.contextManager);
  }
  return database;
}

void CDataServerDBInterfaceManager::ReportEvent(uint32_t id, const CCoreString& detail) const {
  if (m_wiring.server != nullptr) {
    m_wiring.server->ReportServerEvent(id, detail);
  }
}

// Uses m_wiring.options without a null test; the callers in this class test it first. The failure
// is reported as an event and also returned, so that the caller can undo its change.
bool CDataServerDBInterfaceManager::SaveOptionsOrReport() const {
  if (m_wiring.options->SaveOptions()) {
    return true;
  }
  CCoreString detail("The options file ");
  detail += m_wiring.options->GetFilePath();
  detail += " could not be written.";
  ReportEvent(kDataServerEventUnspecifiedError, detail);
  return false;
}

void CDataServerDBInterfaceManager::QueueListChanged() {
  if (m_wiring.server != nullptr) {
    m_wiring.server->QueueDatabaseListChangedNotification();
  }
}

// Success guarantees that the roots are set and that path is not empty. CheckFolder relies on the
// first when it splits the same wire text.
bool CDataServerDBInterfaceManager::ResolveFolder(const CCoreString& wire, CCoreString* path) const {
  *path = CCoreString();
  return m_wiring.roots != nullptr && !wire.IsEmpty() && m_wiring.roots->ResolveWirePath(wire, path) &&
         !path->IsEmpty();
}

// Works on names alone and opens nothing. With notRoot set, a wire path that names just the root
// is refused: it splits into zero components. On failure the result is reset, so no half-filled
// path or component list gets out.
bool CDataServerDBInterfaceManager::CheckFolder(const CCoreString& wire, bool notRoot, HeldFolder* folder) const {
  *folder = HeldFolder();
  if (!ResolveFolder(wire, &folder->path) || !m_wiring.roots->SplitWirePath(wire, &folder->root, &folder->components) ||
      (notRoot && folder->components.empty())) {
    *folder = HeldFolder();
    return false;
  }
  return true;
}

// Runs the hook at the point between the name check and the walk, where the folder on disk may
// still change.
void CDataServerDBInterfaceManager::OnFolderChecked() const {
  if (m_folderCheckedHook) {
    m_folderCheckedHook();
  }
}

// Turns a wire path into an open hold on the folder. With kMakeMissing the walk creates folders
// that do not exist; with any other hold a missing one makes it fail. The caller should pass
// folder->held on together with folder->path, because the path alone is a name that may come to
// mean another folder.
bool CDataServerDBInterfaceManager::HoldFolder(const CCoreString& wire, EHold hold, bool notRoot,
                                               HeldFolder* folder) const {
  if (!CheckFolder(wire, notRoot, folder)) {
    return false;
  }
  OnFolderChecked();
  // The check above looked at names; from here on the folder is reached
  // only through what this walk holds.
  if (PlatformOpenFolderBeneath(folder->root, folder->components, hold == EHold::kMakeMissing, &folder->held,
                                &folder->made) != PlatformFileResult::kOk) {
    *folder = HeldFolder();
    return false;
  }
  return true;
}

// For output the root itself is acceptable, so notRoot is false, and missing folders are made.
// Both results are cleared first and stay empty on failure.
bool CDataServerDBInterfaceManager::HoldOutputFolder(const CCoreString& wire, CCoreString* path,
                                                     CPlatformHeldEntry* held) const {
  *path = CCoreString();
  *held = CPlatformHeldEntry();
  HeldFolder folder;
  if (!HoldFolder(wire, EHold::kMakeMissing, false, &folder)) {
    return false;
  }
  *path = folder.path;
  *held = std::move(folder.held);
  return true;
}

CCoreString CDataServerDBInterfaceManager::ToWireFolder(const CCoreString& path) const {
  return m_wiring.roots != nullptr ? m_wiring.roots->ToWirePath(path) : CCoreString();
}

// --- the list ------------------------------------------------------------------------------

CDataServerDBInterfaceManager::DatabasePtr CDataServerDBInterfaceManager::FindDatabaseIf(
    const std::function<bool(const CDataServerDatabaseInterface&)>& matches) const {
  // The predicate runs inside the list lock, so it has to be short and must not wait for a thread
  // that needs the list. The first match wins, and the returned pointer keeps the database alive
  // even if it is taken off the list a moment later.
  CCoreLockGuard guard(m_listLock);
  for (const DatabasePtr& database : m_databases) {
    if (matches(*database)) {
      return database;
    }
  }
  return nullptr;
}

CDataServerDBInterfaceManager::DatabasePtr CDataServerDBInterfaceManager::FindDatabaseInterface(
    int64_t databaseId) const {
  return FindDatabaseIf(
      [databaseId](const CDataServerDatabaseInterface& database) { return database.GetDatabaseId() == databaseId; });
}

CDataServerDBInterfaceManager::DatabasePtr CDataServerDBInterfaceManager::FindDatabaseByName(
    const CCoreString& name) const {
  // An empty name finds nothing, even if a listed database has no name. MakeUniqueName therefore
  // hands an empty name back unchanged.
  if (name.IsEmpty()) {
    return nullptr;
  }
  return FindDatabaseIf(
      [&name](const CDataServerDatabaseInterface& database) { return database.GetDatabaseName() == name; });
}

CDataServerDBInterfaceManager::DatabasePtr CDataServerDBInterfaceManager::FindDatabaseByFolder(
    const CCoreString& folder) const {
  if (folder.IsEmpty()) {
    return nullptr;
  }
  return FindDatabaseIf(
      [&folder](const CDataServerDatabaseInterface& database) { return database.GetDatabaseFolder() == folder; });
}

// Returns a copy, so callers can walk the databases without holding the list lock. A database in
// the copy may have been removed and shut down in the meantime.
std::vector<CDataServerDBInterfaceManager::DatabasePtr> CDataServerDBInterfaceManager::GetDatabases() const {
  CCoreLockGuard guard(m_listLock);
  return m_databases;
}

int32_t CDataServerDBInterfaceManager::GetDatabaseCount() const {
  CCoreLockGuard guard(m_listLock);
  return static_cast<int32_t>(m_databases.size());
}

bool CDataServerDBInterfaceManager::IsIdListed(int64_t databaseId) const {
  return FindDatabaseInterface(databaseId) != nullptr;
}

// Numbering starts at 2: with "Main" and "Main_2" listed, "Main" becomes "Main_3". The name is not
// reserved, so the caller keeps m_changeMutex until the database is listed; otherwise two
// databases could get the same one.
CCoreString CDataServerDBInterfaceManager::MakeUniqueName(const CCoreString& name) const {
  if (FindDatabaseByName(name) == nullptr) {
    return name;
  }
  for (int64_t number = 2;; ++number) {
    CCoreString candidate(name);
    candidate += ("_" + std::to_string(number)).c_str();
    if (FindDatabaseByName(candidate) == nullptr) {
      return candidate;
    }
  }
}

// Makes the files in the tree writable before a database is opened there. It stops at the first
// file that stays read-only, and files already changed by then keep their new attribute. A folder
// without files passes.
bool CDataServerDBInterfaceManager::PrepareDatabaseFolder(const CCoreString& folder) {
  if (folder.IsEmpty() || !PathExists(folder)) {
    return false;
  }
  CCoreList files;
  FindFilesInTree(folder, files);
  for (int32_t i = 0; i < files.GetCount(); ++i) {
    const auto* file = static_cast<const CCoreString*>(files.GetAt(i));
    if (file == nullptr) {
      continue;
    }
    // The result is not looked at; the read-only test that follows decides.
    MakeFileWritable(*file);
    if (IsFileReadOnly(*file)) {
      return false;
    }
  }
  return true;
}

// Opens a database and settles its id and name against the listed ones, but does not list it. The
// caller must hold m_changeMutex through Publish, or another change could take the id or name
// found free here. On failure opened keeps its initial value and problem holds the text for the
// caller.
CDataServerDBInterfaceManager::OpenResult CDataServerDBInterfaceManager::OpenAndSettle(
    CDataServerDatabaseInterface& database, const CCoreString& folder, CPlatformHeldEntry held,
    const CCoreString& newName) {
  OpenResult result;
  database.SetDatabasePath(folder, std::move(held));
  if (!database.OpenExistingDatabase()) {
    CCoreLockGuard guard(database.GetLock());
    result.problem = FormatCoreDBOpenFailure(database.GetDataManager().GetLastOpenFailure());
    return result;
  }
  // Read straight after the first open, because the reopen further down opens the files again and
  // its snapshot need not report the conversion.
  result.converted = database.GetSnapshot().convertedOnOpen;
  bool changed = false;
  {
    // The lock order is database first, then list, since IsIdListed takes the list lock inside
    // this one. Taking a database's lock while holding the list lock would reverse it and could
    // deadlock.
    CCoreLockGuard guard(database.GetLock());
    // Each copy of one database carries its id: the later one takes a new
    // id, which the reopen below writes to its repository header.
    while (IsIdListed(database.GetDatabaseId())) {
      // The loop tests the new id as well, so it ends only with an id that no listed database has,
      // or with a failure.
      if (!database.AssignNewDatabaseId()) {
        result.problem = "No new database id could be made.";
        database.CloseDatabase();
        return result;
      }
      changed = true;
    }
  }
  CCoreString name = newName.IsEmpty() ? database.GetDatabaseName() : newName;
  const CCoreString unique = MakeUniqueName(name);
  // A requested name is written in any case, while the database's own name is rewritten only on a
  // clash. If "Sales" is requested and already listed, the database is named "Sales_2".
  if (!newName.IsEmpty() || unique != name) {
    CCoreLockGuard guard(database.GetLock());
    if (!database.SetDatabaseName(unique)) {
      result.problem = "The database could not be renamed.";
      database.CloseDatabase();
      return result;
    }
    changed = true;
  }
  // Only a new id or name calls for the second open; an unchanged database stays open as it is.
  if (changed && !database.ReopenDatabase()) {
    CCoreLockGuard guard(database.GetLock());
    result.problem = FormatCoreDBOpenFailure(database.GetDataManager().GetLastOpenFailure());
    return result;
  }
  result.opened = true;
  result.databaseId = database.GetDatabaseId();
  return result;
}

// The threads start before the database is listed, so a request that finds it can be queued at
// once. A failed start shuts the database down here, and AttachDatabase and CreateDatabase then do
// so again, so ShutDownDatabase has to bear a second call.
bool CDataServerDBInterfaceManager::Publish(DatabasePtr database) {
  if (!database->Start()) {
    database->ShutDownDatabase();
    return false;
  }
  // Read before the pointer is moved into the list, after which database is null.
  const int64_t databaseId = database->GetDatabaseId();
  {
    CCoreLockGuard guard(m_listLock);
    m_databases.push_back(std::move(database));
  }
  // After the list lock: the schedule's lock is never taken inside it.
  if (m_wiring.server != nullptr) {
    m_wiring.server->GetAutoBackupManager().EnsureEntry(databaseId);
  }
  return true;
}

// Opens and lists a folder without writing an entry to the options, which is where it differs from
// AttachDatabase. It has no held entry to pass on, so the database gets the path alone.
CDataServerDBInterfaceManager::OpenResult CDataServerDBInterfaceManager::OpenDatabaseFolder(const CCoreString& folder) {
  OpenResult result;
  if (folder.IsEmpty() || !PathExists(folder)) {
    result.problem = "The folder does not exist.";
    return result;
  }
  std::lock_guard<std::mutex> change(m_changeMutex);
  DatabasePtr database = MakeDatabase();
  if (database == nullptr) {
    result.problem = "No database interface could be made.";
    return result;
  }
  result = OpenAndSettle(*database, folder, CPlatformHeldEntry(), CCoreString());
  if (!result.opened) {
    return result;
  }
  // Passes a copy of the pointer, since the database is still needed below to set its state.
  if (!Publish(database)) {
    // Starts from a blank result, so the id and the opened flag of a database that is not listed
    // do not reach the caller.
    result = OpenResult();
    result.problem = "The database's threads did not start.";
    return result;
  }
  // Has to follow Publish: QueueIntegrityAnalysis looks the database up in the list and would not
  // find it earlier.
  if (result.converted) {
    database->SetDatabaseState(EDataServerDatabaseState::kConverting);
    QueueIntegrityAnalysis(result.databaseId);
  }
  return result;
}

// Adds an existing database folder to the server. The folder must not be listed yet, and options
// must be wired. The database is opened and settled, recorded in the options file, given to
// beforeListing if there is one, reopened and only then published.
CDataServerDBInterfaceManager::OpenResult CDataServerDBInterfaceManager::AttachDatabase(
    const CCoreString& folder, const CCoreString& newName,
    const std::function<void(CDataServerDatabaseInterface&)>& beforeListing, CPlatformHeldEntry held) {
  OpenResult result;
  {
    std::lock_guard<std::mutex> change(m_changeMutex);
    // While a held entry is open, the files are reached through its path, and folder remains the
    // name that is recorded. This is worked out before held is moved into OpenAndSettle.
    const CCoreString files = held.IsOpen() ? CCoreString(held.GetPath().c_str()) : folder;
    if (!PrepareDatabaseFolder(files) || FindDatabaseByFolder(folder) != nullptr || m_wiring.options == nullptr) {
      result.problem = "The folder cannot be attached.";
    } else if (DatabasePtr database = MakeDatabase(); database != nullptr) {
      result = OpenAndSettle(*database, folder, std::move(held), newName);
      if (result.opened) {
        // Reopened before it is listed: no request can reach it in between.
        const bool recorded =
            m_wiring.options->AddDatabaseEntry(folder, result.databaseId) && m_wiring.options->SaveOptions();
        // The callback gets the database with its final id and under its lock. The reopen that
        // follows then picks up what it changed in the files.
        if (recorded && beforeListing) {
          CCoreLockGuard guard(database->GetLock());
          beforeListing(*database);
        }
        // The steps run from left to right and stop at the first failure, so a database that was
        // not recorded is neither reopened nor published.
        if (!recorded || !database->ReopenDatabase() || !Publish(database)) {
          if (recorded) {
            m_wiring.options->RemoveDatabaseEntry(folder, result.databaseId);
            // The request fails either way; a file left listing the folder
            // only opens it again at the next start.
            (void)SaveOptionsOrReport();
          }
          database->ShutDownDatabase();
          // The result of OpenAndSettle said opened, so it is replaced as a whole before the
          // failure goes out.
          result = OpenResult();
          result.problem = "The database could not be listed.";
        }
      }
    }
  }
  // Queued after m_changeMutex is released, and for a failed attach too.
  QueueListChanged();
  return result;
}

// Creates a database in a folder that is not listed yet; folder and name must not be empty. The
// flag created carries the outcome from step to step: once it turns false the later steps are
// skipped and the database is shut down.
bool CDataServerDBInterfaceManager::CreateDatabase(const CCoreString& folder, const CCoreString& name,
                                                   const CCoreString& description, CPlatformHeldEntry held) {
  bool created = false;
  {
    std::lock_guard<std::mutex> change(m_changeMutex);
    DatabasePtr database;
    if (!folder.IsEmpty() && !name.IsEmpty() && FindDatabaseByFolder(folder) == nullptr &&
        m_wiring.options != nullptr) {
      database = MakeDatabase();
    }
    if (database != nullptr) {
      database->SetDatabasePath(folder, std::move(held));
      created = database->CreateNewDatabase(name, description);
      // The first test runs without the database's lock, which is needed only when the id has to
      // change. The loop then repeats until an id is free or none can be made.
      if (created && IsIdListed(database->GetDatabaseId())) {
        CCoreLockGuard guard(database->GetLock());
        while (created && IsIdListed(database->GetDatabaseId())) {
          created = database->AssignNewDatabaseId();
        }
      }
      if (created && !database->ReopenDatabase()) {
        created = false;
      }
      // Taken after the id is settled, so the options entry and its removal on failure name the
      // same id.
      const int64_t id = database->GetDatabaseId();
      if (created) {
        created = m_wiring.options->AddDatabaseEntry(folder, id) && m_wiring.options->SaveOptions();
        if (!created) {
          // The entry is already in memory when the save fails. Left there, the next successful
          // save would write it to the file.
          m_wiring.options->RemoveDatabaseEntry(folder, id);
        }
      }
      if (created && !Publish(database)) {
        m_wiring.options->RemoveDatabaseEntry(folder, id);
        (void)SaveOptionsOrReport();
        created = false;
      }
      if (!created) {
        database->ShutDownDatabase();
      }
    }
  }
  QueueListChanged();
  return created;
}

// Takes a database out of the options file, then off the list, and then shuts it down. An unknown
// id changes nothing and returns false.
bool CDataServerDBInterfaceManager::RemoveDatabase(int64_t databaseId) {
  bool removed = false;
  {
    std::lock_guard<std::mutex> change(m_changeMutex);
    DatabasePtr database = FindDatabaseInterface(databaseId);
    // Tells whether the removal may go on. It starts true for a listed database and turns false if
    // the options could not be saved or the list no longer holds the pointer. A database without
    // an options entry, such as one from OpenDatabaseFolder, is removed without a save.
    bool unrecorded = database != nullptr;
    const CCoreString folder = database != nullptr ? database->GetDatabaseFolder() : CCoreString();
    // The options go first: a removal the file does not keep would bring
    // the database back at the next start, so it stays open and listed.
    if (unrecorded && m_wiring.options != nullptr && m_wiring.options->RemoveDatabaseEntry(folder, databaseId) &&
        !SaveOptionsOrReport()) {
      (void)m_wiring.options->AddDatabaseEntry(folder, databaseId);
      unrecorded = false;
    }
    if (unrecorded) {
      CCoreLockGuard guard(m_listLock);
      const auto it = std::find(m_databases.begin(), m_databases.end(), database);
      unrecorded = it != m_databases.end();
      if (unrecorded) {
        m_databases.erase(it);
      }
    }
    if (unrecorded) {
      // Off the list first: a database thread that asks the list while it
      // holds its own lock never waits for this shutdown.
      database->ShutDownDatabase();
      if (m_wiring.server != nullptr) {
        m_wiring.server->GetAutoBackupManager().RemoveEntry(databaseId);
      }
      removed = true;
    }
  }
  QueueListChanged();
  return removed;
}

void CDataServerDBInterfaceManager::CloseAllDatabases() {
  std::lock_guard<std::mutex> change(m_changeMutex);
  // A tick takes the list lock but not m_changeMutex in this class, so one that is already running
  // can finish while this thread holds the mutex.
  if (m_removalTimer != nullptr) {
    m_removalTimer->Shutdown();
  }
  std::vector<DatabasePtr> databases;
  {
    CCoreLockGuard guard(m_listLock);
    // Empties the list in one step, so new lookups find nothing and the shutdowns below run
    // without the list lock.
    databases.swap(m_databases);
  }
  for (const DatabasePtr& database : databases) {
    database->ShutDownDatabase();
  }
}

// --- internal requests ----------------------------------------------------------------------

bool CDataServerDBInterfaceManager::QueueInternalRequest(ETransactionType type, int32_t frameLength,
                                                         int64_t databaseId) {
  // Builds a request as if it had come in from outside and queues it to one database. False means
  // that nothing was queued and that the frame or context made here was given back.
  CCommTransactionContextManager* manager = m_wiring.contextManager;
  if (m_wiring.server == nullptr || manager == nullptr) {
    return false;
  }
  DatabasePtr database = FindDatabaseInterface(databaseId);
  if (database == nullptr) {
    return false;
  }
  uint8_t* frame = manager->AllocateFrame(frameLength, -1, databaseId);
  if (frame == nullptr) {
    return false;
  }
  SetFrameType(frame, type);
  // The body starts with two 32-bit values of -1, in the place where a relayed request has its
  // routing ids. The database id follows at offset 8 and ends at 16, so frameLength must be at
  // least kCommFrameHeaderSize + 16.
  SetFrameInt32(frame, kCommFrameHeaderSize, -1);
  SetFrameInt32(frame, kCommFrameHeaderSize + 4, -1);
  SetFrameInt64(frame, kCommFrameHeaderSize + 8, databaseId);
  CCommTransactionContext* context = manager->CreateContext(frame, true);
  // Without a context the frame still belongs to this method and is freed directly. Once a context
  // exists, releasing the context is the way to clean up.
  if (context == nullptr) {
    manager->FreeBlock(frame);
    return false;
  }
  context->SetState(ECommContextState::kIncoming);
  // After a successful queue the context belongs to the database, whose threads may already be
  // working on it, so it is not touched again.
  if (!database->QueueContext(context)) {
    manager->ReleaseContext(context);
    return false;
  }
  return true;
}

bool CDataServerDBInterfaceManager::QueueIntegrityAnalysis(int64_t databaseId) {
  // Asks for 2 bytes more than the 16 that QueueInternalRequest fills in.
  return QueueInternalRequest(ETransactionType::kAnalyseDatabaseIntegrity, kCommFrameHeaderSize + 18, databaseId);
}

bool CDataServerDBInterfaceManager::QueueMaintenance(int64_t databaseId) {
  return QueueInternalRequest(ETransactionType::kScheduleDatabaseMaintenance, kCommFrameHeaderSize + 16, databaseId);
}

bool CDataServerDBInterfaceManager::QueueBackup(int64_t databaseId) {
  return QueueInternalRequest(ETransactionType::kStartDatabaseBackup, kCommFrameHeaderSize + 16, databaseId);
}

// Called on each tick of the removal timer. It walks a copy of the list, so databases can come and
// go meanwhile; QueueMaintenance looks each id up again and returns false for one that is gone.
void CDataServerDBInterfaceManager::ScheduleIdleMaintenance() {
  if (m_wiring.server == nullptr) {
    return;
  }
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  for (const DatabasePtr& database : GetDatabases()) {
    const QVFileTime last = database->GetLastTransactionTime();
    // The first test leaves out a database whose last transaction is not before now, for instance
    // after the clock was set back, where the difference would mean nothing. The comparison is
    // strict, so an idle time of exactly kIdleSeconds does not count yet.
    if (now > last && static_cast<int64_t>((now - last) / kFileTimeTicksPerSecond) > kIdleSeconds) {
      QueueMaintenance(database->GetDatabaseId());
    }
  }
}

// --- the switch -------------------------------------------------------------------------------

bool CDataServerDBInterfaceManager::ProcessTransaction(CCommTransactionContext* context) {
  // A request shorter than the frame header is turned away before its type is read. False here
  // means that no reply was sent, whereas the refusals further down go through ReplyNotHandled.
  if (context == nullptr || context->GetRequest() == nullptr || context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  // Counts before the link check, so refused requests are in the total.
  if (m_wiring.statistics != nullptr) {
    m_wiring.statistics->CountTransaction();
  }
  const ETransactionType type = GetFrameType(context->GetRequest());
  // Registration is the one type allowed without a link, because it is what creates the link. For
  // the others the socket number must be known to the link manager, which
  // OnRegisterConnectionPoint sees to.
  if (type != ETransactionType::kRegisterConnectionPoint &&
      (m_wiring.links == nullptr || !m_wiring.links->FindLink(context->GetSocketNumber()).has_value())) {
    return context->ReplyNotHandled();
  }
  switch (type) {
    case ETransactionType::kRegisterConnectionPoint:
      return OnRegisterConnectionPoint(context);
    case ETransactionType::kListDataServerDatabases:
      return OnListDatabases(context);
    case ETransactionType::kGetDataServerTotals:
      return OnGetTotals(context);
    case ETransactionType::kCreateDatabase:
      return OnCreateDatabase(context);
    case ETransactionType::kOpenDatabase:
      return OnOpenDatabase(context);
    case ETransactionType::kRemoveDatabase:
      return OnRemoveDatabase(context);
    case ETransactionType::kRegisterUserSessions:
      return OnRegisterUserSessions(context);
    case ETransactionType::kGetDatabaseInformation:
      return OnGetDatabaseInformation(context);
    case ETransactionType::kSelectChangeSet:
      return OnSelectChangeSet(context);
    case ETransactionType::kUnselectChangeSet:
      return OnUnselectChangeSet(context);
    case ETransactionType::kPopChangeSetActivity:
      return OnPopChangeSetActivity(context);
    case ETransactionType::kGetServerTime:
      return OnGetServerTime(context);
    // Folders, time, properties and user assignments.
    case ETransactionType::kListDataServerDrives:
      return OnListDrives(context);
    case ETransactionType::kListDataServerFolders:
      return OnListFolders(context);
    case ETransactionType::kCreateDataServerFolder:
      return OnCreateFolder(context);
    case ETransactionType::kRenameDataServerFolder:
      return OnRenameFolder(context);
    case ETransactionType::kDeleteDataServerFolder:
      return OnDeleteFolder(context);
    case ETransactionType::kValidateDataServerFolder:
      return OnValidateFolder(context);
    case ETransactionType::kPerformTimeSynchronization:
      return OnPerformTimeSynchronization(context);
    case ETransactionType::kSetTimeSynchronization:
      return OnSetTimeSynchronization(context);
    case ETransactionType::kGetDataServerProperties:
      return OnGetProperties(context);
    case ETransactionType::kSetDatabaseUserAssignments:
      return OnSetUserAssignments(context);
    // Archives.
    case ETransactionType::kListDataServerFolderEntries:
      return OnListFolderEntries(context);
    case ETransactionType::kRestoreDatabaseArchive:
      return OnRestoreDatabaseArchive(context);
    default:
      // Types without a handler here end up in the database named by the frame, including types
      // that this switch does not know.
      return QueueToDatabase(context);
  }
}

bool CDataServerDBInterfaceManager::QueueToDatabase(CCommTransactionContext* context) {
  // An id that is not listed, for example of a database just removed, is answered as not handled.
  const int64_t databaseId = GetFrameInt64(context->GetRequest(), kFrameOffsetDatabaseId);
  DatabasePtr database = FindDatabaseInterface(databaseId);
  if (database == nullptr) {
    return context->ReplyNotHandled();
  }
  // The database's router takes requests that are not routed yet.
  context->SetState(ECommContextState::kIncoming);
  if (!database->QueueContext(context)) {
    // The database did not take the request, so it is still handled here, and its state is put
    // back before the reply. After a successful queue the context must be left alone.
    context->SetState(ECommContextState::kHandling);
    return context->ReplyNotHandled();
  }
  return true;
}

// --- handlers ------------------------------------------------------------------------------------

bool CDataServerDBInterfaceManager::OnRegisterConnectionPoint(CCommTransactionContext* context) {
  // Proves both ends to each other. The caller's proof is verified with the link secret over the
  // link id, its challenge and its send time. The reply carries a proof made from the same secret
  // and challenge, by which the caller can recognise this server.
  CDataServerRequestReader reader = ReaderFor(context);
  int32_t linkId = 0;
  CCoreString ignored;
  CCoreString challenge;
  CCoreString sendTime;
  CCoreString mac;
  // The first text may be absent, since its value is not used; the other three must be present. A
  // failed read stops the chain, and the request is then answered as refused.
  bool accepted = reader.ReadInt32(&linkId) && reader.ReadText(&ignored) != ETextResult::kBad &&
                  reader.ReadText(&challenge) == ETextResult::kText &&
                  reader.ReadText(&sendTime) == ETextResult::kText && reader.ReadText(&mac) == ETextResult::kText;
  std::string secret;
  std::string challengeBytes;
  std::string timeBytes;
  std::string macBytes;
  {
    CCoreLockGuard guard(m_settingsLock);
    // The secret is converted on a copy, because NarrowBytes refuses wide text. The lock covers
    // just this copying, not the verification.
    CCoreString narrowSecret(m_linkSecret);
    narrowSecret.ToNarrow();
    NarrowBytes(narrowSecret, &secret);
  }
  // With no secret set, registration is refused before Verify is reached. The same goes for a
  // challenge, time or proof sent as wide text.
  accepted = accepted && !secret.empty() && NarrowBytes(challenge, &challengeBytes) &&
             NarrowBytes(sendTime, &timeBytes) && NarrowBytes(mac, &macBytes) &&
             m_proofVerifier.Verify(secret, kRequestProofLabel, linkId, challengeBytes, timeBytes, macBytes,
                                    GetCurrentUtcFileTime());
  CCoreString proof;
  if (accepted) {
    proof = CCoreString(CCommLinkProof::MakeReplyProof(secret, kReplyProofLabel, challengeBytes).c_str());
    accepted = m_wiring.links != nullptr && m_wiring.links->RegisterLink(context->GetSocketNumber(), linkId);
    // Before the answer: the link's next request is a proven one.
    if (accepted) CCommSocket::MarkLoggedIn(context->GetManager(), context->GetSocketNumber(), true);
  }
  if (!accepted) {
    // The link may be refused after the proof was made, so the proof is cleared here. A reply with
    // status 1 thus carries an empty one.
    proof = CCoreString();
    ReportEvent(kDataServerEventUnauthorizedCPServer, CCoreString());
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kRegisterConnectionPointReply,
                      4 + CDataServerReplyFrame::GetTextSize(proof)) ||
      !reply.WriteInt32(accepted ? 0 : 1) || !reply.WriteText(proof)) {
    return false;
  }
  return reply.Send(context);
}

bool CDataServerDBInterfaceManager::OnListDatabases(CCommTransactionContext* context) {
  struct Entry {
    int64_t id;
    bool available;
    int32_t state;
    CCoreString name;
    CCoreString description;
    CCoreString folder;
  };
  // The values are collected first and written afterwards. The reply's length and its contents
  // then come from the same texts, even if a database is renamed in between, and the count matches
  // the entries.
  std::vector<Entry> entries;
  int64_t length = 4;
  for (const DatabasePtr& database : GetDatabases()) {
    Entry entry{database->GetDatabaseId(),
                database->IsAvailable(),
                static_cast<int32_t>(database->GetDatabaseState()),
                database->GetHeaderDatabaseName(),
                database->GetHeaderDatabaseDescription(),
                ToWireFolder(database->GetDatabaseFolder())};
    length += 76 + CDataServerReplyFrame::GetTextSize(entry.name) +
              CDataServerReplyFrame::GetTextSize(entry.description) + CDataServerReplyFrame::GetTextSize(entry.folder);
    entries.push_back(std::move(entry));
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListDataServerDatabasesReply, length) ||
      !reply.WriteInt32(static_cast<int32_t>(entries.size()))) {
    return false;
  }
  for (const Entry& entry : entries) {
    if (!reply.WriteInt64(entry.id) || !reply.WriteByte(entry.available ? 1 : 0) || !reply.WriteByte(0) ||
        !reply.WriteInt32(entry.state) || !reply.WriteText(entry.name) || !reply.WriteText(entry.description) ||
        !reply.WriteText(entry.folder)) {
      return false;
    }
  }
  return reply.Send(context);
}

bool CDataServerDBInterfaceManager::WriteTotals(const std::vector<DatabasePtr>& databases,
                                                CDataServerReplyFrame& reply) {
  // Sums are kept in 64 bits. The byte totals are sent that way, while the project, file and
  // version counts go out as 32-bit fields. Without databases six zeros are written.
  uint64_t folderBytes = 0;
  int64_t projects = 0;
  int64_t files = 0;
  int64_t versions = 0;
  uint64_t original = 0;
  uint64_t stored = 0;
  for (const DatabasePtr& database : databases) {
    folderBytes += database->GetDatabaseFolderSize();
    projects += database->GetProjectCount();
    files += database->GetFileCount();
    versions += database->GetFileVersionCount();
    original += database->GetTotalOriginalBytes();
    stored += database->GetTotalStoredBytes();
  }
  return reply.WriteInt64(static_cast<int64_t>(folderBytes)) && reply.WriteInt32(static_cast<int32_t>(projects)) &&
         reply.WriteInt32(static_cast<int32_t>(files)) && reply.WriteInt32(static_cast<int32_t>(versions)) &&
         reply.WriteInt64(static_cast<int64_t>(original)) && reply.WriteInt64(static_cast<int64_t>(stored));
}

bool CDataServerDBInterfaceManager::OnGetTotals(CCommTransactionContext* context) {
  const std::vector<DatabasePtr> databases = GetDatabases();
  CDataServerReplyFrame reply;
  // The 40 bytes are 4 for the database count and 36 from WriteTotals: 8 for the folder size,
  // three counts of 4 and two byte totals of 8. A field added there must be added here too.
  if (!reply.Allocate(context, ETransactionType::kGetDataServerTotalsReply, 40) ||
      !reply.WriteInt32(static_cast<int32_t>(databases.size())) || !WriteTotals(databases, reply)) {
    return false;
  }
  return reply.Send(context);
}

bool CDataServerDBInterfaceManager::OnCreateDatabase(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderFor(context);
  CCoreString wire;
  CCoreString name;
  CCoreString description;
  HeldFolder folder;
  // HoldFolder stands last because it can create folders on disk: a request with an unreadable
  // name or description fails before that. The description may be absent, but the folder and the
  // name may not. The root itself is refused.
  const bool usable = reader.Seek(kRelayedParameters) && reader.ReadText(&wire) == ETextResult::kText &&
                      reader.ReadText(&name) == ETextResult::kText &&
                      reader.ReadText(&description) != ETextResult::kBad &&
                      HoldFolder(wire, EHold::kMakeMissing, true, &folder);
  const bool created = usable && CreateDatabase(folder.path, name, description, std::move(folder.held));
  const bool sent = SendStatus(context, created);
  // CreateDatabase has already queued this notice, possibly before the reply was sent. The second
  // one makes sure that a notice follows the status.
  if (usable) {
    QueueListChanged();
  }
  return sent;
}

bool CDataServerDBInterfaceManager::OnOpenDatabase(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderFor(context);
  CCoreString wire;
  HeldFolder folder;
  // Opening uses kExisting, so a mistyped folder fails instead of being created.
  const bool usable = reader.Seek(kRelayedParameters) && reader.ReadText(&wire) == ETextResult::kText &&
                      HoldFolder(wire, EHold::kExisting, true, &folder);
  OpenResult result;
  if (usable) {
    result = AttachDatabase(folder.path, CCoreString(), nullptr, std::move(folder.held));
  }
  const bool sent = SendStatus(context, result.opened);
  if (usable) {
    QueueListChanged();
  }
  // Comes after the reply, so the caller does not wait for the analysis to be queued. The database
  // is looked up again by id, as it may have been removed since it was attached.
  if (result.opened && result.converted) {
    if (DatabasePtr database = FindDatabaseInterface(result.databaseId); database != nullptr) {
      database->SetDatabaseState(EDataServerDatabaseState::kConverting);
      QueueIntegrityAnalysis(result.databaseId);
    }
  }
  return sent;
}

bool CDataServerDBInterfaceManager::OnRemoveDatabase(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderFor(context);
  int64_t databaseId = 0;
  // An unreadable id is answered with a failed status and without a list notice.
  const bool usable = reader.Seek(kRelayedParameters) && reader.ReadInt64(&databaseId);
  const bool removed = usable && RemoveDatabase(databaseId);
  const bool sent = SendStatus(context, removed);
  if (usable) {
    QueueListChanged();
  }
  return sent;
}

bool CDataServerDBInterfaceManager::OnRegisterUserSessions(CCommTransactionContext* context) {
  // One parsed entry of the request. The rights pointer is what the reader handed out, not a copy,
  // so the entries must be used before the request goes away.
  struct Session {
    int64_t userId;
    CCoreString name;
    const uint8_t* rights;
    int32_t length;
  };
  CDataServerRequestReader reader = ReaderFor(context);
  int32_t count = 0;
  CCoreString domain;
  // Moves to the first session, which lies behind the 12 fixed bytes and the domain's text: with a
  // text size of 10 it starts at position 22.
  bool usable = reader.ReadInt32(&count) && count >= 0 && reader.ReadText(&domain) != ETextResult::kBad &&
                reader.Seek(12 + CDataServerReplyFrame::GetTextSize(domain));
  std::vector<Session> sessions;
  // The count comes from the request, so no memory is reserved from it; the first entry that
  // cannot be read ends the loop. All entries are parsed before any is stored, so one bad entry
  // discards the whole request.
  for (int32_t i = 0; usable && i < count; ++i) {
    const int64_t entry = reader.GetPosition();
    Session session{-1, CCoreString(), nullptr, 0};
    // An entry has 20 fixed bytes, then the name, then the rights. One that starts at 22 with a
    // name size of 6 has its rights at 48; with 16 bytes of rights the next entry starts at 64.
    usable = reader.ReadInt64(&session.userId) && reader.ReadInt32(&session.length) && session.length >= 0 &&
             reader.ReadText(&session.name) != ETextResult::kBad &&
             reader.Seek(entry + 20 + CDataServerReplyFrame::GetTextSize(session.name)) &&
             reader.ReadBytes(session.length, &session.rights);
    if (usable) {
      sessions.push_back(std::move(session));
    }
  }
  CDataServerInterface* server = m_wiring.server;
  bool stored = false;
  if (usable && server != nullptr) {
    CDataServerUserManager& users = server->GetUserManager();
    // Held through the loop and the save, so the user pointers from FindUser stay usable and the
    // file gets the sessions as stored here.
    CCoreLockGuard guard(users.GetLock());
    for (const Session& session : sessions) {
      if (users.StoreUserSession(session.userId, session.name, domain, session.length > 0 ? session.rights : nullptr,
                                 session.length)) {
        // One stored session is enough for a successful status, even if others were refused.
        stored = true;
      }
      // Runs whether or not the session was stored: a user that exists gets the new domain and
      // starts without a selected change set.
      if (CDataServerUser* user = users.FindUser(session.userId); user != nullptr) {
        user->SetDomainName(domain);
        user->GetSelectedChangeSet().ClearSelection();
      }
    }
    // The sessions hold in memory; only the next start would miss them.
    if (!users.SaveUsers()) {
      ReportEvent(kDataServerEventUnspecifiedError, CCoreString("The user file could not be written."));
    }
  }
  return SendStatus(context, stored);
}

bool CDataServerDBInterfaceManager::OnGetDatabaseInformation(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderFor(context);
  int64_t databaseId = 0;
  DatabasePtr database;
  // An unreadable id and an unlisted one look the same to the caller: status 2, with no further
  // fields written.
  if (reader.ReadInt64(&databaseId)) {
    database = FindDatabaseInterface(databaseId);
  }
  CCoreString name;
  CCoreString description;
  // The texts are fetched once, so the length computed below fits what is written even if the
  // database is renamed meanwhile.
  if (database != nullptr) {
    name = database->GetDatabaseName();
    description = database->GetDatabaseDescription();
  }
  const int64_t length = 38 + (database != nullptr ? CDataServerReplyFrame::GetTextSize(name) +
                                                         CDataServerReplyFrame::GetTextSize(description)
                                                   : 0);
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetDatabaseInformationReply, length) ||
      !reply.WriteInt32(database != nullptr ? 0 : 2)) {
    return false;
  }
  if (database != nullptr &&
      (!reply.WriteInt64(database->GetDatabaseId()) || !reply.WriteByte(database->IsAvailable() ? 1 : 0) ||
       !reply.WriteByte(0) || !reply.WriteInt64(static_cast<int64_t>(database->GetCreationTime())) ||
       !reply.WriteText(name) || !reply.WriteText(description))) {
    return false;
  }
  return reply.Send(context);
}

bool CDataServerDBInterfaceManager::OnSelectChangeSet(CCommTransactionContext* context) {
  CDataServerRequestReader reader = ReaderFor(context);
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  const int64_t databaseId = GetFrameInt64(context->GetRequest(), kFrameOffsetDatabaseId);
  int64_t changeSetId = 0;
  bool selected = false;
  CDataServerInterface* server = m_wiring.server;
  // The change set id is a parameter, while the user and database ids come from the frame. A
  // database that is not listed cannot be selected.
  if (reader.ReadInt64(&changeSetId) && server != nullptr && FindDatabaseInterface(databaseId) != nullptr) {
    CDataServerUserManager& users = server->GetUserManager();
    // The right is checked before the user lock is taken, so the user may be gone by the time it
    // is looked up under the lock. The status then stays false.
    if (users.CanReadDatabase(userId, databaseId)) {
      CCoreLockGuard guard(users.GetLock());
      if (CDataServerUser* user = users.FindUser(userId); user != nullptr) {
        selected = user->GetSelectedChangeSet().SetSelection(databaseId, changeSetId);
      }
    }
  }
  return SendStatus(context, selected);
}

bool CDataServerDBInterfaceManager::OnUnselectChangeSet(CCommTransactionContext* context) {
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  bool cleared = false;
  // Needs no database id, since it clears whatever selection the user has. Without a server or a
  // matching user the status is false.
  if (CDataServerInterface* server = m_wiring.server; server != nullptr) {
    CDataServerUserManager& users = server->GetUserManager();
    CCoreLockGuard guard(users.GetLock());
    if (CDataServerUser* user = users.FindUser(userId); user != nullptr) {
      cleared = user->GetSelectedChangeSet().ClearSelection();
    }
  }
  return SendStatus(context, cleared);
}

bool CDataServerDBInterfaceManager::OnPopChangeSetActivity(CCommTransactionContext* context) {
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  bool popped = false;
  if (CDataServerInterface* server = m_wiring.server; server != nullptr) {
    CDataServerUserManager& users = server->GetUserManager();
    // The lock covers both the lookup and the pop, so the user cannot be changed in between by
    // another holder of that lock.
    CCoreLockGuard guard(users.GetLock());
    if (CDataServerUser* user = users.FindUser(userId); user != nullptr) {
      popped = user->GetSelectedChangeSet().PopEntry();
    }
  }
  return SendStatus(context, popped);
}

bool CDataServerDBInterfaceManager::OnGetServerTime(CCommTransactionContext* context) {
  // The reply is a single 64-bit UTC file time, hence the 8 bytes. It is answered here without
  // involving a database.
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetServerTimeReply, 8) ||
      !reply.WriteInt64(static_cast<int64_t>(GetCurrentUtcFileTime()))) {
    return false;
  }
  return reply.Send(context);
}
