#pragma once
// CDeliveryWatch: the notification queue of an in-process central server
// delivered only while a test waits, each delivery counted. A test that
// waits for a change the server announces (a link that ended, say) asks,
// and delivers until the next entry when the answer is not there yet: the
// server queues its entry once the change is in place.
//
// Thread safety: one test thread; the count is kept under a mutex for the
// delivery thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "centralserver/CentralServerNotificationManager.h"

// Hands the test each delivery as it happens.
class CDeliveryWatch {
 public:
  explicit CDeliveryWatch(CCentralServerNotificationManager& queue) : m_queue(queue) {
    (void)m_queue.StopDelivery();
    m_queue.SetSink([this](const CCommNotificationEntry&) {
      {
        const std::lock_guard<std::mutex> guard(m_mutex);
        ++m_count;
      }
      m_delivered.notify_all();
    });
  }
  ~CDeliveryWatch() {
    (void)m_queue.StopDelivery();
    m_queue.SetSink(nullptr);
  }
  CDeliveryWatch(const CDeliveryWatch&) = delete;
  CDeliveryWatch& operator=(const CDeliveryWatch&) = delete;

  // The entries delivered so far.
  [[nodiscard]] size_t GetCount() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_count;
  }
  // Starts delivery and waits until count entries in all were delivered,
  // then stops it again.
  bool DeliverUntil(size_t count) {
    if (!m_queue.StartDelivery()) return false;
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool done = m_delivered.wait_for(lock, std::chrono::seconds(60), [&] { return m_count >= count; });
    lock.unlock();
    (void)m_queue.StopDelivery();
    return done;
  }

 private:
  CCentralServerNotificationManager& m_queue;
  std::mutex m_mutex;
  std::condition_variable m_delivered;
  size_t m_count = 0;
};
