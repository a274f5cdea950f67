#pragma once
// CCopyGroupDialog: copies a security group, its rights and policy, under
// a new name (sent as typed). The opener sets the frame and the source
// record and runs it modally; a failure keeps it open.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"

class CAdminDataGroup;
class CStaticField;
class QLineEdit;
class QPushButton;

class CCopyGroupDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3010;

  explicit CCopyGroupDialog(QWidget* parent);
  ~CCopyGroupDialog() override;

  // Not owned.
  void SetSource(const CAdminDataGroup* source) { m_source = source; }

  [[nodiscard]] CStaticField* SourceField() const { return m_sourceField; }
  [[nodiscard]] QLineEdit* NewNameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

  bool OnInitDialog() override;
  // Sends CopyGroup on the request thread.
  void OnOk();

 private:
  void UpdateOk();

  const CAdminDataGroup* m_source = nullptr;
  bool m_initialised = false;
  bool m_running = false;
  CStaticField* m_sourceField = nullptr;
  QLineEdit* m_nameEdit = nullptr;
  QPushButton* m_ok = nullptr;
};
