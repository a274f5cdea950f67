// The project history window and the select-time dialog over alice's
// frame, the labels from the real servers with Alpha holding the standard
// fixture: "Alpha" with its label "Release 1.0", inherited by "Beta",
// which lies below the branch base Alpha. The comparison windows are a
// recording double.
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <vector>

#include "BrowserServerFixture.h"
#include "client/app/ProjectComparisonWindows.h"
#include "client/browser/BranchDialog.h"
#include "client/browser/LabelDialog.h"
#include "client/browser/ProjectLabelDialog.h"
#include "client/browser/ProjectSelectTimeDialog.h"
#include "client/browser/ProjectShowHistoryDialog.h"
#include "client/data/LabelEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/Options.h"
#include "gui/StaticField.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

CCoreString Text(const char* text) { return CCoreString(text); }

// Records the two-way comparisons the window asks for.
class CRecordingComparisons : public CProjectComparisonWindows {
 public:
  // Only the project and the two times are kept. The parent widget and the captions are dropped,
  // so no test can check them through this record.
  struct Call {
    CProjectEntity* project;
    QVFileTime timeA;
    QVFileTime timeB;
  };
  bool RunTwoWay(QWidget*, CProjectEntity* project, const CProjectComparisonCaptions&, QVFileTime timeA,
                 QVFileTime timeB) override {
    // Answering true tells the window that the comparison ran. The other entry points record
    // nothing and answer false, so a command that went through one of them would leave this list
    // short and fail the size check in the first test.
    calls.push_back({project, timeA, timeB});
    return true;
  }
  bool RunTwoWayWithWorkingFolder(QWidget*, CProjectEntity*, const CProjectComparisonCaptions&) override {
    return false;
  }
  bool RunThreeWay(QWidget*, CProjectEntity*, CProjectEntity*, const CProjectComparisonCaptions&) override {
    return false;
  }
  bool RunDifferenceForPeriod(QWidget*, CProjectEntity*) override { return false; }
  bool RunMerge(QWidget*, QVFileTime, CProjectEntity*, CProjectEntity*, CProjectEntity*, const CCoreString&, bool*,
                bool*) override {
    return false;
  }
  std::vector<Call> calls;
};

using D = CProjectShowHistoryDialog;

// Two clients work on the same server data. bob's, m_filler, prepares or changes projects behind
// alice's back, and alice's, Manager() with View(), carries the window under test. Each test
// scripts the dialogs and message boxes it expects, then calls a command, then runs the queued
// work with RunAll, and only after that looks at rows, entities and files.
class ProjectHistoryDialogTest : public BrowserServerTest {
 protected:
  // Set in the constructor because GoogleTest calls SetUp only after construction, so the choice
  // is in place before the base class starts its own setup.
  ProjectHistoryDialogTest() { m_alphaKind = ETestDatabase::kStandardFixture; }

  void SetUp() override {
    BrowserServerTest::SetUp();
    // A failed ASSERT or a skip in the base SetUp returns from that function only. Without this
    // check the code below would go on with a client that may not exist.
    if (IsSkipped() || HasFatalFailure()) return;
    // The factory keeps a plain pointer to a member of this fixture. It is set before any window
    // is opened, so that a comparison reaches the recorder instead of a real comparison window.
    m_factory.comparisons = &m_comparisons;
    // bob's two labels on Alpha.
    ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
    CProjectEntity* alpha = m_filler->FindRootProjectByName(Text("Alpha"), false);
    ASSERT_NE(alpha, nullptr);
    for (const char* name : {"Later one", "Later two"}) {
      const QVFileTime now = PlatformGetSystemFileTime();
      // The 64-bit time is passed as two 32-bit halves, low half first. A time of
      // 0x0000000200000005, for example, goes in as 5 and 2. The low half may turn negative in the
      // cast, but its bits are kept.
      ASSERT_NE(alpha->CreateLabel(Text(name), Text("by bob"), 0, false, 0, static_cast<int32_t>(now & 0xFFFFFFFFU),
                                   static_cast<int32_t>(now >> 32U), 0),
                nullptr);
    }
    // alice logs in after bob's labels are on the server, so they are there from the first time
    // her client asks for Alpha's labels.
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
    Expand(EntryAt(m_alpha, ""));
  }
  void TearDown() override {
    // The window was built over View(), so it is destroyed before the base class takes its part of
    // the fixture down.
    m_dialog.reset();
    BrowserServerTest::TearDown();
  }

  CProjectEntity* AliceRoot(const char* name) { return Manager().FindRootProjectByName(Text(name), true); }
  // Loads the project, replaces any earlier window with a new one and runs the queued work. On
  // return the labels are listed, or, if they could not be fetched, the message has been shown and
  // the window is hidden. Prompts that opening can raise must therefore be scripted before this
  // call.
  void Open(CProjectEntity* project) {
    ASSERT_NE(project, nullptr);
    (void)project->EnsureLoaded();
    m_dialog = std::make_unique<D>(&View());
    m_dialog->SetProject(project);
    m_dialog->resize(640, 300);
    m_dialog->show();
    RunAll();
  }
  CProjectHistoryViewControl& List() { return m_dialog->List(); }
  // Reads the names from the rows, in list order, and not from the project entity. The tests can
  // so tell a row that stayed from a label that stayed.
  QStringList Names() {
    QStringList names;
    for (int32_t i = 0; i < List().GetRowCount(); ++i) {
      names << ToQString(List().GetHistoryEntry(i)->GetColumnText(CHistoryViewControl::kColumnName));
    }
    return names;
  }
  // Marks rows directly instead of clicking them. The flag of each row and the list's count have
  // to change together, since both are set by hand here, and the old selection is cleared first so
  // that the count starts afresh.
  void Select(std::initializer_list<const char*> names) {
    (void)List().ClearSelection();
    for (const char* name : names) {
      bool found = false;
      for (int32_t i = 0; i < List().GetRowCount(); ++i) {
        CHistoryViewEntry* row = List().GetHistoryEntry(i);
        if (ToQString(row->GetColumnText(CHistoryViewControl::kColumnName)) != QString::fromLatin1(name)) continue;
        row->m_selected = true;
        ++List().m_selectedCount;
        found = true;
      }
      // The assertion names the label that has no row. Being fatal, it leaves only this helper,
      // and the calling test goes on.
      ASSERT_TRUE(found) << name;
    }
  }
  bool Enabled(int command) { return m_dialog->GetCommandTarget()->StateOf(command).enabled; }

  CRecordingComparisons m_comparisons;
  std::unique_ptr<D> m_dialog;
};

TEST_F(ProjectHistoryDialogTest, TheLabelsAreListedAndTheCommandsFollowTheSelection) {
  Open(AliceRoot("Alpha"));
  EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Project History for Alpha"));
  EXPECT_TRUE(Names().contains(QStringLiteral("Release 1.0")));
  EXPECT_TRUE(Names().contains(QStringLiteral("Later one")));
  EXPECT_EQ(List().GetSortColumn(), CHistoryViewControl::kColumnDate);
  EXPECT_TRUE(m_dialog->IsIdle());
  EXPECT_EQ(D::kHelpTopic, 1049);
  // One selection and the five command states it must lead to.
  struct Case {
    std::vector<const char*> rows;
    bool getLabel, differences, branch, remove, information;
  };
  // No working folder: Get Label stays off.
  const std::vector<Case> cases = {
      {{}, false, false, false, false, false},
      {{"Release 1.0"}, false, true, true, true, true},
      {{"Release 1.0", "Later one"}, false, true, false, true, false},
      {{"Release 1.0", "Later one", "Later two"}, false, false, false, true, false},
  };
  // One label allows everything but Get Label. A second one rules out Branch and Label
  // Information, which need a single label, and a third also rules out Show Differences, which
  // takes two at most. Delete works for any number of these labels.
  for (const Case& c : cases) {
    // The row count, 0 to 3, differs in each case, so it is enough to tell which one failed.
    SCOPED_TRACE(c.rows.size());
    (void)List().ClearSelection();
    // Select takes an initializer list and cannot be given the vector held in the case, so the
    // rows are marked here in the same way, flag and count together.
    for (const char* name : c.rows) {
      for (int32_t i = 0; i < List().GetRowCount(); ++i) {
        CHistoryViewEntry* row = List().GetHistoryEntry(i);
        if (ToQString(row->GetColumnText(CHistoryViewControl::kColumnName)) == QString::fromLatin1(name)) {
          row->m_selected = true;
          ++List().m_selectedCount;
        }
      }
    }
    EXPECT_EQ(Enabled(D::kCommandGetLabel), c.getLabel);
    EXPECT_EQ(Enabled(D::kCommandShowDifferences), c.differences);
    EXPECT_EQ(Enabled(D::kCommandBranch), c.branch);
    EXPECT_EQ(Enabled(D::kCommandDelete), c.remove);
    EXPECT_EQ(Enabled(D::kCommandLabelInformation), c.information);
  }
  Select({"Release 1.0"});
  // The rows were marked by hand, so the command states are refreshed by hand too before the
  // picture is taken.
  m_dialog->GetCommandTarget()->UpdateAll();
  (void)SaveScreenshot(*m_dialog, "project_history");

  // One label against now, two against each other.
  m_dialog->ShowDifferences();
  Select({"Release 1.0", "Later one"});
  m_dialog->ShowDifferences();
  // The first entry comes from the single label and the second from the pair. The checks below
  // rely on this order.
  ASSERT_EQ(m_comparisons.calls.size(), 2u);
  EXPECT_EQ(m_comparisons.calls[0].project, AliceRoot("Alpha"));
  const QVFileTime release = AliceRoot("Alpha")->FindLabelByName(Text("Release 1.0"))->time;
  const QVFileTime later = AliceRoot("Alpha")->FindLabelByName(Text("Later one"))->time;
  EXPECT_EQ(m_comparisons.calls[0].timeA, release);
  // With one label the second time is the present, whose exact value the test cannot know. It
  // checks only that the time of the other label was not taken from somewhere.
  EXPECT_NE(m_comparisons.calls[0].timeB, later);
  EXPECT_EQ(m_comparisons.calls[1].timeA, release);
  EXPECT_EQ(m_comparisons.calls[1].timeB, later);

  // The context menu greys what the selection does not allow.
  Select({"Release 1.0"});
  CCommandTable* table = m_dialog->GetCommandTarget();
  table->UpdateAll();
  // The menu takes its enabled states from the table, hence the update before it is built. It has
  // the window as its Qt parent as well as this owner, which is no double deletion: the pointer
  // goes at the end of the test, before TearDown drops the window, and a destroyed child leaves
  // its parent's list.
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(D::kMenu, D::kPopup, *table, m_dialog.get()));
  ASSERT_NE(menu, nullptr);
  std::vector<std::pair<int, bool>> items;
  for (QAction* action : menu->actions()) {
    // Separators carry no command, so they are left out, and the comparison below covers the order
    // of the commands as well as their states.
    if (!action->isSeparator()) items.emplace_back(action->data().toInt(), action->isEnabled());
  }
  EXPECT_EQ(items, (std::vector<std::pair<int, bool>>{{D::kCommandGetLabel, false},
                                                      {D::kCommandShowDifferences, true},
                                                      {D::kCommandBranch, true},
                                                      {D::kCommandDelete, true},
                                                      {D::kCommandLabelInformation, true}}));
  // popup returns at once, unlike exec, so the test can let the menu draw itself and then take the
  // picture.
  menu->popup(m_dialog->mapToGlobal(QPoint(60, 80)));
  ProcessPosted();
  (void)SaveScreenshot(*menu, "project_history_context_menu");
  menu->hide();
  // The context menu lists the five commands.
  TestGuiEnvironment().ExpectMenu(0, {{D::kCommandGetLabel, QStringLiteral("&Get Label...\tCtrl+G")},
                                      {D::kCommandShowDifferences, QStringLiteral("&Show Differences...\tCtrl+D")},
                                      {D::kCommandBranch, QStringLiteral("&Branch...\tCtrl+B")},
                                      {D::kCommandDelete, QStringLiteral("&Delete")},
                                      {D::kCommandLabelInformation, QStringLiteral("Label &Information...\tCtrl+I")}});
  m_dialog->OnListContextMenu();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(ProjectHistoryDialogTest, InheritedLabelsCannotBeDeletedAndBelowABaseNoBranchIsOffered) {
  CProjectEntity* alpha = AliceRoot("Alpha");
  (void)alpha->EnsureLoaded();
  // Beta has no label of its own in this fixture. The row comes from Alpha, which is why its
  // information can be shown while deleting it is refused.
  Open(alpha->FindSubprojectByName(Text("Beta")));
  ASSERT_TRUE(Names().contains(QStringLiteral("Release 1.0")));
  Select({"Release 1.0"});
  EXPECT_FALSE(Enabled(D::kCommandDelete));
  EXPECT_FALSE(Enabled(D::kCommandBranch));
  EXPECT_TRUE(Enabled(D::kCommandLabelInformation));
  // The Delete key does nothing then.
  m_dialog->OnListDeleteKey();
  // No question was scripted for the Delete key, since a selection that cannot be deleted must not
  // lead to one.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

// Regression: a deletion the server refused dropped the label on the
// client all the same.
TEST_F(ProjectHistoryDialogTest, DeleteStopsAtTheFirstRefusalKeepsItsRowAndClosesOnTheLastRow) {
  // The window is opened before bob deletes the label, so its row is still listed and can be
  // selected although the server no longer has it.
  Open(AliceRoot("Alpha"));
  // bob deletes "Later one" meanwhile: alice's deletion of it is refused.
  CProjectEntity* bobAlpha = m_filler->FindRootProjectByName(Text("Alpha"), false);
  ASSERT_NE(bobAlpha, nullptr);
  CLabelEntity* gone = bobAlpha->FindLabelByName(Text("Later one"));
  ASSERT_NE(gone, nullptr);
  int32_t result = -1;
  ASSERT_TRUE(bobAlpha->DeleteLabel(gone->GetEntityId(), false, &result));
  Select({"Later one", "Later two"});
  // The two boxes are scripted in the order they appear: first the question about the whole
  // selection, then a single error for the refused deletion.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("Do you want to delete all the selected labels?"), kIdYes);
  TestGuiEnvironment().ExpectMessageBox(
      QStringLiteral("An error occurred deleting one or more of the selected labels."), kIdOk);
  m_dialog->Delete();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, 16u);
  // The refused row and the one after it stay.
  EXPECT_TRUE(Names().contains(QStringLiteral("Later one")));
  EXPECT_TRUE(Names().contains(QStringLiteral("Later two")));
  // "Later two" could have been deleted, but it comes after the refused label and was not tried.
  // It has to remain in alice's project too, not just as a row.
  EXPECT_NE(AliceRoot("Alpha")->FindLabelByName(Text("Later two")), nullptr);
  // One own label: its name in the question, type 308.
  Select({"Later two"});
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("Do you want to delete the label 'Later two'\\?"), kIdYes);
  m_dialog->Delete();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(Names().contains(QStringLiteral("Later two")));
  // "Release 1.0" and the refused "Later one" are still listed, so the window stays open.
  EXPECT_FALSE(m_dialog->isHidden());
  // A fresh log-in lists "Release 1.0" and no longer "Later two".
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/fresh");
  // This log-in uses a cache folder of its own, so the labels it reports come from the server and
  // not from what alice's client holds in memory.
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_alpha));
  CProjectEntity* seen = fresh->FindRootProjectByName(Text("Alpha"), false);
  ASSERT_NE(seen, nullptr);
  std::vector<CLabelEntity*> labels;
  ASSERT_TRUE(seen->GetLabels(&labels));
  QStringList names;
  for (const CLabelEntity* label : labels) names << ToQString(label->name);
  EXPECT_TRUE(names.contains(QStringLiteral("Release 1.0")));
  EXPECT_FALSE(names.contains(QStringLiteral("Later two")));
  (void)fresh->Disconnect();
}

TEST_F(ProjectHistoryDialogTest, BranchFromALabelRefusesATakenNameAndSelectsTheNewBranch) {
  Open(AliceRoot("Alpha"));
  Select({"Release 1.0"});
  ASSERT_TRUE(Enabled(D::kCommandBranch));
  // Builds a handler that fills in the branch dialog with the given name. The inner lambda keeps
  // only the pointer, which is fine for string literals because they live as long as the program.
  const auto answer = [](const char* name) {
    return [name](QDialog& dialog) {
      auto& branch = dynamic_cast<CBranchDialog&>(dialog);
      // The queued work is run until none is left, so that the picker has its entries before the
      // root is chosen as the place for the branch.
      while (TestGuiEnvironment().RunPending() > 0) {
      }
      branch.Picker().SetSelectedEntry(branch.Picker().GetRootEntry());
      branch.NameEdit()->setText(QString::fromLatin1(name));
      // Works out the state of the OK button for the new choice and name, so that the assertion
      // below tests the finished input.
      branch.UpdateOK();
      ASSERT_TRUE(branch.OkButton()->isEnabled());
      branch.OnOK();
    };
  };
  // Gamma is already a root project of this database, so the name is refused. The window must then
  // stay open and not report a branch.
  TestGuiEnvironment().ExpectDialog(QStringLiteral("CBranchDialog"), answer("Gamma"));
  TestGuiEnvironment().ExpectMessageBox(
      QStringLiteral("A project with the name 'Gamma' already exists in Standard fixture."), kIdOk);
  m_dialog->Branch();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(m_dialog->isHidden());
  EXPECT_FALSE(m_dialog->Branched());

  Select({"Release 1.0"});
  TestGuiEnvironment().ExpectDialog(QStringLiteral("CBranchDialog"), answer("Release1"));
  m_dialog->Branch();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(m_dialog->Branched());
  EXPECT_TRUE(m_dialog->isHidden());
  // Success closes the window with result 1, while the refusal above left it open.
  EXPECT_EQ(m_dialog->result(), 1);
  CProjectEntity* made = AliceRoot("Release1");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->projectType, 1);
  // The view must have moved to the very entity that the lookup by name returns, not just to a
  // project with the same name.
  EXPECT_EQ(View().GetSelectedProject(), made);
  // bob's fresh log-in shows the branch.
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/fresh");
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_alpha));
  CProjectEntity* seen = fresh->FindRootProjectByName(Text("Release1"), false);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->projectType, 1);
  (void)fresh->Disconnect();
}

TEST_F(ProjectHistoryDialogTest, LabelInformationReloadsTheLabelsWithTheNewName) {
  Open(AliceRoot("Alpha"));
  Select({"Later one"});
  TestGuiEnvironment().ExpectDialog(QStringLiteral("CLabelInfoDialog"), [](QDialog& dialog) {
    auto* name = dynamic_cast<CLabelDialog&>(dialog).NameEdit();
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("Renamed one"));
    dynamic_cast<CDialogBase&>(dialog).OnOK();
    // Runs the work that OnOK has queued before the handler returns and the dialog goes away.
    while (TestGuiEnvironment().RunPending() > 0) {
    }
  });
  // The call returns with the reload still waiting in the queue. That is why the list can be seen
  // empty here and filled again after RunAll.
  m_dialog->ShowLabelInformation();
  // While the reload runs the list is empty: no row points at a freed label.
  EXPECT_EQ(List().GetRowCount(), 0);
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(Names().contains(QStringLiteral("Renamed one")));
  EXPECT_FALSE(Names().contains(QStringLiteral("Later one")));
}

TEST_F(ProjectHistoryDialogTest, GetLabelWritesTheProjectAsOfTheLabelIntoAMissingFolderAfterAsking) {
  CProjectEntity* alpha = AliceRoot("Alpha");
  const QString work = QString::fromStdString(m_cache.GetPath()) + "/work/";
  ASSERT_TRUE(QDir().mkpath(work));
  (void)alpha->EnsureLoaded();
  // Get Label needs a working folder, so one is set before the window opens. The first test sets
  // none and finds the command off for every selection.
  ASSERT_TRUE(alpha->SetAndStoreWorkingFolder(FromQString(work, false)));
  // This folder is deliberately not created. The first two rounds need it missing to get the
  // question about a folder that does not exist.
  const QString target = QString::fromStdString(m_cache.GetPath()) + "/at-release";
  Open(alpha);
  Select({"Release 1.0"});
  const CLabelEntity* release = alpha->FindLabelByName(Text("Release 1.0"));
  ASSERT_TRUE(Enabled(D::kCommandGetLabel))
      << ToQString(alpha->effectiveWorkingFolder).toStdString() << " "
      << (release != nullptr ? release->project == alpha : false) << " " << m_dialog->IsIdle();
  // Taken before any label is got, for the check further down that names no longer resolve as of
  // the label.
  const QVFileTime before = Manager().GetNameResolutionTime();
  // Types the target folder and clicks the real button. The same handler serves all three rounds,
  // so they differ only in the state of the folder and the answer given.
  const auto get = [target](QDialog& shown) {
    auto& dialog = static_cast<CProjectLabelDialog&>(shown);
    dialog.TargetEdit()->setText(target);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  };
  // No: nothing is got and names resolve as of now again.
  TestGuiEnvironment().ExpectDialog("CProjectLabelDialog", get);
  // The asterisks stand for the parts of the text that vary, such as the folder's path, which
  // depends on the cache folder.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("The folder '*' does not exist*"), kIdNo);
  m_dialog->GetLabel();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, 36u);
  EXPECT_FALSE(m_dialog->GotLabel());
  EXPECT_FALSE(QFile::exists(target + "/readme.txt"));
  TestGuiEnvironment().ExpectDialog("CProjectLabelDialog", get);
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("The folder '*' does not exist*"), kIdYes);
  m_dialog->GetLabel();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(m_dialog->GotLabel());
  EXPECT_TRUE(QFile::exists(target + "/readme.txt"));
  // The files go to the chosen folder alone. The project's own working folder gets none and, as
  // the next check shows, is still the one set at the start.
  EXPECT_FALSE(QFile::exists(work + "readme.txt"));
  EXPECT_EQ(ToQString(alpha->effectiveWorkingFolder), work);
  // The label is older than this starting value. A resolution time left at the label's time would
  // be smaller and fail here.
  EXPECT_GE(Manager().GetNameResolutionTime(), before);
  // An existing folder is asked about as a replacement.
  TestGuiEnvironment().ExpectDialog("CProjectLabelDialog", get);
  TestGuiEnvironment().ExpectMessageBox(
      QStringLiteral("Do you want to replace all files in '*' with the selected version?"), kIdNo);
  // The round answered with Yes created the folder, so this one gets the question about replacing
  // files. The three rounds cannot change places.
  m_dialog->GetLabel();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, 308u);
}

TEST_F(ProjectHistoryDialogTest, AProjectWhoseLabelsCannotBeFetchedIsToldAndTheWindowCloses) {
  CProjectEntity* bobGamma = m_filler->FindRootProjectByName(Text("Gamma"), false);
  ASSERT_NE(bobGamma, nullptr);
  // alice must have the project before bob deletes it. Her client then still holds an entity for
  // which the server can no longer give any labels.
  CProjectEntity* gamma = AliceRoot("Gamma");
  ASSERT_NE(gamma, nullptr);
  (void)gamma->EnsureLoaded();
  // bob deletes it after alice has it.
  ASSERT_EQ(m_filler->DeleteProject(bobGamma), 0);
  // Scripted before Open, because the message appears while Open runs the queued work.
  TestGuiEnvironment().ExpectMessageBox(QStringLiteral("There are no history labels for project 'Gamma'."), kIdOk);
  Open(gamma);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, 64u);
  // The window has closed itself, but the fixture still owns it, so it can be asked for its state.
  EXPECT_TRUE(m_dialog->isHidden());
}

// --- the select-time dialog ------------------------------------------------------------------------

TEST_F(ProjectHistoryDialogTest, SelectTimeTakesALabelsTimeAndAnswersByHowItCloses) {
  {
    // Without a project the dialog chooses a time for the whole database: the label list is
    // disabled and the name field shows the database.
    CProjectSelectTimeDialog dialog(m_frame.get());
    dialog.SetMainFrame(m_frame.get());
    dialog.SetDataManager(&Manager());
    dialog.SetCaptionId(8115);
    dialog.show();
    RunAll();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select End Time"));
    EXPECT_FALSE(dialog.List().isEnabled());
    EXPECT_EQ(dialog.NameField()->FullText(), ToQString(Manager().GetDatabaseName()));
    EXPECT_EQ(dialog.NameLabel()->text(), QStringLiteral("Database:"));
    (void)SaveScreenshot(dialog, "select_time_database");
    dialog.OnCancel();
    EXPECT_EQ(dialog.result(), kIdCancel);
  }
  // A time clearly before now, so that a field showing it cannot have taken the current time
  // instead.
  const QVFileTime start = GetCurrentUtcFileTime() - 1000000000ull;
  CProjectEntity* alpha = AliceRoot("Alpha");
  QVFileTime labelTime = 0;
  {
    CProjectSelectTimeDialog dialog(m_frame.get());
    dialog.SetMainFrame(m_frame.get());
    dialog.SetDataManager(&Manager());
    dialog.SetProject(alpha);
    dialog.SetChosenTime(start);
    dialog.show();
    RunAll();
    EXPECT_EQ(dialog.NameLabel()->text(), QStringLiteral("Project:"));
    EXPECT_EQ(dialog.TimeField().GetTime(), start);
    // Three at least: the fixture's label and the two that bob added in SetUp.
    ASSERT_GE(dialog.List().GetRowCount(), 3);
    (void)SaveScreenshot(dialog, "select_time_project");
    CHistoryViewEntry* row = dialog.List().GetHistoryEntry(0);
    row->m_selected = true;
    ++dialog.List().m_selectedCount;
    // Marking the row by hand does not run the dialog's handler, so it is called here. It copies
    // the label's time into the field.
    dialog.OnLabelPicked();
    labelTime = row->element->GetTime();
    EXPECT_EQ(dialog.TimeField().GetTime(), labelTime);
    // The close box gives the last set time, not the edited field's.
    (void)dialog.TimeField().SetTime(start);
    dialog.close();
    EXPECT_EQ(dialog.result(), 1);
    // The chosen time goes from start to the label's time when the row is picked. Setting the
    // field back to start changes only the field, so closing still answers with the label's time.
    EXPECT_EQ(dialog.GetChosenTime(), labelTime);
  }
  {
    CProjectSelectTimeDialog dialog(m_frame.get());
    dialog.SetMainFrame(m_frame.get());
    dialog.SetProject(alpha);
    dialog.show();
    RunAll();
    // It opens where it was closed.
    int32_t left = 0;
    int32_t top = 0;
    int32_t w = 0;
    int32_t h = 0;
    // The position was stored under this number when the dialog before this one closed, so the
    // blocks have to run in this order.
    ASSERT_TRUE(m_frame->GetOptions()->GetWindowPosition(110, left, top, w, h));
    EXPECT_EQ(dialog.width(), w);
    (void)dialog.TimeField().SetTime(start);
    dialog.OnOK();
    EXPECT_EQ(dialog.result(), 1);
    // OK takes the time from the field, unlike the close box above, which passes over an edit made
    // there.
    EXPECT_EQ(dialog.GetChosenTime(), start);
  }
  struct Topic {
    int32_t caption;
    int32_t topic;
  };
  // The first four captions each have a topic of their own. The last stands for any caption
  // without one and must give 0.
  for (const Topic& t : {Topic{8083, 1105}, Topic{8084, 1106}, Topic{8115, 1030}, Topic{8116, 1031}, Topic{8500, 0}}) {
    SCOPED_TRACE(t.caption);
    EXPECT_EQ(CProjectSelectTimeDialog::HelpTopicFor(t.caption), t.topic);
  }
}

}  // namespace
}  // namespace browser_test
