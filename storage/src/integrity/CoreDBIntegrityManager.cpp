/*
 * Checks a repository and collects what it finds as error entries without duplicates.
 * CheckDatabase opens the database, runs the structural checks, compacts when they pass, recounts
 * the size totals and then runs a fixed series of passes that walk the live index entries, read
 * the records and judge what they refer to. Version contents are decoded through a
 * CCoreDBContentsVerifier; their results, and the errors and progress that follow them, wait in a
 * ring so that they come out in the order of the walk. The recount must precede the passes, since
 * PassVersionControl relies on m_dataFilesInUse.
 */
#include "storage/CoreDBIntegrityManager.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <unordered_map>

#include "integrity/CoreDBIntegrityStructure.h"
#include "filemanager/EntityIndexListing.h"
#include "filemanager/Int64ListValues.h"
#include "foundation/CoreTime.h"
#include "platform/Clock.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBChangeSetAssociationRecord.h"
#include "storage/CoreDBChangeSetCategoryRecord.h"
#include "storage/CoreDBChangeSetRecord.h"
#include "storage/CoreDBContentsVerifier.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBTextDataManager.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "storage/CoreDBVersionDataFileRecord.h"

namespace {

constexpr int32_t kMergeInProgress = 1;
constexpr int32_t kProjectStatusCommitted = 2;
constexpr int32_t kOwnerKindProject = 1;
constexpr int32_t kOwnerKindFile = 2;
// Move records number their kinds from 0, the rename and unbased records from 1: the value 1 is a
// file here but a project in kOwnerKindProject, so the two sets must not be mixed.
constexpr int32_t kMoveKindProject = 0;
constexpr int32_t kMoveKindFile = 1;

// Live entries of a whole index, copied out so that a pass may write
// records while it walks.
std::vector<CCoreDBIndexRecord> LiveEntries(CCoreDBIndexFileManager* index) {
  std::vector<CCoreDBIndexRecord> entries;
  if (index == nullptr) {
    return entries;
  }
  CCoreList list;
  (void)index->EnumerateLiveRecords(list);
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    entries.push_back(*static_cast<const CCoreDBIndexRecord*>(payload));
  }
  list.IterEnd();
  return entries;
}

// Negative values become 0 and large ones 2147483647, so progress counts built from 64-bit sums do
// not wrap.
int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

// Contents lengths are signed 32-bit on their way through the decoding.
bool SizesFitBuffers(const CCoreDBFileVersionRecord& version) {
  // Sizes above 2147483647 would turn negative in the casts of DecodeStoredContents.
  constexpr auto kLargest = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  return version.originalSize <= kLargest && version.storedSize <= kLargest;
}

// Between these, a time has a calendar form in UTC and in every time zone
// (offsets stay within a day): the conversions, which read the zone
// settings each time, are needed only outside.
constexpr QVFileTime kSurelyShowableFrom = 2 * kFileTimeTicksPerDay;
constexpr QVFileTime kSurelyShowableBefore = QVFileTime{1} << 62;

// A time stamp that can be shown: it has a calendar form in UTC and in the
// local time zone.
bool IsShowableTime(QVFileTime time) {
  if (time >= kSurelyShowableFrom && time < kSurelyShowableBefore) {
    return true;
  }
  PlatformSystemTime calendar;
  QVFileTime local = 0;
  return PlatformFileTimeToSystemTime(time, &calendar) && PlatformUtcToLocalFileTime(time, &local) &&
         PlatformFileTimeToSystemTime(local, &calendar);
}

// The recounts and passes read every record of the repository and text
// files and every version's contents, mostly in ascending order within a
// few interleaved runs; read ahead, most reads need no system call.
constexpr int64_t kReadWindowBytes = int64_t{32} << 10;
constexpr int32_t kReadWindowCount = 8;

// Turns the read windows on for its lifetime and back to none on the way out, whichever return
// ends the check. The file manager must outlive it.
class CReadAheadScope {
 public:
  explicit CReadAheadScope(CCoreDBFileManager& files) : m_files(files) {
    m_files.SetReadWindows(kReadWindowBytes, kReadWindowCount);
  }
  ~CReadAheadScope() { m_files.SetReadWindows(0, 0); }
  CReadAheadScope(const CReadAheadScope&) = delete;
  CReadAheadScope& operator=(const CReadAheadScope&) = delete;

 private:
  CCoreDBFileManager& m_files;
};

}  // namespace

CCoreDBIntegrityManager::CCoreDBIntegrityManager() = default;

CCoreDBIntegrityManager::~CCoreDBIntegrityManager() { ClearErrors(); }

void CCoreDBIntegrityManager::OnProgress(int32_t percent) { (void)percent; }

CCoreDBFileManager& CCoreDBIntegrityManager::Files() const { return m_database->GetFileManager(); }

// The errors go together with their keys, repairs and text verdicts: a key left behind would
// suppress the same error in the next run, and an old verdict would spare a text its check.
void CCoreDBIntegrityManager::ClearErrors() {
  m_errors.clear();
  m_errorKeys.clear();
  m_repairs.clear();
  m_textVerdicts.clear();
}

// Lists entityId as an error of store and notes which repair suits it. The entity code comes from
// ListStores; the version data and change set stores have error kinds of their own, others give
// kIntegrityBadRecord. A store not found in the list keeps the project code. The repair is filed
// under the same key as the error, and emplace keeps the first repair given for a key.
void CCoreDBIntegrityManager::ListForRepair(int64_t entityId, CCoreDBIndexFileManager* store, ERepair repair) {
  CCoreDBFileManager& files = Files();
  CCoreDBChangeSetDataManager* changeSets = files.GetChangeSetStore();
  int32_t code = kIntegrityCodeProject;
  for (const auto& [candidate, candidateCode] : ListStores()) {
    if (candidate == store) {
      code = candidateCode;
      break;
    }
  }
  int32_t kind = kIntegrityBadRecord;
  if (store == files.GetVersionDataFileIndex()) {
    kind = kIntegrityVersionData;
  } else if (changeSets != nullptr &&
             (store == changeSets->GetCategoryIndex() || store == changeSets->GetChangeSetIndex() ||
              store == changeSets->GetActivityIndex() || store == changeSets->GetActivityEntityIndex() ||
              store == changeSets->GetAssociationIndex())) {
    kind = kIntegrityChangeSet;
  }
  AddError(kind, entityId, store, code);
  (void)m_repairs.emplace(ErrorKey{kind, entityId, code, store}, repair);
}

// For errors that need no version details: the data file number is -1 and the version and file ids
// are kNoneId.
void CCoreDBIntegrityManager::AddError(int32_t kind, int64_t entityId, const CCoreDBIndexFileManager* store,
                                       int32_t entityCode) {
  AddVersionError(kind, entityId, store, entityCode, -1, kNoneId, kNoneId);
}

// Errors of all kinds end up here. Quiet mode drops them; while deferring, they join the ring and
// return through SettleOldest; otherwise they are added unless their key is known. The key is
// kind, entity id, entity code and store, so a label found bad by PassProjects and again by
// PassLabels is listed once. The data file number, version and file are not part of it: a second
// report that differs only there is dropped.
void CCoreDBIntegrityManager::AddVersionError(int32_t kind, int64_t entityId, const CCoreDBIndexFileManager* store,
                                              int32_t entityCode, int32_t dataFileNumber, int64_t versionId,
                                              int64_t fileId) {
  if (m_quiet) {
    return;
  }
  if (IsDeferring()) {
    SPendingWork work;
    work.what = SPendingWork::kError;
    work.kind = kind;
    work.entityId = entityId;
    work.store = store;
    work.entityCode = entityCode;
    work.dataFileNumber = dataFileNumber;
    work.versionId = versionId;
    work.fileId = fileId;
    DeferWork(work);
    return;
  }
  if (!m_errorKeys.insert(ErrorKey{kind, entityId, entityCode, store}).second) {
    return;
  }
  auto entry = std::make_unique<CCoreDBIntegrityErrorEntry>();
  entry->kind = kind;
  entry->entityId = entityId;
  entry->store = store;
  entry->entityCode = entityCode;
  entry->dataFileNumber = dataFileNumber;
  entry->versionId = versionId;
  entry->fileId = fileId;
  if (m_database != nullptr && entityCode == kIntegrityCodeProject) {
    entry->nameText = Files().GetProjectText(entityId);
  } else if (m_database != nullptr && entityCode == kIntegrityCodeFile) {
    entry->nameText = Files().GetFileNameById(entityId);
  }
  m_errors.push_back(std::move(entry));
}

void CCoreDBIntegrityManager::BeginWork(int32_t total) {
  m_workTotal = std::max(total, 0);
  m_workDone = 0;
  m_lastPercent = 0;
}

// Turns finished units into a percentage and calls OnProgress when the whole number rises. With a
// total of 200, 3 units make 1.5 and report 1; one more makes 2 and reports 2. The share stops at
// 100 even when more units come than were planned. A total of 0 reports nothing.
void CCoreDBIntegrityManager::AddProgress(int32_t units) {
  if (m_workTotal <= 0) {
    return;
  }
  if (IsDeferring()) {
    SPendingWork work;
    work.what = SPendingWork::kProgress;
    work.units = units;
    DeferWork(work);
    return;
  }
  m_workDone = ClampToInt32(static_cast<int64_t>(m_workDone) + units);
  const double share = static_cast<double>(m_workDone) / static_cast<double>(m_workTotal) * 100.0;
  const auto percent = static_cast<int32_t>(std::min(share, 100.0));
  if (percent > m_lastPercent) {
    m_lastPercent = percent;
    OnProgress(percent);
  }
}

// Collects and does no more: ListDroppedRecords makes the errors once the compaction has returned
// and the ids can be matched to their stores.
void CCoreDBIntegrityManager::OnRecordDropped(const CCoreString& indexPath, int64_t id) {
  m_droppedRecords.emplace_back(indexPath, id);
}

// --- the run ---------------------------------------------------------------------------------

bool CCoreDBIntegrityManager::CheckDatabase() {
  ClearErrors();
  m_droppedRecords.clear();
  if (m_database == nullptr) {
    return false;
  }
  const CCoreString folder = m_database->GetDatabaseFolder();
  // A false result from here comes with an empty error list: the check did not run, which callers
  // must tell apart from damage found.
  if (folder.IsEmpty() || !m_database->OpenDatabase(folder)) {
    return false;
  }
  const CReadAheadScope readAhead(Files());
  ComputeWorkTotal();
  // A compaction carries only what the indexes point at into the new
  // files: over damaged indexes it would drop for good the records that a
  // repair can still find. It waits until the structure is sound.
  CCoreDBIntegrityStructure structure(Files(), this);
  if (structure.Run()) {
    // The database was opened just above and nothing has been written since.
    Files().CompactDataFile(this, CoreDBCompactionStart::kAsOpened);
    ListDroppedRecords();
  }
  // Fills m_dataFilesInUse, which PassVersionControl reads below. It runs after the compaction so
  // that it reads the files as they now stand.
  RecountSizeTotals();
  ListMiscountedProjects();

  bool anyPassed = false;
  for (bool (CCoreDBIntegrityManager::*pass)() :
       {&CCoreDBIntegrityManager::PassProjects, &CCoreDBIntegrityManager::PassLabels,
        &CCoreDBIntegrityManager::PassFiles, &CCoreDBIntegrityManager::PassVersionControl,
        &CCoreDBIntegrityManager::PassBranches, &CCoreDBIntegrityManager::PassMerges,
        &CCoreDBIntegrityManager::PassRenames, &CCoreDBIntegrityManager::PassMoves,
        &CCoreDBIntegrityManager::PassUnbased, &CCoreDBIntegrityManager::PassAccumulation,
        &CCoreDBIntegrityManager::PassChangeSets, &CCoreDBIntegrityManager::PassTexts}) {
    // The pass stands left of ||, so it runs even after an earlier one has passed; with the
    // operands swapped, the passes after the first success would be skipped.
    anyPassed = (this->*pass)() || anyPassed;
  }
  if (m_workTotal == 0) {
    anyPassed = true;
  }
  // Spends the units that were planned but not used, so that progress ends at 100.
  AddProgress(m_workTotal - m_workDone);
  // A pass that returns false does not fail the check by itself: PassLabels does so in a
  // repository without labels. One listed error is enough to fail it.
  return m_errors.empty() && anyPassed;
}

// Projects count twice because PassProjects and PassAccumulation both advance once per project.
// The sum is then doubled: with 10 live projects and nothing else, units is 20 and the total 40,
// of which the passes use 20. CheckDatabase closes what is left at the end.
void CCoreDBIntegrityManager::ComputeWorkTotal() {
  CCoreDBFileManager& files = Files();
  const int64_t units = 2 * files.CountLiveProjects() + files.CountLiveFiles() + files.CountFileVersions() +
                        files.CountLabels() + files.CountBranchRecords() + files.CountMergeRecords() +
                        files.CountRenameRecords() + files.CountUnbasedRecords() + files.CountMoveRecords() +
                        files.CountTextRecords() + files.CountChangeSetEntries() +
                        files.CountLiveRecords(files.GetVersionDataFileIndex());
  BeginWork(ClampToInt32(2 * units));
}

// Pairs the indexes and stores with the entity code their errors carry. The last five pointers are
// null when there is no change set store, so users of the list must allow for null. Four change
// set indexes share one code, while associations have their own. ListForRepair and
// ListDroppedRecords stop at the first match.
CCoreDBIntegrityManager::StoreList CCoreDBIntegrityManager::ListStores(CCoreDBFileManager& files) {
  CCoreDBChangeSetDataManager* changeSets = files.GetChangeSetStore();
  return StoreList{{
      {files.GetProjectIndex(), kIntegrityCodeProject},
      {files.GetFileIndex(), kIntegrityCodeFile},
      {files.GetFileVersionIndex(), kIntegrityCodeFileVersion},
      {files.GetVersionDataFileIndex(), kIntegrityCodeVersionControl},
      {files.GetLabelIndex(), kIntegrityCodeLabel},
      {files.GetBranchIndex(), kIntegrityCodeBranch},
      {files.GetMergeIndex(), kIntegrityCodeMerge},
      {files.GetAccumulationStore(), kIntegrityCodeAccumulation},
      {files.GetTextDataStore(), kIntegrityCodeText},
      {files.GetRenameIndex(), kIntegrityCodeRename},
      {files.GetUnbasedIndex(), kIntegrityCodeUnbased},
      {files.GetMoveIndex(), kIntegrityCodeMove},
      {changeSets != nullptr ? changeSets->GetCategoryIndex() : nullptr, kIntegrityCodeChangeSet},
      {changeSets != nullptr ? changeSets->GetChangeSetIndex() : nullptr, kIntegrityCodeChangeSet},
      {changeSets != nullptr ? changeSets->GetActivityIndex() : nullptr, kIntegrityCodeChangeSet},
      {changeSets != nullptr ? changeSets->GetActivityEntityIndex() : nullptr, kIntegrityCodeChangeSet},
      {changeSets != nullptr ? changeSets->GetAssociationIndex() : nullptr, kIntegrityCodeAssociation},
  }};
}

// Turns the ids gathered by OnRecordDropped into errors. They come with the path of their index,
// so the store is found by comparing paths; with no match the error keeps a null store and the
// project code. The list is emptied at the end, so a later call does not report the same records
// again.
void CCoreDBIntegrityManager::ListDroppedRecords() {
  const StoreList stores = ListStores();
  for (const auto& [path, id] : m_droppedRecords) {
    const CCoreDBIndexFileManager* store = nullptr;
    int32_t code = kIntegrityCodeProject;
    for (const auto& [candidate, candidateCode] : stores) {
      if (candidate != nullptr && candidate->GetFilePath() == path) {
        store = candidate;
        code = candidateCode;
        break;
      }
    }
    AddError(kIntegrityBadRecord, id, store, code);
  }
  m_droppedRecords.clear();
}

// PassAccumulation asks whether counters can be read; those with wrong values are listed here, by
// project id under the accumulation store.
void CCoreDBIntegrityManager::ListMiscountedProjects() {
  CCoreDBFileManager& files = Files();
  std::vector<int64_t> differing;
  files.FindMiscountedProjects(&differing);
  for (const int64_t projectId : differing) {
    // The recount after the repair writes what the counters should hold.
    AddError(kIntegrityBadRecord, projectId, files.GetAccumulationStore(), kIntegrityCodeAccumulation);
  }
}

// Recomputes the two size totals and m_dataFilesInUse in four steps: gather the live projects,
// attach live files to them, attach live versions to those files, then read the version records by
// position and sum up. An entry whose parent was not gathered drops out at its step, so orphans
// count nowhere.
void CCoreDBIntegrityManager::RecountSizeTotals() {
  CCoreDBFileManager& files = Files();
  m_dataFilesInUse.clear();
  CCoreDBIndexFileManager* projectIndex = files.GetProjectIndex();
  CCoreDBIndexFileManager* fileIndex = files.GetFileIndex();
  CCoreDBIndexFileManager* versionIndex = files.GetFileVersionIndex();
  if (projectIndex == nullptr || fileIndex == nullptr || versionIndex == nullptr) {
    m_database->SetSizeTotals(0, 0);
    return;
  }
  // The totals are those of a walk from every live project entry down
  // through its files' live versions. The versions of one project lie
  // spread through the repository in check-in order, so that walk would
  // sweep the whole repository once per project; instead every version
  // record is read once, in storage order, and its sizes are summed per
  // file, then credited to the projects above the file. An id that several
  // entries share is walked once for each, so the sums are too.
  struct CProjectShare {
    // Its live entries whose record has the data-file flag.
    uint64_t counted = 0;
    // The data file numbers of its live entries, -1 left out.
    std::vector<int32_t> numbers;
  };
  struct CFileShare {
    uint64_t original = 0;
    uint64_t stored = 0;
    // Set once a version has a content entry and a stored size above 0. A file with nothing but
    // empty versions does not make its project's data files count as used.
    bool holdsContents = false;
  };
  std::unordered_map<int64_t, CProjectShare> projects;
  CCoreDBProjectRecord project;
  projectIndex->ForEachRecord(true, [&](const CCoreDBIndexRecord& entry) {
    if (files.ReadProjectRecordAt(&project, entry.dataReference)) {
      CProjectShare& share = projects[entry.id];
      share.counted += project.versionDataFileFlag != 0 ? 1 : 0;
      if (project.versionDataFileNumber != -1) {
        share.numbers.push_back(project.versionDataFileNumber);
      }
    }
  });
  // Projects are the live listing's (deleted flag 0); files and versions
  // are those of the parents' child lists, every record whose flag is not 1.
  std::unordered_map<int64_t, CFileShare> fileShares;
  fileShares.reserve(static_cast<size_t>(std::max(fileIndex->GetCount(), 0)));
  std::vector<std::pair<const CProjectShare*, const CFileShare*>> fileEntries;
  fileIndex->ForEachRecord(false, [&](const CCoreDBIndexRecord& entry) {
    const auto owner = fileIndex->IsDeleted(&entry) ? projects.end() : projects.find(entry.parentId);
    if (owner != projects.end()) {
      // Pointers into both maps are kept. Elements of an unordered_map stay where they are when it
      // grows, but neither map may lose elements before the sums are done.
      fileEntries.emplace_back(&owner->second, &fileShares[entry.id]);
    }
  });
  std::vector<std::pair<int64_t, CFileShare*>> versions;
  versions.reserve(static_cast<size_t>(std::max(versionIndex->GetCount(), 0)));
  versionIndex->ForEachRecord(false, [&](const CCoreDBIndexRecord& entry) {
    const auto file = versionIndex->IsDeleted(&entry) ? fileShares.end() : fileShares.find(entry.parentId);
    if (file != fileShares.end()) {
      versions.emplace_back(entry.dataReference, &file->second);
    }
  });
  const auto byPosition = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(versions.begin(), versions.end(), byPosition)) {
    std::sort(versions.begin(), versions.end(), byPosition);
  }
  CCoreDBFileVersionRecord version;
  for (const auto& [position, file] : versions) {
    if (files.ReadFileVersionRecordAt(&version, position)) {
      file->original += version.originalSize;
      file->stored += version.storedSize;
      file->holdsContents = file->holdsContents || (version.contentEntryIndex != -1 && version.storedSize > 0);
    }
  }
  uint64_t first = 0;
  uint64_t second = 0;
  for (const auto& [owner, file] : fileEntries) {
    // counted multiplies the file's sums: a project id with two flagged live entries and a file of
    // 100 original and 40 stored bytes adds 200 and 80. With no flagged entry it adds nothing, yet
    // its data file numbers still go in as used below.
    first += owner->counted * file->original;
    second += owner->counted * file->stored;
    if (file->holdsContents) {
      m_dataFilesInUse.insert(owner->numbers.begin(), owner->numbers.end());
    }
  }
  m_database->SetSizeTotals(first, second);
}

// --- record checks -----------------------------------------------------------------------------

bool CCoreDBIntegrityManager::HasText(int64_t textId) {
  CCoreString text;
  // The text must have an id, be readable and hold something. CRecordTextReplacement gives an
  // empty text no id, so an id that leads to an empty one does not count.
  return textId != kNoneId && Files().GetText(textId, &text) && !text.IsEmpty();
}

bool CCoreDBIntegrityManager::OptionalTextIsSound(int64_t textId) { return textId == kNoneId || HasText(textId); }

bool CCoreDBIntegrityManager::ProjectExists(int64_t projectId) {
  CCoreDBProjectRecord record;
  return projectId != kNoneId && Files().GetProject(projectId, &record);
}

// Finds the index entry, reads the record it points at and compares ids, so an entry that leads to
// some other record counts as missing.
bool CCoreDBIntegrityManager::FileExists(int64_t fileId) {
  CCoreDBFileManager& files = Files();
  const CCoreDBIndexFileManager* index = files.GetFileIndex();
  const CCoreDBIndexRecord* entry = fileId == kNoneId || index == nullptr ? nullptr : index->FindRecord(fileId);
  CCoreDBFileRecord record;
  return entry != nullptr && files.ReadFileRecordAt(&record, entry->dataReference) && record.id == fileId;
}

// Checks a label and lists it when unsound, whoever asks. The name text must be there; the
// description may be absent. kNoneId returns false without an error, as there is no record to
// list; the caller lists its own.
bool CCoreDBIntegrityManager::CheckLabel(int64_t labelId) {
  if (labelId == kNoneId) {
    return false;
  }
  CCoreDBLabelRecord record;
  CCoreString name;
  CCoreString description;
  const bool sound = Files().GetLabelAndTexts(labelId, &record, &name, &description) &&
                     record.nameTextId != kNoneId && !name.IsEmpty() && OptionalTextIsSound(record.descriptionTextId);
  if (!sound) {
    AddError(kIntegrityBadRecord, labelId, Files().GetLabelIndex(), kIntegrityCodeLabel);
  }
  return sound;
}

// A caller that has the record passes it in; null makes the method read it by id, which also gives
// a second try to an entry whose own position did not read. The branch is unsound when it cannot
// be read, its other project is gone or its start label fails. CheckMerge, CheckRename and
// CheckMove treat a null record the same way.
bool CCoreDBIntegrityManager::CheckBranch(int64_t branchId, const CCoreDBBranchRecord* record) {
  CCoreDBBranchRecord read;
  if (record == nullptr && Files().ReadBranchRecord(branchId, &read)) {
    record = &read;
  }
  const bool sound = record != nullptr && ProjectExists(record->otherProjectId) && CheckLabel(record->startLabelId);
  if (!sound) {
    AddError(kIntegrityBadRecord, branchId, Files().GetBranchIndex(), kIntegrityCodeBranch);
  }
  return sound;
}

bool CCoreDBIntegrityManager::CheckMerge(int64_t mergeId, const CCoreDBMergeRecord* record) {
  CCoreDBMergeRecord read;
  if (record == nullptr && Files().ReadMergeRecord(mergeId, &read)) {
    record = &read;
  }
  bool sound = record != nullptr && ProjectExists(record->partnerProjectId);
  if (sound) {
    const bool completed = record->state != kMergeInProgress;
    // direction picks the label tried first, and a merge no longer in progress may fall back on
    // the other one. With direction 0, a bad first label and a sound second one, state 1 fails and
    // state 0 passes. The bad label is listed in its own right even when the merge passes.
    if (record->direction == 0) {
      sound = CheckLabel(record->firstLabelId) || (completed && CheckLabel(record->secondLabelId));
    } else if (record->direction == 1) {
      sound = CheckLabel(record->secondLabelId) || (completed && CheckLabel(record->firstLabelId));
    } else {
      sound = false;
    }
  }
  if (!sound) {
    AddError(kIntegrityBadRecord, mergeId, Files().GetMergeIndex(), kIntegrityCodeMerge);
  }
  return sound;
}

bool CCoreDBIntegrityManager::CheckRename(int64_t renameId, const CCoreDBRenameRecord* record) {
  CCoreDBRenameRecord read;
  if (record == nullptr && Files().ReadRenameRecord(renameId, &read)) {
    record = &read;
  }
  bool sound = record != nullptr;
  if (sound && record->entityKind == kOwnerKindProject) {
    sound = ProjectExists(record->entityId);
  } else if (sound && record->entityKind == kOwnerKindFile) {
    sound = FileExists(record->entityId);
  }
  if (!sound) {
    AddError(kIntegrityBadRecord, renameId, Files().GetRenameIndex(), kIntegrityCodeRename);
  }
  return sound;
}

bool CCoreDBIntegrityManager::CheckMove(int64_t moveId, const CCoreDBMoveRecord* record) {
  CCoreDBMoveRecord read;
  if (record == nullptr && Files().ReadMoveRecord(moveId, &read)) {
    record = &read;
  }
  bool sound = record != nullptr;
  if (sound && record->entityKind == kMoveKindProject) {
    sound = ProjectExists(record->entityId) && ProjectExists(record->otherEntityId);
  } else if (sound && record->entityKind == kMoveKindFile) {
    sound = FileExists(record->entityId) && FileExists(record->otherEntityId);
  }
  CCoreDBMoveRecord partner;
  // The other half of the move must be readable too, so a move that has lost its partner is
  // unsound. The && also keeps a null record from being used here.
  sound = sound && Files().ReadMoveRecord(record->partnerRecordId, &partner);
  if (!sound) {
    AddError(kIntegrityBadRecord, moveId, Files().GetMoveIndex(), kIntegrityCodeMove);
  }
  return sound;
}

// There is no second read by id here: a null record is unsound at once. The owner is passed in
// because it is the parent of the index entry. A relation kind other than project or file fails.
bool CCoreDBIntegrityManager::CheckUnbased(int64_t unbasedId, int64_t ownerId, const CCoreDBUnbasedRecord* record) {
  bool sound = record != nullptr;
  if (sound && record->relationKind == kOwnerKindProject) {
    sound = ProjectExists(ownerId);
  } else if (sound && record->relationKind == kOwnerKindFile) {
    sound = FileExists(ownerId);
  } else {
    sound = false;
  }
  sound = sound && ProjectExists(record->partnerBranchRootId);
  if (!sound) {
    AddError(kIntegrityBadRecord, unbasedId, Files().GetUnbasedIndex(), kIntegrityCodeUnbased);
  }
  return sound;
}

bool CCoreDBIntegrityManager::ProjectBranchRecordIsValid(int64_t projectId) {
  CCoreDBBranchRecord record;
  int64_t branchId = kNoneId;
  return Files().FindBranchSideRecord(projectId, &record, &branchId) && CheckBranch(branchId, &record);
}

// --- passes --------------------------------------------------------------------------------

bool CCoreDBIntegrityManager::ProjectIsSound(const CCoreDBProjectRecord& project, int64_t projectId) {
  CCoreDBFileManager& files = Files();
  bool sound = HasText(project.nameTextId) && OptionalTextIsSound(project.descriptionTextId);
  if (project.versionDataFileFlag != 0 && project.versionDataFileNumber != -1 &&
      !files.VersionDataFileExists(project.versionDataFileNumber)) {
    // A missing data file is listed under its own kind and leaves sound alone, so the project
    // record is not reported as bad because of it.
    AddError(kIntegrityVersionData, projectId, files.GetProjectIndex(), kIntegrityCodeProject);
  }
  const int32_t kind = project.projectType;
  // A type 3 project without a parent must have a valid branch record. One with a parent is held
  // to that further down, and then just if it has branch records at all.
  if (kind == 3 && files.GetProjectParentId(projectId) == kNoneId && !ProjectBranchRecordIsValid(projectId)) {
    sound = false;
  }
  // Types 1 to 3 get the branch and merge checks, type 0 needs neither, and any other number makes
  // the project unsound.
  if (kind >= 1 && kind <= 3) {
    if (files.HasBranchRecords(projectId) && !ProjectBranchRecordIsValid(projectId)) {
      sound = false;
    }
    if (project.status == kProjectStatusCommitted) {
      CCoreDBMergeRecord merge;
      int64_t mergeId = kNoneId;
      // The latest merge of a committed project must have state 0 and direction 0; having no merge
      // record at all is unsound as well.
      if (!files.GetLatestMergeRecord(projectId, &merge, &mergeId) || merge.state != 0 || merge.direction != 0) {
        sound = false;
      }
    }
  } else if (kind != 0) {
    sound = false;
  }
  return sound;
}

// Checks the live projects and what hangs on them: labels, renames, moves, branches and merges.
// The results of those checks are ignored because they list their own records, and a record met
// again in a later pass is dropped by its key. With no live project, the version data, labels,
// counters and texts still alive are listed as errors and the pass returns false.
bool CCoreDBIntegrityManager::PassProjects() {
  CCoreDBFileManager& files = Files();
  const std::vector<CCoreDBIndexRecord> projects = LiveEntries(files.GetProjectIndex());
  if (projects.empty()) {
    // Without projects nothing can own these records.
    for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetVersionDataFileIndex())) {
      AddError(kIntegrityVersionData, entry.id, files.GetVersionDataFileIndex(), kIntegrityCodeVersionControl);
    }
    for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetLabelIndex())) {
      AddError(kIntegrityBadRecord, entry.id, files.GetLabelIndex(), kIntegrityCodeLabel);
    }
    for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetAccumulationStore())) {
      AddError(kIntegrityBadRecord, entry.id, files.GetAccumulationStore(), kIntegrityCodeAccumulation);
    }
    for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetTextDataStore())) {
      AddError(kIntegrityBadRecord, entry.id, files.GetTextDataStore(), kIntegrityCodeText);
    }
    return false;
  }
  CCoreDBProjectRecord project;
  CCoreList ids;
  for (const CCoreDBIndexRecord& entry : projects) {
    // A project that does not read is listed and passed over; its labels, renames and the rest are
    // still met by the later passes, which walk their own indexes.
    if (!files.ReadProjectRecordAt(&project, entry.dataReference) || project.id != entry.id) {
      AddError(kIntegrityBadRecord, entry.id, files.GetProjectIndex(), kIntegrityCodeProject);
      AddProgress(1);
      continue;
    }
    if (!ProjectIsSound(project, entry.id)) {
      AddError(kIntegrityBadRecord, entry.id, files.GetProjectIndex(), kIntegrityCodeProject);
    }
    if (files.ListLabelIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckLabel(id);
      }
    }
    if (files.ListRenameIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckRename(id, nullptr);
      }
    }
    if (files.ListMoveIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckMove(id, nullptr);
      }
    }
    if (files.ListBranchIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckBranch(id, nullptr);
      }
    }
    if (files.ListMergeIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckMerge(id, nullptr);
      }
    }
    AddProgress(1);
  }
  return true;
}

bool CCoreDBIntegrityManager::PassLabels() {
  bool anyPassed = false;
  for (const CCoreDBIndexRecord& entry : LiveEntries(Files().GetLabelIndex())) {
    anyPassed = CheckLabel(entry.id) || anyPassed;
    AddProgress(1);
  }
  return anyPassed;
}

// Checks the live files and verifies the contents of their versions. When no live file is left,
// the live versions have no owner and are listed. Verification needs the data file number of the
// project, so the readable live projects are gathered by id first.
bool CCoreDBIntegrityManager::PassFiles() {
  CCoreDBFileManager& files = Files();
  const std::vector<CCoreDBIndexRecord> fileEntries = LiveEntries(files.GetFileIndex());
  if (fileEntries.empty()) {
    for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetFileVersionIndex())) {
      AddError(kIntegrityBadRecord, entry.id, files.GetFileVersionIndex(), kIntegrityCodeFileVersion);
    }
    return false;
  }
  // The projects as GetProject reads them; nothing writes them in this pass.
  std::map<int64_t, CCoreDBProjectRecord> projects;
  CCoreDBProjectRecord project;
  for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetProjectIndex())) {
    if (files.ReadProjectRecordAt(&project, entry.dataReference) && project.id == entry.id) {
      projects.emplace(entry.id, project);
    }
  }
  // From here on errors and progress may be deferred. The scope's destructor settles them before
  // the method returns, so the next pass starts with an empty ring.
  const CVerificationScope verifying(*this);
  CCoreDBFileRecord file;
  CCoreList ids;
  for (const CCoreDBIndexRecord& entry : fileEntries) {
    const auto owner = projects.find(entry.parentId);
    if (!files.ReadFileRecordAt(&file, entry.dataReference) || file.id != entry.id) {
      AddError(kIntegrityBadRecord, entry.id, files.GetFileIndex(), kIntegrityCodeFile);
      AddProgress(1);
      continue;
    }
    // The name checksum finds the file by its name.
    CCoreString name;
    const bool named = file.nameTextId != kNoneId && files.GetText(file.nameTextId, &name) && !name.IsEmpty() &&
                       CCoreDBFileManager::NameChecksum(name) == file.nameChecksum;
    if (owner == projects.end() || !named || !OptionalTextIsSound(file.descriptionTextId)) {
      AddError(kIntegrityBadRecord, entry.id, files.GetFileIndex(), kIntegrityCodeFile);
    }
    if (files.ListRenameIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckRename(id, nullptr);
      }
    }
    if (files.ListMoveIds(entry.id, ids)) {
      for (const int64_t id : Int64ListValues(ids)) {
        CheckMove(id, nullptr);
      }
    }
    // Without the project there is no data file number to read contents from; the file itself was
    // listed above.
    if (owner != projects.end()) {
      VerifyFileVersions(entry.id, owner->second);
    }
    AddProgress(1);
  }
  return true;
}

CCoreDBIntegrityManager::CVerificationScope::CVerificationScope(CCoreDBIntegrityManager& owner) : m_owner(owner) {
  m_owner.m_pending.clear();
  m_owner.m_pendingHead = 0;
  m_owner.m_pendingCount = 0;
  m_owner.m_verifier =
      std::make_unique<CCoreDBContentsVerifier>(m_owner.m_database->GetBlockCache(), m_owner.m_verificationThreads);
}

// Settles what is left, oldest first, while the verifier still exists, because SettleOldest calls
// Take on it. Resetting first would lose the verdicts of pending versions.
CCoreDBIntegrityManager::CVerificationScope::~CVerificationScope() {
  while (m_owner.HasPendingWork()) {
    m_owner.SettleOldest();
  }
  m_owner.m_verifier.reset();
}

// Fills one work item per live version and queues a copy of it; the item is reused, as the file id
// and data file number stay the same. A verdict may come much later, so the version record and its
// position travel with the item instead of being read again.
void CCoreDBIntegrityManager::VerifyFileVersions(int64_t fileId, const CCoreDBProjectRecord& project) {
  CCoreDBFileManager& files = Files();
  SPendingWork work;
  work.what = SPendingWork::kVersion;
  work.fileId = fileId;
  work.dataFileNumber = project.versionDataFileNumber;
  for (const CEntityIndexEntry& entry : LiveIndexEntries(files.GetFileVersionIndex(), fileId)) {
    // A damaged version record is listed rather than passed over: its
    // contents can no longer be reached.
    if (!files.ReadFileVersionRecordAt(&work.version, entry.position) || work.version.id != entry.id) {
      AddError(kIntegrityBadRecord, entry.id, files.GetFileVersionIndex(), kIntegrityCodeFileVersion);
      AddProgress(1);
      continue;
    }

    work.versionPosition = entry.position;
    QueueVersion(work);
  }
}

// Decides whether the contents of a version need decoding and puts the version in line. An
// original size of 0 is verified without a read. Other contents are read into a verifier slot and
// submitted; those that cannot be read or do not fit the record stay unverified and become an
// error when settled.
void CCoreDBIntegrityManager::QueueVersion(SPendingWork work) {
  const CCoreDBFileVersionRecord& version = work.version;
  work.decoding = false;
  work.verified = version.originalSize < 1;
  // The buffers follow the contents on disk, not the sizes a damaged
  // record may claim; contents longer than the claims, or too short to
  // expand to the original size, do not verify, as their read or their
  // expansion would fail.
  const int32_t onDisk = work.verified || !SizesFitBuffers(version)
                             ? -1
                             : Files().GetVersionController().GetContentsLength(work.dataFileNumber,
                                                                                version.contentEntryIndex);
  // For a record that claims 1000 original and 400 stored bytes, 4000 bytes on disk exceed the
  // larger claim and are not read. The last test bounds the other side: the original size may be
  // at most kCoreDBMaxExpansion times the bytes on disk.
  if (onDisk > 0 && onDisk <= static_cast<int64_t>(std::max(version.originalSize, version.storedSize)) &&
      version.originalSize <= kCoreDBMaxExpansion * onDisk) {
    const int64_t size = std::max<int64_t>(version.originalSize, onDisk);
    // The oldest work may be an error or progress and free no slot, hence the loop. It ends
    // because a verifier with nothing pending has room for any size, and as long as blocks are
    // pending their versions are in the ring.
    while (!m_verifier->HasRoom(size)) {
      SettleOldest();
    }
    uint8_t* buffer = m_verifier->Buffer(size);
    auto length = static_cast<int32_t>(size);
    // Contents of another length than the record's stored size are not
    // the version's, whatever they decode to.
    if (buffer != nullptr &&
        Files().ReadVersionContents(work.dataFileNumber, version.contentEntryIndex, buffer, &length) &&
        static_cast<uint32_t>(length) == version.storedSize) {
      // Submit and the decoding mark go together: SettleOldest calls Take once for each item so
      // marked, so the ring and the verifier must hold the same versions in the same order.
      m_verifier->Submit(length, version.originalSize, version.contentCrc);
      work.decoding = true;
    }
  }
  // With nothing ahead of it, an undecoded version is settled on the spot; otherwise it queues so
  // that its error does not overtake older work.
  if (!work.decoding && !HasPendingWork()) {
    SettleVersion(work);
    return;
  }
  DeferWork(work);
}

// Appends to a ring that starts with 512 places and doubles when full. Growing copies the items
// oldest first to index 0 and so unwraps the ring: with the head at 500 of 512, items 500 to 511
// land at 0 to 11 and those from 0 follow. With no places yet the copy loop does not run, so there
// is no remainder by zero.
void CCoreDBIntegrityManager::DeferWork(const SPendingWork& work) {
  constexpr size_t kFirstCapacity = 512;
  if (m_pendingCount == m_pending.size()) {
    std::vector<SPendingWork> larger(std::max(kFirstCapacity, 2 * m_pending.size()));
    for (size_t i = 0; i < m_pendingCount; ++i) {
      larger[i] = m_pending[(m_pendingHead + i) % m_pending.size()];
    }
    m_pending.swap(larger);
    m_pendingHead = 0;
  }
  m_pending[(m_pendingHead + m_pendingCount) % m_pending.size()] = work;
  ++m_pendingCount;
}

void CCoreDBIntegrityManager::SettleOldest() {
  // Settling adds nothing to the ring (m_settling), so the oldest entry
  // stays in place until it is done.
  SPendingWork& work = m_pending[m_pendingHead];
  // What the oldest work does comes in order: nothing is ahead of it.
  m_settling = true;
  switch (work.what) {
    case SPendingWork::kVersion:
      if (work.decoding) {
        // Take returns the verdict of the oldest submitted block. That is this version's, as
        // versions are submitted and queued in the same order.
        work.verified = m_verifier->Take();
      }
      SettleVersion(work);
      break;
    case SPendingWork::kError:
      AddVersionError(work.kind, work.entityId, work.store, work.entityCode, work.dataFileNumber, work.versionId,
                      work.fileId);
      break;
    case SPendingWork::kProgress:
      AddProgress(work.units);
      break;
  }
  // Left set, this would let later errors and progress skip the ring and come out ahead of
  // versions still pending.
  m_settling = false;
  m_pendingHead = (m_pendingHead + 1) % m_pending.size();
  --m_pendingCount;
}

// Closes one version, with one unit of progress either way. The record is written back in place
// when its time stamps needed mending, and just for verified versions: one whose contents fail is
// reported and its record left as found.
void CCoreDBIntegrityManager::SettleVersion(SPendingWork& work) {
  CCoreDBFileManager& files = Files();
  if (work.verified) {
    if (MendTimeStamps(&work.version)) {
      (void)files.WriteFileVersionRecordAt(work.version, work.versionPosition);
    }
  } else {
    AddVersionError(kIntegrityBadContents, work.version.id, files.GetFileVersionIndex(), kIntegrityCodeFileVersion,
                    work.dataFileNumber, work.version.id, work.fileId);
  }
  AddProgress(1);
}

// Replaces time stamps that cannot be shown and returns whether the record changed, so that an
// unchanged one is not written. The replacement is the first showable one of last write, creation
// and last access time, else the current time. With the creation time alone showable, the other
// two take its value.
bool CCoreDBIntegrityManager::MendTimeStamps(CCoreDBFileVersionRecord* version) {
  std::array<QVFileTime*, 3> stamps{&version->fileCreationTime, &version->fileLastAccessTime,
                                    &version->fileLastWriteTime};
  std::array<bool, 3> valid{};
  bool allValid = true;
  for (size_t i = 0; i < stamps.size(); ++i) {
    valid[i] = IsShowableTime(*stamps[i]);
    allValid = allValid && valid[i];
  }
  if (allValid) {
    return false;
  }
  QVFileTime replacement = GetCurrentUtcFileTime();
  for (const size_t candidate : {size_t{2}, size_t{0}, size_t{1}}) {
    if (valid[candidate]) {
      replacement = *stamps[candidate];
      break;
    }
  }
  for (size_t i = 0; i < stamps.size(); ++i) {
    if (!valid[i]) {
      *stamps[i] = replacement;
    }
  }
  return true;
}

// A data file record is sound when it reads, has a number other than -1 and its file exists. A
// missing file is accepted while its number is not in m_dataFilesInUse, that is, while no live
// project entry with that number has a file holding contents. RecountSizeTotals must have run
// before.
bool CCoreDBIntegrityManager::PassVersionControl() {
  CCoreDBFileManager& files = Files();
  CCoreDBVersionDataFileRecord record;
  for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetVersionDataFileIndex())) {
    const bool sound = files.ReadVersionDataFileRecordAt(&record, entry.dataReference) && record.fileNumber != -1 &&
                       (files.VersionDataFileExists(record.fileNumber) || m_dataFilesInUse.count(record.fileNumber) == 0);
    if (!sound) {
      AddError(kIntegrityVersionData, entry.id, files.GetVersionDataFileIndex(), kIntegrityCodeVersionControl);
    }
    AddProgress(1);
  }
  return true;
}

namespace {

// Runs check over every live entry of index with its record read at the
// entry's position (null when it cannot be read); true when none failed
// and one passed.
template <typename Record, typename Read, typename Check>
bool RunRecordPass(CCoreDBIntegrityManager& manager, CCoreDBIndexFileManager* index, Read read, Check check) {
  bool anyPassed = false;
  bool anyFailed = false;
  Record record;
  for (const CCoreDBIndexRecord& entry : LiveEntries(index)) {
    // An entry that leads to a record with another id counts as unreadable. The check then gets
    // null and, except for CheckUnbased, tries to read the record by id.
    const bool readable = read(&record, entry.dataReference) && record.id == entry.id;
    if (check(entry, readable ? &record : nullptr)) {
      anyPassed = true;
    } else {
      anyFailed = true;
    }
    manager.AddProgress(1);
  }
  // An empty index gives false without listing an error.
  return anyPassed && !anyFailed;
}

}  // namespace

bool CCoreDBIntegrityManager::PassBranches() {
  CCoreDBFileManager& files = Files();
  return RunRecordPass<CCoreDBBranchRecord>(
      *this, files.GetBranchIndex(),
      [&](CCoreDBBranchRecord* r, int64_t position) { return files.ReadBranchRecordAt(r, position); },
      [&](const CCoreDBIndexRecord& entry, const CCoreDBBranchRecord* r) { return CheckBranch(entry.id, r); });
}

bool CCoreDBIntegrityManager::PassMerges() {
  CCoreDBFileManager& files = Files();
  return RunRecordPass<CCoreDBMergeRecord>(
      *this, files.GetMergeIndex(),
      [&](CCoreDBMergeRecord* r, int64_t position) { return files.ReadMergeRecordAt(r, position); },
      [&](const CCoreDBIndexRecord& entry, const CCoreDBMergeRecord* r) { return CheckMerge(entry.id, r); });
}

bool CCoreDBIntegrityManager::PassRenames() {
  CCoreDBFileManager& files = Files();
  return RunRecordPass<CCoreDBRenameRecord>(
      *this, files.GetRenameIndex(),
      [&](CCoreDBRenameRecord* r, int64_t position) { return files.ReadRenameRecordAt(r, position); },
      [&](const CCoreDBIndexRecord& entry, const CCoreDBRenameRecord* r) { return CheckRename(entry.id, r); });
}

bool CCoreDBIntegrityManager::PassMoves() {
  CCoreDBFileManager& files = Files();
  return RunRecordPass<CCoreDBMoveRecord>(
      *this, files.GetMoveIndex(),
      [&](CCoreDBMoveRecord* r, int64_t position) { return files.ReadMoveRecordAt(r, position); },
      [&](const CCoreDBIndexRecord& entry, const CCoreDBMoveRecord* r) { return CheckMove(entry.id, r); });
}

bool CCoreDBIntegrityManager::PassUnbased() {
  CCoreDBFileManager& files = Files();
  return RunRecordPass<CCoreDBUnbasedRecord>(
      *this, files.GetUnbasedIndex(),
      [&](CCoreDBUnbasedRecord* r, int64_t position) { return files.ReadUnbasedRecordAt(r, position); },
      [&](const CCoreDBIndexRecord& entry, const CCoreDBUnbasedRecord* r) {
        // The owner of an unbased record is taken from the parent id of its index entry, which is
        // why the entry's parent is handed on here.
        return CheckUnbased(entry.id, entry.parentId, r);
      });
}

// Walks the projects rather than the counter records, so that a project without readable counters
// is noticed. A project record that does not read is listed here too; if PassProjects already
// listed it, the key drops the second report.
bool CCoreDBIntegrityManager::PassAccumulation() {
  CCoreDBFileManager& files = Files();
  CCoreDBProjectRecord project;
  CCoreDBAccumulationRecord counters;
  for (const CCoreDBIndexRecord& entry : LiveEntries(files.GetProjectIndex())) {
    if (!files.ReadProjectRecordAt(&project, entry.dataReference) || project.id != entry.id) {
      AddError(kIntegrityBadRecord, entry.id, files.GetProjectIndex(), kIntegrityCodeProject);
    } else if (!files.ReadProjectCounters(entry.id, &counters)) {
      AddError(kIntegrityBadRecord, entry.id, files.GetProjectIndex(), kIntegrityCodeAccumulation);
    }
    AddProgress(1);
  }
  return true;
}

// Activity kinds 1 and 2 need a text, 10 needs an existing project, and 3 to 9 need an entity id
// or, failing that, a text; that entity id is not looked up. Any other number is unsound. The
// change set store must not be null, which PassChangeSets makes sure of before it calls.
bool CCoreDBIntegrityManager::CheckActivity(int64_t activityId, const CCoreDBChangeSetActivityRecord& record) {
  bool sound = false;
  const int32_t kind = record.activityKind;
  if (kind == 1 || kind == 2) {
    sound = HasText(record.textId);
  } else if (kind == 10) {
    sound = ProjectExists(record.entityId);
  } else if (kind >= 3 && kind <= 9) {
    sound = record.entityId != kNoneId || HasText(record.textId);
  }
  if (!sound) {
    AddError(kIntegrityChangeSet, activityId, Files().GetChangeSetStore()->GetActivityIndex(),
             kIntegrityCodeChangeSet);
  }
  return sound;
}

// Checks change sets, categories, activities and associations in that order. When a store is
// missing it returns false with nothing examined.
bool CCoreDBIntegrityManager::PassChangeSets() {
  CCoreDBChangeSetDataManager* store = Files().GetChangeSetStore();
  if (store == nullptr || !store->HasAllStores()) {
    return false;
  }
  CCoreDBChangeSetRecord changeSet;
  CCoreDBChangeSetCategoryRecord category;
  for (const CCoreDBIndexRecord& entry : LiveEntries(store->GetChangeSetIndex())) {
    // A change set may stand without a category, but a category it names must be readable.
    const bool sound = store->ReadChangeSetAt(&changeSet, entry.dataReference) && HasText(changeSet.nameTextId) &&
                       (entry.parentId == kNoneId || store->ReadCategory(&category, entry.parentId));
    if (!sound) {
      AddError(kIntegrityChangeSet, entry.id, store->GetChangeSetIndex(), kIntegrityCodeChangeSet);
    }
    AddProgress(1);
  }
  for (const CCoreDBIndexRecord& entry : LiveEntries(store->GetCategoryIndex())) {
    bool sound = store->ReadCategoryAt(&category, entry.dataReference);
    if (sound) {
      // A category with a description id is judged by that text; its name text counts when there
      // is no description id.
      sound = category.descriptionTextId != kNoneId ? HasText(category.descriptionTextId)
                                                    : HasText(category.nameTextId);
    }
    if (!sound) {
      AddError(kIntegrityChangeSet, entry.id, store->GetCategoryIndex(), kIntegrityCodeChangeSet);
    }
    AddProgress(1);
  }
  // Every activity, nested ones included, is an entry of the activity
  // index, so one walk over it checks each once.
  CCoreDBChangeSetActivityRecord activity;
  for (const CCoreDBIndexRecord& entry : LiveEntries(store->GetActivityIndex())) {
    if (!store->ReadActivityAt(&activity, entry.dataReference)) {
      AddError(kIntegrityChangeSet, entry.id, store->GetActivityIndex(), kIntegrityCodeChangeSet);
    } else {
      CheckActivity(entry.id, activity);
    }
    AddProgress(1);
  }
  CCoreDBChangeSetAssociationRecord association;
  for (const CCoreDBIndexRecord& entry : LiveEntries(store->GetAssociationIndex())) {
    // An association is sound when the change set it points to can be read; changeSet merely
    // receives that record.
    const bool sound = store->ReadAssociationAt(&association, entry.dataReference) &&
                       store->ReadChangeSet(&changeSet, association.associatedId);
    if (!sound) {
      AddError(kIntegrityChangeSet, entry.id, store->GetAssociationIndex(), kIntegrityCodeAssociation);
    }
    AddProgress(1);
  }
  return true;
}

// Judges the live texts, taking the verdict from m_textVerdicts where there is one and reading the
// text otherwise. A text that reads but is empty is unsound. The result is true when one passed
// and none failed, so an empty store gives false.
bool CCoreDBIntegrityManager::PassTexts() {
  CCoreDBTextDataManager* texts = Files().GetTextDataStore();
  if (texts == nullptr) {
    return false;
  }
  bool anyPassed = false;
  bool anyFailed = false;
  // Nothing here changes the text store, so its entries are walked in place.
  texts->ForEachRecord(true, [&](const CCoreDBIndexRecord& entry) {
    // The structural checks judged every text before the compaction copied
    // it as it deciphered; the copy deciphers to the same text.
    const auto judged = m_textVerdicts.find(entry.id);
    bool empty = true;
    const bool sound = judged != m_textVerdicts.end()
                           ? judged->second
                           : texts->VerifyText(entry.id, &empty) == CoreDBTextReadResult::kOk && !empty;
    // An unreadable text is listed as well: a damaged record must not pass
    // for a sound one.
    if (!sound) {
      AddError(kIntegrityBadRecord, entry.id, texts, kIntegrityCodeText);
      anyFailed = true;
    } else {
      anyPassed = true;
    }
    AddProgress(1);
  });
  return anyPassed && !anyFailed;
}
