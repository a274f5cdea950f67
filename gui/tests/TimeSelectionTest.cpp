/*
 * Drives an edit field for typing a time of day and a field that displays a date and time, using
 * key presses, clicks and grabbed pixels. Both show local time but hand out a UTC file time.
 * Expected values are therefore built as local calendar times and passed through LocalToUtc, with
 * TZ set before either side converts. Small subclasses count the virtual notifications, and the
 * fixtures build a fresh dialog for each test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "foundation/CoreTime.h"
#include "gui/TimeSelectionControl.h"
#include "gui/TimeSelectionTimePick.h"
#include "platform/gui/ResourceImages.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// In POSIX TZ strings the sign counts westwards: UTC-9 is nine hours ahead of UTC and UTC8 is
// eight hours behind.
const char* const kZones[] = {"UTC0", "UTC-9", "UTC8"};
const QColor kIconColour(0, 0, 200);
constexpr int kIconPicture = 9001;

PlatformSystemTime LocalTime(int year, int month, int day, int hour, int minute) {
  PlatformSystemTime time;
  time.year = static_cast<uint16_t>(year);
  time.month = static_cast<uint16_t>(month);
  time.day = static_cast<uint16_t>(day);
  time.hour = static_cast<uint16_t>(hour);
  time.minute = static_cast<uint16_t>(minute);
  return time;
}

// Goes from calendar to local file time to UTC with the zone in force at the moment of the call,
// so TZ must be set first. It uses EXPECT because ASSERT cannot leave a function that returns a
// value; after a failed step the test is marked as failed and the function still returns what utc
// holds.
QVFileTime LocalToUtc(const PlatformSystemTime& time) {
  QVFileTime local = 0;
  QVFileTime utc = 0;
  EXPECT_TRUE(PlatformSystemTimeToFileTime(time, &local));
  EXPECT_TRUE(PlatformLocalToUtcFileTime(local, &utc));
  return utc;
}

// Counts change notifications, so a test can tell how many a single key press caused.
class CountingTimePick final : public CTimeSelectionTimePick {
 public:
  void OnTimeChanged() override { ++m_changes; }
  int m_changes = 0;
};

// Counts requests for the picker in place of opening one.
class CountingTimeField final : public CTimeSelectionControl {
 public:
  void OpenPicker() override { ++m_opened; }
  int m_opened = 0;
};

// A dialog whose default button counts its presses.
class TimePickTest : public testing::Test {
 protected:
  void SetUp() override {
    // The dialog owns the layout and the widgets added to it, so the raw pointers below need no
    // delete.
    auto* layout = new QVBoxLayout(&m_dialog);
    m_pick = new CountingTimePick();
    layout->addWidget(m_pick);
    m_ok = new QPushButton("OK");
    // Return in a dialog presses the default button, so m_okPressed reveals a key that got past
    // the edit field.
    m_ok->setDefault(true);
    layout->addWidget(m_ok);
    QObject::connect(m_ok, &QPushButton::clicked, [this] { ++m_okPressed; });
    m_dialog.show();
    m_pick->setFocus();
  }
  // Sends the text as single key events, so each character meets the key filter with the text
  // before it already in place. The result stays uncommitted until Return, ApplyText or ParseTime.
  void Type(const QString& text) {
    m_pick->clear();
    QTest::keyClicks(m_pick, text);
  }
  QDialog m_dialog;
  CountingTimePick* m_pick = nullptr;
  QPushButton* m_ok = nullptr;
  int m_okPressed = 0;
};

TEST_F(TimePickTest, TypedTimesInEveryZone) {
  struct Row {
    const char* typed;
    const char* shown;
    int hour;  // -1: refused, the time stays 08:00
    int minute;
  };
  // 930p is 9:30 plus twelve hours, 21:30. Four digits without a suffix read as a 24-hour time, so
  // 1430 shows as 02:30 PM. Midnight is entered as 12 with am. Refused are hour 24, minute 60, a
  // bare 12 and 0:30.
  const Row rows[] = {
      {"930p", "09:30 PM", 21, 30},     {"12:15 am", "12:15 AM", 0, 15}, {"12:15 pm", "12:15 PM", 12, 15},
      {"0930", "09:30 AM", 9, 30},      {"1430", "02:30 PM", 14, 30},    {"0:30", "08:00 AM", -1, 0},
      {"2400", "08:00 AM", -1, 0},      {"12", "08:00 AM", -1, 0},       {"2359", "11:59 PM", 23, 59},
      {"960", "08:00 AM", -1, 0},
  };
  for (const char* zoneName : kZones) {
    // Set before SetTime, because the field's conversion and the one in LocalToUtc both depend on
    // the zone.
    CScopedEnvironment zone("TZ", zoneName);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(zoneName) + " " + row.typed);
      ASSERT_TRUE(m_pick->SetTime(LocalTime(2024, 5, 20, 8, 0)));
      const QVFileTime before = m_pick->GetUtcTime();
      Type(QString::fromLatin1(row.typed));
      EXPECT_EQ(m_pick->text(), QString::fromLatin1(row.typed));
      // Read just before Return, so notifications from SetTime or from typing stay out of the
      // count. A refused text still adds one.
      const int changes = m_pick->m_changes;
      QTest::keyClick(m_pick, Qt::Key_Return);
      EXPECT_EQ(m_pick->m_changes, changes + 1);
      EXPECT_EQ(m_pick->text(), QString::fromLatin1(row.shown));
      PlatformSystemTime stored;
      ASSERT_TRUE(m_pick->GetTime(stored));
      EXPECT_EQ(stored.year, 2024);
      EXPECT_EQ(stored.month, 5);
      EXPECT_EQ(stored.day, 20);
      EXPECT_EQ(stored.second, 0);
      EXPECT_EQ(stored.milliseconds, 0);
      if (row.hour < 0) {
        // Comparing the UTC value as well shows that a refusal leaves the stored time alone, not
        // just the text.
        EXPECT_EQ(m_pick->GetUtcTime(), before);
        EXPECT_EQ(stored.hour, 8);
        EXPECT_EQ(stored.minute, 0);
      } else {
        EXPECT_EQ(stored.hour, row.hour);
        EXPECT_EQ(stored.minute, row.minute);
        EXPECT_EQ(m_pick->GetUtcTime(), LocalToUtc(LocalTime(2024, 5, 20, row.hour, row.minute)));
      }
      // The parse itself reports what it did.
      ASSERT_TRUE(m_pick->SetTime(LocalTime(2024, 5, 20, 8, 0)));
      // Return has already replaced the text with its formatted form, so the raw text must be
      // typed again before ParseTime can judge it.
      Type(QString::fromLatin1(row.typed));
      EXPECT_EQ(m_pick->ParseTime(), row.hour >= 0);
    }
  }
  EXPECT_EQ(m_okPressed, 0);
}

TEST_F(TimePickTest, KeyFilterAndPastedText) {
  Type("9a");
  // One a or p is allowed per text, in either case, so both keys are dropped after 9a.
  QTest::keyClicks(m_pick, "p");
  QTest::keyClicks(m_pick, "A");
  EXPECT_EQ(m_pick->text(), QStringLiteral("9a"));
  // Typing drops the unwanted characters one by one and keeps the rest: 9x:3#0 becomes 9:30.
  Type("9x:3#0");
  EXPECT_EQ(m_pick->text(), QStringLiteral("9:30"));
  Type("1 pm");
  EXPECT_EQ(m_pick->text(), QStringLiteral("1 pm"));
  // Editing keys pass the filter: Backspace takes the m of "1 pm", then Home and Delete take the
  // 1, which leaves " p".
  QTest::keyClick(m_pick, Qt::Key_Backspace);
  QTest::keyClick(m_pick, Qt::Key_Home);
  QTest::keyClick(m_pick, Qt::Key_Delete);
  EXPECT_EQ(m_pick->text(), QStringLiteral(" p"));

  m_pick->clear();
  // A paste is taken whole or not at all: the x refuses the entire text, where typing would have
  // dropped just that character.
  QApplication::clipboard()->setText(QStringLiteral("9:30x"));
  m_pick->paste();
  EXPECT_EQ(m_pick->text(), QString());
  QApplication::clipboard()->setText(QStringLiteral("9:30 pm"));
  m_pick->paste();
  EXPECT_EQ(m_pick->text(), QStringLiteral("9:30 pm"));
  // The cursor stands at the end after the last paste, so this would give "9:30 pma" with a second
  // half-day letter.
  QApplication::clipboard()->setText(QStringLiteral("a"));
  m_pick->paste();
  EXPECT_EQ(m_pick->text(), QStringLiteral("9:30 pm"));

  // The second argument is the text so far: an m may follow a p, but a P may not follow an A.
  EXPECT_TRUE(CTimeSelectionTimePick::IsAllowedCharacter(QLatin1Char('M'), QStringLiteral("9p")));
  EXPECT_FALSE(CTimeSelectionTimePick::IsAllowedCharacter(QLatin1Char('P'), QStringLiteral("9A")));
  EXPECT_FALSE(CTimeSelectionTimePick::IsAllowedCharacter(QLatin1Char('x'), QString()));
}

TEST_F(TimePickTest, EnterNeverReachesTheDefaultButton) {
  Type("1030");
  // The keypad's Enter and the main Return are different key codes, and both have to be held back
  // from the dialog. The second press changes no time but is counted all the same.
  QTest::keyClick(m_pick, Qt::Key_Enter);
  QTest::keyClick(m_pick, Qt::Key_Return);
  EXPECT_EQ(m_okPressed, 0);
  EXPECT_TRUE(m_dialog.isVisible());
  EXPECT_EQ(m_pick->m_changes, 2);
  // Esc is no character: it goes on to the dialog.
  QTest::keyClick(m_pick, Qt::Key_Escape);
  EXPECT_FALSE(m_dialog.isVisible());
}

TEST_F(TimePickTest, SetTimeStoresUtcAndKeepsTheTimeOnFailure) {
  for (const char* zoneName : kZones) {
    CScopedEnvironment zone("TZ", zoneName);
    SCOPED_TRACE(zoneName);
    const PlatformSystemTime local = LocalTime(2024, 2, 29, 23, 45);
    ASSERT_TRUE(m_pick->SetTime(local));
    EXPECT_EQ(m_pick->GetUtcTime(), LocalToUtc(local));
    EXPECT_EQ(m_pick->text(), QStringLiteral("11:45 PM"));
    const QVFileTime kept = m_pick->GetUtcTime();
    // 2023 has no 29 February, and the year 1500 lies before 1601, where Windows file times begin.
    // Either failure must leave both the stored time and the text as they were.
    EXPECT_FALSE(m_pick->SetTime(LocalTime(2023, 2, 29, 10, 0)));
    EXPECT_FALSE(m_pick->SetTime(LocalTime(1500, 1, 1, 10, 0)));
    EXPECT_EQ(m_pick->GetUtcTime(), kept);
    EXPECT_EQ(m_pick->text(), QStringLiteral("11:45 PM"));
    // The argument is UTC but the text is local, so 06:05 has to come back in all three zones.
    m_pick->SetUtcTime(LocalToUtc(LocalTime(2024, 5, 20, 6, 5)));
    EXPECT_EQ(m_pick->text(), QStringLiteral("06:05 AM"));
    // An empty text is no time: the previous text comes back.
    m_pick->clear();
    EXPECT_FALSE(m_pick->ApplyText());
    EXPECT_EQ(m_pick->text(), QStringLiteral("06:05 AM"));
  }
}

TEST_F(TimePickTest, Screenshot) {
  CScopedEnvironment zone("TZ", "UTC0");
  ASSERT_TRUE(m_pick->SetTime(LocalTime(2024, 5, 20, 21, 30)));
  SaveScreenshot(m_dialog, "time-entry");
}

// --- the time field ---------------------------------------------------------------

class TimeFieldTest : public testing::Test {
 protected:
  void SetUp() override {
    // A 16 x 16 icon: a blue frame round white.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(255, 255, 255));
    QPainter painter(&icon);
    painter.setPen(kIconColour);
    // With a one-pixel pen, a rectangle of width 15 colours columns 0 to 15. The fill below then
    // makes rows 0 to 3 solid, which a later test uses to tell where the icon sits.
    painter.drawRect(0, 0, 15, 15);
    painter.fillRect(0, 0, 16, 4, kIconColour);
    // The painter has to let go of the image before it is saved.
    painter.end();
    // Named after the picture number, 9001.png, so that CreateWithIcon can find it by number once
    // the folder is registered.
    ASSERT_TRUE(icon.save(QString::fromStdString(m_pictures.PathOf(std::to_string(kIconPicture) + ".png"))));
    m_prefix = QString::fromStdString(m_pictures.GetPath()).chopped(1);
    CResourceImages::RegisterPrefix(m_prefix);
    m_dialog.resize(300, 120);
    m_placeholder = new QLabel("placeholder", &m_dialog);
    // ReplaceDialogItem looks the item up by this object name.
    m_placeholder->setObjectName("3438");
    m_placeholder->setGeometry(10, 20, 200, 22);
    // Made without a parent; CreateWithIcon puts it under m_dialog, which then deletes it.
    m_field = new CountingTimeField();
    ASSERT_TRUE(m_field->CreateWithIcon(&m_dialog, 265, kIconPicture));
    ASSERT_TRUE(m_field->ReplaceDialogItem("3438"));
    m_dialog.show();
  }
  // The registration is made through a static call and would outlive the fixture; it is undone
  // with the same shortened path.
  void TearDown() override { CResourceImages::UnregisterPrefix(m_prefix); }

  CTemporaryFolder m_pictures{"time-field"};
  QString m_prefix;
  QWidget m_dialog;
  QLabel* m_placeholder = nullptr;
  CountingTimeField* m_field = nullptr;
};

TEST_F(TimeFieldTest, TakesThePlaceholdersPlace) {
  EXPECT_EQ(m_field->geometry(), QRect(10, 20, 200, 22));
  EXPECT_FALSE(m_placeholder->isEnabled());
  EXPECT_FALSE(m_placeholder->isVisible());
  // The last child is the topmost one in Qt, so the field lies above its siblings.
  EXPECT_EQ(m_dialog.children().last(), m_field);
  // No item is called 9999, 265 is the id the field itself was created with, and the orphan has no
  // dialog to search.
  EXPECT_FALSE(m_field->ReplaceDialogItem("9999"));
  EXPECT_FALSE(m_field->ReplaceDialogItem("265"));
  CTimeSelectionControl orphan;
  EXPECT_FALSE(orphan.ReplaceDialogItem("3438"));
  // Painting keeps the placeholder's geometry: the field does not follow
  // the dialog's size.
  (void)GrabImage(m_dialog);
  EXPECT_EQ(m_field->geometry(), QRect(10, 20, 200, 22));
}

TEST_F(TimeFieldTest, NoTimeShowsOnlyTheIcon) {
  EXPECT_FALSE(m_field->IsTimeSet());
  EXPECT_EQ(m_field->GetTimeText(), QString());
  // x is the width less 20: 16 for the icon and 4 free at the right. y is (height - 16) / 2 in
  // whole pixels, so 22 gives 3, 17 gives 0 and 30 gives 7.
  EXPECT_EQ(CTimeSelectionControl::IconPosition(200, 22), QPoint(180, 3));
  EXPECT_EQ(CTimeSelectionControl::IconPosition(200, 16), QPoint(180, 0));
  EXPECT_EQ(CTimeSelectionControl::IconPosition(200, 17), QPoint(180, 0));
  EXPECT_EQ(CTimeSelectionControl::IconPosition(200, 30), QPoint(180, 7));
  const QImage image = GrabImage(*m_field);
  const QColor white(255, 255, 255);
  // The icon covers x 180 to 195 and y 3 to 18. Two opposite corners are blue, its centre is
  // white, and x 179 and 196 lie just outside it.
  EXPECT_TRUE(ExpectPixels(image, {{180, 3, kIconColour},
                                   {195, 18, kIconColour},
                                   {187, 10, white},
                                   {179, 10, white},
                                   {196, 10, white},
                                   {0, 10, CNativeDisplayControl::BorderColour()}}));
  // Nothing but white left of the icon, inside the border.
  for (int x = 1; x < 179; ++x) {
    for (int y = 1; y < 21; ++y) {
      ASSERT_EQ(image.pixelColor(x, y), white) << x << "," << y;
    }
  }
  // Below 17 px the icon sits at the top (the border covers its outer ring).
  m_field->resize(200, 16);
  EXPECT_TRUE(
      ExpectPixels(GrabImage(*m_field), {{180, 1, kIconColour}, {195, 14, kIconColour}, {187, 3, kIconColour}}));
}

TEST_F(TimeFieldTest, SetTimeShowsDateAndTimeAtFive) {
  CScopedEnvironment zone("TZ", "UTC-9");
  SetDateOrder(0);
  // The 45 seconds do not show in the text, but GetTime must return them.
  const QVFileTime time = LocalToUtc(LocalTime(2024, 5, 20, 9, 30)) + 45 * kFileTimeTicksPerSecond;
  EXPECT_TRUE(m_field->SetTime(time));
  EXPECT_TRUE(m_field->IsTimeSet());
  EXPECT_EQ(m_field->GetTime(), time);
  EXPECT_EQ(m_field->GetTimeText(), QStringLiteral("05/20/2024 09:30 AM"));
  // This switch affects the text alone, which is why the time is back after it is turned off
  // again.
  m_field->SetDateOnly(true);
  EXPECT_EQ(m_field->GetTimeText(), QStringLiteral("05/20/2024"));
  m_field->SetDateOnly(false);
  const QImage image = GrabImage(*m_field);
  // The text starts at x 5: columns 1-4 stay white, ink follows.
  int firstInk = -1;
  for (int x = 1; x < 100 && firstInk < 0; ++x) {
    for (int y = 1; y < 21; ++y) {
      if (image.pixelColor(x, y) != QColor(255, 255, 255)) {
        firstInk = x;
        break;
      }
    }
  }
  // A glyph may have a little free space at its left, so the first ink may come up to two pixels
  // after x 5.
  EXPECT_GE(firstInk, 5);
  EXPECT_LE(firstInk, 7);
  SaveScreenshot(m_dialog, "time-field-set");
}

TEST_F(TimeFieldTest, DisabledBackgroundAndClicks) {
  const QColor disabled(238, 238, 244);
  m_field->setEnabled(false);
  EXPECT_EQ(m_field->GetBackgroundColor(), disabled);
  // The icon is drawn unchanged over the disabled colour, so its centre at (187, 10) stays white.
  EXPECT_TRUE(
      ExpectPixels(GrabImage(*m_field), {{50, 10, disabled}, {2, 2, disabled}, {187, 10, QColor(255, 255, 255)}}));
  CScopedEnvironment zone("TZ", "UTC0");
  m_field->SetTime(LocalToUtc(LocalTime(2024, 5, 20, 9, 30)));
  SaveScreenshot(m_dialog, "time-field-disabled");
  m_field->setEnabled(true);
  QTest::mouseClick(m_field, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
  EXPECT_EQ(m_field->m_opened, 1);
  QTest::mouseClick(m_field, Qt::RightButton, Qt::NoModifier, QPoint(50, 10));
  // x 250 is outside the 200 px width, so neither this call nor the right click opens the picker.
  m_field->OnClick(QPoint(250, 10));
  EXPECT_EQ(m_field->m_opened, 1);
  // The last pixel inside a field of 200 x 22 still counts as a click on it.
  m_field->OnClick(QPoint(199, 21));
  EXPECT_EQ(m_field->m_opened, 2);
}

}  // namespace
