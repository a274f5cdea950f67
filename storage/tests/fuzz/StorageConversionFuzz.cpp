// Opens, and so converts, a database of an older format (1.0 to 1.5) with
// one of its files replaced: the input's first byte chooses the format's
// minor version, the second the file, the rest are the file's bytes. Then
// reads every project tree and reopens. Beyond not crashing: a refused open
// names its file and fault, and a database that opened opens again without
// a second conversion.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "storage/CoreDBAccumulationRecord.h"
#include "storage/CoreDBDataManager.h"

namespace {

struct COlderBase {
  StorageFuzzFiles files;
  std::vector<std::string> names;
};

const std::vector<COlderBase>& OlderBases() {
  static const std::vector<COlderBase> s_bases = [] {
    std::vector<COlderBase> bases;
    for (int32_t minor = kOlderFuzzFirstMinor; minor <= kOlderFuzzLastMinor; ++minor) {
      COlderBase base;
      base.files = BuildOlderFuzzDatabase(minor);
      base.names = StorageFuzzNames(base.files);
      bases.push_back(std::move(base));
    }
    return bases;
  }();
  return s_bases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  const std::vector<COlderBase>& bases = OlderBases();
  const COlderBase& base = bases[data[0] % bases.size()];
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabaseWithFile(database, s_folder, base.files, base.names, data + 1, size - 1)) {
    return 0;
  }
  for (int64_t projectId : CollectStorageFuzzProjects(database)) {
    CCoreDBAccumulationRecord counters;
    (void)database.ReadProjectCounters(projectId, &counters);
    (void)database.GetProjectText(projectId);
  }
  ReopenStorageFuzzDatabase(database, s_folder);
  StorageFuzzCheck(!database.WasConvertedOnOpen());
  database.CloseDatabase();
  return 0;
}
