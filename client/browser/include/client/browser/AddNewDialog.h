#pragma once
// "Add New Projects and Files" (dialog 4004, resizable, help 1017): the
// user searches the working folders of a project subtree for files and
// folders the repository does not hold yet (CAddNewSearch), ticks what to
// add in the result tree (CAddNewDialogDisplay) and presses Add: each
// ticked folder becomes a subproject before its files are added, depth
// first, each addition recorded in the associated change set, and a
// summary (8014, 8012, 8010, or 8011 then 8013) tells what happened. The
// project view opens it; after it ends, WasAddRun says whether the target
// project should be reloaded.
//
// The search and the Add run as work of the request runner. The search
// reads a snapshot of the controls taken when Search is pressed and posts
// its finished root entries to the dialog, which inserts the items; the
// Add reads the checks copied into the result entries and the tree follows
// in its completion. The dialog is a box of the runner: Cancel Search, Esc
// and its close box reach it while the runner works. Closing during a
// search or an Add is deferred: the search is told to stop and the dialog
// ends in the completion, storing the pattern and the mode (options
// 56, 57, 35), the toolbar layout (key 9 of option 80) and the placement
// (option 33). Esc while idle ends it at once and stores none of them.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/AssociationControls.h"
#include "client/app/ClientResizableDialog.h"
#include "client/browser/AddNewDialogDisplay.h"
#include "client/browser/AddNewDialogResultEntry.h"
#include "client/browser/AddNewSearch.h"
#include "gui/EditField.h"
#include "gui/GroupBox.h"
#include "gui/StaticField.h"
#include "platform/gui/CommandTable.h"

class CChangeSet;
class CProgressIndicatorEvent;
class CProjectEntity;
class CProjectView;
class QCheckBox;
class QLabel;
class QRadioButton;

class CAddNewDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4004;
  static constexpr int kToolBarId = 7000;
  static constexpr int kPictureNormal = 2003;
  static constexpr int kPictureHot = 2004;
  static constexpr int kPictureDisabled = 2005;
  static constexpr int kIconSize = 20;
  static constexpr int kCommandAdd = 6001;
  static constexpr int kCommandCancelSearch = 6002;
  static constexpr int kCommandCollapseAll = 6003;
  static constexpr int kCommandExpandAll = 6004;
  static constexpr int kCommandSearch = 6005;
  static constexpr int kCommandSelectAll = 6006;
  static constexpr int kCommandUnselectAll = 6007;
  static constexpr int kMenu = 7028;
  static constexpr int kPopupPosition = 7;
  static constexpr int32_t kStringNoResults = 8008;
  static constexpr int32_t kStringAllFailed = 8010;
  static constexpr int32_t kStringNoRights = 8011;
  static constexpr int32_t kStringSomeFailed = 8012;
  static constexpr int32_t kStringSomeAdded = 8013;
  static constexpr int32_t kStringAllAdded = 8014;
  static constexpr int32_t kStringSummaryCaption = 8015;
  static constexpr int32_t kStringToolBarTitle = 8016;
  static constexpr int32_t kStringTotalSelected = 8017;
  static constexpr int32_t kStringAddingItem = 8630;
  static constexpr int32_t kStringAddingTitle = 8631;
  static constexpr int kToolBarLayoutKey = 9;
  static constexpr int32_t kHelpTopic = 1017;
  // Control ids.
  static constexpr int kParentFieldId = 3009;
  static constexpr int kFolderFieldId = 3017;
  static constexpr int kSpecGroupId = 3014;
  static constexpr int kSpecFieldId = 3013;
  static constexpr int kIncludeId = 3012;
  static constexpr int kExcludeId = 3011;
  static constexpr int kSubfoldersId = 3008;
  static constexpr int kIncludeAllId = 3007;
  static constexpr int kTotalFieldId = 3015;

  // The counts of the last Add.
  struct CAddCounts {
    int32_t projectsAdded = 0;
    int32_t projectsFailed = 0;
    int32_t filesAdded = 0;
    int32_t filesFailed = 0;
    // Some item could not be added for lack of rights.
    bool rights = false;
  };

  explicit CAddNewDialog(QWidget* parent = nullptr);
  ~CAddNewDialog() override;

  // --- set by the caller before the dialog runs -------------------------------------
  void SetProjectView(CProjectView* view) { m_view = view; }
  void SetTargetProject(CProjectEntity* project) { m_target = project; }
  // The change set each addition is recorded in; null for none.
  void SetChangeSet(CChangeSet* changeSet) { m_changeSet = changeSet; }
  // The search starts when the dialog opens, and the dialog closes without
  // a word when it finds nothing.
  void SetAutoSearch(bool autoSearch) { m_autoSearch = autoSearch; }

  // --- read by the caller afterwards ------------------------------------------------
  // An Add ran with at least one checked item.
  [[nodiscard]] bool WasAddRun() const { return m_addRan; }
  [[nodiscard]] const CAddCounts& GetLastCounts() const { return m_counts; }

  // --- state ------------------------------------------------------------------------------
  [[nodiscard]] CAddNewDialogDisplay& Tree() { return m_tree; }
  [[nodiscard]] const std::vector<std::unique_ptr<CAddNewDialogProjectResultEntry>>& Results() const {
    return m_results;
  }
  [[nodiscard]] bool IsSearching() const { return m_searching; }
  [[nodiscard]] bool IsAdding() const { return m_adding; }
  [[nodiscard]] bool WasFound() const { return m_found; }
  [[nodiscard]] CEditField& PatternField() { return m_specField; }
  [[nodiscard]] QRadioButton* IncludeButton() const { return m_include; }
  [[nodiscard]] QRadioButton* ExcludeButton() const { return m_exclude; }
  [[nodiscard]] QCheckBox* SubfoldersBox() const { return m_subfolders; }
  [[nodiscard]] QCheckBox* IncludeAllBox() const { return m_includeAll; }
  [[nodiscard]] CStaticField& TotalField() { return m_totalField; }
  [[nodiscard]] CAssociationControls& Association() { return m_association; }

  // --- CClientResizableDialog --------------------------------------------------------
  bool OnInitDialog() override;
  // Enter: StartSearch when CanSearch holds.
  void OnOK() override;
  // Esc: while a search or an Add runs, as closing; otherwise the dialog
  // ends with 2 and stores nothing.
  void OnCancel() override;
  void OnResized() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;

  // --- commands -------------------------------------------------------------------------
  void StartSearch();
  void CancelSearch();
  void OnAdd();
  void OnIncludeClicked();
  void OnExcludeClicked();
  void OnIncludeAllClicked();
  [[nodiscard]] bool CanSearch() const;
  // May enable the association controls on the way (as UpdateControls).
  [[nodiscard]] bool CanAdd();
  // The tree, the association controls, field 3015 and the commands follow
  // the state.
  void UpdateControls();
  // The context menu "AddNewPopup" at globalPoint for entry (nothing for
  // null); the chosen command is posted to the dialog.
  void ShowContextMenu(CBaseTreeControlEntry* entry, const QPoint& globalPoint);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void AddCommands();
  void LoadFileSpecMode();
  void LoadFileSpec();
  void SaveFileSpec();
  void FreeResults();
  [[nodiscard]] CAddNewSearchInput TakeSnapshot() const;
  void OnSearchBatch(std::unique_ptr<CAddNewDialogProjectResultEntry> root);
  void FinishSearch(int32_t batches);
  void ShowNoResults();
  // Copies each display entry's kind and check into its result entry.
  void CopyChecks(CAddNewDialogProjectResultEntry& entry);
  void FinishAdd(const CAddCounts& counts, const std::vector<CAddNewDialogProjectResultEntry*>& madeProjects);
  void PruneAddedItems();
  void ShowAddSummary();
  // The deferred half of closing: the stores, then the dialog ends.
  void OnClose();
  void CompleteClose();

  CProjectView* m_view = nullptr;
  CProjectEntity* m_target = nullptr;
  CChangeSet* m_changeSet = nullptr;
  CAddNewDialogDisplay m_tree;
  CStaticField m_parentField;
  CStaticField m_folderField;
  CStaticField m_totalField;
  CGroupBox m_specGroup;
  CEditField m_specField;
  CAssociationControls m_association;
  QLabel* m_parentLabel = nullptr;
  QLabel* m_folderLabel = nullptr;
  QLabel* m_specLabel = nullptr;
  QRadioButton* m_include = nullptr;
  QRadioButton* m_exclude = nullptr;
  QCheckBox* m_subfolders = nullptr;
  QCheckBox* m_includeAll = nullptr;
  std::vector<std::unique_ptr<CAddNewDialogProjectResultEntry>> m_results;
  std::shared_ptr<std::atomic<bool>> m_keepRunning;
  std::shared_ptr<CProgressIndicatorEvent> m_event;
  CAddCounts m_counts;
  int32_t m_batchesReceived = 0;
  // The batches the finished search posted, while some are still on the
  // way; -1 otherwise.
  int32_t m_batchesAwaited = -1;
  bool m_includeMode = true;
  bool m_searching = false;
  bool m_adding = false;
  bool m_found = false;
  bool m_autoSearch = false;
  bool m_addRan = false;
  bool m_closePending = false;
  bool m_closing = false;
};
