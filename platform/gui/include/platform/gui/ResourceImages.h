#pragma once
// The programs' numbered pictures and cursors. Each library registers the
// prefix its pictures live under (a Qt resource prefix such as
// ":/clientapp" or a folder); picture n is "<prefix>/<n>.png" from the
// first prefix that has it. A missing picture is a null image and draws
// nothing. A picture registered in memory (RegisterImage: the theme
// pictures a program renders at start-up) is answered before any prefix.
// The system cursors the windows use (arrow, diagonal size, wait)
// are Qt::CursorShape values, not pictures.
//
// Thread safety: registration at start-up on the GUI thread; Bitmap on any
// thread once registration is over; Cursor and Draw on the GUI thread.

#include <QCursor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QString>

class CResourceImages {
 public:
  // Appends prefix to the places looked in; a prefix given twice counts once.
  static void RegisterPrefix(const QString& prefix);
  static void UnregisterPrefix(const QString& prefix);
  // Makes image picture n, in place of any prefix's; a null image removes
  // the registration.
  static void RegisterImage(int n, const QImage& image);
  // The hot spot of cursor picture n, in place of its centre.
  static void RegisterCursorHotSpot(int n, const QPoint& hotSpot);

  [[nodiscard]] static QImage Bitmap(int n);
  // Picture n as a cursor, its hot spot registered or at its centre; the
  // arrow when the picture is missing.
  [[nodiscard]] static QCursor Cursor(int n);
  // Draws picture n with its top-left at point; false when it is missing.
  static bool Draw(QPainter& painter, int n, const QPoint& point);
};
