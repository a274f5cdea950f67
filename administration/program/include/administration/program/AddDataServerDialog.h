#pragma once
// CAddDataServerDialog: "Add Data Server" (command 4003): a data server's
// host, port, display name and description, added to the list of the
// selected connection point server. OK is enabled while the host is not
// empty and the port valid (2 to 65534); OK sends the add on the request
// runner and closes only when the answer is 0. Every failure, the lost
// connection included, says so and keeps what was typed.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class CAdminDataCPServer;
class CStaticField;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The number "%ld" reads from text (leading blanks and a sign allowed); 0
// when it holds none or is out of the 32-bit range.
[[nodiscard]] int32_t ReadPortText(const CCoreString& text);

class CAddDataServerDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3006;
  static constexpr int kParentId = 2029;
  static constexpr int kHostId = 2032;
  static constexpr int kPortId = 2033;
  static constexpr int kDisplayNameId = 2031;
  static constexpr int kDescriptionId = 2030;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1035;
  static constexpr int32_t kDefaultPort = 8108;

  explicit CAddDataServerDialog(QWidget* parent);
  ~CAddDataServerDialog() override;

  // Before the dialog runs; copies the server's id and name, since the
  // system view may rebuild, and free the record, while it is open.
  void SetParentServer(CAdminDataCPServer* server);

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] QLineEdit* HostEdit() const { return m_hostEdit; }
  [[nodiscard]] QLineEdit* PortEdit() const { return m_portEdit; }
  [[nodiscard]] QLineEdit* DisplayNameEdit() const { return m_displayNameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] CStaticField* ParentField() const { return m_parentField; }

 private:
  void ReadControls();
  void OnChanged();
  void UpdateOk();
  // The message of result 1-4; nothing for another.
  void ShowFailure(int32_t result);

  CStaticField* m_parentField;
  QLineEdit* m_hostEdit;
  QLineEdit* m_portEdit;
  QLineEdit* m_displayNameEdit;
  QPlainTextEdit* m_descriptionEdit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  bool m_hasParent = false;
  int32_t m_parentId = -1;
  CCoreString m_parentName;
  CCoreString m_host;
  int32_t m_port = kDefaultPort;
  CCoreString m_displayName;
  CCoreString m_description;
  bool m_filled = false;
};
