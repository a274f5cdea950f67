// The connection point server's log-ins, each figure beside its anchor:
// - LogIn/minimum: log-ins client -> QVCPServer -> QVCentralServer at the
//   least password hash cost, beside RoundTrip100: the global options (100)
//   on the same route (goal: a log-in takes at most 2 times a 100);
//   CentralLogIn/minimum shows what of it is the central server's own part:
//   the same log-ins sent straight to the central server over a connection
//   point link;
// - LogIn/default: the same at the central server's default cost, beside
//   Verify/default: crypto_pwhash_str_verify of such a hash in this process
//   (goal: at least 80 % of its rate);
// - ReLogIn1000: 1,000 sessions of a connection point server object in this
//   process logged in again at the central server after it restarted,
//   beside SingleLogIns1000: the same 1,000 users logging in one after
//   another through it (goal: at most 1.2 times as long);
// - SessionMemory: the resident memory QVCPServer adds per logged-in idle
//   client with 200 of them (bytes_per_session), beside the memory per
//   idle authenticated connection (bytes_per_connection) (goal: at most
//   2 times).
// Each runs once with its fixed count of operations; the servers run from
// this build (the release preset) in temporary folders on 127.0.0.1.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "centralserver/PasswordHash.h"
#include "cpserver/CPServerCentralServerInterface.h"
#include "cpserver/CPServerClientInterface.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerOptions.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "foundation/CoreStringUtf8.h"
#include "integration/TestClient.h"
#include "integration/TestConnection.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr size_t kLogIns = 200;
constexpr size_t kRoundTrips = 2000;
constexpr size_t kDefaultCostLogIns = 20;
constexpr size_t kSessions = 1000;
constexpr size_t kIdleClients = 200;

using Clock = std::chrono::steady_clock;

std::string UserName(size_t i) { return "bench-user-" + std::to_string(i); }
std::string Password(size_t i) { return "bench-password-" + std::to_string(i); }

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The installation with count users, all three servers running.
std::unique_ptr<CTestServerSide> StartInstallation(ETestHashCost cost, size_t count, benchmark::State& state) {
  auto side = std::make_unique<CTestServerSide>(cost);
  for (size_t i = 0; i < count && side->IsReady(); ++i) {
    if (side->AddUser(UserName(i), UserName(i), Password(i)) == -1) break;
  }
  if (!side->IsReady() || !side->Start()) {
    state.SkipWithError(side->GetProblem().c_str());
    return nullptr;
  }
  return side;
}

// count clients connected to port; empty when one cannot connect.
std::vector<std::unique_ptr<CTestClient>> ConnectClients(size_t count, int32_t port) {
  std::vector<std::unique_ptr<CTestClient>> clients;
  for (size_t i = 0; i < count; ++i) {
    clients.push_back(std::make_unique<CTestClient>());
    if (!clients.back()->Connect(port)) return {};
  }
  return clients;
}

// Logs the clients in as the users of their index; the seconds it took, or
// a negative value when a log-in was refused.
double LogInAll(std::vector<std::unique_ptr<CTestClient>>& clients) {
  const Clock::time_point start = Clock::now();
  for (size_t i = 0; i < clients.size(); ++i) {
    if (clients[i]->LogIn(UserName(i), Password(i)).result != 0) return -1;
  }
  return Seconds(start);
}

void LogInBench(benchmark::State& state, ETestHashCost cost, size_t count) {
  const std::unique_ptr<CTestServerSide> side = StartInstallation(cost, count, state);
  if (side == nullptr) return;
  std::vector<std::unique_ptr<CTestClient>> clients = ConnectClients(count, side->GetClientPort());
  for (auto _ : state) {
    const double seconds = LogInAll(clients);
    if (seconds < 0) {
      state.SkipWithError("a log-in was refused");
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["logins_per_second"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
  clients.clear();
  (void)side->Stop();
}

void BM_LogIn_minimum(benchmark::State& state) { LogInBench(state, ETestHashCost::kMinimum, kLogIns); }
BENCHMARK(BM_LogIn_minimum)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CentralLogIn_minimum(benchmark::State& state) {
  const std::unique_ptr<CTestServerSide> side = StartInstallation(ETestHashCost::kMinimum, kLogIns, state);
  if (side == nullptr) return;
  side->Stop(ETestServer::kConnectionPoint);
  CTestConnection link(ETestSocketKind::kCentralLink);
  const std::string name = CTestServerSide::kCPServerName;
  const CCommLinkProofRequest proof =
      CCommLinkProof::MakeRequest(side->GetLinkSecret(), "cp-central", name, PlatformGetClock().GetSystemFileTime());
  CTestReply reply;
  if (!link.Connect(side->GetCentralCPPort()) ||
      !link.Exchange(9, -1, -1,
                     CTestPayload().Text(name).Text(proof.challenge).Text(proof.sendTime).Text(proof.mac).Bytes(),
                     &reply) ||
      reply.Type() != 10 || reply.Int32At(0) != 0) {
    state.SkipWithError("the link was not accepted");
    return;
  }
  const int32_t id = reply.Int32At(4);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < kLogIns; ++i) {
      if (!link.Exchange(25, -1, -1, CTestPayload().Int32(id).Text(UserName(i)).Text(Password(i)).Bytes(), &reply) ||
          reply.Type() != 26 || reply.Int32At(0) != 0) {
        state.SkipWithError("a log-in was refused");
        break;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["logins_per_second"] = benchmark::Counter(static_cast<double>(kLogIns), benchmark::Counter::kIsRate);
  link.Close();
  (void)side->Stop();
}
BENCHMARK(BM_CentralLogIn_minimum)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RoundTrip100(benchmark::State& state) {
  const std::unique_ptr<CTestServerSide> side = StartInstallation(ETestHashCost::kMinimum, 1, state);
  if (side == nullptr) return;
  std::vector<std::unique_ptr<CTestClient>> clients = ConnectClients(1, side->GetClientPort());
  if (clients.empty() || LogInAll(clients) < 0) {
    state.SkipWithError("no log-in");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < kRoundTrips; ++i) {
      CTestReply reply;
      if (!clients[0]->GetGlobalOptions(&reply) || reply.Type() != 101) {
        state.SkipWithError("100 was not answered with 101");
        break;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["roundtrips_per_second"] =
      benchmark::Counter(static_cast<double>(kRoundTrips), benchmark::Counter::kIsRate);
  clients.clear();
  (void)side->Stop();
}
BENCHMARK(BM_RoundTrip100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LogIn_default(benchmark::State& state) { LogInBench(state, ETestHashCost::kDefault, kDefaultCostLogIns); }
BENCHMARK(BM_LogIn_default)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Verify_default(benchmark::State& state) {
  CPasswordHash hash;
  std::string stored;
  if (sodium_init() < 0 || !hash.Hash(Password(0), &stored)) {
    state.SkipWithError("no hash");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < kDefaultCostLogIns; ++i) {
      const std::string password = Password(0);
      if (crypto_pwhash_str_verify(stored.c_str(), password.c_str(), password.size()) != 0) {
        state.SkipWithError("the password does not verify");
        break;
      }
    }
    state.SetIterationTime(Seconds(start));
  }
  state.counters["verifies_per_second"] =
      benchmark::Counter(static_cast<double>(kDefaultCostLogIns), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Verify_default)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- the re-log-in of 1,000 sessions ---------------------------------------------------------

// A reconnect timer that never ticks by itself: the benchmark calls the
// link's tick when it wants the attempt.
class CIdleCentralTimer : public CCPCentralServerConnectionTimer {
 public:
  using CCPCentralServerConnectionTimer::CCPCentralServerConnectionTimer;
  ~CIdleCentralTimer() override { Shutdown(); }

 protected:
  bool WaitForWake(uint32_t /*timeoutMs*/) override { return GetWakeEvent().Wait(kPlatformInfinite); }
};

// A connection point server object in this process, through the shell's
// steps, against the central server of side; its client listener takes
// kSessions connections from 127.0.0.1.
class CInProcessServer {
 public:
  explicit CInProcessServer(const CTestServerSide& side) {
    RegisterCPServerStringTable();
    CCPServerOptions options;
    options.SetFilePath(CoreStringFromUtf8(m_path + "QVCPServer.cfg"));
    options.SelectUser(CCoreString(kCPServerOptionsSection));
    options.SetText(kCPOptionCentralServer, "127.0.0.1:" + std::to_string(side.GetCentralCPPort()));
    options.SetText(kCPOptionServerName, CTestServerSide::kCPServerName);
    options.SetText(kCPOptionLinkSecret, side.GetLinkSecret());
    m_written = options.Save();
    m_server = std::make_unique<CCPServerInterface>();
    m_server->SetListenPortOverride(0);
    m_server->SetListenAddressOverride("127.0.0.1");
    m_server->GetCentralServerInterface().ReplaceTimer(
        std::make_unique<CIdleCentralTimer>(m_server->GetCentralServerInterface()));
    m_server->GetClientInterface().SetMaxConnectionsPerAddress(static_cast<int32_t>(kSessions) + 16);
  }
  ~CInProcessServer() {
    if (m_started) m_server->Shutdown();
  }

  bool Start() {
    std::vector<CCoreString> names;
    for (const int32_t id : GetCPServerFileNameStrings()) {
      CCoreString name;
      name.LoadString(id);
      names.push_back(name);
    }
    m_server->SetFileNames(CoreStringFromUtf8(m_path), names);
    m_server->Initialize();
    m_server->ReadUserData();
    m_server->OpenDatabases();
    m_started = m_written && m_server->StartListening();
    return m_started && m_server->GetCentralServerInterface().IsLoggedIn();
  }
  [[nodiscard]] CCPServerInterface& Server() { return *m_server; }

 private:
  CTemporaryFolder m_folder{"cp-bench"};
  const std::string m_path = CoreStringToUtf8(m_folder.GetPathString());
  bool m_written = false;
  bool m_started = false;
  std::unique_ptr<CCPServerInterface> m_server;
};

void BM_ReLogIn1000_and_SingleLogIns1000(benchmark::State& state) {
  CTestServerSide side(ETestHashCost::kMinimum);
  for (size_t i = 0; i < kSessions && side.IsReady(); ++i) {
    if (side.AddUser(UserName(i), UserName(i), Password(i)) == -1) break;
  }
  if (!side.IsReady() || !side.Start({ETestServer::kCentral})) {
    state.SkipWithError(side.GetProblem().c_str());
    return;
  }
  CInProcessServer server(side);
  if (!server.Start()) {
    state.SkipWithError("the connection point server object did not log in");
    return;
  }
  std::vector<std::unique_ptr<CTestClient>> clients =
      ConnectClients(kSessions, server.Server().GetClientListenPort());
  CCPServerCentralServerInterface& link = server.Server().GetCentralServerInterface();
  double single = 0;
  double again = 0;
  for (auto _ : state) {
    single = LogInAll(clients);
    if (clients.empty() || single < 0) {
      state.SkipWithError("a log-in was refused");
      break;
    }
    if (!side.Restart(ETestServer::kCentral)) {
      state.SkipWithError(side.GetProblem().c_str());
      break;
    }
    // The close of the old link comes on its own thread.
    while (link.IsLoggedIn()) std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    link.OnTimerTick();
    again = Seconds(start);
    if (!link.IsLoggedIn()) {
      state.SkipWithError("the link did not log in again");
      break;
    }
    state.SetIterationTime(again);
  }
  state.counters["relogin_ms"] = again * 1000;
  state.counters["single_logins_ms"] = single * 1000;
  state.counters["relogin_per_single"] = single > 0 ? again / single : 0;
  clients.clear();
  (void)side.Stop();
}
BENCHMARK(BM_ReLogIn1000_and_SingleLogIns1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- memory ----------------------------------------------------------------------------------

// The resident set of process pid in bytes; 0 when it cannot be read.
double ResidentBytes(int32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  }
  return 0;
}

void BM_SessionMemory(benchmark::State& state) {
  const std::unique_ptr<CTestServerSide> side = StartInstallation(ETestHashCost::kMinimum, kIdleClients, state);
  if (side == nullptr) return;
  const int32_t pid = side->GetProcess(ETestServer::kConnectionPoint).GetProcessId();
  double perConnection = 0;
  double perSession = 0;
  for (auto _ : state) {
    const double before = ResidentBytes(pid);
    std::vector<std::unique_ptr<CTestClient>> clients = ConnectClients(kIdleClients, side->GetClientPort());
    const double connected = ResidentBytes(pid);
    if (clients.empty() || LogInAll(clients) < 0) {
      state.SkipWithError("a log-in was refused");
      break;
    }
    const double loggedIn = ResidentBytes(pid);
    perConnection = (connected - before) / kIdleClients;
    perSession = (loggedIn - before) / kIdleClients;
  }
  state.counters["bytes_per_connection"] = perConnection;
  state.counters["bytes_per_session"] = perSession;
  state.counters["session_per_connection"] = perConnection > 0 ? perSession / perConnection : 0;
  (void)side->Stop();
}
BENCHMARK(BM_SessionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
