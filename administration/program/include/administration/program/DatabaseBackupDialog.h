#pragma once
// CDatabaseBackupDialog: a database's backup schedule (271 read, 273
// stored) and Backup Now (268), with the last backup's result. OK stores
// the settings only when they differ from what was fetched; Backup Now
// stores them when changed, then starts the backup; Cancel puts back what
// was fetched when this dialog stored anything. When the fetch fails the
// dialog shows "No Backup Performed", keeps OK and Backup Now disabled and
// Cancel sends nothing, so that defaults never overwrite a schedule.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>
#include <memory>

#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/SystemRecordIds.h"
#include "foundation/CoreString.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CAdminDataDatabase;
class CAdminDatabaseBackup;
class CDatabaseBackupTimePick;
class CGroupBox;
class CStaticField;
class CSystemView;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CDatabaseBackupDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3014;
  static constexpr int kEnabledId = 2089;
  static constexpr int kFolderId = 2098;
  static constexpr int kBrowseId = 2099;
  static constexpr int kBaseNameId = 2086;
  static constexpr int kTimeStampId = 2111;
  static constexpr int kDailyId = 2087;
  static constexpr int kDailyTimeId = 2088;
  static constexpr int kBackupTimeId = 2095;
  static constexpr int kReturnCodeId = 2093;
  static constexpr int kLogTextId = 2092;
  static constexpr int kBackupNowId = 2101;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1039;

  explicit CDatabaseBackupDialog(QWidget* parent);
  ~CDatabaseBackupDialog() override;

  // Also the dialog's frame; before the dialog runs. Not owned.
  void SetView(CSystemView* view);
  // Keeps the ids and the database's name, not the records.
  void SetRecords(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer, CAdminDataDatabase* database);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnBackupNow();
  void OnBrowse();

  [[nodiscard]] QCheckBox* EnabledBox() const { return m_enabled; }
  [[nodiscard]] QLineEdit* FolderEdit() const { return m_folder; }
  [[nodiscard]] QLineEdit* BaseNameEdit() const { return m_baseName; }
  [[nodiscard]] QCheckBox* DailyBox() const { return m_daily; }
  [[nodiscard]] CDatabaseBackupTimePick* DailyTime() const { return m_dailyTime; }
  // Monday first.
  [[nodiscard]] QCheckBox* WeekdayBox(size_t day) const { return m_dayBoxes.at(day); }
  [[nodiscard]] CDatabaseBackupTimePick* WeekdayTime(size_t day) const { return m_dayTimes.at(day); }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* BackupNowButton() const { return m_backupNow; }
  [[nodiscard]] QPushButton* BrowseButton() const { return m_browse; }
  [[nodiscard]] CStaticField* Field(int id) const;

 private:
  void Fill();
  void UpdateControls();
  void ReadControls();
  void ApplyDaily();
  void DisableForAction();
  [[nodiscard]] bool Changed();

  QCheckBox* m_enabled;
  QLineEdit* m_folder;
  QPushButton* m_browse;
  QLineEdit* m_baseName;
  QCheckBox* m_timeStamp;
  QCheckBox* m_daily;
  CDatabaseBackupTimePick* m_dailyTime;
  std::array<QCheckBox*, 7> m_dayBoxes{};
  std::array<CDatabaseBackupTimePick*, 7> m_dayTimes{};
  CStaticField* m_backupTime;
  CStaticField* m_returnCode;
  CStaticField* m_logText;
  QPushButton* m_ok;
  QPushButton* m_backupNow;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CSystemView* m_view = nullptr;
  CSystemRecordIds m_ids;
  CCoreString m_databaseName;
  // As the data server gave them, and as the controls say.
  std::shared_ptr<CAdminDatabaseBackup> m_fetched;
  std::shared_ptr<CAdminDatabaseBackup> m_working;
  bool m_fetchedOk = false;
  bool m_saved = false;
  bool m_filling = false;
};
