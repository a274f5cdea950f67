// The database dialogs against the real servers of one installation: a
// database created in a folder chosen on the data server, renamed,
// inspected, given a backup schedule, backed up at once and restored, and
// an integrity analysis followed to its end.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "AdminServerSideTest.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/CreateDatabaseDialog.h"
#include "administration/program/DatabaseBackupDialog.h"
#include "administration/program/DatabaseBackupTimePick.h"
#include "administration/program/DatabasePropertiesDialog.h"
#include "administration/program/DatabaseRestoreDialog.h"
#include "administration/program/EditDatabaseDialog.h"
#include "administration/program/IntegrityCheckDialog.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/Clock.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using Entry = CSelectDataServerFolderDisplayEntry;

// Works the database commands of the system tree against running servers, with only the answers to
// dialogs and message boxes scripted. Requests finish on their own time, so each step waits until
// the runner is idle and the expected state is visible before it goes on. A test selects a tree
// entry, queues the dialog's action, runs the command and then looks for the outcome in the tree.
// Rebuilding the tree replaces its entries, so the helpers find them by name on each call instead
// of keeping pointers. In the long test the steps build on each other: the archive written by the
// backup is the one restored at the end.
class DatabaseDialogsIntegrationTest : public AdminServerSideTest {
 protected:
  void SetUp() override {
    AdminServerSideTest::SetUp();
    // "Alpha" becomes the database's folder, while the tree shows the database as "Standard
    // fixture". It is added before the servers start, so that they find it there.
    ASSERT_GE(m_side.AddDatabase("Alpha", ETestDatabase::kStandardFixture), 0) << m_side.GetProblem();
    StartServers();
    std::error_code error;
    // create_directories returns false for a folder that already exists, so this also demands a
    // fresh installation.
    ASSERT_TRUE(std::filesystem::create_directories(Root() + "work/gamma", error)) << error.message();
  }
  // Ends in a slash, so callers append to it directly. The data server shows this folder as a:\,
  // which makes "work/gamma" below it a:\work\gamma\.
  std::string Root() const { return m_side.GetDataFolder(ETestServer::kData) + "databases/"; }
  CSystemView& View() { return m_frame->GetSystemView(); }
  // Null while the point or the data server is not in the tree, for instance during a rebuild; the
  // waits below poll for exactly that.
  CSystemViewDisplayEntry* Data() {
    CSystemViewDisplayEntry* point = Find(nullptr, CTestServerSide::kCPServerName);
    return point != nullptr ? Find(point->GetItemHandle(), CTestServerSide::kDataServerName) : nullptr;
  }
  CSystemViewDisplayEntry* Database(const std::string& name) {
    CSystemViewDisplayEntry* data = Data();
    return data != nullptr ? Find(data->GetItemHandle(), name) : nullptr;
  }
  void Select(CSystemViewDisplayEntry* entry) {
    ASSERT_NE(entry, nullptr);
    (void)Tree().SelectEntry(entry);
    Tree().SetSelectedEntry(entry);
  }
  // Runs command id with the dialog named name; act runs once its first
  // requests are done.
  void RunCommand(int id, const char* name, const std::function<void(QDialog&)>& act) {
    // Commands count as disabled while a request runs, so the tree's own requests have to end
    // first.
    ASSERT_TRUE(WaitIdle());
    Env().ExpectDialog(name, [&](QDialog& dialog) {
      // The dialog sends requests as it opens. Waiting for them and then delivering their events
      // lets act see filled fields.
      EXPECT_TRUE(WaitIdle());
      Settle();
      act(dialog);
      if (dialog.isVisible()) {
        dialog.reject();
        // Cancelling can itself send a request, so it is waited for before the command returns.
        EXPECT_TRUE(WaitIdle());
      }
    });
    ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), id)) << id;
    EXPECT_TRUE(WaitIdle());
    Settle();
    Env().ScriptedPrompts().VerifyAllShown();
  }
  bool WaitForDatabase(const std::string& name) {
    // Both conditions are needed: the runner can be idle just before a rebuild starts, and an
    // entry can be present while requests still run. The wait gives up with false after 30
    // seconds.
    return SettleUntil([&] { return !m_runner.IsBusy() && Database(name) != nullptr; });
  }
  // The folder dialog's entry at the end of labels, each level loaded.
  Entry* Walk(CSelectDataServerFolderDialog& dialog, const std::vector<std::string>& labels) {
    // A null item stands for the top level. For "Disk (a:)", "work", "gamma" the loop runs three
    // times, each time selecting the match so that its children load before the next label is
    // looked for.
    QTreeWidgetItem* item = nullptr;
    Entry* entry = nullptr;
    for (const std::string& label : labels) {
      const int count = item == nullptr ? dialog.Tree().topLevelItemCount() : item->childCount();
      // Reset on each level, so that a missing label gives null and not the entry of its parent.
      entry = nullptr;
      for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* candidate = item == nullptr ? dialog.Tree().topLevelItem(i) : item->child(i);
        if (candidate->text(0).toStdString() == label) {
          entry = static_cast<Entry*>(dialog.Tree().FindEntryByItem(candidate));
        }
      }
      if (entry == nullptr) {
        return nullptr;
      }
      (void)dialog.Tree().SelectEntry(entry);
      item = entry->GetItemHandle();
      EXPECT_TRUE(SettleUntil([&] {
        // Looked up again from its item on each poll, and null counts as not loaded yet. Callers
        // of Walk only compare the returned entry with null.
        auto* loaded = static_cast<Entry*>(dialog.Tree().FindEntryByItem(item));
        return !m_runner.IsBusy() && loaded != nullptr && loaded->childrenLoaded;
      }));
    }
    return entry;
  }
  std::vector<std::string> Archives() const {
    std::vector<std::string> names;
    std::error_code error;
    // With the error argument a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& file : std::filesystem::directory_iterator(Root() + "work", error)) {
      // A backup writes a temporary file first and renames it when whole.
      if (file.is_regular_file() && file.path().extension() == ".dat") {
        names.push_back(file.path().filename().string());
      }
    }
    return names;
  }
};

// The tree rebuilt while the dialog was open once freed the servers' records
// the dialog still held, and OK read them.
TEST_F(DatabaseDialogsIntegrationTest, CreateAfterTheTreeWasRebuiltUnderTheDialog) {
  (void)LogInAndWaitForTheTree();
  Select(Data());
  RunCommand(kCommandCreateDatabase, "CCreateDatabaseDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CCreateDatabaseDialog&>(base);
    View().Regenerate();
    // The dialog goes on only when the new tree is complete, so OK runs with the entries it was
    // opened from already replaced.
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Data() != nullptr; }));
    dialog.FolderEdit()->setText("a:\\work\\gamma\\");
    dialog.NameEdit()->setText("Gamma");
    dialog.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  EXPECT_TRUE(WaitForDatabase("Gamma"));
}

TEST_F(DatabaseDialogsIntegrationTest, CreateRenameInspectBackUpAndRestore) {
  (void)LogInAndWaitForTheTree();

  // Create "Gamma" in a:\work\gamma\, chosen through Browse.
  Select(Data());
  RunCommand(kCommandCreateDatabase, "CCreateDatabaseDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CCreateDatabaseDialog&>(base);
    // Queued inside the outer dialog's action and before Browse is clicked, because the click
    // opens the folder dialog at once.
    Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog& folderBase) {
      auto& folder = static_cast<CSelectDataServerFolderDialog&>(folderBase);
      // An idle runner alone could mean that the drives have not been asked for yet, hence the
      // check for a first item.
      EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && folder.Tree().topLevelItemCount() > 0; }));
      ASSERT_NE(Walk(folder, {"Disk (a:)", "work", "gamma"}), nullptr);
      EXPECT_TRUE(folder.OkButton()->isEnabled());
      folder.OkButton()->click();
    });
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.FolderEdit()->text(), "a:\\work\\gamma\\");
    dialog.NameEdit()->setText("Gamma");
    dialog.OkButton()->click();
    // The click only starts the request; the dialog closes when the reply has come.
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  ASSERT_TRUE(WaitForDatabase("Gamma"));

  // Renamed "Delta".
  Select(Database("Gamma"));
  RunCommand(kCommandEditDatabase, "CEditDatabaseDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CEditDatabaseDialog&>(base);
    dialog.NameEdit()->setText("Delta");
    dialog.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  ASSERT_TRUE(WaitForDatabase("Delta"));

  // The standard fixture's properties; no backup yet.
  Select(Database("Standard fixture"));
  RunCommand(kCommandDatabaseProperties, "CDatabasePropertiesDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CDatabasePropertiesDialog&>(base);
    EXPECT_EQ(dialog.Field(2117)->FullText(), "Standard fixture");
    EXPECT_EQ(dialog.Field(2118)->FullText(), "a:\\Alpha");
    // These values depend on the fixture's content and on when it was made, so they are only
    // required to be there.
    for (int id : {2114, 2119, 2127, 2126, 2125}) {
      EXPECT_FALSE(dialog.Field(id)->FullText().isEmpty()) << id;
    }
    EXPECT_EQ(dialog.Field(2122)->FullText(), "No Backup Performed");
    EXPECT_EQ(dialog.Field(2121)->FullText(), "");
  });

  // A schedule: Monday into a:\work\, stored and read back.
  RunCommand(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CDatabaseBackupDialog&>(base);
    EXPECT_EQ(dialog.windowTitle(), "Database Backup Settings For Standard fixture");
    // A click toggles the box, so it is clicked only when it is off.
    if (!dialog.EnabledBox()->isChecked()) {
      dialog.EnabledBox()->click();
    }
    Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog& folderBase) {
      auto& folder = static_cast<CSelectDataServerFolderDialog&>(folderBase);
      EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && folder.Tree().topLevelItemCount() > 0; }));
      ASSERT_NE(Walk(folder, {"Disk (a:)", "work"}), nullptr);
      folder.OkButton()->click();
    });
    dialog.BrowseButton()->click();
    EXPECT_EQ(dialog.FolderEdit()->text(), "a:\\work\\");
    if (!dialog.WeekdayBox(0)->isChecked()) {
      dialog.WeekdayBox(0)->click();
    }
    // Typed loosely on purpose: the stored time comes back as "02:00 AM" when the dialog is opened
    // again below.
    dialog.WeekdayTime(0)->setText("2:00 am");
    ASSERT_TRUE(dialog.OkButton()->isEnabled());
    dialog.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  RunCommand(kCommandBackupDatabase, "CDatabaseBackupDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CDatabaseBackupDialog&>(base);
    EXPECT_TRUE(dialog.EnabledBox()->isChecked());
    EXPECT_EQ(dialog.FolderEdit()->text(), "a:\\work\\");
    EXPECT_TRUE(dialog.WeekdayBox(0)->isChecked());
    EXPECT_EQ(dialog.WeekdayTime(0)->text(), "02:00 AM");
    // Backup Now writes its archive into work.
    dialog.BackupNowButton()->click();
    // A closed dialog means that the backup was started, not that it has ended, so the archive is
    // waited for separately.
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  ASSERT_TRUE(SettleUntil([&] { return !Archives().empty(); })) << "no archive";
  const std::string archive = "a:\\work\\" + Archives().front();
  // The database is open again once its backup is over.
  ASSERT_TRUE(SettleUntil([&] {
    // The record in the tree is only as new as the last rebuild, so each idle poll that finds the
    // database missing or closed asks for another one. Returning early while busy keeps rebuilds
    // from piling up.
    if (m_runner.IsBusy()) {
      return false;
    }
    CSystemViewDisplayEntry* fixture = Database("Standard fixture");
    if (fixture != nullptr && static_cast<const CAdminDataDatabase*>(fixture->GetRecord())->open != 0) {
      return true;
    }
    View().Regenerate();
    return false;
  }));
  // The rebuilds above replaced the entries, so the database is selected again.
  Select(Database("Standard fixture"));
  RunCommand(kCommandDatabaseProperties, "CDatabasePropertiesDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CDatabasePropertiesDialog&>(base);
    EXPECT_NE(dialog.Field(2122)->FullText(), "No Backup Performed");
    EXPECT_FALSE(dialog.Field(2122)->FullText().isEmpty());
    EXPECT_EQ(dialog.Field(2121)->FullText(), "Completed Successfully");
  });

  // Restored into a:\restored\ as "Restored".
  Select(Data());
  RunCommand(kCommandRestoreDatabase, "CDatabaseRestoreDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CDatabaseRestoreDialog&>(base);
    dialog.ArchiveEdit()->setText(QString::fromStdString(archive));
    // The test never creates this folder; the restore has to do so.
    dialog.FolderEdit()->setText("a:\\restored\\");
    dialog.NameEdit()->setText("Restored");
    dialog.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  EXPECT_TRUE(WaitForDatabase("Restored"));
}

TEST_F(DatabaseDialogsIntegrationTest, AnIntegrityAnalysisIsFollowedToItsEnd) {
  (void)LogInAndWaitForTheTree();
  Select(Database("Standard fixture"));
  std::vector<int> values;
  RunCommand(kCommandIntegrityAnalysis, "CIntegrityCheckDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CIntegrityCheckDialog&>(base);
    // The dialog is the context object, so the connection ends with it, while values lives on for
    // the checks after the command.
    QObject::connect(dialog.ProgressBar(), &QProgressBar::valueChanged, &dialog,
                     [&values](int value) { values.push_back(value); });
    EXPECT_FALSE(dialog.FixErrorsBox()->isChecked());
    Env().ExpectMessageBox("The integrity analysis of database 'Standard fixture' completed and found no errors.", 1);
    dialog.PerformButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
    EXPECT_TRUE(dialog.IsDone());
  });
  // Guards the call of front below, which needs at least one value.
  ASSERT_FALSE(values.empty());
  // The bar jumps to 5 when the analysis is started, before any progress is reported.
  EXPECT_EQ(values.front(), 5);
  for (size_t i = 1; i < values.size(); ++i) {
    EXPECT_GE(values[i], values[i - 1]);
  }
  // The analysis ends with a rebuild of the tree, which is waited for so that no request is left
  // running at the end of the test.
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Database("Standard fixture") != nullptr; }));
}

}  // namespace
