// CAdminInterface's requests about administrator accounts, users, groups
// and their rights, and the system-wide options, all answered by the
// central server.
#include <memory>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminInterface.h"
#include "administration/library/AdminManagementReplies.h"
#include "administration/library/AdminRequestBuilder.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/GlobalOptions.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

#include "AdminRequestRows.h"

namespace {

// Each field gives a kind, an offset and optionally a test, and the arguments of the matching call
// must follow the same order. The byte sits at 0 and the name at 2. The password uses
// kAdminAtCursor because its position depends on the length of the name before it. Only the name
// carries kNotEmpty, so this table lets an empty password through.
constexpr CAdminRequestField kAddAdministratorFields[] = {{EAdminArgKind::kByte, 0},
                                                          {EAdminArgKind::kText, 2, EAdminArgTest::kNotEmpty},
                                                          {EAdminArgKind::kText, kAdminAtCursor}};
// The closing true appears only in the rows whose arguments include a password: adding and editing
// administrators, and adding and editing users. A new row that carries a password should be
// checked against these.
constexpr CAdminRequestEntry kAddAdministrator{"AddAdministrator",
                                               ETransactionType::kAddAdministrator,
                                               ETransactionType::kStatusReply,
                                               0,
                                               84,
                                               kAddAdministratorFields,
                                               -1,
                                               true};

// The order is the flag, the old name, the new name, then the password. EditAdministrator takes
// the flag as its last parameter but passes it first to match. Both names carry kNotEmpty, while
// the password does not.
constexpr CAdminRequestField kEditAdministratorFields[] = {
    {EAdminArgKind::kByte, 0},
    {EAdminArgKind::kText, 2, EAdminArgTest::kNotEmpty},
    {EAdminArgKind::kText, kAdminAtCursor, EAdminArgTest::kNotEmpty},
    {EAdminArgKind::kText, kAdminAtCursor}};
constexpr CAdminRequestEntry kEditAdministrator{"EditAdministrator",
                                                ETransactionType::kEditAdministrator,
                                                ETransactionType::kStatusReply,
                                                0,
                                                92,
                                                kEditAdministratorFields,
                                                -1,
                                                true};

constexpr CAdminRequestField kNameFields[] = {{EAdminArgKind::kText, 0, EAdminArgTest::kNotEmpty}};
constexpr CAdminRequestEntry kDeleteAdministrator{
    "DeleteAdministrator", ETransactionType::kDeleteAdministrator, ETransactionType::kStatusReply, 0, 74, kNameFields};

// The single byte is the activeOnly argument of GetUsers, passed on as given and not reduced to 0
// or 1.
constexpr CAdminRequestField kListUsersFields[] = {{EAdminArgKind::kByte, 0}};
constexpr CAdminRequestEntry kListUsers{
    "ListUsers", ETransactionType::kListUsers, ETransactionType::kListUsersReply, 0, 68, kListUsersFields};

// All three are texts, so swapping two arguments in AddUser would still compile and fit the kinds.
// Only the first, the name, carries kNotEmpty; the full name and the password may be empty as far
// as this table goes.
constexpr CAdminRequestField kAddUserFields[] = {{EAdminArgKind::kText, 0, EAdminArgTest::kNotEmpty},
                                                 {EAdminArgKind::kText, kAdminAtCursor},
                                                 {EAdminArgKind::kText, kAdminAtCursor}};
// The default result here is the same constant that AddUser starts its local result with. Change
// the two together, or a failed exchange could be reported in two ways.
constexpr CAdminRequestEntry kAddUser{"AddUser",
                                      ETransactionType::kAddUser,
                                      ETransactionType::kAddUserReply,
                                      kAdminAddUserDefault,
                                      90,
                                      kAddUserFields,
                                      -1,
                                      true};

// The int64 id fills bytes 0 to 7, so the name starts at 8 and the later texts follow at the
// cursor. Unlike in kUserIdFields, the id carries no kNotNone test.
constexpr CAdminRequestField kEditUserFields[] = {{EAdminArgKind::kInt64, 0},
                                                  {EAdminArgKind::kText, 8, EAdminArgTest::kNotEmpty},
                                                  {EAdminArgKind::kText, kAdminAtCursor},
                                                  {EAdminArgKind::kText, kAdminAtCursor}};
constexpr CAdminRequestEntry kEditUser{
    "EditUser", ETransactionType::kEditUser, ETransactionType::kStatusReply, 0, 98, kEditUserFields, -1, true};

// Shared by deleting a user and forcing a log-out, so a change to this layout or its test alters
// both requests.
constexpr CAdminRequestField kUserIdFields[] = {{EAdminArgKind::kInt64, 0, EAdminArgTest::kNotNone}};
constexpr CAdminRequestEntry kDeleteUser{
    "DeleteUser", ETransactionType::kDeleteUser, ETransactionType::kStatusReply, 0, 74, kUserIdFields};
constexpr CAdminRequestEntry kForceUserLogOut{
    "ForceUserLogOut", ETransactionType::kForceUserLogOut, ETransactionType::kStatusReply, 0, 74, kUserIdFields};

// The user id takes bytes 0 to 7 and the group id bytes 8 to 11. Only the user id carries
// kNotNone, so this table puts no condition on the group id.
constexpr CAdminRequestField kSetUsersGroupFields[] = {{EAdminArgKind::kInt64, 0, EAdminArgTest::kNotNone},
                                                       {EAdminArgKind::kInt32, 8}};
constexpr CAdminRequestEntry kSetUsersGroup{
    "SetUsersGroup", ETransactionType::kSetUsersGroup, ETransactionType::kStatusReply, 0, 78, kSetUsersGroupFields};

// The same layout as kNameFields but without kNotEmpty, so an empty administrator name is not
// stopped by the table. Both the begin and the end request use it.
constexpr CAdminRequestField kEditorFields[] = {{EAdminArgKind::kText, 0}};
constexpr CAdminRequestEntry kBeginUserEdit{"BeginUserInformationEdit",
                                            ETransactionType::kBeginUserInformationEdit,
                                            ETransactionType::kStatusReply,
                                            0,
                                            74,
                                            kEditorFields};
constexpr CAdminRequestEntry kEndUserEdit{"EndUserInformationEdit",
                                          ETransactionType::kEndUserInformationEdit,
                                          ETransactionType::kStatusReply,
                                          0,
                                          74,
                                          kEditorFields};

// The empty field list must be matched by an empty argument list, as GetGroups passes.
constexpr CAdminRequestEntry kListGroups{
    "ListGroups", ETransactionType::kListGroups, ETransactionType::kListGroupsReply, 0, 66, {}};

// The name must not be empty, while the description may be. The description goes at the cursor
// because the length of the name decides where it starts.
constexpr CAdminRequestField kAddGroupFields[] = {{EAdminArgKind::kText, 0, EAdminArgTest::kNotEmpty},
                                                  {EAdminArgKind::kText, kAdminAtCursor}};
constexpr CAdminRequestEntry kAddGroup{
    "AddGroup",     ETransactionType::kAddGroup, ETransactionType::kAddGroupReply, kAdminGroupResultDefault, 82,
    kAddGroupFields};

// DeleteGroup is the only user of this list. The other requests that take a group id declare their
// own fields, so tightening the test here leaves them unchanged.
constexpr CAdminRequestField kGroupIdFields[] = {{EAdminArgKind::kInt32, 0, EAdminArgTest::kNotNone}};
constexpr CAdminRequestEntry kDeleteGroup{
    "DeleteGroup", ETransactionType::kDeleteGroup, ETransactionType::kStatusReply, 0, 70, kGroupIdFields};

// The int32 id fills bytes 0 to 3, which puts the name at 4. The name has no kNotEmpty here,
// although kAddGroupFields demands it, so this table accepts an edit with an empty name.
constexpr CAdminRequestField kEditGroupFields[] = {{EAdminArgKind::kInt32, 0, EAdminArgTest::kNotNone},
                                                   {EAdminArgKind::kText, 4},
                                                   {EAdminArgKind::kText, kAdminAtCursor}};
constexpr CAdminRequestEntry kEditGroup{
    "EditGroup", ETransactionType::kEditGroup, ETransactionType::kStatusReply, 0, 86, kEditGroupFields};

// As in kEditGroupFields, the id is tested and the text is not, so an empty new name passes the
// table.
constexpr CAdminRequestField kCopyGroupFields[] = {{EAdminArgKind::kInt32, 0, EAdminArgTest::kNotNone},
                                                   {EAdminArgKind::kText, 4}};
constexpr CAdminRequestEntry kCopyGroup{
    "CopyGroup",     ETransactionType::kCopyGroup, ETransactionType::kCopyGroupReply, kAdminGroupResultDefault, 78,
    kCopyGroupFields};

// No kNotNone here, unlike kGroupIdFields, so whatever id the caller's group object holds passes
// the table.
constexpr CAdminRequestField kGetGroupRightsFields[] = {{EAdminArgKind::kInt32, 0}};
constexpr CAdminRequestEntry kGetGroupRights{
    "GetGroupRights",     ETransactionType::kGetGroupRights, ETransactionType::kGetGroupRightsReply, 0, 70,
    kGetGroupRightsFields};

// P+0 group id, P+4 databases follow, P+5 to P+9 the five flags, P+10 the
// packed length and P+14 the packed matrix (both only when P+4 is 1).
constexpr CAdminRequestField kSetGroupRightsFields[] = {
    {EAdminArgKind::kInt32, 0}, {EAdminArgKind::kByte, 4},   {EAdminArgKind::kByte, 5},
    {EAdminArgKind::kByte, 6},  {EAdminArgKind::kByte, 7},   {EAdminArgKind::kByte, 8},
    {EAdminArgKind::kByte, 9},  {EAdminArgKind::kInt32, 10}, {EAdminArgKind::kBlock, 14}};
// The nine fields pair one to one with the nine arguments in SetGroupRights. The length and the
// block are passed even when no databases follow, as 0 and a null pointer.
constexpr CAdminRequestEntry kSetGroupRights{
    "SetGroupRights", ETransactionType::kSetGroupRights, ETransactionType::kStatusReply, 0, 82, kSetGroupRightsFields};

constexpr CAdminRequestEntry kGetGlobalOptions{
    "GetGlobalOptions", ETransactionType::kGetGlobalOptions, ETransactionType::kGetGlobalOptionsReply, 0, 66, {}};

// The five flags take bytes 0 to 4 and the int32 bytes 6 to 9, so no field here covers byte 5. The
// text starts at 10, straight after the int32.
constexpr CAdminRequestField kSetGlobalOptionsFields[] = {
    {EAdminArgKind::kByte, 0}, {EAdminArgKind::kByte, 1},  {EAdminArgKind::kByte, 2}, {EAdminArgKind::kByte, 3},
    {EAdminArgKind::kByte, 4}, {EAdminArgKind::kInt32, 6}, {EAdminArgKind::kText, 10}};
constexpr CAdminRequestEntry kSetGlobalOptions{
    "SetGlobalOptions",     ETransactionType::kSetGlobalOptions, ETransactionType::kStatusReply, 0, 84,
    kSetGlobalOptionsFields};

// The default result matches the starting value in CheckForUpdate, which treats only 0 as success.
constexpr CAdminRequestEntry kGetNewestVersion{
    "GetNewestVersion", ETransactionType::kGetNewestVersion, ETransactionType::kGetNewestVersionReply,
    kAdminCheckForUpdateDefault, 66, {}};

// Keeps just the low eight bits: 1 stays 1, but 256 would become 0 and -1 would become 255. It
// therefore suits statuses that fit a byte; calls with wider result codes, such as AddUser and
// CopyGroup, return int32_t instead.
uint8_t AsStatus(int32_t status) { return static_cast<uint8_t>(status); }

constexpr CAdminRequestEntry kListAdministrators{
    "ListAdministrators", ETransactionType::kListAdministrators, ETransactionType::kListAdministratorsReply, 0, 66, {}};

// Kept by hand, so a new row must be added here before AdminUserRequestRows reports it. The
// request methods name their rows directly and do not search this list, so a forgotten entry does
// not show up as a failing request.
constexpr const CAdminRequestEntry* kRows[] = {
    &kAddAdministrator,
    &kEditAdministrator,
    &kDeleteAdministrator,
    &kListUsers,
    &kAddUser,
    &kEditUser,
    &kDeleteUser,
    &kForceUserLogOut,
    &kSetUsersGroup,
    &kBeginUserEdit,
    &kEndUserEdit,
    &kListGroups,
    &kAddGroup,
    &kDeleteGroup,
    &kEditGroup,
    &kCopyGroup,
    &kGetGroupRights,
    &kSetGroupRights,
    &kGetGlobalOptions,
    &kSetGlobalOptions,
    &kGetNewestVersion,
    &kListAdministrators,
};

}  // namespace

// The span points into a constexpr array with static storage, so it stays valid for the whole run
// and the caller frees nothing.
std::span<const CAdminRequestEntry* const> AdminUserRequestRows() { return kRows; }

// A null list is refused before anything is sent. Otherwise the lambda fills the list from the
// reply, and its bool tells Exchange whether the reply could be read.
bool CAdminInterface::GetAdministrators(CCoreList* list) {
  if (list == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kListAdministrators, {}, [list](const CAdminReplyReader& reply) {
    return CAdminManagementReplies::ReadAdministrators(reply, list);
  });
}

// The flag moves to the front because the row expects the byte before the texts.
uint8_t CAdminInterface::AddAdministrator(const CCoreString& name, const CCoreString& password, uint8_t allowEditing) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kAddAdministrator, {CAdminArg::Byte(allowEditing), CAdminArg::Text(name), CAdminArg::Text(password)}));
}

uint8_t CAdminInterface::EditAdministrator(const CCoreString& oldName, const CCoreString& newName,
                                           const CCoreString& password, uint8_t allowEditing) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kEditAdministrator,
      {CAdminArg::Byte(allowEditing), CAdminArg::Text(oldName), CAdminArg::Text(newName), CAdminArg::Text(password)}));
}

uint8_t CAdminInterface::DeleteAdministrator(const CCoreString& name) {
  return AsStatus(CAdminRequestBuilder(*this).Status(kDeleteAdministrator, {CAdminArg::Text(name)}));
}

bool CAdminInterface::GetUsers(CCoreList* list, uint8_t activeOnly) {
  if (list == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(
      kListUsers, {CAdminArg::Byte(activeOnly)},
      [list](const CAdminReplyReader& reply) { return CAdminManagementReplies::ReadUsers(reply, list); });
}

// The result code comes from the reply, not from the outcome of Exchange, which is dropped on
// purpose. If the lambda never runs, the result stays kAdminAddUserDefault and the id stays -1, so
// the caller needs no separate failure check. userId may be null when the id is not wanted.
int32_t CAdminInterface::AddUser(const CCoreString& name, const CCoreString& fullName, const CCoreString& password,
                                 int64_t* userId) {
  // Set at once so the caller's variable holds no stale id while the exchange is running.
  if (userId != nullptr) *userId = -1;
  int32_t result = kAdminAddUserDefault;
  int64_t id = -1;
  (void)CAdminRequestBuilder(*this).Exchange(
      kAddUser, {CAdminArg::Text(name), CAdminArg::Text(fullName), CAdminArg::Text(password)},
      [&](const CAdminReplyReader& reply) {
        result = CAdminManagementReplies::ReadNewUser(reply, &id);
        // Returns true whatever code was read, because a refusal by the server is still an answer
        // and is carried in result.
        return true;
      });
  if (userId != nullptr) *userId = id;
  return result;
}

uint8_t CAdminInterface::EditUser(int64_t userId, const CCoreString& name, const CCoreString& fullName,
                                  const CCoreString& password) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kEditUser,
      {CAdminArg::Int64(userId), CAdminArg::Text(name), CAdminArg::Text(fullName), CAdminArg::Text(password)}));
}

uint8_t CAdminInterface::DeleteUser(int64_t userId) {
  return AsStatus(CAdminRequestBuilder(*this).Status(kDeleteUser, {CAdminArg::Int64(userId)}));
}

// Sends the id of the user first and the group second. They differ in width, 64 and 32 bits, so
// the argument kinds must stay in step with kSetUsersGroupFields.
uint8_t CAdminInterface::SetUserGroup(int64_t userId, int32_t groupId) {
  return AsStatus(
      CAdminRequestBuilder(*this).Status(kSetUsersGroup, {CAdminArg::Int64(userId), CAdminArg::Int32(groupId)}));
}

uint8_t CAdminInterface::ForceLogOut(int64_t userId) {
  return AsStatus(CAdminRequestBuilder(*this).Status(kForceUserLogOut, {CAdminArg::Int64(userId)}));
}

// Sends the administrator name as it is at the moment of the call. EndUserEdit asks for the name
// again instead of remembering this one, so the two requests match only while the name stays the
// same between them.
uint8_t CAdminInterface::BeginUserEdit() {
  const CCoreString name = GetAdministratorName();
  return AsStatus(CAdminRequestBuilder(*this).Status(kBeginUserEdit, {CAdminArg::Text(name)}));
}

uint8_t CAdminInterface::EndUserEdit() {
  const CCoreString name = GetAdministratorName();
  return AsStatus(CAdminRequestBuilder(*this).Status(kEndUserEdit, {CAdminArg::Text(name)}));
}

bool CAdminInterface::GetGroups(CCoreList* list) {
  if (list == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kListGroups, {}, [list](const CAdminReplyReader& reply) {
    return CAdminManagementReplies::ReadGroups(reply, list);
  });
}

// Follows the pattern of AddUser: a default code and an id of -1 hold until the lambda replaces
// them, and groupId may be null.
int32_t CAdminInterface::AddGroup(const CCoreString& name, const CCoreString& description, int32_t* groupId) {
  if (groupId != nullptr) *groupId = -1;
  int32_t result = kAdminGroupResultDefault;
  int32_t id = -1;
  (void)CAdminRequestBuilder(*this).Exchange(kAddGroup, {CAdminArg::Text(name), CAdminArg::Text(description)},
                                             [&](const CAdminReplyReader& reply) {
                                               result = CAdminManagementReplies::ReadNewGroup(reply, &id);
                                               return true;
                                             });
  if (groupId != nullptr) *groupId = id;
  return result;
}

uint8_t CAdminInterface::DeleteGroup(int32_t groupId) {
  return AsStatus(CAdminRequestBuilder(*this).Status(kDeleteGroup, {CAdminArg::Int32(groupId)}));
}

uint8_t CAdminInterface::EditGroup(int32_t groupId, const CCoreString& name, const CCoreString& description) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kEditGroup, {CAdminArg::Int32(groupId), CAdminArg::Text(name), CAdminArg::Text(description)}));
}

// Hands back just the result code. The id of the new group is not returned, unlike in AddGroup, so
// a caller that needs it has to find it another way, for instance through GetGroups.
int32_t CAdminInterface::CopyGroup(int32_t groupId, const CCoreString& newName) {
  return CAdminRequestBuilder(*this).Result(kCopyGroup, {CAdminArg::Int32(groupId), CAdminArg::Text(newName)});
}

// The group is both input and output: its groupId selects what is asked for, and the reply is then
// read into the same object and into rights. The caller must set groupId first.
bool CAdminInterface::GetGroupRights(CAdminDataGroup* group, CUserRightsManager* rights) {
  if (group == nullptr || rights == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kGetGroupRights, {CAdminArg::Int32(group->groupId)},
                                              [group, rights](const CAdminReplyReader& reply) {
                                                return CAdminManagementReplies::ReadGroupRights(reply, group, rights);
                                              });
}

uint8_t CAdminInterface::SetGroupRights(const CAdminDataGroup& group, const CUserRightsManager& rights) {
  // Owns the packed matrix and must outlive the Status call below, which receives only a raw
  // pointer to it.
  std::unique_ptr<uint8_t[]> packed;
  int32_t length = 0;
  const bool hasDatabases = rights.HasDatabases();
  // A failed Pack returns 0 with nothing sent, so the rights held by the server are not replaced
  // by an incomplete matrix. Without databases Pack is skipped, and the request carries the byte
  // 0, the length 0 and a null block.
  if (hasDatabases && !rights.Pack(&packed, &length)) return 0;
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kSetGroupRights,
      {CAdminArg::Int32(group.groupId), CAdminArg::Byte(hasDatabases ? 1 : 0),
       CAdminArg::Byte(group.requireUserWorkspaces), CAdminArg::Byte(group.requireExplicitLogIn),
       CAdminArg::Byte(group.requireCheckInComments), CAdminArg::Byte(group.requireChangeSetAssociation),
       CAdminArg::Byte(group.allowPasswordChange), CAdminArg::Int32(length), CAdminArg::Block(packed.get(), length)}));
}

bool CAdminInterface::GetGlobalOptions(CGlobalOptions* options) {
  if (options == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(kGetGlobalOptions, {}, [options](const CAdminReplyReader& reply) {
    return CAdminManagementReplies::ReadGlobalOptions(reply, options);
  });
}

uint8_t CAdminInterface::SetGlobalOptions(const CGlobalOptions& options) {
  // Turns each bool into exactly 1 or 0 for the wire. The calls below must keep the order of
  // kSetGlobalOptionsFields, because five flags of the same kind could be swapped without any
  // error.
  const auto flag = [](bool value) { return CAdminArg::Byte(value ? 1 : 0); };
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kSetGlobalOptions, {flag(options.GetRequireUserWorkspaces()), flag(options.GetRequireExplicitLogIn()),
                          flag(options.GetRequireCheckInComments()), flag(options.GetRequireChangeSetAssociation()),
                          flag(options.GetAllowPasswordChange()), CAdminArg::Int32(options.GetDateOrder()),
                          CAdminArg::Text(options.GetAdditionalText())}));
}

// Each of the three outputs may be null. Those given are cleared first and filled only when the
// result is 0, so after a failure the caller sees 0 and empty texts and never part of a reply.
int32_t CAdminInterface::CheckForUpdate(uint8_t* newer, CCoreString* text1, CCoreString* text2) {
  uint8_t flag = 0;
  CCoreString first;
  CCoreString second;
  if (newer != nullptr) *newer = 0;
  if (text1 != nullptr) *text1 = CCoreString();
  if (text2 != nullptr) *text2 = CCoreString();
  int32_t result = kAdminCheckForUpdateDefault;
  (void)CAdminRequestBuilder(*this).Exchange(kGetNewestVersion, {}, [&](const CAdminReplyReader& reply) {
    // Reads into locals, not into the caller's variables, so values from a reply with a nonzero
    // result can be discarded.
    result = CAdminManagementReplies::ReadNewestVersion(reply, &flag, &first, &second);
    return true;
  });
  // Any nonzero result, including the default kept when no reply was read, leaves the cleared
  // outputs as they are.
  if (result == 0) {
    if (newer != nullptr) *newer = flag;
    if (text1 != nullptr) *text1 = first;
    if (text2 != nullptr) *text2 = second;
  }
  return result;
}
