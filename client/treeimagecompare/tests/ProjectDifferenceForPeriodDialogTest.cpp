// The differences-for-a-period dialog over a project built by hand, the
// process clock set by the test and the time zone set per case.
#include <gtest/gtest.h>

#include <QApplication>
#include <ctime>
#include <memory>
#include <string>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/BranchDataEntity.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/ProjectDifferenceForPeriodDialog.h"
#include "client/treeimagecompare/ProjectDifferenceHierarchyView.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "support/ProjectTreeFixture.h"
#include "support/ScopedEnvironment.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

using Dialog = CProjectDifferenceForPeriodDialog;

// UTC year-month-day hour:minute:second.millisecond as a file time.
QVFileTime Utc(int year, int month, int day, int hour, int minute, int second = 0, int ms = 0) {
  std::tm parts{};
  // std::tm counts years from 1900 and months from 0.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // timegm reads the parts as UTC whatever TZ says, so expected values stay the same inside any
  // CScopedZone.
  const auto unix = static_cast<uint64_t>(timegm(&parts));
  // File times count steps of 100 ns from 1601. The constant is the number of seconds from there
  // to 1970; a second has 10,000,000 steps and a millisecond 10,000.
  return (unix + 11644473600ULL) * 10000000ULL + static_cast<uint64_t>(ms) * 10000ULL;
}

// The zone of one case, read again by the C library on the way in and out.
class CScopedZone {
 public:
  // The member initialiser sets TZ before the body runs, so tzset reads the new zone.
  explicit CScopedZone(const char* zone) : m_zone("TZ", zone) { tzset(); }
  ~CScopedZone() { tzset(); }

 private:
  CScopedEnvironment m_zone;
};

// Answers the login check with yes, so the dialog can be used without a login.
class CLoggedInDialog final : public Dialog {
 public:
  using Dialog::Dialog;
  [[nodiscard]] bool IsLoggedIn() const override { return true; }
};

// Supplies a main frame, an online test database and one root project, "Main", for the dialog to
// work on.
class ProjectDifferenceForPeriodDialogTest : public client_test::ProjectTreeTest {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // SetUp runs before every test, but the static initialiser adds these strings only once in the
    // process, and ahead of RegisterClientStrings.
    static const bool added = [] {
      AddClientStrings(kHierarchyViewStrings);
      return true;
    }();
    (void)added;
    RegisterClientStrings();
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    database.SetOnline(true);
    manager.SetDatabaseInterface(&database);
    m_main = Root("Main", 1);
  }

  CLoggedInDialog& Open() {
    // The dialog is not run modally here, so OnInitDialog is called by hand. The reference
    // returned is good until the next Open or until m_dialog is reset.
    m_dialog = std::make_unique<CLoggedInDialog>(m_frame.get(), &manager, m_main, m_frame.get());
    EXPECT_TRUE(m_dialog->OnInitDialog());
    return *m_dialog;
  }

  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  // Declared after m_frame and so destroyed before it, because the dialog is built on the frame.
  std::unique_ptr<CLoggedInDialog> m_dialog;
  CProjectEntity* m_main = nullptr;
};

TEST_F(ProjectDifferenceForPeriodDialogTest, PresetsGiveLocalDaysClampedToTheBranchAndNow) {
  struct Case {
    const char* trace;
    const char* zone;
    QVFileTime now;
    int preset;
    QVFileTime branchStart;  // 0: the project is no branch
    QVFileTime start;
    QVFileTime end;
  };
  const QVFileTime noon = Utc(2026, 3, 10, 12, 0);
  // Berlin is one hour ahead of UTC on 10 March, so its midnight is 23:00 UTC the day before; on 1
  // April summer time makes it 22:00. In Havana clocks jump from 00:00 to 01:00 on 8 March 2026:
  // the day starts at 01:00 local time, 05:00 UTC, and lasts only 23 hours, up to 03:59:59.999 UTC
  // on the 9th.
  const Case cases[] = {
      {"yesterday is the whole previous day", "UTC", Utc(2026, 3, 10, 0, 30), Dialog::kYesterdayId, 0,
       Utc(2026, 3, 9, 0, 0), Utc(2026, 3, 9, 23, 59, 59, 999)},
      {"today from local midnight", "Europe/Berlin", noon, Dialog::kTodayId, 0, Utc(2026, 3, 9, 23, 0), noon},
      {"the last seven days", "UTC", noon, Dialog::kLastSevenDaysId, 0, AddDaysToFileTime(noon, -7), noon},
      {"this month on the first from local midnight", "Europe/Berlin", Utc(2026, 4, 1, 8, 0), Dialog::kThisMonthId,
       0, Utc(2026, 3, 31, 22, 0), Utc(2026, 4, 1, 8, 0)},
      // The day's midnight does not exist there: the first valid instant.
      {"a day without midnight", "America/Havana", Utc(2026, 3, 9, 16, 0), Dialog::kYesterdayId, 0,
       Utc(2026, 3, 8, 5, 0), Utc(2026, 3, 9, 3, 59, 59, 999)},
      // Last: the branch record stays with the project.
      {"the last seven days start at a later branch", "UTC", noon, Dialog::kLastSevenDaysId,
       AddDaysToFileTime(noon, -2), AddDaysToFileTime(noon, -2), noon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    // Zone and clock are in place before the dialog opens, as the presets are worked out from
    // both.
    const CScopedZone zone(c.zone);
    m_clock.SetSystemFileTime(c.now);
    if (c.branchStart != 0) {
      Branch(m_main, 1, 99)->branchStartTime = c.branchStart;
    }
    auto& dialog = Open();
    // setChecked marks the button but is no click, so the handler is called directly.
    dialog.Preset(c.preset)->setChecked(true);
    dialog.OnPreset(c.preset);
    EXPECT_EQ(dialog.GetStartTime(), c.start) << CoreStringToUtf8(FormatFileTimeText(dialog.GetStartTime(), true, true));
    EXPECT_EQ(dialog.GetEndTime(), c.end) << CoreStringToUtf8(FormatFileTimeText(dialog.GetEndTime(), true, true));
    EXPECT_EQ(dialog.StartPicker().GetTime(), c.start);
    // Under a preset the picker shows the computed time but cannot be edited.
    EXPECT_FALSE(dialog.StartPicker().isEnabled());
    m_dialog.reset();
  }
}

TEST_F(ProjectDifferenceForPeriodDialogTest, PickedTimesAreOrderedAndNeverInTheFuture) {
  const CScopedZone zone("UTC");
  const QVFileTime now = Utc(2026, 5, 20, 9, 0);
  m_clock.SetSystemFileTime(now);
  auto& dialog = Open();
  // A new dialog starts with specific times, the one choice here that leaves the pickers enabled.
  EXPECT_TRUE(dialog.Preset(Dialog::kSpecificTimesId)->isChecked());
  EXPECT_TRUE(dialog.StartPicker().isEnabled());
  // Equal times leave Show Differences available.
  EXPECT_TRUE(dialog.ShowDifferencesButton().isEnabled());
  (void)dialog.StartPicker().SetTime(Utc(2026, 5, 10, 0, 0));
  (void)dialog.EndPicker().SetTime(Utc(2026, 5, 1, 0, 0));
  dialog.StartPicker().OnTimeChanged();
  // The start of 10 May lies after the end of 1 May, so the two are swapped, and the picker shows
  // the swapped value too.
  EXPECT_EQ(dialog.GetStartTime(), Utc(2026, 5, 1, 0, 0));
  EXPECT_EQ(dialog.GetEndTime(), Utc(2026, 5, 10, 0, 0));
  EXPECT_EQ(dialog.EndPicker().GetTime(), Utc(2026, 5, 10, 0, 0));
  (void)dialog.EndPicker().SetTime(Utc(2027, 1, 1, 0, 0));
  dialog.EndPicker().OnTimeChanged();
  // An end in 2027 is cut back to the test clock, 20 May 2026, 09:00.
  EXPECT_EQ(dialog.GetEndTime(), now);
  dialog.Preset(Dialog::kTodayId)->setChecked(true);
  dialog.OnPreset(Dialog::kTodayId);
  EXPECT_FALSE(dialog.EndPicker().isEnabled());
  dialog.Preset(Dialog::kSpecificTimesId)->setChecked(true);
  dialog.OnPreset(Dialog::kSpecificTimesId);
  EXPECT_TRUE(dialog.EndPicker().isEnabled());
  dialog.show();
  // Lets the shown dialog handle its pending events before the screenshot.
  QApplication::processEvents();
  (void)SaveScreenshot(dialog, "period-dialog");
  dialog.hide();
}

TEST_F(ProjectDifferenceForPeriodDialogTest, ShowDifferencesOpensThePeriodWindowWithDatesInItsTitle) {
  const CScopedZone zone("UTC");
  m_clock.SetSystemFileTime(Utc(2026, 5, 20, 9, 0));
  auto& dialog = Open();
  dialog.Preset(Dialog::kYesterdayId)->setChecked(true);
  dialog.OnPreset(Dialog::kYesterdayId);
  bool seen = false;
  // The expectations are registered before OnShowDifferences, which opens the window and runs this
  // callback.
  TestGuiEnvironment().ExpectDialog(QStringLiteral("4084"), [&](QDialog& shown) {
    auto* window = dynamic_cast<CProjectDifferenceHierarchyView*>(&shown);
    ASSERT_NE(window, nullptr);
    // Set after the cast check: a failed ASSERT leaves only the lambda, and a window of another
    // class then still fails the test through seen.
    seen = true;
    EXPECT_EQ(window->m_firstTime, Utc(2026, 5, 19, 0, 0));
    EXPECT_EQ(window->m_secondTime, Utc(2026, 5, 19, 23, 59, 59, 999));
    EXPECT_EQ(CoreStringToUtf8(window->GetSourceCaption()),
              "Main [" + CoreStringToUtf8(FormatFileTimeText(window->m_firstTime, true, false)) + "]");
    window->UpdateTitle();
    EXPECT_EQ(window->windowTitle().toStdString(),
              "Project Comparison View [Main for Period " +
                  CoreStringToUtf8(FormatFileTimeText(window->m_firstTime, false, false)) + " to " +
                  CoreStringToUtf8(FormatFileTimeText(window->m_secondTime, false, false)) + "]");
    // Handling one round of events or pending work can queue more, so this repeats until a round
    // finds nothing to run.
    do {
      QApplication::processEvents();
    } while (TestGuiEnvironment().RunPending() > 0);
  });
  // The comparison of the unconnected data manager fails: the window says
  // so and closes.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("A problem was encountered*"), 1);
  dialog.OnShowDifferences();
  EXPECT_TRUE(seen);
  // The period dialog stays usable after the comparison window has closed.
  EXPECT_TRUE(dialog.ShowDifferencesButton().isEnabled());
}

}  // namespace
