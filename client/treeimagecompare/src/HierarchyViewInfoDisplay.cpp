/*
 * Paints lines of labels and values in a footer panel and lays out the panel's groups from left to
 * right. AddLine splits each text at its first tab and stores the parts in m_lines; it and
 * ClearLines request a repaint. DrawContent then goes through the lines twice, first to find a
 * common value column and then to draw.
 */
#include "client/treeimagecompare/HierarchyViewInfoDisplay.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>

#include "client/treeimagecompare/HierarchyViewBase.h"
#include "gui/GuiText.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/SystemColours.h"

namespace {

constexpr int kLeft = 12;
constexpr int kTop = 5;
constexpr int kLabelX = 24;
constexpr int kLabelValueGap = 6;
constexpr int kFirstLineY = 12;
constexpr int kEmptyLineStep = 12;
// Height of the strip at the bottom of the panel that is kept free of line text.
constexpr int kBottomClip = 20;

}  // namespace

CHierarchyViewInfoDisplay::CHierarchyViewInfoDisplay() : m_textColour(CSystemColours::Get(kColourTipText)) {}

CHierarchyViewInfoDisplay::~CHierarchyViewInfoDisplay() = default;

void CHierarchyViewInfoDisplay::ClearLines() {
  m_lines.clear();
  update();
}

void CHierarchyViewInfoDisplay::AddLine(const QString& text, bool highlight) {
  auto line = std::make_unique<CHierarchyViewInfoDisplayLine>();
  line->m_highlight = highlight;
  // "Name\tmain.cpp" has its tab at 4, giving the label "Name" and the value "main.cpp"; later
  // tabs stay in the value.
  const qsizetype tab = text.indexOf('\t');
  if (tab >= 0) {
    if (tab > 0) line->m_label = FromQString(text.left(tab), false);
    line->m_value = FromQString(text.mid(tab + 1), false);
  }
  m_lines.push_back(std::move(line));
  update();
}

void CHierarchyViewInfoDisplay::AddLine(const CCoreString& text, bool highlight) { AddLine(ToQString(text), highlight); }

void CHierarchyViewInfoDisplay::SetGroupWidth(int width) {
  CViewHeaderPanelGroup* group = FindGroup(kGroupId);
  // A width of 300 gives the group 276, and anything below 24 gives 0 rather than a negative
  // width.
  if (group != nullptr) group->SetWidth(std::max(0, width - 24));
  (void)LayOutGroups();
}

bool CHierarchyViewInfoDisplay::LayOutGroups() {
  int x = kLeft;
  for (int i = 0; i < GetGroupCount(); ++i) {
    CViewHeaderPanelGroup* group = GetGroupAt(i);
    // The first group, if 200 wide, spans x 12 to 212, and the next starts kGroupGap after that.
    group->SetRect(CPixelRect(x, kTop, x + group->GetWidth(), height()));
    x += group->GetWidth() + kGroupGap;
  }
  return true;
}

bool CHierarchyViewInfoDisplay::UsesNonAsciiFace() const {
  // One non-ASCII character in any label or value switches the font for all lines, so they share
  // the same metrics.
  return std::any_of(m_lines.begin(), m_lines.end(), [](const auto& line) {
    return HasNonAsciiCharacter(ToQString(line->m_label)) || HasNonAsciiCharacter(ToQString(line->m_value));
  });
}

QFont CHierarchyViewInfoDisplay::LineFont() const {
  if (!UsesNonAsciiFace()) return m_owner != nullptr ? m_owner->font() : font();
  CFontDescription face;
  face.face = QString::fromLatin1(kNonAsciiFaceName);
  face.height = -12;
  face.weight = 500;
  face.quality = EFontQuality::kAntialiased;
  return CFontTable::ToQFont(face);
}

bool CHierarchyViewInfoDisplay::DrawContent() {
  if (!CViewFooterPanel::DrawContent()) return false;
  QPainter* painter = PaintImage();
  // Having nothing to draw counts as success; only a failure of the base class returns false.
  if (painter == nullptr || m_lines.empty() || m_owner == nullptr) return true;
  painter->save();
  const QFont lineFont = LineFont();
  painter->setFont(lineFont);
  painter->setClipRect(QRect(0, 0, width(), std::max(0, height() - kBottomClip)));
  // Measured with the font set on the painter, so column widths agree with the drawn text.
  const QFontMetrics metrics(lineFont);
  // The values share one column, after the widest label.
  int valueColumn = m_valueColumn;
  for (const auto& line : m_lines) {
    if (line->m_label.IsEmpty() || line->m_value.IsEmpty()) continue;
    // m_valueColumn is the minimum. If it is 80 and the widest label is 60, the column becomes 24
    // + 60 + 6 = 90.
    valueColumn =
        std::max(valueColumn, kLabelX + metrics.horizontalAdvance(ToQString(line->m_label)) + kLabelValueGap);
  }
  int y = kFirstLineY;
  for (const auto& line : m_lines) {
    if (line->m_label.IsEmpty()) {
      y += kEmptyLineStep;
      continue;
    }
    const QString label = ToQString(line->m_label);
    painter->setPen(m_textColour);
    // drawText takes the baseline, so the ascent is added to make y the top of the line.
    painter->drawText(kLabelX, y + metrics.ascent(), label);
    if (!line->m_value.IsEmpty()) {
      painter->setPen(line->m_highlight ? m_highlightColour : m_textColour);
      painter->drawText(valueColumn, y + metrics.ascent(), ToQString(line->m_value));
    }
    y += metrics.height();
  }
  painter->restore();
  return true;
}

void CHierarchyViewInfoDisplay::keyPressEvent(QKeyEvent* event) {
  if (m_owner == nullptr) {
    CViewFooterPanel::keyPressEvent(event);
    return;
  }
  // With an owner set, keys go to it and the base class does not see them.
  m_owner->HandleKey(event->key(), event->modifiers());
}
