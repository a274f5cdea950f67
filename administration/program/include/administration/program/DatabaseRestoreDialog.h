#pragma once
// CDatabaseRestoreDialog: restores a backup archive on a data server's
// computer into a new database folder under a new name (269), the archive
// and the folder typed or chosen through the folder dialogs. A folder on a
// network share is refused (6189) before anything is sent; every failure
// names what failed and keeps the dialog open.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/SystemRecordIds.h"
#include "foundation/CoreString.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CSystemView;
class QLineEdit;
class QPushButton;

class CDatabaseRestoreDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3016;
  static constexpr int kArchiveId = 2128;
  static constexpr int kArchiveBrowseId = 2129;
  static constexpr int kFolderId = 2130;
  static constexpr int kFolderBrowseId = 2131;
  static constexpr int kNameId = 2132;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1048;

  explicit CDatabaseRestoreDialog(QWidget* parent);
  ~CDatabaseRestoreDialog() override;

  // Also the dialog's frame; before the dialog runs. Not owned.
  void SetView(CSystemView* view);
  // Keeps the ids and the data server's name, not the records.
  void SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnBrowseArchive();
  void OnBrowseFolder();

  [[nodiscard]] QLineEdit* ArchiveEdit() const { return m_archive; }
  [[nodiscard]] QLineEdit* FolderEdit() const { return m_folder; }
  [[nodiscard]] QLineEdit* NameEdit() const { return m_name; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void UpdateControls();
  void Fail(int32_t id, const CCoreString& value);

  QLineEdit* m_archive;
  QPushButton* m_archiveBrowse;
  QLineEdit* m_folder;
  QPushButton* m_folderBrowse;
  QLineEdit* m_name;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CSystemView* m_view = nullptr;
  CSystemRecordIds m_ids;
  CCoreString m_dataServerName;
};
