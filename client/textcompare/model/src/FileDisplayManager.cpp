/*
 * Turns a comparison of two texts into two panes of rows that face each other, and answers what a
 * view asks about those rows. Compare must succeed before BuildDisplayLines, which walks the
 * result blocks, fills the gaps with unchanged lines and pads the side that has no line. Character
 * differences and colours are worked out later, for the rows given to PrepareRows. When only
 * changes are shown, visibility flags, hidden blocks and position maps decide which rows count;
 * the maps have to be built before positions are looked up. An editable text is shown either
 * directly in the first pane or through a parsed copy compared with itself.
 */
#include "client/textcompare/model/FileDisplayManager.h"

#include <algorithm>
#include <string>

#include "client/engines/FileMergeManager.h"

namespace {

int32_t Positive(int32_t x) { return x > 0 ? x : 0; }

// The editable text's mark and lines as they stand, each with its line
// end. Unlike the manager's own whole-text copy this leaves its modified
// flag and its tabs alone: showing a text is no save.
std::string WholeText(const CTextFileManager& text) {
  std::string bytes;
  const uint32_t mark = text.GetMark();
  // The mark is written lowest byte first: one held as 0xBFBBEF with length 3 comes out as EF BB
  // BF.
  for (int32_t i = 0; i < text.GetMarkLength(); ++i) bytes.push_back(static_cast<char>((mark >> (8 * i)) & 0xFFu));
  const std::string lineEnd = text.GetLineEndBytes();
  for (const CTextFileLineEntry* line = text.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
    if (line->GetLength() > 0) bytes.append(reinterpret_cast<const char*>(line->GetBytes()), line->GetLength());
    bytes += lineEnd;
  }
  return bytes;
}

}  // namespace

CFileDisplayManager::CFileDisplayManager() = default;

CFileDisplayManager::~CFileDisplayManager() { ClearTwoWay(); }

// Both are kept as plain pointers and must stay alive while the manager uses them. Without options
// the default tab width applies, and without profiles no colour profile is loaded.
void CFileDisplayManager::SetOwner(CFileColorProfileManager* profiles, const CApplicationOptions* options) {
  m_profiles = profiles;
  m_options = options;
}

// Keeps pointers to both texts, which must outlive the rows built from them. The status is
// remembered because BuildDisplayLines refuses to work unless it is 0.
int32_t CFileDisplayManager::Compare(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second) {
  m_firstText = &first;
  m_secondText = &second;
  LoadColourProfile();
  m_comparisonStatus = m_comparison.Compare(first, second);
  return m_comparisonStatus;
}

int32_t CFileDisplayManager::CompareAndBuild(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second) {
  const int32_t compared = Compare(first, second);
  if (compared != 0) return compared;
  return BuildDisplayLines();
}

int32_t CFileDisplayManager::ShowSingleText(CReadOnlyTextFileManager& text) { return CompareAndBuild(text, text); }

// Fills the first pane alone, straight from the live lines and without a comparison. Clear has set
// the text pointers to null, so PrepareRows colours nothing in this mode.
int32_t CFileDisplayManager::ShowEditableLines(CTextFileManager& text) {
  Clear();
  (void)LoadColourProfile();
  (void)m_firstPane.Reserve(text.GetLineCount());
  for (CTextFileLineEntry* line = text.GetFirstLine(); line != nullptr; line = line->GetNextLine()) {
    auto entry = NewEntry(EFileDisplayRowType::kUnchanged, -1, false, false, false, -1, kFirstPane);
    entry->AttachEditableLine(line);
    if (!m_firstPane.Append(std::move(entry))) return kNotBuilt;
  }
  // No comparison has set the visibility flags, so each row is marked visible here.
  m_visibleRows.assign(static_cast<size_t>(m_firstPane.GetCount()), 1);
  return kBuilt;
}

// Compares a parsed copy of the text with itself to get two panes of rows, then ties those rows to
// the live lines so that later edits show through. A text without lines skips the parse.
int32_t CFileDisplayManager::ShowEditableText(CTextFileManager& text) {
  auto copy = std::make_unique<CReadOnlyTextFileManager>();
  if (text.GetLineCount() > 0) {
    const std::string bytes = WholeText(text);
    if (copy->Parse(bytes.data(), static_cast<int64_t>(bytes.size())) != TextFileReadResult::kOk) return kNotBuilt;
  }
  // The old display is given up only now, so a failed parse leaves it standing. Clear also resets
  // m_editableCopy, which is why the new copy is stored after it.
  Clear();
  // The member keeps the copy alive for the rows, which hold on to its line records.
  m_editableCopy = std::move(copy);
  if (ShowSingleText(*m_editableCopy) != 0) return kNotBuilt;
  for (CFileDisplayEntryManager* pane : {&m_firstPane, &m_secondPane}) {
    for (CFileDisplayEntry* entry = pane->GetFirst(); entry != nullptr; entry = entry->GetNext()) {
      if (!entry->HasLine()) continue;
      // The copy has the same lines in the same order, so a row's line number finds its live
      // counterpart. It has to be read before the link replaces the record.
      CTextFileLineEntry* line = text.LookupLine(entry->GetLineNumber());
      if (line != nullptr) entry->LinkToEditableLine(line);
    }
  }
  return kBuilt;
}

std::unique_ptr<CFileDisplayEntry> CFileDisplayManager::NewEntry(EFileDisplayRowType type, int32_t contribution,
                                                                 bool conflict, bool conflictResolved,
                                                                 bool conflictDone, int32_t partnerBlock,
                                                                 int32_t partnerPane) {
  auto entry = std::make_unique<CFileDisplayEntry>(this);
  // The serial keeps counting across Clear, so rows of a later build do not reuse the numbers of
  // earlier ones.
  entry->SetSerialNumber(m_entrySerial++);
  entry->SetType(type);
  entry->SetContribution(contribution);
  entry->SetConflict(conflict, conflictResolved, conflictDone);
  entry->SetPartner(partnerBlock, partnerPane);
  return entry;
}

// A null counter asks for a row without a line. Otherwise the counter picks the line to show, and
// it advances only after the row is in the pane, so a failed insertion does not use up a line.
bool CFileDisplayManager::AddRow(CFileDisplayEntryManager& pane, CReadOnlyTextFileManager* text, int32_t row,
                                 int32_t* counter, EFileDisplayRowType type, int32_t contribution, bool conflict,
                                 bool resolved, bool done, int32_t partnerBlock, int32_t partnerPane) {
  auto entry = NewEntry(type, contribution, conflict, resolved, done, partnerBlock, partnerPane);
  CReadOnlyTextFileLineEntry* record = nullptr;
  if (counter != nullptr && text != nullptr) record = text->GetLineRecord(*counter);
  entry->GetLine().FillFromRecord(record);
  if (!pane.InsertAt(std::move(entry), row)) return false;
  if (counter != nullptr) ++*counter;
  return true;
}

// One failed row does not stop the rest, but it makes the whole result false.
bool CFileDisplayManager::AppendLines(CFileDisplayEntryManager& pane, CReadOnlyTextFileManager* text, int32_t row,
                                      int32_t* counter, int32_t n) {
  bool ok = true;
  for (int32_t i = 0; i < n; ++i) {
    if (!AddRow(pane, text, row + i, counter, EFileDisplayRowType::kUnchanged, -1, false, false, false, -1,
                kFirstPane)) {
      ok = false;
    }
  }
  return ok;
}

// f1 and f2 count the lines already used of each text, and r is the next row in both panes. For
// each block the unchanged lines before it are added first, then its own rows. The panes stay
// aligned because a block adds the same number of rows to both.
int32_t CFileDisplayManager::BuildDisplayLines() {
  if (m_comparisonStatus != 0 || m_firstText == nullptr || m_secondText == nullptr) return kNotBuilt;
  using Type = EFileDisplayRowType;
  // A second build replaces the rows of the first.
  m_firstPane.DeleteAll();
  m_secondPane.DeleteAll();
  // Colouring is kept by row, so it cannot survive a new set of rows.
  ClearColouring();
  bool ok = true;
  int32_t f1 = 0;
  int32_t f2 = 0;
  int32_t r = 0;
  // At least as many rows as the longer text has lines.
  const int32_t rowsAtLeast = std::max(m_firstText->GetLineCount(), m_secondText->GetLineCount());
  (void)m_firstPane.Reserve(rowsAtLeast);
  (void)m_secondPane.Reserve(rowsAtLeast);
  for (CFileComparisonResultEntry* block = m_comparison.GetFirstResult(); block != nullptr;
       block = m_comparison.GetNextResult()) {
    // The gap up to the block, never negative. With f1 at 7, f2 at 9 and a block starting at 10
    // and 12, both gaps are 3, so three unchanged rows come first and r moves on by 3.
    const int32_t c = Positive(block->GetFirstStart() - f1);
    const int32_t d = Positive(block->GetSecondStart() - f2);
    if (!AppendLines(m_firstPane, m_firstText, r, &f1, c)) ok = false;
    if (!AppendLines(m_secondPane, m_secondText, r, &f2, d)) ok = false;
    r += std::min(c, d);
    // The longer side sets the height: a changed block with 2 lines against 4 takes four rows.
    const int32_t rows = std::max(block->GetFirstLineCount(), block->GetSecondLineCount());
    const int32_t partner = block->GetPartner();
    for (int32_t i = 0; i < rows; ++i, ++r) {
      switch (block->GetKind()) {
        case CFileComparisonResultEntry::kAdded:
          // The text's line goes into the second pane and an empty row of type kNoLine into the
          // first, at the same r. The partner number travels with the pane opposite, where the
          // matching block would be.
          if (!AddRow(m_secondPane, m_secondText, r, &f2, Type::kAdded, -1, false, false, false, partner, kFirstPane) ||
              !AddRow(m_firstPane, nullptr, r, nullptr, Type::kNoLine, -1, false, false, false, -1, kFirstPane)) {
            ok = false;
          }
          break;
        case CFileComparisonResultEntry::kRemoved:
          if (!AddRow(m_firstPane, m_firstText, r, &f1, Type::kDeleted, -1, false, false, false, partner,
                      kSecondPane) ||
              !AddRow(m_secondPane, nullptr, r, nullptr, Type::kNoLine, -1, false, false, false, -1, kFirstPane)) {
            ok = false;
          }
          break;
        case CFileComparisonResultEntry::kChanged: {
          // Tested for each row, since the shorter side runs out first. With 2 lines against 4,
          // the first pane gets its lines in two rows; then f1 has left the block and a null
          // counter gives two empty rows. These are still typed kChanged, not kNoLine.
          const bool inFirst = CFileMergeManager::BlockContainsLine(*block, f1);
          const bool inSecond = BlockContainsSecondLine(*block, f2);
          if (!AddRow(m_firstPane, m_firstText, r, inFirst ? &f1 : nullptr, Type::kChanged, -1, false, false, false, -1,
                      kFirstPane) ||
              !AddRow(m_secondPane, m_secondText, r, inSecond ? &f2 : nullptr, Type::kChanged, -1, false, false, false,
                      -1, kFirstPane)) {
            ok = false;
          }
          break;
        }
        default:
          // A block of unknown kind adds no rows. The build goes on to the end but reports
          // kNotBuilt.
          ok = false;
          break;
      }
    }
  }
  m_comparison.EndResultIteration();
  // Lines after the last block. Both panes get t rows, the larger of the two remainders, so that
  // they end at the same height.
  const int32_t t = std::max(m_firstText->GetLineCount() - f1, m_secondText->GetLineCount() - f2);
  if (t > 0) {
    if (!AppendLines(m_firstPane, m_firstText, r, &f1, t)) ok = false;
    if (!AppendLines(m_secondPane, m_secondText, r, &f2, t)) ok = false;
  }
  // Both steps read the finished panes, so they have to follow the last row added.
  ComputeLongestLine();
  ComputeVisibleRows();
  return ok ? kBuilt : kNotBuilt;
}

void CFileDisplayManager::ClearTwoWay() {
  m_positionToRow.clear();
  m_rowToPosition.clear();
  m_visibleRows.clear();
  m_hiddenBlocks.clear();
  m_hiddenBlockOfRow.clear();
  m_firstColors.ClearColouring();
  m_secondColors.ClearColouring();
  m_firstPane.DeleteAll();
  m_secondPane.DeleteAll();
  m_comparison.Reset();
  m_firstText = nullptr;
  m_secondText = nullptr;
  m_longestLine = 0;
  // Any value but 0 will do here: it makes BuildDisplayLines refuse until a new Compare has
  // succeeded.
  m_comparisonStatus = 1;
}

// The editable copy is released last, after the rows that hold its records are gone. The result
// tells whether there was anything to clear.
bool CFileDisplayManager::Clear() {
  const bool had = m_firstPane.GetCount() > 0 || m_secondPane.GetCount() > 0;
  ClearTwoWay();
  m_editableCopy.reset();
  return had;
}

// The first pane, its colouring and the visibility flags stay as they are.
bool CFileDisplayManager::ClearSecondPane() {
  const bool had = m_secondPane.DeleteAll();
  m_secondColors.ClearColouring();
  m_comparison.ClearResults();
  return had;
}

// Works on one pane only. A caller that wants the rows to keep facing each other has to make the
// matching change in the second pane.
bool CFileDisplayManager::RemoveFirstPaneEntry(int32_t row) {
  CFileDisplayEntry* entry = m_firstPane.GetAt(row);
  if (entry == nullptr) return false;
  // Every row from here on moves up by one, so its colouring no longer fits.
  m_firstColors.InvalidateFromRow(row);
  return m_firstPane.Remove(entry);
}

bool CFileDisplayManager::RemoveSecondPaneEntry(int32_t row) {
  CFileDisplayEntry* entry = m_secondPane.GetAt(row);
  if (entry == nullptr) return false;
  m_secondColors.InvalidateFromRow(row);
  return m_secondPane.Remove(entry);
}

// All entries are made before the pane is touched, so a null line among them returns false with
// the pane unchanged. The lines are only attached; their texts are built when first needed.
bool CFileDisplayManager::InsertFirstPaneLines(const std::vector<CTextFileLineEntry*>& lines, int32_t row) {
  std::vector<std::unique_ptr<CFileDisplayEntry>> entries;
  entries.reserve(lines.size());
  for (CTextFileLineEntry* line : lines) {
    if (line == nullptr) return false;
    auto entry = NewEntry(EFileDisplayRowType::kUnchanged, -1, false, false, false, -1, kFirstPane);
    entry->AttachEditableLine(line);
    entries.push_back(std::move(entry));
  }
  m_firstColors.InvalidateFromRow(row);
  return m_firstPane.InsertRunAt(std::move(entries), row);
}

bool CFileDisplayManager::RemoveFirstPaneEntries(int32_t row, int32_t count) {
  m_firstColors.InvalidateFromRow(row);
  return m_firstPane.RemoveRun(row, count);
}

// The single row has its text and character records built at once, in contrast to
// InsertFirstPaneLines.
bool CFileDisplayManager::InsertFirstPaneLine(EFileDisplayRowType type, CTextFileLineEntry* line, int32_t row,
                                              bool conflict, bool conflictResolved, bool conflictDone,
                                              int32_t contribution) {
  if (line == nullptr) return false;
  auto entry = NewEntry(type, contribution, conflict, conflictResolved, conflictDone, -1, kFirstPane);
  entry->LinkToEditableLine(line);
  m_firstColors.InvalidateFromRow(row);
  return m_firstPane.InsertAt(std::move(entry), row);
}

int32_t CFileDisplayManager::GetSecondPaneCount() const { return m_secondPane.GetCount(); }

// Call this for the rows about to be shown. The characters are compared first, then the rows are
// coloured. The result speaks of colouring only: new character marks alone do not make it true.
bool CFileDisplayManager::PrepareRows(int32_t firstRow, int32_t lastRow) {
  CompareCharactersInRows(firstRow, lastRow);
  bool changed = false;
  if (m_firstText != nullptr && m_firstColors.ColourRows(m_firstPane, firstRow, lastRow)) changed = true;
  if (m_secondText != nullptr && m_secondColors.ColourRows(m_secondPane, firstRow, lastRow)) changed = true;
  return changed;
}

void CFileDisplayManager::ClearColouring() {
  m_firstColors.ClearColouring();
  m_secondColors.ClearColouring();
}

void CFileDisplayManager::CompareCharactersInRows(int32_t firstRow, int32_t lastRow) {
  for (int32_t row = std::max(firstRow, 0); row <= lastRow; ++row) {
    CFileDisplayEntry* first = m_firstPane.GetAt(row);
    CFileDisplayEntry* second = m_secondPane.GetAt(row);
    // One pane ends here, so no later row can have a partner either.
    if (first == nullptr || second == nullptr) break;
    if (!first->HasLine() || !second->HasLine()) continue;
    // Pairs already done are skipped. An edit to either line clears its flag when its text is next
    // read, which lets the pair through again.
    if (first->GetCharactersCompared() && second->GetCharactersCompared()) continue;
    // Placeholders are collected again only when a character was marked, as they are read from the
    // records just worked on.
    if (CompareLineCharacters(*first, *second, 1, 2)) {
      first->RebuildPlaceholders();
      second->RebuildPlaceholders();
    }
  }
}

// Only two rows of type kChanged that both have a line are compared. The records are fetched
// before the texts, so that an edited line has been refreshed and both belong to the same state of
// the line.
bool CFileDisplayManager::CompareLineCharacters(CFileDisplayEntry& first, CFileDisplayEntry& second, int32_t firstSide,
                                                int32_t secondSide) {
  if (!first.HasLine() || !second.HasLine()) return false;
  if (first.GetType() != EFileDisplayRowType::kChanged || second.GetType() != EFileDisplayRowType::kChanged) {
    return false;
  }
  CharacterRecord* firstRecords = first.GetCharacterInfo();
  CharacterRecord* secondRecords = second.GetCharacterInfo();
  if (firstRecords == nullptr || secondRecords == nullptr) return false;
  const CCoreString& firstText = first.GetText();
  const CCoreString& secondText = second.GetText();
  bool marked = false;
  if (m_generator.PrepareCharacters(firstText, secondText)) {
    std::vector<uint8_t> flags;
    // The flags are used by column, so the generator must have counted as many characters as the
    // row has columns. Where the counts differ, that side is left unmarked while the other can
    // still be marked.
    if (m_generator.GetFirstCount() == first.GetCharacterCount()) {
      flags.assign(static_cast<size_t>(m_generator.GetFirstCount()), 0);
      for (int32_t i = 0; i < m_generator.GetFirstCount(); ++i)
        flags[static_cast<size_t>(i)] = m_generator.IsFirstMarked(i);
      if (MarkChangedCharacters(first, flags)) marked = true;
    }
    if (m_generator.GetSecondCount() == second.GetCharacterCount()) {
      flags.assign(static_cast<size_t>(m_generator.GetSecondCount()), 0);
      for (int32_t i = 0; i < m_generator.GetSecondCount(); ++i) {
        flags[static_cast<size_t>(i)] = m_generator.IsSecondMarked(i);
      }
      if (MarkChangedCharacters(second, flags)) marked = true;
    }
    m_generator.ReleaseWorkspace();
  }
  // Runs even when the generator could not prepare the characters. It gets the record arrays
  // themselves, so they must not be rebuilt before Process returns.
  m_postProcessor.SetFirstLine(firstRecords, first.GetCharacterCount(), firstText);
  m_postProcessor.SetSecondLine(secondRecords, second.GetCharacterCount(), secondText);
  (void)m_postProcessor.Process(firstSide, secondSide);
  // Set even when nothing was marked, so that the pair is not compared again on each call.
  first.SetCharactersCompared(true);
  second.SetCharactersCompared(true);
  return marked;
}

// Only sets marks and never takes one back; fresh marks need fresh records. The shorter of the two
// counts limits the loop.
bool CFileDisplayManager::MarkChangedCharacters(CFileDisplayEntry& entry, const std::vector<uint8_t>& flags) {
  CharacterRecord* records = entry.GetCharacterInfo();
  if (records == nullptr) return false;
  bool marked = false;
  const int32_t count = std::min(entry.GetCharacterCount(), static_cast<int32_t>(flags.size()));
  for (int32_t i = 0; i < count; ++i) {
    if (flags[static_cast<size_t>(i)] != 0) {
      records[i].m_state = kCharacterChanged;
      marked = true;
    }
  }
  return marked;
}

// Uses the stored line lengths, not display widths with tabs expanded, so no row has to build its
// text for this.
int32_t CFileDisplayManager::ComputeLongestLine() {
  m_longestLine = 0;
  for (const CFileDisplayEntryManager* pane : {&m_firstPane, &m_secondPane}) {
    for (const CFileDisplayEntry* entry = pane->GetFirst(); entry != nullptr; entry = entry->GetNext()) {
      if (entry->HasLine()) m_longestLine = std::max(m_longestLine, entry->GetLine().GetLength());
    }
  }
  return m_longestLine;
}

// Can only raise the value; after a long line is removed, ComputeLongestLine has to find the new
// one.
void CFileDisplayManager::ExtendLongestLine(int32_t length) { m_longestLine = std::max(m_longestLine, length); }

// A file name without a profile of its own gets the default one, so null comes back only when no
// profile manager is set.
const CFileColorProfileEntry* CFileDisplayManager::ChooseProfile() const {
  if (m_profiles == nullptr) return nullptr;
  const CFileColorProfileEntry* profile = m_profiles->FindProfileForFile(m_fileName);
  return profile != nullptr ? profile : &m_profiles->GetDefaultProfile();
}

// Accepts widths from 1 to 8; an option of 12, say, gives the default.
int32_t CFileDisplayManager::ReadTabWidth() const {
  int32_t width = CFileColorManager::kDefaultTabWidth;
  if (m_options != nullptr && m_options->GetMergeTabSize(width) && width >= 1 && width <= 8) return width;
  return CFileColorManager::kDefaultTabWidth;
}

// Without a profile both colour managers keep the profile and tab width they had. Both get the
// same values so that the panes agree.
bool CFileDisplayManager::LoadColourProfile() {
  const CFileColorProfileEntry* profile = ChooseProfile();
  if (profile == nullptr) return false;
  m_firstColors.ApplyProfile(*profile);
  m_secondColors.ApplyProfile(*profile);
  const int32_t width = ReadTabWidth();
  m_firstColors.SetTabWidth(width);
  m_secondColors.SetTabWidth(width);
  return true;
}

// A row that is missing in one pane counts as changed.
bool CFileDisplayManager::IsUnchangedRow(int32_t row) const {
  const CFileDisplayEntry* first = m_firstPane.GetAt(row);
  const CFileDisplayEntry* second = m_secondPane.GetAt(row);
  return first != nullptr && second != nullptr && first->GetType() == EFileDisplayRowType::kUnchanged &&
         second->GetType() == EFileDisplayRowType::kUnchanged;
}

int32_t CFileDisplayManager::RowCount() const { return m_firstPane.GetCount(); }

// Marks each change with up to two unchanged rows on either side. In ten rows with a change at row
// 4, row 4 marks 2 to 4, row 5 sets n to 1, and row 6 is marked and ends the run, leaving 2 to 6
// visible. Another change before the run ends sets n back to 0 and extends it.
void CFileDisplayManager::ComputeVisibleRows() {
  const int32_t rows = RowCount();
  m_visibleRows.assign(static_cast<size_t>(rows), 0);
  bool inChange = false;
  int32_t n = 0;
  for (int32_t row = 0; row < rows; ++row) {
    const bool unchanged = IsUnchangedRow(row);
    if (!inChange) {
      if (unchanged) continue;
      for (int32_t k = std::max(row - 2, 0); k <= row; ++k) m_visibleRows[static_cast<size_t>(k)] = 1;
      inChange = true;
      n = 0;
      continue;
    }
    m_visibleRows[static_cast<size_t>(row)] = 1;
    if (!unchanged) {
      n = 0;
    } else if (n == 1) {
      inChange = false;
      n = 0;
    } else {
      ++n;
    }
  }
  BuildHiddenBlocks(rows);
}

// Gathers each unbroken stretch of hidden rows into one block. With rows 2 to 6 of ten visible,
// block 0 covers rows 0 and 1 and block 1 covers 7 to 9. A block's number is its index in
// m_hiddenBlocks, which the row table relies on.
void CFileDisplayManager::BuildHiddenBlocks(int32_t rowCount) {
  m_hiddenBlocks.clear();
  m_hiddenBlockOfRow.assign(static_cast<size_t>(std::max(rowCount, 0)), -1);
  CFileDisplayHiddenLinesEntry* previous = nullptr;
  for (int32_t row = 0; row < rowCount; ++row) {
    if (IsVisibleRow(row)) continue;
    int32_t last = row;
    while (last + 1 < rowCount && !IsVisibleRow(last + 1)) ++last;
    auto block = std::make_unique<CFileDisplayHiddenLinesEntry>();
    block->m_number = static_cast<int32_t>(m_hiddenBlocks.size());
    block->m_manager = this;
    block->m_firstRow = row;
    block->m_lastRow = last;
    for (int32_t k = row; k <= last; ++k) m_hiddenBlockOfRow[static_cast<size_t>(k)] = block->m_number;
    if (previous != nullptr) previous->m_next = block.get();
    previous = block.get();
    m_hiddenBlocks.push_back(std::move(block));
    // The loop's own increment then moves to the row after the block.
    row = last;
  }
}

bool CFileDisplayManager::IsVisibleRow(int32_t row) const {
  return row >= 0 && row < static_cast<int32_t>(m_visibleRows.size()) && m_visibleRows[static_cast<size_t>(row)] != 0;
}

// Reveals rows, both ends included, and lets the flags grow if lastRow lies beyond them. Hidden
// blocks and position maps are not rebuilt here.
bool CFileDisplayManager::ShowRows(int32_t firstRow, int32_t lastRow) {
  bool added = false;
  for (int32_t row = std::max(firstRow, 0); row <= lastRow; ++row) {
    if (row >= static_cast<int32_t>(m_visibleRows.size())) m_visibleRows.resize(static_cast<size_t>(row) + 1, 0);
    if (m_visibleRows[static_cast<size_t>(row)] == 0) {
      m_visibleRows[static_cast<size_t>(row)] = 1;
      added = true;
    }
  }
  return added;
}

CFileDisplayHiddenLinesEntry* CFileDisplayManager::GetHiddenBlockOfRow(int32_t row) const {
  // Visibility is asked first because a block keeps its range after ShowRows has revealed rows in
  // it; such rows belong to no hidden block any more.
  if (m_hiddenBlocks.empty() || IsVisibleRow(row)) return nullptr;
  if (row < 0 || row >= static_cast<int32_t>(m_hiddenBlockOfRow.size())) return nullptr;
  const int32_t index = m_hiddenBlockOfRow[static_cast<size_t>(row)];
  return index >= 0 ? m_hiddenBlocks[static_cast<size_t>(index)].get() : nullptr;
}

CFileDisplayHiddenLinesEntry* CFileDisplayManager::GetFirstHiddenBlock() const {
  return m_hiddenBlocks.empty() ? nullptr : m_hiddenBlocks.front().get();
}

// While all rows are shown, this is simply the height of the first pane, and the flags are not
// consulted.
int32_t CFileDisplayManager::CountVisibleRows() const {
  const int32_t rows = m_firstPane.GetCount() > 0 ? m_firstPane.GetCount() : m_secondPane.GetCount();
  if (!GetChangesOnly()) return m_firstPane.GetCount();
  int32_t visible = 0;
  for (int32_t row = 0; row < rows; ++row) {
    if (IsVisibleRow(row)) ++visible;
  }
  return visible;
}

// Stops at row 0 even if that row is hidden, so the result need not be visible.
int32_t CFileDisplayManager::VisibleRowAtOrAbove(int32_t row) const {
  if (!GetChangesOnly()) return row;
  while (row > 0 && !IsVisibleRow(row)) --row;
  return std::max(row, 0);
}

// The counterpart stops at the last row, which may be hidden too. When all rows are shown, the
// given row comes back without a range check.
int32_t CFileDisplayManager::VisibleRowAtOrBelow(int32_t row) const {
  if (!GetChangesOnly()) return row;
  const int32_t lastRow = RowCount() - 1;
  while (row < lastRow && !IsVisibleRow(row)) ++row;
  return row;
}

// p counts the visible rows passed so far. A hidden row shares the position of the next visible
// one, and a position leads back to the first row that shares it. With rows 2 to 6 of ten visible,
// rows 0 to 2 have position 0, rows 3 to 6 have 1 to 4, and rows 7 to 9 have 5; position 0 then
// gives row 0 and position 5 gives row 7.
bool CFileDisplayManager::BuildPositionMaps() {
  if (!GetChangesOnly()) return false;
  const int32_t rows = RowCount();
  m_rowToPosition.assign(static_cast<size_t>(rows), -1);
  m_positionToRow.assign(static_cast<size_t>(rows) + 1, -1);
  int32_t p = 0;
  for (int32_t row = 0; row < rows; ++row) {
    if (m_positionToRow[static_cast<size_t>(p)] == -1) m_positionToRow[static_cast<size_t>(p)] = row;
    m_rowToPosition[static_cast<size_t>(row)] = p;
    if (IsVisibleRow(row)) ++p;
  }
  return true;
}

// Needs BuildPositionMaps to have run since the visibility last changed. Positions outside the
// map, or without a row, come back unchanged.
int32_t CFileDisplayManager::GetRowAtPosition(int32_t position) const {
  if (!GetChangesOnly() || position < 0 || position >= static_cast<int32_t>(m_positionToRow.size())) return position;
  const int32_t row = m_positionToRow[static_cast<size_t>(position)];
  return row >= 0 ? row : position;
}

int32_t CFileDisplayManager::GetPositionOfRow(int32_t row) const {
  if (!GetChangesOnly() || row < 0 || row >= static_cast<int32_t>(m_rowToPosition.size())) return row;
  return m_rowToPosition[static_cast<size_t>(row)];
}

// The end is inclusive: a block from 9 to 11 contains 11 but not 12. BuildDisplayLines relies on
// this to notice that the second side has run out of lines.
bool CFileDisplayManager::BlockContainsSecondLine(const CFileComparisonResultEntry& block, int32_t line) {
  return line >= block.GetSecondStart() && line <= block.GetSecondEnd();
}
