/*
 * Runs the administrator's session with the central server: it owns the context manager and the
 * socket, logs in, and carries requests to their replies. A request is allocated as a frame, sent
 * by SendAndWait or SendSecretAndWait, checked by ReplyOf, and its context given back through
 * ReleaseReply once the reply has been read. Sending needs both an open socket and a completed
 * login. Notifications come in through the router, which calls the On hooks.
 */
#include "administration/library/AdminInterface.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <limits>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminReplyReader.h"
#include "foundation/PathHelpers.h"
#include "foundation/VLStringManager.h"
#include "platform/ServiceRegistry.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommTransactionContext.h"
#include "transport/DefaultPorts.h"

namespace {

// The characters of a text of ours that held a secret.
void WipeText(CCoreString& text) {
  // Covers the whole buffer, not just the current text, so characters beyond its end go too. An
  // empty buffer is skipped.
  if (text.GetBufferSize() > 0 && text.GetAt(0) != nullptr) {
    OPENSSL_cleanse(text.GetAt(0), static_cast<size_t>(text.GetBufferSize()));
  }
}

}  // namespace

CAdminInterface::CAdminInterface(std::unique_ptr<CCommTransactionContextManager> manager,
                                 std::unique_ptr<CAdminInterfaceSocket> socket, CAdminServiceTimings timings)
    : m_contextManager(manager != nullptr ? std::move(manager) : std::make_unique<CCommTransactionContextManager>()),
      m_timings(timings),
      m_localServiceControl(std::make_unique<CServiceRegistry>(ChooseServiceRegistryRoot())),
      m_serviceRegistryRoot(ChooseServiceRegistryRoot()),
      m_serverDataRoot(GetCommonDataFolder()) {
  const bool managerStarted = m_contextManager->Start();
  CreateSocket(socket != nullptr ? std::move(socket) : std::make_unique<CAdminInterfaceSocket>());
  // The router is started first in the expression, so it starts even when the manager did not;
  // m_started needs both, and Login refuses without it.
  m_started = m_router.Start() && managerStarted;
}

CAdminInterface::~CAdminInterface() {
  // The derived hooks are gone by now; the close calls only this class's.
  m_router.SetSink(nullptr);
  // The socket holds a pointer to the router, so it goes before the router is shut down.
  m_socket.reset();
  m_router.Shutdown();
}

void CAdminInterface::CreateSocket(std::unique_ptr<CAdminInterfaceSocket> socket) {
  m_host = CCoreString();
  SetAdministratorName(CCoreString());
  m_port = kDefaultCentralAdministratorPort;
  m_loggedIn = false;
  m_mayEditAdministrators = 1;
  m_programFolder = GetModuleFolder();
  m_router.SetContextManager(m_contextManager.get());
  m_router.SetSink(this);
  if (socket == nullptr) return;
  socket->SetOwner(this);
  // On failure the socket is destroyed on return and not stored, so later calls find no
  // connection.
  if (socket->SetContextManager(m_contextManager.get()) < 0) return;
  socket->SetIncomingRouter(&m_router);
  m_socket = std::move(socket);
}

// True only after a login. Code that must act on a connection not yet logged in, as Login and
// Disconnect do, asks the socket instead.
bool CAdminInterface::IsConnected() const {
  return m_socket != nullptr && m_socket->IsConnected() && m_loggedIn.load();
}

bool CAdminInterface::Disconnect() {
  if (m_socket == nullptr || !m_socket->IsConnected()) return false;
  return m_socket->CloseSocket();
}

int32_t CAdminInterface::Login(CCoreString userName, CCoreString password) {
  int32_t result = kAdminLogInNoConnection;
  // Without the ageing timer and the router no reply would ever be taken in.
  if (m_started && m_socket != nullptr && m_socket->Connect(m_host, m_port)) {
    result = Authenticate(userName, password);
    // A refused login does not leave the connection open; the socket is asked again because it may
    // have closed meanwhile.
    if (result != kAdminLogInOk && m_socket->IsConnected()) m_socket->CloseSocket();
  }
  // Outside the branch, so the password copy is wiped also when no connection was made.
  WipeText(password);
  return result;
}

int32_t CAdminInterface::Authenticate(const CCoreString& userName, const CCoreString& password) {
  if (!m_started || m_socket == nullptr || !m_socket->IsConnected()) return kAdminLogInNoConnection;
  uint8_t flag = 1;
  const int32_t result = m_socket->LogIn(userName, password, &flag);
  if (result != kAdminLogInOk) return result;
  // Set before the name look-up below, because SendAndWait refuses frames while it is false.
  m_loggedIn = true;
  m_mayEditAdministrators = flag;
  SetAdministratorName(GetAdministratorDisplayName(userName));
  return kAdminLogInOk;
}

// Returns a copy made under the lock, so the caller's text is unaffected by a later change of
// name.
CCoreString CAdminInterface::GetAdministratorName() const {
  const CCoreLockGuard guard(m_nameLock);
  return m_administratorName;
}

void CAdminInterface::SetAdministratorName(const CCoreString& name) {
  const CCoreLockGuard guard(m_nameLock);
  m_administratorName = name;
}

// Gives the name as the server spells it: typed "ADMIN" becomes "Admin" if a record has that name.
// With no match or no list, the typed name stands.
CCoreString CAdminInterface::GetAdministratorDisplayName(const CCoreString& userName) {
  CCoreString name = userName;
  CCoreString typed = userName;
  CCoreList list;
  if (GetAdministrators(&list)) {
    for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
      auto* administrator = static_cast<CAdminDataAdministrator*>(p);
      if (administrator->name.CompareNoCase(typed) == 0) name = administrator->name;
    }
    list.IterEnd();
  }
  // Outside the branch, so records kept from a list that failed part-way are freed too.
  DeleteAdminRecords(list);
  return name;
}

uint8_t* CAdminInterface::AllocateRequest(ETransactionType type, int64_t totalSize) {
  // Sizes are summed in 64 bits and tested here, before the cast to int32 could cut them. The
  // lower bound leaves room for the type written into the header.
  if (totalSize < kCommFrameHeaderSize || totalSize > std::numeric_limits<int32_t>::max()) return nullptr;
  uint8_t* frame = m_contextManager->AllocateEmptyFrame(static_cast<int32_t>(totalSize));
  if (frame != nullptr) SetFrameType(frame, type);
  return frame;
}

uint8_t* CAdminInterface::AllocateDatabaseRequest(ETransactionType type, int64_t totalSize, int64_t databaseId) {
  if (totalSize < kCommFrameHeaderSize || totalSize > std::numeric_limits<int32_t>::max()) return nullptr;
  uint8_t* frame = m_contextManager->AllocateFrame(static_cast<int32_t>(totalSize), -1, databaseId);
  if (frame != nullptr) SetFrameType(frame, type);
  return frame;
}

// Leaves the caller one of two states: a reply of at least header size with its context, or null
// for both. A context without a usable reply is released here, so it is not lost.
uint8_t* CAdminInterface::ReplyOf(bool replied, CCommTransactionContext** context) {
  if (!replied || *context == nullptr) {
    *context = nullptr;
    return nullptr;
  }
  if ((*context)->GetReply() == nullptr || (*context)->GetReplyLength() < kCommFrameHeaderSize) {
    ReleaseReply(*context);
    *context = nullptr;
    return nullptr;
  }
  return (*context)->GetReply();
}

// Takes over the frame in every case: a frame that cannot be sent is freed here, so the caller
// must not touch it afterwards. A non-null reply obliges the caller to release the context.
uint8_t* CAdminInterface::SendAndWait(uint8_t* frame, CCommTransactionContext** context) {
  if (context != nullptr) *context = nullptr;
  if (frame == nullptr) return nullptr;
  if (context == nullptr || !IsConnected()) {
    m_contextManager->FreeBlock(frame);
    return nullptr;
  }
  return ReplyOf(m_socket->SendRequestAndWait(frame, context), context);
}

uint8_t* CAdminInterface::SendSecretAndWait(uint8_t* frame, CCommTransactionContext** context) {
  if (context != nullptr) *context = nullptr;
  if (frame == nullptr) return nullptr;
  if (context == nullptr || !IsConnected()) {
    // Wipes header and carried bytes before the block is freed: a 66-byte header with 40 carried
    // bytes gives 106. A negative length counts as 0, since its cast to size_t would be huge.
    OPENSSL_cleanse(frame, static_cast<size_t>(kCommFrameHeaderSize) +
                               static_cast<size_t>(std::max(0, GetFrameInt32(frame, kFrameOffsetCarriedLength))));
    m_contextManager->FreeBlock(frame);
    return nullptr;
  }
  return ReplyOf(m_socket->SendSecretAndWait(frame, context), context);
}

bool CAdminInterface::ReleaseReply(CCommTransactionContext* context) {
  if (m_socket == nullptr || context == nullptr) return false;
  return m_socket->ReleaseContext(context);
}

// Gives 0 for no reply, another reply type or an empty payload, so these cannot be told from a
// status byte of 0.
uint8_t CAdminInterface::StatusOf(uint8_t* reply, CCommTransactionContext* context) {
  uint8_t status = 0;
  if (reply != nullptr && GetFrameType(reply) == ETransactionType::kStatusReply) {
    (void)CAdminReplyReader(reply, context->GetReplyLength()).ReadByte(0, &status);
  }
  // Comes after the read, because the reply belongs to the context. A null context is accepted.
  ReleaseReply(context);
  return status;
}

uint8_t CAdminInterface::SendForStatus(uint8_t* frame) {
  CCommTransactionContext* context = nullptr;
  uint8_t* reply = SendAndWait(frame, &context);
  return StatusOf(reply, context);
}

uint8_t CAdminInterface::SendSecretForStatus(uint8_t* frame) {
  CCommTransactionContext* context = nullptr;
  uint8_t* reply = SendSecretAndWait(frame, &context);
  return StatusOf(reply, context);
}

// Makes IsConnected false, so requests are refused until the next successful Authenticate.
void CAdminInterface::OnConnectionClosed() { m_loggedIn = false; }

// This hook and the ones below do nothing here; a derived class gives them their effect.
void CAdminInterface::OnConnectionLost() {}

void CAdminInterface::OnSystemChanged() {}

void CAdminInterface::OnIntegrityCheckNotification(int32_t /*state*/, int32_t /*progress*/, int32_t /*count*/,
                                                   int32_t /*dataServerId*/, int32_t /*databaseIdLow*/,
                                                   int32_t /*databaseIdHigh*/) {}

void CAdminInterface::OnBackupCompletedNotification(int32_t /*dataServerId*/, int32_t /*databaseIdLow*/,
                                                    int32_t /*databaseIdHigh*/) {}

bool CAdminInterface::ContinueWaiting(CCommTransactionContext& /*context*/, int32_t /*elapsedMs*/) { return false; }

void CAdminInterface::OnWaitEnded(CCommTransactionContext& /*context*/, int32_t /*result*/) {}
