/*
 * Shows lines of text in a small frameless window with a gradient background and an optional fade.
 * The owner must be set before Create; lines are then gathered with AddText, and ShowAt measures
 * them, sizes and places the window and calls Show. m_shown holds the wanted state and changes at
 * once, while the window itself may stay visible until a fade-out ends. Painting goes through an
 * off-screen image. ShowAt and PaintLines have to agree on font, line heights and margins, or the
 * text will not fit the window.
 */
#include "gui/TooltipWindow.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/PixelPainting.h"
#include "platform/gui/SystemColours.h"

namespace {

const QColor kGradientTop(255, 255, 255);
const QColor kGradientBottom(229, 229, 240);
const QColor kFrameColour(118, 118, 118);
constexpr int kCornerDiameter = 8;
constexpr int kTipFontHeight = -11;
constexpr int kTipFontWeight = 500;
// The fade takes this many steps over its time.
constexpr int kFadeSteps = 89;

// Moves from start towards end without quite reaching it: from 255 to 229 over 26 rows, row 25
// gives 255 - 25 = 230. The height must not be 0.
int GradientChannel(int start, int end, int row, int height) { return start + row * (end - start) / height; }

}  // namespace

CTooltipWindow::CTooltipWindow()
    : m_textColour(CSystemColours::Get(kColourTipText)),
      m_backgroundColour(CSystemColours::Get(kColourTipBackground)),
      m_fadeTimer(this, [this] { OnFadeTick(); }) {
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  // An integer division: a fade time shorter than the number of steps would give a period of 0.
  m_fadeTimer.SetPeriod(static_cast<uint32_t>(m_fadeTimeMs / kFadeSteps));
}

CTooltipWindow::~CTooltipWindow() {
  m_fadeTimer.Disable();
  m_offScreen.Release();
}

bool CTooltipWindow::Create() {
  if (m_owner == nullptr) {
    return false;
  }
  // The flags are passed again because reparenting without them would turn the tip into a child
  // widget inside its owner.
  setParent(m_owner, Qt::ToolTip | Qt::FramelessWindowHint);
  SetOpacity(kMaxOpacity);
  m_offScreen.SetTargetWindow(this);
  Show(false);
  return true;
}

int CTooltipWindow::GetTipWidth(int widestLineWidth) const { return widestLineWidth + 2 * kTextMargin; }

// Adds one line, or several when the text is longer than kMaxLineLength; it is then split after a
// fixed number of characters, even inside a word. The window keeps its size until ShowAt measures
// again.
bool CTooltipWindow::AddText(CCoreString text) {
  const QString line = ToQString(text);
  if (line.size() <= kMaxLineLength) {
    m_lines.push_back(line);
    return true;
  }
  for (qsizetype start = 0; start < line.size(); start += kLinePieceLength) {
    m_lines.push_back(line.mid(start, kLinePieceLength));
  }
  return true;
}

void CTooltipWindow::ClearText() { m_lines.clear(); }

bool CTooltipWindow::Show(bool show) {
  if (show) {
    const bool wasShown = m_shown;
    m_shown = true;
    // A fade-in starts only on the change from hidden to shown. If the tip is already shown, a
    // running fade goes on undisturbed.
    if (m_fading && !wasShown) {
      StartFade(true);
    } else if (!m_fading) {
      m_fadeTimer.Disable();
      // An earlier fade-out may have left the window at its lowest opacity.
      SetOpacity(kMaxOpacity);
    }
    QWidget::show();
    return true;
  }
  m_shown = false;
  // Forgetting the point lets the next ShowAt at the same place open and measure the tip again.
  m_shownPoint = QPoint();
  if (m_fading && isVisible()) {
    StartFade(false);
  } else {
    m_fadeTimer.Disable();
    QWidget::hide();
  }
  return true;
}

bool CTooltipWindow::ShowAt(const QPoint& global, bool above) {
  // At an unchanged point nothing is measured. To show changed lines in a window of the right
  // size, hide the tip before calling ShowAt again.
  if (global == m_shownPoint) {
    if (m_shown) {
      Repaint();
    }
    return true;
  }
  m_shownPoint = global;
  const QFontMetrics metrics(TipFont());
  int widest = 0;
  int sum = 0;
  for (const QString& line : m_lines) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
    sum += LineHeight(line, metrics);
  }
  const int width = GetTipWidth(widest);
  const int height = sum + 2 * kTextMargin;
  // With above set, the point marks the bottom edge: y = 300 and a height of 40 put the top at
  // 260.
  const int top = above ? global.y() - height : global.y();
  // The window gets its place and size before it becomes visible, so it does not flash at the old
  // spot.
  setGeometry(global.x(), top, width, height);
  m_offScreen.Create();
  Show(true);
  raise();
  return true;
}

void CTooltipWindow::Repaint() {
  if (m_shown && isVisible()) {
    repaint();
  }
}

// A value outside the range is ignored, not clamped, and the previous opacity stays.
void CTooltipWindow::SetOpacity(int percent) {
  if (percent < kMinOpacity || percent > kMaxOpacity) {
    return;
  }
  m_opacityPercent = percent;
  setWindowOpacity(percent / 100.0);
}

QFont CTooltipWindow::TipFont() const {
  CFontDescription description;
  description.face = QString::fromLatin1(kTipFaceName);
  // One such character in any line changes the face for the whole tip, so measuring and painting
  // must both ask for the font after the last line was added.
  if (std::any_of(m_lines.begin(), m_lines.end(), HasNonAsciiCharacter)) {
    description.face = QString::fromLatin1(kNonAsciiFaceName);
  }
  description.height = kTipFontHeight;
  description.weight = kTipFontWeight;
  description.quality = EFontQuality::kAntialiased;
  return CFontTable::ToQFont(description);
}

int CTooltipWindow::LineHeight(const QString& line, const QFontMetrics& metrics) {
  return line.isEmpty() ? kEmptyLineHeight : metrics.height();
}

// Adds up the heights of the lines before the index, as PaintLines does while drawing. An index
// out of range gives a null rectangle.
QRect CTooltipWindow::LineRect(int index) const {
  if (index < 0 || index >= static_cast<int>(m_lines.size())) {
    return QRect();
  }
  const QFontMetrics metrics(TipFont());
  int y = kTextMargin;
  for (int i = 0; i < index; ++i) {
    y += LineHeight(m_lines[static_cast<size_t>(i)], metrics);
  }
  const QString& line = m_lines[static_cast<size_t>(index)];
  return QRect(TextLeft(), y, metrics.horizontalAdvance(line), LineHeight(line, metrics));
}

void CTooltipWindow::StartFade(bool in) {
  m_fadingIn = in;
  m_fadeStartMs = GuiEnvironment().Clock().NowMs();
  // The starting opacity is set at once; Show calls this before the window appears, so a fade-in
  // does not begin with a flash at full opacity.
  SetOpacity(in ? kMinOpacity : kMaxOpacity);
  m_fadeTimer.Enable();
}

void CTooltipWindow::OnFadeTick() {
  // Progress follows the clock, not the number of ticks, so late ticks make the fade coarser but
  // hardly longer.
  const uint64_t elapsed = GuiEnvironment().Clock().NowMs() - m_fadeStartMs;
  if (elapsed >= static_cast<uint64_t>(m_fadeTimeMs)) {
    m_fadeTimer.Disable();
    SetOpacity(m_fadingIn ? kMaxOpacity : kMinOpacity);
    // A tip shown again while it faded out stays up.
    if (!m_fadingIn && !m_shown) {
      QWidget::hide();
    }
    return;
  }
  // Halfway through the fade time this gives 89 / 2, rounded down to 44 percentage points away
  // from the starting opacity.
  const int step = static_cast<int>(kFadeSteps * elapsed / static_cast<uint64_t>(m_fadeTimeMs));
  SetOpacity(m_fadingIn ? kMinOpacity + step : kMaxOpacity - step);
  Repaint();
}

void CTooltipWindow::paintEvent(QPaintEvent* /*event*/) {
  if (m_lines.empty() || m_owner == nullptr) {
    return;
  }
  if (!m_offScreen.Create()) {
    return;
  }
  QPainter* image = m_offScreen.GetDC();
  if (image == nullptr) {
    return;
  }
  PaintTip(*image, width(), height());
  QPainter screen(this);
  m_offScreen.DrawTo(screen);
}

void CTooltipWindow::PaintTip(QPainter& image, int width, int height) {
  PaintBackground(image, width, height);
  PaintLines(image, TextLeft());
}

void CTooltipWindow::PaintBackground(QPainter& image, int width, int height) const {
  if (width < 1 || height < 1) {
    return;
  }
  for (int row = 0; row < height; ++row) {
    const QColor colour(GradientChannel(kGradientTop.red(), kGradientBottom.red(), row, height),
                        GradientChannel(kGradientTop.green(), kGradientBottom.green(), row, height),
                        GradientChannel(kGradientTop.blue(), kGradientBottom.blue(), row, height));
    FillPixelRect(image, CPixelRect(0, row, width, row + 1), colour);
  }
  // Frame and corners must follow the gradient, which fills the full rectangle and would paint
  // over them.
  FrameRoundPixelRect(image, CPixelRect(0, 0, width, height), kFrameColour, kCornerDiameter);
  const QColor white(255, 255, 255);
  const int right = width - 1;
  const int bottom = height - 1;
  // Each corner pixel and its neighbours along both edges.
  const QPoint corners[] = {{0, 0}, {right, 0}, {0, bottom}, {right, bottom}};
  for (const QPoint& corner : corners) {
    // The neighbours lie inwards from the corner, so the direction depends on the side.
    const int dx = corner.x() == 0 ? 1 : -1;
    const int dy = corner.y() == 0 ? 1 : -1;
    SetPixelAt(image, corner.x(), corner.y(), white);
    SetPixelAt(image, corner.x() + dx, corner.y(), white);
    SetPixelAt(image, corner.x(), corner.y() + dy, white);
  }
}

void CTooltipWindow::PaintLines(QPainter& image, int left) const {
  image.setFont(TipFont());
  image.setPen(m_textColour);
  image.setBackgroundMode(Qt::TransparentMode);
  const QFontMetrics metrics(image.font());
  int y = kTextMargin;
  for (const QString& line : m_lines) {
    if (line.isEmpty()) {
      // Must match LineHeight, from which ShowAt computed the window's height.
      y += kEmptyLineHeight;
      continue;
    }
    image.drawText(QRect(left, y, metrics.horizontalAdvance(line), metrics.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    y += metrics.height();
  }
}
