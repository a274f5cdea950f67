/*
 * Implements a single-line text field that edits and paints its own text. Key, mouse and
 * input-method events change the text, caret and selection, and paintEvent draws the result.
 * m_firstVisible counts the characters scrolled off on the left and m_caret counts from there, so
 * the caret's place in the text is their sum. Undoable edits run between RecordChange and
 * CompleteChange, which save the state before and after for Undo and Redo. OnTextChanged then
 * posts the changed signal and picks a font that suits the text.
 */
#include "gui/EditField.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "controls/ChildControl.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/SystemColours.h"

namespace {

constexpr QChar kBlank = QLatin1Char(' ');

bool IsControlCharacter(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

}  // namespace

CEditField::CEditField(QWidget* parent)
    : QWidget(parent),
      m_backgroundColour(CSystemColours::Get(kColourWindow)),
      m_font(font()),
      m_caretTimer(this, [this] {
        m_caretOn = !m_caretOn;
        // Repaints just the one-pixel caret column, not the whole field, at each blink.
        update(QRect(CaretPosition(), QSize(1, QFontMetrics(m_font).height())));
      }) {
  setObjectName(QString::number(m_controlId));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Qt no longer clears the background, so paintEvent must fill the whole widget each time.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::IBeamCursor);
  m_caretTimer.SetPeriod(kCaretBlinkMs);
}

CEditField::~CEditField() { m_caretTimer.Disable(); }

bool CEditField::InitializeAttached(int controlId) {
  m_controlId = controlId;
  setObjectName(QString::number(controlId));
  ChooseFont();
  show();
  return true;
}

bool CEditField::CreateInParent(QWidget* parent, int controlId) {
  if (parent == nullptr) {
    return false;
  }
  AttachChildControl(*this, *parent, controlId);
  // The parent's font is taken before ChooseFont runs. In the other order it would overwrite the
  // font chosen for non-ASCII text.
  UseFontOf(parent);
  m_controlId = controlId;
  ChooseFont();
  show();
  return true;
}

// Start and end are inclusive, so 0 and 0 could also mean the first character. m_selectionActive
// is what tells whether something is selected.
void CEditField::ClearSelection() {
  m_selectionStart = 0;
  m_selectionEnd = 0;
  m_selectionAnchor = 0;
  m_selectionActive = false;
}

bool CEditField::IsCharAllowed(QChar /*character*/) const { return true; }

void CEditField::OnTextChanged() {
  // One notice for all the edits of one handler, delivered after it.
  if (!m_noticePending) {
    m_noticePending = true;
    // The field may be deleted before the posted call runs, hence the QPointer. The flag is
    // cleared before the signal, so an edit made by a slot posts a notice of its own.
    QPointer<CEditField> self(this);
    const int id = m_controlId;
    PostToGui(this, [self, id] {
      if (self != nullptr) {
        self->m_noticePending = false;
        emit self->changed(id);
      }
    });
  }
  ChooseFont();
}

// Replaces the text without an undo entry or a changed signal, and keeps scroll and caret as near
// as the new length allows. With m_firstVisible 4 and m_caret 3, a text of 5 characters leaves
// them at 4 and 1.
void CEditField::SetText(const CCoreString& text) {
  m_text = ToQString(text);
  ClearSelection();
  m_firstVisible = std::min(m_firstVisible, static_cast<int>(m_text.size()));
  m_caret = std::clamp(m_caret, 0, static_cast<int>(m_text.size()) - m_firstVisible);
  ChooseFont();
  repaint();
}

CCoreString CEditField::GetText() const { return FromQString(m_text, true); }

void CEditField::UseFontOf(QWidget* window) {
  // A null window is stored too, but the current font then stays in use.
  m_notifyWindow = window;
  if (window != nullptr) {
    m_font = window->font();
    m_parentFont = true;
    update();
  }
}

QString CEditField::GetSelectedText() const {
  if (!m_selectionActive || m_selectionEnd < m_selectionStart) {
    return QString();
  }
  // The end is inclusive, hence the + 1: start 2 and end 4 give three characters.
  return m_text.mid(m_selectionStart, m_selectionEnd - m_selectionStart + 1);
}

void CEditField::SetBorder(bool border) {
  m_border = border;
  update();
}

int CEditField::Width(const QString& text) const { return QFontMetrics(m_font).horizontalAdvance(text); }

bool CEditField::Fits(const QString& text) const { return Width(text) <= ClientWidth() - kFitMargin; }

// Returns the smallest number of characters to drop on the left so that the rest fits. It is 0
// when the whole text fits, and the text's length when not even the last character does.
int CEditField::ScrollLimit() const {
  int dropped = 0;
  while (dropped < m_text.size() && !Fits(m_text.mid(dropped))) {
    ++dropped;
  }
  return dropped;
}

// Counts the characters from m_firstVisible on that fit completely; one that is partly cut off is
// not counted.
int CEditField::VisibleCount() const {
  int count = 0;
  while (m_firstVisible + count < m_text.size() && Fits(m_text.mid(m_firstVisible, count + 1))) {
    ++count;
  }
  return count;
}

QPoint CEditField::CaretPosition() const {
  return QPoint(Width(m_text.mid(m_firstVisible, m_caret)) + kTextLeft, kCaretTop);
}

int CEditField::TextTop() const {
  const int textHeight = QFontMetrics(m_font).height();
  return textHeight < height() ? (height() - textHeight) / 2 : kCaretTop;
}

// Switches between the window's font and the one for non-ASCII text, with m_parentFont telling
// which is in use. The font is rebuilt only when that changes, so calling this after every edit is
// cheap. Without a notify window there is no font to return to.
void CEditField::ChooseFont() {
  if (HasNonAsciiCharacter(m_text)) {
    if (m_parentFont) {
      CFontDescription description;
      description.face = QString::fromLatin1(kNonAsciiFaceName);
      description.height = kNonAsciiFontHeight;
      description.weight = 400;
      description.quality = EFontQuality::kAntialiased;
      m_font = CFontTable::ToQFont(description);
      m_parentFont = false;
      update();
    }
    return;
  }
  if (!m_parentFont && m_notifyWindow != nullptr) {
    m_font = m_notifyWindow->font();
    m_font.setStyleStrategy(QFont::PreferAntialias);
    m_parentFont = true;
    update();
  }
}

// Each pass moves one character from m_caret to m_firstVisible, so the view scrolls while the
// caret's place in the text stays: 2 and 5 become 3 and 4, both 7.
void CEditField::KeepCaretVisible() {
  while (m_caret > 0 && Width(m_text.mid(m_firstVisible, m_caret)) > ClientWidth() - kFitMargin) {
    ++m_firstVisible;
    --m_caret;
  }
}

// Counts the visible characters that end left of x, so a click inside a character puts the caret
// before it. With 8-pixel characters and x 20 pixels into the text, 8 and 16 are below 20 but 24
// is not, which gives 2.
int CEditField::HitTest(int x) const {
  int count = 0;
  while (m_firstVisible + count < m_text.size() && Width(m_text.mid(m_firstVisible, count + 1)) < x - kTextLeft) {
    ++count;
  }
  return count;
}

// Takes an index into the whole text and splits it into scroll and caret. An index left of the
// view scrolls back to it; KeepCaretVisible deals with one too far right.
void CEditField::SetCaretIndex(int index) {
  index = std::clamp(index, 0, static_cast<int>(m_text.size()));
  if (index < m_firstVisible) {
    m_firstVisible = index;
  }
  m_caret = index - m_firstVisible;
  KeepCaretVisible();
}

// Must run before the caret moves. An active selection keeps its anchor, so repeated Shift presses
// extend from the same point.
void CEditField::BeginShiftSelection() {
  if (!m_selectionActive) {
    m_selectionAnchor = CaretIndex();
  }
}

// Works in either direction from the anchor: anchor 5 and caret 2 select characters 2 to 4. When
// the caret is back at the anchor, nothing is selected.
void CEditField::ExtendSelectionToCaret() {
  const int low = std::min(m_selectionAnchor, CaretIndex());
  const int high = std::max(m_selectionAnchor, CaretIndex());
  m_selectionActive = low < high;
  m_selectionStart = m_selectionActive ? low : 0;
  m_selectionEnd = m_selectionActive ? high - 1 : 0;
}

void CEditField::SelectAll() {
  ClearSelection();
  if (m_text.isEmpty()) {
    return;
  }
  m_selectionStart = m_firstVisible;
  m_selectionAnchor = m_firstVisible;
  m_selectionEnd = static_cast<int>(m_text.size()) - 1;
  m_selectionActive = m_selectionStart <= m_selectionEnd;
  // Comes last because it may scroll the view, and the start above is taken from m_firstVisible.
  SetCaretIndex(static_cast<int>(m_text.size()));
}

// Selects the run of non-blank characters at the caret, or the single blank it stands on. In "ab
// cde f" with the caret at 4, it selects 3 to 5 and moves the caret to 3.
void CEditField::SelectWordAtCaret() {
  ClearSelection();
  if (m_text.isEmpty()) {
    return;
  }
  const int last = static_cast<int>(m_text.size()) - 1;
  // The caret may stand after the last character, which is no valid index.
  const int at = std::min(CaretIndex(), last);
  int start = at;
  int end = at;
  if (m_text[at] != kBlank) {
    while (start > 0 && m_text[start - 1] != kBlank) {
      --start;
    }
    while (end < last && m_text[end + 1] != kBlank) {
      ++end;
    }
    SetCaretIndex(start);
  }
  m_selectionStart = start;
  m_selectionEnd = end;
  m_selectionAnchor = start;
  m_selectionActive = true;
}

void CEditField::RestartCaretBlink() {
  if (!m_caretShown) {
    m_caretTimer.Disable();
    m_caretOn = false;
    return;
  }
  // The tick at once turns it on.
  m_caretOn = false;
  m_caretTimer.Enable();
}

// Must be called before the text, selection or scroll changes. The newest entry is at the front
// and m_undoPosition counts the undone ones, which are dropped here because a new edit ends redo.
// With three entries and two undone, those two go and the new one joins the remaining one.
void CEditField::RecordChange() {
  m_undo.erase(m_undo.begin(), m_undo.begin() + static_cast<std::ptrdiff_t>(m_undoPosition));
  m_undoPosition = 0;
  auto entry = std::make_unique<CEditFieldUndoEntry>();
  entry->beforeText = m_text;
  entry->beforeCaret = m_caret;
  entry->beforeFirstVisible = m_firstVisible;
  m_undo.push_front(std::move(entry));
}

void CEditField::CompleteChange() {
  if (m_undoPosition >= m_undo.size()) {
    return;
  }
  // RecordChange left the position at 0, so this is the entry it has just added.
  CEditFieldUndoEntry& entry = *m_undo[m_undoPosition];
  entry.afterText = m_text;
  entry.afterCaret = m_caret;
  entry.afterFirstVisible = m_firstVisible;
}

void CEditField::Restore(const QString& text, int caret, int firstVisible) {
  m_text = text;
  ClearSelection();
  // The scroll is limited first because the caret's upper limit depends on it.
  m_firstVisible = std::clamp(firstVisible, 0, static_cast<int>(m_text.size()));
  m_caret = std::clamp(caret, 0, static_cast<int>(m_text.size()) - m_firstVisible);
  OnTextChanged();
}

void CEditField::Undo() {
  if (m_undoPosition >= m_undo.size()) {
    return;
  }
  const CEditFieldUndoEntry& entry = *m_undo[m_undoPosition];
  ++m_undoPosition;
  Restore(entry.beforeText, entry.beforeCaret, entry.beforeFirstVisible);
}

void CEditField::Redo() {
  if (m_undoPosition == 0) {
    return;
  }
  // Steps back before reading, because the last undone entry lies just in front of the position.
  --m_undoPosition;
  const CEditFieldUndoEntry& entry = *m_undo[m_undoPosition];
  Restore(entry.afterText, entry.afterCaret, entry.afterFirstVisible);
}

void CEditField::TypeCharacters(const QString& text) {
  if (m_readOnly) {
    return;
  }
  // Each accepted character goes through InsertCharacter separately and so gets its own undo
  // entry.
  for (QChar character : text) {
    if (!IsControlCharacter(character) && IsCharAllowed(character)) {
      InsertCharacter(character);
    }
  }
}

void CEditField::InsertCharacter(QChar character) {
  // Recorded before the selection is removed, so one Undo brings back both the replaced text and
  // the old caret.
  RecordChange();
  DeleteSelection();
  m_text.insert(CaretIndex(), character);
  // When the caret would pass the last fully visible character, the view scrolls by one instead.
  // Either way the caret ends up after the new character.
  if (m_caret + 1 > VisibleCount()) {
    ++m_firstVisible;
  } else {
    ++m_caret;
  }
  KeepCaretVisible();
  CompleteChange();
  OnTextChanged();
  repaint();
}

// Records no undo entry; the caller does that. Returns true when text was removed.
bool CEditField::DeleteSelection() {
  if (!m_selectionActive) {
    ClearSelection();
    return false;
  }
  // Copied first because ClearSelection resets both members to 0.
  const int start = m_selectionStart;
  const int end = std::min(m_selectionEnd, static_cast<int>(m_text.size()) - 1);
  ClearSelection();
  if (end < start) {
    return false;
  }
  m_text.remove(start, end - start + 1);
  SetCaretIndex(start);
  OnTextChanged();
  return true;
}

void CEditField::Copy() {
  const QString selected = GetSelectedText();
  if (selected.isEmpty()) {
    return;
  }
  CopyTextToClipboard(this, FromQString(selected, true));
  repaint();
}

bool CEditField::Paste() {
  if (!ClipboardHasText()) {
    return false;
  }
  QString text = ToQString(GetClipboardText());
  // Line breaks are removed to keep the field on one line, so "a\r\nb" is pasted as "ab".
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  if (text.isEmpty()) {
    return false;
  }
  m_text.insert(CaretIndex(), text);
  repaint();
  OnTextChanged();
  return true;
}

void CEditField::PasteReplacingSelection() {
  if (m_readOnly || (!m_selectionActive && !ClipboardHasText())) {
    return;
  }
  RecordChange();
  DeleteSelection();
  Paste();
  CompleteChange();
}

void CEditField::CutSelection() {
  if (m_readOnly || !m_selectionActive) {
    return;
  }
  RecordChange();
  // Copy has to come first, since DeleteSelection clears the selection it reads.
  Copy();
  DeleteSelection();
  CompleteChange();
}

void CEditField::KeyBackspace() {
  ClearSelection();
  if (m_readOnly || CaretIndex() == 0) {
    return;
  }
  RecordChange();
  if (m_caret > 0) {
    --m_caret;
  } else {
    // With the caret at the left edge the view scrolls back instead. From scroll 3 and caret 0 it
    // becomes 2 and 0, and character 2, the one before the old caret, is removed.
    --m_firstVisible;
  }
  m_text.remove(CaretIndex(), 1);
  CompleteChange();
  OnTextChanged();
}

void CEditField::KeyEdge(bool end, bool shift) {
  if (shift) {
    BeginShiftSelection();
  } else {
    ClearSelection();
  }
  // The scroll is set before the caret because VisibleCount counts from m_firstVisible.
  m_firstVisible = end ? ScrollLimit() : 0;
  m_caret = end ? VisibleCount() : 0;
  if (shift) {
    ExtendSelectionToCaret();
  }
}

void CEditField::KeyLeft(bool shift, bool control) {
  if (shift) {
    BeginShiftSelection();
  } else {
    ClearSelection();
  }
  if (m_caret > 0) {
    --m_caret;
  } else if (m_firstVisible > 0) {
    --m_firstVisible;
  }
  // The jump follows the single step, which takes the caret off the start of the current word. In
  // "ab cd" from 3, the step gives 2, the blank, and the jump then goes to 0.
  if (control) {
    JumpWordBack();
  }
  if (shift) {
    ExtendSelectionToCaret();
  }
}

void CEditField::KeyRight(bool shift, bool control) {
  if (shift) {
    BeginShiftSelection();
  } else {
    ClearSelection();
  }
  if (m_caret < VisibleCount()) {
    ++m_caret;
  } else if (m_firstVisible < ScrollLimit()) {
    // At the right edge the text scrolls under a caret that stays put, which still advances its
    // place in the text by one.
    ++m_firstVisible;
  }
  if (control) {
    JumpWordForward();
  }
  if (shift) {
    ExtendSelectionToCaret();
  }
}

void CEditField::KeyDelete() {
  if (m_readOnly) {
    return;
  }
  if (m_selectionActive) {
    RecordChange();
    DeleteSelection();
    CompleteChange();
    return;
  }
  if (CaretIndex() >= m_text.size()) {
    return;
  }
  RecordChange();
  m_text.remove(CaretIndex(), 1);
  CompleteChange();
  OnTextChanged();
}

void CEditField::JumpWordBack() {
  int index = CaretIndex();
  if (index >= m_text.size()) {
    index = static_cast<int>(m_text.size()) - 1;
  }
  if (index < 0) {
    return;
  }
  while (index > 0 && m_text[index] == kBlank) {
    --index;
  }
  while (index > 0 && m_text[index - 1] != kBlank) {
    --index;
  }
  if (index < m_firstVisible) {
    // Shows up to five characters before the word: for index 12 the view starts at 7 and the caret
    // is 5.
    m_firstVisible = std::max(index - 5, 0);
  }
  m_caret = index - m_firstVisible;
}

void CEditField::JumpWordForward() {
  const int last = static_cast<int>(m_text.size()) - 1;
  int index = CaretIndex();
  if (index >= last) {
    return;
  }
  while (index < last && m_text[index] != kBlank) {
    ++index;
  }
  while (index < last && m_text[index] == kBlank) {
    ++index;
  }
  const int visible = VisibleCount();
  // Keeps five character places to the right of the caret. With 20 visible from 0 and index 18, 18
  // exceeds 15, so the view starts at 3 and the caret is 15.
  if (index - m_firstVisible > visible - 5) {
    m_firstVisible = std::max(index - visible + 5, 0);
  }
  // In a very narrow field the sum above can pass the index, and the caret would turn negative.
  // With 3 visible and index 10 it gives 12, which is cut to 10.
  m_firstVisible = std::min(m_firstVisible, index);
  m_caret = index - m_firstVisible;
}

void CEditField::keyPressEvent(QKeyEvent* event) {
  // Drops other flags, such as the keypad one, so the exact comparisons below also work for keypad
  // keys.
  const Qt::KeyboardModifiers modifiers =
      event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  const bool shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool control = modifiers.testFlag(Qt::ControlModifier);
  bool handled = true;
  switch (event->key()) {
    case Qt::Key_Backspace:
      KeyBackspace();
      break;
    case Qt::Key_End:
      KeyEdge(true, shift);
      break;
    case Qt::Key_Home:
      KeyEdge(false, shift);
      break;
    case Qt::Key_Left:
      KeyLeft(shift, control);
      break;
    case Qt::Key_Right:
      KeyRight(shift, control);
      break;
    case Qt::Key_Insert:
      if (modifiers == Qt::ControlModifier) {
        Copy();
      } else if (modifiers == Qt::ShiftModifier) {
        PasteReplacingSelection();
      } else {
        handled = false;
      }
      break;
    case Qt::Key_Delete:
      if (modifiers == Qt::ShiftModifier) {
        CutSelection();
      } else {
        KeyDelete();
      }
      break;
    default:
      handled = false;
      break;
  }
  if (!handled && modifiers == Qt::ControlModifier) {
    handled = true;
    switch (event->key()) {
      case Qt::Key_A:
        SelectAll();
        break;
      case Qt::Key_Z:
        Undo();
        break;
      case Qt::Key_Y:
        Redo();
        break;
      case Qt::Key_C:
        Copy();
        break;
      case Qt::Key_V:
        PasteReplacingSelection();
        break;
      case Qt::Key_X:
        CutSelection();
        break;
      default:
        handled = false;
        break;
    }
  }
  // Enter, Tab and Esc carry a control character as their text, so this test leaves them
  // unhandled.
  if (!handled && !control && !event->text().isEmpty() && !IsControlCharacter(event->text().front())) {
    TypeCharacters(event->text());
    handled = true;
  }
  if (!handled) {
    // Enter, Esc, Tab and the rest belong to the dialog.
    QWidget::keyPressEvent(event);
    return;
  }
  // The key methods above leave the repaint and the caret's blink to these shared last steps.
  KeepCaretVisible();
  ChooseFont();
  RestartCaretBlink();
  update();
}

void CEditField::inputMethodEvent(QInputMethodEvent* event) {
  if (!event->commitString().isEmpty()) {
    // Takes the same path as typed keys, so the read-only and IsCharAllowed checks apply here too.
    TypeCharacters(event->commitString());
    RestartCaretBlink();
    update();
  }
  event->accept();
}

QVariant CEditField::inputMethodQuery(Qt::InputMethodQuery query) const {
  switch (query) {
    case Qt::ImEnabled:
      return !m_readOnly;
    case Qt::ImCursorRectangle:
      return QRect(CaretPosition(), QSize(1, QFontMetrics(m_font).height()));
    case Qt::ImFont:
      return m_font;
    case Qt::ImCursorPosition:
      // An index into the whole text, to match the surrounding text, which is also given whole.
      return CaretIndex();
    case Qt::ImSurroundingText:
      return m_text;
    default:
      return QWidget::inputMethodQuery(query);
  }
}

void CEditField::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  m_caretShown = true;
  ClearSelection();
  // SelectAll starts at m_firstVisible, so the scroll is reset first to select from the first
  // character.
  m_firstVisible = 0;
  m_caret = 0;
  SelectAll();
  RestartCaretBlink();
  update();
}

void CEditField::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Cleared before the call below, which then stops the timer instead of starting it.
  m_caretShown = false;
  RestartCaretBlink();
  ClearSelection();
  m_firstVisible = 0;
  m_caret = 0;
  update();
}

void CEditField::mousePressEvent(QMouseEvent* event) {
  // Gaining focus selects everything and moves the caret, so it must happen before the click
  // places the caret.
  setFocus(Qt::MouseFocusReason);
  if (event->button() == Qt::LeftButton) {
    ClearSelection();
    m_caret = HitTest(event->position().toPoint().x());
    m_selectionAnchor = CaretIndex();
    m_dragging = true;
    RestartCaretBlink();
  }
  update();
}

void CEditField::mouseMoveEvent(QMouseEvent* event) {
  if (!m_dragging) {
    return;
  }
  m_caret = HitTest(event->position().toPoint().x());
  ExtendSelectionToCaret();
  RestartCaretBlink();
  update();
}

void CEditField::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_dragging = false;
  }
}

void CEditField::mouseDoubleClickEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) {
    return;
  }
  m_caret = HitTest(event->position().toPoint().x());
  // m_dragging is not set here, so moving the mouse after a double click does not change the
  // selected word.
  SelectWordAtCaret();
  RestartCaretBlink();
  update();
}

void CEditField::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const int w = width();
  const int h = height();
  FillPixelRect(painter, CPixelRect(0, 0, w, h), m_backgroundColour);
  painter.setFont(m_font);
  const QFontMetrics metrics(m_font);
  const int top = TextTop();
  painter.setClipRect(QRect(0, 0, std::max(w - kTextLeft, 0), h));
  const QString visible = m_text.mid(m_firstVisible);
  painter.setPen(m_textColour);
  painter.drawText(QRect(kTextLeft, top, Width(visible) + 1, metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, visible);
  if (m_selectionActive) {
    // Converts to positions in the view and cuts off what is scrolled away. Selection 2 to 8 with
    // m_firstVisible 5 gives 0 to 3, and characters 5 to 8 are drawn again over the selection
    // background.
    const int start = std::max(m_selectionStart - m_firstVisible, 0);
    const int end = std::min(m_selectionEnd, static_cast<int>(m_text.size()) - 1) - m_firstVisible;
    if (end >= start) {
      const QString selected = m_text.mid(m_firstVisible + start, end - start + 1);
      const int x = kTextLeft + Width(m_text.mid(m_firstVisible, start));
      const int selectedWidth = Width(selected);
      FillPixelRect(painter, CPixelRect(x, top, x + selectedWidth, top + metrics.height()), m_selectionBackground);
      painter.setPen(m_selectionTextColour);
      painter.drawText(QRect(x, top, selectedWidth + 1, metrics.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, selected);
    }
  }
  if (m_caretShown && m_caretOn && hasFocus()) {
    const QPoint caret = CaretPosition();
    FillPixelRect(painter, CPixelRect(caret.x(), caret.y(), caret.x() + 1, caret.y() + metrics.height()), m_textColour);
  }
  // The clip stops short of the right edge, so it is lifted to let the border run all round. Drawn
  // last, the border lies over the text.
  painter.setClipping(false);
  if (m_border) {
    FramePixelRect(painter, CPixelRect(0, 0, w, h), m_borderColour);
  }
}
