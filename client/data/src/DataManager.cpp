/*
 * Forwards connection, login and account calls to the server interface m_server and holds the
 * database records that a login makes available. The object registers itself as owner of m_server
 * when it is made and withdraws in the destructor, after the close. SynchronizeAfterConnect needs
 * a completed login and refills the record list; Disconnect empties it.
 */
#include "client/data/DataManager.h"

CDataManager::CDataManager(std::unique_ptr<CCommTransactionContextManager> manager) : m_server(std::move(manager)) {
  m_server.SetOwner(this);
}

CDataManager::~CDataManager() {
  // The close is reported while this object is whole; then no more events.
  (void)m_server.Close();
  m_server.SetOwner(nullptr);
}

bool CDataManager::SynchronizeAfterConnect() {
  // The old records go before the login check, so a call without a login leaves an empty list and
  // not a stale one.
  m_databases.clear();
  if (!IsLoggedIn()) return false;
  m_server.ClearBlockedDatabases();
  return m_server.LoadDatabaseRecords([this](std::unique_ptr<CClientDataDatabase> record) {
    // A null or nameless record is answered with false; the records taken before it stay in the
    // list.
    if (record == nullptr || record->name.IsEmpty()) return false;
    m_databases.push_back(std::move(record));
    return true;
  });
}

void CDataManager::OnConnectionClosed() {}

void CDataManager::OnConnectionLost() {}

void CDataManager::OnRequestFailed(int32_t /*value*/, int64_t /*databaseId*/) {}

bool CDataManager::ContinueWaiting(CCommTransactionContext& /*context*/, uint64_t elapsedMs) {
  // A wait ends as soon as the login is gone or elapsedMs reaches kMaxRequestWaitMs.
  return m_server.IsLoggedIn() && elapsedMs < kMaxRequestWaitMs;
}

void CDataManager::OnWaitTick(CCommTransactionContext& /*context*/, bool /*replyArrived*/) {}

bool CDataManager::Connect() { return m_server.Connect(); }

int32_t CDataManager::LogIn(const CCoreString& userName, const CCoreString& password) {
  return m_server.LogIn(userName, password);
}

bool CDataManager::Disconnect() {
  const bool result = m_server.Disconnect();
  // The records go whatever the server interface answered.
  m_databases.clear();
  return result;
}

bool CDataManager::IsConnected() const { return m_server.IsConnected(); }
bool CDataManager::IsLoggedIn() const { return m_server.IsLoggedIn(); }
bool CDataManager::SetServerAddress(const CCoreString& address) { return m_server.SetServerAddress(address); }
bool CDataManager::SetServerPort(int32_t port) { return m_server.SetServerPort(port); }
int64_t CDataManager::GetUserId() const { return m_server.GetUserId(); }
bool CDataManager::IsLoggedInUser(int64_t userId) const { return m_server.IsLoggedInUser(userId); }
CCoreString CDataManager::GetUserName() const { return m_server.GetUserName(); }
CCoreString CDataManager::GetConnectionPointServerName() const { return m_server.GetConnectionPointServerName(); }
uint8_t CDataManager::ChangePassword(const CCoreString& newPassword) { return m_server.ChangePassword(newPassword); }
bool CDataManager::IsDatabaseBlocked(int64_t databaseId) const { return m_server.IsDatabaseBlocked(databaseId); }
