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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  const StorageFuzzFiles& fixture = CStorageFuzzFixture::Get().GetFiles();
  static const std::vector<std::string> s_names = StorageFuzzNames(fixture);
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabaseWithFile(database, s_folder, fixture, s_names, data, size)) {
    return 0;
  }
  CCoreDBIntegrityManager checker;
  checker.SetVerificationThreads(0);
  const bool clean = database.CheckIntegrity(checker);
  // The check reopens the database first: it opened a moment ago.
  StorageFuzzCheck(database.IsOpen());
  if (!clean) {
    checker.RepairErrors();
  }
  checker.ClearErrors();
  ReopenStorageFuzzDatabase(database, s_folder);
  const bool cleanAgain = database.CheckIntegrity(checker);
  StorageFuzzCheck(!clean || cleanAgain);
  database.CloseDatabase();
  return 0;
}
