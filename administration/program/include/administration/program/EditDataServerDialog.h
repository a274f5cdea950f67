#pragma once
// CEditDataServerDialog: "Edit Data Server" (command 4015): a listed data
// server's display name and description; its host and port are shown
// read-only and never sent. OK is enabled while the display name is not
// empty; OK sends the change (71) on the request runner and closes only on
// 0. Every failure, the lost connection included, keeps what was typed.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/SystemRecordIds.h"
#include "foundation/CoreString.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CStaticField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CEditDataServerDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3018;
  static constexpr int kParentId = 2136;
  static constexpr int kHostId = 2139;
  static constexpr int kPortId = 2140;
  static constexpr int kDisplayNameId = 2138;
  static constexpr int kDescriptionId = 2137;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1044;

  explicit CEditDataServerDialog(QWidget* parent);
  ~CEditDataServerDialog() override;

  // Before the dialog runs; copies what the dialog shows and sends, since
  // the system view may rebuild, and free the records, while it is open.
  void SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer);

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] QLineEdit* DisplayNameEdit() const { return m_displayNameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] CStaticField* Field(int id) const;

 private:
  void ReadControls();

  CStaticField* m_parentField;
  CStaticField* m_hostField;
  CStaticField* m_portField;
  QLineEdit* m_displayNameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CSystemRecordIds m_ids;
  CCoreString m_parentName;
  CCoreString m_hostName;
  int32_t m_port = 0;
  // The display name the dialog opened with.
  CCoreString m_oldName;
  CCoreString m_displayName;
  CCoreString m_description;
  bool m_filled = false;
};
