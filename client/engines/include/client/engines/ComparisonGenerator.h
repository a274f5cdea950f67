#pragma once
// CComparisonGenerator: the difference engine. It marks, in two sequences of
// 64-bit values, the elements that are not part of a longest common
// subsequence: lines (one CRC-64 a line) for the line comparison, code
// points for the character refinement of a changed line pair. The search is
// the O(ND) difference algorithm with the middle snake, in linear space.
// CFileComparisonManager derives from it; the text views use it directly on
// two lines and read the marks.
//
// The work arrays live from a Prepare call to ReleaseWorkspace; the two
// vectors (2 x (n + m) + 8 entries for the sequences searched) are made
// only when a search needs them.
//
// Thread safety: none; an object belongs to the thread that uses it.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/ReadOnlyTextFileManager.h"

class CComparisonGenerator {
 public:
  CComparisonGenerator();
  virtual ~CComparisonGenerator();

  CComparisonGenerator(const CComparisonGenerator&) = delete;
  CComparisonGenerator& operator=(const CComparisonGenerator&) = delete;

  // Takes the line CRCs of both texts as values, allocates zeroed marks and
  // both vectors and marks the differences of the whole sequences. False,
  // with no workspace, when either text has no lines, the counts are too
  // large (see GetVectorLength) or memory runs out.
  [[nodiscard]] bool PrepareLines(CReadOnlyTextFileManager& first, CReadOnlyTextFileManager& second);
  // The same over the characters of two texts: one value per code point
  // (DecodeCodePoints), so that mark i belongs to the i-th code point. False
  // when either text is empty, as for PrepareLines.
  [[nodiscard]] bool PrepareCharacters(const CCoreString& first, const CCoreString& second);

  // Marks, over [firstLow, firstHigh) and [secondLow, secondHigh), every
  // element that a shortest edit script deletes or inserts.
  // REQUIRES: a Prepare call succeeded; 0 <= low <= high <= count on both
  // sides (ranges outside the counts are ignored).
  void MarkDifferences(int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh);
  // The point (*x, *y) where a shortest edit script of the two ranges
  // crosses its middle. REQUIRES: as MarkDifferences, both ranges non-empty
  // and their first and last elements unequal.
  void FindMiddleSnake(int32_t firstLow, int32_t firstHigh, int32_t secondLow, int32_t secondHigh, int32_t* x,
                       int32_t* y);

  // Frees every work array and sets both counts to 0. True when it freed
  // anything.
  virtual bool ReleaseWorkspace();

  [[nodiscard]] int32_t GetFirstCount() const { return m_firstCount; }
  [[nodiscard]] int32_t GetSecondCount() const { return m_secondCount; }
  // False outside the sequence.
  [[nodiscard]] bool IsFirstMarked(int32_t index) const;
  [[nodiscard]] bool IsSecondMarked(int32_t index) const;

  // Entries of each vector for sequences of these lengths, 2 x (first +
  // second) + 8, into *length. False (*length 0) when a length is negative
  // or the search's indexes would not fit 32 bits.
  [[nodiscard]] static bool GetVectorLength(int64_t firstCount, int64_t secondCount, int64_t* length);

 private:
  // Allocates marks and vectors for the values already held and runs the
  // search; false (workspace released) when memory runs out.
  [[nodiscard]] bool MarkPrepared();
  // Marks the elements whose value the other sequence lacks, then searches
  // over the rest only: such an element is never part of a common
  // subsequence, so the result is as long as a search over everything.
  void MarkWithoutUniqueElements();
  // Grows both vectors to at least length zeroed entries; throws
  // std::bad_alloc.
  void EnsureVectors(int64_t length);
  // Vectors for a search over the whole sequences; false when they cannot
  // be had.
  [[nodiscard]] bool EnsureFullVectors();

  std::vector<uint64_t> m_firstValues;
  std::vector<uint8_t> m_firstMarks;
  int32_t m_firstCount = 0;
  std::vector<uint64_t> m_secondValues;
  std::vector<uint8_t> m_secondMarks;
  int32_t m_secondCount = 0;
  std::vector<int32_t> m_forward;
  std::vector<int32_t> m_backward;
  // Index of diagonal 0 in both vectors.
  int64_t m_vectorOffset = 0;
};
