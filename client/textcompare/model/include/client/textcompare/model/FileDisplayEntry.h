#pragma once
// CFileDisplayEntry: one row of one pane of a text comparison window, made
// and owned by the pane's CFileDisplayEntryManager for its
// CFileDisplayManager. A row knows its type, its source line (a read-only
// line record, or a live link to an editable line of the merge editor), its
// text as displayed (tabs expanded, CR and LF dropped, one column per code
// point), the character records of the character comparison with the
// placeholders that mark where the other line has characters this one
// lacks, and the merge and contribution marks.
//
// Display texts, character records and placeholders are made on first use,
// when the display control prepares the row, and stay until the row is
// deleted or relinked.
//
// Thread safety: the user-interface thread, under the display control's
// lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/engines/CharacterRecord.h"
#include "client/textcompare/model/FileDisplayDeleteContributionInfo.h"
#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "foundation/TextFileManager.h"

class CFileDisplayEntry;
class CFileDisplayManager;

// Row types; the same numbers in every pane.
enum class EFileDisplayRowType : int32_t {
  kUnchanged = 0,
  kAdded = 1,
  kDeleted = 2,
  kChanged = 3,
  kNoLine = 4,
};

// Panes a moved block's partner can stand in.
inline constexpr int32_t kBasePane = 0;
inline constexpr int32_t kFirstPane = 1;
inline constexpr int32_t kSecondPane = 2;

struct CFileDisplayRect {
  int32_t m_left = 0;
  int32_t m_top = 0;
  int32_t m_right = 0;
  int32_t m_bottom = 0;
};

// The source line of a row. With an editable line, number, length and text
// are read through the link every time, so rows follow the merge editor's
// edits without being rebuilt.
class CFileDisplayLineEntry {
 public:
  // No line: number -1.
  void Clear();
  // Number, length and text from a read-only line (borrowed; its manager
  // outlives the row); no link.
  void FillFromRecord(CReadOnlyTextFileLineEntry* record);
  // Number, length and text from an editable line (borrowed), kept linked.
  void LinkToEditableLine(CTextFileLineEntry* line);

  // -1 when the row has no line.
  [[nodiscard]] int32_t GetLineNumber() const;
  [[nodiscard]] bool HasLine() const { return GetLineNumber() >= 0; }
  // Bytes of the line without its line end, as its text manager keeps it.
  [[nodiscard]] int32_t GetLength() const;
  // The line decoded, without its line end; empty without a line.
  [[nodiscard]] CCoreString GetText() const;
  [[nodiscard]] CTextFileLineEntry* GetEditableLine() const { return m_editableLine; }
  // The line's bytes in its text's buffer, without its line end, when the
  // text is narrow (plain or UTF-8); false for UTF-16 or without a line.
  [[nodiscard]] bool GetNarrowBytes(const uint8_t** bytes, int32_t* length) const;

 private:
  CReadOnlyTextFileLineEntry* m_record = nullptr;
  CTextFileLineEntry* m_editableLine = nullptr;
  int32_t m_lineNumber = -1;
  int32_t m_length = 0;
};

// The record the pane's placeholder tips hand back to the pane; they
// declare it and know it only by its address.
struct PlaceholderRecord {};

// A placeholder: where characters of the other line are missing. Group 0
// stands before Column (slots 1 and 2), group 1 after it (slots 3 and 4).
struct CFileDisplayPlaceholderEntry : PlaceholderRecord {
  int32_t m_group = 0;
  int32_t m_kind = 0;
  int32_t m_column = -1;
  CFileDisplayRect m_rect;
  int32_t m_otherPosition = -1;
  int32_t m_matchedPosition = -1;
  int32_t m_contribution = 1;
};

// The row's text as displayed and the source character of each column.
class CFileDisplayEntryTextManager {
 public:
  explicit CFileDisplayEntryTextManager(CFileDisplayEntry* owner) : m_owner(owner) {}

  // Rebuilds the display text from text with this tab width: tabs become
  // tabWidth blanks (all mapping to the tab's index), CR and LF go.
  // sourceCrc identifies the line bytes it was made from.
  void Refresh(const CCoreString& text, int32_t tabWidth, uint64_t sourceCrc = 0);
  void Reset() { m_data.reset(); }
  [[nodiscard]] bool IsBuilt() const { return m_data != nullptr; }

  // Empty before Refresh.
  [[nodiscard]] const CCoreString& GetDisplayText() const;
  // The code points of the display text, one per column.
  [[nodiscard]] const std::vector<uint32_t>& GetColumns() const;
  [[nodiscard]] int32_t GetColumnCount() const { return static_cast<int32_t>(GetColumns().size()); }
  // The source code-point index shown at column; the column itself outside
  // the map.
  [[nodiscard]] int32_t GetCharacterIndex(int32_t column) const;
  // The first column of the character shown at column.
  [[nodiscard]] int32_t GetCharacterStartColumn(int32_t column) const;
  [[nodiscard]] const std::vector<int32_t>& GetColumnMap() const;
  [[nodiscard]] uint64_t GetSourceCrc() const { return m_data != nullptr ? m_data->sourceCrc : 0; }
  [[nodiscard]] CFileDisplayEntry* GetOwner() const { return m_owner; }

 private:
  struct Data {
    CCoreString displayText;
    std::vector<uint32_t> columns;
    std::vector<int32_t> columnMap;
    uint64_t sourceCrc = 0;
  };

  CFileDisplayEntry* m_owner;
  std::unique_ptr<Data> m_data;
};

class CFileDisplayEntry {
 public:
  // Type kUnchanged, row 0, no line, no characters, partner pane 1, partner
  // block and contribution -1, every flag clear.
  explicit CFileDisplayEntry(CFileDisplayManager* manager = nullptr);
  virtual ~CFileDisplayEntry();

  CFileDisplayEntry(const CFileDisplayEntry&) = delete;
  CFileDisplayEntry& operator=(const CFileDisplayEntry&) = delete;

  // The display text; empty when the row has no line or an empty one. A
  // row linked to an editable line follows its edits.
  [[nodiscard]] const CCoreString& GetText();
  // The display text's code points, one per column.
  [[nodiscard]] const std::vector<uint32_t>& GetColumns();
  // PaintedLength when not 0, else the display text's column count.
  [[nodiscard]] int32_t GetDisplayWidth();
  // The character records, made with their initial values (and the display
  // text refreshed) on first use; null without a line or for an empty one.
  [[nodiscard]] CharacterRecord* GetCharacterInfo();
  // Frees the records and makes one per display column; with initialise
  // each gets its initial values. False when the display text is empty.
  bool BuildCharacterInfo(bool initialise);
  [[nodiscard]] int32_t GetCharacterCount() const { return m_characterCount; }
  // The record at column; null outside.
  [[nodiscard]] const CharacterRecord* GetCharacter(int32_t column) const;
  // The record's state is 3 (no difference); false outside the records.
  [[nodiscard]] bool IsCharacterUnchanged(int32_t column) const;
  // Slot (0..3) of the record at column: present, kind; 0 outside.
  [[nodiscard]] int32_t GetSlotPresent(int32_t column, int32_t slot) const;
  [[nodiscard]] int32_t GetSlotKind(int32_t column, int32_t slot) const;

  // Links the row to an editable line: painted length 0, records and
  // display text rebuilt.
  void LinkToEditableLine(CTextFileLineEntry* line);
  // The same, the display text and records left to their first use.
  void AttachEditableLine(CTextFileLineEntry* line);
  // Rebuilds the display text from the line with the manager's tab width.
  void RefreshText();
  // Drops display text, records and placeholders (the line changed).
  void DropDerived();
  // Builds the display text on first use, and again when an editable line
  // changed since (with records and placeholders dropped).
  void EnsureText();

  // One placeholder per occupied slot of every record; true when any.
  bool RebuildPlaceholders();
  [[nodiscard]] const std::vector<CFileDisplayPlaceholderEntry>& GetPlaceholders() const { return m_placeholders; }
  [[nodiscard]] std::vector<CFileDisplayPlaceholderEntry>& GetPlaceholders() { return m_placeholders; }
  // The first (or, without first, the last) placeholder of that column and
  // group; null when none.
  [[nodiscard]] CFileDisplayPlaceholderEntry* FindPlaceholder(int32_t column, int32_t group, bool first);
  // Adds width to *x for each of slots 1-2 (Before) or 3-4 (After)
  // occupied at column, when placeholders are shown; true when it added.
  bool PlaceholderWidthBefore(int32_t column, int32_t* x, int32_t width) const;
  bool PlaceholderWidthAfter(int32_t column, int32_t* x, int32_t width) const;
  // The first column of first..last with a slot occupied; -1 when none or
  // placeholders are not shown.
  [[nodiscard]] int32_t FindPlaceholderColumn(int32_t firstColumn, int32_t lastColumn) const;
  // The manager shows both placeholders and line change detail.
  [[nodiscard]] bool ArePlaceholdersShown() const;

  [[nodiscard]] int32_t GetSerialNumber() const { return m_serialNumber; }
  void SetSerialNumber(int32_t serial) { m_serialNumber = serial; }
  [[nodiscard]] EFileDisplayRowType GetType() const { return m_type; }
  void SetType(EFileDisplayRowType type) { m_type = type; }
  [[nodiscard]] CFileDisplayLineEntry& GetLine() { return m_line; }
  [[nodiscard]] const CFileDisplayLineEntry& GetLine() const { return m_line; }
  [[nodiscard]] bool HasLine() const { return m_line.HasLine(); }
  [[nodiscard]] int32_t GetLineNumber() const { return m_line.GetLineNumber(); }
  [[nodiscard]] int32_t GetRow() const { return m_row; }
  void SetRow(int32_t row) { m_row = row; }
  [[nodiscard]] CFileDisplayManager* GetManager() const { return m_manager; }
  [[nodiscard]] CFileDisplayEntryTextManager& GetTextManager() { return m_textManager; }
  [[nodiscard]] CFileDisplayRect& GetRect() { return m_rect; }
  [[nodiscard]] int32_t GetTextLeft() const { return m_textLeft; }
  [[nodiscard]] int32_t GetTextTop() const { return m_textTop; }
  void SetTextPosition(int32_t left, int32_t top) {
    m_textLeft = left;
    m_textTop = top;
  }
  [[nodiscard]] int32_t GetPaintedLength() const { return m_paintedLength; }
  void SetPaintedLength(int32_t length) { m_paintedLength = length; }
  [[nodiscard]] bool GetCharactersCompared() const { return m_charactersCompared != 0; }
  void SetCharactersCompared(bool compared) { m_charactersCompared = compared ? 1 : 0; }
  [[nodiscard]] bool GetConflict() const { return m_conflict != 0; }
  [[nodiscard]] bool GetConflictResolved() const { return m_conflictResolved != 0; }
  [[nodiscard]] bool GetConflictDone() const { return m_conflictDone != 0; }
  void SetConflict(bool conflict, bool resolved, bool done) {
    m_conflict = conflict ? 1 : 0;
    m_conflictResolved = resolved ? 1 : 0;
    m_conflictDone = done ? 1 : 0;
  }
  [[nodiscard]] bool GetUnsavedEdit() const { return m_unsavedEdit != 0; }
  void SetUnsavedEdit(bool edit) { m_unsavedEdit = edit ? 1 : 0; }
  [[nodiscard]] bool GetEdited() const { return m_edited != 0; }
  void SetEdited(bool edited) { m_edited = edited ? 1 : 0; }
  [[nodiscard]] int32_t GetPartnerPane() const { return m_partnerPane; }
  [[nodiscard]] int32_t GetPartnerBlock() const { return m_partnerBlock; }
  void SetPartner(int32_t block, int32_t pane) {
    m_partnerBlock = block;
    m_partnerPane = pane;
  }
  [[nodiscard]] int32_t GetContribution() const { return m_contribution; }
  void SetContribution(int32_t contribution) { m_contribution = contribution; }
  [[nodiscard]] CFileDisplayDeleteContributionInfo& GetDeleteContributions() { return m_deleteContributions; }
  [[nodiscard]] CFileDisplayEntry* GetNext() const { return m_next; }

 private:
  friend class CFileDisplayEntryManager;

  int32_t m_serialNumber = -1;
  EFileDisplayRowType m_type = EFileDisplayRowType::kUnchanged;
  CFileDisplayLineEntry m_line;
  int32_t m_row = 0;
  CFileDisplayManager* m_manager;
  std::unique_ptr<CharacterRecord[]> m_characters;
  int32_t m_characterCount = 0;
  CFileDisplayRect m_rect;
  int32_t m_textLeft = 0;
  int32_t m_textTop = 0;
  int32_t m_paintedLength = 0;
  uint8_t m_charactersCompared = 0;
  uint8_t m_conflict = 0;
  uint8_t m_conflictResolved = 0;
  uint8_t m_conflictDone = 0;
  uint8_t m_unsavedEdit = 0;
  uint8_t m_edited = 0;
  int32_t m_partnerPane = kFirstPane;
  int32_t m_partnerBlock = -1;
  int32_t m_contribution = -1;
  CFileDisplayDeleteContributionInfo m_deleteContributions;
  CFileDisplayEntryTextManager m_textManager;
  std::vector<CFileDisplayPlaceholderEntry> m_placeholders;
  CFileDisplayEntry* m_next = nullptr;
};
