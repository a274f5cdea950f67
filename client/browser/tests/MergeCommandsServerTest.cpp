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
#include <memory>
#include <vector>

#include "BrowserServerFixture.h"
#include "client/app/ProjectMergeWindows.h"
#include "client/browser/CompleteMergeDialog.h"
#include "client/browser/StartMergeDialog.h"
#include "client/data/LabelEntity.h"
#include "client/engines/HierarchyMergeManager.h"
#include "foundation/CoreTime.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/GuiTestPixels.h"

namespace browser_test {
namespace {

CCoreString Text(const char* text) { return CCoreString(text); }

// The merge window: records what it was given and reports as told.
class CRecordingMergeWindows : public CProjectMergeWindows {
 public:
  bool RunMerge(QWidget* /*owner*/, const CProjectMergeRun& run, CProjectMergeReport* report) override {
    runs.push_back(run);
    if (report != nullptr) *report = answer;
    return true;
  }
  bool RunBranchHistory(QWidget* /*owner*/, CProjectEntity* project) override {
    histories.push_back(project);
    return true;
  }
  CProjectMergeReport answer;
  std::vector<CProjectMergeRun> runs;
  std::vector<CProjectEntity*> histories;
};

class MergeCommandsServerTest : public BrowserServerTest {
 protected:
  MergeCommandsServerTest() { m_alphaKind = ETestDatabase::kStandardFixture; }

  void SetUp() override {
    BrowserServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_factory.mergeWindows = &m_windows;
    ASSERT_TRUE(LogIn());
    ASSERT_TRUE(Manager().SelectDatabase(m_alpha));
    Manager().SetMergeDataFolder(m_mergeData.GetPathString());
    (void)Manager().LoadMergeIndex();
    Expand(EntryAt(m_alpha, ""));
  }

  CProjectEntity* AliceRoot(const char* name) { return Manager().FindRootProjectByName(Text(name), true); }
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
    CLabelEntity* label = project->CreateLabel(Text(name), Text(""), 0, false, 0, 0, 0, 0, &result);
    EXPECT_EQ(result, 0) << name;
    return label;
  }
  QString Staging(const char* name) const {
    return QString::fromStdString(m_staging.GetPath()) + QString::fromLatin1(name) + QLatin1Char('/');
  }

  CRecordingMergeWindows m_windows;
  CTemporaryFolder m_mergeData{"browser-merge-data"};
  CTemporaryFolder m_staging{"browser-staging"};
};

TEST_F(MergeCommandsServerTest, AMergeTheWindowDidNotOpenIsCancelledAndTheFolderIsRemembered) {
  CProjectEntity* delta = AliceRoot("Delta");
  CProjectEntity* alpha = AliceRoot("Alpha");
  ASSERT_NE(delta, nullptr);
  ASSERT_NE(alpha, nullptr);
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
  m_windows.answer = {};
  ASSERT_TRUE(View().StartMerge(delta, alpha));
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  ASSERT_EQ(m_windows.runs.size(), 1u);
  const CProjectMergeRun& run = m_windows.runs.front();
  EXPECT_EQ(ToQString(run.sourceCaption), QStringLiteral("Delta [Delta 2]"));
  EXPECT_EQ(ToQString(run.baseCaption), QStringLiteral("Alpha [Base]"));
  EXPECT_EQ(ToQString(run.targetCaption), QStringLiteral("Alpha [Latest Version]"));
  EXPECT_EQ(ToQString(run.stagingFolder), folder);
  CCoreString remembered;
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
  EXPECT_EQ(AliceRoot("Delta")->status, kProjectStatusMergeInProgress);
  EXPECT_EQ(AliceRoot("Alpha")->status, kProjectStatusMergeInProgress);

  ASSERT_NE(Select("Delta"), nullptr);
  EXPECT_TRUE(View().CanCompleteMerge());
  EXPECT_FALSE(View().CanStartMerge());
  TestGuiEnvironment().ExpectDialog("CCompleteMergeDialog", [](QDialog& shown) {
    auto& dialog = static_cast<CCompleteMergeDialog&>(shown);
    EXPECT_EQ(dialog.CommitButton()->text(), QStringLiteral("Commit merged content to Alpha"));
    EXPECT_FALSE(dialog.CommitButton()->isEnabled());
    EXPECT_TRUE(dialog.CancelMergeButton()->isChecked());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_FALSE(dialog.LabelNameEdit()->isEnabled());
    (void)SaveScreenshot(dialog, "complete_merge_dialog_cancel_only");
    dialog.DeleteStagedBox()->setChecked(false);
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
  });
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to cancel the merge for Delta?", kIdYes);
  TestGuiEnvironment().ExpectMessageBox("The merge of Alpha to Delta was cancelled successfully.", kIdOk);
  View().OnCompleteMerge();
  RunAll();
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(AliceRoot("Delta")->status, kProjectStatusActive);
  EXPECT_EQ(AliceRoot("Alpha")->status, kProjectStatusActive);
}

TEST_F(MergeCommandsServerTest, UndoMergeAsksAndRemovesTheLastMergeAndGoToBaseSelectsTheBase) {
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
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), QStringLiteral("Epsilon"));

  ASSERT_NE(Select("Delta"), nullptr);
  View().OnGoToBaseBranch();
  RunAll();
  ASSERT_NE(View().GetSelectedProject(), nullptr);
  EXPECT_EQ(ToQString(View().GetSelectedProject()->name), QStringLiteral("Alpha"));
  View().OnShowBranchHistory();
  ASSERT_EQ(m_windows.histories.size(), 1u);
}

}  // namespace
}  // namespace browser_test
