/*
 * Keeps the undo history of a merge editor as a doubly linked list of entries, each owning a list
 * of operations. An operation captures caret, selection, scroll position, row flags and
 * contribution states from before its edit. Undo reverses an entry's operations from last to first
 * and puts those states back; redo restores the states first and then repeats the operations in
 * order. A null cursor stands for the newest end of the list; otherwise m_bUndone tells whether
 * the cursor's entry is done or undone. Recording is off during undo and redo, so the model calls
 * they make add nothing to the history.
 */
#include "client/textcompare/model/FileMergeUndoManager.h"

#include <algorithm>

#include "client/textcompare/model/FileMergeEditModel.h"
#include "client/textcompare/model/MergeContributionFlags.h"
#include "foundation/CoreStringUtf8.h"

namespace {

using Flags = CMergeContributionFlags;
using Op = CFileMergeUndoManagerOperation;

}  // namespace

void CFileMergeUndoLineState::Take(CFileDisplayEntry& row) {
  m_type = row.GetType();
  m_conflict = row.GetConflict() ? 1 : 0;
  m_conflictResolved = row.GetConflictResolved() ? 1 : 0;
  m_conflictDone = row.GetConflictDone() ? 1 : 0;
  m_unsavedEdit = row.GetUnsavedEdit() ? 1 : 0;
  m_edited = row.GetEdited() ? 1 : 0;
  m_contribution = row.GetContribution();
  m_deleteContributions = row.GetDeleteContributions();
}

// Writes the row's fields only. Callers unregister the row before and register it after, because
// its contribution and deletion marks change here.
void CFileMergeUndoLineState::Restore(CFileDisplayEntry& row) const {
  row.SetType(m_type);
  row.SetConflict(m_conflict != 0, m_conflictResolved != 0, m_conflictDone != 0);
  row.SetUnsavedEdit(m_unsavedEdit != 0);
  row.SetEdited(m_edited != 0);
  row.SetContribution(m_contribution);
  row.GetDeleteContributions() = m_deleteContributions;
}

CFileMergeUndoManager::~CFileMergeUndoManager() { Clear(); }

void CFileMergeUndoManager::Clear() {
  DeleteFrom(m_pHead);
  m_pHead = m_pTail = m_pCursor = nullptr;
  m_nCount = 0;
}

// Deletes the entry and those that follow it, then makes its predecessor the new tail. The cursor
// is not adjusted, so a caller must move it off the deleted part. A null entry changes nothing.
void CFileMergeUndoManager::DeleteFrom(CFileMergeUndoManagerEntry* entry) {
  if (entry == nullptr) return;
  CFileMergeUndoManagerEntry* previous = entry->m_pPrevious;
  while (entry != nullptr) {
    CFileMergeUndoManagerEntry* next = entry->m_pNext;
    delete entry;
    --m_nCount;
    entry = next;
  }
  if (previous != nullptr) {
    previous->m_pNext = nullptr;
  } else {
    m_pHead = nullptr;
  }
  m_pTail = previous;
}

// Removes a single entry and joins its neighbours. A cursor on that entry steps to the
// predecessor. The entry is freed, so a loop has to read m_pNext beforehand.
void CFileMergeUndoManager::Unlink(CFileMergeUndoManagerEntry* entry) {
  if (entry->m_pPrevious != nullptr) {
    entry->m_pPrevious->m_pNext = entry->m_pNext;
  } else {
    m_pHead = entry->m_pNext;
  }
  if (entry->m_pNext != nullptr) {
    entry->m_pNext->m_pPrevious = entry->m_pPrevious;
  } else {
    m_pTail = entry->m_pPrevious;
  }
  if (m_pCursor == entry) m_pCursor = entry->m_pPrevious;
  delete entry;
  --m_nCount;
}

// Drops the entries that could still be redone. With A, B and C where only C is undone, the cursor
// is on B and deletion starts at C. If the cursor's own entry is undone, it is deleted too.
void CFileMergeUndoManager::DiscardRedoPart() {
  if (m_pCursor == nullptr) return;
  if (m_pCursor->m_bUndone != 0) {
    DeleteFrom(m_pCursor);
  } else {
    DeleteFrom(m_pCursor->m_pNext);
    m_pTail = m_pCursor;
  }
  m_pCursor = nullptr;
}

void CFileMergeUndoManager::BeginEntry(int32_t kind) {
  if (m_bRecording == 0) return;
  // The undone entries fit a text that is about to change, so they go before the new entry is
  // linked to the tail.
  DiscardRedoPart();
  auto* entry = new CFileMergeUndoManagerEntry();
  entry->m_pManager = this;
  entry->m_nKind = kind;
  entry->m_pPrevious = m_pTail;
  if (m_pTail != nullptr) {
    m_pTail->m_pNext = entry;
  } else {
    m_pHead = entry;
  }
  m_pTail = entry;
  ++m_nCount;
  m_pCursor = nullptr;
}

void CFileMergeUndoManager::DropEmptyEntry() {
  if (m_bRecording == 0 || m_pTail == nullptr || !m_pTail->m_operations.empty()) return;
  Unlink(m_pTail);
}

// Takes the snapshot that RestoreCommon later puts back, so it has to run before the edit changes
// caret or rows. It gives null when no entry exists or recording is off, and AddOperation accepts
// that null and adds nothing.
std::unique_ptr<Op> CFileMergeUndoManager::MakeOperation(int32_t kind) {
  if (m_bRecording == 0 || m_pTail == nullptr || m_pControl == nullptr) return nullptr;
  CFileMergeEditModel& control = *m_pControl;
  CFileMergeEditViewState& view = control.View();
  auto op = std::make_unique<Op>();
  op->m_pEntry = m_pTail;
  op->m_nKind = kind;
  view.GetCaret(&op->m_nCaretLine, &op->m_nCaretColumn);
  op->m_bInsertMode = control.IsInsertMode() ? 1 : 0;
  if (CFileDisplayEntry* row = control.GetRow(op->m_nCaretLine)) {
    op->m_bCaretRowModified = row->GetUnsavedEdit() ? 1 : 0;
    op->m_nCaretRowContribution = row->GetContribution();
    op->m_bCaretRowInConflict = row->GetConflict() ? 1 : 0;
    op->m_bCaretRowResolved = row->GetConflictResolved() ? 1 : 0;
    op->m_caretRowDeletionMarks = row->GetDeleteContributions();
  }
  op->m_bHadSelection =
      view.GetSelection(&op->m_nSelStartLine, &op->m_nSelStartColumn, &op->m_nSelEndLine, &op->m_nSelEndColumn) ? 1
                                                                                                                 : 0;
  op->m_nTopLine = view.GetTopRow();
  op->m_nHorizontalOffset = view.GetLeftColumn();
  return op;
}

// Moves the operation into the newest entry; the pointer returned stays owned by that entry. The
// contribution states are captured here, so this too has to run before the edit: redo applies them
// ahead of repeating it.
Op* CFileMergeUndoManager::AddOperation(std::unique_ptr<Op> operation) {
  if (operation == nullptr || m_pTail == nullptr || m_pControl == nullptr) return nullptr;
  CFileMergeEditModel& control = *m_pControl;
  if (CFileDisplayEntry* row = control.GetRow(operation->m_nLine)) {
    operation->m_bLineModified = row->GetUnsavedEdit() ? 1 : 0;
  }
  const int32_t last = std::max(operation->m_nLine, operation->m_nEndLine);
  for (int32_t r = operation->m_nLine; r <= last && r >= 0; ++r) {
    CFileDisplayEntry* row = control.GetRow(r);
    if (row == nullptr) continue;
    const CFileDisplayDeleteContributionInfo& marks = row->GetDeleteContributions();
    // A row can refer to three contributions, its own and two in its deletion marks. Each id is
    // captured once, and -1 means none.
    for (const int32_t id : {row->GetContribution(), marks.GetFirst().m_contribution, marks.GetSecond().m_contribution}) {
      if (id == -1 || operation->m_contributionStates.count(id) != 0) continue;
      operation->m_contributionStates[id] = TakeContributionState(id);
    }
  }
  operation->m_pEntry = m_pTail;
  m_pTail->m_operations.push_back(std::move(operation));
  return m_pTail->m_operations.back().get();
}

Op* CFileMergeUndoManager::RecordOperation(int32_t kind) { return AddOperation(MakeOperation(kind)); }

Op* CFileMergeUndoManager::Record(int32_t kind, int32_t line, int32_t endLine,
                                  const std::function<void(Operation&)>& fill) {
  std::unique_ptr<Op> op = MakeOperation(kind);
  if (op == nullptr) return nullptr;
  op->m_nLine = line;
  op->m_nEndLine = endLine;
  // Runs before the row scan in AddOperation, so line numbers changed by fill decide which rows
  // are scanned.
  if (fill) fill(*op);
  return AddOperation(std::move(op));
}

// Flags, base range and side range come from the record. The merged range comes from the current
// block if that holds this contribution, else from its registered rows, else from the record.
CFileMergeUndoOperationContributionInfoEntry CFileMergeUndoManager::TakeContributionState(int32_t contribution) const {
  CFileMergeUndoOperationContributionInfoEntry state;
  const CMergeControlEntryFileContribution* record =
      m_pControl != nullptr ? m_pControl->Contributions().GetContribution(contribution) : nullptr;
  if (record == nullptr) return state;
  state.m_contribution = contribution;
  state.m_present = Flags::IsPresent(*record) ? 1 : 0;
  state.m_sourceIncluded = Flags::IsSourceIncluded(*record) ? 1 : 0;
  state.m_targetIncluded = Flags::IsTargetIncluded(*record) ? 1 : 0;
  state.m_edited = Flags::IsEdited(*record) ? 1 : 0;
  state.m_resolved = Flags::IsResolved(*record) ? 1 : 0;
  state.m_baseFirst = record->m_baseStart;
  state.m_baseLast = record->m_baseEnd;
  state.m_sideFirst = record->m_descendantStart;
  state.m_sideLast = record->m_descendantStartAgain;
  state.m_mergedFirst = record->m_mergedFirst;
  state.m_mergedLast = record->m_mergedLast;
  const CFileMergeEditControlCurrentContributionBlockInfo& block = m_pControl->Block();
  if (block.m_nContribution == contribution) {
    state.m_mergedFirst = block.m_nMergedFirst;
    state.m_mergedLast = block.m_nMergedLast;
  } else if (m_pControl->ContributionRows().count(contribution) != 0) {
    // The rows tell the range as it stands now; the record's copy is only
    // brought up to date at a commit or a save.
    int32_t first = -1;
    int32_t last = -1;
    for (const auto& [serial, row] : m_pControl->ContributionRows().at(contribution).m_rows) {
      // The rows are not assumed to be sorted by position, so both ends are searched: rows 12, 10
      // and 11 give 10 to 12.
      if (first < 0 || row->GetRow() < first) first = row->GetRow();
      last = std::max(last, row->GetRow());
    }
    if (first >= 0) {
      state.m_mergedFirst = first;
      state.m_mergedLast = last;
    }
  }
  return state;
}

// Selects the contribution as the current block, overwrites the block with the captured values and
// commits it. The block selected before is lost, so Redo has to select the caret row's block
// afterwards.
void CFileMergeUndoManager::ApplyContributionState(const CFileMergeUndoOperationContributionInfoEntry& state) {
  if (m_pControl == nullptr || state.m_contribution == -1) return;
  m_pControl->SelectBlock(state.m_contribution);
  CFileMergeEditControlCurrentContributionBlockInfo& block = m_pControl->Block();
  if (block.m_nContribution == -1) return;
  block.SetEdited(state.m_edited != 0);
  block.SetResolved(state.m_resolved != 0);
  block.SetPresent(state.m_present != 0);
  block.SetSourceIncluded(state.m_sourceIncluded != 0);
  block.SetTargetIncluded(state.m_targetIncluded != 0);
  block.m_nBaseFirst = state.m_baseFirst;
  block.m_nBaseLast = state.m_baseLast;
  block.m_nSideFirst = state.m_sideFirst;
  block.m_nSideLast = state.m_sideLast;
  block.SetMergedRange(state.m_mergedFirst, state.m_mergedLast);
  (void)m_pControl->CommitBlock();
}

// Nothing is left to undo when the cursor rests on an undone head. An undone cursor further on has
// an entry before it, to which Undo steps back.
bool CFileMergeUndoManager::CanUndo() const {
  return m_nCount > 0 && !(m_pCursor == m_pHead && m_pHead != nullptr && m_pHead->m_bUndone != 0);
}

bool CFileMergeUndoManager::CanRedo() const {
  return m_nCount > 0 && m_pCursor != nullptr && (m_pCursor->m_bUndone != 0 || m_pCursor->m_pNext != nullptr);
}

bool CFileMergeUndoManager::IsAtSavePoint() const {
  if (m_nCount <= 0) return false;
  const CFileMergeUndoManagerEntry* entry = m_pCursor != nullptr ? m_pCursor : m_pTail;
  return entry != nullptr && entry->m_bUndone == 0 && entry->BeginsWithSaveMarker();
}

// An empty history gets no marker, and neither does an entry that already starts with one, so two
// saves in a row leave a single marker. Otherwise BeginEntry also discards what could be redone.
void CFileMergeUndoManager::AddSaveMarker() {
  if (m_nCount <= 0 || m_bRecording == 0) return;
  const CFileMergeUndoManagerEntry* entry = m_pCursor != nullptr ? m_pCursor : m_pTail;
  if (entry != nullptr && !entry->m_operations.empty() && entry->m_operations.front()->m_nKind == Op::kSaveMarker) {
    return;
  }
  BeginEntry(CFileMergeEditModel::kEntrySave);
  (void)RecordOperation(Op::kSaveMarker);
  DropEmptyEntry();
}

void CFileMergeUndoManager::RemoveSaveMarkers() {
  if (m_pCursor != nullptr && m_pCursor->BeginsWithSaveMarker()) m_pCursor = m_pCursor->m_pPrevious;
  for (CFileMergeUndoManagerEntry* entry = m_pHead; entry != nullptr;) {
    CFileMergeUndoManagerEntry* next = entry->m_pNext;
    if (entry->BeginsWithSaveMarker()) Unlink(entry);
    entry = next;
  }
}

void CFileMergeUndoManager::RestoreCommon(const Op& op, bool withSelection) {
  CFileMergeEditModel& control = *m_pControl;
  CFileMergeEditViewState& view = control.View();
  view.SetCaret(op.m_nCaretLine, op.m_nCaretColumn);
  if (op.m_bHadSelection != 0 && withSelection) {
    view.SetSelection(op.m_nSelStartLine, op.m_nSelStartColumn, op.m_nSelEndLine, op.m_nSelEndColumn);
  } else {
    view.ClearSelection();
  }
  view.SetTopRow(op.m_nTopLine);
  view.SetLeftColumn(op.m_nHorizontalOffset);
  if (CFileDisplayEntry* row = control.GetRow(op.m_nCaretLine)) {
    row->SetUnsavedEdit(op.m_bCaretRowModified != 0);
    row->SetEdited(true);
    // The row is unregistered while it still has its old contribution and marks, and registered
    // again with the restored ones, so that the rows listed per contribution agree with the row
    // itself.
    control.UnregisterRow(*row, false);
    row->SetConflict(op.m_bCaretRowInConflict != 0, op.m_bCaretRowResolved != 0, row->GetConflictDone());
    row->SetContribution(op.m_nCaretRowContribution);
    row->GetDeleteContributions() = op.m_caretRowDeletionMarks;
    control.RegisterRow(*row);
  }
  if (CFileDisplayEntry* row = control.GetRow(op.m_nLine); row != nullptr && op.m_nLine != op.m_nCaretLine) {
    row->SetUnsavedEdit(op.m_bLineModified != 0);
    row->SetEdited(true);
  }
}

bool CFileMergeUndoManager::ReverseOperation(const Op& op) {
  CFileMergeEditModel& c = *m_pControl;
  const auto text = c.GetLineText(op.m_nLine);
  switch (op.m_nKind) {
    // These change no text here, but returning true makes the step count as undone, so an entry
    // that holds just a save marker can be passed.
    case Op::kSaveMarker:
    case Op::kCut:
    case Op::kCutLine:
    case Op::kBackspace:
      return true;
    case Op::kInsertCharacter: {
      bool ok = false;
      // Old text means the character was typed over another. Writing that one back in overwrite
      // mode replaces the typed one, where insert mode would leave both. The user's own mode is
      // put back afterwards.
      if (!op.m_strOldText.empty()) {
        const bool insertMode = c.IsInsertMode();
        c.SetInsertMode(false);
        ok = c.InsertCharacter(op.m_strOldText.front(), op.m_nLine, op.m_nColumn, false);
        c.SetInsertMode(insertMode);
      } else {
        ok = c.DeleteCharacter(op.m_nLine, op.m_nColumn);
        auto after = c.GetLineText(op.m_nLine);
        const auto end = static_cast<size_t>(c.ColumnToIndex(after, op.m_nOriginalLength));
        // What lies beyond the original length is cut off: if that length maps to index 4 and 9
        // characters remain, the last 5 go. A negative length leaves the line as it is.
        if (op.m_nOriginalLength >= 0 && after.size() > end) {
          after.resize(end);
          ok = c.StoreLine(op.m_nLine, after) && ok;
        }
      }
      return ok;
    }
    case Op::kDeleteCharacter: {
      if (op.m_bJoinedLines != 0) {
        // The join padded the line up to the column; the padding goes too.
        bool ok = c.SplitLine(op.m_nLine, op.m_nEndColumn);
        auto head = c.GetLineText(op.m_nLine);
        const auto end = static_cast<size_t>(c.ColumnToIndex(head, op.m_nOriginalLength));
        if (head.size() > end) {
          head.resize(end);
          ok = c.StoreLine(op.m_nLine, head) && ok;
        }
        return ok;
      }
      if (op.m_strText.empty()) return true;
      // Insert mode is forced, since overwriting would destroy the character now at that column.
      const bool insertMode = c.IsInsertMode();
      c.SetInsertMode(true);
      const bool ok = c.InsertCharacter(op.m_strText.front(), op.m_nLine, op.m_nColumn, false);
      c.SetInsertMode(insertMode);
      return ok;
    }
    case Op::kSplitLine:
      return c.DeleteCharacter(op.m_nLine, c.EndColumn(op.m_nLine));
    case Op::kDeleteLine:
      return c.InsertLine(op.m_nLine, op.m_strText);
    case Op::kDeleteSelection: {
      std::vector<CFileMergeEditModel::Text> lines(1);
      for (const char32_t ch : op.m_strOldText) {
        if (ch == U'\n') {
          lines.emplace_back();
        } else {
          lines.back().push_back(ch);
        }
      }
      bool ok = true;
      if (op.m_bJoinedLines != 0) {
        // With m_bLineBreakInserted set, the rows present now are removed first, so that only the
        // old lines remain.
        if (op.m_bLineBreakInserted != 0) ok = c.DeleteRows(0, c.GetRowCount());
        ok = c.InsertLinesAt(op.m_nLine, lines) && ok;
      } else {
        // The first line still exists and gets its old text back; the others are inserted below
        // it. For three lines at row 5, row 5 is rewritten and rows 6 and 7 are new.
        ok = c.StoreLine(op.m_nLine, lines.front());
        if (lines.size() > 1) {
          ok = c.InsertLinesAt(op.m_nLine + 1, std::vector<CFileMergeEditModel::Text>(lines.begin() + 1, lines.end())) &&
               ok;
        }
      }
      // The keys are row numbers, so the states can be applied only once the rows are back in
      // place.
      for (const auto& [r, state] : op.m_lineStates) {
        CFileDisplayEntry* row = c.GetRow(r);
        if (row == nullptr) continue;
        c.UnregisterRow(*row, false);
        state.Restore(*row);
        c.RegisterRow(*row);
      }
      return ok;
    }
    case Op::kInsertText:
      if (op.m_bWholeLines != 0) return c.DeleteRows(op.m_nLine, op.m_nEndLine - op.m_nLine + 1);
      return c.RemoveInsertedText(op.m_nLine, op.m_nEndColumn, op.m_strText, op.m_nOriginalLength);
    case Op::kReplaceInLine:
    case Op::kReplaceSelection:
      return c.SetLineText(op.m_nLine, op.m_strOldText);
    case Op::kAddContribution:
    case Op::kReplaceContribution:
      for (const auto& [r, state] : op.m_lineStates) {
        CFileDisplayEntry* row = c.GetRow(r);
        if (row == nullptr) continue;
        c.UnregisterRow(*row, false);
        state.Restore(*row);
        c.RegisterRow(*row);
      }
      return true;
    default:
      return false;
  }
}

// With A and B done, the first call undoes B and moves the cursor to A. The second undoes A, and
// the cursor stays there for lack of a predecessor. A third finds A undone and returns false.
bool CFileMergeUndoManager::Undo() {
  if (m_nCount <= 0 || m_pControl == nullptr) return false;
  if (m_pCursor == nullptr) m_pCursor = m_pTail;
  if (m_pCursor->m_bUndone != 0 && m_pCursor->m_pPrevious != nullptr) m_pCursor = m_pCursor->m_pPrevious;
  CFileMergeUndoManagerEntry* entry = m_pCursor;
  if (entry->m_bUndone != 0) return false;
  CFileMergeEditModel& control = *m_pControl;
  // With recording on, an edit below that opened an entry would discard part of the list that is
  // being walked.
  m_bRecording = 0;
  control.View().ResetDisplayState();
  const bool withSelection = entry->m_nKind != 10 && entry->m_nKind != CFileMergeEditModel::kEntryFindReplace;
  bool any = false;
  // Later operations were made on the result of earlier ones, so they are taken back first. The
  // snapshot of the first operation is restored last and decides the final caret and scroll
  // position.
  for (auto it = entry->m_operations.rbegin(); it != entry->m_operations.rend(); ++it) {
    const Op& op = **it;
    control.Block().Clear();
    if (ReverseOperation(op)) any = true;
    RestoreCommon(op, withSelection);
    for (const auto& [id, state] : op.m_contributionStates) ApplyContributionState(state);
    control.Block().Clear();
  }
  control.View().UpdateScrollBars();
  m_bRecording = 1;
  if (!any) return false;
  entry->m_bUndone = 1;
  if (entry->m_pPrevious != nullptr) m_pCursor = entry->m_pPrevious;
  control.SetModified(true);
  if (m_bSavePointLost == 0) {
    // After a save marker and one edit, undoing the edit moves the cursor onto the marker, and the
    // modified flag is cleared. When the undone entry is the head the cursor has not moved, which
    // the first test rules out.
    const bool atSave = m_pCursor != entry && !m_pCursor->m_operations.empty() &&
                        m_pCursor->m_operations.front()->m_nKind == Op::kSaveMarker;
    const bool allUndone = m_pCursor == m_pHead && m_pHead->m_bUndone != 0;
    if (atSave || allUndone) control.SetModified(false);
  }
  return true;
}

// Relies on what Redo has set up: the captured caret and selection, the insert mode of the
// original edit and the selected block, whose flags are in m_notedFlags.
bool CFileMergeUndoManager::RepeatOperation(const Op& op, bool* noted) {
  CFileMergeEditModel& c = *m_pControl;
  CFileMergeEditViewState& view = c.View();
  switch (op.m_nKind) {
    case Op::kSaveMarker:
    case Op::kBackspace:
      return true;
    case Op::kInsertCharacter:
      return c.InsertCharacter(op.m_strText.front(), op.m_nLine, op.m_nColumn, false);
    case Op::kDeleteCharacter:
      return c.DeleteCharacter(op.m_nLine, op.m_nColumn);
    case Op::kSplitLine:
      return c.SplitLine(op.m_nLine, op.m_nColumn);
    case Op::kDeleteLine:
      return c.DeleteLineRecorded(op.m_nLine);
    case Op::kDeleteSelection:
      view.SetSelection(op.m_nLine, op.m_nColumn, op.m_nEndLine, op.m_nEndColumn);
      return c.DeleteSelection();
    case Op::kCut:
      return view.CopyToClipboard(CoreStringFromUtf8(CFileMergeEditModel::ToUtf8(op.m_strText)));
    case Op::kCutLine:
      return view.CopyToClipboard(CoreStringFromUtf8(CFileMergeEditModel::ToUtf8(op.m_strText + U"\r\n")));
    case Op::kInsertText: {
      const bool ok = op.m_bWholeLines != 0 ? c.InsertLines(op.m_nLine, op.m_strText)
                                            : c.InsertText(op.m_nLine, op.m_nColumn, op.m_strText);
      // The present, source and target flags noted before the insertion are put back in that
      // order, then committed with the block.
      if (*noted && c.Block().m_nContribution != -1) {
        c.Block().SetPresent(m_notedFlags[0] != 0);
        c.Block().SetSourceIncluded(m_notedFlags[1] != 0);
        c.Block().SetTargetIncluded(m_notedFlags[2] != 0);
      }
      (void)c.CommitBlock();
      if (CFileDisplayEntry* row = c.GetRow(op.m_nLine)) {
        row->GetDeleteContributions() = op.m_caretRowDeletionMarks;
        c.RegisterRow(*row);
      }
      c.MarkRowsEdited(op.m_nLine, op.m_nLine, true);
      return ok;
    }
    case Op::kReplaceInLine:
    case Op::kReplaceSelection:
      c.MarkRowsEdited(op.m_nLine, op.m_nLine, true);
      return c.SetLineText(op.m_nLine, op.m_strText);
    case Op::kAddContribution:
      return c.AddContribution(c.Contributions().GetContribution(op.m_nContribution), op.m_nSide);
    case Op::kReplaceContribution:
      return c.ReplaceWithContribution(c.Contributions().GetContribution(op.m_nContribution), op.m_nSide);
    default:
      return false;
  }
}

// With A and B both undone, the cursor is on A. Redoing A moves it to B, and redoing B makes it
// null, the newest end.
bool CFileMergeUndoManager::Redo() {
  if (m_nCount <= 0 || m_pCursor == nullptr || m_pControl == nullptr) return false;
  CFileMergeUndoManagerEntry* entry = m_pCursor;
  if (entry->m_bUndone == 0) entry = entry->m_pNext;
  if (entry == nullptr || entry->m_bUndone == 0) return false;
  CFileMergeEditModel& control = *m_pControl;
  CFileMergeEditViewState& view = control.View();
  m_bRecording = 0;
  const bool resolution = entry->m_nKind == CFileMergeEditModel::kEntryAddContribution ||
                          entry->m_nKind == CFileMergeEditModel::kEntryReplaceContribution;
  bool any = false;
  for (const auto& operation : entry->m_operations) {
    const Op& op = *operation;
    // Adding or replacing a contribution is repeated by one model call, so the entry's other
    // operations are skipped. The comparison needs the entry and operation constants of these two
    // actions to have equal values.
    if (resolution && op.m_nKind != entry->m_nKind) continue;
    view.ResetDisplayState();
    RestoreCommon(op, true);
    // The operation is repeated in the mode it was made in; the user's
    // mode stays.
    const bool userMode = control.IsInsertMode();
    control.SetInsertMode(op.m_bInsertMode != 0);
    // The states date from before the edit, so they go in ahead of the repeat. Applying them
    // changes the selected block, which is why the caret row's block is selected after this loop.
    for (const auto& [id, state] : op.m_contributionStates) ApplyContributionState(state);
    control.SelectBlockOfRow(op.m_nCaretLine);
    const CFileMergeEditControlCurrentContributionBlockInfo& block = control.Block();
    m_notedFlags[0] = block.m_bPresent;
    m_notedFlags[1] = block.m_bSourceIncluded;
    m_notedFlags[2] = block.m_bTargetIncluded;
    bool noted = block.m_nContribution != -1;
    if (RepeatOperation(op, &noted)) any = true;
    control.SetInsertMode(userMode);
    (void)control.CommitBlock();
  }
  view.UpdateScrollBars();
  m_bRecording = 1;
  if (!any) return false;
  entry->m_bUndone = 0;
  control.SetModified(true);
  m_pCursor = entry->m_pNext;
  return true;
}
