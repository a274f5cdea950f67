#pragma once
// COptionsEntityProjectString: an option entity (kind 9) holding a list of
// texts keyed by three 64-bit values, such as the working folders (text the
// folder, first the database id, second the project id, third the position
// in the database's list). The list owns its elements. Read and written by
// the options store with its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 9
//   4       4     option id, int32
//   8       4     count, int32 (0 or less: no elements)
//   12      ...   count elements, one after the other
//
// Element (T the text's string record):
//   offset          size       field
//   0               stored(T)  text
//   stored(T)       8          first, int64
//   stored(T) + 8   8          second, int64
//   stored(T) + 16  8          third, int64
//
// Thread safety: as its store's: none of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/OptionsEntityBase.h"

class COptionsEntityProjectStringEntity {
 public:
  // First and second -1, third 0, the text empty.
  COptionsEntityProjectStringEntity() = default;
  COptionsEntityProjectStringEntity(int64_t first, int64_t second, int64_t third, const CCoreString& text);
  virtual ~COptionsEntityProjectStringEntity();

  COptionsEntityProjectStringEntity(const COptionsEntityProjectStringEntity&) = delete;
  COptionsEntityProjectStringEntity& operator=(const COptionsEntityProjectStringEntity&) = delete;

  [[nodiscard]] const CCoreString& GetText() const { return m_text; }
  void SetText(const CCoreString& text) { m_text = text; }
  [[nodiscard]] int64_t GetFirst() const { return m_first; }
  [[nodiscard]] int64_t GetSecond() const { return m_second; }
  [[nodiscard]] int64_t GetThird() const { return m_third; }

  [[nodiscard]] virtual int64_t GetRecordSize() const;
  [[nodiscard]] virtual bool Write(COptionsPayloadWriter& writer);
  [[nodiscard]] virtual bool Read(COptionsPayloadReader& reader);

 private:
  CCoreString m_text;
  int64_t m_first = -1;
  int64_t m_second = -1;
  int64_t m_third = 0;
};

class COptionsEntityProjectString : public COptionsEntityBase {
 public:
  explicit COptionsEntityProjectString(COptions* owner = nullptr);
  ~COptionsEntityProjectString() override;

  // The first element with those values; null when none. Owned by the list.
  [[nodiscard]] COptionsEntityProjectStringEntity* FindByFirstAndThird(int64_t first, int64_t third) const;
  [[nodiscard]] COptionsEntityProjectStringEntity* FindByFirstAndSecond(int64_t first, int64_t second) const;
  // Replaces the text of the element with the same first and second values
  // (its third value stays), else appends a new element with all four.
  // False when first or second is -1 or the text is empty. Does not mark.
  [[nodiscard]] bool SetEntry(int64_t first, int64_t second, int64_t third, const CCoreString& text);
  // Deletes every element whose first value is first, marking the owner for
  // each; true when one was deleted.
  bool RemoveAllFor(int64_t first);
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  // Null outside 0..count - 1.
  [[nodiscard]] COptionsEntityProjectStringEntity* GetEntry(int32_t index) const;

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  std::vector<std::unique_ptr<COptionsEntityProjectStringEntity>> m_entries;
};
