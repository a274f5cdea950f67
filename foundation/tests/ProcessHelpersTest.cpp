#include "foundation/ProcessHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/PathHelpers.h"
#include "platform/Thread.h"

namespace {

TEST(EventHelpersTest, AutoResetEventReleasesOneWait) {
  const std::unique_ptr<CPlatformEvent> event = CreateAutoResetEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(WaitForEventSignal(event.get(), 0));
  event->Set();
  EXPECT_TRUE(WaitForEventSignal(event.get(), 0));
  // The successful wait above consumed the signal, so a second poll finds the event unset again.
  EXPECT_FALSE(WaitForEventSignal(event.get(), 0));
}

TEST(EventHelpersTest, ManualResetEventStaysSet) {
  const std::unique_ptr<CPlatformEvent> event = CreateManualResetEvent();
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(WaitForEventSignal(event.get(), 0));
  CPlatformThread setter;
  ASSERT_TRUE(setter.Start([&event] { event->Set(); }));
  // The setter thread may not have run yet, so this wait has to block until Set; the poll after it
  // shows that the wait did not reset the event.
  EXPECT_TRUE(WaitForEventSignal(event.get(), kPlatformInfinite));
  EXPECT_TRUE(WaitForEventSignal(event.get(), 0));
  EXPECT_TRUE(setter.Join());
}

TEST(EventHelpersTest, NullEventIsNeverSignalled) { EXPECT_FALSE(WaitForEventSignal(nullptr, kPlatformInfinite)); }

TEST(ProcessHelpersTest, AbsoluteValueKeepsTheMostNegative) {
  EXPECT_EQ(AbsoluteValue(-5), 5);
  EXPECT_EQ(AbsoluteValue(5), 5);
  EXPECT_EQ(AbsoluteValue(0), 0);
  EXPECT_EQ(AbsoluteValue(INT32_MIN + 1), INT32_MAX);
  // The positive counterpart, 2147483648, is one more than INT32_MAX, so the value comes back
  // unchanged and still negative.
  EXPECT_EQ(AbsoluteValue(INT32_MIN), INT32_MIN);
}

TEST(ProcessHelpersTest, FindsARunningProgramByItsFullPath) {
  CCoreString self = GetModuleFolder();
  self += "qv_foundation_tests";
  int32_t id = -1;
  CPlatformProcess found = FindProcessByName(self, &id);
  ASSERT_TRUE(found.IsOpen());
  EXPECT_GT(id, 0);
  EXPECT_EQ(found.GetId(), id);
}

TEST(ProcessHelpersTest, BareNamesAndMissingProgramsAreNotFound) {
  // Starting at -1 proves that the failed lookup itself writes 0.
  int32_t id = -1;
  EXPECT_FALSE(FindProcessByName("qv_foundation_tests", &id).IsOpen());
  EXPECT_EQ(id, 0);
  id = -1;
  EXPECT_FALSE(FindProcessByName("/no/such/program", &id).IsOpen());
  EXPECT_EQ(id, 0);
}

TEST(ProcessHelpersTest, UserNameIsKnown) { EXPECT_FALSE(GetWindowsUserName().IsEmpty()); }

}  // namespace
