/*
 * Draws and runs a scrollable panel of collapsible groups whose items can be hovered and selected.
 * Paint sets up a shared painter on an off-screen image; groups then draw their header, items and
 * subgroups and record the rectangles they took. Mouse handling searches those rectangles, so hit
 * tests reflect the last paint. A click on a header toggles the group and starts a timer-driven
 * animation that shows or hides items step by step. After a change of content or size,
 * UpdateScrolling has to measure the groups and reset the scroll range.
 */
#include "gui/TaskPanelBase.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "foundation/CoreString.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "gui/TaskPanelControlContainer.h"
#include "platform/gui/FontTable.h"

namespace {

constexpr int kGlyphSize = 9;
constexpr int kGlyphLeft = 5;
constexpr int kCaptionLeft = 19;
constexpr int kTextAfterImage = 5;
constexpr int kSecondImageWidth = 20;

QString LoadText(int stringId) {
  CCoreString text;
  if (!text.LoadString(stringId)) {
    return QString();
  }
  return ToQString(text);
}

// The y at which text of the painter's font sits vertically centred in a
// row of height at top, or at top when the text is taller.
int CentredTop(QPainter& image, int top, int height) {
  // The painter's current font decides the result, so callers select the font first. A text 14
  // high in a row of 20 at top 100 starts at 103.
  const int textHeight = QFontMetrics(image.font()).height();
  return textHeight < height ? top + (height - textHeight) / 2 : top;
}

}  // namespace

// --- CTaskPanelItem -------------------------------------------------------------------

CTaskPanelItem::CTaskPanelItem(CTaskPanelGroup* group, int id, QString text, int imageIndex)
    : m_group(group), m_text(std::move(text)), m_imageIndex(imageIndex), m_id(id) {}

CTaskPanelItem::~CTaskPanelItem() = default;

bool CTaskPanelItem::Draw(QPainter& image, int x, int y) {
  CTaskPanelBase* panel = m_group != nullptr ? m_group->GetPanel() : nullptr;
  if (panel == nullptr || !m_visible) {
    // A hidden item keeps no rectangle a click could still find.
    m_rect = CPixelRect();
    return false;
  }
  m_rect = CPixelRect(x, y, x + panel->UsableWidth(), y + m_height);
  QColor colour = panel->GetNormalTextColour();
  if (!m_enabled) {
    colour = panel->GetDisabledTextColour();
  } else if (m_selected) {
    colour = panel->GetSelectedTextColour();
  } else if (m_hover) {
    colour = panel->GetHoverTextColour();
  }
  // The band spans the group's area from side to side and reaches 2 pixels above and below the
  // row. The group's header must have been drawn first, since it sets those sides. Image and text
  // come after the band, which would otherwise cover them.
  if (m_selected) {
    const CPixelRect& area = m_group->GetAreaRect();
    panel->DrawRectangle(area.left, m_rect.top - 2, area.right, m_rect.bottom + 2, CTaskPanelBase::SelectedFill(),
                         true);
    panel->DrawRectangle(area.left, m_rect.top - 2, area.right, m_rect.bottom + 2,
                         CTaskPanelBase::SelectedOutline(), false);
  }
  // An item whose image cannot be drawn gets no text and no row: the cleared rectangle takes it
  // out of hit testing, and the false result stops the group from moving down.
  if (!panel->DrawItemImage(x, y, m_imageIndex)) {
    m_rect = CPixelRect();
    return false;
  }
  if (m_selected) {
    panel->SelectItemFont(true, true, false);
  } else if (m_hover) {
    panel->SelectItemFont(false, true, true);
  }
  panel->DrawItemText(m_text, x + panel->GetImageWidth() + kTextAfterImage,
                      CentredTop(image, y, m_height), colour);
  if (m_selected || m_hover) {
    panel->SelectItemFont(false, true, false);
  }
  return true;
}

// --- CTaskPanelGroup ---------------------------------------------------------------------

CTaskPanelGroup::CTaskPanelGroup(CTaskPanelBase* panel, CTaskPanelGroup* parent, QString caption, int headerHeight)
    : m_panel(panel),
      m_parent(parent),
      m_caption(std::move(caption)),
      m_key(KeyOf(m_caption)),
      m_headerHeight(headerHeight) {}

CTaskPanelGroup::~CTaskPanelGroup() = default;

// Groups are matched by this hash alone, so the same caption gives the same key wherever it is
// computed.
uint64_t CTaskPanelGroup::KeyOf(const QString& caption) { return FromQString(caption, true).GetHash(); }

CTaskPanelGroup* CTaskPanelGroup::AddSubgroup(const QString& caption) {
  if (caption.isEmpty()) {
    return nullptr;
  }
  const uint64_t key = KeyOf(caption);
  // Captions need to be unique among direct subgroups only; another branch may use the same one.
  for (const auto& subgroup : m_subgroups) {
    if (subgroup->GetKey() == key) {
      return nullptr;
    }
  }
  m_subgroups.push_back(std::make_unique<CTaskPanelGroup>(m_panel, this, caption, m_headerHeight));
  return m_subgroups.back().get();
}

bool CTaskPanelGroup::AddItemWithText(const QString& text, int id, int imageIndex) {
  // The id is checked against this group's own items, not those of its subgroups.
  if (text.isEmpty() || FindItemById(id) != nullptr) {
    return false;
  }
  m_items.push_back(std::make_unique<CTaskPanelItem>(this, id, text, imageIndex));
  return true;
}

bool CTaskPanelGroup::AddItemFromString(int stringId, int imageIndex) {
  return AddItemWithText(CTaskPanelBase::FirstLine(LoadText(stringId)), stringId, imageIndex);
}

CTaskPanelItem* CTaskPanelGroup::FindItemById(int id) const {
  for (const auto& item : m_items) {
    if (item->GetId() == id) {
      return item.get();
    }
  }
  return nullptr;
}

CTaskPanelItem* CTaskPanelGroup::FindSelectedItem() const {
  for (const auto& item : m_items) {
    if (item->IsSelected()) {
      return item.get();
    }
  }
  for (const auto& subgroup : m_subgroups) {
    if (CTaskPanelItem* item = subgroup->FindSelectedItem()) {
      return item;
    }
  }
  return nullptr;
}

// This group keeps its state if it holds the selected item. With recursive set, the change goes
// one level down, to the direct subgroups, and there the test covers just the subgroup's own
// items.
void CTaskPanelGroup::SetExpandedRecursive(bool expanded, bool recursive) {
  if (!HoldsSelectedItem()) {
    m_expanded = expanded;
  }
  if (!recursive) {
    return;
  }
  for (const auto& subgroup : m_subgroups) {
    const bool ownSelected = std::any_of(subgroup->m_items.begin(), subgroup->m_items.end(),
                                         [](const auto& item) { return item->IsSelected(); });
    if (!ownSelected) {
      subgroup->m_expanded = expanded;
    }
  }
}

// Closes the levels below as well as the direct subgroups, except for groups that hold the
// selected item. A parent that is opened again thus shows its subgroups closed.
void CTaskPanelGroup::CollapseSubgroups() {
  for (const auto& subgroup : m_subgroups) {
    if (!subgroup->HoldsSelectedItem()) {
      subgroup->m_expanded = false;
    }
    subgroup->CollapseSubgroups();
  }
}

int CTaskPanelGroup::Depth() const {
  int depth = 0;
  for (const CTaskPanelGroup* group = m_parent; group != nullptr; group = group->m_parent) {
    ++depth;
  }
  return depth;
}

// Height below the header, 0 when collapsed. Two items 20 high with a first gap of 6 and an item
// gap of 4 give 6 + 20 + 4 + 20 = 50. Items hidden by the animation still count, so hiding or
// showing them does not change the scroll range.
int CTaskPanelGroup::ContentHeight() const {
  if (!m_expanded || m_panel == nullptr) {
    return 0;
  }
  int height = 0;
  bool first = true;
  for (const auto& item : m_items) {
    height += (first ? m_panel->GetFirstItemGap() : m_panel->GetItemGap()) + item->GetHeight();
    first = false;
  }
  for (const auto& subgroup : m_subgroups) {
    height += m_panel->GetGroupGap() + subgroup->GetHeaderHeight() + subgroup->ContentHeight();
  }
  return height;
}

void CTaskPanelGroup::DrawHeader(QPainter& image, int x, int y) {
  // x already includes one indent per level, so taking off Depth() indents again lines up the
  // right edges of headers at different levels.
  const int right = x + m_panel->UsableWidth() - CTaskPanelBase::kSubgroupIndent * Depth() -
                    CTaskPanelBase::kSubgroupIndent;
  const int bottom = y + m_headerHeight;
  m_panel->DrawRectangle(x, y, right, bottom,
                         m_active ? CTaskPanelBase::ActiveHeaderFill() : CTaskPanelBase::HeaderFill(), true);
  m_panel->DrawRectangle(
      x, y, right, bottom, m_active ? CTaskPanelBase::ActiveHeaderOutline() : CTaskPanelBase::HeaderOutline(), false);
  // Image 0 stands for an open group and image 1 for a closed one. In a header 21 high the 9-pixel
  // glyph sits 6 below the top.
  m_panel->DrawImage(x + kGlyphLeft, y + (m_headerHeight - kGlyphSize) / 2, m_expanded ? 0 : 1,
                     m_panel->GetGroupGlyphs(), kGlyphSize);
  m_panel->SelectItemFont(true, true, false);
  m_panel->DrawItemText(m_caption, x + kCaptionLeft, CentredTop(image, y, m_headerHeight), QColor(0, 0, 0));
  m_panel->SelectItemFont(false, true, false);
  m_headerRect = CPixelRect(x, y, right, bottom);
  // The area starts as the header alone; Draw then extends its bottom over the rows and subgroups
  // it draws.
  m_areaRect = m_headerRect;
}

void CTaskPanelGroup::Draw(QPainter& image, int x, int y) {
  DrawHeader(image, x, y);
  if (!m_expanded) {
    return;
  }
  int rowTop = m_headerRect.bottom + m_panel->GetFirstItemGap();
  for (const auto& item : m_items) {
    // Items that draw nothing take no space, so the rows below close up. This is what makes an
    // animated group grow or shrink.
    if (item->Draw(image, x + m_panel->GetItemIndent(), rowTop)) {
      m_areaRect.bottom = item->GetRect().bottom;
      rowTop = m_areaRect.bottom + m_panel->GetItemGap();
    }
  }
  for (const auto& subgroup : m_subgroups) {
    rowTop += m_panel->GetGroupGap();
    subgroup->Draw(image, x + CTaskPanelBase::kSubgroupIndent, rowTop);
    // The connector needs this subgroup's header rectangle, which Draw has just set.
    subgroup->DrawConnector(image);
    rowTop = subgroup->GetAreaRect().bottom;
    m_areaRect.bottom = rowTop;
  }
}

void CTaskPanelGroup::DrawConnector(QPainter& /*image*/) {
  if (m_parent == nullptr) {
    return;
  }
  // The line runs down from the parent's header to the middle of this one, then right to just
  // before its left edge. A header at top 40 and 20 high is met at y 50.
  const CPixelRect& parent = m_parent->GetHeaderRect();
  const int x = parent.left + 3;
  const int middle = m_headerRect.top + m_headerRect.Height() / 2;
  m_panel->DrawLine(x, parent.bottom, x, middle, CTaskPanelBase::ConnectorColour());
  m_panel->DrawLine(x, middle, m_headerRect.left - 1, middle, CTaskPanelBase::ConnectorColour());
}

// --- CTaskPanelAnimationManager ---------------------------------------------------------------

CTaskPanelAnimationManager::CTaskPanelAnimationManager(CTaskPanelBase* panel)
    : m_panel(panel), m_timer(panel, [this] { Tick(); }) {
  m_timer.SetPeriod(kPeriodMs);
}

void CTaskPanelAnimationManager::Start(CTaskPanelGroup* group, int steps, bool expanding) {
  // A group left mid-way would keep items hidden: it ends first.
  while (m_timer.IsEnabled() && m_group != nullptr && m_group != group && m_remaining > 0) {
    Tick();
  }
  m_group = group;
  m_remaining = steps;
  m_expanding = expanding;
  m_timer.Enable();
}

void CTaskPanelAnimationManager::Tick() {
  if (m_panel == nullptr || m_group == nullptr || m_remaining <= 0) {
    m_timer.Disable();
    return;
  }
  // Counted down before the call, so the last step sees 0 and AnimationStep does its closing work.
  // Three steps pass 2, 1 and 0.
  --m_remaining;
  m_panel->AnimationStep(m_group, m_expanding, m_remaining);
}

// --- CTaskPanelBase ---------------------------------------------------------------------------

CTaskPanelBase::CTaskPanelBase() : m_animation(this) {
  // Without tracking, Qt sends move events only while a button is held, and hover would not work.
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  CreatePanelFont(false, false, false);
}

CTaskPanelBase::~CTaskPanelBase() {
  m_animation.Stop();
  RemoveAllGroups();
  m_offScreen.Release();
}

bool CTaskPanelBase::Create(QWidget* parent, int id) {
  // Owner and container have to be set beforehand; the container supplies the column width read
  // below.
  if (parent == nullptr || m_owner == nullptr || m_container == nullptr) {
    return false;
  }
  setParent(parent);
  setObjectName(QString::number(id));
  setGeometry(0, 0, 0, 0);
  m_margin = 5;
  m_baseColumnWidth = m_container->GetPanelColumnWidth();
  const bool populated = Populate();
  Measure();
  if (m_scrollBar == nullptr) {
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QString::number(kScrollBarId));
    m_scrollBar->resize(style()->pixelMetric(QStyle::PM_ScrollBarExtent), 0);
    // Hidden until the content needs it, so that only a real change of
    // visibility widens the container's column.
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) {
      // OnVScroll, OnMouseWheel and UpdateScrolling store the position before setting the bar, so
      // their own setValue calls end here without a second update.
      if (value != m_scrollPosition) {
        m_scrollPosition = value;
        update();
      }
    });
  }
  show();
  PlaceScrollBar();
  UpdateScrolling();
  return populated;
}

// --- groups and items ---------------------------------------------------------------------------

CTaskPanelGroup* CTaskPanelBase::AddGroup(const QString& caption) {
  if (caption.isEmpty() || FindGroupByKey(CTaskPanelGroup::KeyOf(caption)) != nullptr) {
    return nullptr;
  }
  m_groups.push_back(std::make_unique<CTaskPanelGroup>(this, nullptr, caption, m_rowHeight));
  return m_groups.back().get();
}

CTaskPanelGroup* CTaskPanelBase::AddGroupFromString(int stringId) { return AddGroup(FirstLine(LoadText(stringId))); }

bool CTaskPanelBase::AddItem(CTaskPanelGroup* group, int stringId, int imageIndex) {
  if (group == nullptr || !group->AddItemFromString(stringId, imageIndex)) {
    return false;
  }
  group->Items().back()->SetHeight(m_rowHeight);
  return true;
}

CTaskPanelGroup* CTaskPanelBase::FindGroupByKey(uint64_t key) const {
  for (const auto& group : m_groups) {
    if (group->GetKey() == key) {
      return group.get();
    }
  }
  return nullptr;
}

CTaskPanelGroup* CTaskPanelBase::FindGroup(const QString& caption) const {
  return caption.isEmpty() ? nullptr : FindGroupByKey(CTaskPanelGroup::KeyOf(caption));
}

bool CTaskPanelBase::RemoveAllGroups() {
  // The animation, selection and hover hold plain pointers into the groups, so they are cleared
  // before the groups are destroyed.
  m_animation.Stop();
  m_animation.ForgetGroup();
  m_selected = nullptr;
  m_hover = nullptr;
  const bool any = !m_groups.empty();
  m_groups.clear();
  return any;
}

bool CTaskPanelBase::SetItemEnabled(uint64_t groupKey, int itemId, bool enabled) {
  CTaskPanelGroup* group = FindGroupByKey(groupKey);
  CTaskPanelItem* item = group != nullptr ? group->FindItemById(itemId) : nullptr;
  if (item == nullptr) {
    return false;
  }
  item->SetEnabled(enabled);
  return true;
}

bool CTaskPanelBase::SelectItem(int itemId) {
  CTaskPanelItem* item = FindItem(itemId);
  if (item == nullptr) {
    return false;
  }
  // Clearing first drops the old active group and selected item, so at most one item is selected
  // afterwards. An item without a group counts as found but changes nothing.
  if (item->GetGroup() != nullptr) {
    ClearActiveState();
    item->GetGroup()->SetActive(true);
    item->SetSelected(true);
    m_selected = item;
  }
  return true;
}

bool CTaskPanelBase::ClearSelection() {
  if (m_selected == nullptr) {
    return false;
  }
  m_selected->SetSelected(false);
  m_selected = nullptr;
  return true;
}

namespace {

void ClearActiveRecursive(CTaskPanelGroup& group) {
  group.SetActive(false);
  for (const auto& item : group.Items()) {
    item->SetSelected(false);
  }
  for (const auto& subgroup : group.Subgroups()) {
    ClearActiveRecursive(*subgroup);
  }
}

CTaskPanelItem* HitTestInGroup(const CTaskPanelGroup& group, const QPoint& point) {
  // A collapsed group may still hold item rectangles from when it was last open, so it is skipped
  // before its items are tested.
  if (!group.IsExpanded()) {
    return nullptr;
  }
  for (const auto& item : group.Items()) {
    if (!item->GetRect().IsEmpty() && item->GetRect().Contains(point.x(), point.y())) {
      return item.get();
    }
  }
  for (const auto& subgroup : group.Subgroups()) {
    if (CTaskPanelItem* item = HitTestInGroup(*subgroup, point)) {
      return item;
    }
  }
  return nullptr;
}

CTaskPanelGroup* HitTestHeaderInGroup(CTaskPanelGroup& group, const QPoint& point) {
  // The header is tested before the expanded state, because a collapsed group still shows its
  // header and must react to clicks.
  if (!group.GetHeaderRect().IsEmpty() && group.GetHeaderRect().Contains(point.x(), point.y())) {
    return &group;
  }
  if (!group.IsExpanded()) {
    return nullptr;
  }
  for (const auto& subgroup : group.Subgroups()) {
    if (CTaskPanelGroup* hit = HitTestHeaderInGroup(*subgroup, point)) {
      return hit;
    }
  }
  return nullptr;
}

}  // namespace

bool CTaskPanelBase::ClearActiveState() {
  for (const auto& group : m_groups) {
    ClearActiveRecursive(*group);
  }
  return !m_groups.empty();
}

// Searches top-level groups and their direct subgroups, in order. Ids are unique per group only,
// so the first match wins.
CTaskPanelItem* CTaskPanelBase::FindItem(int itemId) const {
  for (const auto& group : m_groups) {
    if (CTaskPanelItem* item = group->FindItemById(itemId)) {
      return item;
    }
    for (const auto& subgroup : group->Subgroups()) {
      if (CTaskPanelItem* item = subgroup->FindItemById(itemId)) {
        return item;
      }
    }
  }
  return nullptr;
}

CTaskPanelItem* CTaskPanelBase::HitTestItem(const QPoint& point) const {
  for (const auto& group : m_groups) {
    if (CTaskPanelItem* item = HitTestInGroup(*group, point)) {
      return item;
    }
  }
  return nullptr;
}

CTaskPanelGroup* CTaskPanelBase::HitTestGroupHeader(const QPoint& point) const {
  for (const auto& group : m_groups) {
    if (CTaskPanelGroup* hit = HitTestHeaderInGroup(*group, point)) {
      return hit;
    }
  }
  return nullptr;
}

bool CTaskPanelBase::ExpandAll() {
  for (const auto& group : m_groups) {
    group->SetExpandedRecursive(true, false);
  }
  UpdateScrolling();
  Redraw();
  return false;
}

bool CTaskPanelBase::CollapseAll() {
  for (const auto& group : m_groups) {
    group->SetExpandedRecursive(false, false);
  }
  UpdateScrolling();
  Redraw();
  return false;
}

// --- looks -----------------------------------------------------------------------------------------

void CTaskPanelBase::SetSecondItemImages(const CImageStrip& images, int split) {
  m_secondItemImages = images;
  m_secondListSplit = split;
  m_secondListEnabled = true;
}

bool CTaskPanelBase::LoadSecondItemImages(int bitmapId) {
  return LoadBitmapIntoImageList(bitmapId, m_secondItemImages, kSecondImageWidth) && m_secondItemImages.Count() > 0;
}

bool CTaskPanelBase::LoadGroupGlyphs(int bitmapId) {
  return LoadBitmapIntoImageList(bitmapId, m_groupGlyphs, kGlyphSize);
}

// A string may hold a caption, a line feed and further text. "Open", a line feed and "Open a file"
// give "Open" here and "Open a file" from TextAfterFirstLine; without a line feed both return the
// whole text.
QString CTaskPanelBase::FirstLine(const QString& text) {
  const qsizetype lineFeed = text.indexOf(QChar(10));
  return lineFeed < 0 ? text : text.left(lineFeed);
}

QString CTaskPanelBase::TextAfterFirstLine(const QString& text) {
  const qsizetype lineFeed = text.indexOf(QChar(10));
  return lineFeed < 0 ? text : text.mid(lineFeed + 1);
}

bool CTaskPanelBase::CreatePanelFont(bool bold, bool smoothed, bool underline) {
  CFontDescription description;
  description.face = kDialogFaceName;
  description.height = m_fontHeight;
  description.weight = bold ? 700 : 400;
  description.underline = underline;
  description.quality = smoothed ? EFontQuality::kAntialiased : EFontQuality::kNonAntialiased;
  m_font = std::make_unique<QFont>(CFontTable::ToQFont(description));
  return true;
}

bool CTaskPanelBase::SelectItemFont(bool bold, bool smoothed, bool underline) {
  CreatePanelFont(bold, smoothed, underline);
  if (m_paint == nullptr) {
    return false;
  }
  m_paint->setFont(*m_font);
  return true;
}

// --- drawing ------------------------------------------------------------------------------------------

bool CTaskPanelBase::DrawLine(int x1, int y1, int x2, int y2, const QColor& colour) {
  if (m_paint == nullptr) {
    return false;
  }
  m_paint->setPen(QPen(colour, 1));
  m_paint->drawLine(x1, y1, x2, y2);
  return true;
}

bool CTaskPanelBase::DrawRectangle(int left, int top, int right, int bottom, const QColor& colour, bool filled) {
  if (m_paint == nullptr || right <= left || bottom <= top) {
    return false;
  }
  if (filled) {
    FillSolidRectangle(*m_paint, left, top, right, bottom, colour);
  }
  m_paint->setPen(QPen(colour, 1));
  m_paint->setBrush(Qt::NoBrush);
  // right and bottom are exclusive, while drawRect with a one-pixel pen covers one pixel more than
  // the given size. For left 10 and right 20, width 9 covers columns 10 to 19.
  m_paint->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
  return true;
}

bool CTaskPanelBase::DrawImage(int x, int y, int index, const CImageStrip& images, int size) {
  if (index == -1 || m_paint == nullptr) {
    return false;
  }
  const QImage image = images.Image(index);
  if (image.isNull()) {
    return false;
  }
  // The target is size by size whatever the source. With size 20, a 16-pixel-wide image is
  // stretched, while a 32-pixel-wide one is cut to its left 20 columns; the full height is used in
  // both cases.
  m_paint->drawImage(QRect(x, y, size, size), image, QRect(0, 0, std::min(size, image.width()), image.height()));
  return true;
}

bool CTaskPanelBase::DrawItemImage(int x, int y, int index) {
  // With a split of 10, index 12 is image 2 of the second strip and index 9 stays in the first. A
  // split of 0 or less keeps everything in the first strip.
  if (m_secondListEnabled && m_secondListSplit > 0 && index >= m_secondListSplit) {
    return DrawImage(x, y, index - m_secondListSplit, m_secondItemImages, m_rowHeight);
  }
  return DrawImage(x, y, index, m_itemImages, m_rowHeight);
}

bool CTaskPanelBase::DrawItemText(const QString& text, int x, int y, const QColor& colour) {
  if (text.isEmpty() || m_paint == nullptr) {
    return false;
  }
  m_paint->setPen(colour);
  // drawText takes the baseline, so the ascent is added to the top y.
  m_paint->drawText(QPoint(x, y + QFontMetrics(m_paint->font()).ascent()), text);
  return true;
}

bool CTaskPanelBase::Redraw() {
  update();
  return true;
}

bool CTaskPanelBase::DrawGroups() {
  const int x = m_margin;
  // Scrolling just moves the start up: margin 5 and position 30 begin at -25, and the clip in
  // Paint cuts off what lies above.
  int y = m_margin - m_scrollPosition;
  for (const auto& group : m_groups) {
    group->Draw(*m_paint, x, y);
    y += group->GetAreaRect().Height() + m_groupGap;
  }
  return true;
}

void CTaskPanelBase::Paint(QPainter& screen) {
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(m_background);
  if (!m_offScreen.Create() || m_offScreen.GetDC() == nullptr) {
    return;
  }
  // Set for the length of this call only; the line, rectangle, image and text helpers return false
  // at other times.
  m_paint = m_offScreen.GetDC();
  m_offScreen.FillBackground(false);
  m_paint->save();
  // The client area lies inside the one-pixel frame.
  m_paint->translate(kBorder, kBorder);
  m_paint->setClipRect(0, 0, ClientWidth(), ClientHeight());
  SelectItemFont(false, false, false);
  DrawGroups();
  // Removes the shift and the clip, because the frame lies outside the client area and would be
  // cut off.
  m_paint->restore();
  DrawWindowFrame(*m_paint, this, FrameColour(), 1);
  m_offScreen.DrawTo(screen);
  m_paint = nullptr;
  m_offScreen.Release();
}

void CTaskPanelBase::paintEvent(QPaintEvent* /*event*/) {
  QPainter screen(this);
  Paint(screen);
}

// --- layout and scrolling -------------------------------------------------------------------------------

int CTaskPanelBase::ClientWidth() const { return std::max(0, width() - 2 * kBorder); }

int CTaskPanelBase::ClientHeight() const { return std::max(0, height() - 2 * kBorder); }

bool CTaskPanelBase::IsScrollBarShown() const { return m_scrollBar != nullptr && !m_scrollBar->isHidden(); }

int CTaskPanelBase::UsableWidth() const {
  return ClientWidth() - (IsScrollBarShown() ? m_scrollBar->width() : 0);
}

void CTaskPanelBase::Measure() {
  m_contentRect = CPixelRect();
  if (m_groups.empty()) {
    return;
  }
  // Margins above and below. Two closed groups with headers of 20, a gap of 8 and a margin of 5
  // give 10 + 20 + 20 + 8 = 58.
  int bottom = 2 * m_margin;
  bool first = true;
  for (const auto& group : m_groups) {
    bottom += group->GetHeaderHeight() + group->ContentHeight() + (first ? 0 : m_groupGap);
    first = false;
  }
  m_contentRect = CPixelRect(0, 0, UsableWidth(), bottom);
}

void CTaskPanelBase::UpdateScrollBar() {
  if (m_scrollBar == nullptr || ClientHeight() <= 0) {
    // Not yet laid out: no size to compare the content with.
    return;
  }
  // Content of 500 in a client height of 300 can scroll by 200; content that fits gives 0 and
  // hides the bar.
  const int maximum = std::max(0, m_contentRect.Height() - ClientHeight());
  const bool wasShown = IsScrollBarShown();
  m_scrollBar->setRange(0, maximum);
  m_scrollBar->setPageStep(std::max(1, ClientHeight()));
  if (maximum > 0) {
    m_scrollBar->setEnabled(true);
    m_scrollBar->show();
  } else {
    m_scrollPosition = 0;
    m_scrollBar->setEnabled(false);
    m_scrollBar->hide();
  }
  m_scrollPosition = std::min(m_scrollPosition, maximum);
  // Laying out only on a change of visibility matters: LayOut may resize this panel, and
  // resizeEvent comes back here. By then the state no longer differs, which ends the cycle.
  if (wasShown != IsScrollBarShown() && m_container != nullptr) {
    // The column keeps the bar's width once it has been widened.
    m_container->SetPanelColumnWidth(m_baseColumnWidth + m_scrollBar->width());
    m_container->LayOut();
  }
}

void CTaskPanelBase::UpdateScrolling() {
  // Order matters: the range comes from the measured height, and the position is clamped to that
  // range before the bar receives it.
  Measure();
  UpdateScrollBar();
  if (m_scrollBar != nullptr) {
    m_scrollBar->setValue(m_scrollPosition);
    m_scrollBar->update();
  }
}

void CTaskPanelBase::PlaceScrollBar() {
  if (m_scrollBar == nullptr) {
    return;
  }
  const int barWidth = m_scrollBar->width();
  m_scrollBar->setGeometry(kBorder + ClientWidth() - barWidth, kBorder, barWidth, ClientHeight());
}

void CTaskPanelBase::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceScrollBar();
  UpdateScrolling();
}

void CTaskPanelBase::OnVScroll(int code, int position) {
  if (m_scrollBar == nullptr) {
    return;
  }
  int target = m_scrollPosition;
  switch (code) {
    case kLineDown:
    // Page commands move by the same kLineStep as line commands.
    case kPageDown:
      target += kLineStep;
      break;
    case kLineUp:
    case kPageUp:
      target -= kLineStep;
      break;
    case kThumbPosition:
    case kThumbTrack:
      target = position;
      break;
    case kTop:
      target = 0;
      break;
    case kBottom:
      target = m_scrollBar->maximum();
      break;
    default:
      break;
  }
  m_scrollPosition = std::clamp(target, m_scrollBar->minimum(), m_scrollBar->maximum());
  m_scrollBar->setValue(m_scrollPosition);
  Redraw();
}

int CTaskPanelBase::OnMouseWheel(int delta) {
  if (m_scrollBar == nullptr || !m_scrollBar->isEnabled()) {
    return 0;
  }
  if (delta < 1) {
    m_scrollPosition = std::min(m_scrollPosition + kWheelStep, m_scrollBar->maximum());
  } else {
    m_scrollPosition = std::max(m_scrollPosition - kWheelStep, 0);
  }
  m_scrollBar->setValue(m_scrollPosition);
  Redraw();
  return 1;
}

int CTaskPanelBase::WheelBy(int angleDelta) {
  // Fine-grained wheels send fractions of a notch, which add up here. With a notch of 120, three
  // deltas of 50 give one step and leave 30.
  m_wheelRemainder += angleDelta;
  int result = 0;
  while (m_wheelRemainder >= kWheelNotch || m_wheelRemainder <= -kWheelNotch) {
    const int notch = m_wheelRemainder > 0 ? kWheelNotch : -kWheelNotch;
    m_wheelRemainder -= notch;
    result = OnMouseWheel(notch);
  }
  return result;
}

void CTaskPanelBase::wheelEvent(QWheelEvent* event) {
  WheelBy(event->angleDelta().y());
  event->accept();
}

// --- animation -----------------------------------------------------------------------------------------

bool CTaskPanelBase::StartExpandAnimation(CTaskPanelGroup* group) {
  // With animation off the expanded state set by the caller stands, and the group opens or closes
  // at once.
  if (group == nullptr || !m_animationEnabled) {
    return false;
  }
  if (!group->HoldsSelectedItem()) {
    group->SetExpanded(true);
  }
  // One step per item and per subgroup: three items and two subgroups give five steps, of which
  // the last two reveal no item.
  const int steps = static_cast<int>(group->Items().size() + group->Subgroups().size());
  // Hidden items take no space when drawn, so the group starts without rows and AnimationStep
  // reveals them from the last to the first.
  for (const auto& item : group->Items()) {
    item->SetVisible(false);
  }
  if (steps == 0) {
    // Nothing to reveal step by step.
    AnimationStep(group, true, 0);
  } else {
    m_animation.Start(group, steps, true);
  }
  return true;
}

bool CTaskPanelBase::StartCollapseAnimation(CTaskPanelGroup* group) {
  if (group == nullptr || !m_animationEnabled) {
    return false;
  }
  // The click has already marked the group collapsed. It is opened again so that its items remain
  // drawn while they disappear one by one; the last step collapses it for good.
  if (!group->HoldsSelectedItem()) {
    group->SetExpanded(true);
  }
  const int steps = static_cast<int>(group->Items().size() + group->Subgroups().size());
  if (steps == 0) {
    AnimationStep(group, false, 0);
  } else {
    m_animation.Start(group, steps, false);
  }
  return true;
}

void CTaskPanelBase::AnimationStep(CTaskPanelGroup* group, bool expanding, int remaining) {
  if (group == nullptr) {
    return;
  }
  const auto& items = group->Items();
  if (expanding) {
    // Finds the last item of the hidden run at the top. With items 0, 1 and 2 hidden, the steps
    // show 2, then 1, then 0, so visible rows slide down from under the header.
    CTaskPanelItem* lastHidden = nullptr;
    for (const auto& item : items) {
      if (item->IsVisible()) {
        break;
      }
      lastHidden = item.get();
    }
    if (lastHidden != nullptr) {
      lastHidden->SetVisible(true);
    }
  } else {
    // The topmost visible item goes first and the rest move up beneath the header.
    for (const auto& item : items) {
      if (item->IsVisible()) {
        item->SetVisible(false);
        break;
      }
    }
    for (const auto& subgroup : group->Subgroups()) {
      if (subgroup->IsExpanded() && !subgroup->HoldsSelectedItem()) {
        subgroup->SetExpanded(false);
      }
    }
  }
  if (remaining == 0) {
    m_animation.Stop();
    if (!expanding) {
      if (!group->HoldsSelectedItem()) {
        group->SetExpanded(false);
      }
      // Restores visibility after the hiding steps, so the items are there the next time the group
      // opens, or at once if it stayed open for the selection.
      for (const auto& item : items) {
        item->SetVisible(true);
      }
    }
  }
  UpdateScrolling();
  Redraw();
}

// --- mouse ------------------------------------------------------------------------------------------------

void CTaskPanelBase::OnLButtonDown(const QPoint& point) {
  m_buttonDown = true;
  // Headers are tested before items. A group with the selected item ignores the click, which keeps
  // that item in view.
  if (CTaskPanelGroup* group = HitTestGroupHeader(point)) {
    if (!group->HoldsSelectedItem()) {
      group->SetExpanded(!group->IsExpanded());
      if (group->IsExpanded()) {
        group->CollapseSubgroups();
      }
      // With a selection, the active mark stays where it is instead of moving to the clicked
      // header.
      if (m_selected == nullptr) {
        ClearActiveState();
        group->SetActive(true);
      }
      if (group->IsExpanded()) {
        StartExpandAnimation(group);
      } else {
        StartCollapseAnimation(group);
      }
    }
  } else if (CTaskPanelItem* item = HitTestItem(point)) {
    // A click on the selected item activates nothing. The item is used again after ActivateItem
    // returns true, so ActivateItem must not remove the groups in that case.
    if (item != m_selected && ActivateItem(item->GetId())) {
      ClearActiveState();
      item->GetGroup()->SetExpanded(true);
      item->GetGroup()->SetActive(true);
      item->SetSelected(true);
    }
  }
  UpdateScrolling();
  update();
}

void CTaskPanelBase::ClearHover() {
  if (m_hover != nullptr) {
    m_hover->SetHover(false);
    m_hover = nullptr;
    Redraw();
  }
}

void CTaskPanelBase::OnMouseMove(const QPoint& point) {
  setCursor(Qt::ArrowCursor);
  CTaskPanelItem* item = HitTestItem(point);
  // The old hover goes even if the new item is disabled or selected and takes none itself. Staying
  // on the hovered item changes nothing and causes no redraw.
  if (item != nullptr && item != m_hover) {
    ClearHover();
    if (!item->IsSelected() && item->IsEnabled() && item->IsVisible()) {
      item->SetHover(true);
      m_hover = item;
      Redraw();
    }
  } else if (item == nullptr) {
    ClearHover();
  }
}

void CTaskPanelBase::mousePressEvent(QMouseEvent* event) {
  // Recorded rectangles count from inside the frame, since Paint shifts the painter by kBorder;
  // the mouse position needs the same shift.
  const QPoint point = event->position().toPoint() - QPoint(kBorder, kBorder);
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(point);
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown(point);
  }
}

void CTaskPanelBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_buttonDown = false;
  }
}

void CTaskPanelBase::mouseMoveEvent(QMouseEvent* event) {
  OnMouseMove(event->position().toPoint() - QPoint(kBorder, kBorder));
}

void CTaskPanelBase::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // No move event arrives once the pointer is outside, so the highlight would otherwise stay.
  ClearHover();
}
