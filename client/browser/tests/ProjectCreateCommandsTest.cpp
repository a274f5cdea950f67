// The project view's create, label, working-folder and properties commands
// against the real servers: what alice does through the view, bob reads
// back from the server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QPushButton>
#include <QTest>

#include "BrowserServerFixture.h"
#include "client/app/SetWorkingFolderDialog.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/CreateProjectDialog.h"
#include "client/browser/DatabasePropertiesDialog.h"
#include "client/browser/LabelDialog.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "foundation/CoreTime.h"
#include "gui/MessageBoxDialog.h"
#include "gui/StaticField.h"
#include "support/gui/GuiTestPixels.h"
#include "platform/gui/UserPrompts.h"

namespace browser_test {
namespace {

// Drives the project view as alice and checks the outcome in her tree and through a second log-in.
// A test makes its projects, logs alice in, selects an entry, and queues the answers to the
// dialogs and message boxes before it calls the command, so that the script is waiting when they
// open. RunAll then lets queued work finish before the selection, the tree and the script are
// checked. The server's side is read through m_fresh, a session that BobsRoot replaces on each
// call, or through m_filler. The last test needs no server and so does without the fixture.
class ProjectCreateCommandsTest : public BrowserServerTest {
 protected:
  // Calls the view's click handler directly and lets its work finish. The assertion leaves only
  // this helper, so after a missing entry the calling test still runs on with the old selection.
  void Select(const QString& path) {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, path);
    ASSERT_NE(entry, nullptr) << path.toStdString();
    View().OnTreeEntryClicked(entry);
    RunAll();
  }
  // Only queues the script. The name is captured by value because the lambda runs when the dialog
  // opens, after this function has returned.
  static void ExpectCreateProject(const QString& name) {
    TestGuiEnvironment().ExpectDialog("CCreateProjectDialog", [name](QDialog& shown) {
      auto& dialog = static_cast<CCreateProjectDialog&>(shown);
      dialog.NameEdit()->setText(name);
      // Checked between typing and clicking, since a disabled button ignores the click and the
      // dialog would stay open.
      EXPECT_TRUE(dialog.OkButton()->isEnabled()) << name.toStdString();
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
  }
  // Serves both label dialogs. The cast is unchecked, so whatever dialogName stands for must be a
  // CLabelDialog or derive from it.
  static void ExpectLabel(const char* dialogName, const QString& name) {
    TestGuiEnvironment().ExpectDialog(dialogName, [name](QDialog& shown) {
      auto& dialog = static_cast<CLabelDialog&>(shown);
      dialog.NameEdit()->setText(name);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
  }
  // bob's fresh look (a new log-in) at Alpha's root project name.
  CProjectEntity* BobsRoot(const char* name) {
    // The old session ends before the new log-in. The assignment below would otherwise drop it
    // only after the second log-in for the same user had been made.
    if (m_fresh != nullptr) (void)m_fresh->Disconnect();
    m_fresh = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/bob-fresh");
    // Null stands for a failed log-in, a failed selection or a name not found. A project returned
    // here is to be used only until the next call, which replaces the manager it came from.
    if (m_fresh == nullptr || !m_fresh->SelectDatabase(m_alpha)) return nullptr;
    return m_fresh->FindRootProjectByName(name, true);
  }
  // m_fresh belongs to this derived class and would otherwise live on until the destructor, past
  // the base class's own clean-up. It is therefore disconnected and destroyed first.
  void TearDown() override {
    if (m_fresh != nullptr) (void)m_fresh->Disconnect();
    m_fresh.reset();
    BrowserServerTest::TearDown();
  }
  static void Verify() { TestGuiEnvironment().ScriptedPrompts().VerifyAllShown(); }
  // Null until the first BobsRoot call, and again after a failed log-in.
  std::unique_ptr<CDataManager> m_fresh;
};

TEST_F(ProjectCreateCommandsTest, CreateProjectUnderAParentAndAtTheRootWithItsClashes) {
  (void)MakeRoot(m_alpha, "Road");
  ASSERT_TRUE(LogIn());
  Select("Road");
  EXPECT_TRUE(View().OnUpdateCreateProject().enabled);
  ExpectCreateProject("Docs");
  View().OnCreateProject();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // A successful create moves the selection from the parent to the new project.
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), "Docs");
  EXPECT_NE(EntryAt(m_alpha, "Road\\Docs"), nullptr);
  CProjectEntity* road = BobsRoot("Road");
  ASSERT_NE(road, nullptr);
  EXPECT_NE(road->FindSubprojectByName("Docs"), nullptr);

  // The same name again (another case) is refused before anything is sent.
  Select("Road");
  // ExpectCreateProject also checks that OK is enabled, so the clash is not stopped in the dialog
  // but reported after it. The message repeats the name as typed, DOCS, not the stored Docs.
  ExpectCreateProject("DOCS");
  TestGuiEnvironment().ExpectMessageBox("The project 'DOCS' already exists in Road.", kIdOk);
  View().OnCreateProject();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();

  // At the database: a root project; a clash names the database.
  CProjectTreeControlEntry* database = EntryAt(m_alpha, "");
  ASSERT_NE(database, nullptr);
  // Select is for projects and leaves the tree's own selection alone; for the database entry the
  // tree is set as well before the click handler runs.
  Tree().SetSelectedEntry(database);
  View().OnTreeEntryClicked(database);
  RunAll();
  EXPECT_TRUE(View().OnUpdateCreateProject().enabled);
  // A current database with no current project is the state in which the command makes a root
  // project instead of a subproject.
  ASSERT_NE(View().GetSelectedDatabase(), nullptr);
  ASSERT_EQ(View().GetSelectedProject(), nullptr);
  ExpectCreateProject("Second");
  View().OnCreateProject();
  RunAll();
  EXPECT_NE(EntryAt(m_alpha, "Second"), nullptr);
  EXPECT_NE(BobsRoot("Second"), nullptr);
  // Creating a project selects it, as seen with Docs, so the database has to be selected again or
  // the next name would be tried below Second.
  Tree().SetSelectedEntry(EntryAt(m_alpha, ""));
  View().OnTreeEntryClicked(EntryAt(m_alpha, ""));
  RunAll();
  ExpectCreateProject("road");
  TestGuiEnvironment().ExpectMessageBox("The project 'road' already exists in Alpha.", kIdOk);
  View().OnCreateProject();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ProjectCreateCommandsTest, LabelsAndBackLabelsReachTheServer) {
  (void)MakeRoot(m_alpha, "Road");
  ASSERT_TRUE(LogIn());
  Select("Road");
  EXPECT_TRUE(View().OnUpdateCreateLabel().enabled);
  ExpectLabel("CLabelDialog", "L1");
  View().OnCreateLabel();
  RunAll();
  ExpectLabel("CBackLabelDialog", "Back1");
  // The field shows minutes: now falls before the project's creation a
  // moment ago, and the label goes just after it.
  TestGuiEnvironment().ExpectMessageBox("The selected label timestamp is before*", kIdOk);
  View().OnCreateBackLabel();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // One fresh log-in after both commands is enough, since both labels belong to the same project.
  CProjectEntity* road = BobsRoot("Road");
  ASSERT_NE(road, nullptr);
  std::vector<CLabelEntity*> labels;
  ASSERT_TRUE(road->GetLabels(&labels));
  // The names are collected so that a failed check prints the whole list.
  QStringList names;
  for (const CLabelEntity* label : labels) names << ToQString(label->name);
  EXPECT_TRUE(names.contains("L1")) << names.join(",").toStdString();
  EXPECT_TRUE(names.contains("Back1")) << names.join(",").toStdString();
}

// Refusal needs both a working folder and a check-out. The three runs go from one file checked out
// without a folder, which is allowed, to one and then two files with a folder, which are refused.
TEST_F(ProjectCreateCommandsTest, SetWorkingFolderRefusesWhileFilesAreCheckedOut) {
  CProjectEntity* bobs = MakeRoot(m_alpha, "Road");
  // Ends in a slash because the file names are appended to it directly.
  const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/";
  ASSERT_TRUE(QDir().mkpath(source));
  for (const char* name : {"a.txt", "b.txt"}) {
    QFile file(source + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("text\n"), 5);
    // Closed before AddFile reads the path, so that the buffered bytes are on disk.
    file.close();
    int32_t result = -1;
    ASSERT_NE(bobs->AddFile(name, FromQString(source + name, false), "", &result), nullptr) << result;
  }
  ASSERT_TRUE(LogIn());
  // Cleaned here and again when compared, so a trailing slash on the stored folder makes no
  // difference.
  const QString first = QDir::cleanPath(QString::fromStdString(m_cache.GetPath()) + "/alice/Road");
  const QString second = QDir::cleanPath(QString::fromStdString(m_cache.GetPath()) + "/alice/Other");
  ASSERT_TRUE(QDir().mkpath(first));
  ASSERT_TRUE(QDir().mkpath(second));
  Select("Road");
  CProjectEntity* road = View().GetSelectedProject();
  ASSERT_NE(road, nullptr);
  EXPECT_TRUE(View().OnUpdateSetWorkingFolder().enabled);

  // Without a folder check-outs do not matter: the folder is set.
  (void)road->EnsureLoaded();
  // Files 0 and 1 are used by index below. Which of the two names comes first does not matter, as
  // only the number of check-outs counts.
  ASSERT_GE(road->GetFiles().size(), 2U);
  ASSERT_TRUE(road->GetFiles()[0]->CheckOut(false, true) == 0);
  TestGuiEnvironment().ExpectDialog("CSetWorkingFolderDialog", [first](QDialog& shown) {
    auto& dialog = static_cast<CSetWorkingFolderDialog&>(shown);
    dialog.Edit()->setText(first);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  View().OnSetWorkingFolder();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(road->HasWorkingFolder());
  EXPECT_EQ(QDir::cleanPath(ToQString(road->effectiveWorkingFolder)), first);

  // One file checked out: the singular text; two: the count.
  TestGuiEnvironment().ExpectMessageBox("There is currently 1 file checked out under this project.*", kIdOk);
  // Only a message box is scripted here: the refusal comes instead of the folder dialog.
  View().OnSetWorkingFolder();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_TRUE(road->GetFiles()[1]->CheckOut(false, true) == 0);
  TestGuiEnvironment().ExpectMessageBox("There are currently 2 files checked out under this project.*", kIdOk);
  View().OnSetWorkingFolder();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The two refusals have left the folder set earlier as it was.
  EXPECT_EQ(QDir::cleanPath(ToQString(road->effectiveWorkingFolder)), first);
  (void)second;
}

TEST_F(ProjectCreateCommandsTest, PropertiesOpensTheProjectSheet) {
  (void)MakeRoot(m_alpha, "Road");
  ASSERT_TRUE(LogIn());
  Select("Road");
  EXPECT_TRUE(View().OnUpdateProperties().enabled);
  bool shown = false;
  // The flag is captured by reference and outlives the call. RunAll lets the open sheet finish its
  // queued work before reject closes it.
  TestGuiEnvironment().ExpectDialog("CProjectPropertiesDialog", [&shown](QDialog& dialog) {
    shown = true;
    RunAll();
    dialog.reject();
  });
  View().OnProperties();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(shown);
}

TEST_F(ProjectCreateCommandsTest, DatabasePropertiesShowTheServersTotals) {
  CProjectEntity* road = MakeRoot(m_alpha, "Road");
  (void)MakeSub(road, "Sub");
  {
    // Not logged in yet: no current database, "Offline" and zeros.
    CDatabasePropertiesDialog offline;
    // The sheet is handed no database. It takes what it shows from the frame, which has nobody
    // logged in at this point.
    offline.SetMainFrame(m_frame.get());
    offline.show();
    RunAll();
    CDatabasePropertiesPage& page = offline.MainPage();
    EXPECT_EQ(page.Field(CDatabasePropertiesPage::kStatusId)->FullText(), "Offline");
    for (const int id : {CDatabasePropertiesPage::kTotalSubprojectsId, CDatabasePropertiesPage::kTotalFilesId,
                         CDatabasePropertiesPage::kTotalLabelsId, CDatabasePropertiesPage::kTotalCheckedOutId}) {
      EXPECT_EQ(page.Field(id)->FullText(), "0") << id;
    }
  }
  ASSERT_TRUE(LogIn());
  CProjectTreeControlEntry* database = EntryAt(m_alpha, "");
  ASSERT_NE(database, nullptr);
  Tree().SetSelectedEntry(database);
  View().OnTreeEntryClicked(database);
  RunAll();
  EXPECT_TRUE(View().OnUpdateProperties().enabled);
  bool opened = false;
  TestGuiEnvironment().ExpectDialog("CDatabasePropertiesDialog", [&opened](QDialog& dialog) {
    opened = true;
    RunAll();
    dialog.reject();
  });
  View().OnProperties();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(opened);

  // The sheet opened by the command was only checked for opening. This second one is shown without
  // blocking, so its fields can be read at leisure.
  CDatabasePropertiesDialog sheet;
  sheet.SetMainFrame(m_frame.get());
  sheet.show();
  RunAll();
  CDatabasePropertiesPage& page = sheet.MainPage();
  const auto shown = [&page](int id) { return page.Field(id)->FullText(); };
  EXPECT_EQ(sheet.windowTitle(), "Database Properties");
  EXPECT_EQ(shown(CDatabasePropertiesPage::kNameId), "Alpha");
  EXPECT_EQ(shown(CDatabasePropertiesPage::kStatusId), "Online");
  EXPECT_EQ(shown(CDatabasePropertiesPage::kRightsId), "Full");
  EXPECT_FALSE(shown(CDatabasePropertiesPage::kCreationTimeId).isEmpty());
  // The expected totals come from another connection than the one that filled the sheet. They are
  // formatted the same way, so separators in large numbers do not upset the comparison.
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  EXPECT_EQ(shown(CDatabasePropertiesPage::kTotalSubprojectsId),
            ToQString(FormatNumberWithSeparators(m_filler->GetDatabaseProjectCount())));
  EXPECT_EQ(shown(CDatabasePropertiesPage::kTotalFilesId),
            ToQString(FormatNumberWithSeparators(m_filler->GetDatabaseFileCount())));
  EXPECT_EQ(shown(CDatabasePropertiesPage::kTotalLabelsId),
            ToQString(FormatNumberWithSeparators(m_filler->GetDatabaseLabelCount())));
  EXPECT_EQ(shown(CDatabasePropertiesPage::kTotalCheckedOutId),
            ToQString(FormatNumberWithSeparators(m_filler->GetDatabaseCheckedOutFileCount())));
  // The comparisons above would also hold if both sides said zero; this one rules that out.
  EXPECT_NE(shown(CDatabasePropertiesPage::kTotalSubprojectsId), "0");
  ASSERT_EQ(sheet.Tabs()->count(), 2);
  EXPECT_EQ(sheet.Tabs()->tabText(1), "Description");
  (void)SaveScreenshot(sheet, "database_properties_page");
}

TEST_F(ProjectCreateCommandsTest, TheContextMenuAndTheKeysRunTheCommands) {
  (void)MakeRoot(m_alpha, "Road");
  ASSERT_TRUE(LogIn());
  Select("Road");
  // The menu's Create Project... opens the dialog.
  TestGuiEnvironment().ExpectMenu(6056);
  // The menu choice and the dialog it leads to are both queued before the right click, in the
  // order they appear.
  ExpectCreateProject("FromMenu");
  Tree().OnEntryRightClicked(EntryAt(m_alpha, "Road"), QPoint(40, 40));
  RunAll();
  Verify();
  EXPECT_NE(EntryAt(m_alpha, "Road\\FromMenu"), nullptr);
  // Ctrl+L creates a label.
  Select("Road");
  ExpectLabel("CLabelDialog", "KeyLabel");
  // The key event goes straight to the command table, so the test does not depend on which widget
  // has the focus.
  QKeyEvent key(QEvent::KeyPress, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(View().Commands().HandleKey(key));
  RunAll();
  Verify();
  // The first menu was answered by the script. This one is built by hand for the picture, with
  // popup, which returns at once and leaves the menu open.
  QMenu menu(&View());
  View().BuildContextMenu(menu);
  menu.popup(View().mapToGlobal(QPoint(40, 40)));
  ProcessPosted();
  (void)SaveScreenshot(menu, "project_context_menu_create_commands");
  menu.close();
}

TEST_F(ProjectCreateCommandsTest, AddNewAndCreateWorkspaceOpenTheirDialogs) {
  (void)MakeRoot(m_alpha, "Road");
  ASSERT_TRUE(LogIn());
  Select("Road");
  // Add New needs a working folder.
  EXPECT_FALSE(View().OnUpdateAddNew().enabled);
  CProjectEntity* road = View().GetSelectedProject();
  ASSERT_NE(road, nullptr);
  const QString work = QDir::cleanPath(QString::fromStdString(m_cache.GetPath()) + "/alice/Road");
  ASSERT_TRUE(QDir().mkpath(work));
  // Stored on the project itself, without the dialog. The check below shows that the rule follows
  // at once with the selection unchanged.
  ASSERT_TRUE(road->SetAndStoreWorkingFolder(FromQString(work, false)));
  EXPECT_TRUE(View().OnUpdateAddNew().enabled);
  TestGuiEnvironment().ExpectDialog("CAddNewDialog", [](QDialog& dialog) { dialog.reject(); });
  View().OnAddNew();
  RunAll();
  Verify();
  EXPECT_TRUE(View().OnUpdateCreateWorkspace().enabled);
  TestGuiEnvironment().ExpectDialog("CCreateWorkspaceDialog", [](QDialog& dialog) {
    RunAll();
    // The dialog may already have closed itself while RunAll ran, after the message about missing
    // labels, so it is rejected only if it is still open.
    if (dialog.isVisible()) dialog.reject();
  });
  // A project without labels offers no point to branch from.
  TestGuiEnvironment().ExpectMessageBox("There are no history labels for project 'Road'.", kIdOk);
  View().OnCreateWorkspace();
  RunAll();
  Verify();
  // A database entry has no workspace to make.
  Tree().SetSelectedEntry(EntryAt(m_alpha, ""));
  View().OnTreeEntryClicked(EntryAt(m_alpha, ""));
  RunAll();
  EXPECT_FALSE(View().OnUpdateCreateWorkspace().enabled);
  EXPECT_FALSE(View().OnUpdateCreateLabel().enabled);
  EXPECT_FALSE(View().OnUpdateSetWorkingFolder().enabled);
}

TEST_F(ProjectCreateCommandsTest, TheImportSummaryAsTheUserSeesIt) {
  // No import runs here: the numbers are fixed text, and the box is shown without blocking so that
  // it can be pictured.
  CMessageBoxDialog box(m_frame.get());
  box.SetText("Added 2 projects and 48 files to Tree.\n\n2 files could not be added.");
  box.SetCaption("Quindralvestone Client");
  box.SetType(0x40);
  box.show();
  ProcessPosted();
  (void)SaveScreenshot(box, "add_project_tree_summary_8021");
  box.hide();
}

TEST(DatabasePropertiesRights, TheFourRightsAndNothingElse) {
  // There is no fixture to do this, and the texts are looked up among the registered strings.
  RegisterBrowserStrings();
  // The values 4 and -1 lie just outside the known range 0 to 3 and must give an empty text rather
  // than a neighbour's.
  const std::vector<std::pair<int32_t, QString>> cases = {
      {0, "Full"}, {1, "Read/Write"}, {2, "Read Only"}, {3, "None"}, {4, ""}, {-1, ""}};
  for (const auto& [right, text] : cases) {
    SCOPED_TRACE(right);
    EXPECT_EQ(ToQString(CDatabasePropertiesPage::RightsText(right)), text);
  }
}

}  // namespace
}  // namespace browser_test
