#pragma once
// CImageViewControl: the image pane of the image comparison windows. It
// draws its display manager's composite image at the current zoom and
// scroll origin (with a dotted grid and difference markers when enlarged,
// stretched to fit at level 0), keeps a rectangular pixel selection that
// can be copied to the clipboard, scrolls by keys and by the window's
// scroll-bar codes, converts screen points to composite pixels, and hands
// its mouse and key input to its owner (CImageViewControlOwner), which
// decides what it means. Each paint draws only the visible cells into the
// off-screen buffer, which reaches the screen in one draw; the fitted image
// of level 0 is kept until the composite or the pane's size changes.
//
// Borrowed: the owner and the display manager, set by the window before
// Create.
//
// Thread safety: GUI thread only.

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "client/treeimagecompare/ImageViewControlSelectionManager.h"
#include "platform/gui/PixelRect.h"

class CImageDisplayManager;
class CImageViewControlOwner;
class QPainter;

class CImageViewControl : public QWidget {
  Q_OBJECT

 public:
  // The pane's window id, its object name.
  static constexpr int kControlId = 3368;
  // The cursor while a selection is dragged, and its hot spot.
  static constexpr int kSelectionCursor = 3369;
  // Where the cells start inside the pane.
  static constexpr int kInset = 5;

  explicit CImageViewControl(QWidget* parent = nullptr);
  ~CImageViewControl() override;

  // Makes the pane a child of the owner's window and shows it, registering
  // the selection cursor when missing; false without an owner or window.
  virtual bool Create();
  // Not active, frame colour red, no selection.
  virtual void ResetState();
  // The whole composite ((0, 0)-(0, 0) when it has no pixels); whether
  // there is a selection now.
  virtual bool SelectAll();
  // The selected pixels of the composite, as a new image, to the clipboard;
  // false without a selection or display manager, or when a step fails.
  virtual bool CopySelectionToClipboard();
  // The arrow, or the selection cursor while a selection is dragged with
  // the owner's left button down; false when that cursor cannot be loaded
  // or there is no owner.
  virtual bool UpdateCursor();
  // The composite pixel under a screen point (HitTest with the pane inset
  // by 4 on the left and top and 5 on the right and bottom); false when the
  // point is on no laid-out pixel.
  virtual bool ScreenToPixel(const QPoint& screenPoint, int32_t* x, int32_t* y);
  // Sets the largest zoom level at which the whole composite fits the pane
  // (1 when even level 1 does not); false without a display manager.
  virtual bool FindBestZoom();

  // Each moves the origin when its condition holds and then lays out,
  // clears the selection and repaints; false, nothing changed, otherwise.
  virtual bool ScrollLeft();
  virtual bool ScrollRight();
  virtual bool PageLeft();
  virtual bool PageRight();
  virtual bool ScrollUp();
  virtual bool ScrollDown();
  virtual bool PageUp();
  virtual bool PageDown();
  virtual bool ScrollHome();
  virtual bool ScrollEnd();

  // Selection by screen points: a press starts one pixel, moves extend it,
  // the release drops a selection of a single pixel (true only then).
  virtual bool BeginSelection(int screenX, int screenY);
  virtual bool ExtendSelection(int screenX, int screenY);
  virtual bool EndSelection();

  void ClearSelection();
  void SetSelection(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // The selection's corner pixels, ordered and both included, into rect;
  // rect keeps its values without a selection. Returns rect.
  CPixelRect& GetSelectionRect(CPixelRect& rect) const;
  [[nodiscard]] const CImageViewControlSelectionManager& GetSelection() const { return m_selection; }
  // Takes the keyboard focus when made active.
  void SetActive(bool active);
  [[nodiscard]] bool IsActive() const { return m_bActive; }
  // The display manager's Layout for the pane and kInset.
  void Relayout();
  bool GetVisibleCellCount(int32_t* columns, int32_t* rows) const;
  // Paints now.
  void RedrawNow();
  // The window's scroll-bar codes (EScrollCode) with the thumb position.
  void OnHScroll(int32_t code, int32_t position);
  void OnVScroll(int32_t code, int32_t position);
  // The keys the window hands on: End, Home, the arrows, Ctrl+A and Ctrl+C.
  void OnKey(int key, Qt::KeyboardModifiers modifiers);

  // Set by the last paint: the composite fits, no scroll bar is needed.
  [[nodiscard]] bool IsNoHScroll() const { return m_bNoHScroll; }
  [[nodiscard]] bool IsNoVScroll() const { return m_bNoVScroll; }
  // The off-screen image of the last paint.
  [[nodiscard]] const QImage& GetBuffer() const { return m_buffer; }
  // Times the fitted image of level 0 was made.
  [[nodiscard]] int64_t GetFitScaleCount() const { return m_fitScaleCount; }

  CImageViewControlOwner* m_pOwner = nullptr;
  CImageDisplayManager* m_pDisplay = nullptr;
  bool m_bPaintEnabled = true;
  // Colour reference of the dotted frame of an active pane.
  uint32_t m_nFrameColour = 255;
  bool m_bFrameEnabled = true;
  bool m_bOwnCursor = true;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  [[nodiscard]] bool IsConnected() const;
  // The pane less 4 on the left and top and 5 on the right and bottom.
  [[nodiscard]] CPixelRect InnerRect() const;
  // The composite into m_buffer at the current level (not level 0).
  void DrawComposite();
  // Level 0: the kept fitted image into m_buffer.
  void DrawFitted();
  // Makes every pixel of m_buffer outside covered white.
  void FillOutside(const CPixelRect& covered);
  // Scrolling's common end: lay out, cursor, no selection, paint.
  bool Scrolled();
  [[nodiscard]] QPoint ToOwner(const QPoint& point) const;

  QImage m_buffer;
  bool m_bActive = false;
  bool m_bNoVScroll = false;
  bool m_bNoHScroll = false;
  CImageViewControlSelectionManager m_selection;
  // The stretched composite of level 0 and what it was made from.
  QImage m_fitted;
  const CImageDisplayManager* m_fittedDisplay = nullptr;
  uint64_t m_fittedVersion = 0;
  QSize m_fittedPane;
  int64_t m_fitScaleCount = 0;
};
