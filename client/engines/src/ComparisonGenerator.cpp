/*
 * Marks the elements that an edit script between two sequences removes from one or adds from the
 * other; an element is a text line known by its CRC or a character known by its code point. A
 * prepare call loads both sequences as 64-bit values, so one search serves both kinds, and does
 * the marking at once. Shared ends and values found on one side alone are settled first; what
 * remains goes to a divide-and-conquer search that runs from both ends towards each other. The
 * result is one byte per element, which the index queries read until the workspace is released or
 * prepared again.
 */
#include "client/engines/ComparisonGenerator.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <new>

#include "client/engines/CodePoints.h"

namespace {

// The arrays one search works on; the vectors are indexed by diagonal +
// offset, and null when the caller knows that no split is needed.
struct SearchSpace {
  const uint64_t* first;
  const uint64_t* second;
  // A mark of 1 puts the element in a difference. The search sets marks and does not clear them,
  // so they must start at 0.
  uint8_t* firstMarks;
  uint8_t* secondMarks;
  // Forward holds, for diagonal k = x - y, the furthest x reached from the start; backward holds
  // the smallest x reached from the end.
  int32_t* forward;
  int32_t* backward;
  int64_t offset;
};

// Diagonal 0's index for sequences of these lengths. Every diagonal the
// search visits lies within [-(second + total / 2 + 2), first + total / 2 +
// 2], which this offset maps into 0 .. 2 x total + 4.
int64_t VectorOffset(int64_t firstCount, int64_t secondCount) {
  // For 3 and 5 elements this is 5 + 4 + 2 = 11, so diagonals -11 to 9 land on 0 to 20, within the
  // 24 entries GetVectorLength asks for.
  return secondCount + (firstCount + secondCount) / 2 + 2;
}

// Finds a point (x, y) on a shortest edit path by extending paths from both corners, one more edit
// per round d, until two of them overlap on a diagonal. Ranges are half-open and must not be
// empty. The vectors need no clearing between calls, because a round reads only the seeds and what
// this call's earlier rounds wrote.
void FindSnake(const SearchSpace& s, int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh,
               int32_t* x, int32_t* y) {
  int32_t* forward = s.forward + s.offset;
  int32_t* backward = s.backward + s.offset;
  const int32_t total = (firstHigh - firstLow) + (secondHigh - secondLow);
  // The diagonals of the start and end corners; the forward search fans out around k0 and the
  // backward search around k1.
  const int32_t k0 = firstLow - secondLow;
  const int32_t k1 = firstHigh - secondHigh;
  const int32_t delta = (firstHigh - firstLow) - (secondHigh - secondLow);
  // The parity of the length difference is that of the shortest script, which decides whether a
  // forward or a backward step makes the two searches meet.
  const bool odd = (delta & 1) != 0;
  // Seeds beside the corner diagonals, so that round 0 starts exactly at (firstLow, secondLow) and
  // (firstHigh, secondHigh).
  forward[k0 + 1] = firstLow;
  backward[k1 - 1] = firstHigh;
  for (int32_t d = 0; d <= total / 2 + 1; ++d) {
    for (int32_t k = k0 - d; k <= k0 + d; k += 2) {
      int32_t px = 0;
      if (k == k0 - d) {
        px = forward[k + 1];
      } else {
        // Coming from k - 1 skips an element of first, from k + 1 an element of second, which
        // leaves x alone. The larger x wins.
        px = forward[k - 1] + 1;
        if (k < k0 + d && forward[k + 1] >= px) px = forward[k + 1];
      }
      int32_t py = px - k;
      // Equal elements cost no edit, so the path slides along them. A step may leave the range,
      // and the bounds tests come first so that nothing outside it is read.
      while (px < firstHigh && py < secondHigh && s.first[px] == s.second[py]) {
        ++px;
        ++py;
      }
      forward[k] = px;
      // The backward paths have made only d - 1 edits here, so the diagonals compared are those
      // within d - 1 of k1.
      if (odd && k1 - d < k && k < k1 + d && backward[k] <= forward[k]) {
        *x = forward[k];
        *y = forward[k] - k;
        return;
      }
    }
    for (int32_t k = k1 - d; k <= k1 + d; k += 2) {
      int32_t px = 0;
      if (k == k1 + d) {
        px = backward[k - 1];
      } else {
        // The mirror image of the forward step: giving back an element of first lowers x, giving
        // back one of second does not, and the smaller x wins.
        px = backward[k + 1] - 1;
        if (k > k1 - d && backward[k - 1] < px) px = backward[k - 1];
      }
      int32_t py = px - k;
      while (px > firstLow && py > secondLow && s.first[px - 1] == s.second[py - 1]) {
        --px;
        --py;
      }
      backward[k] = px;
      // Both searches have made d edits by now, so the whole range k0 - d to k0 + d holds forward
      // values of this round.
      if (!odd && k0 - d <= k && k <= k0 + d && backward[k] <= forward[k]) {
        *x = forward[k];
        *y = forward[k] - k;
        return;
      }
    }
  }
  // Not reached for non-empty ranges; the caller treats it as "no split".
  *x = firstLow;
  *y = secondLow;
}

// Marks the differences of two half-open ranges by splitting them at a point of a shortest path.
// For {1, 2} and {2, 3} no ends match and the split is (2, 1): the left part matches the 2s and
// marks the 1, the right part marks the 3.
void Mark(const SearchSpace& s, int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh) {
  for (;;) {
    while (firstLow < firstHigh && secondLow < secondHigh && s.first[firstLow] == s.second[secondLow]) {
      ++firstLow;
      ++secondLow;
    }
    while (firstLow < firstHigh && secondLow < secondHigh && s.first[firstHigh - 1] == s.second[secondHigh - 1]) {
      --firstHigh;
      --secondHigh;
    }
    // With one side used up, whatever the other still holds has no counterpart. When both are used
    // up the fill covers nothing.
    if (firstLow == firstHigh) {
      std::fill(s.secondMarks + secondLow, s.secondMarks + secondHigh, uint8_t{1});
      return;
    }
    if (secondLow == secondHigh) {
      std::fill(s.firstMarks + firstLow, s.firstMarks + firstHigh, uint8_t{1});
      return;
    }
    int32_t x = firstLow;
    int32_t y = secondLow;
    // Without vectors the split stays at the start corner, which the test below treats as no
    // split.
    if (s.forward != nullptr) FindSnake(s, firstLow, firstHigh, secondLow, secondHigh, &x, &y);
    const bool inside = x >= firstLow && x <= firstHigh && y >= secondLow && y <= secondHigh;
    if (!inside || (x == firstLow && y == secondLow) || (x == firstHigh && y == secondHigh)) {
      // A split that does not divide the problem would never end; marking
      // both ranges keeps the result a valid (if longer) edit script.
      std::fill(s.firstMarks + firstLow, s.firstMarks + firstHigh, uint8_t{1});
      std::fill(s.secondMarks + secondLow, s.secondMarks + secondHigh, uint8_t{1});
      return;
    }
    // Only the left part recurses; the right part continues in this loop, which saves stack.
    Mark(s, firstLow, x, secondLow, y);
    firstLow = x;
    secondLow = y;
  }
}

// The set of values of one sequence: open addressing over a power-of-two
// table, 0 kept beside it as the empty slot's value.
class CValueSet {
 public:
  // Replaces the previous contents. At least two slots per value keep the table half empty or
  // more, so a probe comes to an empty slot. 100 values give 256 slots and a shift of 56.
  void Build(const uint64_t* values, size_t count) {
    const size_t size = std::bit_ceil(std::max<size_t>(16, count * 2));
    m_slots.assign(size, 0);
    m_mask = size - 1;
    m_shift = 64 - std::countr_zero(size);
    m_hasZero = false;
    for (size_t i = 0; i < count; ++i) Insert(values[i]);
  }

  // Build must have run first: without a table there is no slot to probe for a non-zero value.
  [[nodiscard]] bool Contains(uint64_t value) const {
    if (value == 0) return m_hasZero;
    for (size_t slot = Slot(value);; slot = (slot + 1) & m_mask) {
      if (m_slots[slot] == value) return true;
      if (m_slots[slot] == 0) return false;
    }
  }

 private:
  [[nodiscard]] size_t Slot(uint64_t value) const {
    // The product's top bits choose the slot; with 16 slots the shift is 60, which leaves 0 to 15.
    return static_cast<size_t>((value * 0x9E3779B97F4A7C15ull) >> m_shift);
  }

  void Insert(uint64_t value) {
    if (value == 0) {
      m_hasZero = true;
      return;
    }
    for (size_t slot = Slot(value);; slot = (slot + 1) & m_mask) {
      // A duplicate finds its own slot and takes no second one.
      if (m_slots[slot] == value) return;
      if (m_slots[slot] == 0) {
        m_slots[slot] = value;
        return;
      }
    }
  }

  std::vector<uint64_t> m_slots;
  size_t m_mask = 0;
  int m_shift = 64;
  bool m_hasZero = false;
};

}  // namespace

CComparisonGenerator::CComparisonGenerator() = default;

CComparisonGenerator::~CComparisonGenerator() = default;

// Gives the entries each search vector needs, or false with a length of 0 when a count is negative
// or the size passes the 32-bit range. The sum is made in 64 bits, so it cannot overflow before
// the test.
bool CComparisonGenerator::GetVectorLength(int64_t firstCount, int64_t secondCount, int64_t* length) {
  *length = 0;
  if (firstCount < 0 || secondCount < 0 || firstCount > INT32_MAX || secondCount > INT32_MAX) return false;
  const int64_t entries = 2 * (firstCount + secondCount) + 8;
  if (entries > INT32_MAX) return false;
  *length = entries;
  return true;
}

// Lines count as equal when their CRCs are equal. False, with the workspace empty, when either
// text has no lines, is too long, runs out of memory or yields fewer records than its line count.
bool CComparisonGenerator::PrepareLines(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second) {
  ReleaseWorkspace();
  const int32_t firstCount = first.GetLineCount();
  const int32_t secondCount = second.GetLineCount();
  int64_t length = 0;
  if (firstCount <= 0 || secondCount <= 0 || !GetVectorLength(firstCount, secondCount, &length)) return false;
  try {
    m_firstValues.reserve(static_cast<size_t>(firstCount));
    m_secondValues.reserve(static_cast<size_t>(secondCount));
  } catch (const std::bad_alloc&) {
    ReleaseWorkspace();
    return false;
  }
  const auto fill = [](CReadOnlyTextFileManager& text, int32_t count, std::vector<uint64_t>& values) {
    // Stopping at count keeps push_back within the reserved space, so nothing can throw here,
    // outside the try block.
    for (CReadOnlyTextFileLineEntry* line = text.GetLineRecord(0);
         line != nullptr && values.size() < static_cast<size_t>(count); line = line->GetNextLine()) {
      values.push_back(line->GetCRC());
    }
    return values.size() == static_cast<size_t>(count);
  };
  if (!fill(first, firstCount, m_firstValues) || !fill(second, secondCount, m_secondValues)) {
    ReleaseWorkspace();
    return false;
  }
  m_firstCount = firstCount;
  m_secondCount = secondCount;
  return MarkPrepared();
}

// Positions are code points, not bytes or UTF-16 units, so marks line up with what
// DecodeCodePoints yields. An empty string on either side gives false.
bool CComparisonGenerator::PrepareCharacters(const CCoreString& first, const CCoreString& second) {
  ReleaseWorkspace();
  try {
    std::vector<uint32_t> codePoints;
    DecodeCodePoints(first, &codePoints);
    m_firstValues.assign(codePoints.begin(), codePoints.end());
    DecodeCodePoints(second, &codePoints);
    m_secondValues.assign(codePoints.begin(), codePoints.end());
  } catch (const std::bad_alloc&) {
    ReleaseWorkspace();
    return false;
  }
  int64_t length = 0;
  if (m_firstValues.empty() || m_secondValues.empty() ||
      !GetVectorLength(static_cast<int64_t>(m_firstValues.size()), static_cast<int64_t>(m_secondValues.size()),
                       &length)) {
    ReleaseWorkspace();
    return false;
  }
  m_firstCount = static_cast<int32_t>(m_firstValues.size());
  m_secondCount = static_cast<int32_t>(m_secondValues.size());
  return MarkPrepared();
}

// The common end of both prepare calls, which must have set the values and counts. Running out of
// memory during the marking also ends here and empties the workspace.
bool CComparisonGenerator::MarkPrepared() {
  int64_t length = 0;
  if (!GetVectorLength(m_firstCount, m_secondCount, &length)) {
    ReleaseWorkspace();
    return false;
  }
  try {
    m_firstMarks.assign(static_cast<size_t>(m_firstCount), 0);
    m_secondMarks.assign(static_cast<size_t>(m_secondCount), 0);
    m_vectorOffset = VectorOffset(m_firstCount, m_secondCount);
    MarkWithoutUniqueElements();
  } catch (const std::bad_alloc&) {
    ReleaseWorkspace();
    return false;
  }
  return true;
}

// Narrows the problem before searching: common ends are dropped, then values the other side lacks
// are marked at once, as they can match nothing. The shorter sequences left are searched and their
// marks carried back.
void CComparisonGenerator::MarkWithoutUniqueElements() {
  int32_t firstLow = 0;
  int32_t firstHigh = m_firstCount;
  int32_t secondLow = 0;
  int32_t secondHigh = m_secondCount;
  while (firstLow < firstHigh && secondLow < secondHigh && m_firstValues[firstLow] == m_secondValues[secondLow]) {
    ++firstLow;
    ++secondLow;
  }
  while (firstLow < firstHigh && secondLow < secondHigh &&
         m_firstValues[firstHigh - 1] == m_secondValues[secondHigh - 1]) {
    --firstHigh;
    --secondHigh;
  }
  if (firstLow == firstHigh || secondLow == secondHigh) {
    // One range is empty, so Mark finishes before it would need the vectors.
    const SearchSpace space{
        m_firstValues.data(), m_secondValues.data(), m_firstMarks.data(), m_secondMarks.data(), nullptr, nullptr, 0};
    Mark(space, firstLow, firstHigh, secondLow, secondHigh);
    return;
  }

  // Which elements the other side lacks; the rest go to the search, with
  // the index each has in its full sequence.
  std::vector<uint64_t> firstKept;
  std::vector<uint64_t> secondKept;
  std::vector<int32_t> firstIndex;
  std::vector<int32_t> secondIndex;
  {
    // The block frees the set's table before the reduced copies and the vectors are allocated.
    CValueSet values;
    values.Build(m_secondValues.data() + secondLow, static_cast<size_t>(secondHigh - secondLow));
    for (int32_t i = firstLow; i < firstHigh; ++i) {
      if (!values.Contains(m_firstValues[i])) m_firstMarks[i] = 1;
    }
    // Elements of first that were just marked may stay in this set, since no element of second
    // equals them.
    values.Build(m_firstValues.data() + firstLow, static_cast<size_t>(firstHigh - firstLow));
    for (int32_t i = secondLow; i < secondHigh; ++i) {
      if (!values.Contains(m_secondValues[i])) m_secondMarks[i] = 1;
    }
  }
  // Copies the unmarked elements in order and notes where each came from; counting first avoids
  // regrowing the arrays.
  const auto keep = [](const std::vector<uint64_t>& values, const std::vector<uint8_t>& marks, int32_t low,
                       int32_t high, std::vector<uint64_t>* kept, std::vector<int32_t>* index) {
    const auto unmarked = static_cast<size_t>(std::count(marks.begin() + low, marks.begin() + high, uint8_t{0}));
    kept->reserve(unmarked);
    index->reserve(unmarked);
    for (int32_t i = low; i < high; ++i) {
      if (marks[i] == 0) {
        kept->push_back(values[i]);
        index->push_back(i);
      }
    }
  };
  keep(m_firstValues, m_firstMarks, firstLow, firstHigh, &firstKept, &firstIndex);
  keep(m_secondValues, m_secondMarks, secondLow, secondHigh, &secondKept, &secondIndex);
  const auto firstCount = static_cast<int32_t>(firstKept.size());
  const auto secondCount = static_cast<int32_t>(secondKept.size());
  // Nothing was dropped, so the search can run on the full arrays without index mapping.
  if (firstCount == firstHigh - firstLow && secondCount == secondHigh - secondLow) {
    firstKept.clear();
    secondKept.clear();
    MarkDifferences(firstLow, firstHigh, secondLow, secondHigh);
    return;
  }
  std::vector<uint8_t> firstMarks(firstKept.size(), 0);
  std::vector<uint8_t> secondMarks(secondKept.size(), 0);
  SearchSpace space{firstKept.data(), secondKept.data(), firstMarks.data(), secondMarks.data(), nullptr, nullptr, 0};
  // Most texts that differ little leave two equal sequences here, which need
  // no vectors at all.
  if (!std::equal(firstKept.begin(), firstKept.end(), secondKept.begin(), secondKept.end())) {
    int64_t length = 0;
    // A failure here or in EnsureVectors is thrown on to MarkPrepared, which makes the prepare
    // call return false.
    if (!GetVectorLength(firstCount, secondCount, &length)) throw std::bad_alloc();
    EnsureVectors(length);
    space.forward = m_forward.data();
    space.backward = m_backward.data();
    // The offset must follow the reduced counts; m_vectorOffset belongs to the full sequences.
    space.offset = VectorOffset(firstCount, secondCount);
  }
  Mark(space, 0, firstCount, 0, secondCount);
  // Translates marks of the reduced sequences back to full positions; marks made earlier stay.
  for (int32_t i = 0; i < firstCount; ++i) {
    if (firstMarks[i] != 0) m_firstMarks[firstIndex[i]] = 1;
  }
  for (int32_t i = 0; i < secondCount; ++i) {
    if (secondMarks[i] != 0) m_secondMarks[secondIndex[i]] = 1;
  }
}

// Grows the vectors but does not shrink them. Old contents may be lost or stale, as FindSnake
// reads only entries it has written itself.
void CComparisonGenerator::EnsureVectors(int64_t length) {
  if (m_forward.size() >= static_cast<size_t>(length)) return;
  m_forward.assign(static_cast<size_t>(length), 0);
  m_backward.assign(static_cast<size_t>(length), 0);
}

// Sizes the vectors for the full sequences and turns an allocation failure into false instead of
// an exception.
bool CComparisonGenerator::EnsureFullVectors() {
  int64_t length = 0;
  if (!GetVectorLength(m_firstCount, m_secondCount, &length)) return false;
  try {
    EnsureVectors(length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Adds the marks for one pair of ranges of the prepared sequences; a range out of bounds changes
// nothing.
void CComparisonGenerator::MarkDifferences(int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh) {
  if (m_firstCount <= 0 || m_secondCount <= 0 || firstLow < 0 || firstLow > firstHigh || firstHigh > m_firstCount ||
      secondLow < 0 || secondLow > secondHigh || secondHigh > m_secondCount) {
    return;
  }
  if (!EnsureFullVectors()) {
    // Without vectors the search cannot run; marking both ranges whole is
    // still a valid, if longer, edit script.
    std::fill(m_firstMarks.begin() + firstLow, m_firstMarks.begin() + firstHigh, uint8_t{1});
    std::fill(m_secondMarks.begin() + secondLow, m_secondMarks.begin() + secondHigh, uint8_t{1});
    return;
  }
  const SearchSpace space{m_firstValues.data(), m_secondValues.data(), m_firstMarks.data(), m_secondMarks.data(),
                          m_forward.data(),     m_backward.data(),     m_vectorOffset};
  Mark(space, firstLow, firstHigh, secondLow, secondHigh);
}

// Gives a split of the two ranges without trimming common ends or marking anything. The start
// corner as result means that no split was found or that the ranges were empty or out of bounds.
void CComparisonGenerator::FindMiddleSnake(int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh,
                                           int32_t* x, int32_t* y) {
  *x = firstLow;
  *y = secondLow;
  if (firstLow < 0 || firstLow >= firstHigh || firstHigh > m_firstCount || secondLow < 0 || secondLow >= secondHigh ||
      secondHigh > m_secondCount || !EnsureFullVectors()) {
    return;
  }
  const SearchSpace space{m_firstValues.data(), m_secondValues.data(), m_firstMarks.data(), m_secondMarks.data(),
                          m_forward.data(),     m_backward.data(),     m_vectorOffset};
  FindSnake(space, firstLow, firstHigh, secondLow, secondHigh, x, y);
}

bool CComparisonGenerator::ReleaseWorkspace() {
  const bool had = !m_firstValues.empty() || !m_secondValues.empty() || !m_firstMarks.empty() ||
                   !m_secondMarks.empty() || !m_forward.empty() || !m_backward.empty();
  // Swapping with a temporary gives the memory back, which clear() would not.
  std::vector<uint64_t>().swap(m_firstValues);
  std::vector<uint64_t>().swap(m_secondValues);
  std::vector<uint8_t>().swap(m_firstMarks);
  std::vector<uint8_t>().swap(m_secondMarks);
  std::vector<int32_t>().swap(m_forward);
  std::vector<int32_t>().swap(m_backward);
  m_firstCount = 0;
  m_secondCount = 0;
  m_vectorOffset = 0;
  return had;
}

// An index out of range, or any index after a release, counts as not marked.
bool CComparisonGenerator::IsFirstMarked(int32_t index) const {
  return index >= 0 && index < m_firstCount && static_cast<size_t>(index) < m_firstMarks.size() &&
         m_firstMarks[static_cast<size_t>(index)] != 0;
}

bool CComparisonGenerator::IsSecondMarked(int32_t index) const {
  return index >= 0 && index < m_secondCount && static_cast<size_t>(index) < m_secondMarks.size() &&
         m_secondMarks[static_cast<size_t>(index)] != 0;
}
