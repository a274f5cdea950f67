#pragma once
// The data-server folder dialogs: a data server's drives and folders (and,
// for the archive dialog, its files) as a tree filled on demand through the
// folder requests, in which the administrator chooses the folder (or file)
// that the opener reads back after OK, and creates, renames and deletes
// folders. Variants: Open Database (this class), Create Database's folder,
// the backup output folder, the restore folder (each with New Folder) and
// the archive file.
//
// The opener sets the view, the two server records and the chosen folder
// (its current text, which is also the initial path), runs the dialog
// modally and reads GetChosenFolder or GetChosenFile; empty means nothing
// was chosen. Every request runs on the request runner and needs the view,
// a connected frame and both records; without them nothing is sent.
// Paths are the data server's wire paths ("a:\folder\").
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <functional>

#include "administration/program/AdminResizableDialog.h"
#include "administration/program/SelectDataServerFolderDisplay.h"
#include "foundation/CoreString.h"
#include "platform/gui/CommandTable.h"

class CAdminDataCPServer;
class CAdminDataDataServer;
class CStaticField;
class CSystemView;
class QPushButton;

// Sub-menu 3 of menu 5009 and its commands.
inline constexpr int kCommandDeleteFolder = 4059;
inline constexpr int kCommandNewFolder = 4060;
inline constexpr int kCommandRenameFolder = 4061;

class CSelectDataServerFolderDialog : public CAdminResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kPromptId = 2212;
  static constexpr int kTreeId = 2210;
  static constexpr int kNewFolderId = 2211;
  static constexpr int kHelpId = 9;
  // The window position the folder dialogs share.
  static constexpr int32_t kPlacementOption = 46;

  // What tells the variants apart; file mode also lists CD-ROM drives.
  struct CVariant {
    int templateId;
    const char* caption;
    int32_t promptString;
    int32_t helpTopic;
    bool createMode;
    bool backupMode;
    bool fileMode;
    bool withNewFolder;
  };

  // Open Database (3037).
  explicit CSelectDataServerFolderDialog(QWidget* parent);
  ~CSelectDataServerFolderDialog() override;

  // Also the dialog's frame (the view's).
  void SetView(CSystemView* view);
  void SetServers(CAdminDataCPServer* cpServer, CAdminDataDataServer* dataServer);
  void SetChosenFolder(const CCoreString& folder) { m_chosenFolder = folder; }
  [[nodiscard]] const CCoreString& GetChosenFolder() const { return m_chosenFolder; }
  [[nodiscard]] const CCoreString& GetChosenFile() const { return m_chosenFile; }

  bool OnInitDialog() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnOK() override;
  void OnCancel() override;
  void OnResized() override;

  // --- from the tree --------------------------------------------------------------------
  // The selection became entry (null: none).
  void OnEntrySelected(CSelectDataServerFolderDisplayEntry* entry);
  // Loads entry's children once (folders, and files in file mode); then
  // runs after they are in the tree (also when they were already). Nothing
  // for a file, or when no request can be made.
  void LoadChildren(CSelectDataServerFolderDisplayEntry* entry, std::function<void()> then);
  void ShowContextMenu(CSelectDataServerFolderDisplayEntry* entry, const QPoint& global);
  // The Delete key: as the context menu's Delete Folder, under its rule.
  void OnDeleteKey(CSelectDataServerFolderDisplayEntry* entry);

  // --- commands -------------------------------------------------------------------------
  void OnNewFolder();
  void OnRenameFolder();
  void OnDeleteFolder();

  [[nodiscard]] CSelectDataServerFolderDisplay& Tree() { return *m_tree; }
  [[nodiscard]] CCommandTable& GetCommandTable() { return m_commands; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  // Null in the dialogs without New Folder.
  [[nodiscard]] QPushButton* NewFolderButton() const { return m_newFolder; }
  [[nodiscard]] CStaticField* Prompt() const { return m_prompt; }

 protected:
  CSelectDataServerFolderDialog(QWidget* parent, const CVariant& variant);

 private:
  // What the context menu allows for the entry it is shown on.
  struct CMenuRow {
    bool newFolder = false;
    bool rename = false;
    bool remove = false;
  };

  [[nodiscard]] bool CanRequest() const;
  [[nodiscard]] CMainFrame* Frame() const;
  [[nodiscard]] int32_t CPServerId() const;
  [[nodiscard]] int32_t DataServerId() const;
  void LoadDrives();
  // Walks down from entry towards folder (the initial path).
  void Walk(CSelectDataServerFolderDisplayEntry* entry, const CCoreString& folder);
  void Select(CSelectDataServerFolderDisplayEntry* entry);
  void UpdateButtons();
  [[nodiscard]] bool NewFolderAllowed(const CSelectDataServerFolderDisplayEntry* entry) const;
  // The menu row of a folder whose database flag is clear, once the data
  // server said whether it uses it (300); then runs with the row.
  void AskMenuRow(CSelectDataServerFolderDisplayEntry* entry, std::function<void(CMenuRow)> then);
  [[nodiscard]] CSelectDataServerFolderDisplayEntry* Find(QTreeWidgetItem* item) const;
  void Close(bool ok);

  CVariant m_variant;
  CStaticField* m_prompt;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  QPushButton* m_newFolder = nullptr;
  CSelectDataServerFolderDisplay* m_tree;
  CCommandTable m_commands;
  CMenuRow m_menuRow;
  CSystemView* m_view = nullptr;
  // Copied from the records: the system view may rebuild, and free them,
  // while this dialog is open.
  bool m_hasServers = false;
  int32_t m_cpServerId = -1;
  int32_t m_dataServerId = -1;
  CCoreString m_dataServerName;
  CCoreString m_chosenFolder;
  CCoreString m_chosenFile;
  bool m_closing = false;
};

// Create Database's folder (3036): a usable folder; New Folder.
class CSelectDataServerFolderCreateDialog : public CSelectDataServerFolderDialog {
  Q_OBJECT

 public:
  explicit CSelectDataServerFolderCreateDialog(QWidget* parent);

 protected:
  CSelectDataServerFolderCreateDialog(QWidget* parent, const CVariant& variant);
};

// The backup output folder (3035): any folder that is no database's.
class CSelectDataServerFolderBackupDialog : public CSelectDataServerFolderCreateDialog {
  Q_OBJECT

 public:
  explicit CSelectDataServerFolderBackupDialog(QWidget* parent);
};

// The folder an archive is restored into (3038): a usable folder.
class CSelectDataServerFolderRestoreDialog : public CSelectDataServerFolderCreateDialog {
  Q_OBJECT

 public:
  explicit CSelectDataServerFolderRestoreDialog(QWidget* parent);
};

// The archive to restore (3039): folders list their files; an archive file
// is chosen.
class CSelectDataServerSelectArchiveDialog : public CSelectDataServerFolderDialog {
  Q_OBJECT

 public:
  explicit CSelectDataServerSelectArchiveDialog(QWidget* parent);
};
