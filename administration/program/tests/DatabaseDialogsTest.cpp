// The database dialogs (create, edit, properties, backup schedule, restore,
// integrity analysis) against a scripted central server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <vector>

#include "AdminScriptedSystemTest.h"
#include "administration/program/CreateDatabaseDialog.h"
#include "administration/program/DatabaseBackupDialog.h"
#include "administration/program/DatabaseBackupTimePick.h"
#include "administration/program/DatabasePropertiesDialog.h"
#include "administration/program/DatabaseRestoreDialog.h"
#include "administration/program/EditDatabaseDialog.h"
#include "administration/program/IntegrityCheckDialog.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "foundation/CoreTime.h"
#include "gui/GroupBox.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Checks the database dialogs byte by byte against a scripted central server. The helpers build
// the replies, the dialogs are opened through the tree's commands, and the tests then read the
// fields shown, the message boxes and the payloads the server received. Requests wait in a manual
// runner until Pump runs them, so a test can look at a dialog between the click and the reply.
// Replies and message boxes must therefore be scripted before the Pump that needs them. A dialog
// still open when its action ends is cancelled by RunDialog, which matters for the backup dialog,
// as Cancel may send a request of its own.
constexpr int32_t kCreate = 74;
constexpr int32_t kEdit = 77;
constexpr int32_t kEditReply = 78;
constexpr int32_t kAnalyze = 79;
constexpr int32_t kProperties = 87;
constexpr int32_t kPropertiesReply = 88;
constexpr int32_t kStartBackup = 268;
constexpr int32_t kRestore = 269;
constexpr int32_t kRestoreReply = 270;
constexpr int32_t kGetBackup = 271;
constexpr int32_t kGetBackupReply = 272;
constexpr int32_t kSetBackup = 273;
// One second in the 100 nanosecond units used for times in the payloads.
constexpr uint64_t kSecond = 10'000'000;
// 273: cp, ds, db, the four flags, the last result and time, then per
// weekday (Monday first) its flag, a spare byte and its time; the texts.
constexpr size_t kWeekdays = 32;
// A flag, a spare byte and an eight-byte time make 10 bytes. The 32 bytes before the first weekday
// are 4 + 4 + 8 for the ids, 4 for the flags, 4 for the last result and 8 for its time.
constexpr size_t kWeekdayStride = 10;
// 32 + 7 * 10 = 102, the offset of the first text.
constexpr size_t kSetTexts = kWeekdays + 7 * kWeekdayStride;
// 1 March 2026, 12:00 UTC.
constexpr uint64_t kMarch1 = (1772366400ULL + 11644473600ULL) * kSecond;

// 272: success, a spare byte, the flags, the last result and time, the
// seven weekdays (Monday first) and the three texts.
struct CBackup {
  bool scheduled = false;
  bool daily = false;
  // While this is false the dialogs show "No Backup Performed", whatever code and lastTime hold.
  bool hasResult = false;
  int32_t code = 3;
  uint64_t lastTime = 0;
  std::array<bool, 7> days{};
  // One time shared by all seven weekdays.
  uint64_t dayTime = kMarch1;
  // Left empty, it makes the backup dialog propose the database's name with ".dat", which then
  // counts as a change.
  std::string base;
  std::string folder;
  std::string log;
};

// Six single bytes, a 4-byte result and an 8-byte time come to 18 bytes; the seven weekdays bring
// the fixed part to 88, and the texts follow. The cut replies in the tests below end at places all
// along this layout.
std::vector<uint8_t> BackupReply(const CBackup& b) {
  CTestPayload payload;
  payload.Byte(1).Byte(0).Byte(b.scheduled ? 1 : 0).Byte(b.daily ? 1 : 0).Byte(1).Byte(b.hasResult ? 1 : 0);
  payload.Int32(b.code).Int64(static_cast<int64_t>(b.lastTime));
  for (bool day : b.days) {
    payload.Byte(day ? 1 : 0).Byte(0).Int64(static_cast<int64_t>(b.dayTime));
  }
  payload.Text(b.base).Text(b.folder).Text(b.log);
  return payload.Bytes();
}

// Three 32-bit counts come first, then three 64-bit sizes, the creation time and the texts. The
// numbers all differ, so a value shown in the wrong field is noticed.
std::vector<uint8_t> PropertiesReply(uint64_t created) {
  CTestPayload payload;
  payload.Int32(12).Int32(3456).Int32(78901).Int64(123456789).Int64(2345678).Int64(1234567);
  payload.Int64(static_cast<int64_t>(created)).Text("Alpha").Text("The first database").Text("a:\\Alpha\\");
  return payload.Bytes();
}

// Logs in once per test to a system with one point and one data server, id 5, which holds the
// database Alpha, id 10, and Broken, id 11.
class DatabaseDialogsTest : public AdminScriptedSystemTest {
 protected:
  void SetUp() override {
    AdminScriptedSystemTest::SetUp();
    // Scripted before the log-in, because the tree is fetched right after it. Broken is offline,
    // which brings up the warning that StartLoggedIn is told to expect.
    Script({{1, true, "Point", "127.0.0.1"}},
           {{1, {{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}, {11, "Broken", false, 5}}}}}});
    (void)StartLoggedIn("One or more databases are offline due to integrity check failures*");
  }
  // Looked up on each call, since a rebuild replaces the entries.
  CSystemViewDisplayEntry* DataEntry() { return Child(Root("Point"), "Data"); }
  CSystemViewDisplayEntry* AlphaEntry() { return Child(DataEntry(), "Alpha"); }
  void AnswerBackup(const CBackup& backup) { Central().Answer(kGetBackup, {kGetBackupReply, BackupReply(backup)}); }
  // Delivering the results of the first requests can queue further ones, so the runner is emptied
  // a second time.
  static void Pump() {
    (void)TestGuiEnvironment().RunPending();
    Settle();
    (void)TestGuiEnvironment().RunPending();
  }
  // Runs command id with a dialog named name; act sees it after its first
  // requests; a dialog still open afterwards is cancelled.
  template <typename D>
  void RunDialog(int id, const char* name, const std::function<void(D&)>& act) {
    // The name has to belong to the type D, because the cast below is not checked at run time.
    Env().ExpectDialog(name, [&](QDialog& base) {
      Pump();
      act(static_cast<D&>(base));
      if (base.isVisible()) {
        base.reject();
        // Cancelling can send a request, as the backup dialog does to put settings back, so that
        // is run too.
        Pump();
      }
    });
    ASSERT_TRUE(View().GetCommandTable().Execute(id)) << id;
    // Runs what the command does after its dialog has closed, such as rebuilding the tree, so that
    // callers can count requests straight away.
    Pump();
    Env().ScriptedPrompts().VerifyAllShown();
  }
  static std::string Text(CStaticField* field) { return field->FullText().toStdString(); }
  // The type of the last message box shown.
  uint32_t LastMessageType() {
    const auto& records = Env().ScriptedPrompts().Records();
    // Searched from the end because the records also hold dialogs, which may be newer than the
    // last message box. The result is 0 when no box was shown.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      if (record->kind == EPromptKind::kMessageBox) {
        return record->type;
      }
    }
    return 0;
  }
};

// --- create and edit ----------------------------------------------------------------------------

TEST_F(DatabaseDialogsTest, CreateRefusesSharesAndKnownNamesBeforeSending) {
  Select(DataEntry());
  const size_t lists = Central().CountRequests(kListDS);
  RunDialog<CCreateDatabaseDialog>(kCommandCreateDatabase, "CCreateDatabaseDialog", [&](auto& dialog) {
    EXPECT_EQ(dialog.DataServerField()->FullText(), "Data");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    struct CCase {
      const char* folder;
      const char* name;
      const char* message;
      // Tells a refusal by the dialog itself from one by the server.
      bool sent;
    };
    const std::vector<CCase> refusals = {
        {"\\\\srv\\share", "Gamma", "The database folder '??srv?share' is a UNC*", false},
        {"a:\\work\\gamma\\", "alpha", "The database name 'alpha' already exists.", false},
        {"a:\\work\\gamma\\", "Gamma", "An error occurred creating database 'Gamma'.", true},
    };
    // Only the third case gets as far as this reply; the first two are stopped before sending.
    Central().AnswerStatus(kCreate, 0);
    for (const CCase& c : refusals) {
      SCOPED_TRACE(c.message);
      const size_t sent = Central().CountRequests(kCreate);
      dialog.NameEdit()->setText(c.name);
      dialog.FolderEdit()->setText(c.folder);
      Env().ExpectMessageBox(c.message, 1);
      dialog.OkButton()->click();
      Pump();
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16u);
      EXPECT_EQ(Central().CountRequests(kCreate), sent + (c.sent ? 1 : 0));
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.NameEdit()->text(), c.name);
      EXPECT_EQ(dialog.FolderEdit()->text(), c.folder);
      // The controls are locked while a request runs, so each failure must leave them usable
      // again, with the focus back on the name.
      EXPECT_TRUE(dialog.OkButton()->isEnabled());
      EXPECT_TRUE(dialog.FolderEdit()->isEnabled());
      EXPECT_TRUE(dialog.BrowseButton()->isEnabled());
      EXPECT_EQ(dialog.focusWidget(), dialog.NameEdit());
      EXPECT_TRUE(m_frame->GetStatusBar()->PaneText(0).IsEmpty());
    }
    SaveScreenshot(dialog, "create-database");
    // The folder and name of the third case are still in the dialog, so OK sends those.
    Central().AnswerStatus(kCreate, 1);
    dialog.OkButton()->click();
    // Read between the click and Pump: the request is queued but has not run, so the status text
    // is still up.
    EXPECT_EQ(ToQString(m_frame->GetStatusBar()->PaneText(0)), "Creating database...");
    Pump();
    EXPECT_FALSE(dialog.isVisible());
    const CScriptedRequest request = Central().GetRequests(kCreate).back();
    // The texts start after the first 8 bytes of the payload, and each call moves next past the
    // text it has read.
    size_t next = 8;
    EXPECT_EQ(RequestTextAt(request, next, &next), "a:\\work\\gamma\\");
    EXPECT_EQ(RequestTextAt(request, next, &next), "Gamma");
    // An empty description is sent empty.
    EXPECT_EQ(RequestTextAt(request, next, &next), "");
  });
  // The successful create has the data servers listed again, which rebuilds the tree.
  EXPECT_GT(Central().CountRequests(kListDS), lists);
}

TEST_F(DatabaseDialogsTest, EditSaysWhatFailedAndStays) {
  Select(AlphaEntry());
  RunDialog<CEditDatabaseDialog>(kCommandEditDatabase, "CEditDatabaseDialog", [&](auto& dialog) {
    EXPECT_EQ(dialog.DataServerField()->FullText(), "Data");
    EXPECT_EQ(dialog.FolderField()->FullText(), "/f");
    EXPECT_EQ(dialog.NameEdit()->text(), "Alpha");
    // The first message names the new name, the second the old one. Result 4 has no message, but
    // the dialog must stay open all the same.
    const std::vector<std::pair<int32_t, const char*>> failures = {
        {1, "The database name 'Delta' already exists."},
        {2, "An error occurred updating database 'Alpha'."},
        {4, nullptr},
    };
    for (const auto& [result, message] : failures) {
      SCOPED_TRACE(result);
      Central().Answer(kEdit, {kEditReply, CTestPayload().Int32(result).Bytes()});
      if (message != nullptr) {
        Env().ExpectMessageBox(message, 1);
      }
      dialog.NameEdit()->setText("Delta");
      dialog.OkButton()->click();
      Pump();
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.NameEdit()->text(), "Delta");
    }
    const CScriptedRequest request = Central().GetRequests(kEdit).back();
    // The database id follows the first 8 bytes; 10 is Alpha.
    EXPECT_EQ(request.frame.Int64At(8), 10);
    SaveScreenshot(dialog, "edit-database");
    // Here 0 means success, unlike the status reply to a create, where 1 does.
    Central().Answer(kEdit, {kEditReply, CTestPayload().Int32(0).Bytes()});
    dialog.OkButton()->click();
    EXPECT_EQ(ToQString(m_frame->GetStatusBar()->PaneText(0)), "Updating database...");
    Pump();
    EXPECT_FALSE(dialog.isVisible());
  });
}

// Regression: with the connection gone, Create closed as if it had succeeded.
TEST_F(DatabaseDialogsTest, CreateWithTheConnectionGoneSaysItFailed) {
  Select(DataEntry());
  RunDialog<CCreateDatabaseDialog>(kCommandCreateDatabase, "CCreateDatabaseDialog", [&](auto& dialog) {
    dialog.NameEdit()->setText("Gamma");
    dialog.FolderEdit()->setText("a:\\gamma\\");
    // Cut after the dialog has opened and been filled in, so that only the create itself meets the
    // lost connection.
    ASSERT_TRUE(m_frame->GetCommunications().Disconnect());
    Env().ExpectMessageBox("An error occurred creating database 'Gamma'.", 1);
    dialog.OkButton()->click();
    Pump();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.NameEdit()->text(), "Gamma");
  });
  // The failure is found on this side: no create request ever reached the server.
  EXPECT_EQ(Central().CountRequests(kCreate), 0u);
}

// Regression: with the connection gone, Edit closed as if it had succeeded.
TEST_F(DatabaseDialogsTest, EditWithTheConnectionGoneSaysItFailed) {
  Select(AlphaEntry());
  RunDialog<CEditDatabaseDialog>(kCommandEditDatabase, "CEditDatabaseDialog", [&](auto& dialog) {
    dialog.NameEdit()->setText("Delta");
    ASSERT_TRUE(m_frame->GetCommunications().Disconnect());
    Env().ExpectMessageBox("An error occurred updating database 'Alpha'.", 1);
    dialog.OkButton()->click();
    Pump();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(dialog.isVisible());
  });
  // As with Create, the message comes without any request having arrived.
  EXPECT_EQ(Central().CountRequests(kEdit), 0u);
}

// --- properties ---------------------------------------------------------------------------------

TEST_F(DatabaseDialogsTest, PropertiesShowTheDatabaseAndItsLastBackup) {
  struct CCase {
    int32_t code;
    const char* text;
    bool red;
  };
  // Only code 0 is shown in black. Code 7 has no text of its own and falls to the general one.
  const std::vector<CCase> cases = {{0, "Completed Successfully", false},
                                    {1, "Integrity Check Failed", true},
                                    {2, "Could Not Create Output File", true},
                                    {7, "Unspecified Error", true}};
  Central().Answer(kProperties, {kPropertiesReply, PropertiesReply(kMarch1)});
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.code);
    CBackup backup;
    backup.hasResult = true;
    backup.code = c.code;
    // An hour after the creation time, so that the two times cannot be mistaken for each other in
    // the fields.
    backup.lastTime = kMarch1 + 3600 * kSecond;
    AnswerBackup(backup);
    Select(AlphaEntry());
    RunDialog<CDatabasePropertiesDialog>(kCommandDatabaseProperties, "CDatabasePropertiesDialog", [&](auto& dialog) {
      EXPECT_EQ(Text(dialog.Field(2117)), "Alpha");
      EXPECT_EQ(Text(dialog.Field(2115)), "The first database");
      EXPECT_EQ(Text(dialog.Field(2118)), "a:\\Alpha\\");
      // The expected text is made with FormatFileTimeText instead of being written out. The last
      // backup below differs in the last argument.
      EXPECT_EQ(dialog.Field(2114)->FullText(), ToQString(FormatFileTimeText(kMarch1, true, true)));
      EXPECT_EQ(Text(dialog.Field(2119)), "123,456,789");
      EXPECT_EQ(Text(dialog.Field(2124)), "2,345,678");
      EXPECT_EQ(Text(dialog.Field(2123)), "1,234,567");
      EXPECT_EQ(Text(dialog.Field(2127)), "12");
      EXPECT_EQ(Text(dialog.Field(2126)), "3,456");
      EXPECT_EQ(Text(dialog.Field(2125)), "78,901");
      EXPECT_EQ(dialog.Field(2122)->FullText(),
                ToQString(FormatFileTimeText(kMarch1 + 3600 * kSecond, true, false)));
      EXPECT_EQ(Text(dialog.Field(2121)), c.text);
      EXPECT_EQ(dialog.Field(2121)->TextColour(), c.red ? QColor(255, 0, 0) : QColor(Qt::black));
      // "Last Backup" lies inside "Database Information".
      EXPECT_EQ(dialog.Group(2120)->parentWidget(), dialog.Group(2116));
      // TextColour tells only which colour was set, so the field is also drawn and searched for a
      // red pixel. The limits leave room for smoothed edges.
      if (c.red) {
        const QImage image = dialog.Field(2121)->grab().toImage();
        bool redFound = false;
        for (int y = 0; y < image.height() && !redFound; ++y) {
          for (int x = 0; x < image.width() && !redFound; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            redFound = pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
          }
        }
        EXPECT_TRUE(redFound);
      }
      if (c.code == 7) {
        SaveScreenshot(dialog, "database-properties");
      }
    });
  }
  // No backup yet, a creation time of zero, and a database whose check failed.
  Central().Answer(kProperties, {kPropertiesReply, PropertiesReply(0)});
  // The default code is 3, but without a result neither a time nor an outcome may be shown.
  AnswerBackup(CBackup{});
  Select(Child(DataEntry(), "Broken [Integrity Check Failed]"));
  RunDialog<CDatabasePropertiesDialog>(kCommandDatabaseProperties, "CDatabasePropertiesDialog", [&](auto& dialog) {
    EXPECT_EQ(Text(dialog.Field(2117)), "Alpha");
    EXPECT_EQ(Text(dialog.Field(2114)), "");
    EXPECT_EQ(Text(dialog.Field(2122)), "No Backup Performed");
    EXPECT_EQ(Text(dialog.Field(2121)), "");
    // The request has to ask for 11, the broken database, although the reply speaks of another.
    EXPECT_EQ(Central().GetRequests(kProperties).back().frame.Int64At(8), 11);
  });
}

TEST_F(DatabaseDialogsTest, CutPropertiesLeaveThePageEmpty) {
  const std::vector<uint8_t> whole = PropertiesReply(kMarch1);
  AnswerBackup(CBackup{});
  // Tries each length from 0 up to four bytes short of the whole: a reply of 100 bytes would be
  // cut at 0 to 96.
  for (size_t length = 0; length + 3 < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Central().Answer(kProperties,
                     {kPropertiesReply, std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))});
    Select(AlphaEntry());
    RunDialog<CDatabasePropertiesDialog>(kCommandDatabaseProperties, "CDatabasePropertiesDialog", [&](auto& dialog) {
      // Even 2122 must be empty. The backup reply is whole and would give "No Backup Performed",
      // but a cut properties reply leaves the entire page blank.
      for (int id : {2117, 2115, 2118, 2114, 2119, 2124, 2123, 2127, 2126, 2125, 2122, 2121}) {
        EXPECT_EQ(Text(dialog.Field(id)), "") << id;
      }
    });
  }
}

// --- backup -------------------------------------------------------------------------------------

TEST_F(DatabaseDialogsTest, TheScheduleIsShownChangedAndStoredOnlyWhenChanged) {
  // A schedule with Monday only and no base name, so the dialog has something to fill in.
  CBackup fetched;
  fetched.scheduled = true;
  fetched.days[0] = true;
  fetched.folder = "a:\\work\\";
  AnswerBackup(fetched);
  Select(AlphaEntry());
  RunDialog<CDatabaseBackupDialog>(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](auto& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Database Backup Settings For Alpha");
    EXPECT_EQ(dialog.BaseNameEdit()->text(), "Alpha.dat");
    EXPECT_EQ(Text(dialog.Field(CDatabaseBackupDialog::kBackupTimeId)), "No Backup Performed");
    EXPECT_TRUE(dialog.WeekdayBox(0)->isChecked());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.BackupNowButton()->isEnabled());
    // Daily checks every weekday with the daily time; clearing it leaves them.
    dialog.DailyTime()->SetUtcTime(kMarch1 + 7200 * kSecond);
    dialog.DailyBox()->click();
    for (size_t day = 0; day < 7; ++day) {
      SCOPED_TRACE(day);
      EXPECT_TRUE(dialog.WeekdayBox(day)->isChecked());
      EXPECT_EQ(dialog.WeekdayTime(day)->GetUtcTime(), kMarch1 + 7200 * kSecond);
      // While Daily is on, the weekdays follow it and cannot be changed one by one.
      EXPECT_FALSE(dialog.WeekdayBox(day)->isEnabled());
    }
    SaveScreenshot(dialog, "backup-daily");
    dialog.DailyBox()->click();
    for (size_t day = 0; day < 7; ++day) {
      EXPECT_TRUE(dialog.WeekdayBox(day)->isChecked());
      EXPECT_TRUE(dialog.WeekdayBox(day)->isEnabled());
    }
    // Takes Tuesday to Sunday off again, which leaves Monday as it was fetched.
    for (size_t day = 1; day < 7; ++day) {
      dialog.WeekdayBox(day)->click();
    }
    SaveScreenshot(dialog, "backup-weekdays");
    // Back as fetched but for the base name, which the dialog filled in.
    EXPECT_EQ(dialog.WeekdayTime(0)->GetUtcTime(), kMarch1 + 7200 * kSecond);
  });
  // The base name and the Monday time changed: stored at OK... but this
  // run ended with Cancel, so nothing was sent.
  EXPECT_EQ(Central().CountRequests(kSetBackup), 0u);

  // OK with nothing changed sends nothing.
  fetched.base = "Alpha.dat";
  AnswerBackup(fetched);
  RunDialog<CDatabaseBackupDialog>(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](auto& dialog) {
    dialog.OkButton()->click();
    Pump();
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(Central().CountRequests(kSetBackup), 0u);

  // A change is stored; a refusal says so and keeps the dialog.
  RunDialog<CDatabaseBackupDialog>(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](auto& dialog) {
    // Index 2 is Wednesday, as the count starts with Monday at 0.
    dialog.WeekdayBox(2)->click();
    Central().AnswerStatus(kSetBackup, 0);
    Env().ExpectMessageBox("An error occurred setting the automatic backup data for 'Alpha'.", 1);
    dialog.OkButton()->click();
    Pump();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // The refused change must still count as unsaved, or this second OK would close the dialog
    // without sending anything.
    Central().AnswerStatus(kSetBackup, 1);
    dialog.OkButton()->click();
    Pump();
    EXPECT_FALSE(dialog.isVisible());
  });
  // One request for the refused attempt and one for the accepted one.
  ASSERT_EQ(Central().CountRequests(kSetBackup), 2u);
  const CScriptedRequest stored = Central().GetRequests(kSetBackup).back();
  EXPECT_EQ(stored.frame.Int64At(8), 10);
  EXPECT_EQ(stored.frame.payload.at(16), 1);  // scheduled
  EXPECT_EQ(stored.frame.payload.at(kWeekdays), 1);
  // 32 + 2 * 10 = 52 is the offset of Wednesday's flag; Monday's stands at 32.
  EXPECT_EQ(stored.frame.payload.at(kWeekdays + 2 * kWeekdayStride), 1);
}

TEST_F(DatabaseDialogsTest, BackupNowStoresStartsAndCancelPutsTheFetchedSettingsBack) {
  CBackup fetched;
  fetched.scheduled = true;
  fetched.days[0] = true;
  // Given here so that Friday, switched on below, is the only difference from what was fetched.
  fetched.base = "Alpha.dat";
  fetched.folder = "a:\\work\\";
  AnswerBackup(fetched);
  Select(AlphaEntry());
  RunDialog<CDatabaseBackupDialog>(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](auto& dialog) {
    dialog.WeekdayBox(4)->click();
    // Storing succeeds but starting fails, so the server now holds settings the user has not
    // confirmed with OK. That is the state Cancel has to undo.
    Central().AnswerStatus(kSetBackup, 1);
    Central().AnswerStatus(kStartBackup, 0);
    Env().ExpectMessageBox("An error occurred performing the backup of database 'Alpha'.", 1);
    dialog.BackupNowButton()->click();
    Pump();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(Central().CountRequests(kSetBackup), 1u);
    EXPECT_EQ(Central().CountRequests(kStartBackup), 1u);
    dialog.reject();
    Pump();
    EXPECT_FALSE(dialog.isVisible());
  });
  // Cancel sent back what was fetched: Friday off again.
  ASSERT_EQ(Central().CountRequests(kSetBackup), 2u);
  const std::vector<CScriptedRequest> sets = Central().GetRequests(kSetBackup);
  // Friday's flag is at 32 + 4 * 10 = 72: on in the first request, off in the one sent by Cancel.
  EXPECT_EQ(sets[0].frame.payload.at(kWeekdays + 4 * kWeekdayStride), 1);
  EXPECT_EQ(sets[1].frame.payload.at(kWeekdays + 4 * kWeekdayStride), 0);
  EXPECT_EQ(sets[1].frame.payload.at(kWeekdays), 1);
  // The base name is the first text, at offset 102. The request from Cancel carries the complete
  // fetched settings, not just the changed day.
  EXPECT_EQ(RequestTextAt(sets[1], kSetTexts), "Alpha.dat");

  // Started: the dialog closes.
  AnswerBackup(fetched);
  Central().AnswerStatus(kStartBackup, 1);
  RunDialog<CDatabaseBackupDialog>(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](auto& dialog) {
    dialog.BackupNowButton()->click();
    Pump();
    EXPECT_FALSE(dialog.isVisible());
  });
  // Nothing was changed this time, so Backup Now starts the backup without storing first and the
  // count stays at 2.
  EXPECT_EQ(Central().CountRequests(kSetBackup), 2u);
  EXPECT_EQ(Central().CountRequests(kStartBackup), 2u);
}

// Regression: after a failed fetch the record's defaults were stored over the data server's schedule.
TEST_F(DatabaseDialogsTest, AFailedOrCutFetchStoresNothing) {
  CBackup fetched;
  fetched.scheduled = true;
  fetched.days[0] = true;
  fetched.base = "Alpha.dat";
  fetched.folder = "a:\\work\\";
  const std::vector<uint8_t> whole = BackupReply(fetched);
  std::vector<std::vector<uint8_t>> replies = {{0}};
  // Adds the valid reply cut at each length up to four bytes short of its end, behind the refusal
  // that stands first in the list.
  for (size_t length = 0; length + 3 < whole.size(); ++length) {
    replies.emplace_back(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
  }
  Select(AlphaEntry());
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    // Only the first entry goes out as a status reply. The cut ones keep the proper reply type, so
    // it is their length that must be noticed.
    Central().Answer(kGetBackup, {i == 0 ? kStatusReply : kGetBackupReply, replies[i]});
    RunDialog<CDatabaseBackupDialog>(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](auto& dialog) {
      EXPECT_EQ(Text(dialog.Field(CDatabaseBackupDialog::kBackupTimeId)), "No Backup Performed");
      EXPECT_FALSE(dialog.OkButton()->isEnabled());
      EXPECT_FALSE(dialog.BackupNowButton()->isEnabled());
      // Clicks on the disabled buttons and then Cancel cover every way out of the dialog; none of
      // them may store settings that were never fetched.
      dialog.OkButton()->click();
      dialog.BackupNowButton()->click();
      Pump();
      dialog.reject();
      Pump();
    });
  }
  EXPECT_EQ(Central().CountRequests(kSetBackup), 0u);
  EXPECT_EQ(Central().CountRequests(kStartBackup), 0u);
}

// --- restore ------------------------------------------------------------------------------------

TEST_F(DatabaseDialogsTest, RestoreSaysWhatFailedAndRefusesShares) {
  Select(DataEntry());
  RunDialog<CDatabaseRestoreDialog>(kCommandRestoreDatabase, "CDatabaseRestoreDialog", [&](auto& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "Restore Database Archive to Data");
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.ArchiveEdit()->setText("a:\\work\\Alpha.dat");
    dialog.FolderEdit()->setText("\\\\x\\y");
    dialog.NameEdit()->setText("Restored");
    // A share does not disable OK; it is refused when OK is pressed, before anything is sent.
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    Env().ExpectMessageBox("The database folder '??x?y' is a UNC*", 1);
    dialog.OkButton()->click();
    Pump();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Central().CountRequests(kRestore), 0u);
    dialog.FolderEdit()->setText("a:\\restored\\");
    // Each ? again stands for a backslash. Results 1, 2 and 4 name the archive, 3 the folder and
    // the others the new name.
    const std::vector<std::pair<int32_t, const char*>> failures = {
        {1, "Could not open archive 'a:?work?Alpha.dat'."},
        {2, "The archive 'a:?work?Alpha.dat' could not be restored."},
        {3, "The database folder 'a:?restored?' could not be created."},
        {4, "The restored database 'a:?work?Alpha.dat' could not be opened."},
        {5, "The database name 'Restored' is invalid."},
        {6, "The database name 'Restored' already exists."},
        {7, "An error occurred restoring database 'Restored'."},
    };
    for (const auto& [result, message] : failures) {
      SCOPED_TRACE(result);
      Central().Answer(kRestore, {kRestoreReply, CTestPayload().Int32(result).Bytes()});
      Env().ExpectMessageBox(message, 1);
      // Only the folder was corrected since the refusal above. The same input is sent seven times,
      // which shows that no failure clears the fields.
      dialog.OkButton()->click();
      Pump();
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16u);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(dialog.OkButton()->isEnabled());
    }
    // As in the create request, the texts follow the first 8 bytes: archive, folder, name.
    size_t next = 8;
    const CScriptedRequest request = Central().GetRequests(kRestore).back();
    EXPECT_EQ(RequestTextAt(request, next, &next), "a:\\work\\Alpha.dat");
    EXPECT_EQ(RequestTextAt(request, next, &next), "a:\\restored\\");
    EXPECT_EQ(RequestTextAt(request, next, &next), "Restored");
    SaveScreenshot(dialog, "restore");
  });
}

TEST_F(DatabaseDialogsTest, TheArchiveDialogStartsAtTheArchivesFolder) {
  // Lets the folder dialog load with a single drive, a, and nothing below it.
  Central().Answer(43, {44, CTestPayload().Int32(1).Byte('a').Bytes()});
  Central().Answer(45, {46, CTestPayload().Int32(0).Bytes()});
  Central().Answer(47, {48, CTestPayload().Int32(0).Bytes()});
  struct CCase {
    const char* archive;
    const char* start;
  };
  Select(DataEntry());
  RunDialog<CDatabaseRestoreDialog>(kCommandRestoreDatabase, "CDatabaseRestoreDialog", [&](auto& dialog) {
    // The start is the text up to and including its last backslash: "a:\work\Alpha.dat" gives
    // "a:\work\". A path that ends in a backslash stays whole, and so does a text without any.
    for (const CCase& c : {CCase{"a:\\work\\Alpha.dat", "a:\\work\\"}, CCase{"a:\\work\\", "a:\\work\\"},
                           CCase{"Alpha.dat", "Alpha.dat"}}) {
      SCOPED_TRACE(c.archive);
      dialog.ArchiveEdit()->setText(c.archive);
      Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog& base) {
        // The prompt is expected under the name of the folder dialog, but the object opened here
        // is the archive dialog, whose type the cast needs.
        auto& archive = static_cast<CSelectDataServerSelectArchiveDialog&>(base);
        EXPECT_EQ(ToQString(archive.GetChosenFolder()), c.start);
        archive.reject();
      });
      dialog.OnBrowseArchive();
      Pump();
      Env().ScriptedPrompts().VerifyAllShown();
      // Cancelling the browse dialog must leave the typed archive alone.
      EXPECT_EQ(dialog.ArchiveEdit()->text(), c.archive);
    }
  });
}

// --- integrity ----------------------------------------------------------------------------------

class IntegrityDialogTest : public DatabaseDialogsTest {
 protected:
  // Notification 80 as the frame hands it on: state, progress, count,
  // data server id, database id low and high.
  void Notify(int32_t state, int32_t progress, int32_t count, int32_t ds = 5, int64_t db = 10) {
    // The 64-bit database id travels as two 32-bit halves, low one first: 10 + 2^32 becomes 10 and
    // 1.
    m_frame->PostIntegrityCheckNotification(
        {state, progress, count, ds, static_cast<int32_t>(db & 0xffffffff), static_cast<int32_t>(db >> 32)});
    Settle();
  }
  // Starts the analysis in the dialog of 4009; then runs during, and
  // expects message (none for null) and whether the tree was rebuilt.
  void Analyse(const std::function<void(CIntegrityCheckDialog&)>& during, const char* message, bool rebuilt) {
    Central().AnswerStatus(kAnalyze, 1);
    // Counted before the dialog opens, so the check at the end covers a rebuild at any point of
    // the run.
    const size_t lists = Central().CountRequests(kListDS);
    Select(AlphaEntry());
    RunDialog<CIntegrityCheckDialog>(kCommandIntegrityAnalysis, "CIntegrityCheckDialog", [&](auto& dialog) {
      if (message != nullptr) {
        // Queued ahead of the start, since the box may come up at any time while during runs.
        Env().ExpectMessageBox(message, 1);
      }
      dialog.PerformButton()->click();
      // Checked before Pump: the bar moves to 5 on the click, while the request is still waiting.
      EXPECT_EQ(dialog.ProgressBar()->value(), 5);
      Pump();
      EXPECT_TRUE(dialog.IsRunning() || Central().GetRequests(kAnalyze).empty());
      during(dialog);
    });
    // Checked both ways: a rebuild that was not expected fails just as a missing one does.
    EXPECT_EQ(Central().CountRequests(kListDS) > lists, rebuilt);
  }
};

TEST_F(IntegrityDialogTest, TheBarFollowsThisDatabasesNotificationsAndTheResultIsTold) {
  Analyse(
      [&](CIntegrityCheckDialog& dialog) {
        EXPECT_EQ(Central().GetRequests(kAnalyze).back().frame.Int64At(8), 10);
        EXPECT_TRUE(dialog.CloseButton()->isEnabled());
        EXPECT_FALSE(dialog.PerformButton()->isEnabled());
        Notify(0, 40, 0);
        EXPECT_EQ(dialog.ProgressBar()->value(), 40);
        // Never backwards; other servers' and databases' notifications change nothing.
        Notify(0, 20, 0);
        // Each of these three differs from the followed database in one part: the data server, the
        // low half of the id, or the high half. The last has the id 10 + 2^32, whose low half is
        // also 10, so comparing only 32 bits would close the dialog here.
        Notify(0, 90, 0, 6, 10);
        Notify(1, 95, 0, 5, 11);
        Notify(1, 95, 0, 5, 10LL + (1LL << 32));
        EXPECT_EQ(dialog.ProgressBar()->value(), 40);
        EXPECT_TRUE(dialog.isVisible());
        SaveScreenshot(dialog, "integrity-running");
        // State 1 ends the analysis. The dialog closes, and with a count of 0 the message reports
        // no errors.
        Notify(1, 100, 0);
        EXPECT_FALSE(dialog.isVisible());
      },
      "The integrity analysis of database 'Alpha' completed and found no errors.", true);
  EXPECT_EQ(LastMessageType(), 64u);

  struct CCase {
    int32_t count;
    const char* message;
  };
  // A count of 1 takes the singular and 3 the plural. Fixed errors are shown with another box type
  // than a result without errors.
  for (const CCase& c : {CCase{1, "The integrity analysis of database 'Alpha' discovered and fixed 1 inconsistency."},
                         CCase{3, "The integrity analysis of database 'Alpha' discovered and fixed 3 inconsistencies."}}) {
    SCOPED_TRACE(c.count);
    Analyse([&](CIntegrityCheckDialog&) { Notify(1, 100, c.count); }, c.message, true);
    EXPECT_EQ(LastMessageType(), 48u);
  }
}

TEST_F(IntegrityDialogTest, ARefusedRequestOrALostConnectionEndTheWait) {
  // 79 refused.
  Central().AnswerStatus(kAnalyze, 0);
  Select(AlphaEntry());
  RunDialog<CIntegrityCheckDialog>(kCommandIntegrityAnalysis, "CIntegrityCheckDialog", [&](auto& dialog) {
    Env().ExpectMessageBox("An error occurred performing the integrity check for database 'Alpha'.", 1);
    dialog.PerformButton()->click();
    Pump();
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(LastMessageType(), 16u);

  // The connection lost while running: no message, no rebuild from the dialog.
  Analyse(
      [&](CIntegrityCheckDialog& dialog) {
        // Called directly, with the scripted connection still up, so that only the dialog's own
        // reaction is tested. IsDone stays false, and no rebuild follows.
        dialog.OnIntegrityConnectionLost();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.IsDone());
      },
      nullptr, false);
}

// Regression: a lost finished notification left the dialog waiting for ever.
TEST_F(IntegrityDialogTest, SilenceForTenMinutesEndsTheWaitWithTheFailure) {
  Analyse(
      [&](CIntegrityCheckDialog& dialog) {
        // The limit is 600 seconds without a notification. One arrives after 599 and starts the
        // count again, so the dialog is still open after 1198 seconds in all; one more second
        // makes 600 of silence and ends the wait.
        Env().Advance(599'000);
        Notify(0, 50, 0);
        Env().Advance(599'000);
        EXPECT_TRUE(dialog.isVisible());
        Env().Advance(1'000);
        EXPECT_FALSE(dialog.isVisible());
      },
      "An error occurred performing the integrity check for database 'Alpha'.", true);
}

// Regression: Close was disabled while the analysis ran.
TEST_F(IntegrityDialogTest, CloseWhileRunningStopsFollowingAndRebuildsTheTree) {
  Analyse(
      [&](CIntegrityCheckDialog& dialog) {
        ASSERT_TRUE(dialog.CloseButton()->isEnabled());
        // Closing stops the following without a message. IsDone is true here, unlike after a lost
        // connection, and the tree is rebuilt.
        dialog.CloseButton()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(dialog.IsDone());
        SaveScreenshot(*m_frame, "integrity-done");
      },
      nullptr, true);
}

}  // namespace
