#pragma once
// CFileViewWindow: what a text pane (CFileViewControl), its magnification
// display and its tool-tip managers ask of the comparison window that shows
// them. The text comparison windows and the block comparison window
// implement it; the panes only borrow it.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <cstdint>

#include "client/textcompare/model/FileDisplayEntry.h"
#include "foundation/CoreString.h"

class CFileViewControl;

class CFileViewWindow {
 public:
  virtual ~CFileViewWindow() = default;

  // The client is connected and logged in; panes paint and tips show only
  // then.
  [[nodiscard]] virtual bool IsConnected() const = 0;
  // The pane that has the user's attention, and the left one; null when
  // the window has none.
  [[nodiscard]] virtual CFileViewControl* GetActivePaneControl() const = 0;
  [[nodiscard]] virtual CFileViewControl* GetLeftPaneControl() const = 0;
  // Makes pane 0 (base), 1 (first) or 2 (second) the active one and
  // refreshes it.
  virtual void ActivatePane(int32_t pane) = 0;
  // Selects count columns from column of row in the active pane.
  virtual void SelectInPane(int32_t row, int32_t column, int32_t count) = 0;
  virtual void CloseMagnificationView() = 0;
  // The characters of the other text that placeholder of row in control
  // stands for; empty when there are none.
  [[nodiscard]] virtual CCoreString GetPlaceholderText(CFileViewControl& control, int32_t row,
                                                       const CFileDisplayPlaceholderEntry& placeholder) = 0;

  // The pane's mouse input, with the point in the window's coordinates
  // (the pane's parent widget's). The window decides and calls the pane
  // back; nothing by default.
  virtual void OnPaneLeftButtonDown(CFileViewControl& /*control*/, const QPoint& /*point*/) {}
  virtual void OnPaneLeftButtonUp(CFileViewControl& /*control*/, const QPoint& /*point*/) {}
  // A move with the left button held (the pane keeps the mouse while the
  // button is down, so the point may lie outside it).
  virtual void OnPaneMouseMove(CFileViewControl& /*control*/, const QPoint& /*point*/) {}
  virtual void OnPaneLeftButtonDoubleClick(CFileViewControl& /*control*/, const QPoint& /*point*/) {}
  virtual void OnPaneRightButtonDown(CFileViewControl& /*control*/, const QPoint& /*point*/) {}
};
