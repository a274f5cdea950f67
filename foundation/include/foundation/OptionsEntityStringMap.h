#pragma once
// COptionsEntityStringMap: an option entity (kind 8) holding a list of texts
// found by a name and a 64-bit key, such as the layouts of the resizable
// dialogs (name "Client", key the dialog's number). The list owns its
// elements. Read and written by the options store with its section.
//
// Record:
//   offset  size  field
//   0       4     kind, int32 = 8
//   4       4     option id, int32
//   8       4     count, int32 (0 or less: no elements)
//   12      ...   count elements, one after the other
//
// Element (N, V the name's and the value's string records; span and stored
// size as CVLStringManager gives them):
//   offset                         size        field
//   0                              stored(N)   name
//   span(N)                        stored(V)   value, inside the room of the name and itself
//   stored(N) + stored(V)          8           key, int64
// Element size stored(N) + stored(V) + 8: for "ab", "xyz", key 7 it is
// 31 bytes, the value at 10 and the key at 23. Unused bytes are zero.
//
// Thread safety: as its store's: none of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/OptionsEntityBase.h"

class COptionsEntityStringMapEntity {
 public:
  COptionsEntityStringMapEntity() = default;
  COptionsEntityStringMapEntity(const CCoreString& name, const CCoreString& value, int64_t key);
  virtual ~COptionsEntityStringMapEntity();

  COptionsEntityStringMapEntity(const COptionsEntityStringMapEntity&) = delete;
  COptionsEntityStringMapEntity& operator=(const COptionsEntityStringMapEntity&) = delete;

  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetValue() const { return m_value; }
  [[nodiscard]] int64_t GetKey() const { return m_key; }
  void SetValue(const CCoreString& value) { m_value = value; }

  [[nodiscard]] virtual int64_t GetRecordSize() const;
  // False when the element does not fit (writing) or reaches past the
  // payload or holds a bad string record (reading).
  [[nodiscard]] virtual bool Write(COptionsPayloadWriter& writer);
  [[nodiscard]] virtual bool Read(COptionsPayloadReader& reader);

 private:
  CCoreString m_name;
  CCoreString m_value;
  int64_t m_key = 0;
};

class COptionsEntityStringMap : public COptionsEntityBase {
 public:
  explicit COptionsEntityStringMap(COptions* owner = nullptr);
  ~COptionsEntityStringMap() override;

  // The element whose name equals name exactly and whose key is key; null
  // when none. Owned by the list.
  [[nodiscard]] COptionsEntityStringMapEntity* FindEntry(const CCoreString& name, int64_t key) const;
  // Replaces the value of the element FindEntry finds, else appends a new
  // element. False when name or value is empty. Does not mark the owner.
  [[nodiscard]] bool SetValue(const CCoreString& name, const CCoreString& value, int64_t key);
  // Deletes every element and marks the owner; false when there was none.
  bool RemoveAllEntries();
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  // Null outside 0..count - 1.
  [[nodiscard]] COptionsEntityStringMapEntity* GetEntry(int32_t index) const;

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  std::vector<std::unique_ptr<COptionsEntityStringMapEntity>> m_entries;
};
