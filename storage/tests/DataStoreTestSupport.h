#pragma once
// What the data store tests share: a stand-in for the database facade that
// owns the stores, a repository store with two record kinds of its own and
// a text store, and readers that turn a store's contents into values that a
// test compares before and after an operation.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "storage/CoreDBIndexKinds.h"
#include "storage/CoreDBMultipleEntityFileManager.h"
#include "storage/CoreDBRecordHead.h"
#include "storage/CoreDBRepositoryOwner.h"
#include "storage/CoreDBStoreCompaction.h"
#include "storage/CoreDBTextDataManager.h"

// The values the facade keeps for the repository header.
struct TestDatabaseValues {
  CCoreString name{"Test database"};
  CCoreString description{"The database of the store tests"};
  int64_t databaseId = 0x0123456789ABCDEF;
  QVFileTime creationTime = 0;
  int32_t nextVersionDataFile = 7;
  int64_t nextEntityId = 1000;
  uint64_t firstSizeTotal = 11;
  uint64_t secondSizeTotal = 22;
};

class CTestRepositoryOwner : public CCoreDBRepositoryOwner {
 public:
  explicit CTestRepositoryOwner(const std::string& folder) : m_folder(folder.c_str()) {}

  [[nodiscard]] CCoreString GetDatabaseFolder() const override { return m_folder; }
  [[nodiscard]] int64_t GetDatabaseId() const override { return values.databaseId; }
  [[nodiscard]] CCoreString GetDatabaseName() const override { return values.name; }
  [[nodiscard]] CCoreString GetDatabaseDescription() const override { return values.description; }
  [[nodiscard]] QVFileTime GetCreationTime() const override { return values.creationTime; }
  void SetCreationTime(QVFileTime time) override { values.creationTime = time; }
  [[nodiscard]] int32_t GetNextVersionDataFileNumber() const override { return values.nextVersionDataFile; }
  [[nodiscard]] uint64_t GetFirstSizeTotal() const override { return values.firstSizeTotal; }
  [[nodiscard]] uint64_t GetSecondSizeTotal() const override { return values.secondSizeTotal; }
  [[nodiscard]] int64_t GetNextEntityId() const override { return values.nextEntityId; }
  void SetNextEntityId(int64_t id) override { values.nextEntityId = id; }
  // As the facade: the counter advanced, then written by the repository.
  [[nodiscard]] bool AdvanceNextEntityId() override {
    ++values.nextEntityId;
    return counterStore == nullptr || counterStore->SaveHeaderCounters();
  }

  TestDatabaseValues values;
  CCoreDBMultipleEntityFileManager* counterStore = nullptr;

 private:
  CCoreString m_folder;
};

inline constexpr int32_t kLabelSize = 58;
inline constexpr int32_t kEntrySize = 24;

// A repository store with labels (kind 4, 58 bytes) and version data file
// entries (kind 5, 24 bytes) in "HierarchyData.dat", and a text store.
class CTestEntityStore : public CCoreDBMultipleEntityFileManager {
 public:
  ~CTestEntityStore() override { CloseAll(); }

  [[nodiscard]] bool HasDeletedRecords() override {
    return m_labels.HasDeletedRecords() || m_entries.HasDeletedRecords();
  }
  [[nodiscard]] bool ApplyHeader(const CCoreDBRepositoryHeader& header) override {
    auto* owner = dynamic_cast<CTestRepositoryOwner*>(GetOwner());
    if (owner != nullptr) {
      owner->values.name = header.name;
      owner->values.description = header.description;
      owner->values.databaseId = header.databaseId;
      owner->values.creationTime = header.creationTime;
      owner->values.nextVersionDataFile = header.nextVersionDataFileNumber;
      owner->values.nextEntityId = header.nextEntityId;
      owner->values.firstSizeTotal = header.firstSizeTotal;
      owner->values.secondSizeTotal = header.secondSizeTotal;
    }
    return true;
  }
  [[nodiscard]] bool CreateStores() override { return m_labels.Create() && m_entries.Create() && m_texts.Create(); }
  [[nodiscard]] bool OpenStores() override {
    return !failOpenStores && OpenOrCreate(&m_labels) && OpenOrCreate(&m_entries) && OpenOrCreate(&m_texts);
  }
  bool CloseStores() override {
    m_labels.Close();
    m_entries.Close();
    m_texts.Close();
    return true;
  }
  bool DeleteStores() override { return CloseStores(); }
  void SetOwnerOfStores() override {
    m_labels.SetOwner(GetOwner());
    m_entries.SetOwner(GetOwner());
    m_texts.SetOwner(GetOwner());
  }
  [[nodiscard]] bool HasAllStores() override { return true; }
  [[nodiscard]] bool CopyLiveData(CCoreDBStoreCompaction* target) override {
    std::array<uint8_t, kLabelSize> buffer{};
    const bool copied = CopyLiveRecords(target, &m_labels, buffer, kLabelSize, kRecordKindLabel) &&
                        CopyLiveRecords(target, &m_entries, buffer, kEntrySize, kRecordKindVersionDataFile);
    failOpenStores = failOpenStoresAfterCopy;
    return copied;
  }
  [[nodiscard]] int64_t GetHighestIdOfStores() override {
    return std::max({m_labels.GetHighestId(), m_entries.GetHighestId(), m_texts.GetHighestId()});
  }

  // Appends a record of kind whose payload bytes are all fill, the usual
  // way; its id, or none.
  int64_t Add(int32_t kind, uint8_t fill, int64_t parentId = kNoneId) {
    std::vector<uint8_t> record(static_cast<size_t>(SizeOf(kind)), fill);
    if (!InitRecordHead(record, kind, SizeOf(kind))) {
      return kNoneId;
    }
    const int64_t id = TakeNextEntityId();
    int64_t position = 0;
    if (id == kNoneId || !SetCoreDBRecordId(record, id) || !AppendRecord(record, &position) ||
        !IndexOf(kind).AddRecord(id, parentId, position)) {
      return kNoneId;
    }
    return id;
  }
  // The record of id, read and checked as the derived stores do.
  [[nodiscard]] bool Read(int32_t kind, int64_t id, std::vector<uint8_t>* record) {
    record->assign(static_cast<size_t>(SizeOf(kind)), 0);
    const CCoreDBIndexRecord* indexRecord = IndexOf(kind).FindRecord(id);
    return indexRecord != nullptr && ReadBytesAt(*record, indexRecord->dataReference) && CheckRecordHead(*record, kind);
  }

  static int32_t SizeOf(int32_t kind) { return kind == kRecordKindLabel ? kLabelSize : kEntrySize; }
  CCoreDBIndexFileManager& IndexOf(int32_t kind) {
    return kind == kRecordKindLabel ? static_cast<CCoreDBIndexFileManager&>(m_labels) : m_entries;
  }
  CCoreDBTextDataManager& Texts() { return m_texts; }
  using CCoreDBMultipleEntityFileManager::GetDataFile;

  // OpenStores fails once CopyLiveData has run with this set.
  bool failOpenStoresAfterCopy = false;
  bool failOpenStores = false;

 private:
  [[nodiscard]] CCoreDBTextDataManager* GetTextStore() override { return &m_texts; }

  CLabelIndexFileManager m_labels;
  CVersionControlIndexManager m_entries;
  CCoreDBTextDataManager m_texts;
};

// One record of a store as a test compares it: kind, id, deleted flag,
// bytes.
using StoredRecords = std::map<std::pair<int32_t, int64_t>, std::pair<int32_t, std::vector<uint8_t>>>;

// Every record the index of kind lists, deleted ones included, with what
// its data reference holds (empty when it cannot be read as its kind).
inline void CollectRecords(CTestEntityStore& store, int32_t kind, StoredRecords* records) {
  CCoreList list;
  store.IndexOf(kind).EnumerateRecords(list, false);
  std::vector<const CCoreDBIndexRecord*> indexRecords;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    indexRecords.push_back(static_cast<const CCoreDBIndexRecord*>(payload));
  }
  list.IterEnd();
  for (const CCoreDBIndexRecord* indexRecord : indexRecords) {
    std::vector<uint8_t> bytes;
    if (!store.Read(kind, indexRecord->id, &bytes)) {
      bytes.clear();
    }
    (*records)[{kind, indexRecord->id}] = {indexRecord->deletedFlag, bytes};
  }
}

inline StoredRecords CollectRecords(CTestEntityStore& store) {
  StoredRecords records;
  CollectRecords(store, kRecordKindLabel, &records);
  CollectRecords(store, kRecordKindVersionDataFile, &records);
  return records;
}

// The records that are not flagged deleted.
inline StoredRecords LiveRecordsOf(const StoredRecords& records) {
  StoredRecords live;
  for (const auto& [key, value] : records) {
    if (value.first != 1) {
      live[key] = value;
    }
  }
  return live;
}

// Every text of a text store by id, deleted ones included, with its flag.
inline std::map<int64_t, std::pair<int32_t, std::string>> CollectTexts(CCoreDBTextDataManager& texts) {
  std::map<int64_t, std::pair<int32_t, std::string>> result;
  CCoreList list;
  texts.EnumerateRecords(list, false);
  std::vector<std::pair<int64_t, int32_t>> ids;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    const auto* record = static_cast<const CCoreDBIndexRecord*>(payload);
    ids.emplace_back(record->id, record->deletedFlag);
  }
  list.IterEnd();
  for (const auto& [id, flag] : ids) {
    CCoreString text;
    texts.ReadText(id, &text);
    result[id] = {flag, std::string(text.GetBuffer())};
  }
  return result;
}

// Little-endian fields of a file image.
inline int64_t LoadInt64At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) {
    value |= static_cast<uint64_t>(bytes.at(offset + i)) << (8 * i);
  }
  return static_cast<int64_t>(value);
}

inline int32_t LoadInt32At(const std::vector<uint8_t>& bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
  }
  return static_cast<int32_t>(value);
}

inline void StoreInt32At(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
  }
}
