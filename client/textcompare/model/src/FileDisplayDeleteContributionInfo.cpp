/*
 * Keeps up to two contributions with their flags, the lower one first, with -1 marking a free
 * place. Add fills the places, and MergeWithRow sorts them together with the row's own
 * contribution.
 */
#include "client/textcompare/model/FileDisplayDeleteContributionInfo.h"

#include <algorithm>

#include "client/textcompare/model/FileDisplayEntry.h"

void CFileDisplayDeleteContributionInfo::Add(int32_t contribution, int32_t flag) {
  if (contribution == -1) return;
  if (m_pairs[0].m_contribution == -1) {
    m_pairs[0] = {flag, contribution};
  } else if (contribution >= m_pairs[0].m_contribution) {
    // With both places taken this overwrites the higher one: after 5 and 3 the places hold 3 and
    // 5, and adding 4 leaves 3 and 4.
    m_pairs[1] = {flag, contribution};
  } else {
    m_pairs[1] = m_pairs[0];
    m_pairs[0] = {flag, contribution};
  }
}

bool CFileDisplayDeleteContributionInfo::Contains(int32_t contribution) const {
  return m_pairs[0].m_contribution == contribution || m_pairs[1].m_contribution == contribution;
}

int32_t CFileDisplayDeleteContributionInfo::GetFlag(int32_t contribution) const {
  for (const Pair& pair : m_pairs) {
    if (pair.m_contribution == contribution) return pair.m_flag;
  }
  return 0;
}

void CFileDisplayDeleteContributionInfo::MergeWithRow(CFileDisplayEntry& entry) {
  Pair values[3];
  int32_t count = 0;
  const Pair all[3] = {{0, entry.GetContribution()}, m_pairs[0], m_pairs[1]};
  for (const Pair& pair : all) {
    if (pair.m_contribution != -1) values[count++] = pair;
  }
  std::stable_sort(values, values + count,
                   [](const Pair& a, const Pair& b) { return a.m_contribution < b.m_contribution; });
  // The lowest goes to the row: a row with 7 and places with 3 and 5 end as row 3 and places 5 and
  // 7, the 7 with flag 0.
  entry.SetContribution(count > 0 ? values[0].m_contribution : -1);
  m_pairs[0] = count > 1 ? values[1] : Pair();
  m_pairs[1] = count > 2 ? values[2] : Pair();
}
