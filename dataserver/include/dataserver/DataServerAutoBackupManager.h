#pragma once
// CDataServerAutoBackupManager: the automatic backup schedule of the data
// server's databases, one entry per database with the outcome of its last
// backup. Here only what the database interfaces ask of it: whether the
// last backup of a database found its integrity check failed, which makes
// the database unavailable. The schedule's entries, its list file and its
// timer come with the backups themselves; until then it holds no entries.
//
// Thread safety: callers take GetLock around a question that must see one
// state of the schedule; the questions take it too.

#include <cstdint>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"

class CDataServerAutoBackupManager {
 public:
  CDataServerAutoBackupManager();
  virtual ~CDataServerAutoBackupManager();

  CDataServerAutoBackupManager(const CDataServerAutoBackupManager&) = delete;
  CDataServerAutoBackupManager& operator=(const CDataServerAutoBackupManager&) = delete;

  // True when the database has a schedule entry whose backup has run since
  // its settings were last set and whose last result was "integrity check
  // failed" (1). False for every database while no entry is kept.
  [[nodiscard]] virtual bool HasFailedIntegrityCheck(int64_t databaseId) const;

  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

 private:
  mutable CCoreLock m_lock;
};
