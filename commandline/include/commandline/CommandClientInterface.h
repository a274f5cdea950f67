#pragma once
// CCommandClientInterface: the command-line client's data manager. It
// waits for every reply up to kRequestWaitLimitMs, also while logging in,
// instead of the base's shorter bound, and ignores server notifications
// (the base's empty event bodies).
//
// Thread safety: as CDataManager.

#include <cstdint>
#include <memory>

#include "client/data/DataManager.h"

class CCommandLineInterface;

class CCommandClientInterface : public CDataManager {
 public:
  // The longest a request waits for its reply.
  static constexpr uint64_t kRequestWaitLimitMs = 600000;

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
