/*
 * Tests the screenshot and pixel helpers on small widgets and images with known colours. The tests
 * that write pictures need QV_SCREENSHOT_DIR to be set, and one test hides it for its own scope to
 * check the refusal. Files with a fixed name are removed before the call that should write them,
 * so a picture from an earlier run cannot make a test pass.
 */
#include "support/gui/GuiTestPixels.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "platform/gui/PixelPainting.h"

namespace {

// Left half red, right half blue.
class CTwoColourWidget : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // At the tested width of 60 the colours meet at x = 30.
    FillPixelRect(painter, CPixelRect(0, 0, width() / 2, height()), Qt::red);
    FillPixelRect(painter, CPixelRect(width() / 2, 0, width(), height()), Qt::blue);
  }
};

// A white widget with a one-pixel line at x = 3.
class CLineWidget : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    FillPixelRect(painter, CPixelRect(0, 0, width(), height()), Qt::white);
    DrawPixelLine(painter, 3, 0, 3, height(), Qt::black);
  }
};

// Sets an environment variable for one scope and puts the old value back.
class CScopedVariable {
 public:
  // The name is kept as a pointer, so it must outlive the object, as a string literal does. A null
  // value unsets the variable.
  CScopedVariable(const char* name, const char* value) : m_name(name) {
    const char* old = std::getenv(name);
    m_had = old != nullptr;
    // A variable set to an empty text differs from one that is unset, so m_had is kept apart from
    // the old text. The text is copied because changing the environment can invalidate getenv's
    // pointer.
    if (m_had) {
      m_old = old;
    }
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~CScopedVariable() {
    if (m_had) {
      setenv(m_name, m_old.c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  bool m_had = false;
  std::string m_old;
};

TEST(ScreenshotTest, WritesADecodablePictureOfTheWidget) {
  ASSERT_NE(std::getenv("QV_SCREENSHOT_DIR"), nullptr) << "registered without the screenshot folder";
  CTwoColourWidget widget;
  widget.resize(60, 40);
  const QString path = ScreenshotPath("two-colours");
  EXPECT_TRUE(path.endsWith("/ScreenshotTest.WritesADecodablePictureOfTheWidget.two-colours.png"));
  QFile::remove(path);
  ASSERT_TRUE(SaveScreenshot(widget, "two-colours"));
  QImage image;
  ASSERT_TRUE(image.load(path));
  EXPECT_EQ(image.size(), QSize(60, 40));
  // Both points lie well inside their halves, away from the border at 30.
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(55, 5), QColor(Qt::blue));
}

TEST(ScreenshotTest, WritesNothingWithoutTheFolder) {
  CScopedVariable unset("QV_SCREENSHOT_DIR", nullptr);
  CTwoColourWidget widget;
  widget.resize(60, 40);
  EXPECT_TRUE(ScreenshotPath("any").isEmpty());
  EXPECT_FALSE(SaveScreenshot(widget, "any"));
}

TEST(ScreenshotTest, FailedPixelCheckLeavesItsPicture) {
  ASSERT_NE(std::getenv("QV_SCREENSHOT_DIR"), nullptr);
  const QString path = ScreenshotPath("failed");
  QFile::remove(path);
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(Qt::white);
  // The white pixel is checked against black, and the macro catches the resulting failure, so this
  // test still passes while the picture gets written.
  EXPECT_NONFATAL_FAILURE(ExpectPixels(image, {{1, 1, QColor(Qt::black)}}), "expected (0, 0, 0, 255)");
  EXPECT_TRUE(QFile::exists(path));
  // White is 255 in each channel and differs from 250 by 5, so a difference equal to the tolerance
  // still matches.
  EXPECT_TRUE(ExpectPixels(image, {{1, 1, QColor(250, 250, 250)}}, 5));
}

// Also run with QT_SCALE_FACTOR=2 in the environment, which the test main clears.
TEST(ScreenshotTest, OnePixelLineIsFoundWhereItWasDrawn) {
  CLineWidget widget;
  widget.resize(10, 10);
  const QImage image = GrabImage(widget);
  EXPECT_EQ(image.size(), QSize(10, 10));
  // The neighbours at x = 2 and x = 4 must stay white, which catches a line that is shifted,
  // widened or smeared.
  ExpectPixels(image, {{2, 5, QColor(Qt::white)}, {3, 5, QColor(Qt::black)}, {4, 5, QColor(Qt::white)}});
}

}  // namespace
