// The project picker and the move dialogs over the real project view,
// logged in through the real servers: the filtered, lazily filled picker,
// the Move button's rules, the project move through the tree's drop and
// the file moves through the data manager.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include "BrowserServerFixture.h"
#include "client/browser/MoveDialogs.h"
#include "client/browser/ProjectSelectControl.h"
#include "client/data/FileEntity.h"
#include "gui/StaticField.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Drives the project picker and the two move dialogs against a logged-in client. Tests with data
// first create projects on the server through the fixture, then log in as alice and expand the
// main tree. They write states such as status or access right onto alice's entities before the
// dialog is shown, because the picker filters its entries by them. Answers to message boxes are
// queued before the OnOK that raises them, and RunAll delivers the work this starts. Results are
// read from the dialog, the view's request counter or a second login.
CCoreString Text(const char* text) { return CCoreString(text); }

// Passes each move on to the data manager and keeps a list of what the dialog asked for. It holds
// the manager by reference, so the manager must outlive it.
class CManagerMover : public IFileMover {
 public:
  explicit CManagerMover(CDataManager& manager) : m_manager(manager) {}
  int32_t MoveFile(CFileEntity* file, CProjectEntity* target) override {
    // Recorded before the move is tried, so a file whose move fails is listed too. That is why
    // b.txt appears in the final list although it stays in Source.
    moved.push_back(ToQString(file->name));
    return m_manager.MoveFile(file, target);
  }
  QStringList moved;

 private:
  CDataManager& m_manager;
};

class MoveDialogsTest : public BrowserServerTest {
 protected:
  // The texts of entry's children as the picker shows them.
  static QStringList Children(const CProjectSelectControlEntry* entry) {
    QStringList texts;
    // A missing entry or one without a tree item gives an empty list, so a comparison with
    // expected names fails without a crash.
    if (entry == nullptr || entry->GetItemHandle() == nullptr) return texts;
    // Takes the direct children only, in display order, so a compared list checks the sorting as
    // well as the filter.
    for (int i = 0; i < entry->GetItemHandle()->childCount(); ++i) texts << entry->GetItemHandle()->child(i)->text(0);
    return texts;
  }
  // A click on the picker's entry, its loading delivered.
  static void Click(CProjectSelectControl& picker, CProjectSelectControlEntry* entry) {
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(entry, nullptr);
    // No mouse event is sent here, so the selection is set by hand before the click handler runs.
    picker.SetSelectedEntry(entry);
    picker.OnEntryClicked(entry);
    RunAll();
  }
  CProjectEntity* AliceRoot(const char* name) { return Manager().FindRootProjectByName(Text(name), true); }
  bool AddFile(CProjectEntity* project, const char* name) {
    const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/";
    QDir().mkpath(source);
    QFile file(source + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray("content of ") + name) < 0) return false;
    // Closing flushes the buffered bytes; AddFile is given the path and not this open file.
    file.close();
    int32_t result = -1;
    return project->AddFile(name, FromQString(source + name, false), "", &result) != nullptr;
  }
};

TEST_F(MoveDialogsTest, MoveProjectOffersOnlyAllowedTargetsAndMovesThroughTheDrop) {
  CProjectEntity* a = MakeRoot(m_alpha, "A");
  MakeRoot(m_alpha, "B");
  MakeRoot(m_alpha, "Merging");
  MakeRoot(m_alpha, "Done");
  // Created out of order, so that the expected list Ws, x2, x10 proves the picker's own sorting.
  for (const char* name : {"x10", "Moving", "x2", "Locked", "Ws"}) MakeSub(a, name);
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
  // Expanded from the outside in, before the subprojects are looked up by name.
  Expand(EntryAt(m_alpha, ""));
  Expand(EntryAt(m_alpha, "A"));
  CProjectEntity* aliceA = AliceRoot("A");
  ASSERT_NE(aliceA, nullptr);
  CProjectEntity* moving = aliceA->FindSubprojectByName(Text("Moving"));
  ASSERT_NE(moving, nullptr);
  // States the server would report; set on alice's entities.
  AliceRoot("Merging")->status = kProjectStatusMergeInProgress;
  AliceRoot("Done")->status = 2;  // a committed feature
  aliceA->FindSubprojectByName(Text("Locked"))->accessRight = 2;
  aliceA->FindSubprojectByName(Text("Ws"))->projectType = kProjectTypeWorkspace;

  CMoveProjectDialog dialog(&View(), CMoveProjectDialog::kProjectTemplateId, m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetProject(moving);
  dialog.show();
  RunAll();
  CMoveProjectSelectControl& picker = dialog.Picker();
  CProjectSelectControlEntry* database = picker.FindDatabaseEntry(aliceA->databaseInterface);
  ASSERT_NE(database, nullptr);
  // Of the four root projects, Merging and Done drop out because of the status set above.
  EXPECT_EQ(Children(database), QStringList({"A", "B"}));
  CProjectSelectControlEntry* entryA = picker.FindProjectEntry(aliceA);
  // Moving is not offered as its own parent, and Locked drops out through its access right. The
  // workspace comes first, and x2 stands before x10 because digits are compared as numbers.
  EXPECT_EQ(Children(entryA), QStringList({"Ws", "x2", "x10"}));
  // The current parent is selected: nothing to move.
  EXPECT_EQ(picker.GetSelectedEntry(), entryA);
  EXPECT_FALSE(dialog.MoveButton()->isEnabled());
  // The second click on a filled entry must not add its children again; the list below is
  // unchanged.
  for (int round = 0; round < 2; ++round) Click(picker, entryA);
  EXPECT_EQ(Children(entryA), QStringList({"Ws", "x2", "x10"}));
  EXPECT_FALSE(dialog.MoveButton()->isEnabled());
  // The database entry only notifies: nothing is loaded.
  picker.SetSelectedEntry(database);
  picker.OnEntryClicked(database);
  // Nothing ran, so the click on the database queued no request.
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 0);
  // Moving lies under A, so the top level is a real change of place. For a project already at the
  // top the same choice leaves the button disabled.
  EXPECT_TRUE(dialog.MoveButton()->isEnabled());
  // A real click on B through the tree's own handling.
  CProjectSelectControlEntry* entryB = picker.FindProjectEntry(AliceRoot("B"));
  ASSERT_NE(entryB, nullptr);
  // visualItemRect gives viewport coordinates, so the click has to go to the viewport and not to
  // the picker itself.
  QTest::mouseClick(picker.viewport(), Qt::LeftButton, {}, picker.visualItemRect(entryB->GetItemHandle()).center());
  RunAll();
  EXPECT_EQ(picker.GetSelectedEntry(), entryB);
  EXPECT_TRUE(dialog.MoveButton()->isEnabled());
  // A resize keeps the placement the dialog set.
  dialog.resize(dialog.width() + 40, dialog.height() + 30);
  EXPECT_EQ(picker.geometry(), picker.GetPlacement());
  EXPECT_EQ(picker.geometry().left(), 12);
  (void)SaveScreenshot(dialog, "move_project_dialog");
  Expand(EntryAt(m_alpha, "B"));
  // Kept so that the check below measures the difference and does not depend on earlier requests.
  const int32_t before = View().GetMoveRequestCount();
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Moving' to 'B'?", kIdNo);
  dialog.OnOK();
  RunAll();
  EXPECT_EQ(dialog.result(), 1);
  // The result names A, the parent from which Moving was to leave, and not the chosen B.
  EXPECT_EQ(dialog.GetResultId(), aliceA->GetEntityId());
  // The question was answered No, yet the counter rises by one: it counts requests that reach the
  // view, not moves carried out.
  EXPECT_EQ(View().GetMoveRequestCount(), before + 1);
}

TEST_F(MoveDialogsTest, ATopLevelProjectCannotMoveToTheTopAndCloseSavesItsPlacement) {
  MakeRoot(m_alpha, "Top");
  MakeRoot(m_alpha, "Other");
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
  Expand(EntryAt(m_alpha, ""));
  // Stored before the dialog is made, under the key read back after closing. Both the far-off
  // corner and the negative width must be ignored.
  ASSERT_TRUE(m_frame->SetClientWindowPosition(83, -50000, -50000, -10, 200));
  CMoveProjectDialog dialog(&View(), CMoveProjectDialog::kProjectTemplateId, m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetProject(AliceRoot("Top"));
  dialog.show();
  RunAll();
  // A placement off every screen is not used.
  EXPECT_GT(dialog.width(), 0);
  EXPECT_GE(dialog.width(), dialog.minimumWidth());
  // A top-level project has no parent project that could be preselected.
  EXPECT_EQ(dialog.Picker().GetSelectedEntry(), nullptr);
  EXPECT_FALSE(dialog.MoveButton()->isEnabled());
  CProjectSelectControlEntry* database = dialog.Picker().FindDatabaseEntry(AliceRoot("Top")->databaseInterface);
  Click(dialog.Picker(), database);
  // Top already lies directly in the database, so choosing it would change nothing.
  EXPECT_FALSE(dialog.MoveButton()->isEnabled());
  EXPECT_EQ(Children(database), QStringList({"Other"}));
  dialog.OnCancel();
  // Cancel ends with 2 here, not with Qt's Rejected, which is 0.
  EXPECT_EQ(dialog.result(), 2);
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  EXPECT_TRUE(m_frame->GetClientWindowPosition(83, left, top, width, height));
  // The stored width was -10, so a positive one proves that closing wrote the dialog's own
  // placement.
  EXPECT_GT(width, 0);
}

TEST_F(MoveDialogsTest, AProjectInAWorkspaceIsOfferedOnlyItsBranchAncestor) {
  CProjectEntity* workspace = MakeRoot(m_alpha, "W");
  // Builds W > Mid > Inner, so Inner has a parent, Mid, and one further ancestor, W.
  MakeSub(MakeSub(workspace, "Mid"), "Inner");
  MakeRoot(m_alpha, "Elsewhere");
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
  Expand(EntryAt(m_alpha, ""));
  CProjectEntity* aliceW = AliceRoot("W");
  ASSERT_NE(aliceW, nullptr);
  // A workspace is a branch; set on alice's entity.
  aliceW->projectType = kProjectTypeWorkspace;
  aliceW->branch = 1;
  CProjectEntity* mid = aliceW->FindSubprojectByName(Text("Mid"));
  ASSERT_NE(mid, nullptr);
  CProjectEntity* inner = mid->FindSubprojectByName(Text("Inner"));
  ASSERT_NE(inner, nullptr);
  CMoveProjectDialog dialog(&View(), CMoveProjectDialog::kProjectTemplateId, m_frame.get());
  dialog.SetOwnerFrame(m_frame.get());
  dialog.SetProject(inner);
  dialog.show();
  RunAll();
  CProjectSelectControlEntry* database = dialog.Picker().FindDatabaseEntry(aliceW->databaseInterface);
  // Elsewhere is an ordinary root project, but it lies outside the workspace and is not offered.
  EXPECT_EQ(Children(database), QStringList({"W"}));
  EXPECT_EQ(Children(dialog.Picker().FindProjectEntry(aliceW)), QStringList({"Mid"}));
  EXPECT_EQ(dialog.Picker().GetSelectedEntry(), dialog.Picker().FindProjectEntry(mid));
  EXPECT_FALSE(dialog.MoveButton()->isEnabled());
  // No top-level move out of a workspace.
  Click(dialog.Picker(), database);
  EXPECT_FALSE(dialog.MoveButton()->isEnabled());
  Click(dialog.Picker(), dialog.Picker().FindProjectEntry(aliceW));
  // W is inside the branch and is not the current parent, so it is the one target tried here that
  // enables the button.
  EXPECT_TRUE(dialog.MoveButton()->isEnabled());
  dialog.OnCancel();
}

// Without an owner view creation fails and the getters give null, so callers must check both
// before using such a picker.
TEST_F(MoveDialogsTest, APickerWithoutOwnerViewHasNoImagesAndTakesNoInput) {
  CProjectSelectControl picker;
  EXPECT_FALSE(picker.CreateControl());
  EXPECT_FALSE(picker.IsEnabledForInput());
  EXPECT_EQ(picker.GetMainFrame(), nullptr);
  EXPECT_EQ(picker.GetDataManager(), nullptr);
  EXPECT_FALSE(picker.IsDragEnabled());
}

TEST_F(MoveDialogsTest, MovingTwoFilesStopsAtTheNameClashAndRefreshesBothProjects) {
  CProjectEntity* source = MakeRoot(m_alpha, "Source");
  CProjectEntity* target = MakeRoot(m_alpha, "Target");
  ASSERT_TRUE(AddFile(source, "a.txt"));
  ASSERT_TRUE(AddFile(source, "b.txt"));
  ASSERT_TRUE(AddFile(target, "b.txt"));
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
  Expand(EntryAt(m_alpha, ""));
  CProjectEntity* aliceSource = AliceRoot("Source");
  ASSERT_TRUE(aliceSource->EnsureLoaded());
  // Shared by both cases, so the list checked after the loop is their sum: nothing from No, two
  // names from Yes.
  CManagerMover mover(Manager());
  const struct {
    const char* what;
    int answer;
  } cases[] = {{"No moves nothing", kIdNo}, {"Yes moves until the clash", kIdYes}};
  // No has to run first. The Yes case takes a.txt out of Source, and each round needs to find both
  // files there.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CMoveFileDialog dialog(&View(), m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    dialog.SetProject(aliceSource);
    dialog.SetFileMover(&mover);
    dialog.AddFile(aliceSource->FindFileByName(Text("a.txt"), true));
    dialog.AddFile(aliceSource->FindFileByName(Text("b.txt"), true));
    dialog.show();
    RunAll();
  RunAll();
    EXPECT_EQ(dialog.FilesField()->text(), "a.txt, b.txt");
    // The files' project is shown and selected: nothing to move yet.
    CProjectSelectControlEntry* database = dialog.Picker().FindDatabaseEntry(aliceSource->databaseInterface);
    EXPECT_EQ(Children(database), QStringList({"Source", "Target"}));
    EXPECT_EQ(dialog.Picker().GetSelectedEntry(), dialog.Picker().FindProjectEntry(aliceSource));
    EXPECT_FALSE(dialog.MoveButton()->isEnabled());
    Click(dialog.Picker(), dialog.Picker().FindProjectEntry(AliceRoot("Target")));
    EXPECT_TRUE(dialog.MoveButton()->isEnabled());
    if (c.answer == kIdNo) (void)SaveScreenshot(dialog, "move_files_dialog");
    TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move the selected files to 'Target'?",
                                          c.answer);
    // Only after Yes does the move of b.txt meet the file of that name in Target, so only then is
    // a second box expected.
    if (c.answer == kIdYes) {
      TestGuiEnvironment().ExpectMessageBox("A file with the name 'b.txt' already exists in Target.", kIdOk);
    }
    dialog.OnOK();
    RunAll();
    EXPECT_EQ(dialog.result(), 1);
    // A result project is given after Yes even though the second file failed, because a.txt did
    // move.
    EXPECT_EQ(dialog.GetResultProject() != nullptr, c.answer == kIdYes);
  }
  EXPECT_EQ(mover.moved, QStringList({"a.txt", "b.txt"}));
  EXPECT_EQ(CMoveFileDialog::kFileHelpTopic, 1064);
  // A fresh look from bob's side: a.txt went, b.txt stayed.
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/fresh");
  // This login has its own cache folder, so what it finds does not come from alice's loaded
  // entities.
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_alpha));
  CProjectEntity* seen = fresh->FindRootProjectByName(Text("Target"), true);
  ASSERT_NE(seen, nullptr);
  EXPECT_NE(seen->FindFileByName(Text("a.txt"), true), nullptr);
  EXPECT_NE(fresh->FindRootProjectByName(Text("Source"), true)->FindFileByName(Text("b.txt"), true), nullptr);
  (void)fresh->Disconnect();
  (void)target;
}

}  // namespace
}  // namespace browser_test
