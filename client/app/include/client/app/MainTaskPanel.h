#pragma once
// The task panel of the client's main display: groups whose items name the
// panes the user can open. Logged out it shows the default set ("Projects
// and Files" alone), logged in the standard set (with "Change Sets"). Its
// item images are picture 2094 (20 px), its group glyphs picture 2113.
// A click on an item opens that item's pane through the display; the
// context menu offers Expand All (6199) and Collapse All (6198).
//
// Thread safety: GUI thread only.

#include <memory>

#include "gui/TaskPanelBase.h"

class CCommandTable;
class CMainDisplay;

inline constexpr int kCommandExpandAll = 6199;
inline constexpr int kCommandCollapseAll = 6198;
inline constexpr int kMenuTaskPanelPopup = 7028;

class CMainTaskPanel : public CTaskPanelBase {
  Q_OBJECT

 public:
  CMainTaskPanel();
  ~CMainTaskPanel() override;

  [[nodiscard]] CMainDisplay* GetDisplay() const;

  // All groups removed, then "Projects and Files" with 6170; true when the
  // group was added.
  virtual bool BuildDefaultGroups();
  // "Projects and Files" (6170, image 0) and "Change Sets" (6032, 6028,
  // 6030 at images 1 to 3); true when either was added.
  bool BuildStandardGroups();
  // BuildDefaultGroups, then LoadImages.
  bool Reset();
  // Picture 2094 as 20-px images; true when loaded.
  bool LoadImages();

  // Every group expanded (collapsed); false without groups.
  bool OnExpandAll();
  bool OnCollapseAll();
  [[nodiscard]] CCommandTable& Commands() { return *m_commands; }

  // Hooks of the panel base.
  bool Populate() override;
  bool LoadItemImages() override { return LoadImages(); }
  bool PlaceInContainer() override;
  bool ActivateItem(int itemId) override;
  void OnRButtonDown(const QPoint& point) override;

 private:
  std::unique_ptr<CCommandTable> m_commands;
};
