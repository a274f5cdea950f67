#pragma once
// CChangeSetManagementPanel: the "Change Set Management" pane (6032) of the
// main window's task panel: the change-set tree of every open database in
// its host control, under toolbar 7007, with the management dialog's
// commands, pop-up, keys and rules (CChangeSetManagementCommands). Entries
// can be dragged onto others to move them. Creating the pane reloads the
// current database's change sets (204); closing it stores the selected
// category or change set in option 20, where the next pane or dialog
// starts. The activity panes derive it.
//
// CChangeSetManagementControl hosts the tree (3484) inside a border whose
// top edge is the control grey and the others white.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientNativeDisplayControl.h"
#include "client/app/ClientTaskPanelControlBase.h"
#include "client/history/ChangeSetManagementCommands.h"

class CChangeSetManagementControl;
class CChangeSetManagementPanel;
class CMainFrame;
class CTaskPanelControlContainer;

// The tree of the pane: its notifications go to the host control's pane.
class CChangeSetManagementPanelDisplay : public CChangeSetManagementDisplay {
 public:
  explicit CChangeSetManagementPanelDisplay(QWidget* parent) : CChangeSetManagementDisplay(parent) {}

  void SetOwner(CChangeSetManagementControl* owner) { m_owner = owner; }
  [[nodiscard]] CChangeSetManagementControl* GetOwner() const { return m_owner; }
  [[nodiscard]] CChangeSetManagementHost* Host() const override;

 private:
  CChangeSetManagementControl* m_owner = nullptr;
};

class CChangeSetManagementControl : public CClientNativeDisplayControl {
  Q_OBJECT

 public:
  static constexpr int kTreeId = 3484;

  CChangeSetManagementControl();
  ~CChangeSetManagementControl() override;

  // The base's creation, then the tree as a child (3484) made and filled
  // once (RefillTree).
  bool CreateInParent(QWidget* parent, int id) override;
  // The pane places the control: it does not follow its parent's size.
  bool UpdateLayout() override { return false; }
  void DrawBorder(QPainter& painter) override;

  void SetOwnerPane(CChangeSetManagementPanel* pane) { m_ownerPane = pane; }
  [[nodiscard]] CChangeSetManagementPanel* GetOwnerPane() const { return m_ownerPane; }
  [[nodiscard]] CChangeSetManagementPanelDisplay& GetTree() { return m_tree; }

 protected:
  // The tree moved onto the display rectangle inside the border, unless
  // that rectangle is empty.
  void resizeEvent(QResizeEvent* event) override;

 private:
  CChangeSetManagementPanelDisplay m_tree;
  CChangeSetManagementPanel* m_ownerPane = nullptr;
};

class CChangeSetManagementPanel : public CClientTaskPanelControlBase, public CChangeSetManagementHost {
  Q_OBJECT

 public:
  static constexpr int kPaneCommand = 6032;
  static constexpr int kHostId = 3485;
  static constexpr int32_t kHelpTopic = 1012;

  CChangeSetManagementPanel();
  ~CChangeSetManagementPanel() override;

  // The pane's creation in its host: the base's, then (with a parent and a
  // main frame) CreateContents. The base's result when it failed or there
  // is no parent or frame.
  bool CreateInParent(QWidget* parent, int id) override;
  // The host control onto the display rectangle (unless it is empty), the
  // toolbar laid out and its states updated; true.
  virtual bool LayoutDisplay();

  // --- CChangeSetManagementHost: the commands' defaults ------------------------
  void DisableControls() override;
  void EnableControls() override;
  bool DeleteEntry(CChangeSetDisplayControlEntry* entry) override;
  void ShowContextMenu(CChangeSetDisplayControlEntry* entry, const QPoint& global) override;
  bool OpenEntry(CChangeSetDisplayControlEntry* entry) override;
  bool RefreshDisplay() override;
  bool HandleDisplayKey(QKeyEvent& event) override;
  [[nodiscard]] CChangeSetCategory* FindCategoryById(int64_t id) override;
  [[nodiscard]] CChangeSet* FindChangeSetById(int64_t id) override;
  void RestoreLastTarget() override;
  void SaveLastTarget() override;
  [[nodiscard]] bool CanDeleteEntry(const CChangeSetDisplayControlEntry* entry) const override;

  [[nodiscard]] QWidget* HostWindow() override { return this; }
  [[nodiscard]] CMainFrame* HostFrame() const override { return GetMainFrame(); }
  [[nodiscard]] CDataManager* HostDataManager() const override;
  [[nodiscard]] bool HostConnected() const override { return IsConnected(); }
  [[nodiscard]] bool HostDatabaseOpen() const override { return IsCurrentDatabaseOpen(); }
  [[nodiscard]] CCommandTable* HostCommands() const override { return GetCommandTarget(); }
  [[nodiscard]] int32_t HostHelpTopic() const override { return HelpTopic(); }
  // The pane repaints after help.
  void AfterHelp() override { update(); }
  // The pane names a change set by its own name.
  [[nodiscard]] CCoreString ChangeSetQuestionName(const CChangeSet* changeSet) const override;

  [[nodiscard]] CChangeSetManagementControl& GetHostControl() { return m_host; }
  [[nodiscard]] CChangeSetManagementPanelDisplay& GetTree() { return m_host.GetTree(); }
  [[nodiscard]] CChangeSetManagementCommands& SharedCommands() { return m_commands; }
  [[nodiscard]] CChangeSetDisplayControlEntry* SelectedEntry() const { return m_commands.SelectedEntry(); }

 protected:
  // The toolbar of the pane: resource, title, strips and the captioned
  // buttons.
  struct CToolBarSpec {
    int toolBar;
    int32_t title;
    int normal;
    int hot;
    int disabled;
    std::vector<int> captioned;
  };
  [[nodiscard]] virtual CToolBarSpec ToolBarSpec() const;
  [[nodiscard]] virtual int32_t HelpTopic() const { return kHelpTopic; }
  // Toolbar, host control and tree, the last target and the 204 reload.
  virtual bool CreateContents();
  // The command table made and filled.
  virtual void AddCommands();
  // The toolbar of ToolBarSpec with its captions; false when it was not made.
  bool CreatePaneToolBar();
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CChangeSetManagementControl m_host;
  CChangeSetManagementCommands m_commands;
};

// The pane of the task panel's command (6032, 6028, 6030, 6154), made, owned by
// the frame and created in host; null for another command or when the
// creation failed. REQUIRES: host outlives the pane or takes it over.
[[nodiscard]] std::unique_ptr<CTaskPanelControlBase> CreateChangeSetPane(int commandId, CMainFrame& frame,
                                                                         CTaskPanelControlContainer* host);
