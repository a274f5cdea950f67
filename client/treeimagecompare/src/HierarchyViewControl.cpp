/*
 * Shows one side of a two-sided tree comparison as a scrollable, owner-painted pane. Populate
 * mirrors the display manager's rows as a tree of entries, and RebuildVisibleList flattens the
 * open part of it into an indexed list; scrolling, key movement, hit testing and painting work on
 * that list. Painting stores each drawn row's rectangles, which the mouse handlers read back
 * later, so a click is judged against the last paint. Qt input events are not handled here but
 * passed to the owner, and the Notify methods report selection, expansion and scrolling back to
 * it. Entries hold raw pointers to the manager's rows, so those rows must outlive them or the pane
 * must be cleared first.
 */
#include "client/treeimagecompare/HierarchyViewControl.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/treeimagecompare/HierarchyDisplayEntry.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"
#include "client/treeimagecompare/HierarchyViewControlOwner.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/ResourceImages.h"

namespace {

using Entry = CHierarchyViewControlEntry;
using Row = CHierarchyDisplayEntry;

const QColor kBackground(255, 255, 255);
const QColor kFrame(169, 177, 184);
const QColor kTreeLine(120, 120, 120);
const QColor kMoved(132, 193, 193);
const QColor kAdded(192, 220, 192);
const QColor kDeleted(195, 213, 253);
const QColor kChanged(255, 200, 175);
const QColor kRenamed(238, 220, 147);
const QColor kAbsent(240, 240, 240);
const QColor kConflictBand(255, 20, 20);
const QColor kUnresolvedBand(255, 255, 0);
const QColor kSelection(0, 0, 255);
constexpr int kIconSize = 16;
constexpr int kConflictBandWidth = 8;

// Being moved outranks added or deleted. An absent row has a colour of its own only as a
// placeholder; it takes the deleted colour when its result is a delete and the row belongs to the
// original, and grey otherwise.
QColor RowColour(const Entry& entry) {
  const Row& row = *entry.m_row;
  switch (row.m_rowKind) {
    case Row::RowAdded:
      return row.IsMoved() ? kMoved : kAdded;
    case Row::RowDeleted:
      return row.IsMoved() ? kMoved : kDeleted;
    case Row::RowChanged:
      return kChanged;
    case Row::RowRenamed:
      return kRenamed;
    case Row::RowAbsent:
      if (!entry.IsPlaceholder()) return kBackground;
      return row.m_result != nullptr && row.m_result->IsDelete() && row.m_isOriginal != 0 ? kDeleted : kAbsent;
    default:
      return kBackground;
  }
}

// Dotted: every second pixel, on even coordinates, so that lines of
// neighbouring rows meet without a gap of two.
void DottedVertical(QPainter& painter, int x, int top, int bottom) {
  // Adding the low bit rounds an odd start up to even: 5 starts at 6, 4 stays at 4. The end is
  // exclusive.
  for (int y = top + (top & 1); y < bottom; y += 2) SetPixelAt(painter, x, y, kTreeLine);
}

void DottedHorizontal(QPainter& painter, int left, int right, int y) {
  // The rounding also holds left of the pane, where horizontal scrolling makes the start negative:
  // -3 becomes -2.
  for (int x = left + (left & 1); x < right; x += 2) SetPixelAt(painter, x, y, kTreeLine);
}

}  // namespace

CHierarchyViewControl::CHierarchyViewControl(QWidget* parent) : QWidget(parent), m_fontName(kDialogFaceName) {
  setObjectName(QString::number(kControlId));
  // Qt no longer erases the widget before a paint, so paintEvent has to fill the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without a focus policy the pane would get no key events; this one takes focus by click and by
  // tab.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::ArrowCursor);
  m_canvas.SetTargetWindow(this);
  m_canvas.SetBackgroundColour(kBackground);
}

CHierarchyViewControl::~CHierarchyViewControl() { Clear(); }

// The owner has to be set before this call, or it fails without touching the widget. A failure to
// load the icons is ignored and still returns true.
bool CHierarchyViewControl::Create(QWidget* parent) {
  if (m_owner == nullptr || parent == nullptr) return false;
  if (parentWidget() != parent) setParent(parent);
  show();
  // Registers the pictures only when the icon bitmap cannot be found yet, so a second pane does
  // not repeat the work.
  if (CResourceImages::Bitmap(kIconBitmap).isNull()) (void)RegisterTreeImageComparePictures();
  (void)LoadBitmapIntoImageList(kIconBitmap, m_icons, kIconSize);
  return true;
}

// Starts from an empty pane in every case, so without a display manager the old content is gone
// and the result is false. Selection, scroll position and measured widths do not survive a
// repopulation.
bool CHierarchyViewControl::Populate() {
  Clear();
  if (m_displayManager == nullptr) return false;
  const auto& roots = m_side == 0 ? m_displayManager->GetFirstRoots() : m_displayManager->GetSecondRoots();
  m_entryMap.reserve(static_cast<size_t>(RowCount()));
  for (const auto& row : roots) MakeEntries(row.get(), nullptr, 0);
  RebuildVisibleList();
  update();
  return true;
}

void CHierarchyViewControl::Clear() {
  // The visible list and the map hold plain pointers into the trees owned by m_roots, so they are
  // emptied before the entries are destroyed.
  m_visible.clear();
  m_entryMap.clear();
  m_roots.clear();
  m_selected = nullptr;
  // -1 means that no top row is chosen yet; MakeEntries replaces it with the first row it adds.
  m_topRowNumber = -1;
  m_horizontalOffset = 0;
  m_contentWidth = 0;
  m_depthCount = 0;
  m_rowsDrawn = 0;
  m_measureCount = 0;
  m_widthByName.clear();
}

// Builds the entry for a row and then, depth first, those of its children. Row numbers must be
// unique within the pane: a repeated number is skipped together with everything below it, and the
// first one stays.
void CHierarchyViewControl::MakeEntries(CHierarchyDisplayEntry* row, CHierarchyViewControlEntry* parent,
                                        int32_t depth) {
  if (row == nullptr || m_entryMap.contains(row->m_rowNumber)) return;
  auto made = std::make_unique<Entry>();
  made->m_control = this;
  made->m_parent = parent;
  made->m_row = row;
  made->m_depth = depth;
  // The plain pointer is taken before ownership moves into the parent or the root list, because
  // the map and the recursion still need it.
  Entry* entry = made.get();
  if (parent != nullptr) {
    parent->m_children.push_back(std::move(made));
  } else {
    m_roots.push_back(std::move(made));
  }
  m_entryMap.emplace(row->m_rowNumber, entry);
  if (m_topRowNumber == -1) m_topRowNumber = row->m_rowNumber;
  for (const auto& child : row->m_children) MakeEntries(child.get(), entry, depth + 1);
}

// --- notifications ----------------------------------------------------------------------------

void CHierarchyViewControl::NotifyRowSelected(CHierarchyViewControlEntry* entry) {
  if (m_owner != nullptr) m_owner->OnRowSelected(*this, entry);
}

void CHierarchyViewControl::NotifyContextMenu(CHierarchyViewControlEntry* entry, const QPoint& clientPoint) {
  if (m_owner != nullptr) m_owner->OnRowContextMenu(*this, entry, mapToGlobal(clientPoint));
}

void CHierarchyViewControl::NotifyRowInformation(CHierarchyViewControlEntry* entry) {
  if (m_owner != nullptr) m_owner->ShowRowInformation(*this, entry);
}

void CHierarchyViewControl::NotifyExpansionChanged(CHierarchyViewControlEntry* entry, bool expanded) {
  if (m_owner != nullptr) m_owner->OnRowExpansionChanged(*this, entry, expanded);
}

void CHierarchyViewControl::NotifyDoubleClick(CHierarchyViewControlEntry* entry) {
  if (m_owner != nullptr) m_owner->OnRowDoubleClicked(*this, entry);
}

void CHierarchyViewControl::NotifyScrolled(CHierarchyViewControlEntry* entry) {
  if (m_owner != nullptr) m_owner->OnPaneScrolled(*this, entry);
}

// --- expansion --------------------------------------------------------------------------------

void CHierarchyViewControl::ExpandAll() {
  for (const auto& root : m_roots) root->SetExpandedRecursive(true, true);
  RebuildVisibleList();
}

void CHierarchyViewControl::CollapseAll() {
  for (const auto& root : m_roots) root->SetExpandedRecursive(false, true);
  RebuildVisibleList();
}

// Opens the roots alone. Flags further down are left as they are, so a folder that was open inside
// a closed root shows its content again.
void CHierarchyViewControl::ExpandTopLevel() {
  for (const auto& root : m_roots) root->m_expanded = 1;
  RebuildVisibleList();
}

// Flips one entry and passes its children through the same collapse call in both directions.
// Entries without children are ignored. The owner is not told; OnMouseDown does that after the
// call.
void CHierarchyViewControl::ToggleExpansion(CHierarchyViewControlEntry* entry) {
  if (entry == nullptr || !entry->HasChildren()) return;
  // Read before any flag changes, since the new state is the opposite of this one.
  const bool expand = !entry->IsExpanded();
  for (const auto& child : entry->m_children) child->SetExpandedRecursive(false, true);
  entry->m_expanded = expand ? 1 : 0;
  RebuildVisibleList();
}

// With rebuild false the flags change but the visible list does not, which lets a caller batch
// several entries. The list and its indexes are out of date until RebuildVisibleList runs.
// CollapseEntry follows the same rule.
void CHierarchyViewControl::ExpandEntry(CHierarchyViewControlEntry* entry, bool rebuild) {
  if (entry == nullptr) return;
  entry->SetExpandedRecursive(true, false);
  if (rebuild) RebuildVisibleList();
}

void CHierarchyViewControl::CollapseEntry(CHierarchyViewControlEntry* entry, bool rebuild) {
  if (entry == nullptr) return;
  entry->SetExpandedRecursive(false, true);
  if (rebuild) RebuildVisibleList();
}

// Opens every ancestor so that the entry gets a place in the visible list, and opens the entry
// itself if it has children. It neither selects nor scrolls.
void CHierarchyViewControl::RevealEntry(CHierarchyViewControlEntry* entry) {
  if (entry == nullptr) return;
  for (Entry* parent = entry->m_parent; parent != nullptr; parent = parent->m_parent) parent->m_expanded = 1;
  if (entry->HasChildren()) entry->m_expanded = 1;
  RebuildVisibleList();
}

// Must follow any change of expansion flags. It renumbers the shown entries, keeps the top row
// valid, measures names that are shown for the first time and asks for a repaint.
void CHierarchyViewControl::RebuildVisibleList() {
  // Old indexes are withdrawn first; an entry that is now hidden would otherwise keep its number
  // and pass for visible, since a negative index is the sign of being hidden.
  for (Entry* entry : m_visible) entry->m_visibleIndex = -1;
  m_visible.clear();
  m_visible.reserve(m_entryMap.size());
  for (const auto& root : m_roots) AppendVisible(*root);
  // A top entry that a collapse hid gives way to its nearest shown ancestor.
  Entry* top = FindEntry(m_topRowNumber);
  while (top != nullptr && top->m_visibleIndex < 0) top = top->m_parent;
  if (top != nullptr) {
    m_topRowNumber = top->GetRowNumber();
  } else if (!m_visible.empty()) {
    m_topRowNumber = m_visible.front()->GetRowNumber();
  }
  Measure();
  update();
}

// Adds the entry ahead of its children, so opening an entry shifts only the rows below it and its
// own index stays.
void CHierarchyViewControl::AppendVisible(CHierarchyViewControlEntry& entry) {
  entry.m_visibleIndex = static_cast<int32_t>(m_visible.size());
  m_visible.push_back(&entry);
  if (!entry.IsExpanded()) return;
  for (const auto& child : entry.m_children) AppendVisible(*child);
}

// Works out the horizontal extent of the shown rows. A negative m_nameWidth marks a name not
// measured yet, so a rebuild pays only for entries that were not shown before.
void CHierarchyViewControl::Measure() {
  const QFontMetrics metrics(PaneFont());
  int32_t widest = 0;
  int32_t deepest = 0;
  for (Entry* entry : m_visible) {
    if (entry->m_nameWidth < 0) {
      // Names repeat across folders; shaping a text is the costly part.
      const QString name = ToQString(entry->m_row->m_name);
      const auto known = m_widthByName.constFind(name);
      if (known != m_widthByName.constEnd()) {
        entry->m_nameWidth = *known;
      } else {
        entry->m_nameWidth = metrics.horizontalAdvance(name);
        m_widthByName.insert(name, entry->m_nameWidth);
      }
      // Counts entries given a width, including those served from the cache of known names.
      ++m_measureCount;
    }
    widest = std::max(widest, entry->m_nameWidth);
    deepest = std::max(deepest, entry->m_depth);
  }
  m_depthCount = m_visible.empty() ? 0 : deepest + 1;
  // The widest name and the deepest entry may be different rows. With an indent of 16, a 120 pixel
  // name at depth 0 and a deepest entry at depth 3 give 120 + 48 + 37 = 205.
  m_contentWidth = m_visible.empty() ? 0 : widest + deepest * m_indent + 37;
  // A collapse can shrink the content, so the offset is pulled back into the new range.
  m_horizontalOffset = std::clamp(m_horizontalOffset, 0, m_contentWidth);
}

// --- selection and scrolling ----------------------------------------------------------------------

bool CHierarchyViewControl::SelectAt(int32_t visibleIndex) {
  Entry* entry = GetEntryAt(visibleIndex);
  if (entry == nullptr) return false;
  m_selected = entry;
  RevealEntry(entry);
  return true;
}

bool CHierarchyViewControl::SetTopRowAt(int32_t visibleIndex) {
  Entry* entry = GetEntryAt(visibleIndex);
  if (entry == nullptr) return false;
  // The top is kept as a row number, not an index, because indexes change with every rebuild.
  m_topRowNumber = entry->GetRowNumber();
  update();
  return true;
}

// Moves the top row and reports it only if it really moved, so scrolling against either end stays
// silent. With 50 visible rows and 20 per page the last top is 30, so going 5 down from 28 stops
// at 30.
void CHierarchyViewControl::ScrollBy(int32_t rows) {
  const int32_t last = std::max(0, GetVisibleCount() - RowsPerPage());
  const int32_t top = GetTopIndex();
  const int32_t target = std::clamp(top + rows, 0, last);
  if (target == top || !SetTopRowAt(target)) return;
  NotifyScrolled(GetEntryAt(target));
}

// Moves the selection by delta within the visible list and stops at its ends. With no selection,
// or one hidden by a collapse, counting starts at index 0.
void CHierarchyViewControl::MoveSelection(int32_t delta) {
  if (m_visible.empty()) return;
  const int32_t from = m_selected != nullptr && m_selected->m_visibleIndex >= 0 ? m_selected->m_visibleIndex : 0;
  const int32_t target = std::clamp(from + delta, 0, GetVisibleCount() - 1);
  Entry* entry = GetEntryAt(target);
  m_selected = entry;
  // With an up-to-date list the ancestors are open already, so at most the entry itself opens. The
  // new rows land below it and target remains its index.
  RevealEntry(entry);
  const int32_t top = GetTopIndex();
  // The last paint decides what counts as in view: with top 10 and 20 rows drawn, 10 to 29 are in
  // view, and target 30 moves the top to 11.
  if (target < top || target > top + m_rowsDrawn - 1) {
    if (SetTopRowAt(top + (target < top ? -1 : 1))) NotifyScrolled(GetEntryAt(GetTopIndex()));
  }
  // RevealEntry may just have opened the entry, so the owner learns the expansion state before it
  // hears of the selection.
  NotifyExpansionChanged(entry, entry->IsExpanded());
  NotifyRowSelected(entry);
  update();
}

// Turns the stored row number into an index, with 0 as fallback when that row is unknown or
// hidden.
int32_t CHierarchyViewControl::GetTopIndex() const {
  const Entry* top = FindEntry(m_topRowNumber);
  return top != nullptr && top->m_visibleIndex >= 0 ? top->m_visibleIndex : 0;
}

void CHierarchyViewControl::SetHorizontalOffset(int32_t pixels) {
  m_horizontalOffset = std::clamp(pixels, 0, m_contentWidth);
  update();
}

// --- lookups ----------------------------------------------------------------------------------

CHierarchyViewControlEntry* CHierarchyViewControl::FindEntry(int32_t rowNumber) const {
  const auto found = m_entryMap.find(rowNumber);
  return found != m_entryMap.end() ? found->second : nullptr;
}

// Accepts any index and gives null outside the list, which callers rely on when they step past an
// end.
CHierarchyViewControlEntry* CHierarchyViewControl::GetEntryAt(int32_t visibleIndex) const {
  if (visibleIndex < 0 || visibleIndex >= GetVisibleCount()) return nullptr;
  return m_visible[static_cast<size_t>(visibleIndex)];
}

CHierarchyViewControlEntry* CHierarchyViewControl::GetNextVisible(const CHierarchyViewControlEntry* entry) const {
  if (entry == nullptr || entry->m_visibleIndex < 0) return nullptr;
  return GetEntryAt(entry->m_visibleIndex + 1);
}

// Lists all entries, hidden ones too, with parents before children. It uses a stack and pushes in
// reverse: roots A and D, with B and C under A, push D then A; A is popped, C and B are pushed,
// and the order comes out as A, B, C, D.
std::vector<CHierarchyViewControlEntry*> CHierarchyViewControl::TreeOrder() const {
  std::vector<Entry*> order;
  order.reserve(m_entryMap.size());
  std::vector<Entry*> pending;
  for (auto root = m_roots.rbegin(); root != m_roots.rend(); ++root) pending.push_back(root->get());
  while (!pending.empty()) {
    Entry* entry = pending.back();
    pending.pop_back();
    order.push_back(entry);
    for (auto child = entry->m_children.rbegin(); child != entry->m_children.rend(); ++child) {
      pending.push_back(child->get());
    }
  }
  return order;
}

// Looks for the nearest match before or after the selection, or the top row if nothing is
// selected. The starting entry itself is not tested and there is no wrap. The match may lie in a
// collapsed branch, so it can need RevealEntry before it has a visible index.
template <typename Test>
CHierarchyViewControlEntry* CHierarchyViewControl::Search(int step, Test test) const {
  const std::vector<Entry*> order = TreeOrder();
  const Entry* from = m_selected != nullptr ? m_selected : FindEntry(m_topRowNumber);
  const auto at = std::find(order.begin(), order.end(), from);
  if (at == order.end()) return nullptr;
  // The index is signed so that a backward search can reach -1 and end.
  for (auto i = static_cast<ptrdiff_t>(at - order.begin()) + step; i >= 0 && i < static_cast<ptrdiff_t>(order.size());
       i += step) {
    if (test(*order[static_cast<size_t>(i)])) return order[static_cast<size_t>(i)];
  }
  return nullptr;
}

CHierarchyViewControlEntry* CHierarchyViewControl::NextChange() const {
  return Search(1, [](const Entry& e) { return e.GetRowKind() != Row::RowUnchanged; });
}

CHierarchyViewControlEntry* CHierarchyViewControl::PreviousChange() const {
  return Search(-1, [](const Entry& e) { return e.GetRowKind() != Row::RowUnchanged; });
}

CHierarchyViewControlEntry* CHierarchyViewControl::NextConflict() const {
  return Search(1, [](const Entry& e) { return e.HasConflict(); });
}

CHierarchyViewControlEntry* CHierarchyViewControl::PreviousConflict() const {
  return Search(-1, [](const Entry& e) { return e.HasConflict(); });
}

// Finds the next conflict not yet fully resolved and, unlike the other searches, wraps round. With
// blockingOnly the row must also report an unresolved conflict, the state that DrawEntry marks
// with the inner band.
CHierarchyViewControlEntry* CHierarchyViewControl::NextOpenConflict(bool blockingOnly) const {
  auto open = [blockingOnly](const Entry& e) {
    return e.HasConflict() && !e.ConflictsAllResolved() && (!blockingOnly || e.m_row->HasUnresolvedConflict());
  };
  if (Entry* found = Search(1, open); found != nullptr) return found;
  // Once round: from the first entry up to where the search started.
  const std::vector<Entry*> order = TreeOrder();
  const Entry* from = m_selected != nullptr ? m_selected : FindEntry(m_topRowNumber);
  for (Entry* entry : order) {
    // Tested before the stop below, so the starting entry is included: if it holds the only open
    // conflict, it is returned again.
    if (open(*entry)) return entry;
    if (entry == from) break;
  }
  return nullptr;
}

// Expects a point in this widget's coordinates. Just the rows of the last paint are tried, because
// rows scrolled out of view keep the rectangles of an earlier one.
CHierarchyViewControlEntry* CHierarchyViewControl::HitTest(const QPoint& point) const {
  const int32_t top = GetTopIndex();
  for (int32_t i = top; i < top + m_rowsDrawn; ++i) {
    Entry* entry = GetEntryAt(i);
    if (entry != nullptr && entry->m_rowRect.Contains(point.x(), point.y())) return entry;
  }
  return nullptr;
}

// Counts whole rows between the margins, matching what DrawRows fits in. With a height of 410, a
// margin of 5 and rows of 20 it gives 20.
int32_t CHierarchyViewControl::RowsPerPage() const {
  return m_rowHeight > 0 ? std::max(0, (height() - 2 * kMargin) / m_rowHeight) : 0;
}

int32_t CHierarchyViewControl::RowCount() const {
  if (m_displayManager == nullptr) return 0;
  return m_side == 0 ? m_displayManager->GetFirstRowCount() : m_displayManager->GetSecondRowCount();
}

// --- mouse ------------------------------------------------------------------------------------

void CHierarchyViewControl::OnMouseDown(const QPoint& point) {
  m_mouseDown = true;
  Entry* entry = HitTest(point);
  if (entry == nullptr) return;
  m_selected = entry;
  if (entry->HasChildren() && entry->m_expanderRect.Contains(point.x(), point.y())) {
    ToggleExpansion(entry);
    NotifyExpansionChanged(entry, entry->IsExpanded());
  } else {
    NotifyRowSelected(entry);
  }
  update();
}

void CHierarchyViewControl::OnMouseUp(const QPoint& /*point*/) { m_mouseDown = false; }

void CHierarchyViewControl::OnDoubleClick(const QPoint& point) {
  Entry* entry = HitTest(point);
  if (entry == nullptr) return;
  m_selected = entry;
  NotifyDoubleClick(entry);
  update();
}

void CHierarchyViewControl::OnRightButtonDown(const QPoint& point) {
  Entry* entry = HitTest(point);
  if (entry != nullptr) m_selected = entry;
  // The owner is told even when no row was hit; entry is then null and the selection stays as it
  // was.
  NotifyContextMenu(entry, point);
  update();
}

// Goes through global coordinates, so the owner's window need not be a direct parent. Without such
// a window the point stays in the pane's own coordinates.
QPoint CHierarchyViewControl::ToOwner(const QPoint& point) const {
  QWidget* window = m_owner != nullptr ? m_owner->GetOwnerWindow() : nullptr;
  return window != nullptr ? window->mapFromGlobal(mapToGlobal(point)) : point;
}

void CHierarchyViewControl::mousePressEvent(QMouseEvent* event) {
  // Accepted even without an owner, so the press does not travel on to the parent widget.
  event->accept();
  if (m_owner == nullptr) return;
  const QPoint point = ToOwner(event->position().toPoint());
  if (event->button() == Qt::LeftButton) m_owner->OnPaneLeftButtonDown(*this, point);
  if (event->button() == Qt::RightButton) m_owner->OnPaneRightButtonDown(*this, point);
}

void CHierarchyViewControl::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (m_owner != nullptr && event->button() == Qt::LeftButton) {
    m_owner->OnPaneLeftButtonUp(*this, ToOwner(event->position().toPoint()));
  }
}

void CHierarchyViewControl::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  if (m_owner != nullptr && event->button() == Qt::LeftButton) {
    m_owner->OnPaneLeftButtonDoubleClick(*this, ToOwner(event->position().toPoint()));
  }
}

void CHierarchyViewControl::keyPressEvent(QKeyEvent* event) {
  // Every key is accepted, so the parent gets none of them from here; the owner has to deal with
  // those it wants.
  event->accept();
  if (m_owner != nullptr) m_owner->OnPaneKeyDown(*this, event->key(), event->modifiers());
}

void CHierarchyViewControl::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (m_owner != nullptr) m_owner->OnPaneWheel(*this, event->angleDelta().y());
}

void CHierarchyViewControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void CHierarchyViewControl::closeEvent(QCloseEvent* event) {
  // Closing drops all entries and with them the pointers to the manager's rows; the pane stays
  // empty until Populate runs again.
  Clear();
  QWidget::closeEvent(event);
}

// --- painting ---------------------------------------------------------------------------------

const QFont& CHierarchyViewControl::PaneFont() {
  // Made on first use and then kept, so a later change of face or height has no effect while
  // m_fontMade is set. The cached name widths depend on this same font.
  if (!m_fontMade) {
    CFontDescription description;
    description.face = m_fontName;
    description.height = m_fontHeight;
    description.weight = 400;
    m_font = CFontTable::ToQFont(description);
    m_fontMade = true;
  }
  return m_font;
}

// Draws the rows on an off-screen canvas and copies it in one go, which avoids flicker. If the
// canvas cannot be created, just the frame is drawn.
void CHierarchyViewControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter screen(this);
  if (m_canvas.Create()) {
    QPainter* painter = m_canvas.GetDC();
    if (painter != nullptr) {
      (void)m_canvas.FillBackground(false);
      painter->setRenderHint(QPainter::Antialiasing, false);
      painter->setFont(PaneFont());
      painter->setPen(QColor(0, 0, 0));
      // Keeps long names and scrolled lines out of the margin. The clip is lifted again before the
      // canvas is copied.
      painter->setClipRect(CPixelRect(kMargin, kMargin, width() - kMargin, height() - kMargin).ToQRect());
      DrawRows(*painter);
      painter->setClipping(false);
      (void)m_canvas.DrawTo(screen);
    }
    m_canvas.Release();
  }
  (void)DrawWindowFrame(screen, this, kFrame, 1);
}

void CHierarchyViewControl::DrawRows(QPainter& painter) {
  // Counted anew in each paint; HitTest and MoveSelection take it as the number of rows in view.
  m_rowsDrawn = 0;
  // The lowest y at which a whole row still fits, so a partial row at the bottom is left out. With
  // a height of 410, a margin of 5 and rows of 20 this is 385.
  const int limit = height() - kMargin - m_rowHeight;
  int y = kMargin;
  for (int32_t i = GetTopIndex(); i < GetVisibleCount() && y <= limit; ++i, y += m_rowHeight) {
    DrawEntry(painter, *m_visible[static_cast<size_t>(i)], y);
  }
}

void CHierarchyViewControl::DrawEntry(QPainter& painter, CHierarchyViewControlEntry& entry, int y) {
  ++m_rowsDrawn;
  const Row& row = *entry.m_row;
  const CPixelRect rect(kMargin, y, width() - kMargin, y + m_rowHeight);
  const QColor colour = RowColour(entry);
  FillPixelRect(painter, rect, colour);
  FramePixelRect(painter, rect, colour);
  entry.m_rowRect = rect;
  // Lines first, so that bands, the frame and the icons lie over them.
  DrawTreeLines(painter, entry, y);
  // The band shows while conflicts are open, whereas the conflict icon stays after they are
  // resolved.
  const bool band = row.m_hasConflict != 0 && row.m_conflictsAllResolved == 0;
  if (band) {
    FillPixelRect(painter, CPixelRect(rect.left, rect.top, rect.left + kConflictBandWidth, rect.bottom), kConflictBand);
    if (row.HasUnresolvedConflict()) {
      // Inset by 2 on each side, it leaves a red border around a strip 4 pixels wide.
      FillPixelRect(painter, CPixelRect(rect.left + 2, rect.top + 2, rect.left + 6, rect.bottom - 2), kUnresolvedBand);
    }
  }
  if (&entry == m_selected) {
    CPixelRect frame = rect;
    // Moves the selection frame clear of the band so that both stay visible.
    if (band) frame.left += kConflictBandWidth + 1;
    FramePixelRect(painter, frame, kSelection);
  }
  // Reset for every row, so a placeholder or a row without children keeps no clickable area from
  // an earlier paint.
  entry.m_expanderRect = CPixelRect();
  if (entry.IsPlaceholder()) return;
  // With an indent of 16, depth 2, offset 10 and margin 2, x is 32 - 10 + 2 = 24; the icon then
  // starts at 41 and the name at 62. The expander's space is kept even where none is drawn, so
  // siblings line up.
  int x = m_indent * entry.m_depth - m_horizontalOffset + kMargin;
  if (entry.HasChildren()) {
    DrawIcon(painter, entry.IsExpanded() ? kIconMinus : kIconPlus, x, y + 1);
    entry.m_expanderRect = CPixelRect(x, y + 1, x + kIconSize, y + 1 + kIconSize);
  }
  x += 17;
  DrawIcon(painter, IconOf(entry), x, y);
  x += 21;
  // The width is held at 0 or more, since a deep entry can start to the right of the pane.
  painter.drawText(QRect(x, y, std::max(0, rect.right - x), m_rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   ToQString(row.m_name));
}

// The line of depth d runs through the expanders of that depth's entries;
// it joins a parent's children.
void CHierarchyViewControl::DrawTreeLines(QPainter& painter, const CHierarchyViewControlEntry& entry, int y) {
  auto column = [this](int depth) { return kMargin - m_horizontalOffset + depth * m_indent + 7; };
  const int bottom = y + m_rowHeight;
  const int middle = y + 9;
  const int depth = entry.m_depth;
  const Entry* ancestor = entry.m_parent;
  // An ancestor with later siblings needs its line carried through this row. At depth 3, d = 1
  // tests the parent and d = 0 the grandparent; the root above them is not tested, as no line
  // joins the roots.
  for (int d = depth - 2; d >= 0 && ancestor != nullptr; --d, ancestor = ancestor->m_parent) {
    if (!ancestor->IsLastChild()) DottedVertical(painter, column(d), y, bottom);
  }
  if (entry.m_parent == nullptr) {
    // Top level: nothing leads in.
  } else if (entry.IsPlaceholder()) {
    // An empty band only lets its siblings' line pass.
    if (!entry.IsLastChild()) DottedVertical(painter, column(depth - 1), y, bottom);
    return;
  } else {
    // A last child's line ends at the branch, any other runs on to the next sibling. The 1 is
    // added because the end is exclusive.
    DottedVertical(painter, column(depth - 1), y, entry.IsLastChild() ? middle + 1 : bottom);
    DottedHorizontal(painter, column(depth - 1), column(depth - 1) + 9 + kIconSize, middle);
  }
  if (entry.HasChildren() && entry.IsExpanded()) {
    // Starts just below the expander, which is drawn at y + 1, and leads down to the first child.
    DottedVertical(painter, column(depth), y + 1 + kIconSize, bottom);
  }
}

// The order of the tests is the priority: a conflict hides every other state, and a project shows
// no file state. Missing, renegade and stale are shown on the second side only, checked out on
// both.
int CHierarchyViewControl::IconOf(const CHierarchyViewControlEntry& entry) const {
  const Row& row = *entry.m_row;
  if (row.m_hasConflict != 0) return kIconConflict;
  if (row.IsProject()) return &entry == m_selected ? kIconOpenFolder : kIconFolder;
  const bool second = m_side == 1;
  if (second && row.m_missing != 0) return kIconMissing;
  if (row.m_checkedOut != 0) return kIconCheckedOut;
  if (second && row.m_renegade != 0) return kIconRenegade;
  if (second && row.m_stale != 0) return kIconStale;
  return kIconFile;
}

void CHierarchyViewControl::DrawIcon(QPainter& painter, int icon, int x, int y) const {
  (void)m_icons.Draw(painter, icon, QPoint(x, y));
}
