/*
 * Checks that a cancel word written through a bare pointer by another thread flips both of the
 * notifier's questions, and that Reset flips them back.
 */
#include "client/data/EventNotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

namespace {

// The progress box takes the notifier's cancel word as this type.
static_assert(std::is_same_v<decltype(CEventNotify::status), std::atomic<int32_t>>);

TEST(EventNotifyTest, ACancelStoredOnAnotherThreadStopsTheOperation) {
  CEventNotify notify;
  EXPECT_TRUE(notify.CanContinue());
  EXPECT_FALSE(notify.IsCancelled());
  std::atomic<int32_t>* cancelWord = &notify.status;
  std::thread gui([cancelWord] { cancelWord->store(CEventNotify::kStatusCancel); });
  // Joining before the checks orders the store ahead of them, so the result does not hang on
  // timing.
  gui.join();
  EXPECT_TRUE(notify.IsCancelled());
  EXPECT_FALSE(notify.CanContinue());
  notify.Reset();
  EXPECT_FALSE(notify.IsCancelled());
  EXPECT_EQ(notify.status.load(), CEventNotify::kStatusContinue);
}

}  // namespace
