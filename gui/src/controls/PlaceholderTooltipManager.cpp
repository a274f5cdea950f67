/*
 * Shows a tooltip once the cursor has rested on one placeholder for a set time. A periodic timer
 * samples the cursor; m_current holds the placeholder being watched and m_startMs the moment the
 * rest began. Each sample starts a rest, shows the tip or hides it. The view supplies the
 * placeholders, and its line lock guards the lookup.
 */
#include "gui/PlaceholderTooltipManager.h"

#include <QString>
#include <QWidget>
#include <algorithm>

#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"

namespace {

uint64_t NowMs() { return GuiEnvironment().Clock().NowMs(); }

// Empty text does not count as blanks, and neither do tabs.
bool IsBlanksOnly(const QString& text) {
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' '); });
}

}  // namespace

CPlaceholderTooltipManager::CPlaceholderTooltipManager()
    : m_timer(&m_tip, [this] { OnHoverTick(); }), m_startMs(NowMs()) {
  m_tip.SetManager(this);
  m_timer.SetPeriod(kHoverPeriodMs);
  // Ticks can arrive before a view is set; OnHoverTick returns early then.
  m_timer.Enable();
}

CPlaceholderTooltipManager::~CPlaceholderTooltipManager() {
  // The lock belongs to the view, so a view that is still set must outlive the manager.
  if (m_view != nullptr) {
    CCoreLockGuard guard(m_view->LineLock());
    m_timer.Disable();
    HideTip();
  } else {
    m_timer.Disable();
  }
}

bool CPlaceholderTooltipManager::Attach() {
  // Fails for a null view as well as for one that is not a widget.
  auto* owner = dynamic_cast<QWidget*>(m_view);
  if (owner == nullptr) {
    return false;
  }
  m_tip.SetOwner(owner);
  if (!m_tip.Create()) {
    return false;
  }
  // Without the arrows the tips still show their text.
  LoadBitmapIntoImageList(kArrowBitmap, m_icons, kArrowSize);
  m_timer.Enable();
  return true;
}

void CPlaceholderTooltipManager::SetActive(bool active) {
  if (m_view == nullptr) {
    m_active = active;
    return;
  }
  CCoreLockGuard guard(m_view->LineLock());
  m_active = active;
  if (active) {
    m_timer.Enable();
  } else {
    m_timer.Disable();
    HideTip();
  }
}

bool CPlaceholderTooltipManager::HideTip() {
  // Comes before the visibility check, so a rest still being timed is dropped even when no tip is
  // up.
  Forget();
  if (!m_tip.IsShown()) {
    return false;
  }
  m_tip.Show(false);
  return true;
}

void CPlaceholderTooltipManager::OnHoverTick() {
  if (m_view == nullptr || !m_active || !m_view->IsConnected() || !m_view->ShowsPlaceholderTips()) {
    return;
  }
  bool show = false;
  bool hide = false;
  const PlaceholderRecord* found = nullptr;
  int line = 0;
  const QPoint cursor = GuiEnvironment().Cursor().Pos();
  {
    CCoreLockGuard guard(m_view->LineLock());
    if (!m_view->IsActiveDisplay()) {
      return;
    }
    found = m_view->FindPlaceholderAt(cursor, &line);
    if (found != nullptr && m_current == nullptr) {
      m_current = found;
      m_startMs = NowMs();
    } else if (found != nullptr && found == m_current) {
      // A rest begun at 1000 ms shows the tip at the first sample at or after 1000 +
      // kRestBeforeTipMs.
      show = !m_tip.IsShown() && NowMs() - m_startMs >= kRestBeforeTipMs;
    } else {
      // Reached with the cursor over no placeholder or over a different one.
      hide = true;
    }
  }
  if (hide) {
    HideTip();
    // The rest on the new placeholder counts from this sample, not the next.
    if (found != nullptr) {
      m_current = found;
      m_startMs = NowMs();
    }
  } else if (show) {
    const auto* owner = dynamic_cast<QWidget*>(m_view);
    if (owner != nullptr) {
      ShowPlaceholderTip(owner->mapFromGlobal(cursor), line);
    }
  }
}

void CPlaceholderTooltipManager::ShowPlaceholderTip(const QPoint& local, int line) {
  if (m_current == nullptr || m_view == nullptr) {
    return;
  }
  const QPoint global = m_view->MapToGlobal(local);
  m_tip.ClearText();
  CCoreString text = m_view->GetPlaceholderText(line, m_current);
  // Blanks alone would be invisible in a tip, so they are put in quotes; if formatting fails they
  // are shown as they are.
  if (IsBlanksOnly(ToQString(text))) {
    CCoreString format;
    if (!format.LoadString(kBlankTextFormatString)) {
      format = "'%s'";
    }
    CCoreString blanks(text);
    blanks.ToNarrow();
    CCoreString quoted;
    if (quoted.FormatWithString(format, blanks.GetBuffer())) {
      text = quoted;
    }
  }
  m_tip.AddText(text);
  const int side = m_view->GetPlaceholderSide(m_current);
  const int kind = m_view->GetPlaceholderKind(m_current);
  const bool pointsRight = side == 2 || (side == 0 && m_view->IsLeftDisplay());
  if (kind == 0 || kind == 1) {
    // Kind 1 uses icon 1 when pointing right and icon 3 otherwise; kind 0 uses 0 or 2.
    m_tip.SetIconIndex(pointsRight ? kind : kind + 2);
  }
  m_tip.ShowAt(global, true);
}
