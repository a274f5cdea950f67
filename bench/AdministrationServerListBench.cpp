// The administration library's data-server list against a scripted central
// server that answers 37 with 100 data servers of 100 databases each
// (about 1 MB), beside its anchor from the same run:
// - GetDataServersAndDatabases/10100: CAdminInterface's 37 with the 10,100
//   records built (their deletion after each call is not timed), beside Bare37/10100: the
//   same request and reply on CTestAdministrator's connection, which only
//   receives it (goal: at most 1.3 times);
// - RecordMemory/10100: the heap the 10,100 records hold while listed
//   (mallinfo2, counter record_bytes), beside the reply's bytes (counter
//   reply_bytes; goal: at most 4 times); counter ratio.
// Each runs once with its fixed count, on 127.0.0.1.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminDataDataServer.h"
#include "administration/library/AdminInterface.h"
#include "integration/TestAdministrator.h"
#include "support/ScriptedPeer.h"
#include "transport/CommSocketAdmin.h"

namespace {

using BenchClock = std::chrono::steady_clock;

constexpr int32_t kDataServers = 100;
constexpr int32_t kDatabasesEach = 100;
constexpr int32_t kRecords = kDataServers * (kDatabasesEach + 1);
constexpr size_t kRounds = 20;

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

std::vector<uint8_t> DataServerList() {
  CTestPayload payload;
  payload.Int32(kDataServers);
  for (int32_t s = 0; s < kDataServers; ++s) {
    payload.Byte(1).Byte(0).Int32(s).Int32(kDatabasesEach).Int32(8108 + s);
    payload.Text("dataserver-" + std::to_string(s) + ".example.net").Text("Data server " + std::to_string(s))
        .Text("A data server of the benchmark");
    for (int32_t d = 0; d < kDatabasesEach; ++d) {
      payload.Int64((int64_t{s} << 32) | d).Byte(1).Byte(0).Int32(0);
      payload.Text("Database " + std::to_string(s) + "-" + std::to_string(d)).Text("A database of the benchmark")
          .Text("a:\\Databases\\Server" + std::to_string(s) + "\\Database" + std::to_string(d));
    }
  }
  return payload.Bytes();
}

int32_t DeleteRecords(CCoreList& list) {
  int32_t records = 0;
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    auto* server = static_cast<CAdminDataDataServer*>(p);
    records += 1 + server->GetDatabaseCount();
    delete server;
  }
  list.IterEnd();
  list.RemoveAll();
  return records;
}

// The scripted central server, the library logged in to it and the bare
// connection; made once.
class CListBench {
 public:
  bool Prepare() {
    if (!peer.Start()) return false;
    peer.Answer(23, {24, CTestPayload().Byte(1).Byte(0).Int32(0).Bytes()});
    peer.Answer(58, {59, CTestPayload().Int32(0).Bytes()});
    reply = DataServerList();
    peer.Answer(37, {38, reply});
    admin.SetHost("127.0.0.1");
    admin.SetPort(peer.GetPort());
    if (admin.Login("admin", "bench") != 0) return false;
    return bare.Connect(peer.GetPort());
  }

  CScriptedPeer peer{CCommSocketAdmin::kConnectionClass};
  CAdminInterface admin;
  CTestAdministrator bare;
  std::vector<uint8_t> reply;
};

CListBench* Bench() {
  static const std::unique_ptr<CListBench> bench = [] {
    auto made = std::make_unique<CListBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

void BM_GetDataServersAndDatabases_10100(benchmark::State& state) {
  CListBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the scripted central server did not start");
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    for (size_t i = 0; i < kRounds; ++i) {
      CCoreList list;
      const auto start = BenchClock::now();
      const bool listed = bench->admin.GetDataServersAndDatabases(0, &list);
      seconds += Seconds(start);
      if (DeleteRecords(list) != kRecords || !listed) {
        state.SkipWithError("38 was not read whole");
        return;
      }
    }
    state.SetIterationTime(seconds / kRounds);
  }
  state.counters["reply_bytes"] = static_cast<double>(bench->reply.size());
}

void BM_Bare37_10100(benchmark::State& state) {
  CListBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the scripted central server did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kRounds; ++i) {
      CTestReply reply;
      if (!bench->bare.Send(37, CTestPayload().Int32(0).Bytes(), &reply) || reply.Type() != 38) {
        state.SkipWithError("37 was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kRounds);
  }
  state.counters["reply_bytes"] = static_cast<double>(bench->reply.size());
}

void BM_RecordMemory_10100(benchmark::State& state) {
  CListBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the scripted central server did not start");
    return;
  }
  double held = 0;
  for (auto _ : state) {
    CCoreList list;
    const size_t before = mallinfo2().uordblks;
    if (!bench->admin.GetDataServersAndDatabases(0, &list)) {
      state.SkipWithError("38 was not read whole");
      return;
    }
    const size_t after = mallinfo2().uordblks;
    held = static_cast<double>(after) - static_cast<double>(before);
    DeleteRecords(list);
  }
  state.counters["record_bytes"] = held;
  state.counters["reply_bytes"] = static_cast<double>(bench->reply.size());
  state.counters["ratio"] = held / static_cast<double>(bench->reply.size());
}

BENCHMARK(BM_GetDataServersAndDatabases_10100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare37_10100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordMemory_10100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
