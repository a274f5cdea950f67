/*
 * Drives a one-column Qt tree whose items stand for entry objects. InsertEntry makes the item,
 * stores the entry in m_itemMap under the item's address and links it to its parent entry or to
 * m_rootEntries. Qt's mouse, key and signal events reach the On methods while IsEnabledForInput
 * holds; these find an item with HitTest, its entry with LookupItem, and then call the entry
 * hooks. The delegate sends painting back to OnCustomDraw, which shares LayoutRow with HitTest, so
 * clicks match what is drawn. A non-null m_dragImages marks a drag in progress.
 */
#include "gui/BaseTreeControl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <algorithm>
#include <vector>

#include "foundation/TextHelpers.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/SystemColours.h"

namespace {

// The tree paints whole rows itself, so the style draws no row panel and
// no selection in the branch area.
class CTreeStyle final : public QProxyStyle {
 public:
  explicit CTreeStyle(const QString& key) : QProxyStyle(key) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ItemView_ShowDecorationSelected) {
      return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_PanelItemViewRow || element == PE_PanelItemViewItem) {
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
};

// Lets the tree paint a row and falls back to Qt's painting when DrawRow returns false. The tree
// is the delegate's parent and so deletes it.
class CTreeItemDelegate final : public QStyledItemDelegate {
 public:
  explicit CTreeItemDelegate(CBaseTreeControl& tree) : QStyledItemDelegate(&tree), m_tree(tree) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!m_tree.DrawRow(*painter, option, index)) {
      QStyledItemDelegate::paint(painter, option, index);
    }
  }

  // The width is Qt's own, but the height comes from the tree. Rows are declared uniform in the
  // constructor, so the height must not depend on the index.
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_tree.GetItemHeight());
  }

 private:
  CBaseTreeControl& m_tree;
};

// The parts of a row, from its cell (the row right of the indentation).
struct CRowLayout {
  // Starts at the viewport's left edge, so it takes in the indentation as well as the cell.
  CPixelRect full;
  // Set just when hasIcon is true.
  CPixelRect icon;
  CPixelRect text;
  bool hasIcon = false;
};

constexpr int kIconLeftGap = 1;
constexpr int kTextGapAfterIcon = 3;
constexpr int kTextGapWithoutIcon = 2;
constexpr int kTextPadding = 4;

// Painting, hit testing and GetItemRect share these sums, so a change here moves what is drawn and
// what is clicked together. For a cell at x = 20 without an icon and a text 50 wide, the text box
// runs from 22 to 22 + 50 + 4 = 76. With an icon, the icon starts at 21 and the text at 24 +
// kImageSize.
CRowLayout LayoutRow(const QRect& cell, int viewportWidth, bool hasIcon, int textWidth) {
  CRowLayout layout;
  const int top = cell.y();
  const int bottom = cell.y() + cell.height();
  // The larger of the two right edges is taken, so a cell that reaches past the viewport is still
  // covered in full.
  layout.full = CPixelRect(0, top, std::max(viewportWidth, cell.x() + cell.width()), bottom);
  int textLeft = cell.x() + kTextGapWithoutIcon;
  if (hasIcon) {
    const int iconTop = top + (cell.height() - CBaseTreeControl::kImageSize) / 2;
    const int iconLeft = cell.x() + kIconLeftGap;
    layout.icon = CPixelRect(iconLeft, iconTop, iconLeft + CBaseTreeControl::kImageSize,
                             iconTop + CBaseTreeControl::kImageSize);
    layout.hasIcon = true;
    textLeft = layout.icon.right + kTextGapAfterIcon;
  }
  layout.text = CPixelRect(textLeft, top, textLeft + textWidth + kTextPadding, bottom);
  return layout;
}

// The items the tree inserts: their item data and image indices are members
// that the data roles read, so that inserting one allocates no role values
// and the icon is the image list's own.
class CTreeControlItem final : public QTreeWidgetItem {
 public:
  // The type number marks items of this class, so AsTreeControlItem can cast statically after one
  // comparison and give null for other items.
  static constexpr int kType = QTreeWidgetItem::UserType + 17;

  CTreeControlItem(CBaseTreeControlEntry* itemData, int32_t image)
      : QTreeWidgetItem(kType), m_itemData(itemData), m_image(image) {}

  [[nodiscard]] QVariant data(int column, int role) const override {
    if (column == 0) {
      switch (role) {
        case CBaseTreeControl::kEntryRole:
          return QVariant::fromValue(reinterpret_cast<quintptr>(m_itemData));
        case CBaseTreeControl::kImageRole:
          return m_image;
        case CBaseTreeControl::kSelectedImageRole:
          return m_selectedImage;
        // This is the unselected image even on a selected row; OnCustomDraw picks the selected one
        // itself. An item that is not in such a tree has no icon.
        case Qt::DecorationRole: {
          const auto* tree = dynamic_cast<const CBaseTreeControl*>(treeWidget());
          return tree != nullptr ? QVariant(tree->GetImageIcon(m_image)) : QVariant();
        }
        default:
          break;
      }
    }
    return QTreeWidgetItem::data(column, role);
  }

  // Keeps the three roles in the members instead of Qt's role storage, which data() does not
  // consult for them. A new image goes through SetImages, so setting the same value again causes
  // no change signal.
  void setData(int column, int role, const QVariant& value) override {
    if (column == 0 && role == CBaseTreeControl::kEntryRole) {
      m_itemData = reinterpret_cast<CBaseTreeControlEntry*>(value.value<quintptr>());
      emitDataChanged();
    } else if (column == 0 && role == CBaseTreeControl::kImageRole) {
      SetImages(value.toInt(), m_selectedImage);
    } else if (column == 0 && role == CBaseTreeControl::kSelectedImageRole) {
      SetImages(m_image, value.toInt());
    } else {
      QTreeWidgetItem::setData(column, role, value);
    }
  }

  [[nodiscard]] CBaseTreeControlEntry* ItemData() const { return m_itemData; }
  [[nodiscard]] int32_t Image(bool selected) const { return selected ? m_selectedImage : m_image; }
  void SetImages(int32_t image, int32_t selectedImage) {
    // Equal values return early, so a refresh that changes nothing does not cause a repaint.
    if (image == m_image && selectedImage == m_selectedImage) {
      return;
    }
    m_image = image;
    m_selectedImage = selectedImage;
    emitDataChanged();
  }

 private:
  CBaseTreeControlEntry* m_itemData;
  int32_t m_image;
  // Stays 0 after construction, which takes just the normal image, until SetImages supplies
  // another.
  int32_t m_selectedImage = 0;
};

CTreeControlItem* AsTreeControlItem(QTreeWidgetItem* item) {
  return item != nullptr && item->type() == CTreeControlItem::kType ? static_cast<CTreeControlItem*>(item) : nullptr;
}

const CTreeControlItem* AsTreeControlItem(const QTreeWidgetItem* item) {
  return item != nullptr && item->type() == CTreeControlItem::kType ? static_cast<const CTreeControlItem*>(item)
                                                                     : nullptr;
}

// The key is the item's address. It must leave the map before the item is freed, since a later
// item may get the same address.
int64_t ItemKey(const QTreeWidgetItem* item) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(item)); }

// Goes below collapsed children too, because an item keeps its expanded state while an ancestor
// hides it. Parents come before their children in the result.
void CollectExpanded(QTreeWidgetItem* parent, std::vector<QTreeWidgetItem*>& expanded) {
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* child = parent->child(i);
    if (child->isExpanded()) {
      expanded.push_back(child);
    }
    CollectExpanded(child, expanded);
  }
}

}  // namespace

CBaseTreeControl::CBaseTreeControl(QWidget* parent) : QTreeWidget(parent) {
  setColumnCount(1);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  // Delivers move events with no button held, which OnMouseMove expects.
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover, true);
  setIconSize(QSize(kImageSize, kImageSize));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setRootIsDecorated(false);
  // Turns off Qt's own item dragging. This tree starts its drags from the right button, in
  // mouseMoveEvent.
  QAbstractItemView::setDragEnabled(false);
  // Built from the style's name, the proxy gets a base style of its own and does not take over the
  // application's. setStyle takes no ownership either, hence the parent.
  auto* style = new CTreeStyle(QApplication::style()->name());
  style->setParent(this);
  setStyle(style);
  setItemDelegate(new CTreeItemDelegate(*this));
  m_itemMap.SetBucketCount(kItemMapBuckets);
  BuildHighlightGradients();
  // The signal also comes from setCurrentItem in code, so SelectEntry ends up in OnSelChanged just
  // as a click does. With input off, the change passes without touching the selected entry.
  connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    if (IsEnabledForInput()) {
      OnSelChanged(current);
    }
  });
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
    if (IsEnabledForInput()) {
      // Qt has already expanded the item when this signal arrives. The children are folded first,
      // and then the expansion is reported.
      OnItemExpanding(item);
      OnItemExpanded(item, true);
    }
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
    if (IsEnabledForInput()) {
      OnItemExpanded(item, false);
    }
  });
}

CBaseTreeControl::~CBaseTreeControl() {
  // Derived trees are gone: no hook may run while the items go.
  blockSignals(true);
  DeleteDragImage();
  DeleteAllEntries();
  FreeDrawRecords();
}

bool CBaseTreeControl::CreateControl() {
  SetDefaultFont();
  return PopulateTree();
}

void CBaseTreeControl::DestroyControl() {
  SetSelectedEntry(nullptr);
  DeleteAllEntries();
}

bool CBaseTreeControl::ResetTree() {
  DeleteAllEntries();
  return false;
}

// Returns null, with the entry linked nowhere, when the entry is null or the parent item is not
// registered in this tree. On success a root entry belongs to the tree, which deletes it in
// DeleteAllEntries. A given itemData is what ItemDataOf returns for the item and what gets
// painted, while LookupItem still leads to entry.
QTreeWidgetItem* CBaseTreeControl::InsertEntry(CBaseTreeControlEntry* entry, QTreeWidgetItem* parentItem,
                                               const CCoreString& text, CBaseTreeControlEntry* itemData) {
  if (entry == nullptr) {
    return nullptr;
  }
  entry->SetOwner(this);
  entry->SetText(text);
  CBaseTreeControlEntry* parentEntry = nullptr;
  if (parentItem != nullptr) {
    parentEntry = parentItem->treeWidget() == this ? FindEntryByItem(parentItem) : nullptr;
    // An item nobody owns would outlive every deletion of entries.
    if (parentEntry == nullptr) {
      entry->SetItemHandle(nullptr);
      return nullptr;
    }
  }
  int32_t image = 0;
  int32_t selectedImage = 0;
  entry->GetImages(image, selectedImage);
  // The selected image takes effect at the entry's first Refresh.
  auto* item = new CTreeControlItem(itemData != nullptr ? itemData : entry, image);
  // The display text is read back from the entry, so SetText has to run before this.
  item->setText(0, entry->GetDisplayText());
  if (parentItem != nullptr) {
    parentItem->addChild(item);
  } else {
    addTopLevelItem(item);
  }
  entry->SetItemHandle(item);
  entry->UpdateChildIndicator();
  // Until this line LookupItem gives null for the new item, and handlers that look it up treat it
  // as having no entry.
  RegisterEntry(item, entry);
  if (parentEntry != nullptr) {
    parentEntry->AddChild(entry);
  } else {
    AddRootEntry(entry);
  }
  return item;
}

// Both copies of the text are changed: the row is painted from the entry, while the item's own
// text serves Qt and items without entry data.
bool CBaseTreeControl::SetItemText(QTreeWidgetItem* item, const CCoreString& text) {
  CBaseTreeControlEntry* entry = LookupItem(item);
  if (entry == nullptr) {
    return false;
  }
  item->setText(0, ToQString(text));
  entry->SetText(text);
  return true;
}

// The caller owns the result. It is in neither the map nor the root list until InsertEntry is
// called with it.
std::unique_ptr<CBaseTreeControlEntry> CBaseTreeControl::CreateEntry() {
  auto entry = std::make_unique<CBaseTreeControlEntry>();
  entry->SetOwner(this);
  return entry;
}

// Brings the selected entry in line with the current item. Nothing is deleted here.
void CBaseTreeControl::OnDeleteKey() { SetSelectedEntry(LookupItem(currentItem())); }

// Selects the entry and reports the click wherever on the row it fell. Just the icon, label,
// button or state icon go on to expansion; the indentation and the space right of the label stop
// there. After the hook, hit.item may point to a freed item, so it is first used as a map key and
// not dereferenced until the lookup has confirmed it.
void CBaseTreeControl::OnClick(const QPoint& pos) {
  const CTreeHitTest hit = HitTest(pos);
  CBaseTreeControlEntry* entry = LookupItem(hit.item);
  if (entry == nullptr) {
    return;
  }
  SetSelectedEntry(entry);
  entry->Refresh(false);
  OnEntryClicked(entry);
  if ((hit.flags & (kOnItemIcon | kOnItemLabel | kOnItemButton | kOnItemStateIcon)) == 0) {
    return;
  }
  // The hook may have deleted the entry.
  if (LookupItem(hit.item) != entry) {
    return;
  }
  if ((hit.flags & kOnItemButton) != 0) {
    OnExpandButtonClicked(entry);
  } else {
    // A click on the icon or label opens the item but does not close it again.
    ExpandOneLevel(hit.item, true);
  }
}

// A click on empty space is reported with a null entry, whereas an item without a registered entry
// is not reported at all.
void CBaseTreeControl::OnRightClick(const QPoint& pos) {
  const CTreeHitTest hit = HitTest(pos);
  const QPoint global = viewport()->mapToGlobal(pos);
  if (hit.item == nullptr) {
    OnEntryRightClicked(nullptr, global);
    return;
  }
  if (CBaseTreeControlEntry* entry = LookupItem(hit.item)) {
    // Selection comes first, so the hook finds the clicked entry already current.
    SelectEntry(entry);
    OnEntryRightClicked(entry, global);
  }
}

// An item without an entry, or no item, clears the selected entry but does not call
// OnSelectionChanged.
void CBaseTreeControl::OnSelChanged(QTreeWidgetItem* item) {
  CBaseTreeControlEntry* entry = LookupItem(item);
  SetSelectedEntry(entry);
  if (entry != nullptr) {
    entry->Refresh(false);
    OnSelectionChanged(entry);
  }
}

// Takes the position where the button went down, which decides the dragged entry. That entry
// becomes the selected one, and OnMouseMove relies on this to keep it from being its own target.
void CBaseTreeControl::OnBeginDrag(const QPoint& pos) {
  if (!IsEnabledForInput() || !IsDragEnabled()) {
    return;
  }
  QTreeWidgetItem* item = HitTest(pos).item;
  CBaseTreeControlEntry* entry = LookupItem(item);
  if (entry == nullptr) {
    return;
  }
  SetSelectedEntry(entry);
  entry->Refresh(false);
  CPixelRect rect;
  QImage picture;
  if (GetItemRect(item, true, rect)) {
    // Moves the left edge from the text back to the icon. With the icon at 21, the text starts at
    // 24 + kImageSize, and taking off kImageSize and 3 gives 21 again. The limit of 0 keeps the
    // grab inside the viewport when the row is scrolled left.
    rect.left = std::max(0, rect.left - kImageSize - kTextGapAfterIcon);
    picture = viewport()->grab(rect.ToQRect()).toImage();
  }
  // A row that cannot be grabbed still needs a picture, because m_dragImages being set is what
  // says a drag is running. One transparent pixel serves.
  if (picture.isNull()) {
    picture = QImage(1, 1, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
  }
  m_dragImages = std::make_unique<CImageStrip>(picture, picture.width());
  // The picture starts at the pointer's present place, which is already some pixels away from the
  // press point in pos.
  m_dragPoint = m_lastMessagePos;
  viewport()->update();
}

// Folds the direct children that are still open, so the item opens by a single level. Each
// setExpanded(false) raises itemCollapsed and so reaches OnItemExpanded as well.
void CBaseTreeControl::OnItemExpanding(QTreeWidgetItem* item) {
  CBaseTreeControlEntry* entry = LookupItem(item);
  if (entry == nullptr) {
    return;
  }
  for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
       element = element->GetNext()) {
    auto* child = static_cast<CBaseTreeControlEntry*>(element->GetPayload());
    if (child->GetItemHandle() != nullptr && child->GetItemHandle()->isExpanded()) {
      child->GetItemHandle()->setExpanded(false);
    }
  }
}

void CBaseTreeControl::OnItemExpanded(QTreeWidgetItem* item, bool expanded) {
  OnEntryExpanded(LookupItem(item), expanded);
}

// EndDrag clears the drop target and the highlight, so code that acts on a drop has to read the
// target before this call.
void CBaseTreeControl::OnRButtonUp(QMouseEvent& event) {
  DefaultMouseRelease(event);
  if (m_dragImages != nullptr) {
    EndDrag();
  }
}

void CBaseTreeControl::OnMouseMove(QMouseEvent& event) {
  DefaultMouseMove(event);
  const QPoint pos = event.position().toPoint();
  if (m_dragImages != nullptr) {
    m_dragPoint = pos;
    viewport()->update();
    const CTreeHitTest hit = HitTest(pos);
    CBaseTreeControlEntry* entry = LookupItem(hit.item);
    // The selected entry is the one being dragged. Over it, or over empty space, the last target
    // stays in place.
    if (entry != nullptr && entry != GetSelectedEntry()) {
      // The old target is cleared before CanDropOn is asked, so an entry that refuses leaves no
      // target behind.
      SetDropTarget(nullptr);
      SetDropHighlight(nullptr);
      if (CanDropOn(entry)) {
        SetDropTarget(entry);
        SetDropHighlight(hit.item);
      }
    }
  }
  StartMouseLeaveTracking();
}

// Handles keys that give no printable text and leaves the others to OnChar, which keyPressEvent
// calls next. Home has an empty text and goes to Qt from here, while the letter a goes to Qt from
// OnChar. Suppression is reset at the start, so it lasts for one key at most.
void CBaseTreeControl::OnKeyDown(QKeyEvent& event) {
  SetCharSuppressed(false);
  // A key press cancels a running drag, whichever key it is.
  EndDrag();
  if (event.key() == Qt::Key_Delete) {
    OnDeleteKey();
    return;
  }
  const QString text = event.text();
  if (text.isEmpty() || !text.at(0).isPrint()) {
    DefaultKeyPress(event);
  }
}

void CBaseTreeControl::OnChar(QKeyEvent& event) {
  if (IsCharSuppressed()) {
    event.accept();
    return;
  }
  DefaultKeyPress(event);
}

int CBaseTreeControl::OnMouseLeave() {
  SetTrackingMouseLeave(false);
  return 1;
}

// Null until SetDefaultFont has run. The pointer leads into the member, so it must not be kept
// after the tree is gone.
const QFont* CBaseTreeControl::GetFontHandle() const { return m_controlFont ? &*m_controlFont : nullptr; }

bool CBaseTreeControl::DrawRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
  QTreeWidgetItem* item = itemFromIndex(index);
  return item != nullptr && OnCustomDraw(painter, option, item);
}

// Paints the whole row and returns true, or touches nothing and returns false, which makes the
// delegate use Qt's painting. The entry comes from the item's own data and not from the map.
bool CBaseTreeControl::OnCustomDraw(QPainter& painter, const QStyleOptionViewItem& option, QTreeWidgetItem* item) {
  CBaseTreeControlEntry* entry = ItemDataOf(item);
  if (entry == nullptr || entry->GetItemHandle() == nullptr || !m_redraw) {
    return false;
  }
  const QFont& font = m_controlFont ? *m_controlFont : this->font();
  const QFontMetrics metrics(font);
  const QString& text = entry->GetDisplayText();
  const CRowLayout layout =
      LayoutRow(option.rect, viewport()->width(), m_imageList.Count() > 0, metrics.horizontalAdvance(text));
  const bool enabled = isEnabled();
  const QColor window = enabled ? CSystemColours::Get(kColourWindow) : palette().color(QPalette::Disabled, QPalette::Base);
  const QColor normalText =
      enabled ? CSystemColours::Get(kColourWindowText) : palette().color(QPalette::Disabled, QPalette::Text);

  painter.save();
  // What the control's own drawing gives: the cell's background and the icon.
  FillPixelRect(painter, CPixelRect::FromQRect(option.rect), window);
  // The drop target is drawn as if selected, while Qt's selection stays on the dragged row.
  const bool selected = (option.state & QStyle::State_Selected) != 0 || item == m_dropHighlight;
  if (layout.hasIcon) {
    const CTreeControlItem* own = AsTreeControlItem(item);
    const int image =
        own != nullptr ? own->Image(selected) : item->data(0, selected ? kSelectedImageRole : kImageRole).toInt();
    m_imageList.Draw(painter, image, QPoint(layout.icon.left, layout.icon.top));
  }

  // Starts one pixel left of the text, which is two pixels right of the icon, so the fill does not
  // erase the icon just drawn.
  CPixelRect background(layout.text.left - 1, layout.full.top, layout.full.right, layout.full.bottom);
  FillPixelRect(painter, background, window);
  const bool focused = hasFocus();
  // While the tree has the focus its current row counts as hot too, so keyboard users see the same
  // mark as under the mouse.
  const bool hot = (option.state & QStyle::State_MouseOver) != 0 || (focused && item == currentItem());
  const bool highlighted = selected || (hot && m_hotHighlight && enabled);
  QColor textColour = normalText;
  painter.setFont(font);
  if (highlighted) {
    if (TextFitsWidth(painter, text, background, 4)) {
      background.right -= 4;
    }
    // With focus, a selected row takes the selected gradient and a hot one the hot gradient.
    // Without focus, a selected row takes the unfocused gradient, and a row that is merely hot
    // gets no box, just black text.
    const CGradientStopList* gradient = nullptr;
    if (focused) {
      gradient = selected ? &m_selectedGradient : &m_hotGradient;
    } else if (selected) {
      gradient = &m_unfocusedSelectedGradient;
    }
    if (gradient != nullptr) {
      DrawGradientBox(painter, background.left, background.top, background.right, background.bottom, *gradient);
    }
    textColour = Qt::black;
  } else if (hot) {
    textColour = Qt::black;
  }
  painter.setPen(textColour);
  painter.setBackgroundMode(Qt::TransparentMode);
  // The box reaches to the row's right edge and not just to the measured text width. The minimum
  // of 1 keeps the width positive when the text starts at or past that edge.
  const QRect textBox(layout.text.left + 2, layout.text.top + 1, std::max(1, layout.full.right - layout.text.left),
                      layout.full.Height());
  painter.drawText(textBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  painter.restore();
  return true;
}

bool CBaseTreeControl::AddRootEntry(CBaseTreeControlEntry* entry) {
  if (entry == nullptr) {
    return false;
  }
  return m_rootEntries.AddTail(entry);
}

// The order matters. The selection, drop target and map are emptied first, so signals raised while
// clear() destroys the items find no entries. Between clear() and the deletion of the roots, the
// entries outlive their items, and m_deletingAll marks that time. Returns whether there were root
// entries.
bool CBaseTreeControl::DeleteAllEntries() {
  SetSelectedEntry(nullptr);
  SetDropTarget(nullptr);
  m_dropHighlight = nullptr;
  SetRedraw(false);
  m_itemMap.RemoveAll();
  m_deletingAll = true;
  clear();
  bool hadEntries = false;
  if (m_rootEntries.GetCount() > 0) {
    // The roots are copied out and the list emptied before the first delete, so the list holds no
    // pointer to a deleted entry.
    std::vector<CBaseTreeControlEntry*> roots;
    for (CCoreListElement* element = m_rootEntries.MoveFirst(); element != nullptr; element = element->GetNext()) {
      roots.push_back(static_cast<CBaseTreeControlEntry*>(element->GetPayload()));
    }
    m_rootEntries.RemoveAll();
    for (CBaseTreeControlEntry* root : roots) {
      delete root;
    }
    hadEntries = true;
  }
  m_deletingAll = false;
  UpdateLinesStyle();
  SetRedraw(true);
  return hadEntries;
}

bool CBaseTreeControl::DeleteSelectedEntry() {
  CBaseTreeControlEntry* entry = GetSelectedEntry();
  if (entry == nullptr) {
    return false;
  }
  DeleteEntry(entry);
  SetSelectedEntry(nullptr);
  return true;
}

// The parent is read before the delete and updated after it, when the child is gone, so that its
// expand button can vanish with the last child.
bool CBaseTreeControl::DeleteEntry(CBaseTreeControlEntry* entry) {
  if (entry == nullptr) {
    return false;
  }
  CBaseTreeControlEntry* parent = entry->GetParent();
  m_rootEntries.Remove(entry);
  delete entry;
  if (parent != nullptr) {
    parent->UpdateChildIndicator();
  }
  UpdateLinesStyle();
  return true;
}

CBaseTreeControlEntry* CBaseTreeControl::FindEntryByItem(QTreeWidgetItem* item) const { return LookupItem(item); }

// Goes round in a circle: with roots A, B and C, C is followed by A. A selected entry that is not
// itself a root also gives A. With nothing selected or fewer than two roots the result is null.
CBaseTreeControlEntry* CBaseTreeControl::GetNextRootEntry() {
  CBaseTreeControlEntry* selected = GetSelectedEntry();
  if (selected == nullptr || m_rootEntries.GetCount() < 2) {
    return nullptr;
  }
  CCoreListElement* element = m_rootEntries.FindElement(selected);
  if (element != nullptr && element->GetNext() != nullptr) {
    return static_cast<CBaseTreeControlEntry*>(element->GetNext()->GetPayload());
  }
  return static_cast<CBaseTreeControlEntry*>(m_rootEntries.GetHead());
}

bool CBaseTreeControl::SelectEntry(CBaseTreeControlEntry* entry) {
  if (entry == nullptr || entry->GetItemHandle() == nullptr) {
    return false;
  }
  setCurrentItem(entry->GetItemHandle());
  // Refreshed here as well, because setCurrentItem raises no signal for an item that is already
  // current, and OnSelChanged does not run while input is off.
  entry->Refresh(false);
  return true;
}

// In an empty tree topLevelItem(0) is null, which passes through LookupItem and makes the result
// false.
bool CBaseTreeControl::SelectFirstEntry() { return SelectEntry(LookupItem(topLevelItem(0))); }

// Does nothing and returns false when no drag is running, so OnKeyDown can call it without asking
// first.
bool CBaseTreeControl::EndDrag() {
  if (m_dragImages == nullptr) {
    return false;
  }
  SetDropHighlight(nullptr);
  SetDropTarget(nullptr);
  DeleteDragImage();
  viewport()->update();
  return true;
}

void CBaseTreeControl::RefreshAllEntries() {
  for (CCoreListElement* element = m_rootEntries.MoveFirst(); element != nullptr; element = element->GetNext()) {
    static_cast<CBaseTreeControlEntry*>(element->GetPayload())->Refresh(true);
  }
}

void CBaseTreeControl::GetDefaultImages(CBaseTreeControlEntry* /*entry*/, int32_t& image, int32_t& selectedImage) {
  image = 0;
  selectedImage = 0;
}

void CBaseTreeControl::ExpandRootEntries() {
  SetRedraw(false);
  for (int i = 0; i < topLevelItemCount(); ++i) {
    ExpandOneLevel(topLevelItem(i), true);
  }
  SetRedraw(true);
}

void CBaseTreeControl::ExpandAll() {
  SetRedraw(false);
  // The walk uses a copy, because expanding raises signals whose hooks may change the root list.
  std::vector<CBaseTreeControlEntry*> roots;
  for (CCoreListElement* element = m_rootEntries.MoveFirst(); element != nullptr; element = element->GetNext()) {
    roots.push_back(static_cast<CBaseTreeControlEntry*>(element->GetPayload()));
  }
  for (CBaseTreeControlEntry* root : roots) {
    root->ExpandSubtree();
  }
  SetRedraw(true);
}

void CBaseTreeControl::CollapseAll() {
  std::vector<CBaseTreeControlEntry*> roots;
  for (CCoreListElement* element = m_rootEntries.MoveFirst(); element != nullptr; element = element->GetNext()) {
    roots.push_back(static_cast<CBaseTreeControlEntry*>(element->GetPayload()));
  }
  for (CBaseTreeControlEntry* root : roots) {
    root->CollapseSubtree();
  }
}

bool CBaseTreeControl::RegisterEntry(QTreeWidgetItem* item, CBaseTreeControlEntry* entry) {
  if (item == nullptr || entry == nullptr) {
    return false;
  }
  return m_itemMap.Add(ItemKey(item), entry);
}

bool CBaseTreeControl::UnregisterItem(QTreeWidgetItem* item) {
  if (m_itemMap.GetCount() == 0 || item == nullptr) {
    return false;
  }
  return m_itemMap.Remove(ItemKey(item));
}

// Uses the pointer as a number and does not dereference it, so it can be asked about an item that
// may be gone. ItemDataOf, in contrast, reads from the item and needs a live one.
CBaseTreeControlEntry* CBaseTreeControl::LookupItem(QTreeWidgetItem* item) const {
  if (item == nullptr) {
    return nullptr;
  }
  return static_cast<CBaseTreeControlEntry*>(m_itemMap.Find(ItemKey(item)));
}

// This is a switch and not a counter: the first call with true turns painting on again, however
// many calls with false came before.
void CBaseTreeControl::SetRedraw(bool redraw) {
  setUpdatesEnabled(redraw);
  m_redraw = redraw;
}

// The position is held by m_rootEntries, so NextRootEntry takes no argument, and a walk is
// finished with EndRootIteration.
CBaseTreeControlEntry* CBaseTreeControl::FirstRootEntry() {
  return static_cast<CBaseTreeControlEntry*>(m_rootEntries.IterFirst());
}

CBaseTreeControlEntry* CBaseTreeControl::NextRootEntry() {
  return static_cast<CBaseTreeControlEntry*>(m_rootEntries.IterNext());
}

void CBaseTreeControl::EndRootIteration() { m_rootEntries.IterEnd(); }

// Reorders the items on screen but not m_rootEntries, so GetNextRootEntry and the root walks keep
// the list's own order.
bool CBaseTreeControl::SortRootEntries() {
  SortItemChildren(nullptr);
  return true;
}

int32_t CBaseTreeControl::CompareEntriesForSort(const CBaseTreeControlEntry& first,
                                                const CBaseTreeControlEntry& second) {
  return CompareTextNatural(first.GetText(), second.GetText());
}

// Qt centres the row first. If it still ends above the middle, the view is scrolled up step by
// step. With a viewport of 200 and rows of 20, the middle is 100 and there are at most 10 steps; a
// row ending at 90 needs one step of a row's height to end at 110. GetItemHeight must not be zero.
bool CBaseTreeControl::CenterItem(QTreeWidgetItem* item) {
  if (item == nullptr || item->treeWidget() != this) {
    return false;
  }
  scrollToItem(item, QAbstractItemView::PositionAtCenter);
  const int middle = viewport()->height() / 2;
  const int visibleCount = std::max(1, viewport()->height() / GetItemHeight());
  for (int i = 0; i < visibleCount; ++i) {
    CPixelRect rect;
    if (GetItemRect(item, false, rect) && rect.bottom > middle) {
      return true;
    }
    verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  }
  // Reached when the steps were not enough, as near the top of the tree; the row is then just made
  // visible.
  scrollToItem(item);
  return true;
}

// Returns true just when the setting changed. Setting it moves the root items by one indentation,
// so it is left alone when it already fits.
bool CBaseTreeControl::UpdateLinesStyle() {
  const bool lines = HasTwoItems();
  if (rootIsDecorated() == lines) {
    return false;
  }
  setRootIsDecorated(lines);
  return true;
}

void CBaseTreeControl::SetImageList(const CImageStrip& images) {
  m_imageList = images;
  m_icons.clear();
  // One icon is built for each image in the same order, so an image index is valid for both lists.
  m_icons.reserve(static_cast<size_t>(images.Count()));
  for (int i = 0; i < images.Count(); ++i) {
    m_icons.emplace_back(QPixmap::fromImage(images.Image(i)));
  }
  viewport()->update();
}

// An index outside the list, negative ones included, gives an empty icon.
QIcon CBaseTreeControl::GetImageIcon(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_icons.size()) {
    return QIcon();
  }
  return m_icons[static_cast<size_t>(index)];
}

int CBaseTreeControl::DeleteDragImage() {
  if (m_dragImages == nullptr) {
    return 0;
  }
  m_dragImages.reset();
  return 1;
}

void CBaseTreeControl::StartMouseLeaveTracking() {
  if (!IsTrackingMouseLeave()) {
    SetTrackingMouseLeave(true);
  }
}

bool CBaseTreeControl::BuildHighlightGradients() {
  FreeDrawRecords();
  return BuildSelectionGradients(m_selectedGradient, m_hotGradient, m_unfocusedSelectedGradient);
}

bool CBaseTreeControl::FreeDrawRecords() {
  // The three calls are made before their results are joined, since || would skip the later ones
  // after the first true.
  const bool hot = ClearGradientStops(m_hotGradient);
  const bool selected = ClearGradientStops(m_selectedGradient);
  const bool unfocused = ClearGradientStops(m_unfocusedSelectedGradient);
  return hot || selected || unfocused;
}

bool CBaseTreeControl::SetDefaultFont() {
  CFontDescription description;
  description.face = QString::fromLatin1(kDialogFaceName);
  description.height = 14;
  description.weight = 400;
  description.quality = EFontQuality::kAntialiased;
  m_controlFont = CFontTable::ToQFont(description);
  // Qt gets the same font, so its own row metrics agree with the text measured from m_controlFont.
  setFont(*m_controlFont);
  return true;
}

// Tells which part of a row the position falls on; no item gives a default result. For a cell at x
// = 40 with an indentation of 20, no icon and a text 50 wide, the label ends at 96. Then x = 45 is
// the label, 100 is right of it, 25 is the button if the item shows one, and 10 is the
// indentation.
CTreeHitTest CBaseTreeControl::HitTest(const QPoint& pos) const {
  CTreeHitTest hit;
  QTreeWidgetItem* item = itemAt(pos);
  if (item == nullptr) {
    return hit;
  }
  const QRect cell = visualItemRect(item);
  CBaseTreeControlEntry* entry = ItemDataOf(item);
  const QString text = entry != nullptr ? entry->GetDisplayText() : item->text(0);
  const QFontMetrics metrics(m_controlFont ? *m_controlFont : font());
  const CRowLayout layout = LayoutRow(cell, viewport()->width(), m_imageList.Count() > 0, metrics.horizontalAdvance(text));
  hit.item = item;
  const int x = pos.x();
  const int labelLeft = layout.hasIcon ? layout.icon.right : cell.x();
  if (layout.hasIcon && x >= layout.icon.left && x < layout.icon.right) {
    hit.flags = kOnItemIcon;
  } else if (x >= labelLeft && x < layout.text.right) {
    hit.flags = kOnItemLabel;
  } else if (x >= layout.text.right) {
    // The second test on the cell asks whether a full indentation step lies left of it. A root
    // item in a tree without root decoration has none, and so has no button to hit.
    hit.flags = kOnItemRight;
  } else if (x < cell.x() && x >= cell.x() - indentation() && cell.x() - indentation() >= columnViewportPosition(0) &&
             ItemShowsButton(item)) {
    hit.flags = kOnItemButton;
  } else {
    hit.flags = kOnItemIndent;
  }
  return hit;
}

// On false, rect keeps its old value. That happens for an item of another tree and for one with no
// visible place, such as a child of a collapsed parent.
bool CBaseTreeControl::GetItemRect(QTreeWidgetItem* item, bool textOnly, CPixelRect& rect) const {
  if (item == nullptr || item->treeWidget() != this) {
    return false;
  }
  const QRect cell = visualItemRect(item);
  if (!cell.isValid()) {
    return false;
  }
  if (!textOnly) {
    // The icon and text width do not affect the full rectangle, so nothing has to be measured
    // here.
    rect = LayoutRow(cell, viewport()->width(), false, 0).full;
    return true;
  }
  CBaseTreeControlEntry* entry = ItemDataOf(item);
  const QString text = entry != nullptr ? entry->GetDisplayText() : item->text(0);
  const QFontMetrics metrics(m_controlFont ? *m_controlFont : font());
  rect = LayoutRow(cell, viewport()->width(), m_imageList.Count() > 0, metrics.horizontalAdvance(text)).text;
  return true;
}

void CBaseTreeControl::mousePressEvent(QMouseEvent* event) {
  m_lastMessagePos = event->position().toPoint();
  if (event->button() == Qt::RightButton) {
    m_rightPressed = true;
    m_rightPressPos = m_lastMessagePos;
  } else if (event->button() == Qt::LeftButton) {
    m_leftPressed = true;
  }
  // Qt may change the current item during the press, so OnSelChanged can run before OnClick, which
  // waits for the release.
  QTreeWidget::mousePressEvent(event);
}

void CBaseTreeControl::mouseReleaseEvent(QMouseEvent* event) {
  m_lastMessagePos = event->position().toPoint();
  const bool input = IsEnabledForInput();
  if (event->button() == Qt::RightButton) {
    // Must be read before OnRButtonUp, which ends the drag and drops m_dragImages; afterwards a
    // drag could no longer be told from a click.
    const bool clicked = m_rightPressed && m_dragImages == nullptr;
    m_rightPressed = false;
    if (input) {
      OnRButtonUp(*event);
    } else {
      DefaultMouseRelease(*event);
    }
    if (clicked && input) {
      OnRightClick(m_lastMessagePos);
    }
    return;
  }
  const bool clicked = event->button() == Qt::LeftButton && m_leftPressed;
  if (event->button() == Qt::LeftButton) {
    m_leftPressed = false;
  }
  // Qt finishes its own handling first, so what OnClick does to selection and expansion comes
  // last.
  DefaultMouseRelease(*event);
  if (clicked && input) {
    OnClick(m_lastMessagePos);
  }
}

void CBaseTreeControl::mouseMoveEvent(QMouseEvent* event) {
  m_lastMessagePos = event->position().toPoint();
  const bool input = IsEnabledForInput();
  // A drag starts when the pointer has moved far enough with the button held. With a start
  // distance of 10, a press at (50, 50) and a move to (56, 55) give 6 + 5 = 11, which is enough.
  if (m_rightPressed && m_dragImages == nullptr && (event->buttons() & Qt::RightButton) != 0 &&
      (m_lastMessagePos - m_rightPressPos).manhattanLength() >= QApplication::startDragDistance()) {
    // One drag per press, and no right click at its release.
    m_rightPressed = false;
    if (itemAt(m_rightPressPos) != nullptr && input) {
      OnBeginDrag(m_rightPressPos);
    }
  }
  if (input) {
    // The move that starts a drag passes through here too, so the first drop target is looked for
    // at once.
    OnMouseMove(*event);
  } else {
    DefaultMouseMove(*event);
  }
}

void CBaseTreeControl::keyPressEvent(QKeyEvent* event) {
  if (!IsEnabledForInput()) {
    QTreeWidget::keyPressEvent(event);
    return;
  }
  OnKeyDown(*event);
  const QString text = event->text();
  // The opposite of the test in OnKeyDown, so a key reaches Qt's default handling from one of the
  // two and not from both.
  if (event->key() != Qt::Key_Delete && !text.isEmpty() && text.at(0).isPrint()) {
    OnChar(*event);
  }
}

void CBaseTreeControl::leaveEvent(QEvent* event) {
  QTreeWidget::leaveEvent(event);
  OnMouseLeave();
}

void CBaseTreeControl::resizeEvent(QResizeEvent* event) {
  QTreeWidget::resizeEvent(event);
  OnSize();
}

void CBaseTreeControl::paintEvent(QPaintEvent* event) {
  // The rows are painted first, so the drag picture lies on top of them.
  QTreeWidget::paintEvent(event);
  if (m_dragImages != nullptr && m_dragImages->Count() > 0) {
    QPainter painter(viewport());
    m_dragImages->Draw(painter, 0, m_dragPoint);
  }
}

bool CBaseTreeControl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::Leave) {
    OnMouseLeave();
  }
  return QTreeWidget::viewportEvent(event);
}

void CBaseTreeControl::SetDropHighlight(QTreeWidgetItem* item) {
  if (m_dropHighlight == item) {
    return;
  }
  m_dropHighlight = item;
  viewport()->update();
}

// Sorts one level of items by their entries; null stands for the root level. Equal entries keep
// their order because the sort is stable. Expansion, current item and selection are noted before
// the items are taken out and set again after they are back.
void CBaseTreeControl::SortItemChildren(QTreeWidgetItem* parent) {
  QTreeWidgetItem* root = parent != nullptr ? parent : invisibleRootItem();
  if (root->childCount() < 2) {
    return;
  }
  std::vector<QTreeWidgetItem*> expanded;
  CollectExpanded(root, expanded);
  QTreeWidgetItem* current = currentItem();
  const QList<QTreeWidgetItem*> selected = selectedItems();
  // Taking the items out and back makes Qt forget their expansion and the
  // selection; no hook may see those passing changes.
  const bool wasBlocked = blockSignals(true);
  QList<QTreeWidgetItem*> children = root->takeChildren();
  std::stable_sort(children.begin(), children.end(), [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const CBaseTreeControlEntry* first = ItemDataOf(a);
    const CBaseTreeControlEntry* second = ItemDataOf(b);
    if (first == nullptr || second == nullptr) {
      return false;
    }
    return CompareEntriesForSort(*first, *second) < 0;
  });
  root->addChildren(children);
  for (QTreeWidgetItem* item : expanded) {
    item->setExpanded(true);
  }
  // Comes before the loop over the selected items, because setCurrentItem changes the selection as
  // well.
  if (current != nullptr) {
    setCurrentItem(current);
  }
  for (QTreeWidgetItem* item : selected) {
    item->setSelected(true);
  }
  // Puts back the earlier state instead of plain false, so a caller that had blocked signals keeps
  // them blocked.
  blockSignals(wasBlocked);
}

// Asks whether there is a second item to join with a line: two roots, or one root with a child.
bool CBaseTreeControl::HasTwoItems() const {
  const int roots = topLevelItemCount();
  return roots >= 2 || (roots == 1 && topLevelItem(0)->childCount() > 0);
}

// An item with ShowIndicator has a button even while it has no children, so ExpandOneLevel accepts
// it too.
bool CBaseTreeControl::ItemShowsButton(QTreeWidgetItem* item) const {
  switch (item->childIndicatorPolicy()) {
    case QTreeWidgetItem::ShowIndicator:
      return true;
    case QTreeWidgetItem::DontShowIndicatorWhenChildless:
      return item->childCount() > 0;
    default:
      return false;
  }
}

void CBaseTreeControl::ApplyImage(QTreeWidgetItem* item, int32_t image, int32_t selectedImage) {
  if (CTreeControlItem* own = AsTreeControlItem(item)) {
    own->SetImages(image, selectedImage);
    return;
  }
  item->setData(0, kImageRole, image);
  item->setData(0, kSelectedImageRole, selectedImage);
}

// Returns true also when the item already has the wanted state. Expanding an item without a button
// is refused, but collapsing is not checked.
bool CBaseTreeControl::ExpandOneLevel(QTreeWidgetItem* item, bool expand) {
  if (item == nullptr) {
    return false;
  }
  if (expand && !ItemShowsButton(item)) {
    return false;
  }
  if (item->isExpanded() != expand) {
    item->setExpanded(expand);
  }
  return true;
}

void CBaseTreeControl::ForgetEntry(const CBaseTreeControlEntry* entry) {
  if (m_selectedEntry == entry) {
    m_selectedEntry = nullptr;
  }
  if (m_dropTarget == entry) {
    m_dropTarget = nullptr;
  }
}

// Has to run while the item's address is still its own, or the map would hold a key that a new
// item could take over.
void CBaseTreeControl::ForgetItem(QTreeWidgetItem* item) {
  UnregisterItem(item);
  if (m_dropHighlight == item) {
    m_dropHighlight = nullptr;
  }
}

// Gives the itemData passed to InsertEntry, which need not be the entry that LookupItem finds.
// Items of another class keep it in Qt's role storage, and a missing value comes back as null.
CBaseTreeControlEntry* CBaseTreeControl::ItemDataOf(const QTreeWidgetItem* item) const {
  if (item == nullptr) {
    return nullptr;
  }
  if (const CTreeControlItem* own = AsTreeControlItem(item)) {
    return own->ItemData();
  }
  return reinterpret_cast<CBaseTreeControlEntry*>(item->data(0, kEntryRole).value<quintptr>());
}
