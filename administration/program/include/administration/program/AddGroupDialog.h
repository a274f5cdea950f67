#pragma once
// CAddGroupDialog: adds a security group (caption 6020) or edits one
// (6091) on the central server. The opener sets the frame, the add flag
// and, for an edit, the record, then runs it modally; after IDOK the new
// id and the two texts are read from it (an edit has rewritten the
// record's name and description). A failure keeps the dialog open with
// what was typed.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class CAdminDataGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CAddGroupDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3007;
  static constexpr int32_t kAddCaption = 6020;
  static constexpr int32_t kEditCaption = 6091;

  CAddGroupDialog(QWidget* parent, int32_t captionId);
  ~CAddGroupDialog() override;

  void SetAdding(bool adding) { m_adding = adding; }
  // Not owned.
  void SetRecord(CAdminDataGroup* record) { m_record = record; }

  [[nodiscard]] int32_t GetNewGroupId() const { return m_newGroupId; }
  [[nodiscard]] const CCoreString& GetGroupName() const { return m_name; }
  [[nodiscard]] const CCoreString& GetDescription() const { return m_description; }

  [[nodiscard]] QLineEdit* NameEdit() const { return m_nameEdit; }
  [[nodiscard]] QPlainTextEdit* DescriptionEdit() const { return m_descriptionEdit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

  bool OnInitDialog() override;
  // OK enabled when the trimmed name is not empty; a field of exactly one
  // blank is emptied.
  void UpdateOk();
  // Sends AddGroup or EditGroup on the request thread.
  void OnOk();

 private:
  int32_t m_captionId;
  bool m_adding = true;
  CAdminDataGroup* m_record = nullptr;
  int32_t m_newGroupId = -1;
  CCoreString m_name;
  CCoreString m_description;
  bool m_initialised = false;
  bool m_running = false;
  QLineEdit* m_nameEdit = nullptr;
  QPlainTextEdit* m_descriptionEdit = nullptr;
  QPushButton* m_ok = nullptr;
};

// The text with leading and trailing blanks, tabs, carriage returns and
// line feeds removed.
[[nodiscard]] CCoreString TrimmedDialogText(const QString& text);
