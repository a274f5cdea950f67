/*
 * Drives an image pane against a real display manager and a recording owner, then checks the
 * pixels it paints, the origin and zoom held by the display and the selection held by the pane.
 * Images go into m_a and m_b, the display builds a composite from them, and ShowAt sets zoom and
 * size and lays the pane out. A test then acts through the pane's methods, its scroll and key
 * handlers or simulated input, and reads the outcome from a grabbed picture, the pane or the
 * display. Outside fit mode the expected pixels rest on a picture area that starts at (5, 5).
 */
#include "client/treeimagecompare/ImageViewControl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/treeimagecompare/CoreImageExchange.h"
#include "client/treeimagecompare/ImageDisplayManager.h"
#include "client/treeimagecompare/ImageDisplayManagerThreeWay.h"
#include "client/treeimagecompare/ImageViewControlOwner.h"
#include "gui/ColumnViewControl.h"
#include "platform/gui/ImageExchange.h"
#include "platform/gui/ResourceImages.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using Pane = CImageViewControl;

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kGrey(192, 192, 192);
// The selection outline alternates between kLight and kNavy; kGrey is the dot colour of the grid
// and kBlack the border around the composite.
const QColor kLight(132, 172, 221);
const QColor kNavy(0, 0, 128);

// Plays the window that owns the pane. Tests change its public fields to decide what the pane is
// told. The two callbacks only store their input, so a change in the pane or the display after a
// click or a key was made by the pane itself.
class CRecordingOwner final : public CImageViewControlOwner {
 public:
  QWidget* GetOwnerWindow() override { return window; }
  [[nodiscard]] bool IsConnected() const override { return connected; }
  [[nodiscard]] bool IsLeftButtonDown() const override { return leftDown; }
  void OnPaneLeftButtonDown(Pane& /*pane*/, const QPoint& point) override { presses.push_back(point); }
  void OnPaneKeyDown(Pane& /*pane*/, int key, Qt::KeyboardModifiers /*modifiers*/) override { keys.push_back(key); }

  QWidget* window = nullptr;
  bool connected = true;
  bool leftDown = false;
  std::vector<QPoint> presses;
  std::vector<int> keys;
};

CCoreImage MakeImage(int32_t width, int32_t height, const CCoreImagePixel& fill = CCoreImagePixel()) {
  CCoreImage image;
  // A fatal ASSERT needs a function that returns void, so a failed resize is only recorded here
  // and the caller still gets an image.
  EXPECT_TRUE(image.Resize(width, height, fill));
  return image;
}

// A picture whose every pixel differs from its neighbours: red by x, green
// by y.
CCoreImage Gradient(int32_t width, int32_t height) {
  CCoreImage image = MakeImage(width, height);
  for (int32_t y = 0; y < height; ++y) {
    // The cast to uint8_t wraps: x = 36 gives 252 and x = 37 gives 259, stored as 3, so neighbours
    // stay distinct in wide pictures too.
    for (int32_t x = 0; x < width; ++x) {
      (void)image.SetPixel(x, y, CCoreImagePixel(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 11), 90, 255));
    }
  }
  return image;
}

// Matches are exact, alpha included: a blended or slightly tinted pixel does not count.
int CountColour(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour ? 1 : 0;
  }
  return count;
}

// Each test gets a fresh window, pane and display. The Show helpers return void because they use
// ASSERT; a failure in one ends that helper, while the test that called it goes on.
class ImageViewControlTest : public testing::Test {
 protected:
  void SetUp() override {
    m_owner.window = &m_window;
    // The window is the parent and deletes the pane, so the fixture keeps a plain pointer. Owner
    // and display are set before Create and before the window is shown, so that neither step meets
    // a pane without them.
    m_pane = new Pane(&m_window);
    m_pane->m_pOwner = &m_owner;
    m_pane->m_pDisplay = &m_display;
    ASSERT_TRUE(m_pane->Create());
    // Larger than the biggest pane of these tests, 400 x 400, so the window does not cut it off.
    m_window.resize(460, 460);
    m_window.show();
  }

  // A composite 10 x 10 of every state: A 10 x 6 (x 6-9 deleted), B 6 x 10
  // (y 6-9 added), the corner x 6-9, y 6-9 outside, (1, 1) changed.
  void ShowEveryState(int32_t zoom, int width = 200, int height = 150) {
    m_a = MakeImage(10, 6, CCoreImagePixel(250, 250, 250, 255));
    m_b = MakeImage(6, 10, CCoreImagePixel(250, 250, 250, 255));
    // (1, 1) lies inside both images, near white in A and black in B, which makes it a changed
    // pixel and not an added or deleted one.
    ASSERT_TRUE(m_b.SetPixel(1, 1, CCoreImagePixel(0, 0, 0, 255)));
    ASSERT_EQ(m_display.InitTwoWay(&m_a, &m_b), 0);
    ShowAt(zoom, width, height);
  }
  void ShowSingle(const CCoreImage& image, int32_t zoom, int width, int height) {
    // Callers pass temporaries such as the result of Gradient, while the display is given an
    // address; the copy in the member outlives this call.
    m_a.CopyFrom(image);
    ASSERT_EQ(m_display.InitSingle(&m_a), 0);
    ShowAt(zoom, width, height);
  }
  void ShowAt(int32_t zoom, int width, int height) {
    // Zoom 0 is the fit mode, a positive number a magnification level. Zoom and size are both set
    // before Relayout, so the layout is made for the new values.
    m_display.SetZoom(zoom);
    m_pane->setGeometry(0, 0, width, height);
    m_pane->Relayout();
  }
  QImage Paint() { return GrabImage(*m_pane); }
  // The screen point of the centre of pixel (x, y)'s cell.
  QPoint ScreenPointOf(int32_t x, int32_t y) {
    CPixelRect cell;
    // The point is returned in screen coordinates because BeginSelection and ExtendSelection take
    // those, not pane coordinates.
    EXPECT_TRUE(m_display.GetCellRect(x, y, &cell));
    return m_pane->mapToGlobal(QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
  }

  QWidget m_window;
  CRecordingOwner m_owner;
  CImageDisplayManager m_display;
  Pane* m_pane = nullptr;
  CCoreImage m_a;
  CCoreImage m_b;
};

TEST_F(ImageViewControlTest, LevelThreeDrawsCellsGridMarkersAndBorder) {
  ShowEveryState(3);
  const QImage image = Paint();
  // Cell (x, y) spans 5 + 4x .. 5 + 4x + 3; its grid line is the first.
  const auto centre = [](int32_t cell) { return 5 + 4 * cell + 2; };
  // Grid lines are dotted, grey at 5 and 7 with white at 6. A marked cell is sampled at its centre
  // and one pixel further on the diagonal, as the two differ: deleted cell (7, 0) has its centre
  // at 5 + 28 + 2 = 35, so (35, 7) and (36, 8) are read. Ten cells of 4 pixels end at 44, which
  // puts the border at 4 and 45.
  EXPECT_TRUE(ExpectPixels(image, {
                                      {5, 5, kGrey},
                                      {5, 6, kWhite},
                                      {5, 7, kGrey},
                                      {6, 5, kWhite},
                                      {7, 5, kGrey},
                                      {9, 5, kGrey},
                                      {5, 9, kGrey},
                                      {centre(0), centre(7), QColor(157, 255, 157)},
                                      {centre(7), centre(0), QColor(75, 241, 250)},
                                      {centre(1), centre(1), kWhite},
                                      {centre(8), centre(8), kBlack},
                                      {centre(0) + 1, centre(7) + 1, QColor(0, 192, 0)},
                                      {centre(7) + 1, centre(0) + 1, QColor(0, 0, 240)},
                                      {centre(1) + 1, centre(1) + 1, QColor(255, 105, 40)},
                                      {centre(8) + 1, centre(8) + 1, QColor(230, 230, 255)},
                                      {centre(2), centre(2), QColor(248, 248, 248)},
                                      {4, 4, kBlack},
                                      {4, 30, kBlack},
                                      {45, 30, kBlack},
                                      {30, 45, kBlack},
                                      {45, 45, kBlack},
                                      {46, 46, kWhite},
                                      {0, 80, QColor(169, 177, 184)},
                                  }));
  (void)SaveScreenshot(*m_pane, "level-3-every-state");
}

TEST_F(ImageViewControlTest, SmallCompositeIsDrawnFromTheOriginWithoutScrolling) {
  ShowSingle(Gradient(10, 8), 1, 200, 150);
  m_display.SetOrigin(3, 2);
  const QImage image = Paint();
  // The origin (3, 2) set above does not survive the paint: the whole 10 x 8 picture fits, so it
  // is drawn from (0, 0), and pixel (5, 5) shows the first pixel of the gradient.
  EXPECT_EQ(m_display.GetOrigin(), QPoint(0, 0));
  EXPECT_TRUE(m_pane->IsNoHScroll());
  EXPECT_TRUE(m_pane->IsNoVScroll());
  // The image at (5, 5) .. (14, 12), the border one pixel around it.
  EXPECT_TRUE(ExpectPixels(image, {
                                      {5, 5, QColor(0, 0, 90)},
                                      {14, 12, QColor(63, 77, 90)},
                                      {4, 4, kBlack},
                                      {15, 4, kBlack},
                                      {4, 13, kBlack},
                                      {15, 13, kBlack},
                                      {10, 4, kBlack},
                                      {10, 13, kBlack},
                                      {16, 8, kWhite},
                                      {10, 14, kWhite},
                                      {3, 3, kWhite},
                                  }));
  // The border box is 12 x 10: two rows of 12 and, between them, two columns of 8, 40 pixels
  // together. The gradient's blue is 90 throughout, so no picture pixel is counted as black.
  EXPECT_EQ(CountColour(image, kBlack), 2 * 12 + 2 * 8);
}

TEST_F(ImageViewControlTest, FitModeStretchesTheCompositeIntoThePaneAndKeepsTheStretch) {
  ShowSingle(MakeImage(200, 100, CCoreImagePixel(20, 140, 60, 255)), 0, 400, 400);
  // Set only to show that fit mode leaves the selection undrawn; the count over the buffer below
  // would drop if it were painted.
  m_pane->SetSelection(1, 1, 5, 5);
  const QImage image = Paint();
  const QColor green(20, 140, 60);
  // 200 x 100 doubles to 400 x 200 in a pane of 400 x 400. The 200 rows left over are split
  // evenly, so the picture covers rows 100 to 299.
  EXPECT_TRUE(ExpectPixels(image, {
                                      {200, 99, kWhite},
                                      {200, 100, green},
                                      {1, 100, green},
                                      {398, 299, green},
                                      {200, 299, green},
                                      {200, 300, kWhite},
                                      {5, 105, green},
                                  }));
  // The outermost pixels of the painted pane belong to its frame, so columns 0 and 399 are checked
  // in the buffer, where the picture reaches both edges.
  const QImage& buffer = m_pane->GetBuffer();
  EXPECT_EQ(buffer.pixelColor(0, 100), green);
  EXPECT_EQ(buffer.pixelColor(399, 299), green);
  EXPECT_EQ(CountColour(buffer, green), 400 * 200) << "no grid, markers, border or selection";
  EXPECT_TRUE(m_pane->IsNoHScroll());
  EXPECT_TRUE(m_pane->IsNoVScroll());
  (void)Paint();
  // The second paint reuses the stretched picture. Only a new pane size or a changed composite,
  // both tried below, makes the pane scale again.
  EXPECT_EQ(m_pane->GetFitScaleCount(), 1);
  m_pane->setGeometry(0, 0, 300, 400);
  (void)Paint();
  EXPECT_EQ(m_pane->GetFitScaleCount(), 2);
  m_display.CompositeChanged();
  (void)Paint();
  EXPECT_EQ(m_pane->GetFitScaleCount(), 3);
}

TEST_F(ImageViewControlTest, PartlyTransparentPixelsAreFlattenedOnlyWhenNotFitting) {
  ShowSingle(MakeImage(4, 4, CCoreImagePixel(255, 0, 0, 128)), 1, 100, 100);
  // Red with alpha 128 over white leaves 255 * 127 / 255 = 127 in green and blue.
  EXPECT_TRUE(ExpectPixels(Paint(), {{5, 5, QColor(255, 127, 127)}, {8, 8, QColor(255, 127, 127)}}));
  m_display.SetZoom(3);
  m_pane->Relayout();
  EXPECT_TRUE(ExpectPixels(Paint(), {{7, 7, QColor(255, 127, 127)}}));
  m_display.SetZoom(0);
  // The fitted picture shows the stored red at full strength, without the blend with white.
  EXPECT_TRUE(ExpectPixels(Paint(), {{50, 50, QColor(255, 0, 0)}}));
}

TEST_F(ImageViewControlTest, SelectionIsOutlinedTwiceAndCopiedWithTheCompositesPixels) {
  ShowSingle(Gradient(30, 20), 3, 200, 150);
  // The corners are given in reverse. GetSelectionRect puts them in order, and both corners belong
  // to the selection: columns 1 to 3 and rows 1 to 2, so 3 x 2 pixels.
  m_pane->SetSelection(3, 2, 1, 1);
  CPixelRect rect(-9, -9, -9, -9);
  EXPECT_EQ(m_pane->GetSelectionRect(rect), CPixelRect(1, 1, 3, 2));
  // Two dotted boxes are expected, the outer from (9, 9) to (21, 17) and the inner one pixel
  // inside it, from (10, 10) to (20, 16). The outer starts with kLight and the inner with kNavy,
  // so both colours appear side by side.
  const QImage image = Paint();
  // Cells 1..3 by 1..2: left 9, top 9, right 5 + 16 = 21, bottom 5 + 12 = 17.
  EXPECT_TRUE(ExpectPixels(image, {
                                      {9, 9, kLight},
                                      {10, 9, kNavy},
                                      {11, 9, kLight},
                                      {9, 10, kNavy},
                                      {21, 9, kLight},
                                      {9, 17, kLight},
                                      {10, 10, kNavy},
                                      {11, 10, kLight},
                                      {20, 10, kNavy},
                                      {10, 16, kNavy},
                                  }));
  (void)SaveScreenshot(*m_pane, "selection-level-3");

  m_owner.keys.clear();
  m_pane->OnKey(Qt::Key_C, Qt::ControlModifier);
  CCoreImage copied;
  ASSERT_TRUE(PasteFromClipboard(copied));
  ASSERT_EQ(copied.GetWidth(), 3);
  ASSERT_EQ(copied.GetHeight(), 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      CCoreImagePixel expected;
      CCoreImagePixel actual;
      // Pixel (0, 0) of the copy is (1, 1) of the composite, the selection's top left corner,
      // hence the offset of 1 in both directions.
      ASSERT_TRUE(m_display.GetComposite().GetPixel(1 + x, 1 + y, &expected));
      ASSERT_TRUE(copied.GetPixel(x, y, &actual));
      EXPECT_EQ(actual.GetValue(), expected.GetValue()) << x << "," << y;
    }
  }

  m_pane->ClearSelection();
  EXPECT_FALSE(m_pane->CopySelectionToClipboard());
  // Without a selection the values passed in come back unchanged; -9 cannot be mistaken for a
  // selected pixel.
  rect = CPixelRect(-9, -9, -9, -9);
  EXPECT_EQ(m_pane->GetSelectionRect(rect), CPixelRect(-9, -9, -9, -9));
}

TEST_F(ImageViewControlTest, SelectionWithACornerOutOfViewIsNotOutlined) {
  ShowSingle(Gradient(100, 100), 3, 200, 150);
  // At 4 pixels a cell, column 80 would start at 5 + 320 = 325, far outside the pane of 200. The
  // selection to (30, 20) below ends at 5 + 4 * 31 = 129 and 5 + 4 * 21 = 89, inside 200 x 150.
  // The gradient cannot add to the count, as its blue is 90 and that of kLight is 221.
  m_pane->SetSelection(2, 2, 80, 80);
  EXPECT_EQ(CountColour(Paint(), kLight), 0);
  m_pane->SetSelection(2, 2, 30, 20);
  EXPECT_GT(CountColour(Paint(), kLight), 0);
}

TEST_F(ImageViewControlTest, DraggedSelectionFollowsThePointerAndAClickLeavesNone) {
  ShowSingle(Gradient(30, 20), 5, 200, 150);
  (void)Paint();
  const QPoint start = ScreenPointOf(2, 3);
  ASSERT_TRUE(m_pane->BeginSelection(start.x(), start.y()));
  // Pressing alone already selects the one pixel under the pointer. EndSelection returns true when
  // the pointer has not moved to another pixel, and then drops that selection.
  EXPECT_TRUE(m_pane->GetSelection().HasSelection());
  EXPECT_TRUE(m_pane->EndSelection()) << "a click without movement";
  EXPECT_FALSE(m_pane->GetSelection().HasSelection());

  ASSERT_TRUE(m_pane->BeginSelection(start.x(), start.y()));
  // The pane can ask its owner whether the button is held, so the drag needs this flag.
  m_owner.leftDown = true;
  const QPoint end = ScreenPointOf(6, 1);
  ASSERT_TRUE(m_pane->ExtendSelection(end.x(), end.y()));
  EXPECT_EQ(m_pane->cursor().shape(), Qt::BitmapCursor);
  EXPECT_FALSE(m_pane->EndSelection());
  CPixelRect rect;
  // The drag ran from (2, 3) up to (6, 1); the rectangle comes back with its corners in order.
  EXPECT_EQ(m_pane->GetSelectionRect(rect), CPixelRect(2, 1, 6, 3));
  // Off the pixels the corner stays.
  ASSERT_TRUE(m_pane->ExtendSelection(m_pane->mapToGlobal(QPoint(1, 1)).x(), m_pane->mapToGlobal(QPoint(1, 1)).y()));
  EXPECT_EQ(m_pane->GetSelectionRect(rect), CPixelRect(2, 1, 6, 3));

  m_owner.connected = false;
  // A refused start must leave the earlier selection as it was.
  EXPECT_FALSE(m_pane->BeginSelection(start.x(), start.y()));
  EXPECT_TRUE(m_pane->GetSelection().HasSelection());
}

TEST_F(ImageViewControlTest, ScrollingOperationsMoveTheOriginWithinTheirLimits) {
  ShowSingle(Gradient(100, 100), 1, 60, 60);
  // 60 columns and rows of the whole pane at level 1.
  struct {
    const char* name;
    QPoint from;
    // The method under test; its return value is compared with moves, which says whether the
    // origin may change.
    bool (Pane::*scroll)();
    bool moves;
    QPoint to;
  } const cases[] = {
      {"ScrollLeft at 0", {0, 0}, &Pane::ScrollLeft, false, {0, 0}},
      {"ScrollLeft", {5, 0}, &Pane::ScrollLeft, true, {4, 0}},
      {"ScrollRight", {41, 0}, &Pane::ScrollRight, true, {42, 0}},
      {"ScrollRight at the end", {42, 0}, &Pane::ScrollRight, false, {42, 0}},
      {"PageLeft stops at 0", {4, 0}, &Pane::PageLeft, true, {0, 0}},
      {"PageRight", {88, 0}, &Pane::PageRight, true, {98, 0}},
      {"PageRight within 11 of the edge", {89, 0}, &Pane::PageRight, false, {89, 0}},
      {"ScrollUp", {0, 3}, &Pane::ScrollUp, true, {0, 2}},
      {"ScrollDown at the end", {0, 42}, &Pane::ScrollDown, false, {0, 42}},
      {"PageUp stops at 0", {0, 7}, &Pane::PageUp, true, {0, 0}},
      {"PageDown", {0, 20}, &Pane::PageDown, true, {0, 30}},
      {"PageDown stops at H - 1", {0, 95}, &Pane::PageDown, true, {0, 99}},
      {"PageDown at H", {0, 100}, &Pane::PageDown, false, {0, 100}},
      {"ScrollHome", {7, 9}, &Pane::ScrollHome, true, {0, 0}},
      {"ScrollHome at home", {0, 0}, &Pane::ScrollHome, false, {0, 0}},
      {"ScrollEnd", {0, 0}, &Pane::ScrollEnd, true, {42, 42}},
      {"ScrollEnd at the end", {42, 42}, &Pane::ScrollEnd, false, {42, 42}},
  };
  // The line steps and ScrollEnd stop at 42. Paging goes by 10 and may pass that: PageRight takes
  // 88 to 98 but refuses at 89, while PageDown cuts 95 + 10 down to 99, the last row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_display.SetOrigin(c.from.x(), c.from.y());
    m_pane->SetSelection(1, 1, 2, 2);
    EXPECT_EQ((m_pane->*c.scroll)(), c.moves);
    EXPECT_EQ(m_display.GetOrigin(), c.to);
    // A scroll that is refused at its limit keeps the selection.
    EXPECT_EQ(m_pane->GetSelection().HasSelection(), !c.moves) << "every scroll clears the selection";
  }

  m_display.SetOrigin(0, 0);
  m_pane->OnHScroll(kSbThumbTrack, 17);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(17, 0));
  // A thumb position is limited to the last row, 99, and not to the 42 at which ScrollEnd stops.
  m_pane->OnVScroll(kSbThumbPosition, 500);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(17, 99));
  m_pane->OnVScroll(kSbTop, 0);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(17, 0));
  // The line and end codes are shared by both bars, so "line down" on the horizontal bar moves one
  // column to the right.
  m_pane->OnHScroll(kSbLineDown, 0);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(18, 0));
  m_pane->SetSelection(1, 1, 2, 2);
  m_pane->OnVScroll(kSbBottom, 0);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(18, 99));
  EXPECT_FALSE(m_pane->GetSelection().HasSelection());
  CPixelRect cell;
  EXPECT_TRUE(m_display.GetCellRect(18, 99, &cell)) << "laid out again";
  // The column at the origin is drawn at the left end of the picture area, so column 18 now starts
  // at 5.
  EXPECT_EQ(cell.left, 5);

  m_pane->OnKey(Qt::Key_Home, Qt::NoModifier);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(0, 0));
  m_pane->OnKey(Qt::Key_End, Qt::NoModifier);
  EXPECT_EQ(m_display.GetOrigin(), QPoint(42, 42));
  m_pane->OnKey(Qt::Key_A, Qt::ControlModifier);
  CPixelRect all;
  // Select all covers the whole composite, including the pixels scrolled out of view.
  EXPECT_EQ(m_pane->GetSelectionRect(all), CPixelRect(0, 0, 99, 99));
}

TEST_F(ImageViewControlTest, BestZoomIsTheLargestAtWhichTheCompositeFits) {
  struct {
    int32_t width;
    int32_t height;
    int32_t zoom;
  } const cases[] = {{10, 10, 11}, {30, 20, 5}, {40, 20, 3}, {300, 20, 1}, {20, 400, 1}};
  // The pane is 200 x 150. With the grid line counted in, 30 columns take 180 pixels at level 5
  // and would take 240 at level 7; 40 columns take 160 at level 3. A width of 300 does not fit
  // even at level 1, which is the lowest result.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ShowSingle(MakeImage(c.width, c.height), 0, 200, 150);
    ASSERT_TRUE(m_pane->FindBestZoom());
    EXPECT_EQ(m_display.GetZoom(), c.zoom);
  }
}

TEST_F(ImageViewControlTest, InputGoesToTheOwnerInItsCoordinates) {
  ShowSingle(Gradient(30, 20), 1, 200, 150);
  m_pane->move(30, 40);
  m_pane->SetSelection(1, 1, 4, 4);
  QTest::mouseClick(m_pane, Qt::LeftButton, Qt::NoModifier, QPoint(10, 12));
  ASSERT_EQ(m_owner.presses.size(), 1u);
  // The pane lies at (30, 40) in its window, so a click at (10, 12) reaches the owner as (40, 52).
  EXPECT_EQ(m_owner.presses[0], QPoint(40, 52));
  EXPECT_FALSE(m_pane->GetSelection().HasSelection());
  QTest::keyClick(m_pane, Qt::Key_Right);
  EXPECT_EQ(m_owner.keys, std::vector<int>{Qt::Key_Right});
  EXPECT_EQ(m_display.GetOrigin(), QPoint(0, 0)) << "the owner decides what a key means";
}

TEST_F(ImageViewControlTest, ActivePaneFrameAndDisconnectedPaint) {
  ShowEveryState(1);
  m_pane->m_bFrameEnabled = true;
  m_pane->SetActive(true);
  const QImage image = Paint();
  EXPECT_EQ(image.pixelColor(1, 1), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(0, 0), QColor(169, 177, 184));
  m_pane->m_bFrameEnabled = false;
  // The pane is still active here; the red frame needs the flag as well.
  EXPECT_EQ(Paint().pixelColor(1, 1), kWhite);
  m_owner.connected = false;
  // Black is a good probe, since the connected pane draws the border and the changed pixel (1, 1)
  // in it.
  EXPECT_EQ(CountColour(Paint(), kBlack), 0) << "nothing but white and the frame";
}

TEST_F(ImageViewControlTest, Screenshots) {
  // Two photographs of a scene: the second has a stripe painted over, a
  // patch changed and is wider and shorter.
  CCoreImage first = Gradient(36, 28);
  CCoreImage second = Gradient(44, 22);
  for (int32_t y = 8; y < 12; ++y) {
    for (int32_t x = 4; x < 30; ++x) (void)second.SetPixel(x, y, CCoreImagePixel(240, 200, 20, 255));
  }
  m_a.CopyFrom(first);
  m_b.CopyFrom(second);
  ASSERT_EQ(m_display.InitTwoWay(&m_a, &m_b), 0);
  ShowAt(1, 300, 220);
  (void)SaveScreenshot(*m_pane, "two-way-level-1");
  ShowAt(7, 300, 220);
  (void)SaveScreenshot(*m_pane, "two-way-level-7-markers");
  m_pane->SetSelection(3, 4, 12, 10);
  (void)SaveScreenshot(*m_pane, "two-way-level-7-selection");
  m_pane->ClearSelection();
  ShowAt(0, 300, 220);
  (void)SaveScreenshot(*m_pane, "two-way-fit");

  CImageDisplayManagerThreeWay merge;
  CCoreImage base = Gradient(36, 28);
  CCoreImage source = Gradient(36, 28);
  CCoreImage target = Gradient(36, 28);
  for (int32_t y = 5; y < 15; ++y) {
    for (int32_t x = 5; x < 15; ++x) (void)source.SetPixel(x, y, CCoreImagePixel(30, 30, 200, 255));
  }
  for (int32_t y = 10; y < 20; ++y) {
    for (int32_t x = 10; x < 25; ++x) (void)target.SetPixel(x, y, CCoreImagePixel(20, 160, 20, 255));
  }
  // The two patches overlap in x and y 10 to 14 with different colours. Pixel (12, 12) is
  // therefore a conflict, while (6, 6) was changed in the source alone and gets the colour of a
  // plain change.
  ASSERT_EQ(merge.InitThreeWay(&source, &base, &target), 0);
  m_pane->m_pDisplay = &merge;
  merge.SetZoom(7);
  m_pane->Relayout();
  (void)SaveScreenshot(*m_pane, "three-way-level-7-conflicts");
  const QImage image = Paint();
  CPixelRect cell;
  ASSERT_TRUE(merge.GetCellRect(12, 12, &cell));
  // One pixel in from the cell's corner passes the grid line and misses the marker's centre, so
  // the colour of the state is read.
  EXPECT_EQ(image.pixelColor(cell.left + 1, cell.top + 1), QColor(255, 20, 20));
  ASSERT_TRUE(merge.GetCellRect(6, 6, &cell));
  EXPECT_EQ(image.pixelColor(cell.left + 1, cell.top + 1), QColor(255, 105, 40));
  // merge ends with this test body, but the pane lives until the window is destroyed, so it must
  // not keep pointing at merge.
  m_pane->m_pDisplay = &m_display;
}

}  // namespace
