/*
 * Edits the merged text and keeps three things in step: the lines of the text, the display rows,
 * and the contribution records the rows belong to. Key handlers open an undo entry and call the
 * editing methods, which record an operation, change lines and rows, and adjust m_block, a working
 * copy of one contribution. CommitBlock writes that copy back to the record and its rows. Editing
 * needs the merged text, the host and the view to be set. Positions from the view are columns, and
 * are turned into character indexes before a line is touched.
 */
#include "client/textcompare/model/FileMergeEditModel.h"

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "client/engines/CodePoints.h"
#include "client/textcompare/model/MergeContributionFlags.h"
#include "foundation/CoreStringUtf8.h"

namespace {

using Flags = CMergeContributionFlags;
using Op = CFileMergeUndoManagerOperation;
using Text = CFileMergeEditModel::Text;

constexpr int32_t kDeletedKind = 1;

// ASCII letters are folded by arithmetic, 'A' (65) to 'a' (97). Values from 0x110000 up lie past
// the last Unicode code point and are returned as they are; the rest goes through towlower and so
// depends on the locale.
uint32_t Fold(uint32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0x110000) return c;
  return static_cast<uint32_t>(std::towlower(static_cast<wint_t>(c)));
}

// An empty pattern is reported as not found, since it would match at each position and a replacing
// loop would not move on. The bound adds to i instead of subtracting from the size, so it cannot
// wrap below zero.
size_t FindIn(const Text& text, const Text& pattern, size_t from, bool ignoreCase) {
  if (pattern.empty() || text.size() < pattern.size()) return Text::npos;
  if (!ignoreCase) return text.find(pattern, from);
  for (size_t i = from; i + pattern.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && Fold(text[i + k]) == Fold(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return Text::npos;
}

bool IsLineBreak(uint32_t c) { return c == '\r' || c == '\n'; }

}  // namespace

// --- plain view state ------------------------------------------------------------------

void CFileMergeEditPlainViewState::GetCaret(int32_t* row, int32_t* column) const {
  *row = m_caretRow;
  *column = m_caretColumn;
}

// Negative values become 0, but there is no upper limit: the caret may stand to the right of a
// line's text, and inserting there pads the line with blanks.
void CFileMergeEditPlainViewState::SetCaret(int32_t row, int32_t column) {
  m_caretRow = row < 0 ? 0 : row;
  m_caretColumn = column < 0 ? 0 : column;
}

// Without a selection the output values are left untouched, so callers have to test the result
// before using them.
bool CFileMergeEditPlainViewState::GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow,
                                                int32_t* endColumn) const {
  if (!m_hasSelection) return false;
  *startRow = m_selection[0];
  *startColumn = m_selection[1];
  *endRow = m_selection[2];
  *endColumn = m_selection[3];
  return true;
}

// The positions are stored as given. Readers take the first pair as the start, and the end column
// as the last selected one, not the one after it.
void CFileMergeEditPlainViewState::SetSelection(int32_t startRow, int32_t startColumn, int32_t endRow,
                                                int32_t endColumn) {
  m_selection[0] = startRow;
  m_selection[1] = startColumn;
  m_selection[2] = endRow;
  m_selection[3] = endColumn;
  m_hasSelection = true;
}

// Empty text is refused and leaves the previous clipboard content in place.
bool CFileMergeEditPlainViewState::CopyToClipboard(const CCoreString& text) {
  if (text.IsEmpty()) return false;
  m_clipboard = text;
  return true;
}

// --- model --------------------------------------------------------------------------------

CFileMergeEditModel::CFileMergeEditModel() : m_undo(this), m_contributions(this) {
  m_displayManager.SetShowPlaceholders(false);
  m_displayManager.SetShowLineChangeDetail(false);
}

// Undo entries are dropped while the other members of the model still exist.
CFileMergeEditModel::~CFileMergeEditModel() { m_undo.Clear(); }

// The row map holds plain pointers to display rows, so it is emptied before the display manager is
// cleared. The merged text, the host and the view stay attached.
void CFileMergeEditModel::ResetState() {
  m_undo.Clear();
  m_contributionRows.clear();
  m_block.Clear();
  (void)m_displayManager.Clear();
  m_bInsertMode = true;
  m_nLastGoToLine = -1;
  m_bModified = false;
}

CMergeControlFileEntry* CFileMergeEditModel::ControlEntry() const {
  return m_pHost != nullptr ? m_pHost->FindControlFileEntry() : nullptr;
}

// The merged text must be set first. The previous map, block and undo entries go before new rows
// are built, so a load that fails later does not bring them back.
bool CFileMergeEditModel::Load(const CCoreString& fileName) {
  if (m_pMergedText == nullptr) return false;
  m_contributionRows.clear();
  m_block.Clear();
  m_undo.Clear();
  m_displayManager.SetFileName(fileName);
  // An empty text gets one empty line, which gives the caret a row to stand on. It does not count
  // as an edit, as m_bModified is reset below.
  if (m_pMergedText->GetLineCount() == 0 && !m_pMergedText->InsertLine(0, "", 0)) return false;
  if (m_displayManager.ShowEditableLines(*m_pMergedText) != CFileDisplayManager::kBuilt) return false;
  m_displayManager.SetShowPlaceholders(false);
  m_displayManager.SetShowLineChangeDetail(false);
  ApplyContributionsToRows();
  m_pView->SetCaret(0, 0);
  m_bModified = false;
  return true;
}

// Records that are not present in the text get a map entry but no rows. For the others the merged
// range is inclusive at both ends, and a start of -1 ends the loop at once.
void CFileMergeEditModel::ApplyContributionsToRows() {
  m_contributionRows.clear();
  const int32_t rows = GetRowCount();
  for (CMergeControlEntryFileContribution* record = m_contributions.GetFirstContribution(); record != nullptr;
       record = m_contributions.GetNextContribution()) {
    m_contributionRows[record->m_number].m_record = record;
    if (!Flags::IsPresent(*record)) continue;
    for (int32_t r = record->m_mergedFirst; r <= record->m_mergedLast && r >= 0; ++r) {
      CFileDisplayEntry* row = GetRow(r);
      const bool deletion = record->m_blockKind == kDeletedKind;
      if (row == nullptr) {
        // A deletion at the end of the text may point past the last row, and is then attached to
        // the last one. With 10 rows and a deletion at row 10, GetRow(10) is null, so row 9 gets
        // it, marked as lying at the end.
        if (!deletion || rows == 0) continue;
        row = GetRow(rows - 1);
      }
      AssignRow(*record, *row, deletion && r >= rows - 1);
    }
  }
  m_contributions.EndContributionIteration();
}

// A row has one owning contribution, and further ones are carried as marks. A change or insertion
// takes a row away from a deletion: if deletion 3 owns the row and change 7 arrives, 7 becomes the
// owner and 3 a mark. In the other cases the owner stays and the newcomer is marked. A
// contribution already on the row is ignored, so a repeated call changes nothing.
void CFileMergeEditModel::AssignRow(CMergeControlEntryFileContribution& record, CFileDisplayEntry& row, bool atEnd) {
  const int32_t id = record.m_number;
  const int32_t own = row.GetContribution();
  CFileDisplayDeleteContributionInfo& marks = row.GetDeleteContributions();
  if (own == id || marks.Contains(id)) return;
  if (own != -1) {
    const CMergeControlEntryFileContribution* owner = m_contributions.GetContribution(own);
    const bool ownerIsDeletion = owner != nullptr && owner->m_blockKind == kDeletedKind;
    if (!ownerIsDeletion) {
      marks.Add(id, atEnd ? 1 : 0);
    } else if (record.m_blockKind != kDeletedKind) {
      row.SetContribution(id);
      marks.Add(own, atEnd ? 1 : 0);
    } else {
      marks.Add(id, atEnd ? 1 : 0);
      marks.MergeWithRow(row);
    }
    RegisterRow(row);
    return;
  }
  row.SetContribution(id);
  row.SetConflict(Flags::IsInConflict(record), Flags::IsResolved(record),
                  record.m_conflictFlag == 1 && record.m_side != 2);
  RegisterRow(row);
}

// Enters the row under its owner and both of its marks, with -1 standing for an empty place. Rows
// are keyed by serial number, so registering a row again just overwrites the same item.
void CFileMergeEditModel::RegisterRow(CFileDisplayEntry& row) {
  const CFileDisplayDeleteContributionInfo& marks = row.GetDeleteContributions();
  for (const int32_t id : {row.GetContribution(), marks.GetFirst().m_contribution, marks.GetSecond().m_contribution}) {
    if (id == -1) continue;
    CFileMergeEditControlMapEntry& entry = m_contributionRows[id];
    if (entry.m_record == nullptr) entry.m_record = m_contributions.GetContribution(id);
    entry.m_rows[row.GetSerialNumber()] = &row;
  }
}

// Must run while the row still exists and still carries its old owner and marks, because these
// tell which map entries to clean. With clearEmptied false the row is taken out of the map and the
// records keep their flags.
void CFileMergeEditModel::UnregisterRow(CFileDisplayEntry& row, bool clearEmptied) {
  const CFileDisplayDeleteContributionInfo& marks = row.GetDeleteContributions();
  const int32_t own = row.GetContribution();
  for (const int32_t id : {own, marks.GetFirst().m_contribution, marks.GetSecond().m_contribution}) {
    if (id == -1) continue;
    const auto found = m_contributionRows.find(id);
    if (found == m_contributionRows.end()) continue;
    if (found->second.m_rows.erase(row.GetSerialNumber()) == 0) continue;
    // A contribution that loses its last own line is no longer in the text.
    if (!clearEmptied || id != own || !found->second.m_rows.empty()) continue;
    if (CMergeControlEntryFileContribution* record = found->second.m_record) {
      Flags::SetPresent(*record, false);
      Flags::SetSourceIncluded(*record, false);
      Flags::SetTargetIncluded(*record, false);
    }
    // m_block holds its own copy of these flags. Without this step a later CommitBlock would write
    // the old ones back to the record.
    if (m_block.m_nContribution == id) {
      m_block.SetPresent(false);
      m_block.SetSourceIncluded(false);
      m_block.SetTargetIncluded(false);
    }
  }
}

// Takes contributions off the display rows and out of the map. The records in the control entry
// are not changed.
void CFileMergeEditModel::DetachContributions() {
  m_contributionRows.clear();
  m_block.Clear();
  for (CFileDisplayEntry* row = m_displayManager.GetFirstPaneHead(); row != nullptr; row = row->GetNext()) {
    row->SetContribution(-1);
    row->GetDeleteContributions().Clear();
    row->SetConflict(false, false, false);
  }
}

int32_t CFileMergeEditModel::GetRowCount() const {
  return const_cast<CFileDisplayManager&>(m_displayManager).GetFirstPane().GetCount();
}

CFileDisplayEntry* CFileMergeEditModel::GetRow(int32_t row) const { return m_displayManager.GetFirstPaneEntry(row); }

// A missing line and an empty line both give empty text, so callers that need the difference test
// GetRow first. Text holds one code point per element, which lets an index count characters.
Text CFileMergeEditModel::GetLineText(int32_t row) const {
  if (m_pMergedText == nullptr) return Text();
  CTextFileLineEntry* line = m_pMergedText->LookupLine(row);
  if (line == nullptr) return Text();
  std::vector<uint32_t> points;
  DecodeCodePoints(line->GetText(), &points);
  return Text(points.begin(), points.end());
}

std::vector<std::string> CFileMergeEditModel::GetLinesUtf8() const {
  std::vector<std::string> lines;
  const int32_t count = m_pMergedText != nullptr ? m_pMergedText->GetLineCount() : 0;
  for (int32_t i = 0; i < count; ++i) lines.push_back(ToUtf8(GetLineText(i)));
  return lines;
}

// A width of 0 would give a tab no columns, and ColumnToIndex could then not return the tab's
// position. Hence the fallback to 3.
int32_t CFileMergeEditModel::GetTabWidth() const {
  const int32_t width = m_displayManager.GetTabWidth();
  return width > 0 ? width : 3;
}

// A tab has a fixed width and does not run to a tab stop. An index past the end counts one column
// per missing character: with width 3 and a line of a tab and "ab", index 2 is column 3 + 1 = 4
// and index 5 is column 7.
int32_t CFileMergeEditModel::IndexToColumn(const Text& line, int32_t index) const {
  const int32_t tab = GetTabWidth();
  int32_t column = 0;
  const auto n = static_cast<int32_t>(line.size());
  for (int32_t i = 0; i < index; ++i) column += (i < n && line[static_cast<size_t>(i)] == '\t') ? tab : 1;
  return column;
}

// Reverses IndexToColumn, and a column inside a tab gives the tab itself. With width 3 and a line
// of a tab and "ab", column 2 gives index 0 and column 4 gives index 2. The text ends at column 5,
// so column 7 gives 3 + (7 - 5) = 5, past the last character.
int32_t CFileMergeEditModel::ColumnToIndex(const Text& line, int32_t column) const {
  const int32_t tab = GetTabWidth();
  int32_t at = 0;
  const auto n = static_cast<int32_t>(line.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t width = line[static_cast<size_t>(i)] == '\t' ? tab : 1;
    if (column < at + width) return i;
    at += width;
  }
  return n + std::max(0, column - at);
}

int32_t CFileMergeEditModel::EndColumn(int32_t row) const {
  const Text text = GetLineText(row);
  return IndexToColumn(text, static_cast<int32_t>(text.size()));
}

// Values from kInvalidByteBase up stand for bytes that could not be decoded and are written back
// as those bytes. That test has to come first, or they would fall into the four-byte case. U+20AC
// takes the three-byte case and becomes E2 82 AC.
std::string CFileMergeEditModel::ToUtf8(const Text& text) {
  std::string out;
  for (const uint32_t c : text) {
    if (c >= kInvalidByteBase) {
      out.push_back(static_cast<char>(c - kInvalidByteBase));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Text CFileMergeEditModel::FromUtf8(const std::string& text) {
  std::vector<uint32_t> points;
  DecodeCodePoints(CoreStringFromUtf8(text), &points);
  return Text(points.begin(), points.end());
}

// Produces the bytes a line has in the file's own encoding. Unicode files other than UTF-8 go
// through UTF-16 units; the rest goes through UTF-8, and ToFileEncoding does the last step in both
// cases.
std::string CFileMergeEditModel::EncodeLine(const Text& text) const {
  if (m_pMergedText == nullptr) return std::string();
  const bool wide = m_pMergedText->GetFamily() == TextFamily::kUnicode && m_pMergedText->GetKind() != TextKind::kUtf8;
  CCoreString string;
  if (wide) {
    std::u16string units;
    for (const uint32_t c : text) {
      // Code points beyond 16 bits become a surrogate pair. For U+1F600 the rest after subtracting
      // 0x10000 is 0xF600: the upper bits 0x3D give D83D and the lower ten bits 0x200 give DE00.
      if (c >= 0x10000 && c < 0x110000) {
        units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(c < 0x110000 ? c : c - kInvalidByteBase));
      }
    }
    (void)string.AssignWide(units.c_str());
  } else {
    string = CoreStringFromUtf8(ToUtf8(text));
  }
  return m_pMergedText->ToFileEncoding(string);
}

// Sends the text through the file's encoding and back, so the result holds the characters as the
// file will store them. Text recorded for undo then has the same length as the text read back from
// the lines.
Text CFileMergeEditModel::ToFileText(const CCoreString& text) const {
  if (m_pMergedText == nullptr) return Text();
  const std::string bytes = m_pMergedText->ToFileEncoding(text);
  std::vector<uint32_t> points;
  DecodeCodePoints(m_pMergedText->DecodeLine(bytes.data(), static_cast<int32_t>(bytes.size())), &points);
  return Text(points.begin(), points.end());
}

// A tab is accepted for files of both kinds. Files that are not Unicode take codes 32 to 126
// alone; Unicode files take more, but no control characters, surrogates, line or paragraph
// separators, or values past the last code point. U+20AC can therefore be typed into a Unicode
// file and not into others.
bool CFileMergeEditModel::IsTypable(uint32_t character) const {
  if (character == '\t') return true;
  const bool unicode = m_pMergedText != nullptr && m_pMergedText->GetFamily() == TextFamily::kUnicode;
  if (!unicode) return character >= 32 && character <= 126;
  if (character < 32 || (character >= 0x7F && character <= 0x9F)) return false;
  if (character >= 0xD800 && character <= 0xDFFF) return false;
  if (character == 0x2028 || character == 0x2029) return false;
  return character < 0x110000;
}

void CFileMergeEditModel::RecomputeColours() { m_displayManager.GetFirstColors().InvalidateFromRow(0); }

// --- text lines ------------------------------------------------------------------------

bool CFileMergeEditModel::StoreLine(int32_t row, const Text& text) {
  if (m_pMergedText == nullptr) return false;
  const std::string bytes = EncodeLine(text);
  if (!m_pMergedText->SetLine(row, bytes.data(), static_cast<int32_t>(bytes.size()))) return false;
  // Colours are dropped from this row to the end, not for this row alone.
  m_displayManager.GetFirstColors().InvalidateFromRow(row);
  m_bModified = true;
  return true;
}

// Adds the row's edited flags to what StoreLine does, without recording an undo operation or
// touching the block.
bool CFileMergeEditModel::SetLineText(int32_t row, const Text& text) {
  CFileDisplayEntry* entry = GetRow(row);
  if (entry == nullptr || !StoreLine(row, text)) return false;
  entry->SetUnsavedEdit(true);
  entry->SetEdited(true);
  return true;
}

// Keeps the block's merged range right after a line was inserted at row. For a block at 4 to 6, an
// insert at 5 gives 4 to 7, one at 2 gives 2 to 7, and one at 9 gives 4 to 9. An empty range
// becomes the new row, and a deletion that is not in conflict does not grow.
void CFileMergeEditModel::ExtendBlockForInsert(int32_t row) {
  CFileMergeEditControlCurrentContributionBlockInfo& b = m_block;
  if (b.m_nContribution == -1) return;
  if (b.m_nKind == kDeletedKind && b.m_bInConflict == 0) return;
  if (b.m_nMergedFirst < 0) {
    b.SetMergedRange(row, row);
  } else if (row < b.m_nMergedFirst) {
    b.SetMergedRange(row, b.m_nMergedLast + 1);
  } else {
    b.SetMergedRange(b.m_nMergedFirst, std::max(row, b.m_nMergedLast + 1));
  }
}

// The counterpart for one removed line. A block at 4 to 6 becomes 3 to 5 when row 2 goes and 4 to
// 5 when row 5 goes; a row below the block changes nothing. When the last line goes, the end falls
// below the start and the range becomes -1 to -1.
void CFileMergeEditModel::ShrinkBlockForDelete(int32_t row) {
  CFileMergeEditControlCurrentContributionBlockInfo& b = m_block;
  if (b.m_nContribution == -1 || b.m_nMergedFirst < 0) return;
  if (row < b.m_nMergedFirst) {
    b.SetMergedRange(b.m_nMergedFirst - 1, b.m_nMergedLast - 1);
  } else if (row <= b.m_nMergedLast) {
    b.SetMergedRange(b.m_nMergedFirst, b.m_nMergedLast - 1);
  }
  if (b.m_nMergedLast < b.m_nMergedFirst) b.SetMergedRange(-1, -1);
}

bool CFileMergeEditModel::InsertLine(int32_t row, const Text& text) { return InsertLinesAt(row, {text}); }

// A row equal to the line count appends at the end. If the text refuses a line part-way, the lines
// already inserted stay and get their rows, and false is returned.
bool CFileMergeEditModel::InsertLinesAt(int32_t row, const std::vector<Text>& lines) {
  if (m_pMergedText == nullptr || row < 0 || row > m_pMergedText->GetLineCount()) return false;
  if (lines.empty()) return true;
  const bool batch = lines.size() > 1;
  // With several lines the index is suspended during the inserts. It must be resumed before
  // LookupLine is called below.
  if (batch) m_pMergedText->SuspendLineIndex();
  int32_t inserted = 0;
  for (const Text& text : lines) {
    const std::string bytes = EncodeLine(text);
    if (!m_pMergedText->InsertLine(row + inserted, bytes.data(), static_cast<int32_t>(bytes.size()))) break;
    ++inserted;
  }
  if (batch) m_pMergedText->ResumeLineIndex();
  if (inserted == 0) return false;
  m_bModified = true;
  std::vector<CTextFileLineEntry*> entries;
  entries.reserve(static_cast<size_t>(inserted));
  for (int32_t i = 0; i < inserted; ++i) entries.push_back(m_pMergedText->LookupLine(row + i));
  if (!m_displayManager.InsertFirstPaneLines(entries, row)) return false;
  // The selected block grows with each new row, so the caller chooses the block before inserting
  // and commits it afterwards. The commit is what gives the new rows their contribution.
  for (int32_t i = 0; i < inserted; ++i) {
    ExtendBlockForInsert(row + i);
    CFileDisplayEntry* entry = GetRow(row + i);
    entry->SetUnsavedEdit(true);
    entry->SetEdited(true);
  }
  return inserted == static_cast<int32_t>(lines.size());
}

bool CFileMergeEditModel::DeleteLine(int32_t row) { return DeleteRows(row, 1); }

// A count reaching past the end is cut down to the rows there are. The text loop deletes at the
// same row each time because the following lines move up.
bool CFileMergeEditModel::DeleteRows(int32_t row, int32_t count) {
  if (m_pMergedText == nullptr || count < 1 || GetRow(row) == nullptr) return false;
  count = std::min(count, GetRowCount() - row);
  const bool batch = count > 1;
  if (batch) m_pMergedText->SuspendLineIndex();
  int32_t deleted = 0;
  for (; deleted < count; ++deleted) {
    if (!m_pMergedText->DeleteLine(row)) break;
  }
  if (batch) m_pMergedText->ResumeLineIndex();
  if (deleted == 0) return false;
  m_bModified = true;
  // The block is shrunk at the same row for each line, as if the lines went one by one. The
  // display rows are still in place, so they are reached at row + i, and they have to leave the
  // map before RemoveFirstPaneEntries takes them away.
  for (int32_t i = 0; i < deleted; ++i) {
    ShrinkBlockForDelete(row);
    UnregisterRow(*GetRow(row + i), true);
  }
  return m_displayManager.RemoveFirstPaneEntries(row, deleted) && deleted == count;
}

// --- blocks ------------------------------------------------------------------------------

void CFileMergeEditModel::SelectBlock(int32_t contribution) {
  // Replaces the working copy, so changes to the former block that were not committed are lost. An
  // unknown number or -1 leaves the block empty.
  m_block.Clear();
  if (contribution == -1) return;
  CMergeControlEntryFileContribution* record = m_contributions.GetContribution(contribution);
  if (record == nullptr) return;
  CFileMergeEditControlCurrentContributionBlockInfo& b = m_block;
  b.m_nContribution = contribution;
  b.m_bPresent = Flags::IsPresent(*record) ? 1 : 0;
  b.m_bSourceIncluded = Flags::IsSourceIncluded(*record) ? 1 : 0;
  b.m_bTargetIncluded = Flags::IsTargetIncluded(*record) ? 1 : 0;
  b.m_bInConflict = Flags::IsInConflict(*record) ? 1 : 0;
  b.m_bResolved = Flags::IsResolved(*record) ? 1 : 0;
  b.m_bEdited = Flags::IsEdited(*record) ? 1 : 0;
  b.m_nBaseFirst = record->m_baseStart;
  b.m_nBaseLast = record->m_baseEnd;
  b.m_nSideFirst = record->m_descendantStart;
  b.m_nSideLast = record->m_descendantStartAgain;
  b.m_nKind = record->m_blockKind;
  // The merged range is taken from where the rows stand now and not from the record, whose numbers
  // fall behind when lines above are inserted or removed. Rows that carry the contribution as a
  // mark are counted too.
  const auto found = m_contributionRows.find(contribution);
  if (found != m_contributionRows.end()) {
    for (const auto& [serial, row] : found->second.m_rows) {
      const int32_t r = row->GetRow();
      if (b.m_nMergedFirst < 0 || r < b.m_nMergedFirst) b.m_nMergedFirst = r;
      if (r > b.m_nMergedLast) b.m_nMergedLast = r;
    }
  }
}

void CFileMergeEditModel::SelectBlockOfRow(int32_t row) {
  m_block.Clear();
  const CFileDisplayEntry* entry = GetRow(row);
  if (entry != nullptr) SelectBlock(entry->GetContribution());
}

// Does nothing unless the block has changed, and clears the change flag at the end. A second call
// straight after the first is therefore without effect, which callers rely on when MarkRowsEdited
// has already committed.
bool CFileMergeEditModel::CommitBlock() {
  CFileMergeEditControlCurrentContributionBlockInfo& b = m_block;
  if (b.m_nContribution == -1 || b.m_bChanged == 0) return false;
  CMergeControlEntryFileContribution* record = m_contributions.GetContribution(b.m_nContribution);
  if (record == nullptr) return false;
  const int32_t id = b.m_nContribution;
  Flags::SetEdited(*record, b.m_bEdited != 0);
  Flags::SetPresent(*record, b.m_bPresent != 0);
  Flags::SetSourceIncluded(*record, b.m_bSourceIncluded != 0);
  Flags::SetTargetIncluded(*record, b.m_bTargetIncluded != 0);
  record->m_baseStart = b.m_nBaseFirst;
  record->m_baseEnd = b.m_nBaseLast;
  record->m_descendantStart = b.m_nSideFirst;
  record->m_descendantStartAgain = b.m_nSideLast;
  record->m_mergedFirst = b.m_nMergedFirst;
  record->m_mergedLast = b.m_nMergedLast;
  Flags::SetResolved(*record, b.m_bResolved != 0);
  // The resolved state is kept in the conflict entry as well, and CountUnresolvedConflicts reads
  // it there.
  if (CMergeControlFileEntry* entry = ControlEntry()) {
    if (CMergeControlEntryFileConflict* conflict = entry->GetConflict(id)) conflict->m_resolved = b.m_bResolved;
  }
  CFileMergeEditControlMapEntry& rows = m_contributionRows[id];
  rows.m_record = record;
  // Rows that only carry the contribution as a mark keep it; its own rows
  // are given again from the block's range.
  for (auto it = rows.m_rows.begin(); it != rows.m_rows.end();) {
    if (it->second->GetContribution() == id) {
      it->second->SetContribution(-1);
      it = rows.m_rows.erase(it);
    } else {
      ++it;
    }
  }
  // Rows without an owner in the range become the block's own, and rows owned by others keep their
  // owner and get a mark. With contribution 7 at rows 4 to 6 and row 5 owned by 9, rows 4 and 6
  // get 7, and row 5 stays with 9 and carries 7 as a mark.
  if (b.m_bPresent != 0 && b.m_nMergedFirst >= 0) {
    for (int32_t r = b.m_nMergedFirst; r <= b.m_nMergedLast; ++r) {
      CFileDisplayEntry* row = GetRow(r);
      if (row == nullptr) continue;
      const int32_t own = row->GetContribution();
      if (own == -1 || own == id) {
        row->SetContribution(id);
      } else if (!row->GetDeleteContributions().Contains(id)) {
        row->GetDeleteContributions().Add(id, 0);
      }
      RegisterRow(*row);
    }
  }
  for (auto& [serial, row] : rows.m_rows) {
    if (row->GetContribution() == id) {
      row->SetConflict(Flags::IsInConflict(*record), b.m_bResolved != 0, row->GetConflictDone());
    }
  }
  b.m_bChanged = 0;
  RecomputeColours();
  if (m_pHost != nullptr) m_pHost->RefreshUnresolvedCount();
  return true;
}

// Marks the contributions of the rows as edited, and an edit also counts as resolving a conflict.
// It ends with the block of the first row selected, which is the one that following inserts and
// deletes adjust.
void CFileMergeEditModel::MarkRowsEdited(int32_t first, int32_t last, bool setModified) {
  // Starts at -2 because -1 is a real value, a row without a contribution. Neighbouring rows of
  // the same contribution are then committed once: owners 7, 7, -1, 8 lead to commits for 7 and 8.
  int32_t previous = -2;
  for (int32_t r = first; r <= last; ++r) {
    CFileDisplayEntry* row = GetRow(r);
    if (row == nullptr) continue;
    if (setModified) {
      row->SetUnsavedEdit(true);
      row->SetEdited(true);
    }
    if (row->GetContribution() == previous) continue;
    previous = row->GetContribution();
    SelectBlockOfRow(r);
    if (m_block.m_nContribution != -1) {
      m_block.SetEdited(true);
      m_block.SetResolved(true);
      (void)CommitBlock();
    }
  }
  SelectBlockOfRow(first);
}

// The entries and their records are kept while their row lists are filled again from the display.
// The ranges in the records are computed last, since they depend on those lists.
void CFileMergeEditModel::RebuildRowMap() {
  for (auto& [id, entry] : m_contributionRows) entry.m_rows.clear();
  for (CFileDisplayEntry* row = m_displayManager.GetFirstPaneHead(); row != nullptr; row = row->GetNext()) {
    RegisterRow(*row);
  }
  RecomputeContributionRanges();
}

// Sets each known record's range to its lowest and highest row that has a line. A record without
// such rows ends with -1 for both.
void CFileMergeEditModel::RecomputeContributionRanges() {
  for (auto& [id, entry] : m_contributionRows) {
    CMergeControlEntryFileContribution* record = entry.m_record;
    if (record == nullptr) continue;
    record->m_mergedFirst = -1;
    record->m_mergedLast = -1;
    for (const auto& [serial, row] : entry.m_rows) {
      if (!row->HasLine()) continue;
      const int32_t line = row->GetRow();
      if (record->m_mergedFirst < 0 || line < record->m_mergedFirst) record->m_mergedFirst = line;
      record->m_mergedLast = std::max(record->m_mergedLast, line);
    }
  }
}

// Clears the unsaved mark and leaves the edited mark. The result tells whether there were rows,
// not whether one of them was marked.
bool CFileMergeEditModel::ClearModifiedFlags() {
  bool any = false;
  for (CFileDisplayEntry* row = m_displayManager.GetFirstPaneHead(); row != nullptr; row = row->GetNext()) {
    row->SetUnsavedEdit(false);
    any = true;
  }
  return any;
}

// The rows are keyed by serial number, which need not follow their position, so the whole list is
// searched for the lowest row.
int32_t CFileMergeEditModel::FirstRowOfContribution(int32_t contribution) const {
  const auto found = m_contributionRows.find(contribution);
  if (found == m_contributionRows.end()) return -1;
  int32_t first = -1;
  for (const auto& [serial, row] : found->second.m_rows) {
    if (first < 0 || row->GetRow() < first) first = row->GetRow();
  }
  return first;
}

// --- editing primitives ---------------------------------------------------------------

bool CFileMergeEditModel::Ready() const { return m_pMergedText != nullptr && m_pHost != nullptr; }

// Column may lie past the end of the line, and the gap is then filled with blanks. In overwrite
// mode a character is replaced only inside the text; at the end of the line it is added as in
// insert mode.
bool CFileMergeEditModel::InsertCharacter(uint32_t character, int32_t line, int32_t column, bool fromKeyboard) {
  if (!Ready()) return false;
  if (fromKeyboard && !IsTypable(character)) return false;
  if (GetRowCount() == 0 && !InsertLine(0, Text())) return false;
  if (GetRow(line) == nullptr) return false;
  Text text = GetLineText(line);
  const auto length = static_cast<int32_t>(text.size());
  const int32_t index = ColumnToIndex(text, column);
  const bool overwrite = !m_bInsertMode && index < length;
  // The operation is recorded before the line changes, so that the replaced character and the old
  // end column can still be read.
  if (Op* op = m_undo.Record(Op::kInsertCharacter, line, line, [&](Op& o) {
        // The character's own column: a tab and the blanks that may replace
        // it at a save span the same columns.
        o.m_nColumn = IndexToColumn(text, index);
        o.m_strText = Text(1, character);
        if (overwrite) o.m_strOldText = Text(1, text[static_cast<size_t>(index)]);
        o.m_nEndColumn = index;
        // Where blanks will pad the line: the column its text ended at.
        o.m_nOriginalLength = index > length ? IndexToColumn(text, length) : -1;
      })) {
    (void)op;
  }
  // For "ab" and index 5, three blanks are added and the character lands at index 5.
  if (index > length) text.append(static_cast<size_t>(index - length), U' ');
  if (overwrite) {
    text[static_cast<size_t>(index)] = character;
  } else {
    text.insert(static_cast<size_t>(index), 1, character);
  }
  if (!StoreLine(line, text)) return false;
  MarkRowsEdited(line, line, true);
  (void)CommitBlock();
  // The caret goes to the column after the character, which for a tab is the tab width further on.
  m_pView->SetCaret(line, IndexToColumn(text, index + 1));
  m_pView->ScrollCaretIntoView();
  return true;
}

// Removes the character at the column, or joins the next line on when the column is at or past the
// end of the text. The recorded range includes the next line for a join alone.
bool CFileMergeEditModel::DeleteCharacter(int32_t line, int32_t column) {
  if (!Ready() || GetRow(line) == nullptr) return false;
  Text text = GetLineText(line);
  const auto length = static_cast<int32_t>(text.size());
  const int32_t index = ColumnToIndex(text, column);
  const bool lastLine = line >= GetRowCount() - 1;
  Op* op = m_undo.Record(Op::kDeleteCharacter, line, index >= length && !lastLine ? line + 1 : line, [&](Op& o) {
    o.m_nColumn = index < length ? IndexToColumn(text, index) : column;
    // A join: the column the next line starts at and the one the text
    // ended at (blanks pad between them).
    o.m_nEndColumn = index > length ? column : IndexToColumn(text, length);
    o.m_nOriginalLength = IndexToColumn(text, length);
  });
  // Selects this line's block before the change, so that DeleteLine below shrinks the right range
  // in a join.
  SelectBlockOfRow(line);
  if (index < length) {
    if (op != nullptr) op->m_strText = Text(1, text[static_cast<size_t>(index)]);
    text.erase(static_cast<size_t>(index), 1);
    if (!StoreLine(line, text)) return false;
    m_pView->SetCaret(line, IndexToColumn(text, index));
  } else if (!lastLine) {
    if (op != nullptr) op->m_bJoinedLines = 1;
    // A caret past the end keeps its distance: "ab" with the caret at column 4 and "cd" below
    // become "ab", two blanks and "cd". The next line's text must be read before DeleteLine
    // removes it.
    text.append(static_cast<size_t>(index - length), U' ');
    text += GetLineText(line + 1);
    if (!StoreLine(line, text)) return false;
    (void)DeleteLine(line + 1);
    m_pView->SetCaret(line, column);
  }
  MarkRowsEdited(line, line, true);
  (void)CommitBlock();
  return true;
}

// Records its own operation and then leaves the work to DeleteCharacter, which records another. In
// column 0 it joins the line to the end of the one above, and at the very start of the text it
// returns false. After a leading tab of width 3, column 3 is index 1, so the tab at column 0 is
// removed whole.
bool CFileMergeEditModel::Backspace(int32_t line, int32_t column) {
  if (!Ready() || GetRow(line) == nullptr) return false;
  (void)m_undo.Record(Op::kBackspace, line, line, nullptr);
  const Text text = GetLineText(line);
  const int32_t index = ColumnToIndex(text, column);
  bool done = false;
  if (index > 0) {
    const int32_t at = IndexToColumn(text, index - 1);
    done = DeleteCharacter(line, at);
    m_pView->SetCaret(line, at);
  } else if (line > 0) {
    const int32_t end = EndColumn(line - 1);
    done = DeleteCharacter(line - 1, end);
    m_pView->SetCaret(line - 1, end);
  }
  m_pView->ScrollCaretIntoView();
  return done;
}

// A caret past the end is brought back to the end of the text, so the new line is then empty.
// Marking the row first selects its block; InsertLine extends that block, and the commit gives
// both lines the same contribution.
bool CFileMergeEditModel::SplitLine(int32_t line, int32_t column) {
  if (!Ready() || GetRow(line) == nullptr) return false;
  (void)m_undo.Record(Op::kSplitLine, line, line, [&](Op& o) { o.m_nColumn = column; });
  SelectBlockOfRow(line);
  MarkRowsEdited(line, line, true);
  const Text text = GetLineText(line);
  const auto index = static_cast<size_t>(std::min<int32_t>(ColumnToIndex(text, column), static_cast<int32_t>(text.size())));
  if (!StoreLine(line, text.substr(0, index))) return false;
  const bool inserted = InsertLine(line + 1, text.substr(index));
  m_pView->SetCaret(line + 1, 0);
  (void)CommitBlock();
  m_pView->ScrollCaretIntoView();
  return inserted;
}

// The text is read before the line goes, since undo needs it. The row is marked edited while it
// still exists, and DeleteLine then clears the contribution's present flag if this was its last
// own row.
bool CFileMergeEditModel::DeleteLineRecorded(int32_t row) {
  if (!Ready() || GetRow(row) == nullptr) return false;
  const Text text = GetLineText(row);
  (void)m_undo.Record(Op::kDeleteLine, row, row, [&](Op& o) { o.m_strText = text; });
  MarkRowsEdited(row, row, true);
  return DeleteLine(row);
}

// A carriage return followed by a line feed is one break, and either alone is one too. Text ending
// in a break gives a final empty piece: "a", break, "b", break yields "a", "b" and "", or just "a"
// and "b" with dropFinalEmpty. At least one piece is returned, so callers may use front and back.
std::vector<Text> CFileMergeEditModel::SplitAtLineBreaks(const Text& text, bool dropFinalEmpty) {
  std::vector<Text> pieces(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  if (dropFinalEmpty && pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

// Gives the selected part of one row, with the end column included. In "abcd", columns 1 to 2 give
// "bc".
Text CFileMergeEditModel::GetSelectedTextOfRow(int32_t row, bool* lineBreak) const {
  *lineBreak = false;
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (!m_pView->GetSelection(&sr, &sc, &er, &ec) || row < sr || row > er) return Text();
  const Text text = GetLineText(row);
  const auto length = static_cast<int32_t>(text.size());
  int32_t first = row == sr ? ColumnToIndex(text, sc) : 0;
  int32_t last = row == er ? ColumnToIndex(text, ec) : length - 1;
  last = std::min(last, length - 1);
  // The break belongs to the selection when the row is empty, lies between the first and last
  // rows, or is selected up to its last character. In "abcd" that is so for columns 1 to 3 but not
  // for 1 to 2.
  if (length == 0 || (row > sr && row < er) || last >= length - 1) *lineBreak = true;
  if (first > last) return Text();
  return text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first + 1));
}

Text CFileMergeEditModel::GetSelectedText() const {
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (!m_pView->GetSelection(&sr, &sc, &er, &ec)) return Text();
  Text out;
  for (int32_t r = sr; r <= er; ++r) {
    bool lineBreak = false;
    out += GetSelectedTextOfRow(r, &lineBreak);
    if (lineBreak && (r < er || sr == er || r == er)) out += U"\r\n";
  }
  return out;
}

// Removes whole rows when the selection runs from the first character to the last, and otherwise
// joins what is left of the first and last rows. The caret goes to the start and the selection is
// cleared.
bool CFileMergeEditModel::DeleteSelection() {
  if (!Ready()) return false;
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (!m_pView->GetSelection(&sr, &sc, &er, &ec) || GetRow(sr) == nullptr) return false;
  er = std::min(er, GetRowCount() - 1);
  // During a replace-all the map was already rebuilt by BeginReplaceAll, and doing so again for
  // each step would walk the rows each time.
  if (!m_bReplaceAll) RebuildRowMap();
  SelectBlockOfRow(sr);
  const Text first = GetLineText(sr);
  const Text last = GetLineText(er);
  const int32_t i0 = ColumnToIndex(first, sc);
  const int32_t il = ColumnToIndex(last, ec);
  const auto lastLength = static_cast<int32_t>(last.size());
  const bool wholeRows = i0 == 0 && il >= lastLength - 1;
  Op* op = m_undo.Record(Op::kDeleteSelection, sr, er, [&](Op& o) {
    o.m_nColumn = sc;
    o.m_nEndLine = er;
    o.m_nEndColumn = ec;
    o.m_strText = GetSelectedText();
    // The old lines are kept joined by line feeds, and the state of each row is taken, including
    // the row after the selection. This has to happen before MarkRowsEdited changes the flags.
    for (int32_t r = sr; r <= er; ++r) {
      if (!o.m_strOldText.empty() || r > sr) o.m_strOldText.push_back(U'\n');
      o.m_strOldText += GetLineText(r);
    }
    o.m_bJoinedLines = wholeRows ? 1 : 0;
    for (int32_t r = sr; r <= er + 1; ++r) {
      if (CFileDisplayEntry* row = GetRow(r)) o.m_lineStates[r].Take(*row);
    }
  });
  MarkRowsEdited(sr, er, true);
  bool ok = true;
  if (wholeRows) {
    ok = DeleteRows(sr, er - sr + 1);
  } else {
    // The end column is inside the selection, so the tail starts one character after it. For
    // "abcdef" with columns 2 to 3 the head is "ab" and the tail "ef", giving "abef".
    Text head = first.substr(0, static_cast<size_t>(std::min<int32_t>(i0, static_cast<int32_t>(first.size()))));
    if (i0 > static_cast<int32_t>(first.size())) head.append(static_cast<size_t>(i0) - first.size(), U' ');
    const Text tail = il + 1 < lastLength ? last.substr(static_cast<size_t>(il + 1)) : Text();
    ok = StoreLine(sr, head + tail);
    if (ok && er > sr) ok = DeleteRows(sr + 1, er - sr);
  }
  m_pView->SetCaret(sr, sc);
  m_pView->ResetDisplayState();
  m_pView->ClearSelection();
  // The text keeps at least one line. The operation notes that this one was put in here and was
  // not part of the old text.
  if (GetRowCount() == 0) {
    (void)InsertLine(0, Text());
    if (op != nullptr) op->m_bLineBreakInserted = 1;
    m_pView->SetCaret(0, 0);
  }
  (void)CommitBlock();
  m_pView->ScrollCaretIntoView();
  return ok;
}

// Inserts text that may span lines, without recording an undo operation; that is left to the
// caller. A line one past the last is created first, and a line further on is refused. The end
// position is kept in m_insertEndRow and m_insertEndColumn.
bool CFileMergeEditModel::InsertText(int32_t line, int32_t column, const Text& text) {
  if (!Ready()) return false;
  if (GetRow(line) == nullptr) {
    if (line != GetRowCount() || !InsertLine(line, Text())) return false;
  }
  const Text old = GetLineText(line);
  const int32_t index = ColumnToIndex(old, column);
  Text padded = old;
  if (index > static_cast<int32_t>(padded.size())) padded.append(static_cast<size_t>(index) - padded.size(), U' ');
  const Text head = padded.substr(0, static_cast<size_t>(index));
  const Text tail = padded.substr(static_cast<size_t>(index));
  const std::vector<Text> pieces = SplitAtLineBreaks(text, false);
  bool ok = true;
  if (pieces.size() == 1) {
    const Text joined = head + text + tail;
    ok = StoreLine(line, joined);
    m_insertEndRow = line;
    m_insertEndColumn = IndexToColumn(joined, index + static_cast<int32_t>(text.size()));
  } else {
    // Inserting "1", a break and "2" at index 2 of "abXY" gives "ab1" and "2XY". The end column is
    // taken from the piece without the tail, here 1, so the caret stands right after the inserted
    // text.
    ok = StoreLine(line, head + pieces.front());
    std::vector<Text> below(pieces.begin() + 1, pieces.end());
    below.back() += tail;
    ok = InsertLinesAt(line + 1, below) && ok;
    m_insertEndRow = line + static_cast<int32_t>(below.size());
    m_insertEndColumn = IndexToColumn(pieces.back(), static_cast<int32_t>(pieces.back().size()));
  }
  m_pView->SetCaret(m_insertEndRow, m_insertEndColumn);
  return ok;
}

// Reverses InsertText by joining the start of the first line to what follows the text in its last
// line. For "ab1" and "2XY" with index 2 the parts are "ab" and "XY", giving "abXY", and the line
// below is deleted. A negative originalLength means that no padding is to be removed.
bool CFileMergeEditModel::RemoveInsertedText(int32_t line, int32_t index, const Text& text, int32_t originalLength) {
  const std::vector<Text> pieces = SplitAtLineBreaks(text, false);
  const Text first = GetLineText(line);
  const auto n = static_cast<int32_t>(pieces.size());
  const Text end = GetLineText(line + n - 1);
  const size_t tailAt = n == 1 ? static_cast<size_t>(index) + text.size() : pieces.back().size();
  Text joined = first.substr(0, std::min<size_t>(static_cast<size_t>(index), first.size()));
  if (tailAt < end.size()) joined += end.substr(tailAt);
  // If "ab" was padded to index 5 before the insert, joined is "ab" and three blanks; erasing from
  // 2 up to 5 brings back "ab".
  if (originalLength >= 0 && static_cast<int32_t>(joined.size()) > originalLength &&
      static_cast<int32_t>(first.size()) >= index) {
    // The blanks that padded the line up to the inserting column go too.
    const size_t padEnd = static_cast<size_t>(index);
    if (padEnd > static_cast<size_t>(originalLength)) joined.erase(static_cast<size_t>(originalLength), padEnd - static_cast<size_t>(originalLength));
  }
  bool ok = StoreLine(line, joined);
  if (n > 1) ok = DeleteRows(line + 1, n - 1) && ok;
  return ok;
}

// Inserts whole lines before row, and a final break does not add an empty one. Nothing is recorded
// for undo here, so AddContribution and ReplaceWithContribution record the insert themselves.
bool CFileMergeEditModel::InsertLines(int32_t row, const Text& text) {
  if (!Ready()) return false;
  const std::vector<Text> pieces = SplitAtLineBreaks(text, true);
  const bool ok = InsertLinesAt(row, pieces);
  const int32_t last = row + static_cast<int32_t>(pieces.size()) - 1;
  m_pView->SetCaret(last, EndColumn(last));
  RecomputeColours();
  return ok;
}

// Records the cut, and DeleteLineRecorded adds the deletion as an operation of its own. The copy
// ends in a break, so pasting it brings back a line.
bool CFileMergeEditModel::CutLine(int32_t row) {
  if (!Ready() || GetRow(row) == nullptr) return false;
  const Text text = GetLineText(row);
  (void)m_undo.Record(Op::kCutLine, row, row, [&](Op& o) {
    o.m_strText = text;
    o.m_nEndColumn = EndColumn(row);
  });
  (void)m_pView->CopyToClipboard(CoreStringFromUtf8(ToUtf8(text + U"\r\n")));
  return DeleteLineRecorded(row);
}

bool CFileMergeEditModel::Cut() {
  if (!Ready()) return false;
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (!m_pView->GetSelection(&sr, &sc, &er, &ec)) return false;
  // Read before DeleteSelection, which clears the selection that GetSelectedText depends on.
  const Text text = GetSelectedText();
  (void)m_undo.Record(Op::kCut, sr, er, [&](Op& o) {
    o.m_nColumn = sc;
    o.m_nEndColumn = ec;
    o.m_strText = text;
  });
  (void)m_pView->CopyToClipboard(CoreStringFromUtf8(ToUtf8(text)));
  return DeleteSelection();
}

bool CFileMergeEditModel::Paste(const CCoreString& clipboard) {
  if (!Ready() || clipboard.IsEmpty()) return false;
  m_undo.BeginEntry(kEntryPaste);
  const Text text = ToFileText(clipboard);
  if (text.empty()) {
    m_undo.DropEmptyEntry();
    return false;
  }
  int32_t caretRow = 0;
  int32_t caretColumn = 0;
  m_pView->GetCaret(&caretRow, &caretColumn);
  // The operation keeps the state from before the paste (the caret row's
  // edited marks and its contribution), which its undo restores.
  std::unique_ptr<Op> op = m_undo.MakeOperation(Op::kInsertText);
  // Made here but added at the end, when the place and length of the insert are known. A deletion
  // of the selection is recorded in between and so comes before it.
  if (op != nullptr) {
    if (CFileDisplayEntry* row = GetRow(caretRow)) {
      if (row->GetContribution() != -1) {
        op->m_contributionStates[row->GetContribution()] = m_undo.TakeContributionState(row->GetContribution());
      }
    }
  }
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (m_pView->GetSelection(&sr, &sc, &er, &ec)) (void)DeleteSelection();
  m_pView->GetCaret(&caretRow, &caretColumn);
  if (GetRow(caretRow) == nullptr) caretRow = std::max(0, GetRowCount() - 1);
  CFileDisplayEntry* row = GetRow(caretRow);
  // Marks and inclusion flags are set aside here because the edit below works on the same row and
  // block. They are put back after the insert.
  const CFileDisplayDeleteContributionInfo marks = row->GetDeleteContributions();
  SelectBlockOfRow(caretRow);
  const uint8_t present = m_block.m_bPresent;
  const uint8_t source = m_block.m_bSourceIncluded;
  const uint8_t target = m_block.m_bTargetIncluded;
  const bool endsWithBreak = IsLineBreak(text.back());
  MarkRowsEdited(caretRow, caretRow, !(caretColumn == 0 && endsWithBreak));
  const Text before = GetLineText(caretRow);
  const int32_t index = ColumnToIndex(before, caretColumn);
  const bool ok = InsertText(caretRow, caretColumn, text);
  if (m_block.m_nContribution != -1) {
    m_block.m_bPresent = present;
    m_block.m_bSourceIncluded = source;
    m_block.m_bTargetIncluded = target;
    // The fields above are written directly, so the change flag is set by hand; CommitBlock would
    // otherwise have no reason to write them.
    m_block.m_bChanged = 1;
  }
  if (CFileDisplayEntry* again = GetRow(caretRow)) again->GetDeleteContributions() = marks;
  (void)CommitBlock();
  if (op != nullptr) {
    op->m_nLine = caretRow;
    op->m_nColumn = caretColumn;
    op->m_nEndLine = m_insertEndRow;
    // Here m_nEndColumn holds a character index and m_nOriginalLength a character count, in the
    // units RemoveInsertedText takes. InsertCharacter stores a column as the original length
    // instead.
    op->m_nEndColumn = index;
    op->m_strText = text;
    op->m_nOriginalLength = static_cast<int32_t>(before.size());
    op->m_bLineBreakInserted = endsWithBreak && caretColumn > 0 && index < static_cast<int32_t>(before.size()) ? 1 : 0;
    (void)m_undo.AddOperation(std::move(op));
  }
  m_pView->ScrollCaretIntoView();
  return ok;
}

bool CFileMergeEditModel::ReplaceSelectionWithText(const Text& replacement) {
  if (!Ready()) return false;
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (!m_pView->GetSelection(&sr, &sc, &er, &ec) || GetRow(sr) == nullptr) return false;
  if (er != sr) {
    (void)DeleteSelection();
    ec = sc - 1;
  }
  const Text old = GetLineText(sr);
  const int32_t i0 = ColumnToIndex(old, sc);
  const int32_t il = std::min<int32_t>(ColumnToIndex(old, ec), static_cast<int32_t>(old.size()) - 1);
  Text updated = old;
  if (i0 > static_cast<int32_t>(updated.size())) updated.append(static_cast<size_t>(i0) - updated.size(), U' ');
  // For "abcdef" with columns 2 to 3 and "XYZ", two characters go at index 2 and the result is
  // "abXYZef", with the caret at column 5.
  if (il >= i0) updated.erase(static_cast<size_t>(i0), static_cast<size_t>(il - i0 + 1));
  updated.insert(static_cast<size_t>(i0), replacement);
  (void)m_undo.Record(Op::kReplaceSelection, sr, sr, [&](Op& o) {
    o.m_strText = updated;
    o.m_strOldText = old;
  });
  MarkRowsEdited(sr, sr, true);
  const bool ok = StoreLine(sr, updated);
  m_pView->ClearSelection();
  m_pView->SetCaret(sr, IndexToColumn(updated, i0 + static_cast<int32_t>(replacement.size())));
  (void)CommitBlock();
  return ok;
}

// Replaces the occurrences in one row and sets count to their number. Without a match it returns
// false before anything is recorded or marked.
bool CFileMergeEditModel::ReplaceInLine(int32_t row, const Text& find, const Text& replacement, bool ignoreCase,
                                        int32_t* count) {
  *count = 0;
  if (!Ready() || GetRow(row) == nullptr || find.empty()) return false;
  if (!ignoreCase) {
    // A line whose bytes do not hold the text's bytes has no occurrence;
    // most lines of a Replace All are passed over so, undecoded.
    const CTextFileLineEntry* line = m_pMergedText->LookupLine(row);
    const std::string pattern = EncodeLine(find);
    if (line != nullptr && !pattern.empty()) {
      const auto* bytes = reinterpret_cast<const char*>(line->GetBytes());
      const std::string_view text(bytes != nullptr ? bytes : "", static_cast<size_t>(line->GetLength()));
      if (text.find(pattern) == std::string_view::npos) return false;
    }
  }
  const Text old = GetLineText(row);
  Text updated;
  size_t at = 0;
  // The search runs over the old text and goes on behind each match, so replaced text is not
  // searched again. In "aaaa", replacing "aa" by "a" matches at 0 and 2 and gives "aa" with a
  // count of 2.
  for (size_t found = FindIn(old, find, 0, ignoreCase); found != Text::npos;
       found = FindIn(old, find, at, ignoreCase)) {
    updated += old.substr(at, found - at);
    updated += replacement;
    at = found + find.size();
    ++*count;
  }
  if (*count == 0) return false;
  updated += old.substr(at);
  if (!m_bReplaceAll) RebuildRowMap();
  SelectBlockOfRow(row);
  (void)m_undo.Record(Op::kReplaceInLine, row, row, [&](Op& o) {
    o.m_strText = updated;
    o.m_strOldText = old;
  });
  MarkRowsEdited(row, row, true);
  const bool ok = StoreLine(row, updated);
  RecomputeColours();
  return ok;
}

// Rebuilds the row map once, and the single replacements then skip it. EndReplaceAll has to
// follow, or later edits would go on skipping the rebuild.
void CFileMergeEditModel::BeginReplaceAll() {
  RebuildRowMap();
  m_bReplaceAll = true;
}

void CFileMergeEditModel::EndReplaceAll() { m_bReplaceAll = false; }

// Deleting the selection and inserting the character are recorded after the same BeginEntry. The
// caret is read after the deletion because that moves it to the start of the selection.
bool CFileMergeEditModel::TypeCharacter(uint32_t character) {
  if (!Ready() || !IsTypable(character)) return false;
  m_undo.BeginEntry(kEntryTyped);
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  if (m_pView->GetSelection(&sr, &sc, &er, &ec)) (void)DeleteSelection();
  int32_t row = 0;
  int32_t column = 0;
  m_pView->GetCaret(&row, &column);
  const bool typed = InsertCharacter(character, row, column, true);
  m_undo.DropEmptyEntry();
  return typed;
}

bool CFileMergeEditModel::KeyDelete() {
  if (!Ready()) return false;
  m_undo.BeginEntry(kEntryDelete);
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  bool done = false;
  if (m_pView->GetSelection(&sr, &sc, &er, &ec)) {
    done = DeleteSelection();
  } else {
    m_pView->GetCaret(&sr, &sc);
    done = DeleteCharacter(sr, sc);
  }
  m_undo.DropEmptyEntry();
  return done;
}

// With ctrl the whole caret line goes, even when there is a selection. Otherwise a selection is
// deleted, or the character before the caret.
bool CFileMergeEditModel::KeyBackspace(bool ctrl) {
  if (!Ready()) return false;
  m_undo.BeginEntry(kEntryBackspace);
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  bool done = false;
  const bool selection = m_pView->GetSelection(&sr, &sc, &er, &ec);
  // The caret overwrites the end of the selection in er and ec; from here on the selection flag
  // alone is needed, as DeleteSelection asks the view again.
  m_pView->GetCaret(&er, &ec);
  if (ctrl) {
    SelectBlockOfRow(er);
    done = DeleteLineRecorded(er);
    (void)CommitBlock();
    if (GetRowCount() == 0) (void)InsertLine(0, Text());
    m_pView->SetCaret(std::min(er, GetRowCount() - 1), 0);
  } else if (selection) {
    done = DeleteSelection();
  } else if (ec > EndColumn(er)) {
    m_pView->SetCaret(er, EndColumn(er));
    done = true;
  } else {
    done = Backspace(er, ec);
  }
  m_undo.DropEmptyEntry();
  return done;
}

bool CFileMergeEditModel::KeyEnter() {
  if (!Ready()) return false;
  m_undo.BeginEntry(kEntryEnter);
  int32_t row = 0;
  int32_t column = 0;
  m_pView->GetCaret(&row, &column);
  const bool done = SplitLine(row, column);
  m_undo.DropEmptyEntry();
  return done;
}

bool CFileMergeEditModel::KeyDeleteLine() {
  if (!Ready()) return false;
  m_undo.BeginEntry(kEntryDeleteLine);
  int32_t row = 0;
  int32_t column = 0;
  m_pView->GetCaret(&row, &column);
  const bool done = DeleteLineRecorded(row);
  if (GetRowCount() == 0) (void)InsertLine(0, Text());
  // Deleting the last row leaves the caret one too far: for row 9 of 10, nine rows remain and the
  // caret goes to row 8.
  m_pView->SetCaret(std::min(row, GetRowCount() - 1), 0);
  m_undo.DropEmptyEntry();
  return done;
}

// Without a selection the caret's whole line is cut. An emptied text gets a new empty line before
// the caret is placed.
bool CFileMergeEditModel::KeyCut() {
  if (!Ready()) return false;
  m_undo.BeginEntry(kEntryCut);
  int32_t sr = 0;
  int32_t sc = 0;
  int32_t er = 0;
  int32_t ec = 0;
  bool done = false;
  if (m_pView->GetSelection(&sr, &sc, &er, &ec)) {
    done = Cut();
  } else {
    m_pView->GetCaret(&sr, &sc);
    done = CutLine(sr);
    if (GetRowCount() == 0) (void)InsertLine(0, Text());
    m_pView->SetCaret(std::min(sr, GetRowCount() - 1), 0);
  }
  m_undo.DropEmptyEntry();
  return done;
}

// Going back past a save has to be confirmed, and a missing confirm function counts as a refusal.
// Once confirmed, the save markers are removed and the save point is noted as lost before the undo
// runs.
bool CFileMergeEditModel::UndoWithConfirmation(const std::function<bool()>& confirm) {
  if (!m_undo.CanUndo()) return false;
  if (m_undo.IsAtSavePoint()) {
    if (!confirm || !confirm()) return false;
    m_undo.RemoveSaveMarkers();
    m_undo.SetSavePointLost(true);
  }
  const bool undone = m_undo.Undo();
  RecomputeColours();
  return undone;
}

bool CFileMergeEditModel::RedoAndRefresh() {
  if (!m_undo.CanRedo()) return false;
  const bool redone = m_undo.Redo();
  RecomputeColours();
  return redone;
}

void CFileMergeEditModel::AddSaveMarker() { m_undo.AddSaveMarker(); }

// --- conflict resolution --------------------------------------------------------------

int32_t CFileMergeEditModel::SideBlockKind(const CMergeControlEntryFileContribution& record, int32_t side) {
  // Returns -1 when there is no three-way model or no result for the record. That value differs
  // from kDeletedKind, so callers treat an unknown block as not deleted.
  CFileDisplayManagerThreeWay* model = m_pHost != nullptr ? m_pHost->GetThreeWayModel() : nullptr;
  if (model == nullptr) return -1;
  const CFileMergeResultEntry* result = model->GetMerge().GetResult(record.m_number);
  if (result == nullptr) return -1;
  return side == 0 ? result->GetFirstBlockKind() : result->GetSecondBlockKind();
}

// Finds the first base row of the record and follows the contribution down the chosen side's pane;
// this works because the panes share row numbers. If it covers rows 12 to 15 and the side has
// lines in 12 and 13 alone, two rows are returned. True with an empty list means the side has no
// lines, and false means the block was not found.
bool CFileMergeEditModel::GatherSideRows(const CMergeControlEntryFileContribution& record, int32_t side,
                                         std::vector<CFileDisplayEntry*>* rows) {
  rows->clear();
  CFileDisplayManagerThreeWay* model = m_pHost != nullptr ? m_pHost->GetThreeWayModel() : nullptr;
  if (model == nullptr) return false;
  CFileDisplayEntryManager& base = model->GetBasePane();
  CFileDisplayEntryManager& pane = side == 0 ? model->GetFirstPane() : model->GetSecondPane();
  int32_t start = -1;
  for (CFileDisplayEntry* row = base.GetFirst(); row != nullptr; row = row->GetNext()) {
    if (row->GetContribution() == record.m_number) {
      start = row->GetRow();
      break;
    }
  }
  if (start < 0 || pane.GetAt(start) == nullptr) return false;
  int32_t end = start;
  while (pane.GetAt(end + 1) != nullptr && pane.GetAt(end + 1)->GetContribution() == record.m_number) ++end;
  for (int32_t r = start; r <= end; ++r) {
    CFileDisplayEntry* row = pane.GetAt(r);
    if (row != nullptr && row->GetType() != EFileDisplayRowType::kNoLine && row->HasLine()) rows->push_back(row);
  }
  return true;
}

// A side's text may be in another encoding than the merged file, hence the way through ToFileText.
// The last line ends in a break too, which InsertLines drops.
Text CFileMergeEditModel::JoinRowTexts(const std::vector<CFileDisplayEntry*>& rows) const {
  Text text;
  for (CFileDisplayEntry* row : rows) {
    text += ToFileText(row->GetLine().GetText());
    text += U"\r\n";
  }
  return text;
}

// The map is ordered by serial number, so the row numbers are sorted before the text is put
// together. Returns false when the contribution has no rows, and front and back may then not be
// used.
bool CFileMergeEditModel::CollectBlockRows(const CMergeControlEntryFileContribution& record,
                                           std::vector<int32_t>* rows, Text* text) const {
  rows->clear();
  text->clear();
  const auto found = m_contributionRows.find(record.m_number);
  if (found == m_contributionRows.end()) return false;
  for (const auto& [serial, row] : found->second.m_rows) rows->push_back(row->GetRow());
  std::sort(rows->begin(), rows->end());
  for (const int32_t r : *rows) *text += GetLineText(r) + U"\r\n";
  return !rows->empty();
}

// Adds the lines of one side below what the block already holds. The record must belong to that
// side or, with m_side 2, to both. True is also returned when the side's rows were not found, in
// which case the text stays as it was.
bool CFileMergeEditModel::AddContribution(CMergeControlEntryFileContribution* record, int32_t side) {
  if (!Ready() || record == nullptr || (side != 0 && side != 1)) return false;
  if (record->m_side != side && record->m_side != 2) return false;
  std::vector<int32_t> rows;
  Text blockText;
  if (!CollectBlockRows(*record, &rows, &blockText)) return false;
  const int32_t e = rows.front();
  const int32_t f = rows.back();
  SelectBlockOfRow(e);
  m_undo.BeginEntry(kEntryAddContribution);
  m_pView->SetCaret(e, 0);
  std::vector<CFileDisplayEntry*> sideRows;
  if (GatherSideRows(*record, side, &sideRows)) {
    (void)m_undo.Record(Op::kAddContribution, e, f, [&](Op& o) {
      o.m_strText = blockText;
      o.m_nContribution = record->m_number;
      o.m_nSide = side;
      for (int32_t r = e; r <= f + 1; ++r) {
        if (CFileDisplayEntry* row = GetRow(r)) o.m_lineStates[r].Take(*row);
      }
    });
    const Text sideText = JoinRowTexts(sideRows);
    const auto added = static_cast<int32_t>(sideRows.size());
    if (added > 0) (void)InsertLines(f + 1, sideText);
    m_block.SetEdited(false);
    m_block.SetResolved(Flags::IsInConflict(*record));
    m_block.SetPresent(true);
    if (side == 0) m_block.SetSourceIncluded(true);
    if (side == 1) m_block.SetTargetIncluded(true);
    // For a block at rows 4 to 5 and three added lines, the lines go in at row 6 and the range
    // becomes 4 to 8. Setting it here settles the range, whatever the insert made of it.
    m_block.SetMergedRange(e, f + added);
    (void)CommitBlock();
    if (added > 0) {
      (void)m_undo.Record(Op::kInsertText, f + 1, f + added, [&](Op& o) {
        o.m_strText = sideText;
        o.m_bWholeLines = 1;
      });
    }
    m_pView->SetCaret(f + 1, 0);
    m_pView->ScrollCaretIntoView();
  }
  RecomputeColours();
  m_undo.DropEmptyEntry();
  return true;
}

// Exchanges the block's rows for the lines of one side. The old rows are deleted one by one at the
// first row, which relies on the rows of the block lying together.
bool CFileMergeEditModel::ReplaceWithContribution(CMergeControlEntryFileContribution* record, int32_t side) {
  if (!Ready() || record == nullptr || (side != 0 && side != 1)) return false;
  if (record->m_side != side && record->m_side != 2) return false;
  std::vector<int32_t> rows;
  Text blockText;
  if (!CollectBlockRows(*record, &rows, &blockText)) return false;
  const auto n = static_cast<int32_t>(rows.size());
  const int32_t d = rows.front();
  // Copied by value, since the row itself is deleted below and its marks are wanted for the row
  // that takes its place.
  const CFileDisplayDeleteContributionInfo marks = GetRow(d)->GetDeleteContributions();
  SelectBlockOfRow(d);
  m_undo.BeginEntry(kEntryReplaceContribution);
  m_pView->SetCaret(d, 0);
  std::vector<CFileDisplayEntry*> sideRows;
  if (GatherSideRows(*record, side, &sideRows)) {
    (void)m_undo.Record(Op::kReplaceContribution, d, d + n - 1, [&](Op& o) {
      o.m_strText = blockText;
      o.m_nContribution = record->m_number;
      o.m_nSide = side;
      for (int32_t r = d; r <= d + n; ++r) {
        if (CFileDisplayEntry* row = GetRow(r)) o.m_lineStates[r].Take(*row);
      }
    });
    for (int32_t i = 0; i < n; ++i) (void)DeleteLineRecorded(d);
    // The deletions selected the blocks of the rows that moved up to d;
    // the lines go into the record's own block.
    SelectBlock(record->m_number);
    const bool deletion = SideBlockKind(*record, side) == kDeletedKind;
    const Text sideText = JoinRowTexts(sideRows);
    // A side that deleted the lines adds none, so the block ends as not present, with an empty
    // range and without rows of its own.
    const auto added = deletion ? 0 : static_cast<int32_t>(sideRows.size());
    if (added > 0) (void)InsertLines(d, sideText);
    if (GetRowCount() == 0) (void)InsertLine(0, Text());
    m_block.SetEdited(false);
    m_block.SetResolved(Flags::IsInConflict(*record));
    if (CFileDisplayEntry* row = GetRow(d)) {
      // The row leaves the map under its present marks and is entered again under the restored
      // ones; otherwise the map would keep entries for marks the row no longer has. Passing false
      // keeps the records' flags, because the row is not going away.
      UnregisterRow(*row, false);
      row->GetDeleteContributions() = marks;
      RegisterRow(*row);
    }
    m_block.SetPresent(!deletion && added > 0);
    m_block.SetSourceIncluded(side == 0 && added > 0);
    m_block.SetTargetIncluded(side == 1 && added > 0);
    if (added > 0) {
      m_block.SetMergedRange(d, d + added - 1);
    } else {
      m_block.SetMergedRange(-1, -1);
    }
    (void)CommitBlock();
    if (added > 0) {
      (void)m_undo.Record(Op::kInsertText, d, d + added - 1, [&](Op& o) {
        o.m_strText = sideText;
        o.m_bWholeLines = 1;
      });
    }
    m_pView->ScrollCaretIntoView();
  }
  RecomputeColours();
  m_undo.DropEmptyEntry();
  return true;
}

// The numbers are collected first, so the conflict list is not being walked while the text
// changes. Contributions that are absent, resolved or overridden are passed over, and true means
// that at least one was replaced.
bool CFileMergeEditModel::ResolveAllConflicts(int32_t side) {
  CMergeControlFileEntry* entry = ControlEntry();
  if (!Ready() || entry == nullptr) return false;
  std::vector<int32_t> numbers;
  for (const auto& [number, conflict] : entry->m_conflicts) {
    if (number != -1) numbers.push_back(number);
  }
  bool any = false;
  for (const int32_t number : numbers) {
    CMergeControlEntryFileContribution* record = entry->GetContribution(number);
    if (record == nullptr || !Flags::IsPresent(*record) || Flags::IsResolved(*record) || Flags::IsOverridden(*record)) {
      continue;
    }
    if (ReplaceWithContribution(record, side)) any = true;
  }
  return any;
}

// Reads the state that CommitBlock writes to the conflict entries, so a block changed but not yet
// committed still counts in its old state.
int32_t CFileMergeEditModel::CountUnresolvedConflicts() {
  CMergeControlFileEntry* entry = ControlEntry();
  if (entry == nullptr) return 0;
  int32_t count = 0;
  for (const auto& [number, conflict] : entry->m_conflicts) {
    if (conflict->m_resolved == 0) ++count;
  }
  return count;
}

// Commands 6163 and 6164 need a present contribution of side 0 or 1 that is not a deletion and is
// either free of conflict or overridden. Commands 6159 and 6161 need one of both sides whose side
// 0 or 1 is not yet included and did not delete its lines. Other numbers are disabled, apart from
// 6160 and 6162, which need just a present contribution of both sides.
bool CFileMergeEditModel::IsCommandEnabled(int32_t command, CMergeControlEntryFileContribution& record) {
  const bool present = Flags::IsPresent(record);
  const bool standard = record.m_conflictFlag == 0 || Flags::IsOverridden(record);
  switch (command) {
    case 6163:
      return record.m_side == 0 && record.m_blockKind != kDeletedKind && present && standard;
    case 6164:
      return record.m_side == 1 && record.m_blockKind != kDeletedKind && present && standard;
    case 6160:
    case 6162:
      return record.m_side == 2 && present;
    case 6159:
      return record.m_side == 2 && present && !Flags::IsSourceIncluded(record) && SideBlockKind(record, 0) != kDeletedKind;
    case 6161:
      return record.m_side == 2 && present && !Flags::IsTargetIncluded(record) && SideBlockKind(record, 1) != kDeletedKind;
    default:
      return false;
  }
}
