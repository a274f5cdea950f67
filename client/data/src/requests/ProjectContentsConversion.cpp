// The conversion of a project-contents block (GetProjectContentsReply) into entities:
// CClientDataProjectSubcomponentManager::ApplyAll and its kinds.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "client/data/BranchDataEntity.h"
#include "client/data/ClientDataBase.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/data/MoveDataEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/RenameDataEntity.h"

namespace {

using Manager = CClientDataProjectSubcomponentManager;

// The block opens with a table of 8 bytes per kind: a 4-byte count, then a 4-byte offset that is
// relative to the table's end.
constexpr int64_t kTableSize = 8 * Manager::kContentKindCount;
// The fixed part of a subproject; its two texts follow, so the next element starts after 144 bytes
// plus their stored sizes.
constexpr int64_t kSubprojectElementSize = 144;
// The fixed part of a label, with three texts behind it.
constexpr int64_t kLabelRecordSize = 58;

// count texts that follow one another from offset (each at the previous
// one's span); *step receives the sum of their stored sizes, by which the
// record that holds them is stepped over. False at the first that does
// not fit.
bool ReadTexts(const CClientReplyReader& reader, int64_t offset, int32_t count, CCoreString* texts, int64_t* step) {
  // Two running values, because a text's span and its stored size may differ: at finds the next
  // text, total the next record. Stored sizes of 12 and 5 give a step of 17, whatever the spans
  // were.
  int64_t at = offset;
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    int64_t stored = 0;
    int64_t span = 0;
    // *step keeps its old value here. Callers must stop at a false, since without the step the
    // next record cannot be located.
    if (!reader.ReadText(at, &texts[i], &stored, &span)) return false;
    at += span;
    total += stored;
  }
  *step = total;
  return true;
}

// The bytes of one kind: from its start to the nearest start of another
// kind after it, or the block's end; empty for a count of 0 or less or an
// offset outside the block.
struct CKindRegion {
  int32_t count = 0;
  // Both positions count from the start of the block, table included; end is the first byte past
  // the region.
  int64_t start = 0;
  int64_t end = 0;
};

CKindRegion RegionOf(const std::vector<uint8_t>& buffer, int32_t kind) {
  CKindRegion region;
  const CClientReplyReader table(buffer.data(), static_cast<int64_t>(buffer.size()));
  const auto size = static_cast<int64_t>(buffer.size());
  int32_t count = 0;
  int32_t offset = 0;
  // A block too short to hold this table entry yields the default region, whose count of 0 makes
  // ApplyKind do nothing.
  if (!table.ReadInt32(8 * kind, &count) || !table.ReadInt32(8 * kind + 4, &offset)) return region;
  // The sum is made in 64 bits, so a huge offset cannot wrap around and pass the check against
  // size.
  const int64_t start = kTableSize + offset;
  if (count <= 0 || offset < 0 || start > size) return region;
  // The table has no lengths, so the end is worked out from the other starts. With offsets 0, 120
  // and 300 in use, the kind at 120 ends where the one at 300 starts, and the kind at 300 runs to
  // the end of the block.
  int64_t end = size;
  for (int32_t other = 0; other < Manager::kContentKindCount; ++other) {
    int32_t otherCount = 0;
    int32_t otherOffset = 0;
    // A kind without records does not bound its neighbours, whatever its offset says.
    if (other == kind || !table.ReadInt32(8 * other, &otherCount) || !table.ReadInt32(8 * other + 4, &otherOffset) ||
        otherCount <= 0 || otherOffset < 0) {
      continue;
    }
    const int64_t otherStart = kTableSize + otherOffset;
    // The comparison with start is strict: two kinds with the same offset both keep their bytes
    // instead of getting an empty region. A start beyond the block cannot lower end either.
    if (otherStart > start && otherStart < end) end = otherStart;
  }
  region.count = count;
  region.start = start;
  region.end = end;
  return region;
}

// The ids of the entities a project holds already: a project filled
// locally (a created child or label) before its first load must not get
// them twice.
template <typename List>
std::unordered_set<int64_t> IdsOf(const List& list) {
  std::unordered_set<int64_t> ids;
  for (const auto& entity : list) ids.insert(entity->GetEntityId());
  return ids;
}

// Turns the records of one kind into entities and adds them to the project. The reader covers that
// kind's region alone, so positions start at 0. Each public method stops at the first record that
// cannot be read, keeps what it added before, and returns true if at least one entity was newly
// linked. The count comes from the block and is just an upper limit; the reads decide how far a
// loop gets.
class CKindConverter {
 public:
  CKindConverter(Manager& manager, CProjectEntity* project, const CClientReplyReader& reader)
      : m_manager(manager), m_project(project), m_reader(reader) {}

  bool Subprojects(int32_t count);
  bool Files(int32_t count);
  bool Labels(int32_t count);
  bool Renames(int32_t count);
  bool Moves(int32_t count);
  bool BranchRecords(int32_t count);
  bool MergeRecords(int32_t count);

 private:
  // The file's nested lists from *at; false when the kind must stop (a
  // nested count or record that does not fit). Whatever fitted is added.
  bool FileLists(CFileEntity* file, int64_t* at);
  std::unique_ptr<CRenameDataEntity> ReadRename(int64_t at, int64_t* step);

  Manager& m_manager;
  CProjectEntity* m_project;
  // Held by reference, so the reader must outlive the converter; ApplyKind keeps both on its
  // stack.
  const CClientReplyReader& m_reader;
};

bool CKindConverter::Subprojects(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetSubprojects());
  for (int32_t i = 0; i < count; ++i) {
    CCoreString texts[2];
    int64_t step = 0;
    if (!m_reader.Has(at, kSubprojectElementSize) ||
        !ReadTexts(m_reader, at + kSubprojectElementSize, 2, texts, &step)) {
      break;
    }
    // Direct indexing stays in bounds because Has checked all 144 bytes of the element; the
    // highest index used below is 122.
    const uint8_t* element = m_reader.GetPayload() + at;
    std::unique_ptr<CProjectEntity> child =
        m_manager.databaseInterface->NewProjectFromRecord(element, texts[0], texts[1]);
    // An element that gives no entity, or whose id is known from the project or from earlier in
    // the block, is passed over. The position still moves on, so later elements are read.
    if (child != nullptr && known.insert(child->GetEntityId()).second) {
      child->branchBase = element[118];
      child->branch = element[119];
      child->branchTimeFlag = element[120];
      child->branchStateFlag = element[121];
      child->branchBlockFlag = element[122];
      int32_t right = 0;
      (void)m_reader.ReadInt32(at + 124, &right);
      child->accessRight = right;
      // The plain pointer is taken before ownership moves to the project, because the child is
      // registered only once the project has accepted it.
      CProjectEntity* raw = child.get();
      if (m_project->AddSubprojectEntity(std::move(child))) {
        m_manager.databaseInterface->RegisterProject(raw);
        linked = true;
      }
    }
    at += kSubprojectElementSize + step;
  }
  // Runs after an early break as well, so the count matches the subprojects that did get in.
  m_project->RecountDeletedSubprojects();
  return linked;
}

// Serves both the project's own rename list and the lists nested in files. On success *step covers
// the whole record, fixed part and text, so callers add it to their position as it is. Null means
// that the record could not be read and *step must not be used.
std::unique_ptr<CRenameDataEntity> CKindConverter::ReadRename(int64_t at, int64_t* step) {
  CCoreString oldName;
  if (!m_reader.Has(at, CRenameDataEntity::kRecordSize) ||
      !ReadTexts(m_reader, at + CRenameDataEntity::kRecordSize, 1, &oldName, step)) {
    return nullptr;
  }
  auto rename = m_manager.databaseInterface->NewRenameDataEntity();
  int64_t reserved = 0;
  if (!rename->FillFromRecord(m_reader, at, &reserved)) return nullptr;
  rename->dataManager = m_manager.dataManager;
  *step += CRenameDataEntity::kRecordSize;
  return rename;
}

// Three lists follow each other: versions, renames, moves, each led by a 4-byte count that is
// there even when it is 0. A file without entries thus takes 12 bytes. *at moves along with each
// part read; after a false it stands somewhere inside the file and is no start for the next one.
bool CKindConverter::FileLists(CFileEntity* file, int64_t* at) {
  int32_t versions = 0;
  // A negative count ends the whole kind rather than passing for an empty list, as the position of
  // what follows could no longer be relied on.
  if (!m_reader.ReadInt32(*at, &versions) || versions < 0) return false;
  *at += 4;
  for (int32_t i = 0; i < versions; ++i) {
    CCoreString texts[2];
    int64_t step = 0;
    if (!m_reader.Has(*at, CFileVersionEntity::kRecordSize) ||
        !ReadTexts(m_reader, *at + CFileVersionEntity::kRecordSize, 2, texts, &step)) {
      return false;
    }
    // The comment comes before the user name here (181 has them the other
    // way round).
    file->AddVersionFromRecord(m_reader, *at, texts[0], texts[1]);
    *at += CFileVersionEntity::kRecordSize + step;
  }
  int32_t renames = 0;
  if (!m_reader.ReadInt32(*at, &renames) || renames < 0) return false;
  *at += 4;
  for (int32_t i = 0; i < renames; ++i) {
    int64_t step = 0;
    std::unique_ptr<CRenameDataEntity> rename = ReadRename(*at, &step);
    if (rename == nullptr) return false;
    file->AddRenameRecord(std::move(rename));
    *at += step;
  }
  int32_t moves = 0;
  if (!m_reader.ReadInt32(*at, &moves) || moves < 0) return false;
  *at += 4;
  for (int32_t i = 0; i < moves; ++i) {
    auto move = m_manager.databaseInterface->NewMoveDataEntity();
    // Moves have no text behind them, so the fixed record size is the whole step.
    if (!move->FillFromRecord(m_reader, *at)) return false;
    file->AddMoveRecord(std::move(move));
    *at += CMoveDataEntity::kRecordSize;
  }
  return true;
}

bool CKindConverter::Files(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetFiles());
  for (int32_t i = 0; i < count; ++i) {
    CCoreString texts[2];
    int64_t step = 0;
    if (!m_reader.Has(at, CFileEntity::kRecordSize) ||
        !ReadTexts(m_reader, at + CFileEntity::kRecordSize, 2, texts, &step)) {
      break;
    }
    auto file = m_manager.databaseInterface->NewFileEntity(texts[0], 0, texts[1]);
    if (!file->FillFromRecord(m_reader, at)) break;
    file->name = texts[0];
    file->comment = texts[1];
    // Steps past the fixed part and both texts first: FileLists expects the position of the
    // versions count.
    at += CFileEntity::kRecordSize + step;
    const bool whole = FileLists(file.get(), &at);
    // The nested lists were read before this test even for a known id, since that is the one way
    // to find the next file. A file cut short in its lists is still added with what it has, and
    // then the loop ends.
    if (known.insert(file->GetEntityId()).second && m_project->AddFileEntity(std::move(file))) linked = true;
    if (!whole) break;
  }
  return linked;
}

bool CKindConverter::Labels(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetLabelEntities());
  for (int32_t i = 0; i < count; ++i) {
    CCoreString texts[3];
    int64_t step = 0;
    int64_t id = -1;
    int64_t creatorId = -1;
    int64_t time = 0;
    uint8_t flag = 0;
    int32_t kind = 0;
    // Everything is read before the label is created, so a record that does not fit leaves no
    // half-filled label behind.
    if (!m_reader.Has(at, kLabelRecordSize) || !ReadTexts(m_reader, at + kLabelRecordSize, 3, texts, &step) ||
        !m_reader.ReadInt64(at + 8, &id) || !m_reader.ReadInt64(at + 20, &creatorId) ||
        !m_reader.ReadInt64(at + 28, &time) || !m_reader.ReadByte(at + 36, &flag) ||
        !m_reader.ReadInt32(at + 38, &kind)) {
      break;
    }
    auto label = std::make_unique<CLabelEntity>();
    label->SetEntityId(id);
    label->name = texts[0];
    label->comment = texts[1];
    label->creatorName = texts[2];
    label->creatorId = creatorId;
    label->time = static_cast<QVFileTime>(time);
    label->flag = flag;
    label->kind = kind;
    // A repeated id drops the new label, but the position below still moves past its record.
    if (known.insert(id).second && m_project->AddLabelEntity(std::move(label))) linked = true;
    at += kLabelRecordSize + step;
  }
  return linked;
}

bool CKindConverter::Renames(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetRenameRecords());
  for (int32_t i = 0; i < count; ++i) {
    int64_t step = 0;
    std::unique_ptr<CRenameDataEntity> rename = ReadRename(at, &step);
    if (rename == nullptr) break;
    // The id is read before the move: && evaluates its left side first, so the entity is still
    // there when GetEntityId is called.
    if (known.insert(rename->GetEntityId()).second && m_project->AddRenameRecord(std::move(rename))) linked = true;
    at += step;
  }
  return linked;
}

bool CKindConverter::Moves(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetMoveRecords());
  for (int32_t i = 0; i < count; ++i) {
    auto move = m_manager.databaseInterface->NewMoveDataEntity();
    // No text follows a move, so record i starts at i times the record size. The first one that
    // cannot be filled ends the list.
    if (!move->FillFromRecord(m_reader, at)) break;
    if (known.insert(move->GetEntityId()).second && m_project->AddMoveRecord(std::move(move))) linked = true;
    at += CMoveDataEntity::kRecordSize;
  }
  return linked;
}

bool CKindConverter::BranchRecords(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetBranchRecords());
  for (int32_t i = 0; i < count; ++i) {
    auto branch = m_manager.databaseInterface->NewBranchDataEntity();
    // As with moves, the records have a fixed size and a failed fill ends the list, leaving the
    // earlier ones linked.
    if (!branch->FillFromRecord(m_reader, at)) break;
    if (known.insert(branch->GetEntityId()).second && m_project->AddBranchRecord(std::move(branch))) linked = true;
    at += CBranchDataEntity::kRecordSize;
  }
  return linked;
}

bool CKindConverter::MergeRecords(int32_t count) {
  bool linked = false;
  int64_t at = 0;
  std::unordered_set<int64_t> known = IdsOf(m_project->GetMergeRecords());
  for (int32_t i = 0; i < count; ++i) {
    CCoreString text;
    int64_t step = 0;
    if (!m_reader.Has(at, CMergeDataEntity::kRecordSize) ||
        !ReadTexts(m_reader, at + CMergeDataEntity::kRecordSize, 1, &text, &step)) {
      break;
    }
    auto merge = m_manager.databaseInterface->NewMergeDataEntity();
    int64_t reserved = 0;
    if (!merge->FillFromRecord(m_reader, at, &reserved)) break;
    merge->SetMergeText(text);
    if (known.insert(merge->GetEntityId()).second && m_project->AddMergeRecord(std::move(merge))) linked = true;
    // Unlike moves and branch records, a merge has a text behind its fixed part, so its stored
    // size belongs to the step.
    at += CMergeDataEntity::kRecordSize + step;
  }
  return linked;
}

}  // namespace

// False covers several cases: a missing project, buffer or manager, a kind out of range, an empty
// region, and records that added nothing new. Callers cannot tell these apart.
bool CClientDataProjectSubcomponentManager::ApplyKind(int32_t kind, CProjectEntity* project) {
  if (project == nullptr || !HasBuffer() || dataManager == nullptr || databaseInterface == nullptr) return false;
  if (kind < 0 || kind >= kContentKindCount) return false;
  const CKindRegion region = RegionOf(GetBuffer(), kind);
  if (region.count <= 0) return false;
  // Limiting the reader to the region keeps a count that is too high from reading the next kind's
  // bytes as records of this one.
  const CClientReplyReader reader(GetBuffer().data() + region.start, region.end - region.start);
  CKindConverter converter(*this, project, reader);
  switch (kind) {
    case kSubprojects:
      return converter.Subprojects(region.count);
    case kFiles:
      return converter.Files(region.count);
    case kLabels:
      return converter.Labels(region.count);
    case kRenames:
      return converter.Renames(region.count);
    case kMoves:
      return converter.Moves(region.count);
    case kBranchRecords:
      return converter.BranchRecords(region.count);
    // Takes each kind in range that has no case above, so a kind added to the enumeration needs
    // its own case or it is read as merge records.
    default:
      return converter.MergeRecords(region.count);
  }
}

// Bit k of the mask selects kind k, so a mask of 5 applies kinds 0 and 2. Kinds run in ascending
// order, and the result is true if one of them linked something.
bool CClientDataProjectSubcomponentManager::ApplyKinds(CProjectEntity* project, uint32_t mask) {
  bool any = false;
  for (int32_t kind = 0; kind < kContentKindCount; ++kind) {
    // ApplyKind stands left of the ||; the other way round, the first success would skip the
    // remaining kinds.
    if ((mask & (1u << kind)) != 0) any = ApplyKind(kind, project) || any;
  }
  return any;
}

bool CClientDataProjectSubcomponentManager::ApplyAll(CProjectEntity* project) {
  // Sets one bit per kind: three kinds would give 8 - 1 = 7, binary 111.
  return ApplyKinds(project, (1u << kContentKindCount) - 1);
}
