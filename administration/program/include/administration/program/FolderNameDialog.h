#pragma once
// The two name dialogs of the data-server folder dialogs: Create New
// Folder (a new folder's name under a parent folder) and Rename Folder (a
// folder's new name). What is typed loses at once the characters a folder
// name cannot hold (RemoveInvalidFolderNameChars), the caret at its end;
// OK is enabled only for a name that may become a folder (not ".", "..",
// nor with a control character). OK hands the name back; the dialogs send
// nothing.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/CoreString.h"

class CStaticField;
class QLineEdit;
class QPushButton;

class CFolderNameDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  ~CFolderNameDialog() override;

  // The parent folder (New Folder) or the folder itself (Rename); before
  // the dialog runs.
  void SetFolder(const CCoreString& folder) { m_folder = folder; }
  [[nodiscard]] const CCoreString& GetName() const { return m_name; }

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] QLineEdit* NameEdit() const { return m_edit; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] CStaticField* FolderField() const { return m_folderField; }

 protected:
  struct CLayout {
    int templateId;
    const char* caption;
    const char* folderLabel;
    int folderId;
    const char* nameLabel;
    int editId;
    int32_t helpTopic;
    bool startWithLastName;
  };
  CFolderNameDialog(QWidget* parent, const CLayout& layout);

 private:
  void OnTextChanged();
  void PutBackCorrected();

  CLayout m_layout;
  CStaticField* m_folderField;
  QLineEdit* m_edit;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CCoreString m_name;
  CCoreString m_folder;
  // The cleaned text waiting to replace what was typed.
  CCoreString m_corrected;
  bool m_correctionPending = false;
};

// Create New Folder (3033).
class CNewFolderDialog : public CFolderNameDialog {
  Q_OBJECT

 public:
  explicit CNewFolderDialog(QWidget* parent);
};

// Rename Folder (3034): the edit starts with the folder's last name.
class CRenameFolderDialog : public CFolderNameDialog {
  Q_OBJECT

 public:
  explicit CRenameFolderDialog(QWidget* parent);
};
