/*
 * Maps option ids to the kind of value they hold and handles the head that option records share:
 * the kind, then the id, as two 32-bit integers. A derived entity calls ReadRecord or WriteRecord
 * before touching its own value, so the head comes first in both directions. The kind is fixed at
 * construction and checked on reading, while the id is taken from the payload.
 */
#include "foundation/OptionsEntityBase.h"

#include <array>

#include "foundation/Options.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

namespace {

using Kind = EOptionsEntityKind;

// Both ends belong to the range, so a single id has first equal to last.
struct IdRange {
  int32_t first;
  int32_t last;
  Kind kind;
};

// Every id not named here is a boolean.
constexpr IdRange kNamedIds[] = {
    {0, 0, Kind::kSection},
    {1, 11, Kind::kWindowPosition},
    {12, 12, Kind::kLargeInteger},
    {13, 13, Kind::kPaneSize},
    {14, 14, Kind::kString},
    {15, 15, Kind::kProjectString},
    {16, 18, Kind::kString},
    {19, 20, Kind::kLargeInteger},
    {23, 23, Kind::kString},
    {25, 26, Kind::kString},
    {28, 28, Kind::kIntegerTupleList},
    {29, 31, Kind::kWindowPosition},
    {33, 33, Kind::kWindowPosition},
    {34, 34, Kind::kString},
    {36, 36, Kind::kWindowPosition},
    {37, 37, Kind::kInteger},
    {38, 38, Kind::kStringMap},
    {39, 39, Kind::kInteger},
    {40, 43, Kind::kString},
    {44, 44, Kind::kStringMap},
    {45, 45, Kind::kString},
    {46, 46, Kind::kWindowPosition},
    {48, 48, Kind::kWindowPosition},
    {49, 51, Kind::kInteger},
    {52, 52, Kind::kString},
    {53, 53, Kind::kFileTime},
    {54, 54, Kind::kString},
    {55, 55, Kind::kWindowPosition},
    {56, 60, Kind::kString},
    {62, 63, Kind::kString},
    {70, 70, Kind::kInteger},
    {71, 71, Kind::kString},
    {72, 72, Kind::kInteger},
    {74, 74, Kind::kString},
    {76, 79, Kind::kWindowPosition},
    {80, 80, Kind::kStringMap},
    {81, 90, Kind::kWindowPosition},
    {91, 91, Kind::kColorProfile},
    {92, 93, Kind::kWindowPosition},
    {94, 94, Kind::kPaneSize},
    {95, 95, Kind::kString},
    {98, 98, Kind::kInteger},
    {99, 100, Kind::kString},
    {101, 102, Kind::kWindowPosition},
    {103, 105, Kind::kString},
    {106, 107, Kind::kWindowPosition},
    {109, 109, Kind::kString},
    {110, 110, Kind::kWindowPosition},
    {152, 154, Kind::kWindowPosition},
    {155, 155, Kind::kPaneSize},
    {157, 157, Kind::kWindowPosition},
    {158, 158, Kind::kString},
    {162, 165, Kind::kString},
    {166, 166, Kind::kInteger},
    {167, 167, Kind::kWindowPosition},
    {168, 168, Kind::kString},
    {169, 169, Kind::kInteger},
};

// Evaluated at compile time, so a row reaching past kOptionIdLast breaks the build. The boolean
// fill must come first because the rows overwrite it: ids 16 to 18 become kString, while 21 is in
// no row and stays kBoolean.
constexpr std::array<Kind, kOptionIdLast + 1> BuildKindTable() {
  std::array<Kind, kOptionIdLast + 1> table{};
  for (Kind& kind : table) kind = Kind::kBoolean;
  for (const IdRange& range : kNamedIds) {
    for (int32_t id = range.first; id <= range.last; ++id) table[static_cast<size_t>(id)] = range.kind;
  }
  return table;
}

constexpr std::array<Kind, kOptionIdLast + 1> kKindTable = BuildKindTable();

}  // namespace

std::optional<EOptionsEntityKind> GetOptionEntityKind(int32_t id) {
  // Checked before the cast, which would turn a negative id into a huge index.
  if (id < 0 || id > kOptionIdLast) return std::nullopt;
  return kKindTable[static_cast<size_t>(id)];
}

COptionsEntityBase::COptionsEntityBase(EOptionsEntityKind kind, COptions* owner) : m_kind(kind), m_owner(owner) {}

COptionsEntityBase::~COptionsEntityBase() = default;

// Four bytes of kind plus four of id; derived sizes include these 8.
int64_t COptionsEntityBase::GetRecordSize() const { return 8; }

bool COptionsEntityBase::ReadRecord(COptionsPayloadReader& reader) {
  int32_t kind = 0;
  int32_t id = 0;
  // Peeking leaves the reader at the start of the record when the kind belongs to another entity
  // type.
  if (!reader.PeekInt32(0, &kind) || kind != static_cast<int32_t>(m_kind)) return false;
  if (!reader.ReadInt32(&kind) || !reader.ReadInt32(&id)) return false;
  // Assigned only after both reads succeed, so a failed read keeps the old id.
  m_optionId = id;
  return true;
}

bool COptionsEntityBase::WriteRecord(COptionsPayloadWriter& writer) const {
  return writer.WriteInt32(static_cast<int32_t>(m_kind)) && writer.WriteInt32(m_optionId);
}

bool COptionsEntityBase::Read(COptionsPayloadReader& reader) { return ReadRecord(reader); }

bool COptionsEntityBase::Write(COptionsPayloadWriter& writer) { return WriteRecord(writer); }

// An entity may have no owner, in which case a change is reported to nobody.
void COptionsEntityBase::MarkOwnerModified() const {
  if (m_owner != nullptr) m_owner->SetModified();
}
