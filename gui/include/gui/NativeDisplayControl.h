#pragma once
// The base of every owner-drawn control of both graphical programs (the
// group box, the column view, the task-panel panes, the period selector,
// the client's file and change-set controls). It paints flicker-free
// through an off-screen image copied to the screen in one step, draws its
// one-pixel border inside itself after the contents, keeps itself the size
// of its parent, carries a control font, moves the focus with Tab and
// Shift+Tab among its registered children, answers F1 with the help
// command and can host one command toolbar at its top.
//
// Subclasses override Paint (PrepareOffScreen, draw between
// SelectControlFont and DeselectControlFont, CopyOffScreen) and
// GetBackgroundColor. Not for controls drawn by Qt's own styles.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "gui/OffScreenDeviceContext.h"
#include "platform/gui/PixelRect.h"

class CApplicationMainFrame;
class CCommandTable;
class CCommandToolBar;
class CHostedToolBar;
class CImageStrip;
class COptions;
class QPainter;

class CNativeDisplayControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDefaultControlId = 265;
  // The horizontal margin GetDisplayWidth leaves on each side.
  static constexpr int kDisplayMargin = 12;
  // The border's grey.
  static QColor BorderColour() { return QColor(169, 177, 184); }

  CNativeDisplayControl();
  ~CNativeDisplayControl() override;

  // --- creation ---------------------------------------------------------------
  // Makes the control a shown child of parent named by id, with the default
  // font; the control then follows parent's size. False for a null parent.
  virtual bool CreateInParent(QWidget* parent, int id);
  bool CreateInParentDefault(QWidget* parent) { return CreateInParent(parent, kDefaultControlId); }
  // Moves the control over parent's whole rectangle and lays out the
  // toolbar; false without a parent.
  virtual bool FitToParent();
  // FitToParent when the size differs from parent's; true when it did.
  virtual bool UpdateLayout();
  [[nodiscard]] QWidget* GetParentWindow() const { return m_parentWindow; }

  void SetOwnerFrame(CApplicationMainFrame* frame) { m_ownerFrame = frame; }
  [[nodiscard]] CApplicationMainFrame* GetOwnerFrame() const { return m_ownerFrame; }
  // The owner frame's options; null without a frame.
  [[nodiscard]] COptions* GetApplicationOptions() const;

  // --- painting ---------------------------------------------------------------
  // The whole paint from paintEvent: layout, the off-screen image filled
  // with GetBackgroundColor, the copy at the display rectangle's top, then
  // the border. REQUIRES: called from paintEvent.
  virtual void Paint();
  // The border, the bottom-line border or the white frame, as the flags
  // say, over the control's outer ring.
  virtual void DrawBorder(QPainter& painter);
  [[nodiscard]] virtual QColor GetBackgroundColor() const { return QColor(255, 255, 255); }
  // update(); true.
  virtual bool Redraw();
  // update() of a shown window; false for a null or hidden one.
  static bool RefreshWindow(QWidget* window);
  // Fills the display rectangle outside child's rectangle with the
  // background colour, straight on the control. False for a null child or
  // one that does not lie inside the control; true when any band was
  // filled.
  // REQUIRES: called from paintEvent.
  bool PaintAroundChild(QWidget* child);
  [[nodiscard]] COffScreenDeviceContext& GetOffScreenContext() { return m_offScreen; }

  [[nodiscard]] bool IsBorderDrawn() const { return m_borderDrawn; }
  void SetBorderDrawn(bool drawn);
  [[nodiscard]] bool IsWhiteFrameDrawn() const { return m_whiteFrame; }
  void SetWhiteFrameDrawn(bool drawn);
  [[nodiscard]] bool IsBottomLineBorder() const { return m_bottomLine; }
  void SetBottomLineBorder(bool bottomLine);

  // --- geometry ---------------------------------------------------------------
  // The control's rectangle less a shown toolbar's height at the top.
  [[nodiscard]] CPixelRect DisplayRect() const;
  void GetDisplayRect(CPixelRect& rect) const { rect = DisplayRect(); }
  // Sets only left and right: the display rectangle's left + 12 and
  // right - 12.
  void GetDisplayWidth(CPixelRect& rect) const;

  // --- fonts --------------------------------------------------------------------
  // Each replaces the control font; false for an empty face or null font,
  // leaving the font as it was.
  bool SetFontByName(const QString& face, int height);
  bool SetFontLike(const QFont* font);
  bool SetFontLikeWithHeight(const QFont* font, int height);
  // The dialog face at a cell height of 14 (12 px).
  bool CreateDefaultFont();
  // The control font; null before one is made.
  [[nodiscard]] virtual const QFont* GetFontObject() const;
  // Sets the painter's font to the control font, restoring any font it
  // selected before; false for a null painter or without a control font.
  // REQUIRES: DeselectControlFont before the painter ends.
  bool SelectControlFont(QPainter* painter);
  // Gives the painter back its font; false when none is selected.
  bool DeselectControlFont();
  // The text's size in the control font; false without a control font.
  bool GetTextExtent(const QString& text, QSize& size) const;

  // --- child controls and keys ---------------------------------------------------
  // Registers child for Tab, in order; false for null or one already there.
  bool AddChildControl(QWidget* child);
  // False for null, an empty registry or a child not registered.
  bool RemoveChildControl(QWidget* child);
  void RemoveAllChildControls() { m_children.clear(); }
  // The registered child Tab (or Shift+Tab when backwards) moves to from
  // from (the focus widget when null), skipping disabled and hidden ones;
  // from itself when no other can take the focus; null when from is not
  // registered.
  [[nodiscard]] QWidget* GetNextChildControl(QWidget* from, bool backwards) const;
  // The Tab walk: true, the focus moved (or kept), when the focus widget is
  // registered; false leaves the key to the hosting window.
  bool HandleTabKey(bool backwards);

  // --- toolbar --------------------------------------------------------------------
  // Makes the control's command table (replacing any), updated when input
  // goes idle. 1.
  virtual int CreateCommandTarget();
  [[nodiscard]] CCommandTable* GetCommandTarget() const;
  // The table's UpdateAll; 0.
  virtual int UpdateCommandTarget();
  // The three image strips from pictures normal, hot and disabled cut at
  // iconSize; false without a command table or when a picture is missing.
  bool LoadToolBarImages(int toolBarId, int normal, int hot, int disabled, int iconSize);
  // Builds toolbar toolBarId of the command table's actions (the table made
  // when missing) at the top, titled by string titleId. False without an
  // owner frame or when the toolbar is not registered.
  virtual bool CreateToolBar(int titleId, int toolBarId, int normal, int hot, int disabled, int position, int iconSize);
  [[nodiscard]] CCommandToolBar* GetToolBar() const;
  // Caption beside the icon and tip from the command's text; false without
  // a toolbar or such a button.
  bool SetToolbarButtonCaption(int command);
  // Lays the toolbar across the top; nothing without one.
  virtual void RepositionBars();
  [[nodiscard]] const CImageStrip* GetNormalImageList() const;
  [[nodiscard]] const CImageStrip* GetHotImageList() const;
  [[nodiscard]] const CImageStrip* GetDisabledImageList() const;

 protected:
  // The off-screen image of the control's size, filled with
  // GetBackgroundColor; null when the control is empty.
  QPainter* PrepareOffScreen();
  // Copies the image to the screen with its top at top, then drops it.
  // REQUIRES: called from paintEvent.
  void CopyOffScreen(int top);
  // The painter on the control while paintEvent runs; null otherwise.
  [[nodiscard]] QPainter* ScreenPainter() const { return m_screen; }
  void ApplyBorderMargins();
  // The window the control follows, for a subclass that attaches itself.
  void SetParentWindow(QWidget* parent) { m_parentWindow = parent; }

  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CApplicationMainFrame* m_ownerFrame = nullptr;
  QWidget* m_parentWindow = nullptr;
  COffScreenDeviceContext m_offScreen;
  std::unique_ptr<CHostedToolBar> m_toolBar;
  std::unique_ptr<QFont> m_font;
  QPainter* m_fontPainter = nullptr;
  QFont m_previousFont;
  QPainter* m_screen = nullptr;
  bool m_borderDrawn = true;
  bool m_whiteFrame = true;
  bool m_bottomLine = false;
  std::vector<QPointer<QWidget>> m_children;
};
