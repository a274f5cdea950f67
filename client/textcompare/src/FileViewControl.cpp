/*
 * Paints one pane of a two-pane text comparison and turns mouse points back into rows and columns.
 * Rows come from the display manager, and m_pane picks the side. Painting goes to an off-screen
 * image first and leaves rectangles behind in the rows, hidden-block markers and placeholder
 * markers; hit testing, tooltips and partial repaints read those rectangles, so they reflect the
 * last painting. Columns are code points, placed by cached per-row offsets that drawing and hit
 * testing share. Mouse presses are passed on to the owning window, which can call back to move the
 * caret, extend the selection or scroll.
 */
#include "client/textcompare/FileViewControl.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/textcompare/FileMagViewDisplay.h"
#include "client/textcompare/TextComparePictures.h"
#include "gui/GuiDrawing.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/PixelPainting.h"

namespace {

constexpr int kIconWidth = 16;
constexpr int kIconHeight = 12;
// Rows measured beyond this many are forgotten at once; a page is far
// fewer, and a window's pages of a session rarely reach it.
constexpr size_t kMetricsLimit = 65536;
constexpr QColor kWhite(255, 255, 255);

// Red sits in the lowest byte, the reverse of QRgb: 0x00FF8040 gives red 64, green 128 and blue
// 255.
QColor FromProfileColour(uint32_t rgb) {
  return QColor(static_cast<int>(rgb & 0xFFU), static_cast<int>((rgb >> 8) & 0xFFU),
                static_cast<int>((rgb >> 16) & 0xFFU));
}

// Both ends are inclusive and last must lie inside columns, as nothing is checked here. The result
// can be longer than the column count, because a code point from 0x10000 up takes two QChars:
// 0x1F600 becomes D83D DE00. Column numbers therefore cannot be used as indexes into the returned
// string.
QString CodePoints(const std::vector<uint32_t>& columns, int32_t first, int32_t last) {
  QString text;
  if (last < first) return text;
  text.reserve(last - first + 1);
  for (int32_t c = first; c <= last; ++c) {
    const uint32_t cp = columns[static_cast<size_t>(c)];
    if (cp < 0x10000) {
      text.append(QChar(static_cast<char16_t>(cp)));
    } else {
      text.append(QChar(QChar::highSurrogate(cp)));
      text.append(QChar(QChar::lowSurrogate(cp)));
    }
  }
  return text;
}

// "%ld :", or "%ld" in the editor's style.
QString LineNumberText(int32_t number, bool editorStyle) {
  QString text = QString::number(number);
  if (!editorStyle) text.append(QLatin1String(" :"));
  return text;
}

// strchr also finds the terminating zero, so without the test for 0 a zero code point would count
// as a separator. Characters from 128 up are treated as parts of words.
bool IsWordSeparator(uint32_t c) {
  return c < 128 && c != 0 && std::strchr(CFileViewControl::kWordSeparators, static_cast<int>(c)) != nullptr;
}

}  // namespace

CFileViewControl::CFileViewControl(CFileViewWindow* window, QWidget* parent) : QWidget(parent), m_window(window) {
  m_selection.m_control = this;
  m_offScreen.SetTargetWindow(this);
  m_offScreen.SetBackgroundColour(kWhite);
  m_placeholderTooltips.SetView(this);
  // Qt then leaves the background unerased, so paintEvent has to cover the whole widget on each of
  // its paths.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setCursor(Qt::ArrowCursor);
}

// The placeholder tooltips hold a pointer to this control, and the hidden-block ones were started
// with it, so both are switched off while its members still exist.
CFileViewControl::~CFileViewControl() {
  m_hiddenBlockTooltips.SetActive(false);
  m_placeholderTooltips.SetActive(false);
}

// Needs a parent widget and fails without one. The results of the later steps are ignored:
// PaintOffScreen tries again to create the off-screen image, and PaintHiddenBlockMarker leaves the
// icon out when the image list has none.
bool CFileViewControl::CreateControl() {
  if (parentWidget() == nullptr) return false;
  setObjectName(QString::number(kControlId));
  show();
  (void)m_offScreen.Create();
  (void)m_placeholderTooltips.Attach();
  (void)m_hiddenBlockTooltips.Start(this);
  EnsureTextComparePicture(kHiddenBlockPicture);
  (void)LoadBitmapIntoImageList(kHiddenBlockPicture, m_icons, kIconWidth);
  return true;
}

// Puts scrolling, measures, fonts, selection and highlights back to their starting values. The
// display manager and the switches for changes only, placeholders and painting are kept. With the
// row height at 0, RepaintRows falls back to a full paint until PaintRows has measured the rows
// again.
void CFileViewControl::ResetState() {
  CCoreLockGuard guard(m_lock);
  (void)m_offScreen.Create();
  m_hiddenBlockTooltips.SetActive(false);
  m_placeholderTooltips.SetActive(false);
  m_rowBitmap = QImage();
  m_pane = kFirstPane;
  m_topRow = 0;
  m_lastPaintedRow = 0;
  m_leftColumn = 0;
  m_gutterWidth = 0;
  m_rowHeight = 0;
  m_paintedRowCount = 0;
  m_fonts.clear();
  m_fontsOf = nullptr;
  m_metrics.clear();
  m_markedBlocks.clear();
  m_focused = 0;
  m_visibleRowCount = 0;
  m_leftMargin = 0;
  m_rightMargin = 0;
  m_editorStyle = 0;
  m_placeholderWidth = kPlaceholderWidth;
  ClearSelection();
  ResetFindState();
}

// --- the model ---------------------------------------------------------------------

void CFileViewControl::SetDisplayManager(CFileDisplayManager* manager) {
  // The measures are keyed by entry address, the fonts belong to a colour manager and the marked
  // rows name blocks of the old manager, so none may outlive the change. A gutter width of 0 makes
  // MeasureGutter measure again. Top row and selection stay as they are; a caller switching to
  // another text has to reset them itself.
  CCoreLockGuard guard(m_lock);
  m_displayManager = manager;
  m_fonts.clear();
  m_fontsOf = nullptr;
  m_metrics.clear();
  m_markedBlocks.clear();
  m_gutterWidth = 0;
}

// Scans such as ContributionRunEnd rely on a null entry to tell them that they have run past the
// last row.
CFileDisplayEntry* CFileViewControl::GetEntry(int32_t row) const {
  if (m_displayManager == nullptr) return nullptr;
  if (m_pane == kFirstPane) return m_displayManager->GetFirstPaneEntry(row);
  if (m_pane == kSecondPane) return m_displayManager->GetSecondPaneEntry(row);
  return nullptr;
}

// Looks in both panes whatever m_pane says, so a row that is a filler on this side is still
// recognised by its type on the other side.
bool CFileViewControl::RowHasType(int32_t row, EFileDisplayRowType type) const {
  if (m_displayManager == nullptr) return false;
  const CFileDisplayEntry* first = m_displayManager->GetFirstPaneEntry(row);
  const CFileDisplayEntry* second = m_displayManager->GetSecondPaneEntry(row);
  return (first != nullptr && first->GetType() == type) || (second != nullptr && second->GetType() == type);
}

int32_t CFileViewControl::GetRowCount() const {
  if (m_displayManager == nullptr) return 0;
  if (m_pane == kFirstPane) return m_displayManager->GetFirstPane().GetCount();
  if (m_pane == kSecondPane) return m_displayManager->GetSecondPane().GetCount();
  return 0;
}

bool CFileViewControl::RemoveRow(int32_t row) {
  if (m_displayManager == nullptr) return false;
  CCoreLockGuard guard(m_lock);
  // Measures are stored under the entry's address, which a later entry could be given once this
  // one is gone.
  m_metrics.clear();
  if (m_pane == kFirstPane) return m_displayManager->RemoveFirstPaneEntry(row);
  if (m_pane == kSecondPane) return m_displayManager->RemoveSecondPaneEntry(row);
  return false;
}

CFileColorManager* CFileViewControl::GetColorManager() const {
  if (m_displayManager == nullptr) return nullptr;
  if (m_pane == kFirstPane) return &m_displayManager->GetFirstColors();
  if (m_pane == kSecondPane) return &m_displayManager->GetSecondColors();
  return nullptr;
}

// --- switches ----------------------------------------------------------------------

void CFileViewControl::SetFocused(bool focused) {
  // The flag decides whether PaintOffScreen draws the dotted frame. Passing false clears the flag
  // but does not take the keyboard focus away from the widget.
  m_focused = focused ? 1 : 0;
  if (focused) setFocus(Qt::OtherFocusReason);
}

void CFileViewControl::SetShowPlaceholders(bool show) {
  m_showPlaceholders = show ? 1 : 0;
  ResetFindState();
}

void CFileViewControl::SetChangesOnly(bool on) {
  m_changesOnly = on ? 1 : 0;
  // Match and block highlights are dropped when rows are hidden or shown again; the selection is
  // left alone.
  ResetFindState();
}

void CFileViewControl::SetPaintingEnabled(bool enabled) {
  // The flag stops PaintOffScreen and RepaintRows from painting, and the widget is hidden along
  // with it.
  m_paintingEnabled = enabled ? 1 : 0;
  setVisible(enabled);
}

void CFileViewControl::EnableTooltips(bool enable) {
  m_placeholderTooltips.SetActive(enable);
  m_hiddenBlockTooltips.SetActive(enable);
}

void CFileViewControl::HideTooltips() {
  (void)m_placeholderTooltips.HideTip();
  (void)m_hiddenBlockTooltips.HideTip();
}

// --- scrolling and lines -------------------------------------------------------------

int32_t CFileViewControl::SetTopLine(int32_t row) {
  const int32_t count = GetRowCount();
  if (count == 0 || (row >= 0 && row < count)) m_topRow = row;
  return count;
}

// With 40 rows visible, row 100 gives top row 80 and row 5 gives 0. The visible count comes from
// the last painting, so before the first one the row itself becomes the top.
void CFileViewControl::CenterOnLine(int32_t row) {
  const int32_t top = std::max(0, row - m_visibleRowCount / 2);
  if (top < GetRowCount()) m_topRow = top;
}

// Rows without a line are passed over upwards, so a filler row answers with the line above it. The
// row may lie beyond the end and is then cut back to the last one. Line numbers count from 0, and
// PaintRow adds 1 to show them. The answer 0 means either the first line or that no line was
// found.
int32_t CFileViewControl::GetFileLineAtOrAbove(int32_t row) const {
  for (int32_t r = std::min(row, GetRowCount() - 1); r >= 0; --r) {
    const CFileDisplayEntry* entry = GetEntry(r);
    if (entry != nullptr && entry->HasLine()) return entry->GetLineNumber();
  }
  return 0;
}

int32_t CFileViewControl::GetTopFileLine() const { return GetFileLineAtOrAbove(m_topRow); }

int32_t CFileViewControl::GetLastFileLine() const { return GetFileLineAtOrAbove(GetRowCount()); }

// Takes the first row with that number. The answer 0 stands both for row 0 and for a line that is
// not in the pane.
int32_t CFileViewControl::GetDisplayIndexOfFileLine(int32_t line) const {
  const int32_t count = GetRowCount();
  for (int32_t row = 0; row < count; ++row) {
    const CFileDisplayEntry* entry = GetEntry(row);
    if (entry != nullptr && entry->GetLineNumber() == line) return row;
  }
  return 0;
}

// A row matches through its own contribution or through one recorded as having deleted something
// there. Without a match the answer is -1.
int32_t CFileViewControl::FindRowOfContribution(int32_t contribution) const {
  const int32_t count = GetRowCount();
  for (int32_t row = 0; row < count; ++row) {
    CFileDisplayEntry* entry = GetEntry(row);
    if (entry == nullptr) continue;
    if (entry->GetContribution() == contribution || entry->GetDeleteContributions().Contains(contribution)) return row;
  }
  return -1;
}

// The given row itself is not tested. With contributions 3, 3, 3, 5, starting at row 0 with
// contribution 3 gives row 2.
int32_t CFileViewControl::ContributionRunEnd(int32_t row, int32_t contribution) const {
  while (true) {
    const CFileDisplayEntry* next = GetEntry(row + 1);
    if (next == nullptr || next->GetContribution() != contribution) return row;
    ++row;
  }
}

// In changes-only mode hidden rows take no room, so the last painted row can lie far beyond the
// top row plus a page; the larger value wins. With top row 10 and 40 visible rows the page ends at
// 49, but a last painted row of 120 gives 120, or 119 if that row is cut off at the bottom.
int32_t CFileViewControl::GetLastVisibleLine() const {
  int32_t last = std::max({m_topRow + m_visibleRowCount - 1, 0, m_lastPaintedRow});
  if (m_lastRowPartial != 0) --last;
  return last;
}

bool CFileViewControl::IsLineVisible(int32_t row) const { return row >= m_topRow && row <= GetLastVisibleLine(); }

// Covers the row that is counted in the page but cut off at its bottom. With top row 10, 40
// visible rows and row 49 painted in part, the last fully visible row is 48, and row 49 is the one
// that answers true.
bool CFileViewControl::IsLinePartlyVisible(int32_t row) const {
  return row < m_topRow + m_visibleRowCount && row > GetLastVisibleLine();
}

// --- selection --------------------------------------------------------------------------

void CFileViewControl::SetCaretAt(int32_t row, int32_t column) {
  ResetFindState();
  m_selection.m_active = 0;
  const CFileViewPosition at{row, column};
  m_selection.m_start = at;
  m_selection.m_end = at;
  m_selection.m_anchor = at;
  m_selection.m_caret = at;
}

// Takes a global point. If it hits no row, the caret and selection stay and only the highlights
// are dropped.
void CFileViewControl::SetCaretAtPoint(const QPoint& point) {
  int32_t row = -1;
  int32_t column = 0;
  if (HitTest(mapFromGlobal(point), &row, &column)) {
    SetCaretAt(row, column);
  } else {
    ResetFindState();
  }
}

// Needs a starting position and does nothing after ClearSelection. The anchor stays fixed while
// the caret takes the new place, then start and end are put in text order. With the anchor at row
// 5, column 4, and a move to row 3, column 2, start becomes (3, 2) and end (5, 4). Both ends are
// inclusive.
void CFileViewControl::ExtendSelectionTo(int32_t row, int32_t column) {
  if (m_selection.m_start.m_row < 0) return;
  const CFileViewPosition at{row, column};
  m_selection.m_caret = at;
  m_selection.m_end = at;
  // The selection becomes active on the first real move. This method does not switch it off again,
  // so going back to the anchor leaves one selected character.
  if (!(at == m_selection.m_start)) m_selection.m_active = 1;
  const CFileViewPosition& anchor = m_selection.m_anchor;
  const bool anchorFirst = anchor.m_row < at.m_row || (anchor.m_row == at.m_row && anchor.m_column <= at.m_column);
  m_selection.m_start = anchorFirst ? anchor : at;
  m_selection.m_end = anchorFirst ? at : anchor;
}

void CFileViewControl::ExtendSelectionToPoint(const QPoint& point) {
  int32_t row = -1;
  int32_t column = 0;
  if (HitTest(mapFromGlobal(point), &row, &column)) ExtendSelectionTo(row, column);
}

// Sets the anchor at the first position and extends to the second, which may come before it in the
// text. Unlike SetCaretAt it leaves the match and block highlights alone, so a caller can select
// text without losing them.
bool CFileViewControl::SetCaret(int32_t row, int32_t column, int32_t endRow, int32_t endColumn) {
  const CFileViewPosition at{row, column};
  m_selection.m_start = at;
  m_selection.m_end = at;
  m_selection.m_anchor = at;
  m_selection.m_caret = at;
  m_selection.m_active = 0;
  ExtendSelectionTo(endRow, endColumn);
  // ExtendSelectionTo does not activate a selection whose two ends are equal. Setting the flag
  // here lets a range of one character, such as a one-letter word, be painted as selected.
  m_selection.m_active = 1;
  return HasSelection();
}

void CFileViewControl::ClearSelection() {
  const CFileViewPosition none;
  m_selection.m_start = none;
  m_selection.m_end = none;
  m_selection.m_anchor = none;
  m_selection.m_caret = none;
  m_selection.m_active = 0;
}

// The end column is inclusive, hence the size minus 1, and 0 for an empty last row. With no rows
// there is no last entry, and an existing selection is kept.
void CFileViewControl::SelectAll() {
  const int32_t last = GetRowCount() - 1;
  CFileDisplayEntry* entry = GetEntry(last);
  if (entry == nullptr) return;
  (void)SetCaret(0, 0, last, std::max(0, static_cast<int32_t>(entry->GetColumns().size()) - 1));
}

bool CFileViewControl::HasSelection() const { return m_selection.m_start.m_row >= 0 && m_selection.m_end.m_row >= 0; }

bool CFileViewControl::GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow,
                                    int32_t* endColumn) const {
  if (!HasSelection()) return false;
  *startRow = m_selection.m_start.m_row;
  *startColumn = m_selection.m_start.m_column;
  *endRow = m_selection.m_end.m_row;
  *endColumn = m_selection.m_end.m_column;
  return true;
}

// Compares rows alone: a selection that starts or ends in the middle of the first or last row
// counts as whole too.
bool CFileViewControl::IsWholeTextSelected() const {
  return HasSelection() && m_selection.m_start.m_row == 0 && m_selection.m_end.m_row == GetRowCount() - 1;
}

// Like the other caret moves, this goes through ExtendSelectionTo: the anchor stays and the
// selection grows or shrinks. From column 0 the caret goes to the last character of the row above,
// not to the place behind it. At the start of the text it stays where it is.
void CFileViewControl::MoveCaretLeft() {
  CFileViewPosition caret = m_selection.m_caret;
  if (caret.m_row < 0) return;
  if (caret.m_column > 0) {
    --caret.m_column;
  } else if (caret.m_row > 0) {
    --caret.m_row;
    CFileDisplayEntry* entry = GetEntry(caret.m_row);
    caret.m_column = entry != nullptr ? std::max(0, static_cast<int32_t>(entry->GetColumns().size()) - 1) : 0;
  }
  ExtendSelectionTo(caret.m_row, caret.m_column);
}

// Stops on the last character of a row and then goes to column 0 of the next one. Behind the last
// character of the last row there is no further place to go.
void CFileViewControl::MoveCaretRight() {
  CFileViewPosition caret = m_selection.m_caret;
  if (caret.m_row < 0) return;
  CFileDisplayEntry* entry = GetEntry(caret.m_row);
  const int32_t length = entry != nullptr ? static_cast<int32_t>(entry->GetColumns().size()) : 0;
  if (caret.m_column + 1 < length) {
    ++caret.m_column;
  } else if (caret.m_row + 1 < GetRowCount()) {
    ++caret.m_row;
    caret.m_column = 0;
  }
  ExtendSelectionTo(caret.m_row, caret.m_column);
}

// The column is taken from the start of the selection and cut to the length of the row above. With
// a start column of 12 and a row of 8 characters the caret goes to column 8, just behind the text.
void CFileViewControl::MoveCaretUp() {
  const CFileViewPosition caret = m_selection.m_caret;
  if (caret.m_row <= 0) return;
  CFileDisplayEntry* entry = GetEntry(caret.m_row - 1);
  const int32_t length = entry != nullptr ? static_cast<int32_t>(entry->GetColumns().size()) : 0;
  ExtendSelectionTo(caret.m_row - 1, std::min(m_selection.m_start.m_column, length));
}

void CFileViewControl::MoveCaretDown() {
  const CFileViewPosition caret = m_selection.m_caret;
  if (caret.m_row < 0 || caret.m_row + 1 >= GetRowCount()) return;
  CFileDisplayEntry* entry = GetEntry(caret.m_row + 1);
  const int32_t length = entry != nullptr ? static_cast<int32_t>(entry->GetColumns().size()) : 0;
  // An empty row keeps the column instead of cutting it to 0, so a caret going down from column 20
  // across a blank line comes out at column 20 again if the row after it is long enough.
  const int32_t column = length > 0 ? std::min(m_selection.m_end.m_column, length) : m_selection.m_end.m_column;
  ExtendSelectionTo(caret.m_row + 1, column);
}

// Returns inclusive bounds. A word reaches to the next separator on either side, while separators
// join only with the same character. In "foo((x", column 1 gives 0 to 2 and column 3 gives 3 to 4.
// A column behind the end is cut back to the last character, so a caret standing after the text
// can be passed in. Empty text gives 0 and 0, which callers must not take for an existing
// character.
void CFileViewControl::WordAround(const std::vector<uint32_t>& text, int32_t column, int32_t* first, int32_t* last) {
  const auto count = static_cast<int32_t>(text.size());
  if (count == 0) {
    *first = 0;
    *last = 0;
    return;
  }
  column = std::clamp(column, 0, count - 1);
  const uint32_t at = text[static_cast<size_t>(column)];
  const bool separator = IsWordSeparator(at);
  const auto same = [&](int32_t c) {
    const uint32_t ch = text[static_cast<size_t>(c)];
    return separator ? ch == at : !IsWordSeparator(ch);
  };
  int32_t begin = column;
  while (begin > 0 && same(begin - 1)) --begin;
  int32_t end = column;
  while (end + 1 < count && same(end + 1)) ++end;
  *first = begin;
  *last = end;
}

void CFileViewControl::MoveCaretWordRight() {
  const CFileViewPosition caret = m_selection.m_caret;
  CFileDisplayEntry* entry = GetEntry(caret.m_row);
  if (entry == nullptr) return;
  int32_t first = 0;
  int32_t last = 0;
  WordAround(entry->GetColumns(), caret.m_column, &first, &last);
  int32_t column = std::max(last, caret.m_column + 1);
  if (column + 1 <= entry->GetPaintedLength()) {
    ++column;
    ExtendSelectionTo(caret.m_row, column);
  } else if (caret.m_row + 1 < GetRowCount()) {
    ExtendSelectionTo(caret.m_row + 1, 0);
    // The scroll below works on this column, so the start of the new row is brought into view.
    column = 0;
  } else {
    return;
  }
  m_leftColumn = ScrollColumnIntoView(m_selection.m_caret.m_row, column, 1);
}

void CFileViewControl::MoveCaretWordLeft() {
  const CFileViewPosition caret = m_selection.m_caret;
  CFileDisplayEntry* entry = GetEntry(caret.m_row);
  if (entry == nullptr) return;
  int32_t first = 0;
  int32_t last = 0;
  WordAround(entry->GetColumns(), caret.m_column, &first, &last);
  // A caret already at the start of its word steps one character back. In "foo bar" the caret goes
  // from column 6 to 4, and from 4 to 3. From column 0 this gives -1, the sign for going to the
  // end of the row above.
  if (first == caret.m_column) --first;
  if (first < 0) {
    if (caret.m_row == 0) {
      ExtendSelectionTo(0, 0);
    } else {
      ExtendSelectionTo(caret.m_row - 1, GetPaintedLength(caret.m_row - 1));
    }
  } else {
    ExtendSelectionTo(caret.m_row, first);
  }
  if (m_selection.m_caret.m_column < m_leftColumn) m_leftColumn = m_selection.m_caret.m_column;
}

// Takes a point in this control's own coordinates, unlike SetCaretAtPoint, which takes a global
// one. The view is scrolled sideways before the word is selected, and a caller must still ask for
// a repaint.
bool CFileViewControl::SelectWordAtPoint(const QPoint& point) {
  int32_t row = -1;
  int32_t column = 0;
  if (!HitTest(point, &row, &column)) return false;
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr) return false;
  int32_t first = 0;
  int32_t last = 0;
  WordAround(entry->GetColumns(), column, &first, &last);
  m_leftColumn = ScrollColumnIntoView(row, first, last - first + 1);
  return SetCaret(row, first, row, last);
}

// Gives the selected part of one row and tells through lineBreak whether a line end belongs after
// it. Rows between the first and the last are taken whole. An empty result does not mean that
// there is nothing to add, since a blank line in the selection gives no text but a line break.
CCoreString CFileViewControl::GetSelectedTextOfRow(CFileDisplayEntry& entry, bool* lineBreak) {
  *lineBreak = false;
  const int32_t row = entry.GetRow();
  const CFileViewPosition& start = m_selection.m_start;
  const CFileViewPosition& end = m_selection.m_end;
  if (row < start.m_row || row > end.m_row) return CCoreString();
  const std::vector<uint32_t>& columns = entry.GetColumns();
  const auto length = static_cast<int32_t>(columns.size());
  int32_t first = row == start.m_row ? start.m_column : 0;
  int32_t last = row == end.m_row ? end.m_column : length - 1;
  if (row == end.m_row && entry.GetPaintedLength() > 0) last = std::min(last, entry.GetPaintedLength() - 1);
  last = std::min(last, length - 1);
  first = std::max(first, 0);
  // On the last selected row a line end is added only when the selection reaches the last
  // character. In a row of 10 columns, an end column of 9 adds one and an end column of 4 does
  // not.
  if (length == 0 || row < end.m_row || last >= length - 1) *lineBreak = true;
  if (last < first) return CCoreString();
  return FromQString(CodePoints(columns, first, last), false);
}

CCoreString CFileViewControl::GetSelectedText() {
  CCoreLockGuard guard(m_lock);
  CCoreString text;
  if (!HasSelection()) return text;
  for (int32_t row = m_selection.m_start.m_row; row <= m_selection.m_end.m_row; ++row) {
    CFileDisplayEntry* entry = GetEntry(row);
    // Rows without a line exist only to keep the panes level, so they add neither text nor a blank
    // line to the copy.
    if (entry == nullptr || !entry->HasLine()) continue;
    bool lineBreak = false;
    const CCoreString part = GetSelectedTextOfRow(*entry, &lineBreak);
    if (!part.IsEmpty()) text += part;
    if (lineBreak) text += "\n";
  }
  return text;
}

bool CFileViewControl::CopySelectionToClipboard() {
  const CCoreString text = GetSelectedText();
  // With nothing to copy, the clipboard keeps what it holds.
  if (text.IsEmpty()) return false;
  return CopyTextToClipboard(this, text);
}

// --- find match and block ---------------------------------------------------------------

void CFileViewControl::ResetFindState() {
  m_highlight = CFileViewControlHighlightInfo();
  m_blockHighlight.m_firstRow = -1;
  m_blockHighlight.m_lastRow = -1;
}

void CFileViewControl::ResetDisplayState() {
  ClearSelection();
  ResetFindState();
}

bool CFileViewControl::SetBlockHighlight(int32_t firstRow, int32_t lastRow) {
  // An incomplete range is refused and the earlier highlight stays in place.
  if (firstRow == -1 || lastRow == -1) return false;
  m_blockHighlight.m_firstRow = firstRow;
  m_blockHighlight.m_lastRow = lastRow;
  return true;
}

// --- texts --------------------------------------------------------------------------------

CCoreString CFileViewControl::GetRowText(CFileDisplayEntry& entry) { return entry.GetText(); }

CCoreString CFileViewControl::GetLineText(int32_t row) const {
  const CFileDisplayEntry* entry = GetEntry(row);
  return entry != nullptr ? entry->GetLine().GetText() : CCoreString();
}

int32_t CFileViewControl::GetPaintedLength(int32_t row) const {
  const CFileDisplayEntry* entry = GetEntry(row);
  return entry != nullptr ? entry->GetPaintedLength() : 0;
}

// --- fonts and measures ---------------------------------------------------------------

const CFileViewControl::PaneFont& CFileViewControl::FontOf(int32_t fontId) {
  CFileColorManager* colours = GetColorManager();
  // The same id can mean another font in another colour manager. The row measures were made with
  // the old fonts, so they go too.
  if (colours != m_fontsOf) {
    m_fonts.clear();
    m_metrics.clear();
    m_fontsOf = colours;
  }
  const CFileColorProfileFont* record = nullptr;
  if (colours != nullptr) record = colours->GetFont(fontId < 0 ? colours->GetTextFontId() : fontId);
  // An id that the manager does not know shares slot -1 with the text font, so unknown ids do not
  // each build a font of their own.
  if (record == nullptr) fontId = -1;
  auto found = m_fonts.find(fontId);
  if (found != m_fonts.end()) return found->second;
  const CFileColorProfileFont fallback;
  if (record == nullptr) record = &fallback;
  CFontDescription description;
  description.face = ToQString(record->m_face);
  description.height = record->m_height;
  description.weight = record->m_weight;
  description.italic = record->m_italic != 0;
  description.underline = record->m_underline != 0;
  description.strikeOut = record->m_strikeOut != 0;
  PaneFont font;
  font.font = CFontTable::ToQFont(description);
  font.metrics = std::make_shared<QFontMetrics>(font.font);
  font.height = font.metrics->height();
  font.ascent = font.metrics->ascent();
  font.blankWidth = font.metrics->horizontalAdvance(QLatin1Char(' '));
  return m_fonts.emplace(fontId, std::move(font)).first->second;
}

// Normal() may have to build the font and store it in the cache, which a const method cannot do
// without the cast.
QFont CFileViewControl::NormalFont() const { return const_cast<CFileViewControl*>(this)->Normal().font; }

void CFileViewControl::PrepareFonts() { (void)Normal(); }

// The fallback colour is refreshed at the start of each off-screen painting, before any row asks
// for it.
QColor CFileViewControl::ColourOf(int32_t colourId) const {
  const CFileColorManager* colours = GetColorManager();
  uint32_t rgb = 0;
  if (colours != nullptr && colours->GetColour(colourId, &rgb)) return FromProfileColour(rgb);
  return m_defaultTextColour;
}

// Colour information is found by row number, and after rows have moved it may belong to another
// entry. Comparing the entry address rejects such a record, and a row not coloured yet is rejected
// as well. A null answer makes callers use the normal font and default colour.
const CFileColorInfoEntry* CFileViewControl::RowInfo(const CFileDisplayEntry& entry) const {
  const CFileColorManager* colours = GetColorManager();
  if (colours == nullptr) return nullptr;
  const CFileColorInfoEntry* info = colours->GetRowInfo(entry.GetRow());
  if (info == nullptr || info->m_entry != &entry || !info->m_coloured) return nullptr;
  return info;
}

// Gives the x offset of each column's start, with one offset more than there are columns, so that
// the last character has an end too. A cached record is reused if the serial number and the hash
// both still match. Make sure that the fonts belong to the current colour manager before calling:
// otherwise FontOf clears m_metrics while this method is filling its record.
const CFileViewControl::RowMetrics& CFileViewControl::MetricsOf(CFileDisplayEntry& entry) {
  const std::vector<uint32_t>& columns = entry.GetColumns();
  const CFileColorInfoEntry* info = RowInfo(entry);
  // An edited line keeps its row: the measures are of its text and runs
  // as they are now.
  uint64_t hash = 1469598103934665603ULL;
  const auto mix = [&hash](uint64_t value) { hash = (hash ^ value) * 1099511628211ULL; };
  for (uint32_t cp : columns) mix(cp);
  if (info != nullptr) {
    for (const CFileColorCharBlockEntry& run : info->m_runs) {
      mix(static_cast<uint32_t>(run.m_fontId));
      mix(static_cast<uint32_t>(run.m_firstColumn));
    }
  }
  auto found = m_metrics.find(&entry);
  if (found != m_metrics.end() && found->second.serial == entry.GetSerialNumber() && found->second.hash == hash) {
    return found->second;
  }
  // Everything is dropped at once instead of removing single rows. References to the measures of
  // other rows are invalid after that, so a caller should not hold two of them at the same time.
  if (m_metrics.size() >= kMetricsLimit) m_metrics.clear();
  RowMetrics& metrics = m_metrics[&entry];
  metrics.serial = entry.GetSerialNumber();
  metrics.columns = static_cast<int32_t>(columns.size());
  metrics.hash = hash;
  metrics.offsets.assign(columns.size() + 1, 0);
  // Each column in its run's font; columns no run covers in the normal
  // font.
  std::vector<int32_t> fontOfColumn(columns.size(), -1);
  if (info != nullptr) {
    for (const CFileColorCharBlockEntry& run : info->m_runs) {
      const int32_t last = std::min(run.m_lastColumn, static_cast<int32_t>(columns.size()) - 1);
      for (int32_t c = std::max(0, run.m_firstColumn); c <= last; ++c)
        fontOfColumn[static_cast<size_t>(c)] = run.m_fontId;
    }
  }
  // The painter places glyphs at the sums of their fractional advances;
  // the columns take the same places, rounded.
  qreal x = 0;
  // This value differs from -1, the id of the normal font, so the first column also loads its font
  // measures.
  int32_t currentId = -2;
  std::unique_ptr<QFontMetricsF> fm;
  qreal ascii[128] = {};
  for (size_t c = 0; c < columns.size(); ++c) {
    if (fontOfColumn[c] != currentId) {
      currentId = fontOfColumn[c];
      fm = std::make_unique<QFontMetricsF>(FontOf(currentId).font);
      // The advances of the ASCII characters are looked up once per change of font, so ordinary
      // text needs no font call for each character.
      for (int i = 0; i < 128; ++i) ascii[i] = fm->horizontalAdvance(QChar(static_cast<char16_t>(i)));
    }
    const uint32_t cp = columns[c];
    if (cp < 128) {
      x += ascii[cp];
    } else if (cp < 0x10000) {
      x += fm->horizontalAdvance(QChar(static_cast<char16_t>(cp)));
    } else {
      const auto wide = static_cast<char32_t>(cp);
      x += fm->horizontalAdvance(QString::fromUcs4(&wide, 1));
    }
    // Rounding the running sum keeps errors from adding up. With an advance of 7.4 the offsets are
    // 0, 7, 15, 22, whereas adding rounded advances would give 21 for the last one and drift away
    // from the drawn glyphs.
    metrics.offsets[c + 1] = static_cast<int32_t>(std::lround(x));
  }
  return metrics;
}

// Returns the pixels that the markers at one column take, before or after its character, and 0
// while placeholders are not shown.
int32_t CFileViewControl::PlaceholderExtra(const CFileDisplayEntry& entry, int32_t column, bool before) const {
  if (!entry.ArePlaceholdersShown()) return 0;
  int32_t x = 0;
  if (before) {
    (void)entry.PlaceholderWidthBefore(column, &x, m_placeholderWidth);
  } else {
    (void)entry.PlaceholderWidthAfter(column, &x, m_placeholderWidth);
  }
  return x;
}

// Returns the distance from the first column to the start of the given column, including the
// markers between them. With offsets 0, 8, 16, 24 and first column 1, column 3 lies at 16. A
// column left of the first one gives a negative distance. Callers add the row's text position to
// get a place in the control.
int32_t CFileViewControl::ColumnX(CFileDisplayEntry& entry, int32_t column) {
  // The font first: a change of colour manager drops the measured rows.
  const int32_t blank = Normal().blankWidth;
  const RowMetrics& metrics = MetricsOf(entry);
  const int32_t count = metrics.columns;
  const auto pos = [&](int32_t c) {
    // Columns behind the text continue in steps of one blank: with 3 columns ending at 24 and
    // blanks 8 wide, column 5 lies at 40.
    return c <= count ? metrics.offsets[static_cast<size_t>(std::max(c, 0))]
                      : metrics.offsets[static_cast<size_t>(count)] + (c - count) * blank;
  };
  const int32_t first = FirstColumn();
  int32_t x = pos(column) - pos(first);
  if (entry.ArePlaceholdersShown()) {
    const int32_t width = m_placeholderWidth;
    for (const CFileDisplayPlaceholderEntry& placeholder : entry.GetPlaceholders()) {
      const int32_t c = placeholder.m_column;
      if (c < first) continue;
      // Markers of group 0 stand before their character and so push their own column to the right.
      // Those of the other group stand behind it and push later columns only. A marker 12 pixels
      // wide before column 3 turns a distance of 16 into 28.
      if (c < column || (c == column && placeholder.m_group == 0)) x += width;
    }
  }
  return x;
}

int32_t CFileViewControl::ColumnsWidth(CFileDisplayEntry& entry, int32_t first, int32_t last) {
  const int32_t saved = m_extraColumnOffset;
  // ColumnX measures from the left column plus this offset, which makes first the origin whatever
  // the scroll position is. The old offset has to come back afterwards, because painting and hit
  // testing share it.
  m_extraColumnOffset = first - m_leftColumn;
  // From the start of first's markers to the start of last's.
  const int32_t width = ColumnX(entry, last) - PlaceholderExtra(entry, last, true);
  m_extraColumnOffset = saved;
  return width;
}

// Answers false for a row whose rectangle is still empty, because its text position is set by
// painting. The span covers the character alone, without the markers around it. Both outputs are
// left untouched on failure.
bool CFileViewControl::GetColumnSpan(int32_t row, int32_t column, int32_t* left, int32_t* right) {
  CCoreLockGuard guard(m_lock);
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr || entry->GetRect().m_bottom <= entry->GetRect().m_top || column < 0 ||
      column >= static_cast<int32_t>(entry->GetColumns().size())) {
    return false;
  }
  const RowMetrics& metrics = MetricsOf(*entry);
  *left = entry->GetTextLeft() + ColumnX(*entry, column);
  *right = *left + metrics.offsets[static_cast<size_t>(column) + 1] - metrics.offsets[static_cast<size_t>(column)];
  return true;
}

bool CFileViewControl::ShowsCharacterDetail(CFileDisplayEntry& entry) const {
  return m_showLineChangeDetail != 0 && entry.GetType() == EFileDisplayRowType::kChanged &&
         entry.GetCharacterCount() > 0;
}

bool CFileViewControl::ShowsPlaceholderMarks(CFileDisplayEntry& entry) const {
  return m_showPlaceholders != 0 && ShowsCharacterDetail(entry) && entry.ArePlaceholdersShown();
}

int32_t CFileViewControl::MeasureGutter() {
  // Outside the editor style the width is measured once and kept until ResetState or
  // SetDisplayManager sets it to 0. In the editor style it is measured on each call.
  if (m_gutterWidth != 0 && m_editorStyle == 0) return m_gutterWidth;
  // The widest number is the last line's: measuring it alone gives the
  // width that measuring every row would.
  const int32_t lastLine = GetFileLineAtOrAbove(GetRowCount());
  const QFontMetrics metrics(Normal().font);
  const int32_t width = metrics.horizontalAdvance(LineNumberText(lastLine, m_editorStyle != 0));
  m_gutterWidth = width + (m_editorStyle != 0 ? kEditorGutterExtra : kGutterExtra);
  return m_gutterWidth;
}

// The painted rows share one height, that of the tallest font used in them plus one pixel. Runs
// count only for rows with valid colour information, so PaintRows prepares the rows before it
// calls this. If no row has any, the normal font decides.
int32_t CFileViewControl::ComputeRowHeight(int32_t firstRow, int32_t lastRow) {
  int32_t height = 0;
  for (int32_t row = firstRow; row <= lastRow; ++row) {
    const CFileDisplayEntry* entry = GetEntry(row);
    if (entry == nullptr) continue;
    const CFileColorInfoEntry* info = RowInfo(*entry);
    if (info == nullptr) continue;
    int32_t lastFont = -2;
    for (const CFileColorCharBlockEntry& run : info->m_runs) {
      // Neighbouring runs often share a font; the test saves looking it up again.
      if (run.m_fontId == lastFont) continue;
      lastFont = run.m_fontId;
      height = std::max(height, FontOf(run.m_fontId).height + 1);
    }
  }
  return height > 0 ? height : Normal().height + 1;
}

// --- geometry ---------------------------------------------------------------------------

CPixelRect CFileViewControl::ClientRect() const { return CPixelRect(1, 1, width() - 1, height() - 1); }

CPixelRect CFileViewControl::TextArea() const {
  const CPixelRect client = ClientRect();
  CPixelRect area(client.left + kTextAreaLeft, client.top + kTextAreaTop, client.right - kTextAreaRight,
                  client.bottom - kTextAreaBottom);
  if (m_leftMargin > 0) area.left += m_leftMargin;
  area.right -= m_rightMargin;
  return area;
}

// The first match wins: an active selection hides the other colours, and a moved row shows the
// moved colour even though its type is added or deleted. An unchanged row gets the background of
// the off-screen image.
QColor CFileViewControl::RowColour(CFileDisplayEntry& entry, int32_t row) const {
  if (m_selection.m_active != 0 && row >= m_selection.m_start.m_row && row <= m_selection.m_end.m_row) {
    return FromProfileColour(CFileColorManager::kSelectedRowsColour);
  }
  if (entry.GetPartnerBlock() != -1) return FromProfileColour(CFileColorManager::kMovedColour);
  switch (entry.GetType()) {
    case EFileDisplayRowType::kAdded:
      return FromProfileColour(CFileColorManager::kAddedColour);
    case EFileDisplayRowType::kDeleted:
      return FromProfileColour(CFileColorManager::kDeletedColour);
    case EFileDisplayRowType::kChanged:
      return FromProfileColour(CFileColorManager::kChangedColour);
    case EFileDisplayRowType::kNoLine:
      return FromProfileColour(CFileColorManager::kNoLineColour);
    case EFileDisplayRowType::kUnchanged:
      break;
  }
  return m_offScreen.BackgroundColour();
}

// --- painting ---------------------------------------------------------------------------

bool CFileViewControl::IsConnected() const { return m_window != nullptr && m_window->IsConnected(); }

// Paints the whole pane into the off-screen image. The answer is false when the window is not
// connected, painting is switched off or there is no image, and paintEvent then fills the widget
// with the background colour.
bool CFileViewControl::PaintOffScreen() {
  if (!IsConnected() || m_paintingEnabled == 0) return false;
  CCoreLockGuard guard(m_lock);
  m_paintedRowCount = 0;
  const CFileColorManager* colours = GetColorManager();
  uint32_t rgb = 0;
  // Has to be set before the rows are painted: DrawText uses it for columns without a run, and
  // ColourOf falls back to it.
  m_defaultTextColour = colours != nullptr && colours->GetColour(colours->GetTextColourId(), &rgb)
                            ? FromProfileColour(rgb)
                            : QColor(0, 0, 0);
  if (!m_offScreen.Create()) return false;
  QPainter* painter = m_offScreen.GetDC();
  if (painter == nullptr) return false;
  painter->setRenderHint(QPainter::Antialiasing, false);
  (void)m_offScreen.FillBackground(false);
  painter->setFont(Normal().font);
  // PaintRow also reads m_clip to find the last column worth drawing, so it must be current before
  // PaintRows starts.
  m_clip = TextArea();
  painter->save();
  painter->setClipRect(m_clip.ToQRect());
  PaintRows(*painter);
  painter->restore();
  // From here on the clip to the text area is lifted, so the focus frame, the magnification and
  // AfterPaint can draw over the margins and on top of the rows.
  if (m_focused != 0 && m_focusFrameShown != 0) DrawDottedFocusRect(*painter, ClientRect(), kFocusFrameColour);
  if (m_magnificationDisplay != nullptr) (void)m_magnificationDisplay->Paint(*painter);
  AfterPaint(*painter);
  return true;
}

void CFileViewControl::EndPaint() {}

void CFileViewControl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Rows painted by RepaintRows are only copied, unless more is asked for.
  const CPixelRect copyOnly = m_copyOnly;
  // The rectangle is good for one paint event. Clearing it here makes the next event paint the
  // rows afresh, unless RepaintRows sets it again.
  m_copyOnly = CPixelRect();
  const QRect asked = event->region().boundingRect();
  // Copying is enough only when the event asks for nothing outside the repainted rows. If Qt has
  // joined the request with another part of the widget, the pane is painted in full.
  if (!copyOnly.IsEmpty() && copyOnly.ToQRect().contains(asked) && !m_offScreen.Image().isNull() && IsConnected()) {
    (void)m_offScreen.DrawTo(painter);
  } else if (PaintOffScreen()) {
    (void)m_offScreen.DrawTo(painter);
    EndPaint();
  } else {
    FillPixelRect(painter, CPixelRect(0, 0, width(), height()), m_offScreen.BackgroundColour());
  }
  (void)DrawWindowFrame(painter, this, kWindowFrameColour, 1);
}

void CFileViewControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The scratch image was made for the old width; PaintRows makes a new one. The update covers the
  // whole widget, so the paint event does more than copy.
  m_rowBitmap = QImage();
  update();
}

// Paints from the top row down until the text area is full. On the way it stores the page size,
// the row height, the last painted row and whether that row is cut off, which scrolling, hit
// testing and RepaintRows read later. It also sets the rectangles of the rows and hidden-block
// markers it paints.
void CFileViewControl::PaintRows(QPainter& painter) {
  const CPixelRect area = TextArea();
  const int32_t count = GetRowCount();
  // Rounds up, so that a row showing in part counts. With an area 100 high and a font height of 15
  // the pitch is 16, and 115 / 16 gives 7: six whole rows and a part.
  m_visibleRowCount = (area.Height() + Normal().height) / (Normal().height + 1);
  if (area.Height() <= 0) m_visibleRowCount = 0;
  m_lastPaintedRow = m_topRow;
  // Blocks marked last time may not be on the page now. Their rectangles are emptied first, so
  // that an old marker cannot be hit, and the list is filled again while painting.
  for (int32_t row : m_markedBlocks) {
    CFileDisplayHiddenLinesEntry* block =
        m_displayManager != nullptr ? m_displayManager->GetHiddenBlockOfRow(row) : nullptr;
    if (block != nullptr) block->m_rect = CFileDisplayRect();
  }
  m_markedBlocks.clear();
  m_lastRowPartial = 0;
  // Nothing is painted for an empty pane or a top row outside it. The page size and the last
  // painted row are already set by then, so scrolling still has values to work with.
  if (count == 0 || m_displayManager == nullptr || m_topRow < 0 || m_topRow >= count) return;
  // The last row is included, so one row more than a page is prepared.
  int32_t lastRow = std::min(m_topRow + m_visibleRowCount, count - 1);
  (void)MeasureGutter();
  (void)m_displayManager->PrepareRows(m_topRow, lastRow);
  int32_t preparedLast = lastRow;
  m_rowHeight = ComputeRowHeight(m_topRow, lastRow);
  if (m_rowBitmap.isNull() || m_rowBitmap.width() != area.Width() || m_rowBitmap.height() != m_rowHeight) {
    // An image without width or height would be a null image, hence at least one pixel each way.
    m_rowBitmap = QImage(std::max(area.Width(), 1), std::max(m_rowHeight, 1), QImage::Format_RGB32);
  }
  const bool changesOnly = m_changesOnly != 0;
  const CPixelRect client = ClientRect();
  int32_t y = client.top + kFirstRowOffset;
  bool previousPainted = false;
  for (int32_t row = m_topRow; row <= lastRow && row < count; ++row) {
    if (y >= area.bottom) break;
    if (changesOnly && !m_displayManager->IsVisibleRow(row)) {
      CFileDisplayHiddenLinesEntry* block = m_displayManager->GetHiddenBlockOfRow(row);
      // A marker is painted once for a stretch of hidden rows: after a painted row, or at the top
      // of the pane. A second hidden block directly behind the first gets no marker of its own.
      if (previousPainted || row == m_topRow) {
        PaintHiddenBlockMarker(painter, row, y);
        y += kHiddenBlockHeight;
      }
      previousPainted = false;
      // Hidden rows take no room: the rows to paint reach as far beyond.
      const int32_t blockLast = block != nullptr ? std::min(block->m_lastRow, count - 1) : row;
      // With lastRow 40 and a hidden block from row 10 to 29, lastRow becomes 60, and the loop
      // goes on with row 30 after its own increment.
      lastRow = std::min(lastRow + (blockLast - row + 1), count - 1);
      row = blockLast;
      continue;
    }
    // Skipping hidden rows can lead beyond the rows prepared before the loop, so a further page is
    // prepared when the first such row is reached.
    if (row > preparedLast) {
      preparedLast = std::min(row + m_visibleRowCount, count - 1);
      (void)m_displayManager->PrepareRows(row, preparedLast);
    }
    CFileDisplayEntry* entry = GetEntry(row);
    if (entry == nullptr) break;
    const CPixelRect rowRect(area.left, y, area.right, y + m_rowHeight);
    PaintRow(painter, *entry, rowRect, client.left + m_gutterWidth + m_leftMargin, m_leftColumn, -1, true);
    ++m_paintedRowCount;
    m_lastPaintedRow = row;
    previousPainted = true;
    y += m_rowHeight;
  }
  // Has to follow the loop, because it draws along the row rectangles that PaintRow has just set.
  PaintBlockHighlight(painter);
  const int32_t pitch = m_rowHeight > 0 ? m_rowHeight : 1;
  // A pane with room left under its last row has no cut-off row, whatever the remainder of the
  // height is.
  if (area.Height() % pitch != 0 && y >= area.bottom) m_lastRowPartial = 1;
}

// Builds a row in layers: background, line number, text, placeholder markers, changed characters,
// match highlight and selection. Later layers cover earlier ones and draw their text again, so the
// order matters. A negative lastColumn means up to the end of the row. Without background, the
// fill, the conflict box and the line number are left out.
void CFileViewControl::PaintRow(QPainter& painter, CFileDisplayEntry& entry, const CPixelRect& rowRect, int32_t textX,
                                int32_t firstColumn, int32_t lastColumn, bool background) {
  const int32_t row = entry.GetRow();
  // Stored before any early return, so that filler rows can also be hit and repainted.
  entry.GetRect() = CFileDisplayRect{rowRect.left, rowRect.top, rowRect.right, rowRect.bottom};
  if (background) FillPixelRect(painter, rowRect, RowColour(entry, row));
  const bool openConflict = entry.GetConflict() && !entry.GetConflictResolved();
  const QColor conflictColour = FromProfileColour(CFileColorManager::kConflictColour);
  if (openConflict && background) {
    FillPixelRect(painter, CPixelRect(rowRect.left, rowRect.top, rowRect.left + kConflictBoxWidth, rowRect.bottom),
                  conflictColour);
  }
  // A filler row is finished after its background: it has no number and no text.
  if (!entry.HasLine()) return;
  const PaneFont& normal = Normal();
  if (background) {
    if (m_editorStyle != 0) {
      const int32_t bandRight = rowRect.left + m_gutterWidth - 18;
      FillPixelRect(painter, CPixelRect(rowRect.left, rowRect.top, bandRight, rowRect.bottom),
                    FromProfileColour(CFileColorManager::kBandColour));
      DrawPixelLine(painter, bandRight + 3, rowRect.top, bandRight + 3, rowRect.bottom, QColor(0, 0, 0));
    }
    const QString number = LineNumberText(entry.GetLineNumber() + 1, m_editorStyle != 0);
    // The number is aligned to the right and ends 7 pixels before the text, or 18 in the editor
    // style, where it has to stay inside the band.
    const int32_t numberRight = textX - 7 - (m_editorStyle != 0 ? 11 : 0);
    painter.setFont(normal.font);
    painter.setPen(openConflict ? conflictColour : FromProfileColour(CFileColorManager::kLineNumberColour));
    painter.drawText(numberRight - normal.metrics->horizontalAdvance(number), rowRect.top + normal.ascent, number);
  }
  const std::vector<uint32_t>& columns = entry.GetColumns();
  const auto length = static_cast<int32_t>(columns.size());
  entry.SetTextPosition(textX, rowRect.top);
  if (background) entry.SetPaintedLength(length + m_leftColumn);
  const int32_t last = lastColumn < 0 ? length - 1 : std::min(lastColumn, length - 1);
  if (firstColumn > last) return;
  // Only the columns that can reach the text area are drawn.
  const int32_t saved = m_extraColumnOffset;
  // Makes ColumnX return 0 for firstColumn, so that this column is drawn exactly at textX. The old
  // value is put back at the end of the method; a new early return after this point would have to
  // restore it as well.
  m_extraColumnOffset = firstColumn - m_leftColumn;
  int32_t drawLast = last;
  {
    const RowMetrics& metrics = MetricsOf(entry);
    // The right edge of the clip, expressed in the row's own offsets. With offsets 0, 8, 16, 24,
    // 32 and room for 20 pixels from column 0, the first offset beyond 20 is that of column 3, so
    // column 3 is the last to be drawn. Drawing one column too many is harmless because the
    // painter clips it.
    const int32_t limit = metrics.offsets[static_cast<size_t>(firstColumn)] + (m_clip.right - textX);
    const auto end = std::upper_bound(metrics.offsets.begin() + firstColumn, metrics.offsets.begin() + last + 1, limit);
    drawLast = std::min(last, static_cast<int32_t>(end - metrics.offsets.begin()));
    // Markers push text right: keep every column whose markers may show.
    if (entry.ArePlaceholdersShown()) drawLast = last;
  }
  DrawText(painter, entry, textX, rowRect.top, firstColumn, drawLast);
  if (ShowsPlaceholderMarks(entry)) DrawPlaceholders(painter, entry, textX, rowRect, firstColumn, drawLast);
  if (ShowsCharacterDetail(entry)) DrawChangedCharacters(painter, entry, textX, rowRect, firstColumn, drawLast);
  if (m_highlight.m_row == row && m_highlight.m_length > 0) {
    // Only the part of the match that lies within the drawn columns is highlighted.
    const int32_t first = std::max(firstColumn, m_highlight.m_column);
    const int32_t end = std::min(drawLast, m_highlight.m_column + m_highlight.m_length - 1);
    if (first <= end) {
      DrawHighlighted(painter, entry, textX, rowRect, first, end, FromProfileColour(m_highlight.m_colour),
                      m_highlight.m_blend != 0);
      if (m_highlight.m_framed != 0) {
        const int32_t left = textX + ColumnX(entry, first);
        // The place of the column after the match includes that column's own leading markers.
        // Taking them off ends the frame at the matched text.
        const int32_t right = textX + ColumnX(entry, end + 1) - PlaceholderExtra(entry, end + 1, true);
        FramePixelRect(painter, CPixelRect(left, rowRect.top, right, rowRect.bottom),
                       FromProfileColour(CFileColorManager::kFrameColour));
      }
    }
  }
  if (m_selection.m_active != 0 && row >= m_selection.m_start.m_row && row <= m_selection.m_end.m_row) {
    // The first selected row starts at the start column and the last one ends at the end column,
    // inclusive. Rows between them are highlighted over their painted length.
    const int32_t first = std::max(firstColumn, row == m_selection.m_start.m_row ? m_selection.m_start.m_column : 0);
    const int32_t end =
        std::min(drawLast, row == m_selection.m_end.m_row ? m_selection.m_end.m_column : entry.GetPaintedLength() - 1);
    if (first <= end) {
      DrawHighlighted(painter, entry, textX, rowRect, first, end,
                      FromProfileColour(CFileViewControlHighlightInfo::kDefaultColour), true);
    }
  }
  m_extraColumnOffset = saved;
}

// Draws glyphs only and leaves the background alone, which is why the highlighting methods can
// call it again on top of their fill. Each piece starts at its own ColumnX, so text in different
// fonts stays on the measured columns.
void CFileViewControl::DrawText(QPainter& painter, CFileDisplayEntry& entry, int32_t textX, int32_t top, int32_t first,
                                int32_t last) {
  const std::vector<uint32_t>& columns = entry.GetColumns();
  const CFileColorInfoEntry* info = RowInfo(entry);
  // Pieces end at run borders; a placeholder's column is drawn alone, so
  // that its markers get their room.
  const auto drawPiece = [&](int32_t from, int32_t to, int32_t fontId, const QColor& colour) {
    int32_t start = from;
    while (start <= to) {
      int32_t end = to;
      const int32_t marked = entry.FindPlaceholderColumn(start, to);
      if (marked == start) {
        end = start;
      } else if (marked > start) {
        end = marked - 1;
      }
      const PaneFont& font = FontOf(fontId);
      painter.setFont(font.font);
      painter.setPen(colour);
      painter.drawText(textX + ColumnX(entry, start), top + font.ascent, CodePoints(columns, start, end));
      start = end + 1;
    }
  };
  if (info == nullptr || info->m_runs.empty()) {
    drawPiece(first, last, -1, m_defaultTextColour);
    return;
  }
  // Holds the first column not drawn yet. The runs must come in column order without overlapping,
  // or text would be drawn twice. With a run from 3 to 5 in columns 0 to 9, the pieces are 0 to 2,
  // 3 to 5 and 6 to 9, the outer two in the default font and colour.
  int32_t covered = first;
  for (const CFileColorCharBlockEntry& run : info->m_runs) {
    const int32_t from = std::max(first, run.m_firstColumn);
    const int32_t to = std::min(last, run.m_lastColumn);
    if (from > to) continue;
    if (from > covered) drawPiece(covered, from - 1, -1, m_defaultTextColour);
    drawPiece(from, to, run.m_fontId, ColourOf(run.m_colourId));
    covered = to + 1;
  }
  if (covered <= last) drawPiece(covered, last, -1, m_defaultTextColour);
}

// Colours the columns from first to last, both inclusive, and draws their text again. Markers
// between the two columns are covered by the colour too, but those before the column after last
// are not.
void CFileViewControl::DrawHighlighted(QPainter& painter, CFileDisplayEntry& entry, int32_t textX,
                                       const CPixelRect& rowRect, int32_t first, int32_t last, const QColor& colour,
                                       bool blend) {
  const int32_t left = textX + ColumnX(entry, first);
  const int32_t right = textX + ColumnX(entry, last + 1) - PlaceholderExtra(entry, last + 1, true);
  const int32_t width = right - left;
  if (width <= 0) return;
  // The scratch image is shared with PaintRows and can be too small here, since markers may make
  // the text wider than the pane. It is then replaced by one at least as wide as the clip.
  if (m_rowBitmap.isNull() || m_rowBitmap.width() < width || m_rowBitmap.height() != rowRect.Height()) {
    m_rowBitmap = QImage(std::max(width, m_clip.Width()), rowRect.Height(), QImage::Format_RGB32);
  }
  m_rowBitmap.fill(colour);
  painter.save();
  // The bits of the highlight and the picture below are combined with AND: a white background
  // turns into the highlight colour, black stays black, and a coloured row is darkened instead of
  // covered. Without blending the colour is laid on solid.
  if (blend) painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  painter.drawImage(QPoint(left, rowRect.top), m_rowBitmap, QRect(0, 0, width, rowRect.Height()));
  painter.restore();
  DrawText(painter, entry, textX, rowRect.top, first, last);
}

// Draws the marker boxes in the gaps that ColumnX leaves for them, and stores each box in its
// placeholder for HitTestPlaceholder.
void CFileViewControl::DrawPlaceholders(QPainter& painter, CFileDisplayEntry& entry, int32_t textX,
                                        const CPixelRect& rowRect, int32_t first, int32_t last) {
  const QColor added = FromProfileColour(CFileColorManager::kAddedColour);
  const QColor deleted = FromProfileColour(CFileColorManager::kDeletedColour);
  const QColor frame = FromProfileColour(CFileColorManager::kFrameColour);
  for (CFileDisplayPlaceholderEntry& placeholder : entry.GetPlaceholders()) {
    // Emptied first, so that a placeholder that gets no box in this pass cannot be hit at its
    // earlier place.
    if (placeholder.m_column >= first && placeholder.m_column <= last) placeholder.m_rect = CFileDisplayRect();
  }
  for (int32_t column = first; column <= last; ++column) {
    for (int32_t group = 0; group < 2; ++group) {
      // The number of markers follows from the width they take, so m_placeholderWidth must not be
      // 0. Two markers 12 pixels wide give 24 / 12 = 2.
      const int32_t markers = PlaceholderExtra(entry, column, group == 0) / m_placeholderWidth;
      if (markers == 0) continue;
      // Before the character its markers end where it starts; after it they
      // start where it ends.
      int32_t x = group == 0 ? textX + ColumnX(entry, column) - markers * m_placeholderWidth
                             : textX + ColumnX(entry, column + 1) - PlaceholderExtra(entry, column + 1, true) -
                                   markers * m_placeholderWidth;
      int32_t slot = 0;
      for (CFileDisplayPlaceholderEntry& placeholder : entry.GetPlaceholders()) {
        if (placeholder.m_column != column || placeholder.m_group != group) continue;
        if (slot++ >= markers) break;
        const CPixelRect box(x, rowRect.top, x + m_placeholderWidth, rowRect.bottom);
        placeholder.m_rect = CFileDisplayRect{box.left, box.top, box.right, box.bottom};
        FillPixelRect(painter, box, placeholder.m_kind == 1 ? deleted : added);
        FramePixelRect(painter, box, frame);
        x += m_placeholderWidth;
      }
    }
  }
}

// Covers each changed character with the changed colour, draws it again and underlines it with two
// pixels. The colour of the line depends on the state in its record. Characters with state 3 or
// without a record stay as DrawText left them.
void CFileViewControl::DrawChangedCharacters(QPainter& painter, CFileDisplayEntry& entry, int32_t textX,
                                             const CPixelRect& rowRect, int32_t first, int32_t last) {
  const QColor changed = FromProfileColour(CFileColorManager::kChangedColour);
  // Despite its name this is the last column to visit, inclusive. Columns beyond the character
  // records are not looked at.
  const int32_t count = std::min(last, entry.GetCharacterCount() - 1);
  for (int32_t column = first; column <= count; ++column) {
    const CharacterRecord* record = entry.GetCharacter(column);
    if (record == nullptr || record->m_state == 3) continue;
    const int32_t left = textX + ColumnX(entry, column);
    const int32_t right = left + (MetricsOf(entry).offsets[static_cast<size_t>(column) + 1] -
                                  MetricsOf(entry).offsets[static_cast<size_t>(column)]);
    FillPixelRect(painter, CPixelRect(left, rowRect.top, right, rowRect.bottom), changed);
    DrawText(painter, entry, textX, rowRect.top, column, column);
    const QColor& underline =
        record->m_state == 0 ? kUnderlineSecond : (record->m_state == 1 ? kUnderlineFirst : kUnderlineChanged);
    FillPixelRect(painter, CPixelRect(left, rowRect.bottom - 2, right, rowRect.bottom), underline);
  }
}

// Draws the divider that stands for a stretch of hidden rows: a band of three pixels between two
// lines, with a box for the icon in the middle. Without an icon the box stays empty.
void CFileViewControl::PaintHiddenBlockMarker(QPainter& painter, int32_t row, int32_t y) {
  CFileDisplayHiddenLinesEntry* block = m_displayManager->GetHiddenBlockOfRow(row);
  const CPixelRect area = TextArea();
  if (block != nullptr) {
    block->m_rect = CFileDisplayRect{area.left, y, area.right, y + kHiddenBlockHeight};
    // Remembers the row, so that FindHiddenBlockAtPoint can find the block and the next PaintRows
    // can empty its rectangle.
    m_markedBlocks.push_back(row);
  }
  FillPixelRect(painter, CPixelRect(area.left, y + 5, area.right, y + 6), kMarkerLineColour);
  FillPixelRect(painter, CPixelRect(area.left, y + 9, area.right, y + 10), kMarkerLineColour);
  FillPixelRect(painter, CPixelRect(area.left, y + 6, area.right, y + 9), kMarkerBandColour);
  const int32_t centre = (area.left + area.right) / 2;
  const CPixelRect box(centre - 8, y, centre + 8, y + kHiddenBlockHeight);
  FillPixelRect(painter, box, m_offScreen.BackgroundColour());
  const QImage icon = m_icons.Image(0);
  if (!icon.isNull()) {
    // The 12-pixel icon lies in the middle of its 16-pixel cell.
    const int32_t top = std::max(0, (icon.height() - kIconHeight) / 2);
    painter.drawImage(QPoint(box.left, box.top), icon, QRect(0, top, kIconWidth, kIconHeight));
  }
}

// Frames a block of rows. The sides are drawn on each visible row, but the top and bottom lines
// only on the block's own first and last row, so a block that is partly scrolled away looks open
// at that end.
void CFileViewControl::PaintBlockHighlight(QPainter& painter) {
  if (m_blockHighlight.m_firstRow < 0 || m_blockHighlight.m_lastRow < 0) return;
  const QColor colour = FromProfileColour(m_blockHighlight.m_colour);
  for (int32_t row = m_blockHighlight.m_firstRow; row <= m_blockHighlight.m_lastRow; ++row) {
    if (row < m_topRow || row > m_lastPaintedRow) continue;
    CFileDisplayEntry* entry = GetEntry(row);
    if (entry == nullptr) continue;
    const CFileDisplayRect& r = entry->GetRect();
    if (row == m_blockHighlight.m_firstRow) DrawPixelLine(painter, r.m_left, r.m_top, r.m_right, r.m_top, colour);
    if (row == m_blockHighlight.m_lastRow) {
      DrawPixelLine(painter, r.m_left, r.m_bottom - 1, r.m_right, r.m_bottom - 1, colour);
    }
    DrawPixelLine(painter, r.m_left, r.m_top, r.m_left, r.m_bottom, colour);
    DrawPixelLine(painter, r.m_right - 1, r.m_top, r.m_right - 1, r.m_bottom, colour);
  }
}

// Paints some rows again into the existing off-screen image and asks Qt to copy just that part. It
// relies on the row rectangles, gutter width and row height of the last full painting. The answer
// true means that the request was taken, even if no row was visible or the whole pane will be
// painted instead.
bool CFileViewControl::RepaintRows(int32_t firstRow, int32_t lastRow) {
  if (!IsConnected() || m_displayManager == nullptr || m_paintingEnabled == 0) return false;
  CCoreLockGuard guard(m_lock);
  QPainter* painter = m_offScreen.GetDC();
  // Without an image of the pane as painted last there is nothing to paint
  // rows into: the whole pane is painted.
  if (painter == nullptr || m_offScreen.ClientRect() != CPixelRect(0, 0, width(), height()) || m_rowHeight <= 0) {
    update();
    return true;
  }
  (void)m_displayManager->PrepareRows(firstRow, lastRow);
  m_clip = TextArea();
  painter->save();
  painter->setClipRect(m_clip.ToQRect());
  CPixelRect united;
  const int32_t textX = ClientRect().left + m_gutterWidth + m_leftMargin;
  // Rows outside the painted page are left out, since their rectangles may be left from an earlier
  // scroll position.
  for (int32_t row = std::max(firstRow, m_topRow); row <= lastRow && row <= m_lastPaintedRow; ++row) {
    CFileDisplayEntry* entry = GetEntry(row);
    if (entry == nullptr) continue;
    const CFileDisplayRect& r = entry->GetRect();
    const CPixelRect rect(r.m_left, r.m_top, r.m_right, r.m_bottom);
    if (rect.IsEmpty()) continue;
    PaintRow(*painter, *entry, rect, textX, m_leftColumn, -1, true);
    united = united.IsEmpty() ? rect
                              : CPixelRect(std::min(united.left, rect.left), std::min(united.top, rect.top),
                                           std::max(united.right, rect.right), std::max(united.bottom, rect.bottom));
  }
  painter->restore();
  if (united.IsEmpty()) return true;
  // The rows have just been painted over whatever these two had drawn on them, so both are drawn
  // again.
  if (m_magnificationDisplay != nullptr) (void)m_magnificationDisplay->Paint(*painter);
  AfterPaint(*painter);
  // paintEvent compares the requested area with this rectangle. If a second call replaces it
  // before the event arrives, the joined area normally exceeds it and the pane is painted in full,
  // so no row is missed.
  m_copyOnly = united;
  update(united.ToQRect());
  return true;
}

// --- hit testing ------------------------------------------------------------------------

bool CFileViewControl::HitTest(const QPoint& point, int32_t* row, int32_t* column) {
  CCoreLockGuard guard(m_lock);
  const int32_t count = GetRowCount();
  if (count == 0 || m_displayManager == nullptr) return false;
  const CPixelRect client = ClientRect();
  const auto rowAt = [&](int32_t x, int32_t y) -> int32_t {
    for (int32_t r = m_topRow; r <= m_lastPaintedRow && r < count; ++r) {
      if (m_changesOnly != 0 && !m_displayManager->IsVisibleRow(r)) continue;
      CFileDisplayEntry* entry = GetEntry(r);
      if (entry == nullptr) continue;
      const CFileDisplayRect& rect = entry->GetRect();
      // A row that has not been painted has an empty rectangle and cannot be hit.
      if (rect.m_bottom <= rect.m_top) continue;
      if (x >= client.left && x < client.right && y >= rect.m_top && y < rect.m_bottom) return r;
    }
    return -1;
  };
  int32_t found = -1;
  if (client.Contains(point.x(), point.y())) {
    CFileDisplayEntry* top = GetEntry(m_topRow);
    if (top != nullptr && point.y() < top->GetRect().m_top) {
      found = m_topRow > 0 ? m_topRow - 1 : m_topRow;
    } else {
      found = rowAt(point.x(), point.y());
      // In changes-only mode a point may fall on a hidden-block marker, which belongs to no row.
      // The painted row whose top edge is nearest is taken instead. Without that mode, a point
      // under the last row gives no hit.
      if (found < 0 && m_changesOnly != 0) {
        int32_t nearest = -1;
        int32_t distance = 0;
        for (int32_t r = m_topRow; r <= m_lastPaintedRow && r < count; ++r) {
          if (!m_displayManager->IsVisibleRow(r)) continue;
          CFileDisplayEntry* entry = GetEntry(r);
          if (entry == nullptr) continue;
          const int32_t d = std::abs(entry->GetRect().m_top - point.y());
          if (nearest < 0 || d < distance) {
            nearest = r;
            distance = d;
          }
        }
        found = nearest < 0 ? m_lastPaintedRow : nearest;
        CFileDisplayEntry* lastPainted = GetEntry(m_lastPaintedRow);
        // Under the last painted row the answer is the last row of the pane, which may itself be
        // hidden, so a selection dragged there includes the rows behind the last marker.
        if (found >= m_lastPaintedRow && lastPainted != nullptr && point.y() >= lastPainted->GetRect().m_bottom) {
          found = count - 1;
        }
      }
    }
  } else {
    // Outside the control only the height counts: testing in the middle of the pane finds the row
    // level with the point even when the mouse is beside it.
    found = rowAt((client.left + client.right) / 2, point.y());
    if (found < 0) {
      if (point.y() < client.top) {
        found = m_topRow > 0 ? m_topRow - 1 : m_topRow;
      } else if (point.y() >= client.bottom && m_lastPaintedRow + 1 < count) {
        found = m_lastPaintedRow + 1;
      }
    }
  }
  CFileDisplayEntry* entry = GetEntry(found);
  if (found < 0 || entry == nullptr) return false;
  *row = found;
  *column = ColumnAtX(*entry, point, true);
  return true;
}

// Finds the column under a point, using the text position stored by the last painting. With clamp,
// a point behind the text gives the last column; without it, the columns continue in steps of a
// blank. The lock is already held when HitTest calls this, so m_lock must allow the same thread to
// enter twice.
int32_t CFileViewControl::ColumnAtX(CFileDisplayEntry& entry, const QPoint& point, bool clamp) {
  CCoreLockGuard guard(m_lock);
  const int32_t x = point.x() - entry.GetTextLeft();
  const int32_t first = m_leftColumn;
  if (x < 0) return first;
  const int32_t saved = m_extraColumnOffset;
  // The columns are measured from the left column here, as they are on the screen, even if the
  // call comes while another offset is set.
  m_extraColumnOffset = 0;
  const auto count = static_cast<int32_t>(entry.GetColumns().size());
  // The start of each column grows with the column: the first one at or
  // beyond x is found by halving.
  int32_t low = first;
  int32_t high = count;
  // Columns before low start left of x, and those from high on start at x or beyond it, or do not
  // exist. The loop ends when the two meet.
  while (low < high) {
    const int32_t middle = low + (high - low) / 2;
    if (ColumnX(entry, middle) >= x) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  int32_t result = 0;
  if (low < count) {
    // The column found starts at x or behind it, so unless it starts exactly there the point lies
    // on the column before. With starts 0, 8, 16, 24, x = 10 finds column 2 and gives 1, while x =
    // 16 gives 2.
    result = ColumnX(entry, low) == x ? low : std::max(low - 1, first);
  } else {
    result = std::max(count - 1, 0);
    if (!clamp) {
      const int32_t end = ColumnX(entry, count) + PlaceholderExtra(entry, count - 1, false);
      const int32_t blank = std::max(Normal().blankWidth, 1);
      // Rounds up to whole blanks: 10 pixels behind the end, with blanks 8 wide, add 2 columns.
      if (x > end) result += (x - end + blank - 1) / blank;
    }
  }
  m_extraColumnOffset = saved;
  return result;
}

// Takes a global point. Comparing the height is enough, because a marker runs across the whole
// text area. Only markers of the last painting can be found, and outside changes-only mode there
// are none to look for.
bool CFileViewControl::FindHiddenBlockAtPoint(const QPoint& global, int32_t* firstRow, int32_t* lastRow) {
  CCoreLockGuard guard(m_lock);
  if (m_changesOnly == 0) return false;
  const QPoint point = mapFromGlobal(global);
  const CPixelRect client = ClientRect();
  if (!client.Contains(point.x(), point.y())) return false;
  if (m_displayManager == nullptr) return false;
  for (int32_t row : m_markedBlocks) {
    const CFileDisplayHiddenLinesEntry* block = m_displayManager->GetHiddenBlockOfRow(row);
    if (block == nullptr) continue;
    if (point.y() >= block->m_rect.m_top && point.y() < block->m_rect.m_bottom) {
      *firstRow = block->m_firstRow;
      *lastRow = block->m_lastRow;
      return true;
    }
  }
  return false;
}

// Compares with the boxes stored by DrawPlaceholders. The result points into the entry's own list,
// so it must not be used after that list has changed.
CFileDisplayPlaceholderEntry* CFileViewControl::HitTestPlaceholder(CFileDisplayEntry& entry, const QPoint& point) {
  CCoreLockGuard guard(m_lock);
  for (CFileDisplayPlaceholderEntry& placeholder : entry.GetPlaceholders()) {
    const CFileDisplayRect& r = placeholder.m_rect;
    if (CPixelRect(r.m_left, r.m_top, r.m_right, r.m_bottom).Contains(point.x(), point.y())) return &placeholder;
  }
  return nullptr;
}

// The rectangle is the one from the last painting. For a row that has scrolled away since then it
// can be out of date, so check that the row is visible first.
CPixelRect CFileViewControl::GetRowRect(int32_t row) {
  CCoreLockGuard guard(m_lock);
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr) return CPixelRect();
  const CFileDisplayRect& r = entry->GetRect();
  return CPixelRect(r.m_left, r.m_top, r.m_right, r.m_bottom);
}

// The locked form of IsOpenConflict, for callers that do not hold m_lock themselves.
bool CFileViewControl::IsOpenConflictRow(int32_t row) {
  CCoreLockGuard guard(m_lock);
  return IsOpenConflict(row);
}

CPixelRect CFileViewControl::GetCaretRect(int32_t row, int32_t column) {
  CCoreLockGuard guard(m_lock);
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr) return CPixelRect();
  const CFileDisplayRect& r = entry->GetRect();
  const int32_t textX = ClientRect().left + m_gutterWidth + m_leftMargin;
  const int32_t left = textX + ColumnX(*entry, column);
  const int32_t before = textX + ColumnX(*entry, std::max(column - 1, m_leftColumn));
  const int32_t after = textX + ColumnX(*entry, column + 1);
  return CPixelRect(left, r.m_top, left + (after - before), r.m_bottom);
}

// --- navigation -------------------------------------------------------------------------

bool CFileViewControl::IsInChange(int32_t row) const {
  const CFileDisplayEntry* entry = GetEntry(row);
  return entry != nullptr && entry->GetType() != EFileDisplayRowType::kUnchanged;
}

bool CFileViewControl::IsOpenConflict(int32_t row) const {
  const CFileDisplayEntry* entry = GetEntry(row);
  return entry != nullptr && entry->GetConflict() && !entry->GetConflictResolved();
}

// Finds the first row of the next or previous change, or -1. A change is a run of counted rows of
// one type, so an added run directly followed by a changed one makes two. A negative row starts
// the search at the top row, which may itself be the answer; any other row is left behind together
// with its run. With types U U A A C U, where U is unchanged, forward from row 2 gives 4 and
// backward from row 4 gives 2.
template <typename Counts>
int32_t CFileViewControl::FindChange(int32_t row, bool forward, Counts counts) const {
  const int32_t count = GetRowCount();
  const int32_t step = forward ? 1 : -1;
  bool inChange = row >= 0;
  if (row < 0) row = m_topRow;
  if (row >= count) return -1;
  // A key of -1 stands for a row outside every change.
  const auto keyOf = [&](int32_t r) -> int32_t {
    const CFileDisplayEntry* entry = GetEntry(r);
    return entry != nullptr && counts(*entry) ? static_cast<int32_t>(entry->GetType()) : -1;
  };
  int32_t r = row;
  // Starting inside a change, the rest of its run has to be passed first, or the search would find
  // the same change again.
  if (inChange && keyOf(r) >= 0) {
    const int32_t key = keyOf(r);
    r += step;
    while (r >= 0 && r < count && keyOf(r) == key) r += step;
  } else {
    r += inChange ? step : 0;
  }
  while (r >= 0 && r < count && keyOf(r) < 0) r += step;
  if (r < 0 || r >= count) return -1;
  // Going backwards the search meets the last row of a run first; walking up to its start makes
  // both directions answer with the same row.
  if (!forward) {
    const int32_t key = keyOf(r);
    while (r > 0 && keyOf(r - 1) == key) --r;
  }
  return r;
}

int32_t CFileViewControl::FindNextChange(int32_t row) const {
  return FindChange(row, true,
                    [](const CFileDisplayEntry& e) { return e.GetType() != EFileDisplayRowType::kUnchanged; });
}

int32_t CFileViewControl::FindPreviousChange(int32_t row) const {
  return FindChange(row, false,
                    [](const CFileDisplayEntry& e) { return e.GetType() != EFileDisplayRowType::kUnchanged; });
}

// Goes from change to change until one has the type in either pane. The type is tested on the
// first row of a change only. The loop ends because each step moves further down or gives -1.
int32_t CFileViewControl::FindNextChangeOfType(int32_t row, EFileDisplayRowType type) const {
  int32_t found = FindNextChange(row);
  while (found >= 0 && !RowHasType(found, type)) found = FindNextChange(found);
  return found;
}

int32_t CFileViewControl::FindPreviousChangeOfType(int32_t row, EFileDisplayRowType type) const {
  int32_t found = FindPreviousChange(row);
  while (found >= 0 && !RowHasType(found, type)) found = FindPreviousChange(found);
  return found;
}

// Conflicts marked as done are passed over. This is a different mark from the one that
// IsOpenConflict reads, so the two can disagree about a row.
int32_t CFileViewControl::FindNextConflict(int32_t row) const {
  return FindChange(row, true, [](const CFileDisplayEntry& e) { return e.GetConflict() && !e.GetConflictDone(); });
}

int32_t CFileViewControl::FindPreviousConflict(int32_t row) const {
  return FindChange(row, false, [](const CFileDisplayEntry& e) { return e.GetConflict() && !e.GetConflictDone(); });
}

namespace {

// Moves on while the next row passes the test and returns the last row that did. The starting row
// is not tested, so it comes back unchanged if its neighbour fails. The test is called only with
// rows from 0 to count - 1, so the callers below use the entry without a null check.
template <typename Same>
int32_t Walk(int32_t row, int32_t step, int32_t count, Same same) {
  while (row + step >= 0 && row + step < count && same(row + step)) row += step;
  return row;
}

}  // namespace

int32_t CFileViewControl::ChangeRunStart(int32_t row) const {
  const CFileDisplayEntry* start = GetEntry(row);
  if (start == nullptr) return row;
  return Walk(row, -1, GetRowCount(), [&](int32_t r) { return GetEntry(r)->GetType() == start->GetType(); });
}

int32_t CFileViewControl::ChangeRunEnd(int32_t row) const {
  const CFileDisplayEntry* start = GetEntry(row);
  if (start == nullptr) return row;
  return Walk(row, 1, GetRowCount(), [&](int32_t r) { return GetEntry(r)->GetType() == start->GetType(); });
}

// The starting row is taken to be part of a conflict; this is not checked.
int32_t CFileViewControl::ConflictRunStart(int32_t row) const {
  return Walk(row, -1, GetRowCount(), [&](int32_t r) { return GetEntry(r)->GetConflict(); });
}

int32_t CFileViewControl::ConflictRunEnd(int32_t row) const {
  return Walk(row, 1, GetRowCount(), [&](int32_t r) { return GetEntry(r)->GetConflict(); });
}

// Joins neighbouring changes of different types, where ChangeRunStart stops at a change of type.
// With two added rows followed by two changed ones, row 3 gives 0 here and 2 there.
int32_t CFileViewControl::ChangedRegionStart(int32_t row) const {
  return Walk(row, -1, GetRowCount(), [&](int32_t r) { return IsInChange(r); });
}

int32_t CFileViewControl::ChangedRegionEnd(int32_t row) const {
  return Walk(row, 1, GetRowCount(), [&](int32_t r) { return IsInChange(r); });
}

// An unchanged row is its own end, so a caller does not get a long unchanged stretch treated as a
// change.
int32_t CFileViewControl::SameTypeRunEnd(int32_t row) const {
  const CFileDisplayEntry* start = GetEntry(row);
  if (start == nullptr || start->GetType() == EFileDisplayRowType::kUnchanged) return row;
  return ChangeRunEnd(row);
}

// --- horizontal scrolling ---------------------------------------------------------------

bool CFileViewControl::IsColumnRangeVisible(int32_t row, int32_t column, int32_t count) {
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr || column < m_leftColumn) return false;
  return m_gutterWidth + ColumnX(*entry, column + count) <= TextArea().Width();
}

// Returns the left column that would show the range and leaves m_leftColumn to the caller. A range
// that already fits gives the present value. To the left it adds 5 columns of context: column 20
// gives 15, and column 3 gives 0.
int32_t CFileViewControl::ScrollColumnIntoView(int32_t row, int32_t column, int32_t count) {
  if (column < m_leftColumn) return std::max(0, column - 5);
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr) return m_leftColumn;
  const int32_t saved = m_leftColumn;
  int32_t left = m_leftColumn;
  while (left < column + count) {
    // ColumnX measures from m_leftColumn, so each candidate is tried by setting it for a moment.
    // The real value is put back before the method returns.
    m_leftColumn = left;
    if (m_gutterWidth + ColumnX(*entry, column + count) <= TextArea().Width()) break;
    ++left;
  }
  m_leftColumn = saved;
  if (left == saved) return saved;
  // Goes 5 columns further than needed, so that moving on to the right does not scroll at every
  // step. If the range first fits at 12, the answer is 17.
  return left + 5;
}

// --- mouse ------------------------------------------------------------------------------

QPoint CFileViewControl::ToWindow(const QPoint& point) const {
  return parentWidget() != nullptr ? mapTo(parentWidget(), point) : point;
}

// The press itself changes neither caret nor selection: the window decides what it means and calls
// back. The modifiers are stored first, so that they are up to date while its handler runs.
void CFileViewControl::mousePressEvent(QMouseEvent* event) {
  m_selection.m_mouseDown = 0;
  m_lastPressModifiers = event->modifiers();
  if (m_window == nullptr) return;
  const QPoint point = ToWindow(event->position().toPoint());
  if (event->button() == Qt::LeftButton) m_window->OnPaneLeftButtonDown(*this, point);
  if (event->button() == Qt::RightButton) m_window->OnPaneRightButtonDown(*this, point);
}

void CFileViewControl::mouseReleaseEvent(QMouseEvent* event) {
  m_selection.m_mouseDown = 0;
  if (m_window != nullptr && event->button() == Qt::LeftButton) {
    m_window->OnPaneLeftButtonUp(*this, ToWindow(event->position().toPoint()));
  }
}

void CFileViewControl::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  // Mouse tracking is on, so moves arrive without a button as well; only drags with the left
  // button are of use to the window.
  if (m_window != nullptr && (event->buttons() & Qt::LeftButton) != 0) {
    m_window->OnPaneMouseMove(*this, ToWindow(event->position().toPoint()));
  }
}

void CFileViewControl::mouseDoubleClickEvent(QMouseEvent* event) {
  m_selection.m_mouseDown = 0;
  if (m_window != nullptr && event->button() == Qt::LeftButton) {
    m_window->OnPaneLeftButtonDoubleClick(*this, ToWindow(event->position().toPoint()));
  }
}

void CFileViewControl::closeEvent(QCloseEvent* event) {
  m_hiddenBlockTooltips.SetActive(false);
  m_placeholderTooltips.SetActive(false);
  QWidget::closeEvent(event);
}

// --- placeholder tips -------------------------------------------------------------------

bool CFileViewControl::IsActiveDisplay() const {
  return m_window != nullptr && m_window->GetActivePaneControl() == this;
}

bool CFileViewControl::IsLeftDisplay() const { return m_window != nullptr && m_window->GetLeftPaneControl() == this; }

// Takes a global point and finds first the row, then the marker in it. The line reported is the
// row in the pane, not the line number in the file. It stays unset when there is no marker under
// the point.
const PlaceholderRecord* CFileViewControl::FindPlaceholderAt(const QPoint& global, int* line) {
  int32_t row = -1;
  int32_t column = 0;
  const QPoint point = mapFromGlobal(global);
  if (!HitTest(point, &row, &column)) return nullptr;
  CFileDisplayEntry* entry = GetEntry(row);
  if (entry == nullptr) return nullptr;
  const CFileDisplayPlaceholderEntry* placeholder = HitTestPlaceholder(*entry, point);
  if (placeholder == nullptr) return nullptr;
  *line = row;
  return placeholder;
}

CCoreString CFileViewControl::GetPlaceholderText(int line, const PlaceholderRecord* placeholder) {
  if (m_window == nullptr || placeholder == nullptr) return CCoreString();
  // The cast here and in the two methods below is valid only for records of the type that
  // FindPlaceholderAt returns.
  return m_window->GetPlaceholderText(*this, line, *static_cast<const CFileDisplayPlaceholderEntry*>(placeholder));
}

// Unlike GetPlaceholderText, this and GetPlaceholderKind do not test for null, so the caller must
// have found a placeholder first.
int CFileViewControl::GetPlaceholderSide(const PlaceholderRecord* placeholder) const {
  return static_cast<const CFileDisplayPlaceholderEntry*>(placeholder)->m_contribution;
}

int CFileViewControl::GetPlaceholderKind(const PlaceholderRecord* placeholder) const {
  return static_cast<const CFileDisplayPlaceholderEntry*>(placeholder)->m_kind;
}
