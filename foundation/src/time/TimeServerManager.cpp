/*
 * Keeps a list of default server names and a working list that is filled from it and walked by
 * position. Changing the defaults leaves the working list alone until it is reset or shortened.
 */
#include "foundation/TimeServerManager.h"

#include <algorithm>

void CTimeServerManager::SetDefaultServers(const std::vector<CCoreString>& names) {
  m_defaultServers.clear();
  for (const CCoreString& name : names) {
    // An empty name would look like the end of the list to a caller of GetNextServer.
    if (!name.IsEmpty()) {
      m_defaultServers.push_back(name);
    }
  }
}

bool CTimeServerManager::AddServer(const CCoreString& name) {
  if (name.IsEmpty()) {
    return false;
  }
  m_servers.push_back(name);
  return true;
}

void CTimeServerManager::RemoveAllServers() {
  m_servers.clear();
  m_position = 0;
}

bool CTimeServerManager::ResetToDefaultList() {
  RemoveAllServers();
  return FillDefaultServerList();
}

bool CTimeServerManager::FillDefaultServerList() {
  m_servers.insert(m_servers.end(), m_defaultServers.begin(), m_defaultServers.end());
  return !m_servers.empty();
}

bool CTimeServerManager::UseShortServerList() {
  RemoveAllServers();
  // With fewer defaults than the short length, all of them are taken.
  const size_t count = std::min(kShortListLength, m_defaultServers.size());
  m_servers.insert(m_servers.end(), m_defaultServers.begin(), m_defaultServers.begin() + static_cast<std::ptrdiff_t>(count));
  return !m_servers.empty();
}

CCoreString CTimeServerManager::GetFirstServer() {
  m_position = 0;
  return GetNextServer();
}

CCoreString CTimeServerManager::GetNextServer() {
  if (m_position >= m_servers.size()) {
    // The empty string marks the end, and further calls keep returning it until the position is
    // reset.
    return CCoreString();
  }
  return m_servers[m_position++];
}
