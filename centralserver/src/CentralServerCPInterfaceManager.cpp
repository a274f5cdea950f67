/*
 * Keeps the connection point servers in two maps over the same objects, one by id and one by name,
 * and owns them. A log-in request passes from OnDefaultRequest to OnServerLogIn, which checks the
 * proof, attaches the socket to a known server and replies; OnConnectionEnded undoes the
 * attachment. Work that waits for a peer copies the link under m_lock and sends without it. A
 * removed server is parked in m_removed until its socket is gone. SetServer has to come before the
 * first log-in, and m_lock must be recursive, since locked methods call each other.
 */
#include "centralserver/CentralServerCPInterfaceManager.h"

#include <cstring>
#include <memory>
#include <vector>

#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// ConnectionPointLogInReply: result, id, reserved, then the texts from 12.
constexpr int32_t kLogInReplyTextOffset = 12;

// Builds and hands over the log-in answer. A refusal has the same layout as an acceptance, but
// with id 0 and two empty texts, so neither the options nor the proof reach a peer that was turned
// away.
bool ReplyServerLogIn(CCommTransactionContext* context, int32_t result, int32_t id, const std::string& optionsText,
                      const std::string& proof) {
  CCommTransactionContextManager* contexts = context->GetManager();
  if (contexts == nullptr) return false;
  const CCoreString text = CoreStringFromUtf8(result == kCPLogInAccepted ? optionsText : std::string());
  const CCoreString proofText = CoreStringFromUtf8(result == kCPLogInAccepted ? proof : std::string());
  const auto payloadLength = static_cast<int32_t>(kLogInReplyTextOffset + CVLStringManager::GetStoredSize(text) +
                                                  CVLStringManager::GetStoredSize(proofText));
  // Until SetReply gets the frame it belongs to this function, which is why a failed write below
  // gives it back with FreeBlock.
  uint8_t* frame = contexts->AllocateResponseFrame(kCommFrameHeaderSize + payloadLength, context->GetRequest());
  if (frame == nullptr) return false;
  uint8_t* payload = frame + kCommFrameHeaderSize;
  // Clears the reserved field at 8 and, in a refusal, the id and the text area, which are not
  // written afterwards. Old memory contents would go out otherwise.
  std::memset(payload, 0, static_cast<size_t>(payloadLength));
  SetFrameType(frame, ETransactionType::kConnectionPointLogInReply);
  SetFrameInt32(payload, 0, result);
  if (result == kCPLogInAccepted) {
    SetFrameInt32(payload, 4, id);
    CVLStringManager strings;
    if (!strings.SetBuffer(payload + kLogInReplyTextOffset) || !strings.WriteString(text) ||
        !strings.WriteString(proofText)) {
      contexts->FreeBlock(frame);
      return false;
    }
  }
  return context->SetReply(frame);
}

}  // namespace

CCentralServerCPInterfaceManager::CCentralServerCPInterfaceManager() {
  m_byId.SetBucketCount(kBucketCount);
  m_byName.SetBucketCount(kBucketCount);
}

CCentralServerCPInterfaceManager::~CCentralServerCPInterfaceManager() { RemoveAll(); }

// Returns the id really used, or -1 when nothing was added. The wanted id is kept only if it is
// not negative and still free: with servers 0 and 4 and m_nextId 5, asking for 4 gives 5, while
// asking for 9 gives 9 and moves m_nextId to 10.
int32_t CCentralServerCPInterfaceManager::AddCPServer(std::string_view name, std::string_view description,
                                                      std::string_view address, int32_t id) {
  if (name.empty()) return -1;
  const CCoreLockGuard guard(m_lock);
  if (id < 0 || m_byId.Find(id) != nullptr) id = m_nextId;
  auto server = std::make_unique<CCentralServerCPInterface>(id, std::string(name), std::string(description),
                                                            std::string(address));
  if (!m_byId.Add(id, server.get())) return -1;
  // Both maps must hold the same servers, so a refused name takes the id entry out again; the
  // unique_ptr then frees the object.
  if (!m_byName.AddByText(CoreStringFromUtf8(name), server.get(), true)) {
    m_byId.Remove(id);
    return -1;
  }
  // Comes after both insertions, so a server that was refused is never started. One added before
  // SetServer is not started here either.
  if (m_server != nullptr && m_contexts != nullptr) {
    server->SetServer(m_server);
    server->SetContextManager(m_contexts);
    server->Start();
  }
  (void)server.release();
  if (id >= m_nextId) m_nextId = id + 1;
  return id;
}

// The manager still owns the result and the lock is released on return. A caller that goes on
// using the pointer holds m_lock around the call, as GetLink does.
CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindById(int32_t id) const {
  const CCoreLockGuard guard(m_lock);
  return static_cast<CCentralServerCPInterface*>(m_byId.Find(id));
}

CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindByName(std::string_view name) const {
  const CCoreLockGuard guard(m_lock);
  return static_cast<CCentralServerCPInterface*>(m_byName.FindByText(CoreStringFromUtf8(name), true));
}

// The name map is keyed by the plain name, so this compares normalised names one by one. If two
// servers normalise alike, the first in map order is taken.
CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindByNormalisedName(std::string_view name) const {
  const std::string wanted = NormaliseServerName(name);
  const CCoreLockGuard guard(m_lock);
  CCentralServerCPInterface* found = nullptr;
  for (void* p = m_byId.IterFirst(); p != nullptr && found == nullptr; p = m_byId.IterNext()) {
    auto* server = static_cast<CCentralServerCPInterface*>(p);
    if (NormaliseServerName(server->GetName()) == wanted) found = server;
  }
  // Also reached when the loop stopped early at a match, so that each IterFirst is paired with an
  // IterEnd.
  m_byId.IterEnd();
  return found;
}

// Covers parked servers as well as listed ones. The copied pointers own nothing, so the servers
// have to outlive the call.
void CCentralServerCPInterfaceManager::StopAll() {
  std::vector<CCentralServerCPInterface*> servers;
  {
    const CCoreLockGuard guard(m_lock);
    for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
      servers.push_back(static_cast<CCentralServerCPInterface*>(p));
    }
    m_byId.IterEnd();
    for (const auto& removed : m_removed) servers.push_back(removed.first.get());
  }
  // Not under the lock: a handler being waited for may take it.
  for (CCentralServerCPInterface* server : servers) server->Shutdown();
}

// Frees parked servers too, without asking whether their sockets are gone. Numbering is left
// alone; Clear is the one that restarts it at 0.
void CCentralServerCPInterfaceManager::RemoveAll() {
  const CCoreLockGuard guard(m_lock);
  for (void* p = m_byId.IterFirst(); p != nullptr; p = m_byId.IterNext()) {
    delete static_cast<CCentralServerCPInterface*>(p);
  }
  m_byId.IterEnd();
  m_byName.RemoveAll();
  m_byId.RemoveAll();
  m_removed.clear();
}

void CCentralServerCPInterfaceManager::Clear() {
  const CCoreLockGuard guard(m_lock);
  RemoveAll();
  m_nextId = 0;
}

// GetLink has released the lock by the time the message is sent, so waiting for the answer does
// not hold up the other methods.
int32_t CCentralServerCPInterfaceManager::DisconnectUser(int32_t id, int64_t userId) {
  return CCentralServerCPInterface::SendDisconnectUser(GetLink(id), userId);
}

// The link is returned by value and stays usable after the server object is gone. An unknown id
// gives a default link.
CentralServerCPLink CCentralServerCPInterfaceManager::GetLink(int32_t id) const {
  const CCoreLockGuard guard(m_lock);
  const CCentralServerCPInterface* server = FindById(id);
  return server != nullptr ? server->GetLink() : CentralServerCPLink{};
}

// Works in three steps: check under the lock, send the new name without it, then check again and
// change the list. Answers 0 for edited, 1 for a name held by another server and 2 for the rest. A
// 2 can also mean that the list has changed but the file was not written.
int32_t CCentralServerCPInterfaceManager::EditCPServer(int32_t id, std::string_view name,
                                                       std::string_view description) {
  constexpr int32_t kEdited = 0;
  constexpr int32_t kNameTaken = 1;
  constexpr int32_t kNotEdited = 2;
  if (name.empty()) return kNotEdited;
  CentralServerCPLink link;
  {
    const CCoreLockGuard guard(m_lock);
    const CCentralServerCPInterface* server = FindById(id);
    if (server == nullptr || m_server == nullptr) return kNotEdited;
    // Finding the server itself under the name is fine: that is how the description alone is
    // changed.
    const CCentralServerCPInterface* holder = FindByName(name);
    if (holder != nullptr && holder != server) return kNameTaken;
    link = server->GetLink();
  }
  // A server that is not connected cannot take a new name.
  if (CCentralServerCPInterface::SendSetName(link, std::string(name)) == 0) return kNotEdited;
  const CCoreLockGuard guard(m_lock);
  // It may have been removed, or its name taken, while 67 was out.
  CCentralServerCPInterface* server = FindById(id);
  if (server == nullptr) return kNotEdited;
  const CCentralServerCPInterface* holder = FindByName(name);
  if (holder != nullptr && holder != server) return kNameTaken;
  // Name, description and name key change together, whether or not the
  // file takes them now: the next save writes them.
  m_byName.RemoveByText(CoreStringFromUtf8(server->GetName()), true);
  server->SetName(std::string(name));
  server->SetDescription(std::string(description));
  if (!m_byName.AddByText(CoreStringFromUtf8(name), server, true)) return kNotEdited;
  return m_server->GetCPInterfaceFile().Save() ? kEdited : kNotEdited;
}

// The server leaves both maps first, so that no lookup or log-in finds it while the uninstall
// message is out. Then it is detached and shut down without the lock, and finally parked or freed.
bool CCentralServerCPInterfaceManager::RemoveCPServer(int32_t id) {
  std::unique_ptr<CCentralServerCPInterface> server;
  CentralServerCPLink link;
  {
    const CCoreLockGuard guard(m_lock);
    CCentralServerCPInterface* found = FindById(id);
    if (found == nullptr) return false;
    m_byId.Remove(id);
    m_byName.RemoveByText(CoreStringFromUtf8(found->GetName()), true);
    server.reset(found);
    // Copied before Detach, since the message and the parking below both need the connection as it
    // was.
    link = server->GetLink();
  }
  // Whatever 65 answers, the server goes.
  (void)CCentralServerCPInterface::SendUninstall(link);
  server->Detach();
  server->Shutdown();
  {
    const CCoreLockGuard guard(m_lock);
    // A connected server is parked under its socket number. A negative number means there was no
    // connection, and the object stays in the local pointer, to be freed just below, outside the
    // lock.
    if (link.socketNumber >= 0) m_removed.emplace_back(std::move(server), link.socketNumber);
    FreeRemovedLocked();
  }
  server.reset();
  if (m_server != nullptr) {
    // Its users could otherwise log in nowhere else: no link of theirs is
    // left to end.
    m_server->GetUserManager().LogOutAllThrough(id);
    m_server->NotifySystemChanged();
  }
  return true;
}

// Frees the parked servers whose socket the context manager no longer finds, or all of them when
// there is no context manager. It runs on each removal and each ended connection, so a parked
// server may wait for the next such event.
void CCentralServerCPInterfaceManager::FreeRemovedLocked() {
  std::erase_if(m_removed, [this](const auto& removed) {
    return m_contexts == nullptr || !m_contexts->FindSocket(removed.second);
  });
}

int32_t CCentralServerCPInterfaceManager::GetCount() const {
  const CCoreLockGuard guard(m_lock);
  return m_byId.GetCount();
}

int32_t CCentralServerCPInterfaceManager::GetNextId() const {
  const CCoreLockGuard guard(m_lock);
  return m_nextId;
}

// Never lowers the number: at 7, a call with 3 leaves 7. Lowering it could hand out an id already
// in use.
void CCentralServerCPInterfaceManager::RaiseNextId(int32_t id) {
  const CCoreLockGuard guard(m_lock);
  if (id > m_nextId) m_nextId = id;
}

// Servers already in the list are not started by this; AddCPServer starts those added afterwards.
void CCentralServerCPInterfaceManager::SetServer(CCentralServerInterface* server,
                                                 CCommTransactionContextManager* contexts) {
  const CCoreLockGuard guard(m_lock);
  m_server = server;
  m_contexts = contexts;
}

// A request too short for a frame head gets false and no reply from here, as its type cannot be
// read. Other types than the log-in are answered as not handled.
bool CCentralServerCPInterfaceManager::OnDefaultRequest(CCommTransactionContext* context) {
  if (context == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  if (GetFrameType(context->GetRequest()) == ETransactionType::kConnectionPointLogIn) {
    return OnServerLogIn(context);
  }
  return context->ReplyNotHandled();
}

// Handles a log-in in this order: read the texts, verify the proof, attach the socket, report a
// failure, reply, then announce the change. Everything but an acceptance ends in an event and an
// answer without options or proof.
bool CCentralServerCPInterfaceManager::OnServerLogIn(CCommTransactionContext* context) {
  if (m_server == nullptr || m_contexts == nullptr) return false;
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  std::string name;
  std::string challenge;
  std::string sendTime;
  std::string mac;
  const bool formed = reader.ReadText(&name) && reader.ReadText(&challenge) && reader.ReadText(&sendTime) &&
                      reader.ReadText(&mac);
  const std::string secret = m_server->GetOptions().GetText(kCentralOptionLinkSecret);
  // Verify is not reached with an incomplete request or with no secret set; without a secret
  // nobody can log in.
  const bool proven = formed && !secret.empty() &&
                      m_proofVerifier.Verify(secret, kCentralLogInProofLabel, name, challenge, sendTime, mac,
                                             PlatformGetClock().GetSystemFileTime());
  int32_t result = kCPLogInRefused;
  int32_t id = 0;
  bool attached = false;
  if (proven) {
    // Lookup, connection test and attachment share one hold of the lock, so two requests for the
    // same name cannot both be attached.
    const CCoreLockGuard guard(m_lock);
    CCentralServerCPInterface* server = FindByNormalisedName(name);
    // An unknown name gets the same result as a failed proof, so the answer does not tell which of
    // the two it was.
    if (server == nullptr) {
      result = kCPLogInRefused;
    } else if (server->IsConnected()) {
      result = kCPLogInAlreadyConnected;
    } else if (!server->AttachConnection(context->GetSocketNumber())) {
      result = kCPLogInNotAttached;
    } else {
      result = kCPLogInAccepted;
      id = server->GetId();
      attached = true;
      CCommSocket::MarkLoggedIn(m_contexts, context->GetSocketNumber(), true);
      (void)m_server->GetCPInterfaceFile().Save();
    }
  }
  if (!attached) {
    // Before the reply goes out, so that a peer that saw the refusal finds
    // it logged. Nothing of the request is logged.
    m_server->ReportEvent(kCentralServerEventUnauthorizedCPServer);
  }
  // Made from the challenge the peer sent, so that the peer can check that this end knows the
  // secret too.
  const std::string proof =
      attached ? CCommLinkProof::MakeReplyProof(secret, kCentralLogInReplyProofLabel, challenge) : std::string();
  const bool replied = ReplyServerLogIn(context, result, id, m_server->GetGlobalOptionsText(), proof);
  // Does not depend on the reply having gone out: the server is attached either way.
  if (attached) m_server->NotifySystemChanged();
  return replied;
}

// Negative numbers stand for no connection and are turned away before the search.
CCentralServerCPInterface* CCentralServerCPInterfaceManager::FindBySocket(int32_t socketNumber) const {
  if (socketNumber < 0) return nullptr;
  const CCoreLockGuard guard(m_lock);
  CCentralServerCPInterface* found = nullptr;
  for (void* p = m_byId.IterFirst(); p != nullptr && found == nullptr; p = m_byId.IterNext()) {
    auto* server = static_cast<CCentralServerCPInterface*>(p);
    if (server->GetSocketNumber() == socketNumber) found = server;
  }
  m_byId.IterEnd();
  return found;
}

// Returns false when no listed server has the socket, which includes that of a removed server.
// Parked servers are looked at first, since the ended socket may be the one they were waiting for.
bool CCentralServerCPInterfaceManager::OnConnectionEnded(int32_t socketNumber) {
  int32_t id = -1;
  {
    const CCoreLockGuard guard(m_lock);
    FreeRemovedLocked();
    CCentralServerCPInterface* server = FindBySocket(socketNumber);
    if (server == nullptr) return false;
    server->Detach();
    // Copied while the lock is held, because the server may be removed before the users are logged
    // out.
    id = server->GetId();
  }
  // Users of an ended link would otherwise stay logged in and could log in
  // nowhere else; the connection point server logs them in again when it
  // comes back.
  if (m_server != nullptr) m_server->GetUserManager().LogOutAllThrough(id);
  return true;
}
