#pragma once
// CFileMergeUndoManager: the unlimited edit history of the merge editor
// (CFileMergeEditModel, which embeds it). One entry per user action, each
// holding the operations that the action's primitives recorded with the
// state to reverse and repeat them: texts, positions, caret, selection,
// scroll position, the states of the rows and snapshots of the
// contribution records touched. A save leaves a kind-0 marker entry, so
// that undo knows the saved state and can warn before passing it.
//
// Thread safety: the user-interface thread.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "client/textcompare/model/FileDisplayDeleteContributionInfo.h"
#include "client/textcompare/model/FileDisplayEntry.h"

class CFileMergeEditModel;
class CFileMergeUndoManager;
class CFileMergeUndoManagerEntry;

// Snapshot of one row.
struct CFileMergeUndoLineState {
  EFileDisplayRowType m_type = EFileDisplayRowType::kUnchanged;
  uint8_t m_conflict = 0;
  uint8_t m_conflictResolved = 0;
  uint8_t m_conflictDone = 0;
  uint8_t m_unsavedEdit = 0;
  uint8_t m_edited = 0;
  int32_t m_contribution = -1;
  CFileDisplayDeleteContributionInfo m_deleteContributions;

  void Take(CFileDisplayEntry& row);
  void Restore(CFileDisplayEntry& row) const;
};

// Snapshot of one contribution record (the merged range of the current
// block when the record is the current block).
struct CFileMergeUndoOperationContributionInfoEntry {
  int32_t m_contribution = -1;
  uint8_t m_present = 0;
  uint8_t m_sourceIncluded = 0;
  uint8_t m_targetIncluded = 0;
  uint8_t m_edited = 0;
  uint8_t m_resolved = 0;
  int32_t m_baseFirst = -1;
  int32_t m_baseLast = -1;
  int32_t m_sideFirst = -1;
  int32_t m_sideLast = -1;
  int32_t m_mergedFirst = -1;
  int32_t m_mergedLast = -1;
};

class CFileMergeUndoManagerOperation {
 public:
  using Text = std::u32string;

  // Operation kinds.
  static constexpr int32_t kSaveMarker = 0;
  static constexpr int32_t kInsertCharacter = 1;
  static constexpr int32_t kDeleteCharacter = 2;
  static constexpr int32_t kSplitLine = 3;
  static constexpr int32_t kDeleteLine = 4;
  static constexpr int32_t kDeleteSelection = 5;
  static constexpr int32_t kCut = 6;
  static constexpr int32_t kCutLine = 7;
  static constexpr int32_t kInsertText = 8;
  static constexpr int32_t kBackspace = 9;
  static constexpr int32_t kReplaceInLine = 10;
  static constexpr int32_t kReplaceSelection = 11;
  static constexpr int32_t kAddContribution = 12;
  static constexpr int32_t kReplaceContribution = 13;

  CFileMergeUndoManagerEntry* m_pEntry = nullptr;
  int32_t m_nKind = 0;
  Text m_strText;
  Text m_strOldText;
  int32_t m_nLine = -1;
  int32_t m_nColumn = 0;
  int32_t m_nEndLine = -1;
  int32_t m_nEndColumn = 0;
  int32_t m_nCaretLine = -1;
  int32_t m_nCaretColumn = 0;
  int32_t m_nSelStartLine = -1;
  int32_t m_nSelStartColumn = 0;
  int32_t m_nSelEndLine = -1;
  int32_t m_nSelEndColumn = 0;
  int32_t m_nTopLine = -1;
  int32_t m_nHorizontalOffset = 0;
  uint8_t m_bHadSelection = 0;
  uint8_t m_bJoinedLines = 0;
  uint8_t m_bCaretRowModified = 0;
  uint8_t m_bLineModified = 0;
  int32_t m_nCaretRowContribution = -1;
  uint8_t m_bCaretRowInConflict = 0;
  uint8_t m_bCaretRowResolved = 0;
  int32_t m_nContribution = -1;
  std::map<int32_t, CFileMergeUndoOperationContributionInfoEntry> m_contributionStates;
  std::map<int32_t, CFileMergeUndoLineState> m_lineStates;
  int32_t m_nSide = 0;
  uint8_t m_bLineBreakInserted = 0;
  CFileDisplayDeleteContributionInfo m_caretRowDeletionMarks;
  uint8_t m_bInsertMode = 1;
  // The line's code points before the operation (-1: not kept), so that
  // undo drops the blanks that padded it.
  int32_t m_nOriginalLength = -1;
  // Kind 8 of a conflict resolution: whole lines were inserted.
  uint8_t m_bWholeLines = 0;
};

class CFileMergeUndoManagerEntry {
 public:
  CFileMergeUndoManager* m_pManager = nullptr;
  std::list<std::unique_ptr<CFileMergeUndoManagerOperation>> m_operations;
  uint8_t m_bUndone = 0;
  CFileMergeUndoManagerEntry* m_pPrevious = nullptr;
  CFileMergeUndoManagerEntry* m_pNext = nullptr;
  int32_t m_nKind = 0;

  [[nodiscard]] bool BeginsWithSaveMarker() const {
    return m_operations.empty() || m_operations.front()->m_nKind == CFileMergeUndoManagerOperation::kSaveMarker;
  }
};

class CFileMergeUndoManager {
 public:
  using Operation = CFileMergeUndoManagerOperation;

  explicit CFileMergeUndoManager(CFileMergeEditModel* control) : m_pControl(control) {}
  ~CFileMergeUndoManager();

  CFileMergeUndoManager(const CFileMergeUndoManager&) = delete;
  CFileMergeUndoManager& operator=(const CFileMergeUndoManager&) = delete;

  // Only while recording: drops the redo part and appends an empty entry.
  void BeginEntry(int32_t kind);
  // A new operation of kind with the common fields of the moment; null
  // while not recording or without an entry. Borrowed from the tail entry,
  // which owns it once added with AddOperation.
  [[nodiscard]] std::unique_ptr<Operation> MakeOperation(int32_t kind);
  // Fills the contribution snapshots of the rows line..endLine and adds
  // the operation to the tail entry; the operation is dropped without one.
  Operation* AddOperation(std::unique_ptr<Operation> operation);
  // MakeOperation and AddOperation at once.
  Operation* RecordOperation(int32_t kind);
  // MakeOperation with the rows line..endLine, fill for the kind's own
  // fields, then AddOperation; null when nothing was recorded.
  Operation* Record(int32_t kind, int32_t line, int32_t endLine, const std::function<void(Operation&)>& fill);
  // While recording, the tail entry without operations is deleted.
  void DropEmptyEntry();
  void AddSaveMarker();
  [[nodiscard]] bool CanUndo() const;
  [[nodiscard]] bool CanRedo() const;
  [[nodiscard]] bool IsAtSavePoint() const;
  bool Undo();
  bool Redo();
  void RemoveSaveMarkers();
  void Clear();

  [[nodiscard]] bool IsRecording() const { return m_bRecording != 0; }
  void SetRecording(bool on) { m_bRecording = on ? 1 : 0; }
  [[nodiscard]] bool IsSavePointLost() const { return m_bSavePointLost != 0; }
  void SetSavePointLost(bool lost) { m_bSavePointLost = lost ? 1 : 0; }
  [[nodiscard]] int32_t GetCount() const { return m_nCount; }
  [[nodiscard]] CFileMergeUndoManagerEntry* GetTail() const { return m_pTail; }
  [[nodiscard]] CFileMergeUndoManagerEntry* GetHead() const { return m_pHead; }
  // Snapshot of the contribution (the current block's range when it is
  // the current block).
  [[nodiscard]] CFileMergeUndoOperationContributionInfoEntry TakeContributionState(int32_t contribution) const;
  void ApplyContributionState(const CFileMergeUndoOperationContributionInfoEntry& state);

 private:
  void DiscardRedoPart();
  void DeleteFrom(CFileMergeUndoManagerEntry* entry);
  void Unlink(CFileMergeUndoManagerEntry* entry);
  // The state around one operation.
  void RestoreCommon(const Operation& op, bool withSelection);
  bool ReverseOperation(const Operation& op);
  bool RepeatOperation(const Operation& op, bool* noted);

  CFileMergeEditModel* m_pControl;
  CFileMergeUndoManagerEntry* m_pHead = nullptr;
  int32_t m_nCount = 0;
  CFileMergeUndoManagerEntry* m_pCursor = nullptr;
  CFileMergeUndoManagerEntry* m_pTail = nullptr;
  uint8_t m_bRecording = 1;
  uint8_t m_bSavePointLost = 0;
  // Present, source and target of the caret row's block noted before a
  // repeated operation (the paste's redo restores them).
  uint8_t m_notedFlags[3] = {0, 0, 0};
};
