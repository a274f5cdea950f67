#pragma once
// The owner-drawn side panel of collapsible groups in the left column of a
// CTaskPanelControlContainer: top-level groups with captioned headers,
// their items (an image and a text, identified by a number) and nested
// subgroups joined by connector lines. One item can be the selected one;
// hovering underlines an item; a header click expands or collapses its
// group with a short animation; a scroll bar shows when the content is
// taller than the panel. A derived panel fills it through Populate and
// decides what an item click does through ActivateItem.
//
// Thread safety: GUI thread only (the animation ticks on it too).

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/GuiTimer.h"
#include "platform/gui/ImageStrip.h"
#include "platform/gui/PixelRect.h"

class CApplicationMainFrame;
class CTaskPanelBase;
class CTaskPanelControlContainer;
class CTaskPanelGroup;
class QPainter;
class QScrollBar;

class CTaskPanelItem {
 public:
  CTaskPanelItem(CTaskPanelGroup* group, int id, QString text, int imageIndex);
  virtual ~CTaskPanelItem();

  CTaskPanelItem(const CTaskPanelItem&) = delete;
  CTaskPanelItem& operator=(const CTaskPanelItem&) = delete;

  [[nodiscard]] CTaskPanelGroup* GetGroup() const { return m_group; }
  [[nodiscard]] int GetId() const { return m_id; }
  [[nodiscard]] const QString& GetText() const { return m_text; }
  [[nodiscard]] int GetImageIndex() const { return m_imageIndex; }
  void SetImageIndex(int index) { m_imageIndex = index; }
  [[nodiscard]] const CPixelRect& GetRect() const { return m_rect; }
  void SetRect(const CPixelRect& rect) { m_rect = rect; }
  [[nodiscard]] bool IsSelected() const { return m_selected; }
  void SetSelected(bool selected) { m_selected = selected; }
  [[nodiscard]] bool IsHover() const { return m_hover; }
  void SetHover(bool hover) { m_hover = hover; }
  [[nodiscard]] bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  [[nodiscard]] bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  [[nodiscard]] int GetHeight() const { return m_height; }
  void SetHeight(int height) { m_height = height; }

  // Draws the item at (x, y); false, taking no row, when it has no image.
  bool Draw(QPainter& image, int x, int y);

 private:
  CTaskPanelGroup* m_group;
  QString m_text;
  CPixelRect m_rect;
  bool m_selected = false;
  bool m_hover = false;
  bool m_enabled = true;
  bool m_visible = true;
  int m_height = 20;
  int m_imageIndex;
  int m_id;
};

class CTaskPanelGroup {
 public:
  CTaskPanelGroup(CTaskPanelBase* panel, CTaskPanelGroup* parent, QString caption, int headerHeight);
  virtual ~CTaskPanelGroup();

  CTaskPanelGroup(const CTaskPanelGroup&) = delete;
  CTaskPanelGroup& operator=(const CTaskPanelGroup&) = delete;

  // The 64-bit hash of a caption: the key groups are stored and found by.
  [[nodiscard]] static uint64_t KeyOf(const QString& caption);
  [[nodiscard]] uint64_t GetKey() const { return m_key; }
  [[nodiscard]] CTaskPanelBase* GetPanel() const { return m_panel; }
  [[nodiscard]] CTaskPanelGroup* GetParentGroup() const { return m_parent; }
  [[nodiscard]] const QString& GetCaption() const { return m_caption; }
  [[nodiscard]] const CPixelRect& GetHeaderRect() const { return m_headerRect; }
  [[nodiscard]] const CPixelRect& GetAreaRect() const { return m_areaRect; }
  [[nodiscard]] bool IsExpanded() const { return m_expanded; }
  void SetExpanded(bool expanded) { m_expanded = expanded; }
  [[nodiscard]] bool IsActive() const { return m_active; }
  void SetActive(bool active) { m_active = active; }
  [[nodiscard]] int GetHeaderHeight() const { return m_headerHeight; }

  // Null for an empty caption or one whose key is taken.
  CTaskPanelGroup* AddSubgroup(const QString& caption);
  // False for an empty text or an id already there.
  bool AddItemWithText(const QString& text, int id, int imageIndex);
  // The first line of string id; the item's id is the string id.
  bool AddItemFromString(int stringId, int imageIndex);
  [[nodiscard]] CTaskPanelItem* FindItemById(int id) const;
  // The selected item of this group or a subgroup at any depth; null when none.
  [[nodiscard]] CTaskPanelItem* FindSelectedItem() const;
  [[nodiscard]] bool HoldsSelectedItem() const { return FindSelectedItem() != nullptr; }
  void SetExpandedRecursive(bool expanded, bool recursive);
  void CollapseSubgroups();
  [[nodiscard]] int Depth() const;
  [[nodiscard]] int ContentHeight() const;

  [[nodiscard]] const std::vector<std::unique_ptr<CTaskPanelItem>>& Items() const { return m_items; }
  [[nodiscard]] const std::vector<std::unique_ptr<CTaskPanelGroup>>& Subgroups() const { return m_subgroups; }

  virtual void DrawHeader(QPainter& image, int x, int y);
  virtual void Draw(QPainter& image, int x, int y);
  virtual void DrawConnector(QPainter& image);

 private:
  friend class CTaskPanelBase;

  CTaskPanelBase* m_panel;
  CTaskPanelGroup* m_parent;
  QString m_caption;
  uint64_t m_key;
  CPixelRect m_headerRect;
  CPixelRect m_areaRect;
  std::vector<std::unique_ptr<CTaskPanelGroup>> m_subgroups;
  std::vector<std::unique_ptr<CTaskPanelItem>> m_items;
  bool m_expanded = true;
  bool m_active = false;
  int m_headerHeight;
};

// Steps an expand or collapse, one item per tick, on the GUI thread.
class CTaskPanelAnimationManager {
 public:
  static constexpr uint32_t kPeriodMs = 30;

  explicit CTaskPanelAnimationManager(CTaskPanelBase* panel);

  void Start(CTaskPanelGroup* group, int steps, bool expanding);
  void Stop() { m_timer.Disable(); }
  void SetPeriod(uint32_t ms) { m_timer.SetPeriod(ms); }
  [[nodiscard]] bool IsRunning() const { return m_timer.IsEnabled(); }
  [[nodiscard]] CTaskPanelGroup* GetGroup() const { return m_group; }
  void ForgetGroup() { m_group = nullptr; }

 private:
  void Tick();

  CTaskPanelBase* m_panel;
  CTaskPanelGroup* m_group = nullptr;
  int m_remaining = 0;
  bool m_expanding = true;
  CGuiTimer m_timer;
};

class CTaskPanelBase : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kScrollBarId = 394;
  static constexpr int kBorder = 1;
  static constexpr int kLineStep = 50;
  static constexpr int kWheelStep = 25;
  static constexpr int kWheelNotch = 120;
  static constexpr int kSubgroupIndent = 12;
  static QColor FrameColour() { return QColor(169, 177, 184); }
  static QColor ConnectorColour() { return QColor(206, 212, 223); }
  static QColor SelectedFill() { return QColor(198, 255, 179); }
  static QColor SelectedOutline() { return QColor(47, 185, 0); }
  static QColor ActiveHeaderFill() { return QColor(255, 239, 187); }
  static QColor ActiveHeaderOutline() { return QColor(229, 195, 101); }
  static QColor HeaderFill() { return QColor(240, 240, 240); }
  static QColor HeaderOutline() { return QColor(206, 212, 223); }

  // The scroll bar's codes for OnVScroll.
  enum EScrollCode { kLineUp, kLineDown, kPageUp, kPageDown, kThumbPosition, kThumbTrack, kTop, kBottom, kEndScroll };

  CTaskPanelBase();
  ~CTaskPanelBase() override;

  // A shown child of parent named by id, populated and measured, with its
  // scroll bar. False without parent, owner window or container; else
  // Populate's answer.
  virtual bool Create(QWidget* parent, int id);
  [[nodiscard]] CApplicationMainFrame* GetOwnerWindow() const { return m_owner; }
  void SetOwnerWindow(CApplicationMainFrame* owner) { m_owner = owner; }
  [[nodiscard]] CTaskPanelControlContainer* GetContainer() const { return m_container; }
  void SetContainer(CTaskPanelControlContainer* container) { m_container = container; }

  // --- hooks ------------------------------------------------------------------------
  virtual bool PlaceInContainer() { return false; }
  virtual bool Populate() { return false; }
  virtual bool LoadItemImages() { return false; }
  // Asked when an item is clicked: true when the click switched to it.
  virtual bool ActivateItem(int /*itemId*/) { return false; }
  virtual void OnRButtonDown(const QPoint& /*point*/) {}

  // --- groups and items --------------------------------------------------------------
  CTaskPanelGroup* AddGroup(const QString& caption);
  CTaskPanelGroup* AddGroupFromString(int stringId);
  bool AddItem(CTaskPanelGroup* group, int stringId, int imageIndex);
  [[nodiscard]] CTaskPanelGroup* FindGroupByKey(uint64_t key) const;
  [[nodiscard]] CTaskPanelGroup* FindGroup(const QString& caption) const;
  [[nodiscard]] int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
  [[nodiscard]] const std::vector<std::unique_ptr<CTaskPanelGroup>>& Groups() const { return m_groups; }
  bool RemoveAllGroups();
  // Group key as GetKey gives it.
  bool SetItemEnabled(uint64_t groupKey, int itemId, bool enabled);
  bool SelectItem(int itemId);
  bool ClearSelection();
  bool ClearActiveState();
  [[nodiscard]] CTaskPanelItem* GetSelectedItem() const { return m_selected; }
  void SetSelectedItem(CTaskPanelItem* item) { m_selected = item; }
  [[nodiscard]] CTaskPanelItem* GetHoverItem() const { return m_hover; }
  void SetHoverItem(CTaskPanelItem* item) { m_hover = item; }
  // Items of top-level groups and their direct subgroups.
  [[nodiscard]] CTaskPanelItem* FindItem(int itemId) const;
  // Client coordinates; expanded groups only, at any depth.
  [[nodiscard]] CTaskPanelItem* HitTestItem(const QPoint& point) const;
  [[nodiscard]] CTaskPanelGroup* HitTestGroupHeader(const QPoint& point) const;
  bool ExpandAll();
  bool CollapseAll();

  // --- looks ------------------------------------------------------------------------
  [[nodiscard]] QColor GetNormalTextColour() const { return m_normalText; }
  void SetNormalTextColour(const QColor& colour) { m_normalText = colour; }
  [[nodiscard]] QColor GetSelectedTextColour() const { return m_selectedText; }
  void SetSelectedTextColour(const QColor& colour) { m_selectedText = colour; }
  [[nodiscard]] QColor GetHoverTextColour() const { return m_hoverText; }
  void SetHoverTextColour(const QColor& colour) { m_hoverText = colour; }
  [[nodiscard]] QColor GetDisabledTextColour() const { return m_disabledText; }
  void SetDisabledTextColour(const QColor& colour) { m_disabledText = colour; }
  [[nodiscard]] QColor GetBackgroundColour() const { return m_background; }
  void SetBackgroundColour(const QColor& colour) { m_background = colour; }
  [[nodiscard]] int GetImageWidth() const { return m_imageWidth; }
  [[nodiscard]] int GetRowHeight() const { return m_rowHeight; }
  void SetImageSize(int width, int rowHeight) {
    m_imageWidth = width;
    m_rowHeight = rowHeight;
  }
  [[nodiscard]] int GetMargin() const { return m_margin; }
  void SetMargin(int margin) { m_margin = margin; }
  [[nodiscard]] int GetFontHeight() const { return m_fontHeight; }
  void SetFontHeight(int height) { m_fontHeight = height; }
  [[nodiscard]] int GetGroupGap() const { return m_groupGap; }
  void SetGroupGap(int gap) { m_groupGap = gap; }
  [[nodiscard]] int GetFirstItemGap() const { return m_firstItemGap; }
  void SetFirstItemGap(int gap) { m_firstItemGap = gap; }
  [[nodiscard]] int GetItemGap() const { return m_itemGap; }
  void SetItemGap(int gap) { m_itemGap = gap; }
  [[nodiscard]] int GetItemIndent() const { return m_itemIndent; }
  void SetItemIndent(int indent) { m_itemIndent = indent; }
  void SetBoldSelected(bool bold) { m_boldSelected = bold; }
  void SetUnderlineHover(bool underline) { m_underlineHover = underline; }
  void SetItemImages(const CImageStrip& images) { m_itemImages = images; }
  void SetSecondItemImages(const CImageStrip& images, int split);
  void SetGroupGlyphs(const CImageStrip& glyphs) { m_groupGlyphs = glyphs; }
  [[nodiscard]] const CImageStrip& GetGroupGlyphs() const { return m_groupGlyphs; }
  bool LoadSecondItemImages(int bitmapId);
  bool LoadGroupGlyphs(int bitmapId);
  [[nodiscard]] static QString FirstLine(const QString& text);
  [[nodiscard]] static QString TextAfterFirstLine(const QString& text);

  // --- the panel font ---------------------------------------------------------------
  // The dialog face at the font height; non-antialiased unless smoothed.
  bool CreatePanelFont(bool bold, bool smoothed, bool underline);
  [[nodiscard]] const QFont* GetPanelFont() const { return m_font.get(); }
  // Makes and selects the font into the off-screen image while painting.
  bool SelectItemFont(bool bold, bool smoothed, bool underline);

  // --- drawing (while painting) -------------------------------------------------------
  bool DrawLine(int x1, int y1, int x2, int y2, const QColor& colour);
  bool DrawRectangle(int left, int top, int right, int bottom, const QColor& colour, bool filled);
  bool DrawImage(int x, int y, int index, const CImageStrip& images, int size);
  bool DrawItemImage(int x, int y, int index);
  bool DrawItemText(const QString& text, int x, int y, const QColor& colour);
  [[nodiscard]] QPainter* PaintImage() const { return m_paint; }
  bool Redraw();

  // --- layout and scrolling -------------------------------------------------------------
  // The client area inside the one-pixel frame.
  [[nodiscard]] int ClientWidth() const;
  [[nodiscard]] int ClientHeight() const;
  // The client width less a shown scroll bar.
  [[nodiscard]] int UsableWidth() const;
  void Measure();
  [[nodiscard]] const CPixelRect& GetContentRect() const { return m_contentRect; }
  void UpdateScrollBar();
  void UpdateScrolling();
  void PlaceScrollBar();
  [[nodiscard]] int GetScrollPosition() const { return m_scrollPosition; }
  [[nodiscard]] QScrollBar* GetScrollBar() const { return m_scrollBar; }
  [[nodiscard]] bool IsScrollBarShown() const;
  virtual void OnVScroll(int code, int position);
  // One notch of delta; 1, or 0 while the scroll bar is disabled.
  virtual int OnMouseWheel(int delta);
  // Adds angle delta up and scrolls once per whole notch.
  int WheelBy(int angleDelta);

  // --- animation --------------------------------------------------------------------
  bool StartExpandAnimation(CTaskPanelGroup* group);
  bool StartCollapseAnimation(CTaskPanelGroup* group);
  void AnimationStep(CTaskPanelGroup* group, bool expanding, int remaining);
  void SetAnimationEnabled(bool enabled) { m_animationEnabled = enabled; }
  void SetAnimationPeriod(uint32_t ms) { m_animation.SetPeriod(ms); }
  [[nodiscard]] bool IsAnimating() const { return m_animation.IsRunning(); }

  // --- mouse ---------------------------------------------------------------------------
  virtual void OnLButtonDown(const QPoint& point);
  virtual void OnMouseMove(const QPoint& point);

 protected:
  virtual void Paint(QPainter& screen);
  virtual bool DrawGroups();

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void ClearHover();

  CApplicationMainFrame* m_owner = nullptr;
  CTaskPanelControlContainer* m_container = nullptr;
  std::vector<std::unique_ptr<CTaskPanelGroup>> m_groups;
  QColor m_normalText = QColor(0, 0, 0);
  QColor m_selectedText = QColor(0, 0, 0);
  QColor m_hoverText = QColor(0, 0, 200);
  QColor m_disabledText = QColor(172, 168, 153);
  QColor m_background = QColor(255, 255, 255);
  int m_imageWidth = 20;
  int m_rowHeight = 20;
  int m_margin = 5;
  int m_groupGap = 15;
  int m_firstItemGap = 8;
  int m_itemGap = 4;
  int m_itemIndent = 5;
  std::unique_ptr<QFont> m_font;
  COffScreenDeviceContext m_offScreen;
  QPainter* m_paint = nullptr;
  int m_fontHeight = 12;
  CImageStrip m_itemImages;
  CImageStrip m_secondItemImages;
  CImageStrip m_groupGlyphs;
  bool m_buttonDown = false;
  bool m_animationEnabled = true;
  CTaskPanelAnimationManager m_animation;
  CTaskPanelItem* m_selected = nullptr;
  CTaskPanelItem* m_hover = nullptr;
  QScrollBar* m_scrollBar = nullptr;
  CPixelRect m_contentRect;
  int m_scrollPosition = 0;
  bool m_boldSelected = true;
  bool m_underlineHover = true;
  int m_secondListSplit = 0;
  bool m_secondListEnabled = false;
  int m_baseColumnWidth = 0;
  int m_wheelRemainder = 0;
};
