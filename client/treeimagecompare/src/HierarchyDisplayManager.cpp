/*
 * Turns the results of a hierarchy comparison into two parallel row trees, one for each end of the
 * period, and fills in change statistics. Build runs the comparison or reuses its results, drops
 * file changes without a content difference, merges results that concern one item, and adds rows
 * together with the projects above them. It then counts lines and pixels, sorts and numbers. The
 * key maps tie the two sides together: rows with equal keys are counterparts and share a row
 * number. Rows point into the engine's results, so they must be gone before those results are
 * deleted.
 */
#include "client/treeimagecompare/HierarchyDisplayManager.h"

#include <algorithm>
#include <unordered_map>

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/DataManager.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/FileComparisonManager.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/ImageComparisonManager.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/engines/ResourceFileNormalizationManager.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextHelpers.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Result = CHierarchyComparisonResultEntry;
using Rows = std::vector<std::unique_ptr<Row>>;

constexpr int32_t kNoAccess = 3;

// The id one item's results share: the entity itself for every kind that
// makes rows, -1 for the others.
int64_t DisplayIdOf(const Result& result) {
  switch (result.m_changeKind) {
    case Result::kAdded:
    case Result::kDeleted:
      return result.m_firstId;
    case Result::kRenamed:
      return result.m_secondId;
    case Result::kContentChanged:
      // A changed file goes by its second id, the one DropUnchangedFileChanges also looks it up
      // by; a changed project goes by its first.
      return result.m_itemType == Result::kFile ? result.m_secondId : result.m_firstId;
    default:
      return -1;
  }
}

// Gives the row kind for each side. An added item still gets a first-side row, of kind RowAbsent,
// so that both trees keep a place for it. On false the outputs are untouched.
bool RowKindsOf(int32_t changeKind, int32_t* first, int32_t* second) {
  switch (changeKind) {
    case Result::kAdded:
      *first = Row::RowAbsent;
      *second = Row::RowAdded;
      return true;
    case Result::kRenamed:
      *first = *second = Row::RowRenamed;
      return true;
    case Result::kDeleted:
      *first = Row::RowDeleted;
      *second = Row::RowAbsent;
      return true;
    case Result::kContentChanged:
      *first = *second = Row::RowChanged;
      return true;
    default:
      return false;
  }
}

Row* Lookup(const std::unordered_map<int64_t, Row*>& map, int64_t key) {
  const auto found = map.find(key);
  return found != map.end() ? found->second : nullptr;
}

// Rows may be keyed by origin id or by entity id (see KeyOf), so both are tried. A file row found
// under the same number is passed over.
Row* LookupProject(const std::unordered_map<int64_t, Row*>& map, const CProjectEntity& project) {
  for (const int64_t key : {project.GetOriginId(), project.GetEntityId()}) {
    Row* row = Lookup(map, key);
    if (row != nullptr && row->IsProject()) return row;
  }
  return nullptr;
}

void ZeroStatistics(Row& row) {
  row.m_lineCount = row.m_addedLines = row.m_movedLines = row.m_changedLines = row.m_deletedLines = 0;
  row.m_totalPixels = row.m_addedPixels = row.m_movedPixels = row.m_pixelCount = row.m_deletedPixels = 0;
}

// Projects first, then files; the order within each group by less.
template <typename Less>
void SortChildren(Rows& children, Less less) {
  std::stable_sort(children.begin(), children.end(), [&](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
    if (a->IsProject() != b->IsProject()) return a->IsProject();
    return less(*a, *b);
  });
}

// Visits a row before its children. The sorting visitors depend on this: they reorder the children
// of the row they are given, and only then does the walk step into them.
template <typename Visit>
void WalkRows(const Rows& rows, Visit& visit) {
  for (const auto& row : rows) {
    visit(*row);
    WalkRows(row->m_children, visit);
  }
}

// The read-only manager holds the lines that the comparison reads. A
// resource script is normalised in an editable manager first, since the
// normaliser rewrites editable lines only.
template <typename Read>
bool ReadText(Read read, bool normalize, CReadOnlyTextFileManager& text) {
  if (!normalize) return read(static_cast<CTextFileManager&>(text));
  CTextFileManager editable;
  if (!read(editable)) return false;
  CResourceFileNormalizationManager normalizer;
  (void)normalizer.NormalizeFile(editable);
  // A file without text still counts as read, so it can be compared against one that has lines.
  const TextFileReadResult loaded = text.LoadFrom(editable);
  return loaded == TextFileReadResult::kOk || loaded == TextFileReadResult::kNoText;
}

bool ReadVersion(CFileVersionEntity& version, bool normalize, CReadOnlyTextFileManager& text) {
  return ReadText(
      [&version](CTextFileManager& into) {
        int32_t code = 4;
        return version.ReadContent(into, &code);
      },
      normalize, text);
}

bool ReadLocalFile(const CCoreString& path, bool normalize, CReadOnlyTextFileManager& text) {
  return ReadText(
      [&path](CTextFileManager& into) {
        const TextFileReadResult read = into.Open(path);
        return read == TextFileReadResult::kOk || read == TextFileReadResult::kNoText;
      },
      normalize, text);
}

void CountPixels(Row& row, const CCoreImage& older, const CCoreImage& newer) {
  CImageComparisonManager comparison;
  // A comparison that does not succeed leaves the row's counters and content class as they were.
  if (comparison.Compare(&older, &newer) != CImageComparisonManager::kCompared) return;
  CHierarchyDisplayManager::SetPixelCounters(row, comparison);
}

}  // namespace

CHierarchyDisplayManager::CHierarchyDisplayManager()
    : m_firstTime(GetCurrentUtcFileTime()), m_secondTime(m_firstTime) {}

// Reset also resets the comparison manager, so that object must still exist here or the pointer
// must be null.
CHierarchyDisplayManager::~CHierarchyDisplayManager() { (void)Reset(); }

int32_t CHierarchyDisplayManager::Build() {
  m_buildState = kNotBuilt;
  if (m_dataManager == nullptr || m_comparisonManager == nullptr) return m_buildState;
  // Rows of an earlier build point at results this one may delete.
  m_firstRowMap.clear();
  m_secondRowMap.clear();
  m_firstRoots.clear();
  m_secondRoots.clear();
  m_refreshedProjects.clear();
  m_refreshedFiles.clear();
  if (m_project != nullptr) (void)m_project->CheckWorkingFolderExists();
  CHierarchyComparisonManager& engine = *m_comparisonManager;
  engine.m_project = m_project != nullptr ? m_project->GetEntityId() : -1;
  engine.m_dataManager = &m_dataManager->GetEngineDataInterface();
  engine.m_windowStart = m_firstTime;
  engine.m_windowEnd = m_secondTime;
  // An engine that already holds results is not run again. New times or another project therefore
  // take effect in the comparison only after its results have been cleared, for example by Reset.
  if (engine.GetResultCount() > 0) {
    m_buildState = kBuilt;
  } else {
    m_buildState = engine.Compare(m_compareWithLocal != 0);
    if (m_buildState != kBuilt) return m_buildState;
  }
  // Has to come before the second count check, because dropping results can leave none, which is
  // then reported as no differences.
  DropUnchangedFileChanges();
  if (engine.GetResultCount() == 0) {
    m_buildState = kNoDifferences;
    return m_buildState;
  }
  // Reset forgets the project and both times too, so the caller has to set them again before
  // another Build.
  if (!BuildRows()) {
    (void)Reset();
    m_buildState = kNotBuilt;
    return m_buildState;
  }
  // The order matters from here: counting finds second-side rows through the maps, and numbering
  // follows the first side's sorted order. NumberRows sorts the second side itself.
  CountStatistics();
  SortFirstSide();
  NumberRows();
  return m_buildState;
}

bool CHierarchyDisplayManager::BuildRows() {
  if (m_dataManager == nullptr || m_comparisonManager == nullptr) return false;
  m_normalizeResources = 0;
  bool enabled = false;
  if (m_options != nullptr && m_options->GetResourceNormalizationEnabled(enabled) && enabled) {
    m_resourceFileSpec = m_options->GetResourceFileSpec();
    m_normalizeResources = 1;
  }
  const std::vector<Result*> combined = CombineResults();
  // Each result's row and, in a wide tree, a share of a project above it.
  m_firstRowMap.reserve(combined.size() + combined.size() / 4);
  m_secondRowMap.reserve(combined.size() + combined.size() / 4);
  bool built = false;
  // The call stands left of the || so that it runs for every result, even after an earlier one has
  // made rows.
  for (Result* result : combined) built = BuildRowsOf(result) || built;
  return built;
}

bool CHierarchyDisplayManager::ReadVersionText(CFileVersionEntity& version, const CCoreString& name,
                                               CReadOnlyTextFileManager& text) const {
  return ReadVersion(version, ShouldNormalize(name), text);
}

// Returns whether there were rows to free. The rows go before the engine's results, since they
// hold pointers to them.
bool CHierarchyDisplayManager::Reset() {
  const bool freed = !m_firstRoots.empty() || !m_secondRoots.empty();
  m_firstRowMap.clear();
  m_secondRowMap.clear();
  m_firstRoots.clear();
  m_secondRoots.clear();
  m_refreshedProjects.clear();
  m_refreshedFiles.clear();
  m_project = nullptr;
  m_firstTime = m_secondTime = GetCurrentUtcFileTime();
  m_buildState = kNotBuilt;
  if (m_comparisonManager != nullptr) m_comparisonManager->Reset();
  return freed;
}

CHierarchyDisplayEntry* CHierarchyDisplayManager::FindFirstRow(int64_t key) const { return Lookup(m_firstRowMap, key); }

CHierarchyDisplayEntry* CHierarchyDisplayManager::FindSecondRow(int64_t key) const {
  return Lookup(m_secondRowMap, key);
}

// Adds a row outside Build. It gets neither a row number nor a sorted place here; SortFirstSide
// followed by NumberRows brings both trees up to date. Null comes back when Insert refuses the
// key.
CHierarchyDisplayEntry* CHierarchyDisplayManager::AddRow(int32_t side, CHierarchyDisplayEntry* parent,
                                                         std::unique_ptr<CHierarchyDisplayEntry> row) {
  if (row == nullptr) return nullptr;
  row->m_manager = this;
  return Insert(side, parent, std::move(row));
}

// Only children are sorted; the roots stay in the order in which they were inserted.
void CHierarchyDisplayManager::SortFirstSide() {
  auto byName = [](const Row& a, const Row& b) { return CompareTextNatural(a.m_name, b.m_name) < 0; };
  auto sort = [&](Row& row) { SortChildren(row.m_children, byName); };
  WalkRows(m_firstRoots, sort);
}

// Relies on the numbers and m_matchedRowCount from NumberRows. With 5 first-side rows, sibling
// files numbered 2, 7 and 5 end up as 5, 7, 2, and projects still precede files.
void CHierarchyDisplayManager::SortSecondSide() {
  const int32_t matched = m_matchedRowCount;
  auto byNumber = [matched](const Row& a, const Row& b) {
    // Rows without a first-side counterpart come before their siblings.
    const bool aAlone = a.m_rowNumber >= matched;
    const bool bAlone = b.m_rowNumber >= matched;
    if (aAlone != bAlone) return aAlone;
    return a.m_rowNumber < b.m_rowNumber;
  };
  auto sort = [&](Row& row) { SortChildren(row.m_children, byNumber); };
  WalkRows(m_secondRoots, sort);
}

// Numbers the first side from top to bottom and hands each number to the second-side row with the
// same key. If the first side shows A, B, C as 0, 1, 2 and the second side has A, X, C, then A and
// C get 0 and 2 and X gets 3. The -1 set at the start marks rows still without a number.
void CHierarchyDisplayManager::NumberRows() {
  auto clear = [](Row& row) { row.m_rowNumber = -1; };
  WalkRows(m_firstRoots, clear);
  WalkRows(m_secondRoots, clear);
  int32_t counter = 0;
  auto numberFirst = [&](Row& row) {
    row.m_rowNumber = counter;
    if (Row* second = FindSecondRow(row.m_rowKey); second != nullptr) second->m_rowNumber = counter;
    ++counter;
  };
  WalkRows(m_firstRoots, numberFirst);
  // Counts every first-side row, with or without a counterpart. Any number from here on therefore
  // belongs to a row that exists on the second side only.
  m_matchedRowCount = counter;
  // Each row without a counterpart gets a number of its own, so that a pane
  // keeps an entry for every one of them.
  auto numberAlone = [&](Row& row) {
    if (row.m_rowNumber == -1) row.m_rowNumber = counter++;
  };
  WalkRows(m_secondRoots, numberAlone);
  // Last, because this sort reads the numbers and the count set above.
  SortSecondSide();
}

// --- building ---------------------------------------------------------------------------------

void CHierarchyDisplayManager::DropUnchangedFileChanges() {
  // With equal times both lookups below would find the same version, and every file change they
  // can resolve would be dropped.
  if (m_firstTime == m_secondTime) return;
  CHierarchyComparisonManager& engine = *m_comparisonManager;
  std::vector<Result*> unchanged;
  for (Result* result = engine.GetFirstResult(); result != nullptr; result = engine.GetNextResult()) {
    if (result->m_changeKind != Result::kContentChanged || m_dataManager->FindProjectById(result->m_parentId) == nullptr) {
      continue;
    }
    CFileEntity* file = m_dataManager->FindFileInDatabaseById(result->m_databaseId, result->m_secondId);
    if (file == nullptr) continue;
    // The version list must be current before it is searched.
    RefreshVersionsOnce(file);
    const CFileVersionEntity* first = file->FindVersionAsOf(m_firstTime, false);
    const CFileVersionEntity* second = file->FindVersionAsOf(m_secondTime, false);
    // Only proven equality drops a result: both versions have to be found and their checksums have
    // to match. Otherwise the result stays.
    if (first != nullptr && second != nullptr && first->crc == second->crc) unchanged.push_back(result);
  }
  engine.EndResultIteration();
  // Deleted only after the iteration has ended, so that the engine's iteration never stands on a
  // deleted result.
  for (Result* result : unchanged) (void)engine.DeleteResult(result);
}

// Reduces the engine's results to one per displayed item. byId maps an item's id to its slot in
// order, and a later result for the same id replaces the kept one, lends it a name or is ignored.
std::vector<CHierarchyComparisonResultEntry*> CHierarchyDisplayManager::CombineResults() const {
  std::vector<Result*> order;
  std::unordered_map<int64_t, size_t> byId;
  CHierarchyComparisonManager& engine = *m_comparisonManager;
  order.reserve(static_cast<size_t>(engine.GetResultCount()));
  byId.reserve(static_cast<size_t>(engine.GetResultCount()));
  for (Result* incoming = engine.GetFirstResult(); incoming != nullptr; incoming = engine.GetNextResult()) {
    int32_t first = 0;
    int32_t second = 0;
    // Results without access make no row. The kind check also keeps out the kinds for which
    // DisplayIdOf returns -1, which would otherwise all share one slot.
    if (incoming->m_entityRight == kNoAccess || !RowKindsOf(incoming->m_changeKind, &first, &second)) continue;
    const int64_t id = DisplayIdOf(*incoming);
    const auto found = byId.find(id);
    if (found == byId.end()) {
      byId.emplace(id, order.size());
      order.push_back(incoming);
      continue;
    }
    Result* kept = order[found->second];
    bool replace = false;
    // An added result with the unbased flag gives way to whatever follows under its id.
    if (kept->m_changeKind == Result::kAdded && kept->GetUnbasedFlag()) {
      replace = true;
    } else if (kept->m_changeKind == Result::kRenamed && incoming->m_changeKind == Result::kContentChanged) {
      // The content change wins over the rename but keeps its new name: a rename from a.txt to
      // b.txt followed by a change gives one changed row that reads b.txt on the second side. A
      // final name is not carried over.
      if (kept->m_renamedNameFinal == 0) incoming->m_newName = kept->m_newName;
      replace = true;
    } else if (kept->m_changeKind == Result::kContentChanged &&
               (incoming->m_changeKind == Result::kAdded || incoming->m_changeKind == Result::kDeleted)) {
      replace = true;
    } else if (incoming->m_changeKind == Result::kRenamed) {
      // In the opposite order the kept result stays and only takes over the new name.
      kept->m_newName = incoming->m_newName;
    }
    if (replace) {
      // The slot is emptied rather than erased, so the indexes in byId stay valid. Replacing A by
      // C in [A, B] gives [null, B, C] with A's id now at index 2; the nulls are removed at the
      // end.
      order[found->second] = nullptr;
      found->second = order.size();
      order.push_back(incoming);
    }
  }
  engine.EndResultIteration();
  std::erase(order, nullptr);
  return order;
}

bool CHierarchyDisplayManager::BuildRowsOf(CHierarchyComparisonResultEntry* result) {
  int32_t kinds[2] = {0, 0};
  if (!RowKindsOf(result->m_changeKind, &kinds[0], &kinds[1])) return false;
  bool any = false;
  // Both sides get a row with the same key, even where one is only a RowAbsent placeholder;
  // NumberRows pairs them by that key.
  for (int32_t side = 0; side < 2; ++side) {
    CHierarchyDisplayEntry* parent = EnsureParentPath(side, *result);
    auto row = std::make_unique<Row>();
    row->m_name = side == 0 ? result->m_name : result->m_newName;
    row->m_entityId = DisplayIdOf(*result);
    row->m_originId = result->m_firstOriginId;
    row->m_rowKey = KeyOf(row->m_originId, row->m_entityId);
    // A renamed row is known by its second id, so the first one is kept here.
    row->m_renamedFromId = result->m_changeKind == Result::kRenamed ? result->m_firstId : -1;
    row->m_manager = this;
    row->m_rowKind = kinds[side];
    row->m_entityKind = result->m_itemType == Result::kFile ? Row::kFile : Row::kProject;
    row->m_result = result;
    Row* added = Insert(side, parent, std::move(row));
    // The side already has a row under this key that cannot take the result, so it is left alone.
    if (added == nullptr) continue;
    any = true;
    CollectLocalState(*added);
  }
  return any;
}

CHierarchyDisplayEntry* CHierarchyDisplayManager::EnsureParentPath(int32_t side,
                                                                   const CHierarchyComparisonResultEntry& result) {
  return EnsureParentPath(side, result.m_parentId, side == 0 ? m_firstTime : m_secondTime, Row::RowUnchanged);
}

// Returns the row of the given project on one side, first creating any missing rows above it.
// Null, for an unknown project, makes the caller's row a root.
CHierarchyDisplayEntry* CHierarchyDisplayManager::EnsureParentPath(int32_t side, int64_t parentProjectId,
                                                                   QVFileTime time, int32_t rowKind) {
  if (m_dataManager == nullptr) return nullptr;
  CProjectEntity* parent = m_dataManager->FindProjectById(parentProjectId);
  if (parent == nullptr) return nullptr;
  const RowMap& map = side == 0 ? m_firstRowMap : m_secondRowMap;
  if (Row* found = LookupProject(map, *parent); found != nullptr) return found;
  std::vector<CProjectEntity*> chain;
  // Collects the projects from the parent upwards, ending with the compared project, or with the
  // topmost one if that is not met on the way.
  for (CProjectEntity* project = parent; project != nullptr; project = project->parent) {
    chain.push_back(project);
    if (project == m_project) break;
  }
  (void)m_dataManager->SetNameResolutionTime(time);
  Row* deepest = nullptr;
  // Goes from the top down, so that each new row finds its parent already in place.
  for (auto project = chain.rbegin(); project != chain.rend(); ++project) {
    if (Row* found = LookupProject(map, **project); found != nullptr) {
      deepest = found;
      continue;
    }
    auto row = std::make_unique<Row>();
    // Resolved as of this side's time, so a project renamed during the period can show a different
    // name on each side. The resolution time is put back to now after the loop.
    row->m_name = (*project)->GetResolvedName();
    row->m_entityId = (*project)->GetEntityId();
    row->m_originId = (*project)->GetOriginId();
    row->m_rowKey = KeyOf(row->m_originId, row->m_entityId);
    row->m_manager = this;
    row->m_entityKind = Row::kProject;
    row->m_rowKind = rowKind;
    Row* added = Insert(side, deepest, std::move(row));
    if (added != nullptr) deepest = added;
  }
  (void)m_dataManager->SetNameResolutionTime(GetCurrentUtcFileTime());
  return deepest;
}

CHierarchyDisplayEntry* CHierarchyDisplayManager::Insert(int32_t side, CHierarchyDisplayEntry* parent,
                                                         std::unique_ptr<CHierarchyDisplayEntry> row) {
  RowMap& map = side == 0 ? m_firstRowMap : m_secondRowMap;
  if (Row* taken = Lookup(map, row->m_rowKey); taken != nullptr) {
    // A project first shown only for what lies below it takes its own
    // result when that comes later; any other second row of a key would
    // leave one of the two out of the map.
    if (taken->m_result != nullptr || row->m_result == nullptr || !taken->IsProject() || !row->IsProject()) {
      return nullptr;
    }
    // The existing row is updated in place, so its children, its parent and its map entry stay as
    // they are. The new row is discarded.
    taken->m_name = row->m_name;
    taken->m_entityId = row->m_entityId;
    taken->m_renamedFromId = row->m_renamedFromId;
    taken->m_rowKind = row->m_rowKind;
    taken->m_result = row->m_result;
    return taken;
  }
  Row* added = nullptr;
  if (parent != nullptr) {
    added = parent->AddChild(std::move(row));
  } else {
    Rows& roots = side == 0 ? m_firstRoots : m_secondRoots;
    roots.push_back(std::move(row));
    added = roots.back().get();
  }
  // The map can hold plain pointers because the rows are owned through unique_ptr and do not move
  // when the vectors grow or are sorted.
  map.emplace(added->m_rowKey, added);
  return added;
}

void CHierarchyDisplayManager::CollectLocalState(CHierarchyDisplayEntry& row) const {
  if (m_collectLocalStatus == 0 || row.m_entityKind != Row::kFile) return;
  CFileEntity* file = row.GetFileEntity(row.m_entityId);
  if (file == nullptr) return;
  row.m_checkedOut = file->checkedOut != 0 ? 1 : 0;
  // A file modified without check-out is marked only as that, even if its local copy is also out
  // of date. The missing mark below is set independently of both.
  if (file->IsModifiedWithoutCheckOut()) {
    row.m_renegade = 1;
  } else if (file->IsLocalCopyOutOfDate()) {
    row.m_stale = 1;
  }
  row.m_missing = file->IsMissingLocally() ? 1 : 0;
}

// With origin id 7 and entity id 12 the key is 7 when keying by origin, otherwise 12. An origin id
// of -1 means there is none, and the key is 12 again.
int64_t CHierarchyDisplayManager::KeyOf(int64_t originId, int64_t entityId) const {
  return m_keyByOriginId != 0 && originId != -1 ? originId : entityId;
}

// --- statistics -------------------------------------------------------------------------------

void CHierarchyDisplayManager::RefreshVersionsOnce(CFileEntity* file) const {
  if (file == nullptr) return;
  CProjectEntity* project = file->project;
  // Below a workspace the file's own question asks nothing either.
  if (project != nullptr && !project->HasWorkspaceAncestor()) {
    // Each project is asked once and its answer remembered. A successful refresh covers its files;
    // after a failed one every file is refreshed by itself, also once. Build and Reset clear both
    // memories.
    const auto [place, first] = m_refreshedProjects.emplace(project, false);
    if (first) place->second = project->RefreshFileModificationTimes();
    if (place->second) return;
  }
  if (m_refreshedFiles.insert(file).second) (void)file->RefreshVersionsIfChanged();
}

bool CHierarchyDisplayManager::ShouldNormalize(const CCoreString& name) const {
  // An empty list would match every name; here it means no resource scripts.
  return m_normalizeResources != 0 && !m_resourceFileSpec.IsEmpty() && MatchesPatternList(name, m_resourceFileSpec);
}

// Walking the first side is enough, since BuildRowsOf adds a row on either side for each result.
void CHierarchyDisplayManager::CountStatistics() {
  std::vector<Row*> files;
  auto collect = [&](Row& row) {
    if (row.m_entityKind == Row::kFile && row.m_result != nullptr) files.push_back(&row);
  };
  WalkRows(m_firstRoots, collect);
  for (Row* first : files) {
    Row* second = FindSecondRow(first->m_rowKey);
    if (first->m_rowKind == Row::RowChanged && second != nullptr) {
      CountChanged(*first, *second);
      continue;
    }
    // For an added file only the second row matches and for a deleted one only the first, because
    // the other is RowAbsent. The size therefore lands on the side that has the file.
    for (Row* row : {first, second}) {
      if (row != nullptr && (row->m_rowKind == Row::RowAdded || row->m_rowKind == Row::RowDeleted)) {
        (void)CountVersionSize(row, row->GetFileEntity(row->m_entityId), nullptr, true);
      }
    }
  }
}

// Stores the differences in the first row only. Every early return leaves its counters at zero.
void CHierarchyDisplayManager::CountChanged(CHierarchyDisplayEntry& first, CHierarchyDisplayEntry& second) const {
  ZeroStatistics(first);
  const Result& result = *first.m_result;
  CFileEntity* firstFile = first.GetFileEntity(first.m_entityId);
  CFileEntity* secondFile = second.GetFileEntity(second.m_entityId);
  RefreshVersionsOnce(firstFile);
  RefreshVersionsOnce(secondFile);
  CFileVersionEntity* one =
      firstFile != nullptr ? firstFile->FindVersionAtTime(result.m_replyFirstTime, false) : nullptr;
  CFileVersionEntity* two =
      secondFile != nullptr ? secondFile->FindVersionAtTime(result.m_replySecondTime, false) : nullptr;
  // One version that is not text is enough to rule out a line comparison.
  const bool binary = (one != nullptr && !one->IsText()) || (two != nullptr && !two->IsText());
  if (binary) first.m_contentClass = Row::kBinary;
  const bool normalize = ShouldNormalize(first.m_name);
  auto countLines = [&](CReadOnlyTextFileManager& older, CReadOnlyTextFileManager& newer) {
    CFileComparisonManager comparison;
    int32_t added = 0;
    int32_t changed = 0;
    int32_t removed = 0;
    int32_t moved = 0;
    if (comparison.CompareAndCount(older, newer, &added, &changed, &removed, &moved) != 0) return;
    first.m_addedLines = added;
    first.m_changedLines = changed;
    first.m_deletedLines = removed;
    first.m_movedLines = moved;
    // The sum of the differing lines, not the file's length: 3 added, 1 changed, 2 deleted and
    // none moved give 6.
    first.m_lineCount = added + changed + removed + moved;
  };
  if (m_compareWithLocal == 0) {
    if (one == nullptr || two == nullptr || one->crc == two->crc) return;
    if (binary) {
      CCoreImage older;
      CCoreImage newer;
      // If either image cannot be loaded or compared, the row stays kBinary with zero counts;
      // SetPixelCounters is what turns it into kImage.
      if (one->LoadImage(older) && two->LoadImage(newer)) CountPixels(first, older, newer);
      return;
    }
    CReadOnlyTextFileManager older;
    CReadOnlyTextFileManager newer;
    if (ReadVersion(*one, normalize, older) && ReadVersion(*two, normalize, newer)) countLines(older, newer);
    return;
  }
  // Against local files the second version is the older side and the file on disk the newer. Its
  // path comes from m_text, which is reached through the client's own result type.
  const auto* client = dynamic_cast<const CClientHierarchyComparisonResultEntry*>(&result);
  if (two == nullptr || client == nullptr || client->m_text.IsEmpty()) return;
  if (binary) {
    CCoreImage older;
    CCoreImage local;
    if (two->LoadImage(older) && LoadImageFile(local, client->m_text)) CountPixels(first, older, local);
    return;
  }
  CReadOnlyTextFileManager older;
  CReadOnlyTextFileManager local;
  if (ReadVersion(*two, normalize, older) && ReadLocalFile(client->m_text, normalize, local)) {
    countLines(older, local);
  }
}

// Counts a whole version instead of a difference: lines for text, pixels for an image. The
// counters go to statisticsRow when one is given, and the count is also returned.
int64_t CHierarchyDisplayManager::CountVersionSize(CHierarchyDisplayEntry* row, CFileEntity* file,
                                                   CHierarchyDisplayEntry* statisticsRow, bool image) const {
  if (row == nullptr) return 0;
  Row& counted = statisticsRow != nullptr ? *statisticsRow : *row;
  ZeroStatistics(counted);
  RefreshVersionsOnce(file);
  CFileVersionEntity* version =
      file != nullptr && row->m_result != nullptr ? file->FindVersionAtTime(row->m_result->m_replySecondTime, false)
                                                  : nullptr;
  if (version == nullptr) return 0;
  if (version->IsText()) {
    CReadOnlyTextFileManager text;
    int32_t code = 4;
    const bool read = version->ReadContent(text, &code);
    // The starting value 4 is not among the accepted codes, so lines are counted only if
    // ReadContent has set one of these.
    if (read && (code == 0 || code == 2 || code == 3)) counted.m_lineCount = text.GetLineCount();
    return counted.m_lineCount;
  }
  counted.m_contentClass = Row::kBinary;
  CCoreImage decoded;
  // Content that is not decoded as an image stays kBinary and counts as 0.
  if (!image || !version->LoadImage(decoded)) return 0;
  counted.m_contentClass = Row::kImage;
  // Widened first: 50000 by 50000 pixels is 2,500,000,000, too much for a signed 32-bit product.
  counted.m_pixelCount = static_cast<int64_t>(decoded.GetWidth()) * decoded.GetHeight();
  return counted.m_pixelCount;
}

// Expects a comparison with the older image first. Here m_pixelCount holds the changed pixels,
// whereas CountVersionSize puts the whole image's size there. With 10 added, 5 changed and 3
// deleted the total is 18.
void CHierarchyDisplayManager::SetPixelCounters(CHierarchyDisplayEntry& row,
                                                const CImageComparisonManager& comparison) {
  row.m_contentClass = Row::kImage;
  row.m_addedPixels = comparison.GetSecondOnly();
  row.m_pixelCount = comparison.GetFirstChanged();
  row.m_deletedPixels = comparison.GetFirstOnly();
  row.m_totalPixels = row.m_addedPixels + row.m_pixelCount + row.m_deletedPixels;
}
