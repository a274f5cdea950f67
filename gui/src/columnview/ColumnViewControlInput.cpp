// The column view's selection, mouse and key handling, find and the
// in-process automation calls.

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <string>

#include "gui/ColumnViewControl.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"

namespace {

bool WithCtrlOrShift(Qt::KeyboardModifiers modifiers) {
  return (modifiers & (Qt::ControlModifier | Qt::ShiftModifier)) != 0;
}

}  // namespace

// --- selection --------------------------------------------------------------------------

bool CColumnViewControl::SelectAll() {
  CCoreLockGuard guard(m_lock);
  if (!m_multipleSelection || m_entryCount == 0) {
    return false;
  }
  // This walks m_entries, where a slot may be null, while the other selection methods here walk
  // m_rows.
  for (const auto& row : m_entries) {
    if (row != nullptr) {
      row->m_selected = true;
    }
  }
  m_selectedCount = m_entryCount;
  OnSelectionChanged();
  return true;
}

bool CColumnViewControl::SelectById(int32_t id) {
  CCoreLockGuard guard(m_lock);
  // In a single-selection view the old selection goes before the lookup, so an unknown id leaves
  // nothing selected.
  if (!m_multipleSelection) {
    ClearSelection();
  }
  if (m_rows.empty()) {
    return false;
  }
  CColumnViewControlEntry* row = GetEntryById(id);
  if (row == nullptr) {
    return false;
  }
  // The count moves only when the flag does. Selecting a selected row twice would otherwise count
  // it twice.
  if (!row->m_selected) {
    row->m_selected = true;
    ++m_selectedCount;
  }
  OnSelectionChanged();
  return true;
}

// Flips the flag and the count but doesn't call OnSelectionChanged; the callers do that once their
// whole change is done.
bool CColumnViewControl::ToggleSelection(CColumnViewControlEntry* row) {
  if (row == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  row->m_selected = !row->m_selected;
  m_selectedCount += row->m_selected ? 1 : -1;
  m_selectedCount = std::max(0, m_selectedCount);
  return true;
}

bool CColumnViewControl::ToggleSelectionAt(int32_t index) {
  CCoreLockGuard guard(m_lock);
  // Clearing first turns the toggle into a plain select in a single-selection view: if row 3 is
  // selected, it is cleared and then selected again. ToggleSelection takes m_lock a second time,
  // so the lock has to be re-entrant.
  if (!m_multipleSelection) {
    ClearSelection();
  }
  if (!ToggleSelection(GetEntry(index))) {
    return false;
  }
  OnSelectionChanged();
  return true;
}

bool CColumnViewControl::SelectAt(int32_t index) {
  CCoreLockGuard guard(m_lock);
  if (!m_multipleSelection) {
    ClearSelection();
  }
  CColumnViewControlEntry* row = GetEntry(index);
  if (row == nullptr) {
    return false;
  }
  if (!row->m_selected) {
    row->m_selected = true;
    ++m_selectedCount;
  }
  OnSelectionChanged();
  return true;
}

// The first in row order, not the first that was selected. It takes no lock itself.
CColumnViewControlEntry* CColumnViewControl::GetFirstSelected() const {
  for (CColumnViewControlEntry* row : m_rows) {
    if (row->m_selected) {
      return row;
    }
  }
  return nullptr;
}

// Found rows are appended in row order; what the list already holds stays in it.
bool CColumnViewControl::CollectSelected(std::vector<CColumnViewControlEntry*>& list) const {
  bool any = false;
  for (CColumnViewControlEntry* row : m_rows) {
    if (row->m_selected) {
      list.push_back(row);
      any = true;
    }
  }
  return any;
}

// The row's stored number is used only if that position really holds this row; otherwise the rows
// are searched one by one. -1 means null or not among the rows.
int32_t CColumnViewControl::IndexOf(const CColumnViewControlEntry* row) const {
  if (row == nullptr) {
    return -1;
  }
  // A removal without a rebuild leaves the later rows' numbers behind.
  if (GetEntry(row->m_rowIndex) == row) {
    return row->m_rowIndex;
  }
  const auto found = std::find(m_rows.begin(), m_rows.end(), row);
  return found == m_rows.end() ? -1 : static_cast<int32_t>(found - m_rows.begin());
}

// Selects the span between this row and an already selected one. The nearest selected row above is
// preferred, and rows below are tried only if there is none. With rows 2 and 9 selected, extending
// to 6 selects 2 to 6, although 9 is closer. Like ToggleSelection, it leaves OnSelectionChanged to
// the caller.
bool CColumnViewControl::ExtendSelectionTo(CColumnViewControlEntry* row) {
  CCoreLockGuard guard(m_lock);
  const int32_t index = IndexOf(row);
  if (index < 0) {
    return false;
  }
  if (!row->m_selected) {
    row->m_selected = true;
    ++m_selectedCount;
  }
  int32_t from = -1;
  for (int32_t i = index - 1; i >= 0 && from < 0; --i) {
    from = m_rows[static_cast<size_t>(i)]->m_selected ? i : -1;
  }
  for (int32_t i = index + 1; from < 0 && i < GetRowCount(); ++i) {
    from = m_rows[static_cast<size_t>(i)]->m_selected ? i : -1;
  }
  // No other row was selected, so there is no span; the target row itself stays selected despite
  // the false.
  if (from < 0) {
    return false;
  }
  for (int32_t i = std::min(from, index); i <= std::max(from, index); ++i) {
    CColumnViewControlEntry* between = m_rows[static_cast<size_t>(i)];
    if (!between->m_selected) {
      between->m_selected = true;
      ++m_selectedCount;
    }
  }
  return true;
}

bool CColumnViewControl::EnsureVisible(int32_t index) {
  CCoreLockGuard guard(m_lock);
  const int32_t count = GetRowCount();
  // Beyond the rows there is nothing to show: the view stays.
  if (index < 0 || index >= count) {
    return false;
  }
  // Brings the first and last visible row up to date before they are compared with the index.
  PlaceRowsInView();
  const int32_t before = m_firstVisible;
  if (index < m_firstVisible || index > m_lastVisible) {
    m_lastVisible = index;
    ComputeFirstFromLast();
    // The row is placed near the middle of the view, with the last page kept full. With 100 rows
    // and 10 fitting, row 50 gives a first row of 45; row 98 would give 93, which runs past the
    // end, so it becomes 90.
    const int32_t n = CountRowsFromFirst();
    int32_t first = std::max(0, index - n / 2);
    if (first + n > count) {
      first = std::max(0, count - n);
    }
    m_firstVisible = first;
    ComputeLastFromFirst();
  }
  UpdateScrollBarsAndLayout();
  // True means the first visible row changed. A row that was in view already gives false, as does
  // an index outside the rows.
  return m_firstVisible != before;
}

int32_t CColumnViewControl::RowIndexAtPoint(const QPoint& point) {
  // The rectangles are laid out afresh, because they go stale when the view scrolls. Only rows in
  // the visible range have current ones, so the search stays within it. With no rows the upper
  // limit is -1 and the loop doesn't run.
  PlaceRowsInView();
  const int32_t last = std::min(m_lastVisible, GetRowCount() - 1);
  for (int32_t r = std::max(0, m_firstVisible); r <= last; ++r) {
    const CPixelRect& rect = m_rows[static_cast<size_t>(r)]->m_rect;
    // The drawn rectangle ends on its last pixel row.
    if (point.x() >= rect.left && point.x() < rect.right && point.y() >= rect.top && point.y() <= rect.bottom) {
      return r;
    }
  }
  return -1;
}

CColumnViewControlEntry* CColumnViewControl::GetRowAtPoint(const QPoint& point) {
  CCoreLockGuard guard(m_lock);
  return GetEntry(RowIndexAtPoint(point));
}

// Works out the rectangles of the rows in view, from m_firstVisible down, and sets m_lastVisible
// to match. Hit testing, keys and scrolling rely on both, so they call it first. Rows outside the
// view keep their old rectangles.
void CColumnViewControl::PlaceRowsInView() {
  if (m_rows.empty()) {
    return;
  }
  CPixelRect content;
  GetContentRect(content, true);
  CPixelRect clip;
  GetContentRect(clip, false);
  const int32_t origin = ClientArea().left;
  int32_t right = 0;
  for (const auto& column : m_columns) {
    right = std::max(right, column->m_rect.right);
  }
  // Column rectangles don't include the scroll offset, so it is applied here. With an origin of 2,
  // a scroll position of 30 and the last column ending at 400, rows run from -28 to 372.
  right += origin - m_hPos;
  m_firstVisible = std::clamp(m_firstVisible, 0, GetRowCount() - 1);
  // Starting from the first row keeps the range valid even if no row can be placed.
  m_lastVisible = m_firstVisible;
  int32_t y = content.top + kRowTop;
  for (int32_t r = m_firstVisible; r < GetRowCount() && y < content.bottom; ++r) {
    CColumnViewControlEntry& row = *m_rows[static_cast<size_t>(r)];
    // The first drawn row never gets a group band; a line band it does.
    if (r > m_firstVisible && StartsGroup(r)) {
      y += m_lineHeight;
    }
    if (!m_separatorLines.empty() && FindSeparatorLine(row.m_id) != nullptr) {
      y += m_lineHeight;
    }
    // The bands may have pushed the row below the visible area. A row that merely starts inside it
    // is still placed and counts as visible, even if its lower part is cut off.
    if (y >= clip.bottom) {
      break;
    }
    const int32_t height = GetRowHeight(row);
    // The bottom is inclusive: a row of height 16 at y 20 covers 20 to 35, and the next one starts
    // at 36.
    row.m_rect = CPixelRect(origin - m_hPos, y, right, y + height - 1);
    m_lastVisible = r;
    y += height;
  }
}

// Selects the row and runs the context menu handler as if it had been right-clicked. The row
// should be scrolled into view beforehand, as its callers do, since only visible rows get a
// current rectangle. Other selected rows stay selected.
bool CColumnViewControl::ContextClickRow(CColumnViewControlEntry* row) {
  CCoreLockGuard guard(m_lock);
  const int32_t index = IndexOf(row);
  if (index < 0) {
    return false;
  }
  m_focusRow = index;
  if (!row->m_selected) {
    row->m_selected = true;
    ++m_selectedCount;
  }
  Redraw();
  // The point below is taken from m_rect, so the layout must be current. The cursor is moved
  // before OnContextMenu runs, so it already rests on the row then.
  PlaceRowsInView();
  const QPoint point(row->m_rect.left + 50, (row->m_rect.top + row->m_rect.bottom) / 2);
  GuiEnvironment().Cursor().SetPos(mapToGlobal(point));
  OnSelectionChanged();
  OnContextMenu();
  return true;
}

// --- find ---------------------------------------------------------------------------------

bool CColumnViewControl::CellMatches(int32_t row, int32_t column, const CCoreString& text, bool matchCase) const {
  const CCoreString cell = m_rows[static_cast<size_t>(row)]->GetColumnText(column);
  // Any position from 0 up is a match, so the text may stand anywhere in the cell.
  return (matchCase ? cell.Find(text) : cell.FindNoCase(text)) >= 0;
}

bool CColumnViewControl::FoundCell(int32_t row, int32_t column) {
  EnsureVisible(row);
  // SelectAt keeps other rows selected in a multiple-selection view, hence the explicit clear: a
  // hit leaves just the found row selected.
  ClearSelection();
  SelectAt(row);
  m_focusRow = row;
  m_foundHighlight = true;
  m_foundRow = row;
  m_foundColumn = column;
  Redraw();
  return true;
}

// The old highlight is removed even if the text is empty and no search follows.
bool CColumnViewControl::StartFind(const CCoreString& text) {
  m_foundHighlight = false;
  m_foundRow = 0;
  m_foundColumn = 0;
  return !text.IsEmpty();
}

bool CColumnViewControl::FindNext(const CCoreString& text, int32_t& row, int32_t& column, bool matchCase) {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  if (!StartFind(text)) {
    return false;
  }
  const int32_t count = GetRowCount();
  // A row past the end (a search that found nothing) finds nothing more.
  int32_t r = std::max(0, row);
  int32_t c = std::max(0, column);
  for (; r < count; ++r, c = 0) {
    for (; c < GetColumnCount(); ++c) {
      if (CellMatches(r, c, text, matchCase)) {
        row = r;
        column = c;
        return FoundCell(r, c);
      }
    }
  }
  // Only the row is changed on failure. With 10 rows it becomes 10, and a repeated call with it
  // ends without looking at a cell.
  row = count;
  Redraw();
  return false;
}

bool CColumnViewControl::FindPrevious(const CCoreString& text, int32_t& row, int32_t& column, bool matchCase) {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  if (!StartFind(text)) {
    return false;
  }
  const int32_t columns = GetColumnCount();
  // Positions past the end are pulled back to the last cell. A column of -1 skips the current row:
  // from row 4, column -1, the search goes on at the last column of row 3.
  int32_t r = std::min(row, GetRowCount() - 1);
  int32_t c = std::min(column, columns - 1);
  for (; r >= 0; --r, c = columns - 1) {
    for (; c >= 0; --c) {
      if (CellMatches(r, c, text, matchCase)) {
        row = r;
        column = c;
        return FoundCell(r, c);
      }
    }
  }
  // A failed backward search leaves the position at the first cell, unlike FindNext, which leaves
  // the row past the end.
  row = 0;
  column = 0;
  Redraw();
  return false;
}

// --- mouse ----------------------------------------------------------------------------------

void CColumnViewControl::OnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint& point) {
  AssertGuiThread();
  if (!IsEnabledForInput()) {
    return;
  }
  setFocus(Qt::MouseFocusReason);
  // From now on the focus row follows the mouse, until a navigation key switches that off.
  m_hoverFocus = true;
  CCoreLockGuard guard(m_lock);
  const int32_t index = RowIndexAtPoint(point);
  CColumnViewControlEntry* row = GetEntry(index);
  if (row == nullptr) {
    return;
  }
  m_focusRow = index;
  // With one selection allowed, clear and toggle always end with the clicked row selected.
  // Otherwise Ctrl is tested before Shift, so with both held the row is toggled and no span is
  // selected.
  if (!m_multipleSelection) {
    ClearSelection();
    ToggleSelection(row);
  } else if ((modifiers & Qt::ControlModifier) != 0) {
    ToggleSelection(row);
  } else if ((modifiers & Qt::ShiftModifier) != 0) {
    ExtendSelectionTo(row);
  } else {
    // With check-box images a plain click ticks one more row.
    if (!m_checkBoxImages) {
      ClearSelection();
    }
    ToggleSelection(row);
  }
  Redraw();
  OnSelectionChanged();
  OnClick();
}

void CColumnViewControl::OnRButtonDown(const QPoint& point) {
  AssertGuiThread();
  if (!IsEnabledForInput()) {
    return;
  }
  setFocus(Qt::MouseFocusReason);
  m_hoverFocus = true;
  {
    // The inner block ends this guard's hold on the lock before OnContextMenu is called.
    CCoreLockGuard guard(m_lock);
    const int32_t index = RowIndexAtPoint(point);
    if (CColumnViewControlEntry* row = GetEntry(index)) {
      // A right click on a selected row keeps a multiple selection, so the menu can apply to the
      // whole of it. On an unselected row the selection shrinks to that row.
      if (!m_multipleSelection || !row->m_selected) {
        ClearSelection();
      }
      m_focusRow = index;
      if (!row->m_selected) {
        row->m_selected = true;
        ++m_selectedCount;
      }
      Redraw();
      OnSelectionChanged();
    }
  }
  // Also for the empty area, which may have a menu of its own.
  OnContextMenu();
}

void CColumnViewControl::OnLButtonDblClk(const QPoint& point) {
  AssertGuiThread();
  if (!IsEnabledForInput()) {
    return;
  }
  setFocus(Qt::MouseFocusReason);
  m_hoverFocus = true;
  CCoreLockGuard guard(m_lock);
  const int32_t index = RowIndexAtPoint(point);
  CColumnViewControlEntry* row = GetEntry(index);
  if (row == nullptr) {
    return;
  }
  m_focusRow = index;
  // The press that came before the double click may have toggled the row. Clearing and selecting
  // anew makes sure that exactly this row is selected when OnActivate runs.
  ClearSelection();
  SelectById(row->m_id);
  Redraw();
  OnActivate();
}

void CColumnViewControl::OnMouseMove(const QPoint& point) {
  // Without m_hoverFocus the mouse doesn't move the focus row, so a slight movement after a key
  // press can't take it away from the keyboard position.
  if (!IsEnabledForInput() || !m_hoverFocus) {
    return;
  }
  // Qt reports the leave without a request; the flag keeps its meaning.
  m_trackingMouseLeave = true;
  CCoreLockGuard guard(m_lock);
  const int32_t index = RowIndexAtPoint(point);
  // Over an empty area the focus row stays where it was.
  if (index < 0) {
    return;
  }
  m_focusRow = index;
  OnHoverChanged();
  Redraw();
}

int CColumnViewControl::OnMouseLeave() {
  // 0 means the leave was ignored because the control takes no input; 1 means it was handled.
  if (!IsEnabledForInput()) {
    return 0;
  }
  OnMouseLeft();
  m_trackingMouseLeave = false;
  return 1;
}

void CColumnViewControl::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(event->modifiers(), point);
  } else if (event->button() == Qt::RightButton) {
    // OnRButtonDown opens the context menu on the press, which is why contextMenuEvent swallows
    // the mouse-triggered event.
    OnRButtonDown(point);
  } else {
    CNativeDisplayControl::mousePressEvent(event);
    return;
  }
  event->accept();
}

void CColumnViewControl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    CNativeDisplayControl::mouseDoubleClickEvent(event);
    return;
  }
  OnLButtonDblClk(event->position().toPoint());
  event->accept();
}

void CColumnViewControl::mouseMoveEvent(QMouseEvent* event) {
  CNativeDisplayControl::mouseMoveEvent(event);
  OnMouseMove(event->position().toPoint());
}

void CColumnViewControl::leaveEvent(QEvent* event) {
  CNativeDisplayControl::leaveEvent(event);
  OnMouseLeave();
}

void CColumnViewControl::contextMenuEvent(QContextMenuEvent* event) {
  // The right button already called OnContextMenu; the parent must not
  // open a second menu for the same click.
  if (event->reason() == QContextMenuEvent::Mouse) {
    event->accept();
    return;
  }
  CNativeDisplayControl::contextMenuEvent(event);
}

// --- keys -------------------------------------------------------------------------------------

void CColumnViewControl::SelectFocusRowIfSingle() {
  // In a multiple-selection view the keys move only the focus row; the selection is then changed
  // with Left or Right.
  if (!m_multipleSelection) {
    ClearSelection();
    SelectAt(m_focusRow);
  }
}

// Handles navigation and command keys; false lets keyPressEvent try the key as text or pass it on.
// The cases move m_focusRow and one end of the visible range, and the shared code at the end
// updates selection, scroll bars and display.
bool CColumnViewControl::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  AssertGuiThread();
  if (!IsEnabledForInput()) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  const int32_t n = GetRowCount();
  const int32_t v = GetVisibleRowCount();
  if (n > 0) {
    // Rows may have gone since the last key: a focus row of 8 with 5 rows left becomes 4.
    m_focusRow = std::clamp(m_focusRow, 0, n - 1);
  }
  PlaceRowsInView();
  const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
  const bool keypad = (modifiers & Qt::KeypadModifier) != 0;
  // Ctrl+G, or Ctrl with 7 or Home on the keypad, jumps to the first selected row. Ctrl+Home on
  // the main keys isn't included and acts as plain Home.
  const bool goToSelection = ctrl && (key == Qt::Key_G || (keypad && (key == Qt::Key_7 || key == Qt::Key_Home)));
  bool handled = false;
  if (goToSelection) {
    if (CColumnViewControlEntry* first = GetFirstSelected()) {
      m_focusRow = IndexOf(first);
      EnsureVisible(m_focusRow);
      SelectAt(m_focusRow);
      OnKeyboardNavigate();
      handled = true;
    }
  } else {
    switch (key) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (CColumnViewControlEntry* first = GetFirstSelected()) {
          m_focusRow = IndexOf(first);
          // The selection shrinks to its first row before Activate. That row had to be looked up
          // earlier, as nothing is selected after the clear.
          ClearSelection();
          ToggleSelection(first);
          Redraw();
          OnSelectionChanged();
          Activate();
        }
        // The parent sees Enter too (a dialog's default button).
        SyncScrollPositions();
        Redraw();
        return false;
      case Qt::Key_Delete:
        OnDeleteKey();
        handled = true;
        break;
      case Qt::Key_Up:
        m_hoverFocus = false;
        if (n > 1 && m_focusRow > 0) {
          --m_focusRow;
          // The view scrolls only when the focus leaves it: with first and focus row both 5, both
          // become 4.
          if (m_focusRow < m_firstVisible) {
            --m_firstVisible;
          }
          handled = true;
        }
        break;
      case Qt::Key_Down:
        m_hoverFocus = false;
        if (n > 1 && m_focusRow < n - 1) {
          ++m_focusRow;
          if (m_focusRow > m_lastVisible) {
            // Row heights and bands can differ, so the new first row is worked out backwards from
            // the last one.
            ++m_lastVisible;
            ComputeFirstFromLast();
          }
          handled = true;
        }
        break;
      case Qt::Key_PageUp:
        m_hoverFocus = false;
        if (n > 1 && m_firstVisible > 0) {
          // The old first row becomes the last one, so one row stays in view as a link between the
          // pages.
          m_lastVisible = m_firstVisible;
          ComputeFirstFromLast();
          m_focusRow = m_firstVisible;
          handled = true;
        }
        break;
      case Qt::Key_PageDown:
        m_hoverFocus = false;
        if (n > 1 && m_firstVisible < n - v + 1) {
          // The new page starts one row above the old last row, which may have been cut off: after
          // a last row of 29 the page begins at 28.
          m_firstVisible = std::max(0, m_lastVisible - 1);
          ComputeLastFromFirst();
          m_focusRow = m_lastVisible;
          handled = true;
        }
        break;
      case Qt::Key_Home:
        m_hoverFocus = false;
        if (n > 1) {
          m_firstVisible = 0;
          m_focusRow = 0;
          ComputeLastFromFirst();
          handled = true;
        }
        break;
      case Qt::Key_End:
        m_hoverFocus = false;
        if (n > 1) {
          m_lastVisible = n - 1;
          ComputeFirstFromLast();
          m_firstVisible = std::max(0, m_firstVisible);
          m_focusRow = n - 1;
          handled = true;
        }
        break;
      case Qt::Key_Left:
      case Qt::Key_Right:
        m_hoverFocus = false;
        // Left and Right toggle the focus row, but only where several rows may be selected;
        // otherwise the key goes on to the base class. ToggleSelectionAt reports the change
        // itself, so this case returns without the shared steps.
        if (n > 1 && m_multipleSelection) {
          ToggleSelectionAt(m_focusRow);
          OnKeyboardNavigate();
          SyncScrollPositions();
          Redraw();
          return true;
        }
        break;
      default:
        break;
    }
    // Delete is left out, since it doesn't move the focus row and so must not reselect it.
    if (handled && key != Qt::Key_Delete) {
      SelectFocusRowIfSingle();
      OnKeyboardNavigate();
    }
  }
  if (handled) {
    SyncScrollPositions();
    Redraw();
  }
  return handled;
}

// Jumps to the first row whose first column starts with the typed character, ignoring case. The
// scan begins at row 0, so the same letter finds the same row while the rows don't change.
bool CColumnViewControl::OnChar(const QString& text) {
  AssertGuiThread();
  if (!IsEnabledForInput() || m_rows.empty() || text.isEmpty() || !text.at(0).isPrint()) {
    return false;
  }
  CCoreLockGuard guard(m_lock);
  const QChar wanted = text.at(0).toCaseFolded();
  for (int32_t i = 0; i < GetRowCount(); ++i) {
    const QString first = ToQString(m_rows[static_cast<size_t>(i)]->GetColumnText(0));
    if (first.isEmpty() || first.at(0).toCaseFolded() != wanted) {
      continue;
    }
    ClearSelection();
    m_focusRow = i;
    EnsureVisible(i);
    SelectAt(i);
    OnKeyboardNavigate();
    SyncScrollPositions();
    Redraw();
    return true;
  }
  return false;
}

void CColumnViewControl::keyPressEvent(QKeyEvent* event) {
  // With Alt, Ctrl or Meta a letter is a command or a mnemonic, not text.
  const bool typed = (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) == 0;
  // Navigation keys come first; only a key that OnKeyDown turned down is tried as text. Shift
  // doesn't count as a command modifier, so capitals work too.
  if (OnKeyDown(event->key(), event->modifiers()) || (typed && OnChar(event->text()))) {
    event->accept();
    return;
  }
  CNativeDisplayControl::keyPressEvent(event);
}

// --- automation -------------------------------------------------------------------------------

int CColumnViewControl::OnSetTargetText(const char* bytes, size_t size) {
  AssertGuiThread();
  // An empty request is refused and an earlier target text stays in force.
  if (bytes == nullptr || size == 0) {
    return 0;
  }
  // Exactly the bytes given: no terminator is looked for beyond them.
  const char* end = std::find(bytes, bytes + size, '\0');
  // The text ends at the first zero byte within size: the five bytes a, b, 0, c, d give "ab".
  m_targetText = CCoreString(std::string(bytes, end).c_str());
  m_hasTargetText = true;
  return 1;
}

// The row is looked up by text on each use. Keeping a pointer instead would leave it dangling once
// the row is gone.
CColumnViewControlEntry* CColumnViewControl::TargetRow() const {
  return m_hasTargetText ? FindRowByFirstText(m_targetText) : nullptr;
}

// Acts as a click on a row number. Without clearFirst the row joins the selection, though in a
// single-selection view SelectAt still clears it. The result is 1 if the row exists.
int CColumnViewControl::ClickIndex(int32_t index, bool clearFirst) {
  AssertGuiThread();
  setFocus();
  CCoreLockGuard guard(m_lock);
  if (clearFirst) {
    ClearSelection();
  }
  EnsureVisible(index);
  const bool selected = SelectAt(index);
  OnClick();
  SyncScrollPositions();
  Redraw();
  return selected ? 1 : 0;
}

int CColumnViewControl::ClickTargetRow(bool clearFirst) {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  CColumnViewControlEntry* row = TargetRow();
  // Nothing has been touched yet, so a missing target leaves focus and selection as they were.
  if (row == nullptr) {
    return 0;
  }
  setFocus();
  if (clearFirst) {
    ClearSelection();
  }
  EnsureVisible(IndexOf(row));
  const bool selected = SelectById(row->m_id);
  OnClick();
  SyncScrollPositions();
  Redraw();
  return selected ? 1 : 0;
}

int CColumnViewControl::OnSelectIndexAddMessage(int32_t index, Qt::KeyboardModifiers modifiers) {
  // Ctrl or Shift held means add to the selection; without them the old selection is replaced.
  return ClickIndex(index, !WithCtrlOrShift(modifiers));
}

int CColumnViewControl::OnAddIndexMessage(int32_t index) { return ClickIndex(index, false); }

int CColumnViewControl::OnSelectTextAddMessage() { return ClickTargetRow(false); }

int CColumnViewControl::OnSelectTextMessage(Qt::KeyboardModifiers modifiers) {
  return ClickTargetRow(!WithCtrlOrShift(modifiers));
}

int CColumnViewControl::OnActivateIndexMessage(int32_t index) {
  AssertGuiThread();
  setFocus();
  CCoreLockGuard guard(m_lock);
  ClearSelection();
  EnsureVisible(index);
  const bool selected = SelectAt(index);
  OnActivate();
  SyncScrollPositions();
  Redraw();
  return selected ? 1 : 0;
}

int CColumnViewControl::OnActivateTextMessage() {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  CColumnViewControlEntry* row = TargetRow();
  if (row == nullptr) {
    return 0;
  }
  setFocus();
  ClearSelection();
  m_focusRow = IndexOf(row);
  // Selecting comes before OnActivate, so the handler finds the target as the only selected row.
  const bool selected = SelectById(row->m_id);
  EnsureVisible(m_focusRow);
  OnActivate();
  SyncScrollPositions();
  Redraw();
  return selected ? 1 : 0;
}

int CColumnViewControl::OnContextIndexMessage(int32_t index) {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  CColumnViewControlEntry* row = GetEntry(index);
  // Any index may come here; one beyond the rows changes nothing.
  if (row == nullptr) {
    return 0;
  }
  setFocus();
  // Scrolling comes first because ContextClickRow puts the cursor on the row's rectangle, which is
  // current only for a visible row.
  EnsureVisible(index);
  if (!row->m_selected) {
    ClearSelection();
  }
  const bool clicked = ContextClickRow(row);
  SyncScrollPositions();
  Redraw();
  return clicked ? 1 : 0;
}

int CColumnViewControl::OnContextTextMessage() {
  AssertGuiThread();
  CCoreLockGuard guard(m_lock);
  CColumnViewControlEntry* row = TargetRow();
  if (row == nullptr) {
    return 0;
  }
  setFocus();
  // As with a right click, a row that is already selected keeps the others selected with it.
  if (!row->m_selected) {
    ClearSelection();
  }
  EnsureVisible(IndexOf(row));
  const bool clicked = ContextClickRow(row);
  SyncScrollPositions();
  Redraw();
  return clicked ? 1 : 0;
}
