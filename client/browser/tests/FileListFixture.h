/*
 * Drives a real file list against running test servers, with two clients sharing one database.
 * SetUp brings up the servers and leaves bob logged in with an empty project, so a test can first
 * prepare files through his verbs and then call one of the AliceOpens methods, which builds frame,
 * owner window and list and fills the rows. Until that call the project, owner and list pointers
 * are null, and the helpers that work on alice's files or rows must not be used. From there a test
 * selects rows, runs the queued requests and reads what the owner window recorded.
 */
#pragma once
// The file list's fixture: the three servers with an empty database, bob's
// data manager that fills it (projects, files, check-outs), and alice's
// main frame logged in through the same servers, her project loaded with a
// working folder of its own; the list hosted by a small owner window whose
// command table records the commands posted to it. Requests run on the
// test environment's manual runner (RunRequests).
//
// Thread safety: GUI thread only.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ChangeSetSelection.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/FileListControl.h"
#include "client/browser/FileListControlEntry.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/DatabaseListWait.h"
#include "integration/TestServerSide.h"
#include "platform/gui/CommandTable.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/TestGuiEnvironment.h"

namespace browser_test {

// The owner of the list: records the posted commands and the focus calls.
class COwnerWindow : public QWidget, public CFileListControlOwner {
 public:
  COwnerWindow() {
    commands.AttachTo(this);
    // Only the ids listed here end up in posted, in the order they arrive; a test that expects
    // another command has to add its id first. Each handler captures this, so it is valid only as
    // long as the window lives.
    for (const int id : {6042, 6043, 6044, 6060, 6062, 6111, 6165, 6177, 6179, 6188, 6190, 6200, 6203}) {
      commands.Add(id, [this, id] { posted.push_back(id); });
    }
  }
  // Both kinds of call go into one vector, so their relative order can be checked: focus on row 2
  // followed by its side gives "focus 2", "side 2".
  void OnFileFocusChanged(int32_t row) override { focusCalls.push_back("focus " + std::to_string(row)); }
  void OnFileSideFocused(int32_t row) override { focusCalls.push_back("side " + std::to_string(row)); }

  CCommandTable commands;
  std::vector<int> posted;
  std::vector<std::string> focusCalls;
};

// A change-set choice that is always available and chooses nothing.
class CAvailableSelection : public CChangeSetSelection {
 public:
  bool HasChangeSets() override { return true; }
  CChangeSet* RunSelection(QWidget* /*owner*/) override { return nullptr; }
  CCoreString GetSelectionName() override { return CCoreString(); }
};

// Hands out whatever the two pointers hold at the moment of the call, null unless a test sets
// them. It does not own the objects, so the test must keep them alive while the frame can still
// ask for them.
class CSelectionFactory : public CClientWindowFactory {
 public:
  CChangeSetSelection* GetChangeSetSelection() override { return selection; }
  CComparisonLauncher* GetComparisonLauncher() override { return launcher; }
  CChangeSetSelection* selection = nullptr;
  CComparisonLauncher* launcher = nullptr;
};

class FileListTest : public testing::Test {
 protected:
  static constexpr const char* kAlicePassword = "alice password";
  static constexpr const char* kBobPassword = "bob password";

  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    // A skip returns from SetUp and the test body is not run, but TearDown still is; the same
    // holds for a failed ASSERT here. That is why TearDown checks what exists before using it.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "Alice Archer", kAlicePassword), -1);
    ASSERT_NE(m_side.AddUser("bob", "Bob Baker", kBobPassword), -1);
    // Users and database are registered before the servers start, and the client port is read only
    // after the start.
    ASSERT_NE(m_side.AddDatabase("Files", ETestDatabase::kEmpty), -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterClientStrings();
    RegisterBrowserStrings();
    RegisterGuiResources();
    // Removes the stored interface options before a frame exists, so that settings saved by an
    // earlier test don't change how the list behaves in this one.
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
    bob = LogInClient(m_side.GetClientPort(), "bob", kBobPassword, m_bobCache.GetPath());
    ASSERT_NE(bob, nullptr);
    int32_t result = 0;
    bobProject = bob->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(bobProject, nullptr);
    ASSERT_TRUE(bobProject->SetAndStoreWorkingFolder(m_bobWork.GetPathString()));
  }
  void TearDown() override {
    // The order matters: the list was given raw pointers to the owner and the frame, so it goes
    // first, then the owner, then the frame.
    m_list.reset();
    m_owner.reset();
    if (m_frame != nullptr) {
      (void)m_frame->GetDataManager().Disconnect();
      m_frame.reset();
    }
    // Handles events still posted from closing the windows before bob's session ends. The servers
    // stop last, so both clients disconnect while there is still something to disconnect from.
    ProcessPosted();
    if (bob != nullptr) (void)bob->Disconnect();
    bob.reset();
    if (m_side.IsRunning(ETestServer::kData)) (void)m_side.Stop();
  }

  // --- bob's verbs ---------------------------------------------------------------
  CFileEntity* BobAdds(const std::string& name, const std::string& content) {
    const std::string path = m_bobWork.PathOf(name);
    EXPECT_TRUE(WriteAll(path, Bytes(content.begin(), content.end())));
    int32_t result = 0;
    CFileEntity* file = bobProject->AddFile(Text(name), Text(path), Text("first"), &result);
    EXPECT_NE(file, nullptr) << name;
    return file;
  }
  // The file must already be in bob's project. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void BobChecksOut(const std::string& name) {
    CFileEntity* file = bobProject->FindFileByName(Text(name), true);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->CheckOut(true, true), 0);
  }

  // --- alice --------------------------------------------------------------------------
  // Alice's frame logged in, her copy of "Main" loaded with her working
  // folder; then the list with a row per file.
  void AliceOpensTheList(bool showDateAdded = false) { AliceOpensTheListOf("Main", showDateAdded); }
  void AliceOpensTheListOf(const char* projectName, bool showDateAdded = false) {
    // The returned session is checked and not kept; the frame's own data manager logs alice in
    // below.
    ASSERT_NE(LogInClient(m_side.GetClientPort(), "alice", kAlicePassword, m_aliceCache.GetPath()), nullptr);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_frame->SetLogInAtStart(false);
    ASSERT_TRUE(m_frame->Create());
    ASSERT_TRUE(ShowActive(*m_frame));
    ProcessPosted();
    CClientDataManager& manager = m_frame->GetDataManager();
    // The cache is closed, pointed at alice's temporary folder and reopened before connecting, so
    // file versions fetched by the frame land there and not in the folder it opened with.
    manager.GetFileVersionCache().Close();
    manager.GetFileVersionCache().SetFolder(CCoreString(m_aliceCache.GetPath().c_str()));
    ASSERT_TRUE(manager.GetFileVersionCache().Open());
    ASSERT_TRUE(manager.SetServerAddress("127.0.0.1"));
    ASSERT_TRUE(manager.SetServerPort(m_side.GetClientPort()));
    ASSERT_TRUE(manager.Connect());
    ASSERT_EQ(manager.LogIn(Text("alice"), Text(kAlicePassword)), 0);
    ASSERT_TRUE(manager.SynchronizeAfterConnect());
    ASSERT_TRUE(manager.SelectFirstOnlineDatabase());
    // The log-in above went straight to the data manager, so the frame is told about the
    // connection by hand.
    m_frame->OnConnectionEstablished();
    project = manager.FindRootProjectByName(Text(projectName), true);
    ASSERT_NE(project, nullptr);
    ASSERT_TRUE(project->SetAndStoreWorkingFolder(m_aliceWork.GetPathString()));
    // False for a project without contents yet.
    (void)project->EnsureLoaded();
    (void)project->CheckWorkingFolderExists();
    m_owner = std::make_unique<COwnerWindow>();
    m_owner->resize(900, 300);
    m_list = std::make_unique<CFileListControl>();
    m_list->SetMainFrame(m_frame.get());
    m_list->SetOwnerWindow(m_owner.get());
    // The owner window plays two parts, as the target of posted commands and as the receiver of
    // focus calls. Both are set before the list is created.
    m_list->SetOwnerNotify(m_owner.get());
    m_list->SetShowDateAdded(showDateAdded);
    ASSERT_TRUE(m_list->CreateInParentDefault(m_owner.get()));
    m_list->setGeometry(0, 0, 900, 300);
    ASSERT_TRUE(ShowActive(*m_owner));
    LoadRows();
  }
  // Can be called again after the project's files change: the contents are reset first, so no file
  // gets a second row. Files marked deleted are left out; of three files with one marked, two rows
  // remain.
  void LoadRows() {
    (void)m_list->ResetContents();
    for (const auto& file : project->GetFiles()) {
      if (file->deleted == 0) {
        ASSERT_TRUE(m_list->AddFileEntry(file.get()));
      }
    }
    (void)m_list->RebuildRows();
    m_list->RefreshDisplay();
  }

  CFileEntity* AliceFile(const std::string& name) { return project->FindFileByName(Text(name), true); }
  [[nodiscard]] std::string AlicePath(const std::string& name) { return m_aliceWork.PathOf(name); }
  CFileListControlEntry* Row(const std::string& name) { return m_list->FindFileEntry(AliceFile(name)); }
  // The selection becomes the rows of names.
  void Select(const std::vector<std::string>& names) {
    (void)m_list->ClearSelection();
    // Sets the flags directly instead of simulating clicks, so the count has to be kept in step by
    // hand. Names must be distinct: "a.txt" given twice would flag one row but count 2. A name
    // without a row fails the test and returns before the count is set.
    for (const std::string& name : names) {
      CFileListControlEntry* row = Row(name);
      ASSERT_NE(row, nullptr) << name;
      row->m_selected = true;
    }
    m_list->m_selectedCount = static_cast<int32_t>(names.size());
  }
  // Runs the queued requests, and those their completions queue.
  static void RunRequests() {
    // Repeats until a pass runs nothing. A request whose completion queues one more gives passes
    // of 1, 1 and 0.
    while (TestGuiEnvironment().RunPending() > 0) {
    }
  }
  void RefreshRows() { (void)m_list->RefreshAllEntries(); }

  CTestServerSide m_side;
  CTemporaryFolder m_bobWork{"bob-work"};
  CTemporaryFolder m_bobCache{"bob-cache"};
  CTemporaryFolder m_aliceWork{"alice-work"};
  CTemporaryFolder m_aliceCache{"alice-cache"};
  CTemporaryFolder m_dataHome{"data-home"};
  // Must stay declared after m_dataHome, whose path it reads while being constructed. Desktop
  // trash folders live under XDG_DATA_HOME, so files trashed during a test go to a temporary
  // folder and not to the user's trash.
  CScopedEnvironment m_trash{"XDG_DATA_HOME", m_dataHome.GetPath().c_str()};
  std::unique_ptr<CDataManager> bob;
  CProjectEntity* bobProject = nullptr;
  // Declared before m_frame, which is built with its address, so it is destroyed after the frame.
  CSelectionFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CProjectEntity* project = nullptr;
  std::unique_ptr<COwnerWindow> m_owner;
  std::unique_ptr<CFileListControl> m_list;
};

}  // namespace browser_test
