#pragma once
// The tip of a placeholder: the tool-tip with an arrow icon at its left
// that points to the side the text comes from. Made and driven by
// CPlaceholderTooltipManager, whose image list holds the icons.
//
// Thread safety: GUI thread only.

#include "gui/TooltipWindow.h"

class CPlaceholderTooltipManager;

class CPlaceholderTooltipWindow : public CTooltipWindow {
  Q_OBJECT

 public:
  static constexpr int kIconTextLeft = 24;
  static constexpr int kIconExtraWidth = 19;
  static constexpr int kIconLeft = 3;
  static constexpr int kIconTop = 5;

  // Not owned; nothing is painted without one.
  void SetManager(CPlaceholderTooltipManager* manager) { m_manager = manager; }
  // 0 to 3: green right, blue right, green left, blue left.
  void SetIconIndex(int index) { m_iconIndex = index; }
  [[nodiscard]] int IconIndex() const { return m_iconIndex; }

  // The base width and room for the icon.
  [[nodiscard]] int GetTipWidth(int widestLineWidth) const override;

 protected:
  void PaintTip(QPainter& image, int width, int height) override;
  [[nodiscard]] int TextLeft() const override { return kIconTextLeft; }

 private:
  CPlaceholderTooltipManager* m_manager = nullptr;
  int m_iconIndex = 0;
};
