// The administration library's user list against an in-process central
// server with 100,000 users (added through its user manager before the
// measured runs), beside its anchor from the same run:
// - GetUsers/100000: CAdminInterface::GetUsers (89, every user) with the
//   records built into a list and deleted again, per call, beside
//   Bare89/100000: the same 89 from CTestAdministrator's connection, which
//   only receives the reply (goal: at most 1.5 times);
// - SendAndWait89/100000: the same 89 through the library's transport
//   alone (CAdminInterface::SendAndWait, the reply released unread), which
//   shows where the time goes.
// Each runs once with its fixed count, on 127.0.0.1.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "CentralServerTestSupport.h"
#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminInterface.h"
#include "integration/TestAdministrator.h"
#include "support/TemporaryFolder.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

namespace {

using BenchClock = std::chrono::steady_clock;

constexpr int32_t kUsers = 100000;
constexpr size_t kRounds = 20;
constexpr const char* kPassword = "bench-admin-password";
constexpr const char* kLibraryName = "library";
constexpr const char* kLibraryPassword = "library-admin-password";

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// The server with its users, the bare connection logged in as "admin" and
// the library's interface as a second account; made once.
class CUsersBench {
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
    if (!bare.Connect(m_run.Server().GetAdminListenPort()) || bare.LogIn("admin", kPassword) != 0) return false;
    CTestReply reply;
    if (!bare.Send(55, CTestPayload().Byte(1).Byte(0).Text(kLibraryName).Text(kLibraryPassword).Bytes(), &reply) ||
        reply.Type() != 7 || !bare.Send(89, {0}, &reply) || reply.Type() != 90) {
      return false;
    }
    replyBytes = reply.payload.size();
    admin.SetHost("127.0.0.1");
    admin.SetPort(m_run.Server().GetAdminListenPort());
    return admin.Login(kLibraryName, kLibraryPassword) == 0;
  }

  CTemporaryFolder m_folder{"admin-users-bench"};
  CInProcessCentralServer m_run{m_folder};
  CTestAdministrator bare;
  CAdminInterface admin;
  size_t replyBytes = 0;
};

CUsersBench* Bench() {
  static const std::unique_ptr<CUsersBench> bench = [] {
    auto made = std::make_unique<CUsersBench>();
    return made->Prepare() ? std::move(made) : nullptr;
  }();
  return bench.get();
}

void BM_GetUsers_100000(benchmark::State& state) {
  CUsersBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  int32_t records = 0;
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kRounds; ++i) {
      CCoreList list;
      const bool listed = bench->admin.GetUsers(&list, 0);
      records = list.GetCount();
      for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) delete static_cast<CAdminDataUser*>(p);
      list.IterEnd();
      list.RemoveAll();
      if (!listed || records < kUsers) {
        state.SkipWithError("89 was not answered whole");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kRounds);
  }
  state.counters["records"] = static_cast<double>(records);
  state.counters["reply_bytes"] = static_cast<double>(bench->replyBytes);
}

void BM_Bare89_100000(benchmark::State& state) {
  CUsersBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kRounds; ++i) {
      CTestReply reply;
      if (!bench->bare.Send(89, {0}, &reply) || reply.Type() != 90) {
        state.SkipWithError("89 was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kRounds);
  }
  state.counters["reply_bytes"] = static_cast<double>(bench->replyBytes);
}

// The library's own transport alone: 89 through SendAndWait, the reply
// released unread.
void BM_SendAndWait89_100000(benchmark::State& state) {
  CUsersBench* bench = Bench();
  if (bench == nullptr) {
    state.SkipWithError("the central server did not start");
    return;
  }
  for (auto _ : state) {
    const auto start = BenchClock::now();
    for (size_t i = 0; i < kRounds; ++i) {
      uint8_t* frame = bench->admin.AllocateRequest(ETransactionType::kListUsers, kCommFrameHeaderSize + 2);
      CCommTransactionContext* context = nullptr;
      const uint8_t* reply = bench->admin.SendAndWait(frame, &context);
      const bool answered = reply != nullptr && GetFrameType(reply) == ETransactionType::kListUsersReply;
      bench->admin.ReleaseReply(context);
      if (!answered) {
        state.SkipWithError("89 was not answered");
        return;
      }
    }
    state.SetIterationTime(Seconds(start) / kRounds);
  }
}

BENCHMARK(BM_GetUsers_100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendAndWait89_100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare89_100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
