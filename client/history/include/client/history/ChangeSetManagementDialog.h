#pragma once
// CChangeSetManagementDialog: the client's resizable window over the
// change-set tree of every open database, with the management commands on
// the tree's selected entry (add a category or a change set, edit, delete,
// find, properties, manage associations, expand and collapse, refresh,
// help) on toolbar 7007 and in pop-up 4 of menu 7028. It is also the base
// of the selection dialogs and of the work-item activity dialog, which
// override its virtual operations.
//
// The commands are CChangeSetManagementCommands', shared with the
// management pane of the main window.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/history/ChangeSetDisplayControl.h"
#include "client/history/ChangeSetManagementCommands.h"
#include "foundation/CoreString.h"
#include "gui/ThemePictures.h"
#include "platform/gui/CommandTable.h"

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
class CChangeSetManagementDialogDisplay : public CChangeSetManagementDisplay {
 public:
  explicit CChangeSetManagementDialogDisplay(QWidget* parent) : CChangeSetManagementDisplay(parent) {}

  void SetOwner(CChangeSetManagementDialog* owner) { m_owner = owner; }
  [[nodiscard]] CChangeSetManagementDialog* GetOwner() const { return m_owner; }
  [[nodiscard]] CChangeSetManagementHost* Host() const override;

 private:
  CChangeSetManagementDialog* m_owner = nullptr;
};

class CChangeSetManagementDialog : public CClientResizableDialog, public CChangeSetManagementHost {
  Q_OBJECT

 public:
  static constexpr int kTreeId = 3064;
  static constexpr int kMenuId = CChangeSetManagementCommands::kMenuId;
  static constexpr int kPopup = CChangeSetManagementCommands::kPopup;
  static constexpr int kToolBarId = CChangeSetManagementCommands::kToolBarId;
  static constexpr int32_t kToolBarTitle = CChangeSetManagementCommands::kToolBarTitle;
  static constexpr int kToolBarLayoutKey = 3;
  static constexpr int kToolBarNormal = CChangeSetManagementCommands::kToolBarNormal;
  static constexpr int kToolBarHot = CChangeSetManagementCommands::kToolBarHot;
  static constexpr int kToolBarDisabled = CChangeSetManagementCommands::kToolBarDisabled;
  static constexpr int32_t kHelpTopic = 1012;
  static constexpr int kIcon = 1000;

  static constexpr int kCommandAddCategory = CChangeSetManagementCommands::kCommandAddCategory;
  static constexpr int kCommandAddChangeSet = CChangeSetManagementCommands::kCommandAddChangeSet;
  static constexpr int kCommandCollapseAll = CChangeSetManagementCommands::kCommandCollapseAll;
  static constexpr int kCommandCollapseBelow = CChangeSetManagementCommands::kCommandCollapseBelow;
  static constexpr int kCommandExpandAll = CChangeSetManagementCommands::kCommandExpandAll;
  static constexpr int kCommandExpandBelow = CChangeSetManagementCommands::kCommandExpandBelow;
  static constexpr int kCommandFind = CChangeSetManagementCommands::kCommandFind;
  static constexpr int kCommandManageAssociations = CChangeSetManagementCommands::kCommandManageAssociations;
  static constexpr int kCommandShowDifferences = CChangeSetManagementCommands::kCommandShowDifferences;
  static constexpr int kCommandDelete = CChangeSetManagementCommands::kCommandDelete;
  static constexpr int kCommandDeleteButton = CChangeSetManagementCommands::kCommandDeleteButton;
  static constexpr int kCommandEdit = CChangeSetManagementCommands::kCommandEdit;
  static constexpr int kCommandProperties = CChangeSetManagementCommands::kCommandProperties;
  static constexpr int kCommandRefresh = CChangeSetManagementCommands::kCommandRefresh;

  CChangeSetManagementDialog(int templateId, QWidget* parent);
  ~CChangeSetManagementDialog() override;

  bool OnInitDialog() override;
  void SaveWindowPlacement() override;
  void RestoreWindowPlacement() override;
  void OnResized() override;

  // --- the operations the derived windows override (CChangeSetManagementHost)
  void DisableControls() override;
  void EnableControls() override;
  bool DeleteEntry(CChangeSetDisplayControlEntry* entry) override;
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  bool OpenEntry(CChangeSetDisplayControlEntry* entry) override;
  bool RefreshDisplay() override;
  bool HandleDisplayKey(QKeyEvent& event) override;
  virtual void LayoutDisplay();
  [[nodiscard]] CChangeSetCategory* FindCategoryById(int64_t id) override;
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id) override;
  // The tree gets its data manager and this window as its owner too.
  void RestoreLastTarget() override;
  void SaveLastTarget() override;
  [[nodiscard]] bool CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const override;

  // --- the command rules (each also needs IsReady) --------------------------
  [[nodiscard]] bool IsReady() const { return m_commands.IsReady(); }
  [[nodiscard]] bool CanAddCategory() const { return m_commands.CanAddCategory(); }
  [[nodiscard]] bool CanAddChangeSet() const { return m_commands.CanAddChangeSet(); }
  [[nodiscard]] bool CanEdit() const { return m_commands.CanEdit(); }
  [[nodiscard]] bool CanDelete() const { return m_commands.CanDelete(); }
  [[nodiscard]] bool CanManageAssociations() const { return m_commands.CanManageAssociations(); }
  [[nodiscard]] bool CanShowProperties() const { return m_commands.CanShowProperties(); }
  [[nodiscard]] bool CanShowDifferences() { return m_commands.CanShowDifferences(); }

  // --- the commands (CChangeSetManagementCommands) ---------------------------
  bool AddCategory() { return m_commands.AddCategory(); }
  bool AddChangeSet() { return m_commands.AddChangeSet(); }
  bool EditEntry() { return m_commands.EditEntry(); }
  bool ShowProperties() { return m_commands.ShowProperties(); }
  bool ManageAssociations() { return m_commands.ManageAssociations(); }
  bool ShowDifferences() { return m_commands.ShowDifferences(); }

  [[nodiscard]] CChangeSetManagementDialogDisplay* GetTree() { return &m_tree; }
  [[nodiscard]] CChangeSetDisplayControlEntry* SelectedEntry() const { return m_commands.SelectedEntry(); }
  [[nodiscard]] CCommandTable* Commands() { return GetCommandTarget(); }
  [[nodiscard]] bool AreControlsEnabled() const { return m_commands.AreControlsEnabled(); }
  [[nodiscard]] const CCoreString& GetLastSearchText() const { return m_commands.GetLastSearchText(); }

  // --- the window to the commands -------------------------------------------
  [[nodiscard]] QWidget* HostWindow() override { return this; }
  [[nodiscard]] CMainFrame* HostFrame() const override { return GetMainFrame(); }
  [[nodiscard]] CDataManager* HostDataManager() const override;
  [[nodiscard]] bool HostConnected() const override { return IsConnected(); }
  [[nodiscard]] bool HostDatabaseOpen() const override { return IsCurrentDatabaseOpen(); }
  [[nodiscard]] CCommandTable* HostCommands() const override { return GetCommandTarget(); }
  [[nodiscard]] int32_t HostHelpTopic() const override { return HelpTopic(); }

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
  [[nodiscard]] CDataManager* Manager() const { return m_commands.Manager(); }
  [[nodiscard]] CChangeSetManagementCommands& SharedCommands() { return m_commands; }

  // work on the request runner with database current (null: the current
  // one stays), done with its result on the GUI thread.
  bool RunInDatabase(CDatabaseInterface* database, std::function<int32_t()> work, std::function<void(int32_t)> done) {
    return m_commands.RunInDatabase(database, std::move(work), std::move(done));
  }

 private:
  CChangeSetManagementDialogDisplay m_tree;
  CChangeSetManagementCommands m_commands;
};

// The cells of the management toolbar's strips 2022 to 2024 in button
// order, and their registration (once; hot and disabled rendered from the
// same icons). RegisterChangeSetToolBarPictures returns the number of cells
// the theme left blank.
[[nodiscard]] std::span<const CThemePicture> ChangeSetToolBarPictureTable();
int RegisterChangeSetToolBarPictures();
