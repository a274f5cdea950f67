#pragma once
// The placeholder tips of a text display: when the cursor rests 1500 ms on
// a placeholder (a gap standing for text only the other side of a
// comparison has), a tip above the cursor shows that text with an arrow
// towards the side it comes from. The display embeds one manager, stores
// itself in it with SetView and calls Attach once its window exists. A
// 500-ms GUI timer samples the cursor; the view's line lock is held only
// around the hit test and the comparison of placeholders. The view's line
// lock must outlive the manager (the destructor takes it).
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "gui/PlaceholderTooltipView.h"
#include "gui/PlaceholderTooltipWindow.h"
#include "platform/gui/GuiTimer.h"
#include "platform/gui/ImageStrip.h"

class CPlaceholderTooltipManager {
 public:
  static constexpr uint32_t kHoverPeriodMs = 500;
  static constexpr uint64_t kRestBeforeTipMs = 1500;
  static constexpr int kArrowBitmap = 2102;
  static constexpr int kArrowSize = 16;
  // The text that shows blanks between quotes.
  static constexpr int32_t kBlankTextFormatString = 8627;

  CPlaceholderTooltipManager();
  ~CPlaceholderTooltipManager();

  CPlaceholderTooltipManager(const CPlaceholderTooltipManager&) = delete;
  CPlaceholderTooltipManager& operator=(const CPlaceholderTooltipManager&) = delete;

  // The display served; it must be a QWidget. Not owned.
  void SetView(CPlaceholderTooltipView* view) { m_view = view; }
  // Makes the tip the view's pop-up, loads the arrows and starts sampling.
  // False without a view or when the view is not a widget.
  bool Attach();
  // Under the view's lock: true starts sampling; false stops it, hides a
  // shown tip and forgets the current placeholder.
  void SetActive(bool active);
  [[nodiscard]] bool IsActive() const { return m_active; }
  // Forgets the current placeholder and hides the tip; true when it was
  // shown.
  bool HideTip();

  [[nodiscard]] const CImageStrip& Icons() const { return m_icons; }
  [[nodiscard]] CPlaceholderTooltipWindow& Tip() { return m_tip; }
  [[nodiscard]] const PlaceholderRecord* CurrentPlaceholder() const { return m_current; }

 private:
  void OnHoverTick();
  void ShowPlaceholderTip(const QPoint& local, int line);
  void Forget() { m_current = nullptr; }

  CPlaceholderTooltipView* m_view = nullptr;
  CImageStrip m_icons;
  CPlaceholderTooltipWindow m_tip;
  CGuiTimer m_timer;
  const PlaceholderRecord* m_current = nullptr;
  bool m_active = true;
  uint64_t m_startMs = 0;
};
