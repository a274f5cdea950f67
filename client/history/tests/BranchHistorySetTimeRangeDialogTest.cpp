/*
 * Checks how the time range dialog brings a start and an end into order and when it passes them
 * on. A test sets the earliest time and both ends, runs OnInitDialog directly instead of the modal
 * loop, then works the fields, the check box or the buttons and reads the times back. The clock
 * and the time chooser are process-wide settings, so the fixture installs the clock and clears
 * both afterwards. Times are written as offsets from one fixed now, which makes exact comparison
 * possible.
 */
#include "client/history/BranchHistorySetTimeRangeDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/browser/BrowserPictures.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiResources.h"
#include "support/gui/GuiTestPixels.h"

namespace {

constexpr QVFileTime kNow = 134200000000000000ull;
// A hundred days back leaves room for the tests' offsets of a few days, so only a time meant to be
// too early gets clamped.
constexpr QVFileTime kEarliest = kNow - 100 * kFileTimeTicksPerDay;
constexpr QVFileTime kDay = kFileTimeTicksPerDay;

// A fixed now and earliest time; the dialog initialised, not run.
class BranchHistorySetTimeRangeDialogTest : public ::testing::Test {
 protected:
  // The dialog member is constructed before this body runs; the clock, strings and pictures are in
  // place only by the time Open initialises it.
  BranchHistorySetTimeRangeDialogTest() : m_clock(kNow) {
    PlatformSetClock(&m_clock);
    RegisterClientStrings();
    RegisterHistoryStrings();
    RegisterGuiResources();
    (void)RegisterBrowserPictures();
  }
  ~BranchHistorySetTimeRangeDialogTest() override {
    // The chooser may hold a lambda with references to a finished test's locals, so it must not
    // outlast the test. The clock pointer is likewise cleared before m_clock is destroyed.
    CBranchHistoryTimeSelection::SetTimeChooser({});
    PlatformSetClock(nullptr);
  }

  // The limits and times go in before OnInitDialog, which clamps and orders them and fills the
  // fields.
  void Open(QVFileTime start, QVFileTime end, bool includeAll = false) {
    m_dialog.SetEarliestTime(kEarliest);
    m_dialog.SetStartTime(start);
    m_dialog.SetEndTime(end);
    m_dialog.SetIncludeAllTimes(includeAll);
    (void)m_dialog.OnInitDialog();
  }

  CPlatformManualClock m_clock;
  CBranchHistorySetTimeRangeDialog m_dialog;
};

TEST_F(BranchHistorySetTimeRangeDialogTest, TimesAreClampedAndSwapped) {
  struct Case {
    const char* name;
    QVFileTime start;
    QVFileTime end;
    QVFileTime wantStart;
    QVFileTime wantEnd;
  };
  // Clamping comes before swapping. In the first case the start, a day ahead, is cut to now; it
  // then lies after the end at now minus one day, so the two change places. In the second the end
  // is raised to the earliest time and becomes the start.
  const Case cases[] = {
      {"start in the future", kNow + kDay, kNow - kDay, kNow - kDay, kNow},
      {"end before the earliest", kNow - 2 * kDay, kEarliest - kDay, kEarliest, kNow - 2 * kDay},
      {"start after end", kNow - kDay, kNow - 3 * kDay, kNow - 3 * kDay, kNow - kDay},
      {"in range", kNow - 5 * kDay, kNow - kDay, kNow - 5 * kDay, kNow - kDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dialog for each case keeps the times of one case out of the next.
    CBranchHistorySetTimeRangeDialog dialog;
    dialog.SetEarliestTime(kEarliest);
    dialog.SetStartTime(c.start);
    dialog.SetEndTime(c.end);
    (void)dialog.OnInitDialog();
    EXPECT_EQ(dialog.GetStartTime(), c.wantStart);
    EXPECT_EQ(dialog.GetEndTime(), c.wantEnd);
    EXPECT_EQ(dialog.StartField()->GetTime(), c.wantStart);
    EXPECT_EQ(dialog.EndField()->GetTime(), c.wantEnd);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
  }
}

TEST_F(BranchHistorySetTimeRangeDialogTest, EqualTimesDisableOk) {
  Open(kNow - kDay, kNow - kDay);
  EXPECT_FALSE(m_dialog.OkButton()->isEnabled());
  (void)m_dialog.EndField()->SetTime(kNow - kDay / 2);
  // The test reports the change itself; the button's state is then worked out anew from an end
  // half a day after the start.
  m_dialog.EndField()->OnTimeChanged();
  EXPECT_TRUE(m_dialog.OkButton()->isEnabled());
}

TEST_F(BranchHistorySetTimeRangeDialogTest, IncludeAllTimesTakesTheWholeRangeAndDisablesTheFields) {
  Open(kNow - 5 * kDay, kNow - kDay);
  m_dialog.show();
  (void)SaveScreenshot(m_dialog, QStringLiteral("time-range"));
  // The click lands near the left edge, on the check indicator. The middle of a wide check box can
  // lie beyond its text, where a click does not toggle it.
  QTest::mouseClick(m_dialog.IncludeAllBox(), Qt::LeftButton, {}, QPoint(5, m_dialog.IncludeAllBox()->height() / 2));
  ASSERT_TRUE(m_dialog.IncludeAllBox()->isChecked());
  EXPECT_FALSE(m_dialog.StartField()->isEnabled());
  EXPECT_FALSE(m_dialog.EndField()->isEnabled());
  EXPECT_TRUE(m_dialog.IncludeAllBox()->isEnabled());
  EXPECT_EQ(m_dialog.StartField()->GetTime(), kEarliest);
  EXPECT_EQ(m_dialog.EndField()->GetTime(), kNow);
  (void)SaveScreenshot(m_dialog, QStringLiteral("time-range-all"));
  m_dialog.OnOK();
  EXPECT_EQ(m_dialog.result(), kDialogOkId);
  EXPECT_EQ(m_dialog.GetStartTime(), kEarliest);
  EXPECT_EQ(m_dialog.GetEndTime(), kNow);
  EXPECT_TRUE(m_dialog.GetIncludeAllTimes());
}

TEST_F(BranchHistorySetTimeRangeDialogTest, OkSwapsAndCancelKeepsTheCallersTimes) {
  // Initialising already swaps these two. The fields are then set in the wrong order again, with
  // no change reported, so OnOK itself has to read and order them: four days ago becomes the start
  // and six hours ago the end.
  Open(kNow - kDay, kNow - 2 * kDay);
  (void)m_dialog.StartField()->SetTime(kNow - kDay / 4);
  (void)m_dialog.EndField()->SetTime(kNow - 4 * kDay);
  m_dialog.OnOK();
  EXPECT_EQ(m_dialog.GetStartTime(), kNow - 4 * kDay);
  EXPECT_EQ(m_dialog.GetEndTime(), kNow - kDay / 4);
  EXPECT_FALSE(m_dialog.GetIncludeAllTimes());

  CBranchHistorySetTimeRangeDialog cancelled;
  cancelled.SetEarliestTime(kEarliest);
  // These times are in range and in order, so initialising leaves them alone and the values after
  // OnCancel must equal the ones set here.
  cancelled.SetStartTime(kNow - 3 * kDay);
  cancelled.SetEndTime(kNow - kDay);
  (void)cancelled.OnInitDialog();
  cancelled.OnCancel();
  EXPECT_EQ(cancelled.result(), kDialogCancelId);
  EXPECT_EQ(cancelled.GetStartTime(), kNow - 3 * kDay);
  EXPECT_EQ(cancelled.GetEndTime(), kNow - kDay);
}

TEST_F(BranchHistorySetTimeRangeDialogTest, TheChooserOpensWithTheFieldsTitleAndTime) {
  struct Call {
    int32_t titleId;
    QVFileTime time;
  };
  std::vector<Call> calls;
  bool confirm = true;
  // Stands in for the calendar. The lambda holds calls and confirm by reference, so a later change
  // to confirm decides what the next opening returns.
  CBranchHistoryTimeSelection::SetTimeChooser(
      [&](CMainFrame*, CProjectEntity*, int32_t titleId, QVFileTime* time) {
        // The time is recorded before it is overwritten, as the pointer carries both the field's
        // time in and the choice out.
        calls.push_back({titleId, *time});
        *time = kNow - 7 * kDay;
        return confirm;
      });
  Open(kNow - 2 * kDay, kNow - kDay);
  m_dialog.EndField()->OpenCalendar();
  // An assertion that stops the test, because the next lines index into calls.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].titleId, kStringSelectEndTime);
  EXPECT_EQ(calls[0].time, kNow - kDay);
  // The chosen end lies before the start: the two are swapped.
  EXPECT_EQ(m_dialog.GetStartTime(), kNow - 7 * kDay);
  EXPECT_EQ(m_dialog.GetEndTime(), kNow - 2 * kDay);
  confirm = false;
  m_dialog.StartField()->OpenCalendar();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].titleId, kStringSelectStartTime);
  EXPECT_EQ(m_dialog.StartField()->GetTime(), kNow - 7 * kDay) << "Cancel in the chooser changes nothing";
}

}  // namespace
