#pragma once
// CFileListControl: the column list of files of the file view and of the
// file status search. One row (CFileListControlEntry) per file with its
// state against the working folder; the list also runs the file commands
// on the selected rows (get latest version, check out, check in, undo
// check out, delete), so that both owners behave alike, builds the
// right-click menu and passes keys and activation back to its owner window
// as posted commands.
//
// Commands: the questions are asked on the GUI thread first; the server
// calls of one command then run as one request of the request runner, and
// the rows change in its completion, where done (may be empty) gets
// whether at least one file changed. Each command returns false, done not
// called, when nothing was started.
//
// Owner: the owner window gets 6060 (Delete key), 6190 (Enter, double
// click) and the menu's chosen command through its command table; the
// owner notification gets the focused row's changes.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "foundation/CoreString.h"
#include "gui/ColumnViewControl.h"

class CChangeSet;
class CClientDataManager;
class CFileEntity;
class CFileListControlEntry;
class CMainFrame;
class CProjectEntity;
class QMenu;

// What the file list tells its owner about the focused row (direct calls).
class CFileListControlOwner {
 public:
  virtual ~CFileListControlOwner() = default;
  // The focused row changed: row is its index in the list.
  virtual void OnFileFocusChanged(int32_t /*row*/) {}
  // After OnFileFocusChanged, unless the change came from a selection
  // made by the program: the owner's file side becomes the active one.
  virtual void OnFileSideFocused(int32_t /*row*/) {}
};

class CFileListControl : public CColumnViewControl {
  Q_OBJECT

 public:
  static constexpr int kPicture = 2053;
  static constexpr int kMenu = 7028;
  static constexpr int kFilePopup = 2;
  static constexpr int kFileSearchPopup = 3;

  static constexpr int kColumnName = 0;
  static constexpr int kColumnStatus = 1;
  static constexpr int kColumnUser = 2;
  static constexpr int kColumnLocalDate = 3;
  static constexpr int kColumnLatestDate = 4;

  // The file commands of the menus.
  static constexpr int kCommandCheckIn = 6042;
  static constexpr int kCommandCheckOut = 6043;
  static constexpr int kCommandCheckOutModified = 6044;
  static constexpr int kCommandDelete = 6060;
  static constexpr int kCommandEditFile = 6062;
  static constexpr int kCommandGetLatest = 6111;
  static constexpr int kCommandMove = 6165;
  static constexpr int kCommandProperties = 6177;
  static constexpr int kCommandRename = 6179;
  static constexpr int kCommandLocalDifferences = 6188;
  static constexpr int kCommandHistory = 6190;
  static constexpr int kCommandUndoCheckOut = 6200;
  static constexpr int kCommandViewFile = 6203;

  using Done = std::function<void(bool changed)>;

  CFileListControl();
  ~CFileListControl() override;

  // Registers sub-menus 2 ("FilePopup") and 3 ("FileSearchPopup") of menu
  // 7028; again does nothing more.
  static void RegisterMenus();

  void SetMainFrame(CMainFrame* frame);
  [[nodiscard]] CMainFrame* GetMainFrame() const;
  // The frame's data manager; null without a frame.
  [[nodiscard]] CClientDataManager* GetDataManager() const;
  // The window that gets the posted commands (its command table).
  void SetOwnerWindow(QWidget* owner) { m_ownerWindow = owner; }
  [[nodiscard]] QWidget* GetOwnerWindow() const { return m_ownerWindow; }
  void SetOwnerNotify(CFileListControlOwner* owner) { m_ownerNotify = owner; }

  // --- creation ------------------------------------------------------------
  // "File Name", "Status", "User", "Local File Date", "Latest Version
  // Date", ("Date Added"), "Check Out Date"; text columns kind 0, dates 1.
  bool SetupColumns() override;
  // Picture 2053 at 16 px.
  bool SetupImages() override;
  // The check-out date's column: 6 with "Date Added", else 5.
  [[nodiscard]] int32_t GetCheckOutColumn() const { return m_showDateAdded ? 6 : 5; }
  [[nodiscard]] int32_t GetDateAddedColumn() const { return m_showDateAdded ? 5 : -1; }

  // --- rows --------------------------------------------------------------------
  // A row for file (state without the missing test), filled. False for
  // null or when the base refuses it.
  virtual bool AddFileEntry(CFileEntity* file);
  // The row of file; null when none.
  [[nodiscard]] virtual CFileListControlEntry* FindFileEntry(const CFileEntity* file) const;
  // The selection becomes the file's row alone; false when not found.
  virtual bool SelectFile(const CFileEntity* file);
  // Every row selected (multiple selection, rows present), then the focus
  // notification without the file side; false otherwise.
  virtual bool SelectAllEntries();
  // Writes the file name into column 0 again; false.
  virtual bool RefreshEntryName(CFileListControlEntry* row);
  // The name-resolution time reset, every row refreshed (stops at the
  // first that cannot be), RefreshDisplay. False without rows.
  virtual bool RefreshAllEntries();
  // Each row's file looked up again by id in the current database; true
  // when any row had an id.
  virtual bool RebindFileEntities();
  // Selection cleared, scrolled to the top, focus row 0, rows rebuilt.
  virtual void ResetView();
  // Columns sized to their texts, layout computed again, repainted.
  virtual void RefreshDisplay();
  // The selected rows and their files, in display order (rows without a
  // file left out of the files).
  [[nodiscard]] std::vector<CFileListControlEntry*> GetSelectedFileEntries() const;
  [[nodiscard]] std::vector<CFileEntity*> GetSelectedFiles() const;
  [[nodiscard]] CFileListControlEntry* GetFileEntry(int32_t index) const;

  // --- queries of the owners ------------------------------------------------------
  // Input enabled, rows selected, and none checked out by the user.
  [[nodiscard]] virtual bool CanGetLatestVersion() const;
  // Input enabled, one row selected, its local copy exists.
  [[nodiscard]] virtual bool CanShowLocalDifferences() const;
  // A selected file is modified without check-out.
  [[nodiscard]] virtual bool HasModifiedWithoutCheckOut() const;
  [[nodiscard]] virtual bool AreFrameCommandsEnabled() const;
  // A frame and a live log-in.
  [[nodiscard]] bool IsEnabledForInput() const override;

  // --- the right-click menu -------------------------------------------------------
  // The commands the menu greys for the selection, by the menu's rules.
  [[nodiscard]] std::set<int> GetGreyedCommands() const;
  // Sub-menu menu index of 7028 with the greyed commands disabled and
  // the rest following the owner's command table; null when there are no
  // frame commands, no frame, no selection or no such sub-menu.
  [[nodiscard]] std::unique_ptr<QMenu> BuildContextMenu() const;
  // BuildContextMenu tracked at global; the chosen command goes to the
  // owner window. False when nothing was shown.
  virtual bool ShowContextMenu(const QPoint& global);

  // --- commands ----------------------------------------------------------------
  virtual bool GetLatestVersion(Done done = {});
  virtual bool CheckOut(Done done = {});
  virtual bool CheckIn(Done done = {});
  virtual bool UndoCheckOut(Done done = {});
  virtual bool DeleteFiles(Done done = {});

  // --- settings ------------------------------------------------------------------
  [[nodiscard]] int32_t GetOwnerFlag() const { return m_ownerFlag; }
  void SetOwnerFlag(int32_t flag) { m_ownerFlag = flag; }
  [[nodiscard]] int32_t GetMenuIndex() const { return m_menuIndex; }
  void SetMenuIndex(int32_t index) { m_menuIndex = index; }
  [[nodiscard]] bool GetShowDateAdded() const { return m_showDateAdded; }
  // Before creation: the columns are made at creation.
  void SetShowDateAdded(bool show) { m_showDateAdded = show; }
  [[nodiscard]] bool GetStatusOnSelect() const { return m_statusOnSelect; }
  void SetStatusOnSelect(bool on) { m_statusOnSelect = on; }

  // --- hooks of the base -------------------------------------------------------------
  bool OnDeleteKey() override;
  bool OnActivate() override;
  bool OnContextMenu() override;
  bool OnSelectionChanged() override;
  bool OnKeyboardNavigate() override;
  bool OnMouseLeft() override;

 protected:
  // The files' check-in dialog (4029) for the files of project (single:
  // the one file selected, else null); true on OK with the description and
  // the chosen change set (null when none).
  virtual bool RunCheckInDialog(CProjectEntity* project, CFileEntity* single, CCoreString& comment,
                                CChangeSet*& changeSet);
  // The local copy exists but cannot be opened (locked by another program).
  [[nodiscard]] virtual bool IsLocalCopyLocked(CFileEntity* file) const;

  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The focus notification for the focused row; withFileSide adds the
  // second call. Nothing when the row has no file.
  void NotifyFocusChanged(bool withFileSide);
  // The rows of files refreshed (those still listed).
  void RefreshFiles(const std::vector<CFileEntity*>& files);
  // ShowMessage of the frame with the text id, %s replaced by name.
  int ShowFileMessage(QWidget* owner, int32_t stringId, const CCoreString& name, uint32_t style);
  int ShowText(QWidget* owner, int32_t stringId, uint32_t style);
  // The drive or share error of a working folder that does not validate;
  // false (nothing shown) when it validates.
  bool ReportInvalidFolder(const CCoreString& folder, int32_t driveId, int32_t shareId);

  CMainFrame* m_frame = nullptr;
  QWidget* m_ownerWindow = nullptr;
  CFileListControlOwner* m_ownerNotify = nullptr;
  int32_t m_ownerFlag = 0;
  int32_t m_menuIndex = kFilePopup;
  bool m_showDateAdded = false;
  bool m_statusOnSelect = true;
};
