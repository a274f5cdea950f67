#pragma once
// CServiceWorkQueue: a fixed number of worker threads and a bounded queue
// of jobs, each with the earliest time it may run. The workers take the
// job that is due first (in the order queued among equal times), so a job
// held back (a log-in that must wait, CLogInThrottle) never delays the
// jobs behind it. The central server checks the log-ins' passwords on one
// (its memory stays workers x the hash's memory); the connection point
// server runs its requests to the central server on several of one worker
// each, a user name always on the same one, so that a user's requests stay
// in order.
//
// Lifecycle: construct, Start, Submit..., Stop (also the destructor). Stop
// lets the job that runs finish and drops the rest unrun: each job's
// dropped callback, when it has one, runs instead (on the stopping thread),
// so that nothing a job owned is left behind.
//
// Thread safety: Submit, TrySubmit and the counters may be called on any
// thread; Start and Stop by the owner. Jobs run on the workers.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Thread.h"

class CServiceWorkQueue {
 public:
  using Job = std::function<void()>;

  // REQUIRES: workers >= 1, capacity >= 1.
  CServiceWorkQueue(uint32_t workers, size_t capacity);
  ~CServiceWorkQueue();

  CServiceWorkQueue(const CServiceWorkQueue&) = delete;
  CServiceWorkQueue& operator=(const CServiceWorkQueue&) = delete;

  // Starts the workers; false (none runs) when the system refuses one.
  [[nodiscard]] bool Start();
  // Ends the workers as described above.
  void Stop();

  // Queues job to run no earlier than delayMs from now (the system's
  // monotonic tick), waiting while the queue is full. False, job not run
  // and dropped not called, when the queue does not run (not started or
  // stopped, also while waiting).
  [[nodiscard]] bool Submit(Job job, uint64_t delayMs = 0, Job dropped = nullptr);
  // The same without waiting: false also when the queue is full.
  [[nodiscard]] bool TrySubmit(Job job, uint64_t delayMs = 0, Job dropped = nullptr);

  [[nodiscard]] uint32_t GetWorkerCount() const { return static_cast<uint32_t>(m_threads.size()); }
  [[nodiscard]] size_t GetCapacity() const { return m_capacity; }
  // Jobs queued, running ones not counted.
  [[nodiscard]] size_t GetQueuedCount() const;
  // The most jobs that ran at the same time since Start.
  [[nodiscard]] uint32_t GetMostRunning() const;

 private:
  struct Item {
    Job job;
    Job dropped;
  };
  // Due tick, then the order of queueing.
  using Key = std::pair<uint64_t, uint64_t>;

  [[nodiscard]] bool Queue(Job job, uint64_t delayMs, Job dropped, bool wait);
  void Work();

  const size_t m_capacity;
  std::vector<CPlatformThread> m_threads;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::condition_variable m_room;
  std::map<Key, Item> m_items;
  uint64_t m_nextOrder = 0;
  bool m_running = false;
  uint32_t m_busy = 0;
  uint32_t m_mostBusy = 0;
};
