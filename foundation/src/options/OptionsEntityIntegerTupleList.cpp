/*
 * Keeps a list of distinct tuples of four 32-bit integers and stores it as a record head, a count
 * and the tuples in list order. The first two and last two integers of a tuple can also be seen as
 * two 64-bit pairs, which lets callers list the first pairs and then look up the second pairs for
 * one of them. Adding and reading both refuse duplicates, and changes to the list mark the owner
 * as modified.
 */
#include "foundation/OptionsEntityIntegerTupleList.h"

#include <algorithm>
#include <array>
#include <set>

#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

namespace {

// Four 32-bit integers.
constexpr int64_t kTupleSize = 16;

using Tuple = std::array<int32_t, 4>;

// Both halves pass through uint32_t so that a negative low value is not sign-extended over the
// high half. Low -1 and high 2 give 0x00000002FFFFFFFF.
int64_t MakePair(int32_t low, int32_t high) {
  return static_cast<int64_t>(uint64_t{static_cast<uint32_t>(low)} | (uint64_t{static_cast<uint32_t>(high)} << 32));
}

}  // namespace

COptionsEntityIntegerTupleEntry::~COptionsEntityIntegerTupleEntry() = default;

int64_t COptionsEntityIntegerTupleEntry::GetFirstPair() const { return MakePair(m_a, m_b); }

int64_t COptionsEntityIntegerTupleEntry::GetSecondPair() const { return MakePair(m_c, m_d); }

COptionsEntityIntegerTupleList::COptionsEntityIntegerTupleList(COptions* owner)
    : COptionsEntityBase(EOptionsEntityKind::kIntegerTupleList, owner) {}

COptionsEntityIntegerTupleList::~COptionsEntityIntegerTupleList() = default;

COptionsEntityIntegerTupleEntry* COptionsEntityIntegerTupleList::FindTuple(int32_t a, int32_t b, int32_t c,
                                                                           int32_t d) const {
  for (const auto& entry : m_entries) {
    if (entry->Equals(a, b, c, d)) return entry.get();
  }
  return nullptr;
}

bool COptionsEntityIntegerTupleList::AddTuple(int32_t a, int32_t b, int32_t c, int32_t d) {
  if (FindTuple(a, b, c, d) != nullptr) return false;
  m_entries.push_back(std::make_unique<COptionsEntityIntegerTupleEntry>(a, b, c, d));
  MarkOwnerModified();
  return true;
}

// Removing the first match is enough, because the list holds no duplicates. The entry is
// destroyed, so pointers to it become invalid.
bool COptionsEntityIntegerTupleList::RemoveTuple(int32_t a, int32_t b, int32_t c, int32_t d) {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const auto& entry) { return entry->Equals(a, b, c, d); });
  if (found == m_entries.end()) return false;
  m_entries.erase(found);
  MarkOwnerModified();
  return true;
}

// Returns each first pair once, in order of first appearance. Tuples (1, 2, 3, 4) and (1, 2, 5, 6)
// give one pair here and two from CollectSecondPairs.
bool COptionsEntityIntegerTupleList::CollectFirstPairs(std::vector<int64_t>& out) const {
  out.clear();
  for (const auto& entry : m_entries) {
    const int64_t pair = entry->GetFirstPair();
    if (std::find(out.begin(), out.end(), pair) == out.end()) out.push_back(pair);
  }
  return !out.empty();
}

bool COptionsEntityIntegerTupleList::CollectSecondPairs(int64_t firstPair, std::vector<int64_t>& out) const {
  out.clear();
  for (const auto& entry : m_entries) {
    // No duplicate check is needed: two equal results would mean two equal tuples.
    if (entry->GetFirstPair() == firstPair) out.push_back(entry->GetSecondPair());
  }
  return !out.empty();
}

COptionsEntityIntegerTupleEntry* COptionsEntityIntegerTupleList::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetEntryCount()) return nullptr;
  return m_entries[static_cast<size_t>(index)].get();
}

// Head and count take 12 bytes, so three tuples make 60.
int64_t COptionsEntityIntegerTupleList::GetRecordSize() const { return 12 + kTupleSize * GetEntryCount(); }

bool COptionsEntityIntegerTupleList::Read(COptionsPayloadReader& reader) {
  int32_t count = 0;
  if (!ReadRecord(reader) || !reader.ReadInt32(&count)) return false;
  if (count <= 0) return true;
  // Bounds the count before the loop: 40 remaining bytes allow two tuples.
  if (count > reader.GetRemaining() / kTupleSize) return false;
  // A set keeps the duplicate check from growing with the square of the
  // count; a repeated id adds to the tuples already read.
  std::set<Tuple> seen;
  for (const auto& entry : m_entries) seen.insert({entry->GetA(), entry->GetB(), entry->GetC(), entry->GetD()});
  for (int32_t i = 0; i < count; ++i) {
    Tuple tuple{};
    for (int32_t& value : tuple) {
      if (!reader.ReadInt32(&value)) return false;
    }
    // A duplicate fails the whole read, but tuples added before it remain.
    if (!seen.insert(tuple).second) return false;
    m_entries.push_back(std::make_unique<COptionsEntityIntegerTupleEntry>(tuple[0], tuple[1], tuple[2], tuple[3]));
    MarkOwnerModified();
  }
  return true;
}

bool COptionsEntityIntegerTupleList::Write(COptionsPayloadWriter& writer) {
  if (!WriteRecord(writer) || !writer.WriteInt32(GetEntryCount())) return false;
  for (const auto& entry : m_entries) {
    if (!writer.WriteInt32(entry->GetA()) || !writer.WriteInt32(entry->GetB()) || !writer.WriteInt32(entry->GetC()) ||
        !writer.WriteInt32(entry->GetD())) {
      return false;
    }
  }
  return true;
}
