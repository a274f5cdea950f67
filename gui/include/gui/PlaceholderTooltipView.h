#pragma once
// What the placeholder tips need of the text display they serve: the text
// display control of the comparison windows implements it; tests use a
// double. The view must also be a QWidget, the tips' owner. A placeholder
// is the display's own record; the tips compare it by address only and
// hand it back to the view.
//
// Thread safety: GUI thread only; the line lock guards the view's line
// data against the threads that fill it.

#include <QPoint>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"

struct PlaceholderRecord;

class CPlaceholderTooltipView {
 public:
  virtual ~CPlaceholderTooltipView() = default;

  // The program's connection to its server is up.
  [[nodiscard]] virtual bool IsConnected() const = 0;
  // The view's flag without which no placeholder tip shows.
  [[nodiscard]] virtual bool ShowsPlaceholderTips() const = 0;
  // The re-entrant lock of the view's line data.
  [[nodiscard]] virtual CCoreLock& LineLock() = 0;
  // The view is its comparison window's active display; its left display.
  [[nodiscard]] virtual bool IsActiveDisplay() const = 0;
  [[nodiscard]] virtual bool IsLeftDisplay() const = 0;
  // The placeholder under a screen point, *line its line; null (line
  // untouched) when there is none.
  // REQUIRES: the line lock is held.
  [[nodiscard]] virtual const PlaceholderRecord* FindPlaceholderAt(const QPoint& global, int* line) = 0;
  // The text the placeholder stands for; empty when there is none.
  [[nodiscard]] virtual CCoreString GetPlaceholderText(int line, const PlaceholderRecord* placeholder) = 0;
  // Side 0, 1 (text from the left display) or 2 (from the right one);
  // kind 0 or 1 (a green or a blue arrow).
  [[nodiscard]] virtual int GetPlaceholderSide(const PlaceholderRecord* placeholder) const = 0;
  [[nodiscard]] virtual int GetPlaceholderKind(const PlaceholderRecord* placeholder) const = 0;
  // A point of the view's client area on the screen.
  [[nodiscard]] virtual QPoint MapToGlobal(const QPoint& local) const = 0;
};
