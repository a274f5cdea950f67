#pragma once
// The task panel of the client's main display: groups whose items name the
// panes the user can open. Logged out it shows the default set ("Projects
// and Files" alone), logged in the standard set (with "Change Sets"). Its
// item images are picture 2094 (20 px), its group glyphs picture 2113.
// A click on an item opens that item's pane through the display; the
// context menu offers Expand All (6199) and Collapse All (6198).
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>

#include "gui/TaskPanelBase.h"

class CCommandTable;
class CMainDisplay;
class CVeltmarkIntegration;
struct QVWorkItemMenuGroup;

// A bounded copy of the work-item library's menu tree: captions read up to
// their first NUL within their 256 bytes, counts of 0 or less read as none,
// and the walk ended by a node seen before, by kMaxNodes nodes or below
// kMaxDepth levels of groups.
struct CWorkItemMenuItem {
  QString caption;
  int32_t id = 0;
  int32_t image = 0;
};

struct CWorkItemMenuGroup {
  static constexpr size_t kMaxNodes = 10000;
  static constexpr int kMaxDepth = 32;

  QString caption;
  int32_t id = 0;
  std::vector<CWorkItemMenuItem> items;
  std::vector<CWorkItemMenuGroup> groups;

  // The top-level groups from root along its sibling chain.
  [[nodiscard]] static std::vector<CWorkItemMenuGroup> Read(const QVWorkItemMenuGroup* root);
};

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
  // The integration set from the library's menu: the group holding the
  // summary item first, "Projects and Files" second, the other top-level
  // groups in menu order with one level of collapsed sub-groups, 6154 in
  // the work-item group. False, the panel unchanged, without a usable
  // session or a menu.
  bool BuildIntegrationGroups();
  // The top-level group whose items hold id, searched as the library's
  // menu orders it; null when not found.
  [[nodiscard]] static const CWorkItemMenuGroup* FindGroupOfItem(const std::vector<CWorkItemMenuGroup>& groups,
                                                                 int32_t id);
  // Depth-first by group id; null when not found.
  [[nodiscard]] static const CWorkItemMenuGroup* FindMenuGroup(const std::vector<CWorkItemMenuGroup>& groups,
                                                               int32_t id);
  bool AddMenuItems(CTaskPanelGroup* group, const CWorkItemMenuGroup& menu);
  bool AddMenuSubgroups(CTaskPanelGroup* group, const CWorkItemMenuGroup& menu);
  // The library's images "<id>.png" of its folder as the second strip;
  // false (no integration images) when missing, unreadable or refused.
  bool AddIntegrationImages();
  // kFirstIntegrationImage + n for n > 0, else kFirstIntegrationImage.
  [[nodiscard]] static int ImageIndexFor(int32_t n);
  static constexpr int kFirstIntegrationImage = 4;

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
  [[nodiscard]] CVeltmarkIntegration* Integration() const;

  std::unique_ptr<CCommandTable> m_commands;
  // The second strip from the library's images, padded with blank cells
  // up to the highest image an item uses.
  void InstallIntegrationImages();

  bool m_integrationImagesLoaded = false;
  QImage m_integrationImages;
  int m_highestImage = kFirstIntegrationImage;
};
