#pragma once
// Helpers of the entity file manager's project and file record operations:
// appending a record with its index entry, replacing a record's text so
// that a failed write leaves neither a dangling text id nor a lost text,
// and walks over id lists.
//
// Thread safety: as the file manager; the database's transaction thread only.

#include <cstdint>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBFileManager.h"
#include "storage/CoreDBIndexFileManager.h"
#include "storage/CoreDBTextDataManager.h"

// Gives record the next id, appends it and adds its entry (id, parentId,
// position) to index. False when the repository is closed, index is null,
// no id can be taken or a write fails; an appended record whose entry
// could not be added is never reached and goes at the next compaction.
// REQUIRES: record and position are not null.
template <typename Record>
[[nodiscard]] bool AppendEntityRecord(CCoreDBFileManager& manager, CCoreDBIndexFileManager* index, Record* record,
                                      int64_t parentId, int64_t* position) {
  if (!manager.IsDataFileOpen() || index == nullptr) {
    return false;
  }
  const int64_t id = manager.TakeNextEntityId();
  if (id == kNoneId) {
    return false;
  }
  record->id = id;
  const typename Record::Image bytes = record->Encode();
  int64_t at = 0;
  if (!manager.AppendRecord(bytes, &at) || !index->AddRecord(id, parentId, at)) {
    return false;
  }
  *position = at;
  return true;
}

// One text of a record being replaced. Prepare decides the id the record
// gets; the old text is removed only by Commit, once the record is on
// disk; a replacement not committed removes the text it stored.
class CRecordTextReplacement {
 public:
  // texts may be null: the record's text id then stays as it is.
  explicit CRecordTextReplacement(CCoreDBTextDataManager* texts) : m_texts(texts) {}
  ~CRecordTextReplacement() { Abandon(); }

  CRecordTextReplacement(const CRecordTextReplacement&) = delete;
  CRecordTextReplacement& operator=(const CRecordTextReplacement&) = delete;

  // The same text as oldId's keeps oldId; an empty text gives none; any
  // other is stored as a new text, under takenId when the caller took one
  // for it from the database's counter. False when storing fails.
  [[nodiscard]] bool Prepare(const CCoreString& text, int64_t oldId, int64_t takenId = kNoneId) {
    m_id = oldId;
    if (m_texts == nullptr) {
      return true;
    }
    if (oldId != kNoneId) {
      CCoreString oldText;
      if (m_texts->ReadText(oldId, &oldText) && oldText.GetLengthInBytes() == text.GetLengthInBytes() &&
          oldText == text) {
        return true;
      }
      m_obsoleteId = oldId;
    }
    m_id = kNoneId;
    if (text.GetLength() == 0) {
      return true;
    }
    if (!m_texts->StoreTextUnderId(text, takenId, &m_id)) {
      m_id = kNoneId;
      m_obsoleteId = kNoneId;
      return false;
    }
    m_addedId = m_id;
    return true;
  }
  // The text id the record takes.
  [[nodiscard]] int64_t GetId() const { return m_id; }
  // The record is written: the replaced text goes.
  void Commit() {
    if (m_texts != nullptr && m_obsoleteId != kNoneId) {
      m_texts->DeleteText(m_obsoleteId);
    }
    m_obsoleteId = kNoneId;
    m_addedId = kNoneId;
  }
  // The record is not written: the text stored for it goes.
  void Abandon() {
    if (m_texts != nullptr && m_addedId != kNoneId) {
      m_texts->DeleteText(m_addedId);
    }
    m_obsoleteId = kNoneId;
    m_addedId = kNoneId;
  }

 private:
  CCoreDBTextDataManager* m_texts = nullptr;
  int64_t m_id = kNoneId;
  int64_t m_obsoleteId = kNoneId;
  int64_t m_addedId = kNoneId;
};

// Appends id to a list of int64 values, making it one when it has no value
// type yet.
// Prepares name and description as new texts that hold the texts of
// nameTextId and descriptionTextId, for a record copied under a new id (a
// text that does not read copies as empty). False when storing fails.
[[nodiscard]] inline bool PrepareCopiedTexts(CCoreDBFileManager& manager, int64_t nameTextId, int64_t descriptionTextId,
                                             CRecordTextReplacement& name, CRecordTextReplacement& description) {
  CCoreString nameText;
  CCoreString descriptionText;
  (void)manager.GetText(nameTextId, &nameText);
  (void)manager.GetText(descriptionTextId, &descriptionText);
  return name.Prepare(nameText, kNoneId) && description.Prepare(descriptionText, kNoneId);
}

[[nodiscard]] inline bool AddIdToList(CCoreList& ids, int64_t id) {
  if (!ids.HasInt64Values()) {
    ids.UseInt64Values();
  }
  return ids.AddValueTail(&id);
}
