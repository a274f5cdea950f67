/*
 * Keeps the selected entries in two parallel vectors, where index i pairs an id with its value, so
 * each change touches both.
 */
#include "storage/CoreCreateBranchParameters.h"

CCoreCreateBranchParameters::CCoreCreateBranchParameters() = default;

CCoreCreateBranchParameters::~CCoreCreateBranchParameters() { ClearSelectedEntries(); }

bool CCoreCreateBranchParameters::AddSelectedEntry(int64_t id, int32_t value) {
  if (id == kNoneId) {
    return false;
  }
  m_selectedIds.push_back(id);
  m_selectedValues.push_back(value);
  return true;
}

void CCoreCreateBranchParameters::ClearSelectedEntries() {
  m_selectedIds.clear();
  m_selectedValues.clear();
}

// An empty source changes nothing: the present selection stays and false is returned.
bool CCoreCreateBranchParameters::CopySelectedEntries(const CCoreCreateBranchParameters& other) {
  if (other.m_selectedIds.empty()) {
    return false;
  }
  m_selectedIds = other.m_selectedIds;
  m_selectedValues = other.m_selectedValues;
  return true;
}
