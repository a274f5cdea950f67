#pragma once
// CBenchWorkerGang: count threads of the benchmark's own that each run
// body(i) once per RunOnce, all starting together; RunOnce returns when all
// are done. The round-trip benchmarks drive their connections with it, one
// thread per connection.
//
// Thread safety: RunOnce and the destructor on the benchmark's thread.

#include <atomic>
#include <barrier>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

class CBenchWorkerGang {
 public:
  CBenchWorkerGang(int32_t count, std::function<void(int32_t)> body)
      : m_body(std::move(body)), m_start(count + 1), m_done(count + 1) {
    for (int32_t i = 0; i < count; ++i) {
      m_threads.emplace_back([this, i] {
        for (;;) {
          m_start.arrive_and_wait();
          if (m_stop.load()) return;
          m_body(i);
          m_done.arrive_and_wait();
        }
      });
    }
  }
  ~CBenchWorkerGang() {
    m_stop.store(true);
    m_start.arrive_and_wait();
    for (std::thread& thread : m_threads) thread.join();
  }
  CBenchWorkerGang(const CBenchWorkerGang&) = delete;
  CBenchWorkerGang& operator=(const CBenchWorkerGang&) = delete;

  void RunOnce() {
    m_start.arrive_and_wait();
    m_done.arrive_and_wait();
  }

 private:
  std::function<void(int32_t)> m_body;
  std::barrier<> m_start;
  std::barrier<> m_done;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_threads;
};
