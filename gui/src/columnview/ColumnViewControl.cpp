/*
 * Implements a multi-column list with a header, scroll bars, sorting and its own painting.
 * m_entries owns the rows and is indexed by row id, while m_rows holds plain pointers to the
 * displayed rows in display order, which SortRows rearranges. Layout flows from the header's
 * section sizes to the column rectangles, then to the cell lines and row heights, and from there
 * to the scroll ranges. Painting goes to an off-screen context and writes back row rectangles and
 * the last visible row, which later steps read. Methods that hold m_lock call others that take it
 * again, so the lock has to allow re-entry on the same thread.
 */
#include "gui/ColumnViewControl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

#include "columnview/ColumnViewControlHeader.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiText.h"
#include "gui/sort/SortManager.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/PixelPainting.h"

namespace {

// 21 stops span 20 steps, which is why GetColourSteps is given one less than this.
constexpr int kGradientStops = 21;

// StartsGroup and DrawGroupSeparator both use this comparison, so layout and painting agree on
// where a group begins. It works on copies, which leaves the caller's strings alone.
bool SameTextNoCase(const CCoreString& a, const CCoreString& b) {
  CCoreString first(a);
  CCoreString second(b);
  return first.CompareNoCase(second) == 0;
}

// The 21 stops blending start into end.
void BlendStops(CGradientStopList& list, const QColor& start, const QColor& end) {
  ClearGradientStops(list);
  double red = 0;
  double green = 0;
  double blue = 0;
  GetColourSteps(kGradientStops - 1, end, start, red, green, blue);
  for (int i = 0; i < kGradientStops; ++i) {
    AddGradientStop(list, GetGradientColour(i, end, start, 0, red, green, blue), false);
  }
}

// The table height can be negative, so its size is taken: -13 gives 13. A height of 0 says nothing
// usable and falls back to the measured font.
int FontHeight(const QFont& font) {
  const int height = std::abs(CFontTable::FromQFont(font).height);
  return height > 0 ? height : QFontMetrics(font).height();
}

}  // namespace

CColumnViewControlColumnEntry::~CColumnViewControlColumnEntry() = default;

CColumnViewControl::CColumnViewControl() {
  RegisterHeaderMenu();
  SetBorderDrawn(true);
  (void)m_markedIds.Reserve(11);
  m_sortManager.m_owner = this;
  BuildGradients();
}

CColumnViewControl::~CColumnViewControl() {
  // The children outlive this part of the object; none may call back into it.
  if (m_header != nullptr) {
    m_header->disconnect(this);
  }
  // CreateScrollBars makes both bars together, so testing one covers both.
  if (m_hBar != nullptr) {
    m_hBar->disconnect(this);
    m_vBar->disconnect(this);
  }
  ResetContents();
  // The header and its model still exist at this point, because Qt deletes child widgets in the
  // base class destructor, which runs after this body.
  DeleteColumns();
  FreeGradients();
  DeleteFonts();
  m_markedIds.RemoveAll();
}

void CColumnViewControl::RegisterHeaderMenu() {
  // The static local runs the registration once per process, however many controls are created.
  static const bool s_registered = [] {
    CCommandResources::RegisterMenu(
        kHeaderMenuId, {CMenuItem::SubMenu(QStringLiteral("Sort"), {CMenuItem::Command(kSortAscendingCommand),
                                                                     CMenuItem::Command(kSortDescendingCommand)})});
    return true;
  }();
  (void)s_registered;
}

// --- creation ---------------------------------------------------------------------

bool CColumnViewControl::CreateInParentDefault(QWidget* parent) {
  AssertGuiThread();
  if (!CreateInParent(parent, kControlId)) {
    return false;
  }
  // The parent's font is taken over only when it was set explicitly on the parent, not when the
  // parent merely inherited it.
  if (parent->testAttribute(Qt::WA_SetFont)) {
    const QFont parentFont = parent->font();
    SetFontLike(&parentFont);
  }
  // The focus row follows a resting mouse only with move events.
  setMouseTracking(true);
  // The header has to exist before the scroll bars, because the first LayoutChildren call at the
  // end of CreateScrollBars does nothing without it. Columns added in SetupColumns then get their
  // header sections at once.
  CreateHeader();
  SetupImages();
  SetupColumns();
  CreateScrollBars();
  return true;
}

void CColumnViewControl::CreateHeader() {
  // The header sits inside a host widget, which clips it. PositionHeader can therefore slide the
  // header to a negative x when the rows scroll sideways without it painting outside its area.
  m_headerHost = new QWidget(this);
  m_header = new CColumnViewControlHeader(*this, m_headerHost);
  m_header->setObjectName(QString::number(kHeaderId));
  m_headerModel = new QStandardItemModel(0, 0, m_header);
  m_header->setModel(m_headerModel);
  m_header->setSectionsClickable(true);
  m_header->setSortIndicatorShown(true);
  m_header->setHighlightSections(false);
  m_header->setMouseTracking(true);
  m_header->setAttribute(Qt::WA_Hover);
  m_header->setStretchLastSection(false);
  // A minimum of 0 lets a column be narrowed until it disappears; the layout code treats a width
  // of 0 as a hidden column.
  m_header->setMinimumSectionSize(0);
  m_header->setDefaultSectionSize(kDefaultColumnWidth);
  m_header->setSectionResizeMode(QHeaderView::Interactive);
  if (const QFont* font = GetFontObject()) {
    m_header->setFont(*font);
  }
  connect(m_header, &QHeaderView::sectionClicked, this, [this](int section) { ToggleSortByColumn(section); });
  connect(m_header, &QHeaderView::sectionResized, this, [this] { OnColumnsChanged(); });
  // Columns that exist before the header get their sections now.
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    // Blocking holds back the header's own signals, so sectionResized does not start a layout for
    // each column. The model still tells the header about the new section.
    const QSignalBlocker blocker(m_header);
    m_headerModel->setHorizontalHeaderItem(i, new QStandardItem(ToQString(m_columns[static_cast<size_t>(i)]->m_title)));
    m_header->resizeSection(i, kDefaultColumnWidth);
  }
  m_header->show();
  m_headerHost->show();
}

void CColumnViewControl::SetHeaderMenu(int menuId, int position) {
  m_headerMenuId = menuId;
  m_headerMenuPosition = position;
}

QHeaderView* CColumnViewControl::GetHeader() const { return m_header; }

// --- columns ----------------------------------------------------------------------

bool CColumnViewControl::AddColumn(const CCoreString& title, int32_t kind) {
  if (title.IsEmpty()) {
    return false;
  }
  m_columns.push_back(std::make_unique<CColumnViewControlColumnEntry>(this, kind, title));
  if (m_header != nullptr) {
    const int index = GetColumnCount() - 1;
    // An insertion is not a resize: the layout waits for the owner.
    const QSignalBlocker blocker(m_header);
    // The model grows to hold this index and takes ownership of the item.
    m_headerModel->setHorizontalHeaderItem(index, new QStandardItem(ToQString(title)));
    m_header->resizeSection(index, kDefaultColumnWidth);
  }
  return true;
}

bool CColumnViewControl::AddColumnFromResource(int32_t stringId, int32_t kind) {
  CCoreString title;
  if (!title.LoadString(stringId)) {
    return false;
  }
  return AddColumn(title, kind);
}

void CColumnViewControl::DeleteColumns() {
  m_columns.clear();
  InvalidateContentWidth(-1);
  if (m_headerModel != nullptr) {
    const QSignalBlocker blocker(m_header);
    m_headerModel->setColumnCount(0);
  }
}

CColumnViewControlColumnEntry* CColumnViewControl::GetColumn(int32_t index) const {
  if (index < 0 || index >= GetColumnCount()) {
    return nullptr;
  }
  return m_columns[static_cast<size_t>(index)].get();
}

// --- rows -------------------------------------------------------------------------

bool CColumnViewControl::AddEntry(std::unique_ptr<CColumnViewControlEntry> row) {
  AssertGuiThread();
  if (row == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  // Ids are handed out in step with m_entries, so a row's id is also its index there and
  // GetEntryById needs no search. The new row goes to the end of the display without being sorted
  // in.
  const int32_t id = m_nextId++;
  row->m_owner = this;
  row->m_id = id;
  InvalidateContentWidth(-1);
  row->m_rowIndex = GetRowCount();
  // The plain pointer has to be taken before the move, which leaves row empty.
  m_rows.push_back(row.get());
  m_entries.push_back(std::move(row));
  ++m_entryCount;
  return true;
}

bool CColumnViewControl::RemoveEntryById(int32_t id, bool rebuild) {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  CColumnViewControlEntry* row = GetEntryById(id);
  if (row == nullptr) {
    return false;
  }
  // The displayed list never points at a destroyed row, so a paint or
  // input before the caller's rebuild stays safe.
  const auto displayed = std::find(m_rows.begin(), m_rows.end(), row);
  if (displayed != m_rows.end()) {
    m_rows.erase(displayed);
  }
  if (row->m_selected && m_selectedCount > 0) {
    --m_selectedCount;
  }
  // The slot is emptied but kept, because erasing it would shift the later rows away from their
  // ids. After removing id 1 of 0, 1 and 2, slot 1 stays null and the next row gets id 3.
  m_entries[static_cast<size_t>(id)].reset();
  --m_entryCount;
  InvalidateContentWidth(-1);
  // Without a rebuild the remaining rows keep their old m_rowIndex values until the next one.
  if (rebuild) {
    RebuildRows();
  }
  return true;
}

// Returns whether there was anything to clear. The display list is emptied before the rows it
// points to are destroyed, and the id counter restarts together with m_entries so that ids and
// indexes stay equal. Columns and the sort direction are kept.
bool CColumnViewControl::ResetContents() {
  CCoreLockGuard guard(m_lock);
  const bool hadRows = m_entryCount > 0;
  DeleteSeparatorLines();
  m_rows.clear();
  m_entries.clear();
  m_entryCount = 0;
  InvalidateContentWidth(-1);
  m_sortColumn = 0;
  m_nextId = 0;
  m_firstVisible = 0;
  m_lastVisible = 0;
  m_hPos = 0;
  m_selectedCount = 0;
  return hadRows;
}

// Takes a display position, which changes with sorting; GetEntryById takes the stable id. The two
// numbers agree only by chance.
CColumnViewControlEntry* CColumnViewControl::GetEntry(int32_t index) const {
  if (index < 0 || index >= GetRowCount()) {
    return nullptr;
  }
  return m_rows[static_cast<size_t>(index)];
}

// Returns null for an id out of range and also for a row that has been removed.
CColumnViewControlEntry* CColumnViewControl::GetEntryById(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= m_entries.size()) {
    return nullptr;
  }
  return m_entries[static_cast<size_t>(id)].get();
}

// Searches the displayed rows in display order, ignoring case, and returns the first match; rows
// left out of the display are not found.
CColumnViewControlEntry* CColumnViewControl::FindRowByFirstText(const CCoreString& text) const {
  for (CColumnViewControlEntry* row : m_rows) {
    if (SameTextNoCase(row->GetColumnText(0), text)) {
      return row;
    }
  }
  return nullptr;
}

// Heap-sorts the displayed rows by m_sortColumn and renumbers them. If the array cannot be
// allocated, m_rows keeps its order. Column positions and the sort indicator are refreshed even
// when there are fewer than two rows to sort.
bool CColumnViewControl::SortRows() {
  CCoreLockGuard guard(m_lock);
  bool sorted = false;
  if (m_rows.size() >= 2) {
    const auto count = static_cast<int32_t>(m_rows.size());
    CSortManagerElementArray array;
    if (array.Allocate(count)) {
      for (int32_t i = 0; i < count; ++i) {
        CColumnViewControlEntry* row = m_rows[static_cast<size_t>(i)];
        // Keys are built for the sort and released afterwards, so they must be rebuilt on every
        // call and cannot go stale when a cell's text changes.
        row->BuildSortKeys();
        array.Slot(i + 1) = row;
      }
      const CColumnViewControlColumnEntry* column = GetColumn(m_sortColumn);
      m_sortManager.m_sortKind = column != nullptr ? column->m_kind : CColumnViewControlSortManager::kKindText;
      m_sortManager.SetDirection(m_descending ? CSortManager::kDescending : CSortManager::kAscending);
      sorted = m_sortManager.HeapSort(&array);
      // The array holds the row pointers by now, so the list can be emptied and refilled from it.
      m_rows.clear();
      CColumnViewControlEntry* last = nullptr;
      for (int32_t i = 1; i <= count; ++i) {
        auto* row = static_cast<CColumnViewControlEntry*>(array.Slot(i));
        row->ResetSortKeys();
        // The row with m_lastRowId is held back and appended after the others, whatever the sort
        // direction. A sorted order of A, L, B with L as that row becomes A, B, L with indexes 0,
        // 1, 2.
        if (row->m_id == m_lastRowId) {
          last = row;
          continue;
        }
        row->m_rowIndex = GetRowCount();
        m_rows.push_back(row);
      }
      if (last != nullptr) {
        last->m_rowIndex = GetRowCount();
        m_rows.push_back(last);
      }
    }
  }
  ComputeColumnPositions();
  UpdateSortIndicator(m_sortColumn);
  return sorted;
}

// Refills the display from m_entries in id order, leaving out removed and invisible rows, and then
// sorts it. The result is false only when no row exists at all; with every row invisible the
// display is empty and the result still true.
bool CColumnViewControl::RebuildRows() {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  m_rows.clear();
  InvalidateContentWidth(-1);
  if (m_entryCount == 0) {
    return false;
  }
  m_rows.reserve(static_cast<size_t>(m_entryCount));
  for (const auto& row : m_entries) {
    if (row != nullptr && row->m_visible) {
      row->m_rowIndex = GetRowCount();
      m_rows.push_back(row.get());
    }
  }
  SortRows();
  return true;
}

// Unlike RebuildRows this does not sort: rows stay in id order, apart from the m_lastRowId row,
// which goes to the end.
bool CColumnViewControl::RebuildRowsLastRowLast() {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  m_rows.clear();
  InvalidateContentWidth(-1);
  if (m_entryCount == 0) {
    return false;
  }
  CColumnViewControlEntry* last = nullptr;
  for (const auto& row : m_entries) {
    if (row == nullptr || !row->m_visible) {
      continue;
    }
    if (row->m_id == m_lastRowId) {
      last = row.get();
      continue;
    }
    row->m_rowIndex = GetRowCount();
    m_rows.push_back(row.get());
  }
  if (last != nullptr) {
    last->m_rowIndex = GetRowCount();
    m_rows.push_back(last);
  }
  return true;
}

bool CColumnViewControl::ClearSelection() {
  CCoreLockGuard guard(m_lock);
  // The owned rows are walked instead of the displayed ones, so rows hidden from the display lose
  // their selection too. The result tells whether there are rows, not whether one was selected.
  for (const auto& row : m_entries) {
    if (row != nullptr) {
      row->m_selected = false;
    }
  }
  m_selectedCount = 0;
  return m_entryCount > 0;
}

// --- sorting ------------------------------------------------------------------------

void CColumnViewControl::UpdateSortIndicator(int32_t column) {
  if (m_header != nullptr) {
    m_header->setSortIndicator(column, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
}

void CColumnViewControl::SortByColumn(int32_t column, bool ascending) {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  if (m_header == nullptr) {
    return;
  }
  m_sortColumn = column;
  m_descending = !ascending;
  SortRows();
  UpdateSortIndicator(column);
  Redraw();
}

// Handles a click on a header section. The direction flips on every sort made here, also when the
// click moves to another column.
void CColumnViewControl::ToggleSortByColumn(int32_t column) {
  AssertGuiThread();
  if (m_header == nullptr) {
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // The lock covers the sort and is released before the redraw. The wait cursor set above stays
    // until the matching restore, which Qt needs because override cursors are stacked.
    CCoreLockGuard guard(m_lock);
    m_sortColumn = column;
    m_descending = !m_descending;
    SortRows();
    UpdateSortIndicator(column);
  }
  Redraw();
  QApplication::restoreOverrideCursor();
}

void CColumnViewControl::ResetSort(bool descending) {
  ClearSelection();
  m_sortColumn = 0;
  m_focusRow = 0;
  m_descending = descending;
  UpdateSortIndicator(0);
  SortRows();
}

// --- column widths --------------------------------------------------------------------

int32_t CColumnViewControl::GetColumnWidth(int32_t column) const {
  if (m_header == nullptr || column < 0 || column >= GetColumnCount() || column >= m_header->count()) {
    return 0;
  }
  return m_header->sectionSize(column);
}

// Resizing the section emits sectionResized, so OnColumnsChanged runs a layout before this
// returns, unless m_inLayout is set. Code that changes several widths in a row sets that flag
// first.
bool CColumnViewControl::SetColumnWidth(int32_t column, int32_t width) {
  if (m_header == nullptr || column < 0 || column >= GetColumnCount() || column >= m_header->count() || width < 0) {
    return false;
  }
  m_header->resizeSection(column, width);
  return true;
}

int32_t CColumnViewControl::GetTotalColumnsWidth() const {
  int32_t total = 0;
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    total += std::max(0, GetColumnWidth(i));
  }
  return total;
}

int32_t CColumnViewControl::GetLastColumnIndex() const { return m_columns.empty() ? 0 : GetColumnCount() - 1; }

// Places the columns side by side from x = 0, without the scroll offset or the left margin, which
// the drawing code adds. Widths of 100 and 50 give 0 to 100 and 100 to 150. It has to run after a
// width change and before cells are laid out, because LayoutCells takes its widths from these
// rectangles.
bool CColumnViewControl::ComputeColumnPositions() {
  const int top = DisplayRect().top;
  int x = 0;
  bool placed = false;
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    const int width = GetColumnWidth(i);
    if (width <= 0) {
      continue;
    }
    m_columns[static_cast<size_t>(i)]->m_rect = CPixelRect(x, top, x + width, top + kHeaderHeight);
    x += width;
    placed = true;
  }
  return placed;
}

int32_t CColumnViewControl::GetTitleWidth(int32_t column) const {
  const CColumnViewControlColumnEntry* entry = GetColumn(column);
  if (m_header == nullptr || entry == nullptr || entry->m_title.IsEmpty()) {
    return 0;
  }
  QString title = ToQString(entry->m_title);
  // Control characters such as line breaks are measured as spaces, because the title is shown on
  // one line.
  for (QChar& c : title) {
    if (c.unicode() < 0x20) {
      c = QLatin1Char(' ');
    }
  }
  return QFontMetrics(m_header->font()).horizontalAdvance(title) + 31;
}

// Returns the width the widest text of a column needs, measuring the rows again only when the
// cached value is invalid or the font differs. The padding is added outside the cache: a text of
// 50 gives 64, or 85 in column 0 with images. A column of empty texts gives 0 without padding.
int32_t CColumnViewControl::GetContentWidth(int32_t column) {
  if (m_columns.empty() || m_rows.empty()) {
    return 0;
  }
  if (column < 0 || column >= GetColumnCount()) {
    return 0;
  }
  if (m_contentWidths.size() < m_columns.size()) {
    m_contentWidths.resize(m_columns.size());
  }
  // The first displayed row's font is used to measure the whole column.
  const QFont& font = CellFont(*m_rows.front(), column);
  CMeasuredWidth& measured = m_contentWidths[static_cast<size_t>(column)];
  if (!measured.valid || measured.font != font) {
    const QFontMetrics metrics(font);
    int32_t texts = 0;
    for (const CColumnViewControlEntry* row : m_rows) {
      texts = std::max(texts, static_cast<int32_t>(metrics.horizontalAdvance(ToQString(row->GetColumnText(column)))));
    }
    measured.valid = true;
    measured.font = font;
    measured.width = texts;
  }
  int32_t widest = measured.width;
  if (widest > 0) {
    widest += 14;
    if (column == 0 && m_showImages) {
      widest += 21;
    }
  }
  return widest;
}

// A negative column drops every cached width. Whoever changes the rows or a cell's text has to
// call this, since GetContentWidth cannot notice such a change itself.
void CColumnViewControl::InvalidateContentWidth(int32_t column) {
  if (column < 0) {
    m_contentWidths.clear();
  } else if (static_cast<size_t>(column) < m_contentWidths.size()) {
    m_contentWidths[static_cast<size_t>(column)].valid = false;
  }
}

// Fits a column to its title and contents, and returns true when a new width was set. With rows
// the column may also shrink: a current width of 120, a title of 80 and contents of 100 give 100.
// Without rows it can only grow to its title.
bool CColumnViewControl::AutoSizeColumn(int32_t column) {
  if (GetColumn(column) == nullptr) {
    return false;
  }
  const int32_t title = GetTitleWidth(column);
  const int32_t current = GetColumnWidth(column);
  if (m_rows.empty()) {
    if (current >= title) {
      return false;
    }
    return SetColumnWidth(column, title);
  }
  const int32_t wanted = std::max(GetContentWidth(column), title);
  if (wanted == current) {
    return false;
  }
  return SetColumnWidth(column, wanted);
}

bool CColumnViewControl::AutoSizeLastColumn() { return AutoSizeColumn(GetLastColumnIndex()); }

// Gives spare width to the last column: columns totalling 250 in a content width of 300 widen a
// last column of 50 to 100. When the total is too large, the last column returns to its fitted
// width and scrolling covers the rest. A last column of width 0 stays hidden.
void CColumnViewControl::FitLastColumn() {
  if (m_columns.empty()) {
    return;
  }
  CPixelRect content;
  GetContentRect(content, true);
  const int32_t total = GetTotalColumnsWidth();
  const int32_t last = GetLastColumnIndex();
  const int32_t lastWidth = GetColumnWidth(last);
  if (total < content.Width()) {
    if (lastWidth > 0) {
      SetColumnWidth(last, lastWidth + content.Width() - total);
    }
  } else if (total > content.Width()) {
    AutoSizeColumn(last);
  }
  ComputeColumnPositions();
  LayoutAllCells();
}

bool CColumnViewControl::AutoSizeAllColumns() {
  // m_sizingColumns tells OnColumnsChanged to leave out its closing scroll bar pass and redraw,
  // and m_inLayout stops it altogether. The second flag is lifted before the last column, so the
  // resizes before it cause no layout of their own.
  m_sizingColumns = true;
  m_inLayout = true;
  bool changed = false;
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    if (i == GetLastColumnIndex()) {
      m_inLayout = false;
    }
    // The call stands before the || so that it runs for each column even after an earlier one has
    // changed.
    changed = AutoSizeColumn(i) || changed;
  }
  m_inLayout = false;
  FitLastColumn();
  ComputeColumnPositions();
  LayoutAllCells();
  UpdateScrollBarsAndLayout();
  m_sizingColumns = false;
  return changed;
}

// Works like AutoSizeAllColumns but never narrows a column to its contents: in the loop, columns
// narrower than their title grow to it and the others are left alone.
bool CColumnViewControl::GrowColumnsToTitles() {
  m_sizingColumns = true;
  m_inLayout = true;
  bool changed = false;
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    if (i == GetLastColumnIndex()) {
      m_inLayout = false;
    }
    const int32_t title = GetTitleWidth(i);
    if (GetColumnWidth(i) < title) {
      changed = SetColumnWidth(i, title) || changed;
    }
  }
  m_inLayout = false;
  FitLastColumn();
  ComputeColumnPositions();
  LayoutAllCells();
  m_sizingColumns = false;
  return changed;
}

// --- geometry -------------------------------------------------------------------------

CPixelRect CColumnViewControl::ClientArea() const {
  CPixelRect rect = DisplayRect();
  const QMargins margins = contentsMargins();
  rect.left += margins.left();
  rect.top += margins.top();
  rect.right -= margins.right();
  rect.bottom -= margins.bottom();
  return rect;
}

// Gives the area for rows: the client area less the header and the bars that are shown. The margin
// of 7 pixels is taken off only while the horizontal bar is shown.
void CColumnViewControl::GetContentRect(CPixelRect& rect, bool leaveMargin) const {
  rect = ClientArea();
  if (m_header != nullptr) {
    rect.top += kHeaderHeight;
  }
  // isHidden is asked instead of isVisible, because isVisible is also false while the parent has
  // not been shown yet, and the layout would then ignore a bar that is going to appear.
  if (m_hBar != nullptr && !m_hBar->isHidden()) {
    rect.bottom -= m_hBar->height() + (leaveMargin ? 7 : 0);
  }
  if (m_vBar != nullptr && !m_vBar->isHidden()) {
    rect.right -= m_vBar->width();
  }
}

int32_t CColumnViewControl::ContentHeight(bool leaveMargin) const {
  CPixelRect rect;
  GetContentRect(rect, leaveMargin);
  return std::max(0, rect.Height());
}

// Places the bars and the header, then fits the last column to the new width. The horizontal bar
// takes the full client width, so the vertical one ends above it and the header ends at its left
// edge.
bool CColumnViewControl::LayoutChildren() {
  if (m_header == nullptr) {
    return false;
  }
  const CPixelRect client = ClientArea();
  const bool hShown = m_hBar != nullptr && !m_hBar->isHidden();
  const bool vShown = m_vBar != nullptr && !m_vBar->isHidden();
  if (hShown) {
    m_hBar->setGeometry(client.left, client.bottom - m_hBar->height(), client.Width(), m_hBar->height());
  }
  if (vShown) {
    const int bottom = client.bottom - (hShown ? m_hBar->height() : 0);
    m_vBar->setGeometry(client.right - m_vBar->width(), client.top, m_vBar->width(), bottom - client.top);
  }
  const int right = vShown ? client.right - m_vBar->width() : client.right;
  m_headerRect = CPixelRect(client.left, client.top, right, client.top + kHeaderHeight);
  m_headerHost->setGeometry(m_headerRect.ToQRect());
  PositionHeader();
  FitLastColumn();
  update();
  return true;
}

void CColumnViewControl::PositionHeader() {
  if (m_header == nullptr) {
    return;
  }
  // The header moves left by the scroll offset and widens by the same amount, so its right edge
  // stays put: an offset of 40 in a width of 300 gives x = -40 and a width of 340.
  m_header->setGeometry(-m_hPos, 0, m_headerRect.Width() + m_hPos, m_headerRect.Height());
}

// Reports the right edge of the columns and one row more than are displayed, so 5 rows give 6.
// When rows exist but the display is empty, the row count comes from m_entryCount instead. The
// column rectangles must be up to date.
bool CColumnViewControl::GetContentExtent(int32_t& width, int32_t& rows) {
  CCoreLockGuard guard(m_lock);
  width = 0;
  for (const auto& column : m_columns) {
    width = std::max(width, column->m_rect.right);
  }
  if (!m_rows.empty()) {
    rows = GetRowCount() + 1;
  } else {
    rows = m_entryCount == 0 ? 0 : m_entryCount + 1;
  }
  return !m_columns.empty();
}

// This is an estimate, not a count of what was painted. With wrapping it divides by the average
// number of lines, so 10 rows holding 20 lines halve the number that fits without wrapping.
int32_t CColumnViewControl::GetVisibleRowCount() const {
  const int32_t height = ContentHeight(true);
  if (m_wrapText && !m_rows.empty()) {
    const double average = static_cast<double>(GetTotalLineCount()) / static_cast<double>(m_rows.size());
    return static_cast<int32_t>(height / (average * kLineHeight));
  }
  return height / kLineHeight;
}

int64_t CColumnViewControl::GetTotalLineCount() const {
  int64_t lines = 0;
  for (const CColumnViewControlEntry* row : m_rows) {
    lines += row->m_lineCount;
  }
  return lines;
}

// The control's line height is the minimum; a larger font in one of the row's columns raises it to
// that font's height plus 4. The whole row uses the result, so its lines stay aligned across
// columns.
int32_t CColumnViewControl::GetRowLineHeight(const CColumnViewControlEntry& row) const {
  int32_t height = m_lineHeight;
  if (row.HasColumnFonts()) {
    for (int32_t i = 0; i < GetColumnCount(); ++i) {
      if (const QFont* font = GetFont(row.GetColumnFont(i))) {
        height = std::max(height, FontHeight(*font) + 4);
      }
    }
  }
  return height;
}

int32_t CColumnViewControl::GetRowHeight(const CColumnViewControlEntry& row) const {
  return GetRowLineHeight(row) * (m_wrapText ? std::max(1, row.m_lineCount) : 1);
}

// A group starts where the text of the separator column differs from the row above. The first row
// has none above it and never starts one.
bool CColumnViewControl::StartsGroup(int32_t rowIndex) const {
  if (!m_separatorColumn.m_enabled || rowIndex <= 0 || rowIndex >= GetRowCount()) {
    return false;
  }
  const int32_t column = m_separatorColumn.m_column;
  return !SameTextNoCase(m_rows[static_cast<size_t>(rowIndex)]->GetColumnText(column),
                         m_rows[static_cast<size_t>(rowIndex - 1)]->GetColumnText(column));
}

// Returns the pixels taken by separators above a row: 0, 1 or 2 line heights, since a group
// boundary and the row's own line can coincide. The index must be a valid display position.
int32_t CColumnViewControl::BandsAbove(int32_t rowIndex) const {
  int32_t bands = StartsGroup(rowIndex) ? 1 : 0;
  if (!m_separatorLines.empty() && FindSeparatorLine(m_rows[static_cast<size_t>(rowIndex)]->m_id) != nullptr) {
    ++bands;
  }
  return bands * m_lineHeight;
}

// Walks up from the last visible row until the view is full, and starts the view one row below the
// row that filled it. With rows of 20, a height of 100 and last row 9, the sum reaches 100 at row
// 5, so the first row is 6.
void CColumnViewControl::ComputeFirstFromLast() {
  const int32_t count = GetRowCount();
  if (count == 0) {
    m_firstVisible = 0;
    m_lastVisible = 0;
    return;
  }
  m_lastVisible = std::clamp(m_lastVisible, 0, count - 1);
  const int32_t height = ContentHeight(true);
  int32_t sum = 0;
  for (int32_t r = m_lastVisible; r >= 0; --r) {
    sum += GetRowHeight(*m_rows[static_cast<size_t>(r)]) + BandsAbove(r);
    if (sum >= height) {
      const int32_t first = r == 0 ? (sum > height ? 1 : 0) : r + 1;
      // A last row taller than the whole view would put the first row behind it, so the result is
      // limited to the last row.
      m_firstVisible = std::min(first, m_lastVisible);
      return;
    }
  }
  m_firstVisible = 0;
}

// The counterpart of ComputeFirstFromLast, but the row that fills the view is included: with rows
// of 20, a height of 100 and first row 0, the sum reaches 100 at row 4, which becomes the last.
void CColumnViewControl::ComputeLastFromFirst() {
  const int32_t count = GetRowCount();
  if (count == 0) {
    m_lastVisible = 0;
    return;
  }
  m_firstVisible = std::clamp(m_firstVisible, 0, count - 1);
  const int32_t height = ContentHeight(true);
  int32_t sum = 0;
  for (int32_t r = m_firstVisible; r < count; ++r) {
    sum += GetRowHeight(*m_rows[static_cast<size_t>(r)]) + BandsAbove(r);
    if (sum >= height) {
      m_lastVisible = r;
      return;
    }
  }
  m_lastVisible = count - 1;
}

int32_t CColumnViewControl::CountRowsFromFirst() {
  const int32_t height = ContentHeight(true);
  int32_t sum = 0;
  int32_t rows = 0;
  for (int32_t r = std::max(0, m_firstVisible); r < GetRowCount() && sum < height; ++r) {
    sum += GetRowHeight(*m_rows[static_cast<size_t>(r)]);
    ++rows;
  }
  const int32_t separators = CountSeparatorRowsInView();
  return separators > 0 ? rows - separators : rows;
}

// Counts how many rows from the end fill the view, including one that fits only in part, and takes
// off the separators now in view because those use up row space. UpdateScrollBars derives the
// scroll range from it.
int32_t CColumnViewControl::CountRowsFromLast() {
  const int32_t height = ContentHeight(true);
  int32_t sum = 0;
  int32_t rows = 0;
  for (int32_t r = GetRowCount() - 1; r >= 0 && sum < height; --r) {
    sum += GetRowHeight(*m_rows[static_cast<size_t>(r)]);
    ++rows;
  }
  const int32_t separators = CountSeparatorRowsInView();
  return separators > 0 ? rows - separators : rows;
}

int32_t CColumnViewControl::CountSeparatorRowsInView() {
  // Both values at 0 mean that no view has been worked out yet, so the end is estimated and
  // stored. The estimate can exceed the row count, hence the limit on the next line.
  if (m_firstVisible == 0 && m_lastVisible == 0) {
    m_lastVisible = GetVisibleRowCount();
  }
  const int32_t last = std::min(m_lastVisible, GetRowCount() - 1);
  int32_t count = 0;
  if (m_separatorColumn.m_enabled && m_firstVisible < m_lastVisible) {
    // The scan begins after the first visible row, because painting draws no group band above the
    // row it starts with.
    for (int32_t r = m_firstVisible + 1; r <= last; ++r) {
      count += StartsGroup(r) ? 1 : 0;
    }
  }
  if (!m_separatorLines.empty()) {
    for (int32_t r = std::max(0, m_firstVisible); r <= last; ++r) {
      count += FindSeparatorLine(m_rows[static_cast<size_t>(r)]->m_id) != nullptr ? 1 : 0;
    }
  }
  return count;
}

int32_t CColumnViewControl::GetRowCountWithSeparators() {
  int32_t rows = GetRowCount();
  if (m_separatorColumn.m_enabled || !m_separatorLines.empty()) {
    rows += CountSeparatorRowsInView();
  }
  return rows;
}

// An empty list or a missing caret row counts as in view, so there is nothing to scroll to.
// Otherwise the row's bottom edge decides, taken from the rectangle stored by the latest layout or
// paint.
bool CColumnViewControl::IsCaretRowInView() const {
  const CColumnViewControlEntry* caret = GetEntry(m_focusRow);
  if (m_rows.empty() || caret == nullptr) {
    return true;
  }
  CPixelRect content;
  GetContentRect(content, true);
  return caret->m_rect.bottom >= content.top && caret->m_rect.bottom <= content.bottom;
}

// --- cells ------------------------------------------------------------------------------

const QFont& CColumnViewControl::ControlFont() const {
  // The fallback is static because the method returns a reference, which must outlive the call.
  static const QFont s_fallback = CFontTable::DialogFont();
  const QFont* font = GetFontObject();
  return font != nullptr ? *font : s_fallback;
}

// A row refers to its font by index into m_fonts; an index outside that list means it has no font
// of its own and the control's font applies.
const QFont& CColumnViewControl::CellFont(const CColumnViewControlEntry& row, int32_t column) const {
  if (const QFont* font = GetFont(row.GetColumnFont(column))) {
    return *font;
  }
  return ControlFont();
}

// Shortens the text in place and returns true when it was cut. If not even one character fits
// beside the dots, only the dots remain.
bool CColumnViewControl::EllipsizeText(QString& text, int32_t width, const QFont* font) const {
  if (text.isEmpty()) {
    return false;
  }
  const QFontMetrics metrics(font != nullptr ? *font : ControlFont());
  if (metrics.horizontalAdvance(text) <= width - 2) {
    return false;
  }
  const QString dots = QStringLiteral("...");
  const int limit = width - 4;
  // Widths grow with the prefix, so the longest prefix that fits is found
  // by halving.
  qsizetype low = 0;
  qsizetype high = text.size();
  while (low < high) {
    // Rounding up makes the search advance: with low 3 and high 4 the middle is 4. Rounding down
    // would give 3 again and the loop would not end.
    const qsizetype middle = (low + high + 1) / 2;
    if (metrics.horizontalAdvance(text.left(middle) + dots) <= limit) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  text = text.left(low) + dots;
  return true;
}

// Splits a row's texts into the lines to draw and updates its line count and height. The result is
// true when a cell got new lines, so a row whose cells were all up to date gives false.
bool CColumnViewControl::LayoutCells(CColumnViewControlEntry& row) {
  if (row.GetTextCount() == 0) {
    return false;
  }
  row.CreateCells();
  bool stored = false;
  int32_t lines = 1;
  const int32_t columns = std::min(GetColumnCount(), row.GetCellCount());
  for (int32_t i = 0; i < columns; ++i) {
    CColumnViewControlColumnText* cell = row.GetCell(i);
    const int32_t width = m_columns[static_cast<size_t>(i)]->m_rect.Width();
    // A cell is redone only when it is marked dirty or its column width changed. A skipped cell
    // still counts towards the row's line count, as otherwise the row would lose height.
    if (!cell->m_dirty && cell->m_width == width) {
      lines = std::max(lines, static_cast<int32_t>(cell->m_lines.size()));
      continue;
    }
    const int32_t available = width - (i == 0 && m_showImages ? 32 : 10);
    cell->m_width = width;
    cell->m_dirty = false;
    cell->m_lines.clear();
    const QFont& font = CellFont(row, i);
    QString text = ToQString(row.GetColumnText(i));
    if (!m_wrapText) {
      EllipsizeText(text, available, &font);
      cell->m_lines.push_back(text);
    } else {
      const QFontMetrics metrics(font);
      int sum = 0;
      qsizetype start = 0;
      for (qsizetype c = 0; c < text.size(); ++c) {
        sum += metrics.horizontalAdvance(text.at(c));
        if (sum > available) {
          // The character that crosses the limit stays on the line, so each line holds at least
          // one character however narrow the column. With 30 pixels and characters of 12 the sum
          // reaches 36 at the third, which ends the line.
          cell->m_lines.push_back(text.mid(start, c - start + 1));
          start = c + 1;
          sum = 0;
        }
      }
      if (start < text.size()) {
        cell->m_lines.push_back(text.mid(start));
      }
    }
    stored = stored || !cell->m_lines.empty();
    lines = std::max(lines, static_cast<int32_t>(cell->m_lines.size()));
  }
  row.m_lineCount = m_wrapText ? lines : 1;
  row.m_height = GetRowHeight(row);
  return stored;
}

bool CColumnViewControl::LayoutAllCells() {
  if (m_rows.empty() || m_layoutSuspended) {
    return false;
  }
  // Without wrapping a cell's lines change no row height, so only the rows
  // in view are laid out here; every row is laid out as it is drawn.
  int32_t first = 0;
  int32_t end = GetRowCount();
  if (!m_wrapText) {
    first = std::clamp(m_firstVisible, 0, end);
    // The visible count is rounded down, so two more rows cover those partly in view.
    end = std::min(end, first + GetVisibleRowCount() + 2);
  }
  bool stored = false;
  for (int32_t r = first; r < end; ++r) {
    stored = LayoutCells(*m_rows[static_cast<size_t>(r)]) || stored;
  }
  return stored;
}

// --- scroll bars ------------------------------------------------------------------------

bool CColumnViewControl::CreateScrollBars() {
  const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  m_hBar = new QScrollBar(Qt::Horizontal, this);
  m_hBar->setObjectName(QString::number(kHorizontalBarId));
  // The length of 30 is provisional; LayoutChildren sets it later but keeps the thickness given
  // here.
  m_hBar->resize(30, extent);
  m_vBar = new QScrollBar(Qt::Vertical, this);
  m_vBar->setObjectName(QString::number(kVerticalBarId));
  m_vBar->setFocusPolicy(Qt::TabFocus);
  m_vBar->resize(extent, 30);
  m_hBar->setSingleStep(kHorizontalStep);
  m_vBar->setSingleStep(1);
  connect(m_hBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(m_hBar, action); });
  connect(m_vBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(m_vBar, action); });
  // Both bars start as shown, which gives UpdateScrollBars a known state to compare with when it
  // hides the ones not needed.
  m_hBar->setVisible(true);
  m_vBar->setVisible(true);
  UpdateScrollBars(false);
  SyncScrollPositions();
  LayoutChildren();
  return true;
}

// Translates Qt's slider actions into scroll codes and lets the control work out the position.
// Other actions are ignored.
void CColumnViewControl::ScrollBarAction(QScrollBar* bar, int action) {
  int32_t code = kSbEndScroll;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      code = kSbLineUp;
      break;
    case QAbstractSlider::SliderSingleStepAdd:
      code = kSbLineDown;
      break;
    case QAbstractSlider::SliderPageStepSub:
      code = kSbPageUp;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      code = kSbPageDown;
      break;
    case QAbstractSlider::SliderToMinimum:
      code = kSbTop;
      break;
    case QAbstractSlider::SliderToMaximum:
      code = kSbBottom;
      break;
    case QAbstractSlider::SliderMove:
      code = kSbThumbTrack;
      break;
    default:
      return;
  }
  // The bar applies its own position after this returns; ours replaces it
  // through SyncScrollPositions.
  if (bar == m_hBar) {
    OnHScroll(code, bar->sliderPosition());
  } else {
    OnVScroll(code, bar->sliderPosition());
  }
  // Qt applies the slider position once this handler returns. Putting the slider back on the bar's
  // value leaves it nothing to change.
  bar->setSliderPosition(bar->value());
}

// Shows, hides and scales both bars to suit the current rows and columns. Returns true when a bar
// appeared or disappeared, and the caller must then lay out the children again.
bool CColumnViewControl::UpdateScrollBars(bool again) {
  CCoreLockGuard guard(m_lock);
  ComputeColumnPositions();
  LayoutAllCells();
  if (m_hBar == nullptr || m_vBar == nullptr) {
    return false;
  }
  bool changed = false;
  int32_t width = 0;
  int32_t rows = 0;
  GetContentExtent(width, rows);
  CPixelRect content;
  GetContentRect(content, false);

  const bool hWasShown = !m_hBar->isHidden();
  if (width > content.Width()) {
    m_hBar->setVisible(true);
    m_hBar->setEnabled(true);
    m_hBar->setRange(0, width - content.Width());
    m_hBar->setPageStep(std::max(1, content.Width()));
  } else {
    m_hBar->setVisible(false);
    m_hBar->setEnabled(false);
    m_hBar->setRange(0, 0);
    m_hPos = 0;
  }
  // The content may have become narrower since the last scroll, so the offset is brought back into
  // the new range.
  m_hPos = std::clamp(m_hPos, 0, m_hBar->maximum());
  // The two values are equal exactly when visibility flipped: shown before and hidden now, or the
  // reverse.
  changed = changed || hWasShown == m_hBar->isHidden();

  const bool vWasShown = !m_vBar->isHidden();
  const int32_t total = rows + CountSeparatorRowsInView();
  const int32_t visible = GetVisibleRowCount();
  if (visible < total) {
    m_vBar->setVisible(true);
    m_vBar->setEnabled(true);
    // With 100 rows, no separators and 10 rows counted from the end, total is 101 and the range
    // ends at 92.
    int32_t end = total + 1 - CountRowsFromLast();
    if (end > kMaxScrollRange) {
      // Very long lists are scaled to fit the bar. With a limit of 1000 and an end of 2500 the
      // scale is 3 and the bar runs to 833, each of its steps standing for three rows.
      m_vScale = end / kMaxScrollRange + 1;
      end /= m_vScale;
    } else {
      m_vScale = 1;
    }
    m_vBar->setRange(0, std::max(0, end));
    m_vBar->setPageStep(std::max(1, visible / m_vScale));
  } else {
    m_vBar->setVisible(false);
    m_vBar->setEnabled(false);
    m_vBar->setRange(0, 0);
    m_vScale = 1;
  }
  changed = changed || vWasShown == m_vBar->isHidden();

  // A bar that appears or goes changes the space left for the other, so everything is worked out
  // once more. The flag limits this to a single repeat, even if the bars would keep switching.
  if (changed && !again) {
    UpdateScrollBars(true);
  } else {
    PositionHeader();
  }
  return changed;
}

// Copies the control's positions to the bars. The control listens to actionTriggered and not to
// value changes, so setting the values does not call back into scrolling.
void CColumnViewControl::SyncScrollPositions() {
  CCoreLockGuard guard(m_lock);
  if (m_hBar == nullptr || m_vBar == nullptr) {
    return;
  }
  if (m_hBar->isEnabled()) {
    m_hBar->setValue(m_hPos);
  }
  if (m_vBar->isEnabled()) {
    m_vBar->setValue(m_firstVisible / m_vScale);
  }
}

bool CColumnViewControl::UpdateScrollBarsAndLayout() {
  const bool changed = UpdateScrollBars(false);
  if (changed) {
    LayoutChildren();
  }
  SyncScrollPositions();
  return changed;
}

// The bar's maximum is turned back into rows through the scale. The upper limit is raised to the
// lower one where needed because std::clamp requires them in order.
void CColumnViewControl::ClampFirstVisible() {
  const int32_t low = m_vBar != nullptr ? m_vBar->minimum() : 0;
  const int32_t high = m_vBar != nullptr ? m_vBar->maximum() * m_vScale : 0;
  m_firstVisible = std::clamp(m_firstVisible, low, std::max(low, high));
}

void CColumnViewControl::OnHScroll(int32_t code, int32_t position) {
  AssertGuiThread();
  if (!IsEnabledForInput()) {
    return;
  }
  CCoreLockGuard guard(m_lock);
  // Line and page steps move by the same distance; dragging sets the offset directly.
  switch (code) {
    case kSbLineUp:
    case kSbPageUp:
      m_hPos -= kHorizontalStep;
      break;
    case kSbLineDown:
    case kSbPageDown:
      m_hPos += kHorizontalStep;
      break;
    case kSbThumbPosition:
    case kSbThumbTrack:
      m_hPos = position;
      break;
    default:
      break;
  }
  const int32_t high = m_hBar != nullptr ? m_hBar->maximum() : 0;
  m_hPos = std::clamp(m_hPos, 0, std::max(0, high));
  SyncScrollPositions();
  PositionHeader();
  Redraw();
}

void CColumnViewControl::OnVScroll(int32_t code, int32_t position) {
  AssertGuiThread();
  if (!IsEnabledForInput()) {
    return;
  }
  CCoreLockGuard guard(m_lock);
  const int32_t visible = GetVisibleRowCount();
  const int32_t count = GetRowCount();
  const int32_t limit = std::max(0, count - visible);
  switch (code) {
    case kSbLineUp:
      if (m_firstVisible > 0) {
        --m_firstVisible;
      }
      break;
    case kSbLineDown:
      if (m_firstVisible < limit) {
        ++m_firstVisible;
      } else {
        // Near the end the estimate no longer tells which row to start with, as rows can differ in
        // height. The last row is moved on instead, and the first is worked out backwards from
        // real heights.
        m_lastVisible = std::min(m_lastVisible + 1, count - 1);
        ComputeFirstFromLast();
      }
      break;
    case kSbPageUp:
      m_firstVisible = std::max(0, m_firstVisible - kWheelRows);
      break;
    case kSbPageDown:
      if (m_firstVisible < limit) {
        m_firstVisible = std::min(limit, m_firstVisible + kWheelRows);
      }
      break;
    case kSbThumbPosition:
    case kSbThumbTrack:
      // Bar positions count scaled steps, so they are multiplied back into rows. A position past
      // the limit shows the end of the list.
      m_firstVisible = std::max(0, position * m_vScale);
      if (m_firstVisible > limit) {
        m_lastVisible = count - 1;
        ComputeFirstFromLast();
      }
      break;
    case kSbTop:
      m_firstVisible = 0;
      break;
    case kSbBottom:
      // The last page starts v rows before the end, so no row stays empty.
      m_firstVisible = limit;
      break;
    default:
      break;
  }
  ClampFirstVisible();
  SyncScrollPositions();
  Redraw();
}

// Returns 1 when the wheel was handled and 0 when there is no active vertical bar. A negative
// delta moves down the list.
int CColumnViewControl::OnMouseWheel(int32_t delta) {
  AssertGuiThread();
  if (m_vBar == nullptr || !m_vBar->isEnabled()) {
    return 0;
  }
  CCoreLockGuard guard(m_lock);
  // A high-resolution wheel sends parts of a notch; they add up, and each
  // whole notch moves the rows once.
  m_wheelRemainder += delta;
  int32_t notches = m_wheelRemainder / kWheelNotch;
  // Division truncates towards zero, so the rest keeps its sign and works in both directions: with
  // a notch of 120, a sum of -150 moves one notch and leaves -30.
  m_wheelRemainder -= notches * kWheelNotch;
  for (; notches < 0; ++notches) {
    // The limits are worked out again for each notch, because the number of separators in view
    // changes as the rows move.
    const int32_t total = GetRowCountWithSeparators();
    const int32_t limit = total - GetVisibleRowCount();
    if (m_firstVisible < limit || m_lastVisible < total) {
      m_firstVisible += kWheelRows;
      if (m_firstVisible > limit) {
        m_lastVisible = GetRowCount() - 1;
        ComputeFirstFromLast();
      }
    }
  }
  for (; notches > 0; --notches) {
    if (m_firstVisible > 0) {
      m_firstVisible = std::max(0, m_firstVisible - kWheelRows);
      ComputeLastFromFirst();
    }
  }
  SyncScrollPositions();
  Redraw();
  return 1;
}

void CColumnViewControl::wheelEvent(QWheelEvent* event) {
  // An ignored event goes on to the parent widget, so a list too short to scroll does not block
  // scrolling around it.
  if (OnMouseWheel(event->angleDelta().y()) != 0) {
    event->accept();
  } else {
    event->ignore();
  }
}

void CColumnViewControl::OnSize() {
  // Updates are off during the steps below, so no half-finished layout is painted.
  setUpdatesEnabled(false);
  AutoSizeLastColumn();
  // When a bar changed, the children have already been laid out inside this call and only the last
  // column needs fitting. Otherwise they still need their new places.
  if (UpdateScrollBarsAndLayout()) {
    FitLastColumn();
  } else {
    LayoutChildren();
  }
  LayoutAllCells();
  setUpdatesEnabled(true);
  Redraw();
}

bool CColumnViewControl::OnColumnsChanged() {
  // The layout below resizes sections itself, which emits sectionResized and leads back here. The
  // flag ends that recursion, so it must be reset on every way out.
  if (m_header == nullptr || m_inLayout) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  m_inLayout = true;
  setUpdatesEnabled(false);
  AutoSizeLastColumn();
  if (UpdateScrollBarsAndLayout()) {
    FitLastColumn();
  } else {
    LayoutChildren();
  }
  PositionHeader();
  ComputeColumnPositions();
  LayoutAllCells();
  setUpdatesEnabled(true);
  if (!m_sizingColumns) {
    UpdateScrollBarsAndLayout();
    Redraw();
  }
  m_inLayout = false;
  return true;
}

void CColumnViewControl::resizeEvent(QResizeEvent* event) {
  CNativeDisplayControl::resizeEvent(event);
  // Resize events can arrive before the header is created, when there is nothing to lay out.
  if (m_header != nullptr) {
    OnSize();
  }
}

void CColumnViewControl::focusInEvent(QFocusEvent* event) {
  CNativeDisplayControl::focusInEvent(event);
  Redraw();
}

void CColumnViewControl::focusOutEvent(QFocusEvent* event) {
  CNativeDisplayControl::focusOutEvent(event);
  OnKillFocus();
}

void CColumnViewControl::changeEvent(QEvent* event) {
  CNativeDisplayControl::changeEvent(event);
  // The background colour depends on the enabled state.
  if (event->type() == QEvent::EnabledChange) {
    Redraw();
  }
}

// --- painting -----------------------------------------------------------------------------

QPainter* CColumnViewControl::Painter() {
  COffScreenDeviceContext& context = GetOffScreenContext();
  return context.IsValid() ? context.GetDC() : nullptr;
}

QColor CColumnViewControl::GetBackgroundColor() const {
  return isEnabled() ? QColor(255, 255, 255) : QColor(238, 238, 244);
}

// Draws everything off screen and copies it in one go, then draws the border straight on the
// screen. Without a header it falls back to the base class. The order matters: the background
// comes before the rows and the column lines after them, since DrawRows sets the rectangles and
// the last visible row that the lines use.
void CColumnViewControl::Paint() {
  UpdateLayout();
  if (m_header == nullptr) {
    CNativeDisplayControl::Paint();
    return;
  }
  {
    CCoreLockGuard guard(m_lock);
    ComputeColumnPositions();
    QPainter* painter = PrepareOffScreen();
    if (painter != nullptr) {
      // Group detection starts afresh with each paint, otherwise the first row would be compared
      // with the last one of the previous paint.
      m_separatorColumn.m_groupText = CCoreString();
      m_separatorColumn.m_groupTextSet = false;
      SelectControlFont(painter);
      LayoutRowRects();
      FillBackground();
      DrawRows();
      DrawColumnLines();
      DeselectControlFont();
      CopyOffScreen(0);
    }
    if (ScreenPainter() != nullptr) {
      DrawBorder(*ScreenPainter());
    }
  }
  // The group bands in view may have changed the row count the bar needs.
  if (m_separatorColumn.m_enabled) {
    UpdateScrollBarsAndLayout();
  }
}

void CColumnViewControl::DrawBorder(QPainter& painter) { DrawControlBorder(painter); }

// The drawn border takes precedence, as edges or as a plain frame; the white frame appears only
// when no border is drawn.
void CColumnViewControl::DrawControlBorder(QPainter& painter) {
  if (IsBorderDrawn() && m_edgeBorder) {
    DrawWindowEdges(painter, this, BorderColour());
  } else if (IsBorderDrawn()) {
    DrawWindowFrame(painter, this, BorderColour(), 1);
  } else if (IsWhiteFrameDrawn()) {
    DrawWindowFrame(painter, this, QColor(255, 255, 255), 1);
  }
}

void CColumnViewControl::FillBackground() {
  GetOffScreenContext().SetBackgroundColour(GetBackgroundColor());
  GetOffScreenContext().FillBackground(false);
}

// Gives the rows in view a provisional rectangle that does not allow for separators. DrawRow
// replaces it with the final one.
void CColumnViewControl::LayoutRowRects() {
  CPixelRect content;
  GetContentRect(content, false);
  int32_t y = content.top + kRowTop;
  for (int32_t r = std::max(0, m_firstVisible); r < GetRowCount() && y < content.bottom; ++r) {
    CColumnViewControlEntry& row = *m_rows[static_cast<size_t>(r)];
    const int32_t height = GetRowHeight(row);
    row.m_rect = CPixelRect(content.left - m_hPos, y, row.m_rect.right, y + height);
    y += height;
  }
}

void CColumnViewControl::DrawRows() {
  QPainter* painter = Painter();
  if (painter == nullptr || m_rows.empty()) {
    return;
  }
  CPixelRect content;
  // Two areas are used: the one with the margin decides when to stop, the one without it clips, so
  // the last row may still paint into the margin.
  GetContentRect(content, true);
  CPixelRect clip;
  GetContentRect(clip, false);
  int32_t width = 0;
  int32_t rows = 0;
  GetContentExtent(width, rows);
  painter->setClipRect(clip.ToQRect());
  int32_t y = content.top + kRowTop;
  m_firstVisible = std::clamp(m_firstVisible, 0, GetRowCount() - 1);
  // The last visible row is found by drawing, which replaces earlier estimates with the rows that
  // really fitted.
  m_lastVisible = m_firstVisible;
  for (int32_t r = m_firstVisible; r < GetRowCount() && y < content.bottom; ++r) {
    if (!DrawRow(*m_rows[static_cast<size_t>(r)], y, width, clip, r)) {
      break;
    }
    m_lastVisible = r;
  }
  painter->setClipping(false);
}

// Draws one row with the separators above it and moves y past both. Returns false when nothing
// more fits, which ends the loop in DrawRows.
bool CColumnViewControl::DrawRow(CColumnViewControlEntry& row, int32_t& y, int32_t contentWidth,
                                 const CPixelRect& content, int32_t rowIndex) {
  QPainter* painter = Painter();
  if (painter == nullptr) {
    return false;
  }
  DrawGroupSeparator(row, y);
  DrawRowSeparatorLine(row, y);
  // Separators may have used up the remaining space, so the check comes after them.
  if (y >= content.bottom) {
    return false;
  }
  LayoutCells(row);
  const int32_t height = GetRowHeight(row);
  const int32_t lineHeight = GetRowLineHeight(row);
  const int32_t origin = ClientArea().left;
  // The right edge starts at 0 and is set in the column loop, ending at the right edge of the last
  // column.
  row.m_rect = CPixelRect(origin - m_hPos, y, 0, y + height - 1);

  // The fills are painted over one another, so their order is their priority: a marked row covers
  // the found, caret and alternate fills, while a selected row keeps its own because the other
  // fills skip it.
  if (m_alternateRows && (rowIndex % 2) == 1) {
    FillAlternateRow(row, contentWidth);
  }
  if (m_highlightRows) {
    if (row.m_selected) {
      FillSelectedRow(row, contentWidth);
    } else if (rowIndex == m_focusRow) {
      FillCaretRow(row, contentWidth);
    }
  }
  if (m_foundHighlight && rowIndex == m_foundRow) {
    FillCaretRow(row, contentWidth);
  }
  if (m_markedIds.Contains(row.m_id)) {
    FillMarkedRow(row, contentWidth);
  }

  const QFont controlFont = painter->font();
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    const CPixelRect& column = m_columns[static_cast<size_t>(i)]->m_rect;
    const bool rowFont = SelectFont(row.GetColumnFont(i));
    const int32_t left = column.left - m_hPos + origin;
    const int32_t right = column.right - m_hPos + origin;
    // The clip is the part of the cell inside the content area, so long text cannot run into the
    // next column, the header or the bars.
    const CPixelRect cell(std::max(left, content.left), std::max(y, content.top), std::min(right, content.right),
                          std::min(y + height, content.bottom));
    painter->setClipRect(cell.ToQRect());
    if (m_foundHighlight && rowIndex == m_foundRow && i == m_foundColumn) {
      DrawFoundCellFrame(column.left, y, column.right, y + height);
    }
    int32_t x = left + 5;
    if (i == 0 && m_showImages) {
      const CImageStrip& images = m_checkBoxImages ? m_checkBoxImageList : m_rowImages;
      if (images.Count() > 0) {
        // Check box images use index 1 for selected and 0 for not selected. Row images are
        // numbered from 1, so an m_image of 3 picks index 2.
        const int index = m_checkBoxImages ? (row.m_selected ? 1 : 0) : row.m_image - 1;
        images.Draw(*painter, index, QPoint(x, y));
        x += 21;
      }
    }
    if (const CColumnViewControlColumnText* text = row.GetCell(i)) {
      painter->setPen(row.GetColumnColour(i));
      const int ascent = QFontMetrics(painter->font()).ascent();
      for (size_t line = 0; line < text->m_lines.size(); ++line) {
        // Qt takes the baseline as the text position, so the ascent is added to the top of the
        // line.
        painter->drawText(QPoint(x, y + static_cast<int>(line) * lineHeight + ascent), text->m_lines[line]);
      }
    }
    row.m_rect.right = right;
    painter->setClipRect(content.ToQRect());
    // A cell font stays selected in the painter, so the control's font is put back before the next
    // column.
    if (rowFont) {
      painter->setFont(controlFont);
    }
  }
  y += height;
  return true;
}

// Paints a gradient behind a row, leaving 22 pixels free for the image. It relies on the rectangle
// DrawRow has just stored. With images, an offset of 50, a content left of 0 and a width of 300,
// the box runs from -28 to 248.
void CColumnViewControl::FillRow(const CColumnViewControlEntry& row, int32_t contentWidth,
                                 const CGradientStopList& stops) {
  QPainter* painter = Painter();
  if (painter == nullptr) {
    return;
  }
  CPixelRect content;
  GetContentRect(content, false);
  int32_t left = content.left + (m_showImages ? 22 : 0);
  int32_t right = content.left + contentWidth - 2;
  if (m_hPos > 0) {
    left -= m_hPos;
    right -= m_hPos;
  }
  DrawGradientBox(*painter, left, row.m_rect.top - 2, right, row.m_rect.bottom - 2, stops);
}

void CColumnViewControl::FillAlternateRow(const CColumnViewControlEntry& row, int32_t contentWidth) {
  if (!row.m_selected) {
    FillRow(row, contentWidth, m_alternateGradient);
  }
}

void CColumnViewControl::FillMarkedRow(const CColumnViewControlEntry& row, int32_t contentWidth) {
  if (!row.m_selected) {
    FillRow(row, contentWidth, m_markedGradient);
  }
}

// The caret fill needs keyboard focus. The found row is painted through here as well, so its fill
// follows the same rule.
void CColumnViewControl::FillCaretRow(const CColumnViewControlEntry& row, int32_t contentWidth) {
  if (!row.m_selected && hasFocus()) {
    FillRow(row, contentWidth, m_hotGradient);
  }
}

void CColumnViewControl::FillSelectedRow(const CColumnViewControlEntry& row, int32_t contentWidth) {
  FillRow(row, contentWidth, hasFocus() ? m_selectedGradient : m_unfocusedGradient);
}

// Expects column coordinates without the scroll offset and applies origin and offset itself;
// passing shifted values would move the box twice. The whole box is filled, so it must be drawn
// before the cell's text.
void CColumnViewControl::DrawFoundCellFrame(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  QPainter* painter = Painter();
  if (painter == nullptr) {
    return;
  }
  const int32_t origin = ClientArea().left;
  left += origin;
  right += origin;
  if (m_hPos > 0) {
    left -= m_hPos;
    right -= m_hPos;
  }
  FillPixelRect(*painter, CPixelRect(left, top - 1, right, bottom - 4), QColor(0, 255, 255));
}

void CColumnViewControl::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const QColor& colour) {
  if (QPainter* painter = Painter()) {
    DrawPixelLine(*painter, x1, y1, x2, y2, colour);
  }
}

// Draws a band of two lines where the group text changes and moves y down by one line height. The
// first row of a paint only records its text: for rows A, A, B the band appears above B.
bool CColumnViewControl::DrawGroupSeparator(const CColumnViewControlEntry& row, int32_t& y) {
  if (!m_separatorColumn.m_enabled) {
    return false;
  }
  const CCoreString text = row.GetColumnText(m_separatorColumn.m_column);
  if (!m_separatorColumn.m_groupTextSet) {
    m_separatorColumn.m_groupText = text;
    m_separatorColumn.m_groupTextSet = true;
    return false;
  }
  if (SameTextNoCase(text, m_separatorColumn.m_groupText)) {
    return false;
  }
  m_separatorColumn.m_groupText = text;
  const CPixelRect client = ClientArea();
  const int32_t right = client.right - 5 - (m_vBar != nullptr && !m_vBar->isHidden() ? m_vBar->width() : 0);
  DrawLine(client.left + 5, y + m_lineHeight / 2 - 1, right, y + m_lineHeight / 2 - 1, QColor(4, 203, 219));
  DrawLine(client.left + 5, y + m_lineHeight / 2, right, y + m_lineHeight / 2, QColor(0, 0, 215));
  y += m_lineHeight;
  return true;
}

// Lines are looked up by row id, so they stay with their row when sorting moves it.
bool CColumnViewControl::DrawRowSeparatorLine(const CColumnViewControlEntry& row, int32_t& y) {
  const CColumnViewIndividualSeparatorLine* line = FindSeparatorLine(row.m_id);
  if (line == nullptr) {
    return false;
  }
  const CPixelRect client = ClientArea();
  const int32_t right = client.right - 5 - (m_vBar != nullptr && !m_vBar->isHidden() ? m_vBar->width() : 0);
  DrawLine(client.left + 5, y + m_lineHeight / 2 - 1, right, y + m_lineHeight / 2 - 1, line->m_first);
  DrawLine(client.left + 5, y + m_lineHeight / 2, right, y + m_lineHeight / 2, line->m_second);
  y += m_lineHeight;
  return true;
}

void CColumnViewControl::DrawColumnLines() {
  if (!m_gridLines || m_rows.empty() || GetColumnCount() < 2 || Painter() == nullptr) {
    return;
  }
  CPixelRect clip;
  GetContentRect(clip, false);
  Painter()->setClipRect(clip.ToQRect());
  const CPixelRect client = ClientArea();
  const int32_t last = GetLastColumnIndex();
  for (int32_t i = 0; i < GetColumnCount(); ++i) {
    const CPixelRect& column = m_columns[static_cast<size_t>(i)]->m_rect;
    // The last column uses its left edge, so no line is drawn at the outer right edge. For columns
    // ending at 100, 150 and 300 the lines stand at 100 and 150, the second one drawn twice.
    const int32_t x = (i == last ? column.left : column.right) - m_hPos + client.left;
    if (x >= client.left) {
      DrawLine(x, client.top, x, client.bottom, m_gridColour);
    }
  }
  DrawSelectedRowLines();
  Painter()->setClipping(false);
}

// Redraws the column lines across selected rows in the first colour of the selection gradient, or
// of the unfocused one without focus. It must follow the grid lines, which would otherwise cover
// it.
void CColumnViewControl::DrawSelectedRowLines() {
  if (!m_gridLines || m_rows.empty() || GetColumnCount() < 2) {
    return;
  }
  QColor colour = m_selectedGradient.empty() ? m_gridColour : m_selectedGradient.front().colour;
  if (!hasFocus() && !m_unfocusedGradient.empty()) {
    colour = m_unfocusedGradient.front().colour;
  }
  const int32_t last = GetLastColumnIndex();
  const CPixelRect client = ClientArea();
  const int32_t end = std::min(m_lastVisible, GetRowCount() - 1);
  for (int32_t r = std::max(0, m_firstVisible); r <= end; ++r) {
    const CColumnViewControlEntry& row = *m_rows[static_cast<size_t>(r)];
    if (!row.m_selected) {
      continue;
    }
    for (int32_t i = 0; i < GetColumnCount(); ++i) {
      const CPixelRect& column = m_columns[static_cast<size_t>(i)]->m_rect;
      const int32_t x = (i == last ? column.left : column.right) - m_hPos + client.left;
      if (x >= client.left) {
        DrawLine(x, row.m_rect.top - 2, x, row.m_rect.bottom - 2, colour);
      }
    }
  }
}

// --- gradients and fonts -----------------------------------------------------------------

void CColumnViewControl::BuildGradients() {
  // Clearing also empties the marked-row gradient, which is not rebuilt here but by
  // BuildMarkedRowGradient.
  FreeGradients();
  BuildSelectionGradients(m_selectedGradient, m_hotGradient, m_unfocusedGradient);
  BuildAlternateRowGradient();
}

void CColumnViewControl::FreeGradients() {
  ClearGradientStops(m_hotGradient);
  ClearGradientStops(m_selectedGradient);
  ClearGradientStops(m_unfocusedGradient);
  ClearGradientStops(m_alternateGradient);
  ClearGradientStops(m_markedGradient);
}

// Returns false without building anything while alternate rows are off, so the flag has to be set
// before this is called.
bool CColumnViewControl::BuildAlternateRowGradient() {
  if (!m_alternateRows) {
    return false;
  }
  BlendStops(m_alternateGradient, m_alternateColours[0], m_alternateColours[1]);
  return m_alternateGradient.size() == kGradientStops;
}

bool CColumnViewControl::BuildMarkedRowGradient() {
  BlendStops(m_markedGradient, m_markedColours[0], m_markedColours[1]);
  return m_markedGradient.size() == kGradientStops;
}

// Returns the index that rows use to refer to the font. Fonts are held by pointer, so a pointer
// obtained from GetFont stays valid when the list grows.
int32_t CColumnViewControl::AddFont(const QFont& font) {
  m_fonts.push_back(std::make_unique<QFont>(font));
  return GetFontCount() - 1;
}

const QFont* CColumnViewControl::GetFont(int32_t index) const {
  if (index < 0 || index >= GetFontCount()) {
    return nullptr;
  }
  return m_fonts[static_cast<size_t>(index)].get();
}

// Returns true only when the painter's font was changed, which tells DrawRow to put the old one
// back.
bool CColumnViewControl::SelectFont(int32_t index) {
  const QFont* font = GetFont(index);
  QPainter* painter = Painter();
  if (font == nullptr || painter == nullptr) {
    return false;
  }
  painter->setFont(*font);
  painter->setBackgroundMode(Qt::TransparentMode);
  return true;
}

// Copies a font with a different height by way of the font table's description, and returns null
// for a null font. The caller owns the result.
std::unique_ptr<QFont> CColumnViewControl::CreateFontWithHeight(const QFont* font, int32_t height) {
  if (font == nullptr) {
    return nullptr;
  }
  CFontDescription description = CFontTable::FromQFont(*font);
  description.height = height;
  description.quality = EFontQuality::kAntialiased;
  return std::make_unique<QFont>(CFontTable::ToQFont(description));
}

std::unique_ptr<QFont> CColumnViewControl::CreateBoldFont(const QFont* font) {
  if (font == nullptr) {
    return nullptr;
  }
  CFontDescription description = CFontTable::FromQFont(*font);
  description.weight = 700;
  description.quality = EFontQuality::kAntialiased;
  return std::make_unique<QFont>(CFontTable::ToQFont(description));
}

// --- separator lines -----------------------------------------------------------------------

bool CColumnViewControl::AddSeparatorLine(int32_t rowId, const QColor& first, const QColor& second) {
  // A row has at most one line: a second call for the same id is refused and keeps the first
  // colours. Whether a row with that id exists is not checked.
  if (rowId < 0 || m_separatorLines.count(rowId) != 0) {
    return false;
  }
  CColumnViewIndividualSeparatorLine line;
  line.m_rowId = rowId;
  line.m_first = first;
  line.m_second = second;
  m_separatorLines.emplace(rowId, line);
  return true;
}

// Returns null when the row has no line. The pointer leads into the map and is valid until that
// entry is removed.
const CColumnViewIndividualSeparatorLine* CColumnViewControl::FindSeparatorLine(int32_t rowId) const {
  const auto found = m_separatorLines.find(rowId);
  return found == m_separatorLines.end() ? nullptr : &found->second;
}
