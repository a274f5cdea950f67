#pragma once
// CFileComparisonPercentageChangeCalculator: how different two lines are, by
// the counts of their bytes rather than their order. The line comparison
// uses the score to pair the lines of a change run whose sides differ in
// length; it is no edit distance.
//
// Thread safety: none; one per manager.

#include <cstdint>

#include "foundation/CoreString.h"

class CFileComparisonPercentageChangeCalculator {
 public:
  // Both tables zeroed.
  CFileComparisonPercentageChangeCalculator();
  virtual ~CFileComparisonPercentageChangeCalculator();

  // 0.0 for equal texts; 1.0 when exactly one is empty. Otherwise, both
  // narrowed (controls blanked), the sum over byte values of how many more
  // of it the first line has than the second, divided by the longer narrow
  // length: 0.0 when every byte of the first occurs at least as often in
  // the second, and when the narrow form of the shorter side's line (the
  // first when shorterIsFirst) is empty.
  [[nodiscard]] double GetDifference(const CCoreString& first, const CCoreString& second, bool shorterIsFirst);

 private:
  int32_t m_firstCounts[256] = {};
  int32_t m_secondCounts[256] = {};
};
