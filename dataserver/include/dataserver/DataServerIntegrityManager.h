#pragma once
// CDataServerIntegrityManager: the integrity checker of one database of the
// data server, owned by that database's interface; it keeps the errors of
// the last check. Each step of the check's progress is passed to the
// owning interface (CDataServerDatabaseInterface::ReportIntegrityProgress),
// which has the server notify the connection point servers.
//
// Thread safety: as CCoreDBIntegrityManager: runs on its database's router
// thread.

#include <cstdint>

#include "storage/CoreDBIntegrityManager.h"

class CDataServerDatabaseInterface;

class CDataServerIntegrityManager : public CCoreDBIntegrityManager {
 public:
  // owner is borrowed; null until set.
  explicit CDataServerIntegrityManager(CDataServerDatabaseInterface* owner = nullptr);
  ~CDataServerIntegrityManager() override;

  CDataServerIntegrityManager(const CDataServerIntegrityManager&) = delete;
  CDataServerIntegrityManager& operator=(const CDataServerIntegrityManager&) = delete;

  void SetOwner(CDataServerDatabaseInterface* owner) { m_owner = owner; }
  [[nodiscard]] CDataServerDatabaseInterface* GetOwner() const { return m_owner; }

  // The owner's ReportIntegrityProgress; nothing without an owner.
  void OnProgress(int32_t percent) override;

 private:
  CDataServerDatabaseInterface* m_owner;
};
