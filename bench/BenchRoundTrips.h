#pragma once
// What the round-trip benchmarks share. CBenchWorkerGang: count threads of
// the benchmark's own that each run body(i) once per RunOnce, all starting
// together; RunOnce returns when all are done. RunRoundTrips: one
// benchmark's loop over its connections with it.
//
// Thread safety: RunOnce and the destructor on the benchmark's thread.

#include <benchmark/benchmark.h>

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

// Round trips on connections: roundTrip(i) makes one on connection i. With
// one connection they run on the benchmark's thread, one per iteration;
// with more, each connection's thread makes batch per iteration. Items are
// round trips; us_per_round_trip is their mean time.
inline void RunRoundTrips(benchmark::State& state, int32_t connections, int32_t batch,
                          const std::function<void(int32_t)>& roundTrip) {
  int64_t transactions = 0;
  if (connections == 1) {
    for (auto _ : state) roundTrip(0);
    transactions = static_cast<int64_t>(state.iterations());
  } else {
    CBenchWorkerGang gang(connections, [&](int32_t i) {
      for (int32_t n = 0; n < batch; ++n) roundTrip(i);
    });
    for (auto _ : state) gang.RunOnce();
    transactions = static_cast<int64_t>(state.iterations()) * connections * batch;
  }
  state.SetItemsProcessed(transactions);
  state.counters["us_per_round_trip"] = benchmark::Counter(
      static_cast<double>(transactions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}
