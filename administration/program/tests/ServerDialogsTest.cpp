// The connection point server's properties and the data server dialogs
// (add, edit, properties), against a scripted central server.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "AdminScriptedSystemTest.h"
#include "administration/program/AddDataServerDialog.h"
#include "administration/program/CPServerPropertiesDialog.h"
#include "administration/program/DataServerPropertiesDialog.h"
#include "administration/program/EditDataServerDialog.h"
#include "gui/StaticField.h"
#include "platform/Clock.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Each request number is followed by the number of its reply, one higher. A test scripts the reply
// under the request number before it opens the dialog.
constexpr int32_t kCPProperties = 83;
constexpr int32_t kCPPropertiesReply = 84;
constexpr int32_t kAddDS = 69;
constexpr int32_t kAddDSReply = 70;
constexpr int32_t kEditDS = 71;
constexpr int32_t kEditDSReply = 72;
constexpr int32_t kDSProperties = 85;
constexpr int32_t kDSPropertiesReply = 86;
// File times count units of 100 ns, so 10,000,000 of them make one second.
constexpr uint64_t kSecond = 10'000'000;

// Ids of the 17 fields that the success test reads one by one. The failure test walks this list
// and expects each of them to be empty, the name field 2052 included.
const std::vector<int> kCPFields = {2052, 2051, 2055, 2058, 2056, 2057, 2062, 2063, 2053,
                                    2054, 2059, 2050, 2049, 2048, 2047, 2046, 2045};
// The 14 fields of the data server dialog, the same set that its success test compares with
// expected texts.
const std::vector<int> kDSFields = {2079, 2078, 2080, 2082, 2081, 2069, 2070, 2083, 2077, 2076, 2075, 2074, 2073, 2072};

// Builds the body of reply 84 in wire order, which is not the order of the field ids: 2000000 and
// 1000000 come before 42, yet show in 2046 and 2045, while 42 shows in 2049. The values differ
// from each other, so two swapped fields make the test fail. The host text comes last, so cutting
// the end of the payload damages it first.
std::vector<uint8_t> CPPropertiesPayload(uint64_t startTime) {
  CTestPayload payload;
  payload.Int32(1234).Int32(5678).Int32(8107).Int64(static_cast<int64_t>(startTime)).Int32(12);
  payload.Int64(1234567890123).Int32(3).Int32(4).Int64(9876543210).Int64(2000000).Int64(1000000);
  payload.Int32(42).Int32(4321).Int32(98765).Text("cp-host");
  return payload.Bytes();
}

// Builds the body of reply 86. It differs from the connection point layout: 2 (field 2081) and the
// port 8108 come first, then the start time. The host text is again the last item.
std::vector<uint8_t> DSPropertiesPayload(uint64_t startTime) {
  CTestPayload payload;
  payload.Int32(2).Int32(8108).Int64(static_cast<int64_t>(startTime)).Int32(1).Int64(123456789);
  payload.Int64(55555555).Int32(7).Int32(1001).Int32(20002).Int64(3000000).Int64(1500000).Text("ds-host");
  return payload.Bytes();
}

// Fixture that logs in to a scripted central server and opens the dialogs through the view's
// command table, as a menu would. Commands work on the selected tree entry, so a test selects
// first, scripts the answer and registers the expected dialog, and executes the command last.
class ServerDialogsTest : public AdminScriptedSystemTest {
 protected:
  void SetUp() override {
    AdminScriptedSystemTest::SetUp();
    // The script must stand before the login, which loads the tree from it. Connection point 1
    // holds data server 5, and the tests look for these two ids at offsets 0 and 4 of the
    // requests.
    Script({{1, true, "Point", "127.0.0.1"}, {2, false, "Other", ""}},
           {{1, {{5, true, "127.0.0.1", "Data", {{10, "Alpha", true, 0}}}}}});
    (void)StartLoggedIn();
  }
  // Payload start times are set back from this clock. Env().Advance moves the run time on, so the
  // tests can expect exact texts such as 00:00:05 without waiting.
  static uint64_t Now() { return PlatformGetClock().GetSystemFileTime(); }
  static std::string Text(CStaticField* field) { return field->FullText().toStdString(); }
  // Scripts a reply whose body is one Int32 result. For both the add and the edit request 0 means
  // success, and other values leave the dialog open.
  void AnswerResult(int32_t request, int32_t reply, int32_t result) {
    Central().Answer(request, {reply, CTestPayload().Int32(result).Bytes()});
  }
  // Opens the properties of command id on its selection; act sees the
  // dialog once its fetch came back.
  template <typename D>
  void RunProperties(int id, const char* name, const std::function<void(D&)>& act) {
    // The handler has to be registered before Execute opens the dialog. D must be the class behind
    // name or one of its bases, because the cast below is not checked.
    Env().ExpectDialog(name, [&](QDialog& base) {
      (void)Env().RunPending();
      // Delivers the fetched reply before act looks at the fields.
      Settle();
      act(static_cast<D&>(base));
      // act may have closed the dialog already, as the connection point test does with OnOK.
      // Otherwise it is closed here so that the command can finish.
      if (base.isVisible()) {
        base.reject();
      }
    });
    // A failing ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(View().GetCommandTable().Execute(id));
    Env().ScriptedPrompts().VerifyAllShown();
  }
  template <typename Dialog>
  static void TypeAndOk(Dialog& dialog, const QString& name, const QString& description) {
    // The text is set before the click because an empty name disables OK, and Qt ignores click()
    // on a disabled button.
    dialog.DisplayNameEdit()->setText(name);
    dialog.DescriptionEdit()->setPlainText(description);
    dialog.OkButton()->click();
    (void)TestGuiEnvironment().RunPending();
    // The reply has been handled when this returns, so callers can check at once whether the
    // dialog closed.
    Settle();
  }
};

TEST_F(ServerDialogsTest, CPPropertiesShowTheReplyAndARunTimeThatCountsUp) {
  // A start five seconds back must read 00:00:05 when the dialog opens, and 00:00:06 after one
  // more second.
  Central().Answer(kCPProperties, {kCPPropertiesReply, CPPropertiesPayload(Now() - 5 * kSecond)});
  Select(Root("Point"));
  RunProperties<CCPServerPropertiesDialog>(kCommandCPServerProperties, "CCPServerPropertiesDialog", [&](auto& dialog) {
    EXPECT_EQ(Central().GetRequests(kCPProperties).back().frame.Int32At(0), 1);
    EXPECT_EQ(Text(dialog.Field(2052)), "Point");
    EXPECT_EQ(Text(dialog.Field(2051)), "");
    EXPECT_EQ(Text(dialog.Field(2055)), "cp-host");
    // A port shows without a thousands separator, while the counts below are grouped: 1234 becomes
    // 1,234.
    EXPECT_EQ(Text(dialog.Field(2058)), "8107");
    EXPECT_EQ(Text(dialog.Field(2056)), "1,234");
    EXPECT_EQ(Text(dialog.Field(2057)), "5,678");
    EXPECT_EQ(Text(dialog.Field(2062)), "12");
    EXPECT_EQ(Text(dialog.Field(2063)), "1,234,567,890,123");
    EXPECT_EQ(Text(dialog.Field(2053)), "3");
    EXPECT_EQ(Text(dialog.Field(2054)), "4");
    // This value is above 4,294,967,295, so reading or formatting it in 32 bits would show a
    // different number.
    EXPECT_EQ(Text(dialog.Field(2050)), "9,876,543,210");
    EXPECT_EQ(Text(dialog.Field(2049)), "42");
    EXPECT_EQ(Text(dialog.Field(2048)), "4,321");
    EXPECT_EQ(Text(dialog.Field(2047)), "98,765");
    EXPECT_EQ(Text(dialog.Field(2046)), "2,000,000");
    EXPECT_EQ(Text(dialog.Field(2045)), "1,000,000");
    EXPECT_EQ(Text(dialog.Field(2059)), "00:00:05");
    // Advances by 1000 milliseconds, enough for one tick of the run time.
    Env().Advance(1000);
    EXPECT_EQ(Text(dialog.Field(2059)), "00:00:06");
    EXPECT_TRUE(m_frame->GetStatusBar()->PaneText(0).IsEmpty());
    SaveScreenshot(dialog, "cp-properties");
    // Closing through OnOK must also stop the run time. The field then keeps its last text,
    // 00:00:06, although five more seconds pass.
    dialog.OnOK();
    EXPECT_FALSE(dialog.IsRunTimeShown());
    // No tick writes the field after OK.
    Env().Advance(5000);
    EXPECT_EQ(Text(dialog.Field(2059)), "00:00:06");
  });
}

// A reply is shown whole or not at all. Even when the numbers and the start time arrive intact and
// just the host text is cut, no field may be filled and no run time may start.
TEST_F(ServerDialogsTest, AFailedOrCutPropertiesReplyLeavesEveryFieldEmpty) {
  struct CCase {
    const char* what;
    int command;
    int32_t reply;
    std::vector<uint8_t> payload;
    const char* dialog;
    std::vector<int> fields;
  };
  const std::vector<uint8_t> cp = CPPropertiesPayload(Now() - kSecond);
  const std::vector<uint8_t> ds = DSPropertiesPayload(Now() - kSecond);
  // A refusal is a status reply with a single zero byte in place of the properties reply.
  std::vector<CCase> cases = {
      {"83 refused", kCommandCPServerProperties, kStatusReply, {0}, "CCPServerPropertiesDialog", kCPFields},
      {"85 refused", kCommandDataServerProperties, kStatusReply, {0}, "CDataServerPropertiesDialog", kDSFields},
  };
  // Cut anywhere before the host text is whole.
  for (size_t length = 0; length + 3 < cp.size(); ++length) {
    cases.push_back({"84 cut", kCommandCPServerProperties, kCPPropertiesReply,
                     std::vector<uint8_t>(cp.begin(), cp.begin() + static_cast<std::ptrdiff_t>(length)),
                     "CCPServerPropertiesDialog", kCPFields});
  }
  // The same range of cuts for the data server reply, whose length differs.
  for (size_t length = 0; length + 3 < ds.size(); ++length) {
    cases.push_back({"86 cut", kCommandDataServerProperties, kDSPropertiesReply,
                     std::vector<uint8_t>(ds.begin(), ds.begin() + static_cast<std::ptrdiff_t>(length)),
                     "CDataServerPropertiesDialog", kDSFields});
  }
  for (const CCase& c : cases) {
    // The trace gives the cut length, since the many cut cases share one name.
    SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.payload.size()));
    const bool isCP = c.command == kCommandCPServerProperties;
    Central().Answer(isCP ? kCPProperties : kDSProperties, {c.reply, c.payload});
    // The connection point command needs the server entry selected, the data server command its
    // child.
    if (isCP) {
      Select(Root("Point"));
    } else {
      Select(Child(Root("Point"), "Data"));
    }
    // Counted before the dialog opens, so that the difference afterwards covers this case alone.
    const size_t shown = Env().ScriptedPrompts().Records().size();
    // The common base class lets one check serve both dialogs. The name in c.dialog still tells
    // which one must open.
    RunProperties<CServerPropertiesDialog>(c.command, c.dialog, [&](auto& dialog) {
      for (int id : c.fields) {
        EXPECT_EQ(Text(dialog.Field(id)), "") << id;
      }
      EXPECT_FALSE(dialog.IsRunTimeShown());
    });
    // Only the dialog itself, no message.
    EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown + 1);
  }
}

// The request names the data server by two ids, its connection point (1) at offset 0 and its own
// (5) at offset 4.
TEST_F(ServerDialogsTest, DataServerPropertiesShowTheReplyAndTheRunTime) {
  Central().Answer(kDSProperties, {kDSPropertiesReply, DSPropertiesPayload(Now() - 5 * kSecond)});
  Select(Child(Root("Point"), "Data"));
  RunProperties<CDataServerPropertiesDialog>(kCommandDataServerProperties, "CDataServerPropertiesDialog",
                                             [&](auto& dialog) {
                                               const CScriptedRequest request =
                                                   Central().GetRequests(kDSProperties).back();
                                               EXPECT_EQ(request.frame.Int32At(0), 1);
                                               EXPECT_EQ(request.frame.Int32At(4), 5);
                                               // 2079 holds the name from the tree, as the reply
                                               // has none. The other filled fields come from the
                                               // reply, with the port 8108 left ungrouped and the
                                               // larger counts grouped.
                                               const std::vector<std::pair<int, const char*>> expected = {
                                                   {2079, "Data"},      {2078, ""},           {2080, "ds-host"},
                                                   {2082, "8108"},      {2081, "2"},          {2069, "1"},
                                                   {2070, "123,456,789"}, {2083, "00:00:05"}, {2077, "55,555,555"},
                                                   {2076, "7"},         {2075, "1,001"},      {2074, "20,002"},
                                                   {2073, "3,000,000"}, {2072, "1,500,000"},
                                               };
                                               for (const auto& [id, text] : expected) {
                                                 EXPECT_EQ(Text(dialog.Field(id)), text) << id;
                                               }
                                               Env().Advance(1000);
                                               EXPECT_EQ(Text(dialog.Field(2083)), "00:00:06");
                                               SaveScreenshot(dialog, "data-server-properties");
                                             });
}

TEST_F(ServerDialogsTest, AddDataServerNeedsAHostAndAValidPortAndSaysWhatFailed) {
  Select(Root("Point"));
  // Counted before the add, so the last line can show that success loaded the data server list
  // again.
  const size_t lists = Central().CountRequests(kListDS);
  Env().ExpectDialog("CAddDataServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CAddDataServerDialog&>(base);
    EXPECT_EQ(dialog.ParentField()->FullText(), "Point");
    EXPECT_EQ(dialog.PortEdit()->text(), "8108");
    // The default port is valid, so it is the empty host that holds OK back.
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    dialog.HostEdit()->setText("ds-host");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // Valid ports run from 2 to 65534. The pairs 2 and 1, 65534 and 65535 test both sides of each
    // limit, and the rest are a negative number, a non-number and nothing.
    for (const auto& [port, valid] : std::vector<std::pair<QString, bool>>{
             {"2", true}, {"65534", true}, {"1", false}, {"65535", false}, {"-3", false}, {"x", false}, {"", false}}) {
      SCOPED_TRACE(port.toStdString());
      dialog.PortEdit()->setText(port);
      EXPECT_EQ(dialog.OkButton()->isEnabled(), valid);
    }
    // The loop ended on an empty port, which disabled OK. A valid port is needed before the clicks
    // below can send anything.
    dialog.PortEdit()->setText("8109");
    dialog.DisplayNameEdit()->setText("Second Data");
    // Results 1 to 4 each have their own message, and result 2 names the display name instead of
    // the host. 7 stands for a result without a message: nothing is shown, but it still counts as
    // a failure.
    const std::vector<std::pair<int32_t, const char*>> failures = {
        {1, "The host name 'ds-host' is already used for a Data server."},
        {2, "The display name 'Second Data' is already used for a Data server."},
        {3, "The host 'ds-host' could not be found."},
        {4, "An error occurred adding Data server 'ds-host'."},
        {7, nullptr},
    };
    for (const auto& [result, message] : failures) {
      SCOPED_TRACE(result);
      AnswerResult(kAddDS, kAddDSReply, result);
      if (message != nullptr) {
        Env().ExpectMessageBox(message, 1);
      }
      // Taken after the message is announced but before the click, so the difference is one box
      // for a known result and none for 7.
      const size_t shown = Env().ScriptedPrompts().Records().size();
      dialog.OkButton()->click();
      (void)Env().RunPending();
      Settle();
      Env().ScriptedPrompts().VerifyAllShown();
      // After a failure the dialog stays open with its input, so the user can correct it and press
      // OK again. The loop relies on this by clicking OK in the same dialog each time.
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.HostEdit()->text(), "ds-host");
      EXPECT_EQ(dialog.DisplayNameEdit()->text(), "Second Data");
      EXPECT_EQ(Env().ScriptedPrompts().Records().size(), shown + (message != nullptr ? 1 : 0));
    }
    const CScriptedRequest request = Central().GetRequests(kAddDS).back();
    EXPECT_EQ(request.frame.Int32At(0), 1);
    SaveScreenshot(dialog, "add-data-server");
    // The same input is now accepted with result 0, and only this closes the dialog.
    AnswerResult(kAddDS, kAddDSReply, 0);
    dialog.OkButton()->click();
    (void)Env().RunPending();
    Settle();
    EXPECT_FALSE(dialog.isVisible());
  });
  ASSERT_TRUE(View().GetCommandTable().Execute(kCommandAddDataServer));
  (void)Env().RunPending();
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_GT(Central().CountRequests(kListDS), lists);
}

// Regression: with the connection gone, OK closed the add as a success and rebuilt the tree.
TEST_F(ServerDialogsTest, AddDataServerWithTheConnectionGoneFailsAndStaysOpen) {
  Select(Root("Point"));
  // Rebuilding the tree would ask for the connection point list again, so an unchanged count shows
  // that it was left alone.
  const size_t lists = Central().CountRequests(kListCP);
  Env().ExpectDialog("CAddDataServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CAddDataServerDialog&>(base);
    dialog.HostEdit()->setText("lost-host");
    // The connection is dropped while the dialog is open, after the command was allowed to start.
    ASSERT_TRUE(m_frame->GetCommunications().Disconnect());
    // The text is the one that result 4 gives, although here no server answered.
    Env().ExpectMessageBox("An error occurred adding Data server 'lost-host'.", 1);
    dialog.OkButton()->click();
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_TRUE(dialog.isVisible());
    // The failed add leaves the dialog open, so the test has to close it.
    dialog.reject();
  });
  ASSERT_TRUE(View().GetCommandTable().Execute(kCommandAddDataServer));
  // No add request reached the server, so the message came from the client's own check of the
  // send.
  EXPECT_EQ(Central().CountRequests(kAddDS), 0u);
  EXPECT_EQ(Central().CountRequests(kListCP), lists);
}

TEST_F(ServerDialogsTest, EditDataServerSendsOnlyTheNamesAndStaysOnFailure) {
  Select(Child(Root("Point"), "Data"));
  Env().ExpectDialog("CEditDataServerDialog", [&](QDialog& base) {
    auto& dialog = static_cast<CEditDataServerDialog&>(base);
    // Parent, host and port are shown as plain fields. Only the display name and the description
    // have edits.
    EXPECT_EQ(dialog.Field(CEditDataServerDialog::kParentId)->FullText(), "Point");
    EXPECT_EQ(dialog.Field(CEditDataServerDialog::kHostId)->FullText(), "127.0.0.1");
    EXPECT_EQ(dialog.Field(CEditDataServerDialog::kPortId)->FullText(), "8107");
    EXPECT_EQ(dialog.DisplayNameEdit()->text(), "Data");
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // An empty display name disables OK. TypeAndOk types a new name below, which enables it again.
    dialog.DisplayNameEdit()->clear();
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    // Result 1 quotes the name just typed, result 2 the name the server still has, 'Data'. Result
    // 3 shows no message, yet the dialog stays open.
    const std::vector<std::pair<int32_t, const char*>> failures = {
        {1, "The display name 'Renamed' is already used for a Data server."},
        {2, "An error occurred updating Data server 'Data'."},
        {3, nullptr},
    };
    for (const auto& [result, message] : failures) {
      SCOPED_TRACE(result);
      AnswerResult(kEditDS, kEditDSReply, result);
      if (message != nullptr) {
        Env().ExpectMessageBox(message, 1);
      }
      TypeAndOk(dialog, "Renamed", "Its text");
      Env().ScriptedPrompts().VerifyAllShown();
      EXPECT_TRUE(dialog.isVisible());
      EXPECT_EQ(dialog.DisplayNameEdit()->text(), "Renamed");
    }
    // cp, ds, the display name and the description, nothing else.
    const CScriptedRequest request = Central().GetRequests(kEditDS).back();
    EXPECT_EQ(request.frame.Int32At(0), 1);
    EXPECT_EQ(request.frame.Int32At(4), 5);
    // The first text starts at offset 8, behind the two Int32 ids. RequestTextAt moves next past
    // the text it read, so the second call starts where the first ended.
    size_t next = 0;
    EXPECT_EQ(RequestTextAt(request, 8, &next), "Renamed");
    EXPECT_EQ(RequestTextAt(request, next, &next), "Its text");
    // What remains may be zero bytes only. A host text or a port number sent along would show up
    // here.
    for (size_t i = next; i < request.frame.payload.size(); ++i) {
      EXPECT_EQ(request.frame.payload[i], 0) << i;
    }
    SaveScreenshot(dialog, "edit-data-server");
    AnswerResult(kEditDS, kEditDSReply, 0);
    TypeAndOk(dialog, "Renamed", "Its text");
    EXPECT_FALSE(dialog.isVisible());
  });
  // The handler above has not run yet at this point, so the count is from before the edit, and the
  // successful edit must raise it.
  const size_t lists = Central().CountRequests(kListDS);
  ASSERT_TRUE(View().GetCommandTable().Execute(kCommandEditDataServer));
  (void)Env().RunPending();
  Settle();
  Env().ScriptedPrompts().VerifyAllShown();
  EXPECT_GT(Central().CountRequests(kListDS), lists);
}

}  // namespace
