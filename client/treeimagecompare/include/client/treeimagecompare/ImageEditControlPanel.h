#pragma once
// The image merge window's control panel (child 135, 124 px wide, at the
// right of the merge pane): the tool bar (200: nine tools and the resize
// command), the brush-size bar (300: five sizes) and the colour strip (320:
// foreground and background samples, swap, transparent, and the red,
// green, blue, alpha and HTML fields). The strips take no mouse input of
// their own: the window routes every mouse event inside the panel to
// Panel*, which hands it to the strip under the point in its coordinates.
// Each strip shows its tool tip once the pointer rested two seconds on it
// (a 1,000 ms GUI timer reading the pointer and the clock).
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "client/engines/CoreImagePixel.h"
#include "gui/EditField.h"
#include "gui/OffScreenDeviceContext.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/GuiTimer.h"
#include "platform/gui/PixelRect.h"

class CImageEditControlPanel;
class CImageMergeView;
class QLabel;

// The hover tip of one strip: armed at a tick with the pointer and the
// time, shown when the pointer rested 2,000 ms.
class CImageEditHoverTip {
 public:
  CImageEditHoverTip(QWidget* strip, std::function<void(const QPoint&)> show);
  // A move elsewhere than the last tip's place: tip hidden, timer restarted.
  void OnMove(const QPoint& global);
  void Tick();
  [[nodiscard]] CTooltipWindow& Tooltip() { return m_tooltip; }
  [[nodiscard]] CGuiTimer& Timer() { return m_timer; }

 private:
  QWidget* m_strip;
  std::function<void(const QPoint&)> m_show;
  CTooltipWindow m_tooltip;
  CGuiTimer m_timer;
  bool m_armed = false;
  QPoint m_armedAt;
  uint64_t m_armedMs = 0;
  QPoint m_lastTip{-1, -1};
};

class CImageEditButtonBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kButtonSize = 20;

  // The tool bar (picture 2085) or, with sizes, the brush-size bar (2084).
  CImageEditButtonBar(CImageEditControlPanel* panel, bool sizes);

  void OnLButtonDown(const QPoint& point);
  void OnMouseMove(const QPoint& point);
  // The selected tool type (brush-size bar: choice 1..5, 0 none).
  [[nodiscard]] int32_t GetSelected() const { return m_nSelected; }
  void SetSelected(int32_t value);
  [[nodiscard]] CPixelRect GetButtonRect(int button) const;
  [[nodiscard]] int ButtonCount() const { return m_bSizes ? 5 : 10; }
  // The value (tool type or size choice) of a button.
  [[nodiscard]] int32_t ValueOf(int button) const;
  [[nodiscard]] CImageEditHoverTip& Hover() { return m_hover; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void ShowTip(const QPoint& global);
  [[nodiscard]] int HitTest(const QPoint& point) const;

  CImageEditControlPanel* m_pPanel;
  bool m_bSizes;
  int32_t m_nSelected;
  COffScreenDeviceContext m_offScreen;
  CImageEditHoverTip m_hover;
};

class CImageEditColorManagerSample {
 public:
  CPixelRect m_rect;
  CCoreImagePixel m_pixel{255, 255, 255, 255};
};

// A colour field: 3 decimal digits, or 6 characters of the HTML form.
class CImageEditColorManagerEditField : public CEditField {
  Q_OBJECT

 public:
  CImageEditColorManagerEditField(QWidget* parent, int maxLength) : CEditField(parent), m_maxLength(maxLength) {}
  [[nodiscard]] bool IsCharAllowed(QChar character) const override;

 private:
  int m_maxLength;
};

class CImageEditColorManager : public QWidget {
  Q_OBJECT

 public:
  explicit CImageEditColorManager(CImageEditControlPanel* panel);

  void OnPress(const QPoint& point, bool right);
  void OnDoubleClick(const QPoint& point);
  void OnMouseMove(const QPoint& point);
  // The eye dropper picked: both colours re-read, the picked one edited.
  void ShowPickedColour(bool foreground);
  void ShowColourValues(const CCoreImagePixel& pixel, bool withHex);

  [[nodiscard]] CImageEditColorManagerEditField& Red() { return m_red; }
  [[nodiscard]] CImageEditColorManagerEditField& Green() { return m_green; }
  [[nodiscard]] CImageEditColorManagerEditField& Blue() { return m_blue; }
  [[nodiscard]] CImageEditColorManagerEditField& Alpha() { return m_alpha; }
  [[nodiscard]] CImageEditColorManagerEditField& Html() { return m_html; }
  [[nodiscard]] const CImageEditColorManagerSample& Foreground() const { return m_foreground; }
  [[nodiscard]] const CImageEditColorManagerSample& Background() const { return m_background; }
  [[nodiscard]] int32_t GetEditedColour() const { return m_nEdited; }
  [[nodiscard]] const CPixelRect& SwapRect() const { return m_swap; }
  [[nodiscard]] const CPixelRect& TransparentRect() const { return m_transparent; }
  [[nodiscard]] CImageEditHoverTip& Hover() { return m_hover; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnDecimalChanged();
  void OnHtmlChanged();
  void Swap();
  void SendColours();
  void ReadWindowColours();
  [[nodiscard]] CImageEditColorManagerSample& Edited() { return m_nEdited == 0 ? m_foreground : m_background; }
  void ShowTip(const QPoint& global);

  CImageEditControlPanel* m_pPanel;
  CImageEditColorManagerSample m_foreground;
  CImageEditColorManagerSample m_background;
  int32_t m_nEdited = 0;
  CPixelRect m_swap;
  CPixelRect m_transparent;
  std::vector<QLabel*> m_labels;
  CImageEditColorManagerEditField m_red;
  CImageEditColorManagerEditField m_green;
  CImageEditColorManagerEditField m_blue;
  CImageEditColorManagerEditField m_alpha;
  CImageEditColorManagerEditField m_html;
  bool m_bUpdatingFields = false;
  COffScreenDeviceContext m_offScreen;
  CImageEditHoverTip m_hover;
};

class CImageEditControlPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelId = 135;
  static constexpr int kWidth = 124;

  explicit CImageEditControlPanel(CImageMergeView* view);

  // A shown child of the window, named 135, with its three strips.
  bool Create(QWidget* parent);
  [[nodiscard]] CImageMergeView* GetView() const { return m_pView; }
  [[nodiscard]] CImageEditButtonBar& ToolBar() { return m_toolBar; }
  [[nodiscard]] CImageEditButtonBar& BrushSizeBar() { return m_sizeBar; }
  [[nodiscard]] CImageEditColorManager& ColorManager() { return m_colours; }

  // The window's mouse inside the panel, in panel coordinates.
  void OnPanelPress(const QPoint& point, bool right);
  void OnPanelRelease(const QPoint& point);
  void OnPanelDoubleClick(const QPoint& point);
  void OnPanelMove(const QPoint& point);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CImageMergeView* m_pView;
  CImageEditButtonBar m_toolBar;
  CImageEditButtonBar m_sizeBar;
  CImageEditColorManager m_colours;
  COffScreenDeviceContext m_offScreen;
};
