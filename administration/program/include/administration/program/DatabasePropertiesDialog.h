#pragma once
// CDatabasePropertiesDialog: "Database Properties" (command 4010): one
// database's name, description, folder, creation time, sizes and counts
// (87) and the result of its last backup (271), the return code red unless
// the backup succeeded. A failed fetch leaves the page empty; a failed
// backup fetch shows "No Backup Performed". No messages.
//
// Thread safety: GUI thread only.

#include "administration/program/ServerPropertiesDialog.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CAdminDataDatabase;
class CAdminDatabaseBackup;

// The text of a last backup's return code: 6062, 6059, 6064, else 6058.
[[nodiscard]] CCoreString BackupReturnCodeText(int32_t code);

class CDatabasePropertiesDialog : public CServerPropertiesDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3015;
  static constexpr int kInformationGroup = 2116;
  static constexpr int kLastBackupGroup = 2120;
  static constexpr int kBackupTimeId = 2122;
  static constexpr int kReturnCodeId = 2121;

  explicit CDatabasePropertiesDialog(QWidget* parent);

  // Before the dialog runs; not owned.
  void SetRecords(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer, CAdminDataDatabase* database) {
    m_cpServer = cpServer;
    m_dataServer = dataServer;
    m_database = database;
  }

  bool OnInitDialog() override;

 private:
  void ShowLastBackup(const CAdminDatabaseBackup* backup);

  CAdminDataCPServer* m_cpServer = nullptr;
  CAdminDataDataServer* m_dataServer = nullptr;
  CAdminDataDatabase* m_database = nullptr;
};
