#pragma once
// What the change-set store tests share: a change-set store with its text
// store in a fresh database folder, with verbs to add what a test needs,
// and readers that turn the store's contents into values a test compares
// before and after an operation.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "DataStoreTestSupport.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBChangeSetDataManager.h"
#include "storage/CoreDBTextDataManager.h"
#include "support/TemporaryFolder.h"

inline constexpr const char* kChangeSetData = "ChangeSetData.dat";

class CChangeSetStoreFixture : public ::testing::Test {
 protected:
  CChangeSetStoreFixture() { Attach(); }
  ~CChangeSetStoreFixture() override { Detach(); }

  // New store objects for the folder, as a restart would make; the owner
  // (and so the id counter) stays.
  void Attach() {
    Detach();
    m_texts = std::make_unique<CCoreDBTextDataManager>();
    m_texts->SetOwner(&m_owner);
    m_store = std::make_unique<CCoreDBChangeSetDataManager>();
    m_store->SetTextStore(m_texts.get());
    m_store->SetOwner(&m_owner);
  }
  void Detach() {
    if (m_store != nullptr) {
      m_store->CloseAll();
    }
    if (m_texts != nullptr) {
      m_texts->Close();
    }
    m_store.reset();
    m_texts.reset();
  }
  void Create() {
    ASSERT_TRUE(m_texts->Create());
    ASSERT_TRUE(m_store->Create());
  }
  [[nodiscard]] bool Reopen() {
    Attach();
    return m_texts->Open() && m_store->Open();
  }

  // --- verbs ------------------------------------------------------------------------------
  int64_t AddCategory(const char* name, int64_t parent = kNoneId, const char* description = "") {
    CCoreDBChangeSetCategoryRecord record;
    record.creationTime = 1000;
    record.userId = 7;
    record.parentId = parent;
    EXPECT_TRUE(m_store->AddCategory(&record, CCoreString(name), CCoreString(description))) << name;
    return record.id;
  }
  int64_t AddChangeSet(int64_t category, const char* name, int64_t userId = 7) {
    int64_t id = kNoneId;
    EXPECT_TRUE(m_store->AddChangeSet(category, CCoreString(name), CCoreString("about it"), 2000, userId, &id))
        << name;
    return id;
  }
  // An activity below parent (a change set, or with nested 1 a group).
  int64_t AddActivity(int64_t parent, int32_t kind, int64_t entity, const char* text, int32_t nested = 0,
                      int64_t userId = 7) {
    const int64_t id = m_store->RecordActivity(nested, parent, kind, entity, 555, CCoreString(text), userId);
    EXPECT_NE(id, kNoneId) << text;
    return id;
  }

  // --- readers --------------------------------------------------------------------------------
  [[nodiscard]] static std::vector<int64_t> Values(CCoreList& list) {
    std::vector<int64_t> values;
    for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
      values.push_back(*static_cast<const int64_t*>(payload));
    }
    list.IterEnd();
    return values;
  }
  [[nodiscard]] std::vector<int64_t> Associated(int64_t changeSet) {
    CCoreList list;
    m_store->ListAssociatedIds(changeSet, list);
    return Values(list);
  }
  // The deleted flag of id in index; -1 when absent.
  [[nodiscard]] static int32_t FlagOf(const CCoreDBIndexFileManager* index, int64_t id) {
    const CCoreDBIndexRecord* record = index == nullptr ? nullptr : index->FindRecord(id);
    return record == nullptr ? -1 : record->deletedFlag;
  }
  [[nodiscard]] bool IsTextDeleted(int64_t textId) const { return FlagOf(m_texts.get(), textId) == 1; }
  [[nodiscard]] std::string Text(int64_t textId) {
    CCoreString text;
    return m_texts->ReadText(textId, &text) ? std::string(text.GetBuffer()) : std::string("<none>");
  }

  CTemporaryFolder m_folder{"changeset"};
  CTestRepositoryOwner m_owner{m_folder.GetPath()};
  std::unique_ptr<CCoreDBTextDataManager> m_texts;
  std::unique_ptr<CCoreDBChangeSetDataManager> m_store;
};

// The store's contents as a test compares them: per index (by its kind:
// 10 to 13, and 0 for the activity-entity index) and id, the parent, the
// deleted flag and the record's bytes (empty when it cannot be read, and
// for the activity-entity index). Data references are left out: a
// compaction moves the records.
using ChangeSetContents = std::map<std::pair<int32_t, int64_t>, std::tuple<int64_t, int32_t, std::vector<uint8_t>>>;

template <typename Record>
inline void CollectIndex(CCoreDBChangeSetDataManager& store, CCoreDBIndexFileManager* index, int32_t kind,
                         ChangeSetContents* contents) {
  CCoreList list;
  std::vector<CCoreDBIndexRecord> records;
  if (index != nullptr && index->EnumerateRecords(list, false)) {
    for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
      records.push_back(*static_cast<const CCoreDBIndexRecord*>(payload));
    }
    list.IterEnd();
  }
  for (const CCoreDBIndexRecord& record : records) {
    std::vector<uint8_t> bytes;
    if (kind != 0) {
      typename Record::Image image{};
      if (store.ReadBytesAt(image, record.dataReference)) {
        bytes.assign(image.begin(), image.end());
      }
    }
    (*contents)[{kind, record.id}] = {record.parentId, record.deletedFlag, bytes};
  }
}

inline ChangeSetContents CollectChangeSetContents(CCoreDBChangeSetDataManager& store) {
  ChangeSetContents contents;
  CollectIndex<CCoreDBChangeSetCategoryRecord>(store, store.GetCategoryIndex(), 10, &contents);
  CollectIndex<CCoreDBChangeSetRecord>(store, store.GetChangeSetIndex(), 11, &contents);
  CollectIndex<CCoreDBChangeSetActivityRecord>(store, store.GetActivityIndex(), 12, &contents);
  CollectIndex<CCoreDBChangeSetAssociationRecord>(store, store.GetAssociationIndex(), 13, &contents);
  CollectIndex<CCoreDBChangeSetAssociationRecord>(store, store.GetActivityEntityIndex(), 0, &contents);
  return contents;
}

// The entries that are not flagged deleted.
inline ChangeSetContents LiveContentsOf(const ChangeSetContents& contents) {
  ChangeSetContents live;
  for (const auto& [key, value] : contents) {
    if (std::get<1>(value) != 1) {
      live[key] = value;
    }
  }
  return live;
}
