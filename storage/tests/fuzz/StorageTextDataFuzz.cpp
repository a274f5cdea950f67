// Opens the standard fixture database with its text store's data file or
// index (the input's first byte chooses) replaced by the rest of the input,
// then reads every text the index lists, stores, deletes and compacts texts
// and reopens. Beyond not crashing: a refused open names its file and
// fault, a text stored reads back, and the database opens again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBTextDataManager.h"

namespace {

std::vector<int64_t> TextIds(CCoreDBTextDataManager& texts) {
  std::vector<int64_t> ids;
  texts.ForEachRecord(false, [&ids](const CCoreDBIndexRecord& record) { ids.push_back(record.id); });
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStorageFuzzMaxInput) {
    return 0;
  }
  static CStorageFuzzFolder s_folder;
  static const std::vector<std::string> s_names = TextStoreFuzzNames();
  CCoreDBDataManager database;
  if (!OpenStorageFuzzDatabaseWithFile(database, s_folder, CStorageFuzzFixture::Get().GetFiles(), s_names, data,
                                       size)) {
    return 0;
  }
  CCoreDBTextDataManager* texts = database.GetFileManager().GetTextDataStore();
  StorageFuzzCheck(texts != nullptr);
  const std::vector<int64_t> ids = TextIds(*texts);
  for (int64_t id : ids) {
    CCoreString text;
    const bool read = texts->ReadText(id, &text);
    StorageFuzzCheck(read || text.IsEmpty());
    bool empty = false;
    (void)texts->ReadTextEmptiness(id, &empty);
  }
  int64_t stored = kNoneId;
  if (texts->StoreText(CCoreString("a text the fuzz target stores"), &stored)) {
    CCoreString back;
    StorageFuzzCheck(texts->ReadText(stored, &back));
    StorageFuzzCheck(std::string(back.GetBuffer()) == "a text the fuzz target stores");
  }
  if (!ids.empty()) {
    texts->DeleteText(ids.front());
  }
  texts->Compact(nullptr);
  if (stored != kNoneId && texts->IsOpen()) {
    CCoreString back;
    StorageFuzzCheck(texts->ReadText(stored, &back));
  }
  ReopenStorageFuzzDatabase(database, s_folder);
  database.CloseDatabase();
  return 0;
}
