#pragma once
// CImageViewControlOwner: the image window that holds an image pane
// (CImageViewControl), as the pane sees it: whether the client is
// connected (painting and input need it), whether the window's left button
// is down, and the pane's mouse and key input, which the window decides the
// meaning of. Points arrive in the owner window's coordinates.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <Qt>

class CImageViewControl;
class QWidget;

class CImageViewControlOwner {
 public:
  virtual ~CImageViewControlOwner() = default;

  // The window the pane is a child of and whose coordinates the input
  // handlers get; null: the pane's own.
  [[nodiscard]] virtual QWidget* GetOwnerWindow() { return nullptr; }
  // The client is connected and logged in.
  [[nodiscard]] virtual bool IsConnected() const = 0;
  [[nodiscard]] virtual bool IsLeftButtonDown() const { return false; }

  virtual void OnPaneLeftButtonDown(CImageViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneLeftButtonDoubleClick(CImageViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneLeftButtonUp(CImageViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneRightButtonDown(CImageViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneRightButtonUp(CImageViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneMouseMove(CImageViewControl& /*pane*/, const QPoint& /*point*/, Qt::MouseButtons /*buttons*/) {}
  virtual void OnPaneKeyDown(CImageViewControl& /*pane*/, int /*key*/, Qt::KeyboardModifiers /*modifiers*/) {}
};
