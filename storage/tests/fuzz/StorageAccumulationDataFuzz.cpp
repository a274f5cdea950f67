// Opens the standard fixture database with its accumulation store's data
// file or index (the input's first byte chooses) replaced by the rest of
// the input, then reads every project's counters, carries changes up the
// parent chain the records name, recounts every tree, deletes and compacts
// and reopens. Beyond not crashing (and not looping on a chain that
// returns to itself): a refused open names its file and fault, and the
// database opens again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "storage/CoreDBAccumulationDataManager.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  static const std::vector<std::string> s_names = AccumulationStoreFuzzNames();
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabaseWithFile(database, s_folder, CStorageFuzzFixture::Get().GetFiles(), s_names, data,
                                       size)) {
    return 0;
  }
  CCoreDBAccumulationDataManager* counters = database.GetFileManager().GetAccumulationStore();
  StorageFuzzCheck(counters != nullptr);
  std::vector<int64_t> ids;
  counters->ForEachRecord(false, [&ids](const CCoreDBIndexRecord& record) { ids.push_back(record.id); });
  for (int64_t id : ids) {
    CCoreDBAccumulationRecord record;
    counters->ReadCounters(id, &record);
    (void)database.ReadProjectCounters(id, &record);
    counters->AdjustProjectCount(id, 1, kAccumulationAdd);
    counters->AdjustFileCount(id, 3, kAccumulationSubtract);
    counters->AdjustCheckedOutCount(id, 1, kAccumulationAdd);
    counters->AdjustMergeCounter(id, 1, kAccumulationAdd, true);
    counters->RaiseLatestChangeTime(id, record.latestChangeTime + 1, false);
  }
  database.GetFileManager().RecountAllProjects();
  if (!ids.empty()) {
    counters->DeleteCounters(ids.back());
  }
  counters->Compact(nullptr);
  ReopenStorageFuzzDatabase(database, s_folder);
  database.CloseDatabase();
  return 0;
}
