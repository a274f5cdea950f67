#pragma once
// What the index tests share: a stand-in for the database that owns the
// indexes, an index file built byte by byte independently of the code under
// test, and readers that turn listings into ids.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "storage/CoreDBIndexOwner.h"
#include "storage/CoreDBIndexRecord.h"

// The owner of the indexes under test: only a folder.
class CTestDatabaseOwner : public CCoreDBIndexOwner {
 public:
  explicit CTestDatabaseOwner(const std::string& folder) : m_folder(folder.c_str()) {}
  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }

 private:
  CCoreString m_folder;
};

// One record as the test writes it into a file.
struct TestIndexRecord {
  int64_t id = 0;
  int64_t parentId = -1;
  int64_t dataReference = 0;
  int64_t recordNumber = 0;
  int32_t deletedFlag = 0;
};

inline void AppendLittle(std::vector<uint8_t>& bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

inline uint64_t ReadLittle(const std::vector<uint8_t>& bytes, size_t offset, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes.at(offset + static_cast<size_t>(i));
  }
  return value;
}

inline int64_t ReadInt64At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<int64_t>(ReadLittle(bytes, offset, 8));
}

inline int32_t ReadInt32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<int32_t>(static_cast<uint32_t>(ReadLittle(bytes, offset, 4)));
}

// An index file: the 64-byte header as the format describes it, the records,
// then stray bytes (0xAB).
inline std::vector<uint8_t> BuildIndexFile(int32_t major, int32_t minor, int64_t count, int64_t highestId,
                                           const std::vector<TestIndexRecord>& records, size_t strayBytes = 0) {
  static const char kMagic[] = "Quindralvestone Index";
  std::vector<uint8_t> bytes(kMagic, kMagic + sizeof(kMagic));
  bytes.resize(40, 0);
  AppendLittle(bytes, static_cast<uint32_t>(major), 4);
  AppendLittle(bytes, static_cast<uint32_t>(minor), 4);
  AppendLittle(bytes, static_cast<uint64_t>(count), 8);
  AppendLittle(bytes, static_cast<uint64_t>(highestId), 8);
  for (const TestIndexRecord& record : records) {
    AppendLittle(bytes, static_cast<uint64_t>(record.id), 8);
    AppendLittle(bytes, static_cast<uint64_t>(record.parentId), 8);
    AppendLittle(bytes, static_cast<uint64_t>(record.dataReference), 8);
    AppendLittle(bytes, static_cast<uint64_t>(record.recordNumber), 8);
    AppendLittle(bytes, static_cast<uint32_t>(record.deletedFlag), 4);
  }
  bytes.insert(bytes.end(), strayBytes, 0xAB);
  return bytes;
}

// n live records with ids 1 .. n below parent 100, data reference 1000 x id,
// numbered by their place.
inline std::vector<TestIndexRecord> NumberedRecords(int n) {
  std::vector<TestIndexRecord> records;
  for (int i = 0; i < n; ++i) {
    records.push_back({i + 1, 100, 1000 * (i + 1), i, 0});
  }
  return records;
}

// The ids of a list of record pointers, in list order.
inline std::vector<int64_t> RecordIds(CCoreList& list) {
  std::vector<int64_t> ids;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    ids.push_back(static_cast<const CCoreDBIndexRecord*>(payload)->id);
  }
  list.IterEnd();
  return ids;
}

// The values of a list of int64 values, in list order.
inline std::vector<int64_t> Int64Values(CCoreList& list) {
  std::vector<int64_t> values;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    values.push_back(*static_cast<const int64_t*>(payload));
  }
  list.IterEnd();
  return values;
}
