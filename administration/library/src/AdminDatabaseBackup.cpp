/*
 * Copies and compares backup definitions field by field, covering the schedule, the output names
 * and the last result. Both operators handle the same twelve fields, so a field added to the
 * record has to be added to both.
 */
#include "administration/library/AdminDatabaseBackup.h"

CAdminDatabaseBackup::~CAdminDatabaseBackup() = default;

CAdminDatabaseBackup& CAdminDatabaseBackup::operator=(const CAdminDatabaseBackup& other) {
  if (this == &other) return *this;
  id = other.id;
  databaseId = other.databaseId;
  scheduled = other.scheduled;
  daily = other.daily;
  hasLastResult = other.hasLastResult;
  timeStampInFileName = other.timeStampInFileName;
  baseFileName = other.baseFileName;
  outputFolder = other.outputFolder;
  lastReturnCode = other.lastReturnCode;
  lastLogText = other.lastLogText;
  lastBackupTime = other.lastBackupTime;
  weekdays = other.weekdays;
  return *this;
}

// The last result counts too: two backups with equal settings differ once their return code, log
// text or backup time differ. The texts are compared last, after the plain fields and the
// weekdays.
bool CAdminDatabaseBackup::operator==(const CAdminDatabaseBackup& other) const {
  if (id != other.id || databaseId != other.databaseId || scheduled != other.scheduled || daily != other.daily ||
      hasLastResult != other.hasLastResult || timeStampInFileName != other.timeStampInFileName ||
      lastReturnCode != other.lastReturnCode || lastBackupTime != other.lastBackupTime) {
    return false;
  }
  // A weekday's time counts even when that day is disabled on both sides.
  for (size_t day = 0; day < kWeekdayCount; ++day) {
    if (weekdays[day].enabled != other.weekdays[day].enabled || weekdays[day].time != other.weekdays[day].time) {
      return false;
    }
  }
  return baseFileName == other.baseFileName && outputFolder == other.outputFolder && lastLogText == other.lastLogText;
}
