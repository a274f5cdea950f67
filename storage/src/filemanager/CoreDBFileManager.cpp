/*
 * Keeps a database's entity records in one data file, with an index per record type that leads
 * from an id to the record's position, and runs the separate stores for accumulation data, change
 * sets and texts. Adding appends a record and then indexes it; reading or rewriting by id looks up
 * the position and works there. The create and open paths first make the store objects, which most
 * other methods need. Flushing follows a fixed order so that the indexes reach the disk after the
 * records they point at. The owning database, when there is one, holds the size totals and the
 * current user, change set and activity.
 */
#include "storage/CoreDBFileManager.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "stores/StoragePaths.h"
#include "foundation/EntityId.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBEntityRecordAccess.h"
#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDBStoreCompaction.h"
#include "storage/CoreDBVersionDataOwner.h"

namespace {

// visit(record, position) for every live entry of index whose record reads
// as Record.
template <typename Record, typename Visit>
void ForEachLiveRecord(CCoreDBMultipleEntityFileManager& repository, CCoreDBIndexFileManager* index, Visit visit) {
  // A store that was not made counts as an empty one, so the callers that count or collect need no
  // null check.
  if (index == nullptr) {
    return;
  }
  // The entries are listed before the first visit. Visitors in this file that change a record
  // rewrite it at the position they are given, so the walk over the list is not disturbed.
  CCoreList entries;
  (void)index->EnumerateLiveRecords(entries);
  for (void* payload = entries.IterFirst(); payload != nullptr; payload = entries.IterNext()) {
    const auto* entry = static_cast<const CCoreDBIndexRecord*>(payload);
    Record record;
    // An entry whose record cannot be read as Record is passed over without a report, so totals
    // and user ids gathered this way cover readable records only.
    if (ReadEntityRecordAt(repository, entry->dataReference, &record)) {
      visit(record, entry->dataReference);
    }
  }
  entries.IterEnd();
}

// Drops the none id here so that callers can pass optional user fields unchecked; the set takes
// care of duplicates.
void AddUserId(std::set<int64_t>& ids, int64_t userId) {
  if (userId != kNoneId) {
    ids.insert(userId);
  }
}

// Replaces *userId when map holds it; true when it did.
bool RemapUserId(const std::map<int64_t, int64_t>& map, int64_t* userId) {
  // The map is consulted once per field and the result is not looked up again: with 1 to 2 and 2
  // to 3 in the map, a field holding 1 becomes 2, not 3. Swapping two users therefore works in a
  // single pass.
  const auto found = map.find(*userId);
  if (found == map.end()) {
    return false;
  }
  *userId = found->second;
  return true;
}

// The records with one user id field, rewritten where the map holds it.
template <typename Record>
bool RemapSingleUserId(CCoreDBMultipleEntityFileManager& repository, CCoreDBIndexFileManager* index,
                       const std::map<int64_t, int64_t>& map) {
  // True means that at least one record was rewritten. A failed write does not stop the walk and
  // is not told apart from a record that needed no change.
  bool rewritten = false;
  ForEachLiveRecord<Record>(repository, index, [&](Record& record, int64_t position) {
    if (RemapUserId(map, &record.userId) && WriteEntityRecordAt(repository, position, record)) {
      rewritten = true;
    }
  });
  return rewritten;
}

// Appends record at the end of the repository under takenId, an id taken
// for it from the counter, or else a new one; record->id receives it (none
// on failure), *position where it went.
template <typename Record>
bool AppendNewRecord(CCoreDBMultipleEntityFileManager& repository, Record* record, int64_t* position,
                     int64_t takenId = kNoneId) {
  // Tested before an id is taken, so a closed data file does not use up a number from the counter.
  if (!repository.IsDataFileOpen()) {
    return false;
  }
  const int64_t id = takenId != kNoneId ? takenId : repository.TakeNextEntityId();
  if (id == kNoneId) {
    return false;
  }
  // The id must be set before Encode, because the encoded bytes carry it and ReadRecordById later
  // compares it with the index entry's id.
  record->id = id;
  const typename Record::Image bytes = record->Encode();
  // On failure the record's id is cleared so that the caller cannot take it for a stored one. The
  // number drawn from the counter is not given back, which leaves a gap in the ids but no
  // duplicate.
  if (!repository.AppendRecord(bytes, position)) {
    record->id = kNoneId;
    return false;
  }
  return true;
}

// Every file the stores of a new database make.
constexpr const char* kStoreFileNames[] = {
    CProjectIndexFileManager::kFileName,
    CFileIndexFileManager::kFileName,
    CFileVersionIndexFileManager::kFileName,
    CLabelIndexFileManager::kFileName,
    CVersionControlIndexManager::kFileName,
    CBranchDataIndexFileManager::kFileName,
    CMergeDataIndexFileManager::kFileName,
    CRenameDataIndexFileManager::kFileName,
    CMoveDataIndexFileManager::kFileName,
    CUnbasedDataIndexFileManager::kFileName,
    CCoreDBAccumulationDataIndexFileManager::kFileName,
    CCoreDBAccumulationDataManager::kDataFileName,
    CCoreDBChangeSetDataManager::kDataFileName,
    CCoreDBChangeSetCategoryIndexFileManager::kFileName,
    CCoreDBChangeSetIndexFileManager::kFileName,
    CCoreDBChangeSetActivityIndexFileManager::kFileName,
    CCoreDBChangeSetActivityEntityIndexFileManager::kFileName,
    CCoreDBChangeSetAssociationIndexFileManager::kFileName,
    CTextDataIndexFileManager::kFileName,
    CCoreDBTextDataManager::kDataFileName,
};

// The test subtracts instead of adding, so it cannot wrap itself. With a at the maximum minus 5
// and b at 10, 10 is greater than 5 and the result is the maximum instead of 4.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

CCoreDBFileManager::CCoreDBFileManager() = default;

// The stores go first, then the base class closes the data file. The qualified call bypasses this
// class's own Close, so its flush and the update of m_closedDurably are not part of destruction;
// call Close beforehand when durability matters.
CCoreDBFileManager::~CCoreDBFileManager() {
  DeleteStores();
  CCoreDBMultipleEntityFileManager::Close();
}

// --- owner ---------------------------------------------------------------------------------

void CCoreDBFileManager::SetOwner(CCoreDBIndexOwner* owner) {
  // Each cast gives null when the owner is not of that type. With m_database null, the getters
  // below answer kNoneId and the setters answer false, so the manager can also work under an owner
  // that is no full database.
  m_database = dynamic_cast<CCoreDBDataManager*>(owner);
  m_versionController.SetDatabase(dynamic_cast<CCoreDBVersionDataOwner*>(owner));
  CCoreDBMultipleEntityFileManager::SetOwner(owner);
}

int64_t CCoreDBFileManager::GetRequestingUserId() const {
  return m_database == nullptr ? kNoneId : m_database->GetRequestingUser();
}

int64_t CCoreDBFileManager::GetSelectedChangeSetId() const {
  return m_database == nullptr ? kNoneId : m_database->GetSelectedChangeSet();
}

int64_t CCoreDBFileManager::GetCurrentActivityId() const {
  return m_database == nullptr ? kNoneId : m_database->GetCurrentActivity();
}

// False means only that there is no database to hold the activity; the id itself is not checked.
bool CCoreDBFileManager::SetCurrentActivityId(int64_t activityId) {
  if (m_database == nullptr) {
    return false;
  }
  m_database->SetCurrentActivity(activityId);
  return true;
}

bool CCoreDBFileManager::HasSelectedChangeSet() const {
  return m_database != nullptr && m_database->GetSelectedChangeSet() != kNoneId;
}

bool CCoreDBFileManager::AddToDatabaseTotals(uint64_t firstSize, uint64_t secondSize) {
  if (m_database == nullptr) {
    return false;
  }
  // Each total stops at the largest 64-bit value instead of wrapping to a small one. Only the
  // database's copy in memory changes here; it needs a later header write to reach the file.
  m_database->SetSizeTotals(SaturatingAdd(m_database->GetFirstSizeTotal(), firstSize),
                            SaturatingAdd(m_database->GetSecondSizeTotal(), secondSize));
  return true;
}

bool CCoreDBFileManager::SubtractFromDatabaseTotals(uint64_t firstSize, uint64_t secondSize) {
  if (m_database == nullptr) {
    return false;
  }
  const uint64_t first = m_database->GetFirstSizeTotal();
  const uint64_t second = m_database->GetSecondSizeTotal();
  // The two totals are clamped separately at 0, as unsigned subtraction would wrap: taking 150
  // from a total of 100 gives 0, while the other total is still reduced normally.
  m_database->SetSizeTotals(firstSize > first ? 0 : first - firstSize, secondSize > second ? 0 : second - secondSize);
  return true;
}

bool CCoreDBFileManager::NotifyProjectCopied(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                                             int64_t newProjectId) {
  (void)parameters;
  (void)sourceProjectId;
  (void)newProjectId;
  return false;
}

// --- stores ------------------------------------------------------------------------------------

std::array<CCoreDBIndexFileManager*, 10> CCoreDBFileManager::GetEntityIndexes() const {
  // These are the indexes whose records live in this manager's own data file. Entries are null
  // until MakeStores has run, so callers test each one or call HasAllStores first.
  return {m_projects.get(), m_files.get(),    m_fileVersions.get(), m_labels.get(), m_versionDataFiles.get(),
          m_branches.get(), m_merges.get(),   m_renames.get(),      m_moves.get(),  m_unbased.get()};
}

// The ten entity indexes come first, then the three stores with data files of their own. Creating,
// opening, closing and saving headers all walk this list, so a new store has to be added here to
// take part in them.
std::array<CCoreDBIndexFileManager*, 13> CCoreDBFileManager::GetStoresInCreationOrder() const {
  return {m_projects.get(), m_files.get(),   m_fileVersions.get(), m_labels.get(),       m_versionDataFiles.get(),
          m_branches.get(), m_merges.get(),  m_renames.get(),      m_moves.get(),        m_unbased.get(),
          m_accumulation.get(), m_changeSets.get(), m_texts.get()};
}

// Any earlier set is destroyed first. The new objects have no owner yet and no open files;
// CreateStores and OpenStores set the owner before they touch a file.
void CCoreDBFileManager::MakeStores() {
  DeleteStores();
  m_projects = std::make_unique<CProjectIndexFileManager>();
  m_files = std::make_unique<CFileIndexFileManager>();
  m_fileVersions = std::make_unique<CFileVersionIndexFileManager>();
  m_labels = std::make_unique<CLabelIndexFileManager>();
  m_versionDataFiles = std::make_unique<CVersionControlIndexManager>();
  m_branches = std::make_unique<CBranchDataIndexFileManager>();
  m_merges = std::make_unique<CMergeDataIndexFileManager>();
  m_renames = std::make_unique<CRenameDataIndexFileManager>();
  m_moves = std::make_unique<CMoveDataIndexFileManager>();
  m_unbased = std::make_unique<CUnbasedDataIndexFileManager>();
  m_accumulation = std::make_unique<CCoreDBAccumulationDataManager>();
  m_changeSets = std::make_unique<CCoreDBChangeSetDataManager>();
  m_texts = std::make_unique<CCoreDBTextDataManager>();
  // The text store is given the window settings kept from SetReadWindows, which may have been
  // called before this store existed.
  m_texts->SetReadWindows(m_readWindowBytes, m_readWindowCount);
  // The change-set store receives a plain pointer, so the text store must be made before this line
  // and outlive the change-set store.
  m_changeSets->SetTextStore(m_texts.get());
}

void CCoreDBFileManager::SetReadWindows(int64_t windowBytes, int32_t windowCount) {
  // Windows need both a positive size and a positive count. If either is missing, both are stored
  // as 0: a call with 4096 and 0 turns them off and does not leave half a setting behind.
  const bool on = windowBytes > 0 && windowCount > 0;
  m_readWindowBytes = on ? windowBytes : 0;
  m_readWindowCount = on ? windowCount : 0;
  CCoreDBMultipleEntityFileManager::SetReadWindows(m_readWindowBytes, m_readWindowCount);
  m_versionController.SetReadWindows(m_readWindowBytes, m_readWindowCount);
  // Without a text store the values simply wait in the two fields until MakeStores passes them on.
  if (m_texts != nullptr) {
    m_texts->SetReadWindows(m_readWindowBytes, m_readWindowCount);
  }
}

bool CCoreDBFileManager::Create() {
  // Notes which store files do not exist before the attempt. A failed create may remove only
  // these, so that files which were already there survive it.
  std::vector<std::string> absent;
  for (const char* name : kStoreFileNames) {
    std::string path = StoragePathText(PathInDatabaseFolder(GetOwner(), CCoreString(name)));
    // An empty path is left out, as there would be nothing to test or remove later.
    if (!path.empty() && !PlatformFileExists(path)) {
      absent.push_back(std::move(path));
    }
  }
  if (CCoreDBMultipleEntityFileManager::Create()) {
    // The new files' folder entries still have to reach the disk; the next FlushToDisk sees this
    // flag and flushes the folders.
    m_foldersUnflushed = true;
    return true;
  }
  // The store objects go before their files are removed, so no store is left working on a file
  // that is about to disappear.
  DeleteStores();
  for (const std::string& path : absent) {
    if (PlatformFileExists(path)) {
      (void)PlatformRemoveFile(path);
    }
  }
  return false;
}

bool CCoreDBFileManager::CreateStores() {
  MakeStores();
  CCoreDBRepositoryOwner* owner = GetRepositoryOwner();
  bool created = true;
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    store->SetOwner(GetOwner());
    // The change-set file's create stamps the owner's creation time; the
    // database keeps the time its repository was made.
    const QVFileTime creationTime = owner == nullptr ? 0 : owner->GetCreationTime();
    // Create stands on the left of the && so that it runs for each store even after an earlier one
    // failed. The result is true only if all of them succeeded.
    created = store->Create() && created;
    if (owner != nullptr) {
      owner->SetCreationTime(creationTime);
    }
  }
  return created;
}

bool CCoreDBFileManager::OpenOrCreateStore(CCoreDBIndexFileManager* store) {
  store->SetOwner(GetOwner());
  const CCoreString& path = store->GetFilePath();
  // With no path there is nothing to test for existence, so the store is refused before it could
  // be created or opened.
  if (path.IsEmpty()) {
    return false;
  }
  // Only a missing file is made anew: one that exists and is refused keeps
  // what it holds, and the open fails.
  if (!PlatformFileExists(StoragePathText(path))) {
    if (store->Create()) {
      return true;
    }
    // The file was absent and could not be made either, so the fault reported is the missing file,
    // with its path for the message.
    ReportOpenFailure(CoreDBOpenFault::kMissing, path);
    return false;
  }
  return store->Open();
}

bool CCoreDBFileManager::OpenStores() {
  MakeStores();
  bool opened = true;
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    // The call comes before && opened, so the remaining stores are still tried after a failure.
    // Stores that did open stay open when this method returns false.
    opened = OpenOrCreateStore(store) && opened;
  }
  if (!opened) {
    return false;
  }
  // This has to wait for the stores, since it reads the version data file index. Its result is
  // dropped because it is also false when there are no entries to register, as in a database
  // without version data files, and that must still open.
  LoadVersionDataFileEntries();
  return true;
}

bool CCoreDBFileManager::CloseStores() {
  // True means that at least one store reported closing, not that all of them did.
  bool closed = false;
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    if (store != nullptr && store->Close()) {
      closed = true;
    }
  }
  // The version controller's entries were loaded from the index just closed. They are dropped
  // here, and OpenStores loads them again.
  m_versionController.DeleteAllEntries();
  return closed;
}

bool CCoreDBFileManager::DeleteStores() {
  bool existed = false;
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    // Looks at the pointers before any is reset, so the result tells whether there was anything to
    // delete.
    existed = existed || store != nullptr;
  }
  // The change-set store borrows the text store.
  m_changeSets.reset();
  // Must stay after the reset of the change-set store, which would otherwise hold a dangling
  // pointer to the texts while it is destroyed.
  m_texts.reset();
  m_projects.reset();
  m_files.reset();
  m_fileVersions.reset();
  m_labels.reset();
  m_versionDataFiles.reset();
  m_branches.reset();
  m_merges.reset();
  m_renames.reset();
  m_unbased.reset();
  m_accumulation.reset();
  m_moves.reset();
  return existed;
}

// Passes a changed owner on to the stores that exist; missing ones get theirs when they are
// created or opened.
void CCoreDBFileManager::SetOwnerOfStores() {
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    if (store != nullptr) {
      store->SetOwner(GetOwner());
    }
  }
}

// Callers use this as a guard before they dereference the store pointers without further tests.
bool CCoreDBFileManager::HasAllStores() {
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    if (store == nullptr) {
      return false;
    }
  }
  return true;
}

bool CCoreDBFileManager::SaveHeader() {
  // A missing store makes the result false from the start, but the headers that can be saved are
  // still saved.
  bool saved = HasAllStores();
  // While the repository still awaits conversion its header is left alone, so that a file in the
  // older layout does not get a header in the new one.
  if (IsDataFileOpen() && !NeedsRepositoryConversion()) {
    saved = WriteRepositoryHeader(nullptr, 1, 6) && saved;
  }
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    if (store != nullptr) {
      // SaveHeader comes before && saved, so one failure does not keep the later stores from
      // saving theirs.
      saved = store->SaveHeader() && saved;
    }
  }
  return saved;
}

bool CCoreDBFileManager::FlushToDisk(bool everyStore) {
  if (!IsDataFileOpen()) {
    return false;
  }
  // The flag is left over from a Close whose flush failed. It widens this flush to all stores even
  // if the caller asked for less.
  const bool every = everyStore || m_flushEveryStore;
  // Needed once after a create. If it fails nothing else is flushed, and m_foldersUnflushed stays
  // set so that the next call tries again.
  if (m_foldersUnflushed && !FlushDatabaseFolders()) {
    return false;
  }
  // Version contents go before the records and indexes that refer to them, following the same rule
  // as the data file and its indexes below.
  if (!m_versionController.FlushFilesToDisk(every)) {
    return false;
  }
  // The casts give the three store types one common pointer type for the list; a null pointer
  // stays null and is skipped in the loop.
  for (CCoreDBIndexFileManager* store : {static_cast<CCoreDBIndexFileManager*>(m_texts.get()),
                                         static_cast<CCoreDBIndexFileManager*>(m_changeSets.get()),
                                         static_cast<CCoreDBIndexFileManager*>(m_accumulation.get())}) {
    if (store != nullptr && !store->FlushToDisk(every)) {
      return false;
    }
  }
  // The records (and the header's id counter) before the indexes that
  // point at them: a power loss between the two leaves records no index
  // reaches, never an entry past the durable end or an id taken twice.
  // The totals in the header change without a write of their own.
  if (!FlushDataFileToDisk(every, true)) {
    return false;
  }
  for (CCoreDBIndexFileManager* index : GetEntityIndexes()) {
    if (index != nullptr && !index->FlushToDisk(every)) {
      return false;
    }
  }
  // Cleared only when all the steps above have succeeded. An early return leaves it as it was, so
  // a wider flush that is still owed is not forgotten.
  m_flushEveryStore = false;
  return true;
}

bool CCoreDBFileManager::FlushDatabaseFolders() {
  // A new database's files are found after a power failure only once the
  // entries for them, and for its folders, are on the disk too.
  const CCoreString folder = GetOwner() == nullptr ? CCoreString() : GetOwner()->GetDatabaseFolder();
  // Without a folder there is nothing to flush, and the false result makes FlushToDisk fail
  // instead of claiming that the new files are durable.
  if (folder.IsEmpty()) {
    return false;
  }
  CCoreString parent = GetParentFolder(folder);
  // A relative folder name such as "data" has no parent part; its entry lies in the current
  // directory, so "." is flushed in its place.
  if (parent.IsEmpty()) {
    parent = ".";
  }
  for (const CCoreString& path : {ReplaceFileNameInPath(folder, CCoreString(CCoreDBDataManager::kVersionDataFolderName)), folder, parent}) {
    if (PlatformFlushFolder(StoragePathText(path)) != PlatformFileResult::kOk) {
      return false;
    }
  }
  // Set only after all three folders were flushed. A failure part of the way through repeats all
  // of them next time.
  m_foldersUnflushed = false;
  return true;
}

bool CCoreDBFileManager::Close() {
  // With no open data file there is nothing to lose, which counts as durable. Otherwise the flush
  // decides, and it must run before the base class closes the file.
  m_closedDurably = !IsDataFileOpen() || FlushToDisk(false);
  // A failed flush is remembered across the close, so that the next FlushToDisk covers all the
  // stores. A flag already set is kept.
  m_flushEveryStore = m_flushEveryStore || !m_closedDurably;
  // The file is closed even when the flush failed. The return value therefore says nothing about
  // durability; m_closedDurably holds that.
  return CCoreDBMultipleEntityFileManager::Close();
}

bool CCoreDBFileManager::ApplyHeader(const CCoreDBRepositoryHeader& header) {
  // Stands before the null test because the version controller needs the next file number even
  // when no database is attached.
  m_versionController.SetNextFileNumber(header.nextVersionDataFileNumber);
  if (m_database == nullptr) {
    return true;
  }
  m_database->SetDatabaseId(header.databaseId);
  m_database->SetStoredFormatVersion(header.major, header.minor);
  m_database->SetDatabaseName(header.name);
  m_database->SetDatabaseDescription(header.description);
  m_database->SetNextEntityId(header.nextEntityId);
  m_database->SetCreationTime(header.creationTime);
  m_database->SetSizeTotals(header.firstSizeTotal, header.secondSizeTotal);
  // An empty name or description in the header does not overwrite the published one, whereas the
  // plain name and description set above take the header's value even when it is empty.
  if (!header.name.IsEmpty()) {
    m_database->SetPublishedName(header.name);
  }
  if (!header.description.IsEmpty()) {
    m_database->SetPublishedDescription(header.description);
  }
  return true;
}

// CompactDataFile calls this after the base class has compacted the entity data and before the
// accumulation, text and change-set stores are compacted.
bool CCoreDBFileManager::BeforeCompaction() { return CleanUpProjectVersionData(); }

// --- deleted data and compaction ---------------------------------------------------------------

bool CCoreDBFileManager::HasDeletedRecords() {
  // Guards the unchecked pointers below. An incomplete set of stores is reported as having no
  // deleted records.
  if (!HasAllStores()) {
    return false;
  }
  for (CCoreDBIndexFileManager* index : GetEntityIndexes()) {
    // The first hit ends the search, which makes this cheaper than comparing CountDeletedRecords
    // with 0.
    if (index->HasDeletedRecords()) {
      return true;
    }
  }
  return m_changeSets->HasDeletedRecords() || m_texts->HasDeletedRecords();
}

// Applies one measure to the texts, the ten entity indexes and the five indexes inside the
// change-set store, and adds up the results. The accumulation store is left out, so both counts
// built on this cover the same set and can be compared with each other.
template <typename Measure>
int64_t CCoreDBFileManager::SumOverCountedStores(Measure measure) {
  if (!HasAllStores()) {
    return 0;
  }
  int64_t sum = measure(*m_texts);
  for (CCoreDBIndexFileManager* index : GetEntityIndexes()) {
    sum += measure(*index);
  }
  for (CCoreDBIndexFileManager* index :
       {static_cast<CCoreDBIndexFileManager*>(m_changeSets->GetCategoryIndex()),
        static_cast<CCoreDBIndexFileManager*>(m_changeSets->GetChangeSetIndex()),
        static_cast<CCoreDBIndexFileManager*>(m_changeSets->GetActivityIndex()),
        static_cast<CCoreDBIndexFileManager*>(m_changeSets->GetActivityEntityIndex()),
        static_cast<CCoreDBIndexFileManager*>(m_changeSets->GetAssociationIndex())}) {
    // The change-set store may lack one of its indexes even though the store itself exists, so
    // these are tested one by one.
    if (index != nullptr) {
      sum += measure(*index);
    }
  }
  return sum;
}

int64_t CCoreDBFileManager::CountDeletedRecords() {
  return SumOverCountedStores([](CCoreDBIndexFileManager& index) { return index.CountDeletedRecords(); });
}

int64_t CCoreDBFileManager::CountAllEntries() {
  return SumOverCountedStores([](CCoreDBIndexFileManager& index) { return index.GetCount(); });
}

int64_t CCoreDBFileManager::GetHighestIdOfStores() {
  // kNoneId is the starting value and also the answer when no store holds a higher id.
  int64_t highest = kNoneId;
  // Every store that takes ids from the counter counts, so the counter
  // never falls back onto an id still in use.
  for (CCoreDBIndexFileManager* store : GetStoresInCreationOrder()) {
    if (store == nullptr) {
      continue;
    }
    // The change-set store holds several indexes, so it is asked for the highest id over all of
    // them and not through the call the other stores use.
    const int64_t id = store == m_changeSets.get() ? m_changeSets->GetHighestIdOfStores() : store->GetHighestId();
    if (id > highest) {
      highest = id;
    }
  }
  return highest;
}

int32_t CCoreDBFileManager::CountCompactionWork() {
  // Estimates the work as the number of projects, labels, files and file versions. Projects and
  // files flagged as deleted are not counted, though their records may still be in the file.
  const int64_t work = CountLiveProjects() + CountLabels() + CountLiveFiles() + CountFileVersions();
  // The sum is 64 bits wide but the result only 32, so it is capped: 3,000,000,000 items give
  // 2,147,483,647 instead of a negative number.
  return work > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(work);
}

bool CCoreDBFileManager::CompactDataFile(CCoreDBProgressReporter* progress, CoreDBCompactionStart start) {
  // The steps below run whatever this one returns. The final result is true if at least one step
  // did some work, so false does not tell failure from nothing to do.
  bool worked = CCoreDBMultipleEntityFileManager::CompactDataFile(progress, start);
  if (BeforeCompaction()) {
    worked = true;
  }
  // The pointers are read afresh from the members at each step, because a compaction can replace
  // the store objects; do not keep one in a local variable across these calls.
  if (m_accumulation != nullptr && m_accumulation->Compact(progress)) {
    worked = true;
  }
  if (m_texts != nullptr && m_texts->Compact(progress)) {
    worked = true;
  }
  // A swap above opens every store anew, so start holds for this one too.
  if (m_changeSets != nullptr && m_changeSets->CompactDataFile(progress, start)) {
    worked = true;
  }
  return worked;
}

bool CCoreDBFileManager::CopyLiveData(CCoreDBStoreCompaction* target) {
  if (target == nullptr || !HasAllStores()) {
    return false;
  }
  // One buffer with the size of a project record serves all ten copies. A record type that grows
  // beyond that size needs a larger buffer here.
  std::array<uint8_t, CCoreDBProjectRecord::kSize> buffer{};
  const auto copy = [&](CCoreDBIndexFileManager* index, size_t size, int32_t kind) {
    return CopyLiveRecords(target, index, buffer, static_cast<int32_t>(size), kind);
  };
  // The chain stops at the first type that fails, leaving the target incomplete; the caller must
  // not use it after a false result. The size and kind in each line have to belong to the same
  // record type as the index.
  return copy(m_projects.get(), CCoreDBProjectRecord::kSize, CCoreDBProjectRecord::kKind) &&
         copy(m_files.get(), CCoreDBFileRecord::kSize, CCoreDBFileRecord::kKind) &&
         copy(m_fileVersions.get(), CCoreDBFileVersionRecord::kSize, CCoreDBFileVersionRecord::kKind) &&
         copy(m_labels.get(), CCoreDBLabelRecord::kSize, CCoreDBLabelRecord::kKind) &&
         copy(m_versionDataFiles.get(), CCoreDBVersionDataFileRecord::kSize, CCoreDBVersionDataFileRecord::kKind) &&
         copy(m_branches.get(), CCoreDBBranchRecord::kSize, CCoreDBBranchRecord::kKind) &&
         copy(m_merges.get(), CCoreDBMergeRecord::kSize, CCoreDBMergeRecord::kKind) &&
         copy(m_renames.get(), CCoreDBRenameRecord::kSize, CCoreDBRenameRecord::kKind) &&
         copy(m_moves.get(), CCoreDBMoveRecord::kSize, CCoreDBMoveRecord::kKind) &&
         copy(m_unbased.get(), CCoreDBUnbasedRecord::kSize, CCoreDBUnbasedRecord::kKind);
}

bool CCoreDBFileManager::GetDataReferenceChain(int64_t projectId, CCoreList& values) const {
  return m_projects != nullptr && m_projects->GetDataReferenceChain(projectId, values);
}

// --- record family -------------------------------------------------------------------------------

template <typename Record>
bool CCoreDBFileManager::AddEntityRecord(CCoreDBIndexFileManager* index, Record* record, int64_t parentId,
                                         int64_t* position) {
  int64_t appendedAt = 0;
  // The record is appended before it is indexed. If the index step then fails, the data file holds
  // a record that no entry reaches, which is harmless compared with an entry that points at
  // nothing.
  if (index == nullptr || !AppendNewRecord(*this, record, &appendedAt)) {
    return false;
  }
  // Filled in before the index step, so a caller can find a position here even when the method
  // returns false; only the return value tells whether the record can be found by id.
  if (position != nullptr) {
    *position = appendedAt;
  }
  return index->AddRecord(record->id, parentId, appendedAt);
}

template <typename Record>
bool CCoreDBFileManager::ReadRecordById(const CCoreDBIndexFileManager* index, int64_t id, Record* record,
                                        bool allowDeleted) {
  *record = Record();
  // The output was already reset to an empty record above, so a caller that ignores the false
  // result does not see data from an earlier read.
  if (index == nullptr || id == kNoneId) {
    return false;
  }
  const CCoreDBIndexRecord* entry = index->FindRecord(id);
  // Deletion is checked in the index entry. Lookups of history records, such as versions, renames
  // and moves, allow deleted entries, while GetFile does not.
  if (entry == nullptr || (!allowDeleted && index->IsDeleted(entry))) {
    return false;
  }
  // A record that holds another id than its entry is not the one asked for.
  if (!ReadEntityRecordAt(*this, entry->dataReference, record) || record->id != id) {
    *record = Record();
    return false;
  }
  return true;
}

// Rewrites a record in place at the position its index entry gives; neither the entry nor the
// position changes. A deleted entry is accepted too, unlike in a read with allowDeleted false.
template <typename Record>
bool CCoreDBFileManager::WriteRecordById(const CCoreDBIndexFileManager* index, int64_t id, const Record& record) {
  if (index == nullptr || id == kNoneId) {
    return false;
  }
  const CCoreDBIndexRecord* entry = index->FindRecord(id);
  // An unknown id is refused and not added; new records have to go through AddEntityRecord or
  // AppendNewRecord.
  if (entry == nullptr) {
    return false;
  }
  // The head written is that of the entry's id, whatever the caller's copy holds.
  Record stored = record;
  stored.id = id;
  return WriteEntityRecordAt(*this, entry->dataReference, stored);
}

// The methods that take a position skip the index, so they check neither the deletion mark nor
// whether the record holds an expected id. Use them with a position just taken from an index entry
// or an append.
bool CCoreDBFileManager::ReadProjectRecordAt(CCoreDBProjectRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteProjectRecordAt(const CCoreDBProjectRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteProjectRecord(int64_t projectId, const CCoreDBProjectRecord& record) {
  return WriteRecordById(m_projects.get(), projectId, record);
}

bool CCoreDBFileManager::ReadFileRecordAt(CCoreDBFileRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::GetFile(int64_t fileId, CCoreDBFileRecord* record) {
  // A file whose index entry is deleted is not found. A file that is only flagged as deleted in
  // its record is still returned, so callers have to look at deletedFlag themselves.
  return ReadRecordById(m_files.get(), fileId, record, false);
}
bool CCoreDBFileManager::WriteFileRecordAt(const CCoreDBFileRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteFileRecord(int64_t fileId, const CCoreDBFileRecord& record) {
  return WriteRecordById(m_files.get(), fileId, record);
}

// A takenId other than kNoneId is used as the version's id and the counter is left alone; this
// lets a caller know the id before the record is written.
bool CCoreDBFileManager::AddFileVersionRecord(CCoreDBFileVersionRecord* record, int64_t* position, int64_t takenId) {
  *position = kNoneId;
  // The caller adds the index entry once the version's contents are stored.
  return m_fileVersions != nullptr && AppendNewRecord(*this, record, position, takenId);
}
bool CCoreDBFileManager::ReadFileVersionRecordAt(CCoreDBFileVersionRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::ReadFileVersionRecord(int64_t versionId, CCoreDBFileVersionRecord* record) {
  // Deleted versions can be read as well, so true does not mean that the version is still live.
  return ReadRecordById(m_fileVersions.get(), versionId, record, true);
}
bool CCoreDBFileManager::WriteFileVersionRecordAt(const CCoreDBFileVersionRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}

bool CCoreDBFileManager::AddLabelRecord(CCoreDBLabelRecord* record, int64_t parentId) {
  // The parent is not tested here, unlike for branches, merges, renames, moves and unbased
  // records, where kNoneId is refused.
  return AddEntityRecord(m_labels.get(), record, parentId, nullptr);
}
bool CCoreDBFileManager::ReadLabelRecordAt(CCoreDBLabelRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteLabelRecordAt(const CCoreDBLabelRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteLabelRecord(int64_t labelId, const CCoreDBLabelRecord& record) {
  return WriteRecordById(m_labels.get(), labelId, record);
}

bool CCoreDBFileManager::ReadVersionDataFileRecordAt(CCoreDBVersionDataFileRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}

bool CCoreDBFileManager::AddBranchRecord(CCoreDBBranchRecord* record, int64_t projectId) {
  // The project is tested first, so a call without one neither appends a record nor takes an id.
  return projectId != kNoneId && AddEntityRecord(m_branches.get(), record, projectId, nullptr);
}
bool CCoreDBFileManager::ReadBranchRecordAt(CCoreDBBranchRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::ReadBranchRecord(int64_t branchId, CCoreDBBranchRecord* record) {
  return ReadRecordById(m_branches.get(), branchId, record, true);
}
bool CCoreDBFileManager::WriteBranchRecordAt(const CCoreDBBranchRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteBranchRecord(int64_t branchId, const CCoreDBBranchRecord& record) {
  return WriteRecordById(m_branches.get(), branchId, record);
}

bool CCoreDBFileManager::AddMergeRecord(CCoreDBMergeRecord* record, int64_t projectId) {
  return projectId != kNoneId && AddEntityRecord(m_merges.get(), record, projectId, nullptr);
}
bool CCoreDBFileManager::ReadMergeRecordAt(CCoreDBMergeRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteMergeRecordAt(const CCoreDBMergeRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteMergeRecord(int64_t mergeId, const CCoreDBMergeRecord& record) {
  return WriteRecordById(m_merges.get(), mergeId, record);
}

int64_t CCoreDBFileManager::AddRenameRecord(CCoreDBRenameRecord* record, int64_t entityId) {
  // The && binds tighter than the ?:, so the id is returned only if the entity is given and both
  // the append and the index step worked; otherwise the result is kNoneId.
  return entityId != kNoneId && AddEntityRecord(m_renames.get(), record, entityId, nullptr) ? record->id : kNoneId;
}
bool CCoreDBFileManager::ReadRenameRecordAt(CCoreDBRenameRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::ReadRenameRecord(int64_t renameId, CCoreDBRenameRecord* record) {
  return ReadRecordById(m_renames.get(), renameId, record, true);
}
bool CCoreDBFileManager::WriteRenameRecordAt(const CCoreDBRenameRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}

int64_t CCoreDBFileManager::AddUnbasedRecord(CCoreDBUnbasedRecord* record, int64_t entityId) {
  // Follows the same pattern as AddRenameRecord: the id on full success, kNoneId if the entity is
  // missing or either step failed.
  return entityId != kNoneId && AddEntityRecord(m_unbased.get(), record, entityId, nullptr) ? record->id : kNoneId;
}
bool CCoreDBFileManager::ReadUnbasedRecordAt(CCoreDBUnbasedRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::ReadUnbasedRecord(int64_t unbasedId, CCoreDBUnbasedRecord* record) {
  return ReadRecordById(m_unbased.get(), unbasedId, record, true);
}
bool CCoreDBFileManager::WriteUnbasedRecordAt(const CCoreDBUnbasedRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteUnbasedRecord(int64_t unbasedId, const CCoreDBUnbasedRecord& record) {
  return WriteRecordById(m_unbased.get(), unbasedId, record);
}
bool CCoreDBFileManager::WriteUnbasedRecordOwnId(const CCoreDBUnbasedRecord& record) {
  // The record's own id selects the index entry, so a record that was never stored and still holds
  // kNoneId is refused by WriteRecordById.
  return WriteUnbasedRecord(record.id, record);
}

int64_t CCoreDBFileManager::AddMoveRecord(CCoreDBMoveRecord* record, int64_t entityId) {
  return entityId != kNoneId && AddEntityRecord(m_moves.get(), record, entityId, nullptr) ? record->id : kNoneId;
}
bool CCoreDBFileManager::ReadMoveRecordAt(CCoreDBMoveRecord* record, int64_t position) {
  return ReadEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::ReadMoveRecord(int64_t moveId, CCoreDBMoveRecord* record) {
  return ReadRecordById(m_moves.get(), moveId, record, true);
}
bool CCoreDBFileManager::WriteMoveRecordAt(const CCoreDBMoveRecord& record, int64_t position) {
  return WriteEntityRecordAt(*this, position, record);
}
bool CCoreDBFileManager::WriteMoveRecord(int64_t moveId, const CCoreDBMoveRecord& record) {
  return WriteRecordById(m_moves.get(), moveId, record);
}

int64_t CCoreDBFileManager::GetFileParentId(int64_t fileId) const {
  // The parent is kept in the index entry, so no record is read from the data file. FindRecord can
  // also return a deleted entry, and its parent is then returned all the same.
  const CCoreDBIndexRecord* entry = m_files == nullptr ? nullptr : m_files->FindRecord(fileId);
  return entry == nullptr ? kNoneId : entry->parentId;
}

int64_t CCoreDBFileManager::GetProjectParentId(int64_t projectId) const {
  const CCoreDBIndexRecord* entry = m_projects == nullptr ? nullptr : m_projects->FindRecord(projectId);
  return entry == nullptr ? kNoneId : entry->parentId;
}

int64_t CCoreDBFileManager::GetMergeParentId(int64_t mergeId) const {
  const CCoreDBIndexRecord* entry = m_merges == nullptr ? nullptr : m_merges->FindRecord(mergeId);
  return entry == nullptr ? kNoneId : entry->parentId;
}

int64_t CCoreDBFileManager::GetFileRecordPosition(int64_t fileId) const {
  const CCoreDBIndexRecord* entry = m_files == nullptr ? nullptr : m_files->FindRecord(fileId);
  // kNoneId means that there is no entry. Test for it before using the result as a position in the
  // data file.
  return entry == nullptr ? kNoneId : entry->dataReference;
}

// --- version data files ------------------------------------------------------------------------------

bool CCoreDBFileManager::AddVersionDataFileRecord(CCoreDBVersionControllerEntry& entry) {
  CCoreDBVersionDataFileRecord record;
  record.fileNumber = entry.GetFileNumber();
  int64_t position = 0;
  // These records have no parent and are indexed under kNoneId, which is also the parent
  // LoadVersionDataFileEntries asks for when it lists them. Both places must use the same value.
  if (!AddEntityRecord(m_versionDataFiles.get(), &record, kNoneId, &position)) {
    // Clears the entry so that it does not seem to have a record; RemoveVersionDataFileRecord
    // refuses an entry with this id.
    entry.SetEntityId(kNoneId);
    entry.SetDataReference(0);
    return false;
  }
  entry.SetEntityId(record.id);
  entry.SetDataReference(position);
  return true;
}

bool CCoreDBFileManager::RemoveVersionDataFileRecord(const CCoreDBVersionControllerEntry& entry) {
  return m_versionDataFiles != nullptr && entry.GetEntityId() != kNoneId &&
         m_versionDataFiles->MarkDeleted(entry.GetEntityId());
}

std::unique_ptr<CCoreDBVersionControllerEntry> CCoreDBFileManager::LoadVersionDataFileEntry(int64_t position) {
  CCoreDBVersionDataFileRecord record;
  if (!ReadVersionDataFileRecordAt(&record, position)) {
    return nullptr;
  }
  // The file number and id come from the record, but the position comes from the caller, since the
  // record does not store where it lies. The caller owns the new entry; a null result means the
  // record was unreadable.
  auto entry = std::make_unique<CCoreDBVersionControllerEntry>(record.fileNumber);
  entry->SetEntityId(record.id);
  entry->SetDataReference(position);
  return entry;
}

bool CCoreDBFileManager::LoadVersionDataFileEntries() {
  if (m_versionDataFiles == nullptr) {
    return false;
  }
  CCoreList entries;
  m_versionDataFiles->GetLiveChildren(kNoneId, entries);
  bool registered = false;
  bool loaded = true;
  for (void* payload = entries.IterFirst(); payload != nullptr; payload = entries.IterNext()) {
    const auto* indexRecord = static_cast<const CCoreDBIndexRecord*>(payload);
    std::unique_ptr<CCoreDBVersionControllerEntry> entry = LoadVersionDataFileEntry(indexRecord->dataReference);
    // The first unreadable record ends the loading. Entries attached before it stay registered
    // with the version controller.
    if (entry == nullptr) {
      loaded = false;
      break;
    }
    // Ownership passes to the version controller here, so entry must not be used after this call.
    if (m_versionController.AttachEntry(std::move(entry))) {
      registered = true;
    }
  }
  entries.IterEnd();
  // True needs both a complete walk and at least one entry accepted, so an empty index gives false
  // although nothing went wrong.
  return loaded && registered;
}

bool CCoreDBFileManager::VersionDataFileExists(int32_t fileNumber) const {
  return m_versionController.FileExists(fileNumber);
}

bool CCoreDBFileManager::ReadVersionContents(int32_t fileNumber, int32_t contentEntryIndex, void* buffer,
                                             int32_t* length) {
  return m_versionController.ReadContents(fileNumber, contentEntryIndex, buffer, length);
}

bool CCoreDBFileManager::DeleteVersionDataFile(int32_t fileNumber) {
  // Both the controller's database and a known entry are required before anything is deleted, so
  // an unregistered file number has no effect.
  if (m_versionController.GetDatabase() == nullptr || m_versionController.FindEntry(fileNumber) == nullptr) {
    return false;
  }
  return m_versionController.DeleteEntry(fileNumber);
}

// --- counts ------------------------------------------------------------------------------------------------

template <typename Record, typename Accept>
int64_t CCoreDBFileManager::CountRecords(CCoreDBIndexFileManager* index, Accept accept) {
  // Needed where the answer depends on a field of the record, which the index does not hold. Each
  // live entry costs a read, so this is slower than CountLiveRecords.
  int64_t count = 0;
  ForEachLiveRecord<Record>(*this, index, [&](const Record& record, int64_t) {
    if (accept(record)) {
      ++count;
    }
  });
  return count;
}

int64_t CCoreDBFileManager::CountLiveProjects() {
  // Deletion exists on two levels. Entries deleted in the index are not visited at all, and
  // records that are still indexed but carry deletedFlag are filtered out here.
  return CountRecords<CCoreDBProjectRecord>(m_projects.get(),
                                            [](const CCoreDBProjectRecord& record) { return record.deletedFlag == 0; });
}

int64_t CCoreDBFileManager::CountLiveFiles() {
  return CountRecords<CCoreDBFileRecord>(m_files.get(),
                                         [](const CCoreDBFileRecord& record) { return record.deletedFlag == 0; });
}

int64_t CCoreDBFileManager::CountCheckedOutFiles() {
  // Looks at the check-out flag alone, so a file that is checked out and also flagged as deleted
  // is counted.
  return CountRecords<CCoreDBFileRecord>(m_files.get(),
                                         [](const CCoreDBFileRecord& record) { return record.checkedOutFlag != 0; });
}

// This count and those below it are taken from the index without looking at a record field, so
// they include entries whose record turns out to be unreadable.
int64_t CCoreDBFileManager::CountFileVersions() { return CountLiveRecords(m_fileVersions.get()); }
int64_t CCoreDBFileManager::CountLabels() { return CountLiveRecords(m_labels.get()); }
int64_t CCoreDBFileManager::CountBranchRecords() { return CountLiveRecords(m_branches.get()); }
int64_t CCoreDBFileManager::CountMergeRecords() { return CountLiveRecords(m_merges.get()); }
int64_t CCoreDBFileManager::CountRenameRecords() { return CountLiveRecords(m_renames.get()); }
int64_t CCoreDBFileManager::CountMoveRecords() { return CountLiveRecords(m_moves.get()); }
int64_t CCoreDBFileManager::CountUnbasedRecords() { return CountLiveRecords(m_unbased.get()); }
int64_t CCoreDBFileManager::CountTextRecords() { return CountLiveRecords(m_texts.get()); }

int64_t CCoreDBFileManager::CountSubprojects(int64_t projectId, bool includeDeleted) {
  if (m_projects == nullptr) {
    return 0;
  }
  CCoreList children;
  m_projects->GetLiveChildren(projectId, children);
  int64_t count = 0;
  for (void* payload = children.IterFirst(); payload != nullptr; payload = children.IterNext()) {
    const auto* entry = static_cast<const CCoreDBIndexRecord*>(payload);
    CCoreDBProjectRecord record;
    // With includeDeleted set the record is not read at all, so an unreadable child counts as
    // well. For three indexed children, one of them flagged as deleted, the result is 3 with the
    // flag and 2 without. Children deleted in the index are not listed in either case.
    if (includeDeleted || (ReadProjectRecordAt(&record, entry->dataReference) && record.deletedFlag == 0)) {
      ++count;
    }
  }
  children.IterEnd();
  return count;
}

int64_t CCoreDBFileManager::CountFileVersionsOfFile(int64_t fileId) {
  if (m_fileVersions == nullptr) {
    return 0;
  }
  // Only direct live children of the file's id are counted, and the file itself is not looked up.
  return m_fileVersions->CountLiveChildren(fileId);
}

// --- user ids ------------------------------------------------------------------------------------------------

bool CCoreDBFileManager::CollectUserIds(std::set<int64_t>& ids) {
  ForEachLiveRecord<CCoreDBProjectRecord>(*this, m_projects.get(), [&](const CCoreDBProjectRecord& record, int64_t) {
    // AddUserId already drops kNoneId; the two fields below need the extra test because their
    // empty value can be 0.
    AddUserId(ids, record.ownerUserId);
    // A new project record is zero-filled: 0 in these two names nobody.
    if (record.deletedByUserId != 0) {
      AddUserId(ids, record.deletedByUserId);
    }
    if (record.branchedByUserId != 0) {
      AddUserId(ids, record.branchedByUserId);
    }
  });
  ForEachLiveRecord<CCoreDBFileRecord>(*this, m_files.get(), [&](const CCoreDBFileRecord& record, int64_t) {
    AddUserId(ids, record.ownerUserId);
    AddUserId(ids, record.deletedByUserId);
    AddUserId(ids, record.checkedOutByUserId);
  });
  // One generic visitor serves the record types that have a single userId field. Unbased records
  // are not visited, so a user field added to them would have to be handled here and in
  // RemapUserIds.
  const auto addOne = [&](const auto& record, int64_t) { AddUserId(ids, record.userId); };
  ForEachLiveRecord<CCoreDBFileVersionRecord>(*this, m_fileVersions.get(), addOne);
  ForEachLiveRecord<CCoreDBLabelRecord>(*this, m_labels.get(), addOne);
  ForEachLiveRecord<CCoreDBBranchRecord>(*this, m_branches.get(), addOne);
  ForEachLiveRecord<CCoreDBMergeRecord>(*this, m_merges.get(), addOne);
  ForEachLiveRecord<CCoreDBRenameRecord>(*this, m_renames.get(), addOne);
  ForEachLiveRecord<CCoreDBMoveRecord>(*this, m_moves.get(), addOne);
  const bool storeAdded = m_changeSets != nullptr && m_changeSets->CollectUserIds(ids);
  // The set is not cleared at the start, so ids the caller put in before also make the result
  // true.
  return !ids.empty() || storeAdded;
}

bool CCoreDBFileManager::RemapUserIds(const std::map<int64_t, int64_t>& map) {
  bool rewritten = false;
  ForEachLiveRecord<CCoreDBProjectRecord>(*this, m_projects.get(), [&](CCoreDBProjectRecord& record, int64_t at) {
    bool changed = RemapUserId(map, &record.ownerUserId);
    // RemapUserId stands on the left of the || so that it runs for this field even if an earlier
    // one has changed. Turned round, the short circuit would leave the later fields with their old
    // ids.
    changed = RemapUserId(map, &record.deletedByUserId) || changed;
    changed = RemapUserId(map, &record.branchedByUserId) || changed;
    // All three fields are changed in memory first, so a record is written at most once and
    // untouched records are not written at all.
    if (changed && WriteProjectRecordAt(record, at)) {
      rewritten = true;
    }
  });
  ForEachLiveRecord<CCoreDBFileRecord>(*this, m_files.get(), [&](CCoreDBFileRecord& record, int64_t at) {
    bool changed = RemapUserId(map, &record.ownerUserId);
    changed = RemapUserId(map, &record.deletedByUserId) || changed;
    changed = RemapUserId(map, &record.checkedOutByUserId) || changed;
    if (changed && WriteFileRecordAt(record, at)) {
      rewritten = true;
    }
  });
  // The call again comes before the ||, otherwise the first rewritten record would keep all the
  // following types from being remapped.
  rewritten = RemapSingleUserId<CCoreDBFileVersionRecord>(*this, m_fileVersions.get(), map) || rewritten;
  rewritten = RemapSingleUserId<CCoreDBLabelRecord>(*this, m_labels.get(), map) || rewritten;
  rewritten = RemapSingleUserId<CCoreDBBranchRecord>(*this, m_branches.get(), map) || rewritten;
  rewritten = RemapSingleUserId<CCoreDBMergeRecord>(*this, m_merges.get(), map) || rewritten;
  rewritten = RemapSingleUserId<CCoreDBRenameRecord>(*this, m_renames.get(), map) || rewritten;
  rewritten = RemapSingleUserId<CCoreDBMoveRecord>(*this, m_moves.get(), map) || rewritten;
  // The change-set store keeps its records apart from the entity data file, so it has to remap its
  // own user ids. The result stays true if only this store changed something.
  if (m_changeSets != nullptr && m_changeSets->RemapUserIds(map)) {
    rewritten = true;
  }
  return rewritten;
}
