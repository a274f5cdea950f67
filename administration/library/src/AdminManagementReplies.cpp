/*
 * Decodes the payloads of management replies into records, options and result codes, reading
 * fields at fixed offsets through CAdminReplyReader. The list readers check a leading count or
 * flag, then give ReadList a lambda that fills one record and works out how far on the next one
 * begins. Records already appended stay in the list when a later one fails, so a false return does
 * not mean an empty list. Backup settings, global options and the newest version are read into
 * locals first and reach the caller only once everything has been read.
 */
#include "administration/library/AdminManagementReplies.h"

#include <memory>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/GlobalOptions.h"

namespace {

// A text at *cursor; *room receives its record's stored size, as the
// writer counted it into the stride.
bool ReadRoomed(const CAdminReplyReader& reply, int64_t* cursor, CCoreString* text, int64_t* room) {
  const int64_t at = *cursor;
  if (!reply.ReadText(cursor, text)) return false;
  int32_t count = 0;
  uint8_t wide = 0;
  (void)reply.ReadInt32(at, &count);
  (void)reply.ReadByte(at + 4, &wide);
  // ReadText moves the cursor by 8 + count * unit, one unit less than the room added here, so
  // cursor and stride must be kept apart. A narrow text of 3 characters moves the cursor by 11 and
  // adds 12 to the room; a wide one moves it by 14 and adds 16.
  const int64_t unit = wide != 0 ? 2 : 1;
  *room += 8 + (int64_t{count} + 1) * unit;
  return true;
}

// Reads count records from first, each by read (reply, slot, record,
// *stride), appending each whole one. False for a negative count, a record
// that is not whole, or one that cannot be appended.
template <typename Record, typename Read>
bool ReadList(const CAdminReplyReader& reply, int32_t count, int64_t first, CCoreList* list, Read read) {
  if (count < 0) return false;
  int64_t slot = first;
  for (int32_t i = 0; i < count; ++i) {
    // The unique_ptr owns the record until AddTail has accepted it, so an early return frees it;
    // it is released only after that, so the record is not deleted while the list holds it.
    auto record = std::make_unique<Record>();
    int64_t stride = 0;
    // A count too large for the reply ends here, at the first record that runs past the payload;
    // nothing is allocated from the count beforehand.
    if (!read(reply, slot, *record, &stride)) return false;
    if (!list->AddTail(record.get())) return false;
    (void)record.release();
    slot += stride;
  }
  return true;
}

bool ReadFileTime(const CAdminReplyReader& reply, int64_t offset, QVFileTime* time) {
  int64_t value = 0;
  if (!reply.ReadInt64(offset, &value)) return false;
  *time = static_cast<QVFileTime>(value);
  return true;
}

}  // namespace

bool CAdminManagementReplies::ReadAdministrators(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  // Zero administrators count as a failure, whereas ReadUsers and ReadGroups return true and add
  // nothing.
  if (!reply.ReadInt32(0, &count) || count <= 0) return false;
  return ReadList<CAdminDataAdministrator>(
      reply, count, 4, list,
      [](const CAdminReplyReader& r, int64_t slot, CAdminDataAdministrator& record, int64_t* stride) {
        // Two flag bytes come before the texts, and 18 is the part of the stride that does not
        // depend on them. With narrow texts of 2 and 3 characters the stride is 18 + 11 + 12 = 41
        // while the cursor stops at slot + 23, so the next slot has to come from the stride.
        int64_t cursor = slot + 2;
        *stride = 18;
        return r.ReadByte(slot, &record.loggedIn) && r.ReadByte(slot + 1, &record.allowEditing) &&
               ReadRoomed(r, &cursor, &record.name, stride) && ReadRoomed(r, &cursor, &record.password, stride);
      });
}

bool CAdminManagementReplies::ReadUsers(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  if (!reply.ReadInt32(0, &count)) return false;
  return ReadList<CAdminDataUser>(
      reply, count, 4, list, [](const CAdminReplyReader& r, int64_t slot, CAdminDataUser& record, int64_t* stride) {
        // The fixed fields fill 8 + 8 + 8 + 4 + 4 + 1 + 1 = 34 bytes. The texts must be read in
        // stored order, as each starts where the cursor was left.
        int64_t cursor = slot + 34;
        *stride = 58;
        if (!r.ReadInt64(slot, &record.userId) || !ReadFileTime(r, slot + 8, &record.creationTime) ||
            !ReadFileTime(r, slot + 16, &record.lastLogInTime) || !r.ReadInt32(slot + 24, &record.logInCount) ||
            !r.ReadInt32(slot + 28, &record.groupId) || !r.ReadByte(slot + 32, &record.loggedIn) ||
            !r.ReadByte(slot + 33, &record.active)) {
          return false;
        }
        return ReadRoomed(r, &cursor, &record.userName, stride) && ReadRoomed(r, &cursor, &record.fullName, stride) &&
               ReadRoomed(r, &cursor, &record.password, stride);
      });
}

bool CAdminManagementReplies::ReadGroups(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  if (!reply.ReadInt32(0, &count)) return false;
  return ReadList<CAdminDataGroup>(
      reply, count, 4, list, [](const CAdminReplyReader& r, int64_t slot, CAdminDataGroup& record, int64_t* stride) {
        int64_t cursor = slot + 16;
        *stride = 32;
        return r.ReadInt32(slot, &record.groupId) && ReadFileTime(r, slot + 4, &record.creationTime) &&
               r.ReadInt32(slot + 12, &record.userCount) && ReadRoomed(r, &cursor, &record.name, stride) &&
               ReadRoomed(r, &cursor, &record.description, stride);
      });
}

bool CAdminManagementReplies::ReadProjects(const CAdminReplyReader& reply, CCoreList* list) {
  uint8_t follow = 0;
  if (!reply.ReadByte(0, &follow)) return false;
  // With a zero flag the count is not looked at and the list stays as it was, which counts as
  // success.
  if (follow == 0) return true;
  int32_t count = 0;
  if (!reply.ReadInt32(2, &count)) return false;
  return ReadList<CAdminDataProject>(
      reply, count, 6, list, [](const CAdminReplyReader& r, int64_t slot, CAdminDataProject& record, int64_t* stride) {
        int64_t cursor = slot + 18;
        *stride = 26;
        return r.ReadInt64(slot, &record.id) && r.ReadInt32(slot + 8, &record.subProjectCount) &&
               r.ReadInt32(slot + 12, &record.projectType) && r.ReadByte(slot + 16, &record.mergeActive) &&
               r.ReadByte(slot + 17, &record.hasCheckOuts) && ReadRoomed(r, &cursor, &record.name, stride);
      });
}

bool CAdminManagementReplies::ReadDatabaseUsers(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  // The data server puts its listing byte at +4, so the records start at +6.
  if (!reply.ReadInt32(0, &count) || !reply.Has(4, 2)) return false;
  return ReadList<CAdminDataDatabaseUser>(
      reply, count, 6, list,
      [](const CAdminReplyReader& r, int64_t slot, CAdminDataDatabaseUser& record, int64_t* stride) {
        int64_t cursor = slot + 8;
        *stride = 24;
        return r.ReadInt64(slot, &record.userId) && ReadRoomed(r, &cursor, &record.name, stride) &&
               ReadRoomed(r, &cursor, &record.secondText, stride);
      });
}

bool CAdminManagementReplies::ReadWorkspaces(const CAdminReplyReader& reply, int32_t cp, int32_t ds, int64_t db,
                                             CCoreList* list) {
  uint8_t success = 0;
  int32_t count = 0;
  if (!reply.ReadByte(0, &success) || success == 0 || !reply.ReadInt32(2, &count)) return false;
  return ReadList<CAdminDataWorkspace>(
      reply, count, 6, list,
      [cp, ds, db](const CAdminReplyReader& r, int64_t slot, CAdminDataWorkspace& record, int64_t* stride) {
        int64_t cursor = slot + 24;
        *stride = 32;
        // These three ids are not part of the record in the reply; they are the caller's values,
        // copied into each workspace.
        record.cpServerId = cp;
        record.dataServerId = ds;
        record.databaseId = db;
        return r.ReadInt64(slot, &record.id) && r.ReadInt64(slot + 8, &record.projectId) &&
               r.ReadInt64(slot + 16, &record.ownerUserId) && ReadRoomed(r, &cursor, &record.name, stride);
      });
}

bool CAdminManagementReplies::ReadProjectIds(const CAdminReplyReader& reply, CCoreList* list) {
  int32_t count = 0;
  if (!reply.ReadInt32(0, &count) || count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    int64_t id = 0;
    // Ids are packed 8 bytes apart after the count, so the third is read at 4 + 2 * 8 = 20. The
    // index is widened first so that the product cannot overflow 32 bits.
    if (!reply.ReadInt64(4 + int64_t{i} * 8, &id) || !list->AddValueTail(&id)) return false;
  }
  return true;
}

int32_t CAdminManagementReplies::ReadNewUser(const CAdminReplyReader& reply, int64_t* userId) {
  int64_t id = 0;
  int32_t result = 0;
  // Both values must be present before *userId is written, so a short reply leaves it alone; a
  // complete one sets it whatever the result code says.
  if (!reply.ReadInt64(0, &id) || !reply.ReadInt32(8, &result)) return kAdminAddUserDefault;
  *userId = id;
  return result;
}

int32_t CAdminManagementReplies::ReadNewGroup(const CAdminReplyReader& reply, int32_t* groupId) {
  int32_t id = 0;
  int32_t result = 0;
  if (!reply.ReadInt32(0, &id) || !reply.ReadInt32(4, &result)) return kAdminGroupResultDefault;
  *groupId = id;
  return result;
}

int32_t CAdminManagementReplies::ReadResult(const CAdminReplyReader& reply, int32_t fallback) {
  int32_t result = fallback;
  return reply.ReadInt32(0, &result) ? result : fallback;
}

bool CAdminManagementReplies::ReadGroupRights(const CAdminReplyReader& reply, CAdminDataGroup* group,
                                              CUserRightsManager* rights) {
  // Cleared before anything is read, so that a failure cannot leave the rights held before in
  // place.
  rights->Clear();
  uint8_t follow = 0;
  uint8_t flags[5] = {};
  if (!reply.ReadByte(0, &follow)) return false;
  // All five flags are collected before the group is touched, so a reply that ends among them
  // leaves it unchanged. Later failures return false with the flags already set.
  for (int32_t i = 0; i < 5; ++i) {
    if (!reply.ReadByte(1 + i, &flags[i])) return false;
  }
  group->requireUserWorkspaces = flags[0];
  group->requireExplicitLogIn = flags[1];
  group->requireCheckInComments = flags[2];
  group->requireChangeSetAssociation = flags[3];
  group->allowPasswordChange = flags[4];
  if (follow == 0) return true;
  int32_t length = 0;
  if (!reply.ReadInt32(6, &length) || length < 0 || !reply.Has(10, length)) return false;
  // An empty block is a valid answer: the rights stay cleared and Load is not called.
  if (length == 0) return true;
  if (!rights->Load(reply.GetBytes(10, length), length)) {
    rights->Clear();
    return false;
  }
  return true;
}

bool CAdminManagementReplies::ReadBackupSettings(const CAdminReplyReader& reply, CAdminDatabaseBackup* backup) {
  uint8_t success = 0;
  if (!reply.ReadByte(0, &success) || success == 0) return false;
  CAdminDatabaseBackup read;
  // Starting from a copy means that any member not read below keeps its value when the copy is
  // written back.
  read = *backup;
  bool whole = reply.ReadByte(2, &read.scheduled) && reply.ReadByte(3, &read.daily) &&
               reply.ReadByte(4, &read.timeStampInFileName) && reply.ReadByte(5, &read.hasLastResult) &&
               reply.ReadInt32(6, &read.lastReturnCode) && ReadFileTime(reply, 10, &read.lastBackupTime);
  for (size_t day = 0; whole && day < CAdminDatabaseBackup::kWeekdayCount; ++day) {
    // A day entry takes 10 bytes: the flag, a byte that is not read, and an 8-byte time. Day 0 is
    // at 18 and day 6 at 78, so seven entries end at 88, where the texts begin.
    const int64_t at = 18 + static_cast<int64_t>(day) * 10;
    whole = reply.ReadByte(at, &read.weekdays[day].enabled) && ReadFileTime(reply, at + 2, &read.weekdays[day].time);
  }
  int64_t cursor = 88;
  whole = whole && reply.ReadText(&cursor, &read.baseFileName) && reply.ReadText(&cursor, &read.outputFolder) &&
          reply.ReadText(&cursor, &read.lastLogText);
  if (!whole) return false;
  *backup = read;
  return true;
}

bool CAdminManagementReplies::ReadGlobalOptions(const CAdminReplyReader& reply, CGlobalOptions* options) {
  uint8_t flags[5] = {};
  for (int32_t i = 0; i < 5; ++i) {
    if (!reply.ReadByte(i, &flags[i])) return false;
  }
  int32_t dateOrder = 0;
  CCoreString text;
  int64_t cursor = 14;
  // The date order and the text are read before the first setter runs, so a short reply cannot
  // leave the options half changed.
  if (!reply.ReadInt32(6, &dateOrder) || !reply.ReadText(&cursor, &text)) return false;
  options->SetRequireUserWorkspaces(flags[0] != 0);
  options->SetRequireExplicitLogIn(flags[1] != 0);
  options->SetRequireCheckInComments(flags[2] != 0);
  options->SetRequireChangeSetAssociation(flags[3] != 0);
  options->SetAllowPasswordChange(flags[4] != 0);
  options->SetDateOrder(dateOrder);
  options->SetAdditionalText(text);
  return true;
}

int32_t CAdminManagementReplies::ReadNewestVersion(const CAdminReplyReader& reply, uint8_t* flag, CCoreString* text1,
                                                   CCoreString* text2) {
  int32_t result = 0;
  if (!reply.ReadInt32(0, &result)) return kAdminCheckForUpdateDefault;
  // A nonzero result ends the decoding: the flag and the texts are not read, and the caller's
  // outputs keep their values.
  if (result != 0) return result;
  uint8_t newer = 0;
  CCoreString first;
  CCoreString second;
  int64_t cursor = 6;
  if (!reply.ReadByte(4, &newer) || !reply.ReadText(&cursor, &first) || !reply.ReadText(&cursor, &second)) {
    return kAdminCheckForUpdateDefault;
  }
  *flag = newer;
  *text1 = first;
  *text2 = second;
  return 0;
}
