// The router's handlers of users, groups and rights, and of the rights
// transfer after a workspace was reassigned. A change that its file could
// not take is answered as a failure; it stays in memory and the next save
// writes it.
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "centralserver/CentralServerCPInterfaceManager.h"
#include "centralserver/CentralServerIncomingRouter.h"
#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerReplyFrame.h"
#include "platform/Clock.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommPayloadReader.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

// The base and reply lengths count the frame header too, as CCentralServerReplyFrame expects. A
// slot base is the fixed part of one record and comes on top of the stored sizes of its texts.
// Failure is 3 for a user but 2 for a group, so the two sets of result codes must not be mixed.
constexpr int64_t kUserListBaseLength = 70;
constexpr int64_t kUserSlotBase = 58;
constexpr int64_t kAddUserReplyLength = 78;
constexpr int32_t kAddUserAdded = 0;
constexpr int32_t kAddUserNameTaken = 1;
constexpr int32_t kAddUserFailed = 3;

constexpr int64_t kGroupListBaseLength = 70;
constexpr int64_t kGroupSlotBase = 32;
constexpr int64_t kAddGroupReplyLength = 78;
constexpr int64_t kCopyGroupReplyLength = 70;
constexpr int32_t kGroupAdded = 0;
constexpr int32_t kGroupNameTaken = 1;
constexpr int32_t kGroupFailed = 2;

// The payload of this reply is a block flag of 1 byte, 5 flags, a length of 4 bytes and then the
// block, which starts at 10. A block of 20 bytes makes a frame of 98.
constexpr int64_t kGroupRightsBaseLength = 78;
// SetGroupRights: +0 id, +4 block flag, +5 the five flags, +10 block length, +14 block.
constexpr int32_t kSetRightsFlagsOffset = 5;
constexpr int32_t kSetRightsBlockOffset = 14;

CCommPayloadReader ReaderOf(const CCommTransactionContext* context) {
  return CCommPayloadReader(context->GetRequest(), context->GetRequestLength());
}

// Checks no length, so a caller has to compare the reader's size before it touches a payload byte.
const uint8_t* PayloadOf(const CCommTransactionContext* context) {
  return context->GetRequest() + kCommFrameHeaderSize;
}

}  // namespace

// Answers with a count and one record for each user, in two passes: the first adds up the length,
// the second writes. Both must skip the same users and use the same slot formula, or a write may
// fall outside the frame and Send then fails.
bool CCentralServerIncomingRouter::OnListUsers(CCommTransactionContext* context) {
  const CCommPayloadReader reader = ReaderOf(context);
  // A request without payload asks for all users. The size is tested first, so that the byte is
  // read only when it is there.
  const bool activeOnly = reader.GetSize() >= 1 && PayloadOf(context)[0] != 0;
  CCentralServerUserManager& users = m_server->GetUserManager();
  // Built under the lock, so that the count and the records agree.
  const CCoreLockGuard guard(users.GetLock());
  const std::string password;
  const int64_t passwordSize = CCentralServerReplyFrame::StoredSize(password);
  int64_t length = kUserListBaseLength;
  int32_t count = 0;
  users.ForEach([&](const CCentralServerUser& user) {
    if (activeOnly && !user.active) return;
    length += kUserSlotBase + CCentralServerReplyFrame::StoredSize(user.name) +
              CCentralServerReplyFrame::StoredSize(user.fullName) + passwordSize;
    ++count;
  });
  CCentralServerReplyFrame reply(context, ETransactionType::kListUsersReply, length);
  reply.Int32(0, count);
  int64_t offset = 4;
  users.ForEach([&](const CCentralServerUser& user) {
    if (activeOnly && !user.active) return;
    reply.Int64(offset, user.id);
    reply.Int64(offset + 8, static_cast<int64_t>(user.creationTime));
    reply.Int64(offset + 16, static_cast<int64_t>(user.lastLogInTime));
    reply.Int32(offset + 24, user.logInCount);
    reply.Int32(offset + 28, user.groupId);
    reply.Byte(offset + 32, user.loggedIn ? 1 : 0);
    reply.Byte(offset + 33, user.active ? 1 : 0);
    // Passwords are kept as hashes and never sent.
    reply.Text(reply.Text(reply.Text(offset + 34, user.name), user.fullName), password);
    // The slot is larger than what is written. With S as the sum of the three stored sizes, the
    // texts start at 34 and the last one returns 34 + S - 3 = 31 + S, while the next record starts
    // at 58 + S; the rest of the slot stays zero.
    offset += kUserSlotBase + CCentralServerReplyFrame::StoredSize(user.name) +
              CCentralServerReplyFrame::StoredSize(user.fullName) + passwordSize;
  });
  return reply.Send();
}

// A reply goes out in every case. The starting values, id -1 and kAddUserFailed, stand for a short
// payload, a refused AddUser and a failed Save alike. The id is at 0 and the result at 8.
bool CCentralServerIncomingRouter::OnAddUser(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string name;
  std::string fullName;
  std::string password;
  int64_t id = -1;
  int32_t result = kAddUserFailed;
  if (reader.ReadText(&name) && reader.ReadText(&fullName) && reader.ReadText(&password)) {
    CCentralServerUserManager& users = m_server->GetUserManager();
    // This look-up covers active users only, so the name of an inactive one is not answered with
    // kAddUserNameTaken.
    if (users.FindActiveUserByName(name) != nullptr) {
      result = kAddUserNameTaken;
    } else {
      const int64_t added = users.AddUser(name, fullName, password);
      // The id is passed on only after the save, so a client never gets the id of a user that the
      // file did not take.
      if (added != -1 && users.Save()) {
        id = added;
        result = kAddUserAdded;
      }
    }
  }
  CCentralServerReplyFrame reply(context, ETransactionType::kAddUserReply, kAddUserReplyLength);
  reply.Int64(0, id);
  reply.Int32(8, result);
  return reply.Send();
}

bool CCentralServerIncomingRouter::OnEditUser(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int64_t id = -1;
  std::string name;
  std::string fullName;
  std::string password;
  // All fields are read before anything is changed, so a request that is too short answers 0 and
  // leaves the user as it was.
  if (!reader.ReadInt64(&id) || !reader.ReadText(&name) || !reader.ReadText(&fullName) ||
      !reader.ReadText(&password)) {
    return context->ReplyStatus(0);
  }
  CCentralServerUserManager& users = m_server->GetUserManager();
  // An empty password keeps the stored hash.
  return context->ReplyStatus(users.EditUser(id, name, fullName, password) && users.Save() ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnDeleteUser(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int64_t id = -1;
  if (!reader.ReadInt64(&id)) return context->ReplyStatus(0);
  CCentralServerUserManager& users = m_server->GetUserManager();
  // Save runs only after a DeleteUser that succeeded, and status 1 means that both did. The
  // handlers that edit a user and that edit or delete a group answer in the same way.
  return context->ReplyStatus(users.DeleteUser(id) && users.Save() ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnSetUsersGroup(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int64_t id = -1;
  int32_t groupId = -1;
  if (!reader.ReadInt64(&id) || !reader.ReadInt32(&groupId)) return context->ReplyStatus(0);
  CCentralServerGroupManager& groups = m_server->GetGroupManager();
  CCentralServerUserManager& users = m_server->GetUserManager();
  // Held from the look-up of the group to the save of the user, so that the check and the change
  // fall under one lock. The users are reached after this lock is taken, as in OnListGroups; code
  // that needs both managers should keep that order, since opposite orders can deadlock.
  const CCoreLockGuard guard(groups.GetLock());
  // -1 means no group and needs no look-up; another id must belong to a group.
  if (groupId != -1 && groups.FindById(groupId) == nullptr) return context->ReplyStatus(0);
  return context->ReplyStatus(users.SetGroup(id, groupId) && users.Save() ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnForceUserLogOut(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int64_t id = -1;
  if (!reader.ReadInt64(&id)) return context->ReplyStatus(0);
  // The log-out saves the user file; its result is the status.
  return context->ReplyStatus(m_server->GetUserManager().ForceLogOut(id) ? 1 : 0);
}

// Works in two passes like OnListUsers, with the group lock held until the reply is sent, so that
// the count, the length and the records describe the same groups.
bool CCentralServerIncomingRouter::OnListGroups(CCommTransactionContext* context) {
  CCentralServerGroupManager& groups = m_server->GetGroupManager();
  const CCoreLockGuard guard(groups.GetLock());
  // One pass over the users for every group's count, active or not.
  std::unordered_map<int32_t, int32_t> members;
  m_server->GetUserManager().ForEach([&members](const CCentralServerUser& user) {
    // Users without a group are left out. For the group ids 3, 3, -1 and 5 the map holds 2 for
    // group 3 and 1 for group 5; a group 7 has no entry and is sent with 0.
    if (user.groupId != -1) ++members[user.groupId];
  });
  int64_t length = kGroupListBaseLength;
  int32_t count = 0;
  groups.ForEach([&](const CCentralServerGroup& group) {
    length += kGroupSlotBase + CCentralServerReplyFrame::StoredSize(group.name) +
              CCentralServerReplyFrame::StoredSize(group.description);
    ++count;
  });
  CCentralServerReplyFrame reply(context, ETransactionType::kListGroupsReply, length);
  reply.Int32(0, count);
  int64_t offset = 4;
  groups.ForEach([&](const CCentralServerGroup& group) {
    reply.Int32(offset, group.id);
    reply.Int64(offset + 4, static_cast<int64_t>(group.creationTime));
    const auto found = members.find(group.id);
    reply.Int32(offset + 12, found != members.end() ? found->second : 0);
    reply.Text(reply.Text(offset + 16, group.name), group.description);
    // Must match the formula of the first pass. With S as the sum of both stored sizes, the texts
    // start at 16 and the last one returns 14 + S, within a slot of 32 + S.
    offset += kGroupSlotBase + CCentralServerReplyFrame::StoredSize(group.name) +
              CCentralServerReplyFrame::StoredSize(group.description);
  });
  return reply.Send();
}

// A reply goes out in every case, with the id at 0 and the result at 4. The id stays -1 unless the
// group was both added and saved.
bool CCentralServerIncomingRouter::OnAddGroup(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  std::string name;
  std::string description;
  int32_t id = -1;
  int32_t result = kGroupFailed;
  if (reader.ReadText(&name) && reader.ReadText(&description)) {
    CCentralServerGroupManager& groups = m_server->GetGroupManager();
    // Covers the look-up of the name, the adding and the use of the group pointer, so that no
    // other holder of this lock can take the name or remove the group in between.
    const CCoreLockGuard guard(groups.GetLock());
    if (groups.FindByName(name) != nullptr) {
      result = kGroupNameTaken;
    } else {
      const int32_t added = groups.AddGroup(name, description, -1, PlatformGetClock().GetSystemFileTime());
      CCentralServerGroup* group = added != -1 ? groups.FindById(added) : nullptr;
      if (group != nullptr) {
        // The system-wide flags of this moment; later changes of them
        // leave the group alone.
        group->flags = m_server->GetSystemFlags();
        // Saved only after the flags are set, so that the file gets them together with the new
        // group.
        if (groups.Save()) {
          id = added;
          result = kGroupAdded;
        }
      }
    }
  }
  CCentralServerReplyFrame reply(context, ETransactionType::kAddGroupReply, kAddGroupReplyLength);
  reply.Int32(0, id);
  reply.Int32(4, result);
  return reply.Send();
}

bool CCentralServerIncomingRouter::OnDeleteGroup(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t id = -1;
  if (!reader.ReadInt32(&id)) return context->ReplyStatus(0);
  CCentralServerGroupManager& groups = m_server->GetGroupManager();
  return context->ReplyStatus(groups.DeleteGroup(id) && groups.Save() ? 1 : 0);
}

bool CCentralServerIncomingRouter::OnEditGroup(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t id = -1;
  std::string name;
  std::string description;
  if (!reader.ReadInt32(&id) || !reader.ReadText(&name) || !reader.ReadText(&description)) {
    return context->ReplyStatus(0);
  }
  CCentralServerGroupManager& groups = m_server->GetGroupManager();
  return context->ReplyStatus(groups.EditGroup(id, name, description) && groups.Save() ? 1 : 0);
}

// Looks up the new name and copies under one lock, as OnAddGroup does. A short payload, a
// CopyGroup that returns -1 and a failed Save all end as kGroupFailed. The reply carries the
// result alone, so a client has to list the groups to learn the id of the copy.
bool CCentralServerIncomingRouter::OnCopyGroup(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t id = -1;
  std::string name;
  int32_t result = kGroupFailed;
  if (reader.ReadInt32(&id) && reader.ReadText(&name)) {
    CCentralServerGroupManager& groups = m_server->GetGroupManager();
    const CCoreLockGuard guard(groups.GetLock());
    if (groups.FindByName(name) != nullptr) {
      result = kGroupNameTaken;
    } else if (groups.CopyGroup(id, name) != -1 && groups.Save()) {
      result = kGroupAdded;
    }
  }
  CCentralServerReplyFrame reply(context, ETransactionType::kCopyGroupReply, kCopyGroupReplyLength);
  reply.Int32(0, result);
  return reply.Send();
}

// An unknown id is not answered as a failure: the reply then carries the system-wide flags and no
// block.
bool CCentralServerIncomingRouter::OnGetGroupRights(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t id = -1;
  (void)reader.ReadInt32(&id);
  // These are the values for the case that no group is found; the flags of a group replace them
  // below.
  std::array<uint8_t, kGroupFlagCount> flags = m_server->GetSystemFlags();
  std::vector<uint8_t> rights;
  {
    // The flags and the packed rights are copied out under the lock, so the reply can be built
    // after its release without touching the group.
    CCentralServerGroupManager& groups = m_server->GetGroupManager();
    const CCoreLockGuard guard(groups.GetLock());
    const CCentralServerGroup* group = groups.FindById(id);
    if (group != nullptr) {
      flags = group->flags;
      group->GetPackedRights(&rights);
    }
  }
  const auto length = static_cast<int64_t>(rights.size());
  CCentralServerReplyFrame reply(context, ETransactionType::kGetGroupRightsReply, kGroupRightsBaseLength + length);
  // The block flag follows from the size, so a group whose packed rights are empty is sent like
  // one without a block: flag 0, length 0 and nothing from 10 on.
  reply.Byte(0, rights.empty() ? 0 : 1);
  reply.Bytes(1, flags.data(), static_cast<int64_t>(flags.size()));
  reply.Int32(6, static_cast<int32_t>(length));
  reply.Bytes(10, rights.data(), length);
  return reply.Send();
}

bool CCentralServerIncomingRouter::OnSetGroupRights(CCommTransactionContext* context) {
  const CCommPayloadReader reader = ReaderOf(context);
  // The id, the block flag, the five flags and the length all lie below 14, so this one test
  // covers the fixed fields read below.
  if (reader.GetSize() < kSetRightsBlockOffset) return context->ReplyStatus(0);
  const uint8_t* payload = PayloadOf(context);
  const int32_t id = GetFrameInt32(payload, 0);
  const bool hasBlock = payload[4] != 0;
  // With a payload of 20 bytes a block may be at most 6 long. The size is at least 14 here, so the
  // subtraction in the test below cannot go under 0.
  const int32_t length = GetFrameInt32(payload, 10);
  // The block is read only within its stated length and the payload.
  if (hasBlock && (length < 0 || length > reader.GetSize() - kSetRightsBlockOffset)) {
    return context->ReplyStatus(0);
  }
  std::array<uint8_t, kGroupFlagCount> flags{};
  for (size_t i = 0; i < flags.size(); ++i) flags[i] = payload[kSetRightsFlagsOffset + i];
  // Without a block the stated length is ignored and 0 is passed. The block pointer may then stand
  // just past the payload, so it must not be read. The status is the manager's own result.
  const bool done = m_server->GetGroupManager().SetGroupRights(id, flags, hasBlock, payload + kSetRightsBlockOffset,
                                                               hasBlock ? length : 0);
  return context->ReplyStatus(done ? 1 : 0);
}

// Works in two steps: the connection point server reassigns the workspace and fills two lists of
// ids, then the group manager moves the rights by those lists. If the first step fails, no rights
// are touched. Status 0 does not tell which step failed.
bool CCentralServerIncomingRouter::OnReassignWorkspace(CCommTransactionContext* context) {
  CCommPayloadReader reader = ReaderOf(context);
  int32_t cpServerId = -1;
  int32_t dataServerId = -1;
  int64_t databaseId = -1;
  int64_t workspaceId = -1;
  int64_t userId = -1;
  // The fields are two 32-bit ids followed by three 64-bit ones, 32 bytes in all, and they must be
  // read in this order.
  if (!reader.ReadInt32(&cpServerId) || !reader.ReadInt32(&dataServerId) || !reader.ReadInt64(&databaseId) ||
      !reader.ReadInt64(&workspaceId) || !reader.ReadInt64(&userId)) {
    return context->ReplyStatus(0);
  }
  const CentralServerCPLink link = m_server->GetCPInterfaceManager().GetLink(cpServerId);
  std::vector<int64_t> origins;
  std::vector<int64_t> derived;
  // Waits for 298 with no lock held.
  if (!CCentralServerCPInterface::SendReassignWorkspace(link, databaseId, dataServerId, workspaceId, &origins,
                                                        &derived)) {
    return context->ReplyStatus(0);
  }
  // Runs only after the reassignment succeeded, because origins and derived are filled by that
  // call.
  const bool moved = m_server->GetGroupManager().TransferWorkspaceRights(databaseId, userId, origins, derived);
  return context->ReplyStatus(moved ? 1 : 0);
}
