/*
 * Fills the task panel with groups of items and passes a chosen item's id to the display, which
 * shows the matching pane. The groups are either a built-in set or come from the menu of the
 * Veltmark library, whose linked nodes are first copied into vectors with limits on count and
 * depth. While the items are added, the highest image index is noted, and the image strip is sized
 * from it, so the images must be installed last. Reloading the panel's own images drops the
 * library's, and the next integration build reads them again.
 */
#include "client/app/MainTaskPanel.h"

#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "client/app/ClientPictures.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/app/VeltmarkIntegration.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"

// The command table belongs to the panel and its handlers capture this, so it must not outlive the
// panel. The menu registered below is the one OnRButtonDown opens.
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

// Defined here, where CommandTable.h is included, because the unique_ptr needs the complete type
// to delete the table.
CMainTaskPanel::~CMainTaskPanel() = default;

// Gives null when the container is missing or is another kind of window, so callers have to check.
CMainDisplay* CMainTaskPanel::GetDisplay() const { return dynamic_cast<CMainDisplay*>(GetContainer()); }

// The old groups are gone even if the new one cannot be added; the panel is then empty and the
// result false.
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
  // The two groups are independent, and one of them is enough for success.
  return files != nullptr || sets != nullptr;
}

namespace {

QString Caption(const char (&caption)[QV_WORK_ITEM_CAPTION_SIZE]) {
  // The caption may fill its array without a terminator, so the search stops at the array's end
  // and the full size is used then. "ab" followed by a zero gives length 2.
  const void* end = std::memchr(caption, '\0', sizeof(caption));
  const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - caption) : sizeof(caption);
  return CTaskPanelBase::FirstLine(QString::fromUtf8(caption, static_cast<qsizetype>(length)));
}

// One walk over the library's nodes: each is read once, kMaxNodes at most.
class CMenuWalk {
 public:
  // Called before a node is read, and refuses null, a repeated node and anything beyond the limit.
  // A list that runs A, B and back to A therefore ends after B instead of looping.
  bool Enter(const void* node) {
    if (node == nullptr || m_seen.size() >= CWorkItemMenuGroup::kMaxNodes) return false;
    return m_seen.insert(node).second;
  }

  void ReadGroup(const QVWorkItemMenuGroup& node, int depth, CWorkItemMenuGroup* group) {
    group->caption = Caption(node.caption);
    group->id = node.id;
    const QVWorkItemMenuItem* item = node.itemCount > 0 ? node.firstItem : nullptr;
    // The count and the list limit each other: a count of 3 over two nodes stops at null, and a
    // count of 2 over five nodes reads two.
    for (int32_t i = 0; i < node.itemCount && Enter(item); ++i, item = item->next) {
      group->items.push_back({Caption(item->caption), item->id, item->image});
    }
    // Bounds the recursion. Groups on the deepest allowed level keep their items but not their
    // subgroups.
    if (depth + 1 >= CWorkItemMenuGroup::kMaxDepth) return;
    const QVWorkItemMenuGroup* sub = node.groupCount > 0 ? node.firstGroup : nullptr;
    for (int32_t i = 0; i < node.groupCount && Enter(sub); ++i, sub = sub->next) {
      group->groups.emplace_back();
      // The pointer to the new element stays valid because the nested call grows only that
      // element's own vectors.
      ReadGroup(*sub, depth + 1, &group->groups.back());
    }
  }

 private:
  std::unordered_set<const void*> m_seen;
};

bool HoldsItem(const CWorkItemMenuGroup& group, int32_t id) {
  for (const CWorkItemMenuItem& item : group.items) {
    if (item.id == id) return true;
  }
  return false;
}

// The library's order: a group without items ends the search begun at it;
// else the group, its subgroups, then its later siblings, where one
// without items is passed over (its own search would end at once). Kept
// linear: searching each sibling's later siblings again would not be.
const CWorkItemMenuGroup* FindFrom(const std::vector<CWorkItemMenuGroup>& chain, size_t index, int32_t id) {
  if (chain[index].items.empty()) return nullptr;
  for (size_t i = index; i < chain.size(); ++i) {
    const CWorkItemMenuGroup& group = chain[i];
    // If A holds 1, B is empty and C holds 5, a search for 5 passes over B with its subgroups and
    // finds C. With B first in the chain, the check above would already have returned null.
    if (group.items.empty()) continue;
    if (HoldsItem(group, id)) return &group;
    if (!group.groups.empty()) {
      if (const CWorkItemMenuGroup* found = FindFrom(group.groups, 0, id)) return found;
    }
  }
  return nullptr;
}

}  // namespace

// The top level has no count, so only Enter ends its list. One walk serves the whole tree, which
// makes the node limit and the repeat check hold across all groups. The result holds copies and
// stays usable after the library's structure is destroyed.
std::vector<CWorkItemMenuGroup> CWorkItemMenuGroup::Read(const QVWorkItemMenuGroup* root) {
  std::vector<CWorkItemMenuGroup> groups;
  CMenuWalk walk;
  for (const QVWorkItemMenuGroup* node = root; walk.Enter(node); node = node->next) {
    groups.emplace_back();
    walk.ReadGroup(*node, 0, &groups.back());
  }
  return groups;
}

const CWorkItemMenuGroup* CMainTaskPanel::FindGroupOfItem(const std::vector<CWorkItemMenuGroup>& groups,
                                                          int32_t id) {
  // FindFrom reads the first element at once, so an empty list must be caught here. The pointer
  // returned leads into groups and lasts only while that vector is unchanged.
  return groups.empty() ? nullptr : FindFrom(groups, 0, id);
}

// Searches by group id, each group before its subgroups, and the first match wins. Unlike
// FindFrom, it also looks at groups without items.
const CWorkItemMenuGroup* CMainTaskPanel::FindMenuGroup(const std::vector<CWorkItemMenuGroup>& groups, int32_t id) {
  for (const CWorkItemMenuGroup& group : groups) {
    if (group.id == id) return &group;
    if (const CWorkItemMenuGroup* found = FindMenuGroup(group.groups, id)) return found;
  }
  return nullptr;
}

// Shifts the library's image numbers past the panel's own: 3 becomes kFirstIntegrationImage + 3,
// while 0 and negative numbers use the first.
int CMainTaskPanel::ImageIndexFor(int32_t n) { return n > 0 ? kFirstIntegrationImage + n : kFirstIntegrationImage; }

CVeltmarkIntegration* CMainTaskPanel::Integration() const {
  CMainDisplay* display = GetDisplay();
  if (display == nullptr || display->GetFrame() == nullptr) return nullptr;
  CVeltmarkIntegration* integration = &display->GetFrame()->GetVeltmarkIntegration();
  // Availability is tested on each call, so null also means that the library is there but not
  // logged in.
  return integration->IsCommunicationsAvailable() ? integration : nullptr;
}

bool CMainTaskPanel::AddMenuItems(CTaskPanelGroup* group, const CWorkItemMenuGroup& menu) {
  bool added = false;
  for (const CWorkItemMenuItem& item : menu.items) {
    const int image = ImageIndexFor(item.image);
    if (group->AddItemWithText(item.caption, item.id, image)) {
      added = true;
      // Counts only items really added; InstallIntegrationImages sizes the strip from this.
      m_highestImage = std::max(m_highestImage, image);
    }
  }
  return added;
}

// Shows one level of subgroups; groups nested deeper are not added. A subgroup starts collapsed
// only if it received items.
bool CMainTaskPanel::AddMenuSubgroups(CTaskPanelGroup* group, const CWorkItemMenuGroup& menu) {
  bool added = false;
  for (const CWorkItemMenuGroup& sub : menu.groups) {
    CTaskPanelGroup* child = group->AddSubgroup(sub.caption);
    if (child == nullptr) continue;
    added = true;
    if (AddMenuItems(child, sub)) child->SetExpanded(false);
  }
  return added;
}

bool CMainTaskPanel::BuildIntegrationGroups() {
  CVeltmarkIntegration* integration = Integration();
  if (integration == nullptr) return false;
  // This structure has to be handed back through DestroyMenuStructure, so no return may be added
  // between here and that call. Both early returns come before RemoveAllGroups and leave the panel
  // as it was.
  const QVWorkItemMenuGroup* root = integration->GetMenuStructure();
  if (root == nullptr) return false;
  const std::vector<CWorkItemMenuGroup> menu = CWorkItemMenuGroup::Read(root);
  (void)RemoveAllGroups();
  m_highestImage = kFirstIntegrationImage;
  bool added = false;
  const CWorkItemMenuGroup* summary = FindGroupOfItem(menu, integration->GetSummaryMenuItem());
  const CWorkItemMenuGroup* summaryTop = nullptr;
  if (summary != nullptr) {
    if (CTaskPanelGroup* group = AddGroup(summary->caption)) added = AddMenuItems(group, *summary) || added;
    // Compares addresses, which works because menu is not changed after it is read. A summary
    // group nested deeper matches no top group, so its parent is still added in full below.
    for (const CWorkItemMenuGroup& top : menu) {
      if (&top == summary) summaryTop = &top;
    }
  }
  if (CTaskPanelGroup* files = AddGroupFromString(kStringGroupProjectsAndFiles)) {
    added = AddItem(files, kPaneProjectsAndFiles, 0) || added;
  }
  for (const CWorkItemMenuGroup& top : menu) {
    if (&top == summaryTop) continue;
    CTaskPanelGroup* group = AddGroup(top.caption);
    if (group == nullptr) continue;
    added = AddMenuItems(group, top) || added;
    added = AddMenuSubgroups(group, top) || added;
  }
  // The group is found by id in the copy, then by caption in the panel, since AddGroup was given
  // only the caption.
  if (const CWorkItemMenuGroup* work = FindMenuGroup(menu, integration->GetWorkItemGroup())) {
    if (CTaskPanelGroup* group = FindGroup(work->caption)) {
      added = AddItem(group, kPaneVeltmarkItemActivity, 1) || added;
    }
  }
  (void)AddIntegrationImages();
  // Has to follow the last added item, when m_highestImage is final. It also runs without library
  // images, so that the items get blank cells.
  InstallIntegrationImages();
  (void)integration->DestroyMenuStructure(root);
  return added;
}

bool CMainTaskPanel::AddIntegrationImages() {
  CVeltmarkIntegration* integration = Integration();
  if (integration == nullptr || m_integrationImagesLoaded) return false;
  int32_t count = 0;
  const int32_t id = integration->GetMainDisplayImageList(&count);
  if (id <= 0 || count <= 0 || integration->GetLibraryFolder().empty()) return false;
  int fd = -1;
  std::string canonical;
  // The image list's id names the file: 12 gives "12.png", appended to the folder without a
  // separator.
  const std::string path = integration->GetLibraryFolder() + std::to_string(id) + ".png";
  if (!OpenCheckedWorkItemFile(path, {}, &fd, &canonical)) return false;
  QFile file;
  QImage image;
  // The image is read through the descriptor that was checked, not by opening the path again.
  // After a successful open QFile closes it; otherwise that must be done here.
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    (void)image.load(&file, "PNG");
  } else {
    (void)::close(fd);
  }
  // The loaded flag stays false, so a later build tries again.
  if (image.isNull()) return false;
  m_integrationImages = image;
  m_integrationImagesLoaded = true;
  return true;
}

void CMainTaskPanel::InstallIntegrationImages() {
  // Cells past the library's own (or all, without them) are blank: an
  // item without an image would not be drawn at all.
  constexpr int kCell = 20;
  // With a highest index of kFirstIntegrationImage + 4 and pictures 60 wide, this is max(5, 3): a
  // strip of 5 cells, 100 wide, whose last two are blank.
  const int cells = std::max(m_highestImage - kFirstIntegrationImage + 1, m_integrationImages.width() / kCell);
  QImage strip(cells * kCell, kCell, QImage::Format_ARGB32);
  // A new QImage has undefined content, so it must be cleared before drawing.
  strip.fill(Qt::transparent);
  if (m_integrationImagesLoaded) {
    QPainter painter(&strip);
    painter.drawImage(0, 0, m_integrationImages);
  }
  SetSecondItemImages(CImageStrip(strip, kCell), kFirstIntegrationImage);
}

bool CMainTaskPanel::Reset() {
  const bool built = BuildDefaultGroups();
  (void)LoadImages();
  // Reports only the groups; missing pictures do not count as failure.
  return built;
}

bool CMainTaskPanel::LoadImages() {
  CImageStrip images;
  if (!LoadBitmapIntoImageList(kPictureTaskPanelItems, images, 20)) {
    return false;
  }
  SetItemImages(images);
  // Replacing the panel's images also forgets the library's, so the next AddIntegrationImages
  // reads them again. When loading fails, both sets stay.
  m_integrationImagesLoaded = false;
  m_integrationImages = QImage();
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

// Built-in items use pane ids as item ids, and the library's items come with their own. Both go to
// ShowPane unchanged.
bool CMainTaskPanel::ActivateItem(int itemId) {
  CMainDisplay* display = GetDisplay();
  return display != nullptr && display->ShowPane(itemId, 0);
}

void CMainTaskPanel::OnRButtonDown(const QPoint& point) {
  if (GetOwnerWindow() == nullptr) {
    return;
  }
  // The point is relative to the panel, but the menu is placed in screen coordinates.
  const QPoint global = mapToGlobal(point);
  (void)GetOwnerWindow()->TrackPopupMenu(kMenuTaskPanelPopup, 0, global.x(), global.y(), this, this, 0);
}

bool CMainTaskPanel::OnExpandAll() {
  (void)ExpandAll();
  // Expanding changes the height of the groups, so they are measured before the redraw. The result
  // says only whether there are any groups.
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
