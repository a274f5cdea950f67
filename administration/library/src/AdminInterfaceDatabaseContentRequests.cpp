// CAdminInterface's requests about what a database holds: its projects,
// check-outs and merges, its backup schedule, backups and restores, its
// workspaces and its user assignments. All are relayed to the data server
// (296 goes to the central server, which passes it on).
#include <cstring>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDatabaseBackup.h"
#include "administration/library/AdminInterface.h"
#include "administration/library/AdminManagementReplies.h"
#include "administration/library/AdminRequestBuilder.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"

#include "AdminRequestRows.h"

namespace {

// cp, ds, the database id only in the header, and one int64 at P+8.
constexpr CAdminRequestField kProjectListFields[] = {{EAdminArgKind::kInt32, 0},
                                                     {EAdminArgKind::kInt32, 4},
                                                     {EAdminArgKind::kInt64, kAdminNotWritten},
                                                     {EAdminArgKind::kInt64, 8}};
// The arguments of a call are matched to the field table by position, so GetProjects and
// kProjectListFields have to keep the same order. The closing 2 is the zero-based place of the
// database id among them: cp is 0, ds is 1, db is 2. Entries whose requests carry no database id
// leave that value out.
constexpr CAdminRequestEntry kListDatabaseProjects{"ListDatabaseProjects",
                                                   ETransactionType::kListDatabaseProjects,
                                                   ETransactionType::kListDatabaseProjectsReply,
                                                   0,
                                                   82,
                                                   kProjectListFields,
                                                   2};
// Shares its field table with the project listing, so a change to the table changes both requests.
// The int64 at P+8 is the project here, where the listing puts the parent id.
constexpr CAdminRequestEntry kResetProjectRights{"ResetProjectRights",
                                                 ETransactionType::kResetProjectRights,
                                                 ETransactionType::kResetProjectRightsReply,
                                                 0,
                                                 82,
                                                 kProjectListFields,
                                                 2};

// The project list layout with one more byte at P+16 for includeWorkspaces. The database id keeps
// its row although it is not written to the payload, because dropping the row would shift the
// arguments after it and leave the header without its id.
constexpr CAdminRequestField kEnableProjectOnlyFields[] = {{EAdminArgKind::kInt32, 0},
                                                           {EAdminArgKind::kInt32, 4},
                                                           {EAdminArgKind::kInt64, kAdminNotWritten},
                                                           {EAdminArgKind::kInt64, 8},
                                                           {EAdminArgKind::kByte, 16}};
// The reply has a type of its own because it brings back project ids and not just a status.
// ReadIdList reads them, as it does for ResetProjectRights.
constexpr CAdminRequestEntry kEnableProjectOnly{"EnableProjectOnly",
                                                ETransactionType::kEnableProjectOnly,
                                                ETransactionType::kEnableProjectOnlyReply,
                                                0,
                                                84,
                                                kEnableProjectOnlyFields,
                                                2};

// P+8 to P+15 not used; the project at P+16.
constexpr CAdminRequestField kProjectCommandFields[] = {{EAdminArgKind::kInt32, 0},
                                                        {EAdminArgKind::kInt32, 4},
                                                        {EAdminArgKind::kInt64, kAdminNotWritten},
                                                        {EAdminArgKind::kInt64, 16}};
// The 90 is 8 above the 82 of the project list, in step with the project id ending at P+24 here
// and at P+16 there. The answer is a plain status reply, so the request goes through Status and
// needs no reader.
constexpr CAdminRequestEntry kUndoAllCheckOuts{"UndoAllCheckOuts",
                                               ETransactionType::kUndoAllCheckOuts,
                                               ETransactionType::kStatusReply,
                                               0,
                                               90,
                                               kProjectCommandFields,
                                               2};
// Carries the same fields as the undo of check-outs. The request type alone tells the two commands
// apart.
constexpr CAdminRequestEntry kCancelProjectMerge{"CancelProjectMerge",
                                                 ETransactionType::kCancelProjectMerge,
                                                 ETransactionType::kStatusReply,
                                                 0,
                                                 90,
                                                 kProjectCommandFields,
                                                 2};

// cp, ds and the database at P+8 and in the header.
constexpr CAdminRequestField kDatabaseFields[] = {
    {EAdminArgKind::kInt32, 0}, {EAdminArgKind::kInt32, 4}, {EAdminArgKind::kInt64, 8}};
// The settings come back in a reply type of their own, so this one goes through Exchange with a
// reader, while the backup start with the same fields needs only Status.
constexpr CAdminRequestEntry kGetBackupSettings{"GetBackupSettings",
                                                ETransactionType::kGetBackupSettings,
                                                ETransactionType::kGetBackupSettingsReply,
                                                0,
                                                82,
                                                kDatabaseFields,
                                                2};
// Sends nothing but the place and the database. What to back up to, and under which name, is not
// part of the request; those texts travel with SetBackupSettings.
constexpr CAdminRequestEntry kStartDatabaseBackup{"StartDatabaseBackup",
                                                  ETransactionType::kStartDatabaseBackup,
                                                  ETransactionType::kStatusReply,
                                                  0,
                                                  82,
                                                  kDatabaseFields,
                                                  2};
// The request only names the database; the assignments are all in the reply, which
// GetDatabaseUsers reads into its list.
constexpr CAdminRequestEntry kListDatabaseUserAssignments{"ListDatabaseUserAssignments",
                                                          ETransactionType::kListDatabaseUserAssignments,
                                                          ETransactionType::kListDatabaseUserAssignmentsReply,
                                                          0,
                                                          82,
                                                          kDatabaseFields,
                                                          2};

// cp, ds, db; P+16 to P+19 the four flags, P+20 the last return code, P+24
// the last backup time, the weekdays from P+32 at 10 bytes (enabled, one
// byte not used, the time of day), the three texts from P+102.
constexpr CAdminRequestField kSetBackupSettingsFields[] = {{EAdminArgKind::kInt32, 0},
                                                           {EAdminArgKind::kInt32, 4},
                                                           {EAdminArgKind::kInt64, 8},
                                                           {EAdminArgKind::kByte, 16},
                                                           {EAdminArgKind::kByte, 17},
                                                           {EAdminArgKind::kByte, 18},
                                                           {EAdminArgKind::kByte, 19},
                                                           {EAdminArgKind::kInt32, 20},
                                                           {EAdminArgKind::kInt64, 24},
                                                           {EAdminArgKind::kByte, 32},
                                                           {EAdminArgKind::kInt64, 34},
                                                           {EAdminArgKind::kByte, 42},
                                                           {EAdminArgKind::kInt64, 44},
                                                           {EAdminArgKind::kByte, 52},
                                                           {EAdminArgKind::kInt64, 54},
                                                           {EAdminArgKind::kByte, 62},
                                                           {EAdminArgKind::kInt64, 64},
                                                           {EAdminArgKind::kByte, 72},
                                                           {EAdminArgKind::kInt64, 74},
                                                           {EAdminArgKind::kByte, 82},
                                                           {EAdminArgKind::kInt64, 84},
                                                           {EAdminArgKind::kByte, 92},
                                                           {EAdminArgKind::kInt64, 94},
                                                           {EAdminArgKind::kText, 102},
                                                           {EAdminArgKind::kText, kAdminAtCursor},
                                                           {EAdminArgKind::kText, kAdminAtCursor}};
// Weekday i has its enabled byte at P+32+10i and its time at P+34+10i. Day 0 uses 32 and 34, day 6
// uses 92 and 94, and that last time ends at P+102, just where the first text starts. The other
// two texts have no fixed offset, since each begins where the one before it ended. A field added
// ahead of the texts therefore has to move the 102 as well.
constexpr CAdminRequestEntry kSetBackupSettings{"SetBackupSettings",
                                                ETransactionType::kSetBackupSettings,
                                                ETransactionType::kStatusReply,
                                                0,
                                                192,
                                                kSetBackupSettingsFields,
                                                2};

// Only the archive text has a fixed offset, right after cp and ds. The folder and the database
// name follow at the cursor because their positions depend on the length of the text before them,
// so the order of these three rows is also their order in the frame.
constexpr CAdminRequestField kRestoreFields[] = {{EAdminArgKind::kInt32, 0},
                                                 {EAdminArgKind::kInt32, 4},
                                                 {EAdminArgKind::kText, 8},
                                                 {EAdminArgKind::kText, kAdminAtCursor},
                                                 {EAdminArgKind::kText, kAdminAtCursor}};
// Has no closing index, as a restore names its database by text and has no id to put in the
// header. It is also the one entry here with a value other than 0 in fourth place, and the one
// sent through Result.
constexpr CAdminRequestEntry kRestoreDatabaseArchive{"RestoreDatabaseArchive",
                                                     ETransactionType::kRestoreDatabaseArchive,
                                                     ETransactionType::kRestoreDatabaseArchiveReply,
                                                     kAdminRestoreDefault,
                                                     98,
                                                     kRestoreFields};

// P+8 to P+15 not used.
constexpr CAdminRequestField kListWorkspacesFields[] = {
    {EAdminArgKind::kInt32, 0}, {EAdminArgKind::kInt32, 4}, {EAdminArgKind::kInt64, kAdminNotWritten}};
// Keeps the 82 of the entries that do write the database at P+8: the eight bytes are part of the
// layout even though they are left unwritten. The server gets the id from the header alone.
constexpr CAdminRequestEntry kListWorkspaces{"ListWorkspaces",
                                             ETransactionType::kListWorkspaces,
                                             ETransactionType::kListWorkspacesReply,
                                             0,
                                             82,
                                             kListWorkspacesFields,
                                             2};

// The workspace goes to P+16 and the user to P+24. The database id is not written, so P+8 to P+15
// stay unused and only the header names the database.
constexpr CAdminRequestField kMoveWorkspaceFields[] = {{EAdminArgKind::kInt32, 0},
                                                       {EAdminArgKind::kInt32, 4},
                                                       {EAdminArgKind::kInt64, kAdminNotWritten},
                                                       {EAdminArgKind::kInt64, 16},
                                                       {EAdminArgKind::kInt64, 24}};
// The first of the two requests that CAdminInterface::MoveWorkspace sends; the second is
// kReassignWorkspace.
constexpr CAdminRequestEntry kMoveWorkspace{
    "MoveWorkspace", ETransactionType::kMoveWorkspace, ETransactionType::kStatusReply, 0, 98, kMoveWorkspaceFields, 2};

// Differs from the move layout only at P+8, where the database id is written in addition to going
// into the header. The two tables cannot be merged without changing what one of the requests puts
// in those eight bytes.
constexpr CAdminRequestField kReassignWorkspaceFields[] = {{EAdminArgKind::kInt32, 0},
                                                           {EAdminArgKind::kInt32, 4},
                                                           {EAdminArgKind::kInt64, 8},
                                                           {EAdminArgKind::kInt64, 16},
                                                           {EAdminArgKind::kInt64, 24}};
// Used both as the second half of a move and on its own, when ApplyGroupPolicy reassigns a
// workspace to the user who already owns it.
constexpr CAdminRequestEntry kReassignWorkspace{"ReassignWorkspace",
                                                ETransactionType::kReassignWorkspace,
                                                ETransactionType::kStatusReply,
                                                0,
                                                98,
                                                kReassignWorkspaceFields,
                                                2};

// cp, ds, db, P+16 the pair count, P+20 the pairs.
constexpr CAdminRequestField kUpdateUserAssignmentsFields[] = {{EAdminArgKind::kInt32, 0},
                                                               {EAdminArgKind::kInt32, 4},
                                                               {EAdminArgKind::kInt64, 8},
                                                               {EAdminArgKind::kInt32, 16},
                                                               {EAdminArgKind::kBlock, 20}};
// The pairs start at P+20, directly after the int32 count at P+16, and take 16 bytes each. Two
// pairs fill P+20 to P+51. The count and the block length are passed separately, so the caller has
// to keep them in step.
constexpr CAdminRequestEntry kUpdateUserAssignments{"UpdateUserAssignments",
                                                    ETransactionType::kUpdateUserAssignments,
                                                    ETransactionType::kStatusReply,
                                                    0,
                                                    86,
                                                    kUpdateUserAssignmentsFields,
                                                    2};

// cp, ds, P+8 the entry count, P+12 the text; the entries, counted into
// the size here, are written at P+20 + room(text), where no cursor of the
// builder stands.
constexpr CAdminRequestField kSetDatabaseUsersFields[] = {{EAdminArgKind::kInt32, 0},
                                                          {EAdminArgKind::kInt32, 4},
                                                          {EAdminArgKind::kInt32, 8},
                                                          {EAdminArgKind::kText, 12},
                                                          {EAdminArgKind::kBlock, kAdminNotWritten}};
// The block argument must be passed even though the builder does not write it, because its length
// makes room in the frame for the entries that SetDatabaseUsers copies in afterwards. There is no
// closing index, as the request carries no database id.
constexpr CAdminRequestEntry kSetDatabaseUserAssignments{
    "SetDatabaseUserAssignments", ETransactionType::kSetDatabaseUserAssignments, ETransactionType::kStatusReply, 0, 86,
    kSetDatabaseUsersFields};
// The text starts at P+12 and takes 8 bytes plus its stored size, which gives the 20. With a
// stored size of 10 the entries begin at P+30. It has to change together with the text's offset in
// kSetDatabaseUsersFields.
constexpr int64_t kDatabaseUserEntriesOffset = 20;
// Eight bytes for the user id and eight for the fixed part of the name; the stored size of the
// name comes on top. A name with a stored size of 10 makes an entry of 26 bytes.
constexpr int64_t kDatabaseUserEntryFixed = 16;

// Keeps the low eight bits of a status for the methods that return uint8_t. Methods that return
// bool test the full int32_t against 0 instead.
uint8_t AsStatus(int32_t status) { return static_cast<uint8_t>(status); }

// Sends a request whose reply is a list of project ids and reads the ids into the list. The caller
// must have ruled out a null list and switched it to 64-bit values first, since neither is done
// here.
bool ReadIdList(CAdminInterface& admin, const CAdminRequestEntry& entry, CAdminRequestBuilder::Args args,
                CCoreList* list) {
  return CAdminRequestBuilder(admin).Exchange(entry, args, [list](const CAdminReplyReader& reply) {
    return CAdminManagementReplies::ReadProjectIds(reply, list);
  });
}

// Lists every entry of this file by address. The methods below use the entries directly and do not
// look them up here, so a new request works without a row but stays invisible to callers of
// AdminDatabaseContentRequestRows.
constexpr const CAdminRequestEntry* kRows[] = {
    &kListDatabaseProjects,
    &kResetProjectRights,
    &kEnableProjectOnly,
    &kUndoAllCheckOuts,
    &kCancelProjectMerge,
    &kGetBackupSettings,
    &kStartDatabaseBackup,
    &kListDatabaseUserAssignments,
    &kSetBackupSettings,
    &kRestoreDatabaseArchive,
    &kListWorkspaces,
    &kMoveWorkspace,
    &kReassignWorkspace,
    &kUpdateUserAssignments,
    &kSetDatabaseUserAssignments,
};

}  // namespace

// The span points at static data, so it stays valid for the whole run and the caller has nothing
// to free.
std::span<const CAdminRequestEntry* const> AdminDatabaseContentRequestRows() { return kRows; }

// Lists the projects under parentId. That id is the fourth argument and lands at P+8, while db
// reaches the server only through the header.
bool CAdminInterface::GetProjects(int32_t cp, int32_t ds, int64_t db, int64_t parentId, CCoreList* list) {
  // A null list is refused before a frame is built, so nothing is sent for a call that has nowhere
  // to put its result.
  if (list == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(
      kListDatabaseProjects,
      {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int64(parentId)},
      [list](const CAdminReplyReader& reply) { return CAdminManagementReplies::ReadProjects(reply, list); });
}

bool CAdminInterface::ResetProjectRights(int32_t cp, int32_t ds, int64_t db, int64_t projectId, CCoreList* list) {
  if (list == nullptr) return false;
  // Has to come before the exchange, because the reader fills the list with ids as 64-bit values.
  // UpdateUserAssignments shows the same rule from the other side by refusing lists of another
  // kind.
  list->UseInt64Values();
  return ReadIdList(*this, kResetProjectRights,
                    {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int64(projectId)},
                    list);
}

// Works like ResetProjectRights, with one more argument for the byte at P+16. The byte is passed
// on as given and not reduced to 0 or 1.
bool CAdminInterface::EnableProjectOnly(int32_t cp, int32_t ds, int64_t db, int64_t projectId,
                                        uint8_t includeWorkspaces, CCoreList* list) {
  if (list == nullptr) return false;
  list->UseInt64Values();
  return ReadIdList(*this, kEnableProjectOnly,
                    {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int64(projectId),
                     CAdminArg::Byte(includeWorkspaces)},
                    list);
}

// The 0 or other status comes straight from the reply. No ids are returned, so the caller does not
// learn which check-outs were undone.
uint8_t CAdminInterface::UndoAllCheckouts(int32_t cp, int32_t ds, int64_t db, int64_t projectId) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kUndoAllCheckOuts,
      {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int64(projectId)}));
}

uint8_t CAdminInterface::CancelMerge(int32_t cp, int32_t ds, int64_t db, int64_t projectId) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kCancelProjectMerge,
      {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int64(projectId)}));
}

bool CAdminInterface::GetBackupSettings(int32_t cp, int32_t ds, int64_t db, CAdminDatabaseBackup* backup) {
  if (backup == nullptr) return false;
  // Set before the exchange, so the record names its database even when the call returns false.
  // The reader gets only the reply and the record, and is not handed db.
  backup->databaseId = db;
  return CAdminRequestBuilder(*this).Exchange(
      kGetBackupSettings, {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db)},
      [backup](const CAdminReplyReader& reply) { return CAdminManagementReplies::ReadBackupSettings(reply, backup); });
}

// Sends the whole record, so a caller who wants to change one setting has to fill in the rest
// first, for instance with GetBackupSettings. The target is the db argument; backup.databaseId is
// not consulted. The 26 arguments match the 26 rows of kSetBackupSettingsFields one for one, and
// swapping two of the same kind would compile and store the wrong settings.
uint8_t CAdminInterface::SetBackupSettings(int32_t cp, int32_t ds, int64_t db, const CAdminDatabaseBackup& backup) {
  const auto& w = backup.weekdays;
  // Times travel as signed 64-bit values, so the last backup time and the seven weekday times all
  // pass through this conversion.
  const auto time = [](QVFileTime value) { return CAdminArg::Int64(static_cast<int64_t>(value)); };
  return AsStatus(CAdminRequestBuilder(*this).Status(kSetBackupSettings, {CAdminArg::Int32(cp),
                                                                          CAdminArg::Int32(ds),
                                                                          CAdminArg::Int64(db),
                                                                          CAdminArg::Byte(backup.scheduled),
                                                                          CAdminArg::Byte(backup.daily),
                                                                          CAdminArg::Byte(backup.timeStampInFileName),
                                                                          CAdminArg::Byte(backup.hasLastResult),
                                                                          CAdminArg::Int32(backup.lastReturnCode),
                                                                          time(backup.lastBackupTime),
                                                                          CAdminArg::Byte(w[0].enabled),
                                                                          time(w[0].time),
                                                                          CAdminArg::Byte(w[1].enabled),
                                                                          time(w[1].time),
                                                                          CAdminArg::Byte(w[2].enabled),
                                                                          time(w[2].time),
                                                                          CAdminArg::Byte(w[3].enabled),
                                                                          time(w[3].time),
                                                                          CAdminArg::Byte(w[4].enabled),
                                                                          time(w[4].time),
                                                                          CAdminArg::Byte(w[5].enabled),
                                                                          time(w[5].time),
                                                                          CAdminArg::Byte(w[6].enabled),
                                                                          time(w[6].time),
                                                                          CAdminArg::Text(backup.baseFileName),
                                                                          CAdminArg::Text(backup.outputFolder),
                                                                          CAdminArg::Text(backup.lastLogText)}));
}

// The status answers the request only. Nothing here waits for the backup or asks how it ended.
uint8_t CAdminInterface::StartBackup(int32_t cp, int32_t ds, int64_t db) {
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kStartDatabaseBackup, {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db)}));
}

// Returns the 32-bit result as it is, without AsStatus, so values above 255 keep their meaning for
// the caller.
int32_t CAdminInterface::RestoreArchive(int32_t cp, int32_t ds, const CCoreString& archive, const CCoreString& folder,
                                        const CCoreString& databaseName) {
  return CAdminRequestBuilder(*this).Result(kRestoreDatabaseArchive,
                                            {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Text(archive),
                                             CAdminArg::Text(folder), CAdminArg::Text(databaseName)});
}

bool CAdminInterface::GetWorkspaces(int32_t cp, int32_t ds, int64_t db, CCoreList* list) {
  if (list == nullptr) return false;
  // cp, ds and db are captured along with the list because ReadWorkspaces takes them next to the
  // reply.
  return CAdminRequestBuilder(*this).Exchange(kListWorkspaces,
                                              {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db)},
                                              [cp, ds, db, list](const CAdminReplyReader& reply) {
                                                return CAdminManagementReplies::ReadWorkspaces(reply, cp, ds, db, list);
                                              });
}

bool CAdminInterface::MoveWorkspace(int32_t cp, int32_t ds, int64_t db, int64_t workspaceId, int64_t userId,
                                    uint8_t* reassignStatus) {
  // Cleared first, so a failed move leaves 0 there. The outcomes are false with 0 when the move
  // fails, true with 0 when only the reassignment fails, and true with 1 when both succeed.
  if (reassignStatus != nullptr) *reassignStatus = 0;
  const int32_t moved = CAdminRequestBuilder(*this).Status(
      kMoveWorkspace, {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int64(workspaceId),
                       CAdminArg::Int64(userId)});
  // The reassignment is sent only after a successful move, as otherwise the user would be given
  // rights to a workspace that had not been moved.
  if (moved == 0) return false;
  // The move stands even when the rights could not follow it; the caller
  // learns that from *reassignStatus.
  const bool reassigned = ReassignWorkspace(cp, ds, db, workspaceId, userId);
  if (reassignStatus != nullptr) *reassignStatus = reassigned ? 1 : 0;
  return true;
}

// Sends the reassignment alone and turns any status other than 0 into true. It does not check who
// owns the workspace now.
bool CAdminInterface::ReassignWorkspace(int32_t cp, int32_t ds, int64_t db, int64_t workspaceId, int64_t userId) {
  return CAdminRequestBuilder(*this).Status(kReassignWorkspace,
                                            {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db),
                                             CAdminArg::Int64(workspaceId), CAdminArg::Int64(userId)}) != 0;
}

bool CAdminInterface::GetDatabaseUsers(int32_t cp, int32_t ds, int64_t db, CCoreList* list) {
  if (list == nullptr) return false;
  return CAdminRequestBuilder(*this).Exchange(
      kListDatabaseUserAssignments, {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db)},
      [list](const CAdminReplyReader& reply) { return CAdminManagementReplies::ReadDatabaseUsers(reply, list); });
}

// Pairs the two lists by index: entry i of one belongs to entry i of the other. Empty lists, lists
// of different length and lists without 64-bit values give 0 and send nothing.
uint8_t CAdminInterface::UpdateUserAssignments(int32_t cp, int32_t ds, int64_t db, CCoreList& databaseUserIds,
                                               CCoreList& systemUserIds) {
  const int32_t count = databaseUserIds.GetCount();
  // Lists of anything but 64-bit values hold no ids to send.
  if (count <= 0 || count != systemUserIds.GetCount() || !databaseUserIds.HasInt64Values() ||
      !systemUserIds.HasInt64Values()) {
    return 0;
  }
  // Zero-filled, so a pair skipped in the loop stays as sixteen zero bytes and the later pairs
  // keep the place their index gives them.
  std::vector<uint8_t> pairs(static_cast<size_t>(count) * 16, 0);
  for (int32_t i = 0; i < count; ++i) {
    const auto* databaseUser = static_cast<const int64_t*>(databaseUserIds.GetAt(i));
    const auto* systemUser = static_cast<const int64_t*>(systemUserIds.GetAt(i));
    if (databaseUser == nullptr || systemUser == nullptr) continue;
    // Pair i starts at i * 16 with the database user, and the system user follows 8 bytes later.
    // Pair 2 has them at 32 and 40.
    SetFrameInt64(pairs.data(), i * 16, *databaseUser);
    SetFrameInt64(pairs.data(), i * 16 + 8, *systemUser);
  }
  return AsStatus(CAdminRequestBuilder(*this).Status(
      kUpdateUserAssignments,
      {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int64(db), CAdminArg::Int32(count),
       CAdminArg::Block(pairs.data(), static_cast<int64_t>(pairs.size()))}));
}

// Packs the users into one buffer, lets the builder make the frame around it and then copies the
// buffer in by hand, because the entries start at a place that depends on the text. Returns 0
// without sending when the list is empty, a name cannot be written or no frame can be built.
uint8_t CAdminInterface::SetDatabaseUsers(int32_t cp, int32_t ds, CCoreList& users, const CCoreString& text) {
  const int32_t count = users.GetCount();
  if (count <= 0) return 0;
  std::vector<uint8_t> entries;
  for (void* p = users.IterFirst(); p != nullptr; p = users.IterNext()) {
    const auto* user = static_cast<const CAdminDataUser*>(p);
    // Kept as an offset and not as a pointer, since the resize may move the buffer. The addresses
    // below are taken from entries.data() only after it.
    const size_t at = entries.size();
    entries.resize(at + static_cast<size_t>(kDatabaseUserEntryFixed + CVLStringManager::GetStoredSize(user->fullName)),
                   0);
    SetFrameInt64(entries.data(), static_cast<int32_t>(at), user->userId);
    CVLStringManager strings;
    // The name is written right behind the 8-byte user id, into the room the resize has just made
    // for it.
    if (!strings.SetBuffer(entries.data() + at + 8) || !strings.WriteString(user->fullName)) {
      // The walk has to be ended on this way out too, not only after the loop.
      users.IterEnd();
      return 0;
    }
  }
  users.IterEnd();
  CAdminRequestBuilder builder(*this);
  uint8_t* frame =
      builder.Build(kSetDatabaseUserAssignments,
                    {CAdminArg::Int32(cp), CAdminArg::Int32(ds), CAdminArg::Int32(count), CAdminArg::Text(text),
                     CAdminArg::Block(entries.data(), static_cast<int64_t>(entries.size()))});
  if (frame == nullptr) return 0;
  // The offset must use the stored size of the same text that was given to Build. Any difference
  // would put the entries over the text or past the room reserved for them.
  std::memcpy(frame + kCommFrameHeaderSize + kDatabaseUserEntriesOffset + CVLStringManager::GetStoredSize(text),
              entries.data(), entries.size());
  return SendForStatus(frame);
}
