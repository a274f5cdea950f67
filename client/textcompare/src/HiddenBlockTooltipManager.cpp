/*
 * Shows a tooltip with the line range of a hidden block while the mouse cursor rests on it. A
 * periodic timer drives this: a tick finds the block under the cursor, remembers it with a start
 * time, and a later tick shows the tip once the rest time has passed. Start must supply the
 * control before ticks have any effect, while SetActive may come earlier.
 */
#include "client/textcompare/HiddenBlockTooltipManager.h"

#include "client/textcompare/FileViewControl.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"

namespace {

uint64_t NowMs() { return GuiEnvironment().Clock().NowMs(); }

}  // namespace

CHiddenBlockTooltipManager::CHiddenBlockTooltipManager()
    : m_timer(&m_tip, [this] { OnTick(); }), m_hoverStartMs(NowMs()) {
  m_timer.SetPeriod(kPeriodMs);
}

CHiddenBlockTooltipManager::~CHiddenBlockTooltipManager() {
  if (m_control != nullptr) {
    // The lock belongs to the control, so the control must outlive this object.
    CCoreLockGuard guard(m_control->LineLock());
    m_timer.Disable();
    (void)HideTip();
  } else {
    m_timer.Disable();
  }
}

bool CHiddenBlockTooltipManager::Start(CFileViewControl* control) {
  if (control == nullptr) return false;
  m_control = control;
  m_tip.SetOwner(control);
  if (!m_tip.Create()) return false;
  // A SetActive(true) made before Start only stored the flag, so the timer is enabled here.
  if (m_active != 0) m_timer.Enable();
  return true;
}

void CHiddenBlockTooltipManager::SetActive(bool active) {
  if (m_control == nullptr) {
    m_active = active ? 1 : 0;
    return;
  }
  CCoreLockGuard guard(m_control->LineLock());
  m_active = active ? 1 : 0;
  if (active) {
    m_timer.Enable();
  } else {
    m_timer.Disable();
    (void)HideTip();
  }
}

// Forgetting the block also restarts the rest period, because the next tick over a block sets a
// new start time.
bool CHiddenBlockTooltipManager::HideTip() {
  m_hoveredBlock = nullptr;
  if (!m_tip.IsShown()) return false;
  (void)m_tip.Show(false);
  return true;
}

void CHiddenBlockTooltipManager::OnTick() {
  if (m_control == nullptr || m_active == 0 || !m_control->IsConnected() || !m_control->GetChangesOnly()) return;
  const QPoint cursor = GuiEnvironment().Cursor().Pos();
  bool hide = false;
  bool show = false;
  {
    CCoreLockGuard guard(m_control->LineLock());
    const CFileDisplayHiddenLinesEntry* block = nullptr;
    CFileDisplayManager* manager = m_control->GetDisplayManager();
    if (m_control->IsActiveDisplay() && manager != nullptr) {
      int32_t firstRow = -1;
      int32_t lastRow = -1;
      if (m_control->FindHiddenBlockAtPoint(cursor, &firstRow, &lastRow))
        block = manager->GetHiddenBlockOfRow(firstRow);
    }
    // An inactive display or a null manager also ends up here, since block then stays null.
    if (block == nullptr) {
      hide = true;
    } else if (m_hoveredBlock == nullptr) {
      m_hoveredBlock = block;
      m_hoverStartMs = NowMs();
    } else if (block == m_hoveredBlock) {
      show = !m_tip.IsShown() && NowMs() - m_hoverStartMs >= kRestBeforeTipMs;
    } else {
      // The new block is picked up by the next tick.
      hide = true;
    }
  }
  if (hide) {
    (void)HideTip();
  } else if (show) {
    ShowTip(cursor);
  }
}

void CHiddenBlockTooltipManager::ShowTip(const QPoint& global) {
  if (m_hoveredBlock == nullptr) return;
  const int32_t first = m_control->GetFileLineAtOrAbove(m_hoveredBlock->m_firstRow);
  const int32_t last = m_control->GetFileLineAtOrAbove(m_hoveredBlock->m_lastRow);
  CCoreString format;
  CCoreString text;
  if (first == last) {
    if (!format.LoadString(kSingleLineString)) format = "Unchanged Line %ld";
    (void)text.FormatWithString(format, static_cast<long>(first + 1));
  } else {
    if (!format.LoadString(kLinesString)) format = "Unchanged Lines %ld - %ld";
    (void)text.FormatWithString(format, static_cast<long>(first + 1), static_cast<long>(last + 1));
  }
  m_tip.ClearText();
  (void)m_tip.AddText(text);
  (void)m_tip.ShowAt(global);
}
