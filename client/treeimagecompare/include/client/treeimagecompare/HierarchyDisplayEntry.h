#pragma once
// CHierarchyDisplayEntry: one row of a project-tree comparison's display:
// a project or a file on one side, with its name, ids, the kind of
// difference it shows there, its local file state and the line or pixel
// statistics of a changed, added or deleted file. A
// CHierarchyDisplayManager makes, numbers and owns the rows; the panes and
// windows only read them. The comparison result a row shows stays the
// comparison manager's.
//
// A row and its counterpart on the other side share RowKey and RowNumber.
//
// Thread safety: none; a row belongs to the thread that uses its manager.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"

class CFileEntity;
class CHierarchyComparisonResultEntry;
class CHierarchyComparisonResultsConflict;
class CHierarchyDisplayManager;

class CHierarchyDisplayEntry {
 public:
  // Row kinds: what the item shows on this row's side.
  enum : int32_t {
    RowUnchanged = 0,  // a project shown only for a change below it
    RowAdded = 1,
    RowDeleted = 2,
    RowChanged = 3,
    RowRenamed = 4,
    RowAbsent = 5,  // the item is not on this side; keeps both sides aligned
  };
  static constexpr int32_t kProject = 0;
  static constexpr int32_t kFile = 1;
  // Content classes of a file row.
  static constexpr int32_t kText = 0;
  static constexpr int32_t kImage = 1;
  static constexpr int32_t kBinary = 2;

  CHierarchyDisplayEntry() = default;
  // Frees the children.
  virtual ~CHierarchyDisplayEntry();

  CHierarchyDisplayEntry(const CHierarchyDisplayEntry&) = delete;
  CHierarchyDisplayEntry& operator=(const CHierarchyDisplayEntry&) = delete;

  // Takes child at the end of Children and makes this its parent; the
  // child, borrowed.
  CHierarchyDisplayEntry* AddChild(std::unique_ptr<CHierarchyDisplayEntry> child);

  // The file of id in the result's database, through the manager's data
  // manager; null without a result or data manager, or when not found.
  [[nodiscard]] CFileEntity* GetFileEntity(int64_t id) const;
  // The result's moved flag; false without a result.
  [[nodiscard]] bool IsMoved() const;
  // The result's showable flag; false without a result.
  [[nodiscard]] bool IsShowable() const;
  // The result's change kind; -1 without a result.
  [[nodiscard]] int32_t GetChangeKind() const;
  [[nodiscard]] bool IsProject() const { return m_entityKind == kProject; }

  [[nodiscard]] const CCoreString& GetName() const { return m_name; }
  [[nodiscard]] int64_t GetEntityId() const { return m_entityId; }
  [[nodiscard]] int64_t GetRowKey() const { return m_rowKey; }
  [[nodiscard]] int32_t GetRowKind() const { return m_rowKind; }
  [[nodiscard]] int32_t GetRowNumber() const { return m_rowNumber; }

  // --- merge use ------------------------------------------------------------------------
  // The first conflict in the order they were added; null when none.
  [[nodiscard]] CHierarchyComparisonResultsConflict* GetFirstConflict() const;
  // The first conflict of that kind; null when none.
  [[nodiscard]] CHierarchyComparisonResultsConflict* FindConflictOfKind(int32_t kind) const;
  [[nodiscard]] bool HasConflictOfKind(int32_t kind) const { return FindConflictOfKind(kind) != nullptr; }
  // At least two conflicts, a rename and a content one among them.
  [[nodiscard]] bool HasBothRenameAndFileConflicts() const;
  // Some conflict is still unresolved.
  [[nodiscard]] bool HasUnresolvedConflict() const;
  // ConflictsAllResolved: true without conflicts or when every one is
  // resolved.
  void UpdateConflictsAllResolved();
  // Enters conflict under its entity id unless one is there already; false
  // for null or a taken id.
  bool AddConflict(CHierarchyComparisonResultsConflict* conflict);
  // The result's merge mark; false (mark 0) without a result.
  [[nodiscard]] bool GetMergeMark(uint8_t* mark) const;
  void SetMergeMark(uint8_t mark);

  CCoreString m_name;
  int64_t m_entityId = -1;
  int64_t m_originId = -1;
  int64_t m_renamedFromId = -1;
  int64_t m_rowKey = -1;
  CHierarchyDisplayEntry* m_parent = nullptr;
  CHierarchyDisplayManager* m_manager = nullptr;
  int32_t m_rowKind = RowUnchanged;
  int32_t m_entityKind = kProject;
  int32_t m_contentClass = kText;
  std::vector<std::unique_ptr<CHierarchyDisplayEntry>> m_children;
  // Borrowed from the comparison manager; null for an unchanged project.
  CHierarchyComparisonResultEntry* m_result = nullptr;
  // Cleared on the copies the three-way rows insert.
  uint8_t m_isOriginal = 1;
  uint8_t m_conflictsAllResolved = 0;
  uint8_t m_hasConflict = 0;
  // Local file state.
  uint8_t m_checkedOut = 0;
  uint8_t m_renegade = 0;
  uint8_t m_stale = 0;
  uint8_t m_missing = 0;
  // Text: an added or deleted file's lines, a changed file's lines involved.
  int32_t m_lineCount = 0;
  int32_t m_addedLines = 0;
  int32_t m_movedLines = 0;
  int32_t m_changedLines = 0;
  int32_t m_deletedLines = 0;
  int64_t m_totalPixels = 0;
  int64_t m_addedPixels = 0;
  int64_t m_movedPixels = 0;
  // An added or deleted image's width x height, a changed image's changed
  // pixels.
  int64_t m_pixelCount = 0;
  int64_t m_deletedPixels = 0;
  // Borrowed from the merge, in the order added; empty in two-way use.
  std::vector<CHierarchyComparisonResultsConflict*> m_conflicts;
  int32_t m_rowNumber = -1;
};
