// The administration library against QVCentralServer (the three server
// programs of CTestServerSide, the least password hash cost), each figure
// beside its anchor from the same run:
// - SendAndWait/66: CAdminInterface::SendAndWait round trips of a 66-byte
//   request (100, the system-wide options), per round trip, beside Bare/66: the same frame
//   from CTestAdministrator's connection (goal: at most 1.1 times);
// - LoginDisconnect: CAdminInterface::Login then Disconnect (connect,
//   handshake, 23, the account list 58, close; a log-in that comes before
//   the central server has ended the last session is tried again, counter
//   retries; one whose connection does not come up is tried again as
//   well, counter refused_connects), beside Bare23: a 23 on an open
//   connection, which the central server checks against the password hash
//   (goal: at most 1.3 times), and BareConnect23Close: the transport's
//   connect and close around that 23, which shows where the time goes.
// Each runs once with its fixed count; the servers run from this build in
// temporary folders on 127.0.0.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "administration/library/AdminInterface.h"
#include "integration/TestAdministrator.h"
#include "integration/TestServerSide.h"
#include "transport/CommFrameHeader.h"

namespace {

using BenchClock = std::chrono::steady_clock;

constexpr size_t kRequestRounds = 2000;
constexpr size_t kLogInRounds = 100;
constexpr const char* kAnchorName = "anchor";
constexpr const char* kAnchorPassword = "anchor password";

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The servers, the library's interface logged in as the harness's
// administrator and a bare administrator connection logged in as a second
// account; made once.
class CAdminBench {
 public:
  bool Prepare() {
    if (!side.IsReady() || !side.Start()) return false;
    if (!bare.Connect(side.GetCentralAdminPort()) ||
        bare.LogIn(CTestServerSide::kAdministratorName, side.GetAdministratorPassword()) != 0) {
      return false;
    }
    CTestReply reply;
    if (!bare.Send(55, CTestPayload().Byte(1).Byte(0).Text(kAnchorName).Text(kAnchorPassword).Bytes(), &reply) ||
        reply.Type() != 7) {
      return false;
    }
    bare.Close();
    if (!bare.Connect(side.GetCentralAdminPort()) || bare.LogIn(kAnchorName, kAnchorPassword) != 0) return false;
    admin.SetHost("127.0.0.1");
    admin.SetPort(side.GetCentralAdminPort());
    return admin.Login(CTestServerSide::kAdministratorName, side.GetAdministratorPassword().c_str()) == 0;
  }

  CTestServerSide side;
  CTestAdministrator bare;
  CAdminInterface admin;
};

CAdminBench* Bench() {
  // Destroyed at exit, which stops the servers it started.
  static const std::unique_ptr<CAdminBench> bench = [] {
    auto made = std::make_unique<CAdminBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

// Times rounds calls of one exchange; false ends the run with an error.
template <typename Exchange>
void TimeRounds(benchmark::State& state, size_t rounds, Exchange exchange) {
  CAdminBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < rounds; ++i) {
      if (!exchange(*bench)) {
        state.SkipWithError("a request was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / static_cast<double>(rounds));
  }
}

void BM_SendAndWait_66(benchmark::State& state) {
  TimeRounds(state, kRequestRounds, [](CAdminBench& bench) {
    CCommTransactionContext* context = nullptr;
    const uint8_t* reply = bench.admin.SendAndWait(
        bench.admin.AllocateRequest(ETransactionType::kGetGlobalOptions, kCommFrameHeaderSize), &context);
    const bool answered = reply != nullptr && GetFrameType(reply) == ETransactionType::kGetGlobalOptionsReply;
    bench.admin.ReleaseReply(context);
    return answered;
  });
}

void BM_Bare_66(benchmark::State& state) {
  TimeRounds(state, kRequestRounds, [](CAdminBench& bench) {
    CTestReply reply;
    return bench.bare.Send(100, {}, &reply) && reply.Type() == 101;
  });
}

void BM_LoginDisconnect(benchmark::State& state) {
  CAdminBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the server side did not start");
    return;
  }
  CAdminInterface& admin = bench->admin;
  const CCoreString password = bench->side.GetAdministratorPassword().c_str();
  size_t retries = 0;
  size_t refusedConnects = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kLogInRounds; ++i) {
      admin.Disconnect();
      int32_t result = admin.Login(CTestServerSide::kAdministratorName, password);
      // 1: the last session has not ended yet; 3: the connection did not
      // come up, which a socket that connects again after a logged-in
      // connection does now and then (its handshake stays unanswered).
      while ((result == 1 || result == 3) && retries + refusedConnects < 20) {
        ++(result == 1 ? retries : refusedConnects);
        result = admin.Login(CTestServerSide::kAdministratorName, password);
      }
      if (result != 0) {
        state.SkipWithError(("the log-in failed with " + std::to_string(result)).c_str());
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kLogInRounds);
  }
  state.counters["refused_connects"] = static_cast<double>(refusedConnects);
  state.counters["retries"] = static_cast<double>(retries);
}

void BM_Bare23(benchmark::State& state) {
  // The account has its session: the server checks the password first and
  // answers 1.
  TimeRounds(state, kLogInRounds, [](CAdminBench& bench) { return bench.bare.LogIn(kAnchorName, kAnchorPassword) == 1; });
}

void BM_BareConnect23Close(benchmark::State& state) {
  CTestAdministrator other;
  TimeRounds(state, kLogInRounds, [&other](CAdminBench& bench) {
    const bool answered =
        other.Connect(bench.side.GetCentralAdminPort()) && other.LogIn(kAnchorName, kAnchorPassword) == 1;
    other.Close();
    return answered;
  });
}

BENCHMARK(BM_SendAndWait_66)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_66)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginDisconnect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare23)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareConnect23Close)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
