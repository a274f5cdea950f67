#pragma once
// CDataServerDataManager: the storage facade of one database of the data
// server, owned by that database's interface. It adds the data server's
// answer to branch creation: for each project that a branch, copy or
// workspace adds, the owning interface records the rights the new project
// inherits (CDataServerDatabaseInterface::InheritProjectRights).
//
// Thread safety: as CCoreDBDataManager: used on its database's router
// thread, or under the database's lock.

#include <cstdint>

#include "storage/CoreDBDataManager.h"

class CCoreCreateBranchParameters;
class CDataServerDatabaseInterface;

class CDataServerDataManager : public CCoreDBDataManager {
 public:
  // owner is borrowed; null until set.
  explicit CDataServerDataManager(CDataServerDatabaseInterface* owner = nullptr);
  ~CDataServerDataManager() override;

  CDataServerDataManager(const CDataServerDataManager&) = delete;
  CDataServerDataManager& operator=(const CDataServerDataManager&) = delete;

  void SetOwner(CDataServerDatabaseInterface* owner) { m_owner = owner; }
  [[nodiscard]] CDataServerDatabaseInterface* GetOwner() const { return m_owner; }

  // The owner's InheritProjectRights with the same arguments; false without
  // an owner.
  bool OnProjectBranched(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                         int64_t newProjectId) override;

 private:
  CDataServerDatabaseInterface* m_owner;
};
