#pragma once
// CDataServerAutoBackupManager: the automatic backup schedule of the data
// server's databases, one entry per database: whether scheduled backups
// are on, where the archive goes under which name, on which weekdays at
// which local time of day a backup is due, and the outcome of the last
// one. It keeps the entries in the encrypted list file
// "QVDataServerAutoBackupData.cfg" (every change saved at once) and owns the
// processor, a timer that once a minute finds the entries that are due and
// has the server queue a backup (268) on each such database. The database
// interfaces ask it whether a database's last backup failed its integrity
// check, and the backup, 271 and 273 read and change the entries.
//
// List file payload (little-endian):
//   0  int32 format version, 1
//   4  int32 number of records n, then n records of
//      136 + T(base name) + T(output folder) + T(log text) bytes
//      (T: a text's bytes with its terminator, + 8):
//   0   int64 database id
//   8   byte scheduled backup enabled
//   9   byte daily backup
//   10  byte backup performed
//   11  byte include a time stamp in the archive's name
//   12  int32 last result code
//   16  int64 time of the last backup, UTC FILETIME
//   24 + 12 i  byte day i enabled (Monday first, Sunday last), three zeros,
//              then int64 its time (only its local time of day counts)
//   108 text base file name, then output folder and log text, each W
//       (8 + n, or 8 + 2n wide) after the one before
// The time of the last schedule check and the requested flag are not
// stored: a record read back gets the current time as its last check, so
// a slot that passed before a restart is not run after it.
//
// Lock order: the database-list lock or a database's lock before this
// manager's lock; the schedule check holds it only while it collects the
// due databases and never while it queues their backups.
//
// Thread safety: every operation takes the manager's (re-entrant) lock;
// callers that read an entry they found take GetLock around the whole use.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/EncryptedFile.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Clock.h"
#include "transport/CommSystemTimer.h"

class CDataServerAutoBackupManager;

// Backup result codes.
inline constexpr int32_t kDataServerBackupCompleted = 0;
inline constexpr int32_t kDataServerBackupIntegrityCheckFailed = 1;
inline constexpr int32_t kDataServerBackupCouldNotCreateOutput = 2;
inline constexpr int32_t kDataServerBackupUnspecified = 3;

struct CDataServerAutoBackupDay {
  bool enabled = false;
  QVFileTime time = 0;
};

class CDataServerAutoBackupEntry {
 public:
  static constexpr int32_t kDayCount = 7;

  // The defaults: no id, off, time stamp on, result 3, both times at the
  // schedule's zero point, every day off at noon local time today.
  CDataServerAutoBackupEntry();
  virtual ~CDataServerAutoBackupEntry() = default;

  void SetDefaults();
  // The time of the last backup and of the last schedule check at the
  // schedule's zero point (GetEpochFileTime).
  void ResetBackupTimes();
  void SetBaseFileName(const CCoreString& name) { m_baseFileName = name; }
  void SetOutputFolder(const CCoreString& folder) { m_outputFolder = folder; }
  void SetLogText(const CCoreString& text) { m_logText = text; }

  int64_t m_databaseId = -1;
  bool m_enabled = false;
  bool m_daily = false;
  bool m_performed = false;
  bool m_timeStamp = true;
  CCoreString m_baseFileName;
  // A wire folder, as the administrator gave it.
  CCoreString m_outputFolder;
  int32_t m_resultCode = kDataServerBackupUnspecified;
  CCoreString m_logText;
  QVFileTime m_lastBackupTime = 0;
  QVFileTime m_lastScheduleCheck = 0;
  bool m_requested = false;
  // Monday to Saturday, then Sunday.
  CDataServerAutoBackupDay m_days[kDayCount];
};

// Every 60000 ms: the owner's CheckSchedule at the process clock's time.
class CDataServerAutoBackupProcessor : public CCommSystemTimer {
 public:
  static constexpr int32_t kPeriodMs = 60000;

  explicit CDataServerAutoBackupProcessor(CDataServerAutoBackupManager* owner);
  ~CDataServerAutoBackupProcessor() override;

 protected:
  void OnTimer() override;

 private:
  CDataServerAutoBackupManager* const m_owner;
};

class CDataServerAutoBackupManager : public CEncryptedFile {
 public:
  static constexpr int32_t kFileVersion = 1;
  static constexpr int64_t kRecordFixed = 136;
  static constexpr int64_t kRecordTexts = 108;

  // Queues a backup of a database; true when queued.
  using BackupRequester = std::function<bool(int64_t databaseId)>;

  CDataServerAutoBackupManager();
  // The processor stops (a running tick is waited for); the entries go.
  ~CDataServerAutoBackupManager() override;

  CDataServerAutoBackupManager(const CDataServerAutoBackupManager&) = delete;
  CDataServerAutoBackupManager& operator=(const CDataServerAutoBackupManager&) = delete;

  // The list file's full path.
  void SetAutoBackupDataFileName(const CCoreString& path);
  // Who queues the backups RequestBackup asks for; empty: none is queued.
  void SetBackupRequester(BackupRequester requester);
  // Starts the processor's thread and enables it.
  [[nodiscard]] bool StartProcessor();
  // Stops the processor, waiting for a running tick.
  void StopProcessor();

  // Deletes every entry, then reads the file: version 1 with records gives
  // one entry per record (a second record of one id is dropped). True when
  // the last record was added or there was nothing to add; false for a
  // record that cannot be read (the ones before it stay).
  [[nodiscard]] bool ReadSchedule();
  // Writes every entry in order; false without a path or when the write
  // fails.
  [[nodiscard]] bool WriteSchedule();

  // Opening a database: adds an entry with the defaults for a valid id that
  // has none and saves the file. The entry; null for -1.
  CDataServerAutoBackupEntry* EnsureEntry(int64_t databaseId);
  // Removing a database: its entry goes and the file is saved. False for -1
  // or no entry.
  bool RemoveEntry(int64_t databaseId);
  // The entry or null (null for -1). REQUIRES: GetLock held while it is used.
  [[nodiscard]] CDataServerAutoBackupEntry* FindEntry(int64_t databaseId);
  [[nodiscard]] size_t GetEntryCount() const;
  // Asks the requester to queue a 268 on the database; false without one.
  bool RequestBackup(int64_t databaseId);

  // The entry's weekday slot (from now in local time) is enabled, now is
  // not before today's scheduled time (the slot's local time of day on
  // today's local date, back in UTC) and the last schedule check lies
  // before it.
  [[nodiscard]] static bool IsDue(const CDataServerAutoBackupEntry& entry, QVFileTime now);
  // The processor's tick at now: every enabled, due entry with a folder and
  // a name is marked requested and its backup queued (after the lock is
  // released; one that cannot be queued is unmarked again for the next
  // tick); one without records result 2 with its log text and its times
  // at now. Saves the file when anything changed.
  void CheckSchedule(QVFileTime now);

  // True when the database's entry has a backup performed since its
  // settings were set whose result was 1 (integrity check failed).
  [[nodiscard]] virtual bool HasFailedIntegrityCheck(int64_t databaseId) const;

  [[nodiscard]] CCoreLock& GetLock() const QV_RETURN_CAPABILITY(m_lock) { return m_lock; }

  // Lays out an entry as a list file record at out (sized with RecordSize).
  [[nodiscard]] static int64_t RecordSize(const CDataServerAutoBackupEntry& entry);
  [[nodiscard]] static bool WriteRecord(const CDataServerAutoBackupEntry& entry, uint8_t* out);
  // Reads the record at [record, end) into entry (defaults first); *size
  // its length. False when it does not fit or a text is bad.
  [[nodiscard]] static bool ReadRecord(const uint8_t* record, const uint8_t* end, CDataServerAutoBackupEntry* entry,
                                       int64_t* size);

 private:
  // Adds entry with its last schedule check at now; false when its id is
  // present.
  bool AddEntryFromRecord(std::unique_ptr<CDataServerAutoBackupEntry> entry);

  mutable CCoreLock m_lock;
  // In the order they were added.
  std::vector<std::unique_ptr<CDataServerAutoBackupEntry>> m_entries QV_GUARDED_BY(m_lock);
  CCoreString m_path QV_GUARDED_BY(m_lock);
  BackupRequester m_requester QV_GUARDED_BY(m_lock);
  std::unique_ptr<CDataServerAutoBackupProcessor> m_processor;
};
