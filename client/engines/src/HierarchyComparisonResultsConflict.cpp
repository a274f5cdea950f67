/*
 * Keeps the rules for one merge conflict, which pairs two result entries with a conflict kind and
 * a resolution. Each setter accepts only its own kind and the values listed for it, and leaves the
 * conflict unchanged when it returns false. The queries tell whether the conflict still blocks and
 * which of the two entries is the deletion.
 */
#include "client/engines/HierarchyComparisonResultsConflict.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "client/engines/EntityNames.h"
#include "client/engines/HierarchyComparisonResultEntry.h"

CHierarchyComparisonResultsConflict::~CHierarchyComparisonResultsConflict() = default;

int64_t CHierarchyComparisonResultsConflict::GetEntityId() const {
  if (m_first == nullptr) return -1;
  // Falls back to the second id for entries without a first one, such as those MakeRenameEntry
  // creates with m_firstId at -1.
  return m_first->m_firstId != -1 ? m_first->m_firstId : m_first->m_secondId;
}

int32_t CHierarchyComparisonResultsConflict::GetFirstEntryType() const {
  return m_first == nullptr ? 0 : m_first->m_itemType;
}

int32_t CHierarchyComparisonResultsConflict::GetSecondEntryType() const {
  return m_second == nullptr ? 0 : m_second->m_itemType;
}

int32_t CHierarchyComparisonResultsConflict::GetFirstEntryKind() const {
  return m_first == nullptr ? 0 : m_first->m_changeKind;
}

int32_t CHierarchyComparisonResultsConflict::GetSecondEntryKind() const {
  return m_second == nullptr ? 0 : m_second->m_changeKind;
}

bool CHierarchyComparisonResultsConflict::SetRenameResolution(const CCoreString& name) {
  if (m_first == nullptr || m_second == nullptr || m_kind != kRename) return false;
  // The name becomes a path component of the staged tree and a stored text.
  if (!IsAcceptableEntityName(name)) return false;
  // The copy is made before any member changes, so a throw while copying leaves the name and the
  // resolution as they were.
  CCoreString copy(name);
  m_resolvedName = std::move(copy);
  m_resolution = kUseResolvedName;
  return true;
}

namespace {

using Conflict = CHierarchyComparisonResultsConflict;

// A value staging does not understand for the kind would be stored in the
// control file and read back as a resolution nobody chose.
bool SetIfKind(Conflict& conflict, int32_t kind, int32_t value, std::initializer_list<int32_t> allowed) {
  if (conflict.m_first == nullptr || conflict.m_second == nullptr || conflict.m_kind != kind) return false;
  if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) return false;
  conflict.m_resolution = value;
  return true;
}

}  // namespace

bool CHierarchyComparisonResultsConflict::SetDeletionResolution(int32_t value) {
  return SetIfKind(*this, kDeletion, value, {kKeepDeletion, kKeepChange});
}

bool CHierarchyComparisonResultsConflict::SetAddResolution(int32_t value) {
  return SetIfKind(*this, kAdd, value, {kKeepSource, kKeepTarget});
}

bool CHierarchyComparisonResultsConflict::SetUnbasedResolution(int32_t value) {
  // Unlike the other setters, this one accepts kUnresolved, so a choice can be taken back.
  return SetIfKind(*this, kUnbasedFile, value, {kUnresolved, kKeepSource, kKeepTarget, kMergeContents});
}

bool CHierarchyComparisonResultsConflict::SetContentResolution(int32_t value) {
  return SetIfKind(*this, kCounterpartContent, value, {kKeepSource, kKeepTarget});
}

// An unresolved conflict with both entries blocks, with one exception: an unbased-file conflict
// between two content changes where neither entry carries m_unbasedConflictMark. A mark on either
// entry is enough to make it block.
bool CHierarchyComparisonResultsConflict::IsBlocking() const {
  if (m_first == nullptr || m_second == nullptr || m_resolution != kUnresolved) return false;
  const bool unmarkedContentChanges = m_kind == kUnbasedFile && m_first->IsContentChange() &&
                                      m_second->IsContentChange() && m_first->m_unbasedConflictMark == 0 &&
                                      m_second->m_unbasedConflictMark == 0;
  return !unmarkedContentChanges;
}

bool CHierarchyComparisonResultsConflict::IsBasedDeletion() const {
  return m_kind == kDeletion && m_first != nullptr && m_second != nullptr && m_first->m_newSinceBase == 0 &&
         m_second->m_newSinceBase == 0;
}

// Looks at the first entry only. GetDeletionEntry and GetChangedEntry build on this: if the first
// entry is not the deletion, they take the second one for it.
bool CHierarchyComparisonResultsConflict::IsSourceDeletion() const {
  return m_kind == kDeletion && m_first != nullptr && m_first->IsDelete();
}

CHierarchyComparisonResultEntry* CHierarchyComparisonResultsConflict::GetDeletionEntry() const {
  if (m_kind != kDeletion || m_first == nullptr || m_second == nullptr) return nullptr;
  return IsSourceDeletion() ? m_first : m_second;
}

CHierarchyComparisonResultEntry* CHierarchyComparisonResultsConflict::GetChangedEntry() const {
  if (m_kind != kDeletion || m_first == nullptr || m_second == nullptr) return nullptr;
  return IsSourceDeletion() ? m_second : m_first;
}

bool CHierarchyComparisonResultsConflict::KeepsDeletion() const {
  // Any resolution other than kUnresolved and kKeepChange counts as keeping the deletion.
  return m_kind == kDeletion && m_resolution != kUnresolved && m_resolution != kKeepChange;
}
