/*
 * Sorts the requests that arrive on client connections and answers those that need no data server.
 * Dispatch takes a frame first: it queues log-in, log-out, global options and password change on
 * the central request queue, answers the database list itself, turns away the types in the table
 * below and hands the rest to the data server manager. DispatchCentral does the slower work for
 * the four queued types, asking the central server where needed. Both return false until SetOwner
 * has supplied the objects they use, so SetOwner comes before Start.
 */
#include "cpserver/CPServerIncomingRouter.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpserver/CPServerCentralServerInterface.h"
#include "cpserver/CPServerDSInterfaceManager.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerPayload.h"
#include "cpserver/CPServerServiceTables.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/VLStringManager.h"
#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// UserLogInReply: result, user id, reserved, then the texts from 16.
constexpr int32_t kLogInReplyTextOffset = 16;
// ChangePassword: the new password at 8.
constexpr int32_t kChangePasswordTextOffset = 8;

// The administration types the central server relays, which reach this
// server only on the central link, and the types servers send to servers.
constexpr ETransactionType kForbiddenTypes[] = {
    ETransactionType::kRegisterConnectionPoint,
    ETransactionType::kListDataServers,
    ETransactionType::kListDataServerDatabases,
    ETransactionType::kGetDataServerTotals,
    ETransactionType::kListDataServerDrives,
    ETransactionType::kListDataServerFolders,
    ETransactionType::kListDataServerFolderEntries,
    ETransactionType::kCreateDataServerFolder,
    ETransactionType::kRenameDataServerFolder,
    ETransactionType::kDeleteDataServerFolder,
    ETransactionType::kAddDataServer,
    ETransactionType::kEditDataServer,
    ETransactionType::kRemoveDataServer,
    ETransactionType::kCreateDatabase,
    ETransactionType::kOpenDatabase,
    ETransactionType::kRemoveDatabase,
    ETransactionType::kEditDatabase,
    ETransactionType::kAnalyseDatabaseIntegrity,
    ETransactionType::kPerformTimeSynchronization,
    ETransactionType::kSetTimeSynchronization,
    ETransactionType::kGetConnectionPointProperties,
    ETransactionType::kGetDataServerProperties,
    ETransactionType::kGetDatabaseProperties,
    ETransactionType::kRegisterUserSessions,
    ETransactionType::kListDatabaseProjects,
    ETransactionType::kResetProjectRights,
    ETransactionType::kScheduleDatabaseMaintenance,
    ETransactionType::kStartDatabaseBackup,
    ETransactionType::kRestoreDatabaseArchive,
    ETransactionType::kGetBackupSettings,
    ETransactionType::kSetBackupSettings,
    ETransactionType::kUndoAllCheckOuts,
    ETransactionType::kCancelProjectMerge,
    ETransactionType::kListWorkspaces,
    ETransactionType::kMoveWorkspace,
    ETransactionType::kEnableProjectOnly,
    ETransactionType::kReassignWorkspaceOnDataServer,
    ETransactionType::kSetGlobalOptionsText,
    ETransactionType::kValidateDataServerFolder,
    ETransactionType::kListDatabaseUserAssignments,
    ETransactionType::kUpdateUserAssignments,
    ETransactionType::kSetDatabaseUserAssignments,
};

// The bytes are overwritten before clear(), because clear() only sets the length to 0 and leaves
// the characters in the buffer. OPENSSL_cleanse is used since a plain memset on memory about to be
// dropped may be optimised away.
void WipeText(std::string* text) {
  if (!text->empty()) OPENSSL_cleanse(text->data(), text->size());
  text->clear();
}

// Builds the log-in reply in a frame from the context's manager. Returns false when there is no
// manager, no frame can be had or a text cannot be written; the result code itself does not affect
// the return value.
bool SendLogInReply(CCommTransactionContext* context, int32_t result, int64_t userId, const std::string& fullName,
                    const std::string& serverName) {
  CCommTransactionContextManager* manager = context->GetManager();
  if (manager == nullptr) return false;
  // Both texts are counted here as stored records, so this sum has to change together with the
  // writes below. A text added only there would run past the end of the frame.
  const int32_t payloadSize =
      kLogInReplyTextOffset + CPServerTextStoredSize(fullName) + CPServerTextStoredSize(serverName);
  uint8_t* frame = manager->AllocateResponseFrame(kCommFrameHeaderSize + payloadSize, context->GetRequest());
  if (frame == nullptr) return false;
  SetFrameType(frame, ETransactionType::kUserLogInReply);
  uint8_t* payload = frame + kCommFrameHeaderSize;
  SetFrameInt32(payload, 0, result);
  SetFrameInt64(payload, 4, userId);
  // The user id fills bytes 4 to 11, so this zero fills 12 to 15 and the texts follow at 16
  // without a gap.
  SetFrameInt32(payload, 12, 0);
  CVLStringManager strings;
  // The order is fixed: full name, then server name. Until SetReply the frame belongs to this
  // function, so a failed write has to give it back with FreeBlock before returning.
  if (!strings.SetBuffer(payload + kLogInReplyTextOffset) || !strings.WriteString(CoreStringFromUtf8(fullName)) ||
      !strings.WriteString(CoreStringFromUtf8(serverName))) {
    manager->FreeBlock(frame);
    return false;
  }
  return context->SetReply(frame);
}

}  // namespace

CCPServerIncomingRouter::CCPServerIncomingRouter() = default;

// Stops the router while m_centralRequests and the other members still exist; the base destructor
// runs after they are gone.
CCPServerIncomingRouter::~CCPServerIncomingRouter() { Shutdown(); }

// Keeps bare pointers and owns none of them, so the three objects have to outlive the router's
// work.
void CCPServerIncomingRouter::SetOwner(CCPServerInterface* owner, CCPServerDSInterfaceManager* dataServers,
                                       CCPServerCentralServerInterface* central) {
  m_owner = owner;
  m_dataServers = dataServers;
  m_central = central;
}

// The base router starts first, and the queue is not tried when that fails. If the queue fails,
// the base router is left started and it takes Shutdown to stop it.
bool CCPServerIncomingRouter::Start() { return CCommTransactionRouter::Start() && m_centralRequests.Start(); }

// The queue goes down before the base router, and only the base router's result is returned.
// CCPServerInterface::StopAll calls this and the destructor calls it again, so both steps have to
// bear a second call.
bool CCPServerIncomingRouter::Shutdown() {
  m_centralRequests.Shutdown();
  return CCommTransactionRouter::Shutdown();
}

// Dispatch asks this after its own switch. Adding a type to the table therefore has no effect
// while that switch still handles it.
bool CCPServerIncomingRouter::IsForbiddenClientType(ETransactionType type) {
  return std::find(std::begin(kForbiddenTypes), std::end(kForbiddenTypes), type) != std::end(kForbiddenTypes);
}

bool CCPServerIncomingRouter::HandleRequest(CCommTransactionContext* context) { return Dispatch(context); }

// Returns false, with no reply set, when something it needs is missing or the frame is shorter
// than a header. The length test has to come first because the type and the user id are read
// straight from the header.
bool CCPServerIncomingRouter::Dispatch(CCommTransactionContext* context) {
  if (m_owner == nullptr || m_dataServers == nullptr || context == nullptr || context->GetRequest() == nullptr ||
      context->GetRequestLength() < kCommFrameHeaderSize) {
    return false;
  }
  const ETransactionType type = GetFrameType(context->GetRequest());
  // Before its log-in a connection reads only the system-wide options: a
  // user id in the header would read that user's group flags.
  if (type == ETransactionType::kGetGlobalOptions && GetFrameInt64(context->GetRequest(), kFrameOffsetUserId) != -1 &&
      m_owner->GetUserManager().FindUserByConnection(context->GetSocketNumber()) == nullptr) {
    return context->ReplyNotHandled();
  }
  switch (type) {
    case ETransactionType::kUserLogIn:
      return QueueLogIn(context);
    case ETransactionType::kUserLogOut:
    case ETransactionType::kGetGlobalOptions:
    case ETransactionType::kChangePassword: {
      // On the lane of the connection's user, behind that user's log-in.
      const CCPServerUserPtr user = m_owner->GetUserManager().FindUserByConnection(context->GetSocketNumber());
      // Requests in one lane are kept in order. A logged-in connection uses its user's name, the
      // same kind of key QueueLogIn uses; without a session, connection 17 gets the lane "#17", so
      // strangers do not wait for one another.
      const std::string lane =
          user != nullptr ? user->GetName() : "#" + std::to_string(context->GetSocketNumber());
      // When the queue does not take the request, the client is told at once that it was not
      // handled instead of being left waiting.
      return m_centralRequests.QueueRequest(context, lane) || context->ReplyNotHandled();
    }
    case ETransactionType::kListDatabases:
      return OnListDatabases(context);
    default:
      break;
  }
  // Has to stand ahead of RouteTransaction, which would otherwise be given the administration
  // types as if a client might send them.
  if (IsForbiddenClientType(GetFrameType(context->GetRequest()))) return context->ReplyNotHandled();
  return m_dataServers->RouteTransaction(context);
}

// Second half of the work for the types Dispatch puts on the queue; another type gives false. The
// frame length is not tested again, since Dispatch turns away frames shorter than a header before
// it queues anything.
bool CCPServerIncomingRouter::DispatchCentral(CCommTransactionContext* context) {
  if (m_owner == nullptr || m_central == nullptr || context == nullptr || context->GetRequest() == nullptr) {
    return false;
  }
  switch (GetFrameType(context->GetRequest())) {
    case ETransactionType::kUserLogIn:
      return OnLogIn(context);
    case ETransactionType::kUserLogOut:
      return OnLogOut(context);
    case ETransactionType::kGetGlobalOptions:
      return m_central->ForwardToCentral(context);
    case ETransactionType::kChangePassword:
      return OnChangePassword(context);
    default:
      return false;
  }
}

// Tells the central server and nothing else. The user maps are not touched here, so the session
// must already be out of them, as it is when LogOutConnection queues a log-out.
void CCPServerIncomingRouter::LogOutEndedSession(const CCPServerUserPtr& user) {
  if (m_central != nullptr && user != nullptr) (void)m_central->LogOutUser(*user);
}

// Reads just the name, which serves as the lane and as a key of the throttle. The result of the
// read is ignored: a malformed request is queued as well, and OnLogIn parses it again from the
// start and answers it with a failure.
bool CCPServerIncomingRouter::QueueLogIn(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  int32_t unused = 0;
  std::string name;
  (void)(request.ReadInt32(&unused) && request.ReadText(&name));
  const int32_t connection = context->GetSocketNumber();
  // The wait depends on the name and the client's address. It is handed to the queue with the
  // request rather than slept here, so the calling thread is not held up by it.
  const uint64_t delayMs = m_owner->GetLogInThrottle().GetDelayMs(name, m_owner->GetClientAddress(connection),
                                                                  PlatformGetClock().GetTickMs());
  if (m_centralRequests.QueueRequest(context, name, delayMs)) return true;
  // The queue did not take the request. The client still gets an answer in the shape of a log-in
  // reply, with user id -1 and an empty full name.
  return SendLogInReply(context, kCPLogInFailed, -1, std::string(), m_owner->GetServerName());
}

// Parses the request, lets the owner do the log-in, then settles statistics and throttle before
// replying. A request that does not parse keeps kCPLogInFailed, which the throttle does not count
// as a wrong guess.
bool CCPServerIncomingRouter::OnLogIn(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  int32_t unused = 0;
  std::string name;
  std::string password;
  int64_t userId = -1;
  std::string fullName;
  int32_t result = kCPLogInFailed;
  const int32_t connection = context->GetSocketNumber();
  // The leading integer has no use here but must be read to reach the name. The chain stops at the
  // first failed read, so LogInUser runs only with both texts present.
  if (request.ReadInt32(&unused) && request.ReadText(&name) && request.ReadText(&password)) {
    result = m_owner->LogInUser(name, password, &userId, &fullName, connection);
  }
  // Runs whether or not the request parsed, as soon as the password has no further use.
  WipeText(&password);
  if (result != kCPLogInAccepted) fullName.clear();
  // Counted before the client hears of it.
  if (result == kCPLogInAccepted) m_owner->GetStatistics().AddLogIn();
  CLogInThrottle& throttle = m_owner->GetLogInThrottle();
  const std::string address = m_owner->GetClientAddress(connection);
  bool close = false;
  if (result == kCPLogInAccepted) {
    throttle.RecordSuccess(name, address, connection);
  } else if (result == kCPLogInRefused) {
    // Only the central server's refusal is a wrong name or password; the
    // other results say nothing of what the client knows.
    close = throttle.RecordFailure(name, address, connection, PlatformGetClock().GetTickMs());
    m_owner->ReportEvent(kCPServerEventLogInFailed, "User name \"" + name + "\" from " + address + ".");
  }
  // Sent before the close below, because the reply travels on the connection that the close ends.
  const bool replied = SendLogInReply(context, result, userId, fullName, m_owner->GetServerName());
  // Guessing on one connection ends with it; the client may connect again,
  // and the waits of its name and address still hold.
  if (close) m_owner->CloseClientConnection(connection);
  return replied;
}

// The id in the request must be that of the session on this very connection. If the connection
// belongs to user 12 and the request names 15, nobody is logged out and the status is 0.
// LogOutUserById fills removed only after the session is deleted, so a filled pointer is what
// gives status 1.
bool CCPServerIncomingRouter::OnLogOut(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  int64_t userId = -1;
  CCPServerUserPtr removed;
  if (request.ReadInt64(&userId)) {
    const CCPServerUserPtr user = m_owner->GetUserManager().FindUserByConnection(context->GetSocketNumber());
    if (user != nullptr && user->GetUserId() == userId) m_owner->LogOutUserById(userId, &removed);
  }
  // The connection stays: it carries the answer, and the client may log in
  // on it again.
  return context->ReplyStatus(removed != nullptr ? 1 : 0);
}

// Parses the new password just to see that the request is well formed, then wipes that copy. The
// request stays as received, since it is what gets forwarded to the central server.
bool CCPServerIncomingRouter::OnChangePassword(CCommTransactionContext* context) {
  CCommPayloadReader request(context->GetRequest(), context->GetRequestLength());
  std::string password;
  // The size test demands at least one byte after the offset: a payload of exactly 8 bytes holds
  // no text record and is answered with status 0.
  const bool formed = request.Seek(kChangePasswordTextOffset) && request.GetSize() > kChangePasswordTextOffset &&
                      request.ReadText(&password);
  WipeText(&password);
  const int64_t headerUserId = GetFrameInt64(context->GetRequest(), kFrameOffsetUserId);
  const CCPServerUserPtr user = m_owner->GetUserManager().FindUserByConnection(context->GetSocketNumber());
  // A connection changes only its own user's password.
  if (!formed || user == nullptr || user->GetUserId() != headerUserId) return context->ReplyStatus(0);
  return m_central->ForwardToCentral(context);
}

// Answers from the ids the data server manager collects, without the central request queue.
// Returns false when there is no manager or no frame.
bool CCPServerIncomingRouter::OnListDatabases(CCommTransactionContext* context) {
  CCommTransactionContextManager* manager = context->GetManager();
  if (manager == nullptr) return false;
  std::vector<int64_t> ids;
  m_dataServers->CollectDatabaseIds(&ids);
  const auto count = static_cast<int32_t>(ids.size());
  // A count of 4 bytes, then 8 bytes for each id. Three ids make a payload of 4 + 24 = 28 bytes
  // with the ids at 4, 12 and 20; with no databases the payload is just the count 0.
  uint8_t* frame = manager->AllocateResponseFrame(kCommFrameHeaderSize + 4 + 8 * count, context->GetRequest());
  if (frame == nullptr) return false;
  SetFrameType(frame, ETransactionType::kListDatabasesReply);
  uint8_t* payload = frame + kCommFrameHeaderSize;
  SetFrameInt32(payload, 0, count);
  for (int32_t i = 0; i < count; ++i) SetFrameInt64(payload, 4 + 8 * i, ids[static_cast<size_t>(i)]);
  return context->SetReply(frame);
}
