#pragma once
// CCoreDBDataManagerFM: the entity file manager as the database facade
// holds it: a CCoreDBFileManager that passes the branch creation's
// notice of each copied project on to the facade's OnProjectBranched. The
// facade builds it, sets itself as its facade and as its owner.
//
// Thread safety: as CCoreDBFileManager.

#include <cstdint>

#include "storage/CoreDBFileManager.h"

class CCoreDBDataManager;

class CCoreDBDataManagerFM : public CCoreDBFileManager {
 public:
  CCoreDBDataManagerFM();
  ~CCoreDBDataManagerFM() override;

  // The facade the notices go to (borrowed; null: none).
  void SetFacade(CCoreDBDataManager* facade) { m_facade = facade; }
  [[nodiscard]] CCoreDBDataManager* GetFacade() const { return m_facade; }

  // The facade's OnProjectBranched with the same arguments; false without
  // a facade.
  bool NotifyProjectCopied(CCoreCreateBranchParameters* parameters, int64_t sourceProjectId,
                           int64_t newProjectId) override;

 private:
  CCoreDBDataManager* m_facade = nullptr;
};
