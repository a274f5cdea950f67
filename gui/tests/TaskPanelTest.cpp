/*
 * Drives a task panel of collapsible groups and items, and the container that sets it beside a
 * hosted pane, with simulated mouse, wheel and key input and a clock moved by hand. Build links
 * frame, container and panel in a fixed order; the groups come from a callback that the panel runs
 * when it populates itself. Tests change the frame's view rectangle to force a new layout, and
 * usually grab an image after a change so that the panel has painted before its rectangles are
 * read or clicked. Rectangles are in client coordinates, while mouse points and image pixels
 * include the panel's border.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <array>
#include <functional>
#include <vector>

#include "gui/ApplicationMainFrame.h"
#include "gui/TaskPanelBase.h"
#include "gui/TaskPanelControlContainer.h"
#include "platform/StringTable.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The part before the line break becomes the caption: 7201 yields the group "Project" and 7202 the
// item "Files". The rest is the longer description.
constexpr std::array<PlatformStringEntry, 2> kStrings = {{
    {7201, "Project\nThe project's folders"},
    {7202, "Files\nThe folder's files"},
}};

// Images of plain colours, size wide and high.
CImageStrip PlainImages(int size, int count, const QColor& colour) {
  // The cells lie side by side, so size 20 and count 4 give a strip of 80 by 20 with image indexes
  // 0 to 3.
  QImage strip(size * count, size, QImage::Format_ARGB32);
  strip.fill(colour);
  return CImageStrip(strip, size);
}

// The view rectangle is a plain field, so a test resizes the frame by assigning to it; the
// container takes it up at its next LayOut, CheckResize or paint.
class CTestFrame : public CApplicationMainFrame {
 public:
  [[nodiscard]] QRect GetViewRect() const override { return viewRect; }
  QRect viewRect = QRect(0, 0, 640, 400);
};

// Records what the base class asks of a derived panel and lets each test choose the content and
// the answers.
class CTestTaskPanel : public CTaskPanelBase {
 public:
  std::function<void(CTestTaskPanel&)> fill;
  // False stands for a refused activation, after which the clicked item must stay unselected.
  bool activateAnswer = true;
  std::vector<int> activated;

  // An unset fill is allowed and adds no groups.
  bool Populate() override {
    SetItemImages(PlainImages(20, 4, QColor(90, 140, 220)));
    SetGroupGlyphs(PlainImages(9, 2, QColor(60, 60, 60)));
    if (fill) {
      fill(*this);
    }
    return true;
  }
  // The panel takes its place from the container's left column, so without a container there is no
  // rectangle to apply and it reports failure.
  bool PlaceInContainer() override {
    if (GetContainer() == nullptr) {
      return false;
    }
    setGeometry(GetContainer()->GetPanelRect().ToQRect());
    return true;
  }
  bool ActivateItem(int itemId) override {
    activated.push_back(itemId);
    return activateAnswer;
  }
};

class CTestPane : public CTaskPanelControlBase {
 public:
  std::vector<int> keys;
  void OnPaneKeyDown(int key, int /*repeatCount*/, Qt::KeyboardModifiers /*modifiers*/) override {
    keys.push_back(key);
  }
  // White differs from the container's empty colour (238, 238, 244), so a pixel tells whether the
  // hosted pane was painted.
  [[nodiscard]] QColor GetBackgroundColor() const override { return QColor(255, 255, 255); }
};

// Members are destroyed in reverse order, so m_host and its child widgets go before m_frame, which
// the container and the panel refer to as their owner.
class TaskPanelTest : public testing::Test {
 protected:
  // The registration outlives a single test unless it is undone, so TearDown unregisters with the
  // same null handle.
  void SetUp() override { PlatformRegisterStringTable(nullptr, kStrings); }
  void TearDown() override { PlatformUnregisterStringTable(nullptr); }

  // Container over the frame's view rectangle with the panel in its left column.
  void Build(std::function<void(CTestTaskPanel&)> fill) {
    // The host is larger than the default view rectangle of 640 by 400, so the container fits
    // inside it.
    m_host.resize(700, 500);
    m_container = new CTaskPanelControlContainer();
    // The owner comes first because Create refuses a container that has no owner frame.
    m_container->SetOwnerFrame(&m_frame);
    ASSERT_TRUE(m_container->Create(&m_host, 300));
    m_panel = new CTestTaskPanel();
    // The callback has to be in place before the panel populates itself, which happens during the
    // calls below.
    m_panel->fill = std::move(fill);
    // A panel with neither owner nor container refuses Create, so both links are made before it.
    m_panel->SetOwnerWindow(&m_frame);
    m_panel->SetContainer(m_container);
    m_container->SetTaskPanel(m_panel);
    ASSERT_TRUE(m_panel->Create(m_container, 301));
    ASSERT_TRUE(m_container->LayOut());
    m_host.show();
    (void)GrabImage(*m_panel);
  }
  // A widget point of the panel from a client point.
  static QPoint At(int x, int y) { return QPoint(x + CTaskPanelBase::kBorder, y + CTaskPanelBase::kBorder); }
  static QPoint Centre(const CPixelRect& rect) {
    return At(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
  }
  // The click lands where the rectangle was at the last layout, so after a change the panel has to
  // be painted again before its rectangle is passed in.
  void Click(const CPixelRect& rect) { QTest::mouseClick(m_panel, Qt::LeftButton, Qt::NoModifier, Centre(rect)); }
  // Counts the items' own flags, not what is on screen: a group that has finished collapsing still
  // counts all its items.
  static int VisibleItems(const CTaskPanelGroup& group) {
    int count = 0;
    for (const auto& item : group.Items()) {
      count += item->IsVisible() ? 1 : 0;
    }
    return count;
  }
  // Pixels of colour inside the client rectangle rect.
  static int CountColour(const QImage& image, const CPixelRect& rect, const QColor& colour) {
    int count = 0;
    for (int y = rect.top; y < std::min(rect.bottom, image.height() - 1); ++y) {
      for (int x = rect.left; x < std::min(rect.right, image.width() - 1); ++x) {
        count += image.pixelColor(x + 1, y + 1) == colour ? 1 : 0;
      }
    }
    return count;
  }
  // Counts text pixels whose red exceeds blue by at least 8. A pixel with red 128 and blue 118
  // counts, a neutral grey with 128 in both does not, and white drops out through the limit of
  // 250. The first 25 columns are skipped because they hold the item's image.
  static int WarmGreyPixels(const QImage& image, const CPixelRect& rect) {
    int count = 0;
    // Adding 1 below turns client into widget coordinates, so the bound stops one short of the
    // image height to keep the shifted pixel inside.
    for (int y = rect.top; y < std::min(rect.bottom, image.height() - 1); ++y) {
      for (int x = rect.left + 25; x < std::min(rect.right, image.width() - 1); ++x) {
        const QColor pixel = image.pixelColor(x + 1, y + 1);
        count += pixel.red() < 250 && pixel.red() - pixel.blue() >= 8 ? 1 : 0;
      }
    }
    return count;
  }
  // The longest run of colour along one row of rect.
  static int LongestRun(const QImage& image, const CPixelRect& rect, const QColor& colour) {
    // The run starts again at each row and at each pixel of another colour, so an underline gives
    // a long run while letter strokes give short ones. A row with two matches, a gap and three
    // matches yields 3.
    int longest = 0;
    for (int y = rect.top; y < std::min(rect.bottom, image.height() - 1); ++y) {
      int run = 0;
      for (int x = rect.left; x < std::min(rect.right, image.width() - 1); ++x) {
        run = image.pixelColor(x + 1, y + 1) == colour ? run + 1 : 0;
        longest = std::max(longest, run);
      }
    }
    return longest;
  }

  // The environment supplies the clock behind the animations; Advance moves it, so each step
  // happens at a moment the test chooses.
  CTestGuiEnvironment& m_environment = TestGuiEnvironment();
  CTestFrame m_frame;
  QWidget m_host;
  CTaskPanelControlContainer* m_container = nullptr;
  CTestTaskPanel* m_panel = nullptr;
};

TEST_F(TaskPanelTest, GroupsExpandAndCollapseOneItemPerTick) {
  Build([](CTestTaskPanel& panel) {
    CTaskPanelGroup* views = panel.AddGroup("Views");
    ASSERT_NE(views, nullptr);
    ASSERT_TRUE(views->AddItemWithText("One", 1, 0));
    ASSERT_TRUE(views->AddItemWithText("Two", 2, 0));
    ASSERT_TRUE(views->AddItemWithText("Three", 3, 0));
    // Starts closed so that the first click expands it.
    views->SetExpanded(false);
    ASSERT_NE(panel.AddGroup("Empty"), nullptr);
    CTaskPanelGroup* held = panel.AddGroup("Held");
    ASSERT_TRUE(held->AddItemWithText("Chosen", 5, 0));
  });
  CTaskPanelGroup& views = *m_panel->FindGroup("Views");
  CTaskPanelItem& three = *views.FindItemById(3);

  // The click marks the group expanded and active at once, but its items stay hidden until the
  // first tick, which is due after no delay.
  Click(views.GetHeaderRect());
  EXPECT_TRUE(views.IsExpanded());
  EXPECT_TRUE(views.IsActive());
  EXPECT_EQ(VisibleItems(views), 0);
  m_environment.Advance(0);
  EXPECT_EQ(VisibleItems(views), 1);
  // Items appear from the last to the first: Three, then Two, then One.
  EXPECT_TRUE(three.IsVisible());
  (void)GrabImage(*m_panel);
  // Hidden items take no room, so Three sits directly under the header although two items precede
  // it in the group.
  EXPECT_EQ(three.GetRect().top, views.GetHeaderRect().bottom + m_panel->GetFirstItemGap());
  // Ticks are 30 apart: at 29 nothing has changed, and one more brings the next item.
  m_environment.Advance(29);
  EXPECT_EQ(VisibleItems(views), 1);
  m_environment.Advance(1);
  EXPECT_EQ(VisibleItems(views), 2);
  EXPECT_TRUE(views.FindItemById(2)->IsVisible());
  m_environment.Advance(30);
  EXPECT_EQ(VisibleItems(views), 3);
  EXPECT_FALSE(m_panel->IsAnimating());

  (void)GrabImage(*m_panel);
  // Collapsing runs the other way, hiding One first, and the group counts as expanded until its
  // last item has gone.
  Click(views.GetHeaderRect());
  EXPECT_TRUE(views.IsExpanded());
  m_environment.Advance(0);
  EXPECT_FALSE(views.FindItemById(1)->IsVisible());
  EXPECT_TRUE(views.IsExpanded());
  m_environment.Advance(30);
  EXPECT_EQ(VisibleItems(views), 1);
  // The third tick hides the last item, closes the group and sets the items' flags back, so the
  // count goes from 1 to 3 rather than to 0.
  m_environment.Advance(30);
  EXPECT_FALSE(views.IsExpanded());
  EXPECT_EQ(VisibleItems(views), 3);
  EXPECT_FALSE(m_panel->IsAnimating());
  // A finished animation must not leave a tick queued on the clock.
  EXPECT_EQ(m_environment.ManualClock().PendingTicks(), 0U);

  // A group without items or subgroups has nothing to step through.
  (void)GrabImage(*m_panel);
  CTaskPanelGroup& empty = *m_panel->FindGroup("Empty");
  // The group starts open, so the first click closes it and the second opens it, both at once and
  // without a tick.
  Click(empty.GetHeaderRect());
  EXPECT_FALSE(empty.IsExpanded());
  EXPECT_FALSE(m_panel->IsAnimating());
  (void)GrabImage(*m_panel);
  Click(empty.GetHeaderRect());
  EXPECT_TRUE(empty.IsExpanded());
  EXPECT_FALSE(m_panel->IsAnimating());

  // The group holding the selected item ignores its header.
  ASSERT_TRUE(m_panel->SelectItem(5));
  CTaskPanelGroup& held = *m_panel->FindGroup("Held");
  (void)GrabImage(*m_panel);
  Click(held.GetHeaderRect());
  EXPECT_TRUE(held.IsExpanded());
  EXPECT_TRUE(held.IsActive());
  EXPECT_FALSE(m_panel->IsAnimating());
  EXPECT_EQ(VisibleItems(held), 1);
}

TEST_F(TaskPanelTest, AnimationsEndCleanly) {
  Build([](CTestTaskPanel& panel) {
    for (const char* caption : {"First", "Second"}) {
      CTaskPanelGroup* group = panel.AddGroup(caption);
      for (int i = 0; i < 3; ++i) {
        // The ids 0 to 2 occur in both groups, which is allowed because an id has to be unique
        // only within its own group.
        ASSERT_TRUE(group->AddItemWithText(QStringLiteral("%1 %2").arg(caption).arg(i), i, 0));
      }
      group->SetExpanded(false);
    }
    ASSERT_TRUE(panel.AddGroup("Third")->AddItemWithText("Kept", 50, 0));
  });
  CTaskPanelGroup& first = *m_panel->FindGroup("First");
  CTaskPanelGroup& second = *m_panel->FindGroup("Second");
  ASSERT_TRUE(m_panel->StartExpandAnimation(&first));
  m_environment.Advance(0);
  EXPECT_EQ(VisibleItems(first), 1);
  // A second animation first finishes the one running.
  ASSERT_TRUE(m_panel->StartExpandAnimation(&second));
  // First jumps from one visible item to all three without any time passing, while Second waits
  // for its own first tick.
  EXPECT_EQ(VisibleItems(first), 3);
  EXPECT_TRUE(first.IsExpanded());
  m_environment.Advance(0);
  EXPECT_EQ(VisibleItems(second), 1);

  // Expand-all and collapse-all leave the group of the selected item alone.
  ASSERT_TRUE(m_panel->SelectItem(50));
  // The answer is false although First does close, so the result cannot be read as "nothing
  // changed". ExpandAll below behaves the same way.
  EXPECT_FALSE(m_panel->CollapseAll());
  EXPECT_FALSE(first.IsExpanded());
  EXPECT_TRUE(m_panel->FindGroup("Third")->IsExpanded());
  EXPECT_FALSE(m_panel->ExpandAll());
  EXPECT_TRUE(first.IsExpanded());

  // Groups removed mid-way take their animation with them.
  EXPECT_TRUE(m_panel->RemoveAllGroups());
  EXPECT_FALSE(m_panel->IsAnimating());
  // The selected item belonged to a removed group, so the panel has to forget it along with the
  // groups.
  EXPECT_EQ(m_panel->GetSelectedItem(), nullptr);
  EXPECT_FALSE(m_panel->ClearSelection());
  // This covers several intervals of 30, so a tick left over from the removed groups would fire
  // here.
  m_environment.Advance(200);
  (void)GrabImage(*m_panel);
  EXPECT_FALSE(m_panel->RemoveAllGroups());

  m_panel->SetAnimationEnabled(false);
  // False tells the caller that no animation was started; a null group gets the same answer.
  EXPECT_FALSE(m_panel->StartExpandAnimation(m_panel->AddGroup("Late")));
  EXPECT_FALSE(m_panel->StartExpandAnimation(nullptr));
}

TEST_F(TaskPanelTest, ItemClicksAskTheDerivedPanel) {
  Build([](CTestTaskPanel& panel) {
    CTaskPanelGroup* group = panel.AddGroupFromString(7201);
    ASSERT_NE(group, nullptr);
    // The string id doubles as the item id, which is why the item is found under 7202 below.
    ASSERT_TRUE(panel.AddItem(group, 7202, 0));
    ASSERT_TRUE(group->AddItemWithText("Other", 9, 1));
  });
  CTaskPanelGroup& group = *m_panel->FindGroup("Project");
  // The key is computed from the caption, so the group can be addressed without a pointer to it.
  EXPECT_EQ(group.GetKey(), CTaskPanelGroup::KeyOf("Project"));
  CTaskPanelItem& files = *group.FindItemById(7202);
  EXPECT_EQ(files.GetText(), QStringLiteral("Files"));
  EXPECT_EQ(CTaskPanelBase::TextAfterFirstLine("Files\nThe folder's files"), QStringLiteral("The folder's files"));
  // A caption already in use and an empty one yield no group, and an id already in the group adds
  // no item.
  EXPECT_EQ(m_panel->AddGroup("Project"), nullptr);
  EXPECT_EQ(m_panel->AddGroup(""), nullptr);
  EXPECT_FALSE(group.AddItemWithText("Again", 9, 0));

  m_panel->activateAnswer = false;
  Click(files.GetRect());
  // The panel was asked even though it refused, so the click is recorded while the selection stays
  // as it was.
  EXPECT_EQ(m_panel->activated, std::vector<int>{7202});
  EXPECT_FALSE(files.IsSelected());
  m_panel->activateAnswer = true;
  Click(files.GetRect());
  EXPECT_TRUE(files.IsSelected());
  EXPECT_TRUE(group.IsActive());
  // An accepted click marks the item and activates its group, but the panel's selected item stays
  // null until SelectItem is called. The two states are separate.
  EXPECT_EQ(m_panel->GetSelectedItem(), nullptr);
  ASSERT_TRUE(m_panel->SelectItem(7202));
  EXPECT_EQ(m_panel->GetSelectedItem(), &files);
  // The item is now the panel's selected one, so a further click does not ask again and the count
  // stays at the two earlier clicks.
  Click(files.GetRect());
  EXPECT_EQ(m_panel->activated.size(), 2U);
  EXPECT_TRUE(m_panel->ClearSelection());
  EXPECT_FALSE(m_panel->ClearSelection());
}

TEST_F(TaskPanelTest, ScrollBarFollowsTheContent) {
  // A height of 600 holds all the groups, so the panel starts without a scroll bar.
  m_frame.viewRect = QRect(0, 0, 640, 600);
  Build([](CTestTaskPanel& panel) {
    for (const char* caption : {"A", "B", "C"}) {
      CTaskPanelGroup* group = panel.AddGroup(caption);
      for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(group->AddItemWithText(QStringLiteral("Item %1").arg(i), i, 0));
      }
    }
  });
  QScrollBar* bar = m_panel->GetScrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->objectName(), QStringLiteral("394"));
  EXPECT_EQ(m_container->GetPanelColumnWidth(), 255);
  EXPECT_EQ(m_panel->width(), 255);
  const int content = m_panel->GetContentRect().Height();
  // Three groups of a header and four items, in their margins and gaps.
  EXPECT_EQ(content, 10 + 3 * (20 + 8 + 4 * 20 + 3 * 4) + 2 * 15);

  // The borders are added so that the client height equals the content exactly, the largest
  // content that needs no scroll bar.
  m_frame.viewRect = QRect(0, 0, 640, content + 2 * CTaskPanelBase::kBorder);
  ASSERT_TRUE(m_container->LayOut());
  EXPECT_EQ(m_panel->ClientHeight(), content);
  EXPECT_FALSE(m_panel->IsScrollBarShown());
  EXPECT_EQ(m_container->GetPanelColumnWidth(), 255);

  // At 401 the two border pixels leave a client height of 399, one less than the content, hence a
  // scroll range of 1.
  m_frame.viewRect.setHeight(content + 1);
  ASSERT_TRUE(m_container->LayOut());
  ASSERT_TRUE(m_panel->IsScrollBarShown());
  EXPECT_TRUE(bar->isEnabled());
  EXPECT_EQ(bar->maximum(), 1);
  // The column grows by the bar's width instead of taking it from the groups, which keep their
  // 255.
  EXPECT_EQ(m_container->GetPanelColumnWidth(), 255 + bar->width());
  EXPECT_EQ(m_panel->width(), 255 + bar->width());
  // QRect::right() is the last column inside the rectangle, so width - 2 puts the bar just inside
  // the one-pixel border.
  EXPECT_EQ(bar->geometry().right(), m_panel->width() - 2);

  // The content fits again and the bar goes, but the column keeps its wider size; it does not
  // shrink back to 255.
  m_frame.viewRect.setHeight(content + 2);
  ASSERT_TRUE(m_container->LayOut());
  EXPECT_FALSE(m_panel->IsScrollBarShown());
  EXPECT_EQ(m_container->GetPanelColumnWidth(), 255 + bar->width());

  m_frame.viewRect.setHeight(200);
  ASSERT_TRUE(m_container->LayOut());
  ASSERT_TRUE(m_panel->IsScrollBarShown());
  // One wheel notch of 120 towards the user moves the content by 25.
  SendWheel(*m_panel, At(50, 50), -120);
  EXPECT_EQ(m_panel->GetScrollPosition(), 25);
  EXPECT_EQ(bar->value(), 25);
  // Half a notch is only remembered; the second half completes 120 and scrolls back from 25 to 0.
  SendWheel(*m_panel, At(50, 50), 60);
  EXPECT_EQ(m_panel->GetScrollPosition(), 25);
  SendWheel(*m_panel, At(50, 50), 60);
  EXPECT_EQ(m_panel->GetScrollPosition(), 0);
  // Scrolling past either end leaves the position at that end, here at 0 and below at the bar's
  // maximum.
  SendWheel(*m_panel, At(50, 50), 120);
  EXPECT_EQ(m_panel->GetScrollPosition(), 0);
  m_panel->OnVScroll(CTaskPanelBase::kBottom, 0);
  EXPECT_EQ(m_panel->GetScrollPosition(), bar->maximum());
  m_panel->OnVScroll(CTaskPanelBase::kLineDown, 0);
  EXPECT_EQ(m_panel->GetScrollPosition(), bar->maximum());
  // A page step is 50, twice a wheel notch, whatever the height of the panel.
  m_panel->OnVScroll(CTaskPanelBase::kPageUp, 0);
  EXPECT_EQ(m_panel->GetScrollPosition(), bar->maximum() - 50);
  // Dragging the thumb sets the position directly instead of adding to it.
  m_panel->OnVScroll(CTaskPanelBase::kThumbTrack, 7);
  EXPECT_EQ(m_panel->GetScrollPosition(), 7);
  (void)GrabImage(*m_panel);
  // Rectangles move with the scroll position, so a header whose top is 5 unscrolled now lies at
  // -2, above the visible area.
  EXPECT_EQ(m_panel->FindGroup("A")->GetHeaderRect().top, 5 - 7);
}

TEST_F(TaskPanelTest, ItemsWithoutImagesAndDeepLookUps) {
  Build([](CTestTaskPanel& panel) {
    CTaskPanelGroup* group = panel.AddGroup("Changes");
    ASSERT_TRUE(group->AddItemWithText("Drawn", 1, 0));
    // An image index of -1 is accepted and the item is stored, but it gets no place in the layout.
    ASSERT_TRUE(group->AddItemWithText("No image", 2, -1));
    ASSERT_TRUE(group->AddItemWithText("After", 3, 1));
    CTaskPanelGroup* sub = group->AddSubgroup("Branches");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(group->AddSubgroup("Branches"), nullptr);
    ASSERT_TRUE(sub->AddItemWithText("Main", 66, 0));
    CTaskPanelGroup* deep = sub->AddSubgroup("Old");
    ASSERT_TRUE(deep->AddItemWithText("Release 1", 77, 0));
  });
  CTaskPanelGroup& group = *m_panel->FindGroup("Changes");
  CTaskPanelItem& drawn = *group.FindItemById(1);
  CTaskPanelItem& noImage = *group.FindItemById(2);
  CTaskPanelItem& after = *group.FindItemById(3);
  EXPECT_TRUE(noImage.GetRect().IsEmpty());
  // The item without an image leaves no hole: After follows Drawn with a single gap.
  EXPECT_EQ(after.GetRect().top, drawn.GetRect().bottom + m_panel->GetItemGap());
  // Centre returns a widget point while the hit test takes client coordinates, so subtracting
  // At(0, 0) removes the border again.
  EXPECT_EQ(m_panel->HitTestItem(Centre(drawn.GetRect()) - At(0, 0)), &drawn);

  // The search by id reaches the group's direct subgroups but not the level below, so 66 is found
  // and 77 is not. The hit test further down does reach that depth.
  EXPECT_NE(m_panel->FindItem(66), nullptr);
  EXPECT_EQ(m_panel->FindItem(77), nullptr);
  CTaskPanelGroup& deep = *group.Subgroups()[0]->Subgroups()[0];
  CTaskPanelItem& release = *deep.FindItemById(77);
  ASSERT_FALSE(release.GetRect().IsEmpty());
  EXPECT_EQ(deep.Depth(), 2);
  // Nesting moves only the left edge, by 24 at depth 2; the right edges stay in line.
  EXPECT_EQ(deep.GetHeaderRect().left, group.GetHeaderRect().left + 24);
  EXPECT_EQ(deep.GetHeaderRect().right, group.GetHeaderRect().right);
  const QPoint onRelease(release.GetRect().left + 3, release.GetRect().top + 3);
  EXPECT_EQ(m_panel->HitTestItem(onRelease), &release);
  EXPECT_EQ(m_panel->HitTestGroupHeader(QPoint(deep.GetHeaderRect().left + 1, deep.GetHeaderRect().top + 1)), &deep);

  // An item is addressed by group key and item id together, so an unknown key and an unknown id
  // each give false.
  EXPECT_TRUE(m_panel->SetItemEnabled(group.GetKey(), 3, false));
  EXPECT_FALSE(m_panel->SetItemEnabled(group.GetKey() + 1, 3, false));
  EXPECT_FALSE(m_panel->SetItemEnabled(group.GetKey(), 99, false));
  // The container offers the same call and answers for its panel's groups.
  EXPECT_TRUE(m_container->SetItemEnabled(group.GetKey(), 1, true));
  const QImage image = GrabImage(*m_panel);
  EXPECT_FALSE(after.IsEnabled());
  // Smoothed text: its pixels lie between white and the warm grey.
  EXPECT_GT(WarmGreyPixels(image, after.GetRect()), 10);
  EXPECT_EQ(WarmGreyPixels(image, drawn.GetRect()), 0);
  // The connector runs from under the parent header to the subgroup's header.
  const CTaskPanelGroup& sub = *group.Subgroups()[0];
  // Half way down the subgroup's header is where the connector turns. One sample lies two pixels
  // above that bend on the vertical part, the other two pixels left of the header on the
  // horizontal part.
  const int middle = sub.GetHeaderRect().top + sub.GetHeaderRect().Height() / 2;
  const QColor connector(206, 212, 223);
  EXPECT_EQ(image.pixelColor(group.GetHeaderRect().left + 3 + 1, middle - 2 + 1), connector);
  EXPECT_EQ(image.pixelColor(sub.GetHeaderRect().left - 2 + 1, middle + 1), connector);
}

TEST_F(TaskPanelTest, SelectionHeadersAndHoverPixels) {
  Build([](CTestTaskPanel& panel) {
    CTaskPanelGroup* project = panel.AddGroup("Project");
    ASSERT_TRUE(project->AddItemWithText("Files", 1, 0));
    ASSERT_TRUE(project->AddItemWithText("History", 2, 1));
    ASSERT_TRUE(project->AddItemWithText("Labels", 3, 2));
    CTaskPanelGroup* sub = project->AddSubgroup("Branches");
    ASSERT_TRUE(sub->AddItemWithText("Main", 4, 3));
    CTaskPanelGroup* admin = panel.AddGroup("Administration");
    ASSERT_TRUE(admin->AddItemWithText("Users", 5, 0));
    ASSERT_TRUE(admin->AddItemWithText("Rights", 6, 1));
    // These extra items push the content beyond the reduced height of 330, so the scroll bar is
    // shown.
    for (int i = 0; i < 6; ++i) {
      ASSERT_TRUE(admin->AddItemWithText(QStringLiteral("Report %1").arg(i), 10 + i, 2));
    }
  });
  m_frame.viewRect = QRect(0, 0, 560, 330);
  ASSERT_TRUE(m_container->LayOut());
  ASSERT_TRUE(m_panel->SelectItem(2));
  (void)GrabImage(*m_panel);
  CTaskPanelGroup& project = *m_panel->FindGroup("Project");
  CTaskPanelGroup& admin = *m_panel->FindGroup("Administration");
  CTaskPanelItem& labels = *project.FindItemById(3);
  SendMouseMove(*m_panel, Centre(labels.GetRect()));
  EXPECT_EQ(m_panel->GetHoverItem(), &labels);
  EXPECT_TRUE(labels.IsHover());
  const QImage image = GrabImage(*m_panel);

  const CPixelRect selected = project.FindItemById(2)->GetRect();
  const CPixelRect area = project.GetAreaRect();
  // The marking spans the whole width of the group's area, not just the item, and begins two
  // pixels above it. In each coordinate the final + 1 is the border; right is exclusive, so right
  // - 1 is the last column.
  EXPECT_TRUE(ExpectPixels(image, {{area.left + 1, selected.top - 2 + 1, QColor(47, 185, 0)},
                                   {area.left + 1 + 1, selected.top - 1 + 1, QColor(198, 255, 179)},
                                   {area.right - 2 + 1, selected.top + 1, QColor(198, 255, 179)},
                                   {area.right - 1 + 1, selected.top + 1, QColor(47, 185, 0)}}));
  const CPixelRect active = project.GetHeaderRect();
  const CPixelRect inactive = admin.GetHeaderRect();
  EXPECT_TRUE(project.IsActive());
  EXPECT_FALSE(admin.IsActive());
  // Each header is sampled once on its outline and once in its fill. The pixel at 0, 0 belongs to
  // the panel's own border and so has no offset.
  EXPECT_TRUE(ExpectPixels(image, {{active.left + 1, active.top + 1, QColor(229, 195, 101)},
                                   {active.right - 3 + 1, active.top + 3 + 1, QColor(255, 239, 187)},
                                   {inactive.left + 1, inactive.top + 1, QColor(206, 212, 223)},
                                   {inactive.right - 3 + 1, inactive.top + 3 + 1, QColor(240, 240, 240)},
                                   {0, 0, QColor(169, 177, 184)}}));
  // The hovered text in its colour with a line under it.
  const QColor hover(0, 0, 200);
  // The text begins 25 pixels in, so this rectangle leaves out the item's image.
  const CPixelRect text(labels.GetRect().left + 25, labels.GetRect().top, labels.GetRect().right,
                        labels.GetRect().bottom);
  EXPECT_GT(LongestRun(image, text, hover), 20);
  EXPECT_EQ(LongestRun(image, project.FindItemById(1)->GetRect(), hover), 0);

  // A selected item is never the hover item, so moving onto it clears the previous hover.
  SendMouseMove(*m_panel, Centre(project.FindItemById(2)->GetRect()));
  EXPECT_EQ(m_panel->GetHoverItem(), nullptr);
  EXPECT_FALSE(labels.IsHover());
  // Hovering again puts the highlight into the screenshot and gives the leave event something to
  // clear.
  SendMouseMove(*m_panel, Centre(labels.GetRect()));
  ASSERT_TRUE(m_panel->IsScrollBarShown());
  (void)GrabImage(*m_panel);
  SaveScreenshot(m_host, "task-panel");
  SendLeave(*m_panel);
  EXPECT_EQ(m_panel->GetHoverItem(), nullptr);
}

// --- the container ------------------------------------------------------------------------------------

TEST_F(TaskPanelTest, EmptyRightColumnIsPlain) {
  Build([](CTestTaskPanel& panel) { panel.AddGroup("Project"); });
  EXPECT_EQ(m_container->geometry(), m_frame.viewRect);
  EXPECT_EQ(m_container->GetPanelRect(), CPixelRect(0, 0, 255, 400));
  // The right edge is exclusive, so the two columns meet at 255 without overlap.
  EXPECT_EQ(m_container->GetPaneRect(), CPixelRect(255, 0, 640, 400));
  const QImage image = GrabImage(*m_container);
  int other = 0;
  // Every seventh pixel is enough for a plain area. The columns run from 255 to 633, so the last
  // one, 639, is sampled separately.
  for (int y = 0; y < 400; y += 7) {
    for (int x = 255; x < 640; x += 7) {
      other += image.pixelColor(x, y) == QColor(238, 238, 244) ? 0 : 1;
    }
  }
  EXPECT_EQ(other, 0);
  EXPECT_EQ(image.pixelColor(639, 399), QColor(238, 238, 244));
  EXPECT_FALSE(m_container->PaintEmptyPane());
  // With nothing hosted there is no pane to remove, yet changing the pane is still permitted.
  EXPECT_FALSE(m_container->RemovePane());
  EXPECT_TRUE(m_container->CanChangePane());
  EXPECT_FALSE(m_container->QueryPane());
}

TEST_F(TaskPanelTest, HostedPaneTakesKeysAndLeavesWithTheSelection) {
  Build([](CTestTaskPanel& panel) {
    CTaskPanelGroup* group = panel.AddGroup("Project");
    // Thirty items of 20 with 29 gaps of 4 need 716 pixels, far more than the 400 available, so
    // the panel can scroll.
    for (int i = 1; i <= 30; ++i) {
      ASSERT_TRUE(group->AddItemWithText(QStringLiteral("Item %1").arg(i), i, 0));
    }
  });
  auto* pane = new CTestPane();
  m_container->SetHostedPane(pane);
  EXPECT_EQ(pane->GetContainer(), m_container);
  const int column = m_container->GetPanelColumnWidth();
  // The pane takes everything right of the column, whose width already includes the scroll bar.
  EXPECT_EQ(pane->geometry(), QRect(column, 0, 640 - column, 400));
  EXPECT_FALSE(pane->IsBorderDrawn());
  const QImage hosted = GrabImage(*m_container);
  EXPECT_EQ(hosted.pixelColor(column + 40, 200), QColor(255, 255, 255));

  // The key goes to the container, which has to pass it on to the pane.
  QTest::keyClick(m_container, Qt::Key_F5);
  EXPECT_EQ(pane->keys, std::vector<int>{Qt::Key_F5});

  ASSERT_TRUE(m_panel->IsScrollBarShown());
  // Wheel turns over the pane, the panel and the container all scroll the panel, so the position
  // goes 25, 50 and back to 25.
  SendWheel(*pane, QPoint(30, 30), -120);
  EXPECT_EQ(m_panel->GetScrollPosition(), 25);
  SendWheel(*m_panel, At(30, 30), -120);
  EXPECT_EQ(m_panel->GetScrollPosition(), 50);
  SendWheel(*m_container, QPoint(column + 5, 30), 120);
  EXPECT_EQ(m_panel->GetScrollPosition(), 25);

  ASSERT_TRUE(m_panel->SelectItem(4));
  ASSERT_NE(m_panel->GetSelectedItem(), nullptr);
  // Removing the pane also ends the selection, both the panel's selected item and the mark on the
  // item itself.
  EXPECT_TRUE(m_container->RemovePane());
  EXPECT_EQ(m_container->GetHostedPane(), nullptr);
  EXPECT_EQ(m_panel->GetSelectedItem(), nullptr);
  EXPECT_FALSE(m_panel->FindItem(4)->IsSelected());

  m_container->SetHostedPane(new CTestPane());
  m_container->SetCurrentPaneId(12);
  // ResetPane drops the pane as RemovePane does and also sets the current pane id back to 0.
  EXPECT_TRUE(m_container->ResetPane());
  EXPECT_EQ(m_container->GetCurrentPaneId(), 0);
  EXPECT_EQ(m_container->GetHostedPane(), nullptr);
}

TEST_F(TaskPanelTest, ContainerFollowsTheViewRectangle) {
  Build([](CTestTaskPanel& panel) { panel.AddGroup("Project"); });
  // Build has already laid the container out for this rectangle, so there is nothing to adjust.
  EXPECT_FALSE(m_container->CheckResize());
  m_frame.viewRect = QRect(0, 30, 640, 300);
  EXPECT_TRUE(m_container->CheckResize());
  EXPECT_EQ(m_container->geometry(), QRect(0, 30, 640, 300));
  // The panel's geometry is relative to the container, so the view's offset of 30 does not appear
  // in it.
  EXPECT_EQ(m_panel->geometry(), QRect(0, 0, 255, 300));
  EXPECT_FALSE(m_container->CheckResize());
  // Here the change is not announced by any call; painting the container is enough for it to
  // notice the new height.
  m_frame.viewRect = QRect(0, 30, 640, 280);
  (void)GrabImage(*m_container);
  EXPECT_EQ(m_container->height(), 280);

  // Without an owner frame there is no view rectangle to follow, so each call fails instead of
  // using a default size.
  CTaskPanelControlContainer orphan;
  EXPECT_FALSE(orphan.Create(&m_host, 5));
  EXPECT_FALSE(orphan.LayOut());
  EXPECT_FALSE(orphan.CheckResize());
  CTestTaskPanel unowned;
  EXPECT_FALSE(unowned.Create(&m_host, 6));
}

}  // namespace
