/*
 * Puts the administrator's main frame in front of a running installation and offers lookups in its
 * system tree. The frame's requests go through the installed GUI environment to a threaded runner,
 * so a test waits for the runner to fall idle before it reads the tree. The servers have to be
 * started before the log-in, because the address is built from the central server's admin port.
 */
#pragma once
// AdminServerSideTest: the administrator's frame on the real servers of one
// installation (CTestServerSide) with the real request runner: a test
// seeds the installation in SetUp, then StartServers; LogInAndWaitForTheTree
// logs in as "admin" and waits for the system tree. TearDown stops the
// servers.
//
// Thread safety: the test's thread only.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <string>
#include <utility>

#include "AdministratorTestFixture.h"
#include "administration/program/SystemView.h"
#include "administration/program/SystemViewDisplay.h"
#include "integration/TestServerSide.h"
#include "platform/gui/RequestRunner.h"

class AdminServerSideTest : public AdministratorFrameTest {
 protected:
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    SetGuiEnvironment(&m_environment);
    // A fatal failure in SetUp makes GoogleTest skip the test body; TearDown still runs.
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  }
  void TearDown() override {
    // The runner stops first, while the frame, the environment and the servers still exist. The
    // global environment is put back afterwards, since m_environment dies with the fixture.
    m_runner.Shutdown();
    AdministratorFrameTest::TearDown();
    SetGuiEnvironment(&TestGuiEnvironment());
    EXPECT_TRUE(m_side.Stop());
  }
  void StartServers() { ASSERT_TRUE(m_side.Start()) << m_side.GetProblem(); }

  CMainFrame& LogInAndWaitForTheTree() {
    WriteAddress("127.0.0.1:" + std::to_string(m_side.GetCentralAdminPort()));
    const QString password = QString::fromStdString(m_side.GetAdministratorPassword());
    Env().ExpectDialog("CLoginDialog", [&](QDialog& dialog) {
      auto& login = static_cast<CLoginDialog&>(dialog);
      login.UserNameEdit()->setText("admin");
      login.PasswordEdit()->setText(password);
      // The spy is connected before the click because it records signals from its construction on.
      QSignalSpy done(&m_runner, &CRequestRunner::completed);
      login.LogInButton()->click();
      EXPECT_TRUE(done.wait(60000));
      Settle();
    });
    CMainFrame& frame = Start();
    Settle();
    // EXPECT is used here because ASSERT macros need a function that returns void.
    EXPECT_TRUE(frame.IsConnected());
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy() && Tree().GetRootEntryCount() > 0; }));
    Settle();
    EXPECT_TRUE(SettleUntil([&] { return !m_runner.IsBusy(); }));
    return frame;
  }
  CSystemViewDisplay& Tree() { return m_frame->GetSystemView().GetDisplay(); }
  // Searches one level: the children of parent, or the top level when parent is null. The first
  // exact match in column 0 wins; no match gives nullptr.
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
  // Built from m_runner, so it must stay declared after it.
  CRealRunnerEnvironment m_environment{m_runner};
};
