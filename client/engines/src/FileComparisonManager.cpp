/*
 * Compares two texts line by line and keeps the differences as numbered blocks of added, removed
 * or changed lines. Compare runs its passes in a fixed order: lines are marked, marks become
 * blocks, blocks slide down, equal added and removed blocks are linked as moves, repeated
 * neighbours are merged, and the blocks slide once more. The manager owns the blocks in m_results
 * but holds the texts as bare pointers, which stay set until Reset or the next SetTexts. Partners
 * refer to each other by block number, so renumbering must translate them.
 */
#include "client/engines/FileComparisonManager.h"

#include <algorithm>
#include <cfloat>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Sorts scores[low..high] in descending order, positions alongside: the
// last element is the pivot, the left scan stops at the first score not
// greater than it, the right scan at the first not less; the left part is
// sorted recursively, the right part in the loop. Ties keep the order this
// scheme gives them, which decides the lines left unpaired.
void SortScoresDescending(double* scores, int32_t* positions, int32_t low, int32_t high) {
  while (low < high) {
    const double pivot = scores[high];
    int32_t left = low;
    int32_t right = high - 1;
    for (;;) {
      while (left < high && scores[left] > pivot) ++left;
      while (right > low && scores[right] < pivot) --right;
      if (left >= right) break;
      std::swap(scores[left], scores[right]);
      std::swap(positions[left], positions[right]);
      ++left;
      --right;
    }
    std::swap(scores[left], scores[high]);
    std::swap(positions[left], positions[high]);
    SortScoresDescending(scores, positions, low, left - 1);
    low = left + 1;
  }
}

}  // namespace

CFileComparisonManager::CFileComparisonManager() = default;

CFileComparisonManager::~CFileComparisonManager() { ClearResults(); }

int32_t CFileComparisonManager::FirstCount() const { return m_firstText == nullptr ? 0 : m_firstText->GetLineCount(); }

int32_t CFileComparisonManager::SecondCount() const {
  return m_secondText == nullptr ? 0 : m_secondText->GetLineCount();
}

void CFileComparisonManager::SetTexts(CReadOnlyTextFileManager* first, CReadOnlyTextFileManager* second) {
  m_firstText = first;
  m_secondText = second;
}

int32_t CFileComparisonManager::Compare(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second) {
  // Results of an earlier run must go first, since numbering starts again at 0.
  ClearResults();
  SetTexts(&first, &second);
  const int32_t firstCount = first.GetLineCount();
  const int32_t secondCount = second.GetLineCount();
  if (firstCount <= 0) {
    for (int32_t n = 0; n < secondCount; ++n) StoreBlock(CFileComparisonResultEntry::kAdded, 0, 0, n, n);
    return kCompared;
  }
  if (secondCount <= 0) {
    for (int32_t n = 0; n < firstCount; ++n) StoreBlock(CFileComparisonResultEntry::kRemoved, n, n, 0, 0);
    return kCompared;
  }
  if (!PrepareLines(first, second)) {
    ReleaseWorkspace();
    return kCannotCompare;
  }
  BuildBlocks();
  // Sliding comes before linking, because it changes which lines a block holds and moves are found
  // by equal text.
  SlideBlocks();
  LinkMovedBlocks();
  MergeRepeatedBlocks();
  // Merging may have made blocks longer, which can let them slide further.
  SlideBlocks();
  ReleaseWorkspace();
  return kCompared;
}

int32_t CFileComparisonManager::CompareAndCount(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second,
                                                int32_t* added, int32_t* changed, int32_t* removed, int32_t* moved) {
  *added = 0;
  *changed = 0;
  *removed = 0;
  *moved = 0;
  const int32_t result = Compare(first, second);
  // Reset deletes the blocks and forgets the texts, so the counts must be taken before it. They
  // stay 0 if the texts cannot be compared.
  if (result == kCompared) (void)GetStatistics(added, changed, removed, moved);
  Reset();
  return result;
}

CFileComparisonResultEntry* CFileComparisonManager::GetFirstResult() {
  // The position is kept in m_results, and GetBlocks walks the same table; calling it or a method
  // built on it, such as GetStatistics, during this iteration disturbs the position.
  return static_cast<CFileComparisonResultEntry*>(m_results.IterFirst());
}

CFileComparisonResultEntry* CFileComparisonManager::GetNextResult() {
  return static_cast<CFileComparisonResultEntry*>(m_results.IterNext());
}

void CFileComparisonManager::EndResultIteration() { m_results.IterEnd(); }

CFileComparisonResultEntry* CFileComparisonManager::GetResult(int32_t number) const {
  return static_cast<CFileComparisonResultEntry*>(m_results.Find(number));
}

// Gives the passes a plain list, which stays usable while they change or empty the table.
// SlideBlocks and MergeRepeatedBlocks take neighbours in it as neighbours in the texts, so it must
// come out in block order.
std::vector<CFileComparisonResultEntry*> CFileComparisonManager::GetBlocks() {
  std::vector<CFileComparisonResultEntry*> blocks;
  blocks.reserve(static_cast<size_t>(m_results.GetCount()));
  for (void* payload = m_results.IterFirst(); payload != nullptr; payload = m_results.IterNext()) {
    blocks.push_back(static_cast<CFileComparisonResultEntry*>(payload));
  }
  m_results.IterEnd();
  return blocks;
}

int32_t CFileComparisonManager::GetChangedLineCount() {
  int32_t count = 0;
  // Both halves of a move are counted, unlike in GetStatistics.
  for (const CFileComparisonResultEntry* block : GetBlocks()) count += block->GetLineCount();
  return count;
}

bool CFileComparisonManager::GetStatistics(int32_t* added, int32_t* changed, int32_t* removed, int32_t* moved) {
  *added = 0;
  *changed = 0;
  *removed = 0;
  *moved = 0;
  const std::vector<CFileComparisonResultEntry*> blocks = GetBlocks();
  if (blocks.empty()) return false;
  for (const CFileComparisonResultEntry* block : blocks) {
    const int32_t n = block->GetLineCount();
    switch (block->GetKind()) {
      // A move is counted once, from its added half: a linked pair of 3 lines adds 3 to moved and
      // nothing to added or removed.
      case CFileComparisonResultEntry::kAdded:
        *(block->GetPartner() == -1 ? added : moved) += n;
        break;
      case CFileComparisonResultEntry::kRemoved:
        if (block->GetPartner() == -1) *removed += n;
        break;
      default:
        *changed += n;
        break;
    }
  }
  return true;
}

bool CFileComparisonManager::ClearResults() {
  ReleaseWorkspace();
  // The list must be taken before RemoveAll, which drops the table's pointers to the blocks.
  const std::vector<CFileComparisonResultEntry*> blocks = GetBlocks();
  m_results.RemoveAll();
  for (CFileComparisonResultEntry* block : blocks) delete block;
  m_blockCounter = 0;
  return !blocks.empty();
}

void CFileComparisonManager::Reset() {
  SetTexts(nullptr, nullptr);
  m_blockCounter = 0;
  ClearResults();
}

// Makes blocks the complete new contents, numbered by their place in the list, and takes ownership
// of them. Blocks held before but not listed are deleted. An empty list, a null or a duplicate is
// refused before anything changes; a duplicate would give one block two numbers.
bool CFileComparisonManager::RenumberBlocks(const std::vector<CFileComparisonResultEntry*>& blocks) {
  if (blocks.empty()) return false;
  std::unordered_set<const CFileComparisonResultEntry*> listed;
  for (const CFileComparisonResultEntry* block : blocks) {
    if (block == nullptr || !listed.insert(block).second) return false;
  }
  std::unordered_map<int32_t, int32_t> newNumbers;
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Old numbers are translated up front, because a partner may stand earlier or later in the
    // list. If blocks 0, 2 and 5 remain, a partner of 5 becomes 2; a partner that was dropped
    // becomes -1.
    if (blocks[i]->GetNumber() >= 0) newNumbers.emplace(blocks[i]->GetNumber(), static_cast<int32_t>(i));
  }
  const std::vector<CFileComparisonResultEntry*> held = GetBlocks();
  m_results.RemoveAll();
  for (CFileComparisonResultEntry* block : held) {
    if (listed.count(block) == 0) delete block;
  }
  m_blockCounter = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    CFileComparisonResultEntry* block = blocks[i];
    if (block->GetPartner() >= 0) {
      const auto found = newNumbers.find(block->GetPartner());
      block->SetPartner(found == newNumbers.end() ? -1 : found->second);
    }
    block->SetNumber(static_cast<int32_t>(i));
    block->SetOwner(this);
    if (!m_results.Add(block->GetNumber(), block)) {
      delete block;
      continue;
    }
    m_blockCounter = block->GetNumber() + 1;
  }
  return true;
}

bool CFileComparisonManager::ReleaseWorkspace() {
  const bool had = !m_scores.empty() || !m_positions.empty() || !m_paired.empty();
  std::vector<double>().swap(m_scores);
  std::vector<int32_t>().swap(m_positions);
  std::vector<uint8_t>().swap(m_paired);
  return CComparisonGenerator::ReleaseWorkspace() || had;
}

CFileComparisonResultEntry* CFileComparisonManager::StoreBlock(int32_t kind, int32_t firstStart, int32_t firstEnd,
                                                               int32_t secondStart, int32_t secondEnd) {
  std::unique_ptr<CFileComparisonResultEntry> block(new (std::nothrow) CFileComparisonResultEntry());
  if (block == nullptr) return nullptr;
  block->SetKind(kind);
  block->SetFirstRange(firstStart, firstEnd);
  block->SetSecondRange(secondStart, secondEnd);
  block->SetNumber(m_blockCounter);
  block->SetOwner(this);
  // If the table refuses the block, the unique_ptr deletes it and the number is not used up.
  if (!m_results.Add(m_blockCounter, block.get())) return nullptr;
  ++m_blockCounter;
  return block.release();
}

CFileComparisonResultEntry* CFileComparisonManager::AddBlock(int32_t kind, int32_t firstStart, int32_t firstEnd,
                                                             int32_t secondStart, int32_t secondEnd) {
  // An end past the last line of one text means that the block has no lines there, only a
  // position. When both ends are past, the second test wins and the kind is kRemoved.
  if (firstEnd >= FirstCount()) kind = CFileComparisonResultEntry::kAdded;
  if (secondEnd >= SecondCount()) kind = CFileComparisonResultEntry::kRemoved;
  return StoreBlock(kind, firstStart, firstEnd, secondStart, secondEnd);
}

// Compares the CRCs of the records, not the text. A missing line equals nothing, not even another
// missing line.
bool CFileComparisonManager::LinesEqual(CReadOnlyTextFileManager* a, int32_t lineA, CReadOnlyTextFileManager* b,
                                        int32_t lineB) {
  if (a == nullptr || b == nullptr) return false;
  const CReadOnlyTextFileLineEntry* recordA = a->GetLineRecord(lineA);
  const CReadOnlyTextFileLineEntry* recordB = b->GetLineRecord(lineB);
  return recordA != nullptr && recordB != nullptr && recordA->GetCRC() == recordB->GetCRC();
}

void CFileComparisonManager::BuildBlocks() {
  const int32_t firstCount = GetFirstCount();
  const int32_t secondCount = GetSecondCount();
  int32_t a = 0;
  int32_t b = 0;
  while (a < firstCount || b < secondCount) {
    if (a < firstCount && b < secondCount && !IsFirstMarked(a) && !IsSecondMarked(b)) {
      ++a;
      ++b;
      continue;
    }
    const int32_t a0 = a;
    const int32_t b0 = b;
    while (a < firstCount && (b >= secondCount || IsFirstMarked(a))) ++a;
    while (b < secondCount && (a >= firstCount || IsSecondMarked(b))) ++b;
    // Cannot happen with marks of a search; leaving keeps the walk finite.
    if (a == a0 && b == b0) break;
    const bool firstMarked = IsFirstMarked(a0);
    const bool secondMarked = IsSecondMarked(b0);
    if (firstMarked && secondMarked) {
      // Equal runs are paired line for line; otherwise PairChangedLines must decide which lines of
      // the longer run have no counterpart.
      if (a - a0 == b - b0) {
        AddBlock(CFileComparisonResultEntry::kChanged, a0, a - 1, b0, b - 1);
      } else {
        PairChangedLines(a0, a, b0, b);
      }
    } else if (firstMarked) {
      AddBlock(CFileComparisonResultEntry::kRemoved, a0, std::max(a - 1, a0), b0, b);
    } else if (secondMarked) {
      AddBlock(CFileComparisonResultEntry::kAdded, a0, a, b0, std::max(b - 1, b0));
    }
  }
}

double CFileComparisonManager::GetLineDifference(int32_t shorterLine, int32_t longerLine, bool shorterIsFirst) {
  const int32_t firstLine = shorterIsFirst ? shorterLine : longerLine;
  const int32_t secondLine = shorterIsFirst ? longerLine : shorterLine;
  CReadOnlyTextFileLineEntry* first = m_firstText == nullptr ? nullptr : m_firstText->GetLineRecord(firstLine);
  CReadOnlyTextFileLineEntry* second = m_secondText == nullptr ? nullptr : m_secondText->GetLineRecord(secondLine);
  // 1.0 counts as entirely different: PairChangedLines looks for scores below it.
  if (first == nullptr || second == nullptr) return 1.0;
  return m_calculator.GetDifference(first->GetText(), second->GetText(), shorterIsFirst);
}

void CFileComparisonManager::PairChangedLines(int32_t firstLow, int32_t firstHigh, int32_t secondLow,
                                              int32_t secondHigh) {
  const int32_t firstLength = firstHigh - firstLow;
  const int32_t secondLength = secondHigh - secondLow;
  const bool secondLonger = secondLength > firstLength;
  const int32_t longer = secondLonger ? secondLength : firstLength;
  const int32_t shorter = secondLonger ? firstLength : secondLength;
  const int32_t longerLow = secondLonger ? secondLow : firstLow;
  const int32_t shorterLow = secondLonger ? firstLow : secondLow;
  const int32_t d = longer - shorter;
  try {
    if (m_scores.size() < static_cast<size_t>(longer)) {
      m_scores.resize(static_cast<size_t>(longer));
      m_positions.resize(static_cast<size_t>(longer));
      m_paired.resize(static_cast<size_t>(longer));
    }
  } catch (const std::bad_alloc&) {
    AddBlock(CFileComparisonResultEntry::kChanged, firstLow, firstHigh - 1, secondLow, secondHigh - 1);
    return;
  }
  double* scores = m_scores.data();
  int32_t* positions = m_positions.data();
  uint8_t* paired = m_paired.data();
  std::fill(scores, scores + longer, DBL_MAX);
  for (int32_t i = 0; i < shorter; ++i) {
    const int32_t last = std::min(i + d, longer - 1);
    for (int32_t j = std::max(0, i - d); j <= last; ++j) {
      scores[j] = std::min(scores[j], GetLineDifference(shorterLow + i, longerLow + j, secondLonger));
    }
  }
  // Nothing is similar, so the first lines of the longer run get the lower score and its last d
  // lines stay unpaired.
  if (std::none_of(scores, scores + longer, [](double score) { return score < 1.0; })) {
    std::fill(scores, scores + shorter, 0.5);
  }
  for (int32_t j = 0; j < longer; ++j) positions[j] = j;
  SortScoresDescending(scores, positions, 0, longer - 1);
  std::fill(paired, paired + longer, uint8_t{1});
  for (int32_t j = 0; j < d; ++j) paired[positions[j]] = 0;

  int32_t a = firstLow;
  int32_t b = secondLow;
  for (int32_t j = 0; j < longer;) {
    const uint8_t state = paired[j];
    int32_t m = 0;
    while (j + m < longer && paired[j + m] == state) ++m;
    if (state != 0) {
      AddBlock(CFileComparisonResultEntry::kChanged, a, std::min(a + m - 1, firstHigh - 1), b,
               std::min(b + m - 1, secondHigh - 1));
      a += m;
      b += m;
    } else if (secondLonger) {
      AddBlock(CFileComparisonResultEntry::kAdded, a, a, b, b + m - 1);
      b += m;
    } else {
      const int32_t point = std::min(b, secondHigh - 1);
      AddBlock(CFileComparisonResultEntry::kRemoved, a, a + m - 1, point, point);
      a += m;
    }
    j += m;
  }
  if (a < firstHigh || b < secondHigh) {
    AddBlock(CFileComparisonResultEntry::kChanged, std::min(a, firstHigh - 1), firstHigh - 1,
             std::min(b, secondHigh - 1), secondHigh - 1);
  }
}

void CFileComparisonManager::SlideBlocks() {
  const std::vector<CFileComparisonResultEntry*> blocks = GetBlocks();
  const int32_t firstCount = FirstCount();
  const int32_t secondCount = SecondCount();
  for (size_t i = 0; i < blocks.size(); ++i) {
    CFileComparisonResultEntry& block = *blocks[i];
    const int32_t kind = block.GetKind();
    if (kind == CFileComparisonResultEntry::kChanged || block.GetLineCount() < 2) continue;
    const int32_t fs = block.GetFirstStart();
    const int32_t fe = block.GetFirstEnd();
    const int32_t ss = block.GetSecondStart();
    const int32_t se = block.GetSecondEnd();
    int32_t h = 0;
    if (kind == CFileComparisonResultEntry::kAdded) {
      // h stays below the block's length and keeps both positions within the texts; fe may reach
      // firstCount, which means the end of the first text.
      const int32_t bound = std::min({block.GetSecondLineCount() - 1, firstCount - fe, secondCount - se - 1});
      while (h < bound && LinesEqual(m_secondText, se + 1 + h, m_secondText, ss + h) &&
             LinesEqual(m_secondText, ss + h, m_firstText, fe + h)) {
        ++h;
      }
    } else {
      const int32_t bound = std::min({block.GetFirstLineCount() - 1, secondCount - se, firstCount - fe - 1});
      while (h < bound && LinesEqual(m_firstText, fe + 1 + h, m_firstText, fs + h) &&
             LinesEqual(m_firstText, fs + h, m_secondText, se + h)) {
        ++h;
      }
    }
    if (i + 1 < blocks.size()) {
      const CFileComparisonResultEntry& next = *blocks[i + 1];
      // The next block has not moved yet in this pass and can only move down, so its present place
      // is a valid limit. An added block covers no lines of the first text, so it may stop at the
      // start of a following changed or removed block; otherwise it must stop before it.
      const bool mayReach =
          kind == CFileComparisonResultEntry::kAdded && next.GetKind() != CFileComparisonResultEntry::kAdded;
      h = std::min(h, next.GetFirstStart() - fe - (mayReach ? 0 : 1));
      h = std::min(h, next.GetSecondStart() - se - 1);
    }
    if (h > 0) {
      block.SetFirstRange(fs + h, fe + h);
      block.SetSecondRange(ss + h, se + h);
    }
  }
}

void CFileComparisonManager::LinkMovedBlocks() {
  const std::vector<CFileComparisonResultEntry*> blocks = GetBlocks();
  if (blocks.size() < 2) return;
  // The first added and the first removed block of each text; blocks of
  // blank lines only are left out, since their texts say nothing about
  // where lines went.
  struct Candidate {
    CFileComparisonResultEntry* block;
    CCoreString text;
  };
  std::unordered_map<int32_t, Candidate> firstRemoved;
  std::vector<std::pair<int32_t, Candidate>> firstAdded;
  std::unordered_set<int32_t> addedSeen;
  for (CFileComparisonResultEntry* block : blocks) {
    if (block->GetKind() == CFileComparisonResultEntry::kChanged) continue;
    CCoreString text = block->GetText();
    if (text.IsEmpty()) continue;
    const int32_t checksum = block->GetChecksum();
    if (block->GetKind() == CFileComparisonResultEntry::kRemoved) {
      // emplace keeps the first block of a checksum, so later copies of the same text stay plain
      // removals.
      firstRemoved.emplace(checksum, Candidate{block, text});
    } else if (addedSeen.insert(checksum).second) {
      firstAdded.emplace_back(checksum, Candidate{block, text});
    }
  }
  for (auto& [checksum, added] : firstAdded) {
    const auto found = firstRemoved.find(checksum);
    if (found == firstRemoved.end()) continue;
    CFileComparisonResultEntry* removed = found->second.block;
    // A checksum names a text only once the texts agree.
    if (!(found->second.text == added.text)) continue;
    if (added.block->GetPartner() != -1 || removed->GetPartner() != -1) continue;
    // Each half stores the other's number, which RenumberBlocks later translates.
    added.block->SetPartner(removed->GetNumber());
    removed->SetPartner(added.block->GetNumber());
  }
}

bool CFileComparisonManager::FoldRepeated(CFileComparisonResultEntry& r, const CFileComparisonResultEntry& s) {
  const int32_t kind = r.GetKind();
  const bool onFirst = kind != CFileComparisonResultEntry::kAdded;
  const bool onSecond = kind != CFileComparisonResultEntry::kRemoved;
  const int32_t firstGap = s.GetFirstStart() - r.GetFirstEnd() - 1;
  const int32_t secondGap = s.GetSecondStart() - r.GetSecondEnd() - 1;
  const int32_t gap = onFirst ? firstGap : secondGap;
  // A changed block covers lines in both texts, so its two gaps must agree.
  if (gap < 0 || (onFirst && onSecond && firstGap != secondGap)) return false;
  if (onFirst) {
    const int32_t length = s.GetFirstLineCount();
    if (gap > length) return false;
    for (int32_t line = r.GetFirstEnd() + 1; line < s.GetFirstStart(); ++line) {
      if (!LinesEqual(m_firstText, line, m_firstText, line + length)) return false;
    }
  }
  if (onSecond) {
    const int32_t length = s.GetSecondLineCount();
    if (gap > length) return false;
    for (int32_t line = r.GetSecondEnd() + 1; line < s.GetSecondStart(); ++line) {
      if (!LinesEqual(m_secondText, line, m_secondText, line + length)) return false;
    }
  }
  if (onFirst) r.SetFirstRange(r.GetFirstStart(), s.GetFirstEnd() - gap);
  if (onSecond) r.SetSecondRange(r.GetSecondStart(), s.GetSecondEnd() - gap);
  return true;
}

void CFileComparisonManager::MergeRepeatedBlocks() {
  // Repeated until a pass folds nothing: a block that has grown may now be long enough to cover a
  // gap that kept it from the block before.
  for (;;) {
    const std::vector<CFileComparisonResultEntry*> blocks = GetBlocks();
    std::vector<CFileComparisonResultEntry*> kept;
    kept.reserve(blocks.size());
    bool folded = false;
    size_t r = 0;
    while (r < blocks.size()) {
      CFileComparisonResultEntry& block = *blocks[r];
      kept.push_back(&block);
      size_t s = r + 1;
      // Linked blocks are left alone, because their text must go on matching their partner's.
      while (s < blocks.size() && block.GetKind() == blocks[s]->GetKind() && block.GetPartner() == -1 &&
             blocks[s]->GetPartner() == -1 && FoldRepeated(block, *blocks[s])) {
        folded = true;
        ++s;
      }
      r = s;
    }
    if (!folded) return;
    // The blocks that were folded away are deleted here.
    (void)RenumberBlocks(kept);
  }
}
