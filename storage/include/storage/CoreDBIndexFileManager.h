#pragma once
// CCoreDBIndexFileManager: one index file of a version database, loaded
// whole into memory. The file (CoreDBIndexHeader.h, CoreDBIndexRecord.h)
// holds one fixed record per entity: its id, its parent's id and a reference
// into the store's data file. Lookups by id and listings by parent are
// answered from memory; every change is written through to the file at once
// (an append for a new record, a rewrite in place for a changed one), and
// the header's count and highest id follow at SaveHeader, Close and
// compaction. Records are never removed one by one: deletion sets a flag,
// and Compact rewrites the file without the flagged records.
//
// It is the base of the seventeen index kinds (CoreDBIndexKinds.h), which
// give it a file name, and of the stores that keep a data file beside their
// index. Used on its own it has no file name, and Create and Open fail.
//
// Surviving a crash: an append reaches the file before the header's count
// does, so a file may hold more whole records than its header counts; Open
// loads them and corrects the count. A file that holds fewer records than
// counted, or a damaged header, is refused and left as it is. Compact
// writes the new file beside the old one and renames it over the old one,
// so an interruption leaves either the whole old index or the whole new one.
//
// Operations given an id that is absent fail (false, none, 0) and change
// nothing; an operation whose write fails leaves the record in memory as it
// is on disk. Lists filled by the listing operations hold pointers to
// records inside the index (const CCoreDBIndexRecord*, owned by the index,
// valid until Close, Open or Compact); never change a record through them.
//
// Thread safety: none; an index belongs to one database and is used on that
// database's transaction thread only.

#include <cstdint>
#include <functional>

#include "foundation/CoreList.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "platform/File.h"
#include "storage/CoreDBIndexHeader.h"
#include "storage/CoreDBIndexOwner.h"
#include "storage/CoreDBIndexRecord.h"
#include "storage/CoreDynamicArrayManager.h"

// A node of a parent's child list, pointing at a record of the index.
struct CIndexChildNode {
  CCoreDBIndexRecord* record = nullptr;
  CIndexChildNode* next = nullptr;
};

// The child list of one parent id: newest child first, and how many of its
// records are live (deleted flag not 1).
struct CParentEntity {
  CIndexChildNode* firstChild = nullptr;
  int64_t liveChildren = 0;
};

using CParentEntityDynamicArrayManager = CCoreDynamicArrayManager<CParentEntity>;

class CCoreDBIndexFileManager {
 public:
  static constexpr int32_t kIdMapBuckets = 1009;
  static constexpr int32_t kParentMapBuckets = 5009;
  static constexpr int32_t kRecordGrowthStep = 5000;
  static constexpr int32_t kNodeGrowthStep = 1000;
  // The most records a load reserves room for up front.
  static constexpr int64_t kMaxReservedRecords = 250000;
  // Records read from the file at once while loading: a buffer that stays
  // in the processor's cache and is used again from one load to the next.
  static constexpr int64_t kRecordsPerRead = 2048;

  // No file, empty path, highest id -1.
  CCoreDBIndexFileManager();
  // Close.
  virtual ~CCoreDBIndexFileManager();

  CCoreDBIndexFileManager(const CCoreDBIndexFileManager&) = delete;
  CCoreDBIndexFileManager& operator=(const CCoreDBIndexFileManager&) = delete;

  // --- owner, path and life ---------------------------------------------------
  // The owner (not owned), or null.
  [[nodiscard]] virtual CCoreDBIndexOwner* GetOwner() const { return m_owner; }
  // Stores the owner (not owned), then BuildFilePath.
  virtual void SetOwner(CCoreDBIndexOwner* owner);
  // With an owner and a file name: path = the owner's database folder, a '/'
  // added when it has none, then GetFileName(). Without a file name the path
  // is emptied; without an owner it stays. True when the path is set.
  virtual bool BuildFilePath();
  // The kind's file name; empty here.
  [[nodiscard]] virtual CCoreString GetFileName() const;
  [[nodiscard]] const CCoreString& GetFilePath() const { return m_path; }

  // Close; then creates the file (its missing folders too), emptying one
  // that exists, and writes a header with count 0 and highest id 0. False
  // (kNoPath, kCannotOpen, kWriteFailed) leaves the index closed.
  [[nodiscard]] virtual bool Create();
  // Close; then opens the existing file for reading and writing and loads
  // every record. False leaves the index empty and closed and the file as
  // it was; GetLastFileResult tells why, and the owner hears it
  // (CCoreDBIndexOwner::OnOpenFailure).
  [[nodiscard]] virtual bool Open();
  // When the file is open, writes the header (count, highest id) and closes
  // it. Frees every record; highest id 0, conversion flag clear. True when a
  // file was open.
  virtual bool Close();
  // Gives other this index's owner, then opens other's file, or creates it
  // when there is no such file. An existing file that Open refuses is left
  // unchanged and the result is false; a missing one that cannot be made is
  // reported to the owner as missing. REQUIRES: other is not null.
  [[nodiscard]] virtual bool OpenOrCreate(CCoreDBIndexFileManager* other);
  // Writes the header (count, highest id) and flushes the file to disk.
  // True when both succeeded.
  [[nodiscard]] virtual bool SaveHeader();
  // This store's part of the database's durable flush: when its file was
  // written since it was last flushed to disk (or, with everyFile, in any
  // case), SaveHeader. True when that succeeded or there was nothing to do
  // (a closed index has none); on false the store still counts as written,
  // so that the next durable flush tries it again.
  [[nodiscard]] virtual bool FlushToDisk(bool everyFile);
  // True when the index's file was written since it was last flushed.
  [[nodiscard]] bool HasUnflushedWrites() const { return m_file.HasUnflushedWrites(); }

  [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }
  // What the last Create, Open or Compact came to.
  [[nodiscard]] CoreDBIndexFileResult GetLastFileResult() const { return m_lastResult; }
  // After an Open that gave kRecordsMissing: the offset of the first
  // counted record the file does not hold whole; -1 otherwise.
  [[nodiscard]] int64_t GetLastFaultOffset() const { return m_lastFaultOffset; }
  // True after an Open of a file whose version is not exactly 1.6.
  [[nodiscard]] bool NeedsConversion() const { return m_needsConversion; }
  // True after an Open that found whole records beyond the header's count
  // or cut off a partial one: the session that wrote them never closed the
  // file, so whatever it kept beside the records may lag behind them.
  [[nodiscard]] bool LoadFoundUncountedRecords() const { return m_loadFoundUncountedRecords; }
  // The 64 header bytes last read or written (the stored version of an
  // older file stays readable here until the next header write).
  [[nodiscard]] const CoreDBIndexHeaderImage& GetHeaderImage() const { return m_headerImage; }

  // --- records ---------------------------------------------------------------------
  // Records in memory, deleted ones included.
  [[nodiscard]] virtual int32_t GetCount() const { return m_idMap.GetCount(); }
  // The largest id appended (or kept by a compaction); -1 after construction
  // and a failed load, 0 after Close.
  [[nodiscard]] virtual int64_t GetHighestId() const { return m_highestId; }

  // Appends a live record and writes it to the file. False (nothing
  // changes in memory) when the file is not open, the data reference is
  // negative, no memory is left or the write fails. The id is not checked:
  // callers never add the id none, and a repeated id hides the older record
  // from the look-ups by id.
  [[nodiscard]] virtual bool AddRecord(int64_t id, int64_t parentId, int64_t dataReference);
  // Sets the deleted flag to 1 and rewrites the record; it stays in every
  // list but the live ones.
  [[nodiscard]] virtual bool MarkDeleted(int64_t id);
  // Stores value as the deleted flag and rewrites the record.
  [[nodiscard]] virtual bool SetDeletedFlag(int64_t id, int32_t value);
  // Stores the data reference and rewrites the record. False for a negative
  // reference.
  [[nodiscard]] virtual bool SetDataReference(int64_t id, int64_t dataReference);
  // Gives the record newParentId and rewrites it; it leaves oldParentId's
  // child list (when it is in it) and becomes the newest child of
  // newParentId. False when the id is absent, oldParentId has no child list
  // or that list is empty.
  [[nodiscard]] virtual bool MoveRecord(int64_t id, int64_t oldParentId, int64_t newParentId);

  // --- look-ups -------------------------------------------------------------------
  // The newest record with id (deleted ones included), or null.
  [[nodiscard]] virtual const CCoreDBIndexRecord* FindRecord(int64_t id) const;
  // The record's data reference; 0 when the id is absent.
  [[nodiscard]] virtual int64_t GetDataReference(int64_t id) const;
  // The record's parent id; none when the id is absent.
  [[nodiscard]] virtual int64_t GetParentId(int64_t id) const;
  // True when record is not null and its deleted flag is 1.
  [[nodiscard]] virtual bool IsDeleted(const CCoreDBIndexRecord* record) const;
  // True when candidateId is id or one of its ancestors; false when either
  // is none or the chain ends first.
  [[nodiscard]] virtual bool IsSameOrAncestor(int64_t candidateId, int64_t id) const;
  // Makes values a list of int64 values (emptying it) holding the data
  // references of the topmost ancestor down to the record itself; the walk
  // up stops at a parent of none or one that is absent. False, values
  // untouched, when the id is absent.
  [[nodiscard]] virtual bool GetDataReferenceChain(int64_t id, CCoreList& values) const;

  // --- listings -------------------------------------------------------------------
  // Adds the children of parentId (deleted ones included; parent none: the
  // records without parent) at the front of list, oldest first: in the order
  // they joined the parent (file order after a load). False, list
  // untouched, when the parent has no children.
  [[nodiscard]] virtual bool GetChildren(int64_t parentId, CCoreList& list) const;
  // The same for the children whose deleted flag is not 1; true when list
  // is not empty afterwards.
  [[nodiscard]] virtual bool GetLiveChildren(int64_t parentId, CCoreList& list) const;
  // Makes values a list of int64 values (emptying it) holding the ids of the
  // live children, in GetLiveChildren order; true when it is not empty.
  [[nodiscard]] virtual bool CollectLiveChildIds(int64_t parentId, CCoreList& values) const;
  // Calls visit(const CCoreDBIndexRecord&) for the children GetChildren
  // (or, with liveOnly, GetLiveChildren) would list, newest first, without
  // listing them. REQUIRES: visit changes no child of parentId.
  template <typename Visit>
  void ForEachChildNewestFirst(int64_t parentId, bool liveOnly, Visit&& visit) const;
  // The number of records GetLiveChildren lists for parentId, without
  // listing them: kept with every change to the index.
  [[nodiscard]] int64_t CountLiveChildren(int64_t parentId) const;
  // Appends every record in the order the index got them (file order after
  // a load, then the order of addition); with skipDeleted only those whose
  // deleted flag is 0. True when list is not empty afterwards.
  [[nodiscard]] virtual bool EnumerateRecords(CCoreList& list, bool skipDeleted);
  [[nodiscard]] virtual bool EnumerateLiveRecords(CCoreList& list) { return EnumerateRecords(list, true); }
  // Calls visit(const CCoreDBIndexRecord&) for the records EnumerateRecords
  // would list, in its order, without listing them. REQUIRES: visit neither
  // adds nor removes records and starts no other walk over every record.
  template <typename Visit>
  void ForEachRecord(bool skipDeleted, Visit&& visit);
  // The number of records EnumerateLiveRecords lists, without listing
  // them: kept with every change to the index.
  [[nodiscard]] int64_t GetLiveRecordCount() const { return m_liveRecords; }

  // --- deletion and compaction ----------------------------------------------------
  // True when some record's deleted flag is 1; kept, like the count, with
  // every change to the index.
  [[nodiscard]] virtual bool HasDeletedRecords();
  [[nodiscard]] virtual int64_t CountDeletedRecords();
  // Rewrites the index without the records whose deleted flag is 1,
  // renumbered from 0 in their order; the highest id becomes the largest id
  // kept (0 when none is kept). False, nothing changed, when no record is
  // deleted. Otherwise the file is replaced as a whole and the index
  // reloaded from it: false (GetLastFileResult tells why) means the old
  // index is still in place, or that the index could not be reloaded and is
  // closed.
  [[nodiscard]] virtual bool Compact();
  // Makes highestId the highest id and writes the header: the repair of a
  // header whose highest id damage raised. False, nothing changed, when the
  // file is not open, a record holds a larger id or the write fails.
  [[nodiscard]] bool LowerHighestId(int64_t highestId);

 protected:
  // Decides for one record whether a rewrite keeps it and with which data
  // reference; *dataReference holds the record's own on entry.
  using CoreDBIndexKeepFunction = std::function<bool(const CCoreDBIndexRecord& record, int64_t* dataReference)>;

  // The rewrite behind Compact, for the stores that move their data while
  // they compact: writes the records that keep accepts, in the index's
  // order, renumbered from 0, with the data references it gives, into
  // "<file title>_Temp.dat" beside the index file, flushes it and renames it
  // over the index file; then reloads the index from whatever file is in
  // place. Only the index file is touched (the store's own Close and Open
  // are not called). True when the new file is in place and loaded.
  // REQUIRES: the index is open.
  [[nodiscard]] bool RewriteIndexFile(const CoreDBIndexKeepFunction& keep);

  // The path of the temporary file of a rewrite.
  [[nodiscard]] CCoreString GetRewriteFilePath() const;

  // Tells the owner (when there is one) why the file at path would not
  // open.
  void ReportOpenFailure(CoreDBOpenFault fault, const CCoreString& path, int64_t offset = -1) const;

 private:
  [[nodiscard]] PlatformFileResult OpenFile();
  void ReleaseFile();
  [[nodiscard]] CoreDBIndexFileResult ReadAllRecords();
  [[nodiscard]] bool WriteHeader();
  // Writes record at the place its record number gives.
  [[nodiscard]] bool RewriteRecord(const CCoreDBIndexRecord& record);
  // Writes changed over the record it stands for; only then does the record
  // in memory take its values.
  [[nodiscard]] bool StoreChangedRecord(CCoreDBIndexRecord* record, const CCoreDBIndexRecord& changed);
  [[nodiscard]] CCoreDBIndexRecord* FindMutableRecord(int64_t id) const;
  [[nodiscard]] bool IndexRecord(CCoreDBIndexRecord* record);
  // The parent entry of parentId, made when missing; null when no memory.
  [[nodiscard]] CParentEntity* GetOrAddParentEntity(int64_t parentId);
  [[nodiscard]] CParentEntity* FindParentEntity(int64_t parentId) const;
  // Pushes record at the head of parentId's child list.
  [[nodiscard]] bool AddToParentList(CCoreDBIndexRecord* record);
  // Pushes node, pointing at record, at the head of parent's list.
  static void LinkChild(CParentEntity* parent, CIndexChildNode* node, CCoreDBIndexRecord* record);
  // Counts a record whose deleted flag is deletedFlag (change +1) or takes
  // it out of the counts (-1).
  void CountFlag(int32_t deletedFlag, int64_t change);
  void ClearAll();

  CPlatformFile m_file;
  CCoreString m_path;
  CoreDBIndexHeaderImage m_headerImage{};
  CCoreDBIndexOwner* m_owner = nullptr;
  int64_t m_highestId = -1;
  bool m_needsConversion = false;
  bool m_loadFoundUncountedRecords = false;
  CoreDBIndexFileResult m_lastResult = CoreDBIndexFileResult::kOk;
  int64_t m_lastFaultOffset = -1;
  // Whole records in the file: the slot of the next append. Stray bytes of
  // an append that did not finish lie beyond it and are written over.
  int64_t m_fileRecords = 0;
  // Id to CCoreDBIndexRecord*, in the order the records came.
  CCoreOptimizedMap m_idMap;
  // Parent id to CParentEntity*.
  CCoreOptimizedMap m_parentMap;
  // False once a record sits in a child list other than its parent's (a
  // move from a parent whose list did not hold it): the live counts are
  // then counted from the lists until the next load.
  bool m_liveCountsKept = true;
  // Records in the id map whose deleted flag is 0, and 1.
  int64_t m_liveRecords = 0;
  int64_t m_deletedRecords = 0;
  CCoreDynamicArrayManager<CCoreDBIndexRecord> m_records{kRecordGrowthStep};
  CParentEntityDynamicArrayManager m_parents{kNodeGrowthStep};
  CCoreDynamicArrayManager<CIndexChildNode> m_nodes{kNodeGrowthStep};
};

template <typename Visit>
void CCoreDBIndexFileManager::ForEachChildNewestFirst(int64_t parentId, bool liveOnly, Visit&& visit) const {
  const CParentEntity* parent = FindParentEntity(parentId);
  for (const CIndexChildNode* node = parent != nullptr ? parent->firstChild : nullptr; node != nullptr;
       node = node->next) {
    if (!liveOnly || !IsDeleted(node->record)) {
      visit(*node->record);
    }
  }
}

template <typename Visit>
void CCoreDBIndexFileManager::ForEachRecord(bool skipDeleted, Visit&& visit) {
  for (void* value = m_idMap.IterFirst(); value != nullptr; value = m_idMap.IterNext()) {
    const auto* record = static_cast<const CCoreDBIndexRecord*>(value);
    if (!skipDeleted || record->deletedFlag == kIndexRecordLive) {
      visit(*record);
    }
  }
  m_idMap.IterEnd();
}
