/*
 * Checks that calls posted from other threads run later on the GUI thread, in the order each
 * thread posted them, and only while their receiver lives. Both tests join the posting threads
 * before they let the GUI thread process anything, so queueing and delivery are strictly
 * separated.
 */
#include "platform/gui/GuiThread.h"

#include <gtest/gtest.h>

#include <QObject>
#include <array>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "support/gui/GuiTestInput.h"

namespace {

TEST(PostToGuiTest, CallsFromManyThreadsArriveInEachThreadsOrderAfterTheHandler) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 1000;
  QObject receiver;
  // It needs no lock: the posting threads only pass the reference on, and the posted calls that
  // change it run on the GUI thread.
  std::vector<std::pair<int, int>> arrived;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &receiver, &arrived] {
      EXPECT_FALSE(IsGuiThread());
      for (int n = 0; n < kCalls; ++n) {
        PostToGui(&receiver, [t, n, &arrived] {
          EXPECT_TRUE(IsGuiThread());
          arrived.emplace_back(t, n);
        });
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Nothing may have run yet, because posting only queues the call.
  EXPECT_TRUE(arrived.empty());
  ProcessPosted();
  ASSERT_EQ(arrived.size(), static_cast<size_t>(kThreads * kCalls));
  std::array<int, kThreads> next{};
  for (const auto& [t, n] : arrived) {
    // The threads may interleave in any way, so each has its own counter. A lost, repeated or
    // reordered call makes n differ from the next number expected of that thread.
    ASSERT_EQ(n, next[t]) << "thread " << t;
    ++next[t];
  }
}

TEST(PostToGuiTest, CallToADestroyedReceiverIsDropped) {
  auto receiver = std::make_unique<QObject>();
  auto survivor = std::make_unique<QObject>();
  int dropped = 0;
  int delivered = 0;
  std::thread poster([&] {
    PostToGui(receiver.get(), [&dropped] { ++dropped; });
    PostToGui(survivor.get(), [&delivered] { ++delivered; });
  });
  poster.join();
  // The receiver is destroyed after the join, so it was alive when the call was posted, and before
  // delivery, so that call must be dropped. The survivor's call from the same thread still has to
  // arrive.
  receiver.reset();
  ProcessPosted();
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(delivered, 1);
}

}  // namespace
