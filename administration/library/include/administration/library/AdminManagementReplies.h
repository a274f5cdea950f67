#pragma once
// CAdminManagementReplies: the readers of the replies about administrator
// accounts, users, groups and their rights, a database's projects,
// backups, workspaces and user assignments, and the system-wide options.
// CAdminInterface's operations call them on a reply of the right type;
// the fuzz target and the tests call them on bare payloads.
//
// Every reader reads only through its CAdminReplyReader, so nothing
// outside the payload is read:
// - a list appends one record (created with new, the caller's from then
//   on) per whole record and stops at the first that is not whole; a
//   negative count, or a count larger than the records that follow, gives
//   false with the whole records kept;
// - a fixed reply too short for its fields gives the operation's default
//   and leaves the outputs as the reader found them (or cleared, where
//   the reader says so).
//
// Records of a list reply follow one another at a stride: the record's
// fixed part plus room() of each of its texts, where room is the text
// record's bytes with its terminator plus 8 (CVLStringManager::
// GetStoredSize), taken from the record as it stands in the reply.
//
//   reply  head                         record                               stride
//   59     +0 count                     +0 logged-in, +1 allow editing,      18 + rooms
//                                       +2 S(name), S(password)
//   90     +0 count                     +0 id64, +8 created, +16 last         58 + rooms
//                                       log-in, +24 log-ins, +28 group,
//                                       +32 logged-in, +33 active,
//                                       +34 S(name), S(full name),
//                                       S(password)
//   252    +0 count                     +0 group id, +4 created, +12 users,   32 + rooms
//                                       +16 S(name), S(description)
//   260    +0 follow, +2 count          +0 id64, +8 sub-projects, +12 type,   26 + room
//                                       +16 merge, +17 check-outs,
//                                       +18 S(name)
//   278    +0 success, +2 count         +0 id64, +8 project id64, +16 owner   32 + room
//                                       id64, +24 S(name)
//   303    +0 count, +4 listed, +5 0    +0 user id64, +8 S(name),             24 + rooms
//                                       S(second text)
//   265,   +0 count                     int64 project id                      8
//   285
// The first record of 260, 278 and 303 is at +6, the others at +4 (303
// as the data server writes it: its byte at +4 says whether the database
// could list its users).
//
// Thread safety: none needed; each call works on its arguments alone.

#include <cstdint>

#include "administration/library/AdminReplyReader.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"

class CAdminDataGroup;
class CAdminDatabaseBackup;
class CGlobalOptions;
class CUserRightsManager;

// Defaults of the int32 results: what an operation answers when nothing
// was sent or no fitting reply came.
inline constexpr int32_t kAdminAddUserDefault = 3;
inline constexpr int32_t kAdminGroupResultDefault = 2;
inline constexpr int32_t kAdminRestoreDefault = 7;
inline constexpr int32_t kAdminCheckForUpdateDefault = 1;

class CAdminManagementReplies {
 public:
  // ListAdministratorsReply: true when every record announced was whole and at least one was
  // appended.
  [[nodiscard]] static bool ReadAdministrators(const CAdminReplyReader& reply, CCoreList* list);
  // 90, 252, 260, 303: true when every record announced was whole (also
  // for none; 260 with its follow byte 0 reads nothing).
  [[nodiscard]] static bool ReadUsers(const CAdminReplyReader& reply, CCoreList* list);
  [[nodiscard]] static bool ReadGroups(const CAdminReplyReader& reply, CCoreList* list);
  [[nodiscard]] static bool ReadProjects(const CAdminReplyReader& reply, CCoreList* list);
  [[nodiscard]] static bool ReadDatabaseUsers(const CAdminReplyReader& reply, CCoreList* list);
  // ListWorkspacesReply: false for a success byte 0 and when a record is not whole or
  // cannot be appended. Each record also takes cp, ds and db.
  [[nodiscard]] static bool ReadWorkspaces(const CAdminReplyReader& reply, int32_t cp, int32_t ds, int64_t db,
                                           CCoreList* list);
  // 265 and 285: appends each id as a 64-bit value (the caller has switched
  // the list to them); true when every id announced was there.
  [[nodiscard]] static bool ReadProjectIds(const CAdminReplyReader& reply, CCoreList* list);

  // AddUserReply: the result (0 success), and on a whole reply *userId the new id;
  // kAdminAddUserDefault and *userId untouched for a short one.
  [[nodiscard]] static int32_t ReadNewUser(const CAdminReplyReader& reply, int64_t* userId);
  // AddGroupReply: the same with the new group's int32 id; kAdminGroupResultDefault.
  [[nodiscard]] static int32_t ReadNewGroup(const CAdminReplyReader& reply, int32_t* groupId);
  // 258 (kAdminGroupResultDefault) and 270 (kAdminRestoreDefault): P+0.
  [[nodiscard]] static int32_t ReadResult(const CAdminReplyReader& reply, int32_t fallback);

  // GetGroupRightsReply: the matrix is cleared first. The five flags go into *group when
  // they are there. True for a reply that says no rights follow, or whose
  // stated length is 0, or whose packed block lies inside the payload and
  // loads whole; false otherwise, with the matrix cleared.
  [[nodiscard]] static bool ReadGroupRights(const CAdminReplyReader& reply, CAdminDataGroup* group,
                                            CUserRightsManager* rights);
  // GetBackupSettingsReply: true for a success byte other than 0 on a whole reply, whose
  // fields then replace *backup's (its database id stays); false, *backup
  // unchanged, otherwise.
  [[nodiscard]] static bool ReadBackupSettings(const CAdminReplyReader& reply, CAdminDatabaseBackup* backup);
  // GetGlobalOptionsReply: true for a whole reply, whose five flags, date order and text
  // then go into *options; false, *options unchanged, otherwise.
  [[nodiscard]] static bool ReadGlobalOptions(const CAdminReplyReader& reply, CGlobalOptions* options);
  // GetNewestVersionReply: the result at P+0 (kAdminCheckForUpdateDefault when it is not
  // there). Only for result 0 are the flag and both texts read; when they
  // are not whole the outputs stay as they came and the result is the
  // default. The caller clears the outputs first.
  [[nodiscard]] static int32_t ReadNewestVersion(const CAdminReplyReader& reply, uint8_t* flag, CCoreString* text1,
                                                 CCoreString* text2);
};
