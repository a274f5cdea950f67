// The branch history window over the standard fixture through the three
// servers as child processes: Alpha with its branch Delta, Epsilon with
// Zeta and its deliveries, and Show Changes of a delivery.
#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/BaseView.h"
#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/LabelEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/history/BranchHistoryView.h"
#include "client/history/HistoryStrings.h"
#include "foundation/CoreStringUtf8.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/RecordingProjectComparisons.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedTestClock.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Opens the branch history window on real projects of a logged-in client and checks the rows, the
// merges and the comparison that come out of it. SetUp starts the servers and logs a frame in as
// alice; Open then looks a project up by path, makes it the owner view's selection and builds the
// window from it. Rows and Deliveries read the window that Open left in m_view, so a test has to
// call Open first. The comparison asked for by ShowChanges ends up in m_factory, where the second
// test reads it back.
constexpr const char* kPassword = "alice's password";

// The project view as the browser's command hands it over: its selected
// project is the one the window shows.
class CSelectingView : public CBaseView {
 public:
  [[nodiscard]] CProjectEntity* GetSelectedProject() const override { return selection; }
  CProjectEntity* selection = nullptr;
};

class BranchHistoryIntegrationTest : public testing::Test {
 protected:
  // A failed ASSERT or the skip returns from SetUp at once and the test body is not run, but
  // TearDown still is. TearDown therefore has to cope with a null m_frame and with servers that
  // never started.
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "alice", kPassword), -1);
    ASSERT_NE(m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture), -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterHistoryStrings();
    // Removes the interface options file so that no setting kept from before shapes the window. If
    // there is no such file, remove just returns false, which is fine here.
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    // The frame takes over the data manager but gets only the address of m_factory, which the
    // fixture keeps.
    m_frame = std::make_unique<CMainFrame>(&m_factory, std::make_unique<CClientDataManager>());
    CClientDataManager& manager = m_frame->GetDataManager();
    // The steps depend on each other from left to right, and && stops at the first that fails:
    // address and port before Connect, the login before the synchronization. LogIn reports success
    // as 0, hence the comparison.
    ASSERT_TRUE(manager.SetServerAddress("127.0.0.1") && manager.SetServerPort(m_side.GetClientPort()) &&
                manager.Connect() && manager.LogIn("alice", kPassword) == 0 && manager.SynchronizeAfterConnect() &&
                manager.SelectFirstOnlineDatabase());
    m_owner.SetFrame(m_frame.get());
  }
  void TearDown() override {
    // The window goes first because it was built with pointers to the frame and to the frame's
    // project. The clock stays until the window is gone.
    m_view.reset();
    m_clock.reset();
    if (m_frame != nullptr) {
      m_frame->GetDataManager().Disconnect();
      m_frame.reset();
    }
    ProcessPosted();
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  // The window on the project of that path, loaded and shown.
  CBranchHistoryView& Open(const char* path) {
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function that returns void and
    // this one returns a reference.
    CProjectEntity* project = m_frame->GetDataManager().FindProjectByPath(CCoreString(path));
    EXPECT_NE(project, nullptr) << path;
    m_owner.selection = project;
    // The GUI tests' clock stands at 1970; the window opens well after the
    // fixture was built.
    m_clock.emplace(CStandardFixtureDatabase::kStartTime + 1000 * kFileTimeTicksPerDay);
    m_view = std::make_unique<CBranchHistoryView>(&m_owner, m_owner.GetSelectedProject(), m_frame.get());
    m_view->SetOwnerFrame(m_frame.get());
    m_view->resize(800, 500);
    EXPECT_TRUE(m_view->OnInitDialog());
    m_view->show();
    // Works off what showing the window has queued, so that the caller reads a settled window.
    TestGuiEnvironment().RunPending();
    ProcessPosted();
    return *m_view;
  }
  // Keeps the order of GetBranches, so the tests check the order of the rows as well as their
  // names: {"Delta", "Alpha"} would not equal {"Alpha", "Delta"}.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (const auto& branch : m_view->GetBranches()) rows.push_back(CoreStringToUtf8(branch->GetProject()->name));
    return rows;
  }
  // Keeps a merge only if it is a delivery to the base and also visible. The pointers are borrowed
  // from the window's own merges and must not be used after m_view is reset.
  std::vector<CBranchHistoryEntityMerge*> Deliveries() const {
    std::vector<CBranchHistoryEntityMerge*> merges;
    for (const auto& merge : m_view->GetMerges()) {
      if (merge->GetMergeType() == CBranchHistoryEntityMerge::kDeliveryToBase && merge->IsVisible()) {
        merges.push_back(merge.get());
      }
    }
    return merges;
  }

  // Members are destroyed in reverse order, so the servers' object outlives the frame and the
  // window. m_userData reads the path of m_folder while it is constructed and must stay below it;
  // m_frame holds the address of m_factory and must stay below that.
  CTestServerSide m_side;
  CTemporaryFolder m_folder{"branch-history"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CRecordingComparisonFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CSelectingView m_owner;
  std::optional<CScopedTestClock> m_clock;
  std::unique_ptr<CBranchHistoryView> m_view;
};

TEST_F(BranchHistoryIntegrationTest, AlphaShowsDeltaAndItsDelivery) {
  Open("\\Alpha");
  EXPECT_EQ(m_view->windowTitle().toStdString(), "Branch History of Alpha");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "Delta"}));
  EXPECT_EQ(Deliveries().size(), 1u);
  // Requires at least two events, without tying the test to the exact number in the fixture.
  EXPECT_GT(m_view->GetEventCount(), 1);
  // repaint draws at once instead of queuing a paint event, so the painting code has run by the
  // next line.
  m_view->repaint();
  (void)SaveScreenshot(*m_view, QStringLiteral("alpha"));
}

TEST_F(BranchHistoryIntegrationTest, EpsilonShowsZetaAndShowChangesComparesTheMergeLabels) {
  // The client keeps its own list of hidden projects: Eta joins it as the
  // browser's hide command puts it there.
  CProjectEntity* eta = m_frame->GetDataManager().FindProjectByPath(CCoreString("\\Eta"));
  ASSERT_NE(eta, nullptr);
  ASSERT_TRUE(m_frame->GetDataManager().HideProject(eta->GetDatabaseId(), eta->GetEntityId()));
  // HideProject is given only ids; the project entity in memory is marked here as well. All of it
  // comes before Open, because the rows are read straight after the window is built.
  eta->hidden = 1;
  eta->SetHiddenRecursive(1);
  Open("\\Epsilon");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Epsilon", "Zeta"})) << "Eta is hidden";
  const std::vector<CBranchHistoryEntityMerge*> deliveries = Deliveries();
  ASSERT_EQ(deliveries.size(), 2u);
  for (const CBranchHistoryEntityMerge* merge : deliveries) {
    EXPECT_EQ(CoreStringToUtf8(merge->GetSourceProject()->name), "Zeta");
  }
  m_view->repaint();
  (void)SaveScreenshot(*m_view, QStringLiteral("epsilon"));
  // The merge whose target record names the fixture's labels.
  CBranchHistoryEntityMerge* named = nullptr;
  // The text on the target record tells the two deliveries from Zeta apart. With no match, named
  // stays null and the assertion below ends the test.
  for (CBranchHistoryEntityMerge* merge : deliveries) {
    if (CoreStringToUtf8(merge->GetTargetRecord()->mergeText) == "Zeta merged back into Epsilon") named = merge;
  }
  ASSERT_NE(named, nullptr);
  // Clears the fixed state of all branches and leaves it on a single merge, so that Show Changes
  // has just that merge to work on.
  for (const auto& branch : m_view->GetBranches()) branch->SetFixed(false);
  for (const auto& merge : m_view->GetMerges()) merge->SetFixed(merge.get() == named);
  ASSERT_TRUE(m_view->CanShowChanges());
  ASSERT_TRUE(m_view->ShowChanges());
  // Guards the call to front below, which needs a run to be there, and also catches a comparison
  // started twice.
  ASSERT_EQ(m_factory.comparisons.runs.size(), 1u);
  const CRecordingProjectComparisons::CRun& run = m_factory.comparisons.runs.front();
  // The project compared is Epsilon, which received the delivery, not its source Zeta.
  EXPECT_EQ(CoreStringToUtf8(run.project->name), "Epsilon");
  const std::string source = ToQString(run.captions.source).toStdString();
  const std::string target = ToQString(run.captions.target).toStdString();
  // Searches for a part of the caption only, so other text around the label does not matter. The
  // whole caption is printed on failure.
  EXPECT_NE(source.find("Epsilon with Zeta"), std::string::npos) << source;
  EXPECT_NE(target.find("Zeta merged"), std::string::npos) << target;
}

}  // namespace
