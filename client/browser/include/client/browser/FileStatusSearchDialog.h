#pragma once
// "File Status Search" (dialog 4059, resizable, help 1025): finds the files
// of a project tree, or of the whole current database, whose names match a
// file pattern and whose state matches the chosen criteria (checked out by
// the chosen user with the local copy edited or not, not checked out,
// renegade, stale, missing, added or modified since a time), lists them in
// a file list and runs the usual file commands on the rows. The project
// view opens it for the selected project (or the database) and refreshes
// the file pane afterwards.
//
// The search is the work of the request runner (CFileStatusSearch): it
// reads a snapshot of the criteria taken when Search is pressed and posts
// the files found in each project to the dialog; its completion lists them
// (filling a row reads the data layer, which only the request thread may
// use while the search runs) and ends the search (count field, controls).
// The dialog is a box of the runner, so Cancel Search and the close box
// reach it while the search runs. Closing during a search is deferred: the
// search is told to stop and the dialog ends in its completion, storing
// the toolbar layout (key 8 of option 80) and the placement (option 36).
//
// Thread safety: GUI thread only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileStatusSearchCriteria.h"
#include "client/browser/TimeSelection.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"
#include "platform/gui/CommandTable.h"

class CClientDataDBUser;
class CFileEntity;
class CProjectEntity;
class CProjectView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

class CFileStatusSearchDialog : public CClientResizableDialog, public CFileListControlOwner {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4059;
  static constexpr int kToolBarId = 7016;
  static constexpr int kPictureNormal = 2060;
  static constexpr int kPictureHot = 2061;
  static constexpr int kPictureDisabled = 2062;
  static constexpr int kIconSize = 20;
  static constexpr int kCommandSearch = 6107;
  static constexpr int kCommandCancelSearch = 6106;
  static constexpr int32_t kStringAllPattern = 8337;
  static constexpr int32_t kStringFileParent = 8338;
  static constexpr int32_t kStringTotalFiles = 8339;
  static constexpr int32_t kStringAllUsers = 8344;
  static constexpr int32_t kStringToolBarTitle = 8346;
  static constexpr int kToolBarLayoutKey = 8;
  static constexpr int32_t kHelpTopic = 1025;
  static constexpr int kChildId = 265;
  // Control ids.
  static constexpr int kParentFieldId = 3262;
  static constexpr int kPatternId = 3266;
  static constexpr int kGroupId = 3265;
  static constexpr int kCheckedOutId = 3251;
  static constexpr int kEditedId = 3256;
  static constexpr int kNotEditedId = 3260;
  static constexpr int kNotCheckedOutId = 3259;
  static constexpr int kMissingId = 3261;
  static constexpr int kRenegadeId = 3264;
  static constexpr int kStaleId = 3267;
  static constexpr int kFileDateId = 3252;
  static constexpr int kDateAddedId = 3253;
  static constexpr int kModificationDateId = 3254;
  static constexpr int kTimePlaceholderId = 3255;
  static constexpr int kUserFilterId = 3269;
  static constexpr int kListPlaceholderId = 3271;
  static constexpr int kStatusFieldId = 3257;
  static constexpr int kCountFieldId = 3268;
  // The pattern edit reads at most this many characters.
  static constexpr int kPatternLimit = 256;

  explicit CFileStatusSearchDialog(QWidget* parent = nullptr);
  ~CFileStatusSearchDialog() override;

  // Project view null, parent project null, not searching, continue set,
  // empty pattern.
  void ResetSearchState();

  // --- set by the caller before the dialog runs -------------------------------------
  void SetProjectView(CProjectView* view) { m_view = view; }
  // Null: every root project of the current database.
  void SetParentProject(CProjectEntity* project) { m_parent = project; }

  // --- state --------------------------------------------------------------------------
  [[nodiscard]] bool IsSearching() const { return m_searching; }
  [[nodiscard]] CFileListControl& ResultList() { return m_list; }
  [[nodiscard]] QLineEdit* PatternEdit() const { return m_pattern; }
  [[nodiscard]] QCheckBox* CheckedOutBox() const { return m_checkedOut; }
  [[nodiscard]] QCheckBox* EditedBox() const { return m_edited; }
  [[nodiscard]] QCheckBox* NotEditedBox() const { return m_notEdited; }
  [[nodiscard]] QCheckBox* NotCheckedOutBox() const { return m_notCheckedOut; }
  [[nodiscard]] QCheckBox* MissingBox() const { return m_missing; }
  [[nodiscard]] QCheckBox* RenegadeBox() const { return m_renegade; }
  [[nodiscard]] QCheckBox* StaleBox() const { return m_stale; }
  [[nodiscard]] QCheckBox* FileDateBox() const { return m_fileDate; }
  [[nodiscard]] QRadioButton* DateAddedButton() const { return m_dateAdded; }
  [[nodiscard]] QRadioButton* ModificationDateButton() const { return m_modificationDate; }
  [[nodiscard]] CTimeSelection& TimeField() { return m_timeField; }
  [[nodiscard]] QComboBox* UserFilter() const { return m_users; }
  [[nodiscard]] CStaticField& ParentField() { return m_parentField; }
  [[nodiscard]] CStaticField& StatusField() { return m_statusField; }
  [[nodiscard]] CStaticField& CountField() { return m_countField; }
  // The criteria as the controls hold them now.
  [[nodiscard]] CFileStatusSearchCriteria TakeSnapshot() const;

  // --- CClientResizableDialog ---------------------------------------------------------
  bool OnInitDialog() override;
  // Enter: StartSearch when the search may start.
  void OnOK() override;
  // Enter outside the result list is OnOK: the dialog has no OK button.
  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;
  // Esc: as closing.
  void OnCancel() override;
  void OnResized() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;

  // --- CFileListControlOwner ----------------------------------------------------------
  void OnFileFocusChanged(int32_t row) override;

  // --- commands -----------------------------------------------------------------------
  [[nodiscard]] bool CanSearch() const;
  void StartSearch();
  void CancelSearch();
  // The enabling rule of a file command of the results.
  [[nodiscard]] bool IsFileCommandEnabled(int id) const;
  void UpdateControlStates();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void AddCommands();
  void FillUserList();
  void OnCheckedOutBoxClicked(int which);
  void OnSearchBatch(const std::vector<CFileEntity*>& files);
  void FinishSearch(int32_t batches);
  void ShowCount();
  void OnViewFile();
  void OnEditFile();
  void OnCheckOut();
  void OnDelete();
  // The rows rebound to the entities the re-read parent holds (ids in row
  // order, taken before the re-read).
  void RebindAfterDelete(std::vector<int64_t> ids);
  void OnClose();
  void CompleteClose();

  CProjectView* m_view = nullptr;
  CProjectEntity* m_parent = nullptr;
  CFileListControl m_list;
  QWidget* m_listHost = nullptr;
  CStaticField m_parentField;
  CStaticField m_statusField;
  CStaticField m_countField;
  CGroupBox m_group;
  CTimeSelection m_timeField;
  QLabel* m_parentLabel = nullptr;
  QLabel* m_patternLabel = nullptr;
  QLabel* m_userLabel = nullptr;
  QLineEdit* m_pattern = nullptr;
  QLineEdit* m_timePlaceholder = nullptr;
  QListWidget* m_listPlaceholder = nullptr;
  QCheckBox* m_checkedOut = nullptr;
  QCheckBox* m_edited = nullptr;
  QCheckBox* m_notEdited = nullptr;
  QCheckBox* m_notCheckedOut = nullptr;
  QCheckBox* m_missing = nullptr;
  QCheckBox* m_renegade = nullptr;
  QCheckBox* m_stale = nullptr;
  QCheckBox* m_fileDate = nullptr;
  QRadioButton* m_dateAdded = nullptr;
  QRadioButton* m_modificationDate = nullptr;
  QComboBox* m_users = nullptr;
  CCoreString m_patternText;
  // Replaced by each search; the running search holds its own reference.
  std::shared_ptr<std::atomic<bool>> m_keepRunning;
  std::vector<std::unique_ptr<CClientDataDBUser>> m_userRecords;
  // What the running search posted so far; listed when it ends.
  std::vector<CFileEntity*> m_found;
  QVFileTime m_limit = 0;
  int32_t m_batchesReceived = 0;
  // The batches the finished search posted, while some are still on the
  // way; -1 otherwise.
  int32_t m_batchesAwaited = -1;
  bool m_searching = false;
  bool m_closePending = false;
  bool m_closing = false;
};

// Opens the search modally over view's selected project (or the current
// database) and refreshes the file pane afterwards; false without a frame.
bool RunFileStatusSearchDialog(CProjectView* view);
