#include "StorageFuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "../OlderDatabaseTestSupport.h"
#include "platform/File.h"
#include "storage/CoreDBDataManager.h"

namespace fs = std::filesystem;

void StorageFuzzCheck(bool condition) {
  if (!condition) {
    std::abort();
  }
}

StorageFuzzFiles ReadStorageFuzzFiles(const std::string& folder) {
  StorageFuzzFiles files;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    const std::string name = fs::relative(entry.path(), folder).generic_string();
    std::vector<uint8_t> bytes;
    if (PlatformReadWholeFile(entry.path().string(), &bytes) != PlatformFileResult::kOk) {
      std::fprintf(stderr, "cannot read %s\n", entry.path().c_str());
      std::abort();
    }
    files[name] = std::move(bytes);
  }
  return files;
}

CStorageFuzzFolder::CStorageFuzzFolder() = default;

bool CStorageFuzzFolder::Prepare(const StorageFuzzFiles& files, const std::string& replaced, const uint8_t* data,
                                 size_t size) const {
  m_folder.Empty();
  bool written = true;
  for (const auto& [name, bytes] : files) {
    if (name != replaced) {
      written = m_folder.WriteFile(name, bytes) && written;
    }
  }
  return m_folder.WriteFile(replaced, std::vector<uint8_t>(data, data + size)) && written;
}

const CStorageFuzzFixture& CStorageFuzzFixture::Get() {
  static const CStorageFuzzFixture s_fixture;
  return s_fixture;
}

CStorageFuzzFixture::CStorageFuzzFixture() {
  CTemporaryFolder folder("storage-fuzz-fixture");
  CCoreDBDataManager database;
  std::string problem;
  if (!m_content.Create(database, folder.GetPath(), &problem) || !database.CloseDatabase()) {
    std::fprintf(stderr, "cannot build the standard fixture database: %s\n", problem.c_str());
    std::abort();
  }
  m_files = ReadStorageFuzzFiles(folder.GetPath());
}

bool OpenStorageFuzzDatabase(CCoreDBDataManager& database, const CStorageFuzzFolder& folder) {
  if (database.OpenDatabase(folder.GetPathString())) {
    StorageFuzzCheck(database.GetLastOpenFailure().fault == CoreDBOpenFault::kNone);
    return true;
  }
  const CCoreDBOpenFailure& failure = database.GetLastOpenFailure();
  StorageFuzzCheck(failure.fault != CoreDBOpenFault::kNone && !failure.path.IsEmpty());
  StorageFuzzCheck((failure.fault == CoreDBOpenFault::kDamagedRecord) == (failure.offset >= 0));
  StorageFuzzCheck(!FormatCoreDBOpenFailure(failure).IsEmpty());
  StorageFuzzCheck(!database.IsOpen());
  return false;
}

void ReopenStorageFuzzDatabase(CCoreDBDataManager& database, const CStorageFuzzFolder& folder) {
  StorageFuzzCheck(database.CloseDatabase());
  if (!database.OpenDatabase(folder.GetPathString())) {
    CCoreString text = FormatCoreDBOpenFailure(database.GetLastOpenFailure());
    std::fprintf(stderr, "a database that opened before does not open again: %s\n", text.GetBuffer());
    std::abort();
  }
}

const std::string& PickStorageFuzzName(const std::vector<std::string>& names, uint8_t selector) {
  return names[selector % names.size()];
}

std::vector<std::string> StorageFuzzNames(const StorageFuzzFiles& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& entry : files) {
    names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> TextStoreFuzzNames() { return {"TextData.dat", "TextDataIndex.dat"}; }

std::vector<std::string> AccumulationStoreFuzzNames() { return {"AccumulationData.dat", "AccumulationIndex.dat"}; }

std::vector<std::string> ChangeSetStoreFuzzNames() {
  return {"ChangeSetData.dat",          "ChangeSetCategoryIndex.dat",       "ChangeSetIndex.dat",
          "ChangeSetActivityIndex.dat", "ChangeSetActivityEntityIndex.dat", "ChangeSetAssociationIndex.dat"};
}

std::vector<std::string> RepositoryFuzzNames() { return {"HierarchyData.dat"}; }

StorageFuzzFiles BuildOlderFuzzDatabase(int32_t minor) {
  constexpr uint64_t kCreation = 0x01D7000000000000;
  constexpr uint64_t kDeletion = 0x01D7000000000100;
  COlderDatabase db(minor);
  // A trailing id names the other side of a move in 1.3 and 1.4.
  const int64_t trailing = minor == 3 || minor == 4 ? 11 : -1;
  db.projects = {
      OldProject{10, -1, -1, kCreation, 0, false, true, -1},
      OldProject{11, 10, -1, kCreation + 1, 0, false, false, -1},
      OldProject{12, -1, 77, kCreation + 2, kDeletion, true, true, trailing},
  };
  db.files = {
      OldFile{20, 10, -1, kCreation + 10, 0, 0, -1},
      OldFile{21, 11, 77, kCreation + 11, kDeletion, 1, minor == 3 || minor == 4 ? 20 : -1},
  };
  db.versions = {
      OldVersion{30, 20, 100, 50, 1},
      OldVersion{31, 20, 200, 80, 2},
      OldVersion{32, 21, 400, 90, 1},
  };
  db.counters = {
      OldCounters{10, -1, 1, 1, 0, kCreation + 20},
      OldCounters{11, 10, 0, 1, 0, kCreation + 21},
      OldCounters{12, -1, 0, 0, 0, kCreation + 22},
  };
  db.categories = {OldCategory{40, kCreation + 30, 5, -1, -1}};
  db.firstTotal = 300;
  db.secondTotal = 130;
  db.withMoveIndex = minor == 5;
  CTemporaryFolder folder("storage-fuzz-older");
  if (!db.Write(folder)) {
    std::fprintf(stderr, "cannot write a 1.%d database\n", static_cast<int>(minor));
    std::abort();
  }
  return ReadStorageFuzzFiles(folder.GetPath());
}
