// The main of every GUI test executable: the offscreen application, then
// each test in a fresh test environment.

#include <gtest/gtest.h>

#include "support/gui/GuiTestApplication.h"

namespace {

class CGuiTestListener final : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { BeginGuiTest(); }
  void OnTestEnd(const testing::TestInfo&) override { EndGuiTest(); }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!StartGuiTestApplication(argc, argv)) {
    StopGuiTestApplication();
    return 2;
  }
  // Appended after the result printer, whose test-end report comes after
  // this listener's, so that failures added at a test's end are counted.
  testing::UnitTest::GetInstance()->listeners().Append(new CGuiTestListener);
  const int result = RUN_ALL_TESTS();
  StopGuiTestApplication();
  return result;
}
