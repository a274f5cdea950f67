/*
 * Keeps a weekly backup schedule per database, stores it in one binary file and asks for a backup
 * when a slot comes due. A timer object owned by the manager calls CheckSchedule, which tests each
 * enabled entry against today's slot and passes the due ids to a requester callback. Entries are
 * shared between the timer and callers under m_lock; methods take that lock while already holding
 * it, so it has to be re-entrant. The requester is called with the lock released. The file path
 * has to be set before the schedule is read or written.
 */
#include "dataserver/DataServerAutoBackupManager.h"

#include <utility>

#include "foundation/CoreTime.h"
#include "foundation/VLStringManager.h"
#include "transport/CommFrameHeader.h"

namespace {

// Within a record, day i starts at 24 + 12 * i: the enabled flag is its first byte and the 8-byte
// time starts 4 bytes in. Day 2 therefore has its flag at 48 and its time at 52.
constexpr int64_t kDayOffset = 24;
constexpr int64_t kDayStride = 12;

// Noon local time today, in UTC.
QVFileTime NoonToday() {
  // Goes to local time, replaces the time of day and converts back, because noon is a local notion
  // while stored times are UTC. If a conversion fails, the current time is returned instead.
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  QVFileTime local = 0;
  PlatformSystemTime day;
  QVFileTime noonLocal = 0;
  QVFileTime noon = 0;
  if (!PlatformUtcToLocalFileTime(now, &local) || !PlatformFileTimeToSystemTime(local, &day)) {
    return now;
  }
  day.hour = 12;
  day.minute = 0;
  day.second = 0;
  day.milliseconds = 0;
  if (!PlatformSystemTimeToFileTime(day, &noonLocal) || !PlatformLocalToUtcFileTime(noonLocal, &noon)) {
    return now;
  }
  return noon;
}

}  // namespace

// --- CDataServerAutoBackupEntry -------------------------------------------------------------

CDataServerAutoBackupEntry::CDataServerAutoBackupEntry() { SetDefaults(); }

// Used both for new entries and by ReadRecord before it decodes, so a reused entry carries nothing
// over. Id -1 means no database; AddEntryFromRecord, EnsureEntry, FindEntry and RemoveEntry all
// reject it.
void CDataServerAutoBackupEntry::SetDefaults() {
  m_databaseId = -1;
  m_enabled = false;
  m_daily = false;
  m_performed = false;
  m_timeStamp = true;
  m_baseFileName = CCoreString();
  m_outputFolder = CCoreString();
  m_resultCode = kDataServerBackupUnspecified;
  m_logText = CCoreString();
  ResetBackupTimes();
  m_requested = false;
  // Taken once so that all days share the same default time. The days start disabled, so a new
  // entry is not due until one is switched on.
  const QVFileTime noon = NoonToday();
  for (CDataServerAutoBackupDay& day : m_days) {
    day.enabled = false;
    day.time = noon;
  }
}

// The epoch lies before any real slot, so after this call a slot already passed today counts as
// not yet checked in IsDue.
void CDataServerAutoBackupEntry::ResetBackupTimes() {
  m_lastBackupTime = GetEpochFileTime();
  m_lastScheduleCheck = GetEpochFileTime();
}

// --- CDataServerAutoBackupProcessor ---------------------------------------------------------

CDataServerAutoBackupProcessor::CDataServerAutoBackupProcessor(CDataServerAutoBackupManager* owner) : m_owner(owner) {
  SetPeriod(kPeriodMs);
}

// Shutdown is called while the object is still a complete processor; by the time a base destructor
// runs, the members and OnTimer of this class are gone.
CDataServerAutoBackupProcessor::~CDataServerAutoBackupProcessor() { Shutdown(); }

void CDataServerAutoBackupProcessor::OnTimer() {
  if (m_owner != nullptr) {
    m_owner->CheckSchedule(PlatformGetClock().GetSystemFileTime());
  }
}

// --- CDataServerAutoBackupManager -----------------------------------------------------------

CDataServerAutoBackupManager::CDataServerAutoBackupManager()
    : m_processor(std::make_unique<CDataServerAutoBackupProcessor>(this)) {}

// The processor goes first, and before the lock is taken: a tick inside CheckSchedule needs both
// the entries and m_lock, so waiting for it with the lock held could deadlock.
CDataServerAutoBackupManager::~CDataServerAutoBackupManager() {
  StopProcessor();
  m_processor.reset();
  CCoreLockGuard guard(m_lock);
  m_entries.clear();
}

void CDataServerAutoBackupManager::SetAutoBackupDataFileName(const CCoreString& path) {
  CCoreLockGuard guard(m_lock);
  m_path = path;
}

void CDataServerAutoBackupManager::SetBackupRequester(BackupRequester requester) {
  CCoreLockGuard guard(m_lock);
  m_requester = std::move(requester);
}

bool CDataServerAutoBackupManager::StartProcessor() { return m_processor->Start() && m_processor->Enable(); }

void CDataServerAutoBackupManager::StopProcessor() {
  if (m_processor != nullptr) {
    m_processor->Shutdown();
  }
}

// Must match what WriteRecord puts out byte for byte. WriteSchedule sizes its buffer and steps
// from record to record with this value, and ReadRecord uses it to find the next record.
int64_t CDataServerAutoBackupManager::RecordSize(const CDataServerAutoBackupEntry& entry) {
  return kRecordFixed + CVLStringManager::GetStoredSize(entry.m_baseFileName) +
         CVLStringManager::GetStoredSize(entry.m_outputFolder) + CVLStringManager::GetStoredSize(entry.m_logText);
}

// The caller must supply RecordSize(entry) zeroed bytes, as no end is passed in and the three
// padding bytes after each day's flag are left untouched. The order of the texts must stay the
// same as in ReadRecord.
bool CDataServerAutoBackupManager::WriteRecord(const CDataServerAutoBackupEntry& entry, uint8_t* out) {
  SetFrameInt64(out, 0, entry.m_databaseId);
  out[8] = entry.m_enabled ? 1 : 0;
  out[9] = entry.m_daily ? 1 : 0;
  out[10] = entry.m_performed ? 1 : 0;
  out[11] = entry.m_timeStamp ? 1 : 0;
  SetFrameInt32(out + 12, 0, entry.m_resultCode);
  SetFrameInt64(out + 16, 0, static_cast<int64_t>(entry.m_lastBackupTime));
  for (int32_t i = 0; i < CDataServerAutoBackupEntry::kDayCount; ++i) {
    out[kDayOffset + kDayStride * i] = entry.m_days[i].enabled ? 1 : 0;
    SetFrameInt64(out + kDayOffset + kDayStride * i + 4, 0, static_cast<int64_t>(entry.m_days[i].time));
  }
  CVLStringManager texts;
  return texts.SetBuffer(out + kRecordTexts) && texts.WriteString(entry.m_baseFileName) &&
         texts.WriteString(entry.m_outputFolder) && texts.WriteString(entry.m_logText);
}

// Decodes one record and reports its length in size, which stays 0 on failure. The texts are read
// first because the length depends on them; the fixed fields are filled in only once the whole
// record is known to fit before end.
bool CDataServerAutoBackupManager::ReadRecord(const uint8_t* record, const uint8_t* end,
                                              CDataServerAutoBackupEntry* entry, int64_t* size) {
  *size = 0;
  entry->SetDefaults();
  if (record == nullptr || end < record || end - record < kRecordFixed) {
    return false;
  }
  CVLStringManager texts;
  CCoreString* fields[] = {&entry->m_baseFileName, &entry->m_outputFolder, &entry->m_logText};
  if (!texts.SetBuffer(record + kRecordTexts, end)) {
    return false;
  }
  for (CCoreString* field : fields) {
    const uint8_t* before = texts.GetCursor();
    // An empty text reads as false but moves on; a bad one stays.
    if (!texts.ReadString(*field) && texts.GetCursor() == before) {
      return false;
    }
  }
  // The length is recomputed from the decoded texts, since the record carries no length of its
  // own.
  const int64_t recordSize = RecordSize(*entry);
  if (recordSize > end - record) {
    return false;
  }
  entry->m_databaseId = GetFrameInt64(record, 0);
  entry->m_enabled = record[8] != 0;
  entry->m_daily = record[9] != 0;
  entry->m_performed = record[10] != 0;
  entry->m_timeStamp = record[11] != 0;
  entry->m_resultCode = GetFrameInt32(record + 12, 0);
  entry->m_lastBackupTime = static_cast<QVFileTime>(GetFrameInt64(record + 16, 0));
  for (int32_t i = 0; i < CDataServerAutoBackupEntry::kDayCount; ++i) {
    entry->m_days[i].enabled = record[kDayOffset + kDayStride * i] != 0;
    entry->m_days[i].time = static_cast<QVFileTime>(GetFrameInt64(record + kDayOffset + kDayStride * i + 4, 0));
  }
  *size = recordSize;
  return true;
}

// Takes ownership of the entry, which is destroyed if its id is -1 or already present.
bool CDataServerAutoBackupManager::AddEntryFromRecord(std::unique_ptr<CDataServerAutoBackupEntry> entry) {
  CCoreLockGuard guard(m_lock);
  if (entry->m_databaseId == -1 || FindEntry(entry->m_databaseId) != nullptr) {
    return false;
  }
  // The last check is not stored in the file, so loading counts as one. With a slot at 14:30 and a
  // load at 15:00, today's slot is skipped instead of starting a late backup.
  entry->m_lastScheduleCheck = PlatformGetClock().GetSystemFileTime();
  m_entries.push_back(std::move(entry));
  return true;
}

// Replaces the entries in memory with those from the file. An unset path, an unreadable file or a
// different file version leaves an empty schedule and still returns true.
bool CDataServerAutoBackupManager::ReadSchedule() {
  CCoreLockGuard guard(m_lock);
  m_entries.clear();
  if (m_path.IsEmpty()) {
    return true;
  }
  uint8_t* payload = nullptr;
  int32_t length = 0;
  if (!ReadFile(m_path, &payload, &length)) {
    return true;
  }
  bool added = true;
  if (length >= 8 && GetFrameInt32(payload, 0) == kFileVersion) {
    const int32_t count = GetFrameInt32(payload + 4, 0);
    const uint8_t* cursor = payload + 8;
    const uint8_t* const end = payload + length;
    for (int32_t i = 0; i < count; ++i) {
      auto entry = std::make_unique<CDataServerAutoBackupEntry>();
      int64_t size = 0;
      // A bad record ends the loop, because without its size the start of the next one is unknown.
      // Entries read before it are kept.
      if (!ReadRecord(cursor, end, entry.get(), &size)) {
        added = false;
        break;
      }
      cursor += size;
      // The first record of an id holds.
      added = AddEntryFromRecord(std::move(entry));
    }
  }
  FreeBuffer(payload);
  return added;
}

bool CDataServerAutoBackupManager::WriteSchedule() {
  CCoreLockGuard guard(m_lock);
  if (m_path.IsEmpty()) {
    return false;
  }
  // The file starts with 8 bytes, the version and then the entry count, followed by the records
  // without gaps.
  int64_t total = 8;
  for (const auto& entry : m_entries) {
    total += RecordSize(*entry);
  }
  // WriteFile takes a 32-bit length, so a larger total is refused before anything is written.
  if (total > INT32_MAX) {
    return false;
  }
  std::vector<uint8_t> payload(static_cast<size_t>(total), 0);
  SetFrameInt32(payload.data(), 0, kFileVersion);
  SetFrameInt32(payload.data() + 4, 0, static_cast<int32_t>(m_entries.size()));
  int64_t offset = 8;
  for (const auto& entry : m_entries) {
    if (!WriteRecord(*entry, payload.data() + offset)) {
      return false;
    }
    offset += RecordSize(*entry);
  }
  return WriteFile(m_path, payload.data(), static_cast<int32_t>(total));
}

// Finds or creates the entry. The pointer stays owned by m_entries and survives growth of the
// vector, as the entries are held by unique_ptr, but it ends with RemoveEntry or a new
// ReadSchedule. A failed save does not undo the addition.
CDataServerAutoBackupEntry* CDataServerAutoBackupManager::EnsureEntry(int64_t databaseId) {
  if (databaseId == -1) {
    return nullptr;
  }
  CCoreLockGuard guard(m_lock);
  if (CDataServerAutoBackupEntry* found = FindEntry(databaseId); found != nullptr) {
    return found;
  }
  auto entry = std::make_unique<CDataServerAutoBackupEntry>();
  entry->m_databaseId = databaseId;
  CDataServerAutoBackupEntry* added = entry.get();
  m_entries.push_back(std::move(entry));
  (void)WriteSchedule();
  return added;
}

bool CDataServerAutoBackupManager::RemoveEntry(int64_t databaseId) {
  if (databaseId == -1) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if ((*it)->m_databaseId == databaseId) {
      m_entries.erase(it);
      (void)WriteSchedule();
      return true;
    }
  }
  return false;
}

CDataServerAutoBackupEntry* CDataServerAutoBackupManager::FindEntry(int64_t databaseId) {
  if (databaseId == -1) {
    return nullptr;
  }
  CCoreLockGuard guard(m_lock);
  for (const auto& entry : m_entries) {
    if (entry->m_databaseId == databaseId) {
      return entry.get();
    }
  }
  return nullptr;
}

size_t CDataServerAutoBackupManager::GetEntryCount() const {
  CCoreLockGuard guard(m_lock);
  return m_entries.size();
}

// Copies the callback under the lock and calls the copy. Returns false when no requester is set or
// when it declines.
bool CDataServerAutoBackupManager::RequestBackup(int64_t databaseId) {
  BackupRequester requester;
  {
    CCoreLockGuard guard(m_lock);
    requester = m_requester;
  }
  // Outside the lock: queuing takes the database-list lock.
  return requester && requester(databaseId);
}

// Takes the time of day from the slot, puts it on today's local date and compares in UTC. With a
// 14:30 slot and now at 14:31, the entry is due if its last check was before 14:30. Any failed
// conversion means not due.
bool CDataServerAutoBackupManager::IsDue(const CDataServerAutoBackupEntry& entry, QVFileTime now) {
  QVFileTime nowLocal = 0;
  PlatformSystemTime today;
  if (!PlatformUtcToLocalFileTime(now, &nowLocal) || !PlatformFileTimeToSystemTime(nowLocal, &today)) {
    return false;
  }
  // Sunday is 0 on the calendar and the last slot here.
  const CDataServerAutoBackupDay& slot = entry.m_days[(today.dayOfWeek + 6) % 7];
  // Only the time of day in slot.time counts; its date is ignored, so one stored value serves
  // every week.
  QVFileTime slotLocal = 0;
  PlatformSystemTime slotTime;
  if (!slot.enabled || !PlatformUtcToLocalFileTime(slot.time, &slotLocal) ||
      !PlatformFileTimeToSystemTime(slotLocal, &slotTime)) {
    return false;
  }
  PlatformSystemTime scheduledLocal = today;
  scheduledLocal.hour = slotTime.hour;
  scheduledLocal.minute = slotTime.minute;
  scheduledLocal.second = slotTime.second;
  scheduledLocal.milliseconds = slotTime.milliseconds;
  QVFileTime local = 0;
  QVFileTime scheduled = 0;
  if (!PlatformSystemTimeToFileTime(scheduledLocal, &local) || !PlatformLocalToUtcFileTime(local, &scheduled)) {
    return false;
  }
  return now >= scheduled && entry.m_lastScheduleCheck < scheduled;
}

// Works in two passes: due ids are collected and marked under the lock, then requested without it.
void CDataServerAutoBackupManager::CheckSchedule(QVFileTime now) {
  std::vector<int64_t> due;
  {
    CCoreLockGuard guard(m_lock);
    bool changed = false;
    for (const auto& entry : m_entries) {
      if (!entry->m_enabled || !IsDue(*entry, now)) {
        continue;
      }
      if (!entry->m_outputFolder.IsEmpty() && !entry->m_baseFileName.IsEmpty()) {
        // A queued entry keeps its old m_lastScheduleCheck and so still looks due on the next
        // tick; m_requested stops it from being queued twice.
        if (!entry->m_requested) {
          entry->m_requested = true;
          due.push_back(entry->m_databaseId);
          changed = true;
        }
        continue;
      }
      // Without a folder or base name no backup can be requested, so the failure is recorded on
      // the entry itself. Moving m_lastScheduleCheck to now limits this to once per slot.
      CCoreString text("Unable to create output path '");
      text += entry->m_outputFolder;
      text += entry->m_baseFileName;
      text += "'.";
      entry->m_resultCode = kDataServerBackupCouldNotCreateOutput;
      entry->m_logText = text;
      entry->m_lastBackupTime = now;
      entry->m_lastScheduleCheck = now;
      changed = true;
    }
    if (changed) {
      (void)WriteSchedule();
    }
  }
  // Queued without the lock: the list handlers take the list lock and then
  // this one.
  for (const int64_t databaseId : due) {
    // Clearing the mark lets the next tick try again. The entry is looked up afresh because it may
    // have been removed while the lock was free.
    if (!RequestBackup(databaseId)) {
      CCoreLockGuard guard(m_lock);
      if (CDataServerAutoBackupEntry* entry = FindEntry(databaseId); entry != nullptr) {
        entry->m_requested = false;
      }
    }
  }
}

// The result code counts only together with m_performed. The search is written out because
// FindEntry is not const.
bool CDataServerAutoBackupManager::HasFailedIntegrityCheck(int64_t databaseId) const {
  CCoreLockGuard guard(m_lock);
  for (const auto& entry : m_entries) {
    if (entry->m_databaseId == databaseId) {
      return entry->m_performed && entry->m_resultCode == kDataServerBackupIntegrityCheckFailed;
    }
  }
  return false;
}
