/*
 * Checks CGroupBox by the pixels it paints, the caption it ends up with and what its calls return.
 * The fixture places a 200 by 100 box titled Files in a 300 by 200 dialog and initialises it
 * there, so the tests start from a finished, shown box. Painting is checked in the box's own
 * coordinates, moving in the dialog's. Further boxes are made inside the tests for the cases that
 * need a different caption, a failing call or no parent.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "gui/GroupBox.h"
#include "platform/StringTable.h"
#include "platform/gui/FontTable.h"
#include "support/gui/GuiTestPixels.h"

namespace {

const QColor kBackground(240, 240, 240);

// The pixels of rect drawn in the caption's navy (antialiased edges aside).
int NavyPixels(const QImage& image, const QRect& rect) {
  int count = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The caption colour (0, 0, 128) passes, while a half blend with the background, about (120,
      // 120, 184), fails on red and green. The background itself fails on red alone.
      if (pixel.red() < 40 && pixel.green() < 40 && pixel.blue() > 100 && pixel.blue() < 160) {
        ++count;
      }
    }
  }
  return count;
}

class GroupBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    m_dialog.resize(300, 200);
    m_box = new CGroupBox();
    // The dialog owns the box from here and deletes it, so the fixture holds only a plain pointer.
    m_box->setParent(&m_dialog);
    m_box->setGeometry(20, 30, 200, 100);
    // The title must be set before InitializeFromDialogItem, which takes the caption from it.
    m_box->setWindowTitle("Files");
    m_box->SetBackgroundColor(kBackground);
    ASSERT_TRUE(m_box->InitializeFromDialogItem(&m_dialog, nullptr));
    m_box->show();
  }
  // The box's own painting alone, over a magenta image.
  QImage PaintAlone() {
    QImage image(m_box->size(), QImage::Format_ARGB32);
    image.fill(QColor(255, 0, 255));
    // Empty render flags leave out the window background and the child widgets, so magenta
    // survives wherever the box itself paints nothing.
    m_box->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  }
  QWidget m_dialog;
  CGroupBox* m_box = nullptr;
};

TEST_F(GroupBoxTest, FrameAndCaptionPixels) {
  const QColor frame = CGroupBox::FrameColour();
  const QImage image = GrabImage(*m_box);
  // The frame lies one pixel inside the left, right and bottom edges, at 1, 198 and 98, and its
  // top line runs at row 7. Pixel (10, 7) is on that row but in the gap before the caption, which
  // starts at column 12.
  EXPECT_TRUE(ExpectPixels(image, {{100, 7, frame},
                                               {1, 50, frame},
                                               {198, 50, frame},
                                               {100, 98, frame},
                                               {0, 50, kBackground},
                                               {10, 7, kBackground},
                                               {100, 50, kBackground}}));
  const QRect caption = m_box->CaptionRect();
  EXPECT_EQ(caption.topLeft(), QPoint(12, 0));
  EXPECT_GT(caption.width(), 0);
  EXPECT_EQ(m_box->GetCaptionColor(), QColor(0, 0, 128));
  EXPECT_GT(NavyPixels(image, caption), 10);
  // Starts four pixels past the caption and ends at column 199: with a right edge of 50 it covers
  // 54 to 199, a width of 146.
  EXPECT_EQ(NavyPixels(image, QRect(caption.right() + 4, 0, 200 - caption.right() - 4, 100)), 0);
  ASSERT_NE(m_box->GetFontObject(), nullptr);
  EXPECT_EQ(CFontTable::FromQFont(*m_box->GetFontObject()).weight, 700);
  EXPECT_FALSE(m_box->IsBorderDrawn());
  SaveScreenshot(m_dialog, "group-box");
}

TEST_F(GroupBoxTest, CaptionFromTheDialogItemUnlessSetBefore) {
  EXPECT_EQ(m_box->GetCaption(), QStringLiteral("Files"));
  EXPECT_EQ(m_box->GetParentWindow(), &m_dialog);
  auto* options = new CGroupBox();
  options->setParent(&m_dialog);
  options->setGeometry(20, 140, 200, 50);
  options->setWindowTitle("Options");
  ASSERT_TRUE(options->InitializeFromDialogItem(&m_dialog, nullptr));
  EXPECT_EQ(options->GetCaption(), QStringLiteral("Options"));
  options->show();
  EXPECT_GT(NavyPixels(GrabImage(*options), options->CaptionRect()), 10);
  // A caption set beforehand wins over the window title.
  CGroupBox preset;
  preset.SetCaption("Chosen");
  preset.setWindowTitle("Options");
  ASSERT_TRUE(preset.InitializeFromDialogItem(&m_dialog, nullptr));
  EXPECT_EQ(preset.GetCaption(), QStringLiteral("Chosen"));
  EXPECT_FALSE(preset.InitializeFromDialogItem(nullptr, nullptr));
}

TEST_F(GroupBoxTest, CreatedWithACaptionFromTheStringTable) {
  static constexpr PlatformStringEntry kStrings[] = {{6430, "Labels"}};
  PlatformRegisterStringTable(nullptr, kStrings);
  m_dialog.setFont(QFont("DejaVu Sans", 9));
  CGroupBox box;
  ASSERT_TRUE(box.CreateWithCaption(&m_dialog, 40, 6430));
  EXPECT_EQ(box.objectName(), QStringLiteral("40"));
  EXPECT_EQ(box.GetCaption(), QStringLiteral("Labels"));
  EXPECT_TRUE(box.GetFontObject()->bold());
  CGroupBox missing;
  missing.SetCaption("Kept");
  // 6431 has no entry in the table, yet creation succeeds and the earlier caption stays.
  ASSERT_TRUE(missing.CreateWithCaption(&m_dialog, 41, 6431));
  EXPECT_EQ(missing.GetCaption(), QStringLiteral("Kept"));
  // The string exists this time, so it is the null parent that makes the call fail.
  EXPECT_FALSE(missing.CreateWithCaption(nullptr, 42, 6430));
  PlatformUnregisterStringTable(nullptr);
}

TEST_F(GroupBoxTest, ClipToFrameLeavesTheInsideAlone) {
  auto* button = new QPushButton("Inside", m_box);
  button->setGeometry(40, 40, 80, 24);
  m_box->SetClipToFrame(true);
  const QImage clipped = PaintAlone();
  // (60, 50) lies under the button, which PaintAlone does not draw. Magenta there means the box
  // left its inside unpainted, while the frame at (100, 7) is still drawn.
  EXPECT_TRUE(ExpectPixels(clipped, {{60, 50, QColor(255, 0, 255)}, {100, 7, CGroupBox::FrameColour()}}));
  m_box->SetClipToFrame(false);
  EXPECT_TRUE(ExpectPixels(PaintAlone(), {{60, 50, kBackground}}));
}

TEST_F(GroupBoxTest, MovesInTheParent) {
  EXPECT_TRUE(m_box->MoveBy(0, 0));
  EXPECT_EQ(m_box->geometry(), QRect(20, 30, 200, 100));
  EXPECT_TRUE(m_box->MoveBy(5, -10));
  EXPECT_EQ(m_box->pos(), QPoint(25, 20));
  EXPECT_TRUE(m_box->SetRightMargin(12));
  // QRect::right is the last column inside the rectangle, hence the + 1: 300 - 12 = 288.
  EXPECT_EQ(m_box->geometry().right() + 1, 288);
  CGroupBox loose;
  // Without a parent even a move by nothing fails, though it succeeds for the box in the dialog.
  EXPECT_FALSE(loose.MoveBy(0, 0));
  EXPECT_FALSE(loose.SetRightMargin(12));
}

}  // namespace
