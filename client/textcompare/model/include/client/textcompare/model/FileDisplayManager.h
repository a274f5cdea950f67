#pragma once
// CFileDisplayManager: the line model of the text comparison windows. It
// compares two texts (CFileComparisonManager) and turns the blocks into
// aligned rows, one pane each: row n of one pane stands beside row n of the
// other. It keeps the changes-only state (visible rows, the hidden blocks
// between them, the scroll-position maps), the windows' three display
// switches, the longest line and one colour manager per pane. Rows get their
// display texts, character comparison and colouring only when the display
// control prepares them (PrepareRows).
//
// The texts are borrowed and outlive the rows. The owner gives two things:
// the colour profile manager (without it no profile is loaded) and the
// client options (option 98, the tab width). Both are borrowed.
//
// Thread safety: the user-interface thread; the display control calls it
// under its own lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/engines/ComparisonGenerator.h"
#include "client/engines/ComparisonPostProcessor.h"
#include "client/engines/FileComparisonManager.h"
#include "client/textcompare/model/FileColorManager.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/textcompare/model/FileDisplayEntryManager.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

class CFileDisplayManager;

// One hidden block of the changes-only mode: rows first..last, included.
struct CFileDisplayHiddenLinesEntry {
  int32_t m_number = -1;
  CFileDisplayManager* m_manager = nullptr;
  CFileDisplayRect m_rect;
  int32_t m_firstRow = 0;
  int32_t m_lastRow = 0;
  CFileDisplayHiddenLinesEntry* m_next = nullptr;
};

class CFileDisplayManager {
 public:
  // Results of the builds.
  static constexpr int32_t kBuilt = 0;
  static constexpr int32_t kNotBuilt = 1;

  CFileDisplayManager();
  // Clear.
  virtual ~CFileDisplayManager();

  CFileDisplayManager(const CFileDisplayManager&) = delete;
  CFileDisplayManager& operator=(const CFileDisplayManager&) = delete;

  // Both borrowed; either may be null.
  void SetOwner(CFileColorProfileManager* profiles, const CApplicationOptions* options);
  // The shown file's name; it selects the colour profile.
  void SetFileName(CCoreString name) { m_fileName = std::move(name); }
  [[nodiscard]] const CCoreString& GetFileName() const { return m_fileName; }

  // Keeps both texts, loads the colour profile and compares them; the
  // comparison's status (0 compared), also kept.
  virtual int32_t Compare(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second);
  // The two-way rows of the last comparison. kNotBuilt when it did not run,
  // a text is missing, or a row could not be made (the others are built).
  virtual int32_t BuildDisplayLines();
  // A read-only copy of text shown alone, every row linked to the editable
  // line of its number. kNotBuilt when showing failed.
  virtual int32_t ShowEditableText(CTextFileManager& text);
  // Only the first pane: one unchanged row per line of text, linked to it,
  // display texts made on first use. kNotBuilt when a row cannot be made.
  virtual int32_t ShowEditableLines(CTextFileManager& text);
  // CompareAndBuild(text, text): every line an unchanged row in both panes.
  virtual int32_t ShowSingleText(CReadOnlyTextFileManager& text);
  // Compare, then BuildDisplayLines when it compared; the first failure.
  virtual int32_t CompareAndBuild(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second);
  // Empties the manager: maps, hidden blocks, colouring, rows, results and
  // texts. True when a pane had rows.
  virtual bool Clear();
  // Deletes the second pane's rows and the comparison results.
  virtual bool ClearSecondPane();
  virtual bool RemoveFirstPaneEntry(int32_t row);
  // A new row at row of the first pane, linked to the editable line, with
  // its records and display text. False without a line or when it cannot
  // be inserted.
  virtual bool InsertFirstPaneLine(EFileDisplayRowType type, CTextFileLineEntry* line, int32_t row, bool conflict,
                                   bool conflictResolved, bool conflictDone, int32_t contribution);
  // As InsertFirstPaneLine for each line, rows row, row + 1, ..., as
  // unchanged rows without conflict or contribution, renumbering once.
  bool InsertFirstPaneLines(const std::vector<CTextFileLineEntry*>& lines, int32_t row);
  // Deletes count rows of the first pane from row on, renumbering once.
  bool RemoveFirstPaneEntries(int32_t row, int32_t count);
  virtual bool RemoveSecondPaneEntry(int32_t row);
  [[nodiscard]] virtual int32_t GetSecondPaneCount() const;
  // Compares the characters of the rows and colours them in each pane
  // whose text is set; true when any colouring changed.
  virtual bool PrepareRows(int32_t firstRow, int32_t lastRow);
  virtual void ClearColouring();
  virtual void CompareCharactersInRows(int32_t firstRow, int32_t lastRow);
  // The largest length of a row with a line, over all panes.
  virtual int32_t ComputeLongestLine();
  virtual void ExtendLongestLine(int32_t length);
  // The profile matching the file name (else the default profile) applied
  // to every pane, and the tab width from option 98. False without a
  // profile manager.
  virtual bool LoadColourProfile();
  // Every pane has a row there and all are unchanged.
  [[nodiscard]] virtual bool IsUnchangedRow(int32_t row) const;
  // Every changed row with two unchanged rows above and below stays
  // visible; the rest make the hidden blocks.
  virtual void ComputeVisibleRows();
  virtual void BuildHiddenBlocks(int32_t rowCount);
  // Every flagged column's state becomes 2; false when nothing was flagged.
  virtual bool MarkChangedCharacters(CFileDisplayEntry& entry, const std::vector<uint8_t>& flags);
  // The character comparison of two changed rows with lines and records,
  // then the refinement with the side numbers; true when a side was marked.
  virtual bool CompareLineCharacters(CFileDisplayEntry& first, CFileDisplayEntry& second, int32_t firstSide,
                                     int32_t secondSide);

  [[nodiscard]] CFileDisplayEntry* GetFirstPaneEntry(int32_t row) const { return m_firstPane.GetAt(row); }
  [[nodiscard]] CFileDisplayEntry* GetSecondPaneEntry(int32_t row) const { return m_secondPane.GetAt(row); }
  [[nodiscard]] CFileDisplayEntry* GetFirstPaneHead() const { return m_firstPane.GetFirst(); }
  [[nodiscard]] CFileDisplayEntryManager& GetFirstPane() { return m_firstPane; }
  [[nodiscard]] CFileDisplayEntryManager& GetSecondPane() { return m_secondPane; }
  [[nodiscard]] CFileColorManager& GetFirstColors() { return m_firstColors; }
  [[nodiscard]] CFileColorManager& GetSecondColors() { return m_secondColors; }
  [[nodiscard]] CFileComparisonManager& GetComparison() { return m_comparison; }
  [[nodiscard]] CReadOnlyTextFileManager* GetFirstText() const { return m_firstText; }
  [[nodiscard]] CReadOnlyTextFileManager* GetSecondText() const { return m_secondText; }
  [[nodiscard]] int32_t GetComparisonStatus() const { return m_comparisonStatus; }
  [[nodiscard]] int32_t GetLongestLine() const { return m_longestLine; }

  // --- changes-only mode ---------------------------------------------------------
  [[nodiscard]] bool IsVisibleRow(int32_t row) const;
  // Makes the rows visible; true when any was not.
  bool ShowRows(int32_t firstRow, int32_t lastRow);
  // Null when the row is visible or there are no hidden blocks. Borrowed.
  [[nodiscard]] CFileDisplayHiddenLinesEntry* GetHiddenBlockOfRow(int32_t row) const;
  [[nodiscard]] CFileDisplayHiddenLinesEntry* GetFirstHiddenBlock() const;
  [[nodiscard]] int32_t GetHiddenBlockCount() const { return static_cast<int32_t>(m_hiddenBlocks.size()); }
  // Without changes-only the first pane's count; with it its visible rows
  // (the second pane's when the first is empty).
  [[nodiscard]] int32_t CountVisibleRows() const;
  // Without changes-only the row; with it the nearest visible row upward
  // (stopping at 0) or downward (stopping at the last row).
  [[nodiscard]] int32_t VisibleRowAtOrAbove(int32_t row) const;
  [[nodiscard]] int32_t VisibleRowAtOrBelow(int32_t row) const;
  // Changes-only only (false otherwise): position p is the first row with
  // p visible rows above it; a hidden block takes its first row's position.
  bool BuildPositionMaps();
  // Their argument outside changes-only or for an unknown key.
  [[nodiscard]] int32_t GetRowAtPosition(int32_t position) const;
  [[nodiscard]] int32_t GetPositionOfRow(int32_t row) const;

  // --- switches -------------------------------------------------------------------
  [[nodiscard]] bool GetShowPlaceholders() const { return m_showPlaceholders != 0; }
  void SetShowPlaceholders(bool show) { m_showPlaceholders = show ? 1 : 0; }
  [[nodiscard]] bool GetShowLineChangeDetail() const { return m_showLineChangeDetail != 0; }
  void SetShowLineChangeDetail(bool show) { m_showLineChangeDetail = show ? 1 : 0; }
  [[nodiscard]] bool GetChangesOnly() const { return m_changesOnly != 0; }
  void SetChangesOnly(bool on) { m_changesOnly = on ? 1 : 0; }

  // line lies in block's second range, both ends included.
  [[nodiscard]] static bool BlockContainsSecondLine(const CFileComparisonResultEntry& block, int32_t line);
  // The tab width the display texts are made with.
  [[nodiscard]] int32_t GetTabWidth() const { return m_firstColors.GetTabWidth(); }

 protected:
  // A numbered entry of these values.
  [[nodiscard]] std::unique_ptr<CFileDisplayEntry> NewEntry(EFileDisplayRowType type, int32_t contribution,
                                                            bool conflict, bool conflictResolved, bool conflictDone,
                                                            int32_t partnerBlock, int32_t partnerPane);
  // An entry of that type at row with line *counter of text (advanced when
  // inserted), or without a line for a counter of -1 or past the text.
  [[nodiscard]] bool AddRow(CFileDisplayEntryManager& pane, CReadOnlyTextFileManager* text, int32_t row,
                            int32_t* counter, EFileDisplayRowType type, int32_t contribution, bool conflict,
                            bool resolved, bool done, int32_t partnerBlock, int32_t partnerPane);
  // n unchanged rows from row, from the text's lines *counter on.
  [[nodiscard]] bool AppendLines(CFileDisplayEntryManager& pane, CReadOnlyTextFileManager* text, int32_t row,
                                 int32_t* counter, int32_t n);
  // The profile for the file name, or the default one; null without a
  // profile manager.
  [[nodiscard]] const CFileColorProfileEntry* ChooseProfile() const;
  // Option 98, 3 when missing or outside 1..8.
  [[nodiscard]] int32_t ReadTabWidth() const;
  // Forgets the comparison's texts and rows of both panes' state.
  void ClearTwoWay();
  [[nodiscard]] int32_t RowCount() const;

  CFileColorProfileManager* m_profiles = nullptr;
  const CApplicationOptions* m_options = nullptr;
  CReadOnlyTextFileManager* m_firstText = nullptr;
  CReadOnlyTextFileManager* m_secondText = nullptr;
  CFileComparisonManager m_comparison;
  CFileDisplayEntryManager m_firstPane;
  CFileDisplayEntryManager m_secondPane;
  CFileColorManager m_firstColors;
  CFileColorManager m_secondColors;
  CCoreString m_fileName;
  int32_t m_longestLine = 0;
  uint8_t m_showPlaceholders = 1;
  uint8_t m_showLineChangeDetail = 1;
  uint8_t m_changesOnly = 0;
  // One flag per row of the first pane.
  std::vector<uint8_t> m_visibleRows;
  std::vector<std::unique_ptr<CFileDisplayHiddenLinesEntry>> m_hiddenBlocks;
  // Per row, the index of its hidden block; -1 for a visible row.
  std::vector<int32_t> m_hiddenBlockOfRow;
  int32_t m_entrySerial = 0;
  int32_t m_comparisonStatus = 1;
  std::vector<int32_t> m_positionToRow;
  std::vector<int32_t> m_rowToPosition;
  // The character comparison's engines, reused row after row.
  CComparisonGenerator m_generator;
  CComparisonPostProcessor m_postProcessor;
  // The copy ShowEditableText shows.
  std::unique_ptr<CReadOnlyTextFileManager> m_editableCopy;
};
