#pragma once
// CCoreCreateBranchParameters: the arguments and results of one branch
// creation (CCoreDBFileManager::CreateBranch). The data server's
// create-branch and create-workspace handlers fill one from the request and
// keep it; branch creation hands it back to the facade's OnProjectBranched
// for every project it copied, where the data server collects the new
// projects' rights as selected entries (id, value). CCoreCopyBranchParameters
// extends it for branch copies.
//
// Thread safety: none; one record belongs to one call on one thread.

#include <cstdint>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "platform/Clock.h"

class CCoreCreateBranchParameters {
 public:
  CCoreCreateBranchParameters();
  // Clears the selected entries.
  virtual ~CCoreCreateBranchParameters();

  CCoreCreateBranchParameters(const CCoreCreateBranchParameters&) = default;
  CCoreCreateBranchParameters& operator=(const CCoreCreateBranchParameters&) = default;

  int64_t sourceProjectId = kNoneId;     // root of the tree to branch
  int64_t targetParentId = kNoneId;      // none: the new tree goes to the root
  int64_t branchPointLabelId = kNoneId;  // none: branchTime is the branch point
  QVFileTime branchTime = 0;             // used without a label; the caller sets it
  CCoreString name;                      // empty: the source project's current name
  CCoreString description;               // of the new top project
  int32_t kind = 1;                      // branch kind = project type of the new tree
  CCoreString labelName;                 // of the two branch labels; must not be empty
  CCoreString labelDescription;
  int64_t newProjectId = kNoneId;  // result: the new top project
  int64_t userId = kNoneId;        // who creates the branch

  // Appends id and value; false for an id none.
  bool AddSelectedEntry(int64_t id, int32_t value);
  void ClearSelectedEntries();
  // Replaces both lists with other's; false (lists unchanged) when other
  // has no ids.
  bool CopySelectedEntries(const CCoreCreateBranchParameters& other);
  [[nodiscard]] const std::vector<int64_t>& GetSelectedIds() const { return m_selectedIds; }
  [[nodiscard]] const std::vector<int32_t>& GetSelectedValues() const { return m_selectedValues; }

 private:
  std::vector<int64_t> m_selectedIds;
  std::vector<int32_t> m_selectedValues;
};
