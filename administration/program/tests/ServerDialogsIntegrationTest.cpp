// The folder and server dialogs against the real servers of one
// installation: the data server's own folders, the connection point and
// data servers' own properties, servers added through the dialogs, and the
// dialogs that outlive a tree rebuilt under them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <string>
#include <vector>

#include "AdminServerSideTest.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/program/AddCPServerDialog.h"
#include "administration/program/AddDataServerDialog.h"
#include "administration/program/CPServerPropertiesDialog.h"
#include "administration/program/DataServerPropertiesDialog.h"
#include "administration/program/DatabaseBackupDialog.h"
#include "administration/program/DatabaseBackupTimePick.h"
#include "administration/program/DatabaseRestoreDialog.h"
#include "administration/program/EditDataServerDialog.h"
#include "administration/program/EditDatabaseDialog.h"
#include "administration/program/FolderNameDialog.h"
#include "administration/program/SelectDataServerFolderDialog.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "support/gui/GuiTestPixels.h"

namespace {

using Entry = CSelectDataServerFolderDisplayEntry;

// The helpers find tree entries by name at the moment of use, because a rebuild frees the entries
// and records of the tree before. Tests should call Point, Data and Database again after anything
// that may rebuild the tree, and keep no pointer across a wait.
class ServerDialogsIntegrationTest : public AdminServerSideTest {
 protected:
  // The database and both data servers are set up before StartServers. The check on
  // create_directories also demands that "work" is new, since the call returns false for a folder
  // that already exists.
  void SetUp() override {
    AdminServerSideTest::SetUp();
    ASSERT_GE(m_side.AddDatabase("Alpha", ETestDatabase::kStandardFixture), 0) << m_side.GetProblem();
    // The second data server waits to be added through the dialog.
    ASSERT_GE(m_side.AddDataServer("127.0.0.2", false), 0) << m_side.GetProblem();
    StartServers();
    std::error_code error;
    ASSERT_TRUE(std::filesystem::create_directories(Root() + "work", error)) << error.message();
  }
  // The folder on disk that the data server shows as drive a:. For example, Root() + "work/new"
  // here is "a:\work\new\" in the dialogs.
  std::string Root() const { return m_side.GetDataFolder(ETestServer::kData) + "databases/"; }
  CSystemView& View() { return m_frame->GetSystemView(); }
  // A null parent searches the top level of the tree.
  CSystemViewDisplayEntry* Point() { return Find(nullptr, CTestServerSide::kCPServerName); }
  // Gives null while the connection point is missing from the tree, so that wait conditions can
  // call it in the middle of a rebuild.
  CSystemViewDisplayEntry* Data() {
    CSystemViewDisplayEntry* point = Point();
    return point != nullptr ? Find(point->GetItemHandle(), CTestServerSide::kDataServerName) : nullptr;
  }
  // Takes the name shown in the tree, which differs from the folder: the database in folder
  // "Alpha" is listed as "Standard fixture".
  CSystemViewDisplayEntry* Database(const std::string& name) {
    CSystemViewDisplayEntry* data = Data();
    return data != nullptr ? Find(data->GetItemHandle(), name) : nullptr;
  }
  // As a "system changed" notice does: the records of the tree before are
  // freed.
  void RebuildTheTree() {
    View().Regenerate();
    // An idle runner alone does not mean that the tree is complete. The wait also needs the
    // display to have finished and the data server to be back, because the callers look entries up
    // right afterwards.
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && !Tree().IsRegenerating() && Data() != nullptr; }));
  }
  // Commands act on the selected entry, so this comes before executing one. The entry must belong
  // to the current tree; a null entry fails the test but returns only from this helper.
  void Select(CSystemViewDisplayEntry* entry) {
    ASSERT_NE(entry, nullptr);
    (void)Tree().SelectEntry(entry);
    Tree().SetSelectedEntry(entry);
  }
  // Looks at direct children only, or at the top level for a null parent. Folders are loaded level
  // by level, so the parent has to be opened with Pick before its children can be found.
  static Entry* FindFolder(CSelectDataServerFolderDisplay& tree, QTreeWidgetItem* parent, const std::string& label) {
    const int count = parent == nullptr ? tree.topLevelItemCount() : parent->childCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* item = parent == nullptr ? tree.topLevelItem(i) : parent->child(i);
      if (item->text(0).toStdString() == label) {
        return static_cast<Entry*>(tree.FindEntryByItem(item));
      }
    }
    return nullptr;
  }
  // Selects the entry as a click does and waits for its children.
  void Pick(CSelectDataServerFolderDialog& dialog, Entry* entry) {
    ASSERT_NE(entry, nullptr);
    (void)dialog.Tree().SelectEntry(entry);
    // The wait keeps the tree item and asks for its entry at each poll, so it does not rely on the
    // entry pointer staying the same while the children load. An empty folder also passes, since
    // the condition is the loaded flag and not a child count.
    QTreeWidgetItem* item = entry->GetItemHandle();
    EXPECT_TRUE(SettleUntil([&] {
      auto* loaded = static_cast<Entry*>(dialog.Tree().FindEntryByItem(item));
      return !m_runner.IsBusy() && loaded != nullptr && loaded->childrenLoaded;
    }));
  }
  // Runs one kind of folder dialog directly, without a menu command, so the test does the
  // command's preparation itself: view, servers, then the initial folder. The action gets the
  // dialog in its own type D.
  template <typename D>
  void RunFolderDialog(const std::string& initial, const std::function<void(D&)>& act) {
    D dialog(m_frame.get());
    dialog.SetView(&View());
    Select(Data());  // again: a rebuilt tree keeps no selection
    // The servers are read from the view's selection, so this has to follow the Select above.
    dialog.SetServers(View().GetSelectedDataServerCPServer(), View().GetSelectedDataServer());
    dialog.SetChosenFolder(initial.c_str());
    // The backup and create variants are announced under the same name as the plain folder dialog,
    // so one expectation serves for them too.
    Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog&) {
      // The first wait sees the drive appear; the second lets the loading down to the initial
      // folder finish, so that the action finds its selection in place.
      EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && dialog.Tree().topLevelItemCount() > 0; }));
      EXPECT_TRUE(WaitIdle());
      act(dialog);
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    (void)Env().Prompts().RunDialog(dialog);
    Env().ScriptedPrompts().VerifyAllShown();
  }
};

TEST_F(ServerDialogsIntegrationTest, TheDataServersFoldersAreBrowsedCreatedAndOpened) {
  std::error_code error;
  // The copy is made on disk behind the data server's back. It gives the last part of the test a
  // database folder that can be browsed to but is not open yet.
  std::filesystem::copy(Root() + "Alpha", Root() + "Copy", std::filesystem::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  (void)LogInAndWaitForTheTree();
  Select(Data());

  // The dialog starts at the given folder: the path is opened from the drive down and Alpha ends
  // up selected and recognised as a database.
  RunFolderDialog<CSelectDataServerFolderDialog>("a:\\Alpha\\", [&](CSelectDataServerFolderDialog& dialog) {
    ASSERT_EQ(dialog.Tree().topLevelItemCount(), 1);
    EXPECT_EQ(dialog.Tree().topLevelItem(0)->text(0), "Disk (a:)");
    Entry* selected = dialog.Tree().GetSelectedFolderEntry();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->GetText(), "Alpha");
    EXPECT_TRUE(selected->isDatabase);
    EXPECT_EQ(ToQString(dialog.GetChosenFolder()), "a:\\Alpha\\");
  });

  // Backup: the database folder is refused, "work" allowed.
  RunFolderDialog<CSelectDataServerFolderBackupDialog>("a:\\", [&](CSelectDataServerFolderBackupDialog& dialog) {
    // Regression: the dialog kept the view's server records, which a rebuilt
    // tree frees, and read them on the next click.
    View().Regenerate();
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Tree().GetRootEntryCount() > 0; }));
    Entry* drive = FindFolder(dialog.Tree(), nullptr, "Disk (a:)");
    Pick(dialog, drive);
    // The drive itself is no valid target either, so OK has to go from off to on as the choice
    // moves from the drive over the database to "work".
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    Pick(dialog, FindFolder(dialog.Tree(), drive->GetItemHandle(), "Alpha"));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    Pick(dialog, FindFolder(dialog.Tree(), drive->GetItemHandle(), "work"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
  });

  // New Folder makes the folder on the data server's disk.
  RunFolderDialog<CSelectDataServerFolderCreateDialog>("a:\\work\\", [&](CSelectDataServerFolderCreateDialog& dialog) {
    ASSERT_EQ(ToQString(dialog.GetChosenFolder()), "a:\\work\\");
    // The name dialog opens from within the click, so its script has to be in place before the
    // button is pressed.
    Env().ExpectDialog("CNewFolderDialog", [](QDialog& base) {
      auto& name = static_cast<CNewFolderDialog&>(base);
      name.NameEdit()->setText("new");
      name.OkButton()->click();
    });
    dialog.NewFolderButton()->click();
    // The new folder becomes the chosen one after the data server has answered, so the test waits
    // for the path before it looks at the disk.
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && dialog.GetChosenFolder() == "a:\\work\\new\\"; }));
    EXPECT_TRUE(std::filesystem::is_directory(Root() + "work/new"));
    Entry* added = dialog.Tree().GetSelectedFolderEntry();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetText(), "new");
    // A folder just made is empty, so its entry must have no children.
    EXPECT_EQ(added->GetChildCount(), 0);
  });

  // Open Database on the copy, which the data server does not list yet.
  const int before = Data()->GetChildCount();
  // This time the dialog comes from the Open Database command, so the view supplies the servers
  // and the script only walks to the copy and confirms.
  Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CSelectDataServerFolderDialog&>(base);
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && dialog.Tree().topLevelItemCount() > 0; }));
    Entry* drive = FindFolder(dialog.Tree(), nullptr, "Disk (a:)");
    Pick(dialog, drive);
    Pick(dialog, FindFolder(dialog.Tree(), drive->GetItemHandle(), "Copy"));
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.OkButton()->click();
  });
  // The servers' late "system changed" notices rebuild the tree and take the
  // selection with it; selected again just before the command.
  Select(Data());
  ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), kCommandOpenDatabase));
  // Read straight after the command, before further waiting lets the opening finish and the text
  // change.
  EXPECT_EQ(ToQString(m_frame->GetStatusBar()->PaneText(0)), "Opening database...");
  // Data() is looked up at each poll because the tree is rebuilt as the database joins. One more
  // child than before means that the copy is listed.
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Data() != nullptr && Data()->GetChildCount() == before + 1; }));
  Env().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ServerDialogsIntegrationTest, ThePropertiesOfTheInstallationsServers) {
  (void)LogInAndWaitForTheTree();
  Select(Point());
  Env().ExpectDialog("CCPServerPropertiesDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CCPServerPropertiesDialog&>(base);
    // The run time serves as the sign that the server's answer has arrived; fields read earlier
    // could still be empty.
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && dialog.IsRunTimeShown(); }));
    // The run time (2059) reads the test's standing clock; the scripted tests count it.
    for (int id : {2052, 2055, 2058, 2056, 2057, 2062, 2063, 2053, 2054, 2050, 2049, 2048, 2047, 2046, 2045}) {
      EXPECT_FALSE(dialog.Field(id)->FullText().isEmpty()) << id;
    }
    EXPECT_EQ(dialog.Field(2052)->FullText().toStdString(), CTestServerSide::kCPServerName);
    EXPECT_EQ(dialog.Field(2058)->FullText().toStdString(), std::to_string(m_side.GetClientPort()));
    EXPECT_EQ(dialog.Field(2056)->FullText(), "1");
    dialog.OnOK();
  });
  ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), kCommandCPServerProperties));
  // The selection decides which server the next command is about, so it moves from the connection
  // point to the data server here.
  Select(Data());
  Env().ExpectDialog("CDataServerPropertiesDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CDataServerPropertiesDialog&>(base);
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && dialog.IsRunTimeShown(); }));
    for (int id : {2079, 2080, 2082, 2081, 2069, 2070, 2077, 2076, 2075, 2074, 2073, 2072}) {
      EXPECT_FALSE(dialog.Field(id)->FullText().isEmpty()) << id;
    }
    EXPECT_EQ(dialog.Field(2079)->FullText().toStdString(), CTestServerSide::kDataServerName);
    EXPECT_EQ(dialog.Field(2081)->FullText(), "1");
    dialog.OnOK();
  });
  ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), kCommandDataServerProperties));
  Env().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ServerDialogsIntegrationTest, ServersAddedThroughTheDialogsJoinTheTree) {
  (void)LogInAndWaitForTheTree();
  // A connection point server, added and removed again.
  Env().ExpectDialog("CAddCPServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CAddCPServerDialog&>(base);
    dialog.NameEdit()->setText("Second");
    dialog.OkButton()->click();
    // OK does not close the dialog at once, so the script stays until it has gone; leaving earlier
    // would end the script with the work still under way.
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), kCommandAddCPServer));
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Find(nullptr, "Second") != nullptr; }));
  ASSERT_NE(Find(nullptr, "Second"), nullptr);
  EXPECT_EQ(Images(Find(nullptr, "Second")), std::make_pair(2, 2));
  Select(Find(nullptr, "Second"));
  // The stars match any text, so the question just has to mention the removal and the server's
  // name. It is answered with Yes.
  Env().ExpectMessageBox("*remove*'Second'*", kIdYes);
  ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), kCommandRemoveCPServer));
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Find(nullptr, "Second") == nullptr; }));

  // The data server that listens on 127.0.0.2.
  Select(Point());
  Env().ExpectDialog("CAddDataServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CAddDataServerDialog&>(base);
    dialog.HostEdit()->setText("127.0.0.2");
    // Index 1 is the second data server from SetUp, the one running without being part of the
    // installation's tree.
    dialog.PortEdit()->setText(QString::number(m_side.GetDataServerPort(1)));
    dialog.DisplayNameEdit()->setText("Added Data");
    dialog.OkButton()->click();
    EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
  });
  ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), kCommandAddDataServer));
  Env().ScriptedPrompts().VerifyAllShown();
  // A lookup and not a stored pointer, since the tree is rebuilt several times below. It gives
  // null while either the connection point or the new server is missing.
  const auto added = [&]() -> CSystemViewDisplayEntry* {
    return Point() != nullptr ? Find(Point()->GetItemHandle(), "Added Data") : nullptr;
  };
  EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && added() != nullptr; }));
  // It becomes active once the connection point server reached it.
  EXPECT_TRUE(SettleUntil([&] {
    if (m_runner.IsBusy() || added() == nullptr) {
      return false;
    }
    // The record is a snapshot from the last rebuild and does not change by itself. A poll that
    // finds the server unconnected therefore starts another rebuild and reports false, and the
    // busy check above holds further polls back until that one is through.
    const auto* record = static_cast<const CAdminDataDataServer*>(added()->GetRecord());
    if (record->connected != 0) {
      return true;
    }
    View().Regenerate();
    return false;
  }));
}

// Regression: the dialogs kept the system tree's records, which a tree
// rebuilt under the open dialog frees, and read them on the next click.
TEST_F(ServerDialogsIntegrationTest, DialogsOutliveATreeRebuiltUnderThem) {
  std::error_code error;
  std::filesystem::copy(Root() + "Alpha", Root() + "Copy", std::filesystem::copy_options::recursive, error);
  ASSERT_FALSE(error) << error.message();
  (void)LogInAndWaitForTheTree();
  // Shared by the first case's check; it has to search anew because the rebuild in each case
  // replaces the entries.
  const auto added = [&]() -> CSystemViewDisplayEntry* {
    return Point() != nullptr ? Find(Point()->GetItemHandle(), "Added Data") : nullptr;
  };
  // The folder dialog's tree walked down to labels, then OK.
  const auto choose = [&](CSelectDataServerFolderDialog& folder, const std::vector<std::string>& labels) {
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && folder.Tree().topLevelItemCount() > 0; }));
    QTreeWidgetItem* parent = nullptr;
    for (const std::string& label : labels) {
      Entry* entry = FindFolder(folder.Tree(), parent, label);
      ASSERT_NE(entry, nullptr) << label;
      Pick(folder, entry);
      parent = entry->GetItemHandle();
    }
    ASSERT_TRUE(folder.OkButton()->isEnabled());
    folder.OkButton()->click();
  };
  // Set when the Open Database case selects its entry and compared in that case's done, so it must
  // live outside the table.
  int databasesBefore = 0;
  struct CCase {
    const char* dialog;
    int command;
    // A function, so the entry is looked up when the case has its turn. A pointer stored while the
    // table is built would be stale after the first rebuild.
    std::function<CSystemViewDisplayEntry*()> select;
    // After the rebuild, with the dialog open.
    std::function<void(QDialog&)> act;
    // What the tree shows once the dialog did its work.
    std::function<bool()> done;
  };
  // The cases share one installation and run in this order, so their effects add up. The rename
  // comes last because the backup case still looks for the database under the name "Standard
  // fixture".
  const std::vector<CCase> cases = {
      {"CAddDataServerDialog", kCommandAddDataServer, [&] { return Point(); },
       [&](QDialog& base) {
         auto& dialog = static_cast<CAddDataServerDialog&>(base);
         dialog.HostEdit()->setText("127.0.0.2");
         dialog.PortEdit()->setText(QString::number(m_side.GetDataServerPort(1)));
         dialog.DisplayNameEdit()->setText("Added Data");
         dialog.OkButton()->click();
         EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
       },
       [&] { return added() != nullptr; }},
      {"CEditDataServerDialog", kCommandEditDataServer, [&] { return Data(); },
       [&](QDialog& base) {
         auto& dialog = static_cast<CEditDataServerDialog&>(base);
         dialog.DescriptionEdit()->setPlainText("Rebuilt");
         dialog.OkButton()->click();
         EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
       },
       [&] {
         // The description is read from the tree's new record, which shows that the edit reached
         // the server and came back and was not just kept in the dialog.
         return Data() != nullptr &&
                ToQString(static_cast<const CAdminDataDataServer*>(Data()->GetRecord())->description) == "Rebuilt";
       }},
      {"CDatabaseBackupDialog", kCommandBackupDatabase, [&] { return Database("Standard fixture"); },
       [&](QDialog& base) {
         auto& dialog = static_cast<CDatabaseBackupDialog&>(base);
         // The box may already be on, and a click would then switch it off; the same holds for the
         // weekday below.
         if (!dialog.EnabledBox()->isChecked()) {
           dialog.EnabledBox()->click();
         }
         // A second dialog on top of the first. It is opened after the rebuild, so it also tests
         // the servers that the backup dialog passes on.
         Env().ExpectDialog("CSelectDataServerFolderDialog", [&](QDialog& folder) {
           choose(static_cast<CSelectDataServerFolderDialog&>(folder), {"Disk (a:)", "work"});
         });
         dialog.BrowseButton()->click();
         EXPECT_EQ(dialog.FolderEdit()->text(), "a:\\work\\");
         if (!dialog.WeekdayBox(0)->isChecked()) {
           dialog.WeekdayBox(0)->click();
         }
         // A folder, a weekday and a time together make the schedule complete enough for OK to be
         // enabled.
         dialog.WeekdayTime(0)->setText("2:00 am");
         ASSERT_TRUE(dialog.OkButton()->isEnabled());
         dialog.OkButton()->click();
         EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
       },
       [] { return true; }},
      {"CDatabaseRestoreDialog", kCommandRestoreDatabase, [&] { return Data(); },
       [&](QDialog& base) {
         auto& dialog = static_cast<CDatabaseRestoreDialog&>(base);
         // Drive a: has a "work" folder but no such file in it, so the request gets as far as the
         // data server and is refused there.
         dialog.ArchiveEdit()->setText("a:\\work\\missing.dat");
         dialog.FolderEdit()->setText("a:\\restored\\");
         dialog.NameEdit()->setText("Restored");
         // No such archive: the data server refuses, and the dialog says so.
         Env().ExpectMessageBox("*missing.dat*", kDialogOkId);
         dialog.OkButton()->click();
         EXPECT_TRUE(WaitIdle());
         Settle();
         // A refused restore keeps the dialog open with its entries, and the loop below closes it.
         // The case is done when no database "Restored" has appeared.
         EXPECT_TRUE(dialog.isVisible());
       },
       [&] { return Database("Restored") == nullptr; }},
      {"CSelectDataServerFolderDialog", kCommandOpenDatabase,
       [&] {
         // Counted just before the command, because earlier cases may have changed the tree. The
         // copy must add exactly one.
         databasesBefore = Data() != nullptr ? Data()->GetChildCount() : 0;
         return Data();
       },
       [&](QDialog& base) {
         choose(static_cast<CSelectDataServerFolderDialog&>(base), {"Disk (a:)", "Copy"});
       },
       [&] { return Data() != nullptr && Data()->GetChildCount() == databasesBefore + 1; }},
      {"CEditDatabaseDialog", kCommandEditDatabase, [&] { return Database("Standard fixture"); },
       [&](QDialog& base) {
         auto& dialog = static_cast<CEditDatabaseDialog&>(base);
         dialog.NameEdit()->setText("Renamed");
         dialog.OkButton()->click();
         EXPECT_TRUE(SettleUntil([&] { return !dialog.isVisible(); }));
       },
       [&] { return Database("Renamed") != nullptr; }},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.dialog);
    ASSERT_TRUE(WaitIdle());
    Select(c.select());
    Env().ExpectDialog(c.dialog, [&](QDialog& dialog) {
      // The dialog first finishes its own loading. The rebuild then hits a dialog at rest, and
      // what is tested is its next click and not a load cut short.
      EXPECT_TRUE(WaitIdle());
      Settle();
      RebuildTheTree();
      c.act(dialog);
      if (dialog.isVisible()) {
        // Closes a dialog that the case left open, like the restore after its refusal, and waits
        // so that nothing of it runs into the next case.
        dialog.reject();
        EXPECT_TRUE(WaitIdle());
      }
    });
    ASSERT_TRUE(ExecuteWhenIdle(View().GetCommandTable(), c.command));
    EXPECT_TRUE(WaitIdle());
    Settle();
    // Checked per case, so a prompt that was not shown is reported under the right dialog name and
    // is not left for the next case.
    Env().ScriptedPrompts().VerifyAllShown();
    // The dialog is gone before the servers' changes reach the tree, so the result is polled for
    // instead of being read once.
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && c.done(); }));
  }
}

}  // namespace
