#pragma once
// CChangeSetManagementDialog: the client's resizable window over the
// change-set tree of every open database, with the management commands on
// the tree's selected entry (add a category or a change set, edit, delete,
// find, properties, manage associations, expand and collapse, refresh,
// help) on toolbar 7007 and in pop-up 4 of menu 7028. It is also the base
// of the selection dialogs and of the work-item activity dialog, which
// override its virtual operations.
//
// Every command's rule is checked again by its handler before it acts, so
// that a command reached from a menu built for another entry does nothing.
// Requests run on the GUI environment's request runner with the entry's
// database current for their duration; the handlers return at once and
// their completions change the tree.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "foundation/CoreString.h"
#include "gui/ThemePictures.h"
#include "platform/gui/CommandTable.h"

class CChangeSetActivity;
class CChangeSetCategory;
class CChangeSetManagementDialog;

// The resources of the selection and association windows of this family:
// toolbars, the first of their three strips (normal, hot, disabled) and
// their pop-ups of menu 7028.
inline constexpr int kSelectionToolBar = 7008;
inline constexpr int kSelectionToolBarNormal = 2025;
inline constexpr int kSelectionPopup = 5;
inline constexpr int kAssociationToolBar = 7005;
inline constexpr int kAssociationToolBarNormal = 2015;
inline constexpr int kAssociationSelectionPopup = 25;
inline constexpr int kManageAssociationsToolBar = 7006;
inline constexpr int kManageAssociationsToolBarNormal = 2019;

// The tree of the window: its notifications go to the owner.
class CChangeSetManagementDialogDisplay : public CChangeSetDisplayControl {
 public:
  explicit CChangeSetManagementDialogDisplay(QWidget* parent) : CChangeSetDisplayControl(parent) {}

  void SetOwner(CChangeSetManagementDialog* owner) { m_owner = owner; }
  [[nodiscard]] CChangeSetManagementDialog* GetOwner() const { return m_owner; }

  void OnContextMenuRequest(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  void OnOpenRequest(CChangeSetDisplayControlEntry* entry, const QPoint& point) override;
  void OnDeleteRequest(CChangeSetDisplayControlEntry* entry) override;
  void OnEntrySelected(CChangeSetDisplayControlEntry* entry) override;
  void OnRefreshRequest() override;
  void OnFillCompleted(bool result) override;
  void OnSelChanged(QTreeWidgetItem* item) override;
  // The owner's HandleDisplayKey first; the tree's own keys otherwise.
  void OnKeyDown(QKeyEvent& event) override;

 private:
  CChangeSetManagementDialog* m_owner = nullptr;
};

class CChangeSetManagementDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTreeId = 3064;
  static constexpr int kMenuId = 7028;
  static constexpr int kPopup = 4;
  static constexpr int kToolBarId = 7007;
  static constexpr int32_t kToolBarTitle = 8137;
  static constexpr int kToolBarLayoutKey = 3;
  static constexpr int kToolBarNormal = 2022;
  static constexpr int kToolBarHot = 2023;
  static constexpr int kToolBarDisabled = 2024;
  static constexpr int32_t kHelpTopic = 1012;
  static constexpr int kIcon = 1000;

  static constexpr int kCommandAddCategory = 6033;
  static constexpr int kCommandAddChangeSet = 6034;
  static constexpr int kCommandCollapseAll = 6035;
  static constexpr int kCommandCollapseBelow = 6036;
  static constexpr int kCommandExpandAll = 6037;
  static constexpr int kCommandExpandBelow = 6038;
  static constexpr int kCommandFind = 6039;
  static constexpr int kCommandManageAssociations = 6040;
  static constexpr int kCommandShowDifferences = 6041;
  static constexpr int kCommandDelete = 6058;
  static constexpr int kCommandDeleteButton = 6059;
  static constexpr int kCommandEdit = 6061;
  static constexpr int kCommandProperties = 6177;
  static constexpr int kCommandRefresh = 6178;

  CChangeSetManagementDialog(int templateId, QWidget* parent);
  ~CChangeSetManagementDialog() override;

  bool OnInitDialog() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;

  // --- the operations the derived windows override ---------------------------
  virtual void DisableControls();
  virtual void EnableControls();
  // Asks 8231 and removes the entry's category or change set; false when
  // nothing was started.
  virtual bool DeleteEntry(CChangeSetDisplayControlEntry* entry);
  // entry null: the menu opened on empty space.
  virtual void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global);
  // Edit for categories and change sets, Properties for activities; false
  // for no entry.
  virtual bool OpenEntry(CChangeSetDisplayControlEntry* entry);
  // The last target saved, the current database's change sets reloaded
  // (204) and the tree filled again; false when nothing was started.
  virtual bool RefreshDisplay();
  // Ctrl+F, F5 and the client's shortcuts; true when the key was handled.
  virtual bool HandleDisplayKey(QKeyEvent& event);
  virtual void LayoutDisplay();
  [[nodiscard]] virtual CChangeSetCategory* FindCategoryById(int64_t id);
  [[nodiscard]] virtual CChangeSet* FindChangeSetById(int64_t id);
  // Option 20's category or change set becomes the tree's to reveal.
  virtual void RestoreLastTarget();
  // The selected category's or change set's id into option 20.
  virtual void SaveLastTarget();
  [[nodiscard]] virtual bool CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const;

  // --- the command rules (each also needs IsReady) --------------------------
  [[nodiscard]] bool IsReady() const;
  [[nodiscard]] bool CanAddCategory() const;
  [[nodiscard]] bool CanAddChangeSet() const;
  [[nodiscard]] bool CanEdit() const;
  [[nodiscard]] bool CanDelete() const;
  [[nodiscard]] bool CanManageAssociations() const;
  [[nodiscard]] bool CanShowProperties() const;
  // The tree's CanShowDifferences (it may expand entries to find out).
  [[nodiscard]] bool CanShowDifferences();

  // --- the commands ---------------------------------------------------------
  // Each does nothing when its rule fails; the ones that send return at
  // once (false when nothing was started).
  bool AddCategory();
  bool AddChangeSet();
  bool EditEntry();
  bool ShowProperties();
  // The associations dialog of the selected change set; its changes
  // refresh this tree.
  bool ManageAssociations();
  // What the selected change set, database sub-entry, associated change
  // set or activity changed, in the project comparison window (a checked-in
  // file: its two versions compared); 8142 when there is nothing to show.
  // The tree takes no input until it ends. False when nothing was started.
  bool ShowDifferences();
  [[nodiscard]] bool IsIncludingAssociated() const { return m_includeAssociated; }

  [[nodiscard]] CChangeSetManagementDialogDisplay* GetTree() { return &m_tree; }
  [[nodiscard]] CChangeSetDisplayControlEntry* SelectedEntry() const;
  [[nodiscard]] CCommandTable* Commands() { return GetCommandTarget(); }
  [[nodiscard]] bool AreControlsEnabled() const { return m_controlsEnabled; }
  [[nodiscard]] const CCoreString& GetLastSearchText() const { return m_lastSearchText; }

 protected:
  // The toolbar of a window of this family and the cells of its strips.
  struct CToolBarSpec {
    int toolBar;
    int32_t title;
    int layoutKey;
    int normal;
    int hot;
    int disabled;
    std::vector<int> captioned;
  };
  [[nodiscard]] virtual CToolBarSpec ToolBarSpec() const;
  // The first fill of OnInitDialog.
  virtual bool FillTree();
  // The caption OnInitDialog sets; empty keeps the template's.
  [[nodiscard]] virtual QString InitialCaption() const;
  [[nodiscard]] virtual int32_t HelpTopic() const { return kHelpTopic; }
  [[nodiscard]] virtual int32_t PlacementOption() const;
  void closeEvent(QCloseEvent* event) override;
  // The commands and the toolbar; derived windows call it from their own
  // initialisation to reuse the handlers.
  virtual void AddCommands();
  // The tree's data manager once RestoreLastTarget gave it one, else the
  // frame's.
  [[nodiscard]] CDataManager* Manager() const;

  // work on the request runner with database current (null: the current
  // one stays), done with its result on the GUI thread.
  bool RunInDatabase(CDatabaseInterface* database, std::function<int32_t()> work, std::function<void(int32_t)> done);

 private:
  // Show Differences' steps; each true when its work was started.
  bool CompareEntry(CChangeSetDisplayControlEntry* entry);
  bool CompareCheckedInVersions(CChangeSetDisplayControlEntry* entry);
  // The activities the entry's comparison is made of, in tree order.
  void CollectEntryActivities(CChangeSetDisplayControlEntry* entry, std::vector<CChangeSetActivity*>& activities);
  // 8142 and the tree enabled again.
  void EndShowDifferences(bool shown);

  // Where the context menu that is open was asked for; its rules differ.
  enum class EMenu { kNone, kOnEntry, kEmptySpace };

  CChangeSetManagementDialogDisplay m_tree;
  EMenu m_menu = EMenu::kNone;
  bool m_controlsEnabled = true;
  bool m_includeAssociated = true;
  CCoreString m_lastSearchText;
};

// The cells of the management toolbar's strips 2022 to 2024 in button
// order, and their registration (once; hot and disabled rendered from the
// same icons). RegisterChangeSetToolBarPictures returns the number of cells
// the theme left blank.
[[nodiscard]] std::span<const CThemePicture> ChangeSetToolBarPictureTable();
int RegisterChangeSetToolBarPictures();
