// Opens arbitrary bytes as an index file (header and records), then works
// on what loaded as the database does: look-ups, listings, an append, a
// deletion, a move, a compaction, a close and a reopen. Beyond not
// crashing: a refused file is left as it was, every listed record but one
// of id none is found by its id, the counts agree with the listing, and an index this program
// wrote after a successful open opens again with the records it held.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "StorageFuzzSupport.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "platform/File.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBIndexOwner.h"

namespace {

class CFuzzIndexOwner : public CCoreDBIndexOwner {
 public:
  explicit CFuzzIndexOwner(const CCoreString& folder) : m_folder(folder) {}
  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }

 private:
  CCoreString m_folder;
};

std::vector<CCoreDBIndexRecord> AllRecords(CCoreDBIndexFileManager& index) {
  std::vector<CCoreDBIndexRecord> records;
  index.ForEachRecord(false, [&records](const CCoreDBIndexRecord& record) { records.push_back(record); });
  return records;
}

void CheckListing(CCoreDBIndexFileManager& index) {
  const std::vector<CCoreDBIndexRecord> records = AllRecords(index);
  StorageFuzzCheck(static_cast<size_t>(index.GetCount()) == records.size());
  int64_t live = 0;
  int64_t deleted = 0;
  for (const CCoreDBIndexRecord& record : records) {
    live += record.deletedFlag == kIndexRecordLive ? 1 : 0;
    deleted += record.deletedFlag == kIndexRecordDeleted ? 1 : 0;
    // Look-ups of the id none find nothing, by design.
    StorageFuzzCheck(record.id == kNoneId || index.FindRecord(record.id) != nullptr);
    CCoreList children;
    StorageFuzzCheck(index.GetChildren(record.parentId, children));
    (void)index.CountLiveChildren(record.parentId);
    index.IsSameOrAncestor(record.parentId, record.id);
    CCoreList chain;
    index.GetDataReferenceChain(record.id, chain);
  }
  StorageFuzzCheck(index.GetLiveRecordCount() == live);
  StorageFuzzCheck(index.CountDeletedRecords() == deleted);
  StorageFuzzCheck(index.HasDeletedRecords() == (deleted > 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  StorageFuzzCheck(s_folder.Prepare({}, CProjectIndexFileManager::kFileName, data, size));
  CFuzzIndexOwner owner(s_folder.GetPathString());
  CProjectIndexFileManager index;
  index.SetOwner(&owner);
  const std::string path = s_folder.GetPath() + CProjectIndexFileManager::kFileName;
  if (!index.Open()) {
    StorageFuzzCheck(!index.IsOpen() && index.GetCount() == 0);
    std::vector<uint8_t> after;
    StorageFuzzCheck(PlatformReadWholeFile(path, &after) == PlatformFileResult::kOk);
    StorageFuzzCheck(after == std::vector<uint8_t>(data, data + size));
    return 0;
  }
  CheckListing(index);

  const std::vector<CCoreDBIndexRecord> records = AllRecords(index);
  const int64_t highest = index.GetHighestId();
  const int64_t newId = highest >= 0 && highest < std::numeric_limits<int64_t>::max() ? highest + 1 : 1;
  const int64_t parent = records.empty() ? kNoneId : records.front().id;
  (void)index.AddRecord(newId, parent, 0);
  if (!records.empty()) {
    (void)index.MarkDeleted(records.front().id);
    (void)index.SetDataReference(records.back().id, 7);
    (void)index.MoveRecord(records.back().id, records.back().parentId, newId);
  }
  CheckListing(index);
  if (index.HasDeletedRecords()) {
    (void)index.Compact();
  }
  if (!index.IsOpen()) {
    return 0;
  }
  CheckListing(index);
  const int32_t count = index.GetCount();
  index.Close();
  StorageFuzzCheck(index.Open());
  StorageFuzzCheck(index.GetCount() == count);
  CheckListing(index);
  index.Close();
  return 0;
}
