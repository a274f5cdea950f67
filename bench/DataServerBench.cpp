// QVDataServer as a program, run as a child process on 127.0.0.1 in a
// temporary data folder (CTestDataServer), beside anchors from the same run:
// - DetailsRoundTrip: 106 (database details) from 8 registered test
//   connection points, each with its own announced user holding read rights
//   on every database, over one connection each: to 8 copies of the
//   standard fixture database (connection i to database i), and all to
//   one. Every reply is checked to be 107 with result 0.
// - EchoRoundTrip: CLoopbackEchoServer's copy transaction in this process
//   over as many CLoopbackEchoClient connections, each with its own context
//   manager as a connection point has. 106 reads nothing of its payload, so
//   each 106 carries the bytes of the 107 reply's payload and the echo
//   copies those same bytes: both directions move equal frames, encoded
//   alike, sent and read by the same client code.
//   Goal: DetailsRoundTrip within 1.3x of EchoRoundTrip.
// - StartUp: from starting the program to its listening line, with 20
//   copies of the fixture database listed in option 38 (started once
//   before, so that the copies' shared id has been replaced).
// - FacadeOpen: opening the same 20 folders through CCoreDBDataManager in
//   this process, one after another. Goal: StartUp within 1.2x of it.
//   FacadeOpenInFreshProcess: the same in a forked child each time, whose
//   heap has not held the databases before, as the program's has not.
// The summary at the end gives the ratios.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRoundTrips.h"
#include "dataserver/DataServerAccessLevel.h"
#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreString.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "platform/ForkedChild.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr int32_t kConnections = 8;
constexpr int32_t kDatabases = 8;
constexpr int32_t kStartUpDatabases = 20;
// Round trips per connection in one iteration.
constexpr int32_t kBatch = 50;
constexpr int32_t kDetailsType = ToWire(ETransactionType::kGetDatabaseDetails);
constexpr int32_t kDetailsReplyType = ToWire(ETransactionType::kGetDatabaseDetailsReply);
constexpr int32_t kDatabaseListType = ToWire(ETransactionType::kListDataServerDatabases);
constexpr int64_t kFirstUserId = 5100;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "DataServerBench: %s\n", what.c_str());
  std::abort();
}

// The figures the summary compares, by benchmark; defined before the
// summary so that it outlives the summary's printing.
std::map<std::string, double> g_figures;
std::map<std::string, double>& Figures() { return g_figures; }

// The ids of 39's list, in order.
std::vector<int64_t> ListDatabaseIds(CTestConnectionPoint& cp) {
  CTestReply reply;
  if (!cp.Send(kDatabaseListType, -1, -1, {}, &reply) || reply.Type() != kDatabaseListType + 1) {
    Die("no database list");
  }
  std::vector<int64_t> ids;
  const int32_t count = reply.Int32At(0);
  size_t at = 4;
  for (int32_t i = 0; i < count; ++i) {
    ids.push_back(reply.Int64At(at));
    at += 14;
    for (int32_t text = 0; text < 3; ++text) {
      at += 8 + static_cast<size_t>(reply.Int32At(at));
    }
  }
  return ids;
}

// Copies of the fixture database "db0", "db1", ... listed in option 38.
void AddFixtures(CTestDataServer& server, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    std::string problem;
    if (server.AddFixtureDatabase("db" + std::to_string(i), &problem).empty()) Die(problem);
  }
}

class DataServerRig {
 public:
  static DataServerRig& Get() {
    static DataServerRig rig;
    return rig;
  }
  CTestConnectionPoint& Link(int32_t i) { return *m_links[static_cast<size_t>(i)]; }
  int64_t DatabaseId(int32_t i) const { return m_ids[static_cast<size_t>(i)]; }
  static int64_t UserId(int32_t i) { return kFirstUserId + i; }
  // The payload of a 107 with result 0: what 106 and the echo carry.
  const std::vector<uint8_t>& Payload() const { return m_payload; }

 private:
  DataServerRig() {
    AddFixtures(m_server, kDatabases);
    if (!m_server.Start()) Die("the data server did not start");
    for (int32_t i = 0; i < kConnections; ++i) {
      m_links.push_back(std::make_unique<CTestConnectionPoint>());
      if (!m_links.back()->ConnectAndRegister(m_server.GetPort(), CTestDataServer::kDefaultLinkSecret, i + 1)) {
        Die("a connection point did not register");
      }
    }
    m_ids = ListDatabaseIds(Link(0));
    if (static_cast<int32_t>(m_ids.size()) != kDatabases) Die("not every database opened");
    CUserRightsManager rights;
    for (const int64_t id : m_ids) {
      if (!rights.SetDatabaseRights(id, CDataServerAccessLevel::kReadOnly)) Die("cannot set rights");
    }
    const std::vector<uint8_t> packed = CTestConnectionPoint::PackRights(rights);
    for (int32_t i = 0; i < kConnections; ++i) {
      uint8_t status = 0;
      if (!Link(i).AnnounceUsers("BENCH", {{UserId(i), "reader" + std::to_string(i), packed}}, &status) ||
          status != 1) {
        Die("the users were not announced");
      }
    }
    CTestReply reply;
    if (!Link(0).Send(kDetailsType, DatabaseId(0), UserId(0), {}, &reply) || reply.Type() != kDetailsReplyType ||
        reply.Int32At(0) != 0) {
      Die("106 did not answer with rights");
    }
    m_payload = reply.payload;
  }

  CTestDataServer m_server;
  std::vector<std::unique_ptr<CTestConnectionPoint>> m_links;
  std::vector<int64_t> m_ids;
  std::vector<uint8_t> m_payload;
};

class EchoRig {
 public:
  static EchoRig& Get() {
    static EchoRig rig;
    return rig;
  }
  CCommTransactionContextManager& Manager(int32_t i) { return *m_managers[static_cast<size_t>(i)]; }
  CLoopbackEchoClient& Client(int32_t i) { return *m_clients[static_cast<size_t>(i)]; }

 private:
  EchoRig() {
    if (!m_server.Start()) Die("the echo server did not start");
    for (int32_t i = 0; i < kConnections; ++i) {
      m_managers.push_back(std::make_unique<CCommTransactionContextManager>());
      m_clients.push_back(std::make_unique<CLoopbackEchoClient>(*m_managers.back()));
      if (!m_clients.back()->Connect(m_server.GetPort())) Die("cannot connect to the echo server");
    }
  }

  CLoopbackEchoServer m_server;
  std::vector<std::unique_ptr<CCommTransactionContextManager>> m_managers;
  std::vector<std::unique_ptr<CLoopbackEchoClient>> m_clients;
};

// databases: 8 (connection i to database i) or 1 (all to the first).
void BM_DetailsRoundTrip(benchmark::State& state) {
  DataServerRig& rig = DataServerRig::Get();
  const auto databases = static_cast<int32_t>(state.range(0));
  const auto start = std::chrono::steady_clock::now();
  RunRoundTrips(state, kConnections, kBatch, [&](int32_t i) {
    CTestReply reply;
    if (!rig.Link(i).Send(kDetailsType, rig.DatabaseId(i % databases), DataServerRig::UserId(i), rig.Payload(),
                          &reply) ||
        reply.Type() != kDetailsReplyType || reply.Int32At(0) != 0) {
      Die("a 106 failed");
    }
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figures()["106 to " + std::to_string(databases)] =
      static_cast<double>(state.iterations()) * kConnections * kBatch / seconds;
}

void BM_EchoRoundTrip(benchmark::State& state) {
  EchoRig& rig = EchoRig::Get();
  const std::vector<uint8_t> payload = DataServerRig::Get().Payload();
  const auto start = std::chrono::steady_clock::now();
  RunRoundTrips(state, kConnections, kBatch, [&](int32_t i) {
    CTestReply reply;
    if (!CDatabaseTestClient::ExchangeOver(rig.Manager(i), rig.Client(i).GetSocket(), kEchoCopyType, -1, -1, payload,
                                           &reply, true) ||
        reply.Type() != kEchoCopyReplyType) {
      Die("an echo failed");
    }
  });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Figures()["echo"] = static_cast<double>(state.iterations()) * kConnections * kBatch / seconds;
}

class StartUpRig {
 public:
  static StartUpRig& Get() {
    static StartUpRig rig;
    return rig;
  }
  CTestDataServer& Server() { return m_server; }
  const std::vector<std::string>& Folders() const { return m_folders; }

 private:
  StartUpRig() {
    AddFixtures(m_server, kStartUpDatabases);
    for (int32_t i = 0; i < kStartUpDatabases; ++i) {
      m_folders.push_back(m_server.GetDatabasesFolder() + "db" + std::to_string(i));
    }
    // The first start gives all but one copy a new id.
    if (!m_server.Start()) Die("the data server did not start");
    if (m_server.Stop() != 0) Die("the data server did not stop cleanly");
  }

  CTestDataServer m_server;
  std::vector<std::string> m_folders;
};

void BM_StartUp(benchmark::State& state) {
  CTestDataServer& server = StartUpRig::Get().Server();
  const std::vector<std::string> arguments = {"--port", "0", "--listen-address", "127.0.0.1"};
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!server.GetProcess().Start(CTestDataServer::GetProgramPath(), server.GetDataFolder(), arguments)) {
      Die("the data server did not start");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    if (server.GetProcess().Stop() != 0) Die("the data server did not stop cleanly");
  }
  Figures()["start-up"] = total / static_cast<double>(state.iterations());
}

// Opens folders through the facade one after another: the seconds it took.
double OpenThroughFacade(const std::vector<std::string>& folders) {
  std::vector<std::unique_ptr<CCoreDBDataManager>> databases;
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& folder : folders) {
    databases.push_back(std::make_unique<CCoreDBDataManager>());
    if (!databases.back()->OpenDatabase(CCoreString(folder.c_str()))) Die("cannot open " + folder);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& database : databases) database->CloseDatabase();
  return seconds;
}

void BM_FacadeOpen(benchmark::State& state) {
  const std::vector<std::string>& folders = StartUpRig::Get().Folders();
  double total = 0;
  for (auto _ : state) {
    const double seconds = OpenThroughFacade(folders);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  Figures()["open"] = total / static_cast<double>(state.iterations());
}

void BM_FacadeOpenInFreshProcess(benchmark::State& state) {
  const std::vector<std::string>& folders = StartUpRig::Get().Folders();
  double total = 0;
  for (auto _ : state) {
    CPlatformForkedChild child;
    const bool started = CPlatformForkedChild::Start(
        [&folders](CPlatformForkedChild::CReporter& reporter) {
          std::ostringstream line;
          line << OpenThroughFacade(folders);
          return reporter.WriteLine(line.str()) ? 0 : 2;
        },
        &child);
    std::string report;
    int32_t exitCode = -1;
    if (!started || !child.ReadLine(CTestServerProcess::kBoundMs, &report) ||
        !child.WaitForExit(CTestServerProcess::kBoundMs, &exitCode) || exitCode != 0) {
      Die("the child could not open the databases");
    }
    const double seconds = std::stod(report);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  Figures()["open in a fresh process"] = total / static_cast<double>(state.iterations());
}

// Printed when the benchmarks are done, from the figures of this run.
struct Summary {
  ~Summary() {
    const std::map<std::string, double>& f = Figures();
    auto has = [&](const char* name) { return f.count(name) != 0 && f.at(name) > 0; };
    if (has("echo")) {
      for (const char* name : {"106 to 8", "106 to 1"}) {
        if (!has(name)) continue;
        std::printf("%s databases: %.0f per second, echo %.0f per second: echo/106 = %.2fx (goal <= 1.3x)\n", name,
                    f.at(name), f.at("echo"), f.at("echo") / f.at(name));
      }
    }
    if (!has("start-up")) return;
    for (const char* name : {"open", "open in a fresh process"}) {
      if (!has(name)) continue;
      std::printf("start-up with %d databases: %.1f ms, facade %s %.1f ms: %.2fx (goal <= 1.2x)\n", kStartUpDatabases,
                  f.at("start-up") * 1000, name, f.at(name) * 1000, f.at("start-up") / f.at(name));
    }
  }
};
Summary g_summary;

}  // namespace

// The start-ups first, while this process runs no threads of its own (the
// fresh-process open forks it).
BENCHMARK(BM_StartUp)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeOpen)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacadeOpenInFreshProcess)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetailsRoundTrip)->ArgName("databases")->Arg(kDatabases)->Arg(1)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip)->UseRealTime();
