// The Global Options dialog against a scripted central server.
#include "administration/program/GlobalOptionsDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>

#include "AdminScriptedSystemTest.h"
#include "AdministratorTestFixture.h"
#include "foundation/CoreTime.h"
#include "platform/gui/CommandTable.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// The fixture scripts the server by these numbers: a request of type 100 is answered by a frame of
// type 101, while 102 gets a bare status.
constexpr int32_t kGetOptions = 100;
constexpr int32_t kGetOptionsReply = 101;
constexpr int32_t kSetOptions = 102;
constexpr int kCommandGlobalOptions = 4062;

// Builds the body of reply 101: the flags at offsets 0 to 4, one filler byte, the date order at 6,
// a further integer at 10 and an empty text from 14. The filler byte is what puts the order at
// offset 6.
std::vector<uint8_t> OptionsPayload(const std::array<uint8_t, 5>& flags, int32_t order) {
  CTestPayload payload;
  for (const uint8_t flag : flags) {
    payload.Byte(flag);
  }
  payload.Byte(0).Int32(order).Int32(0).Text("");
  return payload.Bytes();
}

class GlobalOptionsDialogTest : public AdminScriptedSystemTest {
 protected:
  // The date order is the program's own setting and the dialog changes it, so the value found here
  // is put back in TearDown before the next test runs.
  void SetUp() override {
    AdminScriptedSystemTest::SetUp();
    m_dateOrder = GetDateOrder();
  }
  void TearDown() override {
    SetDateOrder(m_dateOrder);
    AdminScriptedSystemTest::TearDown();
  }

  // Opens the dialog by its command; action runs once the fetch ended.
  void Open(const std::function<void(CGlobalOptionsDialog&)>& action) {
    bool opened = false;
    // The script has to be in place before the command runs, since it acts while the dialog is
    // open.
    Env().ExpectDialog("CGlobalOptionsDialog", [&](QDialog& dialog) {
      opened = true;
      (void)Env().RunPending();
      action(static_cast<CGlobalOptionsDialog&>(dialog));
      // Ends a dialog that the action left open, as after a refused store. One that closed itself
      // keeps its result, which reject would overwrite.
      if (dialog.isVisible()) {
        dialog.reject();
      }
    });
    EXPECT_TRUE(m_frame->GetCommandTable()->Execute(kCommandGlobalOptions));
    (void)Env().RunPending();
    Settle();
    // Without this check a dialog that never opened would skip every expectation inside the action
    // and the test would still pass.
    EXPECT_TRUE(opened);
  }
  static std::array<bool, 5> Checked(CGlobalOptionsDialog& dialog) {
    std::array<bool, 5> checked{};
    for (size_t i = 0; i < checked.size(); ++i) {
      checked[i] = dialog.FlagBox(i)->isChecked();
    }
    return checked;
  }
  // Runs the request that the click queued and lets its result arrive, so callers can check the
  // outcome on the next line.
  void Press(QAbstractButton* button) {
    button->click();
    (void)Env().RunPending();
    Settle();
  }

  int32_t m_dateOrder = 0;
};

TEST_F(GlobalOptionsDialogTest, TheFetchedOptionsAreShownAndOkStoresTheChanges) {
  Central().Answer(kGetOptions, {kGetOptionsReply, OptionsPayload({1, 0, 1, 0, 1}, 0)});
  Central().AnswerStatus(kSetOptions, 1);
  StartLoggedIn();
  // Starting from 0 makes the final 1 proof that OK changed the order.
  SetDateOrder(0);
  Open([&](CGlobalOptionsDialog& dialog) {
    EXPECT_EQ(Checked(dialog), (std::array<bool, 5>{true, false, true, false, true}));
    EXPECT_TRUE(dialog.MonthFirstButton()->isChecked());
    EXPECT_FALSE(dialog.DayFirstButton()->isChecked());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    // The box names no product.
    EXPECT_EQ(dialog.FlagBox(3)->text(), "Require &Change Set / Work Item Association");
    SaveScreenshot(dialog, "global-options");
    dialog.FlagBox(0)->setChecked(false);
    dialog.FlagBox(3)->setChecked(true);
    dialog.DayFirstButton()->setChecked(true);
    EXPECT_FALSE(dialog.MonthFirstButton()->isChecked());
    Press(dialog.OkButton());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  });
  ASSERT_TRUE(Central().WaitForRequests(kSetOptions, 1));
  const CTestReply sent = Central().GetRequests(kSetOptions).at(0).frame;
  ASSERT_GE(sent.payload.size(), 10U);
  // The fetched 1, 0, 1, 0, 1 with box 0 cleared and box 3 set becomes 0, 0, 1, 1, 1; the
  // untouched boxes go back as they came.
  EXPECT_EQ(std::vector<uint8_t>(sent.payload.begin(), sent.payload.begin() + 5),
            (std::vector<uint8_t>{0, 0, 1, 1, 1}));
  EXPECT_EQ(sent.Int32At(6), 1);
  EXPECT_EQ(GetDateOrder(), 1);
}

TEST_F(GlobalOptionsDialogTest, NeitherDateRadioCheckedStoresDayFirst) {
  // Order 7 belongs to neither radio button, so both stay clear and OK falls back to 1, day first.
  Central().Answer(kGetOptions, {kGetOptionsReply, OptionsPayload({0, 0, 0, 0, 0}, 7)});
  Central().AnswerStatus(kSetOptions, 1);
  StartLoggedIn();
  Open([&](CGlobalOptionsDialog& dialog) {
    EXPECT_FALSE(dialog.MonthFirstButton()->isChecked());
    EXPECT_FALSE(dialog.DayFirstButton()->isChecked());
    Press(dialog.OkButton());
  });
  ASSERT_TRUE(Central().WaitForRequests(kSetOptions, 1));
  EXPECT_EQ(Central().GetRequests(kSetOptions).at(0).frame.Int32At(6), 1);
}

TEST_F(GlobalOptionsDialogTest, ARefusedStoreSaysSoAndKeepsTheDialogWithTheNewDateOrder) {
  Central().Answer(kGetOptions, {kGetOptionsReply, OptionsPayload({0, 0, 0, 0, 1}, 1)});
  Central().AnswerStatus(kSetOptions, 0);
  StartLoggedIn();
  SetDateOrder(1);
  Open([&](CGlobalOptionsDialog& dialog) {
    dialog.MonthFirstButton()->setChecked(true);
    // The answer 1 is the box's OK. The box opens during Press, so it must be scripted before it.
    Env().ExpectMessageBox("An error occurred setting the global options.", 1);
    Press(dialog.OkButton());
    Env().ScriptedPrompts().VerifyAllShown();
    EXPECT_EQ(Env().ScriptedPrompts().Records().back().type, 16U);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.FlagBox(0)->isEnabled());
    // The program's own dates switched anyway.
    EXPECT_EQ(GetDateOrder(), 0);
  });
}

// Regression: a failed fetch left OK enabled, and OK then cleared every
// system-wide option.
TEST_F(GlobalOptionsDialogTest, AFailedFetchLeavesOkDisabledAndCancelSendsNothing) {
  StartLoggedIn();
  Open([&](CGlobalOptionsDialog& dialog) {
    // No answer to request 100 is scripted here, which is what makes the fetch fail.
    EXPECT_EQ(Checked(dialog), (std::array<bool, 5>{}));
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_TRUE(dialog.FlagBox(0)->isEnabled());
    dialog.reject();
  });
  EXPECT_EQ(Central().CountRequests(kSetOptions), 0U);
}

TEST_F(GlobalOptionsDialogTest, AnOptionsReplyCutAtAnyLengthIsAFailedFetch) {
  const std::vector<uint8_t> whole = OptionsPayload({1, 1, 1, 1, 1}, 1);
  // The text's head, its empty body and terminator end the bytes read; the
  // padding after them is not needed.
  const size_t needed = 14 + 6;
  ASSERT_GE(whole.size(), needed);
  StartLoggedIn();
  for (size_t length = 0; length < needed; ++length) {
    SCOPED_TRACE(length);
    Central().Answer(kGetOptions, {kGetOptionsReply, std::vector<uint8_t>(whole.begin(), whole.begin() + length)});
    Open([&](CGlobalOptionsDialog& dialog) {
      EXPECT_FALSE(dialog.OkButton()->isEnabled());
      // The whole reply sets all five flags, so a half-read one would show. At length 5 every flag
      // byte has arrived and still no box may be checked.
      EXPECT_EQ(Checked(dialog), (std::array<bool, 5>{}));
    });
  }
  EXPECT_EQ(Central().CountRequests(kSetOptions), 0U);
}

}  // namespace
