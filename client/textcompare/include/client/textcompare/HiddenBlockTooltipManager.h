#pragma once
// CHiddenBlockTooltipManager: the hidden-block tips of one text pane. In
// changes-only mode a block of hidden unchanged rows is a 12-pixel marker;
// when the cursor rests on one for 1500 ms a tip says which lines it holds
// ("Unchanged Line %ld", "Unchanged Lines %ld - %ld"). A 500-ms GUI timer
// samples the cursor; the rest is read from the GUI clock. Each
// CFileViewControl embeds one and starts it when its window exists.
//
// Thread safety: GUI thread only; the tick takes the pane's line lock
// around its search and shows or hides the tip after releasing it.

#include <QPoint>
#include <QWidget>
#include <cstdint>

#include "client/textcompare/model/FileDisplayManager.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/GuiTimer.h"

class CFileViewControl;

class CHiddenBlockTooltipManager {
 public:
  static constexpr uint32_t kPeriodMs = 500;
  static constexpr uint64_t kRestBeforeTipMs = 1500;
  static constexpr int32_t kSingleLineString = 8305;
  static constexpr int32_t kLinesString = 8306;

  CHiddenBlockTooltipManager();
  // Stops the timer and hides the tip under the pane's lock.
  ~CHiddenBlockTooltipManager();

  CHiddenBlockTooltipManager(const CHiddenBlockTooltipManager&) = delete;
  CHiddenBlockTooltipManager& operator=(const CHiddenBlockTooltipManager&) = delete;

  // Serves control (borrowed; it outlives the manager): the tip becomes
  // its pop-up and sampling starts. False without a control or when the
  // tip cannot be made.
  bool Start(CFileViewControl* control);
  // Under the pane's lock: on starts sampling; off stops it, hides a shown
  // tip and forgets the hovered block.
  void SetActive(bool active);
  [[nodiscard]] bool IsActive() const { return m_active != 0; }
  // Hides a shown tip and forgets the hovered block; false when no tip was
  // shown.
  bool HideTip();
  // One sample of the cursor (the timer's tick).
  void OnTick();

  [[nodiscard]] CTooltipWindow& Tip() { return m_tip; }
  [[nodiscard]] const CFileDisplayHiddenLinesEntry* HoveredBlock() const { return m_hoveredBlock; }
  [[nodiscard]] bool IsSampling() const { return m_timer.IsEnabled(); }

 private:
  void ShowTip(const QPoint& global);

  CFileViewControl* m_control = nullptr;
  CTooltipWindow m_tip;
  CGuiTimer m_timer;
  const CFileDisplayHiddenLinesEntry* m_hoveredBlock = nullptr;
  uint8_t m_active = 1;
  uint64_t m_hoverStartMs = 0;
};
