/*
 * Answers the requests a connection point server sends over its link, and sends requests the other
 * way. AttachConnection makes this object the router of a connected socket; Dispatch then picks a
 * handler by transaction type, and the handlers turn to m_server and its user and group managers.
 * Detach gives the socket back to its previous router. The Send functions need only a link such as
 * GetLink returns, and share one exchange that sends a frame, waits a limited time and copies the
 * answer. Log-ins may be answered on a worker, other requests on the calling thread.
 */
#include "centralserver/CentralServerCPInterface.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

#include "CentralServerBoundedWait.h"
#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// UserLogInCentralReply: result, user id, reserved, n, two unused bytes, then the full
// name's record at 22 and the rights at 20 + S.
constexpr int32_t kLogInReplyNameOffset = 22;
// S is the stored size of the name's record. As that record starts at 22, the rights begin two
// bytes before its end: with S = 10 the record covers bytes 22 to 31 and the rights start at 30.
constexpr int32_t kLogInReplyRightsBase = 20;
// GetGlobalOptionsReply: the flags, the date format, then the texts from 14.
constexpr int32_t kGlobalOptionsTextOffset = 14;
// Flag 4: users may change their passwords.
constexpr size_t kPasswordChangeFlag = 4;

// Works from the context alone, so it can run on a worker. With a result other than 0 the user id,
// name and rights are left out, whatever the caller passed.
bool ReplyLogIn(CCommTransactionContext* context, int32_t result, int64_t userId, const std::string& fullName,
                const std::vector<uint8_t>& rights) {
  CCommTransactionContextManager* contexts = context->GetManager();
  if (contexts == nullptr) return false;
  const CCoreString name = CoreStringFromUtf8(result == 0 ? fullName : std::string());
  const auto storedName = static_cast<int32_t>(CVLStringManager::GetStoredSize(name));
  const int32_t rightsLength = result == 0 ? static_cast<int32_t>(rights.size()) : 0;
  // The larger of the two ends counts: with S = 10, a reply without rights needs 32 bytes for the
  // name's record, and one with 6 bytes of rights needs 36.
  const int32_t payloadLength = std::max(kLogInReplyNameOffset + storedName, kLogInReplyRightsBase + storedName +
                                                                                 rightsLength);
  uint8_t* frame = contexts->AllocateResponseFrame(kCommFrameHeaderSize + payloadLength, context->GetRequest());
  if (frame == nullptr) return false;
  uint8_t* payload = frame + kCommFrameHeaderSize;
  // Bytes 12 to 15 are not set below, nor is the name's record on a refusal, so they have to be
  // zeroed here.
  std::memset(payload, 0, static_cast<size_t>(payloadLength));
  SetFrameType(frame, ETransactionType::kUserLogInCentralReply);
  SetFrameInt32(payload, 0, result);
  SetFrameInt64(payload, 4, result == 0 ? userId : 0);
  SetFrameInt32(payload, 16, rightsLength);
  if (result == 0) {
    CVLStringManager strings;
    if (!strings.SetBuffer(payload + kLogInReplyNameOffset) || !strings.WriteString(name)) {
      // The frame has not been handed to the context yet, so a failed write has to give the block
      // back.
      contexts->FreeBlock(frame);
      return false;
    }
    // The order counts: copied before the name, the first two bytes of the rights would be
    // overwritten by the end of its record.
    if (rightsLength > 0) {
      std::memcpy(payload + kLogInReplyRightsBase + storedName, rights.data(), rights.size());
    }
  }
  return context->SetReply(frame);
}

}  // namespace

CCentralServerCPInterface::CCentralServerCPInterface(int32_t id, std::string name, std::string description,
                                                     std::string address)
    : m_id(id), m_name(std::move(name)), m_description(std::move(description)), m_address(std::move(address)) {}

CCentralServerCPInterface::~CCentralServerCPInterface() { Shutdown(); }

// The socket is looked up by number each time instead of being kept as a pointer, so a connection
// that has left the registry reads as not connected.
bool CCentralServerCPInterface::IsConnected() const {
  const int32_t number = m_socketNumber.load();
  CCommTransactionContextManager* contexts = GetContextManager();
  if (number < 0 || contexts == nullptr) return false;
  const CCommSocketRef socket = contexts->FindSocket(number);
  return socket && socket->IsConnected();
}

// Takes over a connection that is already up, and replaces m_address with the peer's address.
// Nothing has changed when it returns false.
bool CCentralServerCPInterface::AttachConnection(int32_t socketNumber) {
  CCommTransactionContextManager* contexts = GetContextManager();
  if (socketNumber < 0 || contexts == nullptr) return false;
  const CCommSocketRef socket = contexts->FindSocket(socketNumber);
  auto* connection = socket ? dynamic_cast<CCommSocket*>(socket.get()) : nullptr;
  if (connection == nullptr || !connection->IsConnected()) return false;
  m_address = CoreStringToUtf8(connection->GetRemoteAddress());
  // The number and the previous router are stored before the router is switched, so a Detach that
  // finds this object as the router has what it needs to undo that.
  m_socketNumber.store(socketNumber);
  m_previousRouter.store(connection->GetIncomingRouter());
  // Frames already queued on the listener's router stay there; from the
  // next one on, this link's requests run here.
  connection->SetIncomingRouter(this);
  return true;
}

void CCentralServerCPInterface::Detach() {
  // The exchange lets one caller take the number; a second Detach sees -1 and returns.
  const int32_t number = m_socketNumber.exchange(-1);
  CCommTransactionContextManager* contexts = GetContextManager();
  if (number < 0 || contexts == nullptr) return;
  // A connection that outlives its server (it was removed) must not keep
  // handing frames to it.
  const CCommSocketRef socket = contexts->FindSocket(number);
  auto* connection = socket ? dynamic_cast<CCommSocket*>(socket.get()) : nullptr;
  // If another router has been set in the meantime, it stays, and the log-in state is left alone.
  if (connection != nullptr && connection->GetIncomingRouter() == this) {
    connection->SetIncomingRouter(m_previousRouter.load());
    // A connection that stays must log in again.
    connection->SetLoggedIn(false);
  }
  // Also reached when the socket is no longer found, since the contexts are released by number.
  contexts->ReleaseContextsOfSocket(number);
}

// A snapshot by value: the socket number may go out of date after it is taken, so the senders look
// the socket up again.
CentralServerCPLink CCentralServerCPInterface::GetLink() const {
  return CentralServerCPLink{GetContextManager(), m_socketNumber.load()};
}

bool CCentralServerCPInterface::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

// The tests at the top let the handlers use m_server, the context manager and the request's header
// without testing them again. A type without a case is answered as not handled.
bool CCentralServerCPInterface::Dispatch(CCommTransactionContext* context) {
  if (context == nullptr || m_server == nullptr || GetContextManager() == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  switch (GetFrameType(context->GetRequest())) {
    case ETransactionType::kUserLogIn:
      return OnUserLogIn(context);
    case ETransactionType::kUserLogOut:
      return OnUserLogOut(context);
    case ETransactionType::kGetGlobalOptions:
      return OnGetGlobalOptions(context);
    case ETransactionType::kChangePassword:
      return OnChangePassword(context);
    case ETransactionType::kSystemChangedNotification:
    case ETransactionType::kIntegrityCheckNotification:
    case ETransactionType::kBackupCompletedNotification:
    case ETransactionType::kUserRightsProjectsAddedNotification:
    case ETransactionType::kUserRightsProjectsDeletedNotification:
      return OnNotification(context, GetFrameType(context->GetRequest()));
    default:
      return context->ReplyNotHandled();
  }
}

namespace {

// Takes the server and the link's id instead of the interface object, so it can run on a worker.
// Name and rights are fetched only for an accepted log-in; otherwise the reply carries just the
// result.
bool AnswerUserLogIn(CCentralServerInterface& server, int32_t cpServerId, CCommTransactionContext* context) {
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  std::string name;
  std::string password;
  // The id at +0 is the sender's word for itself; the link's own id counts.
  if (!reader.Skip(4) || !reader.ReadText(&name) || !reader.ReadText(&password)) {
    return ReplyLogIn(context, kUserLogInRefused, 0, std::string(), {});
  }
  CCentralServerUserManager& users = server.GetUserManager();
  const CentralServerLogInResult outcome = users.LogInUser(name, password, cpServerId);
  // The plain password is wiped as soon as it has been used. sodium_memzero is not optimized away,
  // as a plain memset could be.
  sodium_memzero(password.data(), password.size());
  std::string fullName;
  std::vector<uint8_t> rights;
  if (outcome.result == kUserLogInAccepted) {
    (void)users.GetFullName(outcome.userId, &fullName);
    (void)users.GetUserRights(outcome.userId, &rights);
  }
  return ReplyLogIn(context, outcome.result, outcome.userId, fullName, rights);
}

}  // namespace

// With a work queue the log-in is checked there, and true means it was queued. With no queue, or
// when Submit returns false, it is answered on this thread instead, which then waits for the
// password check.
bool CCentralServerCPInterface::OnUserLogIn(CCommTransactionContext* context) {
  CServiceWorkQueue* checks = m_server->GetLogInChecks();
  CCommTransactionContextManager* contexts = GetContextManager();
  if (checks == nullptr || contexts == nullptr) return AnswerUserLogIn(*m_server, m_id, context);
  // The context stays in its handler's state until the worker answers, so
  // that neither a closed link nor ageing frees it meanwhile; the link's
  // own thread goes on with the next request.
  CCentralServerInterface* server = m_server;
  // Server, id and context manager are copied for the task, so that it reads no member of this
  // object when it runs later.
  const int32_t cpServerId = m_id;
  const int64_t id = context->GetTransactionId();
  // Frees the context when the worker could not set a reply, as nothing else in the task would do
  // it.
  const auto release = [contexts, id] { contexts->ReleaseContextById(id); };
  if (checks->Submit(
          [server, cpServerId, context, release] {
            if (!AnswerUserLogIn(*server, cpServerId, context)) release();
          },
          0, release)) {
    return true;
  }
  return AnswerUserLogIn(*m_server, m_id, context);
}

// Status 1 means the user was logged out; 0 covers an unreadable payload as well as a user who is
// not logged in through this link.
bool CCentralServerCPInterface::OnUserLogOut(CCommTransactionContext* context) {
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  int64_t userId = 0;
  // The id at +8 is not read: only a user of this link is logged out here.
  if (!reader.ReadInt64(&userId)) return context->ReplyStatus(0);
  return context->ReplyStatus(m_server->GetUserManager().LogOutUserThrough(userId, m_id) ? 1 : 0);
}

bool CCentralServerCPInterface::OnGetGlobalOptions(CCommTransactionContext* context) {
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  std::array<uint8_t, kGroupFlagCount> flags = m_server->GetSystemFlags();
  // A user id of -1 in the header means no user, and the reply then carries the system's flags.
  // For a user, GetGroupFlags gets the array already filled with those, and its result is ignored.
  if (userId != -1) (void)m_server->GetUserManager().GetGroupFlags(userId, &flags);
  const CCoreString text = CoreStringFromUtf8(m_server->GetGlobalOptionsText());
  const CCoreString reserved;
  // Two texts follow the fixed part, and the second, though empty, is still written as a record,
  // so its stored size counts as well.
  const auto payloadLength = static_cast<int32_t>(kGlobalOptionsTextOffset + CVLStringManager::GetStoredSize(text) +
                                                  CVLStringManager::GetStoredSize(reserved));
  CCommTransactionContextManager* contexts = GetContextManager();
  uint8_t* frame = contexts->AllocateResponseFrame(kCommFrameHeaderSize + payloadLength, context->GetRequest());
  if (frame == nullptr) return false;
  uint8_t* payload = frame + kCommFrameHeaderSize;
  std::memset(payload, 0, static_cast<size_t>(payloadLength));
  SetFrameType(frame, ETransactionType::kGetGlobalOptionsReply);
  std::memcpy(payload, flags.data(), flags.size());
  SetFrameInt32(payload, 6, m_server->GetDateOrder());
  CVLStringManager strings;
  if (!strings.SetBuffer(payload + kGlobalOptionsTextOffset) || !strings.WriteString(text) ||
      !strings.WriteString(reserved)) {
    contexts->FreeBlock(frame);
    return false;
  }
  return context->SetReply(frame);
}

// The user id comes from the header, while the first 8 bytes of the payload are skipped. Each
// refusal answers status 0, so the sender cannot tell an unreadable request from a forbidden one.
bool CCentralServerCPInterface::OnChangePassword(CCommTransactionContext* context) {
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  std::string password;
  if (!reader.Skip(8) || !reader.ReadText(&password)) return context->ReplyStatus(0);
  const int64_t userId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  CCentralServerUserManager& users = m_server->GetUserManager();
  // Only the link a user logged in through changes that user's password.
  if (!users.IsLoggedInThrough(userId, m_id)) return context->ReplyStatus(0);
  // The system's flags are the starting values, and the user's group is asked afterwards; a zero
  // in the resulting flag forbids the change.
  std::array<uint8_t, kGroupFlagCount> flags = m_server->GetSystemFlags();
  (void)users.GetGroupFlags(userId, &flags);
  if (flags[kPasswordChangeFlag] == 0) return context->ReplyStatus(0);
  return context->ReplyStatus(users.ChangePassword(userId, password) ? 1 : 0);
}

// Notifications get no reply, so every path, even one with a payload too short to read, has to
// reach the release at the end. An early return would keep the context.
bool CCentralServerCPInterface::OnNotification(CCommTransactionContext* context, ETransactionType type) {
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t linkId = 0;
  int64_t databaseId = 0;
  if (type == ETransactionType::kSystemChangedNotification) {
    m_server->NotifySystemChanged();
  } else if (type == ETransactionType::kUserRightsProjectsAddedNotification) {
    OnProjectsAdded(context);
  } else if (type == ETransactionType::kUserRightsProjectsDeletedNotification) {
    OnProjectsDeleted(context);
  } else if (reader.ReadInt32(&linkId) && reader.ReadInt64(&databaseId)) {
    int32_t errors = 0;
    int32_t percent = 0;
    int32_t phase = 0;
    // What is not a backup here is taken for an integrity check, because Dispatch passes on no
    // other type that gets this far. A new notification type needs its own branch.
    if (type == ETransactionType::kBackupCompletedNotification) {
      m_server->NotifyBackupCompleted(linkId, databaseId);
    } else if (reader.ReadInt32(&errors) && reader.ReadInt32(&percent) && reader.ReadInt32(&phase)) {
      m_server->NotifyIntegrityCheck(linkId, databaseId, errors, percent, phase);
    }
  }
  // The sender waits for nothing.
  GetContextManager()->ReleaseContext(context);
  return true;
}

namespace {

// n project ids (and, when withLevels, n levels after them); false, nothing
// read, when n is negative or the lists run past the payload.
bool ReadProjectLists(CCommPayloadReader* reader, bool withLevels, std::vector<int64_t>* projects,
                      std::vector<int32_t>* levels) {
  int32_t count = 0;
  if (!reader->ReadInt32(&count) || count < 0) return false;
  // Computed in 64 bits so that a large count cannot overflow: 3 projects need 24 bytes, or 36
  // with levels. Testing this before the resize keeps a false count from reserving memory, and it
  // is why the reads below can ignore their results.
  const int64_t needed = int64_t{count} * (withLevels ? 12 : 8);
  if (needed > reader->GetSize() - reader->GetPosition()) return false;
  projects->resize(static_cast<size_t>(count));
  for (int64_t& project : *projects) (void)reader->ReadInt64(&project);
  if (withLevels) {
    levels->resize(static_cast<size_t>(count));
    for (int32_t& level : *levels) {
      (void)reader->ReadInt32(&level);
      // A level this system does not know grants nothing.
      if (level < 0 || level > 3) level = 3;
    }
  }
  return true;
}

}  // namespace

// The link id is read only to reach the fields after it. Projects and levels belong together by
// index. An unreadable or empty list changes nothing.
void CCentralServerCPInterface::OnProjectsAdded(CCommTransactionContext* context) {
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t linkId = 0;
  int64_t databaseId = 0;
  int64_t userId = 0;
  std::vector<int64_t> projects;
  std::vector<int32_t> levels;
  if (!reader.ReadInt32(&linkId) || !reader.ReadInt64(&databaseId) || !reader.ReadInt64(&userId) ||
      !ReadProjectLists(&reader, true, &projects, &levels) || projects.empty()) {
    return;
  }
  m_server->GetGroupManager().SetProjectRightsForUser(databaseId, userId, projects, levels);
}

// The same layout as for added projects, but without user id and levels: the projects are removed
// for the database as a whole, not for one user.
void CCentralServerCPInterface::OnProjectsDeleted(CCommTransactionContext* context) {
  CCommPayloadReader reader(context->GetRequest(), context->GetRequestLength());
  int32_t linkId = 0;
  int64_t databaseId = 0;
  std::vector<int64_t> projects;
  if (!reader.ReadInt32(&linkId) || !reader.ReadInt64(&databaseId) ||
      !ReadProjectLists(&reader, false, &projects, nullptr) || projects.empty()) {
    return;
  }
  m_server->GetGroupManager().RemoveProjects(databaseId, projects);
}

// Ties the reply wait in milliseconds to twice the keep-alive time in seconds: a keep-alive of 10
// seconds would require 20000. Changing one without the other stops the build.
static_assert(CCentralServerCPInterface::kReplyWaitMs == 2 * CCommSocket::kKeepAliveAfterSeconds * 1000);

namespace {

// A request of type with payload, its header's database id databaseId and
// user id -1, sent over link; *reply receives the answer's frame. False,
// nothing sent, when the link is down; false when no answer came (the
// connection ended, or kReplyWaitMs passed).
bool ExchangeOverLink(const CentralServerCPLink& link, ETransactionType type, int64_t databaseId,
                      const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply) {
  reply->clear();
  if (link.contexts == nullptr || link.socketNumber < 0) return false;
  // Pinned for the wait: the connection's close ends the wait (its contexts
  // are abandoned) before it leaves the registry.
  const CCommSocketRef socket = link.contexts->FindSocket(link.socketNumber);
  if (!socket || !socket->IsConnected()) return false;
  const auto size = static_cast<int32_t>(payload.size());
  uint8_t* frame = link.contexts->AllocateFrame(kCommFrameHeaderSize + size, -1, databaseId);
  if (frame == nullptr) return false;
  SetFrameType(frame, type);
  frame[kFrameOffsetEncrypt] = 1;
  if (size > 0) std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  CCommTransactionContext* context = nullptr;
  // The socket's own rule for waiting still applies; the wrapper only adds the time limit, for
  // this one exchange.
  CCentralServerBoundedWait bounded(*socket, CCentralServerCPInterface::kReplyWaitMs);
  if (!bounded.SendRequestAndWait(frame, &context)) return false;
  // The reply is read through the context, so it is copied before the context is released. A
  // context without a reply leaves the vector empty, which counts as a failure.
  if (context->GetReply() != nullptr) {
    reply->assign(context->GetReply(), context->GetReply() + context->GetReplyLength());
  }
  socket->ReleaseContext(context);
  return !reply->empty();
}

// The status byte of a StatusReply; 0 for any other answer or none.
int32_t StatusOf(const std::vector<uint8_t>& reply) {
  // The length is tested first, because the type can only be read from a whole header. A frame of
  // just the header passes if its type fits, but has no status byte and gives 0 below.
  if (reply.size() < static_cast<size_t>(kCommFrameHeaderSize) ||
      GetFrameType(reply.data()) != ETransactionType::kStatusReply) {
    return 0;
  }
  CCommPayloadReader reader(reply.data(), static_cast<int32_t>(reply.size()));
  return reader.GetSize() >= 1 ? reply[kCommFrameHeaderSize] : 0;
}

// The result 0 can mean a link that is down, no answer in time, an answer of another type, or a
// status that really is 0.
int32_t ExchangeStatus(const CentralServerCPLink& link, ETransactionType type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> reply;
  return ExchangeOverLink(link, type, -1, payload, &reply) ? StatusOf(reply) : 0;
}

// An empty result means the text could not be written, and the callers then send nothing. Even an
// empty text is written as a record.
std::vector<uint8_t> TextPayload(const std::string& text) {
  const CCoreString record = CoreStringFromUtf8(text);
  std::vector<uint8_t> payload(CVLStringManager::GetStoredSize(record), 0);
  CVLStringManager strings;
  if (!strings.SetBuffer(payload.data()) || !strings.WriteString(record)) payload.clear();
  return payload;
}

}  // namespace

// Asks first whether the uninstaller is present, and only then sends the uninstall request,
// without waiting for an answer. The returned value is the first answer, so it does not tell
// whether the second request went out.
int32_t CCentralServerCPInterface::SendUninstall(const CentralServerCPLink& link) {
  const int32_t present = ExchangeStatus(link, ETransactionType::kCheckConnectionPointUninstaller, {});
  if (present == 0) return 0;
  // A status other than 0 proves that link.contexts is set, but the connection may have closed
  // since, so the socket is looked up anew.
  const CCommSocketRef socket = link.contexts->FindSocket(link.socketNumber);
  uint8_t* frame = socket ? link.contexts->AllocateFrame(kCommFrameHeaderSize, -1, -1) : nullptr;
  if (frame != nullptr) {
    SetFrameType(frame, ETransactionType::kUninstallConnectionPoint);
    frame[kFrameOffsetEncrypt] = 1;
    if (!socket->SendRequest(frame)) link.contexts->FreeBlock(frame);
  }
  return present;
}

// Also returns 0 when the name could not be turned into a payload.
int32_t CCentralServerCPInterface::SendSetName(const CentralServerCPLink& link, const std::string& name) {
  const std::vector<uint8_t> payload = TextPayload(name);
  return payload.empty() ? 0 : ExchangeStatus(link, ETransactionType::kSetConnectionPointName, payload);
}

// The user to disconnect is named in the 8 bytes of payload; the header's user id stays -1.
int32_t CCentralServerCPInterface::SendDisconnectUser(const CentralServerCPLink& link, int64_t userId) {
  std::vector<uint8_t> payload(8, 0);
  SetFrameInt64(payload.data(), 0, userId);
  return ExchangeStatus(link, ETransactionType::kDisconnectUser, payload);
}

int32_t CCentralServerCPInterface::SendGlobalOptionsText(const CentralServerCPLink& link, const std::string& text) {
  const std::vector<uint8_t> payload = TextPayload(text);
  return payload.empty() ? 0 : ExchangeStatus(link, ETransactionType::kSetGlobalOptionsText, payload);
}

// Appends the answer's pairs to origins and derived, which must have equal lengths on entry, or
// the test at the end clears both. The database id travels in the header, the other two ids in the
// payload at 0 and 4. True means at least one pair was added.
bool CCentralServerCPInterface::SendReassignWorkspace(const CentralServerCPLink& link, int64_t databaseId,
                                                      int32_t dataServerLinkId, int64_t workspaceId,
                                                      std::vector<int64_t>* origins, std::vector<int64_t>* derived) {
  std::vector<uint8_t> payload(12, 0);
  SetFrameInt32(payload.data(), 0, dataServerLinkId);
  SetFrameInt64(payload.data(), 4, workspaceId);
  std::vector<uint8_t> reply;
  if (!ExchangeOverLink(link, ETransactionType::kReassignWorkspaceOnDataServer, databaseId, payload, &reply) ||
      GetFrameType(reply.data()) != ETransactionType::kReassignWorkspaceOnDataServerReply) {
    return false;
  }
  CCommPayloadReader reader(reply.data(), static_cast<int32_t>(reply.size()));
  const size_t originsBefore = origins->size();
  // Stays 0 when the reply holds no count, so no pair is read. The count is only an upper limit:
  // the loop also ends where the payload does.
  int32_t count = 0;
  (void)reader.ReadInt32(&count);
  for (int32_t i = 0; i < count; ++i) {
    int64_t value = 0;
    if (!reader.ReadInt64(&value)) break;
    origins->push_back(value);
    if (!reader.ReadInt64(&value)) break;
    derived->push_back(value);
  }
  // The lengths differ when the reply ended inside a pair: a count of 3 with five values gives 3
  // origins and 2 derived. Everything is then dropped, including what the lists held before the
  // call. A reply cut between two pairs keeps the pairs already read.
  if (origins->size() != derived->size()) {
    origins->clear();
    derived->clear();
    return false;
  }
  return origins->size() > originsBefore;
}
