#pragma once
// The draggable 8-px bar between two panes of a view. Its position is the
// bar's centre line in its parent's coordinates, a y coordinate when it
// lies horizontally (orientation 0) and an x coordinate when it lies
// vertically (1). A drag moves it strictly between its limits and reports
// each move to the parent, which lays the panes out.
//
// Thread safety: GUI thread only.

#include <QWidget>

#include "platform/gui/PixelRect.h"

// What a splitter's parent implements to hear of its moves.
class CSplitterOwner {
 public:
  virtual ~CSplitterOwner() = default;
  // The bar with control id was dragged to position.
  virtual void OnSplitterMoved(int position, int id) = 0;
};

class CSplitterWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThickness = 8;

  CSplitterWindow();

  // Makes the bar a child of parent, named by id. False for a null parent.
  virtual bool Create(QWidget* parent, int id);
  // Posts OnSplitterMoved(position, id) to the parent; it runs after the
  // current handler returns.
  virtual void NotifyMoved();

  // 0: horizontal bar moving up and down; 1: vertical bar moving sideways.
  void SetOrientation(int orientation) { m_orientation = orientation; }
  [[nodiscard]] int Orientation() const { return m_orientation; }
  void SetLimits(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
  }
  [[nodiscard]] int Minimum() const { return m_minimum; }
  [[nodiscard]] int Maximum() const { return m_maximum; }
  // The cursor picture shown over the bar; 0 for none.
  void SetCursorId(int id) { m_cursorId = id; }
  [[nodiscard]] int CursorId() const { return m_cursorId; }

  // The area, in parent coordinates, across which the bar lies.
  void SetExtent(int left, int top, int right, int bottom);
  [[nodiscard]] const CPixelRect& Extent() const { return m_extent; }
  // Moves the bar without checking the limits and without a notification.
  void SetPosition(int position);
  [[nodiscard]] int Position() const { return m_position; }
  // Swaps limits given the wrong way round and brings the position within
  // them; true when the position changed. No notification.
  bool ClampPosition();
  // Places the bar over the extent at its position; false without parent.
  bool LayOut();
  [[nodiscard]] bool IsCursorOver() const;
  [[nodiscard]] CPixelRect GetRectInParent() const;
  // Over the bar the cursor picture (none for id 0 or a missing picture),
  // elsewhere the arrow; true when a picture was set.
  bool SetBarCursor();

  [[nodiscard]] int ControlId() const { return m_id; }
  [[nodiscard]] bool IsDragging() const { return m_dragging; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_orientation = 0;
  QWidget* m_parent = nullptr;
  CPixelRect m_extent;
  int m_id = 100;
  bool m_dragging = false;
  int m_position = 0;
  int m_minimum = 0;
  int m_maximum = 0;
  int m_cursorId = 0;
};
