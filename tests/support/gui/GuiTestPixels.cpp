/*
 * Turns a widget into an image, compares chosen pixels with expected colours and writes PNG files
 * when QV_SCREENSHOT_DIR is set. ScreenshotPath decides for both writers where a file goes, and
 * its empty result means that none is written. ExpectPixels goes on after a mismatch, so one run
 * reports every wrong pixel.
 */
#include "support/gui/GuiTestPixels.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The tolerance is inclusive: 250 and 253 are near at 3 but not at 2.
bool Near(int a, int b, int tolerance) { return std::abs(a - b) <= tolerance; }

}  // namespace

QString ScreenshotPath(const QString& name) {
  const char* folder = std::getenv("QV_SCREENSHOT_DIR");
  if (folder == nullptr || *folder == '\0') {
    return QString();
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  QString stem = test == nullptr ? QString("no-test")
                                 : QString::fromStdString(std::string(test->test_suite_name()) + "." + test->name());
  // Names of parameterised tests hold slashes, which would become folders: "Looks/Menu.Opens/0"
  // turns into "Looks_Menu.Opens_0".
  stem.replace('/', '_');
  return QDir(QString::fromLocal8Bit(folder)).filePath(stem + "." + name + ".png");
}

QImage GrabImage(QWidget& widget) {
  QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  // Changes no pixel; it makes the image's logical size equal its size in pixels.
  image.setDevicePixelRatio(1.0);
  return image;
}

bool ExpectPixels(const QImage& image, const std::vector<CExpectedPixel>& expected, int tolerance) {
  bool allMatch = true;
  for (const CExpectedPixel& pixel : expected) {
    // Adds the coordinates to either failure below, whose messages do not name them.
    SCOPED_TRACE(testing::Message() << "pixel (" << pixel.x << ", " << pixel.y << ")");
    // Must come before pixelColor, which has no colour to give outside the image.
    if (!image.valid(pixel.x, pixel.y)) {
      ADD_FAILURE() << "outside the " << image.width() << " x " << image.height() << " image";
      allMatch = false;
      continue;
    }
    const QColor actual = image.pixelColor(pixel.x, pixel.y);
    const QColor& want = pixel.colour;
    if (!Near(actual.red(), want.red(), tolerance) || !Near(actual.green(), want.green(), tolerance) ||
        !Near(actual.blue(), want.blue(), tolerance) || !Near(actual.alpha(), want.alpha(), tolerance)) {
      ADD_FAILURE() << "is (" << actual.red() << ", " << actual.green() << ", " << actual.blue() << ", "
                    << actual.alpha() << "), expected (" << want.red() << ", " << want.green() << ", "
                    << want.blue() << ", " << want.alpha() << ")";
      allMatch = false;
    }
  }
  if (!allMatch) {
    // The name is fixed, so a later failing call in the same test replaces the picture.
    const QString path = ScreenshotPath("failed");
    if (!path.isEmpty() && QDir().mkpath(QFileInfo(path).path())) {
      image.save(path, "PNG");
    }
  }
  return allMatch;
}

bool SaveScreenshot(QWidget& widget, const QString& name) {
  const QString path = ScreenshotPath(name);
  // The folder is made on demand; false also covers the case where no screenshots are wanted.
  if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) {
    return false;
  }
  return widget.grab().save(path, "PNG");
}
