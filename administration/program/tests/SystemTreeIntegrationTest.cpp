// The system tree against the real servers of one installation.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "AdministratorTestFixture.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewDisplay.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/TransactionTypes.h"

namespace {

class SystemTreeIntegrationTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    SetGuiEnvironment(&m_environment);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_GE(m_side.AddDatabase("Alpha", ETestDatabase::kStandardFixture), 0) << m_side.GetProblem();
    ASSERT_GE(m_side.AddDatabase("Beta", ETestDatabase::kEmpty), 0) << m_side.GetProblem();
    ASSERT_GE(m_side.RegisterCPServer("Other"), 0) << m_side.GetProblem();
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
  }
  void TearDown() override {
    m_runner.Shutdown();
    AdministratorFrameTest::TearDown();
    SetGuiEnvironment(&TestGuiEnvironment());
    EXPECT_TRUE(m_side.Stop());
  }

  CMainFrame& LogInAndWaitForTheTree() {
    WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
    const QString password = QString::fromStdString(m_side.GetAdministratorPassword());
    Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
      auto& login = static_cast<CLoginDialog&>(dialog);
      login.UserNameEdit()->setText("admin");
      login.PasswordEdit()->setText(password);
      QSignalSpy done(&m_runner, &CRequestRunner::completed);
      login.LogInButton()->click();
      EXPECT_TRUE(done.wait(60000));
      Settle();
    });
    CMainFrame& frame = Start();
    Settle();
    EXPECT_TRUE(frame.IsConnected());
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Tree().GetRootEntryCount() > 0; }));
    Settle();
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
    return frame;
  }
  CSystemViewDisplay& Tree() { return m_frame->GetSystemView().GetDisplay(); }
  CSystemViewDisplayEntry* Find(QTreeWidgetItem* parent, const std::string& text) {
    const int count = parent != nullptr ? parent->childCount() : Tree().topLevelItemCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* item = parent != nullptr ? parent->child(i) : Tree().topLevelItem(i);
      if (item->text(0).toStdString() == text) {
        return static_cast<CSystemViewDisplayEntry*>(Tree().FindEntryByItem(item));
      }
    }
    return nullptr;
  }
  static std::pair<int32_t, int32_t> Images(CBaseTreeControlEntry* entry) {
    int32_t image = -1;
    int32_t selected = -1;
    entry->GetImages(image, selected);
    return {image, selected};
  }

  CTestServerSide m_side;
  CThreadRequestRunner m_runner;
  CRealRunnerEnvironment m_environment{m_runner};
};

TEST_F(SystemTreeIntegrationTest, TheTreeShowsTheInstallationsServersAndDatabases) {
  // A second account for the other administrator.
  CTestReply reply;
  {
    CTestAdministrator first;
    ASSERT_TRUE(first.Connect(m_side.GetCentralAdminPort()));
    ASSERT_EQ(first.LogIn(CTestServerSide::kAdministratorName, m_side.GetAdministratorPassword()), 0);
    ASSERT_TRUE(first.Send(ToWire(ETransactionType::kAddAdministrator),
                           CTestPayload().Byte(1).Byte(0).Text("second").Text("second-password").Bytes(), &reply));
    ASSERT_EQ(reply.payload.at(0), 1);
    first.Close();
  }
  CMainFrame& frame = LogInAndWaitForTheTree();
  CSystemViewDisplayEntry* point = Find(nullptr, "Test Connection Point Server");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(Images(point), std::make_pair(1, 0));
  CSystemViewDisplayEntry* data = Find(point->GetItemHandle(), "Test Data Server");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Images(data), std::make_pair(4, 3));
  ASSERT_EQ(data->GetItemHandle()->childCount(), 2);
  // The standard fixture's database keeps its own name in folder "Alpha".
  for (const char* name : {"Standard fixture", "Beta"}) {
    SCOPED_TRACE(name);
    CSystemViewDisplayEntry* database = Find(data->GetItemHandle(), name);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(Images(database), std::make_pair(7, 6));
  }
  // Registered but never connected: no children and never asked.
  CSystemViewDisplayEntry* other = Find(nullptr, "Other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Images(other), std::make_pair(2, 2));
  EXPECT_EQ(other->GetChildCount(), 0);
  Tree().ExpandEntry(Find(data->GetItemHandle(), "Standard fixture"));
  (void)Tree().SelectEntry(Find(data->GetItemHandle(), "Standard fixture"));
  SaveScreenshot(frame, "tree-logged-in");

  // Another administrator adds a connection point server: it shows after
  // the system's change notification.
  CTestAdministrator second;
  ASSERT_TRUE(second.Connect(m_side.GetCentralAdminPort()));
  ASSERT_EQ(second.LogIn("second", "second-password"), 0);
  ASSERT_TRUE(second.Send(ToWire(ETransactionType::kAddConnectionPointServer),
                          CTestPayload().Text("Added Point").Text("by another").Bytes(), &reply));
  EXPECT_TRUE(SettleUntil([&] { return Find(nullptr, "Added Point") != nullptr; }));
  EXPECT_EQ(Images(Find(nullptr, "Added Point")), std::make_pair(2, 2));
  second.Close();
  frame.close();
}

}  // namespace
