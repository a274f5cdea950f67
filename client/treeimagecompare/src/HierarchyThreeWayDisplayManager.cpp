/*
 * Builds the rows of a three-pane merge view: the source and base panes are the second and first
 * sides of m_sourceRows, and the target pane is the second side of m_targetRows. Build runs the
 * merge, makes both row sets from its two comparisons, adds placeholder rows so that the panes
 * line up, links the conflicts, merges and counts file contents, and numbers the rows last. The
 * panes may hold one entity under different ids, so the steps meet through FindSourceRow,
 * FindBaseRow and FindTargetRow, which translate an id before they look it up. Later steps see
 * just the rows that these look-ups can find, which is why alignment has to come before conflicts,
 * statistics and numbering.
 */
#include "client/treeimagecompare/HierarchyThreeWayDisplayManager.h"

#include <memory>
#include <unordered_set>
#include <vector>

#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/DatabaseInterface.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/FileComparisonManager.h"
#include "client/engines/FileMergeManager.h"
#include "client/engines/FileMergeResultEntry.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/ImageComparisonManager.h"
#include "client/engines/ImageMergeManager.h"
#include "client/treeimagecompare/HierarchyViewStatistics.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/ReadOnlyTextFileManager.h"

namespace {

using Row = CHierarchyDisplayEntry;
using Rows = std::vector<std::unique_ptr<Row>>;
using Conflict = CHierarchyComparisonResultsConflict;

// The first side of a row set is the older state, read at m_firstTime, and the second side is the
// newer one, read at m_secondTime.
constexpr int32_t kFirstSide = 0;
constexpr int32_t kSecondSide = 1;

// Collects first, so that rows added while walking are not walked.
void CollectRows(const Rows& rows, std::vector<Row*>& out) {
  for (const auto& row : rows) {
    out.push_back(row.get());
    CollectRows(row->m_children, out);
  }
}

// Lists a parent before its children, so a loop that copies rows reaches a parent before the rows
// that hang under it. The rows themselves are owned by unique_ptr, so a children vector that grows
// while the list is walked does not move them.
std::vector<Row*> RowsOf(const Rows& roots) {
  std::vector<Row*> out;
  CollectRows(roots, out);
  return out;
}

// A copy of row's identity for another pane, inserted by the three-way rows.
std::unique_ptr<Row> CopyOf(const Row& row, int32_t rowKind, int64_t entityId, int64_t key) {
  auto copy = std::make_unique<Row>();
  copy->m_name = row.m_name;
  copy->m_entityId = entityId;
  copy->m_originId = row.m_originId;
  copy->m_renamedFromId = row.m_renamedFromId;
  copy->m_rowKey = key;
  copy->m_rowKind = rowKind;
  copy->m_entityKind = row.m_entityKind;
  copy->m_contentClass = row.m_contentClass;
  // The pointer is copied and not the entry, so a write through one row's m_result, such as
  // m_binaryConflict in MergeFile, is seen by the rows copied from it.
  copy->m_result = row.m_result;
  // GiveTargetCounterparts and GiveSourceCounterparts divide the base pane by this flag: the first
  // walks rows where it is set, the second walks the inserted ones.
  copy->m_isOriginal = 0;
  return copy;
}

// False in one case: the project is the base project itself and is a branch. With base project 5
// being a branch, project 5 gives false and project 7 gives true; a null project gives true as
// well.
bool KeyByOriginId(const CProjectEntity* project, int64_t baseProject) {
  return !(project != nullptr && project->GetEntityId() == baseProject && project->branch != 0);
}

bool IsAddedOrDeleted(const Row* row) {
  return row != nullptr && (row->m_rowKind == Row::RowAdded || row->m_rowKind == Row::RowDeleted);
}

// The line count is the sum of the four kinds of change and not the length of the file: 3 added, 2
// changed, 1 removed and 0 moved lines give 6.
void SetLineCounters(Row& row, int32_t added, int32_t changed, int32_t removed, int32_t moved) {
  row.m_addedLines = added;
  row.m_changedLines = changed;
  row.m_deletedLines = removed;
  row.m_movedLines = moved;
  row.m_lineCount = added + changed + removed + moved;
}

// The counters start at zero and the result of GetStatistics is dropped, so a call that fills
// nothing in leaves a row with zero counts.
void SetLineCounters(Row& row, CFileComparisonManager& comparison) {
  int32_t added = 0;
  int32_t changed = 0;
  int32_t removed = 0;
  int32_t moved = 0;
  (void)comparison.GetStatistics(&added, &changed, &removed, &moved);
  SetLineCounters(row, added, changed, removed, moved);
}

}  // namespace

// Has to be called before Build. Null is accepted and clears all three users; Build then ends with
// kMergeFailed at the latest when it asks the source rows for their data manager.
void CHierarchyThreeWayDisplayManager::SetDataManager(CDataManager* dataManager) {
  m_merge.m_dataManager = dataManager != nullptr ? &dataManager->GetEngineDataInterface() : nullptr;
  m_sourceRows.m_dataManager = dataManager;
  m_targetRows.m_dataManager = dataManager;
}

// Returns kBuilt when the panes are ready, kNothingToMerge when the merge ran but found no
// changes, and otherwise kMergeFailed or the code of the first comparison. The early returns come
// before BuildRows, so no rows are built for them.
int32_t CHierarchyThreeWayDisplayManager::Build() {
  (void)m_sourceRows.Reset();
  (void)m_targetRows.Reset();
  // Both maps hold answers for a single build. A related file kept from an earlier build could
  // repeat an outdated answer, including the answer that there is no such file, and an old line
  // count would stop the deletion from being counted again.
  m_deletedLineCounts.clear();
  m_relatedFiles.clear();
  // A merge run before holds conflicts and groups over the results that
  // the resets above freed: it starts afresh from the caller's settings.
  CEngineDataInterface* engineData = m_merge.m_dataManager;
  // The settings are copied by value because m_merge.Reset comes before they are put back; a
  // reference into m_merge would read the members after the reset.
  const int64_t base = m_merge.m_branchBaseProject;
  const int64_t sourceProject = m_merge.m_sourceProject;
  const int64_t targetProject = m_merge.m_targetProject;
  const QVFileTime sourceTime = m_merge.m_sourceTime;
  const CCoreString staging = m_merge.m_stagingFolder;
  m_merge.Reset();
  m_merge.m_dataManager = engineData;
  m_merge.m_branchBaseProject = base;
  m_merge.m_sourceProject = sourceProject;
  m_merge.m_targetProject = targetProject;
  m_merge.m_sourceTime = sourceTime;
  m_merge.m_stagingFolder = staging;
  if (!m_merge.Merge()) {
    // The merge gives up on a first comparison that did not compare; its
    // code tells why (nothing listed is nothing to merge).
    const int32_t first = m_merge.m_sourceComparisonResult;
    // A code of kCompared would hide from the caller that the merge failed, so kMergeFailed takes
    // its place.
    return first != CHierarchyComparisonManager::kCompared ? first : kMergeFailed;
  }
  if (m_merge.m_sourceComparisonResult != 0) return m_merge.m_sourceComparisonResult;
  if (!m_merge.HasChanges()) return kNothingToMerge;
  CDataManager* data = m_sourceRows.m_dataManager;
  if (data == nullptr) return kMergeFailed;

  CProjectEntity* source = data->FindProjectById(m_merge.m_sourceProject);
  CProjectEntity* target = data->FindProjectById(m_merge.m_targetProject);
  // The row sets point at comparisons that live inside m_merge, so m_merge has to stay in place as
  // long as the rows are in use.
  m_sourceRows.m_comparisonManager = &m_merge.m_sourceComparison;
  m_sourceRows.m_project = source;
  m_sourceRows.m_firstTime = m_merge.m_sourceChangesFrom;
  m_sourceRows.m_secondTime = m_merge.m_sourceTime;
  m_sourceRows.m_keyByOriginId = KeyByOriginId(source, m_merge.m_branchBaseProject) ? 1 : 0;
  m_targetRows.m_comparisonManager = &m_merge.m_targetComparison;
  m_targetRows.m_project = target;
  m_targetRows.m_firstTime = m_merge.m_targetChangesFrom;
  // The target's end time comes from its comparison, and GetFileVersions picks the target version
  // with the same value, so rows and contents describe one moment.
  m_targetRows.m_secondTime = m_merge.m_targetComparison.m_windowEnd;
  m_targetRows.m_keyByOriginId = KeyByOriginId(target, m_merge.m_branchBaseProject) ? 1 : 0;
  (void)m_sourceRows.BuildRows();
  (void)m_targetRows.BuildRows();

  // Comes before the conflicts are linked, because LinkConflict marks the rows it can find and the
  // placeholders made here are among them. Without a source project the panes stay as the
  // comparisons built them.
  if (source != nullptr) AlignPanes();
  for (Conflict* conflict = m_merge.GetFirstConflict(); conflict != nullptr; conflict = m_merge.GetNextConflict()) {
    LinkConflict(conflict);
  }
  // The walk keeps its position inside m_merge, so it is closed before FindFileConflicts creates
  // further conflicts there.
  m_merge.EndConflictIteration();
  // Fills the version cache for the two steps that follow, so moving it after them would gain
  // nothing. They still work when it fetches nothing, since they read versions by themselves.
  FetchContents();
  FindFileConflicts();
  CountOneSidedStatistics();
  // NumberRows walks the base pane in its present order, so this pane is sorted first. The other
  // two panes are sorted inside NumberRows, after their rows have numbers.
  m_sourceRows.SortFirstSide();
  NumberRows();
  return kBuilt;
}

// --- look-ups ---------------------------------------------------------------------------------

CHierarchyDisplayEntry* CHierarchyThreeWayDisplayManager::FindIn(const CHierarchyDisplayManager& rows, int32_t side,
                                                                 std::initializer_list<int64_t> keys) {
  // The order of the ids is their priority: the first one that has a row wins. An id of -1 means
  // that the entity has no id of that kind and is passed over.
  for (const int64_t key : keys) {
    if (key == -1) continue;
    Row* row = side == kFirstSide ? rows.FindFirstRow(key) : rows.FindSecondRow(key);
    if (row != nullptr) return row;
  }
  return nullptr;
}

// If an entity has base id 10 and source id 25, a call with 10 looks for key 25 first and then for
// key 10.
CHierarchyDisplayEntry* CHierarchyThreeWayDisplayManager::FindSourceRow(int64_t id) const {
  return FindIn(m_sourceRows, kSecondSide, {SourceIdOf(id), BaseIdOf(id)});
}

// The target id comes last for rows that AlignPanes and PlaceTargetAdditions put into the base
// pane under the target's row key.
CHierarchyDisplayEntry* CHierarchyThreeWayDisplayManager::FindBaseRow(int64_t id) const {
  return FindIn(m_sourceRows, kFirstSide, {BaseIdOf(id), SourceIdOf(id), TargetIdOf(id)});
}

CHierarchyDisplayEntry* CHierarchyThreeWayDisplayManager::FindTargetRow(int64_t id) const {
  return FindIn(m_targetRows, kSecondSide, {TargetIdOf(id), BaseIdOf(id)});
}

// An added or deleted row does not count by its kind; it counts when it has both rename and file
// conflicts. This test decides whether a file goes to MergeFile or to the one-sided statistics.
bool CHierarchyThreeWayDisplayManager::RowCountsAsChanged(const CHierarchyDisplayEntry* row) const {
  return row != nullptr && (row->m_rowKind == Row::RowChanged || row->HasBothRenameAndFileConflicts());
}

// Uses nothing of the row but its entity id, so a row from whichever pane can be passed. The
// answer comes from the source pane's own row.
bool CHierarchyThreeWayDisplayManager::IsChangedOnSource(const CHierarchyDisplayEntry* row) const {
  return row != nullptr && RowCountsAsChanged(FindSourceRow(row->m_entityId));
}

bool CHierarchyThreeWayDisplayManager::IsChangedOnTarget(const CHierarchyDisplayEntry* row) const {
  return row != nullptr && RowCountsAsChanged(FindTargetRow(row->m_entityId));
}

bool CHierarchyThreeWayDisplayManager::IsChangedOnBothSides(const CHierarchyDisplayEntry* row) const {
  return IsChangedOnSource(row) && IsChangedOnTarget(row);
}

bool CHierarchyThreeWayDisplayManager::IsChangedOnOneSide(const CHierarchyDisplayEntry* row) const {
  if (row == nullptr || IsChangedOnBothSides(row)) return false;
  return IsChangedOnSource(row) != IsChangedOnTarget(row);
}

// --- alignment --------------------------------------------------------------------------------

void CHierarchyThreeWayDisplayManager::AlignPanes() {
  const Rows& baseRoots = m_sourceRows.GetFirstRoots();
  CDataManager* data = m_sourceRows.m_dataManager;
  if (!baseRoots.empty()) {
    if (CProjectEntity* base = data->FindProjectById(m_merge.m_branchBaseProject); base != nullptr) {
      // The root of this pane was built by the source comparison, so it is given the name of the
      // base project when that project is known.
      baseRoots.front()->m_name = base->GetResolvedName();
    }
  }
  // What only the target changed, copied into the base pane under its parent.
  CProjectEntity* baseProject = data->FindProjectById(m_merge.m_branchBaseProject);
  for (Row* row : RowsOf(m_targetRows.GetFirstRoots())) {
    if (row->m_result == nullptr || row->m_parent == nullptr) continue;
    const int64_t parentId = BaseIdOf(row->m_parent->m_entityId);
    // A parent without a base id has no place in the base pane. An entity that already has a base
    // row is passed over too, or it would be listed twice.
    if (parentId == -1 || FindBaseRow(row->m_entityId) != nullptr) continue;
    Row* parent = FindBaseRow(row->m_parent->m_entityId);
    if (parent == nullptr) {
      // The comparison lists what changed, so a folder above a changed file may have no row yet;
      // the missing rows down to the parent are made here.
      parent = MakeParentPath(m_sourceRows, kFirstSide, baseProject, parentId, row->m_entityId);
    }
    // This test follows MakeParentPath, so an entity in conflict may still cause its parent path
    // to be made, but no copy of the row itself is added here.
    if (parent == nullptr || m_merge.m_idMap.IsConflictEntity(row->m_entityId)) continue;
    (void)m_sourceRows.AddRow(kFirstSide, parent, CopyOf(*row, row->m_rowKind, row->m_entityId, row->m_rowKey));
  }
  // The order counts: GiveSourceCounterparts walks the inserted rows of the base pane, and
  // PlaceTargetAdditions is one of the steps that insert them. GiveTargetCounterparts looks at the
  // original base rows and fills the target pane.
  PlaceTargetAdditions();
  GiveTargetCounterparts();
  GiveSourceCounterparts();
}

// Gives an entity that the target added a RowAbsent placeholder in the base pane and in the source
// pane. The two panes are handled apart, so a parent missing from one of them does not keep the
// entity out of the other. When the additions cannot be collected, both panes stay as they are.
void CHierarchyThreeWayDisplayManager::PlaceTargetAdditions() {
  CCoreOptimizedMap additions;
  if (!m_merge.CollectTargetAdditions(&additions)) return;
  for (Row* row : RowsOf(m_targetRows.GetSecondRoots())) {
    if (row->m_parent == nullptr || additions.Lookup(row->m_entityId) == nullptr) continue;
    const int64_t parentId = row->m_parent->m_entityId;
    if (FindBaseRow(row->m_entityId) == nullptr) {
      if (Row* parent = FindBaseRow(parentId); parent != nullptr) {
        (void)m_sourceRows.AddRow(kFirstSide, parent,
                                  CopyOf(*row, Row::RowAbsent, row->m_entityId, row->m_rowKey));
      }
    }
    if (FindSourceRow(row->m_entityId) == nullptr) {
      if (Row* parent = FindSourceRow(parentId); parent != nullptr) {
        const int64_t sourceId = SourceIdOf(row->m_entityId);
        // The source id is preferred because FindSourceRow tries it first. With source id 31 the
        // key is 31; with source id -1 and a row key of 40 the key is 40.
        const int64_t key = sourceId != -1 ? sourceId : row->m_rowKey;
        (void)m_sourceRows.AddRow(kSecondSide, parent, CopyOf(*row, Row::RowAbsent, row->m_entityId, key));
      }
    }
  }
}

// Gives base rows that came from the comparison a RowAbsent placeholder in the target pane when
// the target has no row for them. Roots are left out because a placeholder needs a parent to hang
// from.
void CHierarchyThreeWayDisplayManager::GiveTargetCounterparts() {
  for (Row* row : RowsOf(m_sourceRows.GetFirstRoots())) {
    if (row->m_isOriginal == 0 || row->m_parent == nullptr || FindTargetRow(row->m_entityId) != nullptr) continue;
    const int64_t parentId = TargetIdOf(row->m_parent->m_entityId);
    // Without a target id for the parent there is no path that MakeParentPath could build in the
    // target project.
    if (parentId == -1) continue;
    Row* parent = FindTargetRow(row->m_parent->m_entityId);
    if (parent == nullptr) {
      parent = MakeParentPath(m_targetRows, kSecondSide, m_targetRows.m_project, parentId, row->m_entityId);
    }
    if (parent == nullptr || m_merge.m_idMap.IsConflictEntity(row->m_entityId)) continue;
    const int64_t targetId = TargetIdOf(row->m_entityId);
    // Key and entity id fall back separately. With target id 52 both become 52; with target id -1
    // the key is the base row's m_rowKey and the entity id is the base row's own.
    const int64_t key = targetId != -1 ? targetId : row->m_rowKey;
    (void)m_targetRows.AddRow(kSecondSide, parent,
                              CopyOf(*row, Row::RowAbsent, targetId != -1 ? targetId : row->m_entityId, key));
  }
}

// The counterpart of GiveTargetCounterparts for the source pane. It starts from base rows whose
// m_isOriginal is 0, which include the copies made from the target's rows, and so shows in the
// source pane what the target alone touched.
void CHierarchyThreeWayDisplayManager::GiveSourceCounterparts() {
  for (Row* row : RowsOf(m_sourceRows.GetFirstRoots())) {
    if (row->m_isOriginal != 0 || row->m_parent == nullptr || FindSourceRow(row->m_entityId) != nullptr) continue;
    const int64_t parentId = SourceIdOf(row->m_parent->m_entityId);
    if (parentId == -1) continue;
    Row* parent = FindSourceRow(row->m_parent->m_entityId);
    if (parent == nullptr) {
      parent = MakeParentPath(m_sourceRows, kSecondSide, m_sourceRows.m_project, parentId, row->m_entityId);
    }
    if (parent == nullptr || m_merge.m_idMap.IsConflictEntity(row->m_entityId)) continue;
    // Entered under the source id, where FindSourceRow looks first; the
    // target's id only when the source does not know the entity.
    const int64_t sourceId = SourceIdOf(row->m_entityId);
    const int64_t id = sourceId != -1 ? sourceId : TargetIdOf(row->m_entityId);
    // An entity with neither a source id nor a target id gets no row: -1 means no id, and FindIn
    // passes over it, so a row entered under it could not be found again.
    if (id == -1) continue;
    (void)m_sourceRows.AddRow(kSecondSide, parent, CopyOf(*row, Row::RowAbsent, id, id));
  }
}

CHierarchyDisplayEntry* CHierarchyThreeWayDisplayManager::MakeParentPath(CHierarchyDisplayManager& rows, int32_t side,
                                                                         CProjectEntity* project, int64_t parentId,
                                                                         int64_t entityId) {
  if (project == nullptr) return nullptr;
  // The made projects show what the merge holds against the entity.
  const int32_t kind = m_merge.m_idMap.GetConflictCategory(entityId);
  // The base pane belongs to the base project although m_sourceRows.m_project is the source
  // project, so the wanted project is put in for this one call. It has to be restored before the
  // function returns, because FileOf, the statistics and later paths go on using the same row set.
  CProjectEntity* const own = rows.m_project;
  rows.m_project = project;
  Row* deepest = rows.EnsureParentPath(side, parentId, rows.m_firstTime, kind);
  rows.m_project = own;
  return deepest;
}

// --- conflicts and numbering ------------------------------------------------------------------

int64_t CHierarchyThreeWayDisplayManager::ConflictKeyOf(const CHierarchyComparisonResultsConflict& conflict) {
  // Yields the base id under which a conflict's rows are looked up, or -1 when the conflict has no
  // first entry. In a branch the entry's own id belongs to the branch, so the origin id is
  // translated instead. Without a data manager the source is treated as no branch.
  if (conflict.m_first == nullptr) return -1;
  CProjectEntity* source = m_sourceRows.m_dataManager != nullptr
                               ? m_sourceRows.m_dataManager->FindProjectById(m_merge.m_sourceProject)
                               : nullptr;
  const bool branch = source != nullptr && source->branch != 0;
  return BaseIdOf(branch ? conflict.m_first->GetOriginId() : conflict.m_first->GetEntityId());
}

// Marks the entity in each pane that has a row for it; a pane without one is passed over. The
// resolved state is worked out after the conflict is added, so that it takes the new conflict into
// account.
void CHierarchyThreeWayDisplayManager::LinkConflict(CHierarchyComparisonResultsConflict* conflict) {
  const int64_t key = ConflictKeyOf(*conflict);
  if (key == -1) return;
  for (Row* row : {FindSourceRow(key), FindBaseRow(key), FindTargetRow(key)}) {
    if (row == nullptr) continue;
    row->m_hasConflict = 1;
    (void)row->AddConflict(conflict);
    row->UpdateConflictsAllResolved();
  }
}

// Meant for a conflict that is already linked and whose resolution has changed. It finds the rows
// by the same key as LinkConflict and does not add the conflict a second time.
void CHierarchyThreeWayDisplayManager::RefreshConflictRows(CHierarchyComparisonResultsConflict* conflict) {
  if (conflict == nullptr) return;
  const int64_t key = ConflictKeyOf(*conflict);
  for (Row* row : {FindSourceRow(key), FindBaseRow(key), FindTargetRow(key)}) {
    if (row != nullptr) row->UpdateConflictsAllResolved();
  }
}

// --- file merges ------------------------------------------------------------------------------

CFileEntity* CHierarchyThreeWayDisplayManager::HeldRelatedFile(CDataManager& data, const RelatedFileKey& key) {
  // The server looks in the row's project for the first live file whose id
  // or origin is the row's entity or origin id. A file this client holds in
  // that very project, with no other live file there matching, is what it
  // would answer.
  const CDatabaseInterface* database = data.GetDatabaseInterface();
  // Null from this function means that the client cannot tell, not that there is no file; FileOf
  // then goes on to FindRelatedFile.
  if (database == nullptr || !database->CanSend() || key.file == -1) return nullptr;
  CFileEntity* file = database->FindLoadedFile(key.file);
  if (file == nullptr || file->deleted != 0 || file->project == nullptr ||
      file->project->GetEntityId() != key.project) {
    return nullptr;
  }
  const auto matches = [&key](const CFileEntity& other) {
    for (const int64_t id : {key.file, key.origin}) {
      // Unset ids are left out, or a row without an origin would match every file whose origin is
      // also -1.
      if (id != -1 && (other.GetEntityId() == id || other.originId == id)) return true;
    }
    return false;
  };
  for (const auto& other : file->project->GetFiles()) {
    // With a second live match the server's first hit could be either file. For file 8 with origin
    // 3, another live file 12 whose originId is 3 is enough to give up the local answer.
    if (other.get() != file && other->deleted == 0 && matches(*other)) return nullptr;
  }
  return file;
}

// Null for a root, a project row or a missing data manager. The parent row's entity id serves as
// the project in the look-up, so a row has to hang under its project before this is called.
CFileEntity* CHierarchyThreeWayDisplayManager::FileOf(const CHierarchyDisplayEntry* row) const {
  CDataManager* data = m_sourceRows.m_dataManager;
  if (row == nullptr || row->m_parent == nullptr || data == nullptr || row->IsProject()) return nullptr;
  // What the client cannot tell costs a request: a build asks once per
  // row. Answers are kept by ids, so that a project loaded again leaves
  // nothing dangling.
  const RelatedFileKey key{row->m_parent->m_entityId, row->m_entityId, row->m_originId};
  auto found = m_relatedFiles.find(key);
  if (found == m_relatedFiles.end()) {
    CFileEntity* file = HeldRelatedFile(*data, key);
    if (file == nullptr) file = data->FindRelatedFile(key.project, key.file, key.origin);
    // A file without a project cannot be found again from a pair of ids, so it is returned without
    // being remembered and the next call asks again.
    if (file != nullptr && file->project == nullptr) return file;
    // A missing file is remembered too, as -1 and -1, so it does not cost a request at every call.
    const RelatedFile answer{file != nullptr ? file->project->GetEntityId() : -1,
                             file != nullptr ? file->GetEntityId() : -1};
    found = m_relatedFiles.emplace(key, answer).first;
  }
  if (found->second.project == -1) return nullptr;
  // The ids are turned into an object at each call. If the project or the file is no longer
  // loaded, the result is null although the answer is remembered.
  CProjectEntity* holder = data->FindProjectById(found->second.project);
  return holder != nullptr ? holder->FindFileById(found->second.file) : nullptr;
}

// Finds the three versions that a merge of this file would use. True means that at least one was
// found, so callers check for themselves the versions they need. When it returns false at once,
// out is left untouched; later it has already been cleared.
bool CHierarchyThreeWayDisplayManager::GetFileVersions(const CHierarchyDisplayEntry* row, FileVersions* out) const {
  if (row == nullptr || out == nullptr || row->IsProject()) return false;
  *out = FileVersions();
  const Row* base = FindBaseRow(row->m_entityId);
  // Each row set brings its projects' version lists up to date once per
  // build, so a version another user checked in is seen without a request
  // per file.
  CFileEntity* source = FileOf(FindSourceRow(row->m_entityId));
  if (source != nullptr) {
    m_sourceRows.RefreshVersionsOnce(source);
    out->source = source->FindVersionAtTime(m_sourceRows.m_secondTime, false);
  }
  CFileEntity* target = FileOf(FindTargetRow(row->m_entityId));
  if (target != nullptr) {
    m_targetRows.RefreshVersionsOnce(target);
    out->target = target->FindVersionAtTime(m_merge.m_targetComparison.m_windowEnd, false);
  }
  out->baseFile = FileOf(base);
  const CHierarchyComparisonResultEntry* result = base != nullptr ? base->m_result : nullptr;
  // Source and target files without a shared base are matched through a common version found by
  // the merge, and not through the state at m_firstTime. A missing source is passed as -1. When no
  // common version is found, base stays null and the other branch is not tried, so MergeFile then
  // returns false.
  if (result != nullptr && result->HasCounterpart() && result->GetUnbasedFlag() && target != nullptr) {
    const auto common = const_cast<CHierarchyMergeManager&>(m_merge).FindCommonBaseVersion(
        source != nullptr ? source->GetEntityId() : -1, target->GetEntityId());
    CFileEntity* commonFile = common.IsSet() ? m_sourceRows.m_dataManager->FindFileById(common.file) : nullptr;
    if (commonFile != nullptr) out->base = commonFile->FindVersionById(common.version, false);
  } else if (out->baseFile != nullptr) {
    m_sourceRows.RefreshVersionsOnce(out->baseFile);
    out->base = out->baseFile->FindVersionAtTime(m_sourceRows.m_firstTime, false);
  }
  return out->source != nullptr || out->base != nullptr || out->target != nullptr;
}

// Merges one file that both sides changed and sets the counters on its source and target rows.
// True tells FindFileConflicts to create a conflict. False covers a merge without conflict as well
// as missing, equal or unreadable versions.
bool CHierarchyThreeWayDisplayManager::MergeFile(CHierarchyDisplayEntry& base) {
  Row* source = FindSourceRow(base.m_entityId);
  Row* target = FindTargetRow(base.m_entityId);
  FileVersions versions;
  if (source == nullptr || target == nullptr || !GetFileVersions(&base, &versions)) return false;
  if (versions.source == nullptr || versions.base == nullptr || versions.target == nullptr) return false;
  // The checksums stand for the contents, so files with nothing to merge are sorted out before a
  // text or image is loaded. With s = 7, b = 7 and t = 9 only the target differs; with s = 9, b =
  // 7 and t = 9 both sides agree.
  const uint32_t s = versions.source->crc;
  const uint32_t b = versions.base->crc;
  const uint32_t t = versions.target->crc;
  // Two equal versions leave the third side's change to stand alone.
  if (s == b || s == t || b == t) return false;
  Row* three[] = {source, &base, target};
  // The merge keeps a file's records under the file's origin id; a row's
  // origin id is that of its result and may be unset.
  const int64_t recordKey = versions.baseFile != nullptr ? versions.baseFile->GetOriginId() : base.m_originId;
  // Text merging needs all three versions to be text. One binary version sends the whole file to
  // the image branch below.
  if (versions.source->IsText() && versions.base->IsText() && versions.target->IsText()) {
    CReadOnlyTextFileManager sourceText;
    CReadOnlyTextFileManager baseText;
    CReadOnlyTextFileManager targetText;
    if (!m_sourceRows.ReadVersionText(*versions.source, base.m_name, sourceText) ||
        !m_sourceRows.ReadVersionText(*versions.base, base.m_name, baseText) ||
        !m_sourceRows.ReadVersionText(*versions.target, base.m_name, targetText)) {
      return false;
    }
    CFileMergeManager merge;
    if (merge.Merge(sourceText, baseText, targetText) != CFileMergeManager::kMerged) return false;
    // Merge was given source, base and target in that order, so its first comparison belongs to
    // the source row and its second to the target row. The base row gets no counters.
    SetLineCounters(*source, merge.GetFirstComparison());
    SetLineCounters(*target, merge.GetSecondComparison());
    bool conflict = false;
    for (CFileMergeResultEntry* block = merge.GetFirstConflict(); block != nullptr; block = merge.GetNextConflict()) {
      (void)m_merge.AddFileConflictResult(recordKey, block->GetNumber(), block->GetMergedFirstLine(),
                                          block->GetMergedLastLine(), block->IsIdentical() ? 1 : 0);
      // Each block is recorded, but a block that both sides changed alike is no conflict. Two
      // identical blocks and one differing block give three records and true; three identical
      // blocks give three records and false.
      if (!block->IsIdentical()) conflict = true;
    }
    merge.EndConflictIteration();
    if (conflict) {
      for (Row* row : three) row->m_hasConflict = 1;
    }
    return conflict;
  }
  // Binary is the class to fall back on. It becomes kImage further down, once all three versions
  // have loaded as images and the merge has accepted them.
  for (Row* row : three) row->m_contentClass = Row::kBinary;
  CCoreImage sourceImage;
  CCoreImage baseImage;
  CCoreImage targetImage;
  if (versions.source->LoadImage(sourceImage) && versions.base->LoadImage(baseImage) &&
      versions.target->LoadImage(targetImage)) {
    CImageMergeManager merge;
    const int32_t merged = merge.Merge(&sourceImage, &baseImage, &targetImage);
    // Equal pixels in other bytes leave nothing to merge: no conflict.
    if (merged == CImageMergeManager::kMerged || merged == CImageMergeManager::kNothingToMerge) {
      for (Row* row : three) row->m_contentClass = Row::kImage;
      CHierarchyDisplayManager::SetPixelCounters(*source, merge.GetFirstComparison());
      CHierarchyDisplayManager::SetPixelCounters(*target, merge.GetSecondComparison());
      // With kNothingToMerge this is false whatever GetConflicts would say, because the call is
      // not reached.
      const bool conflict = merged == CImageMergeManager::kMerged && merge.GetConflicts() > 0;
      if (conflict) {
        for (Row* row : three) row->m_hasConflict = 1;
      }
      return conflict;
    }
  }
  // Other binary content cannot be merged: always a conflict, kept out of
  // the merge editor.
  for (Row* row : three) {
    row->m_hasConflict = 1;
    // Not every row has a result to mark. Rows copied between panes share one entry, so setting
    // the flag twice does no harm.
    if (row->m_result != nullptr) row->m_result->m_binaryConflict = 1;
  }
  (void)m_merge.AddFileConflictResult(recordKey, 0, 0, 0, 0);
  // The record added just before has block number 0 and a line range of 0 to 0, since such content
  // has no lines to point at.
  return true;
}

// Works in two steps: it gathers the versions that later steps will read, then asks for their data
// through one request window. This replaces a separate wait for each version. Nothing is returned,
// because the blocks are handed over through the cache.
void CHierarchyThreeWayDisplayManager::FetchContents() {
  CDataManager* data = m_sourceRows.m_dataManager;
  // Only the version cache hands the blocks on to the reads that follow.
  if (data == nullptr || !data->GetFileVersionCache().IsEnabled()) return;
  std::unordered_set<int64_t> asked;
  std::vector<std::pair<CFileVersionEntity*, int64_t>> wanted;
  const auto want = [&](CFileVersionEntity* version) {
    if (version == nullptr || version->file == nullptr || version->file->project == nullptr) return;
    // An empty version has no block to fetch, and a content index of -1 names none.
    if (version->plainSize <= 0 || version->storedSize <= 0 || version->contentIndex == -1) return;
    CProjectEntity* project = version->file->project;
    const int64_t dataId = CDataManager::MakeVersionDataId(project->contentStoreNumber, version->contentIndex);
    // Keyed by data id and not by version, so two versions with the same stored content lead to
    // one request. The id is entered before the cache is asked, so a cached block is looked up
    // once as well.
    if (!asked.insert(dataId).second || data->IsVersionDataCached(project->databaseInterface, dataId)) return;
    wanted.emplace_back(version, dataId);
  };
  // The versions MergeFile and CountOneSidedChange read.
  for (Row* base : RowsOf(m_sourceRows.GetFirstRoots())) {
    if (base->IsProject()) continue;
    const bool source = IsChangedOnSource(base);
    const bool target = IsChangedOnTarget(base);
    FileVersions versions;
    if ((!source && !target) || !GetFileVersions(base, &versions) || versions.base == nullptr) continue;
    const uint32_t b = versions.base->crc;
    const bool sourceDiffers = versions.source != nullptr && versions.source->crc != b;
    const bool targetDiffers = versions.target != nullptr && versions.target->crc != b;
    if (source && target) {
      // Follows the checks in MergeFile, so nothing is fetched that it would not read. With b = 1,
      // s = 2 and t = 2 the file is skipped; with t = 3 all three versions are wanted. The two
      // flags are true only for versions that exist, so comparing the checksums meets no null
      // pointer.
      if (!sourceDiffers || !targetDiffers || versions.source->crc == versions.target->crc) continue;
      for (CFileVersionEntity* version : {versions.source, versions.base, versions.target}) want(version);
    } else if (source ? sourceDiffers : targetDiffers) {
      // A one-sided change is compared with the base alone, so the unchanged side's version is not
      // fetched.
      want(versions.base);
      want(source ? versions.source : versions.target);
    }
  }
  if (wanted.empty()) return;
  CClientRequestWindow window(data->GetServerInterface());
  for (const auto& [version, dataId] : wanted) {
    // A block that came is kept in the cache, where the reads find it; a
    // bad one is dropped there by the read and asked for again.
    data->GetVersionDataInWindow(
        window, version->file->project->databaseInterface, dataId, version->storedSize,
        [](const uint8_t* block, int32_t length, bool) { return block != nullptr && length > 0; });
  }
  // The reads in the next steps look in the cache, so the outstanding requests are completed
  // before this function returns.
  window.Drain();
}

void CHierarchyThreeWayDisplayManager::FindFileConflicts() {
  for (Row* base : RowsOf(m_sourceRows.GetFirstRoots())) {
    if (base->IsProject() || !IsChangedOnBothSides(base) || !MergeFile(*base)) continue;
    Row* target = FindTargetRow(base->m_entityId);
    // A conflict is built from two comparison results. If one is missing none is created, but the
    // marks that MergeFile set on the rows remain.
    if (target == nullptr || base->m_result == nullptr || target->m_result == nullptr) continue;
    // The kind matters later: FillConflictStatistics divides conflicts of this kind into text and
    // image.
    Conflict* conflict = m_merge.CreateConflict(base->m_result, target->m_result, Conflict::kUnbasedFile);
    if (conflict != nullptr) LinkConflict(conflict);
  }
}

// --- one-sided statistics ------------------------------------------------------------------------

void CHierarchyThreeWayDisplayManager::CountOneSidedStatistics() {
  // Shared by both passes, because an entity can have a row in the source pane and in the target
  // pane and should be counted once.
  std::unordered_set<const Row*> counted;
  for (const CHierarchyDisplayManager* rows : {&m_sourceRows, &m_targetRows}) {
    for (Row* row : RowsOf(rows->GetSecondRoots())) {
      // Files changed on both sides were handled by MergeFile, whose counters would be overwritten
      // here.
      if (row->IsProject() || IsChangedOnBothSides(row)) continue;
      if (row->m_rowKind == Row::RowChanged) {
        CountOneSidedChange(*row);
      } else {
        CountAddedOrDeleted(*row, counted);
      }
    }
  }
}

// Has two separate parts: the size of an added or deleted entity, measured once per entity, and
// the lines of deleted text files, collected in m_deletedLineCounts. The second part runs even if
// the first was already done for this entity.
void CHierarchyThreeWayDisplayManager::CountAddedOrDeleted(CHierarchyDisplayEntry& row,
                                                           std::unordered_set<const CHierarchyDisplayEntry*>& counted) {
  const int64_t key = row.m_rowKey;
  Row* source = m_sourceRows.FindSecondRow(key);
  if (source == nullptr) source = FindSourceRow(row.m_entityId);
  Row* target = m_targetRows.FindSecondRow(key);
  if (target == nullptr) target = FindTargetRow(row.m_entityId);
  // The source row stands for the entity when there is one, because the rows of both panes lead to
  // it. Otherwise the row counts for itself.
  if (counted.insert(source != nullptr ? source : &row).second) {
    int64_t count = 0;
    // A source row of another kind, such as a RowAbsent placeholder, leaves the count at 0, and
    // that lets the target's file be tried next.
    if (IsAddedOrDeleted(source)) {
      count = m_targetRows.CountVersionSize(source, source->GetFileEntity(source->m_entityId), nullptr, true);
    }
    // Only the target added it: the source's placeholder carries the
    // target's result and gives the time.
    if (count == 0 && source != nullptr && IsAddedOrDeleted(target)) {
      (void)m_targetRows.CountVersionSize(source, target->GetFileEntity(target->m_entityId), target, true);
    }
  }
  // A file deleted in both comparisons adds its lines once.
  for (CHierarchyDisplayManager* rows : {&m_sourceRows, &m_targetRows}) {
    Row* deleted = rows->FindFirstRow(key);
    // Each branch deletes its own copy: the entity is known by its base id.
    const int64_t baseId = deleted != nullptr ? BaseIdOf(deleted->m_entityId) : -1;
    // If the source's copy 21 and the target's copy 34 both come from base file 10, both are
    // entered as 10, and the second one is found in m_deletedLineCounts and skipped. Without a
    // base id the row's own id is used.
    const int64_t entity = baseId != -1 ? baseId : (deleted != nullptr ? deleted->m_entityId : -1);
    if (deleted == nullptr || deleted->m_rowKind != Row::RowDeleted || deleted->IsMoved() ||
        m_deletedLineCounts.contains(entity)) {
      continue;
    }
    const int64_t lines = rows->CountVersionSize(deleted, deleted->GetFileEntity(deleted->m_entityId), nullptr, false);
    // Only text with at least one line is entered. Other rows leave no trace in the map, so the
    // same entity is measured again when its counterpart comes up.
    if (lines > 0 && deleted->m_contentClass == Row::kText) {
      m_deletedLineCounts.emplace(entity, static_cast<int32_t>(lines));
    }
  }
}

// Compares the base version with the version of the one side that changed. The counters go to the
// changed row, while the base row receives just the content class.
void CHierarchyThreeWayDisplayManager::CountOneSidedChange(CHierarchyDisplayEntry& row) {
  Row* base = FindBaseRow(row.m_entityId);
  FileVersions versions;
  if (base == nullptr || !GetFileVersions(base, &versions)) return;
  CFileVersionEntity* older = versions.base;
  // The row set that owns the row tells which side it is on; its kind and ids would not.
  CFileVersionEntity* newer = row.m_manager == &m_sourceRows ? versions.source : versions.target;
  if (older == nullptr || newer == nullptr || older->crc == newer->crc) return;
  if (!older->IsText() || !newer->IsText()) {
    base->m_contentClass = row.m_contentClass = Row::kBinary;
    CCoreImage before;
    CCoreImage after;
    CImageComparisonManager comparison;
    // Both rows stay binary if an image does not load or the two cannot be compared. The condition
    // stops at the first failure, so the later steps are not tried.
    if (older->LoadImage(before) && newer->LoadImage(after) &&
        comparison.Compare(&before, &after) == CImageComparisonManager::kCompared) {
      CHierarchyDisplayManager::SetPixelCounters(row, comparison);
      base->m_contentClass = Row::kImage;
    }
    return;
  }
  CReadOnlyTextFileManager before;
  CReadOnlyTextFileManager after;
  if (!m_sourceRows.ReadVersionText(*older, base->m_name, before) ||
      !m_sourceRows.ReadVersionText(*newer, base->m_name, after)) {
    return;
  }
  CFileComparisonManager comparison;
  int32_t added = 0;
  int32_t changed = 0;
  int32_t removed = 0;
  int32_t moved = 0;
  // Zero means that the comparison succeeded. After another result the row keeps the counters it
  // had.
  if (comparison.CompareAndCount(before, after, &added, &changed, &removed, &moved) == 0) {
    SetLineCounters(row, added, changed, removed, moved);
  }
}

// Gives the rows of one entity the same number in all three panes, led by the order of the base
// pane, so that they can be shown on one line.
void CHierarchyThreeWayDisplayManager::NumberRows() {
  const Rows* sides[] = {&m_sourceRows.GetFirstRoots(), &m_sourceRows.GetSecondRoots(),
                         &m_targetRows.GetSecondRoots()};
  for (const Rows* side : sides) {
    // -1 marks a row without a number. The later loop over the source and target panes relies on
    // it, so numbers from an earlier run have to go first.
    for (Row* row : RowsOf(*side)) row->m_rowNumber = -1;
  }
  int32_t counter = 0;
  // Projects before files at every level, whatever order the rows came in.
  auto number = [&](auto& self, const Rows& rows) -> void {
    for (int32_t pass = 0; pass < 2; ++pass) {
      for (const auto& row : rows) {
        // Pass 0 takes the projects and pass 1 the rest. Under a parent numbered 0, the children
        // file A, empty project B and file C become B = 1, A = 2 and C = 3.
        if ((pass == 0) != row->IsProject()) continue;
        row->m_rowNumber = counter;
        if (Row* source = FindSourceRow(row->m_entityId); source != nullptr) source->m_rowNumber = counter;
        if (Row* target = FindTargetRow(row->m_entityId); target != nullptr) target->m_rowNumber = counter;
        ++counter;
        // The children are numbered before the next sibling, so a project and all its contents
        // take one unbroken range. The lambda gets itself as an argument because it cannot name
        // itself in its own body.
        self(self, row->m_children);
      }
    }
  };
  number(number, m_sourceRows.GetFirstRoots());
  // The rows of a pane without a base row keep an entry of their own.
  for (const Rows* side : {sides[1], sides[2]}) {
    // If the base pane used 0 to 9, two leftover source rows become 10 and 11, and leftover target
    // rows follow from 12.
    for (Row* row : RowsOf(*side)) {
      if (row->m_rowNumber == -1) row->m_rowNumber = counter++;
    }
  }
  for (CHierarchyDisplayManager* rows : {&m_sourceRows, &m_targetRows}) {
    // By now the counter is the number of lines over all panes. Both row sets get the same total,
    // although one pane may have no row on some of them.
    rows->SetMatchedRowCount(counter);
    rows->SortSecondSide();
  }
}

// The totals cover every conflict the merge holds. The text and image counts cover file content
// conflicts with a base row of that class, so together they can be smaller than the total: other
// binary files appear in neither.
void CHierarchyThreeWayDisplayManager::FillConflictStatistics(CHierarchyViewStatistics& statistics) {
  statistics.m_textConflicts = statistics.m_unresolvedTextConflicts = 0;
  statistics.m_imageConflicts = statistics.m_unresolvedImageConflicts = 0;
  statistics.m_conflicts = static_cast<uint64_t>(m_merge.GetConflictCount());
  statistics.m_unresolvedConflicts = static_cast<uint64_t>(m_merge.CountUnresolvedConflicts());
  // The conflicts are gathered first so that the walk, whose position lies in m_merge, is closed
  // before the look-ups begin.
  std::vector<Conflict*> conflicts;
  for (Conflict* conflict = m_merge.GetFirstConflict(); conflict != nullptr; conflict = m_merge.GetNextConflict()) {
    conflicts.push_back(conflict);
  }
  m_merge.EndConflictIteration();
  for (Conflict* conflict : conflicts) {
    if (conflict->m_kind != Conflict::kUnbasedFile) continue;
    const Row* base = FindBaseRow(ConflictKeyOf(*conflict));
    if (base == nullptr) continue;
    // For the text and image counts, kMergeContents is the one resolution that closes a conflict.
    // The unresolved total above comes from the merge's own count instead.
    const bool open = conflict->m_resolution != Conflict::kMergeContents;
    if (base->m_contentClass == Row::kText) {
      ++statistics.m_textConflicts;
      if (open) ++statistics.m_unresolvedTextConflicts;
    } else if (base->m_contentClass == Row::kImage) {
      ++statistics.m_imageConflicts;
      if (open) ++statistics.m_unresolvedImageConflicts;
    }
  }
}
