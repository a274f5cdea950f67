/*
 * Merges two descendants of a common base text by walking two lists of difference blocks, one per
 * descendant, in base order. Merge drives the steps: it compares, joins blocks that overlap across
 * the lists, cuts unequal removals to a shared range, and lets Walk turn each block or overlapping
 * pair into a numbered entry. m_results owns the entries, while m_conflicts holds some of the same
 * pointers under the same numbers. The order matters, as Walk pairs a block with one block of the
 * other list at a time and reads line maps that must match the final ranges.
 */
#include "client/engines/FileMergeManager.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

using Block = CFileComparisonResultEntry;

bool RangesShareLine(int32_t aStart, int32_t aEnd, int32_t bStart, int32_t bEnd) {
  return aStart <= bEnd && bStart <= aEnd;
}

bool BaseRangesOverlap(const Block& a, const Block& b) {
  return RangesShareLine(a.GetFirstStart(), a.GetFirstEnd(), b.GetFirstStart(), b.GetFirstEnd());
}

// Copies the block pointers out, so that callers can walk both lists side by side and change
// ranges or numbering without depending on the comparison's own iteration, which is closed before
// returning.
std::vector<Block*> BlocksOf(CFileComparisonManager& comparison) {
  std::vector<Block*> blocks;
  blocks.reserve(static_cast<size_t>(comparison.GetBlockCounter()));
  for (Block* block = comparison.GetFirstResult(); block != nullptr; block = comparison.GetNextResult()) {
    blocks.push_back(block);
  }
  comparison.EndResultIteration();
  return blocks;
}

}  // namespace

CFileMergeManager::CFileMergeManager() = default;

CFileMergeManager::~CFileMergeManager() { Reset(); }

void CFileMergeManager::Reset() {
  m_firstDescendant = nullptr;
  m_secondDescendant = nullptr;
  m_base = nullptr;
  m_identicalConflicts = 0;
  m_openConflicts = 0;
  ClearResults();
  m_firstComparison.Reset();
  m_secondComparison.Reset();
  m_firstComparisonResult = 1;
  m_secondComparisonResult = 1;
  m_lastMergeResult = 1;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void CFileMergeManager::FreeLineMaps() {
  std::vector<int32_t>().swap(m_firstLineMap);
  std::vector<int32_t>().swap(m_secondLineMap);
}

std::vector<CFileMergeResultEntry*> CFileMergeManager::EntriesOf(CCoreMap& map) {
  std::vector<CFileMergeResultEntry*> entries;
  entries.reserve(static_cast<size_t>(map.GetCount()));
  for (void* payload = map.IterFirst(); payload != nullptr; payload = map.IterNext()) {
    entries.push_back(static_cast<CFileMergeResultEntry*>(payload));
  }
  map.IterEnd();
  return entries;
}

std::vector<CFileMergeResultEntry*> CFileMergeManager::GetEntries() { return EntriesOf(m_results); }

std::vector<CFileMergeResultEntry*> CFileMergeManager::GetConflicts() { return EntriesOf(m_conflicts); }

// The pointers are copied out before the maps are emptied, so neither map refers to a deleted
// entry. Conflicts are in m_results too, so going through the results alone deletes each entry
// once.
void CFileMergeManager::DeleteAllEntries() {
  const std::vector<CFileMergeResultEntry*> entries = GetEntries();
  m_conflicts.RemoveAll();
  m_results.RemoveAll();
  for (CFileMergeResultEntry* entry : entries) delete entry;
}

bool CFileMergeManager::ClearResults() {
  FreeLineMaps();
  const bool had = m_results.GetCount() > 0;
  DeleteAllEntries();
  m_entryCounter = 0;
  return had;
}

CFileMergeResultEntry* CFileMergeManager::GetFirstResult() {
  return static_cast<CFileMergeResultEntry*>(m_results.IterFirst());
}

CFileMergeResultEntry* CFileMergeManager::GetNextResult() {
  return static_cast<CFileMergeResultEntry*>(m_results.IterNext());
}

void CFileMergeManager::EndResultIteration() { m_results.IterEnd(); }

CFileMergeResultEntry* CFileMergeManager::GetResult(int32_t number) const {
  return static_cast<CFileMergeResultEntry*>(m_results.Find(number));
}

CFileMergeResultEntry* CFileMergeManager::GetFirstConflict() {
  return static_cast<CFileMergeResultEntry*>(m_conflicts.IterFirst());
}

CFileMergeResultEntry* CFileMergeManager::GetNextConflict() {
  return static_cast<CFileMergeResultEntry*>(m_conflicts.IterNext());
}

void CFileMergeManager::EndConflictIteration() { m_conflicts.IterEnd(); }

// Conflicts are filed under their result number, not by rank: if entries 2 and 5 are the
// conflicts, 5 finds the second one and 1 finds nothing.
CFileMergeResultEntry* CFileMergeManager::GetConflict(int32_t number) const {
  return static_cast<CFileMergeResultEntry*>(m_conflicts.Find(number));
}

bool CFileMergeManager::RemoveResult(int32_t number) {
  auto* entry = static_cast<CFileMergeResultEntry*>(m_results.Find(number));
  if (entry == nullptr) return false;
  m_results.Remove(number);
  // An ordinary entry is not in m_conflicts, nor is a conflict that Walk failed to add there. Both
  // maps must let go of the pointer before the delete.
  if (m_conflicts.Find(number) == entry) m_conflicts.Remove(number);
  delete entry;
  return true;
}

bool CFileMergeManager::CountConflicts() {
  m_identicalConflicts = 0;
  m_openConflicts = 0;
  for (const CFileMergeResultEntry* entry : GetConflicts()) {
    ++(entry->IsIdentical() ? m_identicalConflicts : m_openConflicts);
  }
  return m_identicalConflicts + m_openConflicts > 0;
}

// A conflict counts as the longer of its two blocks and not as their sum: blocks of 4 and 6 lines
// add 6.
int32_t CFileMergeManager::GetTotalLineCount() {
  int32_t total = 0;
  for (const CFileMergeResultEntry* entry : GetEntries()) {
    if (!entry->IsConflict()) {
      const Block* block = entry->GetBlock();
      if (block != nullptr) total += block->GetLineCount();
      continue;
    }
    const Block* first = entry->GetFirstComparisonBlock();
    const Block* second = entry->GetSecondComparisonBlock();
    if (first != nullptr && second != nullptr) total += std::max(first->GetLineCount(), second->GetLineCount());
  }
  return total;
}

bool CFileMergeManager::BlockContainsLine(const CFileComparisonResultEntry& block, int32_t line) {
  return line >= block.GetFirstStart() && line <= block.GetFirstEnd();
}

// Old results are cleared first, so kCannotCompare and kNoDifferences leave no entries behind.
// Differences on one side alone are enough to go on.
int32_t CFileMergeManager::Merge(CReadOnlyTextFileManager& firstDescendant, CReadOnlyTextFileManager& base,
                                 CReadOnlyTextFileManager& secondDescendant) {
  ClearResults();
  m_identicalConflicts = 0;
  m_openConflicts = 0;
  m_firstDescendant = &firstDescendant;
  m_base = &base;
  m_secondDescendant = &secondDescendant;
  // The base is passed first both times, so a block's first range counts base lines and its second
  // range descendant lines throughout.
  m_firstComparisonResult = m_firstComparison.Compare(base, firstDescendant);
  m_secondComparisonResult = m_secondComparison.Compare(base, secondDescendant);
  if (m_firstComparisonResult != CFileComparisonManager::kCompared ||
      m_secondComparisonResult != CFileComparisonManager::kCompared) {
    m_lastMergeResult = kCannotCompare;
    return m_lastMergeResult;
  }
  if (m_firstComparison.GetBlockCounter() == 0 && m_secondComparison.GetBlockCounter() == 0) {
    m_lastMergeResult = kNoDifferences;
    return m_lastMergeResult;
  }
  BuildLineMaps();
  JoinOverlappingBlocks();
  SplitRemovedBlocks();
  // Joining and splitting have changed block ranges, and ExtendEnd needs maps that agree with
  // them.
  BuildLineMaps();
  int32_t result = Walk();
  if (result == kMerged) {
    // Folding removes and renumbers entries, so the conflicts are counted after it.
    FoldAdjacentConflicts();
    CountConflicts();
    UnlinkMovedBlocks();
  }
  FreeLineMaps();
  m_lastMergeResult = result;
  return result;
}

void CFileMergeManager::BuildLineMap(CFileComparisonManager& comparison, int32_t descendantCount, int32_t baseCount,
                                     std::vector<int32_t>& map) {
  map.assign(static_cast<size_t>(std::max(descendantCount, 0)), -1);
  int32_t d = 0;
  int32_t b = 0;
  const auto put = [&](int32_t value) {
    if (d < descendantCount) map[static_cast<size_t>(d)] = value;
  };
  for (const Block* block : BlocksOf(comparison)) {
    while (b < block->GetFirstStart() && d < descendantCount && b < baseCount) {
      put(b);
      ++d;
      ++b;
    }
    switch (block->GetKind()) {
      case Block::kAdded:
        for (int32_t n = block->GetSecondStart(); n <= block->GetSecondEnd() && d < descendantCount; ++n) {
          put(b);
          ++d;
        }
        break;
      case Block::kRemoved:
        // Just b moves on, so the value put here is overwritten by the next one at d, and the
        // following descendant line maps to the base line after the removal. For a removal at the
        // end of the text, d is already past the map and put writes nothing.
        for (int32_t n = block->GetFirstStart(); n <= block->GetFirstEnd() && b < baseCount; ++n) {
          put(b);
          ++b;
        }
        break;
      // Lines are paired until the base side runs out, and the rest stay on its last line. For
      // base 4..5 against descendant 4..7 the map gets 4, 5, 5, 5, and b then goes to 6.
      default:
        for (int32_t n = block->GetSecondStart(); n <= block->GetSecondEnd() && d < descendantCount; ++n) {
          put(b);
          ++d;
          if (b < block->GetFirstEnd()) ++b;
        }
        b = std::min(std::max(b, block->GetFirstEnd() + 1), baseCount);
        break;
    }
  }
  while (d < descendantCount) {
    put(b);
    ++d;
    if (b < baseCount) ++b;
  }
}

void CFileMergeManager::BuildLineMaps() {
  const int32_t baseCount = m_base->GetLineCount();
  BuildLineMap(m_firstComparison, m_firstDescendant->GetLineCount(), baseCount, m_firstLineMap);
  BuildLineMap(m_secondComparison, m_secondDescendant->GetLineCount(), baseCount, m_secondLineMap);
}

int32_t CFileMergeManager::TakeIn(CFileComparisonResultEntry& representative, int32_t representativeStart,
                                  const CFileComparisonResultEntry& r, int32_t rStart) {
  // A removed block covers no line of the descendant and an added block no
  // base line, so a region made of such blocks alone stays a removal or an
  // addition; counting the line where a removal stands as one of the
  // region's would write that line twice, or one the descendant lacks.
  const auto baseEnd = [](const Block& block) {
    return block.GetKind() == Block::kAdded ? block.GetFirstStart() - 1 : block.GetFirstEnd();
  };
  const auto descendantLines = [](const Block& block) {
    return block.GetKind() == Block::kRemoved ? 0 : block.GetSecondLineCount();
  };
  const int32_t firstStart = std::min(representative.GetFirstStart(), r.GetFirstStart());
  const int32_t firstEnd = std::max(baseEnd(representative), baseEnd(r));
  const int32_t secondStart = std::min(representativeStart, rStart);
  const int32_t secondEnd =
      std::max(representativeStart + descendantLines(representative), rStart + descendantLines(r)) - 1;
  if (secondEnd < secondStart) {
    representative.SetKind(Block::kRemoved);
    representative.SetFirstRange(firstStart, firstEnd);
    representative.SetSecondRange(secondStart, secondStart);
  } else if (firstEnd < firstStart) {
    representative.SetKind(Block::kAdded);
    representative.SetFirstRange(firstStart, firstStart);
    representative.SetSecondRange(secondStart, secondEnd);
  } else {
    representative.SetKind(Block::kChanged);
    representative.SetFirstRange(firstStart, firstEnd);
    representative.SetSecondRange(secondStart, secondEnd);
  }
  return secondStart;
}

std::unordered_map<const CFileComparisonResultEntry*, int32_t> CFileMergeManager::DescendantStarts(
    const std::vector<CFileComparisonResultEntry*>& blocks) {
  // The second line of a removed block names a line next to the removal,
  // not always the one after it; its place follows from the lines the
  // blocks before it added and removed.
  std::unordered_map<const Block*, int32_t> starts;
  int32_t offset = 0;
  for (const Block* block : blocks) {
    const int32_t kind = block->GetKind();
    starts[block] = kind == Block::kRemoved ? block->GetFirstStart() + offset : block->GetSecondStart();
    offset += (kind == Block::kRemoved ? 0 : block->GetSecondLineCount()) -
              (kind == Block::kAdded ? 0 : block->GetFirstLineCount());
  }
  return starts;
}

// SplitRemovedBlocks and Walk step past both blocks of an overlapping pair at once, so a block
// must not overlap several on the other side. A pair opens a group, and later blocks that touch it
// are taken into the representative of their own side. If the first list has base 3..8 and the
// second has 4..5 and 7..9, the second ends up with a single block 4..9.
void CFileMergeManager::JoinOverlappingBlocks() {
  const std::vector<Block*> first = BlocksOf(m_firstComparison);
  const std::vector<Block*> second = BlocksOf(m_secondComparison);
  std::unordered_map<const Block*, int32_t> starts = DescendantStarts(first);
  for (const auto& [block, start] : DescendantStarts(second)) starts[block] = start;
  std::unordered_set<const Block*> marked;
  size_t i = 0;
  size_t j = 0;
  bool open = false;
  Block* firstRepresentative = nullptr;
  Block* secondRepresentative = nullptr;
  int32_t groupStart = 0;
  int32_t groupEnd = 0;
  while (i < first.size() || j < second.size()) {
    Block* p = i < first.size() ? first[i] : nullptr;
    Block* q = j < second.size() ? second[j] : nullptr;
    const bool rIsFirst = q == nullptr || (p != nullptr && p->GetFirstStart() <= q->GetFirstStart());
    Block* r = rIsFirst ? p : q;
    if (open) {
      Block* representative = rIsFirst ? firstRepresentative : secondRepresentative;
      // A block can also touch the group through descendant lines of its own side where no base
      // line is shared.
      if (RangesShareLine(r->GetFirstStart(), r->GetFirstEnd(), groupStart, groupEnd) ||
          RangesShareLine(r->GetSecondStart(), r->GetSecondEnd(), representative->GetSecondStart(),
                          representative->GetSecondEnd())) {
        starts[representative] = TakeIn(*representative, starts[representative], *r, starts[r]);
        marked.insert(r);
        groupStart =
            std::min({groupStart, firstRepresentative->GetFirstStart(), secondRepresentative->GetFirstStart()});
        groupEnd = std::max({groupEnd, firstRepresentative->GetFirstEnd(), secondRepresentative->GetFirstEnd()});
        ++(rIsFirst ? i : j);
        continue;
      }
    }
    if (p != nullptr && q != nullptr && BaseRangesOverlap(*p, *q)) {
      open = true;
      firstRepresentative = p;
      secondRepresentative = q;
      groupStart = std::min(p->GetFirstStart(), q->GetFirstStart());
      groupEnd = std::max(p->GetFirstEnd(), q->GetFirstEnd());
      ++i;
      ++j;
      continue;
    }
    ++(rIsFirst ? i : j);
  }
  if (marked.empty()) return;
  for (auto [comparison, blocks] : {std::pair{&m_firstComparison, &first}, std::pair{&m_secondComparison, &second}}) {
    // Blocks taken in are left out, since their lines now belong to a representative and would
    // otherwise be walked twice.
    std::vector<Block*> kept;
    kept.reserve(blocks->size());
    for (Block* block : *blocks) {
      if (marked.count(block) == 0) kept.push_back(block);
    }
    if (kept.size() != blocks->size()) (void)comparison->RenumberBlocks(kept);
  }
}

// Overlapping removals of unequal range agree on their common lines alone, so both are cut to that
// range and what sticks out becomes a removal of one side. With p removing base 3..8 and q 5..10,
// both shrink to 5..8, a head of 3..4 goes before p and a tail of 9..10 goes after q. SameChange
// relies on this when it accepts two removals by their start.
void CFileMergeManager::SplitRemovedBlocks() {
  std::vector<Block*> first = BlocksOf(m_firstComparison);
  std::vector<Block*> second = BlocksOf(m_secondComparison);
  std::vector<std::pair<Block*, Block*>> pairs;
  size_t i = 0;
  size_t j = 0;
  while (i < first.size() && j < second.size()) {
    Block* p = first[i];
    Block* q = second[j];
    if (BaseRangesOverlap(*p, *q)) {
      if (p->GetKind() == Block::kRemoved && q->GetKind() == Block::kRemoved &&
          (p->GetFirstStart() != q->GetFirstStart() || p->GetFirstEnd() != q->GetFirstEnd())) {
        pairs.emplace_back(p, q);
      }
      ++i;
      ++j;
    } else if (p->GetFirstStart() <= q->GetFirstStart()) {
      ++i;
    } else {
      ++j;
    }
  }
  if (pairs.empty()) return;
  // New blocks, by the block they go before (or after).
  std::unordered_map<const Block*, std::vector<std::unique_ptr<Block>>> before;
  std::unordered_map<const Block*, std::vector<std::unique_ptr<Block>>> after;
  for (auto [p, q] : pairs) {
    Block* earlierStart = q->GetFirstStart() < p->GetFirstStart() ? q : p;
    Block* laterStart = earlierStart == p ? q : p;
    Block* laterEnd = q->GetFirstEnd() > p->GetFirstEnd() ? q : p;
    Block* earlierEnd = laterEnd == p ? q : p;
    const int32_t commonStart = laterStart->GetFirstStart();
    const int32_t commonEnd = earlierEnd->GetFirstEnd();
    std::unique_ptr<Block> head;
    std::unique_ptr<Block> tail;
    // Both pieces are allocated before any range is touched, so a failed allocation leaves the
    // pair uncut.
    if (earlierStart->GetFirstStart() != laterStart->GetFirstStart()) {
      head.reset(new (std::nothrow) Block());
      if (head == nullptr) continue;
    }
    if (earlierEnd->GetFirstEnd() != laterEnd->GetFirstEnd()) {
      tail.reset(new (std::nothrow) Block());
      if (tail == nullptr) continue;
    }
    if (head != nullptr) {
      const int32_t s = earlierStart->GetSecondStart();
      const int32_t k = laterStart->GetFirstStart() - earlierStart->GetFirstStart() - 1;
      head->SetKind(Block::kRemoved);
      head->SetFirstRange(earlierStart->GetFirstStart(), laterStart->GetFirstStart() - 1);
      head->SetSecondRange(s, s + k);
      earlierStart->SetSecondRange(s + k, earlierStart->GetSecondEnd());
      before[earlierStart].push_back(std::move(head));
    }
    if (tail != nullptr) {
      const int32_t e = laterEnd->GetSecondEnd();
      const int32_t k = laterEnd->GetFirstEnd() - earlierEnd->GetFirstEnd() - 1;
      tail->SetKind(Block::kRemoved);
      tail->SetFirstRange(earlierEnd->GetFirstEnd() + 1, laterEnd->GetFirstEnd());
      tail->SetSecondRange(e - k, e);
      laterEnd->SetSecondRange(laterEnd->GetSecondStart(), e - k);
      after[laterEnd].push_back(std::move(tail));
    }
    // The blocks shrink last, because head and tail are measured from their old ends.
    p->SetFirstRange(commonStart, commonEnd);
    q->SetFirstRange(commonStart, commonEnd);
  }
  for (auto [comparison, blocks] : {std::pair{&m_firstComparison, &first}, std::pair{&m_secondComparison, &second}}) {
    std::vector<Block*> renumbered;
    bool grown = false;
    renumbered.reserve(blocks->size() + 2 * pairs.size());
    const auto take = [&](std::unordered_map<const Block*, std::vector<std::unique_ptr<Block>>>& pieces,
                          const Block* anchor) {
      const auto found = pieces.find(anchor);
      if (found == pieces.end()) return;
      // RenumberBlocks owns the new blocks from here on.
      for (std::unique_ptr<Block>& piece : found->second) renumbered.push_back(piece.release());
      grown = true;
    };
    for (Block* block : *blocks) {
      take(before, block);
      renumbered.push_back(block);
      take(after, block);
    }
    if (grown) (void)comparison->RenumberBlocks(renumbered);
  }
}

// Expects blocks that overlap. Lines are matched by length and CRC, and just as many as the
// shorter block has, so 3 lines against the same 3 plus one more count as the same change; Walk
// then takes the longer block. A line record that cannot be fetched makes the changes differ.
bool CFileMergeManager::SameChange(const CFileComparisonResultEntry& p, const CFileComparisonResultEntry& q) const {
  if (p.GetKind() != q.GetKind() || p.GetFirstStart() != q.GetFirstStart()) return false;
  if (p.GetKind() == Block::kRemoved) return true;
  const int32_t shorter = std::min(p.GetSecondLineCount(), q.GetSecondLineCount());
  for (int32_t k = 0; k < shorter; ++k) {
    CReadOnlyTextFileLineEntry* a = m_firstDescendant->GetLineRecord(p.GetSecondStart() + k);
    CReadOnlyTextFileLineEntry* b = m_secondDescendant->GetLineRecord(q.GetSecondStart() + k);
    if (a == nullptr || b == nullptr || a->GetLength() != b->GetLength() || a->GetCRC() != b->GetCRC()) return false;
  }
  return true;
}

int32_t CFileMergeManager::ExtendEnd(const std::vector<int32_t>& map, int32_t start, int32_t baseEnd,
                                     bool doubleInsertion) {
  const auto baseLineOf = [&](int32_t line) {
    return line >= 0 && static_cast<size_t>(line) < map.size() ? map[static_cast<size_t>(line)] : -1;
  };
  int32_t reached = start;
  int32_t line = start;
  for (;;) {
    const int32_t baseLine = baseLineOf(line);
    if (baseLine == -1) break;
    if (baseLine > baseEnd) {
      if (doubleInsertion) --reached;
      break;
    }
    reached = line;
    ++line;
  }
  return std::max(reached, start);
}

// The counter moves on after a successful Add, so a failed entry uses up no number. On failure the
// entry still belongs to the caller.
bool CFileMergeManager::StoreEntry(CFileMergeResultEntry* entry) {
  entry->SetNumber(m_entryCounter);
  entry->SetOwner(this);
  if (!m_results.Add(m_entryCounter, entry)) return false;
  ++m_entryCounter;
  return true;
}

// Takes blocks from both lists by base start, the first list winning ties, and makes one entry for
// a lone block or an overlapping pair. offset is how far merged line numbers run ahead of base
// numbers: a lone change of base 10..12 into 5 lines at offset 2 is placed at merged 12..16 and
// raises offset to 4.
int32_t CFileMergeManager::Walk() {
  const std::vector<Block*> first = BlocksOf(m_firstComparison);
  const std::vector<Block*> second = BlocksOf(m_secondComparison);
  int32_t result = kNothingStored;
  int32_t offset = 0;
  size_t i = 0;
  size_t j = 0;
  while (i < first.size() || j < second.size()) {
    Block* p = i < first.size() ? first[i] : nullptr;
    Block* q = j < second.size() ? second[j] : nullptr;
    Block* g = q == nullptr || (p != nullptr && p->GetFirstStart() <= q->GetFirstStart()) ? p : q;
    const bool overlap = p != nullptr && q != nullptr && BaseRangesOverlap(*p, *q);
    std::unique_ptr<CFileMergeResultEntry> entry(new (std::nothrow) CFileMergeResultEntry());
    if (!overlap) {
      // The position moves on before the null check, so a failed allocation drops the block
      // instead of repeating the loop forever.
      ++(g == p ? i : j);
      if (entry == nullptr) continue;
      entry->SetOwner(this);
      if (g == p) {
        entry->SetSide(CFileMergeResultEntry::kFirstSide);
        entry->SetBlockNumbers(p->GetNumber(), -1);
        entry->SetDescendantEnds(p->GetSecondEnd(), -1);
      } else {
        entry->SetSide(CFileMergeResultEntry::kSecondSide);
        entry->SetBlockNumbers(-1, q->GetNumber());
        entry->SetDescendantEnds(-1, q->GetSecondEnd());
      }
      const int32_t h = entry->GetBaseLineCount();
      const int32_t m = g->GetSecondLineCount();
      const int32_t mergedFirst = g->GetFirstStart() + offset;
      entry->SetMergedLines(mergedFirst, mergedFirst + m - 1);
      switch (g->GetKind()) {
        case Block::kAdded:
          offset += m;
          break;
        case Block::kRemoved:
          offset -= h;
          break;
        default:
          offset += m - h;
          break;
      }
    } else {
      ++i;
      ++j;
      if (entry == nullptr) continue;
      entry->SetOwner(this);
      entry->SetConflict(true);
      entry->SetBlockNumbers(p->GetNumber(), q->GetNumber());
      const int32_t mergedFirst = g->GetFirstStart();
      const int32_t baseEnd = std::max(p->GetFirstEnd(), q->GetFirstEnd());
      if (SameChange(*p, *q)) {
        entry->SetIdentical(true);
        const bool secondLonger = q->GetSecondLineCount() > p->GetSecondLineCount();
        entry->SetSide(secondLonger ? CFileMergeResultEntry::kSecondSide : CFileMergeResultEntry::kFirstSide);
        g = secondLonger ? q : p;
      } else {
        entry->SetSide(CFileMergeResultEntry::kBothSides);
      }
      entry->SetDescendantEnds(p->GetSecondEnd(), q->GetSecondEnd());
      const bool doubleInsertion = entry->IsDoubleInsertion();
      entry->SetDescendantEnds(ExtendEnd(m_firstLineMap, p->GetSecondEnd(), baseEnd, doubleInsertion),
                               ExtendEnd(m_secondLineMap, q->GetSecondEnd(), baseEnd, doubleInsertion));
      const int32_t h = entry->GetBaseLineCount();
      const int32_t m = g->GetSecondLineCount();
      if (entry->GetSide() != CFileMergeResultEntry::kBothSides) {
        entry->SetMergedLines(mergedFirst + offset, mergedFirst + m - 1 + offset);
        switch (g->GetKind()) {
          case Block::kAdded:
            offset += m;
            break;
          case Block::kRemoved:
            offset -= h;
            break;
          default:
            offset += m - h;
            break;
        }
      } else {
        int32_t v = 0;
        if (entry->IsInsertDeleteConflict()) {
          v = entry->GetInsertDeleteLineCount();
        } else {
          if (p->GetKind() != Block::kRemoved) v += entry->GetFirstDescendantLineCount() + p->GetStartOffset(*q);
          if (q->GetKind() != Block::kRemoved) v += entry->GetSecondDescendantLineCount() + q->GetStartOffset(*p);
        }
        entry->SetMergedLines(mergedFirst + offset, mergedFirst + v - 1 + offset);
        // Two insertions replace no base line, so there is nothing to subtract.
        if (!doubleInsertion) offset -= h;
        offset += v;
      }
    }
    CFileMergeResultEntry* stored = entry.get();
    // A failure before anything was stored ends the walk; later on, just this entry is dropped and
    // freed by its unique_ptr.
    if (!StoreEntry(stored)) {
      if (result == kNothingStored) return kNothingStored;
      continue;
    }
    (void)entry.release();
    result = kMerged;
    // A conflict absent from m_conflicts would go uncounted, so it is taken out of the results as
    // well and the walk stops. Entries stored before it remain.
    if (stored->IsConflict() && !m_conflicts.Add(stored->GetNumber(), stored)) {
      RemoveResult(stored->GetNumber());
      return kConflictNotStored;
    }
  }
  return result;
}

// Joins neighbouring open conflicts whose merged ranges touch, such as 10..14 and 15..18, which
// become 10..18. previous stays in place after a fold, so a run of neighbours gathers in its first
// entry. The loop runs over a copied list, so removing entries does not disturb it.
void CFileMergeManager::FoldAdjacentConflicts() {
  const std::vector<CFileMergeResultEntry*> conflicts = GetConflicts();
  if (conflicts.empty()) return;
  const auto foldable = [](const CFileMergeResultEntry& entry) {
    return entry.GetSide() == CFileMergeResultEntry::kBothSides && !entry.IsIdentical() &&
           entry.GetFirstBlockKind() == Block::kChanged && entry.GetSecondBlockKind() == Block::kChanged;
  };
  CFileMergeResultEntry* previous = conflicts.front()->IsIdentical() ? nullptr : conflicts.front();
  bool folded = false;
  for (size_t n = 1; n < conflicts.size(); ++n) {
    CFileMergeResultEntry* entry = conflicts[n];
    if (!foldable(*entry)) continue;
    const bool neighbours = previous != nullptr && (entry->GetMergedFirstLine() == previous->GetMergedLastLine() + 1 ||
                                                    previous->GetMergedFirstLine() == entry->GetMergedLastLine() + 1);
    if (!neighbours) {
      previous = entry;
      continue;
    }
    previous->SetMergedLines(std::min(previous->GetMergedFirstLine(), entry->GetMergedFirstLine()),
                             std::max(previous->GetMergedLastLine(), entry->GetMergedLastLine()));
    previous->SetDescendantEnds(std::max(previous->GetFirstDescendantEnd(), entry->GetFirstDescendantEnd()),
                                std::max(previous->GetSecondDescendantEnd(), entry->GetSecondDescendantEnd()));
    bool widened = false;
    for (auto [mine, theirs] : {std::pair{previous->GetFirstComparisonBlock(), entry->GetFirstComparisonBlock()},
                                std::pair{previous->GetSecondComparisonBlock(), entry->GetSecondComparisonBlock()}}) {
      if (mine == nullptr || theirs == nullptr) continue;
      // The ranges before and after TakeIn are compared, as the entry is dropped only if its
      // blocks widened those of previous.
      const int32_t before[4] = {mine->GetFirstStart(), mine->GetFirstEnd(), mine->GetSecondStart(),
                                 mine->GetSecondEnd()};
      TakeIn(*mine, mine->GetSecondStart(), *theirs, theirs->GetSecondStart());
      const int32_t now[4] = {mine->GetFirstStart(), mine->GetFirstEnd(), mine->GetSecondStart(), mine->GetSecondEnd()};
      if (!std::equal(before, before + 4, now)) widened = true;
    }
    if (widened) {
      RemoveResult(entry->GetNumber());
      folded = true;
    }
  }
  if (!folded) return;
  FreeLineMaps();
  // Removal left gaps in the numbering, so the remaining entries are stored again in order from 0.
  // Their pointers must be copied before the maps are emptied, and an entry that cannot be stored
  // again is deleted because neither map holds it any more.
  const std::vector<CFileMergeResultEntry*> entries = GetEntries();
  m_conflicts.RemoveAll();
  m_results.RemoveAll();
  m_entryCounter = 0;
  for (CFileMergeResultEntry* entry : entries) {
    if (!StoreEntry(entry)) {
      delete entry;
      continue;
    }
    if (entry->IsConflict()) (void)m_conflicts.Add(entry->GetNumber(), entry);
  }
}

// Blocks in a conflict stop being halves of a linked pair. A partner number refers to the same
// comparison, and a mutual link is cut at both ends together, so neither block is left pointing at
// one that no longer points back.
void CFileMergeManager::UnlinkMovedBlocks() {
  for (const CFileMergeResultEntry* entry : GetConflicts()) {
    for (auto [comparison, block] : {std::pair{&m_firstComparison, entry->GetFirstComparisonBlock()},
                                     std::pair{&m_secondComparison, entry->GetSecondComparisonBlock()}}) {
      if (block == nullptr || block->GetPartner() < 0) continue;
      Block* partner = comparison->GetResult(block->GetPartner());
      if (partner == nullptr || partner->GetPartner() != block->GetNumber()) continue;
      partner->SetPartner(-1);
      block->SetPartner(-1);
    }
  }
}
