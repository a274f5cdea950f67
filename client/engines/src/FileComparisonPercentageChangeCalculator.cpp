/*
 * Scores how far two strings differ, from 0.0 to 1.0, by how often each byte value occurs and not
 * by where it stands; the counts sit in member arrays that each full comparison clears and
 * refills.
 */
#include "client/engines/FileComparisonPercentageChangeCalculator.h"

#include <algorithm>
#include <cstring>

CFileComparisonPercentageChangeCalculator::CFileComparisonPercentageChangeCalculator() = default;

CFileComparisonPercentageChangeCalculator::~CFileComparisonPercentageChangeCalculator() = default;

// Bytes that first has in excess of second are summed and divided by the longer length: "aab"
// against "abc" has one spare a, which gives 1/3. Reordered text such as "ab" and "ba" gives 0.0.
double CFileComparisonPercentageChangeCalculator::GetDifference(const CCoreString& first, const CCoreString& second,
                                                                bool shorterIsFirst) {
  if (first == second) return 0.0;
  if (first.IsEmpty() != second.IsEmpty()) return 1.0;
  CCoreString firstNarrow(first);
  CCoreString secondNarrow(second);
  firstNarrow.ToNarrow();
  secondNarrow.ToNarrow();
  const int32_t firstLength = firstNarrow.GetLength();
  const int32_t secondLength = secondNarrow.GetLength();
  if ((shorterIsFirst ? firstLength : secondLength) == 0) return 0.0;
  std::memset(m_firstCounts, 0, sizeof(m_firstCounts));
  std::memset(m_secondCounts, 0, sizeof(m_secondCounts));
  // Read as unsigned, since a negative char would index before the start of the count array.
  const auto* firstBytes = reinterpret_cast<const uint8_t*>(firstNarrow.GetBuffer());
  const auto* secondBytes = reinterpret_cast<const uint8_t*>(secondNarrow.GetBuffer());
  for (int32_t i = 0; i < firstLength; ++i) ++m_firstCounts[firstBytes[i]];
  for (int32_t i = 0; i < secondLength; ++i) ++m_secondCounts[secondBytes[i]];
  int64_t sum = 0;
  for (int32_t value = 0; value < 256; ++value) {
    if (m_firstCounts[value] > m_secondCounts[value]) sum += m_firstCounts[value] - m_secondCounts[value];
  }
  if (sum == 0) return 0.0;
  return static_cast<double>(sum) / static_cast<double>(std::max(firstLength, secondLength));
}
