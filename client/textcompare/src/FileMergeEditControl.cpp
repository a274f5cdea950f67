/*
 * Makes a text pane editable for the merge result. Keys, mouse, menu commands and dialogs end in
 * calls on m_model, which holds the text and reaches back through the view-state methods for
 * caret, selection and scrolling. The caret in m_caret is kept apart from the base class's
 * selection, so code that moves one has to mind the other. Keyboard editing passes through Ready,
 * which needs a host and a loaded text with at least one row. After a change RefreshWindow
 * invalidates the colours and repaints, and AfterPaint adds caret and markers.
 */
#include "client/textcompare/FileMergeEditControl.h"

#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/textcompare/FileGotoLineDialog.h"
#include "client/textcompare/FileMergeFindAndReplaceDialog.h"
#include "client/textcompare/MergeEditStrings.h"
#include "client/textcompare/model/MergeContributionFlags.h"
#include "foundation/CoreLock.h"
#include "foundation/CoreStringUtf8.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

using Flags = CMergeContributionFlags;
using Text = CFileMergeEditModel::Text;

// Code points from 0x80 up count as word characters. The bound also guards the cast to char:
// U+012E would otherwise turn into 0x2E, the code of a full stop.
bool IsWordCharacter(uint32_t c) {
  if (c == ' ' || c == '\t') return false;
  if (c < 0x80 && std::string_view(CFileViewControl::kWordSeparators).find(static_cast<char>(c)) != std::string_view::npos) {
    return false;
  }
  return true;
}

}  // namespace

CFileMergeEditControl::CFileMergeEditControl(CFileViewWindow* window, CFileMergeEditHost* host, QWidget* parent)
    : CFileViewControl(window, parent), m_caret(this), m_markers(this) {
  SetDisplayManager(&m_model.DisplayManager());
  SetPane(kMergePane);
  SetMergeHost(host);
  // The model calls back into this object for caret and selection, so the pointer must be
  // withdrawn before the object goes, which the destructor does.
  m_model.SetViewState(this);
  SetEditorStyle(true);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  m_commands = new CCommandTable(this);
  m_commands->AttachTo(this);
  AddMarkerCommands();
}

CFileMergeEditControl::~CFileMergeEditControl() {
  m_caret.SetEnabled(false);
  m_model.SetViewState(nullptr);
}

void CFileMergeEditControl::SetMergeHost(CFileMergeEditHost* host) {
  m_pMergeView = host;
  m_model.SetHost(host);
}

CMainFrame* CFileMergeEditControl::MainFrame() const {
  return m_pMergeView != nullptr ? m_pMergeView->GetMergeMainFrame() : nullptr;
}

// The row count matters as much as the text: caret moves clamp to the row count minus one, which
// needs at least one row.
bool CFileMergeEditControl::Ready() const {
  return m_pMergeView != nullptr && m_model.GetMergedText() != nullptr && m_model.GetRowCount() > 0;
}

void CFileMergeEditControl::AddMarkerCommands() {
  const struct {
    int id;
    int side;
    bool add;
  } commands[] = {{kCommandAddSource, 0, true},          {kCommandAddTarget, 1, true},
                  {kCommandReplaceWithSource, 0, false}, {kCommandRestoreSource, 0, false},
                  {kCommandReplaceWithTarget, 1, false}, {kCommandRestoreTarget, 1, false}};
  // The id is captured by value because the table is gone by the time a command runs.
  for (const auto& command : commands) {
    (void)m_commands->Add(command.id, [this, id = command.id] { (void)RunMarkerCommand(id); }, {}, command.id);
  }
}

bool CFileMergeEditControl::CreateMergeControl(const CCoreString& fileName) {
  if (!CFileViewControl::CreateControl()) return false;
  return RecreateControl(fileName);
}

// Serves first creation and a later reload. A failed load returns before the margins and the caret
// are touched; on success the caret starts at the first row and column.
bool CFileMergeEditControl::RecreateControl(const CCoreString& fileName) {
  CCoreLockGuard guard(LineLock());
  if (!m_model.Load(fileName)) return false;
  (void)m_markers.Prepare();
  // Both sides get room for one marker column plus its margin, so that markers and text stay
  // apart.
  const int32_t margin = CFileEditContributionDisplayControl::kMargin + CFileEditContributionDisplayControl::kColumnWidth;
  SetMargins(margin, margin);
  m_caret.Reset();
  m_caret.SetCaretPosition(0, 0);
  m_caret.SetEnabled(true);
  update();
  return true;
}

CFileDisplayEntry* CFileMergeEditControl::GetEntry(int32_t row) const { return m_model.GetRow(row); }

int32_t CFileMergeEditControl::GetRowCount() const { return m_model.GetRowCount(); }

CFileColorManager* CFileMergeEditControl::GetColorManager() const {
  // The accessor is const but hands out a manager the caller may change, hence the cast.
  return &const_cast<CFileMergeEditModel&>(m_model).DisplayManager().GetFirstColors();
}

void CFileMergeEditControl::ResetState() {
  // The base reset runs first, so the display manager, pane and style set below hold whatever it
  // cleared. The menu's record is dropped because it came from the model state being reset.
  CFileViewControl::ResetState();
  SetDisplayManager(&m_model.DisplayManager());
  SetPane(kMergePane);
  SetEditorStyle(true);
  m_model.ResetState();
  m_caret.Reset();
  m_markers.ClearAll();
  m_pMenuContribution = nullptr;
}

void CFileMergeEditControl::SetFocused(bool focused) {
  if (focused) {
    BeginEditing(false);
  } else {
    EndEditing();
  }
  CFileViewControl::SetFocused(focused);
}

void CFileMergeEditControl::BeginEditing(bool flag) {
  // A true flag makes this a no-op, as does a missing host.
  if (flag || m_pMergeView == nullptr) return;
  m_caret.SetEnabled(true);
  setCursor(Qt::IBeamCursor);
  update();
}

void CFileMergeEditControl::EndEditing() {
  m_caret.SetEnabled(false);
  setCursor(Qt::ArrowCursor);
}

void CFileMergeEditControl::SetCaretAt(int32_t row, int32_t column) {
  CFileViewControl::SetCaretAt(row, column);
  // The base call sets the point a selection grows from, m_caret the insertion point; both must
  // move together here.
  m_caret.MoveCaret(row, column);
}

void CFileMergeEditControl::SetCaretAtPoint(const QPoint& point) {
  CFileViewControl::SetCaretAtPoint(point);
  (void)m_caret.SetCaretPositionFromPoint(point);
  update();
}

// The caret stands between characters while the selection's end is inclusive. With the anchor at
// row 2, column 3, a caret at column 8 selects up to column 7, and a caret at row 3, column 0
// selects up to the last column of row 2. At or before the anchor the position is used unchanged.
void CFileMergeEditControl::ExtendSelectionTo(int32_t row, int32_t column) {
  const CFileViewPosition& anchor = Selection().m_anchor;
  int32_t endRow = row;
  int32_t endColumn = column;
  const bool after = row > anchor.m_row || (row == anchor.m_row && column > anchor.m_column);
  if (after) {
    // The selection ends on the character before the caret.
    if (column > 0) {
      endColumn = column - 1;
    } else if (row > 0) {
      endRow = row - 1;
      endColumn = std::max(0, m_model.EndColumn(row - 1) - 1);
    }
  }
  CFileViewControl::ExtendSelectionTo(endRow, endColumn);
  m_caret.MoveCaret(row, column);
}

CCoreString CFileMergeEditControl::GetSelectedTextOfRow(CFileDisplayEntry& entry, bool* lineBreak) {
  return CoreStringFromUtf8(CFileMergeEditModel::ToUtf8(m_model.GetSelectedTextOfRow(entry.GetRow(), lineBreak)));
}

// --- view state -------------------------------------------------------------------------

void CFileMergeEditControl::GetCaret(int32_t* row, int32_t* column) const {
  (void)m_caret.GetCaretPosition(row, column, false);
}

void CFileMergeEditControl::SetCaret(int32_t row, int32_t column) { m_caret.MoveCaret(row, column); }

bool CFileMergeEditControl::GetSelection(int32_t* startRow, int32_t* startColumn, int32_t* endRow,
                                         int32_t* endColumn) const {
  // The outputs stay untouched when there is no active selection.
  if (Selection().m_active == 0) return false;
  return CFileViewControl::GetSelection(startRow, startColumn, endRow, endColumn);
}

void CFileMergeEditControl::SetSelection(int32_t startRow, int32_t startColumn, int32_t endRow, int32_t endColumn) {
  int32_t row = 0;
  int32_t column = 0;
  // The base calls below may move the caret, so it is read first and put back last.
  GetCaret(&row, &column);
  (void)CFileViewControl::SetCaret(startRow, startColumn, endRow, endColumn);
  // The selection is exact: the keyboard's rule of ending before the caret
  // is not applied.
  CFileViewControl::ExtendSelectionTo(endRow, endColumn);
  m_caret.MoveCaret(row, column);
}

void CFileMergeEditControl::SetTopRow(int32_t row) { (void)SetTopLine(std::max(0, row)); }

void CFileMergeEditControl::ScrollCaretIntoView() {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  const int32_t visible = std::max(1, GetVisibleRowCount());
  // Scrolls vertically just when the row is out of view, and then centres it: with 20 visible
  // rows, row 100 gives a top row of 90.
  if (row < CFileViewControl::GetTopRow() || row > CFileViewControl::GetTopRow() + visible - 1) {
    (void)SetTopLine(std::max(0, row - visible / 2));
  }
  SetLeftColumn(ScrollColumnIntoView(row, column, 1));
  UpdateScrollBars();
}

bool CFileMergeEditControl::CopyToClipboard(const CCoreString& text) { return CopyTextToClipboard(this, text); }

void CFileMergeEditControl::UpdateScrollBars() {
  if (m_pMergeView != nullptr) m_pMergeView->UpdateScrollBars();
}

int32_t CFileMergeEditControl::GetCaretLine() const {
  int32_t row = 0;
  int32_t column = 0;
  // Without a caret position the first row is reported. The result is zero-based, so GoToLine adds
  // 1.
  return m_caret.GetCaretPosition(&row, &column, true) ? row : 0;
}

int32_t CFileMergeEditControl::GetCaretColumn() const {
  int32_t row = 0;
  int32_t column = 0;
  return m_caret.GetCaretPosition(&row, &column, true) ? column : 0;
}

// Converts an index in UTF-16 units into a display column. For "a", a character above U+FFFF and
// "b", index 3 passes two code points and gives the column of "b"; index 2, inside the pair, gives
// the same. An index past the end keeps its excess as extra positions.
int32_t CFileMergeEditControl::ColumnOfTextIndex(int32_t row, int32_t index) const {
  const Text line = m_model.GetLineText(row);
  // The line's UTF-16 units: code points above the first plane take two.
  int32_t units = 0;
  int32_t points = 0;
  while (points < static_cast<int32_t>(line.size()) && units < index) {
    units += line[static_cast<size_t>(points)] >= 0x10000 && line[static_cast<size_t>(points)] < 0x110000 ? 2 : 1;
    ++points;
  }
  return m_model.IndexToColumn(line, points + std::max(0, index - units));
}

// --- keyboard ---------------------------------------------------------------------------

bool CFileMergeEditControl::focusNextPrevChild(bool /*next*/) { return false; }

// Alt combinations are tried first, then commands and navigation, then the event's text, and what
// is left goes to the base class. Tab also gets here, because focusNextPrevChild refuses to move
// the focus. toUcs4 joins surrogate pairs, so the model sees whole code points.
void CFileMergeEditControl::keyPressEvent(QKeyEvent* event) {
  if ((event->modifiers() & Qt::AltModifier) != 0 && HandleSystemKey(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  if (HandleKey(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  const QString text = event->text();
  bool typed = false;
  for (const char32_t c : text.toUcs4()) {
    if (HandleCharacter(c)) typed = true;
  }
  if (typed) {
    event->accept();
    return;
  }
  CFileViewControl::keyPressEvent(event);
}

// Alt+Backspace undoes. It counts as handled even when the undo is declined or impossible, so the
// key does not go on to delete text.
bool CFileMergeEditControl::HandleSystemKey(int key, Qt::KeyboardModifiers modifiers) {
  if (key != Qt::Key_Backspace || (modifiers & Qt::AltModifier) == 0) return false;
  (void)UndoWithConfirmation();
  return true;
}

bool CFileMergeEditControl::HandleCharacter(uint32_t character) {
  CCoreLockGuard guard(LineLock());
  if (!Ready() || !m_model.IsTypable(character)) return false;
  const bool typed = m_model.TypeCharacter(character);
  // The selection is cleared after the model call and not before, because the model can read it
  // through GetSelection.
  if (typed) {
    CFileViewControl::ClearSelection();
    RefreshWindow();
  }
  return typed;
}

bool CFileMergeEditControl::HandleKey(int key, Qt::KeyboardModifiers modifiers) {
  // Paste, called below, takes the same lock again, so the lock has to allow re-entry from its own
  // thread.
  CCoreLockGuard guard(LineLock());
  if (!Ready()) return false;
  const bool shift = (modifiers & Qt::ShiftModifier) != 0;
  const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
  // The keypad bit is ignored, while Ctrl together with Shift or Alt does not match the letter
  // commands.
  const bool ctrlOnly = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
  int32_t row = 0;
  int32_t column = 0;
  // AfterKey needs the caret from before the move as the anchor of a new selection.
  GetCaret(&row, &column);
  bool navigation = false;
  bool consumed = true;
  switch (key) {
    case Qt::Key_Copy:
      (void)Copy();
      break;
    case Qt::Key_Cancel:
      if (!ctrl) return false;
      (void)Copy();
      break;
    case Qt::Key_Paste:
      (void)Paste();
      break;
    case Qt::Key_Cut:
      // GetSelection serves as a test here and overwrites row and column, so the caret is read
      // again afterwards. Ctrl+X below calls KeyCut without this test.
      if (GetSelection(&row, &column, &row, &column)) (void)m_model.KeyCut();
      GetCaret(&row, &column);
      break;
    case Qt::Key_Backspace:
      if ((modifiers & Qt::AltModifier) != 0) return false;
      (void)m_model.KeyBackspace(ctrl);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      (void)m_model.KeyEnter();
      break;
    case Qt::Key_PageUp:
      navigation = MovePage(-1, ctrl);
      break;
    case Qt::Key_PageDown:
      navigation = MovePage(1, ctrl);
      break;
    case Qt::Key_End:
      navigation = MoveEnd(ctrl);
      break;
    case Qt::Key_Home:
      navigation = MoveHome(ctrl);
      break;
    case Qt::Key_Left:
      navigation = MoveLeft(ctrl);
      break;
    case Qt::Key_Right:
      navigation = MoveRight(ctrl);
      break;
    case Qt::Key_Up:
      navigation = MoveVertically(-1, ctrl, shift);
      break;
    case Qt::Key_Down:
      navigation = MoveVertically(1, ctrl, shift);
      break;
    case Qt::Key_Insert:
      if (shift) {
        (void)Paste();
      } else {
        m_model.SetInsertMode(!m_model.IsInsertMode());
      }
      break;
    case Qt::Key_Delete:
      (void)m_model.KeyDelete();
      break;
    default:
      consumed = false;
      break;
  }
  // Letter commands are tried once the first switch finds nothing. A key unmatched here too
  // returns false, so that keyPressEvent can treat it as text.
  if (!consumed && ctrlOnly) {
    consumed = true;
    switch (key) {
      case Qt::Key_C:
        (void)Copy();
        break;
      case Qt::Key_G:
        (void)GoToLine();
        break;
      case Qt::Key_L:
        (void)m_model.KeyDeleteLine();
        break;
      case Qt::Key_R:
        (void)FindAndReplace();
        break;
      case Qt::Key_S:
        if (m_pMergeView != nullptr) m_pMergeView->PostSave();
        break;
      case Qt::Key_V:
        (void)Paste();
        break;
      case Qt::Key_X:
        (void)m_model.KeyCut();
        break;
      case Qt::Key_Y:
        (void)RedoAndRefresh();
        break;
      case Qt::Key_Z:
        (void)UndoWithConfirmation();
        break;
      default:
        consumed = false;
        break;
    }
  }
  if (!consumed) return false;
  AfterKey(shift, navigation, row, column);
  return true;
}

void CFileMergeEditControl::AfterKey(bool shift, bool navigation, int32_t oldRow, int32_t oldColumn) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  if (navigation && shift) {
    // A selection begun with Shift is anchored where the caret stood. The call is qualified so
    // that m_caret is not pulled back: Shift+Right from column 2 anchors at 2, leaves the caret at
    // 3 and selects column 2 alone.
    if (Selection().m_active == 0) CFileViewControl::SetCaretAt(oldRow, oldColumn);
    ExtendSelectionTo(row, column);
  } else if (!shift) {
    CFileViewControl::ClearSelection();
  }
  RefreshWindow();
}

void CFileMergeEditControl::RefreshWindow() {
  // Colours are invalidated from row 0 because callers do not say which rows changed.
  m_model.DisplayManager().GetFirstColors().InvalidateFromRow(0);
  if (m_pMergeView != nullptr) m_pMergeView->RefreshMergePane();
  update();
}

bool CFileMergeEditControl::MoveHome(bool ctrl) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  SetLeftColumn(0);
  if (ctrl) {
    (void)SetTopLine(0);
    SetCaret(0, 0);
    return true;
  }
  const Text line = m_model.GetLineText(row);
  int32_t first = 0;
  while (first < static_cast<int32_t>(line.size()) && (line[static_cast<size_t>(first)] == ' ' ||
                                                          line[static_cast<size_t>(first)] == '\t')) {
    ++first;
  }
  // Home toggles between the first non-blank and column 0. With text starting at column 4, the
  // caret goes from 10 to 4, from 4 or 2 to 0, and from 0 back to 4. A blank line gives 0.
  int32_t target = first < static_cast<int32_t>(line.size()) ? m_model.IndexToColumn(line, first) : 0;
  if (column > 0 && column <= target) target = 0;
  SetCaret(row, target);
  return true;
}

bool CFileMergeEditControl::MoveEnd(bool ctrl) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  // The row is switched before EndColumn is asked, so Ctrl+End lands on the end of the last row.
  if (ctrl) row = m_model.GetRowCount() - 1;
  SetCaret(row, m_model.EndColumn(row));
  ScrollCaretIntoView();
  return true;
}

bool CFileMergeEditControl::MoveLeft(bool ctrl) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  if (row == 0 && column == 0) return true;
  if (!ctrl) {
    if (column > 0) {
      SetCaret(row, column - 1);
    } else {
      SetCaret(row - 1, m_model.EndColumn(row - 1));
    }
    ScrollCaretIntoView();
    return true;
  }
  int32_t at = column;
  // A word move from column 0 continues at the end of the row above. Row 0 cannot get here, since
  // its column 0 has already returned.
  if (column == 0) {
    --row;
    at = m_model.EndColumn(row);
  }
  const Text line = m_model.GetLineText(row);
  // Starts on the character before the caret, limited to the line's length for a caret beyond its
  // text. In "foo bar" the caret goes from 7 to 4, then over the space to 0. An empty line gives
  // -1, which the max below turns into 0.
  int32_t index = std::min<int32_t>(m_model.ColumnToIndex(line, at), static_cast<int32_t>(line.size())) - 1;
  while (index > 0 && !IsWordCharacter(line[static_cast<size_t>(index)])) --index;
  while (index > 0 && IsWordCharacter(line[static_cast<size_t>(index - 1)])) --index;
  SetCaret(row, m_model.IndexToColumn(line, std::max(0, index)));
  ScrollCaretIntoView();
  return true;
}

bool CFileMergeEditControl::MoveRight(bool ctrl) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  // At or past the end of a row the caret goes to the start of the next, with or without Ctrl; on
  // the last row it stays.
  if (column >= m_model.EndColumn(row)) {
    if (row + 1 < m_model.GetRowCount()) SetCaret(row + 1, 0);
    ScrollCaretIntoView();
    return true;
  }
  if (!ctrl) {
    SetCaret(row, column + 1);
  } else {
    const Text line = m_model.GetLineText(row);
    // Stops after a word where MoveLeft stops before one: in "foo bar" the caret goes from 0 to 3,
    // then over the space to 7.
    int32_t index = m_model.ColumnToIndex(line, column);
    const auto n = static_cast<int32_t>(line.size());
    while (index < n && !IsWordCharacter(line[static_cast<size_t>(index)])) ++index;
    while (index < n && IsWordCharacter(line[static_cast<size_t>(index)])) ++index;
    SetCaret(row, m_model.IndexToColumn(line, index));
  }
  ScrollCaretIntoView();
  return true;
}

bool CFileMergeEditControl::MoveVertically(int32_t step, bool ctrl, bool shift) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  if (ctrl) {
    // Ctrl+Shift moves nothing, yet HandleKey still counts the key as consumed.
    if (shift) return false;
    ScrollVertically(step);
    const int32_t top = CFileViewControl::GetTopRow();
    const int32_t last = top + std::max(1, GetVisibleRowCount()) - 1;
    // The caret is dragged along just when scrolling has left it outside the window: with rows 10
    // to 29 in view, a caret on row 9 goes to 10.
    if (row < top) SetCaret(top, column);
    if (row > last) SetCaret(std::min(last, m_model.GetRowCount() - 1), column);
    return true;
  }
  const int32_t target = row + step;
  if (target < 0 || target >= m_model.GetRowCount()) return true;
  SetCaret(target, column);
  ScrollCaretIntoView();
  return true;
}

bool CFileMergeEditControl::MovePage(int32_t direction, bool ctrl) {
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  const int32_t visible = std::max(1, GetVisibleRowCount());
  const int32_t top = CFileViewControl::GetTopRow();
  // With Ctrl the caret goes to the first or last visible row and the view does not scroll.
  if (ctrl) {
    const int32_t target = direction < 0 ? top : std::min(top + visible - 1, m_model.GetRowCount() - 1);
    SetCaret(target, column);
    return true;
  }
  ScrollVertically(direction * visible);
  // The caret shifts by a page and is clamped: page up from row 5 with 20 visible rows gives 0.
  // std::clamp needs an upper bound of at least 0, which the Ready check in HandleKey has assured.
  SetCaret(std::clamp(row + direction * visible, 0, m_model.GetRowCount() - 1), column);
  return true;
}

void CFileMergeEditControl::ScrollVertically(int32_t rows) {
  // The last row may become the top one, so the range ends at count - 1; the max keeps that range
  // valid for an empty text.
  const int32_t count = m_model.GetRowCount();
  (void)SetTopLine(std::clamp(CFileViewControl::GetTopRow() + rows, 0, std::max(0, count - 1)));
  UpdateScrollBars();
}

// --- commands -------------------------------------------------------------------------

bool CFileMergeEditControl::Copy() {
  if (!Ready()) return false;
  // Without a selection the caret's whole line is copied, ended by CR LF.
  if (Selection().m_active != 0) {
    return CopyToClipboard(CoreStringFromUtf8(CFileMergeEditModel::ToUtf8(m_model.GetSelectedText())));
  }
  return CopyToClipboard(CoreStringFromUtf8(CFileMergeEditModel::ToUtf8(m_model.GetLineText(GetCaretLine()) + U"\r\n")));
}

bool CFileMergeEditControl::Paste() {
  CCoreLockGuard guard(LineLock());
  if (!Ready() || !ClipboardHasText()) return false;
  const bool pasted = m_model.Paste(GetClipboardText());
  RefreshWindow();
  return pasted;
}

bool CFileMergeEditControl::UndoWithConfirmation() {
  CMainFrame* frame = MainFrame();
  if (frame == nullptr || !Ready()) return false;
  // The question is passed as a callback, so the model can decide whether to ask. It returns true
  // for Yes alone, and No is the default button.
  const bool undone = m_model.UndoWithConfirmation([this, frame] {
    return frame->ShowMessage(this, MergeEditText(kUndoQuestion), kMbYesNo | kMbIconQuestion | kMbDefButton2) == kIdYes;
  });
  RefreshWindow();
  return undone;
}

bool CFileMergeEditControl::RedoAndRefresh() {
  if (!Ready()) return false;
  const bool redone = m_model.RedoAndRefresh();
  RefreshWindow();
  return redone;
}

bool CFileMergeEditControl::GoToLine() {
  CMainFrame* frame = MainFrame();
  if (frame == nullptr || !Ready()) return false;
  CFileGotoLineDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.m_nMinLine = 1;
  dialog.m_nMaxLine = m_model.GetRowCount();
  int32_t line = m_model.m_nLastGoToLine;
  // The last line gone to is offered again while it is still in range; once the text has become
  // shorter than that, the caret's line takes its place.
  if (line < 1 || line > m_model.GetRowCount()) line = GetCaretLine() + 1;
  dialog.m_nLine = line;
  if (GuiEnvironment().Prompts().RunDialog(dialog) != 1) return false;
  const int32_t chosen = dialog.m_nLine;
  if (chosen < 1) return false;
  m_model.m_nLastGoToLine = chosen;
  SetLeftColumn(0);
  CenterOnLine(chosen - 1);
  CFileViewControl::ClearSelection();
  SetCaret(chosen - 1, 0);
  RefreshWindow();
  return true;
}

bool CFileMergeEditControl::FindAndReplace() {
  CMainFrame* frame = MainFrame();
  if (frame == nullptr || !Ready()) return false;
  // The undo entry opens before the dialog runs, so that replacements made from it are grouped.
  // DropEmptyEntry afterwards removes the entry if nothing was recorded.
  m_model.Undo().BeginEntry(CFileMergeEditModel::kEntryFindReplace);
  CFileMergeFindAndReplaceDialog dialog(this);
  dialog.SetOwnerFrame(frame);
  dialog.m_pEditControl = this;
  dialog.m_pPane = this;
  Text selected = m_model.GetSelectedText();
  // A selection can end in a line break or padding that would become part of the search text, so
  // trailing blanks are cut; leading ones stay.
  while (!selected.empty() && (selected.back() == ' ' || selected.back() == '\t' || selected.back() == '\r' ||
                               selected.back() == '\n')) {
    selected.pop_back();
  }
  dialog.SetSearchText(CoreStringFromUtf8(CFileMergeEditModel::ToUtf8(selected)));
  int32_t row = 0;
  int32_t column = 0;
  GetCaret(&row, &column);
  dialog.m_nRow = row;
  // The dialog is given the head of the caret's line and not the caret's own column.
  dialog.m_nColumn = 0;
  const int result = GuiEnvironment().Prompts().RunDialog(dialog);
  ResetDisplayState();
  m_model.Undo().DropEmptyEntry();
  RefreshWindow();
  return result == 1;
}

bool CFileMergeEditControl::ScrollToContribution(int32_t contribution) {
  // A negative row means there is nothing to go to. Otherwise up to five rows stay in view above
  // the target: row 40 puts row 35 on top, row 3 puts row 0 there.
  const int32_t row = m_model.FirstRowOfContribution(contribution);
  if (row < 0) return false;
  (void)SetTopLine(std::max(0, row - 5));
  SetCaret(row, 0);
  UpdateScrollBars();
  return true;
}

bool CFileMergeEditControl::ShowMarkerMenu(const QPoint& point) {
  CMainFrame* frame = MainFrame();
  int32_t side = 0;
  const CFileEditContributionIconDisplayEntry* icon = m_markers.HitIcon(point, &side);
  if (frame == nullptr || icon == nullptr || icon->m_contributionEntry == nullptr) return false;
  CMergeControlEntryFileContribution* record =
      m_model.Contributions().GetContribution(icon->m_contributionEntry->m_contribution);
  if (record == nullptr) return false;
  // The choice is posted and does not run here, so the record is kept in a member until
  // RunMarkerCommand takes it. A dismissed menu clears it.
  m_pMenuContribution = record;
  QMenu menu(this);
  (void)FillMarkerMenu(menu, side, *record);
  m_bMenuClosed = 0;
  const QPoint global = mapToGlobal(point);
  const int chosen = frame->TrackPopupMenu(menu, global.x(), global.y(), this, this, kMenuFlags);
  m_bMenuClosed = 1;
  if (chosen != 0) {
    m_commands->Post(chosen);
  } else {
    m_pMenuContribution = nullptr;
  }
  return true;
}

int CFileMergeEditControl::FillMarkerMenu(QMenu& menu, int32_t side, CMergeControlEntryFileContribution& record) {
  // A conflict that has not been overridden offers adding or replacing; otherwise a single restore
  // command is left.
  const bool conflict = record.m_conflictFlag == 1 && !Flags::IsOverridden(record);
  std::vector<int> items;
  if (side == 0) {
    items = conflict ? std::vector<int>{kCommandAddSource, kCommandReplaceWithSource}
                     : std::vector<int>{kCommandRestoreSource};
  } else {
    items = conflict ? std::vector<int>{kCommandAddTarget, kCommandReplaceWithTarget}
                     : std::vector<int>{kCommandRestoreTarget};
  }
  // kNames must follow the order of these positions: an open conflict on the target side is 22, so
  // it uses index 2.
  const int position = side == 0 ? (conflict ? 20 : 21) : (conflict ? 22 : 23);
  static const char* const kNames[] = {"MergeEditSourceConflictPopup", "MergeEditSourceStandardPopup",
                                       "MergeEditTargetConflictPopup", "MergeEditTargetStandardPopup"};
  menu.setObjectName(QString::fromLatin1(kNames[position - 20]));
  for (const int id : items) {
    QAction* action = menu.addAction(ToQString(MergeEditText(id)));
    action->setData(id);
    action->setEnabled(m_model.IsCommandEnabled(id, record));
  }
  return position;
}

bool CFileMergeEditControl::RunMarkerCommand(int id) {
  // A command that arrives without a menu choice finds null here and changes nothing. The member
  // is cleared at the end, so one choice runs once.
  CMergeControlEntryFileContribution* record = m_pMenuContribution;
  bool done = false;
  if (record != nullptr && m_pMergeView != nullptr) {
    m_pMergeView->FocusMergePane();
    CCoreLockGuard guard(LineLock());
    switch (id) {
      case kCommandAddSource:
        done = m_model.AddContribution(record, 0);
        break;
      case kCommandAddTarget:
        done = m_model.AddContribution(record, 1);
        break;
      // Replace and restore share one model call; their ids stay separate so that menu text and
      // enabling can differ.
      case kCommandReplaceWithSource:
      case kCommandRestoreSource:
        done = m_model.ReplaceWithContribution(record, 0);
        break;
      case kCommandReplaceWithTarget:
      case kCommandRestoreTarget:
        done = m_model.ReplaceWithContribution(record, 1);
        break;
      default:
        break;
    }
    (void)m_markers.Refresh();
    RefreshWindow();
  }
  m_pMenuContribution = nullptr;
  return done;
}

Qt::CursorShape CFileMergeEditControl::GetCursorShape(const QPoint& point, bool leftButtonDown) const {
  if (m_pMergeView == nullptr || m_model.GetRowCount() == 0 || leftButtonDown || m_markers.IsInColumns(point)) {
    return Qt::ArrowCursor;
  }
  return Qt::IBeamCursor;
}

// --- mouse and painting -------------------------------------------------------------

void CFileMergeEditControl::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // A press in the shown marker columns is accepted whichever button it was, so it does not reach
  // the base class and cannot start a text selection.
  if (m_bMarkersShown != 0 && m_markers.IsInColumns(point)) {
    if (event->button() == Qt::RightButton) {
      (void)ShowMarkerMenu(point);
    } else if (event->button() == Qt::LeftButton) {
      m_markers.OnClick(point);
    }
    event->accept();
    return;
  }
  CFileViewControl::mousePressEvent(event);
}

void CFileMergeEditControl::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  if (m_markers.IsInColumns(point)) {
    m_markers.OnDoubleClick(point);
    event->accept();
    return;
  }
  CFileViewControl::mouseDoubleClickEvent(event);
}

void CFileMergeEditControl::mouseMoveEvent(QMouseEvent* event) {
  // The base class goes first, so a cursor it may set is overridden below.
  CFileViewControl::mouseMoveEvent(event);
  const QPoint point = event->position().toPoint();
  setCursor(GetCursorShape(point, (event->buttons() & Qt::LeftButton) != 0));
  // Hover handling is skipped while a button is down, so dragging a selection across the columns
  // does not trigger it.
  if (event->buttons() == Qt::NoButton && m_markers.IsInColumns(point)) m_markers.OnMouseMove(point);
}

void CFileMergeEditControl::resizeEvent(QResizeEvent* event) {
  CFileViewControl::resizeEvent(event);
  // The columns are computed again after the base class has dealt with the new size.
  m_markers.ComputeColumns();
}

void CFileMergeEditControl::AfterPaint(QPainter& painter) {
  CCoreLockGuard guard(LineLock());
  m_caret.Paint(painter);
  const int32_t top = CFileViewControl::GetTopRow();
  // The max keeps the row range from ending before it starts if the last painted row lies above
  // the top row.
  if (m_bMarkersShown != 0) (void)m_markers.Paint(painter, top, std::max(top, GetLastPaintedRow()));
}
