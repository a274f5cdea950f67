#pragma once
// AdministratorFrameTest: a fixture that starts CMainFrame as the program
// does, on the test's GUI environment (manual runner and clock, scripted
// prompts), with a fresh options file, a scripted snapshot of this
// computer's servers and, where a test wants one, a scripted central
// server (CScriptedAdminCentral) to log in to, which answers the global
// options (100) with a status reply and the connection point servers (35)
// with none.
//
// Thread safety: the test's thread only.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "administration/program/AdministratorApp.h"
#include "administration/program/AdministratorOptions.h"
#include "administration/program/LoginDialog.h"
#include "administration/program/MainFrame.h"
#include "foundation/ServerAndPort.h"
#include "gui/GuiText.h"
#include "gui/StatusBarManager.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "support/AdminScriptedCentral.h"
#include "support/gui/TestGuiEnvironment.h"

class AdministratorFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CAdministratorApp::InstallProgramResources();
    m_optionsPath = ToQString(CAdministratorOptions().GetFilePath()).toStdString();
    (void)std::remove(m_optionsPath.c_str());
    (void)std::remove((m_optionsPath + ".damaged").c_str());
  }
  void TearDown() override {
    m_frame.reset();
    m_central.reset();
  }

  CTestGuiEnvironment& Env() { return TestGuiEnvironment(); }

  // Changes the options file as a previous run would have left it.
  void WriteOptions(const std::function<void(CAdministratorOptions&)>& change) {
    CAdministratorOptions options;
    (void)options.Load();
    (void)options.SelectDefaultSection();
    change(options);
    ASSERT_TRUE(options.Save());
  }
  void WriteAddress(const std::string& address) {
    WriteOptions([&](CAdministratorOptions& options) { (void)options.SetCentralServerAddress(address.c_str()); });
  }
  // The options file as the next start reads it.
  std::unique_ptr<CAdministratorOptions> ReadOptions() {
    auto options = std::make_unique<CAdministratorOptions>();
    (void)options->Load();
    return options;
  }

  // A scripted central server on 127.0.0.1, option 45 naming it.
  CScriptedAdminCentral& Central() {
    if (m_central == nullptr) {
      m_central = std::make_unique<CScriptedAdminCentral>();
      // The global options after a log-in: a reply of another type, which
      // leaves the date order as it is.
      m_central->AnswerStatus(100, 1);
      // The system tree after a log-in: no connection point server.
      m_central->Answer(35, {36, CTestPayload().Int32(0).Bytes()});
      EXPECT_TRUE(m_central->Start());
    }
    return *m_central;
  }
  std::string CentralAddress() { return "127.0.0.1:" + std::to_string(Central().GetPort()); }

  CMainFrame& Start(std::unique_ptr<CCommTransactionContextManager> manager = nullptr) {
    CMainFrameSetup setup;
    setup.contextManager = std::move(manager);
    setup.settings = m_settings;
    setup.localServerQuery = [this] { return m_snapshot; };
    setup.serviceTimings = m_serviceTimings;
    m_frame = std::make_unique<CMainFrame>(std::move(setup));
    EXPECT_TRUE(m_frame->Create());
    m_frame->show();
    return *m_frame;
  }

  // Runs what was posted (commands, the connection's events).
  static void Settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }
  // For events that come from the connection's threads: a bound for a
  // failed program, never a measure.
  template <typename Condition>
  static bool SettleUntil(Condition condition) {
    return QTest::qWaitFor(condition, 30000);
  }

  // Until no request runs and none starts from what was pending: a server's
  // notice rebuilds the system tree on the request thread at any time, and
  // while it runs the commands count as disabled.
  static bool WaitIdle() {
    CRequestRunner& runner = GuiEnvironment().Requests();
    for (int round = 0; round < 20; ++round) {
      if (!SettleUntil([&] { return !runner.IsBusy(); })) {
        return false;
      }
      Settle();
      if (!runner.IsBusy()) {
        return true;
      }
    }
    return false;
  }
  // Runs command id of table once the runner is steadily idle.
  static bool ExecuteWhenIdle(CCommandTable& table, int id) { return WaitIdle() && table.Execute(id); }

  // The log-in dialog's action: name and password typed, Log In pressed,
  // the request run; a dialog still open afterwards is cancelled.
  CScriptedPrompts::DialogAction TypeAndLogIn(const QString& name, const QString& password,
                                              std::function<void(CLoginDialog&)> afterwards = {}) {
    return [this, name, password, afterwards](QDialog& dialog) {
      auto& login = static_cast<CLoginDialog&>(dialog);
      login.UserNameEdit()->setText(name);
      login.PasswordEdit()->setText(password);
      login.LogInButton()->click();
      (void)Env().RunPending();
      if (afterwards) {
        afterwards(login);
      }
      if (login.isVisible()) {
        login.CancelButton()->click();
      }
    };
  }
  // Logs in to the scripted central server as name.
  void LogIn(CMainFrame& frame, const QString& name) {
    Env().ExpectDialog("CLoginDialog", TypeAndLogIn(name, "secret"));
    frame.OnLogIn();
    (void)Env().RunPending();
    ASSERT_TRUE(frame.IsConnected());
  }

  QString UserPane() const { return ToQString(m_frame->GetStatusBar()->PaneText(CStatusBarManager::kUserPane)); }
  QString ServerPane() const {
    return ToQString(m_frame->GetStatusBar()->PaneText(CStatusBarManager::kDatabasePane));
  }

  std::string m_optionsPath;
  CAdministratorSettings m_settings;
  CLocalServerSnapshot m_snapshot;
  CAdminServiceTimings m_serviceTimings;
  std::unique_ptr<CScriptedAdminCentral> m_central;
  std::unique_ptr<CMainFrame> m_frame;
};
