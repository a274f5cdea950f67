// The change-set management window through the three servers as child
// processes: a category and a change set added, the change set renamed,
// associated with the fixture's change set and the association deleted,
// each seen by a data manager logged in afresh.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientDataManager.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/ChangeSet.h"
#include "client/data/ChangeSetCategory.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/data/DatabaseInterface.h"
#include "client/history/AddChangeSetDataDialog.h"
#include "client/history/ChangeSetAssociationSelectionDialog.h"
#include "client/history/ChangeSetManageAssociationsDialog.h"
#include "client/history/ChangeSetManagementDialog.h"
#include "client/history/HistoryStrings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Works through adding, renaming, associating and disassociating a change set in the management
// window, and confirms the outcome through separate logins. The window belongs to alice's session
// in m_frame, while FreshClient logs bob in for a look at what the servers hold. Each dialog is
// answered by a handler that must be registered before the call that opens it; RunAssociations
// wraps this for the associations dialog, and its action may register further dialogs in turn. The
// steps build on each other, since each one uses the entries that the one before it created.
constexpr const char* kPassword = "alice's password";

class ChangeSetManagementIntegrationTest : public testing::Test {
 protected:
  // Ends early on a failed ASSERT or the skip, and the test body is then not run. The frame is not
  // made here but by LogInFrame.
  void SetUp() override {
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_NE(m_side.AddUser("alice", "alice", kPassword), -1);
    // The account that FreshClient logs in with.
    ASSERT_NE(m_side.AddUser("bob", "bob", kPassword), -1);
    ASSERT_NE(m_side.AddDatabase("Standard", ETestDatabase::kStandardFixture), -1);
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    RegisterClientStrings();
    RegisterGuiResources();
    RegisterHistoryStrings();
    QFile::remove(ToQString(CClientInterfaceOptions().GetFilePath()));
  }
  void TearDown() override {
    // The dialog was given the frame as its owner, so it is destroyed before the frame and before
    // the connection is closed.
    m_dialog.reset();
    if (m_frame != nullptr) {
      m_frame->GetDataManager().Disconnect();
      m_frame.reset();
    }
    ProcessPosted();
    // If SetUp ended before Start there is nothing to stop.
    if (m_side.IsRunning(ETestServer::kData) || m_side.IsRunning(ETestServer::kConnectionPoint)) {
      (void)m_side.Stop();
    }
  }

  // Another user's session, so that the window's own stays logged in.
  std::unique_ptr<CDataManager> FreshClient(const std::string& cache) {
    // Each call in the test names its own folder for the cache, so a client cannot find data there
    // that an earlier one left behind. The callers check the result for null.
    return LogInClient(m_side.GetClientPort(), "bob", kPassword, m_folder.GetPath() + "/" + cache);
  }
  bool LogInFrame() {
    // No window factory is passed, as this test opens no comparison window.
    m_frame = std::make_unique<CMainFrame>(nullptr, std::make_unique<CClientDataManager>());
    CClientDataManager& manager = m_frame->GetDataManager();
    // Evaluation stops at the first step that fails, so the order matters: the server's address
    // and port, the connection, the login, the synchronization and finally the database.
    return manager.SetServerAddress("127.0.0.1") && manager.SetServerPort(m_side.GetClientPort()) &&
           manager.Connect() && manager.LogIn("alice", kPassword) == 0 && manager.SynchronizeAfterConnect() &&
           manager.SelectFirstOnlineDatabase();
  }
  // Takes the tree as a parameter because it serves the trees of three dialogs, and is static so
  // that handlers can call it without capturing the fixture. An unexpanded entry is expanded
  // first, and the pending work is run before its children are searched. Null in gives null out,
  // which lets calls be nested.
  static CChangeSetDisplayControlEntry* Child(CChangeSetDisplayControl& tree, CChangeSetDisplayControlEntry* entry,
                                              const std::string& text) {
    if (entry == nullptr) return nullptr;
    if (!entry->WasExpanded()) {
      tree.RequestExpansion(entry);
      TestGuiEnvironment().RunPending();
    }
    for (CCoreListElement* element = entry->GetChildren().MoveFirst(); element != nullptr;
         element = element->GetNext()) {
      auto* child = static_cast<CChangeSetDisplayControlEntry*>(element->GetPayload());
      if (ToQString(child->GetText()).toStdString() == text) return child;
    }
    return nullptr;
  }
  // Reads the first root entry anew on each call instead of keeping a pointer to it.
  CChangeSetDisplayControlEntry* Root() {
    return static_cast<CChangeSetDisplayControlEntry*>(m_dialog->GetTree()->GetRootEntries().GetHead());
  }
  // Runs the pending work after selecting, so that the next command acts on the new selection.
  void Select(CChangeSetDisplayControlEntry* entry) {
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(m_dialog->GetTree()->SelectEntry(entry));
    TestGuiEnvironment().RunPending();
  }
  // The add dialog answered with name.
  static void ExpectAddDialog(const char* name, const char* description = "") {
    // Captures the bare pointers, not copies of the text, so the strings must live until the
    // dialog has been shown. The callers pass literals, which do.
    TestGuiEnvironment().ExpectDialog("CAddChangeSetDataDialog", [name, description](QDialog& shown) {
      auto& dialog = static_cast<CAddChangeSetDataDialog&>(shown);
      dialog.SetName(name);
      dialog.SetDescription(description);
      dialog.done(kDialogOkId);
    });
  }
  // The associations dialog of the selected change set runs action.
  void RunAssociations(const std::function<void(CChangeSetManageAssociationsDialog&)>& action) {
    // The handler holds its own copy of action. It runs the pending work before action looks at
    // the dialog and closes the dialog afterwards, so an action must not close it itself.
    TestGuiEnvironment().ExpectDialog("CChangeSetManageAssociationsDialog", [action](QDialog& shown) {
      TestGuiEnvironment().RunPending();
      auto& dialog = static_cast<CChangeSetManageAssociationsDialog&>(shown);
      action(dialog);
      dialog.close();
    });
    EXPECT_TRUE(m_dialog->ManageAssociations());
    TestGuiEnvironment().RunPending();
  }
  // Tells a change set without associations from one that was not found: the first gives an empty
  // list, the second {"<missing>"}. A check for an empty list therefore also proves that category
  // and change set exist.
  static std::vector<std::string> AssociatedNames(CDataManager& manager, const std::string& category,
                                                  const std::string& name) {
    std::vector<std::string> names;
    CChangeSetCategory* found = manager.FindChangeSetCategoryByPath(category.c_str());
    CChangeSet* set = found != nullptr ? found->FindChangeSetByName(name.c_str()) : nullptr;
    if (set == nullptr) return {"<missing>"};
    (void)manager.GetAssociatedChangeSets(set, [&names](CChangeSet* other) {
      names.push_back(ToQString(other->name).toStdString());
      return true;
    });
    return names;
  }

  // The servers' object comes first so that it is destroyed last, after the dialog and the frame
  // that work with it. m_folder has to precede m_userData, which uses its path.
  CTestServerSide m_side;
  CTemporaryFolder m_folder{"change-set-management"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CChangeSetManagementDialog> m_dialog;
};

TEST_F(ChangeSetManagementIntegrationTest, AddRenameAssociateAndDisassociateThroughTheServers) {
  ASSERT_TRUE(LogInFrame());
  m_dialog = std::make_unique<CChangeSetManagementDialog>(4003, nullptr);
  m_dialog->SetOwnerFrame(m_frame.get());
  ASSERT_TRUE(m_dialog->OnInitDialog());
  m_dialog->show();
  TestGuiEnvironment().RunPending();
  ASSERT_NE(Root(), nullptr);
  CChangeSetDisplayControl& tree = *m_dialog->GetTree();

  // The new category is to go directly below the root, so the root is selected first.
  Select(Root());
  ExpectAddDialog("Release");
  ASSERT_TRUE(m_dialog->AddCategory());
  TestGuiEnvironment().RunPending();
  CChangeSetDisplayControlEntry* release = Child(tree, Root(), "Release");
  ASSERT_NE(release, nullptr);
  // The change set added next relies on this: nothing else is selected in between, and it is then
  // looked for under Release.
  EXPECT_EQ(m_dialog->SelectedEntry(), release);

  ExpectAddDialog("Fix", "the first fix");
  ASSERT_TRUE(m_dialog->AddChangeSet());
  TestGuiEnvironment().RunPending();
  CChangeSetDisplayControlEntry* fix = Child(tree, release, "Fix");
  ASSERT_NE(fix, nullptr);
  {
    // The second client lives only in this block and is disconnected at its end, so bob is logged
    // out before the next check logs him in again.
    std::unique_ptr<CDataManager> fresh = FreshClient("added");
    ASSERT_NE(fresh, nullptr);
    CChangeSetCategory* category = fresh->FindChangeSetCategoryByPath("Release");
    ASSERT_NE(category, nullptr);
    EXPECT_NE(category->FindChangeSetByName("Fix"), nullptr);
    fresh->Disconnect();
  }

  Select(fix);
  // Confirms that bob's login and logout have left alice's session connected, which the edit
  // needs.
  ASSERT_TRUE(m_dialog->IsConnected());
  // Editing uses the same dialog class as adding. The description is repeated because the handler
  // sets it in any case, and its default would replace the text with an empty one.
  ExpectAddDialog("Fixed", "the first fix");
  ASSERT_TRUE(m_dialog->EditEntry());
  TestGuiEnvironment().RunPending();
  // Reads the entry found before the edit: the rename has to change its text in place.
  EXPECT_EQ(ToQString(fix->GetText()), "Fixed");

  Select(fix);
  RunAssociations([this](CChangeSetManageAssociationsDialog& dialog) {
    // The title must already carry the new name.
    EXPECT_EQ(dialog.windowTitle(), "Change Set Associations [Fixed]");
    // Registered from within the open associations dialog, because the selection dialog only comes
    // up when AddAssociation is called below.
    TestGuiEnvironment().ExpectDialog("CChangeSetAssociationSelectionDialog", [](QDialog& shown) {
      TestGuiEnvironment().RunPending();
      auto& selection = static_cast<CChangeSetAssociationSelectionDialog&>(shown);
      auto* root = static_cast<CChangeSetDisplayControlEntry*>(selection.GetTree()->GetRootEntries().GetHead());
      CChangeSetDisplayControlEntry* first =
          Child(*selection.GetTree(), Child(*selection.GetTree(), root, "Fixture category"), "First change set");
      ASSERT_NE(first, nullptr);
      selection.GetTree()->SelectEntry(first);
      TestGuiEnvironment().RunPending();
      // Goes through the OK button, so the selection is accepted the way a user would do it.
      selection.OkButton()->click();
    });
    EXPECT_TRUE(dialog.AddAssociation());
    TestGuiEnvironment().RunPending();
    EXPECT_TRUE(dialog.IsChanged());
    (void)SaveScreenshot(dialog, "associations-on-the-server");
  });
  {
    std::unique_ptr<CDataManager> fresh = FreshClient("associated");
    ASSERT_NE(fresh, nullptr);
    // Looking the change set up as "Fixed" also proves that the rename reached the servers; under
    // the old name alone the result would be {"<missing>"}.
    EXPECT_EQ(AssociatedNames(*fresh, "Release", "Fixed"), std::vector<std::string>{"First change set"});
    fresh->Disconnect();
  }

  // Looks the entry up again from the root, so the test does not depend on the old pointer being
  // valid after the associations dialog.
  fix = Child(tree, Child(tree, Root(), "Release"), "Fixed");
  Select(fix);
  RunAssociations([](CChangeSetManageAssociationsDialog& dialog) {
    // Here the dialog's own tree is searched: the associated change set is found below its
    // category, just as in the selection dialog.
    auto* root = static_cast<CChangeSetDisplayControlEntry*>(dialog.GetTree()->GetRootEntries().GetHead());
    CChangeSetDisplayControlEntry* first =
        Child(*dialog.GetTree(), Child(*dialog.GetTree(), root, "Fixture category"), "First change set");
    ASSERT_NE(first, nullptr);
    // The pattern ends in a wildcard, so the name that follows is not compared. The answer has to
    // be ready before DeleteEntry asks.
    TestGuiEnvironment().ExpectMessageBox("Are you sure you want to delete the association with*", kIdYes);
    EXPECT_TRUE(dialog.DeleteEntry(first));
    TestGuiEnvironment().RunPending();
  });
  (void)SaveScreenshot(*m_dialog, "management-on-the-server");
  {
    std::unique_ptr<CDataManager> fresh = FreshClient("disassociated");
    ASSERT_NE(fresh, nullptr);
    // An empty list means that only the association is gone and that "Fixed" itself is still
    // there.
    EXPECT_TRUE(AssociatedNames(*fresh, "Release", "Fixed").empty());
    fresh->Disconnect();
  }
  // Catches a dialog or message box that was expected in one of the steps but never came up.
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

}  // namespace
