/*
 * Runs jobs on a fixed set of threads, none before its delay is over. Queue files a job in a map
 * by due time and then by order of arrival, and Work takes the head once it is due. m_mutex guards
 * the map, the running flag and the counts; m_changed wakes workers, and m_room wakes submitters
 * held up by a full queue. Stop discards the jobs not yet begun and calls their dropped callbacks.
 */
#include "dataserver/shell/ServiceWorkQueue.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"

// At least one slot and one thread: with a capacity of 0 no job could ever be queued.
CServiceWorkQueue::CServiceWorkQueue(uint32_t workers, size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 1)), m_threads(std::max<uint32_t>(workers, 1)) {}

CServiceWorkQueue::~CServiceWorkQueue() { Stop(); }

bool CServiceWorkQueue::Start() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running) return true;
    m_running = true;
  }
  for (CPlatformThread& thread : m_threads) {
    if (!thread.Start([this] { Work(); })) {
      Stop();
      return false;
    }
  }
  return true;
}

void CServiceWorkQueue::Stop() {
  std::map<Key, Item> left;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    // Taken out under the lock but called back after the joins and without it, so a callback that
    // calls Submit does not deadlock on m_mutex.
    left.swap(m_items);
  }
  m_changed.notify_all();
  m_room.notify_all();
  for (CPlatformThread& thread : m_threads) thread.Join();
  for (auto& [key, item] : left) {
    if (item.dropped) item.dropped();
  }
}

bool CServiceWorkQueue::Submit(Job job, uint64_t delayMs, Job dropped) {
  return Queue(std::move(job), delayMs, std::move(dropped), true);
}

bool CServiceWorkQueue::TrySubmit(Job job, uint64_t delayMs, Job dropped) {
  return Queue(std::move(job), delayMs, std::move(dropped), false);
}

bool CServiceWorkQueue::Queue(Job job, uint64_t delayMs, Job dropped, bool wait) {
  if (!job) return false;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The wait also ends when the queue stops, and the next line then refuses the job.
    if (wait) m_room.wait(lock, [this] { return !m_running || m_items.size() < m_capacity; });
    if (!m_running || m_items.size() >= m_capacity) return false;
    // At tick 5000 a delay of 200 gives the key {5200, n}; a later job without delay gets {5000, n
    // + 1} and runs first. The counter keeps keys unique when due times are equal.
    m_items.emplace(Key{PlatformTickMs() + delayMs, m_nextOrder++}, Item{std::move(job), std::move(dropped)});
  }
  m_changed.notify_one();
  return true;
}

void CServiceWorkQueue::Work() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (m_running) {
    if (m_items.empty()) {
      m_changed.wait(lock);
      continue;
    }
    const auto head = m_items.begin();
    const uint64_t now = PlatformTickMs();
    if (head->first.first > now) {
      // Woken early by a new job, which may be due sooner.
      m_changed.wait_for(lock, std::chrono::milliseconds(head->first.first - now));
      continue;
    }
    Job job = std::move(head->second.job);
    m_items.erase(head);
    m_room.notify_one();
    m_mostBusy = std::max(m_mostBusy, ++m_busy);
    // The job runs without the lock, so other workers and submitters can go on meanwhile.
    lock.unlock();
    job();
    // Destroys what the job captured while the lock is still free, so those destructors may call
    // the queue.
    job = nullptr;
    lock.lock();
    --m_busy;
  }
}

size_t CServiceWorkQueue::GetQueuedCount() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_items.size();
}

uint32_t CServiceWorkQueue::GetMostRunning() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_mostBusy;
}
