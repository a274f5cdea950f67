// The connection point server dialogs and the run-time text, against a
// scripted central server.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "AdministratorTestFixture.h"
#include "administration/program/AddCPServerDialog.h"
#include "administration/program/EditCPServerDialog.h"
#include "administration/program/ServerDialogCommands.h"
#include "administration/program/SystemView.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Drives the add and edit commands for connection point servers through a logged-in main frame,
// and checks the text made for a run time. Each dialog test scripts the server's reply, queues the
// dialog's action and any message box, and only then runs the command, because the prompts are
// answered while it runs. Requests counted before and after show what was sent, and a further
// request 35 shows that the system tree was rebuilt. A failed add must leave its dialog open,
// while an edit is sent only after its dialog has closed.
constexpr int32_t kListCP = 35;
constexpr int32_t kListCPReply = 36;
constexpr int32_t kAddCP = 60;
constexpr int32_t kAddCPReply = 61;
constexpr int32_t kEditCP = 63;
constexpr int32_t kEditCPReply = 64;
// Times are counted in units of 100 nanoseconds, so one second is 10,000,000 of them.
constexpr uint64_t kSecond = 10'000'000;

class CPServerDialogsTest : public AdministratorFrameTest {
 protected:
  // An active point "Point" (id 1) and an inactive "Other" (id 2).
  CMainFrame& StartLoggedIn() {
    // The list starts with its count, 2. Each server then has its id, its active flag, one more
    // byte and three texts; only the first one's flag is 1.
    CTestPayload payload;
    payload.Int32(2);
    payload.Int32(1).Byte(1).Byte(0).Text("Point").Text("First point").Text("127.0.0.1");
    payload.Int32(2).Byte(0).Byte(0).Text("Other").Text("").Text("");
    Central().Answer(kListCP, {kListCPReply, payload.Bytes()});
    Central().Answer(37, {38, CTestPayload().Int32(0).Bytes()});
    WriteAddress(CentralAddress());
    // The address and the log-in action must be in place before Start, because the start itself
    // opens the log-in dialog; nothing here calls OnLogIn.
    Env().ExpectDialog("CLoginDialog", TypeAndLogIn("admin", "secret"));
    CMainFrame& frame = Start();
    // Posted events are delivered both before and after the pending requests run, so that work
    // queued by either is done before the connection is checked.
    Settle();
    (void)Env().RunPending();
    Settle();
    EXPECT_TRUE(frame.IsConnected());
    return frame;
  }
  CSystemView& View() { return m_frame->GetSystemView(); }
  void AnswerResult(int32_t request, int32_t reply, int32_t result) {
    // A later call for the same request replaces the earlier reply, which is how the loops below
    // step through the result codes with one server.
    Central().Answer(request, {reply, CTestPayload().Int32(result).Bytes()});
  }
  // Searches the top level only and takes the first match. A missing text records a failure but
  // does not stop the test, and the old selection stays.
  void SelectRoot(const std::string& text) {
    CSystemViewDisplay& tree = View().GetDisplay();
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
      if (tree.topLevelItem(i)->text(0).toStdString() == text) {
        CBaseTreeControlEntry* entry = tree.FindEntryByItem(tree.topLevelItem(i));
        (void)tree.SelectEntry(entry);
        tree.SetSelectedEntry(entry);
        return;
      }
    }
    ADD_FAILURE() << "no root " << text;
  }
  // Demands that the command is enabled. A test that expects a refusal calls Execute itself.
  void Run(int id) {
    EXPECT_TRUE(View().GetCommandTable().Execute(id)) << id;
    (void)Env().RunPending();
    Settle();
  }
  // The typed name and description, then OK with its request.
  template <typename Dialog>
  static void TypeAndOk(Dialog& dialog, const QString& name, const QString& description) {
    // Works for both dialogs because their accessors share the same names. The request runs inside
    // this helper, so a message box it causes must be expected before the call.
    dialog.NameEdit()->setText(name);
    dialog.DescriptionEdit()->setPlainText(description);
    dialog.OkButton()->click();
    (void)TestGuiEnvironment().RunPending();
    Settle();
  }
};

TEST_F(CPServerDialogsTest, AddEnablesOkOnAnyNameAndClosesOnlyOnSuccess) {
  (void)StartLoggedIn();
  struct CCase {
    int32_t result;
    const char* message;  // null: none
  };
  const std::vector<CCase> failures = {
      {1, "The host name 'New point' is already used for a Connection Point server."},
      {2, "The display name 'New point' is already used for a Connection Point server."},
      {3, "The host 'New point' could not be found."},
      {4, "An error occurred adding Connection Point server 'New point'."},
      {5, nullptr},
  };
  // Taken after the log-in, whose own tree request is thereby left out of the comparison.
  const size_t lists = Central().CountRequests(kListCP);
  Env().ExpectDialog("CAddCPServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CAddCPServerDialog&>(base);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // A single blank is enough for OK: the text is tested for being empty and is not trimmed
    // first.
    dialog.NameEdit()->setText(" ");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    dialog.NameEdit()->clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    for (const CCase& c : failures) {
      SCOPED_TRACE(c.result);
      AnswerResult(kAddCP, kAddCPReply, c.result);
      const size_t sent = Central().CountRequests(kAddCP);
      const size_t shown = Env().ScriptedPrompts().Records().size();
      if (c.message != nullptr) {
        Env().ExpectMessageBox(c.message, 1);
      }
      TypeAndOk(dialog, "New point", "Its description");
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_EQ(Central().CountRequests(kAddCP), sent + 1);
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.NameEdit()->text(), "New point");
      EXPECT_EQ(dialog.DescriptionEdit()->toPlainText(), "Its description");
      if (c.message != nullptr) {
        EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16u);
      } else {
        // Result 5 fails without a message, so the number of prompts must be the same as before
        // the click.
        EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown);
      }
      EXPECT_TRUE(m_frame->GetStatusBar()->PaneText(0).IsEmpty());
    }
    EXPECT_EQ(Central().CountRequests(kListCP), lists);
    SaveScreenshot(dialog, "add-cp-server");
    // The same dialog is used again after five failures, which also shows that a failure leaves it
    // able to send.
    AnswerResult(kAddCP, kAddCPReply, 0);
    TypeAndOk(dialog, "New point", "Its description");
    EXPECT_FALSE(dialog.isVisible());
  });
  SelectRoot("Point");
  Run(kCommandAddCPServer);
  Env().ScriptedPrompts().VerifyAllShown();
  // Success rebuilds the tree.
  EXPECT_EQ(Central().CountRequests(kListCP), lists + 1);
}

// Regression: a connection lost before OK closed the dialog as if the add had succeeded.
TEST_F(CPServerDialogsTest, AddWithTheConnectionGoneFailsAndKeepsTheDialog) {
  CMainFrame& frame = StartLoggedIn();
  const size_t lists = Central().CountRequests(kListCP);
  Env().ExpectDialog("CAddCPServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CAddCPServerDialog&>(base);
    // The connection is cut only once the dialog is open, so that it is OK that meets the loss. A
    // failed ASSERT here leaves the lambda, not the test.
    ASSERT_TRUE(frame.GetCommunications().Disconnect());
    Env().ExpectMessageBox("An error occurred adding Connection Point server 'Lost'.", 1);
    TypeAndOk(dialog, "Lost", "");
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.NameEdit()->text(), "Lost");
    // The failure keeps the dialog open, so the action has to close it itself.
    dialog.reject();
  });
  Run(kCommandAddCPServer);
  EXPECT_EQ(Central().CountRequests(kAddCP), 0u);
  EXPECT_EQ(Central().CountRequests(kListCP), lists);
}

TEST_F(CPServerDialogsTest, EditSendsTheChangeAfterOkAndSaysWhatFailed) {
  (void)StartLoggedIn();
  // An inactive server cannot be edited: no dialog.
  SelectRoot("Other");
  EXPECT_FALSE(View().GetCommandTable().Execute(kCommandEditCPServer));
  (void)Env().RunPending();
  EXPECT_EQ(Central().CountRequests(kEditCP), 0u);

  struct CCase {
    int32_t result;
    const char* name;
    const char* message;  // null: none, the tree rebuilt
  };
  // Result 1 names the new name in its message, result 2 the old one.
  const std::vector<CCase> cases = {
      {0, "Point", nullptr},
      {1, "Renamed", "A Connection Point Server with the name 'Renamed' already exists."},
      {2, "Renamed", "An error occurred updating Connection Point Server 'Point'."},
  };
  bool saved = false;
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.result);
    AnswerResult(kEditCP, kEditCPReply, c.result);
    const size_t lists = Central().CountRequests(kListCP);
    const size_t sent = Central().CountRequests(kEditCP);
    // Selected afresh in each round, since a successful edit rebuilds the tree and its entries.
    SelectRoot("Point");
    Env().ExpectDialog("CEditCPServerDialog", [&](QDialog& base) {
      auto& dialog = static_cast<CEditCPServerDialog&>(base);
      EXPECT_EQ(dialog.NameEdit()->text(), "Point");
      EXPECT_EQ(dialog.DescriptionEdit()->toPlainText(), "First point");
      EXPECT_TRUE(dialog.OkButton()->isEnabled());
      if (!saved) {
        SaveScreenshot(dialog, "edit-cp-server");
        saved = true;
      }
      // The dialog itself sends nothing.
      TypeAndOk(dialog, c.name, "Changed");
      // The request is still unsent when the dialog has closed; the command sends it afterwards,
      // which is why it is counted again after Run.
      EXPECT_EQ(Central().CountRequests(kEditCP), sent);
    });
    if (c.message != nullptr) {
      Env().ExpectMessageBox(c.message, 1);
    }
    Run(kCommandEditCPServer);
    Env().ScriptedPrompts().VerifyAllShown();
    // The same name is sent all the same.
    ASSERT_EQ(Central().CountRequests(kEditCP), sent + 1);
    const CScriptedRequest request = Central().GetRequests().back();
    EXPECT_EQ(request.frame.Int32At(0), 1);
    if (c.message != nullptr) {
      EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 48u);
      EXPECT_EQ(Central().CountRequests(kListCP), lists);
    } else {
      EXPECT_EQ(Central().CountRequests(kListCP), lists + 1);
    }
  }

  // An empty new name sends nothing.
  const size_t sent = Central().CountRequests(kEditCP);
  SelectRoot("Point");
  Env().ExpectDialog("CEditCPServerDialog", [](QDialog& base) {
    auto& dialog = static_cast<CEditCPServerDialog&>(base);
    dialog.NameEdit()->clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Called directly because a click on the disabled button would do nothing. It shows that the
    // handler itself lets no empty name through to the server.
    dialog.OnOK();
  });
  Run(kCommandEditCPServer);
  EXPECT_EQ(Central().CountRequests(kEditCP), sent);
}

TEST(RunTimeTextTest, CountsDaysAndClockTime) {
  struct CCase {
    const char* what;
    uint64_t start;
    uint64_t now;
    const char* text;
  };
  const uint64_t base = 130'000'000'000'000'000ULL;
  const uint64_t day = 86'400 * kSecond;
  // The second case adds 2 * 3600 + 3 * 60 + 4 = 7384 seconds to a day and must read 02:03:04
  // after the day. In the last case now - start would wrap round to a huge unsigned number, so the
  // expected text is empty.
  const std::vector<CCase> cases = {
      {"five seconds", base, base + 5 * kSecond, "00:00:05"},
      {"a day and more", base, base + day + (2 * 3600 + 3 * 60 + 4) * kSecond, "1 day  02:03:04"},
      {"exactly a day", base, base + day, "1 day  00:00:00"},
      {"two days", base, base + 2 * day, "2 days  00:00:00"},
      {"zero", base, base, ""},
      {"a start in the future", base + kSecond, base, ""},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Wrapped in std::string so that the characters are compared and not two pointers.
    EXPECT_EQ(std::string(FormatRunTime(c.start, c.now).GetBuffer()), c.text);
  }
}

}  // namespace
