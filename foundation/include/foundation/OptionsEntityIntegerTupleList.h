#pragma once
// COptionsEntityIntegerTupleList: an option entity (kind 10) holding a list
// of distinct tuples of four int32 (a, b, c, d), taken as two 64-bit values
// (a low and b high, c low and d high), such as the hidden projects (database
// id, project id). The list owns its entries. Read and written by the
// options store with its section.
//
// Record:
//   offset  size         field
//   0       4            kind, int32 = 10
//   4       4            option id, int32
//   8       4            count, int32 (0 or less: no tuples)
//   12      16 * count   the tuples in list order, each a, b, c, d as int32
// A record that holds one tuple twice is refused.
//
// Thread safety: as its store's: none of its own.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/OptionsEntityBase.h"

class COptionsEntityIntegerTupleEntry {
 public:
  COptionsEntityIntegerTupleEntry(int32_t a, int32_t b, int32_t c, int32_t d) : m_a(a), m_b(b), m_c(c), m_d(d) {}
  virtual ~COptionsEntityIntegerTupleEntry();

  COptionsEntityIntegerTupleEntry(const COptionsEntityIntegerTupleEntry&) = delete;
  COptionsEntityIntegerTupleEntry& operator=(const COptionsEntityIntegerTupleEntry&) = delete;

  [[nodiscard]] int32_t GetA() const { return m_a; }
  [[nodiscard]] int32_t GetB() const { return m_b; }
  [[nodiscard]] int32_t GetC() const { return m_c; }
  [[nodiscard]] int32_t GetD() const { return m_d; }
  // (a, b) and (c, d) as 64-bit values, the first of each pair the low half.
  [[nodiscard]] int64_t GetFirstPair() const;
  [[nodiscard]] int64_t GetSecondPair() const;
  [[nodiscard]] bool Equals(int32_t a, int32_t b, int32_t c, int32_t d) const {
    return m_a == a && m_b == b && m_c == c && m_d == d;
  }

 private:
  int32_t m_a;
  int32_t m_b;
  int32_t m_c;
  int32_t m_d;
};

class COptionsEntityIntegerTupleList : public COptionsEntityBase {
 public:
  explicit COptionsEntityIntegerTupleList(COptions* owner = nullptr);
  ~COptionsEntityIntegerTupleList() override;

  // Null when the tuple is not in the list. Owned by the list.
  [[nodiscard]] COptionsEntityIntegerTupleEntry* FindTuple(int32_t a, int32_t b, int32_t c, int32_t d) const;
  // Appends the tuple and marks the owner; false when it is there already.
  [[nodiscard]] bool AddTuple(int32_t a, int32_t b, int32_t c, int32_t d);
  // Deletes the tuple and marks the owner; false when it is missing.
  bool RemoveTuple(int32_t a, int32_t b, int32_t c, int32_t d);
  // Empties out, then adds each distinct (a, b) pair in list order; true
  // when any was added.
  bool CollectFirstPairs(std::vector<int64_t>& out) const;
  // Empties out, then adds (c, d) of every tuple whose (a, b) is firstPair;
  // true when any was added.
  bool CollectSecondPairs(int64_t firstPair, std::vector<int64_t>& out) const;
  [[nodiscard]] int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  // Null outside 0..count - 1.
  [[nodiscard]] COptionsEntityIntegerTupleEntry* GetEntry(int32_t index) const;

  [[nodiscard]] int64_t GetRecordSize() const override;
  [[nodiscard]] bool Read(COptionsPayloadReader& reader) override;
  [[nodiscard]] bool Write(COptionsPayloadWriter& writer) override;

 private:
  std::vector<std::unique_ptr<COptionsEntityIntegerTupleEntry>> m_entries;
};
