// Add Project Tree against the real servers: the dialog's checks, the
// import of a local tree under a project and at the top of the database,
// the question about an existing target and the summaries.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "BrowserServerFixture.h"
#include "client/browser/AddProjectTreeDialog.h"
#include "client/data/ClientInterfaceOptions.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Drives the project view's command for adding a tree from end to end. A test writes local files,
// logs in, selects a target, queues the answers to the dialog and the message boxes, and only then
// calls OnAddProjectTree, because the prompts appear while the command runs. RunAll lets pending
// work finish, and Verify then checks that the queued prompts were shown. Results are read on the
// client through the view and the stored options, and from the server through a second log-in kept
// in m_fresh.
class AddProjectTreeTest : public BrowserServerTest {
 protected:
  // folder/name with one line.
  static void WriteFile(const QString& folder, const QString& name) {
    // mkpath also succeeds when the folder is already there, so several files can go into one
    // folder. A failed assertion leaves only this helper.
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_GT(file.write("line of " + name.toUtf8() + "\n"), 0);
  }
  // A tree "Tree": two files at its top, two in one/, one in two/.
  QString MakeTree() {
    const QString top = QDir::cleanPath(QString::fromStdString(m_local.GetPath()) + "/Tree");
    WriteFile(top, "a.txt");
    WriteFile(top, "b.txt");
    WriteFile(top + "/one", "c.txt");
    WriteFile(top + "/one", "d.txt");
    WriteFile(top + "/two", "e.txt");
    return top;
  }
  // The dialog answered with folder (and OK).
  static void ExpectTreeDialog(const QString& folder) {
    // The callback runs later, when the dialog opens, so folder is captured by value; the caller's
    // string may be gone by then.
    TestGuiEnvironment().ExpectDialog("CAddProjectTreeDialog", [folder](QDialog& shown) {
      auto& dialog = static_cast<CAddProjectTreeDialog&>(shown);
      dialog.FolderEdit()->setText(folder);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
  }
  // Road must exist and the log-in must be done before this is called. RunAll delivers what the
  // click starts, so that the command finds Road as its target.
  void SelectRoad() {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Road");
    ASSERT_NE(entry, nullptr);
    View().OnTreeEntryClicked(entry);
    RunAll();
  }
  static void Verify() { TestGuiEnvironment().ScriptedPrompts().VerifyAllShown(); }
  // bob's fresh look (a new log-in) at Alpha's root project name.
  CProjectEntity* BobsRoot(const char* name) {
    // A client still logged in from an earlier call is disconnected first, since the new one uses
    // the same user and cache folder. Project pointers from the earlier call should not be used
    // after this, because their manager is replaced.
    if (m_fresh != nullptr) (void)m_fresh->Disconnect();
    m_fresh = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/bob-fresh");
    if (m_fresh == nullptr || !m_fresh->SelectDatabase(m_alpha)) return nullptr;
    return m_fresh->FindRootProjectByName(name, true);
  }
  void TearDown() override {
    if (m_fresh != nullptr) (void)m_fresh->Disconnect();
    m_fresh.reset();
    BrowserServerTest::TearDown();
  }
  std::unique_ptr<CDataManager> m_fresh;

  CTemporaryFolder m_local{"add-tree"};
};

TEST_F(AddProjectTreeTest, ImportsATreeUnderAProjectAndAsksAboutAnExistingTarget) {
  (void)MakeRoot(m_alpha, "Road");
  const QString tree = MakeTree();
  ASSERT_TRUE(LogIn());
  SelectRoad();
  EXPECT_TRUE(View().OnUpdateAddProjectTree().enabled);
  ExpectTreeDialog(tree);
  // The three projects are Tree itself, one and two; the five files are a.txt to e.txt. The target
  // counts as added because it did not exist under Road.
  TestGuiEnvironment().ExpectMessageBox("Added 3 projects and 5 files to Tree.", kIdOk);
  View().OnAddProjectTree();
  RunAll();
  Verify();
  // The target is selected with the source as its working folder.
  CProjectEntity* selected = View().GetSelectedProject();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(ToQString(selected->name), "Tree");
  EXPECT_EQ(QDir::cleanPath(ToQString(selected->effectiveWorkingFolder)), QDir::cleanPath(tree));
  // Option 16 keeps the folder with its trailing separator.
  EXPECT_EQ(ToQString(m_frame->GetClientOptions()->GetAddProjectTreeSourceFolder()), tree + "/");
  // bob sees what was imported.
  CProjectEntity* road = BobsRoot("Road");
  ASSERT_NE(road, nullptr);
  CProjectEntity* imported = road->FindSubprojectByName("Tree");
  ASSERT_NE(imported, nullptr);
  (void)imported->EnsureLoaded();
  EXPECT_EQ(imported->GetFiles().size(), 2U);
  CProjectEntity* one = imported->FindSubprojectByName("one");
  ASSERT_NE(one, nullptr);
  (void)one->EnsureLoaded();
  EXPECT_EQ(one->GetFiles().size(), 2U);

  // Again into Road: the question names the existing target twice; No
  // ends before anything is sent.
  SelectRoad();
  ExpectTreeDialog(tree);
  // No summary is queued after the question, so the answer No has to end the command without one.
  TestGuiEnvironment().ExpectMessageBox(
      "The project 'Tree' already exists. Do you want to add all newly found projects and files to Tree?", kIdNo);
  View().OnAddProjectTree();
  RunAll();
  Verify();
  EXPECT_EQ(View().GetProgress(), nullptr);

  // Yes with one new file adds only that one.
  WriteFile(tree + "/two", "f.txt");
  SelectRoad();
  ExpectTreeDialog(tree);
  TestGuiEnvironment().ExpectMessageBox("The project 'Tree' already exists.*", kIdYes);
  // Tree, one and two are already there, and so are the five earlier files; only f.txt in two is
  // new, which gives 0 and 1.
  TestGuiEnvironment().ExpectMessageBox("Added 0 projects and 1 files to Tree.", kIdOk);
  View().OnAddProjectTree();
  RunAll();
  Verify();
}

TEST_F(AddProjectTreeTest, ImportsAtTheTopOfTheDatabaseAndTellsWhenNothingWasFound) {
  const QString tree = MakeTree();
  const QString empty = QDir::cleanPath(QString::fromStdString(m_local.GetPath()) + "/Empty");
  ASSERT_TRUE(QDir().mkpath(empty));
  ASSERT_TRUE(LogIn());
  CProjectTreeControlEntry* database = EntryAt(m_alpha, "");
  ASSERT_NE(database, nullptr);
  Tree().SetSelectedEntry(database);
  View().OnTreeEntryClicked(database);
  RunAll();
  EXPECT_TRUE(View().OnUpdateAddProjectTree().enabled);
  // The database's default is the home folder.
  TestGuiEnvironment().ExpectDialog("CAddProjectTreeDialog", [tree](QDialog& shown) {
    auto& dialog = static_cast<CAddProjectTreeDialog&>(shown);
    // No import has stored a source folder yet in this test, so the dialog falls back to the
    // default.
    EXPECT_EQ(dialog.FolderEdit()->text(), QString::fromStdString(PlatformGetHomeFolder()));
    EXPECT_EQ(dialog.TargetField().FullText(), "Import the source folder and all its subfolders into Alpha");
    dialog.FolderEdit()->setText(tree);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("Added 3 projects and 5 files to Tree.", kIdOk);
  View().OnAddProjectTree();
  RunAll();
  Verify();
  EXPECT_NE(EntryAt(m_alpha, "Tree"), nullptr);
  EXPECT_NE(BobsRoot("Tree"), nullptr);

  // An empty folder gives nothing back; option 16 is now proposed.
  Tree().SetSelectedEntry(EntryAt(m_alpha, ""));
  // An import leaves its target selected, so the database has to be chosen again to be the target
  // of the second run.
  View().OnTreeEntryClicked(EntryAt(m_alpha, ""));
  RunAll();
  TestGuiEnvironment().ExpectDialog("CAddProjectTreeDialog", [tree, empty](QDialog& shown) {
    auto& dialog = static_cast<CAddProjectTreeDialog&>(shown);
    EXPECT_EQ(dialog.FolderEdit()->text(), tree + "/");
    dialog.FolderEdit()->setText(empty);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("No matching projects or files were found in source folder '*Empty/'.", kIdOk);
  View().OnAddProjectTree();
  RunAll();
  Verify();
}

TEST_F(AddProjectTreeTest, AFolderNameTheServerRefusesIsCountedAsAFailedProject) {
  (void)MakeRoot(m_alpha, "Road");
  const QString top = QDir::cleanPath(QString::fromStdString(m_local.GetPath()) + "/Named");
  WriteFile(top, "a.txt");
  // A colon is allowed in a folder name on Unix file systems, so the local tree can hold a name
  // that the server refuses.
  WriteFile(top + "/a:b", "b.txt");
  ASSERT_TRUE(LogIn());
  SelectRoad();
  ExpectTreeDialog(top);
  // Named and a.txt arrive, which gives 1 and 1. The folder a:b is the one failed project, and
  // b.txt inside it appears in neither count.
  TestGuiEnvironment().ExpectMessageBox("Added 1 projects and 1 files to Named.\n\n1 projects could not be added.", kIdOk);
  View().OnAddProjectTree();
  RunAll();
  Verify();
  CProjectEntity* road = BobsRoot("Road");
  ASSERT_NE(road, nullptr);
  CProjectEntity* named = road->FindSubprojectByName("Named");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->FindSubprojectByName("a:b"), nullptr);
}

TEST_F(AddProjectTreeTest, TheDialogRefusesBadFoldersAndExcludingEverything) {
  (void)MakeRoot(m_alpha, "Road");
  ASSERT_TRUE(LogIn());
  SelectRoad();
  const QString missing = QString::fromStdString(m_local.GetPath()) + "/missing";
  const QString file = QString::fromStdString(m_local.GetPath()) + "/plain.txt";
  WriteFile(QString::fromStdString(m_local.GetPath()), "plain.txt");
  const QString program = QCoreApplication::applicationDirPath();
  const QString link = QString::fromStdString(m_local.GetPath()) + "/program-link";
  // The link lies outside the program's folder but leads to it, so the check has to follow links
  // and not just compare the typed path.
  ASSERT_TRUE(QFile::link(program, link));
  TestGuiEnvironment().ExpectDialog("CAddProjectTreeDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CAddProjectTreeDialog&>(shown);
    EXPECT_TRUE(dialog.IncludeButton()->isChecked());
    EXPECT_EQ(dialog.PatternEdit()->text(), "*.*");
    EXPECT_FALSE(dialog.EmptyFoldersBox()->isChecked());
    QTest::mouseClick(dialog.ExcludeButton(), Qt::LeftButton);
    // Excluding everything is refused: " * " is treated like "*" once its blanks are dropped,
    // while "*.*" stays allowed. The order matters, because "*.obj" is left in the field and is
    // the pattern expected in the options below.
    for (const auto& [pattern, allowed] : std::vector<std::pair<QString, bool>>{
             {" * ", false}, {"*", false}, {"*.*", true}, {"*.obj", true}}) {
      SCOPED_TRACE(pattern.toStdString());
      dialog.PatternEdit()->setText(pattern);
      EXPECT_EQ(dialog.OkButton()->isEnabled(), allowed);
    }
    (void)SaveScreenshot(dialog, "add_project_tree_dialog_exclude");
    // Each refused folder: its message, the dialog stays, the pattern of
    // the mode is stored all the same.
    struct CCase {
      QString folder;
      QString message;
    };
    const std::vector<CCase> cases = {
        {missing, "The folder '*missing' does not exist."},
        {file, "The folder '*plain.txt' does not exist."},
        {QString::fromStdString(m_local.GetPath()) + "/a\tb", "The folder '*' does not exist."},
        {program, "The folder '*' is in the installation folder and cannot be used."},
        {program + "/..", ""},
        {link, "The folder '*program-link' is in the installation folder and cannot be used."},
    };
    for (const CCase& c : cases) {
      // A case without a message is not typed in; the parent of the program's folder is checked
      // after the dialog by calling IsInInstallationFolder directly.
      if (c.message.isEmpty()) continue;
      SCOPED_TRACE(c.folder.toStdString());
      TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
      dialog.FolderEdit()->setText(c.folder);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_TRUE(dialog.OkButton()->isEnabled());
      EXPECT_EQ(ToQString(m_frame->GetClientOptions()->GetAddProjectTreeExcludeSpec()), "*.obj");
      // Starts as true, so the false expected below can only come from the stored option.
      bool include = true;
      ASSERT_TRUE(m_frame->GetClientOptions()->GetAddProjectTreeInclude(include));
      EXPECT_FALSE(include);
    }
    // The folders typed in were all refused, so the dialog is still open; reject closes it without
    // an import and the command can return.
    dialog.reject();
  });
  View().OnAddProjectTree();
  RunAll();
  Verify();
  // The folder holding the program's folder is no part of it.
  EXPECT_FALSE(CAddProjectTreeDialog::IsInInstallationFolder(QDir::cleanPath(program + "/..")));
  // The ".." is resolved first, which leaves the program's own folder, and that folder itself
  // counts as inside.
  EXPECT_TRUE(CAddProjectTreeDialog::IsInInstallationFolder(program + "/sub/.."));
  // Path components are compared exactly: another letter case is another folder.
  EXPECT_FALSE(CAddProjectTreeDialog::IsInInstallationFolder(program.toUpper()));

  // The next opening starts in Exclude mode with its stored pattern.
  TestGuiEnvironment().ExpectDialog("CAddProjectTreeDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CAddProjectTreeDialog&>(shown);
    EXPECT_TRUE(dialog.ExcludeButton()->isChecked());
    EXPECT_EQ(dialog.PatternEdit()->text(), "*.obj");
    dialog.reject();
  });
  View().OnAddProjectTree();
  RunAll();
  Verify();
}

}  // namespace
}  // namespace browser_test
