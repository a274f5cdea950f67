#pragma once
// CCoreDBIntegrityManager: checks one open version database for
// inconsistencies between its stores, lists each as a
// CCoreDBIntegrityErrorEntry and, when asked, repairs what may be repaired
// without losing history. A run first holds every index against the store
// it indexes (CCoreDBIntegrityStructure: entries against records, parents,
// cycles, text references, counter records, change-set links); only when
// that finds nothing does it compact the database (listing every record the
// compaction had to drop as unreadable), since a compaction carries only
// what the indexes reach into the new files. It recounts the size totals,
// lists every project whose counters disagree with a recount, and mends
// unreadable version time stamps in passing. Progress is reported as a
// whole percentage through OnProgress.
//
// The data server derives its own manager and overrides OnProgress; it
// runs the check through the facade's CheckIntegrity, RepairErrors when the
// check failed and repair was asked for, then ClearErrors.
//
// The repair never removes a project, a file or stored contents: a project
// or file whose description text is empty or missing loses the description
// (text id none); other project and file errors and bad contents stay
// listed. A project whose version data file is gone is switched to none and
// its versions are marked as having no contents. What the structural
// checks found is mended where the other stores make it unambiguous (an
// entry's id or data reference found again from the records, a stray bit
// of a deleted flag, a parent that the record or the counters name, a
// highest id, a deleted text still referred to, an activity's entity entry);
// texts, counters and records that nothing live refers to go; the rest
// stays listed. Records of the other kinds that are wrong have their index
// entries marked deleted. Counters are recounted after the last entry. A
// database whose live records refer to projects while it has none, or that
// has projects but no live text, is taken to have lost a store and is not
// changed at all.
//
// Thread safety: none; runs on the database's transaction thread while the
// database is busy. The files pass hands the versions' contents to worker
// threads of its own (CCoreDBContentsVerifier), which touch nothing else.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBContentsVerifier.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBIntegrityErrorEntry.h"
#include "storage/CoreDBProgressReporter.h"

class CCoreDBDataManager;
class CCoreDBFileManager;
class CCoreDBIndexFileManager;
struct CCoreDBBranchRecord;
struct CCoreDBIndexRecord;
struct CCoreDBChangeSetActivityRecord;
struct CCoreDBMergeRecord;
struct CCoreDBMoveRecord;
struct CCoreDBProjectRecord;
struct CCoreDBRenameRecord;
struct CCoreDBUnbasedRecord;

class CCoreDBIntegrityManager : public CCoreDBProgressReporter {
 public:
  CCoreDBIntegrityManager();
  // ClearErrors.
  ~CCoreDBIntegrityManager() override;

  CCoreDBIntegrityManager(const CCoreDBIntegrityManager&) = delete;
  CCoreDBIntegrityManager& operator=(const CCoreDBIntegrityManager&) = delete;

  // A new percentage (0 to 100) of the running check. Nothing here.
  virtual void OnProgress(int32_t percent);

  // The facade whose database is checked (borrowed); the facade's
  // CheckIntegrity sets it.
  void SetDatabase(CCoreDBDataManager* database) { m_database = database; }
  [[nodiscard]] CCoreDBDataManager* GetDatabase() const { return m_database; }

  // Reopens the database, checks its structure, compacts it when the
  // structure is sound, recounts its totals and runs every pass. True when
  // nothing was listed; false when an error was listed, no
  // database is set or it could not be reopened (the list is empty then).
  [[nodiscard]] bool CheckDatabase();
  // Repairs what the last check listed (see the header comment), then
  // recounts the accumulated totals. True when every entry it may repair
  // was repaired; false without a database or when a write failed.
  bool RepairErrors();
  // Destroys every entry.
  void ClearErrors();

  [[nodiscard]] const std::vector<std::unique_ptr<CCoreDBIntegrityErrorEntry>>& GetErrors() const {
    return m_errors;
  }
  [[nodiscard]] int32_t GetErrorCount() const { return static_cast<int32_t>(m_errors.size()); }
  [[nodiscard]] int64_t GetActingUser() const { return m_actingUser; }
  void SetActingUser(int64_t userId) { m_actingUser = userId; }
  [[nodiscard]] int32_t GetWorkTotal() const { return m_workTotal; }
  [[nodiscard]] int32_t GetLastPercent() const { return m_lastPercent; }

  // Lists an entry unless one with the same kind, entity id, entity code
  // and store is listed; the name text is filled for codes 0 and 1.
  void AddError(int32_t kind, int64_t entityId, const CCoreDBIndexFileManager* store, int32_t entityCode);
  void AddVersionError(int32_t kind, int64_t entityId, const CCoreDBIndexFileManager* store, int32_t entityCode,
                       int32_t dataFileNumber, int64_t versionId, int64_t fileId);

  // Starts counting the work of a run: total units, none done yet, last
  // percentage 0.
  void BeginWork(int32_t total);
  // Adds units of work done; a whole percentage (truncated, at most 100)
  // above the last one is passed to OnProgress. Nothing while the work
  // total is 0.
  void AddProgress(int32_t units) override;
  // Remembered while the check's compaction runs, listed once it is done.
  void OnRecordDropped(const CCoreString& indexPath, int64_t id) override;

  // Worker threads that decode the versions' contents while the check
  // reads on (0: the check decodes them itself); the processors decide
  // by default. The results and their order are the same either way.
  void SetVerificationThreads(int32_t threads) { m_verificationThreads = std::max(threads, 0); }
  [[nodiscard]] int32_t GetVerificationThreads() const { return m_verificationThreads; }

 private:
  friend class CCoreDBIntegrityStructure;
  class CRepairContext;

  using ErrorKey = std::tuple<int32_t, int64_t, int32_t, const CCoreDBIndexFileManager*>;
  // Every store of the open database with the entity code of its records.
  using StoreList = std::array<std::pair<CCoreDBIndexFileManager*, int32_t>, 17>;

  // What the repair does with an entry that the structural checks listed
  // (CCoreDBIntegrityStructure); entries without one are repaired by their
  // kind and code.
  enum class ERepair {
    // Finds the entry's record again. Where the entry and the record at its
    // data reference disagree on the id and only one of the two ids can
    // have come from the id counter, that one is given to the other; a
    // record with the entry's id at the one place that holds one gives the
    // entry its data reference; a sound entry whose id is beyond the
    // counter raises the counter. Where either id could be the damaged one
    // the entry stays listed; where no record is found it goes, unless it
    // is a project's, a file's or a version's.
    kRederive,
    // A deleted flag that differs from 0 or 1 in one bit gets that bit back.
    kMendFlag,
    // The header's highest id is lowered to the largest id of the records.
    kLowerHighestId,
    // A text reference to a deleted text gets the text back; an optional
    // one to a missing text is cleared.
    kMendTexts,
    // The entry moves below the parent that its record (a move's, a
    // category's) or the project's counter record names; a text below
    // itself, counters below none.
    kReparent,
    // An activity gets its activity-entity entry back.
    kAddEntityEntry,
    // Counters that share their place with another project's move to the
    // place that no live entry uses.
    kRelocate,
    // What nothing live refers to goes, unless a record that might have
    // referred to it is damaged or missing.
    kRemoveOrphan,
    // The index is rewritten without its deleted entries.
    kCompactIndex,
    // Listed only.
    kKeep,
  };

  [[nodiscard]] StoreList ListStores() const { return ListStores(Files()); }
  [[nodiscard]] static StoreList ListStores(CCoreDBFileManager& files);
  // Lists the entry of store (kind and code follow from it) with what its
  // repair does; an entry listed before keeps its first repair.
  void ListForRepair(int64_t entityId, CCoreDBIndexFileManager* store, ERepair repair);
  // The repair of an entry listed with one (RepairErrors).
  bool RepairStructure(const CCoreDBIntegrityErrorEntry& entry, ERepair repair, CRepairContext& context);
  // kMendTexts on the record of current in store; *unreferred is the one
  // text that nothing refers to (none when there is not exactly one) and
  // becomes none when the record took it. False when a write failed.
  bool MendTexts(const CCoreDBIndexRecord& current, const CCoreDBIndexFileManager* store, int64_t* unreferred);
  // Lists every project whose counter record disagrees with a recount.
  void ListMiscountedProjects();

  [[nodiscard]] CCoreDBFileManager& Files() const;
  void ComputeWorkTotal();
  // Also notes which version data files hold contents that a version still
  // names, for the version-control pass (the passes between change no
  // version's contents entry or size).
  void RecountSizeTotals();
  void ListDroppedRecords();

  // Record checks; each lists what it finds wrong and says whether the
  // record is sound. A label check of id none is false without an entry.
  bool CheckLabel(int64_t labelId);
  bool CheckBranch(int64_t branchId, const CCoreDBBranchRecord* record);
  bool CheckMerge(int64_t mergeId, const CCoreDBMergeRecord* record);
  bool CheckRename(int64_t renameId, const CCoreDBRenameRecord* record);
  bool CheckMove(int64_t moveId, const CCoreDBMoveRecord* record);
  bool CheckUnbased(int64_t unbasedId, int64_t ownerId, const CCoreDBUnbasedRecord* record);
  [[nodiscard]] bool ProjectBranchRecordIsValid(int64_t projectId);
  [[nodiscard]] bool ProjectExists(int64_t projectId);
  [[nodiscard]] bool FileExists(int64_t fileId);
  // True when textId is set and names a non-empty text.
  [[nodiscard]] bool HasText(int64_t textId);
  // True when textId is none or names a non-empty text.
  [[nodiscard]] bool OptionalTextIsSound(int64_t textId);
  [[nodiscard]] bool ProjectIsSound(const CCoreDBProjectRecord& project, int64_t projectId);
  bool CheckActivity(int64_t activityId, const CCoreDBChangeSetActivityRecord& record);
  // Work of the files pass that waits behind a version whose contents are
  // still being decoded, so that errors and progress come in the order of
  // a check that decodes each version at once.
  struct SPendingWork {
    enum EWhat { kVersion, kError, kProgress };
    EWhat what = kVersion;
    // kVersion: the version read, where, and whether its contents went to
    // the verifier or were judged already.
    CCoreDBFileVersionRecord version;
    int64_t versionPosition = 0;
    bool decoding = false;
    bool verified = false;
    // kError (and the version's file and data file number).
    int32_t kind = 0;
    int64_t entityId = kNoneId;
    const CCoreDBIndexFileManager* store = nullptr;
    int32_t entityCode = 0;
    int32_t dataFileNumber = -1;
    int64_t versionId = kNoneId;
    int64_t fileId = kNoneId;
    // kProgress.
    int32_t units = 0;
  };

  // The verifier of one files pass; everything still waiting is settled
  // when the pass ends.
  class CVerificationScope {
   public:
    explicit CVerificationScope(CCoreDBIntegrityManager& owner);
    ~CVerificationScope();
    CVerificationScope(const CVerificationScope&) = delete;
    CVerificationScope& operator=(const CVerificationScope&) = delete;

   private:
    CCoreDBIntegrityManager& m_owner;
  };

  [[nodiscard]] bool HasPendingWork() const { return m_pendingCount > 0; }
  [[nodiscard]] bool IsDeferring() const { return !m_settling && HasPendingWork(); }
  void DeferWork(const SPendingWork& work);
  void VerifyFileVersions(int64_t fileId, const CCoreDBProjectRecord& project);
  void QueueVersion(SPendingWork work);
  void SettleOldest();
  void SettleVersion(SPendingWork& work);
  bool MendTimeStamps(CCoreDBFileVersionRecord* version);

  bool PassProjects();
  bool PassLabels();
  bool PassFiles();
  bool PassVersionControl();
  bool PassBranches();
  bool PassMerges();
  bool PassRenames();
  bool PassMoves();
  bool PassUnbased();
  bool PassAccumulation();
  bool PassChangeSets();
  bool PassTexts();

  // One repaired entry; false when a write it needed failed.
  bool RepairEntry(const CCoreDBIntegrityErrorEntry& entry, CRepairContext& context);
  // True for a branch or merge record whose projects and labels all have
  // live entries: what made it fail is listed with them.
  [[nodiscard]] bool NamesOnlyLiveEntries(const CCoreDBIntegrityErrorEntry& entry);
  // True when some live entry hangs below id, or a live record names it as
  // its label or text.
  [[nodiscard]] bool IsIdNamed(CRepairContext& context, int64_t id);
  // True when the record of entry, listed because another record was
  // wrong (a branch whose label was), passes its check again now that the
  // entries before it were repaired.
  [[nodiscard]] bool IsSoundAgain(const CCoreDBIntegrityErrorEntry& entry);
  bool RepairProjectDescription(int64_t projectId);
  bool RepairFileDescription(int64_t fileId);
  bool RepairMissingVersionData(int64_t projectId);
  bool RepairVersionControlRecord(const CCoreDBIntegrityErrorEntry& entry);
  // The store the entry names when the open database still has it; null.
  [[nodiscard]] CCoreDBIndexFileManager* FindCurrentStore(const CCoreDBIndexFileManager* store) const;

  CCoreDBDataManager* m_database = nullptr;
  std::vector<std::unique_ptr<CCoreDBIntegrityErrorEntry>> m_errors;
  std::set<ErrorKey> m_errorKeys;
  std::map<ErrorKey, ERepair> m_repairs;
  // Each live text as the structural checks found it (sound: it deciphers
  // to what a write leaves and is not empty), before the compaction.
  std::unordered_map<int64_t, bool> m_textVerdicts;
  int32_t m_workTotal = 0;
  int32_t m_workDone = 0;
  int32_t m_lastPercent = 0;
  int64_t m_actingUser = kNoneId;
  // Numbers of the version data files some version's contents are in.
  std::set<int32_t> m_dataFilesInUse;
  // Records the check's compaction dropped: index path and id.
  std::vector<std::pair<CCoreString, int64_t>> m_droppedRecords;
  int32_t m_verificationThreads = CCoreDBContentsVerifier::DefaultThreadCount();
  std::unique_ptr<CCoreDBContentsVerifier> m_verifier;
  // A ring, oldest at m_pendingHead, that doubles when full: it stays in
  // the cache, where a deque would allocate every few entries.
  std::vector<SPendingWork> m_pending;
  size_t m_pendingHead = 0;
  size_t m_pendingCount = 0;
  bool m_settling = false;
  // While set, AddError lists nothing (the repair's second look).
  bool m_quiet = false;
};
