// The project view's delete, rename, project-wide rename, move, hide and
// show commands over the real servers, with Alpha holding the standard
// fixture ("Alpha" a branch base, "Delta" its maintenance branch merged
// back, "Epsilon" the base of "Zeta" and the hidden "Eta", "Theta" below
// "Gamma") and bob's own projects made in each test.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "BrowserServerFixture.h"
#include "client/app/RenameDialogs.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/DeleteDialog.h"
#include "client/browser/MoveDialogs.h"
#include "client/browser/ShowProjectDialog.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "gui/MessageBoxDialog.h"
#include "gui/StaticField.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Runs the project view's editing commands by id and checks the prompts, the tree, the stored
// hidden list and the server after each. A test first builds its data through m_filler, bob's
// connection, then calls Start to log alice in, so that her view reads finished data; changes bob
// makes later are there to leave her copy out of date. Nested entries are expanded before they are
// selected, prompts are queued in the order they will appear, and only then does Run execute the
// command. Entities from bob's and alice's managers are separate objects, so they are matched by
// entity id.
constexpr int kDelete = 6060;
constexpr int kRename = 6179;
constexpr int kProjectWideRename = 6176;
constexpr int kHide = 6115;
constexpr int kHideRelated = 6116;
constexpr int kHideUnrelated = 6117;
constexpr int kShow = 6192;

CCoreString Text(const char* text) { return CCoreString(text); }
// A file that cannot be opened gives the same empty result as an empty one.
QByteArray Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
// Replaces the whole file. True means that every byte was accepted, and the file is closed when
// the function returns.
bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}
// Looks at the owner's write bit alone, without trying to open the file.
bool IsWritable(const QString& path) { return (QFileInfo(path).permissions() & QFile::WriteOwner) != 0; }
// The point is in viewport coordinates, so mouse events built from it must go to the viewport and
// not to the tree. The entry's parents must be expanded, as a row that is not laid out has no
// usable rectangle.
QPoint CenterOf(CProjectTreeControl& tree, CProjectTreeControlEntry* entry) {
  return tree.visualItemRect(entry->GetItemHandle()).center();
}

class ProjectEditCommandsTest : public BrowserServerTest {
 protected:
  // Set in the constructor because gtest runs it before SetUp.
  ProjectEditCommandsTest() { m_alphaKind = ETestDatabase::kStandardFixture; }

  // bob's projects are made before alice logs in: call Start after them.
  void Start() {
    // These assertions leave Start alone; the test that called it goes on and fails at its next
    // check.
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
    Expand(EntryAt(m_alpha, ""));
  }
  // Returns alice's copy of the project. Null means that the path has no entry or that the view
  // ended up with no project selected. It uses EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  CProjectEntity* Select(const QString& path) {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, path);
    EXPECT_NE(entry, nullptr) << path.toStdString();
    if (entry == nullptr) return nullptr;
    View().OnTreeEntryClicked(entry);
    RunAll();
    return View().GetSelectedProject();
  }
  // Runs the command on the selection; false when its rule refused.
  bool Run(int id) {
    // True only says that the command was allowed to run. A command whose question is answered
    // with No still returns true, so callers check the outcome separately.
    const bool ran = View().Commands().Execute(id);
    RunAll();
    return ran;
  }
  CProjectEntity* AliceRoot(const char* name) { return Manager().FindRootProjectByName(Text(name), true); }
  // Dialogs count as well as message boxes, so the difference between two calls shows whether
  // anything unexpected came up.
  [[nodiscard]] size_t PromptCount() const { return TestGuiEnvironment().ScriptedPrompts().Records().size(); }
  // The last prompt as the user sees it, over the frame.
  void SaveLastBox(const QString& name) {
    // At least one prompt must have been recorded. The real box has been answered by now, so a
    // copy is built from its text, caption and type.
    const CPromptRecord& record = TestGuiEnvironment().ScriptedPrompts().Records().back();
    CMessageBoxDialog box(m_frame.get());
    box.SetText(record.text);
    box.SetCaption(record.caption);
    box.SetType(record.type);
    box.show();
    ProcessPosted();
    (void)SaveScreenshot(box, name);
    box.hide();
  }
  // bob's file name in project, from a local file of contents.
  void AddFile(CProjectEntity* project, const char* name, const QByteArray& contents) {
    // The name is appended directly, hence the slash at the end.
    const QString source = QString::fromStdString(m_cache.GetPath()) + "/source/";
    ASSERT_TRUE(QDir().mkpath(source));
    ASSERT_TRUE(Write(source + name, contents));
    int32_t result = -1;
    // The result is printed on failure, and its start value of -1 shows when the call never set
    // it.
    ASSERT_NE(project->AddFile(name, FromQString(source + name, false), "", &result), nullptr) << result;
  }
  // alice's working folder for the project at path.
  QString GiveFolder(const QString& path) {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, path);
    EXPECT_NE(entry, nullptr);
    if (entry == nullptr) return {};
    // cleanPath drops a trailing slash, so one is put back for callers that append a file name:
    // Work gives the cache path followed by /alice/Work/.
    const QString folder = QDir::cleanPath(QString::fromStdString(m_cache.GetPath()) + "/alice/" + path) + "/";
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(entry->GetProject()->SetAndStoreWorkingFolder(FromQString(folder, false)));
    return folder;
  }
  // bob logged in anew, as another program would (one session per user:
  // the old one ends first); Alpha selected.
  CDataManager* Fresh() {
    if (m_filler != nullptr) (void)m_filler->Disconnect();
    // The assignment destroys the previous manager, so projects and files obtained through it
    // earlier must not be used after this call.
    m_filler = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_cache.GetPath() + "/bob");
    EXPECT_NE(m_filler, nullptr);
    if (m_filler == nullptr || !m_filler->SelectDatabase(m_alpha)) return nullptr;
    // m_filler keeps ownership; the pointer is good until the next call.
    return m_filler.get();
  }
  // bob's root base with a label and its maintenance (or feature) branch,
  // a root too; the branch's id.
  int64_t Branch(CProjectEntity* base, const char* branch, bool feature = false) {
    // The label is the point to branch from and has to exist before the parameters can name it. It
    // is always L, so the helper is meant to be called once for each base.
    int32_t result = -1;
    EXPECT_NE(base->CreateLabel(Text("L"), Text(""), 0, false, 0, 0, 0, 0, &result), nullptr);
    CCreateBranchParameters parameters;
    parameters.sourceProject = base;
    parameters.branchLabel = base->FindLabelByName(Text("L"));
    parameters.name = branch;
    parameters.labelName = "Branched";
    EXPECT_EQ(feature ? m_filler->CreateFeatureBranch(&parameters) : m_filler->CreateMaintenanceBranch(&parameters), 0);
    // Filled in by the create call, so it means something only when that call returned 0.
    return parameters.newProjectId;
  }
  // Reads the hidden ids from the client options. Used beside IsProjectHidden, it shows that the
  // options and the manager agree.
  std::vector<int64_t> Option28() {
    std::vector<int64_t> hidden;
    (void)m_frame->GetClientOptions()->GetHiddenProjects(m_alpha, hidden);
    return hidden;
  }
};

// --- delete -----------------------------------------------------------------------------------

TEST_F(ProjectEditCommandsTest, DeleteRefusesBasesAsksItsQuestionsAndDeletesOnYes) {
  CProjectEntity* outer = MakeRoot(m_alpha, "Outer");
  (void)MakeSub(outer, "Inner");
  Start();
  Expand(EntryAt(m_alpha, "Gamma"));
  struct Case {
    const char* path;
    const char* prompt;
    int answer;
    bool gone;
  };
  // The order matters: the cases share one tree, and Theta has to survive the No before the Yes
  // deletes it.
  const Case cases[] = {
      {"Alpha", "The project 'Alpha' serves as the base for another managed branch and cannot be deleted.", kIdOk,
       false},
      {"Delta", "The project 'Delta' is a managed project that has had merge operations performed on it.*", kIdNo,
       false},
      {"Gamma\\Theta", "Are you sure you want to delete project 'Theta'?", kIdNo, false},
      {"Gamma\\Theta", "Are you sure you want to delete project 'Theta'?", kIdYes, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.path);
    ASSERT_NE(Select(test.path), nullptr);
    ASSERT_TRUE(View().OnUpdateDeleteProject().enabled);
    // VerifyAllShown proves that the expected prompt came; the count proves that no other came
    // with it.
    const size_t before = PromptCount();
    TestGuiEnvironment().ExpectMessageBox(test.prompt, test.answer);
    EXPECT_TRUE(Run(kDelete));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    ASSERT_EQ(PromptCount(), before + 1);
    const uint32_t type = TestGuiEnvironment().ScriptedPrompts().Records().back().type;
    // Refusals have only OK. The questions make the second button the default, so pressing Enter
    // without reading means No.
    EXPECT_EQ(type, test.answer == kIdOk ? kMbIconError : (kMbYesNo | kMbIconError | kMbDefButton2));
    EXPECT_EQ(EntryAt(m_alpha, test.path) == nullptr, test.gone);
  }
  // The parent is refreshed and shown selected; the server agrees.
  EXPECT_EQ(View().GetSelectedProject(), AliceRoot("Gamma"));
  CProjectEntity* gamma = AliceRoot("Gamma");
  ASSERT_NE(gamma, nullptr);
  EXPECT_EQ(gamma->FindSubprojectByName(Text("Theta")), nullptr);
  // Checked after successes and refusals alike, since a tree left with redraw off would stop
  // showing changes.
  EXPECT_TRUE(Tree().GetRedrawFlag());
  // The command must not leave a change set open, whichever way it ended.
  EXPECT_EQ(Manager().GetDatabaseInterface()->GetActiveChangeSet(), nullptr);
}

TEST_F(ProjectEditCommandsTest, AProjectWithALaterLabelIsDeletedThroughTheDeleteDialog) {
  // The parent's label is later than the child's creation.
  CProjectEntity* shelf = MakeRoot(m_alpha, "Shelf");
  (void)MakeSub(shelf, "Labelled");
  // Pushed past the current time, so the label is later than the child made a moment ago even if
  // the clock has not moved between the two calls.
  const QVFileTime now = PlatformGetSystemFileTime() + 10000000;
  // The 64-bit time travels as two 32-bit halves, low half first: 0x123456789 would be passed as
  // 0x23456789 and 0x1.
  ASSERT_NE(shelf->CreateLabel(Text("L1"), Text(""), static_cast<int32_t>(now & 0xFFFFFFFFU),
                               static_cast<int32_t>(now >> 32U)),
            nullptr);
  Start();
  Expand(EntryAt(m_alpha, "Shelf"));
  ASSERT_NE(Select("Shelf\\Labelled"), nullptr);
  QString prompt;
  QString caption;
  // Text and caption are copied out while the dialog is open, because it no longer exists when
  // they are compared.
  TestGuiEnvironment().ExpectDialog("CDeleteDialog", [&](QDialog& shown) {
    auto& dialog = static_cast<CDeleteDialog&>(shown);
    prompt = dialog.PromptField()->FullText();
    caption = dialog.windowTitle();
    (void)SaveScreenshot(dialog, "delete_project_dialog");
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(Run(kDelete));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(prompt, "Please confirm you want to delete project 'Labelled'.");
  EXPECT_EQ(caption, "Delete Project");
  EXPECT_EQ(EntryAt(m_alpha, "Shelf\\Labelled"), nullptr);
  EXPECT_TRUE(Tree().GetRedrawFlag());
  // shelf is bob's copy and still lists the child until it is read again.
  ASSERT_TRUE(shelf->Refresh());
  EXPECT_EQ(shelf->FindSubprojectByName(Text("Labelled")), nullptr);
  // A root project: no parent to refresh, the tree shows it gone.
  ASSERT_NE(Select("Shelf"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete project 'Shelf'?", kIdYes);
  EXPECT_TRUE(Run(kDelete));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(EntryAt(m_alpha, "Shelf"), nullptr);
  // The new log-in replaces m_filler, so shelf must not be used from here on.
  CDataManager* fresh = Fresh();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->FindRootProjectByName(Text("Shelf"), true), nullptr);
}

TEST_F(ProjectEditCommandsTest, DeleteRefusesAChildBaseOfAnOutsideBranchAndCancelsAMergeItConfirms) {
  // Outer is no base itself. Its child is, and the branch made from that child is a root outside
  // Outer's tree, which is what blocks deleting the parent.
  CProjectEntity* outer = MakeRoot(m_alpha, "Outer");
  CProjectEntity* inner = MakeSub(outer, "Inner");
  (void)Branch(inner, "InnerBranch");
  CProjectEntity* base = MakeRoot(m_alpha, "MBase");
  // A feature branch: in a merge it may still be deleted.
  const int64_t branchId = Branch(base, "MBranch", true);
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  // Branch returns only an id, so the project is looked up before it can be labelled and merged.
  CProjectEntity* branch = m_filler->FindProjectById(branchId);
  ASSERT_NE(branch, nullptr);
  int32_t result = -1;
  CLabelEntity* label = branch->CreateLabel(Text("M1"), Text(""), 0, false, 0, 0, 0, 0, &result);
  ASSERT_NE(label, nullptr);
  // Started before alice logs in, so her first look at the two projects already finds them in the
  // merge.
  ASSERT_EQ(m_filler->StartMerge(branch, base, label, 0), 0);
  Start();
  ASSERT_NE(Select("Outer"), nullptr);
  TestGuiEnvironment().ExpectMessageBox(
      "The project 'Outer' contains one or more child projects that serve as a base for branches outside Outer's "
      "project tree.\n\nThe project cannot be deleted.",
      kIdOk);
  EXPECT_TRUE(Run(kDelete));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "Outer"), nullptr);

  ASSERT_NE(Select("MBranch"), nullptr);
  // Both sides of the merge carry the status. Deleting the branch therefore also has to release
  // the base, which is checked at the end.
  ASSERT_EQ(View().GetSelectedProject()->status, kProjectStatusMergeInProgress);
  ASSERT_EQ(AliceRoot("MBase")->status, kProjectStatusMergeInProgress);
  ASSERT_TRUE(View().OnUpdateDeleteProject().enabled);
  // Its merge is merge data of a managed branch: 8245 first.
  TestGuiEnvironment().ExpectMessageBox("The project 'MBranch' is a managed project that has had merge*", kIdYes);
  // The two questions come one after the other, and No to the second still stops everything
  // although the first was answered with Yes.
  TestGuiEnvironment().ExpectMessageBox("The project 'MBranch' is involved in a merge in progress.*", kIdNo);
  EXPECT_TRUE(Run(kDelete));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "MBranch"), nullptr);
  // Nothing is remembered from the cancelled attempt: both questions are asked again.
  TestGuiEnvironment().ExpectMessageBox("The project 'MBranch' is a managed project that has had merge*", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("The project 'MBranch' is involved in a merge in progress.*", kIdYes);
  EXPECT_TRUE(Run(kDelete));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(EntryAt(m_alpha, "MBranch"), nullptr);
  // The base is shown again out of its merge.
  ASSERT_NE(EntryAt(m_alpha, "MBase"), nullptr);
  // Zero means that the base is in no merge any more, and this is read from the entry alice sees.
  EXPECT_EQ(EntryAt(m_alpha, "MBase")->GetProject()->status, 0);
  EXPECT_EQ(Manager().GetDatabaseInterface()->GetActiveChangeSet(), nullptr);
}

TEST_F(ProjectEditCommandsTest, AProjectThatBecameABaseMeanwhileIsRefusedByTheServerAndShownAgain) {
  CProjectEntity* late = MakeRoot(m_alpha, "Late");
  (void)MakeSub(late, "Part");
  Start();
  ASSERT_NE(Select("Late"), nullptr);
  // Alice's copy says that Late is no base, and it stays that way after bob's branch. The view
  // therefore asks its ordinary question, and only the answer to the delete request brings the
  // refusal.
  ASSERT_EQ(View().GetSelectedProject()->branchBase, 0);
  // bob branches it after alice's view read it.
  (void)Branch(late, "LateBranch");
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete project 'Late'?", kIdYes);
  TestGuiEnvironment().ExpectMessageBox(
      "The project 'Late' serves as the base for another managed branch and cannot be deleted.", kIdOk);
  EXPECT_TRUE(Run(kDelete));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The refused delete leaves the entry in the tree, with redraw on and no change set open.
  EXPECT_NE(EntryAt(m_alpha, "Late"), nullptr);
  EXPECT_TRUE(Tree().GetRedrawFlag());
  EXPECT_EQ(Manager().GetDatabaseInterface()->GetActiveChangeSet(), nullptr);
}

// --- rename -----------------------------------------------------------------------------------

TEST_F(ProjectEditCommandsTest, RenameTrimsTheNameIgnoresABlankOneAndReportsTheServersRefusals) {
  CProjectEntity* folder = MakeRoot(m_alpha, "Folder");
  (void)MakeSub(folder, "Child");
  Start();
  Expand(EntryAt(m_alpha, "Folder"));
  ASSERT_NE(Select("Folder\\Child"), nullptr);
  // report: the message expected after the dialog, if any.
  const auto rename = [this](const QString& typed, const char* report = nullptr) {
    // The typed name is captured by value, since the lambda runs later, when the dialog opens.
    TestGuiEnvironment().ExpectDialog("CRenameProjectDialog", [typed](QDialog& shown) {
      auto& dialog = static_cast<CRenameProjectDialog&>(shown);
      dialog.NameEdit()->setText(typed);
      // Calls the handler instead of clicking the button, so even a blank name reaches the code
      // behind OK.
      dialog.OnOK();
    });
    if (report != nullptr) TestGuiEnvironment().ExpectMessageBox(report, kIdOk);
    EXPECT_TRUE(Run(kRename));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  };
  const size_t before = PromptCount();
  // Spaces only: trimming leaves nothing, so no rename and no message follow.
  rename("   ");
  EXPECT_EQ(PromptCount(), before + 1);  // the dialog alone
  EXPECT_NE(EntryAt(m_alpha, "Folder\\Child"), nullptr);
  // Only the ends are trimmed, giving Renamed, and both the tree path and the project carry the
  // new name.
  rename("  Renamed  ");
  CProjectTreeControlEntry* entry = EntryAt(m_alpha, "Folder\\Renamed");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(ToQString(entry->GetProject()->name), "Renamed");
  // A name bob took meanwhile: the server's 1 names the parent.
  (void)MakeSub(folder, "Taken");
  ASSERT_NE(Select("Folder\\Renamed"), nullptr);
  rename("Taken", "The project 'Taken' already exists in Folder.");
  // A name the server refuses is an error of its own.
  TestGuiEnvironment().ExpectMessageBox("An error occurred renaming the project 'Renamed'.", kIdOk);
  // Goes past the dialog and hands the name over directly, to reach the message for failures other
  // than a name already taken.
  View().RenameProjectTo(View().GetSelectedProject(), Text("a:b"), nullptr);
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "Folder\\Renamed"), nullptr);
  EXPECT_EQ(Manager().GetDatabaseInterface()->GetActiveChangeSet(), nullptr);
}

TEST_F(ProjectEditCommandsTest, ProjectWideRenameReportsDoneConflictsAndNoMatch) {
  CProjectEntity* words = MakeRoot(m_alpha, "Words");
  // Chosen for the three outcomes below: two names contain old, one contains clash and would turn
  // into the existing other-1, and none contains zzz.
  for (const char* name : {"old-one", "old-two", "clash-1", "other-1"}) (void)MakeSub(words, name);
  Start();
  ASSERT_NE(Select("Words"), nullptr);
  ASSERT_TRUE(View().OnUpdateProjectWideRename().enabled);
  const auto replace = [this](const QString& find, const QString& with, const char* report) {
    // The helper runs several times, so the expected report tells which run failed.
    SCOPED_TRACE(report);
    TestGuiEnvironment().ExpectDialog("CProjectWideRenameDialog", [find, with](QDialog& shown) {
      auto& dialog = static_cast<CProjectWideRenameDialog&>(shown);
      dialog.SearchEdit()->setText(find);
      dialog.ReplaceEdit()->setText(with);
      dialog.OnOK();
    });
    TestGuiEnvironment().ExpectMessageBox(report, kIdOk);
    EXPECT_TRUE(Run(kProjectWideRename));
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  };
  // Counts what was renamed, not what was searched: old-one and old-two become new-one and
  // new-two.
  replace("old", "new", "2 projects and/or files were renamed successfully in Words.");
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconInformation);
  Expand(EntryAt(m_alpha, "Words"));
  EXPECT_NE(EntryAt(m_alpha, "Words\\new-one"), nullptr);
  EXPECT_NE(EntryAt(m_alpha, "Words\\new-two"), nullptr);
  // Selected afresh before each run, since the rename before it has refreshed the tree.
  ASSERT_NE(Select("Words"), nullptr);
  // The only match, clash-1, would become other-1, which exists. With no success at all the report
  // is this one and not a count.
  replace("clash", "other", "The renaming failed for all matching projects and files.");
  ASSERT_NE(Select("Words"), nullptr);
  replace("zzz", "yyy", "There were no matching projects or files found in Words.");
}

// --- move --------------------------------------------------------------------------------------

TEST_F(ProjectEditCommandsTest, ADropAsks8610AndNoSendsNothingWhileYesMovesAndSelectsTheFormerParent) {
  CProjectEntity* from = MakeRoot(m_alpha, "From");
  (void)MakeSub(from, "Mover");
  (void)MakeRoot(m_alpha, "To");
  Start();
  Expand(EntryAt(m_alpha, "From"));
  // The rows need a real layout for their rectangles, so the view is sized and shown first.
  View().resize(320, 900);
  View().show();
  ProcessPosted();
  QWidget* viewport = Tree().viewport();
  const auto dragAndDrop = [&](const QString& source, const QString& target) {
    // Both points are worked out anew on each call, because a move shifts the rows.
    const QPoint start = CenterOf(Tree(), EntryAt(m_alpha, source));
    const QPoint end = CenterOf(Tree(), EntryAt(m_alpha, target));
    QTest::mousePress(viewport, Qt::RightButton, {}, start);
    RunAll();
    // The short first move starts the drag; the second carries it to the target. Without the first
    // there would be only one move between press and release.
    SendMouseMove(*viewport, start + QPoint(10, 0), Qt::RightButton);
    SendMouseMove(*viewport, end, Qt::RightButton);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, end);
    RunAll();
  };
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Mover' to 'To'?", kIdNo);
  dragAndDrop("From\\Mover", "To");
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type,
            kMbYesNo | kMbIconQuestion | kMbDefButton2);
  SaveLastBox("move_project_question_8610");
  // After No the dragged project is still the selected one.
  EXPECT_EQ(View().GetSelectedProject(), EntryAt(m_alpha, "From\\Mover")->GetProject());
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  CProjectEntity* bobsFrom = m_filler->FindRootProjectByName(Text("From"), true);
  ASSERT_NE(bobsFrom, nullptr);
  // Kept as an id because bob's project and alice's selection are different objects for the same
  // project.
  const int64_t fromId = bobsFrom->GetEntityId();
  // Read again from the server, so that the check does not merely repeat bob's older copy.
  ASSERT_TRUE(bobsFrom->Refresh());
  EXPECT_NE(bobsFrom->FindSubprojectByName(Text("Mover")), nullptr);

  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Mover' to 'To'?", kIdYes);
  dragAndDrop("From\\Mover", "To");
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "To\\Mover"), nullptr);
  EXPECT_EQ(EntryAt(m_alpha, "From\\Mover"), nullptr);
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  // The selection stays where the project was taken from; it does not follow it to To.
  EXPECT_EQ(View().GetSelectedProject()->GetEntityId(), fromId);

  // Onto the database entry: the question names the database.
  Expand(EntryAt(m_alpha, "To"));
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Mover' to 'Standard fixture'?",
                                        kIdYes);
  // The empty path is the database entry, so the drop turns Mover into a root project.
  dragAndDrop("To\\Mover", "");
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "Mover"), nullptr);
}

TEST_F(ProjectEditCommandsTest, TheMoveDialogsMoveIsConfirmedAndItsFormerParentSelectedAndAClashIsReported) {
  CProjectEntity* from = MakeRoot(m_alpha, "From");
  (void)MakeSub(from, "Mover");
  (void)MakeSub(from, "Twin");
  CProjectEntity* to = MakeRoot(m_alpha, "To");
  Start();
  Expand(EntryAt(m_alpha, "From"));
  Expand(EntryAt(m_alpha, "To"));
  ASSERT_NE(Select("From\\Mover"), nullptr);
  const int64_t fromId = AliceRoot("From")->GetEntityId();
  TestGuiEnvironment().ExpectDialog("CMoveProjectDialog", [this](QDialog& shown) {
    auto& dialog = static_cast<CMoveProjectDialog&>(shown);
    // Lets the dialog fill its picker before an entry is looked up in it.
    RunAll();
    CMoveProjectSelectControl& picker = dialog.Picker();
    CProjectSelectControlEntry* target = picker.FindProjectEntry(AliceRoot("To"));
    ASSERT_NE(target, nullptr);
    // A real click on the row, so that the picker's own selection handling enables the Move
    // button.
    QTest::mouseClick(picker.viewport(), Qt::LeftButton, {}, picker.visualItemRect(target->GetItemHandle()).center());
    RunAll();
    ASSERT_TRUE(dialog.MoveButton()->isEnabled());
    dialog.OnOK();
  });
  // The dialog does not settle it: the same question as for a drop follows OK.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Mover' to 'To'?", kIdYes);
  EXPECT_TRUE(View().Commands().Execute(6166));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "To\\Mover"), nullptr);
  EXPECT_EQ(EntryAt(m_alpha, "From\\Mover"), nullptr);
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_EQ(View().GetSelectedProject()->GetEntityId(), fromId);

  // bob takes the name in To meanwhile: the server's 1 is told, Twin stays.
  (void)MakeSub(to, "Twin");
  // Expanded again because the first move has refreshed the tree since.
  Expand(EntryAt(m_alpha, "From"));
  ASSERT_NE(Select("From\\Twin"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to permanently move project 'Twin' to 'To'?", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("A project named 'Twin' already exists in To.", kIdOk);
  int64_t formerParent = 0;
  // True here in spite of the clash, and the former parent's id is filled in as well. The refusal
  // shows only in the message box and in Twin staying where it was.
  ASSERT_TRUE(View().MoveProject(EntryAt(m_alpha, "From\\Twin"), EntryAt(m_alpha, "To"), &formerParent));
  EXPECT_EQ(formerParent, fromId);
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type, kMbIconError);
  EXPECT_NE(EntryAt(m_alpha, "From\\Twin"), nullptr);
}

// --- hide and show -----------------------------------------------------------------------------

TEST_F(ProjectEditCommandsTest, HidingUndoesTheCheckOutsKeepsTheEditedCopyAndShowBringsItBack) {
  CProjectEntity* work = MakeRoot(m_alpha, "Work");
  AddFile(work, "w.txt", "bob's first text\n");
  Start();
  const QString folder = GiveFolder("Work");
  ASSERT_NE(Select("Work"), nullptr);
  CProjectEntity* alices = View().GetSelectedProject();
  (void)alices->EnsureLoaded();
  CFileEntity* file = alices->FindFileByName(Text("w.txt"), true);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->CheckOut(true, true), 0);
  const QString path = folder + "w.txt";
  // Makes the local copy differ from the checked-in text, so a replaced file would show in the
  // bytes read back later.
  ASSERT_TRUE(Write(path, "alice's edit\n"));
  const int64_t workId = alices->GetEntityId();
  ASSERT_NE(Select("Work"), nullptr);

  // No keeps everything and says so once the display is back.
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in 'Work' or in its child branches.*", kIdNo);
  TestGuiEnvironment().ExpectMessageBox("No projects matched the criteria to be hidden.", kIdOk);
  EXPECT_TRUE(Run(kHide));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_FALSE(Manager().IsProjectHidden(m_alpha, workId));
  EXPECT_NE(EntryAt(m_alpha, "Work"), nullptr);
  EXPECT_TRUE(Tree().GetRedrawFlag());

  ASSERT_NE(Select("Work"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in 'Work' or in its child branches.*", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("The project 'Work' was hidden successfully.*", kIdOk);
  EXPECT_TRUE(Run(kHide));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(EntryAt(m_alpha, "Work"), nullptr);
  EXPECT_TRUE(Manager().IsProjectHidden(m_alpha, workId));
  // Exactly one id: hiding adds the project itself and nothing else to the stored list.
  EXPECT_EQ(Option28(), std::vector<int64_t>{workId});
  // With its project hidden, the selection falls back to the database entry.
  EXPECT_EQ(Tree().GetSelectedEntry(), EntryAt(m_alpha, ""));
  // Regression: hiding replaced the user's edited copies when it undid the
  // check-outs; the copy keeps its bytes and stays writable.
  EXPECT_EQ(Read(path), QByteArray("alice's edit\n"));
  EXPECT_TRUE(IsWritable(path));
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  CProjectEntity* bobs = m_filler->FindRootProjectByName(Text("Work"), true);
  ASSERT_NE(bobs, nullptr);
  // The total covers all users, so zero seen by bob means that alice's check-out was really undone
  // on the server.
  ASSERT_TRUE(bobs->RefreshTotals());
  EXPECT_EQ(bobs->GetTotalCheckedOutByAllUsers(), 0);

  // Show: the dialog's project becomes the selection again.
  ASSERT_TRUE(View().OnUpdateShowProject().enabled);
  TestGuiEnvironment().ExpectDialog("CShowProjectDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CShowProjectDialog&>(shown);
    RunAll();
    // The only hidden project is already checked when the dialog opens, so OnShow can be called
    // without choosing anything.
    EXPECT_EQ(dialog.Tree().GetCheckedCount(), 1);
    dialog.OnShow();
    RunAll();
  });
  EXPECT_TRUE(Run(kShow));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "Work"), nullptr);
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_EQ(View().GetSelectedProject()->GetEntityId(), workId);
  EXPECT_FALSE(Manager().IsProjectHidden(m_alpha, workId));
  EXPECT_TRUE(Option28().empty());
  // Nothing is hidden any more, so the command is disabled again.
  EXPECT_FALSE(View().OnUpdateShowProject().enabled);
}

TEST_F(ProjectEditCommandsTest, HidingABaseAsks8405AndHidesItsBranchesWhileHideRelatedStartsAtTheBase) {
  Start();
  ASSERT_NE(Select("Zeta"), nullptr);
  EXPECT_TRUE(View().OnUpdateHideRelatedProjects().enabled);
  // From the branch: the base's family goes, the database entry is selected.
  TestGuiEnvironment().ExpectMessageBox("* projects were hidden successfully.*", kIdOk);
  // Started on Zeta, a branch, the command works from its base Epsilon. The expected text leaves
  // the number open, and the entries checked below show which family went.
  EXPECT_TRUE(Run(kHideRelated));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(EntryAt(m_alpha, "Zeta"), nullptr);
  EXPECT_EQ(EntryAt(m_alpha, "Epsilon"), nullptr);
  // The other branch family is untouched.
  EXPECT_NE(EntryAt(m_alpha, "Alpha"), nullptr);
  EXPECT_EQ(Tree().GetSelectedEntry(), EntryAt(m_alpha, ""));
  SaveLastBox("hide_projects_report_8408");

  ASSERT_NE(Select("Alpha"), nullptr);
  EXPECT_TRUE(View().OnUpdateShowProject().enabled);
  TestGuiEnvironment().ExpectMessageBox("The project 'Alpha' serves as the base for one or*", kIdNo);
  EXPECT_TRUE(Run(kHide));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_NE(EntryAt(m_alpha, "Alpha"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("The project 'Alpha' serves as the base for one or*", kIdYes);
  // Alpha and its branch Delta make two; here the number is part of the expected text.
  TestGuiEnvironment().ExpectMessageBox("2 projects were hidden successfully.*", kIdOk);
  EXPECT_TRUE(Run(kHide));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(EntryAt(m_alpha, "Alpha"), nullptr);
  EXPECT_EQ(EntryAt(m_alpha, "Delta"), nullptr);
  EXPECT_NE(EntryAt(m_alpha, "Gamma"), nullptr);
}

TEST_F(ProjectEditCommandsTest, HideUnrelatedHidesEveryOtherRootAndTheSiblingsOfTheLineAndNothingElse) {
  CProjectEntity* plain = MakeRoot(m_alpha, "Plain");
  CProjectEntity* kid = MakeSub(plain, "Kid");
  CProjectEntity* grand = MakeSub(kid, "Grand");
  CProjectEntity* sib = MakeSub(plain, "Sib");
  CProjectEntity* cousin = MakeSub(kid, "Cousin");
  (void)MakeSub(grand, "Below");
  (void)MakeSub(sib, "UnderSib");
  Start();
  Expand(EntryAt(m_alpha, "Plain"));
  Expand(EntryAt(m_alpha, "Plain\\Kid"));
  ASSERT_NE(Select("Plain\\Kid\\Grand"), nullptr);
  std::vector<int64_t> roots;
  // Roots already hidden are left out, because the command has nothing to do for them and does not
  // count them. Ids are compared, since plain is bob's object and these are alice's.
  for (const auto& root : Manager().GetDatabaseInterface()->GetRootProjects()) {
    if (root->IsVisible() && root->GetEntityId() != plain->GetEntityId()) roots.push_back(root->GetEntityId());
  }
  // Makes sure that the standard roots were read, as a short list would weaken the checks that
  // loop over it.
  for (const char* name : {"Alpha", "Gamma", "Delta", "Epsilon", "Zeta"}) {
    ASSERT_NE(AliceRoot(name), nullptr) << name;
  }
  // The two extra are Sib and Cousin, siblings along the line from Plain to Grand. Five other
  // visible roots would give 7. Below belongs to the selection and UnderSib goes with its parent,
  // so neither is counted.
  const size_t count = roots.size() + 2;
  TestGuiEnvironment().ExpectMessageBox(QString::number(count) + " projects were hidden successfully.*", kIdOk);
  EXPECT_TRUE(Run(kHideUnrelated));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  for (const int64_t id : roots) EXPECT_TRUE(Manager().IsProjectHidden(m_alpha, id)) << id;
  EXPECT_TRUE(Manager().IsProjectHidden(m_alpha, sib->GetEntityId()));
  EXPECT_TRUE(Manager().IsProjectHidden(m_alpha, cousin->GetEntityId()));
  for (const CProjectEntity* kept : {plain, kid, grand}) {
    EXPECT_FALSE(Manager().IsProjectHidden(m_alpha, kept->GetEntityId())) << ToQString(kept->name).toStdString();
  }
  EXPECT_EQ(Option28().size(), count);
  EXPECT_NE(EntryAt(m_alpha, "Plain\\Kid\\Grand"), nullptr);
  EXPECT_EQ(EntryAt(m_alpha, "Plain\\Sib"), nullptr);
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  // The selection moves up from Grand to its parent Kid, although Grand is still in the tree.
  EXPECT_EQ(View().GetSelectedProject()->GetEntityId(), kid->GetEntityId());
}

TEST_F(ProjectEditCommandsTest, CheckOutsStopHideRelatedSilentlyAndHideUnrelatedWith8409BeforeAnythingChanged) {
  CProjectEntity* base = MakeRoot(m_alpha, "FBase");
  AddFile(base, "f.txt", "base text\n");
  const int64_t branchId = Branch(base, "FBranch");
  (void)MakeRoot(m_alpha, "Lone");
  Start();
  (void)GiveFolder("FBase");
  CProjectEntity* alices = Select("FBase");
  ASSERT_NE(alices, nullptr);
  (void)alices->EnsureLoaded();
  ASSERT_EQ(alices->FindFileByName(Text("f.txt"), true)->CheckOut(true, true), 0);
  // Selecting another project and coming back lets the view take up the check-out before the
  // command runs.
  ASSERT_NE(Select("Lone"), nullptr);
  ASSERT_NE(Select("FBase"), nullptr);
  ASSERT_TRUE(View().OnUpdateHideRelatedProjects().enabled);
  const size_t before = PromptCount();
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in 'FBase' or in its related branches.*", kIdNo);
  EXPECT_TRUE(Run(kHideRelated));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // One prompt only: after No this command ends without a report, unlike the unrelated one below.
  EXPECT_EQ(PromptCount(), before + 1);
  EXPECT_EQ(TestGuiEnvironment().ScriptedPrompts().Records().back().type,
            kMbYesNo | kMbIconWarning | kMbDefButton2);
  EXPECT_TRUE(Option28().empty());

  ASSERT_NE(Select("Lone"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in one or more projects that will be hidden.*",
                                        kIdNo);
  // Here No is followed by a report that nothing was hidden, so two prompts are queued.
  TestGuiEnvironment().ExpectMessageBox("No projects matched the criteria to be hidden.", kIdOk);
  EXPECT_TRUE(Run(kHideUnrelated));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(Option28().empty());
  EXPECT_NE(EntryAt(m_alpha, "FBase"), nullptr);

  // The branch hidden first: Hide Related finds one project left.
  ASSERT_TRUE(View().HideProject(EntryAt(m_alpha, "FBranch")->GetProject()));
  ASSERT_NE(Select("FBase"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in 'FBase' or in its related branches.*", kIdYes);
  // FBranch is hidden already and not counted again, which leaves FBase alone and brings the
  // singular text.
  TestGuiEnvironment().ExpectMessageBox("One project was hidden successfully.*", kIdOk);
  EXPECT_TRUE(Run(kHideRelated));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(EntryAt(m_alpha, "FBase"), nullptr);
  // FBranch from the direct call and FBase from the command.
  EXPECT_EQ(Option28().size(), 2u);
  EXPECT_TRUE(Manager().IsProjectHidden(m_alpha, branchId));
}

// --- enabling ----------------------------------------------------------------------------------

TEST_F(ProjectEditCommandsTest, TheEightRulesFollowAccessCheckOutsBranchingAndTheHiddenState) {
  CProjectEntity* plain = MakeRoot(m_alpha, "Plain");
  AddFile(plain, "p.txt", "text\n");
  Start();
  CProjectEntity* project = Select("Plain");
  ASSERT_NE(project, nullptr);
  const auto states = [this] {
    // The order must match the expected lists below, which are compared position by position.
    return std::vector<bool>{View().OnUpdateDeleteProject().enabled,       View().OnUpdateRenameProject().enabled,
                             View().OnUpdateProjectWideRename().enabled,   View().OnUpdateMoveProject().enabled,
                             View().OnUpdateHideProject().enabled,         View().OnUpdateHideRelatedProjects().enabled,
                             View().Commands().StateOf(kHideUnrelated).enabled, View().OnUpdateShowProject().enabled};
  };
  struct Case {
    const char* name;
    // Changes alice's copy in memory only. Nothing is sent, so a case can set up combinations that
    // would be laborious to make on the server.
    std::function<void(CProjectEntity&)> change;
    std::vector<bool> expected;  // delete, rename, wide, move, hide, related, unrelated, show
  };
  const Case cases[] = {
      {"full access, nothing checked out", [](CProjectEntity&) {}, {true, true, true, true, true, false, true, false}},
      {"read/write", [](CProjectEntity& p) { p.accessRight = 1; },
       {false, false, false, false, true, false, true, false}},
      {"a branch base", [](CProjectEntity& p) { p.branchBase = 1; },
       {true, true, true, true, true, true, true, false}},
      {"a feature branch, read/write",
       [](CProjectEntity& p) {
         // As a branch it has relatives to hide, which turns that rule on, while read/write access
         // still forbids deleting, renaming and moving.
         p.branch = 1;
         p.projectType = kProjectTypeFeature;
         p.accessRight = 1;
       },
       {false, false, false, false, true, true, true, false}},
      {"a workspace, read/write",
       [](CProjectEntity& p) {
         // Differs from the feature branch only in its type, and that alone allows deleting and
         // renaming with read/write access. The project-wide rename and the move stay off.
         p.branch = 1;
         p.projectType = kProjectTypeWorkspace;
         p.accessRight = 1;
       },
       {true, true, false, false, true, true, true, false}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // The fields that the cases change are kept and put back, so each case starts from the project
    // as it was read.
    const int32_t right = project->accessRight;
    const uint8_t base = project->branchBase;
    const uint8_t branch = project->branch;
    const int32_t type = project->projectType;
    test.change(*project);
    EXPECT_EQ(states(), test.expected);
    project->accessRight = right;
    project->branchBase = base;
    project->branch = branch;
    project->projectType = type;
  }
  // Another user's check-out stops delete, rename and the wide rename.
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  CProjectEntity* bobs = m_filler->FindRootProjectByName(Text("Plain"), true);
  ASSERT_NE(bobs, nullptr);
  (void)bobs->EnsureLoaded();
  (void)GiveFolder("Plain");
  // Bob gets a folder of his own, apart from the one alice has for the same project.
  ASSERT_TRUE(bobs->SetAndStoreWorkingFolder(FromQString(QString::fromStdString(m_cache.GetPath()) + "/bob", false)));
  ASSERT_EQ(bobs->FindFileByName(Text("p.txt"), true)->CheckOut(true, true), 0);
  // Leaves Plain and returns to it, so that the rules see bob's check-out.
  ASSERT_NE(Select("Gamma"), nullptr);
  ASSERT_NE(Select("Plain"), nullptr);
  // Move and the hide commands do not depend on the check-out. The extra parentheses keep the
  // commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(states(), (std::vector<bool>{false, false, false, true, true, false, true, false}));
  // The workspace rule (option 64): below a branch base only what may have
  // branch actions is deleted or renamed.
  Expand(EntryAt(m_alpha, "Alpha"));
  ASSERT_NE(Select("Alpha\\Beta"), nullptr);
  // Allowed before the option is set, so the change that follows is due to the option alone.
  EXPECT_TRUE(View().OnUpdateDeleteProject().enabled);
  EXPECT_TRUE(View().OnUpdateRenameProject().enabled);
  // The frame hands out its options as const; the cast changes the very object that the rules
  // read.
  auto& global = const_cast<CGlobalOptions&>(m_frame->GetGlobalOptions());
  global.SetRequireUserWorkspaces(true);
  EXPECT_FALSE(View().OnUpdateDeleteProject().enabled);
  EXPECT_FALSE(View().OnUpdateRenameProject().enabled);
  // The option does not affect moving.
  EXPECT_TRUE(View().OnUpdateMoveProject().enabled);
  // Turned off again so that the remaining checks run under the usual rules.
  global.SetRequireUserWorkspaces(false);
  // Hidden: the hide commands go, Show comes.
  ASSERT_TRUE(View().HideProject(AliceRoot("Gamma")));
  ASSERT_NE(Select("Plain"), nullptr);
  // Plain itself is visible: one hidden project elsewhere in the database is enough to enable the
  // command.
  EXPECT_TRUE(View().OnUpdateShowProject().enabled);
}

}  // namespace
}  // namespace browser_test
