/*
 * Holds one user's names, flags and rights, and answers questions about the rights without taking
 * m_lock. PublishRights builds a read-only table from m_rights and swaps it in; the getters use
 * that table while it is up to date and ask m_rights otherwise. The names are copied under m_lock,
 * and the two flags are atomics.
 */
#include "dataserver/DataServerUser.h"

#include "foundation/CoreReadSection.h"

CDataServerUser::CDataServerUser(CDataServerUserManager* owner, int64_t userId, const CCoreString& userName,
                                 const CCoreString& domainName)
    : m_owner(owner), m_userId(userId) {
  CCoreLockGuard guard(m_lock);
  m_userName = userName;
  m_domainName = domainName;
}

CDataServerUser::~CDataServerUser() { delete m_rightsTable.load(); }

// The caller gets the table that was replaced, or null the first time, and must keep it until no
// read section can still be using it.
std::unique_ptr<const CUserRightsTable> CDataServerUser::PublishRights() {
  std::unique_ptr<const CUserRightsTable> table = CUserRightsTable::Build(m_rights);
  return std::unique_ptr<const CUserRightsTable>(m_rightsTable.exchange(table.release(), std::memory_order_seq_cst));
}

CCoreString CDataServerUser::GetUserName() const {
  CCoreLockGuard guard(m_lock);
  return m_userName;
}

void CDataServerUser::SetUserName(const CCoreString& userName) {
  CCoreLockGuard guard(m_lock);
  m_userName = userName;
}

CCoreString CDataServerUser::GetDomainName() const {
  CCoreLockGuard guard(m_lock);
  return m_domainName;
}

void CDataServerUser::SetDomainName(const CCoreString& domainName) {
  CCoreLockGuard guard(m_lock);
  m_domainName = domainName;
}

bool CDataServerUser::IsStored() const { return m_stored.load(std::memory_order_acquire); }

void CDataServerUser::SetStored(bool stored) { m_stored.store(stored, std::memory_order_release); }

bool CDataServerUser::IsAnnounced() const { return m_announced.load(std::memory_order_acquire); }

// The release pairs with the acquire in IsAnnounced: a check that sees the flag also sees the
// rights that were loaded before it was set.
void CDataServerUser::SetAnnounced(bool announced) { m_announced.store(announced, std::memory_order_release); }

// A table built at change count 4 is passed over once m_rights stands at 5, and null sends the
// caller to m_rights. The pointer holds only within the caller's read section.
const CUserRightsTable* CDataServerUser::GetCurrentRightsTable() const {
  const CUserRightsTable* table = m_rightsTable.load(std::memory_order_seq_cst);
  return table != nullptr && table->GetChangeCount() == m_rights.GetChangeCount() ? table : nullptr;
}

// The caller must already be in a read section, which keeps the table alive. A user who is not
// announced has no rights, whatever m_rights contains.
int32_t CDataServerUser::GetDatabaseRightsInSection(int64_t databaseId) const {
  if (!IsAnnounced()) return kRightsNone;
  const CUserRightsTable* table = GetCurrentRightsTable();
  return table != nullptr ? table->GetDatabaseRights(databaseId) : m_rights.GetDatabaseRights(databaseId);
}

int32_t CDataServerUser::GetProjectRightsInSection(int64_t databaseId, int64_t projectId) const {
  if (!IsAnnounced()) return kRightsNone;
  const CUserRightsTable* table = GetCurrentRightsTable();
  return table != nullptr ? table->GetProjectRights(databaseId, projectId)
                          : m_rights.GetProjectRights(databaseId, projectId);
}

// For callers without a read section of their own; it lasts until the answer has been copied out.
int32_t CDataServerUser::GetDatabaseRights(int64_t databaseId) const {
  CCoreReadSection section;
  return GetDatabaseRightsInSection(databaseId);
}

int32_t CDataServerUser::GetProjectRights(int64_t databaseId, int64_t projectId) const {
  CCoreReadSection section;
  return GetProjectRightsInSection(databaseId, projectId);
}

bool CDataServerUser::PushSelectedChangeSetEntry(int64_t activityId) {
  return m_selectedChangeSet.PushEntry(activityId);
}
