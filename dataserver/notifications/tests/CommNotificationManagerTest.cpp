/*
 * Tests the queue through a manager that copies what it delivers and whose timer periods the test
 * ends by hand, so no test depends on 750 ms passing. Typically a test queues entries, lets a tick
 * run, waits until the timer thread is waiting again and then compares the recorded copies. Events
 * and atomic flags hold a delivery open where a test needs another thread to meet it. The number
 * given to AwaitWait goes up over a manager's life, so it has to match the ticks that came before.
 */
#include "dataserver/notifications/CommNotificationManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ManualPeriodTimer.h"
#include "platform/Event.h"

namespace {

// What a delivery saw of its entry.
struct Delivered {
  int32_t kind = -1;
  // Starts at 0, so that a -1 found by a test can only have come from the entry.
  int32_t value = 0;
  int64_t databaseId = 0;
  int32_t phase = 0;
  int32_t percent = 0;
  int32_t errorCount = 0;
  int64_t userId = 0;
  std::vector<int64_t> projectIds;
  std::vector<int32_t> rights;
};

// A manager whose periods end only when the test says so, recording what it
// delivers; a delivery can be held until released.
class RecordingManager : public ManualPeriodTimer<CCommNotificationManager> {
 public:
  // Ends the ticks while the members below still exist, since a delivery uses the mutex, the
  // events and the list.
  ~RecordingManager() override { Shutdown(); }

  // Moving the list out leaves it empty, so the next call returns only what was delivered since
  // this one. The mutex is separate from the queue lock, so taking the records does not wait for a
  // held delivery.
  std::vector<Delivered> TakeDelivered() {
    std::lock_guard<std::mutex> guard(m_deliveredMutex);
    return std::move(m_delivered);
  }

  // Copies the values because the entry is deleted once this returns. The class is found by
  // dynamic_cast, not by kind, so a plain entry of kind 4 or 7 matches no branch and leaves the
  // other fields at their defaults.
  void DeliverNotification(const CCommNotificationEntry& entry) override {
    Delivered d;
    d.kind = entry.GetKind();
    d.value = entry.GetValue();
    if (const auto* e = dynamic_cast<const CCommIntegrityCheckNotificationEntry*>(&entry)) {
      d.databaseId = e->GetDatabaseId();
      d.phase = e->GetPhase();
      d.percent = e->GetPercent();
      d.errorCount = e->GetErrorCount();
    } else if (const auto* b = dynamic_cast<const CCommBackupCompletedNotificationEntry*>(&entry)) {
      d.databaseId = b->GetDatabaseId();
    } else if (const auto* r = dynamic_cast<const CCommUserRightsProjectDeletedNotificationEntry*>(&entry)) {
      d.databaseId = r->GetDatabaseId();
      d.projectIds = r->GetProjectIds();
    } else if (const auto* a = dynamic_cast<const CCommUserRightsProjectAddedNotificationEntry*>(&entry)) {
      d.databaseId = a->GetDatabaseId();
      d.userId = a->GetUserId();
      d.projectIds = a->GetProjectIds();
      d.rights = a->GetRights();
    }
    {
      std::lock_guard<std::mutex> guard(m_deliveredMutex);
      m_delivered.push_back(std::move(d));
    }
    // Set after the record is stored and its mutex released: a test that waited for this event
    // finds the entry recorded and can take it while the delivery is still held.
    deliveryBegan.Set();
    if (holdDeliveries.load()) (void)releaseDelivery.Wait(kPlatformInfinite);
    // Still under the queue lock that OnTimer holds, so a thread that gets that lock after this
    // tick is bound to see true.
    deliveryEnded.store(true);
  }

  std::atomic<bool> holdDeliveries{false};
  std::atomic<bool> deliveryEnded{false};
  CPlatformEvent deliveryBegan{false, false};
  CPlatformEvent releaseDelivery{false, false};

 private:
  std::mutex m_deliveredMutex;
  std::vector<Delivered> m_delivered;
};

// An entry that counts its own destruction.
class CountedEntry : public CCommNotificationEntry {
 public:
  // The counter is atomic because a delivered entry is deleted on the timer thread while the test
  // reads the count on its own.
  CountedEntry(int32_t kind, std::atomic<int>* destroyed) : CCommNotificationEntry(kind, -1), m_destroyed(destroyed) {}
  ~CountedEntry() override { ++*m_destroyed; }

 private:
  std::atomic<int>* m_destroyed;
};

// GoogleTest builds a new fixture for each test, so m_manager begins with an empty queue and no
// timer thread.
class CommNotificationManagerTest : public ::testing::Test {
 protected:
  // Starts delivery and returns once its first tick has ended.
  void StartAndDeliver() {
    // ASSERT_TRUE returns without a value on failure, so this helper has to be void.
    ASSERT_TRUE(m_manager.StartDelivery());
    // The first tick follows the start at once, so the thread's second wait begins only when that
    // tick is over. This holds for a manager that has not been started before.
    m_manager.AwaitWait(2);
  }
  // Ends one more period and returns once its tick has ended.
  void Tick() { m_manager.RunPeriod(); }

  RecordingManager m_manager;
};

TEST_F(CommNotificationManagerTest, EntriesQueuedBeforeStartGoAtTheFirstTick) {
  EXPECT_EQ(m_manager.GetPeriod(), 750);
  ASSERT_TRUE(m_manager.QueueNotification(CCommNotificationEntry::kKindDatabaseListChanged));
  ASSERT_TRUE(m_manager.QueueBackupCompletedNotification(77, -1));
  ASSERT_TRUE(m_manager.QueueProjectsDeletedNotification(77, -1, {5, 6}));
  ASSERT_TRUE(m_manager.QueueProjectsAddedNotification(78, -1, 9, {7}, {2}));
  // Without a timer thread nothing can have been delivered, however long the entries have been
  // queued.
  EXPECT_TRUE(m_manager.TakeDelivered().empty());
  StartAndDeliver();
  const std::vector<Delivered> delivered = m_manager.TakeDelivered();
  // The order must be that of queuing: kinds 2, 4, 5, 6.
  ASSERT_EQ(delivered.size(), 4u);
  EXPECT_EQ(delivered[0].kind, 2);
  EXPECT_EQ(delivered[0].value, -1);
  EXPECT_EQ(delivered[1].kind, 4);
  EXPECT_EQ(delivered[1].databaseId, 77);
  EXPECT_EQ(delivered[2].kind, 5);
  EXPECT_EQ(delivered[2].projectIds, (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(delivered[3].kind, 6);
  EXPECT_EQ(delivered[3].databaseId, 78);
  EXPECT_EQ(delivered[3].userId, 9);
  EXPECT_EQ(delivered[3].projectIds, (std::vector<int64_t>{7}));
  EXPECT_EQ(delivered[3].rights, (std::vector<int32_t>{2}));
  EXPECT_EQ(m_manager.GetQueuedCount(), 0u);
  // Delivered entries do not come again.
  Tick();
  EXPECT_TRUE(m_manager.TakeDelivered().empty());
}

TEST_F(CommNotificationManagerTest, TwoIntegrityResultsWithinATickGiveOneWithTheLaterValues) {
  // Uses up the first tick, so that both results below are queued within one period, which lasts
  // until Tick ends it.
  StartAndDeliver();
  ASSERT_TRUE(m_manager.QueueIntegrityCheckNotification(1, 10, 0, 100, -1));
  // Differs from the first result in every argument, so a field that Update missed would show: the
  // one entry must hold phase 3, percent 95, 4 errors, database 200 and value 5.
  ASSERT_TRUE(m_manager.QueueIntegrityCheckNotification(3, 95, 4, 200, 5));
  EXPECT_EQ(m_manager.GetQueuedCount(), 1u);
  Tick();
  const std::vector<Delivered> delivered = m_manager.TakeDelivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].kind, 3);
  EXPECT_EQ(delivered[0].value, 5);
  EXPECT_EQ(delivered[0].databaseId, 200);
  EXPECT_EQ(delivered[0].phase, 3);
  EXPECT_EQ(delivered[0].percent, 95);
  EXPECT_EQ(delivered[0].errorCount, 4);
  // The next result after the delivery is an entry of its own again.
  ASSERT_TRUE(m_manager.QueueIntegrityCheckNotification(4, 100, 4, 200, -1));
  Tick();
  ASSERT_EQ(m_manager.TakeDelivered().size(), 1u);
}

TEST_F(CommNotificationManagerTest, DuplicatesAreDroppedOnlyForKindsZeroAndOne) {
  struct Case {
    int32_t kind;
    size_t queued;
  };
  // Each kind with the count expected after queuing it twice: 1 means the second was dropped, 2
  // that both stayed. Kind 7 has no constant or class of its own and shows that the rule singles
  // out 0 and 1.
  const Case cases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 2}, {7, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // A manager of its own for each case, so that the counts and AwaitWait(2) start afresh.
    RecordingManager manager;
    ASSERT_TRUE(manager.AddNotification(std::make_unique<CCommNotificationEntry>(c.kind, -1)));
    EXPECT_EQ(manager.AddNotification(std::make_unique<CCommNotificationEntry>(c.kind, -1)), c.queued == 2);
    EXPECT_EQ(manager.GetQueuedCount(), c.queued);
    ASSERT_TRUE(manager.StartDelivery());
    manager.AwaitWait(2);
    EXPECT_EQ(manager.TakeDelivered().size(), c.queued);
  }
}

TEST_F(CommNotificationManagerTest, ADroppedDuplicateIsDeleted) {
  std::atomic<int> destroyed{0};
  ASSERT_TRUE(m_manager.AddNotification(std::make_unique<CountedEntry>(0, &destroyed)));
  EXPECT_FALSE(m_manager.AddNotification(std::make_unique<CountedEntry>(0, &destroyed)));
  // The refused entry is gone when the call returns, without a tick; the first is still queued, so
  // the count is 1 and not 2.
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(m_manager.AddNotification(nullptr));
}

TEST_F(CommNotificationManagerTest, TwoDatabaseListChangesWithinATickAreBothDelivered) {
  StartAndDeliver();
  ASSERT_TRUE(m_manager.QueueNotification(2));
  ASSERT_TRUE(m_manager.QueueNotification(2));
  Tick();
  const std::vector<Delivered> delivered = m_manager.TakeDelivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].kind, 2);
  EXPECT_EQ(delivered[1].kind, 2);
}

TEST_F(CommNotificationManagerTest, PlainQueuingTakesOnlyKindsZeroAndTwo) {
  const int32_t refused[] = {1, 3, 4, 5, 6, -1};
  for (int32_t kind : refused) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(m_manager.QueueNotification(kind));
  }
  EXPECT_TRUE(m_manager.QueueNotification(0));
  // The one entry is the accepted kind 0, so the refused calls left nothing behind.
  EXPECT_EQ(m_manager.GetQueuedCount(), 1u);
}

TEST_F(CommNotificationManagerTest, RightsEntriesWithoutProjectsAreNeverQueued) {
  EXPECT_FALSE(m_manager.QueueProjectsDeletedNotification(1, -1, {}));
  EXPECT_FALSE(m_manager.QueueProjectsAddedNotification(1, -1, 2, {}, {}));
  // Rights without projects do not make an entry either.
  EXPECT_FALSE(m_manager.QueueProjectsAddedNotification(1, -1, 2, {}, {1}));
  EXPECT_EQ(m_manager.GetQueuedCount(), 0u);
  StartAndDeliver();
  EXPECT_TRUE(m_manager.TakeDelivered().empty());
}

TEST_F(CommNotificationManagerTest, QueuedEntriesKeepCopiesOfTheLists) {
  std::vector<int64_t> projects = {1, 2, 3};
  std::vector<int32_t> rights = {0, 1, 2};
  ASSERT_TRUE(m_manager.QueueProjectsAddedNotification(4, -1, 5, projects, rights));
  // Emptied before the tick, so the delivery can show the values only if the entry holds its own
  // copies.
  projects.clear();
  rights.clear();
  StartAndDeliver();
  const std::vector<Delivered> delivered = m_manager.TakeDelivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].projectIds, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(delivered[0].rights, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(CommNotificationManagerTest, StopDeliveryWaitsForARunningTick) {
  m_manager.holdDeliveries.store(true);
  ASSERT_TRUE(m_manager.QueueNotification(2));
  ASSERT_TRUE(m_manager.StartDelivery());
  // From here the tick is inside its delivery and holds the queue lock.
  ASSERT_TRUE(m_manager.deliveryBegan.Wait(kPlatformInfinite));
  std::atomic<bool> endedBeforeStopReturned{false};
  std::thread stopper([&] {
    m_manager.StopDelivery();
    endedBeforeStopReturned.store(m_manager.deliveryEnded.load());
  });
  // The stopper may call StopDelivery before or after this release; the result is the same,
  // because the lock is free only after deliveryEnded was set.
  m_manager.releaseDelivery.Set();
  stopper.join();
  EXPECT_TRUE(endedBeforeStopReturned.load());
  // Stopped: what is queued now stays queued through further periods.
  m_manager.holdDeliveries.store(false);
  ASSERT_TRUE(m_manager.QueueNotification(2));
  // Lets the first tick end, so that the period ended next belongs to a tick that begins with the
  // timer disabled. That tick must leave the new entry queued: one delivered, one waiting.
  m_manager.AwaitWait(2);
  m_manager.EndPeriod();
  m_manager.AwaitWait(3);
  EXPECT_EQ(m_manager.TakeDelivered().size(), 1u);
  EXPECT_EQ(m_manager.GetQueuedCount(), 1u);
  // Started again, it delivers at once.
  ASSERT_TRUE(m_manager.StartDelivery());
  // The fourth wait follows the tick that the restart brings on without EndPeriod.
  m_manager.AwaitWait(4);
  EXPECT_EQ(m_manager.TakeDelivered().size(), 1u);
}

TEST_F(CommNotificationManagerTest, QueuingWaitsWhileADeliveryRuns) {
  m_manager.holdDeliveries.store(true);
  ASSERT_TRUE(m_manager.QueueNotification(2));
  ASSERT_TRUE(m_manager.StartDelivery());
  // The tick has already emptied the queue when its delivery begins, so the backup entry queued
  // below cannot join it and has to wait for the next one.
  ASSERT_TRUE(m_manager.deliveryBegan.Wait(kPlatformInfinite));
  std::atomic<bool> deliveryEndedBeforeQueued{false};
  std::thread queuer([&] {
    EXPECT_TRUE(m_manager.QueueBackupCompletedNotification(3, -1));
    deliveryEndedBeforeQueued.store(m_manager.deliveryEnded.load());
  });
  m_manager.releaseDelivery.Set();
  queuer.join();
  EXPECT_TRUE(deliveryEndedBeforeQueued.load());
  // Cleared before the next tick, or the backup delivery would wait for a release that does not
  // come.
  m_manager.holdDeliveries.store(false);
  m_manager.AwaitWait(2);
  Tick();
  const std::vector<Delivered> delivered = m_manager.TakeDelivered();
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].kind, 4);
}

TEST_F(CommNotificationManagerTest, DestructionDeletesUndeliveredEntries) {
  std::atomic<int> destroyed{0};
  {
    RecordingManager manager;
    ASSERT_TRUE(manager.AddNotification(std::make_unique<CountedEntry>(2, &destroyed)));
    ASSERT_TRUE(manager.AddNotification(std::make_unique<CountedEntry>(4, &destroyed)));
    // Never started, so no tick could delete them; the count goes to 2 only when the block ends
    // and the manager is destroyed.
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(CommNotificationManagerTest, DeliveredEntriesAreDeleted) {
  std::atomic<int> destroyed{0};
  ASSERT_TRUE(m_manager.AddNotification(std::make_unique<CountedEntry>(2, &destroyed)));
  StartAndDeliver();
  // The entry is deleted on the timer thread within the tick, and StartAndDeliver returns only
  // after that tick has ended.
  EXPECT_EQ(destroyed.load(), 1);
}

// An entry queued from within a delivery must not disturb the walk of the
// entries being delivered; it goes at the next tick.
class RequeuingManager : public RecordingManager {
 public:
  void DeliverNotification(const CCommNotificationEntry& entry) override {
    RecordingManager::DeliverNotification(entry);
    // Runs on the timer thread, which already holds the queue lock, and so relies on that lock
    // being re-entrant. Only kind 2 queues another entry; the kind-4 entry it adds does not, so
    // the chain ends after one more tick.
    if (entry.GetKind() == 2) (void)QueueBackupCompletedNotification(1, -1);
  }
};

TEST(CommNotificationManagerReentryTest, EntryQueuedDuringDeliveryGoesAtTheNextTick) {
  RequeuingManager manager;
  ASSERT_TRUE(manager.QueueNotification(2));
  ASSERT_TRUE(manager.StartDelivery());
  manager.AwaitWait(2);
  ASSERT_EQ(manager.TakeDelivered().size(), 1u);
  // The new entry went to the emptied queue, not to the list being delivered: one delivered, one
  // still queued.
  EXPECT_EQ(manager.GetQueuedCount(), 1u);
  manager.EndPeriod();
  manager.AwaitWait(3);
  const std::vector<Delivered> delivered = manager.TakeDelivered();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].kind, 4);
}

TEST(CommNotificationManagerConcurrencyTest, EntriesQueuedFromManyThreadsAreDeliveredOnce) {
  constexpr int kThreads = 6;
  constexpr int kEach = 200;
  RecordingManager manager;
  ASSERT_TRUE(manager.StartDelivery());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&manager, t] {
      for (int i = 0; i < kEach; ++i) {
        // Gives each entry its own id from 0 to 1199: thread 2 with i = 5 queues 2 * 200 + 5 =
        // 405.
        EXPECT_TRUE(manager.QueueBackupCompletedNotification(t * kEach + i, -1));
        // Makes ticks run in the midst of the queuing, so that list swaps and insertions compete
        // for the lock.
        manager.EndPeriod();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Waits for a running tick, so that the two counts taken next cannot shift between them. Entries
  // not yet delivered stay queued, and both counts together must come to 6 * 200 = 1200.
  manager.StopDelivery();
  std::vector<Delivered> delivered = manager.TakeDelivered();
  const size_t left = manager.GetQueuedCount();
  EXPECT_EQ(delivered.size() + left, static_cast<size_t>(kThreads * kEach));
  std::vector<bool> seen(kThreads * kEach, false);
  for (const Delivered& d : delivered) {
    // The range checks end the test before an id outside 0 to 1199 could index seen.
    ASSERT_GE(d.databaseId, 0);
    ASSERT_LT(d.databaseId, kThreads * kEach);
    // A second delivery of the same id finds its flag already set.
    EXPECT_FALSE(seen[static_cast<size_t>(d.databaseId)]);
    seen[static_cast<size_t>(d.databaseId)] = true;
  }
}

}  // namespace
