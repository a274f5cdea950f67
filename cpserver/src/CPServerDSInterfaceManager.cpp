/*
 * Keeps the list of data servers, one link object for each, and passes client requests on to them.
 * The list is read from and saved to a file, and each link's databases feed a map from database id
 * to link. An ordinary request is relayed by the database id in its header, an administration
 * request by the link id in its payload, and requests about the list itself are answered here.
 * m_lock guards the links, the map and the next id; slow work such as asking, stopping or
 * resolving runs on copies without it.
 */
#include "cpserver/CPServerDSInterfaceManager.h"

#include <algorithm>
#include <utility>

#include "CPServerDataServerOwnerOfServer.h"
#include "CPServerDataServerPayload.h"
#include "cpserver/CPServerDataServerIncomingRouter.h"
#include "cpserver/CPServerDataServerOwner.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/notifications/CommNotificationManager.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/Options.h"
#include "foundation/ServerAndPort.h"
#include "foundation/VLStringManager.h"
#include "platform/File.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommNetHelpers.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr int32_t kKindSystemChanged = 0;

// The relay of a request to a data server without waiting for its reply:
// the request goes out under the context's own id, and the reply, matched
// only on the link's connection, takes the requester's id back. The
// requester's sequence number belongs to its own connection, so the link
// numbers the frame afresh. False, the request as it was, when the link's
// queue refused it.
bool RelayOnLink(CCommTransactionContext* context, CCPServerDataServerInterface& link) {
  // With requester id 900 and context id 17, the frame leaves with 17 in its header while 900 is
  // kept as the upstream id. The fields are set before the context is queued, because after a
  // successful QueueContext the link may already be working on it.
  uint8_t* request = context->GetRequest();
  const int64_t requesterId = GetFrameInt64(request, kFrameOffsetTransactionId);
  context->SetUpstreamTransactionId(requesterId);
  SetFrameInt64(request, kFrameOffsetTransactionId, context->GetTransactionId());
  SetFrameInt32(request, kFrameOffsetSequence, -1);
  context->SetState(ECommContextState::kIncoming);
  if (link.QueueContext(context)) return true;
  context->SetState(ECommContextState::kHandling);
  context->SetUpstreamTransactionId(-1);
  SetFrameInt64(request, kFrameOffsetTransactionId, requesterId);
  return false;
}

// The empty id -1 and every id whose high half is negative are refused.
bool IsRoutableDatabaseId(int64_t databaseId) { return (databaseId >> 32) >= 0; }

// Where the link id of a relayed administration request lies; -1 for a
// type that is not relayed by link id.
int32_t AdministrationLinkIdOffset(ETransactionType type) {
  // Offsets count from the start of the payload: 0 where the link id comes first, 4 where another
  // 32-bit field stands before it. A new administration type must be added here, or
  // RouteAdministrationTransaction hands it to RouteTransaction, which relays by database id.
  switch (type) {
    case ETransactionType::kReassignWorkspaceOnDataServer:
      return 0;
    case ETransactionType::kListDataServerDrives:
    case ETransactionType::kListDataServerFolders:
    case ETransactionType::kListDataServerFolderEntries:
    case ETransactionType::kCreateDataServerFolder:
    case ETransactionType::kRenameDataServerFolder:
    case ETransactionType::kDeleteDataServerFolder:
    case ETransactionType::kCreateDatabase:
    case ETransactionType::kOpenDatabase:
    case ETransactionType::kRemoveDatabase:
    case ETransactionType::kEditDatabase:
    case ETransactionType::kAnalyseDatabaseIntegrity:
    case ETransactionType::kPerformTimeSynchronization:
    case ETransactionType::kSetTimeSynchronization:
    case ETransactionType::kGetDataServerProperties:
    case ETransactionType::kGetDatabaseProperties:
    case ETransactionType::kListDatabaseProjects:
    case ETransactionType::kResetProjectRights:
    case ETransactionType::kStartDatabaseBackup:
    case ETransactionType::kRestoreDatabaseArchive:
    case ETransactionType::kGetBackupSettings:
    case ETransactionType::kSetBackupSettings:
    case ETransactionType::kUndoAllCheckOuts:
    case ETransactionType::kCancelProjectMerge:
    case ETransactionType::kListWorkspaces:
    case ETransactionType::kMoveWorkspace:
    case ETransactionType::kEnableProjectOnly:
    case ETransactionType::kValidateDataServerFolder:
    case ETransactionType::kListDatabaseUserAssignments:
    case ETransactionType::kUpdateUserAssignments:
    case ETransactionType::kSetDatabaseUserAssignments:
      return 4;
    default:
      return -1;
  }
}

// A list file text: true for a record read whole (an empty one included).
bool ReadListText(CVLStringManager& reader, CCoreString* text) {
  // ReadString returns false for an empty text as well as for a damaged one, so the cursor is what
  // tells the two apart.
  const uint8_t* before = reader.GetCursor();
  if (reader.ReadString(*text)) return true;
  // An empty record moves the cursor; a bad one leaves it.
  return reader.GetCursor() != before;
}

bool EqualNoCase(CCoreString a, CCoreString b) { return a.CompareNoCase(b) == 0; }

}  // namespace

CCPServerDSInterfaceManager::CCPServerDSInterfaceManager()
    : m_resolver([](const CCoreString& host) { return ResolveHostAddress(host); }) {}

void CCPServerDSInterfaceManager::SetOwner(CCPServerInterface* server, CCommTransactionContextManager* contexts,
                                           CCPServerDataServerIncomingRouter* router) {
  // The adapter is owned here and m_owner only points at it, so it lives as long as this manager
  // or until the next SetOwner.
  m_ownerOfServer = std::make_unique<CCPServerDataServerOwnerOfServer>(*server);
  SetParts(m_ownerOfServer.get(), contexts, router, &server->GetNotificationManager());
}

void CCPServerDSInterfaceManager::SetParts(CCPServerDataServerOwner* owner, CCommTransactionContextManager* contexts,
                                           CCommTransactionRouter* router, CCommNotificationManager* notifications) {
  // This has to run before the first AddDataServer. That method refuses to work without an owner,
  // but it dereferences the context manager and the router without a check of its own.
  m_owner = owner;
  m_manager = contexts;
  m_router = router;
  m_notifications = notifications;
}

CCPServerDSInterfaceManager::~CCPServerDSInterfaceManager() {
  // Set before the links stop, so that a change they report while going down starts no refresh and
  // no notification in OnDataServerChanged.
  m_stopping.store(true);
  RemoveAllLinks();
}

void CCPServerDSInterfaceManager::SetFilePath(std::string path) {
  CCoreLockGuard guard(m_lock);
  m_path = std::move(path);
}

std::string CCPServerDSInterfaceManager::GetFilePath() const {
  CCoreLockGuard guard(m_lock);
  return m_path;
}

// The copy shares ownership of the links. A caller can walk it without m_lock, and a link removed
// in the meantime stays alive until the copy is gone.
std::vector<CCPServerDSInterfaceManager::LinkPtr> CCPServerDSInterfaceManager::CopyLinks() const {
  CCoreLockGuard guard(m_lock);
  return m_links;
}

void CCPServerDSInterfaceManager::RemoveAllLinks() {
  std::vector<LinkPtr> links;
  {
    CCoreLockGuard guard(m_lock);
    // The swap leaves the member list empty at once, so no request can find a link that is about
    // to stop. Ids start again from 0, which is harmless because no link is left to clash with.
    links.swap(m_links);
    m_databases.clear();
    m_nextLinkId = 0;
  }
  // Stopping waits for the links' threads, which may want the lock.
  for (const LinkPtr& link : links) link->StopLink();
}

// --- the list file -----------------------------------------------------------------------------

CCPServerDSInterfaceManager::ELoad CCPServerDSInterfaceManager::LoadList() {
  // The old links go first, so a missing or unreadable file leaves an empty list. When the file is
  // damaged part of the way through, the links read before that point stay.
  RemoveAllLinks();
  const std::string path = GetFilePath();
  if (path.empty()) return ELoad::kMissing;
  // ReadListPayload takes m_lock while this lock is held, so the order is m_fileLock first, then
  // m_lock. Code that holds m_lock must not ask for m_fileLock.
  CCoreLockGuard fileGuard(m_fileLock);
  uint8_t* payload = nullptr;
  int32_t length = 0;
  if (!ReadFile(CCoreString(path.c_str()), &payload, &length)) {
    // The difference matters to LoadOrCreateList, which keeps a copy of a damaged file but has
    // nothing to keep for a missing one.
    return GetLastError() == EEncryptedFileError::kNotFound ? ELoad::kMissing : ELoad::kDamaged;
  }
  const bool whole = ReadListPayload(payload, length);
  FreeBuffer(payload);
  return whole ? ELoad::kLoaded : ELoad::kDamaged;
}

bool CCPServerDSInterfaceManager::ReadListPayload(const uint8_t* payload, int32_t length) {
  // The first 8 bytes are the format number and the entry count. Each entry then has its link id
  // and port, 8 bytes together, followed by address, name and description.
  if (payload == nullptr || length < 8) return false;
  const uint8_t* end = payload + length;
  if (GetFrameInt32(payload, 0) != kListFormat) return false;
  const int32_t count = GetFrameInt32(payload, 4);
  if (count < 0) return false;
  const uint8_t* cursor = payload + 8;
  for (int32_t i = 0; i < count; ++i) {
    // The count is not trusted to match the size: a count of 5 with bytes for only 2 entries adds
    // those two and then fails here.
    if (end - cursor < 8) return false;
    const int32_t linkId = GetFrameInt32(cursor, 0);
    const int32_t port = GetFrameInt32(cursor, 4);
    CVLStringManager reader;
    CCoreString address;
    CCoreString name;
    CCoreString description;
    if (!reader.SetBuffer(cursor + 8, end) || !ReadListText(reader, &address) || !ReadListText(reader, &name) ||
        !ReadListText(reader, &description)) {
      return false;
    }
    // The texts vary in length, so the next entry starts wherever the reader stopped.
    cursor = reader.GetCursor();
    // An entry that cannot make a link is skipped; the rest still count.
    (void)AddDataServer(address, port, name, description, linkId);
  }
  return true;
}

bool CCPServerDSInterfaceManager::BuildListPayload(const std::vector<CCPServerDataServerListEntry>& entries,
                                                   std::vector<uint8_t>* payload) {
  // The sum is kept in 64 bits so that it cannot wrap before the check against INT32_MAX, the
  // limit set by the 32-bit length WriteFile takes.
  int64_t size = 8;
  for (const CCPServerDataServerListEntry& entry : entries) {
    // An entry's fixed fields need 8 bytes; the 32 allowed leave room to spare. Unused bytes stay
    // zero at the end of the payload, where ReadListPayload does not look because it stops after
    // the counted entries.
    size += 32 + CVLStringManager::GetStoredSize(entry.address) + CVLStringManager::GetStoredSize(entry.name) +
            CVLStringManager::GetStoredSize(entry.description);
  }
  if (size > INT32_MAX) return false;
  payload->assign(static_cast<size_t>(size), 0);
  SetFrameInt32(payload->data(), 0, kListFormat);
  SetFrameInt32(payload->data(), 4, static_cast<int32_t>(entries.size()));
  uint8_t* cursor = payload->data() + 8;
  for (const CCPServerDataServerListEntry& entry : entries) {
    SetFrameInt32(cursor, 0, entry.linkId);
    SetFrameInt32(cursor, 4, entry.port);
    CVLStringManager writer;
    if (!writer.SetBuffer(cursor + 8) || !writer.WriteString(entry.address) || !writer.WriteString(entry.name) ||
        !writer.WriteString(entry.description)) {
      return false;
    }
    // Going through the offset gives a writable pointer into the payload, whatever pointer type
    // the writer returns.
    cursor = payload->data() + (writer.GetCursor() - payload->data());
  }
  return true;
}

bool CCPServerDSInterfaceManager::SaveList() {
  std::vector<CCPServerDataServerListEntry> entries;
  std::string path;
  {
    // The entries are copied under m_lock, which is released before m_fileLock is taken. Holding
    // both in this order could deadlock with LoadList, which takes them the other way round.
    CCoreLockGuard guard(m_lock);
    path = m_path;
    for (const LinkPtr& link : m_links) {
      entries.push_back({link->GetLinkId(), link->GetPort(), link->GetAddress(), link->GetName(),
                         link->GetDescription()});
    }
  }
  std::vector<uint8_t> payload;
  // Without a path, or with entries that cannot be packed, nothing is written and the existing
  // file stays as it is.
  if (path.empty() || !BuildListPayload(entries, &payload)) return false;
  CCoreLockGuard fileGuard(m_fileLock);
  return WriteFile(CCoreString(path.c_str()), payload.data(), static_cast<int32_t>(payload.size()));
}

bool CCPServerDSInterfaceManager::LoadOrCreateList(const CCoreString& localAddress, const CCoreString& localName) {
  const ELoad load = LoadList();
  // One link is enough to keep the list, even if the rest of the file was damaged. A sound file
  // without a usable entry goes on to the default entry below, like a missing one.
  if (!GetLinkIds().empty()) return true;
  const std::string path = GetFilePath();
  if (load == ELoad::kDamaged) {
    // The file is written over next: what it held stays readable beside it.
    std::vector<uint8_t> bytes;
    if (PlatformReadWholeFile(path, &bytes) == PlatformFileResult::kOk) {
      (void)PlatformAtomicReplaceFile(path + kDamagedOptionsFileSuffix, bytes.data(), bytes.size());
    }
  }
  // The default entry is the local data server on its standard port. Both adding and saving must
  // succeed, otherwise the owner gets the failure event.
  const bool written = AddDataServer(localAddress, kDefaultDataServerPort, localName, CCoreString("")) && SaveList();
  if (!written && m_owner != nullptr) m_owner->ReportEvent(kCPServerEventDataServerFailed);
  return written;
}

// --- links -------------------------------------------------------------------------------------

int32_t CCPServerDSInterfaceManager::LinkIdFor(int32_t wanted) const {
  // The caller must hold m_lock. m_nextLinkId is free to use because AddDataServer keeps it above
  // each id in the list; a negative or already used wish falls back to it.
  if (wanted < 0) return m_nextLinkId;
  for (const LinkPtr& link : m_links) {
    if (link->GetLinkId() == wanted) return m_nextLinkId;
  }
  return wanted;
}

bool CCPServerDSInterfaceManager::AddDataServer(CCoreString address, int32_t port, CCoreString name,
                                                CCoreString description, int32_t linkId) {
  if (address.IsEmpty() || !IsValidPort(port) || m_owner == nullptr) return false;
  CCoreLockGuard guard(m_lock);
  const int32_t id = LinkIdFor(linkId);
  // The next id is this one plus 1, which would overflow here.
  if (id == INT32_MAX) return false;
  auto link = std::make_shared<CCPServerDataServerInterface>(*m_owner, *this, *m_manager, id, std::move(name),
                                                             std::move(description), m_manualTimers.load());
  // The link joins the list only after it has accepted its address, so a failure leaves the list
  // and the next id unchanged.
  if (!link->SetAddress(std::move(address), port, *m_router)) return false;
  m_links.push_back(std::move(link));
  // With 3 as the next id, loading an entry with id 7 makes it 8, while loading id 1 leaves it at
  // 3.
  m_nextLinkId = std::max(m_nextLinkId, id + 1);
  return true;
}

bool CCPServerDSInterfaceManager::RemoveDataServer(int32_t linkId) {
  LinkPtr removed;
  {
    CCoreLockGuard guard(m_lock);
    auto it = std::find_if(m_links.begin(), m_links.end(),
                           [linkId](const LinkPtr& link) { return link->GetLinkId() == linkId; });
    if (it != m_links.end()) {
      removed = *it;
      m_links.erase(it);
      // The map shares ownership of the link, so its entries go together with the list entry.
      // Otherwise requests would still be relayed to a link that has been removed.
      std::erase_if(m_databases, [&removed](const auto& entry) { return entry.second == removed; });
    }
  }
  const bool found = removed != nullptr;
  // Stopping happens after m_lock is released, since the link's threads may be waiting for it.
  if (found) removed->StopLink();
  removed.reset();
  // This also runs when no link had the id. It rebuilds the map, so a database that a remaining
  // link lists as well becomes reachable through that one.
  RefreshDatabaseLists();
  return found;
}

void CCPServerDSInterfaceManager::SetLinkDatabases(CCPServerDataServerInterface& link,
                                                   std::vector<CCPServerDataServerDatabase> records) {
  CCoreLockGuard guard(m_lock);
  auto it = std::find_if(m_links.begin(), m_links.end(), [&link](const LinkPtr& at) { return at.get() == &link; });
  // A link that is no longer in the list, such as one just removed, gets its records but no map
  // entries, so it cannot become a relay target again.
  if (it != m_links.end()) {
    const LinkPtr& held = *it;
    // Only this link's old entries are dropped. If another link lists the same id, the entry goes
    // to whichever link reported last.
    std::erase_if(m_databases, [&held](const auto& entry) { return entry.second == held; });
    for (const CCPServerDataServerDatabase& record : records) {
      if (IsRoutableDatabaseId(record.databaseId)) m_databases[record.databaseId] = held;
    }
  }
  link.SetDatabases(std::move(records));
}

bool CCPServerDSInterfaceManager::RefreshDatabaseLists() {
  bool answered = false;
  // The links are asked without m_lock, because an answer can take a while and SetLinkDatabases
  // needs the same lock.
  for (const LinkPtr& link : CopyLinks()) {
    if (link->ListDatabases()) answered = true;
  }
  CCoreLockGuard guard(m_lock);
  // The map is rebuilt from the records the links hold, including those of links that gave no
  // answer this time. With the same id on two links, the later one in the list wins.
  m_databases.clear();
  for (const LinkPtr& link : m_links) {
    for (const CCPServerDataServerDatabase& record : link->GetDatabases()) {
      if (IsRoutableDatabaseId(record.databaseId)) m_databases[record.databaseId] = link;
    }
  }
  return answered;
}

void CCPServerDSInterfaceManager::OnDataServerChanged() {
  if (m_stopping.load()) return;
  // Announced once the lists it tells of are in place: an administrator
  // that asks on the notification finds them.
  (void)RefreshDatabaseLists();
  (void)m_notifications->QueueNotification(kKindSystemChanged);
}

void CCPServerDSInterfaceManager::OnDatabaseListChanged(int32_t linkId) {
  const LinkPtr link = FindLink(linkId);
  // An unknown or disconnected link is ignored. Otherwise all links are asked again, not just this
  // one, and no notification is queued.
  if (link != nullptr && link->IsConnected()) RefreshDatabaseLists();
}

void CCPServerDSInterfaceManager::StopAllLinks() {
  // While the flag is set, changes reported by links going down are ignored. It is cleared
  // afterwards, since unlike in the destructor the links stay in the list.
  m_stopping.store(true);
  for (const LinkPtr& link : CopyLinks()) link->Disable();
  m_stopping.store(false);
}

bool CCPServerDSInterfaceManager::SetDatabaseAvailable(int64_t databaseId, bool available) {
  CCoreLockGuard guard(m_lock);
  auto it = m_databases.find(databaseId);
  // False for an id the map does not hold; otherwise the link decides. The lock keeps the entry in
  // place during the call.
  return it != m_databases.end() && it->second->SetDatabaseAvailable(databaseId, available);
}

bool CCPServerDSInterfaceManager::SendSessionsToAll() {
  if (m_owner == nullptr) return false;
  const std::vector<CCPServerUserSession> sessions = m_owner->GetUserSessions();
  bool sent = false;
  for (const LinkPtr& link : CopyLinks()) {
    // True means that at least one connected link took the sessions, not that all of them did.
    if (link->IsConnected() && link->SendSessions(sessions)) sent = true;
  }
  return sent;
}

bool CCPServerDSInterfaceManager::SendSessionToAll(const CCPServerUserPtr& user) {
  if (user == nullptr) return false;
  return SendSessionToAll(
      CCPServerUserSession{user->GetUserId(), CoreStringFromUtf8(user->GetFullName()), user->GetUserData()});
}

bool CCPServerDSInterfaceManager::SendSessionToAll(const CCPServerUserSession& session) {
  const std::vector<CCPServerUserSession> sessions{session};
  bool sent = false;
  for (const LinkPtr& link : CopyLinks()) {
    if (link->IsConnected() && link->SendSessions(sessions)) sent = true;
  }
  return sent;
}

void CCPServerDSInterfaceManager::CollectDatabaseIds(std::vector<int64_t>* ids) const {
  for (const LinkPtr& link : CopyLinks()) {
    // Ids are appended to what the vector already holds. They come from the links' records rather
    // than the map, so an id listed by two links appears twice, and ids that cannot be routed are
    // included.
    for (const CCPServerDataServerDatabase& record : link->GetDatabases()) ids->push_back(record.databaseId);
  }
}

bool CCPServerDSInterfaceManager::SumDataServerTotals(CCPServerDataServerTotals* totals) {
  *totals = CCPServerDataServerTotals{};
  bool answered = false;
  for (const LinkPtr& link : CopyLinks()) {
    CCPServerDataServerTotals one;
    // Links that are down or do not answer are left out of the sum. If none answers, the totals
    // stay at their initial values and the result is false.
    if (link->IsConnected() && link->GetTotals(&one)) {
      totals->Add(one);
      answered = true;
    }
  }
  return answered;
}

std::shared_ptr<CCPServerDataServerInterface> CCPServerDSInterfaceManager::FindLink(int32_t linkId) const {
  CCoreLockGuard guard(m_lock);
  for (const LinkPtr& link : m_links) {
    // The returned pointer shares ownership, so the caller may go on using the link after the lock
    // is released, even if it is removed meanwhile.
    if (link->GetLinkId() == linkId) return link;
  }
  return nullptr;
}

std::vector<int32_t> CCPServerDSInterfaceManager::GetLinkIds() const {
  std::vector<int32_t> ids;
  for (const LinkPtr& link : CopyLinks()) ids.push_back(link->GetLinkId());
  return ids;
}

int32_t CCPServerDSInterfaceManager::GetNextLinkId() const {
  CCoreLockGuard guard(m_lock);
  return m_nextLinkId;
}

int32_t CCPServerDSInterfaceManager::GetDatabaseCount() const {
  CCoreLockGuard guard(m_lock);
  // Counts distinct routable ids: a database listed by two links counts once.
  return static_cast<int32_t>(m_databases.size());
}

// --- routing -----------------------------------------------------------------------------------

bool CCPServerDSInterfaceManager::RouteTransaction(CCommTransactionContext* context) {
  // Without a request there is nothing to answer, so the result is false and no reply is made.
  // Without an owner the request is still answered, as not handled.
  if (context == nullptr || context->GetRequest() == nullptr) return false;
  if (m_owner == nullptr) return context->ReplyNotHandled();
  switch (GetFrameType(context->GetRequest())) {
    case ETransactionType::kListDataServers:
      return OnListDataServers(context);
    case ETransactionType::kAddDataServer:
      return OnAddDataServer(context);
    case ETransactionType::kEditDataServer:
      return OnEditDataServer(context);
    case ETransactionType::kRemoveDataServer:
      return OnRemoveDataServer(context);
    case ETransactionType::kGetConnectionPointProperties:
      return OnGetProperties(context);
    default:
      return RelayByDatabase(context);
  }
}

bool CCPServerDSInterfaceManager::RelayByDatabase(CCommTransactionContext* context) {
  const uint8_t* request = context->GetRequest();
  const int32_t socketNumber = context->GetSocketNumber();
  if (!m_owner->IsCentralServerConnection(socketNumber)) {
    // The data servers check rights by the header's user: it must be the
    // one logged in on this connection.
    int64_t userId = -1;
    // A connection with nobody logged in is refused, and so is a header naming another user: with
    // user 12 logged in, a frame for user 15 is not relayed. Central server connections skip this
    // check.
    if (!m_owner->FindSessionUser(socketNumber, &userId) || userId != GetFrameInt64(request, kFrameOffsetUserId)) {
      return context->ReplyNotHandled();
    }
  }
  const int64_t databaseId = GetFrameInt64(request, kFrameOffsetDatabaseId);
  {
    // The lock is held through the relay so that the entry and its link cannot be removed between
    // the lookup and the queueing.
    CCoreLockGuard guard(m_lock);
    auto it = m_databases.find(databaseId);
    if (it != m_databases.end()) {
      m_owner->CountRelayedTransaction();
      if (RelayOnLink(context, *it->second)) return true;
    }
  }
  return context->ReplyNotHandled();
}

bool CCPServerDSInterfaceManager::RelayToDataServer(CCommTransactionContext* context, int32_t linkId) {
  {
    CCoreLockGuard guard(m_lock);
    for (const LinkPtr& link : m_links) {
      if (link->GetLinkId() != linkId) continue;
      if (link->IsLinkUp() && RelayOnLink(context, *link)) return true;
      // Link ids are unique, so once the right link is down or refuses the request, no other one
      // needs a look.
      break;
    }
  }
  return context->ReplyNotHandled();
}

bool CCPServerDSInterfaceManager::RouteAdministrationTransaction(CCommTransactionContext* context) {
  if (context == nullptr || context->GetRequest() == nullptr) return false;
  if (m_owner == nullptr) return context->ReplyNotHandled();
  const ETransactionType type = GetFrameType(context->GetRequest());
  // Handled here because the options belong to this server and the text carries no link id.
  if (type == ETransactionType::kSetGlobalOptionsText) return OnSetGlobalOptionsText(context);
  const int32_t offset = AdministrationLinkIdOffset(type);
  // Types without a link id, among them those that list, add, edit or remove data servers, take
  // the ordinary route.
  if (offset < 0) return RouteTransaction(context);
  CCPServerDataServerReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t linkId = -1;
  // A payload too short to hold the link id is answered as not handled.
  if (!reader.Skip(offset) || !reader.ReadInt32(&linkId)) return context->ReplyNotHandled();
  if (type == ETransactionType::kAnalyseDatabaseIntegrity) {
    // The database counts as unavailable until its data server lists it
    // again, whatever that data server answers.
    int64_t databaseId = -1;
    // The link id ends at byte 8 of the payload. With offset 4, the reader has passed 4 + 4 bytes,
    // the skip is 8 - 4 - 4 = 0, and the database id is read from byte 8. If it cannot be read,
    // the request is still relayed.
    if (reader.Skip(8 - offset - 4) && reader.ReadInt64(&databaseId)) SetDatabaseAvailable(databaseId, false);
  }
  return RelayToDataServer(context, linkId);
}

// --- the list's transactions -------------------------------------------------------------------

bool CCPServerDSInterfaceManager::OnListDataServers(CCommTransactionContext* context) {
  // One copy supplies both the count and the entries, so the two agree even if a link is added or
  // removed meanwhile.
  const std::vector<LinkPtr> links = CopyLinks();
  CCPServerPayloadBuilder reply;
  reply.Int32(static_cast<int32_t>(links.size()));
  for (const LinkPtr& link : links) {
    const bool connected = link->IsLinkUp();
    // A link still registering has just listed its databases: keep them.
    if (!link->IsConnected()) link->ClearAvailability();
    // Copied after ClearAvailability, so that the records of a disconnected link already show its
    // databases as unavailable. The count below comes from the same copy as the records that
    // follow it.
    const std::vector<CCPServerDataServerDatabase> databases = link->GetDatabases();
    reply.Byte(connected ? 1 : 0)
        .Byte(0)
        .Int32(link->GetLinkId())
        .Int32(static_cast<int32_t>(databases.size()))
        .Int32(link->GetPort())
        .Text(link->GetAddress())
        .Text(link->GetName())
        .Text(link->GetDescription());
    for (const CCPServerDataServerDatabase& record : databases) {
      // A database shows as available only while its link is up, whatever its own record says.
      reply.Int64(record.databaseId)
          .Byte(connected && record.available ? 1 : 0)
          .Byte(0)
          .Int32(record.status)
          .Text(record.name)
          .Text(record.description)
          .Text(record.folder);
    }
  }
  uint8_t* frame = reply.MakeReply(*m_manager, ETransactionType::kListDataServersReply, context->GetRequest());
  return frame != nullptr && context->SetReply(frame);
}

bool CCPServerDSInterfaceManager::OnAddDataServer(CCommTransactionContext* context) {
  CCPServerDataServerReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t connectionPointId = 0;
  int32_t port = 0;
  CCoreString address;
  CCoreString name;
  CCoreString description;
  // The results are 0 for added and saved, 1 for an address already in the list, 2 for a name
  // already in the list, and 4 for an unreadable request or a failure to add or save.
  int32_t result = 4;
  if (reader.ReadInt32(&connectionPointId) && reader.ReadInt32(&port) && reader.ReadText(&address) &&
      reader.ReadText(&name) && reader.ReadText(&description)) {
    if (name.IsEmpty()) name = address;
    // Names are resolved without the list's lock: a slow lookup must not
    // hold up the relay.
    const CCoreString resolved = m_resolver(address);
    bool conflict = false;
    for (const LinkPtr& link : CopyLinks()) {
      // The address is compared before the name, so a link matching in both gives 1. The loop goes
      // on after a conflict, and a later match may replace the result.
      if (EqualNoCase(link->GetAddress(), address)) {
        result = 1;
        conflict = true;
      } else if (EqualNoCase(link->GetName(), name)) {
        result = 2;
        conflict = true;
      }
      // Two names that both fail to resolve are not the same address.
      const CCoreString linkResolved = m_resolver(link->GetAddress());
      // Catches one machine under two host names, and turns a name conflict on the same link from
      // 2 into 1. The port plays no part, so a second data server on the same host is refused too.
      if (!resolved.IsEmpty() && !linkResolved.IsEmpty() && EqualNoCase(linkResolved, resolved)) {
        result = 1;
        conflict = true;
      }
    }
    if (!conflict) result = AddDataServer(address, port, name, description) && SaveList() ? 0 : 4;
  }
  uint8_t* frame = CCPServerPayloadBuilder().Int32(result).MakeReply(*m_manager, ETransactionType::kAddDataServerReply,
                                                                     context->GetRequest());
  const bool sent = frame != nullptr && context->SetReply(frame);
  // The refresh comes after the reply is handed over, so the requester does not wait while each
  // data server is asked.
  if (sent) RefreshDatabaseLists();
  return sent;
}

bool CCPServerDSInterfaceManager::OnEditDataServer(CCommTransactionContext* context) {
  CCPServerDataServerReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t connectionPointId = 0;
  int32_t linkId = -1;
  CCoreString name;
  CCoreString description;
  // The result stays 2 for an unreadable request, an unknown link or a failed save; 1 means
  // another link has the name and 0 means changed and saved.
  int32_t result = 2;
  if (reader.ReadInt32(&connectionPointId) && reader.ReadInt32(&linkId) && reader.ReadText(&name) &&
      reader.ReadText(&description)) {
    if (const LinkPtr link = FindLink(linkId); link != nullptr) {
      // An empty name falls back to the link's address, as when a server is added, and is then
      // checked for conflicts like any other.
      if (name.IsEmpty()) name = link->GetAddress();
      bool conflict = false;
      for (const LinkPtr& other : CopyLinks()) {
        // The link itself is left out, so changing only the description or the case of its own
        // name is no conflict.
        if (other != link && EqualNoCase(other->GetName(), name)) conflict = true;
      }
      if (conflict) {
        result = 1;
      } else {
        link->SetNameAndDescription(name, description);
        if (SaveList()) result = 0;
      }
    }
  }
  uint8_t* frame = CCPServerPayloadBuilder().Int32(result).MakeReply(*m_manager, ETransactionType::kEditDataServerReply,
                                                                     context->GetRequest());
  return frame != nullptr && context->SetReply(frame);
}

bool CCPServerDSInterfaceManager::OnRemoveDataServer(CCommTransactionContext* context) {
  CCPServerDataServerReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t connectionPointId = 0;
  int32_t linkId = -1;
  bool done = false;
  // The first field is read only to move the reader on to the link id. Checking the link first
  // spares an unknown id the refresh that RemoveDataServer would run.
  if (reader.ReadInt32(&connectionPointId) && reader.ReadInt32(&linkId) && FindLink(linkId) != nullptr) {
    done = RemoveDataServer(linkId) && SaveList();
  }
  return context->ReplyStatus(done ? 1 : 0);
}

bool CCPServerDSInterfaceManager::OnGetProperties(CCommTransactionContext* context) {
  CCPServerDataServerTotals totals;
  // The result is not needed: if no data server answers, the reply carries the initial totals. The
  // call comes before the lock below, since it asks each connected link.
  SumDataServerTotals(&totals);
  const CCPServerCounters counters = m_owner->GetCounters();
  int32_t links = 0;
  int32_t databases = 0;
  {
    // Both counts are taken under one lock, so they describe the same moment.
    CCoreLockGuard guard(m_lock);
    links = static_cast<int32_t>(m_links.size());
    databases = static_cast<int32_t>(m_databases.size());
  }
  CCPServerPayloadBuilder reply;
  // The order and width of these fields are the reply's layout, so a field cannot be moved or
  // resized without changing the receiver as well.
  reply.Int32(links)
      .Int32(databases)
      .Int32(m_owner->GetClientPort())
      .Int64(static_cast<int64_t>(counters.startTime))
      .Int32(counters.clientLogIns)
      .Int64(counters.relayedTransactions)
      .Int32(counters.droppedDataServerLinks)
      .Int32(counters.droppedCentralLinks)
      .Int64(totals.bytes)
      .Int64(totals.contentTotal)
      .Int64(totals.secondContentTotal)
      .Int32(totals.projects)
      .Int32(totals.files)
      .Int32(totals.versions)
      .Text(GetLocalHostName());
  uint8_t* frame =
      reply.MakeReply(*m_manager, ETransactionType::kGetConnectionPointPropertiesReply, context->GetRequest());
  return frame != nullptr && context->SetReply(frame);
}

bool CCPServerDSInterfaceManager::OnSetGlobalOptionsText(CCommTransactionContext* context) {
  CCPServerDataServerReader reader(context->GetRequest(), context->GetRequestLength());
  CCoreString text;
  if (!reader.ReadText(&text)) return context->ReplyStatus(0);
  m_owner->SetGlobalOptionsText(text);
  // The sessions go out after the new text is set, so they are collected from the owner with it in
  // place. The reply is 1 even if no data server is connected to take them.
  SendSessionsToAll();
  return context->ReplyStatus(1);
}
