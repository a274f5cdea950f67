#pragma once
// The client area of the main frame: the task panel on the left and the
// one open pane on the right. Panes come from the program's window factory
// by command id, any other id is a pane of the work-item library (logged
// in first when needed, else the projects-and-files pane); a click on the
// open pane's item does nothing, and a pane that refuses to close stays.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "gui/TaskPanelControlContainer.h"

class CMainFrame;
class CMainTaskPanel;

inline constexpr int kMainDisplayId = 260;
inline constexpr int kMainTaskPanelId = 250;
inline constexpr int kPaneProjectsAndFiles = 6170;
inline constexpr int kPaneChangeSetManagement = 6032;
inline constexpr int kPaneChangeSetPeriod = 6028;
inline constexpr int kPaneChangeSetUser = 6030;
inline constexpr int kPaneVeltmarkItemActivity = 6154;

class CMainDisplay : public CTaskPanelControlContainer {
  Q_OBJECT

 public:
  CMainDisplay();
  ~CMainDisplay() override;

  [[nodiscard]] CMainFrame* GetFrame() const { return m_frame; }
  void SetFrame(CMainFrame* frame);
  [[nodiscard]] CMainTaskPanel* GetMainTaskPanel() const { return m_panel; }

  // The container as child id of parent, then its task panel (child 250)
  // with the group glyphs of picture 2113. False without parent or frame.
  bool Create(QWidget* parent, int id) override;

  // Replaces the open pane with the pane of commandId. False without a
  // frame, for the open pane's id, when the open pane refuses to close, or
  // when no pane of that id can be made (the old pane is gone then).
  virtual bool ShowPane(int commandId, int value);
  // The projects-and-files pane, made anew when it is the open one.
  virtual bool ShowDefaultPane();
  virtual bool ShowProjectsAndFiles();
  // True without a pane; else the pane's own answer.
  [[nodiscard]] virtual bool CanClosePane();
  virtual void DestroyCurrentPane();
  virtual bool ShowDefaultGroups();
  virtual bool ShowStandardGroups();
  virtual bool ResetToDefault();
  // The integration set (CMainTaskPanel::BuildIntegrationGroups).
  virtual bool ShowIntegrationGroups();
  // The messages item of the integration set given the library's image
  // for unread messages or for none; false without a usable session or
  // the item.
  virtual bool UpdateMessagesIcon();
  // The conversations pane of the library shown and given the two values
  // through its widget's invokable openItem(qint64, qint64); true when it
  // accepted them.
  bool OpenConversation(int32_t first, int32_t second);
  [[nodiscard]] bool AreIntegrationGroupsShown() const { return m_integrationGroups; }
  // The library's widget of the open pane; null for an own pane.
  [[nodiscard]] QWidget* GetLibraryPane() const;
  bool ShowPaneForCommand(int commandId, bool flag) override { return ShowPane(commandId, flag ? 1 : 0); }

 private:
  // The hosted own pane builds its contents.
  void CreateHostedPane();
  // The library pane of commandId in its wrapper; null when none was made.
  CTaskPanelControlBase* CreateLibraryPane(int commandId, int value);

  CMainFrame* m_frame = nullptr;
  CMainTaskPanel* m_panel = nullptr;
  bool m_integrationPane = false;
  bool m_integrationGroups = false;
};
