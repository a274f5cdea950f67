/*
 * Keeps the fuzz targets' starting databases in memory and turns them into a database on disk with
 * one file's bytes swapped for the input. The fixture is built, closed and read into a map once;
 * each run then has Prepare write that map out around the replaced file, and the open helpers
 * check how the database facade reports success or refusal. ReopenStorageFuzzDatabase comes last,
 * on a database that opened. A broken invariant or a failed set-up aborts the process, while a
 * refused open is an ordinary result.
 */
#include "StorageFuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "../OlderDatabaseTestSupport.h"
#include "foundation/CoreList.h"
#include "platform/File.h"
#include "storage/CoreDBDataManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kStorageFuzzDatabaseId = 0x01DB000000005EED;

}  // namespace

// Unlike assert, this check stays in builds that define NDEBUG.
void StorageFuzzCheck(bool condition) {
  if (!condition) {
    std::abort();
  }
}

StorageFuzzFiles ReadStorageFuzzFiles(const std::string& folder) {
  StorageFuzzFiles files;
  std::error_code error;
  // A folder that cannot be opened gives the end iterator, so the result is an empty map.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) {
      continue;
    }
    // The generic form uses '/' on every platform, so keys match names such as "FileData/..." that
    // are written in code.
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
      // The write stands before "&& written", so one failure does not skip the files after it.
      written = m_folder.WriteFile(name, bytes) && written;
    }
  }
  // Written last and outside the loop, so it also works when files is empty. A size of 0 makes an
  // empty file.
  return m_folder.WriteFile(replaced, std::vector<uint8_t>(data, data + size)) && written;
}

const CStorageFuzzFixture& CStorageFuzzFixture::Get() {
  static const CStorageFuzzFixture s_fixture;
  return s_fixture;
}

// The id has to be set before the close, and the files read after it while the local folder still
// exists, so that m_files holds a closed database with the fixed id.
CStorageFuzzFixture::CStorageFuzzFixture() {
  CTemporaryFolder folder("storage-fuzz-fixture");
  CCoreDBDataManager database;
  std::string problem;
  if (!m_content.Create(database, folder.GetPath(), &problem)) {
    std::fprintf(stderr, "cannot build the standard fixture database: %s\n", problem.c_str());
    std::abort();
  }
  // A new database's id holds random bits: a fixed one keeps every start,
  // and so every run and seed, the same.
  database.SetDatabaseId(kStorageFuzzDatabaseId);
  if (!database.CloseDatabase()) {
    std::fprintf(stderr, "cannot close the standard fixture database\n");
    std::abort();
  }
  m_files = ReadStorageFuzzFiles(folder.GetPath());
}

bool OpenStorageFuzzDatabase(CCoreDBDataManager& database, const CStorageFuzzFolder& folder) {
  if (database.OpenDatabase(folder.GetPathString())) {
    // A failure left over from an earlier open would abort here.
    StorageFuzzCheck(database.GetLastOpenFailure().fault == CoreDBOpenFault::kNone);
    return true;
  }
  const CCoreDBOpenFailure& failure = database.GetLastOpenFailure();
  StorageFuzzCheck(failure.fault != CoreDBOpenFault::kNone && !failure.path.IsEmpty());
  // An offset goes with a damaged record and with no other fault: kDamagedRecord at offset 0
  // passes, another fault with offset 0 aborts.
  StorageFuzzCheck((failure.fault == CoreDBOpenFault::kDamagedRecord) == (failure.offset >= 0));
  StorageFuzzCheck(!FormatCoreDBOpenFailure(failure).IsEmpty());
  StorageFuzzCheck(!database.IsOpen());
  return false;
}

bool OpenStorageFuzzDatabaseWithFile(CCoreDBDataManager& database, const CStorageFuzzFolder& folder,
                                     const StorageFuzzFiles& base, const std::vector<std::string>& names,
                                     const uint8_t* data, size_t size) {
  if (size < 1) {
    return false;
  }
  // With the six change-set names, a first byte of 7 picks index 1 (7 % 6),
  // "ChangeSetCategoryIndex.dat". An input of one byte replaces the file with an empty one.
  StorageFuzzCheck(folder.Prepare(base, PickStorageFuzzName(names, data[0]), data + 1, size - 1));
  return OpenStorageFuzzDatabase(database, folder);
}

// Leaves the database open again, so the caller still has to close it.
void ReopenStorageFuzzDatabase(CCoreDBDataManager& database, const CStorageFuzzFolder& folder) {
  StorageFuzzCheck(database.CloseDatabase());
  if (!database.OpenDatabase(folder.GetPathString())) {
    CCoreString text = FormatCoreDBOpenFailure(database.GetLastOpenFailure());
    std::fprintf(stderr, "a database that opened before does not open again: %s\n", text.GetBuffer());
    std::abort();
  }
}

// The reference points into names and lasts only as long as that vector is unchanged.
const std::string& PickStorageFuzzName(const std::vector<std::string>& names, uint8_t selector) {
  return names[selector % names.size()];
}

// The list holds untyped pointers, so its elements must really be int64_t. The values are copied
// out, which leaves the caller free to change or drop the list.
std::vector<int64_t> StorageFuzzInt64Values(CCoreList& list) {
  std::vector<int64_t> values;
  for (void* value = list.IterFirst(); value != nullptr; value = list.IterNext()) {
    values.push_back(*static_cast<const int64_t*>(value));
  }
  list.IterEnd();
  return values;
}

std::vector<int64_t> CollectStorageFuzzProjects(CCoreDBDataManager& database) {
  std::vector<int64_t> projects;
  CCoreList roots;
  (void)database.CollectRootProjectIds(roots);
  for (int64_t root : StorageFuzzInt64Values(roots)) {
    projects.push_back(root);
    CCoreList below;
    CCoreList files;
    database.CollectProjectTree(root, below, files);
    for (int64_t project : StorageFuzzInt64Values(below)) {
      projects.push_back(project);
    }
  }
  return projects;
}

// The map is sorted by name, so a selector byte means the same file in every run.
std::vector<std::string> StorageFuzzNames(const StorageFuzzFiles& files) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& entry : files) {
    names.push_back(entry.first);
  }
  return names;
}

// A selector byte picks by position: reordering or adding names here, or in the lists below,
// changes which file an existing seed replaces.
std::vector<std::string> TextStoreFuzzNames() { return {"TextData.dat", "TextDataIndex.dat"}; }

std::vector<std::string> AccumulationStoreFuzzNames() { return {"AccumulationData.dat", "AccumulationIndex.dat"}; }

std::vector<std::string> ChangeSetStoreFuzzNames() {
  return {"ChangeSetData.dat",          "ChangeSetCategoryIndex.dat",       "ChangeSetIndex.dat",
          "ChangeSetActivityIndex.dat", "ChangeSetActivityEntityIndex.dat", "ChangeSetAssociationIndex.dat"};
}

std::vector<std::string> RepositoryFuzzNames() { return {"HierarchyData.dat"}; }

StorageFuzzFiles BuildOlderFuzzDatabase(int32_t minor) {
  COlderDatabase db = SampleOlderDatabase(minor);
  // Only minor version 5 is written with the move index.
  db.withMoveIndex = minor == 5;
  CTemporaryFolder folder("storage-fuzz-older");
  if (!db.Write(folder)) {
    std::fprintf(stderr, "cannot write a 1.%d database\n", static_cast<int>(minor));
    std::abort();
  }
  return ReadStorageFuzzFiles(folder.GetPath());
}
