// The database's long operations and their settings: integrity analysis
// (79), removal of deleted data (267), a backup (268), and the backup
// settings of the database's schedule entry (271, 273).
//
// 272 GetBackupSettings reply (payload 112 + T(base) + T(folder) + T(log);
// 112 bytes with +0 = 0 without an entry):
//   0  byte 1 (an entry)          1  zero
//   2  byte scheduled backups on  3  byte daily
//   4  byte time stamp            5  byte backup performed
//   6  int32 last result          10 int64 last backup time
//   18 + 10 i  byte day i enabled, zero, int64 its time (Monday first)
//   88 texts: base file name, output folder, log text, W apart
// SetBackupSettings request:
//   0  the relay prefix          16 byte scheduled backups on
//   17 byte daily                 18 byte time stamp
//   20 int32 result code          32 + 10 i  byte day i, zero, int64 time
//   102 texts: base file name, output folder, log text, W apart

#include "dataserver/DataServerDatabaseInterface.h"

#include <string>

#include "dataserver/DataServerArchiveManager.h"
#include "dataserver/DataServerAutoBackupManager.h"
#include "dataserver/DataServerInterface.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/PathHelpers.h"
#include "handlers/DataServerHandlerSupport.h"
#include "platform/Folder.h"
#include "transport/TransactionTypes.h"

namespace {

// The bound is inclusive: a database with 10 percent of its entries marked is compacted, one with
// 9 is not.
constexpr int32_t kMinimumMarkedPercent = 10;
// The length of a settings reply before its texts are added. It exceeds the text offset of 88 by
// 24 bytes, which stay as room beyond the texts' own sizes.
constexpr int64_t kSettingsFixed = 112;
constexpr int64_t kSettingsTexts = 88;
// Seven day slots of ten bytes follow: 18 + 7 * 10 = 88, which is where the texts start. In the
// request the same slots start at 32 and end at 102. A change to the stride or the number of days
// has to move both text offsets.
constexpr int64_t kSettingsDays = 18;
constexpr int64_t kRequestDays = 32;
constexpr int64_t kRequestTexts = 102;
// One byte for the switch, one zero byte and eight bytes for the time.
constexpr int64_t kDayStride = 10;

// The relay prefix; false when cut.
struct RelayPrefix {
  int32_t connectionPointId = -1;
  int32_t dataServerId = -1;
  int64_t databaseId = -1;
};

// Reads 4 + 4 + 8 = 16 bytes and leaves the reader at offset 16, where the handlers read their own
// first field. After a cut prefix the fields may be partly filled, so callers must not use them
// when this returns false.
bool ReadPrefix(CDataServerRequestReader& reader, RelayPrefix* prefix) {
  return reader.ReadInt32(&prefix->connectionPointId) && reader.ReadInt32(&prefix->dataServerId) &&
         reader.ReadInt64(&prefix->databaseId);
}

std::string Narrow(const CCoreString& text) {
  // The conversion changes the string in place, so it is done on a copy and the caller's text
  // keeps its width.
  CCoreString copy(text);
  if (copy.IsWide() && !copy.ToNarrow()) {
    // A text that cannot be narrowed becomes two dots, which IsPlainFileName refuses. An empty
    // string here would let the unconvertible name pass.
    return std::string("..");
  }
  const char* buffer = copy.GetBuffer();
  return buffer != nullptr ? std::string(buffer, static_cast<size_t>(copy.GetLength())) : std::string();
}

// A name an archive may take in its output folder.
bool IsPlainFileName(const CCoreString& name) {
  // The two dots are refused anywhere in the name, so "a..b" fails as well as "..". An empty name
  // passes.
  const std::string text = Narrow(name);
  return text.find('/') == std::string::npos && text.find('\\') == std::string::npos &&
         text.find("..") == std::string::npos;
}

// The integrity check with its notifications, the database marked busy
// meanwhile: phase 0 at 0 percent first, phase 1 at 100 percent with the
// number of errors last, and the errors cleared then; with repair, the
// errors of a failed check are repaired first. True when the database is
// open and the check found nothing. REQUIRES: the database's lock.
bool RunReportedCheck(CDataServerDatabaseInterface& database, int64_t userId, bool repair) {
  CDataServerIntegrityManager& checker = database.GetIntegrityManager();
  database.SetIntegrityAnalysisRunning(true);
  database.SendIntegrityNotification(0, 0);
  // Stays false for a database that is not open. The two notifications still go out then, so a
  // listener that saw the start also sees the end.
  bool clean = false;
  if (database.IsOpen()) {
    checker.SetActingUser(userId);
    // A later repair does not change this value: a database whose errors were repaired still
    // counts as not clean for the caller.
    clean = database.RunIntegrityCheck();
    if (!clean && repair) {
      checker.RepairErrors();
    }
  }
  database.SendIntegrityNotification(1, 100);
  // Clearing has to follow the last notification, because that one reports the number of errors.
  checker.ClearErrors();
  database.SetIntegrityAnalysisRunning(false);
  return clean;
}

}  // namespace

bool CDataServerDatabaseInterface::OnAnalyseDatabaseIntegrity(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kAnalyseDatabaseIntegrity)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  RelayPrefix prefix;
  uint8_t repair = 0;
  // The repair switch is the byte at 16, right behind the prefix. A cut request is answered with a
  // false status before the lock is taken or the state changed.
  if (!ReadPrefix(request.Reader(), &prefix) || !request.Reader().ReadByte(&repair)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  // Held until the handler returns, so the analysis and the reopening run as one step for other
  // users of this lock. RunReportedCheck relies on it.
  CCoreLockGuard guard(m_lock);
  CDataServerInterface* server = m_server.load();
  // The server's own analysis after a conversion keeps that state.
  if (prefix.dataServerId != -1) {
    SetDatabaseState(EDataServerDatabaseState::kIntegrityAnalysis);
  }
  // Set before the status is sent, so the database is already marked busy when the client reads
  // the answer. RunReportedCheck sets it once more and clears it at its end.
  SetIntegrityAnalysisRunning(true);
  // The client is told that the analysis starts, not how it ended; the outcome travels in the
  // notifications. The handler's return value says whether this reply was sent.
  const bool sent = CDataServerReplyFrame::SendStatus(context, true);
  server->QueueDatabaseListChangedNotification();
  // Remembered before the check, so a database that was closed when the request came is not opened
  // at the end.
  const bool open = m_dataManager.IsOpen();
  RunReportedCheck(*this, request.GetUserId(), repair != 0);
  if (open) {
    (void)ReopenDatabase();
  }
  server->QueueDatabaseListChangedNotification();
  return sent;
}

bool CDataServerDatabaseInterface::OnScheduleDatabaseMaintenance(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kScheduleDatabaseMaintenance)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  RelayPrefix prefix;
  if (!ReadPrefix(request.Reader(), &prefix)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  CCoreLockGuard guard(m_lock);
  CDataServerInterface* server = m_server.load();
  // The conditions are tested from left to right, so the marked percentage is not asked for when
  // the database is unavailable or memory is loaded. Any one that fails turns the request down
  // with a false status and no change of state.
  const bool starts = IsAvailable() && IsMemoryLoadLow() && GetMarkedEntryPercent() >= kMinimumMarkedPercent;
  if (starts) {
    SetDatabaseState(EDataServerDatabaseState::kDeletedDataRemoval);
    SetDeletedDataRemovalRunning(true);
    server->QueueDatabaseListChangedNotification();
  }
  // Sent before the compaction, which may take long. The status tells whether the removal starts,
  // not whether it succeeded.
  const bool sent = CDataServerReplyFrame::SendStatus(context, starts);
  if (starts) {
    if (m_dataManager.IsOpen()) {
      (void)m_dataManager.CompactDatabase();
      // Set whatever the compaction returned, and before the publishing call, so that counts taken
      // before the compaction are not kept as current.
      m_countsStale = true;
      PublishAfterOpenOrClose();
    }
    // Cleared outside the test for an open database, so the mark set above does not outlive a
    // request that found nothing to compact.
    SetDeletedDataRemovalRunning(false);
    server->QueueDatabaseListChangedNotification();
  }
  return sent;
}

bool CDataServerDatabaseInterface::WriteBackupArchive(const CCoreString& outputFolder,
                                                      const CCoreString& baseFileName, bool timeStamp,
                                                      CCoreString* archivePath) {
  // OnStartDatabaseBackup calls this with the same lock already held, so the lock has to admit its
  // owning thread a second time.
  CCoreLockGuard guard(m_lock);
  CDataServerInterface* server = m_server.load();
  CCoreString output;
  // Must outlive WriteArchive: the archive is written through the path of this held entry, so it
  // is declared for the whole function and not inside the condition below.
  CPlatformHeldEntry held;
  if (server == nullptr || !server->HoldOutputFolder(outputFolder, &output, &held)) {
    *archivePath = outputFolder;
    *archivePath += baseFileName;
    // The path is filled in on failure too, here from the plain folder and base name, because the
    // caller puts it into the log text of the failed backup.
    return false;
  }
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(GetFolderForFiles());
  // The archive manager gets the held path, while output keeps the folder's ordinary name for the
  // path that is reported back.
  archives.SetOutputFolder(CCoreString(held.GetPath().c_str()));
  archives.SetBaseFileName(baseFileName);
  archives.SetTimeStampFlag(timeStamp);
  const bool written = archives.WriteArchive();
  // Reported by the folder's own name, not by the handle it was written
  // through.
  *archivePath =
      server->ToWireFolder(ReplaceFileNameInPath(output, GetFileNameWithExtension(archives.GetArchivePath())));
  return written;
}

bool CDataServerDatabaseInterface::OnStartDatabaseBackup(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kStartDatabaseBackup)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  RelayPrefix prefix;
  if (!ReadPrefix(request.Reader(), &prefix)) {
    return CDataServerReplyFrame::SendStatus(context, false);
  }
  CCoreLockGuard guard(m_lock);
  CDataServerInterface* server = m_server.load();
  CDataServerAutoBackupManager& backups = server->GetAutoBackupManager();
  // Taken before the check and the archive, so the recorded backup time is that of the start,
  // however long the work lasts.
  const QVFileTime start = PlatformGetClock().GetSystemFileTime();
  const int64_t databaseId = GetDatabaseId();
  CCoreString outputFolder;
  CCoreString baseFileName;
  bool timeStamp = true;
  bool starts = false;
  {
    // The backup manager's lock is taken inside the database's lock, here and again when the
    // result is stored. Code that needs both must keep this order, or two threads can block each
    // other.
    CCoreLockGuard backupGuard(backups.GetLock());
    if (CDataServerAutoBackupEntry* entry = backups.FindEntry(databaseId); entry != nullptr) {
      // The settings are copied because the lock is released before the long work; the entry
      // itself must not be used after this block.
      outputFolder = entry->m_outputFolder;
      baseFileName = entry->m_baseFileName;
      timeStamp = entry->m_timeStamp;
      // Serves a database whose integrity check had failed. It need not be available for a backup
      // to start, but none of the three long operations may be running.
      const bool idle = !IsDeletedDataRemovalRunning() && !IsIntegrityAnalysisRunning() && !IsBackupRunning();
      starts = entry->m_enabled && (IsAvailable() || (IsIntegrityCheckFailed() && idle));
      // A refused request must not keep the schedule from asking again.
      entry->m_requested = starts;
      if (starts) {
        // Set while the backup lock is still held, so the entry's request mark and the running
        // mark change together for anyone who takes that lock.
        SetBackupRunning(true);
      }
    }
  }
  if (starts) {
    SetDatabaseState(EDataServerDatabaseState::kBackup);
    server->QueueDatabaseListChangedNotification();
  }
  // The status goes out before the check and the archive. The outcome is stored in the schedule
  // entry and announced by the completion notification.
  const bool sent = CDataServerReplyFrame::SendStatus(context, starts);
  if (!starts) {
    return sent;
  }

  // The check runs without repair. A failure means no archive is written, so an older good backup
  // is not followed by one of damaged data.
  const bool clean = RunReportedCheck(*this, request.GetUserId(), false);
  int32_t result = kDataServerBackupUnspecified;
  CCoreString logText;
  if (!clean) {
    logText = "Integrity check failed for ";
    logText += server->ToWireFolder(m_folder);
    result = kDataServerBackupIntegrityCheckFailed;
  } else {
    // The archive is made from the files in the database's folder, so the database is closed
    // first. It is opened again after the result has been stored.
    CloseDatabase();
    CCoreString archivePath;
    const bool written = WriteBackupArchive(outputFolder, baseFileName, timeStamp, &archivePath);
    logText = written ? "Backup successful to " : "Unable to create backup in ";
    logText += archivePath;
    result = written ? kDataServerBackupCompleted : kDataServerBackupCouldNotCreateOutput;
  }
  {
    CCoreLockGuard backupGuard(backups.GetLock());
    // Looked up anew because the lock was free during the backup and the entry may have changed or
    // gone. Without an entry the result is not stored, but the database is still reopened and the
    // notifications are still queued.
    if (CDataServerAutoBackupEntry* entry = backups.FindEntry(databaseId); entry != nullptr) {
      entry->m_lastBackupTime = start;
      entry->m_lastScheduleCheck = start;
      entry->m_performed = true;
      entry->m_resultCode = result;
      entry->m_logText = logText;
      // Ends the request that was marked at the start. It is cleared after a failed backup as
      // well, so the failure does not stay behind as a pending request.
      entry->m_requested = false;
      (void)backups.WriteSchedule();
    }
  }
  (void)OpenExistingDatabase();
  // Cleared after the database has been opened again, so the backup counts as running for the
  // whole time the files are closed.
  SetBackupRunning(false);
  server->QueueDatabaseListChangedNotification();
  // Queued after failed backups too; the entry's result code and log text tell the outcomes apart.
  server->QueueBackupCompletedNotification(databaseId);
  return sent;
}

bool CDataServerDatabaseInterface::OnGetBackupSettings(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kGetBackupSettings)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  RelayPrefix prefix;
  // A cut prefix is treated like a database without an entry: the client gets the fixed 112 bytes
  // and no error status.
  const bool usable = ReadPrefix(request.Reader(), &prefix);
  CDataServerAutoBackupManager& backups = m_server.load()->GetAutoBackupManager();
  // Held until the reply has been sent, since the entry is read in place. The texts measured for
  // the length are therefore the same ones written later.
  CCoreLockGuard backupGuard(backups.GetLock());
  const CDataServerAutoBackupEntry* entry = usable ? backups.FindEntry(GetDatabaseId()) : nullptr;
  // The texts add their encoded sizes to the fixed part, so the allocation below has to count the
  // same three texts that are written at the end.
  int64_t length = kSettingsFixed;
  if (entry != nullptr) {
    length += CDataServerReplyFrame::GetTextSize(entry->m_baseFileName) +
              CDataServerReplyFrame::GetTextSize(entry->m_outputFolder) +
              CDataServerReplyFrame::GetTextSize(entry->m_logText);
  }
  CDataServerReplyFrame reply;
  if (!reply.Allocate(context, ETransactionType::kGetBackupSettingsReply, length)) {
    return false;
  }
  if (entry != nullptr) {
    // The seek leaves byte 1 unwritten. The four switches then fill 2 to 5, the result 6 to 9 and
    // the backup time 10 to 17, which ends exactly where the first day starts.
    bool written = reply.WriteByte(1) && reply.Seek(2) && reply.WriteByte(entry->m_enabled ? 1 : 0) &&
                   reply.WriteByte(entry->m_daily ? 1 : 0) && reply.WriteByte(entry->m_timeStamp ? 1 : 0) &&
                   reply.WriteByte(entry->m_performed ? 1 : 0) && reply.WriteInt32(entry->m_resultCode) &&
                   reply.WriteInt64(static_cast<int64_t>(entry->m_lastBackupTime));
    for (int32_t i = 0; written && i < CDataServerAutoBackupEntry::kDayCount; ++i) {
      // Every day is placed by its own offset: day 2 starts at 18 + 20 = 38, with its switch at 38
      // and its time at 40.
      written = reply.Seek(kSettingsDays + kDayStride * i) && reply.WriteByte(entry->m_days[i].enabled ? 1 : 0) &&
                reply.Skip(1) && reply.WriteInt64(static_cast<int64_t>(entry->m_days[i].time));
    }
    written = written && reply.Seek(kSettingsTexts) && reply.WriteText(entry->m_baseFileName) &&
              reply.WriteText(entry->m_outputFolder) && reply.WriteText(entry->m_logText);
    if (!written) {
      return false;
    }
  }
  return reply.Send(context);
}

bool CDataServerDatabaseInterface::OnSetBackupSettings(CCommTransactionContext* context) {
  if (!IsHandlerRequest(*this, context, EDataServerDatabaseHandler::kSetBackupSettings)) {
    return CDataServerReplyFrame::SendNotHandled(context);
  }
  CDataServerHandlerRequest request(context);
  CDataServerRequestReader& reader = request.Reader();
  RelayPrefix prefix;
  uint8_t enabled = 0;
  uint8_t daily = 0;
  uint8_t timeStamp = 0;
  int32_t result = 0;
  CDataServerAutoBackupDay days[CDataServerAutoBackupEntry::kDayCount];
  CCoreString baseFileName;
  CCoreString outputFolder;
  CCoreString logText;
  // After the prefix the switches are at 16, 17 and 18. Skipping byte 19 brings the reader to the
  // result code at 20.
  bool usable = ReadPrefix(reader, &prefix) && reader.ReadByte(&enabled) && reader.ReadByte(&daily) &&
                reader.ReadByte(&timeStamp) && reader.Skip(1) && reader.ReadInt32(&result);
  for (int32_t i = 0; usable && i < CDataServerAutoBackupEntry::kDayCount; ++i) {
    uint8_t on = 0;
    int64_t time = 0;
    // The seek also passes over the bytes from 24 to 31, which this handler does not read. The
    // last of seven days starts at 32 + 60 = 92 and ends at 102, where the texts begin.
    usable = reader.Seek(kRequestDays + kDayStride * i) && reader.ReadByte(&on) && reader.Skip(1) &&
             reader.ReadInt64(&time);
    days[i].enabled = on != 0;
    days[i].time = static_cast<QVFileTime>(time);
  }
  // The whole request is read into locals before the entry is touched, so a request that is cut in
  // its last text changes nothing. The base name must be a plain file name, because the archive's
  // name is built from it.
  usable = usable && reader.Seek(kRequestTexts) && reader.ReadString(&baseFileName) &&
           reader.ReadString(&outputFolder) && reader.ReadString(&logText) && IsPlainFileName(baseFileName);
  CDataServerInterface* server = m_server.load();
  // Receives the resolved folder for the test alone. The entry keeps the folder as the client sent
  // it, and WriteBackupArchive resolves it anew when a backup runs. An empty folder is accepted
  // without the test.
  CCoreString resolved;
  // The archive may only ever go inside the allowed roots.
  usable = usable && (outputFolder.IsEmpty() || server->ResolveWireFolder(outputFolder, &resolved));
  bool saved = false;
  if (usable) {
    CDataServerAutoBackupManager& backups = server->GetAutoBackupManager();
    CCoreLockGuard backupGuard(backups.GetLock());
    if (CDataServerAutoBackupEntry* entry = backups.FindEntry(GetDatabaseId()); entry != nullptr) {
      entry->SetBaseFileName(baseFileName);
      entry->SetOutputFolder(outputFolder);
      entry->SetLogText(logText);
      entry->m_timeStamp = timeStamp != 0;
      entry->m_resultCode = result;
      // The reset comes before the days are copied in, so it cannot undo the new times.
      entry->ResetBackupTimes();
      entry->m_lastScheduleCheck = PlatformGetClock().GetSystemFileTime();
      // The new settings have not produced a backup yet, so the mark left by an earlier one is
      // taken back.
      entry->m_performed = false;
      entry->m_enabled = enabled != 0;
      entry->m_daily = daily != 0;
      for (int32_t i = 0; i < CDataServerAutoBackupEntry::kDayCount; ++i) {
        entry->m_days[i] = days[i];
      }
      saved = backups.WriteSchedule();
    }
  }
  // True needs a usable request, an entry for this database and a schedule that was written. The
  // client cannot tell from a false status which of them was lacking.
  return CDataServerReplyFrame::SendStatus(context, saved);
}
