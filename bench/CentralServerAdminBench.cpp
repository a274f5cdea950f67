// The administrator protocol of the central server, each figure beside its
// anchor from the same run:
// - ListUsers/100000: 89 (every user) from an administrator connection to
//   an in-process central server with 100,000 users, the time to the last
//   byte of the reply (counter reply_bytes), beside EchoOfListSize: an
//   encoded copy round trip (202) of a payload of the same size on an
//   administrator connection to the loopback echo server (goal: at most
//   1.5 times; the anchor carries the bytes both ways, 89 only back);
// - Properties/relayed: 85 from an administrator through QVCentralServer
//   and QVCPServer to QVDataServer and back, beside Properties/direct: the
//   same 85 over a registered link straight to the data server (goal: at
//   most 3 times).
// Each runs once with its fixed count; the servers run from this build in
// temporary folders on 127.0.0.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CentralServerTestSupport.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoServer.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"

namespace {

using Bytes = std::vector<uint8_t>;
using BenchClock = std::chrono::steady_clock;

constexpr int32_t kUsers = 100000;
constexpr size_t kListRounds = 20;
constexpr size_t kPropertyRounds = 2000;
constexpr int32_t kDirectLinkId = 9;
constexpr const char* kPassword = "bench-admin-password";

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// An in-process central server with 100,000 users and an administrator
// logged in, and the echo server beside it; made once.
class CListBench {
 public:
  bool Prepare() {
    const std::string settings =
        MinimumCostSettings() + "initial_administrator_name = admin\ninitial_administrator_password = " + kPassword +
        "\n";
    if (!WriteSettingsFile(m_folder, settings) || !m_run.Start()) return false;
    CCentralServerUserManager& users = m_run.Server().GetUserManager();
    for (int32_t u = 0; u < kUsers; ++u) {
      if (users.AddUser("user" + std::to_string(u), "User Number " + std::to_string(u), "x") == -1) return false;
    }
    if (!admin.Connect(m_run.Server().GetAdminListenPort()) || admin.LogIn("admin", kPassword) != 0) return false;
    CTestReply reply;
    if (!admin.Send(89, {0}, &reply) || reply.Type() != 90) return false;
    replyBytes = reply.payload.size();
    return echo.Start() && anchor.Connect(echo.GetPort());
  }

  CTemporaryFolder m_folder{"admin-bench"};
  CInProcessCentralServer m_run{m_folder};
  CTestAdministrator admin;
  CLoopbackEchoServer echo;
  CTestConnection anchor{ETestSocketKind::kAdministrator};
  size_t replyBytes = 0;
};

CListBench* ListBench() {
  static const std::unique_ptr<CListBench> bench = [] {
    auto made = std::make_unique<CListBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

void BM_ListUsers(benchmark::State& state) {
  CListBench* bench = ListBench();
  if (bench == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kListRounds; ++i) {
      CTestReply reply;
      if (!bench->admin.Send(89, {0}, &reply) || reply.Type() != 90) {
        state.SkipWithError("89 was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kListRounds);
  }
  state.counters["reply_bytes"] = static_cast<double>(bench->replyBytes);
}

void BM_EchoOfListSize(benchmark::State& state) {
  CListBench* bench = ListBench();
  if (bench == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  const Bytes payload(bench->replyBytes, 0x5A);
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kListRounds; ++i) {
      CTestReply reply;
      if (!bench->anchor.Exchange(kEchoCopyType, -1, -1, payload, &reply) || reply.Type() != kEchoCopyReplyType) {
        state.SkipWithError("the echo was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kListRounds);
  }
  state.counters["reply_bytes"] = static_cast<double>(payload.size());
}

// The three server programs, an administrator logged in and a registered
// link straight to the data server; made once.
class CRelayBench {
 public:
  bool Prepare() {
    if (!side.IsReady() || side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 || !side.Start()) return false;
    if (!admin.Connect(side.GetCentralAdminPort()) ||
        admin.LogIn(CTestServerSide::kAdministratorName, side.GetAdministratorPassword()) != 0) {
      return false;
    }
    // The connection point server registers its data server link on its
    // timers; the harness's bound, never meant to run out.
    const auto end = BenchClock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
    bool linked = false;
    while (!linked && BenchClock::now() < end) {
      CTestReply reply;
      linked = admin.Send(85, CTestPayload().Int32(0).Int32(0).Bytes(), &reply) && reply.Type() == 86;
    }
    return linked && direct.ConnectAndRegister(side.GetDataServerPort(), side.GetLinkSecret(), kDirectLinkId);
  }

  CTestServerSide side;
  CTestAdministrator admin;
  CTestConnectionPoint direct;
};

CRelayBench* RelayBench() {
  // Destroyed at exit, which stops the servers it started.
  static const std::unique_ptr<CRelayBench> bench = [] {
    auto made = std::make_unique<CRelayBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

void Properties(benchmark::State& state, bool relayed) {
  CRelayBench* bench = RelayBench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  // The relay prefix: connection point server 0, data server link 0; the
  // data server reads nothing before byte 8.
  const Bytes payload = CTestPayload().Int32(0).Int32(0).Bytes();
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kPropertyRounds; ++i) {
      CTestReply reply;
      const bool sent =
          relayed ? bench->admin.Send(85, payload, &reply) : bench->direct.Send(85, -1, -1, payload, &reply);
      if (!sent || reply.Type() != 86) {
        state.SkipWithError("85 was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["roundtrips_per_second"] =
      benchmark::Counter(static_cast<double>(kPropertyRounds), benchmark::Counter::kIsRate);
}

void BM_Properties_relayed(benchmark::State& state) { Properties(state, true); }
void BM_Properties_direct(benchmark::State& state) { Properties(state, false); }

BENCHMARK(BM_ListUsers)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoOfListSize)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Properties_relayed)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Properties_direct)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
