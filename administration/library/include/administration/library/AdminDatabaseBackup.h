#pragma once
// CAdminDatabaseBackup: a database's backup settings as GetBackupSettings
// (271) reads them and SetBackupSettings sends them; the backup
// dialog keeps a copy and compares it to tell whether anything changed.
//
// Thread safety: a record belongs to the thread that requested it.

#include <array>
#include <cstdint>

#include "administration/library/AdminDataBase.h"

class CAdminDatabaseBackup : public CAdminDataBase {
 public:
  // One per weekday, Monday first.
  struct Weekday {
    uint8_t enabled = 0;
    // The time of day it runs.
    QVFileTime time = GetCurrentUtcFileTime();
  };
  static constexpr size_t kWeekdayCount = 7;
  // The return code a backup that never ran reports.
  static constexpr int32_t kNoReturnCode = 3;

  CAdminDatabaseBackup() : CAdminDataBase(kAdminKindDatabaseBackup) {}
  ~CAdminDatabaseBackup() override;
  CAdminDatabaseBackup(const CAdminDatabaseBackup&) = delete;

  // Copies every field but the kind and the owner.
  CAdminDatabaseBackup& operator=(const CAdminDatabaseBackup& other);
  // Every field that operator= copies is equal; texts compare byte-wise,
  // so texts that differ only in case differ.
  [[nodiscard]] bool operator==(const CAdminDatabaseBackup& other) const;
  [[nodiscard]] bool operator!=(const CAdminDatabaseBackup& other) const { return !(*this == other); }

  int64_t databaseId = -1;
  uint8_t scheduled = 0;
  uint8_t daily = 0;
  // A last backup result is known.
  uint8_t hasLastResult = 0;
  uint8_t timeStampInFileName = 1;
  CCoreString baseFileName;
  CCoreString outputFolder;
  int32_t lastReturnCode = kNoReturnCode;
  CCoreString lastLogText;
  // GetEpochFileTime stands for no backup yet.
  QVFileTime lastBackupTime = GetEpochFileTime();
  std::array<Weekday, kWeekdayCount> weekdays{};
};
