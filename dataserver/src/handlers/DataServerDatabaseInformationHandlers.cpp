// The database-level handlers that tell what a database is.

#include "dataserver/DataServerDatabaseInterface.h"

#include <cstdint>
#include <set>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "handlers/DataServerHandlerSupport.h"
#include "dataserver/DataServerAccessLevel.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "storage/CoreDBFileManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

// Answers the requests that describe a database or its users and the one that edits its name and
// description. The database handlers take their values from the interface itself and from
// m_dataManager, while the user handlers take names from the server's user manager, under its
// lock. ListUsers copies those names into ListedUser entries, whose strides give the length of the
// reply, and WriteUsers then writes them. Texts are collected before the frame is allocated,
// because the frame's length depends on them.
constexpr int64_t kDetailsFixedPayload = 42;
// The number of bytes OnEditDatabase skips ahead of the name in its request.
constexpr int64_t kRelayPrefix = 16;
// A 4-byte count, a flag byte and a skipped byte. The two user lists place them in different
// orders.
constexpr int64_t kListHeadSize = 6;
// Three 4-byte counts, four 8-byte values and 8 bytes for each of three texts: 12 + 32 + 24 = 68.
constexpr int64_t kPropertiesFixedPayload = 68;
// A user entry: the id, then name and domain, each taking 8 + T.
constexpr int64_t kUserEntryFixed = 24;
constexpr int64_t kUserEntryText = 8;

// A user as the replies list it; empty texts for an unknown one.
struct ListedUser {
  int64_t id = kNoneId;
  CCoreString name;
  CCoreString domain;
  [[nodiscard]] int64_t Stride() const {
    // The 24 fixed bytes already hold the 8 extra bytes of both texts, so texts sized 10 and 6
    // give 24 + 16 = 40.
    return kUserEntryFixed + CDataServerReplyFrame::GetTextSize(name) + CDataServerReplyFrame::GetTextSize(domain);
  }
};

// REQUIRES: the user manager's lock.
std::vector<ListedUser> ListUsers(CDataServerUserManager& users, const std::vector<int64_t>& ids) {
  // Gives exactly one entry per id, in the order of ids. An id the manager does not know keeps its
  // place with empty texts, and OnGetUserNames relies on that when it takes front(). The names are
  // copied out, so the result can be used after the lock is released.
  std::vector<ListedUser> listed;
  listed.reserve(ids.size());
  for (const int64_t id : ids) {
    ListedUser entry;
    entry.id = id;
    if (const CDataServerUser* user = users.FindUser(id); user != nullptr) {
      entry.name = user->GetUserName();
      entry.domain = user->GetDomainName();
    }
    listed.push_back(std::move(entry));
  }
  return listed;
}

bool WriteUsers(CDataServerReplyFrame& reply, const std::vector<ListedUser>& users) {
  for (const ListedUser& user : users) {
    // The stride counts from the id, so the position is taken before it is written. The closing
    // seek starts the next entry where the summed length expects it.
    const int64_t start = reply.GetPosition();
    if (!reply.WriteInt64(user.id) || !reply.WriteText(user.name) || !reply.WriteText(user.domain) ||
        !reply.Seek(start + user.Stride())) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool CDataServerDatabaseInterface::OnGetDatabaseDetails(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetDatabaseDetails)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  const int64_t userId = request.GetUserId();
  const CCoreString name = GetDatabaseName();
  const CCoreString description = GetDatabaseDescription();
  // The room for both texts is there on either result; a refusal leaves it zero.
  CDataServerReplyFrame reply;
  // The 42 bytes are 4 + 8 + 1 + 1 + 4 + 8 = 26 for the fields and 8 for each of the two texts.
  const int64_t length =
      kDetailsFixedPayload + CDataServerReplyFrame::GetTextSize(name) + CDataServerReplyFrame::GetTextSize(description);
  if (!reply.Allocate(context, request.GetType() + 1, length)) {
    return false;
  }
  // Decides the whole reply: without the right, the result is 1, the open flag 0, the access level
  // kNone and both texts are left out, while the database id and the creation time are still
  // written.
  const bool mayRead = CanReadDatabase(userId);
  const bool written =
      reply.WriteInt32(mayRead ? 0 : 1) && reply.WriteInt64(GetDatabaseId()) &&
      reply.WriteByte(mayRead && IsOpen() ? 1 : 0) && reply.Skip(1) &&
      reply.WriteInt32(mayRead ? GetDatabaseAccessRight(userId) : CDataServerAccessLevel::kNone) &&
      reply.WriteInt64(static_cast<int64_t>(GetCreationTime())) &&
      (!mayRead || (reply.WriteText(name) && reply.WriteText(description)));
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnEditDatabase(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kEditDatabase)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int32_t kChanged = 0;
  constexpr int32_t kNameInUse = 1;
  constexpr int32_t kFailed = 2;
  CDataServerRequestReader& reader = request.Reader();
  CCoreString name;
  CCoreString description;
  // The name starts only after the prefix, so the skip has to come first. A failure in any step
  // leaves the result at kFailed.
  const bool parsed = reader.Skip(kRelayPrefix) && reader.ReadString(&name) && reader.ReadString(&description);
  CDataServerReplyFrame reply;
  // Obtained before the name is changed, so a missing frame ends the request with the database as
  // it was.
  if (!reply.Allocate(context, request.GetType() + 1, 4)) {
    return false;
  }
  CDataServerInterface* server = GetServer();
  int32_t result = kFailed;
  if (parsed && server != nullptr && IsOpen()) {
    // The database's own id goes along, so that a request which keeps the name and changes only
    // the description is not taken for a clash.
    if (server->IsNameOfOtherDatabase(name, GetDatabaseId())) {
      result = kNameInUse;
    } else if (SetDatabaseNameAndDescription(name, description) && ReopenDatabase()) {
      // A database that did not open again is closed: the change is not done.
      result = kChanged;
    }
  }
  // Past this point the result is kChanged, which is only set when server was not null; the call
  // on server below depends on it.
  if (result != kChanged) {
    return reply.WriteInt32(result) && SendReplyTransaction(context, reply);
  }
  // The reply is sent before the notification is queued. The notification goes out even if sending
  // failed, because the change has been made.
  const bool sent = reply.WriteInt32(kChanged) && SendReplyTransaction(context, reply);
  server->QueueDatabaseListChangedNotification();
  return sent;
}

bool CDataServerDatabaseInterface::OnGetDatabaseProperties(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetDatabaseProperties)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  // A closed database gets a reply of the same layout, with empty texts and zeros; only the
  // creation time is written in either case.
  const bool open = m_dataManager.IsOpen();
  const CCoreString name = open ? m_dataManager.GetPublishedName() : CCoreString();
  const CCoreString description = open ? m_dataManager.GetPublishedDescription() : CCoreString();
  CDataServerInterface* server = GetServer();
  const CCoreString folder =
      open && server != nullptr ? server->ToWireFolder(GetDatabaseFolder()) : CCoreString();
  CDataServerReplyFrame reply;
  // Built from the same three strings that are written below, so the reserved room fits them.
  const int64_t length = kPropertiesFixedPayload + CDataServerReplyFrame::GetTextSize(name) +
                         CDataServerReplyFrame::GetTextSize(description) +
                         CDataServerReplyFrame::GetTextSize(folder);
  if (!reply.Allocate(context, request.GetType() + 1, length)) {
    return false;
  }
  int64_t projects = 0;
  int64_t files = 0;
  int64_t versions = 0;
  // The file manager is asked only while the database is open; otherwise the three counts keep
  // their zeros.
  if (open) {
    CCoreDBFileManager& fileManager = m_dataManager.GetFileManager();
    projects = fileManager.CountLiveProjects();
    files = fileManager.CountLiveFiles();
    versions = fileManager.CountFileVersions();
  }
  const bool written =
      reply.WriteInt32(static_cast<int32_t>(projects)) && reply.WriteInt32(static_cast<int32_t>(files)) &&
      reply.WriteInt32(static_cast<int32_t>(versions)) &&
      reply.WriteInt64(static_cast<int64_t>(open ? GetDatabaseFolderSize() : 0)) &&
      reply.WriteInt64(static_cast<int64_t>(open ? m_dataManager.GetFirstSizeTotal() : 0)) &&
      reply.WriteInt64(static_cast<int64_t>(open ? m_dataManager.GetSecondSizeTotal() : 0)) &&
      reply.WriteInt64(static_cast<int64_t>(GetCreationTime())) && reply.WriteText(name) &&
      reply.WriteText(description) && reply.WriteText(folder);
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnGetUserNames(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetUserNames)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  int64_t userId = kNoneId;
  CDataServerInterface* server = GetServer();
  bool found = false;
  ListedUser listed;
  if (reader.ReadInt64(&userId) && userId != kNoneId && server != nullptr) {
    CDataServerUserManager& users = server->GetUserManager();
    // One hold of the lock covers both lookups, so found and the names describe the same state of
    // the user list. listed is a copy and is used after the lock is gone.
    CCoreLockGuard guard(users.GetLock());
    found = users.FindUser(userId) != nullptr;
    listed = ListUsers(users, {userId}).front();
  }
  CDataServerReplyFrame reply;
  // This reply carries no id, so the entry's 24 fixed bytes are taken off and 2 for the flag and
  // 16 for the texts are added: texts sized 10 and 6 give 40 - 24 + 18 = 34.
  if (!reply.Allocate(context, request.GetType() + 1,
                      listed.Stride() - kUserEntryFixed + 2 + 2 * kUserEntryText)) {
    return false;
  }
  const bool written = reply.WriteByte(found ? 1 : 0) && reply.Skip(1) && reply.WriteText(listed.name) &&
                       reply.WriteText(listed.domain);
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnListDatabaseUsers(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListDatabaseUsers)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int64_t kRefusedPayload = 30;
  CDataServerInterface* server = GetServer();
  // Without a server there is no user manager to ask, and the handler returns false without
  // building a reply.
  if (server == nullptr) {
    return false;
  }
  const bool allowed = CanReadDatabase(request.GetUserId());
  CDataServerUserManager& users = server->GetUserManager();
  // Held until the reply is sent, so the list is the one of that moment.
  CCoreLockGuard guard(users.GetLock());
  std::vector<ListedUser> listed;
  if (allowed) {
    listed = ListUsers(users, users.GetUserIds());
  }
  // Two users whose texts take 30 bytes each give 6 + 54 + 54 = 114.
  int64_t length = kListHeadSize;
  for (const ListedUser& user : listed) {
    length += user.Stride();
  }
  CDataServerReplyFrame reply;
  // A refusal reserves 30 bytes, the 6 of the head and the 24 fixed bytes of one entry, but writes
  // only the head, with flag 0 and count 0.
  if (!reply.Allocate(context, request.GetType() + 1,
                      allowed ? length : kRefusedPayload)) {
    return false;
  }
  const bool written = reply.WriteByte(allowed ? 1 : 0) && reply.Skip(1) &&
                       reply.WriteInt32(static_cast<int32_t>(listed.size())) && WriteUsers(reply, listed);
  return written && SendReplyTransaction(context, reply);
}

bool CDataServerDatabaseInterface::OnListDatabaseUserAssignments(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kListDatabaseUserAssignments)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  constexpr int64_t kEmptyRoom = 24;
  CDataServerInterface* server = GetServer();
  if (server == nullptr) {
    return false;
  }
  // A set, so a user found more than once is listed once, and the entries come out in ascending
  // order of id. It stays empty for a closed database.
  std::set<int64_t> ids;
  const bool open = m_dataManager.IsOpen();
  if (open) {
    m_dataManager.CollectUserIds(ids);
  }
  std::vector<ListedUser> listed;
  {
    // The lock is held only while the names are copied; unlike in OnListDatabaseUsers, allocating
    // and sending happen after its release.
    CDataServerUserManager& users = server->GetUserManager();
    CCoreLockGuard guard(users.GetLock());
    listed = ListUsers(users, std::vector<int64_t>(ids.begin(), ids.end()));
  }
  // The 24 bytes are added whether or not users follow: no user gives 30 bytes, and one with texts
  // sized 16 gives 30 + 40 = 70.
  int64_t length = kListHeadSize + kEmptyRoom;
  for (const ListedUser& user : listed) {
    length += user.Stride();
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, request.GetType() + 1, length)) {
    return false;
  }
  // The count comes before the flag here, the reverse of OnListDatabaseUsers, so the two replies
  // cannot share a reader for their heads.
  const bool written = reply.WriteInt32(static_cast<int32_t>(listed.size())) &&
                       reply.WriteByte(open ? 1 : 0) && reply.Skip(1) &&
                       WriteUsers(reply, listed);
  return written && SendReplyTransaction(context, reply);
}
