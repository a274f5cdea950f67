/*
 * Paints the shapes and texts of a branch history on the host's working painter and tests
 * positions against them. For points, lines, squares and arrow heads, DrawAt gets the painter,
 * applies the pen and paints at an offset; a shadow is the same shape painted once more, shifted
 * and in the shadow colour. Text is painted by its own Draw, which records the size it used
 * because the text's hit test depends on it. The functions at the end bind new entities to a host
 * but leave their position to be set.
 */
#include "client/history/BranchHistoryEntityStrokes.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/history/BranchHistoryEntityHost.h"
#include "client/history/BranchHistoryPenBrush.h"
#include "gui/GuiDrawing.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/PixelPainting.h"

namespace {

// The working painter once the entity may draw: a host, shown, a painter.
QPainter* PainterFor(const CBranchHistoryEntityBase& entity) {
  CBranchHistoryEntityHost* host = entity.GetHost();
  if (host == nullptr || !entity.IsShown()) {
    return nullptr;
  }
  return host->GetWorkingPainter();
}

// Both edges count as inside, and left and top must not exceed right and bottom. With left 10 and
// right 20, x passes from 10 - m to 20 + m.
bool InInflatedBounds(int x, int y, int left, int top, int right, int bottom) {
  const int m = CBranchHistoryEntityBase::kHitMargin;
  return x >= left - m && x <= right + m && y >= top - m && y <= bottom + m;
}

// A shadow is drawn only while shadow is on and the entity not selected.
bool WantsShadow(const CBranchHistoryEntityBase& entity) { return entity.HasShadow() && !entity.IsSelected(); }

// MeasureWidth and Draw both take their font from here, so a measured width matches the text drawn
// later.
QFont TextFont(const CBranchHistoryEntityText& text) {
  CFontDescription description;
  description.face = text.GetFaceName();
  description.height = -text.GetFontHeight();
  description.weight = 400;
  return CFontTable::ToQFont(description);
}

}  // namespace

bool CBranchHistoryEntityPoint::Draw() { return DrawAt(0, 0, false); }

// Has to run before Draw if the shadow is to lie beneath the shape, as both paint on the same
// painter.
void CBranchHistoryEntityPoint::DrawShadow() {
  if (WantsShadow(*this)) {
    DrawAt(kShadowOffset, kShadowOffset, true);
  }
}

bool CBranchHistoryEntityPoint::DrawAt(int dx, int dy, bool shadow) {
  QPainter* painter = PainterFor(*this);
  if (painter == nullptr || !ApplyPen(0)) {
    return false;
  }
  // PainterFor returned a painter, so GetHost() cannot be null here.
  const CBranchHistoryPenBrush& pen = GetHost()->GetPenBrush();
  const QColor colour = ToQColor(shadow ? GetShadowColor() : pen.GetColor());
  // The width serves as the radius: m_x 10 and width 3 give a box from 7 to 13.
  const int r = GetWidth();
  const CPixelRect rect(m_x + dx - r, m_y + dy - r, m_x + dx + r, m_y + dy + r);
  if (pen.IsFilled()) {
    FillPixelEllipse(*painter, rect, colour);
  } else {
    FramePixelEllipse(*painter, rect, colour, std::max(1, pen.GetWidth()));
  }
  return true;
}

bool CBranchHistoryEntityPoint::HitTest(int x, int y) const {
  const int r = GetWidth();
  return InInflatedBounds(x, y, m_x - r, m_y - r, m_x + r, m_y + r) && IsShown();
}

void CBranchHistoryEntityPoint::SetPosition(int x, int y) {
  m_x = x;
  m_y = y;
}

bool CBranchHistoryEntityLine::Draw() { return DrawAt(0, 0, false); }

void CBranchHistoryEntityLine::DrawShadow() {
  if (WantsShadow(*this)) {
    DrawAt(kShadowOffset, kShadowOffset, true);
  }
}

// Builds a thick line from parallel strokes. Returns false with nothing painted for a line of zero
// length, a missing painter or a pen that cannot be applied.
bool CBranchHistoryEntityLine::DrawAt(int dx, int dy, bool shadow) {
  const int x1 = m_start.GetX() + dx;
  const int y1 = m_start.GetY() + dy;
  const int x2 = m_end.GetX() + dx;
  const int y2 = m_end.GetY() + dy;
  if (x1 == x2 && y1 == y2) {
    return false;
  }
  QPainter* painter = PainterFor(*this);
  if (painter == nullptr || !ApplyPen(m_lineStyle)) {
    return false;
  }
  const bool horizontal = y1 == y2;
  const auto stroke = [&](int offset, uint32_t color) {
    // Strokes of a horizontal line are stacked in y, those of other lines, sloped ones too, in x.
    // Shifting a horizontal line in x would only slide it along itself and add no thickness.
    const int ox = horizontal ? 0 : offset;
    const int oy = horizontal ? offset : 0;
    const QColor colour = ToQColor(color);
    if (m_lineStyle == CBranchHistoryPenBrush::kStyleDashDot) {
      DrawPixelDashDotLine(*painter, x1 + ox, y1 + oy, x2 + ox, y2 + oy, colour);
    } else {
      DrawPixelLine(*painter, x1 + ox, y1 + oy, x2 + ox, y2 + oy, colour);
    }
  };
  // Each shade takes its own highlight colour while the line is selected.
  const auto shade = [&](int delta) {
    if (shadow) {
      return GetShadowColor();
    }
    const uint32_t color = AdjustColor(GetColor(), delta);
    if (!IsSelected()) {
      return color;
    }
    if (IsHighlighted()) {
      return kHighlightColor;
    }
    // Adds 50 to a channel and stops at 255, so that no channel spills into the next: 100 becomes
    // 150, 205 becomes 255 and 230 becomes 255.
    const auto brighten = [](int value) { return value < 206 ? value + 50 : 255; };
    return MakeColor(brighten(color & 0xFF), brighten((color >> 8) & 0xFF), brighten((color >> 16) & 0xFF));
  };
  const int width = m_lineStyle == CBranchHistoryPenBrush::kStyleDashDot ? 1 : GetWidth();
  // Widths 3 and 5 are shaded across the line. Width 5 gives reach 2, offsets -2 to 2 and deltas
  // 60, 30, 0, -30 and -60.
  if (width == 3 || width == 5) {
    const int reach = width / 2;
    for (int offset = -reach; offset <= reach; ++offset) {
      stroke(offset, shade(-30 * offset));
    }
    return true;
  }
  // Other widths use one flat colour. Width 4 gives offsets -2 to 1, and a width of 0 or less
  // still gives one stroke at offset 0.
  const int strokes = std::max(1, width);
  for (int i = 0; i < strokes; ++i) {
    stroke(i - strokes / 2, shade(0));
  }
  return true;
}

// The end points may come in either order. The box ignores the stroke width and is flat for a
// horizontal or vertical line, so HitTest relies on the margin to make such a line easy to hit.
CPixelRect CBranchHistoryEntityLine::GetBounds() const {
  return CPixelRect(std::min(m_start.GetX(), m_end.GetX()), std::min(m_start.GetY(), m_end.GetY()),
                    std::max(m_start.GetX(), m_end.GetX()), std::max(m_start.GetY(), m_end.GetY()));
}

bool CBranchHistoryEntityLine::HitTest(int x, int y) const {
  const CPixelRect bounds = GetBounds();
  return InInflatedBounds(x, y, bounds.left, bounds.top, bounds.right, bounds.bottom) && IsShown();
}

void CBranchHistoryEntityLine::SetPosition(int x1, int y1, int x2, int y2) {
  m_start.SetPosition(x1, y1);
  m_end.SetPosition(x2, y2);
}

// Uses the side as it stands at the call. Half is rounded down, so side 7 gives a box from x - 3
// to x + 3, and side 1 gives two equal corners.
void CBranchHistoryEntitySquare::SetCenter(int x, int y) {
  const int half = m_side / 2;
  SetPosition(x - half, y - half, x + half, y + half);
}

bool CBranchHistoryEntitySquare::DrawAt(int dx, int dy, bool shadow) {
  QPainter* painter = PainterFor(*this);
  if (painter == nullptr || !ApplyPen(0)) {
    return false;
  }
  const CBranchHistoryPenBrush& pen = GetHost()->GetPenBrush();
  CPixelRect rect = GetBounds();
  rect.Offset(dx, dy);
  // The pen has already been applied here, so a false result does not mean that the painter is
  // unchanged.
  if (rect.IsEmpty()) {
    return false;
  }
  const QColor colour = ToQColor(shadow ? GetShadowColor() : pen.GetColor());
  if (pen.IsFilled()) {
    FillPixelRect(*painter, rect, colour);
  } else {
    FramePixelRect(*painter, rect, colour, std::max(1, pen.GetWidth()));
  }
  return true;
}

bool CBranchHistoryEntityArrowHead::Draw() { return DrawAt(0, 0, false); }

void CBranchHistoryEntityArrowHead::DrawShadow() {
  if (WantsShadow(*this)) {
    DrawAt(kShadowOffset, kShadowOffset, true);
  }
}

bool CBranchHistoryEntityArrowHead::DrawAt(int dx, int dy, bool shadow) {
  QPainter* painter = PainterFor(*this);
  if (painter == nullptr || !ApplyPen(0)) {
    return false;
  }
  const CBranchHistoryPenBrush& pen = GetHost()->GetPenBrush();
  const QColor colour = ToQColor(shadow ? GetShadowColor() : pen.GetColor());
  std::vector<QPoint> points;
  for (const CBranchHistoryEntityPoint& corner : m_corners) {
    points.emplace_back(corner.GetX() + dx, corner.GetY() + dy);
  }
  if (pen.IsFilled()) {
    FillPixelPolygon(*painter, points, colour);
  }
  for (size_t i = 0; i < points.size(); ++i) {
    const QPoint& a = points[i];
    // The remainder closes the outline: after the last corner the index wraps round to corner 0.
    const QPoint& b = points[(i + 1) % points.size()];
    DrawPixelLine(*painter, a.x(), a.y(), b.x(), b.y(), colour);
  }
  return true;
}

bool CBranchHistoryEntityArrowHead::HitTest(int x, int y) const {
  const int left = std::min(m_corners[0].GetX(), m_corners[3].GetX());
  const int right = std::max(m_corners[0].GetX(), m_corners[3].GetX());
  const int top = std::min(m_corners[1].GetY(), m_corners[2].GetY());
  const int bottom = std::max(m_corners[1].GetY(), m_corners[2].GetY());
  return InInflatedBounds(x, y, left, top, right, bottom) && IsShown();
}

void CBranchHistoryEntityArrowHead::SetPosition(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  m_corners[0].SetPosition(x1, y1);
  m_corners[1].SetPosition(x2, y2);
  m_corners[2].SetPosition(x3, y3);
  m_corners[3].SetPosition(x4, y4);
}

// Selected text that is not highlighted takes its parent's colour. Without a parent it gets the
// highlight colour, just as highlighted text does.
uint32_t CBranchHistoryEntityText::GetDrawColor() const {
  if (!IsSelected()) {
    return GetColor();
  }
  if (!IsHighlighted() && GetParent() != nullptr) {
    return GetParent()->GetColor();
  }
  return GetHighlightColor();
}

// Asks the host directly and not through PainterFor, so text that is not shown can be measured
// too. Without a host or painter the result is 0.
int CBranchHistoryEntityText::MeasureWidth(const QString& text) const {
  QPainter* painter = GetHost() != nullptr ? GetHost()->GetWorkingPainter() : nullptr;
  if (painter == nullptr) {
    return 0;
  }
  painter->save();
  painter->setFont(TextFont(*this));
  const int width = GetTextWidth(*painter, text);
  painter->restore();
  return width;
}

// Shortens the text until it ends within the display width. m_text keeps the full string, so a
// wider display brings the cut part back at the next Draw.
bool CBranchHistoryEntityText::Draw() {
  QPainter* painter = PainterFor(*this);
  if (painter == nullptr || m_text.isEmpty()) {
    return false;
  }
  const QFont font = TextFont(*this);
  // CBranchHistoryPenBrush skips setting a pen it has already selected, so the text pen set here
  // must not stay on the painter. Restoring puts the earlier pen and font back.
  painter->save();
  painter->setFont(font);
  const int displayWidth = GetHost()->GetDisplayWidth();
  const QString ellipsis = QStringLiteral("...");
  QString kept = m_text;
  QString fitted = m_text;
  // Drops one character at a time from the end: "abcd" is followed by "abc..." and "ab...". Once
  // kept is empty the loop stops with the dots alone, even if they still run past the edge.
  while (m_x + GetTextWidth(*painter, fitted) > displayWidth && !kept.isEmpty()) {
    kept.chop(1);
    fitted = kept + ellipsis;
  }
  painter->setPen(ToQColor(GetDrawColor()));
  painter->setBackgroundMode(Qt::TransparentMode);
  const QFontMetrics metrics(font);
  m_drawnText = fitted;
  m_drawnWidth = GetTextWidth(*painter, fitted);
  m_drawnHeight = metrics.height();
  painter->drawText(QRect(m_x, m_y, m_drawnWidth, m_drawnHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                    fitted);
  painter->restore();
  return true;
}

// Uses the size recorded by the last completed Draw, so the shortened text counts and not m_text.
bool CBranchHistoryEntityText::HitTest(int x, int y) const {
  return InInflatedBounds(x, y, m_x, m_y, m_x + m_drawnWidth, m_y + m_drawnHeight) && IsShown();
}

void CBranchHistoryEntityText::SetPosition(int x, int y) {
  m_x = x;
  m_y = y;
}

// The caller owns the line but not the host, which must stay alive for as long as the line may use
// it.
std::unique_ptr<CBranchHistoryEntityLine> MakeBranchHistoryLine(CBranchHistoryEntityHost* host, uint32_t color,
                                                                int32_t width) {
  auto line = std::make_unique<CBranchHistoryEntityLine>();
  line->SetHost(host);
  line->SetColor(color);
  line->SetWidth(width);
  return line;
}

// The radius is stored as the width, which DrawAt and HitTest read back as the radius.
std::unique_ptr<CBranchHistoryEntityPoint> MakeBranchHistoryPoint(CBranchHistoryEntityHost* host, uint32_t color,
                                                                  int32_t radius) {
  auto point = std::make_unique<CBranchHistoryEntityPoint>();
  point->SetHost(host);
  point->SetColor(color);
  point->SetWidth(radius);
  return point;
}

std::unique_ptr<CBranchHistoryEntitySquare> MakeBranchHistorySquare(CBranchHistoryEntityHost* host, uint32_t color,
                                                                    int32_t side) {
  auto square = std::make_unique<CBranchHistoryEntitySquare>();
  square->SetHost(host);
  square->SetColor(color);
  square->SetSide(side);
  return square;
}

std::unique_ptr<CBranchHistoryEntityArrowHead> MakeBranchHistoryArrowHead(CBranchHistoryEntityHost* host,
                                                                          uint32_t color) {
  auto arrow = std::make_unique<CBranchHistoryEntityArrowHead>();
  arrow->SetHost(host);
  arrow->SetColor(color);
  return arrow;
}

std::unique_ptr<CBranchHistoryEntityText> MakeBranchHistoryText(CBranchHistoryEntityHost* host, uint32_t color,
                                                               const QString& text) {
  auto entity = std::make_unique<CBranchHistoryEntityText>();
  entity->SetHost(host);
  entity->SetColor(color);
  entity->SetText(text);
  return entity;
}

// Sets the corners in outline order: tip, left wing, notch, right wing. For x 100 and y 50, up
// gives (100, 51), (96, 61), (100, 59) and (104, 61), while down puts the tip at (100, 48) and the
// wings at y 38.
void MakeArrowHead(CBranchHistoryEntityArrowHead& arrow, int x, int y, bool up) {
  if (up) {
    arrow.SetPosition(x, y + 1, x - 4, y + 11, x, y + 9, x + 4, y + 11);
  } else {
    arrow.SetPosition(x, y - 2, x - 4, y - 12, x, y - 10, x + 4, y - 12);
  }
}
