// The history list over entities made in the test: its columns and texts,
// the one-line comments, the exact-time sort, the refused elements, the
// notifications of clicks and the Ctrl-key route.
#include "client/browser/HistoryViewControl.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/FileHistory.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/LabelEntity.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Builds versions and labels in memory, offers them to the list control and reads back its rows,
// selection and notification count. Version and Label put an element into the history, and Fill
// then adds the rows, sorts, sizes the columns and redraws, so tests that read sorted rows call it
// last. Mouse and key handlers are called directly on the control with points taken from the row
// rectangles. Times count units of 100 nanoseconds, so 10000000 make a second and 600000000 a
// minute.
constexpr QVFileTime kMinute = 600000000LL;
// 2026-03-02 10:15:00 UTC.
constexpr QVFileTime kBase = 134167257000000000LL;

// Overrides the two hooks to record activations and Ctrl keys, without passing them on to the base
// class.
class CRecordingHistoryList : public CHistoryViewControl {
 public:
  bool OnActivate() override {
    ++activations;
    return true;
  }
  bool OnCtrlKey(int key, Qt::KeyboardModifiers /*modifiers*/) override {
    ctrlKeys.push_back(key);
    return true;
  }
  int activations = 0;
  std::vector<int> ctrlKeys;
};

class HistoryViewControlTest : public testing::Test {
 protected:
  HistoryViewControlTest() {
    // The strings are registered before the list is created, since the tests compare its column
    // titles.
    RegisterClientStrings();
    RegisterBrowserStrings();
    m_host.resize(640, 260);
    m_list.SetNotify([this] { ++notifications; });
    EXPECT_TRUE(m_list.CreateInParentDefault(&m_host));
    m_list.setGeometry(0, 0, 640, 260);
    EXPECT_TRUE(ShowActive(m_host));
  }
  // Members are destroyed in reverse order, so the labels, versions and history go before the
  // list. Emptying the list first keeps its rows from outliving the elements and entities behind
  // them.
  ~HistoryViewControlTest() override { (void)m_list.ResetContents(); }

  // Ownership is split: m_versions keeps the entity, the history keeps the element, and the
  // element holds a plain pointer to the entity. The returned pointer is taken before the move and
  // stays usable while the history keeps the element.
  CFileHistoryElement* Version(int32_t number, QVFileTime time, const char* comment) {
    auto version = std::make_unique<CFileVersionEntity>();
    version->versionNumber = number;
    version->checkInTime = time;
    version->comment = CCoreString(comment);
    auto element = std::make_unique<CFileHistoryElementFileVersion>();
    element->entity = version.get();
    m_versions.push_back(std::move(version));
    CFileHistoryElement* made = element.get();
    EXPECT_TRUE(m_history.AddElement(std::move(element)));
    return made;
  }
  // The same split as in Version, with m_labels as the owner of the entity.
  CFileHistoryElement* Label(const char* name, QVFileTime time, const char* comment) {
    auto label = std::make_unique<CLabelEntity>();
    label->name = CCoreString(name);
    label->time = time;
    label->comment = CCoreString(comment);
    auto element = std::make_unique<CFileHistoryElementLabel>();
    element->entity = label.get();
    m_labels.push_back(std::move(label));
    CFileHistoryElement* made = element.get();
    EXPECT_TRUE(m_history.AddElement(std::move(element)));
    return made;
  }
  // Every element offered, sorted by date and laid out as the hosts do.
  void Fill() {
    // The iteration has its position inside the history, so it is ended with EndIteration once the
    // loop has run out.
    for (CFileHistoryElement* e = m_history.GetFirstElement(); e != nullptr; e = m_history.GetNextElement()) {
      (void)m_list.AddHistoryElement(e);
    }
    m_history.EndIteration();
    m_list.ResetSortAscending();
    (void)m_list.AutoSizeAllColumns();
    m_list.Redraw();
  }
  // The row counts in the current sort order, not in the order of adding, and must exist.
  QString Text(int32_t row, int32_t column) const {
    return ToQString(m_list.GetEntry(row)->GetColumnText(column));
  }
  // Redraws before reading m_rect, so that the point fits the present rows. It lies 30 pixels in
  // from the left edge and halfway down: a row from 20 to 36 gives y = 28.
  QPoint PointOf(int32_t row) {
    m_list.Redraw();
    const CPixelRect& rect = m_list.GetEntry(row)->m_rect;
    return QPoint(rect.left + 30, (rect.top + rect.bottom) / 2);
  }

  // Must stay declared before m_list. The list is then destroyed first and leaves its parent; in
  // the other order the host would delete a child that is a member and not on the heap.
  QWidget m_host;
  CRecordingHistoryList m_list;
  CFileHistory m_history;
  // Held by pointer, so that a growing vector doesn't move the entities the history elements point
  // to.
  std::vector<std::unique_ptr<CFileVersionEntity>> m_versions;
  std::vector<std::unique_ptr<CLabelEntity>> m_labels;
  int notifications = 0;
};

TEST_F(HistoryViewControlTest, RowsShowDateUserNameAndTheCommentOnOneLine) {
  (void)Version(1, kBase, "first\r\nsecond\r\nthird");
  (void)Label("Release 1", kBase + 2 * kMinute, "kept\nas it is");
  (void)Version(2, kBase + 5 * kMinute, "");
  Fill();
  // The times are 0, 2 and 5 minutes after kBase, so the rows come as Version 1, Release 1,
  // Version 2.
  ASSERT_EQ(m_list.GetColumnCount(), 4);
  EXPECT_EQ(ToQString(m_list.GetColumn(0)->m_title), QStringLiteral("Date"));
  EXPECT_EQ(m_list.GetColumn(0)->m_kind, 1);
  EXPECT_EQ(ToQString(m_list.GetColumn(1)->m_title), QStringLiteral("User"));
  EXPECT_EQ(ToQString(m_list.GetColumn(2)->m_title), QStringLiteral("Name"));
  EXPECT_EQ(ToQString(m_list.GetColumn(3)->m_title), QStringLiteral("Description"));
  ASSERT_EQ(m_list.GetRowCount(), 3);
  EXPECT_EQ(Text(0, 2), QStringLiteral("Version 1"));
  EXPECT_EQ(Text(0, 3), QStringLiteral("first second third"));
  EXPECT_EQ(m_list.GetEntry(0)->m_image, 1);
  EXPECT_EQ(Text(1, 2), QStringLiteral("Release 1"));
  // The lone line feed in the label's description stays, while the pairs in Version 1's comment
  // each became a space.
  EXPECT_EQ(Text(1, 3), QStringLiteral("kept\nas it is"));
  EXPECT_EQ(m_list.GetEntry(1)->m_image, 2);
  EXPECT_EQ(Text(2, 2), QStringLiteral("Version 2"));
  // The expected text comes from the formatter itself, so the test has no date text of its own to
  // keep in step.
  EXPECT_EQ(Text(0, 0), ToQString(FormatFileTimeText(kBase, true, false)));
  // No data manager behind the entities: an unknown user shows nothing.
  EXPECT_TRUE(Text(0, 1).isEmpty());
  (void)SaveScreenshot(m_host, "history_list");
}

TEST_F(HistoryViewControlTest, FlatteningReplacesOnlyCarriageReturnLineFeedPairs) {
  const struct {
    const char* in;
    // Each pair becomes one space and neighbours are not merged, so two pairs in a row give two
    // spaces. A carriage return or a line feed alone stays as it is.
    const char* out;
  } cases[] = {{"a\r\nb\r\nc", "a b c"}, {"a\nb", "a\nb"}, {"a\rb", "a\rb"}, {"\r\n\r\n", "  "}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    CCoreString text(c.in);
    CHistoryViewControl::FlattenLineBreaks(text);
    EXPECT_EQ(ToQString(text), QString::fromLatin1(c.out));
  }
}

TEST_F(HistoryViewControlTest, AHugeCommentWithControlCharactersIsShownWithoutHarm) {
  std::string comment(100000, 'x');
  comment[10] = '\r';
  comment[20] = '\x01';
  comment[30] = '\x1b';
  (void)Version(1, kBase, comment.c_str());
  Fill();
  ASSERT_EQ(m_list.GetRowCount(), 1);
  // The lone carriage return and the two control characters are neither dropped nor replaced by
  // longer text: 100000 characters go in and 100000 come out.
  EXPECT_EQ(Text(0, 3).size(), 100000);
  m_list.Redraw();
  (void)m_host.grab();
}

TEST_F(HistoryViewControlTest, VersionsOfOneMinuteSortByTheirExactTimesBothWays) {
  (void)Version(2, kBase + 40 * 10000000LL, "later");
  (void)Version(1, kBase + 10 * 10000000LL, "earlier");
  (void)Label("Zero", 0, "at zero");
  // The two versions lie 10 and 40 seconds after kBase, within one minute, and were added later
  // one first. A sort by whole minutes that kept the order of adding would show Version 2 above
  // Version 1.
  Fill();
  ASSERT_EQ(m_list.GetRowCount(), 3);
  EXPECT_EQ(Text(0, 2), QStringLiteral("Zero"));
  EXPECT_EQ(Text(1, 2), QStringLiteral("Version 1"));
  EXPECT_EQ(Text(2, 2), QStringLiteral("Version 2"));
  m_list.SortByColumn(0, false);
  EXPECT_EQ(Text(0, 2), QStringLiteral("Version 2"));
  EXPECT_EQ(Text(1, 2), QStringLiteral("Version 1"));
  EXPECT_EQ(Text(2, 2), QStringLiteral("Zero"));
}

TEST_F(HistoryViewControlTest, LabelsInVersionsOnlyModeAndNullElementsGiveNoRow) {
  CFileHistoryElement* label = Label("Beta", kBase, "");
  CFileHistoryElement* version = Version(1, kBase, "");
  m_list.SetVersionsOnly(true);
  EXPECT_FALSE(m_list.AddHistoryElement(label));
  EXPECT_FALSE(m_list.AddHistoryElement(nullptr));
  EXPECT_TRUE(m_list.AddHistoryElement(version));
  EXPECT_EQ(m_list.GetEntryCount(), 1);
  // The mode is applied when an element is offered. Switching it off adds nothing by itself; the
  // label refused before has to be offered again, which brings the count to 2.
  m_list.SetVersionsOnly(false);
  EXPECT_TRUE(m_list.AddHistoryElement(label));
  EXPECT_EQ(m_list.GetEntryCount(), 2);
}

TEST_F(HistoryViewControlTest, OnlySelectingClicksNotify) {
  (void)Version(1, kBase, "one");
  (void)Version(2, kBase + kMinute, "two");
  Fill();
  // Empty space below the rows.
  m_list.OnLButtonDown(Qt::NoModifier, QPoint(200, 240));
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(m_list.m_selectedCount, 0);
  m_list.OnRButtonDown(PointOf(1));
  EXPECT_TRUE(m_list.GetEntry(1)->m_selected);
  // Checks a lower bound, since one click may notify more than once. The later checks compare with
  // a saved count for the same reason.
  EXPECT_GE(notifications, 1);
  const int afterRight = notifications;
  m_list.OnLButtonDown(Qt::NoModifier, PointOf(0));
  EXPECT_GT(notifications, afterRight);
  EXPECT_TRUE(m_list.GetEntry(0)->m_selected);
  EXPECT_FALSE(m_list.GetEntry(1)->m_selected);
  const int afterLeft = notifications;
  m_list.OnLButtonDblClk(PointOf(1));
  // A double click activates the row once and leaves the notification count alone, although the
  // button press before it notified.
  EXPECT_EQ(notifications, afterLeft);
  EXPECT_EQ(m_list.activations, 1);
}

TEST_F(HistoryViewControlTest, SelectFirstRowAndRefreshDescriptionChangeTheListQuietly) {
  (void)Version(1, kBase, "old");
  Fill();
  EXPECT_TRUE(m_list.SelectFirstRow());
  EXPECT_TRUE(m_list.GetEntry(0)->m_selected);
  EXPECT_EQ(notifications, 0);
  // The entity is changed behind the row's back. RefreshDescription takes the comment from it
  // again and flattens it as when the row was added.
  m_versions.front()->comment = CCoreString("new\r\ntext");
  auto* row = m_list.GetHistoryEntry(0);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(m_list.RefreshDescription(row));
  EXPECT_EQ(Text(0, 3), QStringLiteral("new text"));
  EXPECT_FALSE(m_list.RefreshDescription(nullptr));
  (void)m_list.ResetContents();
  // With no rows there is nothing to select, and the call reports that with false.
  EXPECT_FALSE(m_list.SelectFirstRow());
}

TEST_F(HistoryViewControlTest, KeysTypedWithCtrlReachTheHook) {
  (void)Version(1, kBase, "");
  Fill();
  EXPECT_TRUE(m_list.OnKeyDown(Qt::Key_G, Qt::ControlModifier));
  EXPECT_TRUE(m_list.OnKeyDown(Qt::Key_D, Qt::ControlModifier));
  (void)m_list.OnKeyDown(Qt::Key_Down, Qt::NoModifier);
  // Down was pressed without Ctrl and must be missing here; G and D arrive in the order typed.
  EXPECT_EQ(m_list.ctrlKeys, (std::vector<int>{Qt::Key_G, Qt::Key_D}));
}

}  // namespace
