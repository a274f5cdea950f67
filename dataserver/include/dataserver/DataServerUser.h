#pragma once
// CDataServerUser: what the data server knows of one user: id, name, the
// domain name text that came with the user, the user's rights matrix, the
// selected change set, whether the user belongs in the user file (stored)
// and whether a connection point server has announced the user's session
// in this run. Made and deleted only by CDataServerUserManager.
//
// The rights checks answer from the matrix only for an announced user: the
// matrix of a user read from the user file or assigned by an administrator
// is empty, and an empty matrix means full rights, so such a user has none
// (3) on every database and project until its session is announced.
//
// The checks read a copy of the matrix (CUserRightsTable) without a lock;
// the manager puts a fresh copy in place after each change it makes to the
// matrix (PublishRights). A change made to the matrix in another way leaves
// the copy behind the matrix's change count, and the checks then read the
// matrix itself, so they always answer as the matrix does.
//
// Thread safety: the texts are under the record's own lock, the flags are
// atomic, the matrix and the selected change set have their own locks, and
// the copy is replaced atomically, so a record may be used from several
// threads. The record itself lives as long as the manager keeps it: callers
// hold the manager's lock while they use it, or a CCoreReadSection when they
// found it as the manager's checks do.

#include <atomic>
#include <cstdint>
#include <memory>

#include "dataserver/DataServerSelectedChangeSetManager.h"
#include "dataserver/rights/UserRightsManager.h"
#include "dataserver/rights/UserRightsTable.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"

class CDataServerUserManager;

class CDataServerUser {
 public:
  // Not stored, not announced, empty matrix, nothing selected. owner is
  // borrowed.
  CDataServerUser(CDataServerUserManager* owner, int64_t userId, const CCoreString& userName,
                  const CCoreString& domainName);
  virtual ~CDataServerUser();

  CDataServerUser(const CDataServerUser&) = delete;
  CDataServerUser& operator=(const CDataServerUser&) = delete;

  [[nodiscard]] CDataServerUserManager* GetOwner() const { return m_owner; }
  [[nodiscard]] int64_t GetUserId() const { return m_userId; }

  [[nodiscard]] CCoreString GetUserName() const;
  void SetUserName(const CCoreString& userName);
  [[nodiscard]] CCoreString GetDomainName() const;
  void SetDomainName(const CCoreString& domainName);

  [[nodiscard]] bool IsStored() const;
  void SetStored(bool stored);
  [[nodiscard]] bool IsAnnounced() const;
  void SetAnnounced(bool announced);

  // The database's level: 3 (none) until the user is announced, then the
  // matrix's (0 for a database it does not list).
  [[nodiscard]] int32_t GetDatabaseRights(int64_t databaseId) const;
  // The project's level: 3 until the user is announced, then the matrix's
  // (0 for a database or project it does not list).
  [[nodiscard]] int32_t GetProjectRights(int64_t databaseId, int64_t projectId) const;

  // Puts a copy of the matrix as it is now in place for the checks, and
  // hands back the copy it replaced (null when there was none). The caller
  // frees that one only after CCoreReadSection::WaitForReaders, since
  // checks may still read it. Without memory for a copy there is none, and
  // the checks read the matrix.
  // REQUIRES: one caller at a time (the manager's lock).
  [[nodiscard]] std::unique_ptr<const CUserRightsTable> PublishRights();

  [[nodiscard]] CUserRightsManager& GetRights() { return m_rights; }
  [[nodiscard]] const CUserRightsManager& GetRights() const { return m_rights; }
  [[nodiscard]] CDataServerSelectedChangeSetManager& GetSelectedChangeSet() { return m_selectedChangeSet; }
  // PushEntry on the selected change set: false for -1.
  [[nodiscard]] bool PushSelectedChangeSetEntry(int64_t activityId);

 private:
  friend class CDataServerUserManager;

  // The copy when it holds the matrix's present count, else null.
  // REQUIRES: inside a CCoreReadSection.
  [[nodiscard]] const CUserRightsTable* GetCurrentRightsTable() const;
  // GetDatabaseRights and GetProjectRights for callers that hold a section
  // already. REQUIRES: inside a CCoreReadSection.
  [[nodiscard]] int32_t GetDatabaseRightsInSection(int64_t databaseId) const;
  [[nodiscard]] int32_t GetProjectRightsInSection(int64_t databaseId, int64_t projectId) const;

  CDataServerUserManager* const m_owner;
  const int64_t m_userId;
  mutable CCoreLock m_lock;
  CCoreString m_domainName QV_GUARDED_BY(m_lock);
  CCoreString m_userName QV_GUARDED_BY(m_lock);
  // Read by every rights check: no lock for them.
  std::atomic<bool> m_stored{false};
  std::atomic<bool> m_announced{false};
  // The checks' copy of m_rights, owned; replaced only by PublishRights.
  std::atomic<const CUserRightsTable*> m_rightsTable{nullptr};
  CUserRightsManager m_rights;
  CDataServerSelectedChangeSetManager m_selectedChangeSet;
};
