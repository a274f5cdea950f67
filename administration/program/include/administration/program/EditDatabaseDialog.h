#pragma once
// CEditDatabaseDialog: "Edit Database" (command 4016): a database's new
// name and description; the data server and the folder are shown
// read-only. OK sends the change (77) on the request runner and closes only
// on 0; every failure, the lost connection included, keeps what was typed.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/SystemRecordIds.h"
#include "foundation/CoreString.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CAdminDataDatabase;
class CStaticField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CEditDatabaseDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3019;
  static constexpr int kDataServerId = 2141;
  static constexpr int kFolderId = 2144;
  static constexpr int kNameId = 2143;
  static constexpr int kDescriptionId = 2142;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1045;

  explicit CEditDatabaseDialog(QWidget* parent);
  ~CEditDatabaseDialog() override;

  // Before the dialog runs; copies what the dialog shows and sends, since
  // the system view may rebuild, and free the records, while it is open.
  void SetRecords(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer, CAdminDataDatabase* database);

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] CStaticField* DataServerField() const { return m_dataServerField; }
  [[nodiscard]] CStaticField* FolderField() const { return m_folderField; }

 private:
  void ReadControls();

  CStaticField* m_dataServerField;
  CStaticField* m_folderField;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CSystemRecordIds m_ids;
  CCoreString m_dataServerName;
  CCoreString m_folder;
  // The name the dialog opened with.
  CCoreString m_oldName;
  CCoreString m_name;
  CCoreString m_description;
  bool m_filled = false;
};
