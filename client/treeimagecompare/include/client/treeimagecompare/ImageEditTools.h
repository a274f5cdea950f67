#pragma once
// The image editor's tools: they draw into the merge pane's image of the
// image merge window, make one undo record per step and mark the pane
// modified and its conflicts resolved. Positions arrive in the window's
// client coordinates. Until the control panel comes the tools reach the
// window directly (colours, brush size, undo history, pane).
//
// Types: 1 pencil, 2 cut and paste, 3 line, 4 hollow rectangle, 5 filled
// rectangle, 6 eye dropper, 8 brush, 9 eraser, 10 colour replacer (7 is the
// resize dialog, no tool).
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "platform/gui/PixelRect.h"

class CImageMergeEditControl;
class CImageMergeView;

class CImageEditToolBase {
 public:
  CImageEditToolBase(CImageMergeView* view, int32_t type) : m_pView(view), m_nType(type) {}
  virtual ~CImageEditToolBase() = default;

  CImageEditToolBase(const CImageEditToolBase&) = delete;
  CImageEditToolBase& operator=(const CImageEditToolBase&) = delete;

  virtual void OnMouseMove(const QPoint& point);
  virtual void OnLButtonDown(const QPoint& point);
  virtual void OnLButtonUp(const QPoint& point);
  virtual void OnRButtonDown(const QPoint& point);
  virtual void OnRButtonUp(const QPoint& point);
  virtual void OnKey(int key, Qt::KeyboardModifiers modifiers);
  // A pending step is completed (the paste commits); nothing here.
  virtual void Finish() {}

  [[nodiscard]] int32_t GetType() const { return m_nType; }
  // The tool's cursor over the merge pane; true when one was set.
  virtual bool SetCursorShape();
  [[nodiscard]] bool IsDrawing() const { return m_bDrawing; }

 protected:
  [[nodiscard]] CImageMergeEditControl* Pane() const;
  [[nodiscard]] CCoreImage* Image() const;
  // The image pixel under the window point; false off the image.
  bool ClientToPixel(const QPoint& point, int32_t* x, int32_t* y) const;
  // A new undo record over rect (widened to one pixel when empty) with the
  // stroke's flags and the rectangle's pixels; false without one.
  bool BeginUndoRecord(CPixelRect rect);
  bool EndUndoRecord();
  void DiscardUndoRecord();
  // The newest record is this tool's with rect and the same buttons.
  [[nodiscard]] bool IsSameUndoRecord(const CPixelRect& rect) const;
  // m_ptLast and point spanned, grown by one and clamped; empty off the
  // image.
  [[nodiscard]] CPixelRect GetSegmentRect(const QPoint& point) const;
  [[nodiscard]] CPixelRect ClampToImage(CPixelRect rect) const;
  void SaveFlags();
  // The pane modified, its conflicts resolved, repainted.
  void OnImageChanged();
  // Replaced for an opaque colour, else blended.
  bool PutPixel(const CCoreImagePixel& colour, const QPoint& point);
  bool BackupArea(const QPoint& press, const QPoint& point);
  void RestoreBackup();
  bool CommitPreview();
  void FreeBackup();
  [[nodiscard]] CCoreImagePixel ButtonColour() const;

  CImageMergeView* m_pView;
  int32_t m_nType;
  bool m_bLeftDown = false;
  bool m_bRightDown = false;
  QPoint m_ptPress;
  QPoint m_ptLast;
  CCoreImage m_backup;
  CPixelRect m_rcBackup;
  bool m_bSavedModified = false;
  bool m_bSavedResolved = false;
  bool m_bDrawing = false;
};

// Line (3), hollow rectangle (4) and filled rectangle (5): a preview drawn
// into the image while a button is held, one record at the release.
class CImageEditToolShape : public CImageEditToolBase {
 public:
  using CImageEditToolBase::CImageEditToolBase;

  void OnLButtonDown(const QPoint& point) override;
  void OnRButtonDown(const QPoint& point) override;
  void OnMouseMove(const QPoint& point) override;
  void OnLButtonUp(const QPoint& point) override;
  void OnRButtonUp(const QPoint& point) override;

 protected:
  void Press(const QPoint& point);
  void Release();
  // The shape from the press to point in colour.
  virtual void DrawShape(const CCoreImagePixel& colour, const QPoint& point);
};

class CImageEditToolLine : public CImageEditToolShape {
 public:
  explicit CImageEditToolLine(CImageMergeView* view) : CImageEditToolShape(view, 3) {}
};

class CImageEditToolHollowRectangle : public CImageEditToolShape {
 public:
  explicit CImageEditToolHollowRectangle(CImageMergeView* view, int32_t type = 4) : CImageEditToolShape(view, type) {}
};

class CImageEditToolFilledRectangle : public CImageEditToolHollowRectangle {
 public:
  explicit CImageEditToolFilledRectangle(CImageMergeView* view) : CImageEditToolHollowRectangle(view, 5) {}
};

class CImageEditToolPencil : public CImageEditToolBase {
 public:
  explicit CImageEditToolPencil(CImageMergeView* view, int32_t type = 1) : CImageEditToolBase(view, type) {}

  void OnLButtonDown(const QPoint& point) override;
  void OnRButtonDown(const QPoint& point) override;
  void OnMouseMove(const QPoint& point) override;
  void OnLButtonUp(const QPoint& point) override;
  void OnRButtonUp(const QPoint& point) override;

 protected:
  [[nodiscard]] static uint64_t Key(int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) | (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
  }
  void PressPencil(const QPoint& point, const CCoreImagePixel& colour);

  std::unordered_set<uint64_t> m_painted;
};

// The brush (8) and its family: a square of the brush size under the
// pointer.
class CImageEditToolBrush : public CImageEditToolPencil {
 public:
  explicit CImageEditToolBrush(CImageMergeView* view, int32_t type = 8) : CImageEditToolPencil(view, type) {}
  ~CImageEditToolBrush() override;

  void OnLButtonDown(const QPoint& point) override;
  void OnRButtonDown(const QPoint& point) override;
  void OnMouseMove(const QPoint& point) override;

  // The square under point, kept inside the image; false off the image.
  bool ComputeBrushRect(const QPoint& point);
  [[nodiscard]] const CPixelRect& GetBrushRect() const { return m_rcBrush; }

 protected:
  virtual bool GetPaintColour(CCoreImagePixel* colour) const;
  // One step of a stroke over m_rcBrush; true when it drew.
  virtual bool PaintStep();
  void ShowBrushOutline();
  void BrushPress(const QPoint& point);

  // Both corners included.
  CPixelRect m_rcBrush;
};

class CImageEditToolEraser : public CImageEditToolBrush {
 public:
  explicit CImageEditToolEraser(CImageMergeView* view) : CImageEditToolBrush(view, 9) {}

 protected:
  bool GetPaintColour(CCoreImagePixel* colour) const override;
};

class CImageEditToolColorReplacer : public CImageEditToolBrush {
 public:
  explicit CImageEditToolColorReplacer(CImageMergeView* view) : CImageEditToolBrush(view, 10) {}

 protected:
  bool PaintStep() override;
};

class CImageEditToolEyeDropper : public CImageEditToolBase {
 public:
  explicit CImageEditToolEyeDropper(CImageMergeView* view) : CImageEditToolBase(view, 6) {}

  void OnLButtonDown(const QPoint& point) override;
  void OnRButtonDown(const QPoint& point) override;

 private:
  void Pick(const QPoint& point, bool foreground);

  CCoreImagePixel m_picked;
};

class CImageEditToolCopyPaste : public CImageEditToolBase {
 public:
  explicit CImageEditToolCopyPaste(CImageMergeView* view) : CImageEditToolBase(view, 2) {}
  ~CImageEditToolCopyPaste() override;

  void OnLButtonDown(const QPoint& point) override;
  void OnLButtonUp(const QPoint& point) override;
  void OnMouseMove(const QPoint& point) override;
  void OnKey(int key, Qt::KeyboardModifiers modifiers) override;
  // Commits a pending paste as one record.
  void Finish() override;

  // Ctrl+V: the clipboard's picture (its top-left part that fits) drawn at
  // the first visible pixel; false without a picture.
  bool Paste();
  void Cancel();
  // Open and closed hands over a pending paste.
  bool SetCursorShape() override;
  [[nodiscard]] bool IsPasting() const { return m_bPasting; }
  [[nodiscard]] const CPixelRect& GetPasteRect() const { return m_rcPaste; }

 private:
  void ShowPasteOutline();
  // No paste pending any more: picture, backup and outline dropped.
  void EndPaste();

  CCoreImage m_paste;
  bool m_bPasting = false;
  bool m_bDragging = false;
  CPixelRect m_rcPaste;
};

// The tool of type (null for 7 and unknown types).
[[nodiscard]] std::unique_ptr<CImageEditToolBase> CreateImageEditTool(CImageMergeView* view, int32_t type);
