/*
 * Lines up a base text and its two descendants row by row in three panes. BuildThreeWay walks the
 * merge results in order, fills the lines before a result into the panes, then adds the result's
 * own rows through BuildChangeRow or BuildConflictRow. A Counters object carries the current line
 * of each text and the current row through these calls, and rows without a line keep the panes
 * level. The other methods extend the two-way display manager to the base pane. Characters inside
 * changed rows are compared later, when PrepareRows is called for a range of rows.
 */
#include "client/textcompare/model/FileDisplayManagerThreeWay.h"

#include <algorithm>

namespace {

using Type = EFileDisplayRowType;

int32_t Positive(int32_t x) { return x > 0 ? x : 0; }

// Kinds other than added and removed count as changed, so a block of an unlisted kind still gets a
// row type.
Type TypeOfBlock(const CFileComparisonResultEntry& block) {
  switch (block.GetKind()) {
    case CFileComparisonResultEntry::kAdded:
      return Type::kAdded;
    case CFileComparisonResultEntry::kRemoved:
      return Type::kDeleted;
    default:
      return Type::kChanged;
  }
}

// Both ends count as inside, and a range whose high end is below its low end contains nothing.
bool Between(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

bool IsAddition(const CFileComparisonResultEntry& block) {
  return block.GetKind() == CFileComparisonResultEntry::kAdded;
}

bool IsDeletion(const CFileComparisonResultEntry& block) {
  return block.GetKind() == CFileComparisonResultEntry::kRemoved;
}

}  // namespace

CFileDisplayManagerThreeWay::CFileDisplayManagerThreeWay() { m_baseColors.SetOwner(this); }

CFileDisplayManagerThreeWay::~CFileDisplayManagerThreeWay() { Clear(); }

// The base row count is read before the pane is emptied, since DeleteAll would leave nothing to
// report. Returns true if the two-way Clear reports true or the base pane had rows.
bool CFileDisplayManagerThreeWay::Clear() {
  const bool had = m_basePane.GetCount() > 0;
  const bool twoWay = CFileDisplayManager::Clear();
  m_baseColors.ClearColouring();
  m_basePane.DeleteAll();
  m_merge.Reset();
  m_baseText = nullptr;
  return twoWay || had;
}

// Without a profile this returns before anything is changed. Otherwise the two-way part loads
// first, then the base pane's colours get the profile and tab width on their own.
bool CFileDisplayManagerThreeWay::LoadColourProfile() {
  const CFileColorProfileEntry* profile = ChooseProfile();
  if (profile == nullptr) return false;
  CFileDisplayManager::LoadColourProfile();
  m_baseColors.ApplyProfile(*profile);
  m_baseColors.SetTabWidth(ReadTabWidth());
  return true;
}

// A row counts as unchanged when the base pane says so and the two-way check agrees. A row number
// that the base pane does not have gives false.
bool CFileDisplayManagerThreeWay::IsUnchangedRow(int32_t row) const {
  const CFileDisplayEntry* base = m_basePane.GetAt(row);
  return base != nullptr && base->GetType() == Type::kUnchanged && CFileDisplayManager::IsUnchangedRow(row);
}

// The two-way version sets m_longestLine first, and the base pane can then just extend it. Rows
// without a line are skipped, because GetLine is dereferenced.
int32_t CFileDisplayManagerThreeWay::ComputeLongestLine() {
  CFileDisplayManager::ComputeLongestLine();
  for (const CFileDisplayEntry* entry = m_basePane.GetFirst(); entry != nullptr; entry = entry->GetNext()) {
    if (entry->HasLine()) ExtendLongestLine(entry->GetLine().GetLength());
  }
  return m_longestLine;
}

// The panes are coloured by three separate tests and not one joined condition, so a change in one
// pane does not keep the next from being coloured. A pane whose text is not set is passed over.
bool CFileDisplayManagerThreeWay::PrepareRows(int32_t firstRow, int32_t lastRow) {
  CompareCharactersInRows(firstRow, lastRow);
  bool changed = false;
  if (m_firstText != nullptr && m_firstColors.ColourRows(m_firstPane, firstRow, lastRow)) changed = true;
  if (m_baseText != nullptr && m_baseColors.ColourRows(m_basePane, firstRow, lastRow)) changed = true;
  if (m_secondText != nullptr && m_secondColors.ColourRows(m_secondPane, firstRow, lastRow)) changed = true;
  return changed;
}

// Works on demand for the given rows and marks them as compared, so a later call over the same
// rows skips them. A row missing from one of the panes ends the loop, which makes a lastRow past
// the end harmless.
void CFileDisplayManagerThreeWay::CompareCharactersInRows(int32_t firstRow, int32_t lastRow) {
  for (int32_t row = std::max(firstRow, 0); row <= lastRow; ++row) {
    CFileDisplayEntry* first = m_firstPane.GetAt(row);
    CFileDisplayEntry* base = m_basePane.GetAt(row);
    CFileDisplayEntry* second = m_secondPane.GetAt(row);
    if (first == nullptr || base == nullptr || second == nullptr) break;
    if (first->GetCharactersCompared() && base->GetCharactersCompared() && second->GetCharactersCompared()) {
      continue;
    }
    // Differences are measured from the base line, so a row whose base has no line or is not
    // changed has nothing to compare. Such rows keep their flags as they were and are looked at
    // again on the next call.
    if (!base->HasLine() || base->GetType() != Type::kChanged) continue;
    if (first->GetType() == Type::kChanged) (void)CompareLineCharacters(*base, *first, 0, 1);
    CharacterRecord* records = base->GetCharacterInfo();
    if (second->GetType() == Type::kChanged && records != nullptr) {
      // The base keeps what the first comparison found changed; the rest
      // takes the states of the comparison with the second descendant.
      const int32_t count = base->GetCharacterCount();
      // The states are set aside and reset so that the comparison with the second descendant
      // starts from unchanged characters. If the first comparison marks character 0 of "abc" and
      // the second marks character 2, the loop below puts 0 back and the base ends with both
      // marked. The records pointer is used again after the second comparison, so that call must
      // leave the array in place.
      m_savedStates.resize(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) {
        m_savedStates[static_cast<size_t>(i)] = records[i].m_state;
        records[i].m_state = kCharacterUnchanged;
      }
      (void)CompareLineCharacters(*base, *second, 0, 2);
      for (int32_t i = 0; i < count; ++i) {
        if (m_savedStates[static_cast<size_t>(i)] != kCharacterUnchanged) {
          records[i].m_state = m_savedStates[static_cast<size_t>(i)];
        }
      }
    }
    // Placeholders are rebuilt after both comparisons, when the character states of the row are
    // final.
    first->RebuildPlaceholders();
    base->RebuildPlaceholders();
    second->RebuildPlaceholders();
    first->SetCharactersCompared(true);
    base->SetCharactersCompared(true);
    second->SetCharactersCompared(true);
  }
}

// Returns kBuilt when the rows of the three panes were added without a failure. A failed row does
// not stop the walk; it clears ok, and kNotBuilt is returned at the end with the remaining rows in
// place.
int32_t CFileDisplayManagerThreeWay::BuildThreeWay(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& base,
                                                   CReadOnlyTextFileManager& second) {
  m_firstText = &first;
  m_baseText = &base;
  m_secondText = &second;
  LoadColourProfile();
  const int32_t status = m_merge.Merge(first, base, second);
  // A merge that ends in another status returns here, before the panes are emptied.
  if (status != CFileMergeManager::kMerged && status != CFileMergeManager::kNoDifferences) return kNotBuilt;
  m_comparisonStatus = 0;
  m_firstPane.DeleteAll();
  m_basePane.DeleteAll();
  m_secondPane.DeleteAll();
  ClearColouring();
  m_baseColors.ClearColouring();
  bool ok = true;
  Counters c;
  // Line counters are handed to AppendLines and AddRow by address and are not moved here, while
  // c.row is moved here. The results must come in text order, since the gaps are measured from
  // where the previous result left the counters.
  for (CFileMergeResultEntry* result = m_merge.GetFirstResult(); result != nullptr; result = m_merge.GetNextResult()) {
    const CFileComparisonResultEntry* b1 = result->GetFirstComparisonBlock();
    const CFileComparisonResultEntry* b2 = result->GetSecondComparisonBlock();
    const int32_t side = result->GetSide();
    bool haveBlocks = false;
    int32_t baseGap = 0;
    int32_t firstGap = 0;
    int32_t secondGap = 0;
    if (side == CFileMergeResultEntry::kFirstSide && b1 != nullptr) {
      firstGap = Positive(b1->GetSecondStart() - c.first);
      baseGap = secondGap = Positive(b1->GetFirstStart() - c.base);
      haveBlocks = true;
    } else if (side == CFileMergeResultEntry::kSecondSide && b2 != nullptr) {
      baseGap = firstGap = Positive(b2->GetFirstStart() - c.base);
      secondGap = Positive(b2->GetSecondStart() - c.second);
      haveBlocks = true;
    } else if (side == CFileMergeResultEntry::kBothSides && b1 != nullptr && b2 != nullptr) {
      const int32_t e = std::min(b1->GetFirstStart(), b2->GetFirstStart());
      baseGap = Positive(e - c.base);
      firstGap = Positive(Positive(b1->GetSecondStart() - c.first) - (b1->GetFirstStart() - e));
      secondGap = Positive(Positive(b2->GetSecondStart() - c.second) - (b2->GetFirstStart() - e));
      haveBlocks = true;
    }
    if (haveBlocks) {
      if (!AppendLines(m_firstPane, m_firstText, c.row, &c.first, firstGap)) ok = false;
      if (!AppendLines(m_basePane, m_baseText, c.row, &c.base, baseGap)) ok = false;
      if (!AppendLines(m_secondPane, m_secondText, c.row, &c.second, secondGap)) ok = false;
      c.row += std::min({firstGap, baseGap, secondGap});
    }
    const int32_t rows = result->GetDisplayLineCount();
    for (int32_t i = 0; i < rows; ++i) {
      bool built = true;
      // Conflicts are tested first because a conflict need not have kBothSides as its side, and
      // would then be taken for a one-sided change below.
      if (result->IsConflict() && b1 != nullptr && b2 != nullptr) {
        built = BuildConflictRow(*result, c);
      } else if (side == CFileMergeResultEntry::kFirstSide && b1 != nullptr) {
        built = BuildChangeRow(*result, *b1, 0, c);
      } else if (side == CFileMergeResultEntry::kSecondSide && b2 != nullptr) {
        built = BuildChangeRow(*result, *b2, 1, c);
      } else {
        break;
      }
      if (!built) ok = false;
      ++c.row;
    }
  }
  m_merge.EndResultIteration();
  // After the last result the largest remainder of the three texts is requested for each pane.
  const int32_t t =
      std::max({first.GetLineCount() - c.first, base.GetLineCount() - c.base, second.GetLineCount() - c.second});
  if (t > 0) {
    if (!AppendLines(m_firstPane, m_firstText, c.row, &c.first, t)) ok = false;
    if (!AppendLines(m_basePane, m_baseText, c.row, &c.base, t)) ok = false;
    if (!AppendLines(m_secondPane, m_secondText, c.row, &c.second, t)) ok = false;
  }
  ComputeLongestLine();
  ComputeVisibleRows();
  return ok ? kBuilt : kNotBuilt;
}

bool CFileDisplayManagerThreeWay::BuildChangeRow(const CFileMergeResultEntry& result,
                                                 const CFileComparisonResultEntry& block, int32_t side, Counters& c) {
  // Side 0: the first descendant changed, the second stands as the base
  // does; side 1 the mirror image.
  CFileDisplayEntryManager& ownPane = side == 0 ? m_firstPane : m_secondPane;
  CFileDisplayEntryManager& otherPane = side == 0 ? m_secondPane : m_firstPane;
  CReadOnlyTextFileManager* ownText = side == 0 ? m_firstText : m_secondText;
  CReadOnlyTextFileManager* otherText = side == 0 ? m_secondText : m_firstText;
  int32_t& own = side == 0 ? c.first : c.second;
  int32_t& other = side == 0 ? c.second : c.first;
  const int32_t ownEnd = side == 0 ? result.GetFirstDescendantEnd() : result.GetSecondDescendantEnd();
  const int32_t number = result.GetNumber();
  const int32_t deletedPartnerPane = side == 0 ? kFirstPane : kSecondPane;
  const int32_t partner = block.GetPartner();
  const int32_t r = c.row;
  // Passes false for the three flags that BuildConflictRow sets for a conflict. A null counter
  // goes with a row that takes no line from its text.
  auto row = [&](CFileDisplayEntryManager& pane, CReadOnlyTextFileManager* text, int32_t* counter, Type type,
                 int32_t partnerBlock, int32_t partnerPane) {
    return AddRow(pane, text, r, counter, type, number, false, false, false, partnerBlock, partnerPane);
  };
  switch (block.GetKind()) {
    case CFileComparisonResultEntry::kAdded: {
      const bool a = row(ownPane, ownText, &own, Type::kAdded, partner, kBasePane);
      const bool b = row(m_basePane, nullptr, nullptr, Type::kNoLine, -1, kFirstPane);
      const bool d = row(otherPane, nullptr, nullptr, Type::kNoLine, -1, kFirstPane);
      return a && b && d;
    }
    case CFileComparisonResultEntry::kRemoved: {
      const bool a = row(ownPane, nullptr, nullptr, Type::kNoLine, -1, kFirstPane);
      const bool b = row(m_basePane, m_baseText, &c.base, Type::kDeleted, partner, deletedPartnerPane);
      if (!a || !b) return false;
      return row(otherPane, otherText, &other, Type::kUnchanged, -1, kFirstPane);
    }
    default: {
      const bool inOwn = Between(own, block.GetSecondStart(), ownEnd);
      const bool a = row(ownPane, ownText, inOwn ? &own : nullptr, Type::kChanged, -1, kFirstPane);
      bool b = false;
      bool d = false;
      if (CFileMergeManager::BlockContainsLine(block, c.base)) {
        b = row(m_basePane, m_baseText, &c.base, Type::kChanged, -1, kFirstPane);
        d = row(otherPane, otherText, &other, Type::kUnchanged, -1, kFirstPane);
      } else {
        b = row(m_basePane, nullptr, nullptr, Type::kChanged, -1, kFirstPane);
        d = row(otherPane, nullptr, nullptr, Type::kNoLine, -1, kFirstPane);
      }
      return a && b && d;
    }
  }
}

bool CFileDisplayManagerThreeWay::BuildConflictRow(const CFileMergeResultEntry& result, Counters& c) {
  const CFileComparisonResultEntry& b1 = *result.GetFirstComparisonBlock();
  const CFileComparisonResultEntry& b2 = *result.GetSecondComparisonBlock();
  const int32_t number = result.GetNumber();
  const bool open = result.GetSide() == CFileMergeResultEntry::kBothSides;
  const int32_t firstEnd = result.GetFirstDescendantEnd();
  const int32_t secondEnd = result.GetSecondDescendantEnd();
  const Type t1 = TypeOfBlock(b1);
  const Type t2 = TypeOfBlock(b2);
  // These tests are taken before a row is added, because adding a row is given the counters by
  // address. The second pane's decision below still needs own1 as it was at the start of the row.
  const bool in1 = Between(c.first, b1.GetSecondStart(), firstEnd);
  const bool own1 = CFileDisplayManager::BlockContainsSecondLine(b1, c.first);
  const bool in2 = Between(c.second, b2.GetSecondStart(), secondEnd);
  const bool own2 = CFileDisplayManager::BlockContainsSecondLine(b2, c.second);
  const bool addDel = result.IsInsertDeleteConflict();
  const bool doubleInsertion = result.IsDoubleInsertion();
  // Decides whether a descendant outside its own block still shows its line as unchanged. It does
  // so before its block starts, or up to its end once the other side has run out of lines or is a
  // deletion. In an insert-delete conflict this holds for the inserting side alone, and for two
  // deletions or a double insertion it is false.
  auto showsOwnLine = [&](const CFileComparisonResultEntry& block, const CFileComparisonResultEntry& otherBlock,
                          int32_t counter, int32_t end, bool otherOwn, Type otherType) {
    if (addDel) return IsAddition(block);
    if ((IsDeletion(block) && IsDeletion(otherBlock)) || doubleInsertion) return false;
    return counter < block.GetSecondStart() || (counter <= end && (!otherOwn || otherType == Type::kDeleted));
  };
  const int32_t r = c.row;
  auto row = [&](CFileDisplayEntryManager& pane, CReadOnlyTextFileManager* text, int32_t* counter, Type type) {
    return AddRow(pane, text, r, counter, type, number, true, !open, !open, -1, kFirstPane);
  };
  // The row call stands before "&& ok" on purpose: an earlier failure must not skip it, or the
  // panes would get different numbers of rows.
  bool ok = true;
  // The type the base row will take. The first pane sets it, and the second replaces it when it
  // shows a line, so a change against a deletion gives a changed base row and two deletions give a
  // deleted one.
  Type m = Type::kDeleted;
  // First pane.
  if (in1 && t1 == Type::kDeleted) {
    ok = row(m_firstPane, nullptr, nullptr, Type::kNoLine) && ok;
    m = Type::kDeleted;
  } else if ((addDel && !own1) || (!addDel && !in1)) {
    if (showsOwnLine(b1, b2, c.first, firstEnd, own2, t2)) {
      ok = row(m_firstPane, m_firstText, &c.first, Type::kUnchanged) && ok;
      m = t2;
    } else {
      ok = row(m_firstPane, nullptr, nullptr, Type::kNoLine) && ok;
      m = Type::kDeleted;
    }
  } else {
    ok = row(m_firstPane, m_firstText, &c.first, t1) && ok;
    m = t1;
  }
  // Second pane.
  if (in2 && t2 == Type::kDeleted) {
    ok = row(m_secondPane, nullptr, nullptr, Type::kNoLine) && ok;
  } else if ((addDel && !own2) || (!addDel && !in2)) {
    if (showsOwnLine(b2, b1, c.second, secondEnd, own1, t1)) {
      ok = row(m_secondPane, m_secondText, &c.second, Type::kUnchanged) && ok;
      m = t1;
    } else {
      ok = row(m_secondPane, nullptr, nullptr, Type::kNoLine) && ok;
    }
  } else {
    ok = row(m_secondPane, m_secondText, &c.second, t2) && ok;
    m = t2;
  }
  // Base pane.
  bool baseShows = false;
  if (doubleInsertion) {
    baseShows = false;
  } else if (addDel) {
    // The inserted lines come first: the base shows its deleted lines once the inserting side has
    // no line left in its block.
    baseShows = result.IsFirstSideInsertion() ? !own1 : !own2;
  } else {
    baseShows = (!IsAddition(b1) && CFileMergeManager::BlockContainsLine(b1, c.base)) ||
                (!IsAddition(b2) && CFileMergeManager::BlockContainsLine(b2, c.base));
  }
  if (baseShows) {
    ok = row(m_basePane, m_baseText, &c.base, m) && ok;
  } else {
    ok = row(m_basePane, nullptr, nullptr, Type::kNoLine) && ok;
  }
  return ok;
}
