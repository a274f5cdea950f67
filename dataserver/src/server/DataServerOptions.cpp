/*
 * Gives typed access to the data server's section of the options and to its list of databases.
 * Getters and setters take m_accessLock, while the helpers ending in Locked expect the caller to
 * hold it. Setters change only the values in memory, and SaveOptions must follow to write them
 * out. To read a file, set its path first and then call LoadOptions.
 */
#include "dataserver/DataServerOptions.h"

#include "foundation/OptionsEntityStringMap.h"
#include "transport/DefaultPorts.h"

CDataServerOptions::CDataServerOptions() {
  CCoreLockGuard guard(m_accessLock);
  SetFilePath(CCoreString());
  SelectSection();
}

CDataServerOptions::~CDataServerOptions() = default;

// Takes no lock itself; the constructor and LoadOptions call it with the lock held. The fixed
// section name is selected through the same call that selects a user.
bool CDataServerOptions::SelectSection() { return SelectUser(CCoreString(kDataServerOptionsSection)); }

void CDataServerOptions::SetOptionsFilePath(const CCoreString& path) {
  CCoreLockGuard guard(m_accessLock);
  SetFilePath(path);
}

EOptionsLoadResult CDataServerOptions::LoadOptions() {
  CCoreLockGuard guard(m_accessLock);
  const EOptionsLoadResult result = Load();
  // Selected again whatever the load returned, so the getters go on addressing this section even
  // after a failed load.
  SelectSection();
  return result;
}

bool CDataServerOptions::SaveOptions() {
  CCoreLockGuard guard(m_accessLock);
  return Save();
}

int32_t CDataServerOptions::GetPort() const {
  CCoreLockGuard guard(m_accessLock);
  int32_t port = kDefaultDataServerPort;
  // A missing port reads as the default, so HasPort is the way to learn whether one is stored.
  return GetInteger(kDataServerOptionPort, port) ? port : kDefaultDataServerPort;
}

bool CDataServerOptions::HasPort() const {
  CCoreLockGuard guard(m_accessLock);
  int32_t port = 0;
  return GetInteger(kDataServerOptionPort, port);
}

bool CDataServerOptions::SetPort(int32_t port) {
  CCoreLockGuard guard(m_accessLock);
  return SetInteger(kDataServerOptionPort, port);
}

bool CDataServerOptions::GetTimeSynchronization(bool* exists) const {
  CCoreLockGuard guard(m_accessLock);
  bool value = true;
  *exists = GetBoolean(kDataServerOptionTimeSynchronization, value);
  // An absent option counts as on. Callers that need a setting made on purpose must look at exists
  // too.
  return *exists ? value : true;
}

bool CDataServerOptions::SetTimeSynchronization(bool on) {
  CCoreLockGuard guard(m_accessLock);
  return SetBoolean(kDataServerOptionTimeSynchronization, on);
}

CCoreString CDataServerOptions::GetLinkSecret() const {
  CCoreLockGuard guard(m_accessLock);
  CCoreString text;
  // Missing and stored but empty look the same to the caller: both give empty text.
  return GetString(kDataServerOptionLinkSecret, text) ? text : CCoreString();
}

CCoreString CDataServerOptions::GetListenAddress() const {
  CCoreLockGuard guard(m_accessLock);
  CCoreString text;
  return GetString(kDataServerOptionListenAddress, text) ? text : CCoreString();
}

bool CDataServerOptions::SetLinkSecret(const CCoreString& secret) {
  CCoreLockGuard guard(m_accessLock);
  return SetString(kDataServerOptionLinkSecret, secret);
}

bool CDataServerOptions::SetListenAddress(const CCoreString& address) {
  CCoreLockGuard guard(m_accessLock);
  return SetString(kDataServerOptionListenAddress, address);
}

std::vector<CDataServerDatabaseEntry> CDataServerOptions::GetEntriesLocked() const {
  std::vector<CDataServerDatabaseEntry> entries;
  // The cast also gives null for a null entity, so an absent map and an entity of another type
  // both end in an empty list.
  const auto* map = dynamic_cast<const COptionsEntityStringMap*>(FindEntity(kDataServerOptionDatabases));
  if (map == nullptr) {
    return entries;
  }
  for (int32_t i = 0; i < map->GetEntryCount(); ++i) {
    const COptionsEntityStringMapEntity* entry = map->GetEntry(i);
    if (entry != nullptr) {
      // The map keeps the folder as the entry's name and the database id as its key.
      entries.push_back(CDataServerDatabaseEntry{entry->GetName(), entry->GetKey()});
    }
  }
  return entries;
}

bool CDataServerOptions::SetEntriesLocked(const std::vector<CDataServerDatabaseEntry>& entries) {
  auto* map = dynamic_cast<COptionsEntityStringMap*>(GetOrCreateEntity(kDataServerOptionDatabases));
  if (map == nullptr) {
    return false;
  }
  // The stored list is replaced as a whole, so callers pass the complete list and not just the
  // changes.
  map->RemoveAllEntries();
  bool all = true;
  for (const CDataServerDatabaseEntry& entry : entries) {
    // SetValue stands left of all on purpose: reversed, the first failure would skip the remaining
    // entries. This way each entry is tried and one failure still makes the result false.
    all = map->SetValue(entry.folder, entry.folder, entry.databaseId) && all;
  }
  SetModified(true);
  return all;
}

std::vector<CDataServerDatabaseEntry> CDataServerOptions::GetDatabaseEntries() const {
  CCoreLockGuard guard(m_accessLock);
  return GetEntriesLocked();
}

bool CDataServerOptions::AddDatabaseEntry(const CCoreString& folder, int64_t databaseId) {
  if (folder.IsEmpty()) {
    return false;
  }
  CCoreLockGuard guard(m_accessLock);
  std::vector<CDataServerDatabaseEntry> entries = GetEntriesLocked();
  for (const CDataServerDatabaseEntry& entry : entries) {
    // Folder and id must both match for an entry to count as present. Then nothing is rewritten
    // and the call succeeds.
    if (entry.databaseId == databaseId && entry.folder == folder) {
      return true;
    }
  }
  entries.push_back(CDataServerDatabaseEntry{folder, databaseId});
  return SetEntriesLocked(entries);
}

bool CDataServerOptions::RemoveDatabaseEntry(const CCoreString& folder, int64_t databaseId) {
  CCoreLockGuard guard(m_accessLock);
  std::vector<CDataServerDatabaseEntry> entries = GetEntriesLocked();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->databaseId == databaseId && it->folder == folder) {
      entries.erase(it);
      // Returns straight after erasing, because the iterator is no longer valid. A pair that is
      // not found gives false and leaves the map untouched.
      return SetEntriesLocked(entries);
    }
  }
  return false;
}

bool CDataServerOptions::ReplaceDatabaseEntry(const CCoreString& folder, int64_t oldId, int64_t newId) {
  if (folder.IsEmpty()) {
    return false;
  }
  CCoreLockGuard guard(m_accessLock);
  std::vector<CDataServerDatabaseEntry> entries = GetEntriesLocked();
  for (CDataServerDatabaseEntry& entry : entries) {
    if (entry.databaseId == oldId && entry.folder == folder) {
      // This changes the local copy; SetEntriesLocked then writes it back to the map.
      entry.databaseId = newId;
      return SetEntriesLocked(entries);
    }
  }
  // Without an entry for the old id the new pair is added, so replacing 5 by 9 in a list lacking 5
  // still leaves the folder stored with 9.
  entries.push_back(CDataServerDatabaseEntry{folder, newId});
  return SetEntriesLocked(entries);
}
