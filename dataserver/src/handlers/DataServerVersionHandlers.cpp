// The version, check-out and check-in transactions of a database. Payload
// offsets; ids int64, texts CVLStringManager records, T(x) a text's
// reserved size.
//
//   160 check-in: +0 project, +8 file, +16 int32 content kind, +20 +28 +36
//       the file's three times, +44 CRC-32, +48 original size, +52 stored size
//       S, +56 comment, +66 + T(comment) the S stored bytes, which end the
//       payload. 161 (32): +0 result (0 added, 1 no rights, 2 refused or a
//       request that does not hold S bytes there, 3 checked out by another
//       user); +4 time, +12 entry index, +16 version number, +20 version data
//       file, +24 version id, all 0 unless the result is 0.
//   162 +0 project, +8 file, +16 version, +24 comment. 163 (4): 0, 1 no
//       rights, 2 failed.
//   176 +0 int32 version data file, +4 int32 entry, +8 int32 size asked for.
//       177 (8 + n): +0 byte success, +2 int32 n, +6 the n bytes; n is the
//       smaller of the size asked for and the entry's length.
//   180 +0 project, +8 file. 181 (4 + entries): +0 count; entries of the
//       92-byte version record, the adding user's name and the comment,
//       stepped by 108 + T(name) + T(comment).
//   182 +0 project, +8 file. 183 (12): +0 time, +8 result (0 checked out, 1
//       no rights, 2 held by another user, 3 held by the caller, 4 no file
//       record, 7 refused).
//   184 +0 project, +8 file. 7: released.
//   200 +0 project, +8 file-name patterns. 201 (6 + 28n, 34 without a list):
//       +0 byte entries follow, +2 count; entries +0 file, +8 change time, +16
//       check-out time, +24 result (0, 2, 3, 4, 5 no match, 6 deleted, 7).
//   202 +0 project. 203 (6 + 20n, 26 without a list): +0 byte, +2 count;
//       entries +0 file, +8 change time, +16 result (0 released, 2 not held
//       by the caller, 3 no file record, 4 refused).
//   309 +0 project, +8 int32 n, +12 n project ids left out. 8: the count.
#include <cstdint>
#include <set>
#include <vector>

#include "handlers/DataServerEntityHandlerSupport.h"
#include "dataserver/DataServerDatabaseInterface.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/CoreList.h"
#include "foundation/EntityId.h"
#include "foundation/PathHelpers.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBFileRecord.h"
#include "storage/CoreDBFileVersionRecord.h"
#include "transport/TransactionTypes.h"

namespace {

using Slot = EDataServerDatabaseHandler;

// The comment starts at 56, right after the fixed fields, so the stored bytes begin 10 bytes
// behind the comment's reserved size.
constexpr int64_t kCheckInContentsBase = 66;
// The 92 bytes of the version record and 16 more; the two text sizes are added for each entry.
constexpr int64_t kVersionEntryFixedSize = 108;
constexpr int64_t kContentReplyHead = 6;
// The bytes begin at 6 but the payload is 8 + n long, so two bytes remain behind them.
constexpr int64_t kContentReplySpare = 8;
constexpr int64_t kProjectListHead = 6;
constexpr int64_t kCheckOutEntrySize = 28;
// The 6 leading bytes and one entry of 28, although no entry is written into it.
constexpr int64_t kCheckOutUnreadable = 34;
constexpr int64_t kUndoEntrySize = 20;
// The same form for entries of 20: 6 + 20 = 26.
constexpr int64_t kUndoUnreadable = 26;

// Results of 161.
constexpr int32_t kCheckInAdded = 0;
constexpr int32_t kCheckInNoRights = 1;
constexpr int32_t kCheckInRefused = 2;
constexpr int32_t kCheckInHeldByAnother = 3;

// Results of 183 and of the entries of 201.
constexpr int32_t kCheckOutDone = 0;
constexpr int32_t kCheckOutNoRights = 1;
constexpr int32_t kCheckOutHeldByAnother = 2;
constexpr int32_t kCheckOutHeldByCaller = 3;
constexpr int32_t kCheckOutNoRecord = 4;
constexpr int32_t kCheckOutNoMatch = 5;
constexpr int32_t kCheckOutDeleted = 6;
// Also the value each file starts with in CheckOutProject, so it stands when the data manager
// declines the check-out.
constexpr int32_t kCheckOutRefused = 7;

// Results of the entries of 203.
constexpr int32_t kUndoDone = 0;
constexpr int32_t kUndoNotHeld = 2;
constexpr int32_t kUndoNoRecord = 3;
constexpr int32_t kUndoRefused = 4;

}  // namespace

// The reply starts out as refused, so an early exit needs to write a result only when it has a
// more exact one. The order is rights, size of the contents, holder of the file, failure copy, and
// the new version last, since nothing may change before the other steps have passed.
bool CDataServerDatabaseInterface::CheckInFile(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kCheckInFile,
                       {.payloadLength = 32, .resultOffset = 0, .initialResult = kCheckInRefused}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  CAddFileVersionParameters parameters;
  int32_t crc = 0;
  int64_t times[3] = {0, 0, 0};
  if (!reader.ReadInt64(&parameters.projectId) || !reader.ReadInt64(&parameters.fileId) ||
      !reader.ReadInt32(&parameters.contentKind) || !reader.ReadInt64(&times[0]) || !reader.ReadInt64(&times[1]) ||
      !reader.ReadInt64(&times[2]) || !reader.ReadInt32(&crc) || !reader.ReadInt32(&parameters.originalSize) ||
      !reader.ReadInt32(&parameters.storedSize) || !reader.ReadString(&parameters.comment)) {
    return SendReplyTransaction(context, reply);
  }
  // The checksum is read as a signed int32, and the cast keeps its bits, so values from 2147483648
  // up come through whole.
  parameters.contentCrc = static_cast<uint32_t>(crc);
  parameters.creationTime = static_cast<QVFileTime>(times[0]);
  parameters.lastAccessTime = static_cast<QVFileTime>(times[1]);
  parameters.lastWriteTime = static_cast<QVFileTime>(times[2]);
  // Checked before the contents, so a caller without rights gets 1 whether or not the sizes agree.
  if (!CanWriteDatabaseAndProject(userId, parameters.projectId)) {
    return WriteInt32At(reply, 0, kCheckInNoRights) && SendReplyTransaction(context, reply);
  }
  // The stored bytes are all that follows the comment's reserved room: a
  // size that says otherwise belongs to a request that was cut or mangled.
  const int64_t contentsAt = kCheckInContentsBase + CDataServerReplyFrame::GetTextSize(parameters.comment);
  const uint8_t* contents = nullptr;
  // With a comment size of 20 the contents start at 66 + 20 = 86, so a payload of 186 bytes must
  // name a stored size of 100. The Seek is needed because ReadString stopped at the end of the
  // comment's record and not of its reserved room. The pointer refers to the request frame, so the
  // bytes are not copied here.
  if (parameters.storedSize < 0 || reader.GetSize() - contentsAt != parameters.storedSize ||
      !reader.Seek(contentsAt) || !reader.ReadBytes(parameters.storedSize, &contents)) {
    return SendReplyTransaction(context, reply);
  }
  // The storage engine would end any check-out it finds; only the holder's
  // check-in (or that of a file nobody holds) may.
  CCoreDBFileRecord file;
  // A file that nobody holds or that the caller holds passes. If the record cannot be read the
  // check does not apply, and AddFileVersion gives the answer.
  if (m_dataManager.GetFile(parameters.fileId, &file) && file.checkedOutFlag != 0 &&
      file.checkedOutByUserId != userId) {
    return WriteInt32At(reply, 0, kCheckInHeldByAnother) && SendReplyTransaction(context, reply);
  }
  // The copy is taken while the result still says refused, so a version that does not reach the
  // disk is reported as 2. If there is no memory for the copy, the request ends here with nothing
  // changed.
  if (!reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  parameters.contents = contents;
  parameters.userId = userId;
  if (!m_dataManager.AddFileVersion(&parameters)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  // The plain writes continue behind the result: time at 4, entry at 12, version number at 16,
  // data file at 20 and version id at 24, which fills the 32 bytes. They depend on WriteInt32At
  // leaving the position at 4.
  return WriteInt32At(reply, 0, kCheckInAdded) && reply.WriteInt64(parameters.versionTime) &&
         reply.WriteInt32(parameters.contentEntry) && reply.WriteInt32(parameters.versionNumber) &&
         reply.WriteInt32(parameters.versionDataFileNumber) && reply.WriteInt64(parameters.versionId) &&
         SendChangeReply(context, reply);
}

// Starts with result 2, which covers a short request and a failed update, and writes 1 for missing
// rights or ids that do not belong together.
bool CDataServerDatabaseInterface::EditFileVersionComment(CCommTransactionContext* context) {
  CDataServerReplyFrame reply;
  if (!StartFixedReply(*this, context, Slot::kEditFileVersionComment,
                       {.payloadLength = 4, .resultOffset = 0, .initialResult = 2}, &reply)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  int64_t versionId = kNoneId;
  CCoreString comment;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&fileId) || !reader.ReadInt64(&versionId) ||
      !reader.ReadString(&comment)) {
    return SendReplyTransaction(context, reply);
  }
  // The three ids come from the caller, so each is tied to the one before it: version to file,
  // file to project. Without these tests, write access to one project would be enough to edit a
  // comment in another.
  if (!CanWriteDatabaseAndProject(userId, projectId) || !IsFileOfProject(fileId, projectId) ||
      !IsVersionOfFile(versionId, fileId)) {
    return WriteInt32At(reply, 0, 1) && SendReplyTransaction(context, reply);
  }
  // The failure copy comes first and carries the 2. If it cannot be made, the comment is not
  // touched.
  if (!reply.KeepFailureReply() || !m_dataManager.SetFileVersionComment(versionId, comment)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  return WriteInt32At(reply, 0, 0) && SendChangeReply(context, reply);
}

// The request names a data file and an entry, not a project, so the right is worked out from the
// file number. Unreadable and refused requests get an 8-byte reply with success 0 and length 0.
bool CDataServerDatabaseInterface::GetVersionContent(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kGetVersionContent)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int32_t fileNumber = -1;
  int32_t entry = -1;
  int32_t asked = -1;
  const bool readable = reader.ReadInt32(&fileNumber) && reader.ReadInt32(&entry) && reader.ReadInt32(&asked) &&
                        asked >= 0 && CanReadVersionDataFile(userId, fileNumber);
  // Never more than the entry holds, whatever size is asked for.
  int32_t length = 0;
  // Asking for 1000 bytes of an entry of 600 gives a length of 600 and a payload of 608. A
  // negative stored length counts as 0, and a request for 0 bytes does not look the entry up at
  // all.
  if (readable && asked > 0) {
    const int32_t stored = m_dataManager.GetFileManager().GetVersionController().GetContentsLength(fileNumber, entry);
    length = stored < 0 ? 0 : (asked < stored ? asked : stored);
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetVersionContentReply, kContentReplySpare + length)) {
    return false;
  }
  // A permitted request for 0 bytes succeeds without reading. If bytes were asked for and the
  // length came out as 0, success stays 0.
  bool success = readable && asked == 0;
  int32_t copied = 0;
  if (length > 0) {
    copied = length;
    // The contents are read straight into the payload at offset 6, which spares a second buffer.
    // This does not move the write position, so the 6 leading bytes can be written afterwards. A
    // failed read reports 0 bytes, while the payload keeps the length it was allocated with.
    success = m_dataManager.ReadVersionContents(fileNumber, entry, reply.GetPayload() + kContentReplyHead, &copied);
    if (!success) {
      copied = 0;
    }
  }
  return reply.WriteByte(success ? 1 : 0) && reply.WriteByte(0) && reply.WriteInt32(copied) &&
         SendReplyTransaction(context, reply);
}

// Collects records, names and comments first, because the frame's length depends on the texts, and
// writes them in a second loop. The version ids are listed only when the file belongs to the
// project for which the read right was checked.
bool CDataServerDatabaseInterface::ListFileVersions(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kListFileVersions)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  std::vector<int64_t> ids;
  if (reader.ReadInt64(&projectId) && reader.ReadInt64(&fileId) && CanReadDatabaseAndProject(userId, projectId) &&
      IsFileOfProject(fileId, projectId)) {
    CCoreList list;
    if (m_dataManager.ListFileVersionIds(fileId, list)) {
      ids = GetInt64Values(list);
    }
  }
  struct Entry {
    CCoreDBFileVersionRecord record;
    CCoreString userName;
    CCoreString comment;
  };
  std::vector<Entry> entries;
  int64_t length = 4;
  {
    CDataServerUserManager& users = GetServer()->GetUserManager();
    for (const int64_t id : ids) {
      Entry entry;
      if (!m_dataManager.GetFileVersionAndComment(id, &entry.record, &entry.comment)) {
        continue;
      }
      {
        // The user pointer is used only under the lock, and the name is taken into the entry
        // before the lock ends. It is held per version, not across the database reads. A user who
        // is no longer found leaves the name empty.
        CCoreLockGuard guard(users.GetLock());
        const CDataServerUser* user = users.FindUser(entry.record.userId);
        if (user != nullptr) {
          entry.userName = user->GetUserName();
        }
      }
      // Has to match the step of the writing loop below; a difference would move the later entries
      // or run past the payload.
      length += kVersionEntryFixedSize + CDataServerReplyFrame::GetTextSize(entry.userName) +
                CDataServerReplyFrame::GetTextSize(entry.comment);
      entries.push_back(entry);
    }
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kListFileVersionsReply, length) ||
      !reply.WriteInt32(static_cast<int32_t>(ids.size()))) {
    return false;
  }
  int64_t position = 4;
  for (const Entry& entry : entries) {
    const CCoreDBFileVersionRecord::Image image = entry.record.Encode();
    // Seeking at the start of each entry passes over what the previous texts left unused: with
    // text sizes of 12 and 20, the first entry starts at 4 and the second at 4 + 108 + 32 = 144.
    if (!reply.Seek(position) || !reply.WriteBytes(image.data(), static_cast<int64_t>(image.size())) ||
        !reply.WriteText(entry.userName) || !reply.WriteText(entry.comment)) {
      return false;
    }
    position += kVersionEntryFixedSize + CDataServerReplyFrame::GetTextSize(entry.userName) +
                CDataServerReplyFrame::GetTextSize(entry.comment);
  }
  return SendReplyTransaction(context, reply);
}

// Fills the reply with the current time and "no rights" first, and then corrects it as the checks
// get further, so each early return sends the answer that holds at that point.
bool CDataServerDatabaseInterface::CheckOutFile(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kCheckOutFile)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kCheckOutFileReply, 12) || !reply.WriteInt64(GetHandlerTime()) ||
      !reply.WriteInt32(kCheckOutNoRights)) {
    return false;
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  if (!reader.ReadInt64(&projectId) || !reader.ReadInt64(&fileId) ||
      !CanWriteDatabaseAndProject(userId, projectId) || !IsFileOfProject(fileId, projectId)) {
    return SendReplyTransaction(context, reply);
  }
  CCoreDBFileRecord file;
  if (!m_dataManager.GetFile(fileId, &file)) {
    return WriteInt32At(reply, 8, kCheckOutNoRecord) && SendReplyTransaction(context, reply);
  }
  // From here on the reply carries the record's own check-out time, so the answers for a held file
  // show that time and not the time of the request.
  if (!WriteInt64At(reply, 0, file.checkOutTime)) {
    return false;
  }
  // A file the caller already holds is not checked out again; it gets its own result, 3, and keeps
  // its time.
  if (file.checkedOutFlag != 0) {
    const int32_t held = file.checkedOutByUserId == userId ? kCheckOutHeldByCaller : kCheckOutHeldByAnother;
    return WriteInt32At(reply, 8, held) && SendReplyTransaction(context, reply);
  }
  // The result must change from "no rights" to "refused" before the copy is made, or a failed save
  // would be reported as missing rights.
  if (!WriteInt32At(reply, 8, kCheckOutRefused) || !reply.KeepFailureReply()) {
    return SendReplyTransaction(context, reply);
  }
  // Passed by pointer, and the value it has after the call is the one sent, so the reply follows
  // what the data manager left there.
  QVFileTime time = GetHandlerTime();
  if (!m_dataManager.CheckOutFile(projectId, fileId, userId, &time)) {
    return SendReplyTransaction(context, reply);
  }
  NoteEntityCountChange(0, 0);
  // The result goes to offset 8, directly behind the time, which needs WriteInt64At to leave the
  // position there.
  return WriteInt64At(reply, 0, time) && reply.WriteInt32(kCheckOutDone) && SendChangeReply(context, reply);
}

bool CDataServerDatabaseInterface::UndoCheckOutFile(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kUndoCheckOutFile)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  int64_t fileId = kNoneId;
  CCoreDBFileRecord file;
  // The chain ends with the call that changes data, so it is reached only when the file belongs to
  // the project, is checked out and is held by the caller. Each failure before it gives the same
  // status 0.
  const bool released = reader.ReadInt64(&projectId) && reader.ReadInt64(&fileId) &&
                        CanWriteDatabaseAndProject(userId, projectId) && IsFileOfProject(fileId, projectId) &&
                        m_dataManager.GetFile(fileId, &file) && file.checkedOutFlag != 0 &&
                        file.checkedOutByUserId == userId && m_dataManager.UndoCheckOutFile(projectId, fileId);
  NoteEntityCountChange(0, 0);
  return released ? SendChangeStatus(context) : CDataServerReplyFrame::SendStatus(context, false);
}

// Handles each file on its own: one that is held, deleted or unreadable gets its result and the
// loop goes on. A change is sent as soon as one file was checked out, so a partial success counts
// as a change.
bool CDataServerDatabaseInterface::CheckOutProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kCheckOutProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  CCoreString patterns;
  CCoreList list;
  const bool listed = reader.ReadInt64(&projectId) && reader.ReadString(&patterns) &&
                      CanWriteDatabaseAndProject(userId, projectId) && m_dataManager.ListFileIds(projectId, list);
  const std::vector<int64_t> ids = listed ? GetInt64Values(list) : std::vector<int64_t>();
  // Three files give 6 + 3 * 28 = 90 bytes and an empty project gives 6. A request that could not
  // be listed gets 34 bytes with byte 0 and count 0, so the length tells these two apart.
  const int64_t length =
      listed ? kProjectListHead + kCheckOutEntrySize * static_cast<int64_t>(ids.size()) : kCheckOutUnreadable;
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kCheckOutProjectReply, length) ||
      !reply.WriteByte(ids.empty() ? 0 : 1) || !reply.WriteByte(0) ||
      !reply.WriteInt32(static_cast<int32_t>(ids.size()))) {
    return false;
  }
  bool changed = false;
  int64_t position = kProjectListHead;
  for (const int64_t fileId : ids) {
    // Stands when none of the branches below sets another result, which happens when CheckOutFile
    // returns false.
    int32_t result = kCheckOutRefused;
    QVFileTime changeTime = 0;
    QVFileTime checkOutTime = 0;
    CCoreDBFileRecord file;
    CCoreString name;
    if (!m_dataManager.GetFile(fileId, &file)) {
      result = kCheckOutNoRecord;
    } else {
      // The record's times are taken before the tests, so files that are skipped report them too.
      // Without a record both stay 0.
      changeTime = file.modificationTime;
      checkOutTime = file.checkOutTime;
      // The order decides the result when several apply: a deleted file reports 6 even if it is
      // checked out, and a held file reports 2 or 3 even if its name fits none of the patterns.
      if (file.deletedFlag != 0) {
        result = kCheckOutDeleted;
      } else if (file.checkedOutFlag != 0) {
        result = file.checkedOutByUserId == userId ? kCheckOutHeldByCaller : kCheckOutHeldByAnother;
      } else if (!m_dataManager.GetText(file.nameTextId, &name) || !MatchesPatternList(name, patterns)) {
        // A name text that cannot be fetched counts as no match, so such a file is left alone.
        result = kCheckOutNoMatch;
      } else if (m_dataManager.CheckOutFile(projectId, fileId, userId, &checkOutTime)) {
        result = kCheckOutDone;
        changed = true;
      }
    }
    // Three int64 and an int32 fill the 28 bytes of an entry, so nothing is left between entries.
    // The check-out time is the new one if the check-out above set it.
    if (!WriteInt64At(reply, position, fileId) || !reply.WriteInt64(changeTime) || !reply.WriteInt64(checkOutTime) ||
        !reply.WriteInt32(result)) {
      return false;
    }
    position += kCheckOutEntrySize;
  }
  NoteEntityCountChange(0, 0);
  return changed ? SendChangeReply(context, reply) : SendReplyTransaction(context, reply);
}

// Releases just the caller's own check-outs, file by file. Two conditions are kept apart: without
// rights the reply ends after the count of 0, while a failed listing goes on with an empty set of
// ids.
bool CDataServerDatabaseInterface::UndoCheckOutProject(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kUndoCheckOutProject)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  CCoreList list;
  // The count and the reply's length tell how many files the project has,
  // so a caller without rights gets neither.
  const bool allowed = reader.ReadInt64(&projectId) && CanWriteDatabaseAndProject(userId, projectId);
  const bool listed = allowed && m_dataManager.ListFileIds(projectId, list);
  const std::vector<int64_t> ids = listed ? GetInt64Values(list) : std::vector<int64_t>();
  // Two files give 6 + 2 * 20 = 46 bytes. Missing rights and a failed listing both give 26, so the
  // length does not say which it was.
  const int64_t length =
      listed ? kProjectListHead + kUndoEntrySize * static_cast<int64_t>(ids.size()) : kUndoUnreadable;
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kUndoCheckOutProjectReply, length) ||
      !WriteInt32At(reply, 2, static_cast<int32_t>(ids.size()))) {
    return false;
  }
  if (!allowed) {
    return SendReplyTransaction(context, reply);
  }
  // Written after the count because WriteByteAt and WriteInt32At name their own offsets, so the
  // order of the two does not matter.
  if (!WriteByteAt(reply, 0, ids.empty() ? 0 : 1)) {
    return false;
  }
  bool changed = false;
  int64_t position = kProjectListHead;
  for (const int64_t fileId : ids) {
    int32_t result = kUndoRefused;
    QVFileTime changeTime = 0;
    CCoreDBFileRecord file;
    if (!m_dataManager.GetFile(fileId, &file)) {
      result = kUndoNoRecord;
    } else {
      changeTime = file.modificationTime;
      // A file that is not checked out and one held by another user give the same result, 2. The
      // test keeps the data manager from being asked to release somebody else's check-out.
      if (file.checkedOutFlag == 0 || file.checkedOutByUserId != userId) {
        result = kUndoNotHeld;
      } else if (m_dataManager.UndoCheckOutFile(projectId, fileId)) {
        result = kUndoDone;
        changed = true;
      }
    }
    // Two int64 and an int32 make up the 20 bytes; the change time is 0 when there was no record.
    if (!WriteInt64At(reply, position, fileId) || !reply.WriteInt64(changeTime) || !reply.WriteInt32(result)) {
      return false;
    }
    position += kUndoEntrySize;
  }
  NoteEntityCountChange(0, 0);
  return changed ? SendChangeReply(context, reply) : SendReplyTransaction(context, reply);
}

// An unreadable request or a missing read right gives 0, the same answer as a tree without files
// to count.
bool CDataServerDatabaseInterface::CountProjectTreeFiles(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, Slot::kCountProjectTreeFiles)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  const int64_t userId = GetRequestUserId(context);
  CDataServerRequestReader reader = ReadRequestPayload(context);
  int64_t projectId = kNoneId;
  std::vector<int64_t> leftOut;
  int64_t count = 0;
  if (reader.ReadInt64(&projectId) && reader.ReadInt64Array(&leftOut) &&
      CanReadDatabaseAndProject(userId, projectId)) {
    // The set drops ids that were sent twice. ReadInt64Array has already refused a count that the
    // payload cannot hold, and a list of 0 ids leaves nothing out.
    count = m_dataManager.CountProjectTreeFiles(projectId, std::set<int64_t>(leftOut.begin(), leftOut.end()));
  }
  return CDataServerReplyFrame::SendValue(context, count);
}
