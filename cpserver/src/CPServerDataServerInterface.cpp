/*
 * Keeps the link to one data server alive and forwards relayed requests over it. Timer ticks call
 * TryConnect, which opens the socket, proves knowledge of the shared secret, loads the database
 * records and queues the user sessions; a closed connection enables the timer again. SetAddress
 * has to succeed before a connect can start. The connect lock admits one attempt at a time, while
 * separate locks guard the address and name fields and the database records. Questions to the data
 * server go through Exchange, which blocks for the answer, and relayed frames go through
 * HandleRequest.
 */
#include "cpserver/CPServerDataServerInterface.h"

#include "CPServerDataServerPayload.h"
#include "foundation/VLStringManager.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerDataServerOwner.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreTime.h"
#include "foundation/ServerAndPort.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

// Passes ticks to the link that owns it through m_timer, so the reference stays valid for the
// timer's whole life.
class CCPServerDataServerInterface::ConnectionTimer : public CCommSystemTimer {
 public:
  explicit ConnectionTimer(CCPServerDataServerInterface& link) : m_link(link) {}
  ~ConnectionTimer() override { Shutdown(); }

 protected:
  void OnTimer() override { m_link.OnTimerTick(); }

 private:
  CCPServerDataServerInterface& m_link;
};

void CCPServerDataServerTotals::Add(const CCPServerDataServerTotals& other) {
  bytes += other.bytes;
  projects += other.projects;
  files += other.files;
  versions += other.versions;
  contentTotal += other.contentTotal;
  secondContentTotal += other.secondContentTotal;
}

// With manualTimer the timer is not started, so connects come only from direct calls. Either way
// Connect refuses until SetAddress has bound the socket.
CCPServerDataServerInterface::CCPServerDataServerInterface(CCPServerDataServerOwner& owner,
                                                           CCPServerDSInterfaceManager& list,
                                                           CCommTransactionContextManager& manager, int32_t linkId,
                                                           CCoreString name, CCoreString description, bool manualTimer)
    : m_owner(owner),
      m_list(list),
      m_manager(manager),
      m_linkId(linkId),
      m_name(std::move(name)),
      m_description(std::move(description)),
      m_timer(std::make_unique<ConnectionTimer>(*this)) {
  SetContextManager(&m_manager);
  m_socket.SetConnectionClass(CCommSocketDataServer::kConnectionClass);
  (void)Start();
  if (!manualTimer) m_timer->Start();
}

// StopLink comes first: it ends waits, closes the socket and waits for a running tick, so the
// timer and then the router shut down with no connect in progress.
CCPServerDataServerInterface::~CCPServerDataServerInterface() {
  StopLink();
  m_timer->Shutdown();
  Shutdown();
}

bool CCPServerDataServerInterface::SetAddress(CCoreString address, int32_t port, CCommTransactionRouter& router) {
  if (address.IsEmpty() || !IsValidPort(port)) return false;
  {
    CCoreLockGuard guard(m_infoLock);
    m_address = address;
    m_port = port;
  }
  // Only the first call binds the socket to its context manager and router. Later calls just
  // change the address, which the next connect picks up.
  if (!m_bound.exchange(true)) {
    if (m_socket.SetContextManager(&m_manager) < 0) return false;
    m_socket.SetIncomingRouter(&router);
  }
  m_timer->Enable();
  return true;
}

// Never waits for another attempt: if one holds the lock, the result is false at once. False
// therefore also covers a disabled link and one that is already connected, not just a failed
// connect.
bool CCPServerDataServerInterface::TryConnect() {
  if (!m_connectLock.TryLock()) return false;
  // Takes over the lock that TryLock acquired, so that each return below releases it.
  CCoreLockGuard guard(m_connectLock, CCoreLockAdopt{});
  if (!m_enabled.load() || m_connecting.load() || m_socket.IsConnected()) return false;
  m_connecting.store(true);
  const bool connected = Connect();
  m_connecting.store(false);
  return connected;
}

void CCPServerDataServerInterface::OnTimerTick() {
  if (m_owner.IsLoggedInToCentralServer()) TryConnect();
}

bool CCPServerDataServerInterface::Connect() {
  if (!m_owner.IsLoggedInToCentralServer() || !m_bound.load()) return false;
  // A relay that went out just before the last connection died is not
  // answered on a new one: its requester is answered now, before the new
  // connection abandons what the old one left.
  FailPendingRelays();
  const CCoreString address = GetAddress();
  if (!m_socket.Connect(address, GetPort())) return false;
  // m_enabled is read again because Disable may have run while the socket was connecting; its
  // close could have come too early to catch this connection.
  if (!m_enabled.load() || !Register() || !ListDatabases()) {
    // The close handling enables the timer again.
    m_socket.CloseSocket();
    return false;
  }
  // The result is ignored on purpose: with no users logged in it is false, and the link is still
  // good.
  SendSessions(m_owner.GetUserSessions());
  m_timer->Disable();
  // Set only after registration and listing succeed, so OnConnectionClosed doesn't count a failed
  // attempt as a dropped link.
  m_registered.store(true);
  m_list.OnDataServerChanged();
  return true;
}

void CCPServerDataServerInterface::FailPendingRelays() {
  m_manager.FailUnansweredRelays(m_socket.GetSocketNumber(), m_socket.GetIncomingRouter());
}

// The exchange lets one close count a registered link as dropped; a second call finds false. A
// failed connect skips the count but still enables the timer, which is what makes the link retry.
// Pending relays are answered even while stopping.
void CCPServerDataServerInterface::OnConnectionClosed() {
  const bool wasRegistered = m_registered.exchange(false);
  FailPendingRelays();
  if (!m_stopping.load()) {
    if (wasRegistered) {
      m_owner.CountDroppedDataServerLink();
      m_list.OnDataServerChanged();
    }
    if (m_enabled.load()) m_timer->Enable();
  }
  if (m_socket.GetCloseReason() == CCommSocketEventProcessor::kIdleCloseReason) {
    m_owner.ReportEvent(kCPServerEventDataServerSocketClosed);
  }
}

void CCPServerDataServerInterface::Disable() {
  // Cleared before the socket is closed, so that neither OnConnectionClosed nor a later tick
  // starts the link again.
  m_enabled.store(false);
  // A connect may be waiting, under the connect lock, for an answer that a
  // data server never gives (one that refused the link's proof): its wait
  // ends here, not at the transport's bound.
  m_socket.AbandonPendingTransactions();
  m_socket.CloseSocket();
  {
    // Taking the connect lock waits out an attempt still in progress, so the timer is disabled
    // after anything that attempt did to it.
    CCoreLockGuard guard(m_connectLock);
    m_timer->Disable();
  }
  m_timer->WaitForTickDone();
  // Done a second time because an attempt that overlapped the first close may have opened the
  // socket or sent a request since.
  m_socket.AbandonPendingTransactions();
  m_socket.CloseSocket();
}

void CCPServerDataServerInterface::StopLink() {
  // Set before Disable, whose socket close can run OnConnectionClosed: a deliberate stop must not
  // count as a dropped link or signal a change to the list.
  m_stopping.store(true);
  Disable();
  ReleaseQueued();
  CCoreLockGuard guard(m_databaseLock);
  m_databases.clear();
}

// Sends a frame and blocks for its reply. On true the caller owns the context and must give it to
// ReleaseContext; on false there is nothing to release. A null frame is accepted, so the result of
// MakeRequest can be passed in unchecked.
bool CCPServerDataServerInterface::Exchange(uint8_t* frame, CCommTransactionContext** context) {
  *context = nullptr;
  if (frame == nullptr) return false;
  if (!m_socket.SendRequestAndWait(frame, context)) {
    // With no context manager the socket has not taken over the frame, so it is freed here.
    if (m_socket.GetContextManager() == nullptr) m_manager.FreeBlock(frame);
    return false;
  }
  return true;
}

// Registers the link with a proof in both directions: the request carries a challenge and a mac
// made with the secret, and the reply must hold a proof that fits the same challenge. An empty
// secret or challenge ends the attempt before anything is sent.
bool CCPServerDataServerInterface::Register() {
  const std::string secret = m_owner.GetDataServerLinkSecret();
  if (secret.empty()) return false;
  const CCommLinkProofRequest request =
      CCommLinkProof::MakeRequest(secret, kRequestProofLabel, m_linkId, GetCurrentUtcFileTime());
  if (request.challenge.empty()) return false;
  CCPServerPayloadBuilder payload;
  payload.Int32(m_linkId)
      .Text(CCoreString(""))
      .Text(CCoreString(request.challenge.c_str()))
      .Text(CCoreString(request.sendTime.c_str()))
      .Text(CCoreString(request.mac.c_str()));
  CCommTransactionContext* context = nullptr;
  if (!Exchange(payload.MakeRequest(m_manager, ETransactionType::kRegisterConnectionPoint), &context)) return false;
  bool accepted = false;
  if (GetFrameType(context->GetReply()) == ETransactionType::kRegisterConnectionPointReply) {
    CCPServerDataServerReader reader(context->GetReply(), context->GetReplyLength());
    int32_t result = -1;
    CCoreString proof;
    // A result of 0 is not enough by itself; without a matching proof accepted stays false and
    // Connect closes the socket.
    if (reader.ReadInt32(&result) && result == 0 && reader.ReadText(&proof)) {
      proof.ToNarrow();
      accepted = CCommLinkProof::CheckReplyProof(secret, kReplyProofLabel, request.challenge, proof.GetBuffer());
    }
  }
  // Released only now, because the reader points into the reply frame that the context holds.
  m_manager.ReleaseContext(context);
  return accepted;
}

bool CCPServerDataServerInterface::ListDatabases() {
  // The wait runs without the database lock, so that the relay (which marks
  // records under the list's lock) never waits for a data server; the old
  // records stay readable until the answer replaces them.
  CCommTransactionContext* context = nullptr;
  if (!Exchange(CCPServerPayloadBuilder().MakeRequest(m_manager, ETransactionType::kListDataServerDatabases),
                &context)) {
    // Without an answer the old records are dropped, since nothing confirms them any more. A reply
    // of the wrong type ends the same way, through the empty list stored below.
    m_list.SetLinkDatabases(*this, {});
    return false;
  }
  const bool listed = GetFrameType(context->GetReply()) == ETransactionType::kListDataServerDatabasesReply;
  std::vector<CCPServerDataServerDatabase> records;
  if (listed) {
    CCPServerDataServerReader reader(context->GetReply(), context->GetReplyLength());
    int32_t count = 0;
    (void)reader.ReadInt32(&count);
    // The count is only an upper limit: a count of 5 followed by three whole records yields three.
    // If it is unreadable or negative the loop doesn't run, and the reply still counts as listed.
    for (int32_t i = 0; i < count; ++i) {
      CCPServerDataServerDatabase record;
      uint8_t available = 0;
      // Read only to keep the position in step with the record layout.
      uint8_t reserved = 0;
      // A record cut short ends the list; those before it stay.
      if (!reader.ReadInt64(&record.databaseId) || !reader.ReadByte(&available) || !reader.ReadByte(&reserved) ||
          !reader.ReadInt32(&record.status) || !reader.ReadText(&record.name) ||
          !reader.ReadText(&record.description) || !reader.ReadText(&record.folder)) {
        break;
      }
      record.available = available != 0;
      // A record without an id or name is skipped, but the ones after it are still read.
      if (record.databaseId == -1 || record.name.IsEmpty()) continue;
      records.push_back(std::move(record));
    }
  }
  m_manager.ReleaseContext(context);
  m_list.SetLinkDatabases(*this, std::move(records));
  return listed;
}

// True means that a reply came, not that it held totals: after a wrong type, a zero count or a
// short reply the totals are all zero.
bool CCPServerDataServerInterface::GetTotals(CCPServerDataServerTotals* totals) {
  *totals = CCPServerDataServerTotals{};
  CCommTransactionContext* context = nullptr;
  if (!Exchange(CCPServerPayloadBuilder().MakeRequest(m_manager, ETransactionType::kGetDataServerTotals), &context))
    return false;
  if (GetFrameType(context->GetReply()) == ETransactionType::kGetDataServerTotalsReply) {
    CCPServerDataServerReader reader(context->GetReply(), context->GetReplyLength());
    int32_t count = 0;
    // Filled separately, so a reply that breaks off halfway leaves no mixture in *totals. Only the
    // first entry is read, even if the count is higher.
    CCPServerDataServerTotals read;
    // A reply cut short counts as no totals.
    if (reader.ReadInt32(&count) && count > 0 && reader.ReadInt64(&read.bytes) && reader.ReadInt32(&read.projects) &&
        reader.ReadInt32(&read.files) && reader.ReadInt32(&read.versions) && reader.ReadInt64(&read.contentTotal) &&
        reader.ReadInt64(&read.secondContentTotal)) {
      *totals = read;
    }
  }
  m_manager.ReleaseContext(context);
  return true;
}

// Queues the users' sessions and the global options for the data server without waiting. The frame
// goes through this object's own queue to HandleRequest, which forwards it to the socket.
bool CCPServerDataServerInterface::SendSessions(const std::vector<CCPServerUserSession>& sessions) {
  if (sessions.empty() || !m_owner.IsLoggedInToCentralServer()) return false;
  const CCoreString options = m_owner.GetGlobalOptionsText();
  CCPServerPayloadBuilder payload;
  payload.Int32(static_cast<int32_t>(sessions.size())).Text(options);
  // The options text starts at 4, after the count, and the first entry at 12 plus its stored size,
  // which leaves 8 zero bytes between them. With a stored size of 10 the text fills 4 to 13 and
  // the entry starts at 22.
  int64_t entry = 12 + CVLStringManager::GetStoredSize(options);
  for (const CCPServerUserSession& session : sessions) {
    payload.At(entry).Int64(session.userId).Int32(static_cast<int32_t>(session.rights.size())).Text(session.fullName);
    // The name starts 12 bytes into the entry and is again followed by 8 zero bytes. For an entry
    // at 22 and a stored name size of 6, the rights start at 48; with 3 bytes of rights the next
    // entry starts at 51.
    payload.At(entry + 20 + CVLStringManager::GetStoredSize(session.fullName))
        .Bytes(session.rights.data(), session.rights.size());
    entry = payload.GetPosition();
  }
  uint8_t* frame = payload.MakeRequest(m_manager, ETransactionType::kRegisterUserSessions);
  if (frame == nullptr) return false;
  CCommTransactionContext* context = m_manager.CreateContext(frame, true);
  // Until a context exists the frame is freed directly; after that, releasing the context is the
  // way to clean up.
  if (context == nullptr) {
    m_manager.FreeBlock(frame);
    return false;
  }
  context->SetState(ECommContextState::kIncoming);
  if (!QueueContext(context)) {
    m_manager.ReleaseContext(context);
    return false;
  }
  return true;
}

bool CCPServerDataServerInterface::HandleRequest(CCommTransactionContext* context) {
  context->RenewTimeStamp();
  if (context->ForwardTo(&m_socket)) return true;
  const int64_t requesterId = context->GetUpstreamTransactionId();
  // An id of -1 means that no requester waits upstream, as with the session frames queued here, so
  // there is no one to answer.
  if (requesterId == -1 || context->GetRequest() == nullptr) return false;
  // A relayed request that cannot go out is answered, not dropped: its
  // requester would wait for a reply that never comes.
  context->SetUpstreamTransactionId(-1);
  // Puts the requester's own id back into the frame, so that the reply matches the request it
  // sent.
  SetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId, requesterId);
  return context->ReplyNotHandled();
}

bool CCPServerDataServerInterface::IsTimerEnabled() const { return m_timer->IsEnabled(); }

CCoreString CCPServerDataServerInterface::GetAddress() const {
  CCoreLockGuard guard(m_infoLock);
  return m_address;
}

int32_t CCPServerDataServerInterface::GetPort() const {
  CCoreLockGuard guard(m_infoLock);
  return m_port;
}

CCoreString CCPServerDataServerInterface::GetName() const {
  CCoreLockGuard guard(m_infoLock);
  return m_name;
}

CCoreString CCPServerDataServerInterface::GetDescription() const {
  CCoreLockGuard guard(m_infoLock);
  return m_description;
}

void CCPServerDataServerInterface::SetNameAndDescription(CCoreString name, CCoreString description) {
  CCoreLockGuard guard(m_infoLock);
  m_name = std::move(name);
  m_description = std::move(description);
}

// Returns a copy, so callers can go through it without the lock; it may be out of date as soon as
// it is returned.
std::vector<CCPServerDataServerDatabase> CCPServerDataServerInterface::GetDatabases() const {
  CCoreLockGuard guard(m_databaseLock);
  return m_databases;
}

void CCPServerDataServerInterface::SetDatabases(std::vector<CCPServerDataServerDatabase> records) {
  CCoreLockGuard guard(m_databaseLock);
  m_databases = std::move(records);
}

// Changes the first record with this id; false means the link has no such database.
bool CCPServerDataServerInterface::SetDatabaseAvailable(int64_t databaseId, bool available) {
  CCoreLockGuard guard(m_databaseLock);
  for (CCPServerDataServerDatabase& record : m_databases) {
    if (record.databaseId == databaseId) {
      record.available = available;
      return true;
    }
  }
  return false;
}

// Keeps the records and only marks them unavailable, so names and ids stay readable.
void CCPServerDataServerInterface::ClearAvailability() {
  CCoreLockGuard guard(m_databaseLock);
  for (CCPServerDataServerDatabase& record : m_databases) record.available = false;
}
