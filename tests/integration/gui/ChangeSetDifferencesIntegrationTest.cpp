// Show Differences of the change-set management window through the three
// servers as child processes: the fixture's change set opens the project
// comparison window, which the window factory makes, with what its three
// activities changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/HistoryStrings.h"
#include "client/treeimagecompare/HierarchyDisplayEntry.h"
#include "client/treeimagecompare/HierarchyViewControlEntry.h"
#include "client/treeimagecompare/HierarchyViewWindows.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Selects the fixture's change set in the management window, runs Show Differences and checks what
// the comparison window contains. SetUp prepares only the servers and the registered strings and
// resources; the test calls LogInFrame for the frame and then builds the dialog on it. The handler
// passed to ExpectDialog has to be in place before ShowDifferences. It copies title, results and
// row names into locals of the test and closes the window, and the checks are made on those copies
// afterwards.
constexpr const char* kPassword = "alice's password";

// Hands out the address of its own member, so each call yields the same windows object, which
// lives as long as the factory. The member is public because LogInFrame has to give it the frame.
class CComparisonFactory : public CClientWindowFactory {
 public:
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return &windows; }
  CHierarchyProjectComparisonWindows windows;
};

class ChangeSetDifferencesIntegrationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    // Without the connection point server's program the test is skipped, not failed. The skip
    // leaves SetUp here, before any user or database is added.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "alice", kPassword), -1);
    ASSERT_NE(m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture), -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterHistoryStrings();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
  }
  void TearDown() override {
    // The dialog uses the frame and the frame uses the connection, so they are taken down in that
    // order: dialog, disconnect, frame, and the servers last.
    m_dialog.reset();
    if (m_frame != nullptr) {
      m_frame->GetDataManager().Disconnect();
      m_frame.reset();
    }
    Settle();
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }
  // Handling events can queue pending work and pending work can post events, so both are repeated
  // until a pass finds no work to run. If RunPending returns 2 and then 0, events are processed
  // twice. The do loop processes them once even when nothing is pending.
  static void Settle() {
    do {
      QApplication::processEvents();
    } while (TestGuiEnvironment().RunPending() > 0);
  }
  // The frame with the comparison windows, logged in as alice.
  bool LogInFrame() {
    m_frame = std::make_unique<CMainFrame>(&m_factory, std::make_unique<CClientDataManager>());
    // The factory exists before the frame, so its windows can learn of the frame only here, before
    // any comparison is asked for.
    m_factory.windows.SetMainFrame(m_frame.get());
    CClientDataManager& manager = m_frame->GetDataManager();
    return manager.SetServerAddress("127.0.0.1") && manager.SetServerPort(m_side.GetClientPort()) &&
           manager.Connect() && manager.LogIn("alice", kPassword) == 0 && manager.SynchronizeAfterConnect() &&
           manager.SelectFirstOnlineDatabase();
  }
  // Finds a direct child by its exact text, expanding the entry first if that has not happened
  // yet. A null entry gives null, so calls can be nested: if "Fixture category" is missing, the
  // outer search for "First change set" also returns null and one assertion covers both levels.
  CChangeSetDisplayControlEntry* Child(CChangeSetDisplayControlEntry* entry, const std::string& text) {
    if (entry == nullptr) return nullptr;
    if (!entry->WasExpanded()) {
      m_dialog->GetTree()->RequestExpansion(entry);
      Settle();
    }
    for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* child = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(child->GetText()).toStdString() == text) return child;
    }
    return nullptr;
  }

  CTestServerSide m_side;
  CTemporaryFolder m_folder{"change-set-differences"};
  // Needs the path of m_folder when it is constructed, so it must stay declared after it.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CComparisonFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CChangeSetManagementDialog> m_dialog;
};

TEST_F(ChangeSetDifferencesIntegrationTest, TheFixtureChangeSetShowsItsChangesInTheComparisonWindow) {
  ASSERT_TRUE(LogInFrame());
  m_dialog = std::make_unique<CChangeSetManagementDialog>(4003, nullptr);
  m_dialog->SetOwnerFrame(m_frame.get());
  ASSERT_TRUE(m_dialog->OnInitDialog());
  m_dialog->show();
  Settle();
  auto* root = static_cast<CChangeSetDisplayControlEntry*>(m_dialog->GetTree()->GetRootEntries().GetHead());
  CChangeSetDisplayControlEntry* first = Child(Child(root, "Fixture category"), "First change set");
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(m_dialog->GetTree()->SelectEntry(first));
  Settle();
  // Refreshes the commands after the selection has settled, so that the enabled state checked next
  // belongs to the selected change set.
  m_dialog->Commands()->UpdateAll();
  ASSERT_TRUE(m_dialog->Commands()->Action(CChangeSetManagementDialog::kCommandShowDifferences)->isEnabled());

  // (change kind, first-side name, second-side name) of each result.
  std::set<std::tuple<int32_t, std::string, std::string>> results;
  // Sets make the comparison independent of the order in which the window delivers results and
  // rows.
  std::set<std::string> secondRows;
  std::string title;
  TestGuiEnvironment().ExpectDialog("CHierarchyViewTwoWay", [&](QDialog& shown) {
    auto& window = static_cast<CHierarchyViewTwoWay&>(shown);
    window.resize(1000, 560);
    Settle();
    title = window.windowTitle().toStdString();
    CHierarchyComparisonManager& engine = window.GetComparisonManager();
    // Walks the results with the engine's own iteration, which is ended explicitly below. The
    // names are copied into std::string, so nothing collected here depends on the window after it
    // closes.
    for (CHierarchyComparisonResultEntry* result = engine.GetFirstResult(); result != nullptr;
         result = engine.GetNextResult()) {
      results.emplace(result->m_changeKind, ToQString(result->m_name).toStdString(),
                      ToQString(result->m_newName).toStdString());
    }
    engine.EndResultIteration();
    // The tree is expanded and settled before the second pane is walked.
    window.ExpandAll();
    Settle();
    for (CHierarchyViewControlEntry* entry : CHierarchyViewBase::TreeOrder(window.GetSecondPane())) {
      secondRows.insert(ToQString(entry->m_row->m_name).toStdString());
    }
    (void)SaveScreenshot(window, "show-differences-on-the-server");
    // Closes the comparison window from within the handler, so that the test can go on.
    window.reject();
  });
  ASSERT_TRUE(m_dialog->ShowDifferences());
  Settle();
  // Fails the test if the comparison window announced above never appeared; without it, empty
  // results would be the only hint.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
  EXPECT_EQ(title, "Project Comparison View for Change Set [First change set]");
  // The kind of change is part of the key, so the file that was both renamed and edited counts
  // twice: two names give three results. The old name stands first and the new one second.
  const std::set<std::tuple<int32_t, std::string, std::string>> expected{
      {CHierarchyComparisonResultEntry::kRenamed, "todo draft.txt", "todo.txt"},
      {CHierarchyComparisonResultEntry::kRenamed, "Epsilon draft", "Epsilon"},
      {CHierarchyComparisonResultEntry::kContentChanged, "todo draft.txt", "todo.txt"},
  };
  EXPECT_EQ(results, expected);
  // The second pane has to show the names as they are after the change, not the draft names.
  EXPECT_TRUE(secondRows.contains("todo.txt"));
  EXPECT_TRUE(secondRows.contains("Epsilon"));
  // The management window must be usable again once the comparison is over.
  EXPECT_TRUE(m_dialog->AreControlsEnabled());
}

}  // namespace
