// The Manage Individual Local Servers dialog against the service shell's
// test program placed as the three servers, a temporary service registry,
// program folder and data root.
#include "administration/program/ManageIndividualLocalServersDialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AdministratorTestFixture.h"
#include "administration/library/AdminServerPrograms.h"
#include "platform/ServiceRegistry.h"
#include "support/TemporaryFolder.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestPixels.h"
#include "transport/CommNetHelpers.h"

namespace {

using CDialog = CManageIndividualLocalServersDialog;

// Sixteen characters with upper case, lower case and a digit. The shorter "Abcdefg1" of the same
// mix is saved without the weakness question further down, so this value raises none either.
constexpr const char* kSecret = "Abcdefg1Abcdefg1";

// Each test works on its own registry, program folder and data root inside one temporary folder.
// Install puts programs in place, WriteFiles goes through the setters to the options files, and
// Open runs the dialog against both. The registry and files outlive a frame, so a test can replace
// the frame with StartFrame and find the same services again.
class ManageIndividualLocalServersDialogTest : public AdministratorFrameTest {
 protected:
  // The order matters: the three folders must exist and the snapshot and timings be set before
  // StartFrame creates a frame that is pointed at them. The first test also calls this in its
  // loop, so everything is built anew here and not in the constructor.
  void SetUp() override {
    AdministratorFrameTest::SetUp();
    m_folder = std::make_unique<CTemporaryFolder>("local-servers");
    // The three paths end in a slash because file names are appended to them directly, as in
    // m_programs + name.
    m_root = m_folder->GetPath() + "services/";
    m_programs = m_folder->GetPath() + "bin/";
    m_data = m_folder->GetPath() + "data/";
    for (const std::string& path : {m_root, m_programs, m_data}) {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    m_snapshot.known = true;
    m_snapshot.anyProgramPresent = true;
    // The tests with a server that never reports running or ignores the stop have to wait until
    // these timings run out.
    m_serviceTimings = CAdminServiceTimings{1500, 50, 100};
    StartFrame();
  }
  // The old frame is destroyed before the next one is started. The service control, program folder
  // and data root belong to the communications object of a frame, so they must be set again for
  // each new one; without that a second frame would not see the test's servers.
  void StartFrame() {
    m_frame.reset();
    (void)Start();
    Settle();
    // A new registry object over the same root finds what an earlier one placed there. The login
    // test relies on this: it places the Central Server with one frame and stops it with the next.
    Admin().SetLocalServiceControl(std::make_unique<CServiceRegistry>(m_root), m_root);
    Admin().SetProgramFolder(m_programs.c_str());
    Admin().SetServerDataRoot(m_data.c_str());
  }
  // Goes through its own registry object on the same root, so it does not depend on which frame
  // placed a service. Each service is terminated before it is deleted, as a deleted one could no
  // longer be found by name and its process would outlive the test.
  void TearDown() override {
    CServiceRegistry registry(m_root);
    std::vector<std::string> names;
    // When the registry cannot be listed, for example after a SetUp that stopped early, the
    // services are passed over and the rest of the teardown still runs.
    if (registry.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) {
        (void)registry.Terminate(name);
        (void)registry.Delete(name);
      }
    }
    AdministratorFrameTest::TearDown();
    // Last, because the registry entries, the placed programs and the options files all lie in
    // this folder.
    m_folder.reset();
  }

  // Asks the current frame on every call. A reference kept across StartFrame would dangle, since
  // that replaces the frame.
  CAdminInterface& Admin() { return m_frame->GetCommunications(); }

  // The stand-in as the named server programs.
  void Install(const std::vector<const char*>& names) {
    // copy_file without options refuses an existing target, so a name can be installed only once
    // per folder. The overload with an error code reports that as a test failure instead of
    // throwing.
    for (const char* name : names) {
      std::error_code error;
      std::filesystem::copy_file(QV_SERVICE_SHELL_TEST_SERVER_PATH, m_programs + name, error);
      ASSERT_FALSE(error) << error.message();
    }
  }
  void InstallAll() { Install({kCentralServerProgramName, kCPServerProgramName, kDataServerProgramName}); }
  // Each server's options file as a previous edit left it.
  void WriteFiles() {
    // The values differ from the defaults, 9108 against 8108 for instance, so a test can tell a
    // loaded file from a default. The addresses are this computer's name, which the dialog accepts
    // as an address here.
    ASSERT_TRUE(Admin().SetDataServerAddress(GetLocalHostName()));
    ASSERT_TRUE(Admin().SetDataServerCPPort(9108));
    ASSERT_TRUE(Admin().SetDataServerAuthenticationId(kSecret));
    ASSERT_TRUE(Admin().SetCPServerAddress(GetLocalHostName()));
    ASSERT_TRUE(Admin().SetCPServerName("Point"));
    ASSERT_TRUE(Admin().SetCPServerCentralServerAddress("central-host"));
    ASSERT_TRUE(Admin().SetCPServerCentralServerPort(9105));
    ASSERT_TRUE(Admin().SetCPServerUserPort(9107));
    ASSERT_TRUE(Admin().SetCPServerAuthenticationId(kSecret));
    ASSERT_TRUE(Admin().SetCentralServerAddress(GetLocalHostName()));
    // Not the 9105 given above as the Connection Point Server's port for the Central Server. Both
    // default to 8105, and different values show whether the dialog mixes up the two edits.
    ASSERT_TRUE(Admin().SetCentralServerCPPort(9115));
    ASSERT_TRUE(Admin().SetCentralServerAdminPort(9116));
    ASSERT_TRUE(Admin().SetCentralServerAuthenticationId(kSecret));
  }
  std::string DataFile() { return m_data + "dataserver/QVDataServer.cfg"; }
  // Reads in binary, so that a comparison covers every byte. A file that cannot be opened gives an
  // empty string, and two of those compare equal; callers therefore write the file before taking
  // the first copy.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Opens the dialog as command 4030 does; action runs once it has loaded.
  void Open(const std::function<void(CDialog&)>& action) {
    // The handler sets this through its reference. Without the check at the end, a command that
    // opened no dialog would skip the whole action and the test would pass.
    bool opened = false;
    Env().ExpectDialog("CManageIndividualLocalServersDialog", [&](QDialog& dialog) {
      opened = true;
      (void)Env().RunPending();
      Settle();
      action(static_cast<CDialog&>(dialog));
      // An action may have closed the dialog itself, as the test that answers No does. Otherwise
      // it is closed here with done, which ends it directly and does not press the Cancel button,
      // whose click can bring the question about unapplied changes. An ASSERT that fails in the
      // action leaves only the action, so this still runs.
      if (dialog.isVisible()) {
        dialog.done(0);
      }
    });
    EXPECT_TRUE(m_frame->GetCommandTable()->Execute(4030));
    Settle();
    EXPECT_TRUE(opened);
    Env().ScriptedPrompts().VerifyAllShown();
  }
  static void Run() {
    // Work that runs in one pass may queue more for the next, so a single pass could return before
    // the dialog has caught up.
    for (int i = 0; i < 4; ++i) {
      (void)TestGuiEnvironment().RunPending();
      Settle();
    }
  }
  static void Press(QPushButton* button) {
    // Qt ignores a click on a disabled button, and the test would go on as if the action had run.
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(button->isEnabled());
    button->click();
    Run();
  }
  // Clicks the radio button instead of setting its state, so that the dialog's handling of a click
  // runs. Some tests click the server that is already chosen, to make the dialog read its service
  // state again.
  static void Select(CDialog& dialog, CDialog::EServer server) {
    dialog.Radio(server)->click();
    Run();
  }
  // setText also works on a disabled edit, so a test can change a section that is not the chosen
  // one. It signals the change at once, and callers check the buttons without Run.
  static void Type(CDialog& dialog, int id, const QString& text) { dialog.Edit(id)->setText(text); }
  static QString Caption(CDialog& dialog, CDialog::EServer server) { return dialog.Radio(server)->text(); }

  // Held by pointer so that SetUp and TearDown can make and remove a folder more than once within
  // one test.
  std::unique_ptr<CTemporaryFolder> m_folder;
  std::string m_root;
  std::string m_programs;
  std::string m_data;
};

// Opens the dialog once per arrangement. A missing program gives "Not Installed", a program
// without a service "Not In Service", and a service "Not Running" or "Running" by its state. The
// radio button is disabled only in the first of these.
TEST_F(ManageIndividualLocalServersDialogTest, CaptionsAndTheFirstRadioFollowTheRegistry) {
  enum class EArrange { kNothing, kCPOnly, kNotInService, kNotRunning, kRunning };
  struct CCase {
    const char* name;
    EArrange arrange;
    const char* dataCaption;
    CDialog::EServer chosen;
    bool dataEnabled;
  };
  // The choice falls on the first server whose program is present: with only the Connection Point
  // Server installed that is kCP. With none installed it stays on the data server, although its
  // radio button is disabled.
  const std::vector<CCase> cases = {
      {"no program", EArrange::kNothing, "Data Server (Not Installed)", CDialog::kData, false},
      {"connection point only", EArrange::kCPOnly, "Data Server (Not Installed)", CDialog::kCP, false},
      {"not in service", EArrange::kNotInService, "Data Server (Not In Service)", CDialog::kData, true},
      {"not running", EArrange::kNotRunning, "Data Server (Not Running)", CDialog::kData, true},
      {"running", EArrange::kRunning, "Data Server (Running)", CDialog::kData, true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange == EArrange::kCPOnly) {
      Install({kCPServerProgramName});
    } else if (c.arrange != EArrange::kNothing) {
      InstallAll();
    }
    if (c.arrange == EArrange::kNotRunning || c.arrange == EArrange::kRunning) {
      // The argument decides whether the server is also started: false leaves it in service but
      // not running, true waits for a running one.
      ASSERT_TRUE(Admin().PlaceDataServerIntoService(c.arrange == EArrange::kRunning));
    }
    Open([&](CDialog& dialog) {
      EXPECT_EQ(Caption(dialog, CDialog::kData), QString::fromUtf8(c.dataCaption));
      EXPECT_EQ(dialog.Selected(), c.chosen);
      EXPECT_EQ(dialog.Radio(CDialog::kData)->isEnabled(), c.dataEnabled);
      // Compared as std::string because name is a plain pointer, and == on two pointers would
      // compare addresses and not the text.
      if (std::string(c.name) == "no program") {
        for (const auto server : {CDialog::kData, CDialog::kCP, CDialog::kCentral}) {
          EXPECT_FALSE(dialog.Radio(server)->isEnabled());
        }
        // The buttons follow the data server's service; nothing was read.
        EXPECT_TRUE(dialog.Button(CDialog::kPlaceId)->isEnabled());
        EXPECT_FALSE(dialog.Button(CDialog::kStartId)->isEnabled());
        // Name and address are filled from this computer's name even with no program installed,
        // while the ports stay empty. With the programs in place the port edits show defaults
        // instead, as the next test checks.
        EXPECT_EQ(dialog.Edit(CDialog::kCPNameId)->text(),
                  ToQString(GetLocalHostName()) + " Connection Point Server");
        EXPECT_EQ(dialog.Edit(CDialog::kDataAddressId)->text(), ToQString(GetLocalHostName()));
        EXPECT_TRUE(dialog.Edit(CDialog::kDataPortId)->text().isEmpty());
        EXPECT_TRUE(dialog.Edit(CDialog::kCentralAdminPortId)->text().isEmpty());
        // Opening the dialog must not create an options file as a side effect.
        EXPECT_FALSE(std::filesystem::exists(DataFile()));
      }
      if (std::string(c.name) == "running") {
        EXPECT_TRUE(dialog.Button(CDialog::kStopId)->isEnabled());
        EXPECT_FALSE(dialog.Edit(CDialog::kDataPortId)->isEnabled());
      }
    });
    // Gives the next case an empty folder and registry; without it Install would fail on the files
    // already there. The SetUp after the last case is matched by the TearDown that the test
    // framework calls.
    TearDown();
    SetUp();
  }
}

// Opens the dialog twice over the same folder. The first time no options file has been written, so
// the edits show the defaults of the getters; the second time they must show what WriteFiles
// stored, which proves that each opening loads afresh.
TEST_F(ManageIndividualLocalServersDialogTest, ValuesLoadFromTheFilesOrTheGettersDefaults) {
  InstallAll();
  Open([](CDialog& dialog) {
    EXPECT_EQ(dialog.Edit(CDialog::kDataPortId)->text(), "8108");
    EXPECT_EQ(dialog.Edit(CDialog::kCPCentralPortId)->text(), "8105");
    EXPECT_EQ(dialog.Edit(CDialog::kCPUserPortId)->text(), "8107");
    EXPECT_EQ(dialog.Edit(CDialog::kCentralCPPortId)->text(), "8105");
    EXPECT_EQ(dialog.Edit(CDialog::kCentralAdminPortId)->text(), "8106");
  });
  WriteFiles();
  Open([](CDialog& dialog) {
    EXPECT_EQ(dialog.Edit(CDialog::kDataPortId)->text(), "9108");
    EXPECT_EQ(dialog.Edit(CDialog::kCPNameId)->text(), "Point");
    EXPECT_EQ(dialog.Edit(CDialog::kCPCentralAddressId)->text(), "central-host");
    EXPECT_EQ(dialog.Edit(CDialog::kCPCentralPortId)->text(), "9105");
    EXPECT_EQ(dialog.Edit(CDialog::kCPUserPortId)->text(), "9107");
    EXPECT_EQ(dialog.Edit(CDialog::kCentralCPPortId)->text(), "9115");
    EXPECT_EQ(dialog.Edit(CDialog::kCentralAdminPortId)->text(), "9116");
    // The secret, loaded into both edits and never shown.
    for (const int id : {CDialog::kDataSecretId, CDialog::kCPSecretId}) {
      // text() returns the real content whatever the echo mode, so the value and its masking are
      // checked separately.
      EXPECT_EQ(dialog.Edit(id)->text(), kSecret);
      EXPECT_EQ(dialog.Edit(id)->echoMode(), QLineEdit::Password);
    }
    // Filling the edits while loading must not count as a change.
    EXPECT_FALSE(dialog.Button(CDialog::kUpdateId)->isEnabled());
  });
}

// Update needs at least one value that differs from the loaded one, and every changed section must
// be valid. The data port goes from 9108 to 9200 and stays changed while the other two sections
// are broken and restored in turn, so Update follows their validity; putting 9108 back at the end
// leaves nothing to apply.
TEST_F(ManageIndividualLocalServersDialogTest, UpdateIsApplicableOnlyWhenEveryChangedSectionValidates) {
  InstallAll();
  WriteFiles();
  const std::string before = Bytes(DataFile());
  Open([&](CDialog& dialog) {
    SaveScreenshot(dialog, "local-servers");
    // Only the chosen section's edits, and only the buttons its state allows.
    EXPECT_TRUE(dialog.Edit(CDialog::kDataPortId)->isEnabled());
    EXPECT_FALSE(dialog.Edit(CDialog::kCPNameId)->isEnabled());
    EXPECT_FALSE(dialog.Edit(CDialog::kCentralAddressId)->isEnabled());
    EXPECT_FALSE(dialog.Button(CDialog::kStartId)->isEnabled());
    EXPECT_FALSE(dialog.Button(CDialog::kStopId)->isEnabled());
    EXPECT_FALSE(dialog.Button(CDialog::kRemoveId)->isEnabled());
    EXPECT_TRUE(dialog.Button(CDialog::kPlaceId)->isEnabled());
    QPushButton* update = dialog.Button(CDialog::kUpdateId);
    Type(dialog, CDialog::kDataPortId, "9200");
    EXPECT_TRUE(update->isEnabled());
    // Regression: a second changed section with an invalid port wrote 0.
    Select(dialog, CDialog::kCentral);
    // Above 65535, the highest port number. The data section alone would be applicable, yet this
    // one invalid section blocks Update for both.
    Type(dialog, CDialog::kCentralCPPortId, "70000");
    EXPECT_FALSE(update->isEnabled());
    Type(dialog, CDialog::kCentralCPPortId, "9115");
    Select(dialog, CDialog::kCP);
    // Blanks alone count as an empty address.
    Type(dialog, CDialog::kCPCentralAddressId, "  ");
    EXPECT_FALSE(update->isEnabled());
    Type(dialog, CDialog::kCPCentralAddressId, "central-host");
    EXPECT_TRUE(update->isEnabled());
    // The Connection Point section is the chosen one here, so this edit is disabled. The
    // comparison with the loaded values must cover all sections, not just the chosen one.
    Type(dialog, CDialog::kDataPortId, "9108");
    EXPECT_FALSE(update->isEnabled());
  });
  // Typing and choosing sections alone must leave the file untouched, since Update was never
  // pressed.
  EXPECT_EQ(Bytes(DataFile()), before);
}

// Two sections are changed and one Update is pressed. The data section is refused for its address,
// while the central section's new port 9300 is still written.
TEST_F(ManageIndividualLocalServersDialogTest, AddressesOffThisComputerBlockOnlyTheirOwnSection) {
  InstallAll();
  WriteFiles();
  Open([&](CDialog& dialog) {
    Type(dialog, CDialog::kDataAddressId, "127.0.0.1");
    Select(dialog, CDialog::kCentral);
    Type(dialog, CDialog::kCentralAdminPortId, "9300");
    // Expectations are queued before the click, because the message box is shown and answered
    // while the click is being handled.
    Env().ExpectMessageBox("The Data Server Address '127.0.0.1' is not a valid address on this computer.", kIdOk);
    Press(dialog.Button(CDialog::kUpdateId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
    EXPECT_EQ(Admin().GetCentralServerAdminPort(), 9300);
    EXPECT_EQ(ToQString(Admin().GetDataServerAddress()), ToQString(GetLocalHostName()));

    // An empty address is this computer's name; a new one brings the reminder.
    Select(dialog, CDialog::kData);
    // The empty edit is taken as this computer's name, which is already the stored address. Only
    // the port has changed then, from 9108 to 9201, so no message is expected, and the edit shows
    // the name afterwards.
    Type(dialog, CDialog::kDataAddressId, "");
    Type(dialog, CDialog::kDataPortId, "9201");
    Press(dialog.Button(CDialog::kUpdateId));
    EXPECT_EQ(Admin().GetDataServerCPPort(), 9201);
    EXPECT_EQ(dialog.Edit(CDialog::kDataAddressId)->text(), ToQString(GetLocalHostName()));
  });
}

TEST_F(ManageIndividualLocalServersDialogTest, ASetterThatFailsIsReportedAndTheFileStaysAsItWas) {
  InstallAll();
  WriteFiles();
  // Regression: a setter's failure looked like a saved change.
  {
    // The inner block closes the stream, so the text is on disk before it is read back below. The
    // setter must refuse to change a file in this state and must not replace it with a new one.
    std::ofstream out(DataFile(), std::ios::binary | std::ios::trunc);
    out << "not an options file";
  }
  const std::string damaged = Bytes(DataFile());
  Open([&](CDialog& dialog) {
    Type(dialog, CDialog::kDataPortId, "9400");
    Env().ExpectMessageBox("The settings of the Data Server could not be saved.", kIdOk);
    Press(dialog.Button(CDialog::kUpdateId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
    // The section keeps its loaded values, so the change is still pending.
    EXPECT_TRUE(dialog.Button(CDialog::kUpdateId)->isEnabled());
    // Close with a failing apply stays open; No closes without writing.
    Env().ExpectMessageBox("Port settings have been changed and not applied.*", kIdYes);
    // Queued in the order they appear: Yes to the question starts the apply, and the apply then
    // reports its failure. The dialog must stay open, or the typed port would be lost.
    Env().ExpectMessageBox("The settings of the Data Server could not be saved.", kIdOk);
    dialog.Button(kDialogCancelId)->click();
    Run();
    EXPECT_TRUE(dialog.isVisible());
    Env().ExpectMessageBox("Port settings have been changed and not applied.*", kIdNo);
    dialog.Button(kDialogCancelId)->click();
    Run();
    EXPECT_FALSE(dialog.isVisible());
  });
  EXPECT_EQ(Bytes(DataFile()), damaged);
}

// Both sections show the same secret, and an edit in one appears in the other. The test takes it
// through empty, weak and strong, checking after each answer what the servers' files hold.
TEST_F(ManageIndividualLocalServersDialogTest, TheOneSecretIsEditedInBothSectionsAndWrittenToEveryServer) {
  InstallAll();
  WriteFiles();
  Open([&](CDialog& dialog) {
    Select(dialog, CDialog::kCP);
    EXPECT_TRUE(dialog.Edit(CDialog::kCPSecretId)->isEnabled());
    Type(dialog, CDialog::kCPSecretId, "Zyxwvut9Q");
    EXPECT_EQ(dialog.Edit(CDialog::kDataSecretId)->text(), "Zyxwvut9Q");
    // Regression: an empty secret was written and made every link refuse.
    Type(dialog, CDialog::kCPSecretId, "");
    // Empty is treated as invalid and blocks Update, unlike a weak secret, which only brings a
    // question.
    EXPECT_FALSE(dialog.Button(CDialog::kUpdateId)->isEnabled());
    // A weak one asks once; Yes goes to the data server's edit.
    Type(dialog, CDialog::kCPSecretId, "abc");
    // "abc" has three characters, below the minimum of 8 named in the text. Yes means going back
    // to change it, so nothing is written and the Connection Point Server still has the old
    // secret.
    Env().ExpectMessageBox("The specified authentication ID is considered weak.*minimum of 8 characters*", kIdYes);
    Press(dialog.Button(CDialog::kUpdateId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(dialog.Selected(), CDialog::kData);
    EXPECT_EQ(dialog.focusWidget(), dialog.Edit(CDialog::kDataSecretId));
    EXPECT_EQ(ToQString(Admin().GetCPServerAuthenticationId()), kSecret);
    // No goes on.
    Env().ExpectMessageBox("The specified authentication ID is considered weak.*", kIdNo);
    Press(dialog.Button(CDialog::kUpdateId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(ToQString(Admin().GetCentralServerAuthenticationId()), "abc");
    // A strong one asks nothing and reaches all three servers.
    Type(dialog, CDialog::kDataSecretId, "Abcdefg1");
    Press(dialog.Button(CDialog::kUpdateId));
    EXPECT_EQ(ToQString(Admin().GetDataServerAuthenticationId()), "Abcdefg1");
    EXPECT_EQ(ToQString(Admin().GetCPServerAuthenticationId()), "Abcdefg1");
    EXPECT_EQ(ToQString(Admin().GetCentralServerAuthenticationId()), "Abcdefg1");
  });
  // With one server running, the secret cannot change.
  ASSERT_TRUE(Admin().PlaceCentralServerIntoService(true));
  // The secret belongs to all three servers, so one running server locks it in every section. The
  // data port belongs to the data server alone, which is stopped, and stays editable.
  Open([&](CDialog& dialog) {
    EXPECT_FALSE(dialog.Edit(CDialog::kDataSecretId)->isEnabled());
    EXPECT_TRUE(dialog.Edit(CDialog::kDataPortId)->isEnabled());
  });
}

// Takes the data server through a full round: Place also starts it, Stop leaves it in service,
// Start runs it again, and Remove takes it out of service even while it runs. The caption is
// checked after each step.
TEST_F(ManageIndividualLocalServersDialogTest, TheActionsActOnTheStandInAndTheCaptionsFollow) {
  InstallAll();
  WriteFiles();
  Open([&](CDialog& dialog) {
    // The frame's snapshot is asked again after the action.
    m_snapshot.dataInstalled = m_snapshot.dataRunning = true;
    Press(dialog.Button(CDialog::kPlaceId));
    // The monitor is the frame's own view and is refreshed separately from the dialog, so its
    // answer has to be waited for. It reports the snapshot set above, not the registry.
    EXPECT_TRUE(SettleUntil([this] { return m_frame->GetLocalServerMonitor().Last().dataRunning; }));
    EXPECT_EQ(Caption(dialog, CDialog::kData), "Data Server (Running)");
    EXPECT_TRUE(Admin().QueryDataServerServiceState(CCoreString()));
    EXPECT_FALSE(dialog.Edit(CDialog::kDataPortId)->isEnabled());
    Press(dialog.Button(CDialog::kStopId));
    EXPECT_EQ(Caption(dialog, CDialog::kData), "Data Server (Not Running)");
    EXPECT_TRUE(dialog.Edit(CDialog::kDataPortId)->isEnabled());
    // A pending change before Start: No abandons the start.
    Type(dialog, CDialog::kDataPortId, "9500");
    Env().ExpectMessageBox("Port settings have been changed and not applied.*", kIdNo);
    Press(dialog.Button(CDialog::kStartId));
    EXPECT_EQ(Caption(dialog, CDialog::kData), "Data Server (Not Running)");
    // Yes applies and starts.
    Env().ExpectMessageBox("Port settings have been changed and not applied.*", kIdYes);
    Press(dialog.Button(CDialog::kStartId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Admin().GetDataServerCPPort(), 9500);
    EXPECT_EQ(Caption(dialog, CDialog::kData), "Data Server (Running)");
    Press(dialog.Button(CDialog::kRemoveId));
    EXPECT_EQ(Caption(dialog, CDialog::kData), "Data Server (Not In Service)");
    EXPECT_FALSE(Admin().IsDataServerServiceInstalled(CCoreString()));
  });
}

TEST_F(ManageIndividualLocalServersDialogTest, FailedActionsShowTheirTexts) {
  InstallAll();
  // Nobody writes the pipe, so a server held on it never reports running.
  const std::string fifo = m_folder->GetPath() + "hold";
  // Opening a pipe for reading blocks until some process opens it for writing, which keeps the
  // held server from getting any further.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Open([&](CDialog& dialog) {
    Admin().SetServiceEnvironment({"QV_TEST_HOLD_FIFO=" + fifo});
    Env().ExpectMessageBox("An error occurred placing the server into service.", kIdOk);
    Press(dialog.Button(CDialog::kPlaceId));
    Env().ScriptedPrompts().VerifyAllShown();
    // A failed start takes the service out again, so the user can simply repeat Place.
    EXPECT_EQ(Caption(dialog, CDialog::kData), "Data Server (Not In Service)");

    // Placed behind the dialog's back and without a start. The click on the radio button that
    // follows makes the dialog read the state again, which enables Start.
    ASSERT_TRUE(Admin().PlaceDataServerIntoService(false));
    Select(dialog, CDialog::kData);
    Env().ExpectMessageBox("The server failed to start.", kIdOk);
    Press(dialog.Button(CDialog::kStartId));
    Env().ScriptedPrompts().VerifyAllShown();

    // Running, but deaf to the stop.
    (void)Admin().RemoveDataServerService();
    Admin().SetServiceEnvironment({"QV_TEST_IGNORE_TERM=1"});
    // This start succeeds because the new environment has taken the place of the one with the
    // pipe.
    ASSERT_TRUE(Admin().PlaceDataServerIntoService(true));
    Select(dialog, CDialog::kData);
    Env().ExpectMessageBox("The server failed to stop.", kIdOk);
    Press(dialog.Button(CDialog::kStopId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
  });
}

TEST_F(ManageIndividualLocalServersDialogTest, ANewDataServerAddressIsWrittenWithTheReminderAndCloseStaysOpen) {
  const CCoreString adapter = GetLocalHostAddress();
  // The loopback address is refused as a data server address, so the test needs an address of a
  // real interface.
  if (adapter == "127.0.0.1") {
    GTEST_SKIP() << "no interface address here but the loopback";
  }
  InstallAll();
  WriteFiles();
  Open([&](CDialog& dialog) {
    Type(dialog, CDialog::kDataAddressId, ToQString(adapter));
    Env().ExpectMessageBox("Port settings have been changed and not applied.*", kIdYes);
    // Appears second, during the apply that the Yes above starts.
    Env().ExpectMessageBox("The Data Server address has been changed.*new host address of '" + ToQString(adapter) + "'.",
                           kIdOk);
    dialog.Button(kDialogCancelId)->click();
    Run();
    Env().ScriptedPrompts().VerifyAllShown();
    // Written, but the apply answered false: the dialog stays.
    EXPECT_EQ(ToQString(Admin().GetDataServerAddress()), ToQString(adapter));
    EXPECT_TRUE(dialog.isVisible());
    // The new address now counts as the loaded value, so nothing is pending although the dialog
    // stayed open.
    EXPECT_FALSE(dialog.Button(CDialog::kUpdateId)->isEnabled());
  });
}

TEST_F(ManageIndividualLocalServersDialogTest, StoppingTheLocalCentralServerWhileLoggedInAsksAndLogsOut) {
  InstallAll();
  // The service, the stored address and the expected login dialog must all be in place before
  // StartFrame, because the new frame logs in while it starts.
  ASSERT_TRUE(Admin().PlaceCentralServerIntoService(true));
  WriteAddress(CentralAddress());
  Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
  StartFrame();
  Run();
  ASSERT_TRUE(m_frame->IsConnected());
  Open([&](CDialog& dialog) {
    Select(dialog, CDialog::kCentral);
    // No must leave both the connection and the server as they were. The same question then comes
    // again and Yes ends both.
    Env().ExpectMessageBox("You are currently logged in to the locally running Central Server.*", kIdNo);
    Press(dialog.Button(CDialog::kStopId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 276U);
    EXPECT_TRUE(m_frame->IsConnected());
    EXPECT_TRUE(Admin().QueryCentralServerServiceState(CCoreString()));
    Env().ExpectMessageBox("You are currently logged in to the locally running Central Server.*", kIdYes);
    Press(dialog.Button(CDialog::kStopId));
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_FALSE(m_frame->IsConnected());
    EXPECT_FALSE(Admin().QueryCentralServerServiceState(CCoreString()));
    EXPECT_EQ(Caption(dialog, CDialog::kCentral), "Central Server (Not Running)");
  });
}

}  // namespace
