#pragma once
// CHierarchyComparisonResultEntry: one change of a project-tree comparison:
// a subproject or file added, renamed, deleted, or a file whose content
// changed within the comparison's window. The client data layer derives
// its entry class from this one and fills it from the server's reply; the
// merge passes make further entries through the data interface so that
// they are of that class too. A CHierarchyComparisonManager owns the
// entries of its list; an entry only points back at it.
//
// Ids are 64-bit, -1 none. FirstId is the entity itself for additions and
// deletions and an auxiliary id for renames and content changes (for a
// content change the file's latest version in the window; -1 in renames the
// merge makes); SecondId is the entity itself for renames and content
// changes and its project for additions and deletions.
//
// Thread safety: none; an entry belongs to the thread that uses its manager.

#include <cstdint>

#include "client/engines/HierarchyComparisonUnbasedDataEntry.h"
#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CEngineDataInterface;
class CHierarchyComparisonManager;

class CHierarchyComparisonResultEntry {
 public:
  static constexpr int32_t kSubproject = 0;
  static constexpr int32_t kFile = 1;

  static constexpr int32_t kAdded = 0;
  static constexpr int32_t kRenamed = 1;
  static constexpr int32_t kDeleted = 2;
  static constexpr int32_t kContentChanged = 4;

  // Every id -1, both times now, empty names, every number and byte 0, no
  // manager, a new unbased record.
  CHierarchyComparisonResultEntry();
  virtual ~CHierarchyComparisonResultEntry();

  CHierarchyComparisonResultEntry(const CHierarchyComparisonResultEntry&) = delete;
  CHierarchyComparisonResultEntry& operator=(const CHierarchyComparisonResultEntry&) = delete;

  // SecondId for renames and content changes, else FirstId: the key by
  // which merges, conflicts and the entity-id map find entries.
  [[nodiscard]] int64_t GetEntityId() const;
  // For renames and content changes SecondOriginId, else FirstOriginId;
  // either falls back to the entity's own id when it is -1.
  [[nodiscard]] int64_t GetOriginId() const;
  // FirstId for content changes and renames (the id the server sends with
  // the change), -1 otherwise.
  [[nodiscard]] int64_t GetVersionId() const;
  [[nodiscard]] bool HasCounterpart() const { return m_unbasedData.m_counterpartId != -1; }
  // SecondFlag of the unbased record when there is a counterpart, else false.
  [[nodiscard]] bool GetUnbasedFlag() const;
  [[nodiscard]] bool IsFileAdd() const { return m_itemType == kFile && m_changeKind == kAdded; }
  [[nodiscard]] bool IsProjectAdd() const { return m_itemType == kSubproject && m_changeKind == kAdded; }
  [[nodiscard]] bool IsRename() const { return m_changeKind == kRenamed; }
  [[nodiscard]] bool IsDelete() const { return m_changeKind == kDeleted; }
  [[nodiscard]] bool IsContentChange() const { return m_changeKind == kContentChanged; }
  // The data interface of the entry's manager; null without either.
  [[nodiscard]] CEngineDataInterface* GetDataManager() const;
  // The origin id of the entity as it is now: the found subproject's or
  // file's origin id, its own id when it has none; -1 when the entry has no
  // manager or data interface, is of another item type, or the entity is
  // not found (for a file also when its project cannot be had).
  [[nodiscard]] int64_t LookUpSecondOriginId() const;

  // The merge reads the ids, kinds and flags of every entry many times:
  // they come first, together.
  int64_t m_databaseId = -1;
  int64_t m_firstId = -1;
  int64_t m_secondId = -1;
  int64_t m_parentId = -1;
  int64_t m_firstOriginId = -1;
  int64_t m_secondOriginId = -1;
  int32_t m_itemType = 0;
  int32_t m_changeKind = 0;
  int32_t m_entityRight = 0;
  int32_t m_parentRight = 0;
  uint8_t m_inConflict = 0;
  uint8_t m_unbasedConflictMark = 0;
  // Work flag of the merge passes, cleared after each set of passes.
  uint8_t m_handled = 0;
  // The entity came into being after the merge's base time.
  uint8_t m_newSinceBase = 0;
  // One end of a move to another project.
  uint8_t m_moved = 0;
  // The second-side name stays when a content change is folded into this
  // rename for display.
  uint8_t m_renamedNameFinal = 0;
  // A byte the project merge window keeps on the entry.
  uint8_t m_mergeMark = 0;
  // Both merge sides changed a binary file.
  uint8_t m_binaryConflict = 0;
  // The comparison windows may open the entry's files.
  uint8_t m_showable = 0;
  CHierarchyComparisonManager* m_manager = nullptr;
  // Carried from the reply for the comparison windows.
  int64_t m_replyValue = -1;
  QVFileTime m_replyFirstTime;
  QVFileTime m_replySecondTime;
  // The names at the start and at the end of the window.
  CCoreString m_name;
  CCoreString m_newName;
  CHierarchyComparisonUnbasedDataEntry m_unbasedData;
};
