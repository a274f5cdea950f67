/*
 * Holds the state shared by the entities of the branch history drawing and derives their look from
 * it. The selected, fixed and highlighted flags decide the colour that ApplyPen hands to the
 * host's pen, while IsShown joins the entity's own hidden flag with the host's focus.
 */
#include "client/history/BranchHistoryEntityBase.h"

#include <algorithm>

#include "client/history/BranchHistoryEntityHost.h"
#include "client/history/BranchHistoryPenBrush.h"

namespace {

int Channel(uint32_t color, int shift) { return static_cast<int>((color >> shift) & 0xFF); }

}  // namespace

bool CBranchHistoryEntityBase::Select() {
  m_selected = true;
  return true;
}

bool CBranchHistoryEntityBase::Deselect() {
  // A fixed entity keeps its selection until SetFixed(false).
  if (!m_fixed) {
    m_selected = false;
  }
  return true;
}

bool CBranchHistoryEntityBase::HitTest(int, int) const { return false; }

void CBranchHistoryEntityBase::SetVisible(bool visible) {
  if (visible) {
    Show();
  } else {
    Hide();
  }
}

// Releasing also drops a selection that Select made earlier.
void CBranchHistoryEntityBase::SetFixed(bool fixed) {
  m_fixed = fixed;
  m_selected = fixed;
}

uint32_t CBranchHistoryEntityBase::GetHighlightColor() const {
  if (m_highlighted) {
    return kHighlightColor;
  }
  const uint32_t color = GetColor();
  // Adds 50 and stops at 255: 100 becomes 150, while 205 and 206 both become 255.
  const auto brighten = [](int value) { return value < 206 ? value + 50 : 255; };
  return MakeColor(brighten(Channel(color, 0)), brighten(Channel(color, 8)), brighten(Channel(color, 16)));
}

QColor CBranchHistoryEntityBase::ToQColor(uint32_t color) {
  return QColor(Channel(color, 0), Channel(color, 8), Channel(color, 16));
}

uint32_t CBranchHistoryEntityBase::AdjustColor(uint32_t color, int delta) {
  const auto adjust = [delta](int value) { return std::clamp(value + delta, 0, 255); };
  return MakeColor(adjust(Channel(color, 0)), adjust(Channel(color, 8)), adjust(Channel(color, 16)));
}

uint32_t CBranchHistoryEntityBase::GetShadowColor() const {
  return m_host != nullptr ? AdjustColor(m_host->GetBackgroundColor(), -10) : 0;
}

bool CBranchHistoryEntityBase::IsShown() const {
  return !m_hidden && (m_host == nullptr || m_host->IsShownInFocus(*this));
}

bool CBranchHistoryEntityBase::ApplyPen(int32_t style) const {
  if (m_host == nullptr) {
    return false;
  }
  // Any style other than dash-dot is drawn solid, and dash-dot ignores m_width and passes 0.
  const bool dashDot = style == CBranchHistoryPenBrush::kStyleDashDot;
  return m_host->GetPenBrush().Select(dashDot ? CBranchHistoryPenBrush::kStyleDashDot
                                              : CBranchHistoryPenBrush::kStyleSolid,
                                      dashDot ? 0 : m_width, m_selected ? GetHighlightColor() : GetColor(), m_filled);
}
