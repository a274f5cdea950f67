/*
 * Shows a text in a read-only line edit, cut to the field's width with an ellipsis, and offers the
 * full text in a tooltip. m_text keeps the original; GetDisplayText flattens it to one line,
 * FittedText applies the scroll offset and the cut, and Refit puts the result into the edit. The
 * tooltip appears once the cursor has rested over a focused field whose text is cut. Ticks of
 * m_hoverTimer measure that rest, and mouse, key and focus events restart or end it.
 */
#include "gui/StaticField.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/SystemColours.h"

namespace {

const QString kEllipsis = QStringLiteral("...");

uint64_t NowMs() { return GuiEnvironment().Clock().NowMs(); }

}  // namespace

CStaticField::CStaticField(QWidget* parent)
    : QLineEdit(parent),
      m_backgroundColour(CSystemColours::Get(kColourButtonFace)),
      m_hoverTimer(this, [this] { OnHoverTick(); }) {
  m_hoverTimer.SetPeriod(kHoverPeriodMs);
  m_hoverStartMs = NowMs();
  setReadOnly(true);
  setMouseTracking(true);
  UpdateColours();
}

CStaticField::~CStaticField() {
  // The timer's callback uses this object, so it is stopped before the members are destroyed.
  m_hoverTimer.Disable();
  m_tooltip.Show(false);
}

void CStaticField::EnsureTooltip() {
  if (m_tooltipCreated) {
    return;
  }
  m_tooltip.SetOwner(this);
  // The result is kept, so a failed creation is tried again at the next call.
  m_tooltipCreated = m_tooltip.Create();
  m_hoverTimer.Disable();
}

void CStaticField::SetText(const CCoreString& text) {
  m_text = ToQString(text);
  // An offset into the old text would hide the start of the new one.
  m_scrollOffset = 0;
  EnsureTooltip();
  m_tooltip.ClearText();
  // The tooltip gets the text as passed in, not the flattened and cut form that the edit shows.
  m_tooltip.AddText(text);
  setReadOnly(true);
  Refit();
  update();
}

void CStaticField::SetFont(const QFont& font, bool redraw) {
  setFont(font);
  // The fit is measured with font(), so the new font must already be set here.
  Refit();
  if (redraw) {
    repaint();
  }
}

void CStaticField::SetFocusColouring(bool on) {
  m_focusColouring = on;
  UpdateColours();
}

void CStaticField::SetTextColour(const QColor& colour) {
  m_textColour = colour;
  UpdateColours();
  update();
}

QString CStaticField::GetDisplayText() const {
  QString text = m_text;
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  // One pass only halves a run of spaces, so it repeats until no pair is left: two CR LF pairs
  // become four spaces, then two, then one.
  while (text.contains(QLatin1String("  "))) {
    text.replace(QLatin1String("  "), QLatin1String(" "));
  }
  return text;
}

int CStaticField::GetPreferredWidth() const {
  const QString text = GetDisplayText();
  if (text.isEmpty()) {
    return 0;
  }
  return QFontMetrics(font()).horizontalAdvance(text) + kPreferredWidthExtra;
}

// An empty text fits at any width, even one below the margin; the loops that shorten a text rely
// on this to end.
bool CStaticField::Fits(const QString& text) const {
  return text.isEmpty() || QFontMetrics(font()).horizontalAdvance(text) <= width() - kFitMargin;
}

bool CStaticField::NeedsScrolling() const {
  const QString text = GetDisplayText();
  return !text.isEmpty() && !Fits(text);
}

// Finds the smallest number of leading characters to drop so that the rest fits without an
// ellipsis. It measures again for each dropped character, so its cost grows with the text's
// length.
int CStaticField::ScrollLimit() const {
  const QString text = GetDisplayText();
  int dropped = 0;
  while (dropped < text.size() && !Fits(text.mid(dropped))) {
    ++dropped;
  }
  return dropped;
}

QString CStaticField::FittedText() {
  QString text = GetDisplayText();
  // OnHoverNotice reads this flag to decide whether a tip is needed. It stands for a cut at the
  // end: when the text is scrolled so far that its tail fits, the flag stays false.
  m_textCut = false;
  // An offset at or past the end of the text is ignored, and the text shows from its start.
  if (!text.isEmpty() && m_scrollOffset > 0 && m_scrollOffset < text.size()) {
    text = text.mid(m_scrollOffset);
  }
  if (Fits(text)) {
    return text;
  }
  // Characters are dropped until the ellipsis fits as well; in a very narrow field the ellipsis
  // alone remains.
  while (!text.isEmpty() && !Fits(text + kEllipsis)) {
    text.chop(1);
  }
  m_textCut = true;
  return text + kEllipsis;
}

void CStaticField::Refit() {
  if (m_fixedText) {
    return;
  }
  const QString fitted = FittedText();
  // Setting an equal text would drop the selection of a double click.
  if (fitted != text()) {
    setText(fitted);
    // setText leaves the cursor at the end, and the edit would scroll there and hide the start.
    setCursorPosition(0);
  }
}

void CStaticField::UpdateColours() {
  QPalette colours = palette();
  const QColor background = hasFocus() && m_focusColouring ? m_focusBackgroundColour : m_backgroundColour;
  colours.setColor(QPalette::Base, background);
  colours.setColor(QPalette::Window, background);
  colours.setColor(QPalette::Text, m_textColour);
  setPalette(colours);
}

void CStaticField::ResetHover() {
  m_hoverArmed = false;
  m_hoverStartMs = NowMs();
  m_hoverPos = QPoint();
}

// Hides the tip and starts the wait from the beginning. The timer must be enabled again here
// because showing a tip stops it.
void CStaticField::RestartHoverAfterMouse() {
  m_tooltip.Show(false);
  ResetHover();
  m_hoverTimer.Enable();
  m_lastTipPoint = QPoint();
}

void CStaticField::OnHoverTick() {
  if (!m_hoverTips) {
    return;
  }
  const QPoint cursor = GuiEnvironment().Cursor().Pos();
  // The first tick after a reset merely records where the cursor is and when; later ticks compare
  // with that. A moved cursor disarms again, so the tick after it takes the new starting point.
  if (!m_hoverArmed) {
    m_hoverArmed = true;
    m_hoverPos = cursor;
    m_hoverStartMs = NowMs();
    return;
  }
  if (cursor != m_hoverPos) {
    ResetHover();
    return;
  }
  // A resting cursor keeps its start time until the wait is over.
  if (NowMs() - m_hoverStartMs >= kHoverRestMs) {
    ResetHover();
    OnHoverNotice(cursor);
  }
}

void CStaticField::OnHoverNotice(const QPoint& global) {
  // The timer can run without focus, since mouse events start it, so the focus is checked here.
  if (m_tooltip.IsShown() || !m_textCut || !hasFocus()) {
    return;
  }
  const QPoint local = mapFromGlobal(global);
  if (!rect().contains(local)) {
    return;
  }
  // mouseMoveEvent compares with this point, so a move event that reports the same place does not
  // hide the tip.
  m_lastTipPoint = local;
  m_hoverTimer.Disable();
  if (m_text.isEmpty()) {
    return;
  }
  EnsureTooltip();
  if (m_tooltip.IsShown()) {
    m_tooltip.Show(false);
  }
  // The tip opens at the cursor's x, just below the field's bottom edge, so it does not cover the
  // text.
  m_tooltip.ShowAt(QPoint(global.x(), mapToGlobal(QPoint(0, height())).y()), false);
}

void CStaticField::paintEvent(QPaintEvent* event) {
  EnsureTooltip();
  // Refit sets the edit's text only when it differs, which keeps painting from triggering itself
  // without end.
  Refit();
  QLineEdit::paintEvent(event);
}

void CStaticField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  Refit();
}

void CStaticField::keyPressEvent(QKeyEvent* event) {
  ResetHover();
  if (m_keyboardScrolling && NeedsScrolling()) {
    const int before = m_scrollOffset;
    switch (event->key()) {
      case Qt::Key_End:
        // The largest useful offset, at which the tail of the text just fits; Key_Right stops
        // there too.
        m_scrollOffset = ScrollLimit();
        break;
      case Qt::Key_Home:
        m_scrollOffset = 0;
        break;
      case Qt::Key_Left:
        if (m_scrollOffset > 0) {
          --m_scrollOffset;
        }
        break;
      case Qt::Key_Right:
        if (m_scrollOffset < ScrollLimit()) {
          ++m_scrollOffset;
        }
        break;
      default:
        break;
    }
    if (m_scrollOffset != before) {
      Refit();
      update();
    }
  }
  // The edit sees the key as well, whether or not it scrolled the text.
  QLineEdit::keyPressEvent(event);
}

void CStaticField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  UpdateColours();
  update();
  if (m_hoverTips) {
    ResetHover();
    m_hoverTimer.Enable();
  }
}

void CStaticField::focusOutEvent(QFocusEvent* event) {
  m_tooltip.Show(false);
  ResetHover();
  m_hoverTimer.Disable();
  m_lastTipPoint = QPoint();
  QLineEdit::focusOutEvent(event);
  UpdateColours();
  update();
}

void CStaticField::mouseMoveEvent(QMouseEvent* event) {
  if (event->position().toPoint() != m_lastTipPoint) {
    RestartHoverAfterMouse();
  }
  QLineEdit::mouseMoveEvent(event);
}

void CStaticField::mousePressEvent(QMouseEvent* event) {
  RestartHoverAfterMouse();
  // The right button gets no default handling: no menu opens.
  if (event->button() != Qt::RightButton) {
    QLineEdit::mousePressEvent(event);
  }
}

void CStaticField::mouseReleaseEvent(QMouseEvent* event) {
  RestartHoverAfterMouse();
  if (event->button() != Qt::RightButton) {
    QLineEdit::mouseReleaseEvent(event);
  }
}

void CStaticField::mouseDoubleClickEvent(QMouseEvent* /*event*/) {
  setFocus(Qt::MouseFocusReason);
  selectAll();
  // The clipboard gets the whole flattened text, while the selection covers what the edit shows,
  // which may be cut.
  const QString text = GetDisplayText();
  if (!text.isEmpty()) {
    CopyTextToClipboard(this, FromQString(text, false));
  }
  update();
}

// Accepting the event keeps it from passing on to the parent widget.
void CStaticField::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }
