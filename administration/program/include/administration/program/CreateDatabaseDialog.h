#pragma once
// CCreateDatabaseDialog: "Create Database" (command 4005): a new empty
// database's name, description and folder on a data server's computer,
// the folder typed or chosen through the folder dialog. Create refuses a
// network-share folder (6047) and a name the data server already lists,
// ignoring case (6045), before it sends anything; a refused create (74)
// and a lost connection say 6044. After every refusal the texts stay, the
// controls are enabled again and the name edit has the focus.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/SystemRecordIds.h"
#include "foundation/CoreString.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CStaticField;
class CSystemView;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CCreateDatabaseDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3012;
  static constexpr int kDataServerId = 2064;
  static constexpr int kNameId = 2066;
  static constexpr int kDescriptionId = 2065;
  static constexpr int kFolderId = 2067;
  static constexpr int kBrowseId = 2068;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1037;

  explicit CCreateDatabaseDialog(QWidget* parent);
  ~CCreateDatabaseDialog() override;

  // Also the dialog's frame; before the dialog runs. Not owned.
  void SetView(CSystemView* view);
  void SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnBrowse();

  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QLineEdit* FolderEdit() const { return m_folderEdit; }
  [[nodiscard]] QPushButton* BrowseButton() const { return m_browse; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] CStaticField* DataServerField() const { return m_dataServerField; }

 private:
  void UpdateControls();
  void Refuse(int32_t id, const CCoreString& value);
  // The view may rebuild its tree while the dialog is open (a refresh it
  // had pending), freeing the records: they are found again by id.
  void FindServersAgain();

  CStaticField* m_dataServerField;
  QLineEdit* m_nameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QLineEdit* m_folderEdit;
  QPushButton* m_browse;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CSystemView* m_view = nullptr;
  CAdminDataCPServer* m_cpServer = nullptr;
  CAdminDataDataServer* m_dataServer = nullptr;
  CSystemRecordIds m_ids;
  CCoreString m_name;
  CCoreString m_description;
  CCoreString m_folder;
};
