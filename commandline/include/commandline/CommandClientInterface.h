#pragma once
// CCommandClientInterface: the command-line client's data manager. It
// waits for every reply up to the data manager's bound, also while logging
// in (where the base would end the wait at once), and ignores server
// notifications (the base's empty event bodies).
//
// Thread safety: as CDataManager.

#include <cstdint>
#include <memory>

#include "client/data/DataManager.h"

class CCommandLineInterface;

class CCommandClientInterface : public CDataManager {
 public:
  // The longest a request waits for its reply: a script is told "no
  // answer" rather than held for as long as a stalled server takes.
  static constexpr uint64_t kRequestWaitLimitMs = CDataManager::kMaxRequestWaitMs;

  // manager: as CDataManager's (tests give one on a manual clock).
  explicit CCommandClientInterface(std::unique_ptr<CCommTransactionContextManager> manager = nullptr);
  ~CCommandClientInterface() override;

  void SetOwner(CCommandLineInterface* owner) { m_owner = owner; }
  [[nodiscard]] CCommandLineInterface* GetOwner() const { return m_owner; }

  // True below kRequestWaitLimitMs; the command then fails.
  [[nodiscard]] bool ContinueWaiting(CCommTransactionContext& context, uint64_t elapsedMs) override;

 private:
  CCommandLineInterface* m_owner = nullptr;
};
