// The router's handlers of log-in, administrator accounts, the editing
// lock, connection point servers and the system-wide options.
#include <sodium.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerIncomingRouter.h"
#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerReplyFrame.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/CentralServerText.h"
#include "foundation/CoreStringUtf8.h"
#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

namespace {

// Answers the administrators' requests about log-in, accounts, the editing lock, connection point
// servers and system-wide options. A handler reads the request's fields in order, calls the
// manager or server that owns the data, and replies on the same context with either a plain status
// (1 done, 0 not) or a frame whose whole length is summed before it is built. A request that
// cannot be read is answered as a failure and changes nothing. Log-in differs: its password check
// normally runs later on a work queue, so its handler can return before the answer is sent.
constexpr int32_t kLogInReplyLength = 72;
constexpr int32_t kLogInAccepted = 0;
constexpr int32_t kLogInElsewhere = 1;
constexpr int32_t kLogInRefused = 2;

constexpr int32_t kNewestVersionBaseLength = 88;
// Result 1: no update service was asked; this system has none.
constexpr int32_t kNewestVersionUnavailable = 1;

constexpr int32_t kCPServerListBaseLength = 70;
constexpr int32_t kCPServerRecordBase = 30;
constexpr int32_t kAdministratorListBaseLength = 70;
constexpr int32_t kAdministratorSlotBase = 18;

constexpr int32_t kResultReplyLength = 70;
constexpr int32_t kAddCPServerAdded = 0;
constexpr int32_t kAddCPServerNameTaken = 2;
constexpr int32_t kAddCPServerFailed = 4;
// The same number differs by request: 2 means a taken name in the reply to an add, but a failure
// in the reply to an edit.
constexpr int32_t kEditCPServerFailed = 2;

constexpr int32_t kGlobalOptionsBaseLength = 96;
// The date order fills bytes 6 to 9 of the reply and the text starts at 14. In the set request the
// text follows the date order directly, so the two layouts are not interchangeable.
constexpr int32_t kGlobalOptionsTextOffset = 14;

CCommPayloadReader ReaderOf(const CCommTransactionContext* context) {
  return CCommPayloadReader(context->GetRequest(), context->GetRequestLength());
}

ETransactionType TypeOf(const CCommTransactionContext* context) { return GetFrameType(context->GetRequest()); }

// Derives the reply type from the request's own type, which lets adding and editing a connection
// point server share it.
bool ReplyResult(CCommTransactionContext* context, int32_t result) {
  CCentralServerReplyFrame reply(context, OwnReplyType(TypeOf(context)), kResultReplyLength);
  reply.Int32(0, result);
  return reply.Send();
}

// Skips the editing flag byte and the zero byte after it, then reads the
// texts; false when one is missing or runs past the payload.
bool ReadTextsAfterFlag(CCommPayloadReader* reader, std::initializer_list<std::string*> texts) {
  // The flag is only stepped over here; callers take it from the raw request once this function
  // has returned true, which proves that the byte is there.
  if (!reader->Skip(2)) return false;
  for (std::string* text : texts) {
    if (!reader->ReadText(text)) return false;
  }
  return true;
}

}  // namespace

namespace {

// Payload: the editing right in byte 0, the result as an int32 at offset 2. Every administrator
// log-in answer, refusals included, has this one shape.
bool ReplyAdminLogIn(CCommTransactionContext* context, int32_t result, bool mayEdit) {
  CCentralServerReplyFrame reply(context, ETransactionType::kAdminLogInReply, kLogInReplyLength);
  reply.Byte(0, mayEdit ? 1 : 0);
  reply.Int32(2, result);
  return reply.Send();
}

// Gives an empty text when there is no manager, the socket is gone or it is not a CCommSocket. The
// throttle and the event text then work with that empty address.
std::string PeerAddressOf(CCommTransactionContextManager* contexts, int32_t socketNumber) {
  const CCommSocketRef found = contexts != nullptr ? contexts->FindSocket(socketNumber) : CCommSocketRef();
  const auto* connection = dynamic_cast<const CCommSocket*>(found.get());
  return connection != nullptr ? CoreStringToUtf8(connection->GetRemoteAddress()) : std::string();
}

bool IsConnectionUp(CCommTransactionContextManager* contexts, int32_t socketNumber) {
  const CCommSocketRef found = contexts != nullptr ? contexts->FindSocket(socketNumber) : CCommSocketRef();
  return found && found->IsConnected() && found->IsActive();
}

// Does nothing when the connection is already gone: the cast of a null pointer gives null.
void CloseConnection(CCommTransactionContextManager* contexts, int32_t socketNumber) {
  const CCommSocketRef found = contexts != nullptr ? contexts->FindSocket(socketNumber) : CCommSocketRef();
  if (auto* connection = dynamic_cast<CCommSocket*>(found.get()); connection != nullptr) connection->ForceClose();
}

// One log-in attempt, shared between the handler and the queued check. The destructor overwrites
// the password when the last holder lets go, through sodium_memzero because a plain memset before
// destruction may be optimised away.
struct AdminLogIn {
  std::string name;
  std::string password;
  std::string address;
  ~AdminLogIn() { sodium_memzero(password.data(), password.size()); }
};

// Checks one attempt and replies: 2 for a wrong name or password, 1 when the account already has a
// session, 0 when accepted. Runs on the work queue or directly on the handler's thread, so it
// relies only on its arguments. The return value tells whether the reply was sent; the queued
// caller releases the context when it was not.
bool AnswerAdminLogIn(CCentralServerInterface& server, CCommTransactionContextManager* contexts,
                      CCommTransactionContext* context, const AdminLogIn& attempt) {
  CCentralServerAdminManager& administrators = server.GetAdminManager();
  CLogInThrottle& throttle = server.GetAdminLogInThrottle();
  const int32_t socketNumber = context->GetSocketNumber();
  // The password first: only its holder learns that an account is in use.
  if (!administrators.VerifyAdministrator(attempt.name, attempt.password)) {
    // The throttle decides here whether this failure costs the connection, but the closing waits
    // until the refusal has been sent, since afterwards there is no connection to answer on.
    const bool close =
        throttle.RecordFailure(attempt.name, attempt.address, socketNumber, PlatformGetClock().GetTickMs());
    server.ReportEvent(kCentralServerEventLogInFailed,
                       "Administrator name \"" + attempt.name + "\" from " + attempt.address + ".");
    const bool replied = ReplyAdminLogIn(context, kLogInRefused, false);
    if (close) CloseConnection(contexts, socketNumber);
    return replied;
  }
  // Recorded before the session is looked at: a right password counts as a success even when the
  // answer will be "logged in elsewhere".
  throttle.RecordSuccess(attempt.name, attempt.address, socketNumber);
  // Stays refused unless a branch below changes it, so a LogInAdministrator that fails after the
  // check for an existing session is answered with 2.
  int32_t result = kLogInRefused;
  bool mayEdit = false;
  if (administrators.IsAdministratorLoggedIn(attempt.name)) {
    result = kLogInElsewhere;
  } else if (administrators.LogInAdministrator(attempt.name, socketNumber)) {
    result = kLogInAccepted;
    mayEdit = administrators.MayEditAdministrators(attempt.name);
    // Before the answer: the administrator's next request is a logged-in one.
    CCommSocket::MarkLoggedIn(context->GetManager(), socketNumber, true);
    // A connection that closed while the check ran or waited found no
    // session to end: this one ends here, or the account stays taken.
    if (!IsConnectionUp(contexts, socketNumber)) administrators.OnAdministratorConnectionClosed(socketNumber);
  }
  return ReplyAdminLogIn(context, result, mayEdit);
}

}  // namespace

// Reads name and password, asks the throttle how long this attempt must wait, and queues the check
// with that delay. Returning true after queuing means the context is still held and will be
// answered by the queued check. Without a queue or a context manager, or when the queue does not
// take the check, a delay of 0 is checked right here, while a delay of, say, 2000 ms is refused
// with 2 and the password is never looked at.
bool CCentralServerIncomingRouter::OnAdminLogIn(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  auto attempt = std::make_shared<AdminLogIn>();
  if (!reader.ReadText(&attempt->name) || !reader.ReadText(&attempt->password)) {
    return ReplyAdminLogIn(context, kLogInRefused, false);
  }
  CCommTransactionContextManager* contexts = GetContextManager();
  // Looked up once, before any waiting, so that the delay, the recorded outcome and the reported
  // event all use the same address even if the connection closes meanwhile.
  attempt->address = PeerAddressOf(contexts, context->GetSocketNumber());
  const uint64_t delayMs = m_server->GetAdminLogInThrottle().GetDelayMs(attempt->name, attempt->address,
                                                                        PlatformGetClock().GetTickMs());
  CServiceWorkQueue* checks = m_server->GetLogInChecks();
  if (checks != nullptr && contexts != nullptr) {
    // Held aside, not on this thread: the other administrators' requests
    // and the connection point servers' log-ins go on meanwhile.
    CCentralServerInterface* server = m_server;
    // The release works by transaction id, so it does not touch the context pointer.
    const int64_t id = context->GetTransactionId();
    const auto release = [contexts, id] { contexts->ReleaseContextById(id); };
    if (checks->TrySubmit(
            [server, contexts, context, attempt, release] {
              // A sent reply needs no release here; only an unsent one leaves the context to be
              // given back.
              if (!AnswerAdminLogIn(*server, contexts, context, *attempt)) release();
            },
            delayMs, release)) {
      return true;
    }
  }
  // No check can wait here: an attempt that must wait is refused unchecked.
  if (delayMs > 0) return ReplyAdminLogIn(context, kLogInRefused, false);
  return AnswerAdminLogIn(*m_server, contexts, context, *attempt);
}

bool CCentralServerIncomingRouter::OnGetNewestVersion(CCommTransactionContext* context) {
  const std::string empty;
  CCentralServerReplyFrame reply(context, ETransactionType::kGetNewestVersionReply,
                                 kNewestVersionBaseLength + 2 * CCentralServerReplyFrame::StoredSize(empty));
  reply.Int32(0, kNewestVersionUnavailable);
  // The inner call writes the first text at 6 and returns where it ended, which is where the
  // second goes. Both are empty, yet each still takes its stored size, hence the doubled size in
  // the length.
  reply.Text(reply.Text(6, empty), empty);
  return reply.Send();
}

// Copies every server into records first, then sizes and fills the frame from that copy. Reading
// the manager twice could give a count, length and contents that disagree if a server were added
// or renamed in between.
bool CCentralServerIncomingRouter::OnListConnectionPointServers(CCommTransactionContext* context) {
  struct Record {
    int32_t id;
    bool connected;
    std::string name;
    std::string description;
    std::string address;
  };
  std::vector<Record> records;
  m_server->GetCPInterfaceManager().ForEach([&records](const CCentralServerCPInterface& server) {
    records.push_back(
        {server.GetId(), server.IsConnected(), server.GetName(), server.GetDescription(), server.GetAddress()});
  });
  // Summed in 64 bits so that many long texts cannot wrap the total. Two servers give 70 + 2 * 30
  // = 130 plus the stored sizes of their six texts.
  int64_t length = kCPServerListBaseLength;
  for (const Record& record : records) {
    length += kCPServerRecordBase + CCentralServerReplyFrame::StoredSize(record.name) +
              CCentralServerReplyFrame::StoredSize(record.description) +
              CCentralServerReplyFrame::StoredSize(record.address);
  }
  CCentralServerReplyFrame reply(context, ETransactionType::kListConnectionPointServersReply, length);
  reply.Int32(0, static_cast<int32_t>(records.size()));
  int64_t offset = 4;
  for (const Record& record : records) {
    reply.Int32(offset, record.id);
    reply.Byte(offset + 4, record.connected ? 1 : 0);
    // Innermost call first: name, description, address, packed back to back. The last one returns
    // the end of the record, which is the start of the next, so records have no fixed size.
    offset = reply.Text(reply.Text(reply.Text(offset + 6, record.name), record.description), record.address);
  }
  return reply.Send();
}

// Without the editing right the request is not even parsed and gets status 0, the same answer as
// for an unreadable request or an account that could not be added.
bool CCentralServerIncomingRouter::OnAddAdministrator(CCommTransactionContext* context, bool mayEdit) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string name;
  std::string password;
  if (!mayEdit || !ReadTextsAfterFlag(&reader, {&name, &password})) {
    return context->ReplyStatus(0);
  }
  // The reader has already skipped this byte, so it is read from the raw frame, where the payload
  // starts right after the header. Any non-zero value counts as set.
  const bool flag = context->GetRequest()[kCommFrameHeaderSize] != 0;
  return context->ReplyStatus(m_server->GetAdminManager().AddAdministrator(name, password, flag) ? 1 : 0);
}

// The first text names the account as it is now, the second its name after the edit; the flag is
// applied along with them.
bool CCentralServerIncomingRouter::OnEditAdministrator(CCommTransactionContext* context, bool mayEdit) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string name;
  std::string newName;
  std::string newPassword;
  if (!mayEdit || !ReadTextsAfterFlag(&reader, {&name, &newName, &newPassword})) {
    return context->ReplyStatus(0);
  }
  const bool flag = context->GetRequest()[kCommFrameHeaderSize] != 0;
  // An empty password keeps the stored hash.
  return context->ReplyStatus(
      m_server->GetAdminManager().EditAdministrator(name, newName, newPassword, flag) ? 1 : 0);
}

// Unlike adding and editing, this request carries no flag bytes: the name is the first thing in
// the payload.
bool CCentralServerIncomingRouter::OnDeleteAdministrator(CCommTransactionContext* context, bool mayEdit) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string name;
  if (!mayEdit || !reader.ReadText(&name)) return context->ReplyStatus(0);
  return context->ReplyStatus(m_server->GetAdminManager().DeleteAdministrator(name) ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnListAdministrators(CCommTransactionContext* context) {
  const std::vector<CentralServerAdministrator> accounts = m_server->GetAdminManager().ListAdministrators();
  // Passwords are kept as hashes and never sent: every password text goes
  // out empty in its slot.
  const std::string password;
  const int64_t passwordSize = CCentralServerReplyFrame::StoredSize(password);
  int64_t length = kAdministratorListBaseLength;
  for (const CentralServerAdministrator& account : accounts) {
    length += kAdministratorSlotBase + CCentralServerReplyFrame::StoredSize(account.name) + passwordSize;
  }
  CCentralServerReplyFrame reply(context, ETransactionType::kListAdministratorsReply, length);
  reply.Int32(0, static_cast<int32_t>(accounts.size()));
  int64_t offset = 4;
  for (const CentralServerAdministrator& account : accounts) {
    // A session id of -1 means that nobody is logged in to the account.
    reply.Byte(offset, account.sessionId != -1 ? 1 : 0);
    reply.Byte(offset + 1, account.mayEditAdministrators ? 1 : 0);
    reply.Text(reply.Text(offset + 2, account.name), password);
    // Advances by exactly what the length loop added for this account, not by the offset Text
    // returns, so slot starts and total length stay in step. Change both sums together.
    offset += kAdministratorSlotBase + CCentralServerReplyFrame::StoredSize(account.name) + passwordSize;
  }
  return reply.Send();
}

// Answers 0 when added, 2 when the name is taken, and 4 when the request cannot be read or the
// manager gives no valid id. Administrators are notified in each of these cases.
bool CCentralServerIncomingRouter::OnAddConnectionPointServer(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string name;
  std::string description;
  int32_t result = kAddCPServerFailed;
  if (reader.ReadText(&name) && reader.ReadText(&description)) {
    CCentralServerCPInterfaceManager& servers = m_server->GetCPInterfaceManager();
    // Held over both the name search and the adding, so two requests with the same name cannot
    // both find it free. It is released before the notice and the reply.
    const CCoreLockGuard guard(servers.GetLock());
    if (servers.FindByName(name) != nullptr) {
      result = kAddCPServerNameTaken;
    } else if (servers.AddCPServer(name, description, "") >= 0) {
      (void)m_server->GetCPInterfaceFile().Save();
      result = kAddCPServerAdded;
    }
  }
  // Queued before the reply: an administrator that has the answer finds
  // the entry there.
  m_server->NotifySystemChanged();
  return ReplyResult(context, result);
}

// Status 1 needs both steps: the entry removed and the file saved. A removal whose save fails is
// answered with 0.
bool CCentralServerIncomingRouter::OnRemoveConnectionPointServer(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t id = -1;
  bool removed = false;
  if (reader.ReadInt32(&id) && m_server->GetCPInterfaceManager().RemoveCPServer(id)) {
    removed = m_server->GetCPInterfaceFile().Save();
  }
  m_server->NotifySystemChanged();
  return context->ReplyStatus(removed ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnEditConnectionPointServer(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t id = -1;
  std::string name;
  std::string description;
  int32_t result = kEditCPServerFailed;
  // An empty name is answered too, rather than left to the time-out.
  if (reader.ReadInt32(&id) && reader.ReadText(&name) && reader.ReadText(&description) && !name.empty()) {
    // The manager's result goes to the administrator as it is; 2 is set here only for a request
    // that never reached the manager.
    result = m_server->GetCPInterfaceManager().EditCPServer(id, name, description);
  }
  // Queued before the reply: an administrator that has the answer finds
  // the entry there.
  m_server->NotifySystemChanged();
  return ReplyResult(context, result);
}

// Takes the editing lock when begin is set and gives it back otherwise. The text in the request
// must match name apart from ASCII case ("ADMIN" matches "admin"), and the manager is then called
// with name, not with the spelling that was sent.
bool CCentralServerIncomingRouter::OnUserInformationEdit(CCommTransactionContext* context, const std::string& name,
                                                         bool begin) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string named;
  if (!reader.ReadText(&named) || !CentralServerNamesEqual(named, name)) return context->ReplyStatus(0);
  CCentralServerAdminManager& administrators = m_server->GetAdminManager();
  const bool done = begin ? administrators.BeginUserInformationEdit(name) : administrators.EndUserInformationEdit(name);
  return context->ReplyStatus(done ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnGetGlobalOptions(CCommTransactionContext* context) {
  const std::array<uint8_t, kGroupFlagCount> flags = m_server->GetSystemFlags();
  const std::string text = m_server->GetGlobalOptionsText();
  const std::string reserved;
  CCentralServerReplyFrame reply(context, ETransactionType::kGetGlobalOptionsReply,
                                 kGlobalOptionsBaseLength + CCentralServerReplyFrame::StoredSize(text) +
                                     CCentralServerReplyFrame::StoredSize(reserved));
  reply.Bytes(0, flags.data(), static_cast<int64_t>(flags.size()));
  reply.Int32(6, m_server->GetDateOrder());
  reply.Text(reply.Text(kGlobalOptionsTextOffset, text), reserved);
  return reply.Send();
}

// Every field is read before SetGlobalOptions is called, so a truncated request changes no option.
bool CCentralServerIncomingRouter::OnSetGlobalOptions(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  std::array<uint8_t, kGroupFlagCount> flags{};
  int32_t dateOrder = 0;
  std::string text;
  if (!reader.Skip(6) || !reader.ReadInt32(&dateOrder) || !reader.ReadText(&text)) return context->ReplyStatus(0);
  // The successful Skip(6) above proves that these bytes exist. Each is reduced to 0 or 1, so a 7
  // from the peer is passed on as 1.
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = context->GetRequest()[kCommFrameHeaderSize + i] != 0 ? 1 : 0;
  return context->ReplyStatus(m_server->SetGlobalOptions(flags, dateOrder, text) ? 1 : 0);
}

// Passes the text on to each connected connection point server and does not itself store it.
// Status 1 means that at least one server accepted it; with none connected the answer is 0.
bool CCentralServerIncomingRouter::OnSetGlobalOptionsText(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string text;
  if (!reader.ReadText(&text)) return context->ReplyStatus(0);
  std::vector<CentralServerCPLink> links;
  m_server->GetCPInterfaceManager().ForEach([&links](const CCentralServerCPInterface& server) {
    if (server.IsConnected()) links.push_back(server.GetLink());
  });
  // Sent after the manager's lock is released: each send waits.
  bool accepted = false;
  for (const CentralServerCPLink& link : links) {
    // The send must stay left of the ||: with accepted first, the servers after the first success
    // would be skipped. Results 0, 1, 0 send three times and end as true.
    accepted = CCentralServerCPInterface::SendGlobalOptionsText(link, text) != 0 || accepted;
  }
  return context->ReplyStatus(accepted ? 1 : 0);
}
