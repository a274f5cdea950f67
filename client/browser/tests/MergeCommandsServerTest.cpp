// The project view's merge and branch commands over the real servers, with
// Alpha holding the standard fixture ("Delta" a maintenance branch of
// "Alpha"; "Zeta" a branch of "Epsilon", merged) and the merge window a
// recording double.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

#include "BrowserServerFixture.h"
#include "client/app/ProjectMergeWindows.h"
#include "client/browser/CompleteMergeDialog.h"
#include "client/browser/LabelDialog.h"
#include "client/browser/StartMergeDialog.h"
#include "client/data/CreateBranchParameters.h"
#include "client/data/FileEntity.h"
#include "client/data/LabelEntity.h"
#include "client/data/MergeDataEntity.h"
#include "client/engines/HierarchyComparisonResultEntry.h"
#include "client/engines/HierarchyComparisonResultsConflict.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreTime.h"
#include "integration/ClientSession.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

// Runs the merge and branch commands from the project view down to the servers, with alice as the
// user under test and bob's client, m_filler, preparing data. A typical test makes a label,
// answers the start dialog, lets the recording window accept the run, stages the content through
// the engines and then answers the complete dialog. Dialogs and boxes are scripted before the
// command that raises them. Refreshes and log-ins replace the project entities, so projects are
// looked up by name again after such steps.
CCoreString Text(const char* text) { return CCoreString(text); }

// The merge window: records what it was given and reports as told.
class CRecordingMergeWindows : public CProjectMergeWindows {
 public:
  // Keeps a copy of the run, so a test can examine it after the command has returned. The report
  // is optional; when there is one, it gets the prepared answer.
  bool RunMerge(QWidget* /*owner*/, const CProjectMergeRun& run, CProjectMergeReport* report) override {
    runs.push_back(run);
    if (report != nullptr) *report = answer;
    return true;
  }
  bool RunBranchHistory(QWidget* /*owner*/, CProjectEntity* project) override {
    histories.push_back(project);
    return true;
  }
  // Left at its defaults it reports a window that didn't open, and the view then cancels the merge
  // it has just started. Tests that need the merge to stay set opened first.
  CProjectMergeReport answer;
  // Grows over the whole test. StartMergeInto expects one entry in all, so a test that calls it
  // again clears this first.
  std::vector<CProjectMergeRun> runs;
  std::vector<CProjectEntity*> histories;
};

class MergeCommandsServerTest : public BrowserServerTest {
 protected:
  // Set in the constructor, so that it is in place before SetUp runs.
  MergeCommandsServerTest() { m_alphaKind = ETestDatabase::kStandardFixture; }

  void SetUp() override {
    BrowserServerTest::SetUp();
    // A skip or a fatal failure inside the base SetUp returns from that function only, so this one
    // has to check before it goes on.
    if (IsSkipped() || HasFatalFailure()) return;
    m_factory.mergeWindows = &m_windows;
    ASSERT_TRUE(LogIn());
    // Order matters: log in, select the database, name the merge data folder, then load the index
    // from it.
    ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
    Manager().SetMergeDataFolder(m_mergeData.GetPathString());
    (void)Manager().LoadMergeIndex();
    // Expands the database's entry so that Select can find the root projects below it.
    Expand(EntryAt(m_alpha, ""));
  }

  // Searches anew at each call. Prefer it to a pointer kept across a refresh or a log-in.
  CProjectEntity* AliceRoot(const char* name) { return Manager().FindRootProjectByName(Text(name), true); }
  // Clicks the entry as a user would, since the view's commands work on the selected project. Null
  // means that the entry was not found or that nothing ended up selected.
  CProjectEntity* Select(const char* name) {
    CProjectTreeControlEntry* entry = EntryAt(m_alpha, QString::fromLatin1(name));
    EXPECT_NE(entry, nullptr) << name;
    if (entry == nullptr) return nullptr;
    View().OnTreeEntryClicked(entry);
    RunAll();
    return View().GetSelectedProject();
  }
  CLabelEntity* Label(CProjectEntity* project, const char* name) {
    int32_t result = -1;
    // The time is passed as two zero halves, which leaves the dating to the server.
    CLabelEntity* label = project->CreateLabel(Text(name), Text(""), 0, false, 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 0) << name;
    return label;
  }
  // bob's "Base" with label "Base 1" and its feature branch "Base
  // feature"; alice logs in again to see them.
  // With files, "Base" holds "b.txt" and "Sub\\a.txt" when branched.
  bool MakeFeatureBranch(bool withFiles = false) {
    CProjectEntity* base = MakeRoot(m_alpha, "Base");
    if (base == nullptr) return false;
    if (withFiles) {
      CProjectEntity* sub = MakeSub(base, "Sub");
      // The files go in before the label below is made, so that the label and the branch taken
      // from it contain them.
      if (sub == nullptr || AddFile(base, "b.txt", "b in Base\n") == nullptr ||
          AddFile(sub, "a.txt", "a in Base\n") == nullptr) {
        return false;
      }
    }
    // This label is dated by the client's clock, passed as the low and high half of the 64-bit
    // time.
    const QVFileTime now = GetCurrentUtcFileTime();
    CLabelEntity* label = base->CreateLabel(Text("Base 1"), Text(""), 0, false, 0, FileTimeLow(now),
                                            FileTimeHigh(now), 0);
    if (label == nullptr) return false;
    // The branch starts from the label "Base 1", so what is added to Base later is missing in the
    // branch until it is rebased.
    CCreateBranchParameters branch;
    branch.sourceProject = base;
    branch.branchLabel = label;
    branch.name = Text("Base feature");
    branch.labelName = Text("Base feature start");
    branch.userId = m_filler->GetUserId();
    // The creation reports success with 0, and the chain stops at the first step that fails. The
    // new log-in is why the merge data folder, the index and the expanded entry are set up again
    // below, as in SetUp.
    if (m_filler->CreateFeatureBranch(&branch) != 0 || !LogIn() || !Manager().SelectDatabase(m_alpha)) return false;
    Manager().SetMergeDataFolder(m_mergeData.GetPathString());
    (void)Manager().LoadMergeIndex();
    Expand(EntryAt(m_alpha, ""));
    return true;
  }
  // A checked-in change of a file the working folder holds.
  static bool Change(CFileEntity* file, const char* text) {
    // A null file gives false, so a caller may pass the result of a lookup directly. CheckOut
    // returns 0 on success, while CheckIn below returns a bool.
    if (file == nullptr || file->CheckOut(true, false) != 0) return false;
    QFile local(ToQString(file->GetWorkingFilePath()));
    if (!local.open(QIODevice::WriteOnly | QIODevice::Truncate) || local.write(text) < 0) return false;
    // Closing flushes the text to disk before the check-in reads the file.
    local.close();
    return file->CheckIn(Text("changed"), false);
  }
  // A file added to project from a working folder of the test's.
  CFileEntity* AddFile(CProjectEntity* project, const char* name, const char* text) {
    // Points the project at m_working, a folder shared by the projects used here. Adding the same
    // file name to two projects overwrites the first local copy.
    if (!project->SetAndStoreWorkingFolder(m_working.GetPathString())) return nullptr;
    const std::string path = m_working.PathOf(name);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0) return nullptr;
    file.close();
    int32_t result = -1;
    CFileEntity* added = project->AddFile(Text(name), Text(path.c_str()), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return added;
  }
  // Start Merge of Delta into Alpha at Delta's newest label, staging into
  // folder; the merge window reports it opened.
  void StartMergeInto(const QString& folder) {
    // The callback runs once the dialog is shown. The first RunAll lets it finish loading before
    // the folder is typed, and the last one carries out what OnOK posted.
    TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [folder](QDialog& shown) {
      auto& dialog = static_cast<CStartMergeDialog&>(shown);
      RunAll();
      dialog.FolderEdit()->setText(folder);
      dialog.OnOK();
      RunAll();
    });
    m_windows.answer.opened = true;
    ASSERT_TRUE(View().StartMerge(AliceRoot("Delta"), AliceRoot("Alpha")));
    RunAll();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    // One run in total, not one more than before.
    ASSERT_EQ(m_windows.runs.size(), 1u);
  }
  // What the merge window does: the tree merge, its control file and the
  // staged content.
  bool StageThroughTheEngines(CProjectEntity* source, const QString& folder) {
    // Needs a merge that was started and stayed open; a source without active merge data gives
    // false.
    CMergeDataEntity* merge = source->GetActiveMergeData();
    if (merge == nullptr) return false;
    CHierarchyMergeManager setup;
    setup.m_stagingFolder = FromQString(folder, false);
    // The comparison fills setup, the control file is created from setup, and the staging then
    // works with both, so these steps can't change places.
    if (!Manager().GetServerInterface().RunHierarchyMerge(source, &setup)) return false;
    if (!Manager().CreateMergeControlFile(source, setup)) return false;
    // The flag is set only after staging has reported kStaged, and saving comes last so that the
    // file on disk carries the flag. Any failure ends the chain and is returned.
    const bool staged = setup.StageMerge(&merge->controlFile) == CHierarchyMergeManager::kStaged &&
                        merge->controlFile.SetContentStaged(true) && merge->controlFile.Save();
    // As the window's report of a staging run has it.
    m_frame->OnRefresh();
    RunAll();
    return staged;
  }
  // Ends with a slash, so a test can append a file name directly and compare the result with the
  // dialog's folder text.
  QString Staging(const char* name) const {
    return QString::fromStdString(m_staging.GetPath()) + QString::fromLatin1(name) + QLatin1Char('/');
  }

  CRecordingMergeWindows m_windows;
  CTemporaryFolder m_mergeData{"browser-merge-data"};
  CTemporaryFolder m_staging{"browser-staging"};
  CTemporaryFolder m_working{"browser-working"};
  // A second working folder, so that files fetched from the server don't mix with the local ones
  // AddFile writes to m_working.
  CTemporaryFolder m_branchWork{"browser-branch-work"};
};

TEST_F(MergeCommandsServerTest, AMergeTheWindowDidNotOpenIsCancelledAndTheFolderIsRemembered) {
  CProjectEntity* delta = AliceRoot("Delta");
  CProjectEntity* alpha = AliceRoot("Alpha");
  ASSERT_NE(delta, nullptr);
  ASSERT_NE(alpha, nullptr);
  // The dialog lists labels of the side to be merged, so Delta needs one newer than its branching.
  // It is the single row expected below.
  ASSERT_NE(Label(delta, "Delta 2"), nullptr);
  const QString folder = Staging("first");
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [folder](QDialog& shown) {
    auto& dialog = static_cast<CStartMergeDialog&>(shown);
    RunAll();
    EXPECT_TRUE(dialog.IsIdle());
    // A maintenance branch: only the delivery to its base.
    EXPECT_TRUE(dialog.CommitButton()->isChecked());
    EXPECT_TRUE(dialog.CommitButton()->isEnabled());
    EXPECT_FALSE(dialog.RebaseButton()->isEnabled());
    EXPECT_EQ(dialog.CommitButton()->text(), QStringLiteral("Deliver Branch Changes To Base"));
    EXPECT_EQ(dialog.ListCaption(), QStringLiteral("Select Branch Label To Merge To The Base"));
    EXPECT_EQ(dialog.List().GetRowCount(), 1);
    dialog.FolderEdit()->clear();
    EXPECT_FALSE(dialog.MergeButton()->isEnabled());
    // Folders the rule refuses keep the dialog open.
    for (const QString& refused : {QStringLiteral("/"), QDir::homePath(), QStringLiteral("relative/x")}) {
      SCOPED_TRACE(refused.toStdString());
      dialog.FolderEdit()->setText(refused);
      ASSERT_TRUE(dialog.MergeButton()->isEnabled());
      TestGuiEnvironment().ExpectMessageBox("The staging folder '*' cannot be used for a merge.", kIdOk);
      dialog.OnOK();
      RunAll();
      EXPECT_FALSE(dialog.isHidden());
    }
    dialog.FolderEdit()->setText(folder);
    (void)SaveScreenshot(dialog, "start_merge_dialog_delivery");
    dialog.OnOK();
    RunAll();
  });
  // The window takes the run but reports that it did not open.
  m_windows.answer = {};
  ASSERT_TRUE(View().StartMerge(delta, alpha));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_EQ(m_windows.runs.size(), 1u);
  const CProjectMergeRun& run = m_windows.runs.front();
  // The source is fixed at the chosen label, while the target is taken at its latest version.
  EXPECT_EQ(ToQString(run.sourceCaption), QStringLiteral("Delta [Delta 2]"));
  EXPECT_EQ(ToQString(run.baseCaption), QStringLiteral("Alpha [Base]"));
  EXPECT_EQ(ToQString(run.targetCaption), QStringLiteral("Alpha [Latest Version]"));
  EXPECT_EQ(ToQString(run.stagingFolder), folder);
  CCoreString remembered;
  // The folder is remembered although the merge itself is cancelled.
  ASSERT_TRUE(m_frame->GetClientOptions()->GetString(18, remembered));
  EXPECT_EQ(ToQString(remembered), folder);
  // Not opened: cancelled, both projects active again.
  delta = AliceRoot("Delta");
  alpha = AliceRoot("Alpha");
  ASSERT_NE(delta, nullptr);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(delta->status, kProjectStatusActive);
  EXPECT_EQ(alpha->status, kProjectStatusActive);
}

TEST_F(MergeCommandsServerTest, AnOpenedMergeStaysAndCompleteMergeWithoutStagedContentOffersOnlyTheCancel) {
  CProjectEntity* delta = AliceRoot("Delta");
  CProjectEntity* alpha = AliceRoot("Alpha");
  ASSERT_NE(delta, nullptr);
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(Label(delta, "Delta 2"), nullptr);
  // Nothing is staged after this start, which is what leaves the complete dialog with the cancel
  // alone.
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [this](QDialog& shown) {
    auto& dialog = static_cast<CStartMergeDialog&>(shown);
    RunAll();
    dialog.FolderEdit()->setText(Staging("kept"));
    dialog.OnOK();
    RunAll();
  });
  m_windows.answer.opened = true;
  ASSERT_TRUE(View().StartMerge(delta, alpha));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_EQ(m_windows.runs.size(), 1u);
  // An opened merge marks both sides, so neither can enter another one until it is committed or
  // cancelled.
  EXPECT_EQ(AliceRoot("Delta")->status, kProjectStatusMergeInProgress);
  EXPECT_EQ(AliceRoot("Alpha")->status, kProjectStatusMergeInProgress);

  ASSERT_NE(Select("Delta"), nullptr);
  // The two commands change places: a branch in a merge can complete it but not start another.
  EXPECT_TRUE(View().CanCompleteMerge());
  EXPECT_FALSE(View().CanStartMerge());
  TestGuiEnvironment().ExpectDialog("CCompleteMergeDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCompleteMergeDialog&>(shown);
    EXPECT_EQ(dialog.CommitButton()->text(), QStringLiteral("Commit merged content to Alpha"));
    // Committing needs staged content, so the cancel is chosen already and the label name can't be
    // edited.
    EXPECT_FALSE(dialog.CommitButton()->isEnabled());
    EXPECT_TRUE(dialog.CancelMergeButton()->isChecked());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_FALSE(dialog.LabelNameEdit()->isEnabled());
    (void)SaveScreenshot(dialog, "complete_merge_dialog_cancel_only");
    dialog.DeleteStagedBox()->setChecked(false);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  // The question comes after the dialog closes and the second box reports the outcome; they are
  // scripted in that order.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to cancel the merge for Delta?", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("The merge of Alpha to Delta was cancelled successfully.", kIdOk);
  View().OnCompleteMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(AliceRoot("Delta")->status, kProjectStatusActive);
  EXPECT_EQ(AliceRoot("Alpha")->status, kProjectStatusActive);
}

// Regression: the start-merge dialog closed without a word when the
// branch's contents were loaded before it opened.
TEST_F(MergeCommandsServerTest, AStagedMergeIsCommittedWithItsLabelsAndTheMergedFileOnTheServer) {
  CProjectEntity* delta = AliceRoot("Delta");
  ASSERT_NE(delta, nullptr);
  // Added before the label is made, so that "Delta 2" contains the file to be delivered.
  ASSERT_NE(AddFile(delta, "added.txt", "added in Delta\n"), nullptr);
  ASSERT_NE(Label(delta, "Delta 2"), nullptr);
  const QString folder = Staging("commit");
  StartMergeInto(folder);
  EXPECT_EQ(AliceRoot("Delta")->status, kProjectStatusMergeInProgress);
  EXPECT_EQ(AliceRoot("Alpha")->status, kProjectStatusMergeInProgress);
  ASSERT_TRUE(StageThroughTheEngines(AliceRoot("Delta"), folder));

  ASSERT_NE(Select("Delta"), nullptr);
  TestGuiEnvironment().ExpectDialog("CCompleteMergeDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCompleteMergeDialog&>(shown);
    // With staged content the commit is enabled and chosen from the start, unlike in a merge that
    // was only opened.
    EXPECT_TRUE(dialog.CommitButton()->isEnabled());
    EXPECT_TRUE(dialog.CommitButton()->isChecked());
    dialog.DeleteStagedBox()->setChecked(false);
    dialog.LabelNameEdit()->setText(QStringLiteral("M1"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("The merge of Alpha to Delta completed successfully.", kIdOk);
  View().OnCompleteMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // The box for deleting the staged files was cleared, so a successful commit leaves the folder.
  EXPECT_TRUE(QDir(folder).exists());

  // What the server holds, seen by a new log-in.
  std::unique_ptr<CDataManager> fresh =
      LogInClient(m_side.GetClientPort(), "alice", kAlicePassword, m_cache.GetPath() + "/fresh");
  // The second client has a cache folder of its own, so what it shows of Alpha comes from the
  // server and not from the first client's memory.
  ASSERT_NE(fresh, nullptr);
  ASSERT_TRUE(fresh->SelectDatabase(m_alpha));
  CProjectEntity* alpha = fresh->FindRootProjectByName(Text("Alpha"), true);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->status, kProjectStatusActive);
  std::vector<CLabelEntity*> labels;
  ASSERT_TRUE(alpha->GetLabels(&labels));
  QStringList names;
  for (const CLabelEntity* label : labels) names << ToQString(label->name);
  // Two labels are looked for in Alpha: one that the commit names itself and M1, typed in the
  // dialog.
  EXPECT_TRUE(names.contains(QStringLiteral("Before Delta of In Merge"))) << names.join(", ").toStdString();
  EXPECT_TRUE(names.contains(QStringLiteral("M1"))) << names.join(", ").toStdString();
  CFileEntity* merged = alpha->FindFileByName(Text("added.txt"), true);
  ASSERT_NE(merged, nullptr);
  // The versions are fetched before they are read; the file must have arrived in Alpha with at
  // least one.
  ASSERT_TRUE(merged->ReloadVersions());
  EXPECT_FALSE(merged->GetVersions().empty());
  (void)fresh->Disconnect();
}

// Regression: the start-merge dialog closed without a word when one side
// had no labels to list.
TEST_F(MergeCommandsServerTest, ABranchWithOnlyNewBaseLabelsIsRebasedAfterTheWarningAndCommitted) {
  ASSERT_TRUE(MakeFeatureBranch());
  CProjectEntity* base = AliceRoot("Base");
  // Only Base changes after the branching. The branch has nothing to deliver, so the dialog must
  // offer the rebase alone.
  ASSERT_NE(AddFile(base, "base.txt", "added in Base\n"), nullptr);
  ASSERT_NE(Label(base, "Base 2"), nullptr);
  const QString folder = Staging("rebase");
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [folder](QDialog& shown) {
    auto& dialog = static_cast<CStartMergeDialog&>(shown);
    RunAll();
    EXPECT_EQ(dialog.GetDirection(), 0);
    EXPECT_TRUE(dialog.RebaseButton()->isChecked());
    EXPECT_FALSE(dialog.CommitButton()->isEnabled());
    EXPECT_EQ(dialog.ListCaption(), QStringLiteral("Select Base Label To Merge To The Branch"));
    dialog.FolderEdit()->setText(folder);
    (void)SaveScreenshot(dialog, "start_merge_dialog_rebase");
    dialog.OnOK();
    RunAll();
  });
  // Rebasing asks for confirmation after the dialog is accepted, and Yes lets the run reach the
  // merge window.
  TestGuiEnvironment().ExpectMessageBox("Rebasing branches is not recommended.*", kIdYes);
  m_windows.answer.opened = true;
  ASSERT_TRUE(View().StartMerge(AliceRoot("Base feature"), AliceRoot("Base")));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_EQ(m_windows.runs.size(), 1u);
  // Direction 0: the base is the source and the branch the target.
  EXPECT_EQ(ToQString(m_windows.runs[0].sourceCaption), QStringLiteral("Base [Base 2]"));
  EXPECT_EQ(ToQString(m_windows.runs[0].targetCaption), QStringLiteral("Base feature [Latest Version]"));
  EXPECT_EQ(AliceRoot("Base feature")->status, kProjectStatusMergeInProgress);
  // The staging starts from the source of the merge, which is Base in this direction, while the
  // merge is completed from the branch selected next.
  ASSERT_TRUE(StageThroughTheEngines(AliceRoot("Base"), folder));
  ASSERT_NE(Select("Base feature"), nullptr);
  TestGuiEnvironment().ExpectDialog("CCompleteMergeDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCompleteMergeDialog&>(shown);
    EXPECT_TRUE(dialog.CommitButton()->isEnabled());
    dialog.DeleteStagedBox()->setChecked(false);
    dialog.LabelNameEdit()->setText(QStringLiteral("R1"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("The merge of Base feature to Base completed successfully.", kIdOk);
  View().OnCompleteMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  CProjectEntity* branch = AliceRoot("Base feature");
  ASSERT_NE(branch, nullptr);
  EXPECT_EQ(branch->status, kProjectStatusActive);
  // The file added to Base has arrived in the branch.
  EXPECT_NE(branch->FindFileByName(Text("base.txt"), true), nullptr);
}

TEST_F(MergeCommandsServerTest, TheStagingCheckLooksForEveryChangedFileWhereTheMergeStagedIt) {
  ASSERT_TRUE(MakeFeatureBranch(true));
  CProjectEntity* branch = AliceRoot("Base feature");
  ASSERT_NE(branch, nullptr);
  ASSERT_TRUE(branch->SetAndStoreWorkingFolder(m_branchWork.GetPathString()));
  // Writes the branch's files into its working folder, which must be set before.
  ASSERT_EQ(branch->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  CProjectEntity* sub = branch->FindSubprojectByName(Text("Sub"));
  ASSERT_NE(sub, nullptr);
  // One change lies in the branch itself and one in its subproject, so the check has to look into
  // a folder below the staging folder too.
  ASSERT_TRUE(Change(branch->FindFileByName(Text("b.txt"), true), "b changed in the branch\n"));
  ASSERT_TRUE(Change(sub->FindFileByName(Text("a.txt"), true), "a changed in the branch\n"));
  branch = AliceRoot("Base feature");
  ASSERT_NE(Label(branch, "Feature 2"), nullptr);
  const QString folder = Staging("check");
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [folder](QDialog& shown) {
    auto& dialog = static_cast<CStartMergeDialog&>(shown);
    RunAll();
    dialog.FolderEdit()->setText(folder);
    dialog.OnOK();
    RunAll();
  });
  m_windows.answer.opened = true;
  ASSERT_TRUE(View().StartMerge(AliceRoot("Base feature"), AliceRoot("Base")));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_TRUE(StageThroughTheEngines(AliceRoot("Base feature"), folder));
  // The display was rebuilt: the entities are new.
  CProjectEntity* source = AliceRoot("Base feature");
  ASSERT_NE(source, nullptr);
  const QString b = folder + QStringLiteral("b.txt");
  const QString a = folder + QStringLiteral("Sub/a.txt");
  ASSERT_TRUE(QFile::exists(b));
  ASSERT_TRUE(QFile::exists(a));
  // The conflict below refers to b.txt by this id, not by its name.
  const int64_t bId = source->FindFileByName(Text("b.txt"), true)->GetEntityId();

  // b.txt's conflict names it "c.txt" in the staging folder.
  CHierarchyComparisonResultEntry side;
  side.m_firstId = bId;
  side.m_itemType = CHierarchyComparisonResultEntry::kFile;
  CHierarchyComparisonResultsConflict named;
  named.m_kind = CHierarchyComparisonResultsConflict::kCounterpartContent;
  named.m_first = &side;
  // Keeping the source's content under a new name makes the check look for c.txt where it looked
  // for b.txt before.
  named.m_resolution = CHierarchyComparisonResultsConflict::kKeepSource;
  named.m_resolvedName = Text("c.txt");
  const QString c = folder + QStringLiteral("c.txt");

  // The cases run in order and each starts from the files and conflicts the one before left
  // behind, so they can't be reordered or run singly.
  struct Case {
    const char* what;
    std::function<void()> make;
    bool passes;
  };
  // Returns a function and renames nothing yet. Building the table calls hide(b), but b.txt
  // becomes "b.txt~" only when the loop runs that case; bring undoes the same renaming.
  const auto hide = [](const QString& path) { return [path] { ASSERT_TRUE(QFile::rename(path, path + "~")); }; };
  const auto bring = [](const QString& path) { return [path] { ASSERT_TRUE(QFile::rename(path + "~", path)); }; };
  // The table's lambda uses this pointer later, so nothing in the loop may refresh the entities.
  CMergeDataEntity* merge = source->GetActiveMergeData();
  ASSERT_NE(merge, nullptr);
  const std::vector<Case> cases = {
      {"every changed file staged", [] {}, true},
      {"b.txt missing", hide(b), false},
      {"b.txt back", bring(b), true},
      {"a.txt missing below its project's folder", hide(a), false},
      {"a.txt back", bring(a), true},
      {"b.txt's conflict names c.txt, which is missing",
       [&] { ASSERT_TRUE(merge->controlFile.AddHierarchyConflict(&named)); }, false},
      {"c.txt staged", [&] { ASSERT_TRUE(QFile::copy(b, c)); }, true},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.what);
    step.make();
    // A false result means that at least one expected file is missing; no box is shown by the
    // check itself.
    EXPECT_EQ(CProjectView::CheckMergeStagingFiles(&Manager(), AliceRoot("Base feature")), step.passes);
  }

  // Committing with a staged file missing asks first; No keeps the merge
  // and the staged files.
  hide(c)();
  ASSERT_NE(Select("Base feature"), nullptr);
  TestGuiEnvironment().ExpectDialog("CCompleteMergeDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCompleteMergeDialog&>(shown);
    ASSERT_TRUE(dialog.CommitButton()->isChecked());
    dialog.LabelNameEdit()->setText(QStringLiteral("F1"));
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox(
      QStringLiteral("One or more files involved in the merge are missing from the merge staging folder '") + folder +
          QStringLiteral("'.*Are you sure you want to continue with the merge committal?"),
      kIdNo);
  View().OnCompleteMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Answering No leaves the merge open on both sides, so it can still be completed later.
  EXPECT_EQ(AliceRoot("Base feature")->status, kProjectStatusMergeInProgress);
  EXPECT_EQ(AliceRoot("Base")->status, kProjectStatusMergeInProgress);
  EXPECT_TRUE(QFile::exists(b));
}

TEST_F(MergeCommandsServerTest, ACancelRemovesTheStagedFilesOnlyFromAFolderThatStagingMarked) {
  // One label serves both rounds, since a cancelled merge leaves it undelivered.
  ASSERT_NE(Label(AliceRoot("Delta"), "Delta 2"), nullptr);
  struct Case {
    const char* what;
    bool keepMarker;
    bool removed;
  };
  for (const Case& step : {Case{"a marked folder", true, true}, Case{"a folder that lost its marker", false, false}}) {
    SCOPED_TRACE(step.what);
    // Without this, the second round would find two runs where StartMergeInto expects one.
    m_windows.runs.clear();
    const QString folder = Staging(step.keepMarker ? "marked" : "unmarked");
    StartMergeInto(folder);
    ASSERT_TRUE(StageThroughTheEngines(AliceRoot("Delta"), folder));
    const QString marker = folder + QString::fromLatin1(CHierarchyMergeManager::kStagingMarkerName);
    // Proves that staging put the marker there, so the second round really takes something away.
    ASSERT_TRUE(QFile::exists(marker));
    if (!step.keepMarker) {
      ASSERT_TRUE(QFile::remove(marker));
    }
    ASSERT_NE(Select("Delta"), nullptr);
    TestGuiEnvironment().ExpectDialog("CCompleteMergeDialog", [](QDialog& shown) {
      auto& dialog = static_cast<CCompleteMergeDialog&>(shown);
      // The commit is chosen beforehand because content was staged, so the cancel has to be
      // clicked.
      dialog.CancelMergeButton()->click();
      ASSERT_TRUE(dialog.CancelMergeButton()->isChecked());
      dialog.DeleteStagedBox()->setChecked(true);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    });
    TestGuiEnvironment().ExpectMessageBox("Are you sure you want to cancel the merge for Delta?", kIdYes);
    TestGuiEnvironment().ExpectMessageBox("The merge of Alpha to Delta was cancelled successfully.", kIdOk);
    View().OnCompleteMerge();
    RunAll();
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    // The deletion is asked for in both rounds. The marked folder disappears; the one without its
    // marker stays, though the merge is cancelled all the same.
    EXPECT_EQ(QDir(folder).exists(), !step.removed);
    EXPECT_EQ(AliceRoot("Delta")->status, kProjectStatusActive);
  }
}

TEST_F(MergeCommandsServerTest, StartMergeStopsAtCheckOutsAndNoChangesAndOffersAMaintenanceBranchItsLabelOnly) {
  ASSERT_NE(Select("Delta"), nullptr);
  ASSERT_TRUE(View().CanStartMerge());
  // Delta has neither a new label nor a change here, so the command ends before it opens the
  // dialog.
  TestGuiEnvironment().ExpectMessageBox("There are no changes to merge for 'Delta'.", kIdOk);
  View().OnStartMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();

  // Both sides changed after their last labels; Alpha is the branch source,
  // so only Delta is offered a label.
  ASSERT_NE(AddFile(AliceRoot("Alpha"), "alpha.txt", "added in Alpha\n"), nullptr);
  ASSERT_NE(AddFile(AliceRoot("Delta"), "added.txt", "added in Delta\n"), nullptr);
  ASSERT_NE(Select("Delta"), nullptr);
  TestGuiEnvironment().ExpectMessageBox("There have been changes made to Delta after the last label was created.*"
                                        "Do you want to create a label for Delta?",
                                        kIdNo);
  // Without the label Delta has nothing to deliver.
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [](QDialog& shown) {
    // Scripted inside the callback because the box appears while the dialog is already open and
    // loading. The dialog then closes by itself, as the hidden check shows.
    TestGuiEnvironment().ExpectMessageBox("There are no labels available for performing a merge between Delta and "
                                          "Alpha.*",
                                          kIdOk);
    RunAll();
    EXPECT_TRUE(shown.isHidden());
  });
  View().OnStartMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(m_windows.runs.empty());

  // A file bob holds in the base stops the command; the start itself
  // reports the server's refusal with the target's name.
  ASSERT_TRUE(m_filler->SelectDatabase(m_alpha));
  CProjectEntity* bobAlpha = m_filler->FindRootProjectByName(Text("Alpha"), true);
  ASSERT_NE(bobAlpha, nullptr);
  CFileEntity* held = bobAlpha->FindFileByName(Text("readme.txt"), true);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(bobAlpha->SetAndStoreWorkingFolder(m_branchWork.GetPathString()));
  // The check-out is made by bob's client, so alice's command has to learn of it from the server.
  ASSERT_EQ(held->CheckOut(true, false), 0);
  ASSERT_NE(Label(AliceRoot("Delta"), "Delta 2"), nullptr);
  ASSERT_NE(Select("Delta"), nullptr);
  // OnStartMerge checks for held files first and stops without a dialog.
  TestGuiEnvironment().ExpectMessageBox("There are files checked out in the merge branches. There can be no files "
                                        "checked out when merging.",
                                        kIdOk);
  View().OnStartMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [this](QDialog& shown) {
    auto& dialog = static_cast<CStartMergeDialog&>(shown);
    RunAll();
    dialog.FolderEdit()->setText(Staging("refused"));
    dialog.OnOK();
    RunAll();
  });
  // StartMerge is called directly, past the check made by OnStartMerge. The dialog therefore
  // opens, and the refusal comes when the merge is to begin.
  TestGuiEnvironment().ExpectMessageBox("The project 'Alpha' currently has files checked out.*", kIdOk);
  ASSERT_TRUE(View().StartMerge(AliceRoot("Delta"), AliceRoot("Alpha")));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_TRUE(m_windows.runs.empty());
  EXPECT_EQ(AliceRoot("Alpha")->status, kProjectStatusActive);

  // A second start into a base already in a merge.
  ASSERT_TRUE(held->UndoCheckOut(false, false));
  StartMergeInto(Staging("first"));
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [this](QDialog& shown) {
    auto& dialog = static_cast<CStartMergeDialog&>(shown);
    RunAll();
    dialog.FolderEdit()->setText(Staging("second"));
    dialog.OnOK();
    RunAll();
  });
  TestGuiEnvironment().ExpectMessageBox("The project 'Alpha' currently has a merge in progress.", kIdOk);
  ASSERT_TRUE(View().StartMerge(AliceRoot("Delta"), AliceRoot("Alpha")));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  // Still the one run of the first start: the refused one never reached the merge window.
  EXPECT_EQ(m_windows.runs.size(), 1u);
}

TEST_F(MergeCommandsServerTest, StartMergeOffersBothSidesOfAFeatureBranchALabelAndYesCreatesIt) {
  ASSERT_TRUE(MakeFeatureBranch());
  // A label the server dates, so that the dialog has one to list whatever
  // the client's clock says of the new ones.
  ASSERT_NE(Label(AliceRoot("Base feature"), "Feature 1"), nullptr);
  // Both sides get a change that no label covers, which is what makes the command offer a label
  // for each of them.
  ASSERT_NE(AddFile(AliceRoot("Base feature"), "feature.txt", "added in the branch\n"), nullptr);
  ASSERT_NE(AddFile(AliceRoot("Base"), "base.txt", "added in Base\n"), nullptr);
  ASSERT_NE(Select("Base feature"), nullptr);
  // In the order branch, base.
  for (const char* name : {"Base feature", "Base"}) {
    TestGuiEnvironment().ExpectMessageBox(QStringLiteral("There have been changes made to %1 after*").arg(name),
                                          kIdYes);
    TestGuiEnvironment().ExpectDialog("CLabelDialog", [name](QDialog& shown) {
      auto& dialog = static_cast<CLabelDialog&>(shown);
      dialog.NameEdit()->setText(QStringLiteral("%1 2").arg(name));
      dialog.OnOK();
    });
  }
  TestGuiEnvironment().ExpectDialog("CStartMergeDialog", [](QDialog& shown) {
    RunAll();
    // The labels are made before this dialog opens, so cancelling it doesn't take them back.
    static_cast<CStartMergeDialog&>(shown).OnCancel();
  });
  View().OnStartMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  for (const char* name : {"Base feature", "Base"}) {
    SCOPED_TRACE(name);
    std::vector<CLabelEntity*> labels;
    ASSERT_TRUE(AliceRoot(name)->GetLabels(&labels));
    QStringList names;
    for (const CLabelEntity* label : labels) names << ToQString(label->name);
    EXPECT_TRUE(names.contains(QStringLiteral("%1 2").arg(name))) << names.join(", ").toStdString();
  }
}

TEST_F(MergeCommandsServerTest, TheCommandsAreEnabledByTheBranchAndMergeStateOfTheSelectedProject) {
  // Start, Resume, Complete, Undo, Compare To Base, Branch History, Go to
  // Base, Copy Branch, History, Local Differences, Differences for Period.
  const std::vector<int> commands{6197, 6183, 6052, 6202, 6051, 6187, 6112, 6053, 6190, 6188, 6189};
  // Gives one digit for each command, in the order of the list above. A project that can't be
  // selected gives an empty text, which matches no expected value.
  const auto states = [&](const char* project) {
    std::string got;
    if (Select(project) == nullptr) return got;
    for (int id : commands) got += View().Commands().StateOf(id).enabled ? '1' : '0';
    return got;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* project;
    const char* expected;
  };
  const QString folder = Staging("states");
  // Each case keeps the state the earlier ones made. Gamma's "00000000101" has a 1 in the ninth
  // and eleventh places: History and Differences for Period. Delta gains the tenth, Local
  // Differences, with its working folder. Once its merge is open it loses Start and Copy Branch
  // and gains Complete. Staging turns on Resume in the second place, and removing the staging
  // folder turns it off again.
  const std::vector<Case> cases = {
      {"a branch base that took a merge", [] {}, "Alpha", "00010100101"},
      {"a plain root project", [] {}, "Gamma", "00000000101"},
      {"a maintenance branch", [] {}, "Delta", "10001111101"},
      {"a merge target", [] {}, "Epsilon", "00010100101"},
      {"a branch with a working folder on disk",
       [&] { ASSERT_TRUE(AliceRoot("Delta")->SetAndStoreWorkingFolder(m_working.GetPathString())); }, "Delta",
       "10001111111"},
      {"the source of an opened merge without a control file",
       [&] {
         // The label must exist before the start, as the dialog needs one to offer. A failed
         // assertion in here leaves only this lambda, and the comparison of the states follows
         // anyway.
         ASSERT_NE(Label(AliceRoot("Delta"), "Delta 2"), nullptr);
         StartMergeInto(folder);
       },
       "Delta", "00101110111"},
      {"the target of that merge", [] {}, "Alpha", "00100100101"},
      {"the source once staged", [&] { ASSERT_TRUE(StageThroughTheEngines(AliceRoot("Delta"), folder)); }, "Delta",
       "01101110111"},
      {"the source whose staging folder is gone", [&] { ASSERT_TRUE(QDir(folder).removeRecursively()); }, "Delta",
       "00101110111"},
  };
  for (const Case& step : cases) {
    SCOPED_TRACE(step.what);
    step.make();
    EXPECT_EQ(states(step.project), step.expected);
  }
}

TEST_F(MergeCommandsServerTest, UndoMergeAsksAndRemovesTheLastMergeAndGoToBaseSelectsTheBase) {
  // The undo is asked of the base that took the merge, Epsilon, and not of the branch Zeta it came
  // from.
  ASSERT_NE(Select("Epsilon"), nullptr);
  ASSERT_TRUE(View().CanUndoMerge());
  TestGuiEnvironment().ExpectMessageBox("Do you want to undo all the changes made in Epsilon after the last merge of "
                                        "project Zeta?*",
                                        kIdYes);
  TestGuiEnvironment().ExpectMessageBox("The latest merge of Epsilon was removed successfully.", kIdOk);
  View().OnUndoMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  // Epsilon is still the selected project after the undo.
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), QStringLiteral("Epsilon"));

  ASSERT_NE(Select("Delta"), nullptr);
  View().OnGoToBaseBranch();
  RunAll();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  // Going to the base moves the selection from Delta to Alpha, so the branch history is then asked
  // for with Alpha selected.
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), QStringLiteral("Alpha"));
  View().OnShowBranchHistory();
  ASSERT_EQ(m_windows.histories.size(), 1u);
}

}  // namespace
}  // namespace browser_test
