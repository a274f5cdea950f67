#pragma once
// The strip of captioned groups above (header) or below (footer) a view:
// each group is a rounded grey box holding some of the view's own controls,
// with a caption bar along its bottom. Groups stand left to right; those
// that do not fit are hidden with their controls, and two scroll buttons at
// the strip's ends move the first shown group. The panel's height follows
// its tallest group. A derived panel may draw texts and statistics from its
// own DrawContent with DrawStatistic and DrawLabeledText.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/OffScreenDeviceContext.h"
#include "gui/TooltipWindow.h"
#include "platform/gui/GuiTimer.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CViewHeaderPanel;
class QPainter;

class CViewHeaderPanelGroup {
 public:
  CViewHeaderPanelGroup(CViewHeaderPanel* panel, int id, int width, QString caption);
  virtual ~CViewHeaderPanelGroup();

  CViewHeaderPanelGroup(const CViewHeaderPanelGroup&) = delete;
  CViewHeaderPanelGroup& operator=(const CViewHeaderPanelGroup&) = delete;

  [[nodiscard]] int GetId() const { return m_id; }
  [[nodiscard]] int GetWidth() const { return m_width; }
  void SetWidth(int width) { m_width = width; }
  [[nodiscard]] const QString& GetCaption() const { return m_caption; }
  void SetCaption(const QString& caption) { m_caption = caption; }
  [[nodiscard]] const CPixelRect& GetRect() const { return m_rect; }
  void SetRect(const CPixelRect& rect) { m_rect = rect; }
  [[nodiscard]] bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }

  // The view's controls that sit in this group; not owned. False for null
  // or one already there.
  bool AddControl(QWidget* control);
  void RemoveAllControls() { m_controls.clear(); }
  [[nodiscard]] const std::vector<QWidget*>& Controls() const { return m_controls; }
  // Shows and enables, or hides and disables, every control.
  void ShowControls(bool shown);
  // Repaints the visible controls; false without controls or when hidden.
  bool RefreshControls();

  // Caption bar, frame and caption into the panel's off-screen image.
  void DrawGroup(QPainter& image);
  void DrawGroupFrame(QPainter& image);
  void DrawCaption(QPainter& image);
  [[nodiscard]] int GetCaptionWidth(QPainter& image) const;

 private:
  CViewHeaderPanel* m_panel;
  CPixelRect m_rect;
  int m_id;
  int m_width;
  QString m_caption;
  bool m_shown = true;
  std::vector<QWidget*> m_controls;
};

class CViewHeaderPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultControlId = 225;
  static constexpr int kButtonWidth = 14;
  static constexpr int kButtonHeight = 24;
  static constexpr int kGroupGap = 12;
  static constexpr int kStatisticWidth = 70;
  static constexpr uint32_t kHoverPeriodMs = 500;
  static constexpr uint64_t kHoverRestMs = 1500;
  static QColor FrameColour() { return QColor(169, 177, 184); }
  static QColor DarkLineColour() { return QColor(172, 175, 183); }
  static QColor LightLineColour() { return QColor(211, 214, 218); }

  CViewHeaderPanel();
  ~CViewHeaderPanel() override;

  // A shown child of parent named by id, in parent's font. False for a
  // null parent.
  virtual bool Create(QWidget* parent, int id);

  // --- groups -------------------------------------------------------------------
  // False for an id below 1 or one already added; the caption is string id.
  bool AddGroupWithWidth(int stringId, int width);
  bool AddGroup(int stringId) { return AddGroupWithWidth(stringId, 0); }
  [[nodiscard]] CViewHeaderPanelGroup* FindGroup(int stringId) const;
  [[nodiscard]] int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
  [[nodiscard]] CViewHeaderPanelGroup* GetGroupAt(int index) const;
  // Deletes every group; the controls stay. False when there were none.
  bool RemoveAllGroups();

  // --- layout -------------------------------------------------------------------
  [[nodiscard]] virtual CPixelRect GetLeftButtonRect() const;
  [[nodiscard]] virtual CPixelRect GetRightButtonRect() const;
  [[nodiscard]] virtual CPixelRect GetContentRect() const;
  virtual bool LayOutGroups();
  virtual bool UpdateGroupVisibility();
  // The height becomes the tallest group's controls + 56, position and
  // width kept; false without a parent or groups.
  virtual bool FitHeightToGroups();
  // Brings hidden groups back at the left while they fit; true when any
  // came back.
  virtual bool ScrollBackToFit();
  virtual bool UpdateScrollButtons();
  virtual bool RefreshGroupControls();
  [[nodiscard]] int GetFirstShownGroup() const { return m_firstShown; }
  [[nodiscard]] bool IsLeftButtonShown() const { return m_leftShown; }
  [[nodiscard]] bool IsRightButtonShown() const { return m_rightShown; }

  // --- scroll buttons and tips -------------------------------------------------------
  // Images 0 left, 1 right, 2 left hovered, 3 right hovered.
  void SetScrollButtonImages(const CImageStrip& images) { m_buttonImages = images; }
  void SetButtonTips(const QString& left, const QString& right);
  // Off by default; while off the hover timer never ticks.
  void SetHoverTipsEnabled(bool enabled);
  [[nodiscard]] bool IsHoverTipsEnabled() const { return m_hoverTipsEnabled; }
  [[nodiscard]] bool IsButtonHovered() const { return m_leftHovered || m_rightHovered; }
  virtual bool ResetHover();
  [[nodiscard]] CTooltipWindow& GetTooltip() { return m_tooltip; }
  [[nodiscard]] const CGuiTimer& GetHoverTimer() const { return m_hoverTimer; }
  // The tip of the hovered button at the cursor's screen point.
  void OnHoverTip(const QPoint& global);

  // --- drawing ------------------------------------------------------------------
  // The panel's own font: the dialog face, 14 high, weight 400, smoothed.
  bool CreateHeaderFont();
  void SetPaintingEnabled(bool enabled) { m_paintingEnabled = enabled; }
  [[nodiscard]] bool IsPaintingEnabled() const { return m_paintingEnabled; }
  // Label and value, the value in a box 70 wide with an ellipsis when cut.
  // Only while the panel paints; false otherwise, for an id below 1 or an
  // empty label.
  bool DrawStatistic(int stringId, int64_t value, int y, int x, int valueX, const QColor& colour);
  bool DrawLabeledText(int stringId, const QString& text, int y, int x, int valueX, int valueWidth,
                       const QColor& colour);
  bool DrawRoundRect(int left, int top, int width, int height, const QColor& colour, int diameter);
  bool DrawLine(int x1, int y1, int x2, int y2, const QColor& colour);
  bool DrawGradient(const CPixelRect& rect, const QColor& top, const QColor& bottom);
  // The off-screen painter while the panel paints; null otherwise.
  [[nodiscard]] QPainter* PaintImage() const { return m_paintContext; }

 protected:
  virtual bool PreparePaint();
  virtual bool DrawContent();
  virtual bool CopyToWindow();
  virtual bool DrawLeftButton();
  virtual bool DrawRightButton();
  virtual void OnScrolled() {}
  virtual void OnHoverChanged() {}
  virtual bool CreateChildControls() { return false; }
  virtual bool DrawSeparatorLines();
  virtual bool DrawBackground();
  virtual bool DrawAll(bool copy);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  bool DrawLabelAndValue(int stringId, const QString& value, int y, int x, int valueX, int valueWidth,
                         const QColor& colour);
  void RestartHoverTracking();
  void OnHoverTick();

  QWidget* m_parent = nullptr;
  QPainter* m_paintContext = nullptr;
  QPainter* m_screen = nullptr;
  QColor m_gradientTop = QColor(254, 254, 254);
  QColor m_gradientBottom = QColor(238, 238, 244);
  COffScreenDeviceContext m_offScreen;
  std::vector<std::unique_ptr<CViewHeaderPanelGroup>> m_groups;
  bool m_paintingEnabled = true;
  int m_firstShown = 0;
  bool m_leftShown = false;
  bool m_rightShown = false;
  bool m_leftHovered = false;
  bool m_rightHovered = false;
  CTooltipWindow m_tooltip;
  CGuiTimer m_hoverTimer;
  QPoint m_lastCursor;
  uint64_t m_trackStartMs = 0;
  bool m_tracking = false;
  QString m_leftTip;
  QString m_rightTip;
  bool m_hoverTipsEnabled = false;
  QPoint m_tipPoint;
  CImageStrip m_buttonImages;
};

// The same strip below a view: its lines run along its top.
class CViewFooterPanel : public CViewHeaderPanel {
  Q_OBJECT

 public:
  CViewFooterPanel();
  ~CViewFooterPanel() override;

  virtual bool DrawTopLines();

 protected:
  bool DrawSeparatorLines() override { return DrawTopLines(); }
};
