// Opens the standard fixture database with its data repository file
// (header and entity records) replaced by the input after its first byte, then reads every
// record of every kind at the position its index gives, reads the content
// back as the fixture's check does, walks each root project's tree, adds
// a project, a file and a label, and reopens. Beyond not crashing: a
// refused open names its file and fault, what was added reads back, and
// the database opens again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "storage/CoreDBBranchRecord.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "storage/CoreDBLabelRecord.h"
#include "storage/CoreDBMergeRecord.h"
#include "storage/CoreDBMoveRecord.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBRenameRecord.h"
#include "storage/CoreDBUnbasedRecord.h"
#include "storage/CoreDBVersionDataFileRecord.h"

namespace {

template <typename Record, typename Read>
void ReadEvery(CCoreDBIndexFileManager* index, Read read) {
  if (index == nullptr) {
    return;
  }
  index->ForEachRecord(false, [&read](const CCoreDBIndexRecord& entry) {
    Record record;
    (void)read(&record, entry.dataReference);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  static const std::vector<std::string> s_names = RepositoryFuzzNames();
  const CStorageFuzzFixture& fixture = CStorageFuzzFixture::Get();
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabaseWithFile(database, s_folder, fixture.GetFiles(), s_names, data, size)) {
    return 0;
  }
  CCoreDBFileManager& files = database.GetFileManager();
  ReadEvery<CCoreDBProjectRecord>(files.GetProjectIndex(), [&files](auto* r, int64_t at) {
    return files.ReadProjectRecordAt(r, at);
  });
  ReadEvery<CCoreDBFileRecord>(files.GetFileIndex(), [&files](auto* r, int64_t at) {
    return files.ReadFileRecordAt(r, at);
  });
  ReadEvery<CCoreDBFileVersionRecord>(files.GetFileVersionIndex(), [&files](auto* r, int64_t at) {
    return files.ReadFileVersionRecordAt(r, at);
  });
  ReadEvery<CCoreDBLabelRecord>(files.GetLabelIndex(), [&files](auto* r, int64_t at) {
    return files.ReadLabelRecordAt(r, at);
  });
  ReadEvery<CCoreDBVersionDataFileRecord>(files.GetVersionDataFileIndex(), [&files](auto* r, int64_t at) {
    return files.ReadVersionDataFileRecordAt(r, at);
  });
  ReadEvery<CCoreDBBranchRecord>(files.GetBranchIndex(), [&files](auto* r, int64_t at) {
    return files.ReadBranchRecordAt(r, at);
  });
  ReadEvery<CCoreDBMergeRecord>(files.GetMergeIndex(), [&files](auto* r, int64_t at) {
    return files.ReadMergeRecordAt(r, at);
  });
  ReadEvery<CCoreDBRenameRecord>(files.GetRenameIndex(), [&files](auto* r, int64_t at) {
    return files.ReadRenameRecordAt(r, at);
  });
  ReadEvery<CCoreDBUnbasedRecord>(files.GetUnbasedIndex(), [&files](auto* r, int64_t at) {
    return files.ReadUnbasedRecordAt(r, at);
  });
  ReadEvery<CCoreDBMoveRecord>(files.GetMoveIndex(), [&files](auto* r, int64_t at) {
    return files.ReadMoveRecordAt(r, at);
  });
  std::string problem;
  (void)fixture.GetContent().Check(database, &problem);

  for (int64_t projectId : CollectStorageFuzzProjects(database)) {
    (void)database.GetProjectPath(projectId);
  }

  CCoreDBProjectRecord project;
  const int64_t projectId =
      database.CreateProject(kNoneId, &project, CCoreString("Fuzz project"), CCoreString("added"), 5);
  if (projectId != kNoneId) {
    StorageFuzzCheck(std::string(database.GetProjectText(projectId).GetBuffer()) == "Fuzz project");
    const int64_t fileId = database.AddFile(projectId, CCoreString("fuzz.txt"), CCoreString(""), 5, nullptr);
    if (fileId != kNoneId) {
      StorageFuzzCheck(std::string(database.GetFileNameById(fileId).GetBuffer()) == "fuzz.txt");
    }
    (void)database.CreateLabel(projectId, CCoreString("Fuzz label"), CCoreString(""), 0, 1, 0, 5);
  }
  ReopenStorageFuzzDatabase(database, s_folder);
  database.CloseDatabase();
  return 0;
}
