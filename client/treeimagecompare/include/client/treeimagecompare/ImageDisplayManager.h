#pragma once
// CImageDisplayManager: turns two compared images into the composite image
// that the image pane (CImageViewControl) shows, and keeps what the pane
// needs to draw it: the display switches (images, change highlights), the
// cross-fade weights, the zoom level, the scroll origin, one state per
// composite pixel (which kind of difference it shows) and the cell layout
// of the current zoom. The single-image window shows one image through it
// (InitSingle); CImageDisplayManagerThreeWay adds the base image of a
// three-way merge. Each image window owns one.
//
// Cells: at zoom level z >= 1 each visible composite pixel is a cell of z
// screen pixels, plus one for the grid line at levels 3 and above. Layout
// records where the cells of the visible part lie; a cell's rectangle, and
// the pixel under a point, follow from that record arithmetically, so that
// neither costs memory per pixel nor depends on the composite's size.
//
// Pixel states, one int32 per composite pixel in the composite's buffer
// order (element GetPixelIndex(x, y) of the composite):
//   0 none, 1 added (only in the second image), 2 deleted (only in the
//   first), 3 changed, 4 outside every image
//
// Render draws lazily: it records what to draw, and the rows are drawn
// when they are read, the visible ones by the pane's paint
// (GetCompositeRows), all of them by GetComposite and GetStates. A slider
// move thus costs the rows on screen, not the whole composite.
//
// The images are borrowed (the window keeps them alive while the manager
// uses them); the composite, the states and the comparison are owned.
//
// Thread safety: none; GUI thread only.

#include <QPoint>
#include <cstdint>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/ImageComparisonManager.h"
#include "foundation/CoreString.h"
#include "platform/gui/PixelRect.h"

class CApplicationMainFrame;

class CImageDisplayManager {
 public:
  // Pixel states.
  static constexpr int32_t kStateNone = 0;
  static constexpr int32_t kStateAdded = 1;
  static constexpr int32_t kStateDeleted = 2;
  static constexpr int32_t kStateChanged = 3;
  static constexpr int32_t kStateOutside = 4;

  // Highlight colours as colour references (0x00BBGGRR, opaque).
  static constexpr uint32_t kAddedColour = 0x00C000u;
  static constexpr uint32_t kDeletedColour = 0xF00000u;
  static constexpr uint32_t kChangedColour = 0x2869FFu;
  static constexpr uint32_t kOutsideColour = 0xFFE6E6u;
  static constexpr uint32_t kConflictColour = 0x1414FFu;

  // The zoom levels after 0 (fit to the pane), smallest first.
  static constexpr int32_t kZoomLevels[] = {1, 3, 5, 7, 9, 11};

  // The Reset state, without images.
  CImageDisplayManager();
  virtual ~CImageDisplayManager();

  CImageDisplayManager(const CImageDisplayManager&) = delete;
  CImageDisplayManager& operator=(const CImageDisplayManager&) = delete;

  [[nodiscard]] CApplicationMainFrame* GetOwner() const { return m_pOwner; }
  void SetOwner(CApplicationMainFrame* owner) { m_pOwner = owner; }
  [[nodiscard]] const CCoreImage* GetImageA() const { return m_pImageA; }
  void SetImageA(const CCoreImage* image) { m_pImageA = image; }
  [[nodiscard]] const CCoreImage* GetImageB() const { return m_pImageB; }
  void SetImageB(const CCoreImage* image) { m_pImageB = image; }
  [[nodiscard]] CCoreString& GetTitle() { return m_strTitle; }
  void SetTitle(const CCoreString& title) { m_strTitle = title; }

  // Compares a with b; when that gives 0 (or 2): the composite sized to
  // both, the states made, transparency 50 and Render. Returns the
  // comparison's result: 0 compared, 1 not (a missing or empty).
  [[nodiscard]] virtual int32_t InitTwoWay(const CCoreImage* a, const CCoreImage* b);
  // The composite becomes a copy of a, shown without change highlights;
  // returns 0, or 1 when a is missing or empty.
  [[nodiscard]] virtual int32_t InitSingle(const CCoreImage* a);
  // Frees the states, the layout and the composite's pixels, resets the
  // comparison, drops the images and Reset. True when there were states.
  virtual bool Clear();

  // The composite with every row drawn.
  [[nodiscard]] CCoreImage& GetComposite();
  [[nodiscard]] const CCoreImage& GetComposite() const;
  // The composite with the rows firstRow .. endRow - 1 drawn; the others
  // may still show an earlier Render.
  [[nodiscard]] const CCoreImage& GetCompositeRows(int32_t firstRow, int32_t endRow) const;
  [[nodiscard]] const CImageComparisonManager& GetComparison() const { return m_comparison; }
  // Grows whenever the composite's pixels or size may have changed, so
  // that a pane can keep what it made of them until then.
  [[nodiscard]] uint64_t GetCompositeVersion() const { return m_compositeVersion; }
  // Call after changing the composite's pixels from outside.
  void CompositeChanged() { ++m_compositeVersion; }

  [[nodiscard]] int32_t GetAlphaA() const { return m_nAlphaA; }
  void SetAlphaA(int32_t alpha) { m_nAlphaA = alpha; }
  [[nodiscard]] int32_t GetAlphaB() const { return m_nAlphaB; }
  void SetAlphaB(int32_t alpha) { m_nAlphaB = alpha; }
  // Position 0 shows only A, 100 only B: weights trunc((100 - p) / 100 x
  // 255) and trunc(p / 100 x 255). False, the weights unchanged, for a
  // position outside 0 .. 100.
  [[nodiscard]] virtual bool SetTransparency(int32_t position);

  [[nodiscard]] int32_t GetZoom() const { return m_nZoom; }
  void SetZoom(int32_t zoom) { m_nZoom = zoom; }
  // The composite pixel drawn in the pane's top-left cell.
  [[nodiscard]] QPoint& GetOrigin() { return m_origin; }
  [[nodiscard]] const QPoint& GetOrigin() const { return m_origin; }
  void SetOrigin(int32_t x, int32_t y) { m_origin = QPoint(x, y); }
  [[nodiscard]] const QPoint& GetLastCell() const { return m_lastCell; }
  void SetLastCell(int32_t x, int32_t y) { m_lastCell = QPoint(x, y); }
  [[nodiscard]] int32_t GetCompositeWidth() const { return m_composite.GetWidth(); }
  [[nodiscard]] int32_t GetCompositeHeight() const { return m_composite.GetHeight(); }

  [[nodiscard]] bool IsShowingImages() const { return m_bShowImages; }
  void SetShowImages(bool show) { m_bShowImages = show; }
  [[nodiscard]] bool IsShowingChanges() const { return m_bShowChanges; }
  void SetShowChanges(bool show) { m_bShowChanges = show; }

  // Lays the visible cells out for rect from the origin: the cell of
  // visible column j and row i (composite pixel origin + (j, i)) lies at
  // rect's top-left + inset + (j x cell width, i x cell height). False,
  // the previous layout kept, without composite pixels or at zoom level 0.
  virtual bool Layout(const CPixelRect& rect, int32_t inset);
  // Zoom level 3 or above.
  [[nodiscard]] bool HasGrid() const { return m_nZoom >= 3; }
  // Draws the composite again from the images, weights and switches, each
  // row when it is first read. True when the blend is done or some pixel
  // gets a state; false, the composite unchanged, without composite pixels
  // or both images.
  virtual bool Render();

  // The screen rectangle (right and bottom exclusive) of composite pixel
  // (x, y) in the last layout; false, and -1 in all four fields, when that
  // pixel was not laid out.
  bool GetCellRect(int32_t x, int32_t y, CPixelRect* rect) const;
  // The last Layout succeeded and the composite has not changed since.
  [[nodiscard]] bool IsLaidOut() const { return m_layoutValid; }
  // False below level 1; else both the level, plus 1 with the grid.
  bool GetCellSize(int32_t* width, int32_t* height) const;
  // Cells that cover rect, rounded up; both 0 and false when there is no
  // cell size.
  bool GetVisibleCellCount(const CPixelRect& rect, int32_t* columns, int32_t* rows) const;

  // Null without states; every row drawn.
  [[nodiscard]] const int32_t* GetStates() const;
  // The states with the rows firstRow .. endRow - 1 drawn.
  [[nodiscard]] const int32_t* GetStateRows(int32_t firstRow, int32_t endRow) const;
  [[nodiscard]] int64_t GetStateCount() const { return m_stateCount; }
  // The state of (x, y); -1 outside the composite or without states.
  [[nodiscard]] int32_t GetPixelState(int32_t x, int32_t y) const;
  // False outside the composite or without states.
  bool SetPixelState(int32_t x, int32_t y, int32_t state);
  // The composite pixel whose laid-out cell holds point; both outputs -1
  // first. False without a layout, for a negative point or origin, when
  // rect gives no cell counts, or when no laid-out cell holds the point.
  bool HitTest(const QPoint& point, const CPixelRect& rect, int32_t* x, int32_t* y) const;

  // Title empty, weights 255, zoom 1, origin and last cell (0, 0), both
  // switches on.
  virtual void Reset();
  // The composite max(width) x max(height) of the images (new pixels
  // opaque white); false without both images.
  virtual bool SizeComposite();
  // One state 0 per composite pixel, the count in 64 bits; false, without
  // states, when the composite is empty or memory is short.
  bool AllocateStates();
  // True when there were states.
  bool FreeStates();

  // Binary searches over the laid-out cells of one column (by top and
  // bottom) or one row (by left and right): the row (column) whose cell
  // holds the point's y (x), -1 when none.
  [[nodiscard]] int32_t FindRowInColumn(const QPoint& point, int32_t low, int32_t high, int32_t column) const;
  [[nodiscard]] int32_t FindColumnInRow(const QPoint& point, int32_t row, int32_t low, int32_t high) const;

 protected:
  // What Render was asked to draw, kept until the rows are drawn.
  struct CRenderSettings {
    int32_t alphaA = 255;
    int32_t alphaB = 255;
    int32_t alphaBase = 255;
    bool showImages = true;
    bool showChanges = true;
    bool showConflicts = true;
  };

  // Draws the rows firstRow .. endRow - 1 as Render asked; true when the
  // blend was done or a pixel got a state.
  virtual bool RenderRows(int32_t firstRow, int32_t endRow);
  // Whether Render's drawing blends or sets any state.
  [[nodiscard]] virtual bool RenderPaints() const;
  // Draws the rows that Render left undrawn within firstRow .. endRow - 1.
  void EnsureRendered(int32_t firstRow, int32_t endRow);
  // Paints the pixels of image whose mark is set in marks (image's buffer
  // order) at the same (x, y) of the composite, rows firstRow .. endRow - 1:
  // mark 1 green state 1, 2 blue state 2, 3 orange state 3, each only when
  // its flag allows. True when any pixel was painted.
  bool PaintMarkedPixels(const int32_t* marks, const CCoreImage& image, bool added, bool deleted, bool changed,
                         int32_t firstRow, int32_t endRow);
  // Paints columns x1 .. x2 - 1, rows y1 .. y2 - 1 (clipped to the
  // composite) with state 4 in lavender; true when any pixel was painted.
  bool PaintOutsideRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Sets the composite pixel at buffer index and its state.
  void PaintIndex(int64_t index, uint32_t value, int32_t state);
  // Drops the layout and any pending rows and counts a composite change.
  void InvalidateComposite();
  // Marks every row to be drawn with settings at its first read.
  void ScheduleRender(const CRenderSettings& settings);

  CApplicationMainFrame* m_pOwner = nullptr;
  const CCoreImage* m_pImageA = nullptr;
  const CCoreImage* m_pImageB = nullptr;
  CCoreString m_strTitle;
  CImageComparisonManager m_comparison;
  CCoreImage m_composite;
  CZeroedArray<int32_t> m_pStates;
  int64_t m_stateCount = 0;
  int32_t m_nAlphaA = 255;
  int32_t m_nAlphaB = 255;
  int32_t m_nZoom = 1;
  QPoint m_origin;
  QPoint m_lastCell;
  bool m_bShowImages = true;
  bool m_bShowChanges = true;
  CRenderSettings m_render;

 private:
  // The record of the last Layout.
  bool m_layoutValid = false;
  CPixelRect m_layoutRect;
  int32_t m_layoutInset = 0;
  QPoint m_layoutOrigin;
  // One past the last laid-out column and row.
  int32_t m_layoutEndX = 0;
  int32_t m_layoutEndY = 0;
  int32_t m_layoutCellWidth = 0;
  int32_t m_layoutCellHeight = 0;
  uint64_t m_compositeVersion = 0;
  // One flag per composite row: drawn since the last Render.
  std::vector<uint8_t> m_rowRendered;
  bool m_renderPending = false;
};
