// Opens the standard fixture database with one of its files (the input's
// first byte chooses among all of them, version data files included)
// replaced by the rest of the input, runs the integrity check, repairs what
// it lists and checks again after a reopen. Beyond not crashing: a refused
// open names its file and fault, a database that opened opens again for
// the check and after the check and its repair, and the check of a database it found clean
// finds it clean again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityManager.h"

namespace {

constexpr size_t kMaxInput = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > kMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  const CStorageFuzzFixture& fixture = CStorageFuzzFixture::Get();
  static const std::vector<std::string> s_names = StorageFuzzNames(fixture.GetFiles());
  StorageFuzzCheck(s_folder.Prepare(fixture.GetFiles(), PickStorageFuzzName(s_names, data[0]), data + 1, size - 1));
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabase(database, s_folder)) {
    return 0;
  }
  CCoreDBIntegrityManager checker;
  checker.SetVerificationThreads(0);
  const bool clean = database.CheckIntegrity(checker);
  // The check reopens the database first: it opened a moment ago.
  StorageFuzzCheck(database.IsOpen());
  if (!clean) {
    (void)checker.RepairErrors();
  }
  checker.ClearErrors();
  ReopenStorageFuzzDatabase(database, s_folder);
  const bool cleanAgain = database.CheckIntegrity(checker);
  StorageFuzzCheck(!clean || cleanAgain);
  (void)database.CloseDatabase();
  return 0;
}
