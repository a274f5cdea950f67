// Opens arbitrary bytes as a version data file (header, entry tables and
// contents records) and works on it as the version controller does: reads
// every live entry, with and without read-ahead windows, appends one,
// removes one and regenerates the file. Beyond not crashing: a refused file
// is left as it was, both ways of reading give the same bytes, what was
// appended reads back, a removed entry no longer reads, and the
// regenerated file opens again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "foundation/CoreList.h"
#include "platform/File.h"
#include "storage/CoreDBVersionDataFile.h"
#include "storage/CoreDBVersionDataOwner.h"

namespace {

constexpr const char* kFileName = "Version_000000001.dat";

class CFuzzVersionDatabase : public CCoreDBVersionDataOwner {
 public:
  explicit CFuzzVersionDatabase(const CCoreString& folder) : m_folder(folder) {}
  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }
  [[nodiscard]] int32_t GetDatabaseMajorVersion() const override { return 1; }
  [[nodiscard]] int32_t GetDatabaseMinorVersion() const override { return 6; }
  [[nodiscard]] bool AddVersionControllerRecords(CCoreDBVersionControllerEntry& entry) override {
    (void)entry;
    return false;
  }
  bool MarkVersionControllerRecordDeleted(const CCoreDBVersionControllerEntry& entry) override {
    (void)entry;
    return false;
  }

 private:
  CCoreString m_folder;
};

std::vector<int32_t> LiveIds(const CCoreDBVersionDataFile& file) {
  CCoreList list;
  file.ListLiveEntries(&list);
  std::vector<int32_t> ids;
  for (void* value = list.IterFirst(); value != nullptr; value = list.IterNext()) {
    ids.push_back(*static_cast<const int32_t*>(value));
  }
  list.IterEnd();
  return ids;
}

// The contents of entry id, or empty when it does not read.
std::vector<uint8_t> Read(CCoreDBVersionDataFile& file, int32_t id) {
  const CCoreDBVersionDataEntry* entry = file.FindEntry(id);
  if (entry == nullptr || entry->length < 1 || entry->length > static_cast<int32_t>(kStorageFuzzMaxInput)) {
    return {};
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(entry->length));
  int32_t length = entry->length - 1;
  // One byte short of the contents is refused.
  StorageFuzzCheck(length == 0 || !file.ReadEntry(buffer.data(), &length, id));
  length = static_cast<int32_t>(buffer.size());
  if (!file.ReadEntry(buffer.data(), &length, id)) {
    StorageFuzzCheck(length == 0);
    return {};
  }
  StorageFuzzCheck(length == static_cast<int32_t>(buffer.size()));
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  StorageFuzzCheck(s_folder.Prepare({}, kFileName, data, size));
  CFuzzVersionDatabase database(s_folder.GetPathString());
  CCoreDBVersionDataFile file(&database);
  const std::string path = s_folder.GetPath() + kFileName;
  file.SetPathOverride(CCoreString(path.c_str()));
  if (!file.EnsureOpen()) {
    std::vector<uint8_t> after;
    StorageFuzzCheck(PlatformReadWholeFile(path, &after) == PlatformFileResult::kOk);
    StorageFuzzCheck(after == std::vector<uint8_t>(data, data + size));
    return 0;
  }
  const std::vector<int32_t> ids = LiveIds(file);
  std::vector<std::vector<uint8_t>> contents;
  for (int32_t id : ids) {
    contents.push_back(Read(file, id));
  }
  file.SetReadWindows(1 << 16, 2);
  for (size_t i = 0; i < ids.size(); ++i) {
    StorageFuzzCheck(Read(file, ids[i]) == contents[i]);
  }
  file.SetReadWindows(0, 0);
  (void)file.HasRemovedEntries();

  const std::string added = "contents the fuzz target appends";
  const int32_t addedId = file.AppendEntry(added.data(), static_cast<int32_t>(added.size()), -1);
  if (addedId >= 0) {
    const std::vector<uint8_t> back = Read(file, addedId);
    StorageFuzzCheck(back.size() == added.size() && std::memcmp(back.data(), added.data(), added.size()) == 0);
  }
  if (!ids.empty() && ids.front() != addedId && file.RemoveEntry(ids.front())) {
    int32_t length = 1;
    uint8_t byte = 0;
    StorageFuzzCheck(!file.ReadEntry(&byte, &length, ids.front()));
  }
  if (file.Regenerate() && addedId >= 0 && PlatformFileExists(path)) {
    StorageFuzzCheck(file.EnsureOpen());
    const std::vector<uint8_t> back = Read(file, addedId);
    StorageFuzzCheck(back.size() == added.size() && std::memcmp(back.data(), added.data(), added.size()) == 0);
  }
  file.Close();
  return 0;
}
