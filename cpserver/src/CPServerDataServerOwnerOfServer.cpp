/*
 * Adapts the server object to the narrower interface that the data server links use. Calls are
 * passed to the server's user manager, statistics, central link and settings, and texts are
 * converted between the server's UTF-8 strings and CCoreString. The only state held here is the
 * reference to the server.
 */
#include "CPServerDataServerOwnerOfServer.h"

#include "cpserver/CPServerInterface.h"
#include "foundation/CoreStringUtf8.h"

bool CCPServerDataServerOwnerOfServer::IsLoggedInToCentralServer() const {
  return m_server.IsLoggedInToCentralServer();
}

// The connection text takes precedence, and the link secret is used only when that text is empty.
// If both are empty, Register gives up without sending.
std::string CCPServerDataServerOwnerOfServer::GetDataServerLinkSecret() const {
  const std::string& text = m_server.GetDataServerConnectionText();
  return text.empty() ? m_server.GetLinkSecret() : text;
}

CCoreString CCPServerDataServerOwnerOfServer::GetGlobalOptionsText() const {
  return CoreStringFromUtf8(m_server.GetGlobalOptionsText());
}

void CCPServerDataServerOwnerOfServer::SetGlobalOptionsText(const CCoreString& text) {
  m_server.SetGlobalOptionsText(CoreStringToUtf8(text));
}

// Builds a list of its own, so a link can send it without going back to the user manager. Null
// entries and users whose id is still -1 are left out, so the list can be shorter than the
// reserved size.
std::vector<CCPServerUserSession> CCPServerDataServerOwnerOfServer::GetUserSessions() const {
  std::vector<CCPServerUserPtr> users;
  m_server.GetUserManager().ForEachUser(&users);
  std::vector<CCPServerUserSession> sessions;
  sessions.reserve(users.size());
  for (const CCPServerUserPtr& user : users) {
    if (user == nullptr || user->GetUserId() == -1) continue;
    sessions.push_back({user->GetUserId(), CoreStringFromUtf8(user->GetFullName()), user->GetUserData()});
  }
  return sessions;
}

// On each false return *userId is -1, also when a user is found who has no id yet.
bool CCPServerDataServerOwnerOfServer::FindSessionUser(int32_t socketNumber, int64_t* userId) const {
  *userId = -1;
  if (socketNumber == -1) return false;
  const CCPServerUserPtr user = m_server.GetUserManager().FindUserByConnection(socketNumber);
  if (user == nullptr) return false;
  *userId = user->GetUserId();
  return *userId != -1;
}

bool CCPServerDataServerOwnerOfServer::IsCentralServerConnection(int32_t socketNumber) const {
  // The check for -1 keeps two missing connections from comparing as equal.
  return socketNumber != -1 && socketNumber == m_server.GetCentralServerInterface().GetSocketNumber();
}

void CCPServerDataServerOwnerOfServer::CountRelayedTransaction() { m_server.GetStatistics().AddRelayedTransaction(); }

void CCPServerDataServerOwnerOfServer::CountDroppedDataServerLink() {
  m_server.GetStatistics().AddDroppedDataServerConnection();
}

// The values are read one after another with no common lock here, so they need not all belong to
// the same instant.
CCPServerCounters CCPServerDataServerOwnerOfServer::GetCounters() const {
  const CCPServerStatistics& statistics = m_server.GetStatistics();
  CCPServerCounters counters;
  counters.startTime = statistics.GetStartTime();
  counters.clientLogIns = statistics.GetLogInCount();
  counters.relayedTransactions = statistics.GetRelayedTransactionCount();
  counters.droppedDataServerLinks = statistics.GetDroppedDataServerConnectionCount();
  counters.droppedCentralLinks = statistics.GetDroppedCentralServerConnectionCount();
  return counters;
}

int32_t CCPServerDataServerOwnerOfServer::GetClientPort() const { return m_server.GetClientListenPort(); }

void CCPServerDataServerOwnerOfServer::ReportEvent(uint32_t eventId) { m_server.ReportEvent(eventId); }

bool CCPServerDataServerOwnerOfServer::SendToCentralServer(uint8_t* frame) {
  CCPServerCentralServerInterface& central = m_server.GetCentralServerInterface();
  // Without a login SendRequest is not called, and the frame stays untouched.
  return central.IsLoggedIn() && central.SendRequest(frame);
}

// Hands out the server's own lock, not a copy, so that everyone who takes it excludes the others.
CCoreLock& CCPServerDataServerOwnerOfServer::GetNotificationLock() { return m_server.GetNotificationLock(); }
