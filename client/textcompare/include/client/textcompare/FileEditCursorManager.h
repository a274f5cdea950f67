#pragma once
// CFileEditCursorManager: the merge edit control's caret: its row and
// column, a 2-pixel black bar that blinks on a 500-ms timer on the GUI
// thread, and the one-pixel blue frame of the current line. Both are
// painted by the control's AfterPaint into its off-screen image and
// toggled by repainting their rectangles, so nothing is copied back.
//
// Thread safety: GUI thread only; every operation takes the control's
// lock.

#include <cstdint>

#include "platform/gui/GuiTimer.h"
#include "platform/gui/PixelRect.h"

class CFileViewControl;
class QPainter;

class CFileEditCursorManager {
 public:
  static constexpr uint32_t kBlinkMs = 500;
  static constexpr int kCaretWidth = 2;
  // The frame of an open conflict row starts this far right, so that the
  // red conflict box stays visible.
  static constexpr int kConflictIndent = 8;

  explicit CFileEditCursorManager(CFileViewControl* view);

  // Hidden caret at (0, 0), frame shown, period 500 ms, not blinking.
  void Reset();
  // False when onlyWhenEnabled and the caret is off (outputs untouched).
  bool GetCaretPosition(int32_t* row, int32_t* column, bool onlyWhenEnabled) const;
  // Negative values become 0.
  void SetCaretPosition(int32_t row, int32_t column);
  // The caret to the row and column under a global point; false when no
  // painted row holds it.
  bool SetCaretPositionFromPoint(const QPoint& global);
  // Moves the caret and repaints what changed.
  void MoveCaret(int32_t row, int32_t column);
  // Starts or stops the blinking; stopping hides caret and frame.
  void SetEnabled(bool enabled);
  [[nodiscard]] bool IsEnabled() const { return m_enabled != 0; }
  void SetDrawCaret(bool draw) { m_drawCaret = draw ? 1 : 0; }
  // Recomputes the rectangles from the control's last paint and draws the
  // frame and, while it is shown, the caret (the control's AfterPaint).
  void Paint(QPainter& painter);
  // One blink: the caret shown or hidden.
  void OnTimer();
  [[nodiscard]] bool IsCaretDrawn() const { return m_caretDrawn != 0; }
  [[nodiscard]] const CPixelRect& CaretRect() const { return m_caretRect; }
  [[nodiscard]] const CPixelRect& LineRect() const { return m_lineRect; }
  // The caret would be drawn now (row visible, column in view, inside the
  // frame).
  [[nodiscard]] bool IsCaretVisible() const;

 private:
  void RecomputeRects();
  void RepaintCaret();
  void RepaintLine();

  CFileViewControl* m_view;
  uint8_t m_enabled = 0;
  uint8_t m_caretDrawn = 0;
  uint8_t m_lineFrameShown = 1;
  uint8_t m_busy = 0;
  int32_t m_caretRow = 0;
  int32_t m_caretColumn = 0;
  CPixelRect m_caretRect;
  CPixelRect m_lineRect;
  uint8_t m_drawCaret = 1;
  CGuiTimer m_timer;
};
