// Database requests on loopback beside the transport's echo, both ends in
// this process:
// - DatabaseRoundTrip: requests of one database-level type answered by the
//   test echo handler (DatabaseServerHarness.h: it reads an int64, a text
//   and an int32 through the bounded reader and answers them) on database
//   interfaces opened on copies of the standard fixture database, each on
//   its own router thread, behind the whole database switch (lock, dirty
//   flag, activity context of an announced user, snapshot, flush rule).
//   Over 1 connection to 1 database and over 16 connections spread over 4
//   databases (connection i to database i mod 4), one client thread each.
// - EchoRoundTrip: the same payload, in the same encoded frames, copied
//   back by CLoopbackEchoServer, which answers every connection on its one
//   router thread; over as many connections.
// Items are round trips; the goal is DatabaseRoundTrip within 1.2x of
// EchoRoundTrip at each connection count.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BenchRoundTrips.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr int32_t kManyConnections = 16;
constexpr int32_t kDatabases = 4;
// Round trips per connection in one iteration of a many-connection run.
constexpr int32_t kBatch = 50;
constexpr int64_t kUser = 7007;
constexpr EDataServerDatabaseHandler kSlot = EDataServerDatabaseHandler::kGetProject;
constexpr int32_t kRequestType = ToWire(ETransactionType::kGetProject);

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "DatabaseInterfaceBench: %s\n", what.c_str());
  std::abort();
}

const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> payload =
      CTestPayload().Int64(0x0000000500000042).Text("$/Alpha/Beta/the file whose history is asked for.txt").Int32(7).Bytes();
  return payload;
}

// One round trip of an encoded request carrying Payload(); dies on a wrong
// or missing reply.
void Transact(CLoopbackEchoClient& client, int32_t type, int64_t databaseId, int32_t replyType) {
  CCommTransactionContextManager& manager = *client.GetSocket().GetContextManager();
  const std::vector<uint8_t>& payload = Payload();
  uint8_t* frame = manager.AllocateFrame(kCommFrameHeaderSize + static_cast<int32_t>(payload.size()), kUser,
                                         databaseId);
  if (frame == nullptr) Die("no frame");
  SetFrameInt32(frame, kFrameOffsetType, type);
  std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  CCommTransactionContext* context = nullptr;
  if (!client.GetSocket().SendRequestAndWait(frame, &context)) Die("no reply");
  if (GetFrameInt32(context->GetReply(), kFrameOffsetType) != replyType) Die("wrong reply");
  client.GetSocket().ReleaseContext(context);
}

// Clients of one server, connected when first asked for and kept.
class ClientPool {
 public:
  explicit ClientPool(int32_t port) : m_port(port) {}
  ~ClientPool() { m_clients.clear(); }
  ClientPool(const ClientPool&) = delete;
  ClientPool& operator=(const ClientPool&) = delete;

  // The first count clients, connected.
  std::vector<CLoopbackEchoClient*> Connected(int32_t count) {
    std::lock_guard<std::mutex> guard(m_mutex);
    while (static_cast<int32_t>(m_clients.size()) < count) {
      auto client = std::make_unique<CLoopbackEchoClient>(m_manager);
      if (!client->Connect(m_port)) Die("cannot connect");
      m_clients.push_back(std::move(client));
    }
    std::vector<CLoopbackEchoClient*> clients;
    for (int32_t i = 0; i < count; ++i) clients.push_back(m_clients[static_cast<size_t>(i)].get());
    return clients;
  }

 private:
  const int32_t m_port;
  CCommTransactionContextManager m_manager;
  std::mutex m_mutex;
  std::vector<std::unique_ptr<CLoopbackEchoClient>> m_clients;
};

class DatabaseRig {
 public:
  static DatabaseRig& Get() {
    static DatabaseRig rig;
    return rig;
  }
  int64_t DatabaseId(int32_t connection) const { return m_ids[static_cast<size_t>(connection % kDatabases)]; }
  ClientPool& Clients() { return *m_clients; }

 private:
  DatabaseRig() {
    if (!m_harness.Start()) Die("cannot start the database server");
    for (int32_t i = 0; i < kDatabases; ++i) {
      std::string problem;
      CTestDatabaseInterface* database = m_harness.AddFixtureDatabase(&problem);
      if (database == nullptr) Die(problem);
      database->InstallHandler(kSlot, CTestDatabaseHandlers::Echo());
      m_ids.push_back(database->GetDatabaseId());
    }
    if (!m_harness.GetServer().GetUserManager().StoreUserSession(kUser, CCoreString("bench"), CCoreString("domain"),
                                                                  nullptr, 0)) {
      Die("cannot announce the user");
    }
    m_clients = std::make_unique<ClientPool>(m_harness.GetPort());
  }

  CDatabaseServerHarness m_harness;
  std::vector<int64_t> m_ids;
  std::unique_ptr<ClientPool> m_clients;
};

class EchoRig {
 public:
  static EchoRig& Get() {
    static EchoRig rig;
    return rig;
  }
  ClientPool& Clients() { return *m_clients; }

 private:
  EchoRig() {
    if (!m_server.Start()) Die("cannot start the echo server");
    m_clients = std::make_unique<ClientPool>(m_server.GetPort());
  }

  CLoopbackEchoServer m_server;
  std::unique_ptr<ClientPool> m_clients;
};

void BM_DatabaseRoundTrip(benchmark::State& state) {
  DatabaseRig& rig = DatabaseRig::Get();
  const auto connections = static_cast<int32_t>(state.range(0));
  const std::vector<CLoopbackEchoClient*> clients = rig.Clients().Connected(connections);
  RunRoundTrips(state, connections, kBatch, [&](int32_t i) {
    Transact(*clients[static_cast<size_t>(i)], kRequestType, rig.DatabaseId(i), kRequestType + 1);
  });
}

void BM_EchoRoundTrip(benchmark::State& state) {
  const auto connections = static_cast<int32_t>(state.range(0));
  const std::vector<CLoopbackEchoClient*> clients = EchoRig::Get().Clients().Connected(connections);
  RunRoundTrips(state, connections, kBatch, [&](int32_t i) {
    Transact(*clients[static_cast<size_t>(i)], kEchoCopyType, -1, kEchoCopyReplyType);
  });
}

}  // namespace

BENCHMARK(BM_DatabaseRoundTrip)->ArgName("connections")->Arg(1)->Arg(kManyConnections)->UseRealTime();
BENCHMARK(BM_EchoRoundTrip)->ArgName("connections")->Arg(1)->Arg(kManyConnections)->UseRealTime();
