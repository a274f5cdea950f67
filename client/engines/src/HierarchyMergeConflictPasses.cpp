// The conflict passes of a project-tree merge and the look-ups they share.
// Each pass indexes the other side once (by type and folded name, by id), so
// that its time grows with the entries and not with their product; the
// indexes keep list order, so the first match is the one a plain walk of the
// other side would find.

#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/engines/EngineDataInterface.h"
#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreTime.h"

namespace {

using Entry = CHierarchyComparisonResultEntry;
using Conflict = CHierarchyComparisonResultsConflict;

// Parent chains longer than this are taken for a cycle in the data.
constexpr int32_t kMaxDepth = 4096;

// Takes a copy of the pointers, so that a pass can add entries to the comparison or reorder it
// while it loops. The comparison still owns the entries: a pointer in the copy is dead once
// DeleteResult has run on it.
std::vector<Entry*> EntriesOf(CHierarchyComparisonManager& comparison) {
  std::vector<Entry*> entries;
  entries.reserve(static_cast<size_t>(comparison.GetResultCount()));
  for (Entry* entry = comparison.GetFirstResult(); entry != nullptr; entry = comparison.GetNextResult()) {
    entries.push_back(entry);
  }
  comparison.EndResultIteration();
  return entries;
}

// The type prefix keeps a file and a subproject of one name apart, and the folded name lets
// spellings match that FoldEntityName treats as equal.
std::string TypedNameKey(int32_t itemType, const CCoreString& name) {
  std::string key = std::to_string(itemType);
  key.push_back('|');
  key += FoldEntityName(name);
  return key;
}

// Entries under a key in list order; made entries are appended with a
// later position.
class CEntryIndex {
 public:
  void Add(int64_t id, size_t position, Entry* entry) {
    // -1 stands for no id. Indexing it would make unrelated entries without an origin or
    // counterpart look like matches for each other.
    if (id != -1) m_map[id].emplace_back(position, entry);
  }
  // A later Add under the same id can move the vector's elements, so a walk over the result has to
  // finish before anything is added.
  [[nodiscard]] const std::vector<std::pair<size_t, Entry*>>* Find(int64_t id) const {
    auto found = m_map.find(id);
    return found == m_map.end() ? nullptr : &found->second;
  }

 private:
  std::unordered_map<int64_t, std::vector<std::pair<size_t, Entry*>>> m_map;
};

// Used for both sides of the add-add pass, so that the source and target candidates are picked by
// the same rule.
bool IsNewAddition(const Entry* entry) {
  return entry->m_newSinceBase != 0 && !entry->GetUnbasedFlag() && entry->m_changeKind == Entry::kAdded;
}

}  // namespace

// --- look-ups ------------------------------------------------------------------

bool CHierarchyMergeManager::SameLevel(int64_t a, int64_t b) {
  if (m_dataManager == nullptr || a == -1 || b == -1) return false;
  if (!m_dataManager->FindProject(a) || !m_dataManager->FindProject(b)) return false;
  const int64_t originA = m_dataManager->GetProjectOriginId(a);
  const int64_t originB = m_dataManager->GetProjectOriginId(b);
  // With no origin on either side only the names can decide. The first project's name is read as
  // of m_sourceTime and the second's without a time, so the order of the arguments matters.
  if (originA == -1 && originB == -1) {
    CCoreString nameA;
    CCoreString nameB;
    return m_dataManager->GetProjectNameAtTime(a, m_sourceTime, &nameA) && m_dataManager->GetProjectName(b, &nameB) &&
           EntityNamesEqualNoCase(nameA, nameB);
  }
  // The base's project has no origin id: it is the origin of its copy.
  return (originA != -1 ? originA : a) == (originB != -1 ? originB : b);
}

// Climbs both parent chains in step and requires SameLevel for each pair on the way. The chains
// also have to end together, at a project without a parent or at a branch base or branch: two
// levels against three fail, because one side ends while the other still has a parent to check.
bool CHierarchyMergeManager::SameAncestry(int64_t a, int64_t b) {
  if (m_dataManager == nullptr) return false;
  for (int32_t depth = 0; depth < kMaxDepth; ++depth) {
    if (!SameLevel(a, b)) return false;
    const int64_t parentA = m_dataManager->GetProjectParent(a);
    const int64_t parentB = m_dataManager->GetProjectParent(b);
    const bool endA = parentA == -1 || m_dataManager->IsBranchBaseOrBranch(a);
    const bool endB = parentB == -1 || m_dataManager->IsBranchBaseOrBranch(b);
    if (endA || endB) return endA && endB;
    a = parentA;
    b = parentB;
  }
  // Reached only after kMaxDepth steps without an end, which is treated as no match so that a
  // cycle cannot loop forever.
  return false;
}

bool CHierarchyMergeManager::SameFolder(const Entry* a, const Entry* b) {
  if (a == nullptr || b == nullptr) return false;
  // A subproject is compared by itself and then upwards, so its own level has to match too. A file
  // is compared by the folder it is in.
  if (a->m_itemType == Entry::kSubproject) return SameAncestry(a->GetEntityId(), b->GetEntityId());
  return SameAncestry(a->m_parentId, b->m_parentId);
}

int64_t CHierarchyMergeManager::FileOfEntryIn(const Entry* entry, int64_t project) {
  if (entry == nullptr || m_dataManager == nullptr || entry->m_itemType != Entry::kFile) return -1;
  // Items of the branch base are the origins of their copies, so the look-up there starts from the
  // origin id; in other projects the entity id is used.
  const int64_t id = project == m_branchBaseProject ? entry->GetOriginId() : entry->GetEntityId();
  return m_dataManager->FindRelatedFile(project, id, -1, -1);
}

// Compares the CRC-32 of the source file as of m_sourceTime with that of the target file as of
// now. A missing file, version or checksum gives false, so what cannot be compared counts as
// different and stays open for a decision.
bool CHierarchyMergeManager::SameContent(const Entry* source, const Entry* target) {
  if (source == nullptr || target == nullptr || m_dataManager == nullptr) return false;
  const int64_t sourceProject = ProjectOf(source);
  // The add-add pass hands in additions, whose first id is the file itself.
  const int64_t sourceFile = source->m_firstId;
  if (sourceProject == -1 || !m_dataManager->FindFileInTree(sourceProject, sourceFile)) return false;
  const int64_t targetFile = FileOfEntryIn(target, m_targetProject);
  if (targetFile == -1) return false;
  const int64_t sourceVersion = m_dataManager->FindVersionAtTime(sourceFile, m_sourceTime);
  const int64_t targetVersion = m_dataManager->FindVersionAtTime(targetFile, GetCurrentUtcFileTime());
  if (sourceVersion == -1 || targetVersion == -1) return false;
  uint32_t sourceCrc = 0;
  uint32_t targetCrc = 0;
  return m_dataManager->GetVersionContentCrc32(sourceFile, sourceVersion, &sourceCrc) &&
         m_dataManager->GetVersionContentCrc32(targetFile, targetVersion, &targetCrc) && sourceCrc == targetCrc;
}

// Finds the folder in the given project that matches the one the entry is in. If the entry has a
// key, meaning a first origin id or the counterpart of a new entry, the parent of that item is the
// answer and there is no further fallback. Without a key the entry's own parent is translated into
// the project.
int64_t CHierarchyMergeManager::CorrespondingParentId(const Entry* entry, int64_t project) {
  if (entry == nullptr || m_dataManager == nullptr || project == -1) return -1;
  int64_t key = entry->m_firstOriginId;
  // A new entry has its counterpart as the link to the other side, so this takes the place of the
  // origin id.
  if (entry->m_newSinceBase != 0 && entry->HasCounterpart()) key = entry->m_unbasedData.m_counterpartId;
  if (key != -1) {
    int64_t parent = -1;
    const bool found = entry->m_itemType == Entry::kSubproject ? m_dataManager->GetParentProjectId(key, &parent)
                                                                : m_dataManager->GetFileProjectId(key, &parent);
    return found ? parent : -1;
  }
  // In the branch base the parent's origin is the folder sought. Only a parent without an origin
  // needs its unbased record, whose counterpart id is then used.
  if (project == m_branchBaseProject) {
    const int64_t origin = m_dataManager->GetProjectOriginId(entry->m_parentId);
    if (origin != -1) return origin;
    CHierarchyComparisonUnbasedDataEntry record;
    if (!m_dataManager->GetUnbasedData(entry->m_parentId, project, &record)) return -1;
    return record.m_counterpartId;
  }
  return m_dataManager->FindRelatedProject(project, entry->m_parentId, -1);
}

// --- entries the passes make ---------------------------------------------------

CHierarchyComparisonResultEntry* CHierarchyMergeManager::MakeAdditionEntry(CHierarchyComparisonManager& comparison,
                                                                           int64_t id, int64_t parent,
                                                                           int32_t itemType,
                                                                           const CCoreString& name) {
  if (m_dataManager == nullptr) return nullptr;
  std::unique_ptr<Entry> entry = m_dataManager->NewResultEntry();
  if (!entry) return nullptr;
  entry->m_databaseId = comparison.GetDatabaseId();
  entry->m_firstId = id;
  // An addition keeps its parent in the second id as well, while the first id names the added
  // item; GetEntityId relies on this for the kind.
  entry->m_secondId = parent;
  entry->m_parentId = parent;
  entry->m_itemType = itemType;
  entry->m_changeKind = Entry::kAdded;
  entry->m_name = name;
  entry->m_newName = name;
  // Marks the entry as new, so the checks on m_newSinceBase take it for an addition since the
  // base. MakeCounterpartEntry leaves this field at its default.
  entry->m_newSinceBase = 1;
  // If the list does not take the entry, the unique_ptr still owns and deletes it. Release comes
  // only after success, because from then on the comparison deletes it.
  if (!comparison.AddResult(entry.get())) return nullptr;
  return entry.release();
}

// Gives the target side an entry for a file that its comparison holds no usable entry for, so that
// a conflict can name both sides. It is recorded as an addition in the file's present project.
// Null means the file is not in the target tree, its project or name is unknown, or the entry
// could not be added.
CHierarchyComparisonResultEntry* CHierarchyMergeManager::MakeCounterpartEntry(int64_t fileId) {
  if (m_dataManager == nullptr || !m_dataManager->FindFileInTree(m_targetProject, fileId)) return nullptr;
  const int64_t project = m_dataManager->GetFileProject(fileId);
  CCoreString name;
  if (project == -1 || !m_dataManager->GetFileName(fileId, &name)) return nullptr;
  std::unique_ptr<Entry> entry = m_dataManager->NewResultEntry();
  if (!entry) return nullptr;
  entry->m_databaseId = m_dataManager->GetProjectDatabaseId(project);
  entry->m_firstId = fileId;
  entry->m_secondId = project;
  entry->m_parentId = project;
  entry->m_itemType = Entry::kFile;
  entry->m_changeKind = Entry::kAdded;
  entry->m_name = name;
  entry->m_newName = name;
  if (!m_targetComparison.AddResult(entry.get())) return nullptr;
  return entry.release();
}

// Makes an entry that stands for an item on the side that did not rename it: old and new name are
// the same. The parent stays -1 when the item cannot be found in the project's tree, and the entry
// is still made.
CHierarchyComparisonResultEntry* CHierarchyMergeManager::MakeRenameEntry(CHierarchyComparisonManager& comparison,
                                                                         int64_t project, int64_t id,
                                                                         int32_t itemType) {
  if (m_dataManager == nullptr || project == -1 || id == -1) return nullptr;
  int64_t parent = -1;
  CCoreString name;
  if (itemType == Entry::kSubproject) {
    if (m_dataManager->FindSubprojectInTree(project, id) && m_dataManager->GetProjectName(id, &name)) {
      parent = m_dataManager->GetProjectParent(id);
    }
  } else if (itemType == Entry::kFile) {
    if (m_dataManager->FindFileInTree(project, id) && m_dataManager->GetFileName(id, &name)) {
      parent = m_dataManager->GetFileProject(id);
    }
  }
  std::unique_ptr<Entry> entry = m_dataManager->NewResultEntry();
  if (!entry) return nullptr;
  entry->m_databaseId = comparison.GetDatabaseId();
  // No version belongs to this entry. For a rename, GetEntityId reads the second id, which holds
  // the item.
  entry->m_firstId = -1;
  entry->m_secondId = id;
  entry->m_parentId = parent;
  entry->m_itemType = itemType;
  entry->m_changeKind = Entry::kRenamed;
  entry->m_name = name;
  entry->m_newName = name;
  if (!comparison.AddResult(entry.get())) return nullptr;
  return entry.release();
}

// Takes an entry out of its target group before the entry is deleted, so that the group keeps no
// dead pointer. The group is found by the entry's origin id, so the entry has to be alive still.
void CHierarchyMergeManager::ForgetTargetEntry(Entry* entry) {
  auto* group = static_cast<CHierarchyMergeResultEntry*>(m_targetGroups.Lookup(entry->GetOriginId()));
  if (group == nullptr) return;
  auto& entries = group->m_entries;
  for (auto it = entries.begin(); it != entries.end();) {
    // Erase returns the position after the removed element, so the loop steps forward only when it
    // keeps one.
    it = *it == entry ? entries.erase(it) : it + 1;
  }
}

// --- the passes ----------------------------------------------------------------

void CHierarchyMergeManager::RunDeleteAndReaddPass(bool sourceIsX) {
  // Looks in x for a deleted unbased item and an addition of the same type and name in the place
  // where the item's counterpart lives in y. The addition and y's entry for the counterpart become
  // one conflict, and the deletion is dropped, since the pair now tells the whole story. The
  // source entry goes first in the conflict whichever side x is.
  if (m_dataManager == nullptr) return;
  CHierarchyComparisonManager& x = sourceIsX ? m_sourceComparison : m_targetComparison;
  CHierarchyComparisonManager& y = sourceIsX ? m_targetComparison : m_sourceComparison;
  const std::vector<Entry*> xEntries = EntriesOf(x);
  std::unordered_map<std::string, std::vector<Entry*>> additions;
  for (Entry* entry : xEntries) {
    if (entry->m_changeKind == Entry::kAdded) additions[TypedNameKey(entry->m_itemType, entry->m_newName)].push_back(entry);
  }
  // The first entry of y under each entity id; made entries join it.
  std::unordered_map<int64_t, Entry*> yByEntity;
  for (Entry* entry : EntriesOf(y)) yByEntity.emplace(entry->GetEntityId(), entry);

  std::vector<Entry*> taken;
  for (Entry* deletion : xEntries) {
    if (deletion->m_handled != 0 || deletion->m_newSinceBase == 0 || !deletion->GetUnbasedFlag() ||
        !deletion->IsDelete()) {
      continue;
    }
    const int64_t counterpart = deletion->m_unbasedData.m_counterpartId;
    const bool isFile = deletion->m_itemType == Entry::kFile;
    CCoreString name;
    if (isFile ? !m_dataManager->GetFileName(counterpart, &name) : !m_dataManager->GetProjectName(counterpart, &name)) {
      continue;
    }
    auto inY = yByEntity.find(counterpart);
    Entry* present = inY == yByEntity.end() ? nullptr : inY->second;
    // An entry of y knows the name better than the look-up by id. A target entry supplies its new
    // name, a source entry its m_name.
    if (present != nullptr) name = sourceIsX ? present->m_newName : present->m_name;
    auto candidates = additions.find(TypedNameKey(deletion->m_itemType, name));
    if (candidates == additions.end()) continue;
    const int64_t place =
        isFile ? m_dataManager->GetFileProject(counterpart) : m_dataManager->GetProjectParent(counterpart);
    for (Entry* addition : candidates->second) {
      if (addition->m_handled != 0) continue;
      // Two subprojects that both lack a parent are in the same place. They skip the ancestry
      // check because SameLevel answers false for -1.
      if (isFile || addition->m_parentId != -1 || place != -1) {
        if (!SameAncestry(addition->m_parentId, place)) continue;
      }
      Entry* other = present;
      if (other == nullptr) {
        other = MakeAdditionEntry(y, counterpart, place, deletion->m_itemType, name);
        if (other == nullptr) continue;
        // Registered so that another deletion with the same counterpart finds this entry and no
        // second one is made for it.
        yByEntity.emplace(counterpart, other);
      }
      addition->m_handled = 1;
      other->m_handled = 1;
      Conflict* conflict = sourceIsX ? CreateConflict(addition, other, Conflict::kDeleteAndReadd)
                                     : CreateConflict(other, addition, Conflict::kDeleteAndReadd);
      if (conflict != nullptr) {
        conflict->m_resolvedName = other->m_newName;
        // The conflict is settled at once under the name y's item has, so nobody has to decide it.
        conflict->m_resolution = Conflict::kUseResolvedName;
        taken.push_back(deletion);
      }
      break;
    }
  }
  for (Entry* deletion : taken) {
    // A conflict of the group checks may still point at it.
    if (deletion->m_inConflict != 0) continue;
    // Has to come before DeleteResult, because it reads the origin id of the entry and the group
    // may still point at it.
    if (!sourceIsX) ForgetTargetEntry(deletion);
    x.DeleteResult(deletion);
  }
}

// Pairs new additions of both sides that agree in type, folded name and folder. The first target
// not yet handled wins, and both are marked as handled, so an addition ends up in one pair at
// most.
void CHierarchyMergeManager::RunAddAddPass() {
  std::unordered_map<std::string, std::vector<Entry*>> targetAdditions;
  for (Entry* entry : EntriesOf(m_targetComparison)) {
    if (IsNewAddition(entry)) targetAdditions[TypedNameKey(entry->m_itemType, entry->m_newName)].push_back(entry);
  }
  if (targetAdditions.empty()) return;
  for (Entry* source : EntriesOf(m_sourceComparison)) {
    if (source->m_handled != 0 || !IsNewAddition(source)) continue;
    auto candidates = targetAdditions.find(TypedNameKey(source->m_itemType, source->m_newName));
    if (candidates == targetAdditions.end()) continue;
    for (Entry* target : candidates->second) {
      if (target->m_handled != 0 || !SameFolder(source, target)) continue;
      source->m_handled = 1;
      target->m_handled = 1;
      Conflict* conflict = CreateConflict(source, target, Conflict::kAdd);
      if (conflict != nullptr) {
        // Subprojects of one name in one place can share their folder, so the source is kept
        // without a question. Files get the same answer only if SameContent confirms it; other
        // files keep the resolution CreateConflict gave them.
        if (source->m_itemType == Entry::kSubproject) {
          conflict->m_resolution = Conflict::kKeepSource;
        } else if (SameContent(source, target)) {
          conflict->SetAddResolution(Conflict::kKeepSource);
        }
      }
      break;
    }
  }
}

// Matches new entries that have a counterpart on the other side. The target entries are indexed by
// their entity id and looked up with the counterpart id of the source: a source entry with
// counterpart 40 meets the first unhandled target entry whose entity id is 40.
void CHierarchyMergeManager::RunCounterpartPass() {
  CEntryIndex targets;
  size_t position = 0;
  for (Entry* entry : EntriesOf(m_targetComparison)) {
    if (entry->m_newSinceBase != 0 && entry->HasCounterpart()) targets.Add(entry->GetEntityId(), position, entry);
    ++position;
  }
  bool madeConflict = false;
  bool madeEntry = false;
  for (Entry* source : EntriesOf(m_sourceComparison)) {
    if (source->m_handled != 0 || source->m_newSinceBase == 0 || !source->HasCounterpart()) continue;
    const int64_t counterpart = source->m_unbasedData.m_counterpartId;
    // Only files whose unbased record has its first flag at 0 can become a content conflict; this
    // governs both the matched and the unmatched case below.
    const bool mergedAsPair = source->m_itemType == Entry::kFile && source->m_unbasedData.m_firstFlag == 0;
    Entry* target = nullptr;
    if (const auto* found = targets.Find(counterpart)) {
      for (const auto& [at, candidate] : *found) {
        if (candidate->m_handled == 0) {
          target = candidate;
          break;
        }
      }
    }
    if (target != nullptr) {
      // -1 stands for no conflict. The tests run in order: two content changes, then a deletion,
      // then a rename. Deletions on both sides agree and need no conflict, and neither do renames
      // to names that agree or a rename on one side only.
      int32_t kind = -1;
      if (mergedAsPair && source->IsContentChange() && target->IsContentChange()) {
        kind = Conflict::kCounterpartContent;
      } else if (source->IsDelete() || target->IsDelete()) {
        if (source->m_changeKind != target->m_changeKind) kind = Conflict::kDeletion;
      } else if (source->IsRename() || target->IsRename()) {
        if (source->IsRename() && target->IsRename() && !NamesAgree(source, target)) kind = Conflict::kRename;
      }
      if (kind != -1 && CreateConflict(source, target, kind) != nullptr) madeConflict = true;
      if (madeConflict) {
        source->m_handled = 1;
        target->m_handled = 1;
      }
    } else if (mergedAsPair && source->IsContentChange()) {
      // The source changed the contents, but no unhandled target entry stands for the counterpart.
      // An entry is made for it, so that the conflict has a second side.
      Entry* made = MakeCounterpartEntry(counterpart);
      if (made != nullptr) {
        madeEntry = true;
        source->m_handled = 1;
        made->m_handled = 1;
        if (CreateConflict(source, made, Conflict::kCounterpartContent) != nullptr) madeConflict = true;
      }
    }
  }
  // Made entries were appended at the end without origin ids or parent order. Complete brings the
  // list back into the state that a comparison leaves it in.
  if (madeEntry) m_targetComparison.Complete();
}

// Turns a key that names an item by its origin into the id of the same item in the given project.
// The branch base uses the key as it is, and so do new entries, whose key has no origin to follow.
// If no related item is found the key comes back unchanged, so the result is not proof that the
// item exists in the project.
int64_t CHierarchyMergeManager::TranslateKey(const Entry* rename, int64_t project, int64_t key) {
  if (project == m_branchBaseProject || rename->m_newSinceBase != 0) return key;
  int64_t found = -1;
  if (rename->m_itemType == Entry::kSubproject) {
    found = m_dataManager->FindRelatedProject(project, rename->GetEntityId(), rename->GetOriginId());
  } else {
    // A file is searched for within the related folder, so the folder has to be translated first.
    const int64_t folder = m_dataManager->FindRelatedProject(project, rename->m_parentId, -1);
    if (folder != -1) found = m_dataManager->FindRelatedFile(folder, rename->GetEntityId(), rename->GetOriginId(), -1);
  }
  return found != -1 ? found : key;
}

// Tells whether the new name is already taken by another item in the matching folder of the other
// project. Files are searched before subprojects, and a missing or deleted folder has nothing to
// clash with.
bool CHierarchyMergeManager::RenameClashes(const Entry* rename, int64_t project, int64_t key,
                                           const std::unordered_set<int64_t>& otherAdditions) {
  const int64_t parent = CorrespondingParentId(rename, project);
  if (parent == -1 || !m_dataManager->FindProject(parent) || m_dataManager->IsProjectDeleted(parent)) return false;
  int64_t item = m_dataManager->FindFileByName(parent, rename->m_newName, true);
  int64_t itemOrigin = -1;
  if (item != -1) {
    itemOrigin = m_dataManager->GetFileOriginId(item);
  } else {
    item = m_dataManager->FindSubprojectByName(parent, rename->m_newName);
    if (item == -1 || m_dataManager->IsProjectDeleted(item)) return false;
    itemOrigin = m_dataManager->GetProjectOriginId(item);
  }
  // Finding the renamed item itself is no clash, be it directly or through its origin: with key
  // 10, item 10 passes and so does item 25 with origin 10.
  if (item == key || (itemOrigin != -1 && itemOrigin == key)) return false;
  // An item known to the base, or one with a counterpart, clashes without further checks. Only a
  // new rename without a counterpart needs the test below.
  if (rename->m_newSinceBase == 0 || rename->HasCounterpart()) return true;
  // Two new items of one name: the add-add pass deals with them.
  return otherAdditions.count(item) == 0;
}

void CHierarchyMergeManager::RunRenameClashPass(bool sourceIsX) {
  // Takes each open rename in x whose new name is taken in the other project, finds the entry of y
  // for the same entity or makes one, and ties both into a rename conflict with the source entry
  // first. Entries already handled or in a conflict are passed over, so the passes that ran
  // earlier take precedence.
  if (m_dataManager == nullptr) return;
  CHierarchyComparisonManager& x = sourceIsX ? m_sourceComparison : m_targetComparison;
  CHierarchyComparisonManager& y = sourceIsX ? m_targetComparison : m_sourceComparison;
  const int64_t project = sourceIsX ? m_targetProject : m_sourceProject;

  CEntryIndex byEntity;
  CEntryIndex byOrigin;
  CEntryIndex byCounterpart;
  std::unordered_set<int64_t> newAdditions;
  size_t position = 0;
  // The shared position counter gives all three indexes the same order, which lets consider
  // compare hits from different indexes. Entries made later get higher positions than the listed
  // ones.
  auto indexEntry = [&](Entry* entry) {
    byEntity.Add(entry->GetEntityId(), position, entry);
    byOrigin.Add(entry->GetOriginId(), position, entry);
    byCounterpart.Add(entry->m_unbasedData.m_counterpartId, position, entry);
    ++position;
  };
  for (Entry* entry : EntriesOf(y)) {
    indexEntry(entry);
    if (entry->m_changeKind == Entry::kAdded && entry->m_newSinceBase != 0 && !entry->HasCounterpart()) {
      newAdditions.insert(entry->m_firstId);
    }
  }

  bool made = false;
  for (Entry* rename : EntriesOf(x)) {
    if (rename->m_handled != 0 || rename->m_inConflict != 0 || !rename->IsRename()) continue;
    const bool isNew = rename->m_newSinceBase != 0;
    // A new item is known to the other side by its counterpart, an older one by its origin.
    const int64_t key = isNew && rename->HasCounterpart() ? rename->m_unbasedData.m_counterpartId : rename->GetOriginId();
    if (!RenameClashes(rename, project, key, newAdditions)) continue;
    // The clash test works with the untranslated key, as it compares origins too; the search in y
    // needs the id the item has there.
    const int64_t translated = TranslateKey(rename, project, key);

    // The first entry of y, in list order, that stands for the renamed entity.
    Entry* match = nullptr;
    size_t matchAt = 0;
    auto consider = [&](const std::vector<std::pair<size_t, Entry*>>* candidates) {
      if (candidates == nullptr) return;
      for (const auto& [at, candidate] : *candidates) {
        // Positions rise within a list, so the second call can stop as soon as it passes the match
        // of the first. With a match at 6, a usable candidate at 3 replaces it, while a list
        // starting at 8 ends the search.
        if (match != nullptr && at >= matchAt) return;
        if (candidate->m_handled != 0 || candidate->m_itemType != rename->m_itemType ||
            candidate->m_newSinceBase != rename->m_newSinceBase ||
            candidate->HasCounterpart() != rename->HasCounterpart()) {
          continue;
        }
        match = candidate;
        matchAt = at;
        return;
      }
    };
    // New items have no common origin, so the link is followed in both directions: entries that
    // name this item as their counterpart, and the entry of this item's counterpart. Older items
    // are found by origin or by their own id.
    if (isNew) {
      consider(byCounterpart.Find(rename->GetEntityId()));
      consider(byEntity.Find(rename->m_unbasedData.m_counterpartId));
    } else {
      consider(byOrigin.Find(translated));
      consider(byEntity.Find(translated));
    }
    if (match == nullptr) {
      // y has no entry for the item, as it was not renamed there. The made entry carries the name
      // it has in that project, so that the conflict shows both names.
      match = MakeRenameEntry(y, project, translated, rename->m_itemType);
      if (match == nullptr) continue;
      indexEntry(match);
    }
    rename->m_handled = 1;
    match->m_handled = 1;
    Conflict* conflict =
        sourceIsX ? CreateConflict(rename, match, Conflict::kRename) : CreateConflict(match, rename, Conflict::kRename);
    if (conflict != nullptr) made = true;
  }
  if (made) y.Complete();
}

// Flags deletion conflicts between items known to the base where the target also added something
// of the same type and name in the same folder. The flag is what HasOpenReaddedDeletion and
// ResolveReaddedDeletions go by, so this pass has to run before them and after the deletion
// conflicts exist.
void CHierarchyMergeManager::MarkReaddedDeletions() {
  if (m_conflicts.GetCount() == 0 || m_targetComparison.GetResultCount() == 0) return;
  std::unordered_set<std::string> additions;
  for (Entry* entry : EntriesOf(m_targetComparison)) {
    if (entry->m_changeKind != Entry::kAdded) continue;
    // The separators keep the parts apart: parent 12 with type 3 starts with 12|3| and cannot be
    // confused with parent 1 and type 23.
    additions.insert(std::to_string(entry->m_parentId) + "|" + TypedNameKey(entry->m_itemType, entry->m_newName));
  }
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    if (!conflict->IsBasedDeletion()) continue;
    const Entry* second = conflict->m_second;
    // The second entry is looked up under its m_name, whereas the additions were stored under
    // their new names.
    if (additions.count(std::to_string(second->m_parentId) + "|" + TypedNameKey(second->m_itemType, second->m_name)) != 0) {
      conflict->m_readded = 1;
    }
  }
  EndConflictIteration();
}

// --- counts and resolutions ------------------------------------------------------

int32_t CHierarchyMergeManager::CountUnresolvedConflicts() {
  // Counts every unresolved conflict, including the unmarked content changes that IsBlocking lets
  // pass, so it can exceed the result of CountBlockingConflicts.
  int32_t count = 0;
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    if (conflict->m_resolution == Conflict::kUnresolved) ++count;
  }
  EndConflictIteration();
  return count;
}

int32_t CHierarchyMergeManager::CountBlockingConflicts() {
  int32_t count = 0;
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    if (conflict->IsBlocking()) ++count;
  }
  EndConflictIteration();
  return count;
}

bool CHierarchyMergeManager::HasOpenReaddedDeletion() {
  if (m_conflicts.GetCount() == 0 || m_targetComparison.GetResultCount() == 0) return false;
  bool open = false;
  // Stops at the first hit. The iteration still has to be ended below, as the loop may leave it
  // partway.
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr && !open; conflict = GetNextConflict()) {
    open = conflict->m_resolution == Conflict::kUnresolved && conflict->m_readded != 0;
  }
  EndConflictIteration();
  return open;
}

bool CHierarchyMergeManager::ResolveReaddedDeletions() {
  if (m_conflicts.GetCount() == 0 || m_targetComparison.GetResultCount() == 0) return false;
  bool any = false;
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    // SetDeletionResolution refuses conflicts of another kind or with an entry missing, so only
    // those it accepts count. A flagged conflict that was already resolved is set to kKeepDeletion
    // as well.
    if (conflict->m_readded != 0 && conflict->SetDeletionResolution(Conflict::kKeepDeletion)) any = true;
  }
  EndConflictIteration();
  return any;
}

// Collects the id pairs of add and delete-and-readd conflicts in both directions: entities 4 and 9
// give 4 to 9 in forward and 9 to 4 in backward. Returns true if at least one id went into either
// map; false means null maps or nothing added.
bool CHierarchyMergeManager::FillAddConflictIdMaps(CCoreOptimizedMap* forward, CCoreOptimizedMap* backward) {
  if (forward == nullptr || backward == nullptr) return false;
  bool any = false;
  for (Conflict* conflict = GetFirstConflict(); conflict != nullptr; conflict = GetNextConflict()) {
    // Other kinds are left out, and a conflict that lacks an entry has no second id to pair.
    if ((conflict->m_kind != Conflict::kAdd && conflict->m_kind != Conflict::kDeleteAndReadd) ||
        conflict->m_first == nullptr || conflict->m_second == nullptr) {
      continue;
    }
    const int64_t first = conflict->m_first->GetEntityId();
    const int64_t second = conflict->m_second->GetEntityId();
    if (forward->AddInt64(first, second)) any = true;
    if (backward->AddInt64(second, first)) any = true;
  }
  EndConflictIteration();
  return any;
}
