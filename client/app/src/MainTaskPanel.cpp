#include "client/app/MainTaskPanel.h"

#include "client/app/ClientPictures.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"

CMainTaskPanel::CMainTaskPanel() : m_commands(std::make_unique<CCommandTable>()) {
  m_commands->Add(
      kCommandExpandAll, [this] { (void)OnExpandAll(); }, {}, kCommandExpandAll);
  m_commands->Add(
      kCommandCollapseAll, [this] { (void)OnCollapseAll(); }, {}, kCommandCollapseAll);
  m_commands->AttachTo(this);
  CCommandResources::RegisterSubMenu(kMenuTaskPanelPopup, 0,
                                     CMenuItem::SubMenu("TaskPanelPopup", {CMenuItem::Command(kCommandExpandAll),
                                                                           CMenuItem::Command(kCommandCollapseAll)}));
}

CMainTaskPanel::~CMainTaskPanel() = default;

CMainDisplay* CMainTaskPanel::GetDisplay() const { return dynamic_cast<CMainDisplay*>(GetContainer()); }

bool CMainTaskPanel::BuildDefaultGroups() {
  (void)RemoveAllGroups();
  CTaskPanelGroup* group = AddGroupFromString(kStringGroupProjectsAndFiles);
  if (group == nullptr) {
    return false;
  }
  (void)AddItem(group, kPaneProjectsAndFiles, 0);
  return true;
}

bool CMainTaskPanel::BuildStandardGroups() {
  (void)RemoveAllGroups();
  CTaskPanelGroup* files = AddGroupFromString(kStringGroupProjectsAndFiles);
  if (files != nullptr) {
    (void)AddItem(files, kPaneProjectsAndFiles, 0);
  }
  CTaskPanelGroup* sets = AddGroupFromString(kStringGroupChangeSets);
  if (sets != nullptr) {
    (void)AddItem(sets, kPaneChangeSetManagement, 1);
    (void)AddItem(sets, kPaneChangeSetPeriod, 2);
    (void)AddItem(sets, kPaneChangeSetUser, 3);
  }
  return files != nullptr || sets != nullptr;
}

bool CMainTaskPanel::Reset() {
  const bool built = BuildDefaultGroups();
  (void)LoadImages();
  return built;
}

bool CMainTaskPanel::LoadImages() {
  CImageStrip images;
  if (!LoadBitmapIntoImageList(kPictureTaskPanelItems, images, 20)) {
    return false;
  }
  SetItemImages(images);
  return true;
}

bool CMainTaskPanel::Populate() { return Reset(); }

bool CMainTaskPanel::PlaceInContainer() {
  if (GetOwnerWindow() == nullptr || GetContainer() == nullptr) {
    return false;
  }
  setGeometry(GetContainer()->GetPanelRect().ToQRect());
  update();
  return true;
}

bool CMainTaskPanel::ActivateItem(int itemId) {
  CMainDisplay* display = GetDisplay();
  return display != nullptr && display->ShowPane(itemId, 0);
}

void CMainTaskPanel::OnRButtonDown(const QPoint& point) {
  if (GetOwnerWindow() == nullptr) {
    return;
  }
  const QPoint global = mapToGlobal(point);
  (void)GetOwnerWindow()->TrackPopupMenu(kMenuTaskPanelPopup, 0, global.x(), global.y(), this, this, 0);
}

bool CMainTaskPanel::OnExpandAll() {
  (void)ExpandAll();
  Measure();
  (void)Redraw();
  return GetGroupCount() > 0;
}

bool CMainTaskPanel::OnCollapseAll() {
  (void)CollapseAll();
  Measure();
  (void)Redraw();
  return GetGroupCount() > 0;
}
