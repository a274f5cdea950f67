#pragma once
// Pixels and screenshots of widgets for GUI tests. Pixel checks are for
// lines, frames and fills; text is checked by its geometry, never by glyph
// pixels. Screenshots are for a reviewer to look at: written under
// $QV_SCREENSHOT_DIR (the build folder's screenshots/ under CTest), never
// compared.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QImage>
#include <QString>
#include <vector>

class QWidget;

struct CExpectedPixel {
  int x;
  int y;
  QColor colour;
};

// The widget as painted, in ARGB32 at pixel ratio 1.
[[nodiscard]] QImage GrabImage(QWidget& widget);

// Checks each pixel (each channel within tolerance); on a failure saves the
// image as <suite>.<test>.failed.png in the screenshot folder. True when
// all match.
bool ExpectPixels(const QImage& image, const std::vector<CExpectedPixel>& expected, int tolerance = 0);

// Writes the widget's grab() to <folder>/<suite>.<test>.<name>.png, making
// the folder when missing. Does nothing, giving false, when
// QV_SCREENSHOT_DIR is unset; false also when the file cannot be written.
bool SaveScreenshot(QWidget& widget, const QString& name);

// The path a screenshot of that name of the running test goes to; empty
// when QV_SCREENSHOT_DIR is unset.
[[nodiscard]] QString ScreenshotPath(const QString& name);
