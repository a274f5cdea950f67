// The single, two-way and three-way image comparison windows, given their
// images as the launcher gives them (read back from small PNG files the
// test writes), over a main frame that is not logged in; the windows'
// connection check is answered by the test, the calling pane is a
// recording stand-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/CoreImagePixel.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageComparisonViewSingle.h"
#include "client/treeimagecompare/ImageComparisonViewThreeWay.h"
#include "client/treeimagecompare/ImageComparisonViewTwoWay.h"
#include "client/treeimagecompare/ImageComparisonWindowOpener.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/CommandToolBar.h"
#include "platform/gui/ResourceImages.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Base = CImageComparisonViewBase;

// Wraps a window class so that its connection check is answered by a plain flag. The main frame in
// these tests has no login, and the inherited constructors let the wrapper be built just like the
// window itself.
template <class Window>
class CConnected : public Window {
 public:
  using Window::Window;
  [[nodiscard]] bool IsConnected() const override { return connected; }
  bool connected = true;
};

// The calling pane: answers set by the test, hand-overs counted.
class CRecordingPane final : public CImageComparisonPane {
 public:
  // The answers come straight from the public fields, so a test can change them at any time before
  // the window asks.
  bool HasNextChangedFile() override { return hasNext; }
  bool HasPreviousChangedFile() override { return hasPrevious; }
  bool GetAdjacentFile(bool next, CComparisonCallingPane::CAdjacentFile* out) override {
    // The direction is noted before the answer is decided, so a request that gets no file is
    // recorded too. With adjacent null the result is false and *out stays as the caller left it.
    asked.push_back(next);
    if (!adjacent) return false;
    *out = *adjacent;
    return true;
  }
  bool GetAdjacentChangedFile(bool next, CComparisonCallingPane::CAdjacentChangedFile* out) override {
    // Shares the list with GetAdjacentFile, so asked holds the requests of both kinds in the order
    // they came.
    asked.push_back(next);
    if (!changed) return false;
    *out = *changed;
    return true;
  }
  int32_t GetSelectedRowKind() override { return rowKind; }
  bool IsSelectedChangedOnBothSides() override { return bothSides; }
  // Only counts the request; no window is reopened, so a test can see that the hand-over took
  // place and how often.
  void RequestReopen() override { ++reopens; }
  CCoreString GetSourceCaption() const override { return "Source Branch"; }
  CCoreString GetTargetCaption() const override { return "Target Branch"; }
  CCoreString GetBaseCaption() const override { return "Base Branch"; }

  bool hasNext = true;
  bool hasPrevious = false;
  // Null stands for no such file. The two pointers are separate because the plain file and the
  // changed file are asked for through different methods.
  std::unique_ptr<CComparisonCallingPane::CAdjacentFile> adjacent;
  std::unique_ptr<CComparisonCallingPane::CAdjacentChangedFile> changed;
  int32_t rowKind = 3;
  bool bothSides = false;
  int reopens = 0;
  std::vector<bool> asked;
};

// Both colours are opaque and differ in every colour channel, so a pixel read from the composite
// shows plainly which of them it came from.
const CCoreImagePixel kPaper(250, 250, 250, 255);
const CCoreImagePixel kInk(20, 40, 200, 255);

// Holds what a window points to for as long as the window lives: the frame, the loaded images and
// the window itself. Tests build images with Plain or WithBlock, pass them through Load, open a
// window with OpenTwoWay or OpenThreeWay and then drive it with the input helpers.
class ImageComparisonViewTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // Built once and kept for the run; the registration itself is repeated in each SetUp.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kImageComparisonStrings.begin(), kImageComparisonStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
  }
  void TearDown() override {
    // The window is hidden and the posted events are worked off while the frame and the images
    // still exist. m_window may be null here, as some tests build their window as a local.
    if (m_window) m_window->hide();
    ProcessPosted();
  }

  // Writes the image as a PNG file and reads it back, as the launcher
  // would load a file on disk.
  CCoreImage* Load(CCoreImage image) {
    // The number of images loaded so far makes the name unique within the test: image0.png, then
    // image1.png, and so on.
    const std::string name = "image" + std::to_string(m_images.size()) + ".png";
    EXPECT_TRUE(SaveImageFile(image, CCoreString(m_folder.PathOf(name).c_str()), 1));
    auto loaded = std::make_unique<CCoreImage>();
    EXPECT_TRUE(LoadImageFile(*loaded, CCoreString(m_folder.PathOf(name).c_str())));
    // The vector owns the images through unique_ptr, so the plain pointers returned earlier stay
    // valid when it grows.
    m_images.push_back(std::move(loaded));
    return m_images.back().get();
  }
  static CCoreImage Plain(int32_t width, int32_t height, const CCoreImagePixel& fill = kPaper) {
    CCoreImage image;
    EXPECT_TRUE(image.Resize(width, height, fill));
    return image;
  }
  // paper with a block of ink over columns x0 .. x1 - 1, rows y0 .. y1 - 1.
  static CCoreImage WithBlock(int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                              const CCoreImagePixel& ink = kInk) {
    // The end column and row are left out: a block of 2, 2, 6, 6 covers columns and rows 2 to 5,
    // which is 4 x 4 = 16 pixels.
    CCoreImage image = Plain(width, height);
    for (int32_t y = y0; y < y1; ++y) {
      for (int32_t x = x0; x < x1; ++x) (void)image.SetPixel(x, y, ink);
    }
    return image;
  }

  // Gives a window all it needs before OnInitDialog. Either image may be null, which the single
  // window and the failure test make use of. The captions are paths and the labels are version
  // names, so a check can tell which of the two a field shows.
  void Fill(Base& window, CCoreImage* first, CCoreImage* second) {
    window.SetMainFrame(m_frame.get());
    window.SetImage1(first);
    window.SetImage2(second);
    window.SetTitle("C:/left/picture.png");
    window.SetCaption1("C:/left/picture.png");
    window.SetCaption2("C:/right/picture.png");
    window.SetLabel1("Version 3");
    window.SetLabel2("Version 4");
  }
  // The window initialised and shown as a modal run would show it.
  template <class Window>
  Window& Open(std::unique_ptr<Window> window, int width = 900, int height = 640) {
    // The reference is taken before the pointer is moved; the move hands over ownership but leaves
    // the object where it is, so the reference stays good until m_window is reset or replaced.
    Window& shown = *window;
    m_window = std::move(window);
    // Initialising comes before the resize and the showing, and the events are processed last, so
    // that the layout has settled at the requested size when a test reads geometry.
    EXPECT_TRUE(shown.OnInitDialog());
    shown.resize(width, height);
    EXPECT_TRUE(ShowActive(shown));
    QApplication::processEvents();
    return shown;
  }
  CConnected<CImageComparisonViewTwoWay>& OpenTwoWay(CCoreImage* first, CCoreImage* second,
                                                     CImageComparisonPane* pane = nullptr) {
    // The images, captions and pane are all set before Open, because OnInitDialog builds the
    // display from them. Without a pane the window gets null and stands alone.
    auto window = std::make_unique<CConnected<CImageComparisonViewTwoWay>>(m_frame.get());
    Fill(*window, first, second);
    window->SetPane(pane);
    return Open(std::move(window));
  }
  CConnected<CImageComparisonViewThreeWay>& OpenThreeWay(CCoreImage* source, CCoreImage* base, CCoreImage* target,
                                                         CImageComparisonPane* pane = nullptr) {
    auto window = std::make_unique<CConnected<CImageComparisonViewThreeWay>>(m_frame.get());
    // Source and target take the places of image 1 and image 2, and the base is set apart from
    // them. The parameters come in the order source, base, target, which differs from the order of
    // Fill.
    Fill(*window, source, target);
    window->SetBaseImage(base);
    window->SetBaseCaption("C:/base/picture.png");
    window->SetBaseLabel("Version 2");
    window->SetPane(pane);
    return Open(std::move(window));
  }

  static void SetZoom(Base& window, int32_t level) {
    // Setting the level changes the display manager alone; ApplyZoom then brings the window into
    // line with it, and the events are processed before anything is measured.
    window.GetDisplayManager()->SetZoom(level);
    window.ApplyZoom();
    QApplication::processEvents();
  }
  // The point in the window's coordinates at the centre of pixel (x, y).
  static QPoint PanePointOf(Base& window, int32_t x, int32_t y) {
    // The cell depends on the current zoom and scroll origin, so a point must be worked out anew
    // after either has changed.
    CPixelRect cell;
    EXPECT_TRUE(window.GetDisplayManager()->GetCellRect(x, y, &cell));
    return QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  }
  static void Mouse(Base& window, QEvent::Type type, const QPoint& panePoint, Qt::MouseButton button,
                    Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    CImageViewControl& pane = *window.GetViewControl();
    // The test cursor is moved to the same global point first, so that the cursor position and the
    // position in the event agree. sendEvent delivers at once, which is why the event can live on
    // the stack.
    const QPoint global = pane.mapToGlobal(panePoint);
    TestGuiEnvironment().TestCursor().MoveTo(global);
    QMouseEvent event(type, QPointF(panePoint), QPointF(global), button, buttons, modifiers);
    QApplication::sendEvent(&pane, &event);
  }
  static void Key(Base& window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // Sent straight to the view control, so the result does not hang on which widget has the
    // focus.
    QApplication::sendEvent(window.GetViewControl(), &event);
  }
  static bool Enabled(Base& window, int command) {
    // The command states are refreshed first; otherwise the answer could date from before the last
    // mode or zoom change.
    window.GetCommandTarget()->UpdateAll();
    return window.GetCommandTarget()->StateOf(command).enabled;
  }
  static void Run(Base& window, int command) { (void)window.GetCommandTarget()->Execute(command); }
  static QColor CompositeAt(Base& window, int32_t x, int32_t y) {
    // Reads in image coordinates from the composite itself, so zoom and scrolling play no part.
    // The alpha value is dropped in the returned colour.
    const CCoreImage& composite = window.GetDisplayManager()->GetComposite();
    CCoreImagePixel pixel;
    EXPECT_TRUE(composite.GetPixel(x, y, &pixel));
    return QColor(pixel.GetRed(), pixel.GetGreen(), pixel.GetBlue());
  }

  CTemporaryFolder m_folder{"image-windows"};
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::vector<std::unique_ptr<CCoreImage>> m_images;
  // Declared last so that it is destroyed first, ahead of the images and the frame it was given
  // pointers to.
  std::unique_ptr<QWidget> m_window;
};

// Level 0 is fit to screen and the others are the odd numbers 1 to 11. Table cases check where a
// command leads from a given level, then the ends are checked for disabled commands and the wheel
// for its steps.
TEST_F(ImageComparisonViewTest, ZoomStepsThroughTheOddLevelsAndStopsAtTheEnds) {
  auto& window = OpenTwoWay(Load(Plain(40, 30)), Load(WithBlock(40, 30, 2, 2, 6, 6)));
  struct Case {
    int32_t from;
    int command;
    int32_t to;
  };
  // A step is 2 between odd levels, so 9 goes to 11 and 3 to 1, while zooming in from fit goes
  // from 0 to 1. The extents command leads to 1, the maximum to 11 and fit to 0, wherever they
  // start.
  const Case cases[] = {
      {0, Base::kCommandZoomIn, 1},     {9, Base::kCommandZoomIn, 11},    {3, Base::kCommandZoomOut, 1},
      {7, Base::kCommandZoomExtents, 1}, {0, Base::kCommandZoomExtents, 1}, {1, Base::kCommandZoomMax, 11},
      {5, Base::kCommandFitScreen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " " << c.command);
    // Each case sets its own starting level, so the result of the case before does not matter.
    SetZoom(window, c.from);
    Run(window, c.command);
    EXPECT_EQ(window.GetDisplayManager()->GetZoom(), c.to);
  }
  SetZoom(window, 11);
  // At 11 there is nothing above, so both zooming in and going to the maximum are off; at 1 the
  // same holds for zooming out and the extents.
  EXPECT_FALSE(Enabled(window, Base::kCommandZoomIn));
  EXPECT_FALSE(Enabled(window, Base::kCommandZoomMax));
  SetZoom(window, 1);
  EXPECT_FALSE(Enabled(window, Base::kCommandZoomOut));
  EXPECT_FALSE(Enabled(window, Base::kCommandZoomExtents));
  EXPECT_TRUE(Enabled(window, Base::kCommandFitScreen));
  SetZoom(window, 0);
  // Fit is a state of its own: the extents command is on, since it would lead to level 1, and fit
  // itself is off because it is already in force.
  EXPECT_TRUE(Enabled(window, Base::kCommandZoomExtents));
  EXPECT_FALSE(Enabled(window, Base::kCommandFitScreen));
  // The wheel zooms in for a positive delta, out otherwise.
  SetZoom(window, 3);
  // A delta of 120 is one notch of a standard wheel and moves one step, from 3 to 5, and the
  // opposite notch brings it back.
  SendWheel(*window.GetViewControl(), QPoint(20, 20), 120);
  EXPECT_EQ(window.GetDisplayManager()->GetZoom(), 5);
  SendWheel(*window.GetViewControl(), QPoint(20, 20), -120);
  EXPECT_EQ(window.GetDisplayManager()->GetZoom(), 3);
}

// Slider, mode commands, title suffix and composite are checked against each other, because a
// change to one has to carry through to the others.
TEST_F(ImageComparisonViewTest, SliderShowsImagesOnlyAndTheModesPutItBackAtFifty) {
  auto& window = OpenTwoWay(Load(Plain(40, 30)), Load(WithBlock(40, 30, 2, 2, 6, 6)));
  EXPECT_EQ(window.windowTitle(), "Image Comparison View for C:/left/picture.png");
  EXPECT_EQ(window.Slider().Position(), 50);
  // Moving the slider by hand leaves the composite mode: the images stay on, the change marking
  // goes off and the title says so.
  window.Slider().OnPositionChanged(30);
  EXPECT_TRUE(window.GetDisplayManager()->IsShowingImages());
  EXPECT_FALSE(window.GetDisplayManager()->IsShowingChanges());
  EXPECT_TRUE(window.windowTitle().endsWith(" (Images Only Shown)"));
  Run(window, Base::kCommandChangesOnly);
  // The slider stood at 30, so reading 50 here shows that the mode command moved it back.
  EXPECT_EQ(window.Slider().Position(), 50);
  EXPECT_TRUE(window.windowTitle().endsWith(" (Changes Only Shown)"));
  window.Slider().OnPositionChanged(70);
  EXPECT_TRUE(window.windowTitle().endsWith(" (Images Only Shown)"));
  Run(window, Base::kCommandShowSource);
  EXPECT_EQ(window.Slider().Position(), 0);
  // Pixel (3, 3) lies in the block of the second image, which covers 2 to 5 both ways. It is
  // therefore paper at slider position 0 and ink at 100.
  EXPECT_EQ(CompositeAt(window, 3, 3), QColor(250, 250, 250));
  Run(window, Base::kCommandShowTarget);
  EXPECT_EQ(window.Slider().Position(), 100);
  EXPECT_EQ(CompositeAt(window, 3, 3), QColor(20, 40, 200));
  Run(window, Base::kCommandComposite);
  EXPECT_EQ(window.Slider().Position(), 50);
  EXPECT_EQ(window.windowTitle(), "Image Comparison View for C:/left/picture.png");
  // The composite command is off while its own mode is in force, and the title has lost its
  // suffix.
  EXPECT_FALSE(Enabled(window, Base::kCommandComposite));
  EXPECT_TRUE(Enabled(window, Base::kCommandImagesOnly));
}

TEST_F(ImageComparisonViewTest, ReadOutFollowsThePointerAndTheSelection) {
  auto& window = OpenTwoWay(Load(Plain(20, 12)), Load(WithBlock(20, 12, 2, 2, 6, 6)));
  SetZoom(window, 3);
  // A move carries no button of its own, so the button argument is NoButton and the held buttons,
  // none here, go in the next one.
  Mouse(window, QEvent::MouseMove, PanePointOf(window, 4, 7), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(window.PositionText().text(), "x: 4 y: 7");
  EXPECT_FALSE(window.PositionText().isHidden());
  // A click without dragging leaves no selection.
  Mouse(window, QEvent::MouseButtonPress, PanePointOf(window, 4, 7), Qt::LeftButton, Qt::LeftButton);
  Mouse(window, QEvent::MouseButtonRelease, PanePointOf(window, 4, 7), Qt::LeftButton, Qt::NoButton);
  // Press and release fall on the same pixel, which counts as a click; the read-out stays with the
  // position and shows no size.
  EXPECT_FALSE(window.GetViewControl()->GetSelection().HasSelection());
  EXPECT_EQ(window.PositionText().text(), "x: 4 y: 7");
  // A drag from (2, 6) to (4, 7).
  Mouse(window, QEvent::MouseButtonPress, PanePointOf(window, 2, 6), Qt::LeftButton, Qt::LeftButton);
  Mouse(window, QEvent::MouseMove, PanePointOf(window, 4, 7), Qt::NoButton, Qt::LeftButton);
  Mouse(window, QEvent::MouseButtonRelease, PanePointOf(window, 4, 7), Qt::LeftButton, Qt::NoButton);
  // Both end pixels belong to the selection: columns 2 to 4 give width 4 - 2 + 1 = 3 and rows 6 to
  // 7 give height 2. The position shown is the pointer's, not the corner where the drag began.
  EXPECT_EQ(window.PositionText().text(), "x: 4 y: 7 width: 3 height: 2");
  (void)SaveScreenshot(window, "two-way-selection");
  // Off the image the read-out is emptied and hidden.
  Mouse(window, QEvent::MouseMove, QPoint(window.GetViewControl()->width() - 2, 2), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(window.PositionText().isHidden());
  EXPECT_TRUE(window.PositionText().text().isEmpty());
  // Ctrl+A selects the whole composite; Ctrl+C copies it.
  QApplication::clipboard()->clear();
  // The clipboard has just been emptied, so the image found at the end must come from this copy.
  Key(window, Qt::Key_A, Qt::ControlModifier);
  CPixelRect all;
  (void)window.GetViewControl()->GetSelectionRect(all);
  EXPECT_EQ(all.left, 0);
  EXPECT_EQ(all.top, 0);
  // The right and bottom edges are the last pixels within the selection, so an image of 20 x 12
  // ends at 19 and 11.
  EXPECT_EQ(all.right, 19);
  EXPECT_EQ(all.bottom, 11);
  Key(window, Qt::Key_C, Qt::ControlModifier);
  // The copy has the size of the composite in image pixels, although the window is showing it at
  // level 3.
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(20, 12));
}

// The same Ctrl + left button gesture either pans or selects, depending on CanPan, so it is tried
// once at a level where the image is too large and once where it fits.
TEST_F(ImageComparisonViewTest, CtrlDragPansOnlyAnImageLargerThanThePane) {
  auto& window = OpenTwoWay(Load(Plain(120, 90)), Load(WithBlock(120, 90, 2, 2, 6, 6)));
  SetZoom(window, 11);
  ASSERT_TRUE(window.CanPan());
  // The origin is kept from before the drag, as the checks below are on how far it moves, counted
  // in image pixels.
  const QPoint origin = window.GetDisplayManager()->GetOrigin();
  Mouse(window, QEvent::MouseButtonPress, PanePointOf(window, 10, 8), Qt::LeftButton, Qt::LeftButton,
        Qt::ControlModifier);
  EXPECT_TRUE(window.IsPanning());
  EXPECT_EQ(window.GetViewControl()->cursor().shape(), Qt::ClosedHandCursor);
  Mouse(window, QEvent::MouseMove, PanePointOf(window, 7, 5), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  // The grabbed pixel stays under the pointer: dragging from (10, 8) to where (7, 5) was moves the
  // picture 3 up and left, so the origin grows by 3 both ways. The scroll bar must follow.
  EXPECT_EQ(window.GetDisplayManager()->GetOrigin(), origin + QPoint(3, 3));
  EXPECT_EQ(window.HorizontalScrollBar().value(), origin.x() + 3);
  // The last point now lies on pixel (10, 8); dragging back past the start
  // stays clamped at 0.
  Mouse(window, QEvent::MouseMove, PanePointOf(window, 20, 18), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  // PanePointOf used the origin already moved by 3. Going from pixel 10 to 20 across and from 8 to
  // 18 down would give 3 - 10 = -7 for an origin that began at 0, hence the clamp.
  EXPECT_EQ(window.GetDisplayManager()->GetOrigin(), QPoint(0, 0));
  Mouse(window, QEvent::MouseButtonRelease, PanePointOf(window, 12, 10), Qt::LeftButton, Qt::NoButton,
        Qt::ControlModifier);
  // The release ends the pan, gives up the closed hand and leaves no selection behind, though a
  // left button drag has taken place.
  EXPECT_FALSE(window.IsPanning());
  EXPECT_NE(window.GetViewControl()->cursor().shape(), Qt::ClosedHandCursor);
  EXPECT_FALSE(window.GetViewControl()->GetSelection().HasSelection());
  // At level 1 the image fits: Ctrl + drag selects.
  SetZoom(window, 1);
  EXPECT_FALSE(window.CanPan());
  Mouse(window, QEvent::MouseButtonPress, PanePointOf(window, 10, 8), Qt::LeftButton, Qt::LeftButton,
        Qt::ControlModifier);
  EXPECT_FALSE(window.IsPanning());
  Mouse(window, QEvent::MouseButtonRelease, PanePointOf(window, 10, 8), Qt::LeftButton, Qt::NoButton);
}

TEST_F(ImageComparisonViewTest, HeaderCaptionsAndLayoutStandAtTheirPlaces) {
  // 10 x 8 against 12 x 6: 12 added, 20 deleted, 4 changed.
  auto& window = OpenTwoWay(Load(Plain(10, 8)), Load(WithBlock(12, 6, 0, 0, 2, 2)));
  // The header is painted at once, so that DrawnStatistics holds the texts of a finished paint
  // when it is read.
  window.Header().repaint();
  const auto& drawn = window.DrawnStatistics();
  // The size is asserted because the loop below indexes the four entries directly.
  ASSERT_EQ(drawn.size(), 4U);
  CViewHeaderPanelGroup* group = window.Header().FindGroup(8549);
  ASSERT_NE(group, nullptr);
  // The expected places are relative to the group's corner, so they do not depend on where the
  // header puts the group.
  const int x0 = group->GetRect().left;
  const int y0 = group->GetRect().top;
  // Columns are the string id, x, y, the x of the value and the value. The two images share 10 x 6
  // pixels, so the wider one adds 2 x 6 = 12, the taller one loses 10 x 2 = 20, the block changes
  // 2 x 2 = 4 and the total is 36.
  const int expected[4][5] = {{8501, x0 + 12, y0 + 5, x0 + 72, 12},
                              {8503, x0 + 12, y0 + 20, x0 + 72, 20},
                              {8502, x0 + 144, y0 + 5, x0 + 257, 4},
                              {8504, x0 + 144, y0 + 20, x0 + 257, 36}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn[i].stringId, expected[i][0]);
    EXPECT_EQ(drawn[i].x, expected[i][1]);
    EXPECT_EQ(drawn[i].y, expected[i][2]);
    EXPECT_EQ(drawn[i].valueX, expected[i][3]);
    EXPECT_EQ(drawn[i].value, expected[i][4]);
    EXPECT_EQ(drawn[i].colour, QColor(0, 0, 0));
  }
  // With no pane to ask, the field is made from the window's own two captions joined by "to".
  EXPECT_EQ(window.CaptionsField().FullText(), "C:/left/picture.png to C:/right/picture.png");
  EXPECT_EQ(window.Label1().text(), "Version 3");
  EXPECT_EQ(window.Label2().text(), "Version 4");
  EXPECT_TRUE(window.NameField().isHidden());
  // The layout.
  const QRect header = window.Header().geometry();
  EXPECT_EQ(header.height(), 70);
  const QRect readOut = window.PositionText().geometry();
  EXPECT_EQ(readOut.width(), 200);
  // The vertical scroll bar takes 18 pixels from the read-out's side when it is visible, so the
  // margin is 12 without it and 30 with it.
  const int barWidth = window.VerticalScrollBar().isVisible() ? 18 : 0;
  EXPECT_EQ(header.right() - readOut.right(), 12 + barWidth);
  // The slider takes a quarter of the width and is centred. With integer division a width of 900
  // gives x = 450 - 112 = 338 and width 225.
  const int cw = window.width();
  const QRect slider = window.Slider().geometry();
  EXPECT_EQ(slider.x(), cw / 2 - cw / 8);
  EXPECT_EQ(slider.width(), cw / 4);
  // QRect's bottom() and right() name the last pixel inside, so 1 is added to get the outer edge
  // before a gap of 12 is measured.
  EXPECT_EQ(window.GetLayoutRect().bottom - (slider.bottom() + 1), 12);
  EXPECT_EQ(slider.left() - (window.Label1().geometry().right() + 1), 12);
  EXPECT_EQ(window.Label2().geometry().left() - (slider.right() + 1), 12);
  (void)SaveScreenshot(window, "two-way-header");
}

// Produces pictures to look at and compares no pixels; the three modes are each drawn at fit and
// at level 7.
TEST_F(ImageComparisonViewTest, ScreenshotsOfTheModesAtFitAndAtLevelSeven) {
  // The sizes 60 x 40 and 64 x 36 give added columns as well as deleted rows, and the blocks
  // overlap in columns 30 to 33 and rows 10 to 27, so the pictures hold all kinds of difference.
  auto& window = OpenTwoWay(Load(WithBlock(60, 40, 30, 10, 50, 30, CCoreImagePixel(240, 200, 60, 255))),
                            Load(WithBlock(64, 36, 10, 8, 34, 28)));
  struct Mode {
    int command;
    const char* name;
  };
  for (const Mode& mode : {Mode{Base::kCommandComposite, "composite"}, Mode{Base::kCommandImagesOnly, "images-only"},
                           Mode{Base::kCommandChangesOnly, "changes-only"}}) {
    for (const int32_t level : {0, 7}) {
      SCOPED_TRACE(mode.name);
      // The composite command is disabled while that mode is in force, as it is when the window
      // opens and again on the second level, so another mode is entered first.
      if (mode.command == Base::kCommandComposite) {
        Run(window, Base::kCommandImagesOnly);
      }
      Run(window, mode.command);
      SetZoom(window, level);
      window.repaint();
      (void)SaveScreenshot(window, QStringLiteral("%1-level-%2").arg(mode.name).arg(level));
    }
  }
}

// Whether a pane was given decides the tool bar and the key its layout goes by: 7021 and 21 with a
// pane, 7022 and 22 without.
TEST_F(ImageComparisonViewTest, ToolbarAndLayoutKeyFollowThePane) {
  CRecordingPane pane;
  auto& withPane = OpenTwoWay(Load(Plain(8, 8)), Load(WithBlock(8, 8, 1, 1, 3, 3)), &pane);
  EXPECT_EQ(withPane.ToolBarId(), 7021);
  EXPECT_EQ(withPane.ToolBarLayoutKey(), 21);
  ASSERT_NE(withPane.GetToolBar(), nullptr);
  // Looks for the command's action among those of the tool bar. The null check comes first, since
  // a command may have no action at all.
  const auto hasAction = [](Base& window, int command) {
    QAction* action = window.GetCommandTarget()->Action(command);
    return action != nullptr && window.GetToolBar()->actions().contains(action);
  };
  EXPECT_TRUE(hasAction(withPane, Base::kCommandNextFile));
  EXPECT_TRUE(hasAction(withPane, Base::kCommandPreviousFile));
  // Destroys the first window, so withPane must not be used after this.
  m_window.reset();
  auto& without = OpenTwoWay(Load(Plain(8, 8)), Load(WithBlock(8, 8, 1, 1, 3, 3)));
  EXPECT_EQ(without.ToolBarId(), 7022);
  EXPECT_EQ(without.ToolBarLayoutKey(), 22);
  EXPECT_FALSE(hasAction(without, Base::kCommandNextFile));
  EXPECT_TRUE(hasAction(without, Base::kCommandComposite));
  // Without a pane there is nobody to ask for a neighbouring file, so the answer is no.
  EXPECT_FALSE(without.HasNextFile());
}

// When the next file cannot be shown in this window, the window asks the pane once, requests a
// reopen and closes. Three reasons for that are run through the same steps.
TEST_F(ImageComparisonViewTest, NextFileOntoAFileItCannotShowHandsOverToThePane) {
  // These stand outside the loop and are shared by the cases; the pane's answer points to them, so
  // they must outlive it.
  CFileEntity file;
  file.name = "picture.png";
  CFileVersionEntity first;
  first.contentKind = 2;
  first.versionNumber = 1;
  CFileVersionEntity second;
  second.contentKind = 2;
  second.versionNumber = 2;
  struct Case {
    const char* name;
    int32_t rowKind;
    bool bothSides;
  };
  // An added file; one changed on both sides (a three-way project
  // comparison); a changed file whose versions hold no image.
  for (const Case& c : {Case{"added", 1, false}, Case{"both sides", 3, true}, Case{"no image", 3, false}}) {
    SCOPED_TRACE(c.name);
    // A new pane for each case starts the list of requests and the reopen count from nothing.
    CRecordingPane pane;
    pane.rowKind = c.rowKind;
    pane.bothSides = c.bothSides;
    pane.adjacent = std::make_unique<CComparisonCallingPane::CAdjacentFile>();
    pane.adjacent->file1 = &file;
    pane.adjacent->version1 = &first;
    pane.adjacent->version2 = &second;
    pane.adjacent->title = "picture.png";
    auto& window = OpenTwoWay(Load(Plain(8, 8)), Load(WithBlock(8, 8, 1, 1, 3, 3)), &pane);
    window.SetTitleFile(&file);
    EXPECT_TRUE(window.HasNextFile());
    // Shift+F8 is the key for the next file. The hand-over is checked only after the pending work
    // and the posted events have been run.
    Key(window, Qt::Key_F8, Qt::ShiftModifier);
    (void)TestGuiEnvironment().RunPending();
    ProcessPosted();
    // One entry, true for forward. Both request methods write to this list, so a second question
    // of either kind would show up here.
    EXPECT_EQ(pane.asked, std::vector<bool>{true});
    EXPECT_EQ(pane.reopens, 1);
    EXPECT_TRUE(window.IsClosed());
    // The pane is local to the loop body, so the window that points to it is destroyed first.
    m_window.reset();
  }
}

// The missing second image makes the two-way comparison fail. The window is built without Open,
// because Open expects it to become visible and this one must not.
TEST_F(ImageComparisonViewTest, AFailedComparisonShowsTheProblemAndCloses) {
  auto window = std::make_unique<CConnected<CImageComparisonViewTwoWay>>(m_frame.get());
  Fill(*window, Load(Plain(8, 8)), nullptr);
  // The expected message is announced before OnInitDialog, since the box comes up during that call
  // and has to be answered then.
  TestGuiEnvironment().ExpectMessageBox(
      "A problem was encountered while creating the display for 'C:/left/picture.png'.", 1);
  // Initialising still returns true after the failure. The closed state is checked once the posted
  // events have been processed.
  EXPECT_TRUE(window->OnInitDialog());
  ProcessPosted();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(window->IsClosed());
  EXPECT_FALSE(window->isVisible());
}

// One image is enough for this window. Row kind 2 makes it count as deleted, so all 8 x 4 = 32
// pixels go to the deletes and to the total.
TEST_F(ImageComparisonViewTest, SingleWindowCountsTheDeletedImage) {
  auto window = std::make_unique<CConnected<CImageComparisonViewSingle>>(m_frame.get());
  Fill(*window, Load(Plain(8, 4)), nullptr);
  window->SetRowKind(2);
  auto& single = Open(std::move(window));
  const CImageFileStatistics& s = single.Statistics();
  EXPECT_EQ(s.m_nDeletes, 32);
  EXPECT_EQ(s.m_nTotal, 32);
  EXPECT_EQ(s.m_nAdds, 0);
  EXPECT_EQ(s.m_nChanges, 0);
  // These commands choose between or mix two images, so with one image all of them are off, and
  // the slider and labels are hidden as well.
  for (const int command : {Base::kCommandComposite, Base::kCommandImagesOnly, Base::kCommandChangesOnly,
                            Base::kCommandShowSource, Base::kCommandShowTarget}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(Enabled(single, command));
  }
  EXPECT_TRUE(single.Slider().isHidden());
  EXPECT_TRUE(single.Label1().isHidden());
  EXPECT_TRUE(single.Label2().isHidden());
  EXPECT_EQ(single.windowTitle(), "Image Comparison View for C:/left/picture.png");
  EXPECT_EQ(single.CaptionsField().FullText(), "C:/left/picture.png");
  // The gap of 24 is measured from the outer edge of the view, and a visible horizontal scroll
  // bar, 18 high, is taken off as it lies between the two.
  EXPECT_EQ(single.GetLayoutRect().bottom - (single.GetViewControl()->geometry().bottom() + 1) -
                (single.HorizontalScrollBar().isVisible() ? 18 : 0),
            24);
  (void)SaveScreenshot(single, "single-deleted");
}

// Covers the conflict count and its red entry, captions supplied by the pane, the fade over three
// images and the conflicts-only mode.
TEST_F(ImageComparisonViewTest, ThreeWaySliderFadesSourceBaseTargetAndMarksConflicts) {
  const CCoreImagePixel red(200, 30, 30, 255);
  const CCoreImagePixel green(30, 180, 30, 255);
  // Both sides change (4, 4)-(7, 7) differently: 16 conflicting pixels.
  CCoreImage* base = Load(Plain(12, 10));
  // Source and target colour the same block of 4 x 4 pixels differently over a plain base, so none
  // of the 16 places agree.
  CCoreImage* source = Load(WithBlock(12, 10, 4, 4, 8, 8, red));
  CCoreImage* target = Load(WithBlock(12, 10, 4, 4, 8, 8, green));
  CRecordingPane pane;
  auto& window = OpenThreeWay(source, base, target, &pane);
  EXPECT_EQ(window.Statistics().m_nConflicts, 16);
  // The changes of the two sides are added up, 16 from the source and 16 from the target, so a
  // conflicting pixel counts twice here but once among the conflicts.
  EXPECT_EQ(window.Statistics().m_nChanges, 32);
  window.Header().repaint();
  const auto& drawn = window.DrawnStatistics();
  // The three-way header has a fifth entry, the conflicts, after the four of the two-way window;
  // it is red because the count is above zero.
  ASSERT_EQ(drawn.size(), 5U);
  CViewHeaderPanelGroup* group = window.Header().FindGroup(8549);
  EXPECT_EQ(drawn[4].stringId, 8196);
  EXPECT_EQ(drawn[4].x, group->GetRect().left + 329);
  EXPECT_EQ(drawn[4].y, group->GetRect().top + 5);
  EXPECT_EQ(drawn[4].valueX, group->GetRect().left + 393);
  EXPECT_EQ(drawn[4].colour, QColor(255, 0, 0));
  // The pane's captions with the short captions.
  EXPECT_EQ(window.CaptionsField().FullText(), "Source Branch to Target Branch");
  // The pane's caption is put in front and the window's own label follows in brackets.
  EXPECT_EQ(window.Label1().text(), "Source Branch (Version 3)");
  EXPECT_EQ(window.Label2().text(), "Target Branch (Version 4)");
  EXPECT_EQ(window.BaseLabel().text(), "Base Branch (Version 2)");
  SetZoom(window, 7);
  window.repaint();
  (void)SaveScreenshot(window, "three-way-conflicts");
  // The slider runs from source at 0 over base at 50 to target at 100. Pixel (5, 5) lies in the
  // block, so it is red, then the base's paper, then green.
  const struct {
    int position;
    QColor colour;
  } fades[] = {{0, QColor(200, 30, 30)}, {50, QColor(250, 250, 250)}, {100, QColor(30, 180, 30)}};
  for (const auto& fade : fades) {
    SCOPED_TRACE(fade.position);
    window.Slider().OnPositionChanged(fade.position);
    EXPECT_EQ(CompositeAt(window, 5, 5), fade.colour);
  }
  // Showing the source first takes the slider away from the middle, so the 50 read below comes
  // from the base command.
  Run(window, Base::kCommandShowSource);
  Run(window, Base::kCommandShowBase);
  EXPECT_EQ(window.Slider().Position(), 50);
  EXPECT_TRUE(Enabled(window, Base::kCommandConflictsOnly));
  Run(window, Base::kCommandConflictsOnly);
  EXPECT_TRUE(window.windowTitle().endsWith(" (Conflicts Only Shown)"));
  // As with the composite, the command is off once its own mode is in force.
  EXPECT_FALSE(Enabled(window, Base::kCommandConflictsOnly));
  window.repaint();
  (void)SaveScreenshot(window, "three-way-conflicts-only");
}

// The counterpart of the conflict test: both sides change, but in different places, and no pane
// supplies captions.
TEST_F(ImageComparisonViewTest, ThreeWayWithoutConflictsOrPaneShowsItsOwnCaptions) {
  const CCoreImagePixel red(200, 30, 30, 255);
  CCoreImage* base = Load(Plain(12, 10));
  CCoreImage* source = Load(WithBlock(12, 10, 0, 0, 2, 2, red));
  CCoreImage* target = Load(WithBlock(12, 10, 8, 8, 10, 10, red));
  auto& window = OpenThreeWay(source, base, target);
  EXPECT_EQ(window.Statistics().m_nConflicts, 0);
  // Two blocks of 2 x 2 at opposite corners make 4 + 4 = 8 changes, and as they share no pixel
  // there is no conflict, even though the colour is the same.
  EXPECT_EQ(window.Statistics().m_nChanges, 8);
  EXPECT_FALSE(Enabled(window, Base::kCommandConflictsOnly));
  window.Header().repaint();
  ASSERT_EQ(window.DrawnStatistics().size(), 5U);
  // The conflicts entry is still drawn when the count is 0, but in black instead of red.
  EXPECT_EQ(window.DrawnStatistics()[4].colour, QColor(0, 0, 0));
  EXPECT_EQ(window.DrawnStatistics()[4].value, 0);
  EXPECT_EQ(window.CaptionsField().FullText(), "C:/left/picture.png to C:/right/picture.png");
  EXPECT_EQ(window.Label1().text(), "C:/left/picture.png (Version 3)");
  EXPECT_EQ(window.BaseLabel().text(), "C:/base/picture.png (Version 2)");
  // The three-way window without a pane has its own tool bar 7020 and layout key 23, apart from
  // the two-way numbers.
  EXPECT_EQ(window.ToolBarId(), 7020);
  EXPECT_EQ(window.ToolBarLayoutKey(), 23);
}

// Regression: a three-way step whose image fails to load left the window
// open and empty while the pane's selection had moved.
TEST_F(ImageComparisonViewTest, ThreeWayStepWhoseImageFailsHandsOverToThePane) {
  CFileEntity file;
  file.name = "picture.png";
  std::vector<std::unique_ptr<CFileVersionEntity>> versions;
  // The versions are numbered 1 to 3 and point back to the file, but no picture is supplied for
  // them, so the step has nothing to load.
  for (int i = 0; i < 3; ++i) {
    versions.push_back(std::make_unique<CFileVersionEntity>());
    versions.back()->contentKind = 2;
    versions.back()->versionNumber = i + 1;
    versions.back()->file = &file;
  }
  CRecordingPane pane;
  // The file is marked as changed on both sides and the answer is put in changed, which carries a
  // base version beside the two others; adjacent stays null.
  pane.bothSides = true;
  pane.changed = std::make_unique<CComparisonCallingPane::CAdjacentChangedFile>();
  pane.changed->file = &file;
  pane.changed->first = versions[0].get();
  pane.changed->base = versions[1].get();
  pane.changed->second = versions[2].get();
  pane.changed->title = "picture.png";
  auto& window = OpenThreeWay(Load(Plain(8, 8)), Load(Plain(8, 8)), Load(WithBlock(8, 8, 1, 1, 3, 3)), &pane);
  window.SetTitleFile(&file);
  ASSERT_TRUE(window.HasNextFile());
  // The command is run directly instead of by key. Pending work and posted events must both be run
  // before the reopen count and the closed state can be read.
  Run(window, Base::kCommandNextFile);
  (void)TestGuiEnvironment().RunPending();
  ProcessPosted();
  EXPECT_EQ(pane.reopens, 1);
  EXPECT_TRUE(window.IsClosed());
}

TEST_F(ImageComparisonViewTest, TheOpenerFillsTheWindowFromTheLauncherInputs) {
  CCoreImage* first = Load(Plain(6, 6));
  CCoreImage* second = Load(WithBlock(6, 6, 0, 0, 3, 3));
  // The longer captions and the short ones differ in their text, so the checks can tell which list
  // a window field was filled from. The third image is null, as a two-way comparison has no base.
  CImageWindowInputs inputs;
  inputs.owner = m_frame.get();
  inputs.captions = {"picture.png 3 - 1 May", "picture.png 4 - 2 May", "", ""};
  inputs.shortCaptions = {"picture.png 3", "picture.png 4", ""};
  inputs.images = {first, second, nullptr};
  inputs.title = "picture.png";
  CImageComparisonViewTwoWay window(m_frame.get());
  // Fill is called on a window that is neither initialised nor shown, so the values read below are
  // just what was copied from the inputs: labels from the short captions, captions from the long
  // ones.
  CImageComparisonWindowOpener::Fill(window, inputs, 1);
  EXPECT_EQ(window.GetImage1(), first);
  EXPECT_EQ(window.GetImage2(), second);
  EXPECT_EQ(ToQString(window.GetLabel2()), "picture.png 4");
  EXPECT_EQ(ToQString(window.GetCaption1()), "picture.png 3 - 1 May");
  EXPECT_EQ(ToQString(window.GetTitle()), "picture.png");
  // The installation changes a global setting, so the opener is set back to null as soon as it has
  // been seen.
  InstallImageComparisonWindows();
  EXPECT_NE(GetImageWindowOpener(), nullptr);
  SetImageWindowOpener(nullptr);
}

TEST(ImageComparisonPicturesTest, EveryCellOfTheTableRendersAtItsSize) {
  // The pictures need SVG support to be rendered, so without it the test stops here instead of
  // failing once for every picture.
  ASSERT_TRUE(CThemePictures::SvgSupported());
  EXPECT_EQ(RegisterTreeImageComparePictures(), 0);
  for (const CThemePicture& picture : TreeImageComparePictureTable()) {
    SCOPED_TRACE(picture.number);
    CImageStrip icons;
    ASSERT_TRUE(LoadBitmapIntoImageList(picture.number, icons, picture.cellSize));
    // The strip must hold as many icons as the table has cells for the picture; the count is
    // asserted since the loop below goes by it.
    ASSERT_EQ(icons.Count(), static_cast<int>(picture.cells.size()));
    for (int cell = 0; cell < icons.Count(); ++cell) {
      SCOPED_TRACE(cell);
      const QImage image = icons.Image(cell);
      EXPECT_EQ(image.size(), QSize(picture.cellSize, picture.cellSize));
      // A cell of the right size could still have nothing drawn in it, so the whole area is
      // checked for content.
      EXPECT_FALSE(CThemePictures::IsBlank(image, image.rect()));
    }
  }
  // Puts a null image under each number once the checks are done, so the rendered pictures are not
  // left registered for later tests. A failed assertion above returns before this point.
  for (const CThemePicture& picture : TreeImageComparePictureTable()) {
    CResourceImages::RegisterImage(picture.number, QImage());
  }
}

}  // namespace
