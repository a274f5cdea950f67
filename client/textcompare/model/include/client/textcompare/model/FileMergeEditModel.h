#pragma once
// CFileMergeEditModel: the editable merged text of an unfinished three-way
// merge, without a toolkit: the merged file's lines (a CTextFileManager of
// the merge window), one display row per line in its own line model, the
// rows of every contribution record of the merged file, the current
// contribution block, the editing primitives, the resolution of conflicts
// and the undo history (CFileMergeUndoManager). Every edit keeps the
// contribution records (CMergeControlEntryFileContribution) in step. The
// merge edit control (CFileMergeEditControl) shows it and feeds it keys.
//
// Rows and lines coincide: row n shows line n. Columns are display columns
// (a tab counts the line model's tab width, every other code point one);
// they become code-point indexes of the line and those the line's bytes in
// the file's form, so no edit splits a character.
//
// The caret, the selection and the scroll position belong to the view that
// shows the model (CFileMergeEditViewState); a model without a view keeps
// them in a plain state of its own. The records come from the host
// (CFileMergeEditModelHost); without a host or a merged text the
// operations do nothing and answer false.
//
// Thread safety: the user-interface thread; the control calls it under its
// lock.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/engines/MergeControlEntries.h"
#include "client/textcompare/model/FileDisplayManager.h"
#include "client/textcompare/model/FileDisplayManagerThreeWay.h"
#include "client/textcompare/model/FileEditContributionManager.h"
#include "client/textcompare/model/FileMergeUndoManager.h"
#include "foundation/CoreString.h"
#include "foundation/TextFileManager.h"

// What the model needs of the merge window that owns it.
class CFileMergeEditModelHost {
 public:
  virtual ~CFileMergeEditModelHost() = default;
  // The control-file entry of the merged file; null when none.
  [[nodiscard]] virtual CMergeControlFileEntry* FindControlFileEntry() = 0;
  // The window's three-way model (the upper panes); null when none.
  [[nodiscard]] virtual CFileDisplayManagerThreeWay* GetThreeWayModel() = 0;
  // After every commit of a block.
  virtual void RefreshUnresolvedCount() {}
};

// Caret, selection and scrolling of the view that shows the model.
// Selections are inclusive: End is the last selected column.
class CFileMergeEditViewState {
 public:
  virtual ~CFileMergeEditViewState() = default;
  virtual void GetCaret(int32_t* row, int32_t* column) const = 0;
  // Moves the caret alone; the selection stays.
  virtual void SetCaret(int32_t row, int32_t column) = 0;
  // False without a selection (outputs untouched).
  virtual bool GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow, int32_t* endColumn) const = 0;
  virtual void SetSelection(int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn) = 0;
  virtual void ClearSelection() = 0;
  [[nodiscard]] virtual int32_t GetTopRow() const = 0;
  virtual void SetTopRow(int32_t row) = 0;
  [[nodiscard]] virtual int32_t GetLeftColumn() const = 0;
  virtual void SetLeftColumn(int32_t column) = 0;
  virtual void ScrollCaretIntoView() {}
  // The find match and the selection's transient marks.
  virtual void ResetDisplayState() {}
  virtual bool CopyToClipboard(const CCoreString& /*text*/) { return false; }
  virtual void UpdateScrollBars() {}
};

// The state of a model without a view.
class CFileMergeEditPlainViewState final : public CFileMergeEditViewState {
 public:
  void GetCaret(int32_t* row, int32_t* column) const override;
  void SetCaret(int32_t row, int32_t column) override;
  bool GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow, int32_t* endColumn) const override;
  void SetSelection(int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn) override;
  void ClearSelection() override { m_hasSelection = false; }
  [[nodiscard]] int32_t GetTopRow() const override { return m_topRow; }
  void SetTopRow(int32_t row) override { m_topRow = row < 0 ? 0 : row; }
  [[nodiscard]] int32_t GetLeftColumn() const override { return m_leftColumn; }
  void SetLeftColumn(int32_t column) override { m_leftColumn = column < 0 ? 0 : column; }
  bool CopyToClipboard(const CCoreString& text) override;
  [[nodiscard]] const CCoreString& Clipboard() const { return m_clipboard; }

 private:
  int32_t m_caretRow = 0;
  int32_t m_caretColumn = 0;
  bool m_hasSelection = false;
  int32_t m_selection[4] = {0, 0, 0, 0};
  int32_t m_topRow = 0;
  int32_t m_leftColumn = 0;
  CCoreString m_clipboard;
};

// The rows of one contribution: rows it owns and rows that carry it as a
// deletion mark, by serial number.
struct CFileMergeEditControlMapEntry {
  CMergeControlEntryFileContribution* m_record = nullptr;
  std::map<int32_t, CFileDisplayEntry*> m_rows;
};

// The current block: a copy of one record while it is edited.
struct CFileMergeEditControlCurrentContributionBlockInfo {
  int32_t m_nContribution = -1;
  int32_t m_nBaseFirst = -1;
  int32_t m_nBaseLast = -1;
  int32_t m_nSideFirst = -1;
  int32_t m_nSideLast = -1;
  int32_t m_nMergedFirst = -1;
  int32_t m_nMergedLast = -1;
  uint8_t m_bEdited = 0;
  uint8_t m_bInConflict = 0;
  uint8_t m_bResolved = 0;
  uint8_t m_bPresent = 0;
  uint8_t m_bSourceIncluded = 0;
  uint8_t m_bTargetIncluded = 0;
  uint8_t m_bChanged = 0;
  int32_t m_nKind = 0;

  void Clear() { *this = CFileMergeEditControlCurrentContributionBlockInfo(); }
  void SetEdited(bool on) { Set(m_bEdited, on); }
  void SetResolved(bool on) { Set(m_bResolved, on); }
  void SetPresent(bool on) { Set(m_bPresent, on); }
  void SetSourceIncluded(bool on) { Set(m_bSourceIncluded, on); }
  void SetTargetIncluded(bool on) { Set(m_bTargetIncluded, on); }
  void SetMergedRange(int32_t first, int32_t last) {
    m_nMergedFirst = first;
    m_nMergedLast = last;
    m_bChanged = 1;
  }

 private:
  void Set(uint8_t& field, bool on) {
    field = on ? 1 : 0;
    m_bChanged = 1;
  }
};

class CFileMergeEditModel {
 public:
  using Text = std::u32string;

  // Undo entry kinds (the action that began an entry).
  static constexpr int32_t kEntrySave = 0;
  static constexpr int32_t kEntryTyped = 1;
  static constexpr int32_t kEntryDelete = 2;
  static constexpr int32_t kEntryEnter = 3;
  static constexpr int32_t kEntryDeleteLine = 4;
  static constexpr int32_t kEntryCut = 6;
  static constexpr int32_t kEntryPaste = 8;
  static constexpr int32_t kEntryBackspace = 9;
  static constexpr int32_t kEntryFindReplace = 11;
  static constexpr int32_t kEntryAddContribution = 12;
  static constexpr int32_t kEntryReplaceContribution = 13;

  CFileMergeEditModel();
  virtual ~CFileMergeEditModel();

  CFileMergeEditModel(const CFileMergeEditModel&) = delete;
  CFileMergeEditModel& operator=(const CFileMergeEditModel&) = delete;

  // Both borrowed; null detaches.
  void SetHost(CFileMergeEditModelHost* host) { m_pHost = host; }
  [[nodiscard]] CFileMergeEditModelHost* GetHost() const { return m_pHost; }
  void SetMergedText(CTextFileManager* text) { m_pMergedText = text; }
  [[nodiscard]] CTextFileManager* GetMergedText() const { return m_pMergedText; }
  // Borrowed; null goes back to the model's plain state.
  void SetViewState(CFileMergeEditViewState* view) { m_pView = view != nullptr ? view : &m_plainView; }
  [[nodiscard]] CFileMergeEditViewState& View() const { return *m_pView; }

  // Empties rows, maps, block and undo list; insert mode, no go-to line.
  void ResetState();
  // Loads the merged text into the line model (named fileName), applies
  // the contribution records to the rows and gives an empty text one empty
  // line. False without a merged text or when the rows cannot be built.
  bool Load(const CCoreString& fileName);
  // Rows lose every contribution and mark; the maps are emptied.
  void DetachContributions();

  // --- rows and text -----------------------------------------------------------
  [[nodiscard]] CFileDisplayManager& DisplayManager() { return m_displayManager; }
  [[nodiscard]] int32_t GetRowCount() const;
  // Null outside the rows.
  [[nodiscard]] CFileDisplayEntry* GetRow(int32_t row) const;
  // The line's code points; empty outside the text.
  [[nodiscard]] Text GetLineText(int32_t row) const;
  // The whole text, lines joined by "\n" (for tests and benchmarks).
  [[nodiscard]] std::vector<std::string> GetLinesUtf8() const;
  [[nodiscard]] int32_t GetTabWidth() const;
  // Display column of a code-point index and back; past the end a column
  // per index.
  [[nodiscard]] int32_t IndexToColumn(const Text& line, int32_t index) const;
  [[nodiscard]] int32_t ColumnToIndex(const Text& line, int32_t column) const;
  // The display column just past the line's end.
  [[nodiscard]] int32_t EndColumn(int32_t row) const;
  // The code points a CCoreString gives once converted to the file's form.
  [[nodiscard]] Text ToFileText(const CCoreString& text) const;
  [[nodiscard]] static std::string ToUtf8(const Text& text);
  [[nodiscard]] static Text FromUtf8(const std::string& text);
  // A character the file's form holds and the keyboard may give: in a
  // Unicode file every code point but the controls (tab allowed), in a
  // plain file printable ASCII and tab.
  [[nodiscard]] bool IsTypable(uint32_t character) const;

  // --- editing primitives (each records its undo operation first) -----------------
  bool InsertCharacter(uint32_t character, int32_t line, int32_t column, bool fromKeyboard);
  bool DeleteCharacter(int32_t line, int32_t column);
  bool Backspace(int32_t line, int32_t column);
  bool SplitLine(int32_t line, int32_t column);
  bool DeleteLineRecorded(int32_t row);
  bool DeleteLine(int32_t row);
  bool InsertLine(int32_t row, const Text& text);
  bool SetLineText(int32_t row, const Text& text);
  bool DeleteSelection();
  bool InsertText(int32_t line, int32_t column, const Text& text);
  bool InsertLines(int32_t row, const Text& text);
  // Puts the line and CR LF on the clipboard, then DeleteLineRecorded.
  bool CutLine(int32_t row);
  bool Cut();
  // text as the clipboard gave it.
  bool Paste(const CCoreString& text);
  bool ReplaceSelectionWithText(const Text& text);
  // Every occurrence of find in the row replaced; *count the number.
  bool ReplaceInLine(int32_t row, const Text& find, const Text& replacement, bool ignoreCase, int32_t* count);
  // Replace All brackets its ReplaceInLine calls: the row map is rebuilt
  // once at the start instead of once per line.
  void BeginReplaceAll();
  void EndReplaceAll();
  // The selected part of the row; *lineBreak set when it reaches the end.
  [[nodiscard]] Text GetSelectedTextOfRow(int32_t row, bool* lineBreak) const;
  // The selection, rows joined by CR LF where a part reaches its line end.
  [[nodiscard]] Text GetSelectedText() const;
  // A typed character: a new undo entry, the selection deleted, the
  // character inserted at the caret. False when it is not typable.
  bool TypeCharacter(uint32_t character);
  // The keyboard's editing actions at the caret, each one undo entry:
  // Delete (the selection or the character), Backspace (with ctrl the
  // caret line; the selection; a caret beyond the line end only moves to
  // it), Enter, Ctrl+L (the caret line) and cut (the selection, else the
  // caret line).
  bool KeyDelete();
  bool KeyBackspace(bool ctrl);
  bool KeyEnter();
  bool KeyDeleteLine();
  bool KeyCut();
  // Removes what InsertText(line, column of index, text) inserted; the
  // line is cut back to originalLength where blanks padded it (-1: not).
  bool RemoveInsertedText(int32_t line, int32_t index, const Text& text, int32_t originalLength);
  // Deletes count rows from row on, with one renumbering.
  bool DeleteRows(int32_t row, int32_t count);
  [[nodiscard]] bool IsInsertMode() const { return m_bInsertMode; }
  void SetInsertMode(bool insert) { m_bInsertMode = insert; }

  // --- contributions and blocks ---------------------------------------------------
  [[nodiscard]] CFileEditContributionManager& Contributions() { return m_contributions; }
  [[nodiscard]] CFileMergeEditControlCurrentContributionBlockInfo& Block() { return m_block; }
  [[nodiscard]] const std::map<int32_t, CFileMergeEditControlMapEntry>& ContributionRows() const {
    return m_contributionRows;
  }
  void SelectBlock(int32_t contribution);
  void SelectBlockOfRow(int32_t row);
  // True when it wrote the block into its record.
  bool CommitBlock();
  void MarkRowsEdited(int32_t first, int32_t last, bool setModified);
  // Adds the row to the map entries of its contribution and marks.
  void RegisterRow(CFileDisplayEntry& row);
  // Every map entry emptied and every row registered again, the records'
  // merged ranges recomputed.
  void RebuildRowMap();
  bool GatherSideRows(const CMergeControlEntryFileContribution& record, int32_t side, std::vector<CFileDisplayEntry*>* rows);
  // The kind of the side's block of the record's merge result; -1 when
  // none.
  [[nodiscard]] int32_t SideBlockKind(const CMergeControlEntryFileContribution& record, int32_t side);
  bool AddContribution(CMergeControlEntryFileContribution* record, int32_t side);
  bool ReplaceWithContribution(CMergeControlEntryFileContribution* record, int32_t side);
  bool ResolveAllConflicts(int32_t side);
  [[nodiscard]] int32_t CountUnresolvedConflicts();
  // Menu command enabling (6159-6164) for the record.
  [[nodiscard]] bool IsCommandEnabled(int32_t command, CMergeControlEntryFileContribution& record);
  bool ClearModifiedFlags();
  void RecomputeContributionRanges();
  // The first row of the contribution; -1 when it has none.
  [[nodiscard]] int32_t FirstRowOfContribution(int32_t contribution) const;

  // --- undo ---------------------------------------------------------------------------
  [[nodiscard]] CFileMergeUndoManager& Undo() { return m_undo; }
  // Undo of one entry; at the save point only when confirm answers true,
  // and the save point is then lost.
  bool UndoWithConfirmation(const std::function<bool()>& confirm);
  bool RedoAndRefresh();
  void AddSaveMarker();
  // The merged text differs from its last saved (or loaded) state, as
  // edits, undo and redo keep it.
  [[nodiscard]] bool IsModified() const { return m_bModified; }
  void SetModified(bool modified) { m_bModified = modified; }
  // Column positions recorded by the last InsertText: the end of the text.
  void GetLastInsertEnd(int32_t* row, int32_t* column) const {
    *row = m_insertEndRow;
    *column = m_insertEndColumn;
  }
  int32_t m_nLastGoToLine = -1;

 protected:
  // The text lines, with the row given a display row after it.
  bool StoreLine(int32_t row, const Text& text);
  [[nodiscard]] std::string EncodeLine(const Text& text) const;
  void ApplyContributionsToRows();
  void AssignRow(CMergeControlEntryFileContribution& record, CFileDisplayEntry& row, bool atEnd);
  // Takes the row out of its map entries; with clearEmptied a contribution
  // that loses its last own row is no longer present.
  void UnregisterRow(CFileDisplayEntry& row, bool clearEmptied);
  [[nodiscard]] bool Ready() const;
  [[nodiscard]] Text JoinRowTexts(const std::vector<CFileDisplayEntry*>& rows) const;
  // The rows of the record's map entry in order, and their texts each
  // followed by CR LF; false when none.
  bool CollectBlockRows(const CMergeControlEntryFileContribution& record, std::vector<int32_t>* rows,
                        Text* text) const;
  void ExtendBlockForInsert(int32_t row);
  void ShrinkBlockForDelete(int32_t row);
  // Inserts the lines at row as rows joining the current block.
  bool InsertLinesAt(int32_t row, const std::vector<Text>& lines);
  [[nodiscard]] static std::vector<Text> SplitAtLineBreaks(const Text& text, bool dropFinalEmpty);
  [[nodiscard]] CMergeControlFileEntry* ControlEntry() const;
  void RecomputeColours();

 private:
  friend class CFileMergeUndoManager;

  CFileMergeEditModelHost* m_pHost = nullptr;
  CFileMergeEditPlainViewState m_plainView;
  CFileMergeEditViewState* m_pView = &m_plainView;
  CFileDisplayManager m_displayManager;
  CTextFileManager* m_pMergedText = nullptr;
  bool m_bInsertMode = true;
  CFileMergeUndoManager m_undo;
  CFileEditContributionManager m_contributions;
  std::map<int32_t, CFileMergeEditControlMapEntry> m_contributionRows;
  CFileMergeEditControlCurrentContributionBlockInfo m_block;
  bool m_bReplaceAll = false;
  bool m_bModified = false;
  int32_t m_insertEndRow = 0;
  int32_t m_insertEndColumn = 0;
};
