// Files, versions and check-outs through QVDataServer on loopback, sent by
// the test connection point, each beside its two anchors measured in the
// same run:
// - facade: the same work through the database facade in this process, on
//   its own copy of the standard fixture database, every change made
//   durable before the next as the server does before it answers;
// - echo: round trips of the transport's loopback echo with frames of the
//   same sizes (acknowledged when the request carries the bytes, copied
//   when the reply does; a copy carries them both ways, so that anchor
//   errs on the generous side).
// Scenarios: check-in of 1,000 files of 4 KiB (AddFile 154, then CheckInFile
// 160, each), get of those 1,000 versions (GetVersionContent 176), get of
// 100 versions of 1 MiB, and a check-out (CheckOutFile 182, the mean of
// 1,000 files checked out one at a time). Figures in ms; ratio = server /
// (facade + echo), goal at most 1.5.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "support/TemporaryFolder.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Sent as the user of every request frame, and passed to the facade's calls too, so both databases
// do their work for the same user.
constexpr int64_t kUser = 7001;
constexpr int32_t kSmallCount = 1000;
constexpr size_t kSmallSize = size_t{4} << 10;
constexpr int32_t kLargeCount = 100;
constexpr size_t kLargeSize = size_t{1} << 20;
constexpr int32_t kCheckOutCount = 1000;
constexpr const char* kComment = "bench";

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Ends the whole process, so no figures come out for work that failed. Because it never returns,
// callers can go on without an else branch.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "EntityTransactionsBench: %s\n", what.c_str());
  std::abort();
}

double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// A fixed seed yields the same bytes in every run. Each byte costs one generator draw, of which
// the low 8 bits are kept.
Bytes MakeContents(uint32_t seed, size_t size) {
  Bytes bytes(size);
  std::mt19937 rng(seed);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
  return bytes;
}

// Besides the real requests this also builds the echo's payload, where only the size matters and
// the project id can be 0.
Bytes AddFilePayload(int64_t projectId, const std::string& name) {
  return CTestPayload().Int64(projectId).Text(name).Text("").Bytes();
}

Bytes CheckInPayload(int64_t projectId, int64_t fileId, const Bytes& contents) {
  return CheckInTestPayload(projectId, fileId, contents, kComment);
}

// One round trip; read sees the reply's payload before it is released.
void Transact(CLoopbackEchoClient& client, int32_t type, int64_t databaseId, const Bytes& payload,
              int32_t replyType, const std::function<void(const uint8_t*)>& read) {
  CCommTransactionContextManager& manager = *client.GetSocket().GetContextManager();
  // The frame is allocated for header and payload together, and user and database id are given
  // here; only the type and the payload remain to be filled in.
  uint8_t* frame = manager.AllocateFrame(kCommFrameHeaderSize + static_cast<int32_t>(payload.size()), kUser,
                                         databaseId);
  if (frame == nullptr) Die("no frame");
  SetFrameInt32(frame, kFrameOffsetType, type);
  // The guard is needed because data() of an empty vector may be null, and memcpy must not be
  // given a null pointer even for zero bytes.
  if (!payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  CCommTransactionContext* context = nullptr;
  if (!client.GetSocket().SendRequestAndWait(frame, &context)) Die("no reply");
  // The type is checked before read runs, so read can rely on the payload being laid out as that
  // reply type.
  if (GetFrameInt32(context->GetReply(), kFrameOffsetType) != replyType) Die("wrong reply to " + std::to_string(type));
  if (read) read(context->GetReply() + kCommFrameHeaderSize);
  // The reply belongs to the context, so a pointer that read was given must not be kept past this
  // call.
  client.GetSocket().ReleaseContext(context);
}

// A version's address.
struct Address {
  int64_t fileId = -1;
  // File number and entry together locate the stored contents; both Get methods read by this pair.
  // -1 marks a field not yet filled in.
  int32_t fileNumber = -1;
  int32_t entry = -1;
};

// The server side: QVDataServer on loopback holding a copy of the fixture
// database, and a connection point linked to it that announced the user.
class ServerRig {
 public:
  // Built on first use and kept until the process exits, so files checked in by one benchmark are
  // still there for the next. Each benchmark calls this before its loop, which keeps the start-up
  // out of the figures.
  static ServerRig& Get() {
    static ServerRig rig;
    return rig;
  }

  int64_t AddFile(const std::string& name) {
    const CTestReply reply = Transact(154, AddFilePayload(m_projectId, name), 155);
    // The 155 reply carries the new file's id at offset 0 and its status at offset 8; a status of
    // 0 is success.
    if (reply.Int32At(8) != 0) Die("154 refused");
    return reply.Int64At(0);
  }
  Address CheckIn(int64_t fileId, const Bytes& contents) {
    const CTestReply reply = Transact(160, CheckInPayload(m_projectId, fileId, contents), 161);
    if (reply.Int32At(0) != 0) Die("160 refused");
    // The order differs between reply and struct: the file number sits at offset 20 and the entry
    // at offset 12, after the status at offset 0.
    return Address{fileId, reply.Int32At(20), reply.Int32At(12)};
  }
  void Get(const Address& address, size_t size) {
    const CTestReply reply = Transact(
        176, CTestPayload().Int32(address.fileNumber).Int32(address.entry).Int32(static_cast<int32_t>(size)).Bytes(),
        177);
    // The empty test must come first, since payload[0] needs at least one byte. A good reply has 1
    // in its first byte and the contents' size at offset 2; the contents themselves are not
    // compared, so that no comparison adds to the timed work.
    if (reply.payload.empty() || reply.payload[0] != 1 || static_cast<size_t>(reply.Int32At(2)) != size) {
      Die("176 failed");
    }
  }
  void CheckOut(int64_t fileId) {
    if (Transact(182, CTestPayload().Int64(m_projectId).Int64(fileId).Bytes(), 183).Int32At(8) != 0) {
      Die("182 refused");
    }
  }

  // Filled by BM_CheckIn4KiB in file order and read by BM_Get4KiB. Entry i belongs to the same
  // file name as entry i of the facade's list, but the addresses hold for this database only.
  std::vector<Address> m_small;

 private:
  // The order matters: the database is added before the server starts, the port is asked for once
  // it runs, and the user is announced over the finished link, before any request is sent in that
  // user's name.
  ServerRig() {
    std::string problem;
    if (m_server.AddFixtureDatabase("bench", &problem).empty()) Die(problem);
    if (!m_server.Start()) Die("QVDataServer did not start");
    if (!m_link.ConnectAndRegister(m_server.GetPort(), CTestDataServer::kDefaultLinkSecret, 1)) {
      Die("the connection point did not link");
    }
    uint8_t status = 0;
    // Two things must hold: the announcement got through, and the status byte that came back is 1.
    if (!m_link.AnnounceUsers("domain", {{kUser, "bench", {}}}, &status) || status != 1) {
      Die("cannot announce the user");
    }
    // The id comes from the shared fixture, not from the server's copy. FacadeRig takes the same
    // one, so both sides work in the same project.
    m_projectId = CDatabaseServerHarness::GetFixture().GetProjectId(CStandardFixtureDatabase::kGamma);
  }
  // The body runs before any member is destroyed, so the server stops while m_link still exists.
  ~ServerRig() { m_server.Stop(); }

  // Inside this class the name hides the free Transact above, which only the echo uses. Every
  // reply's type is checked here, leaving the callers just the status fields.
  CTestReply Transact(int32_t type, const Bytes& payload, int32_t replyType) {
    CTestReply reply;
    if (!m_link.Send(type, CTestDataServer::GetFixtureDatabaseId(), kUser, payload, &reply) ||
        reply.Type() != replyType) {
      Die("no reply or a wrong one to " + std::to_string(type));
    }
    return reply;
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  int64_t m_projectId = -1;
};

// The anchor in one process: a copy of the fixture database.
class FacadeRig {
 public:
  static FacadeRig& Get() {
    static FacadeRig rig;
    return rig;
  }

  int64_t AddFile(const std::string& name) {
    const int64_t id = m_database.AddFile(m_projectId, CCoreString(name.c_str()), CCoreString(), kUser, nullptr);
    // The flush is part of the timed work. Without it the facade's time would shrink, and with it
    // the divisor, so the ratio would rise with no change in the server.
    if (id == -1 || !m_database.FlushDatabaseDurably()) Die("AddFile failed");
    return id;
  }
  // One struct serves both ways: the fields set here are the input, and AddFileVersion leaves the
  // place of the stored contents in versionDataFileNumber and contentEntry, from which the address
  // is made.
  Address CheckIn(int64_t fileId, const Bytes& contents) {
    CAddFileVersionParameters parameters;
    parameters.projectId = m_projectId;
    parameters.fileId = fileId;
    parameters.contentKind = 2;
    parameters.originalSize = static_cast<int32_t>(contents.size());
    // Equal to originalSize because the bytes are handed over exactly as they are, with no packing
    // on this side.
    parameters.storedSize = static_cast<int32_t>(contents.size());
    parameters.comment = CCoreString(kComment);
    // Only a pointer is passed, so contents must stay alive and unchanged during the call; the
    // caller's reference ensures that.
    parameters.contents = contents.data();
    parameters.userId = kUser;
    if (!m_database.AddFileVersion(&parameters) || !m_database.FlushDatabaseDurably()) Die("AddFileVersion failed");
    return Address{fileId, parameters.versionDataFileNumber, parameters.contentEntry};
  }
  void Get(const Address& address, size_t size) {
    // The buffer is kept between calls. Once it has held a given size, later reads of that size or
    // less allocate nothing, so the timing shows the read itself.
    m_buffer.resize(size);
    int32_t length = static_cast<int32_t>(size);
    if (!m_database.ReadVersionContents(address.fileNumber, address.entry, m_buffer.data(), &length)) {
      Die("ReadVersionContents failed");
    }
  }
  void CheckOut(int64_t fileId) {
    QVFileTime time = 0;
    if (!m_database.CheckOutFile(m_projectId, fileId, kUser, &time) || !m_database.FlushDatabaseDurably()) {
      Die("CheckOutFile failed");
    }
  }

  std::vector<Address> m_small;

 private:
  FacadeRig() {
    std::string problem;
    if (!CDatabaseServerHarness::CopyFixture(m_folder.GetPath(), &problem)) Die(problem);
    if (!m_database.OpenDatabase(CCoreString(m_folder.GetPath().c_str()))) Die("cannot open the copy");
    m_projectId = CDatabaseServerHarness::GetFixture().GetProjectId(CStandardFixtureDatabase::kGamma);
  }
  // Closes the database while its folder still exists; the members are destroyed only after this
  // body.
  ~FacadeRig() { m_database.CloseDatabase(); }

  // Declared before m_database and therefore destroyed after it, so the folder outlives the
  // database that has its files there.
  CTemporaryFolder m_folder{"entity-bench"};
  CCoreDBDataManager m_database;
  int64_t m_projectId = -1;
  Bytes m_buffer;
};

// The transport's cost alone: its frames go through the free Transact with database id -1 and no
// read callback, as nothing in the reply is of interest beyond its type.
class EchoRig {
 public:
  static EchoRig& Get() {
    static EchoRig rig;
    return rig;
  }
  // A request carrying payload, answered with a bare acknowledgement.
  void Acknowledge(const Bytes& payload) { Transact(m_client, kEchoAckType, -1, payload, kEchoAckReplyType, nullptr); }
  // A request carrying payload, answered with a copy of it.
  void Copy(const Bytes& payload) { Transact(m_client, kEchoCopyType, -1, payload, kEchoCopyReplyType, nullptr); }

 private:
  EchoRig() : m_client(m_manager) {
    if (!m_server.Start()) Die("cannot start the echo server");
    if (!m_client.Connect(m_server.GetPort())) Die("cannot connect to the echo server");
  }

  CLoopbackEchoServer m_server;
  // Must stay above m_client, which is constructed with it: members are built in the order of
  // declaration and destroyed in reverse.
  CCommTransactionContextManager m_manager;
  CLoopbackEchoClient m_client;
};

// Takes milliseconds, while SetIterationTime wants seconds: 2500 becomes 2.5. The counters are
// overwritten on each call, so after three iterations they show the last pass, whereas the
// reported time averages all three. With server 30, facade 15 and echo 10 the ratio is 30 / 25 =
// 1.2.
void Report(benchmark::State& state, double server, double facade, double echo) {
  state.SetIterationTime(server / 1000.0);
  state.counters["server_ms"] = server;
  state.counters["facade_ms"] = facade;
  state.counters["echo_ms"] = echo;
  state.counters["ratio"] = server / (facade + echo);
}

// The three ways take turns item by item, so that what else the machine
// does (the disk's flushes above all) falls on all three alike.
struct Timings {
  double server = 0;
  double facade = 0;
  double echo = 0;

  // Each clock reading ends one share and starts the next, so nothing falls between them.
  // Everything inside a callable counts, including the push_back of an address.
  template <typename Server, typename Facade, typename Echo>
  void Add(Server&& onServer, Facade&& onFacade, Echo&& onEcho) {
    const Clock::time_point start = Clock::now();
    onServer();
    const Clock::time_point afterServer = Clock::now();
    onFacade();
    const Clock::time_point afterFacade = Clock::now();
    onEcho();
    server += Ms(afterServer - start);
    facade += Ms(afterFacade - afterServer);
    echo += Ms(Clock::now() - afterFacade);
  }
};

// Numbers the passes of BM_CheckIn4KiB and BM_CheckOut, so that names stay distinct in databases
// that keep their files for the whole process.
int g_run = 0;

void BM_CheckIn4KiB(benchmark::State& state) {
  ServerRig& server = ServerRig::Get();
  FacadeRig& facade = FacadeRig::Get();
  EchoRig& echo = EchoRig::Get();
  const Bytes contents = MakeContents(1, kSmallSize);
  const Bytes checkIn = CheckInPayload(0, 0, contents);
  for (auto _ : state) {
    const std::string prefix = "small-" + std::to_string(g_run++) + "-";
    // Four digits make the echo's name one to three characters longer than the real ones, which
    // end in 0 to 999.
    const Bytes addFile = AddFilePayload(0, prefix + "0000");
    // Cleared so that each pass leaves exactly kSmallCount addresses, the number BM_Get4KiB
    // insists on. The files of earlier passes stay in the databases.
    server.m_small.clear();
    facade.m_small.clear();
    Timings timings;
    for (int32_t i = 0; i < kSmallCount; ++i) {
      const std::string name = prefix + std::to_string(i);
      timings.Add([&] { server.m_small.push_back(server.CheckIn(server.AddFile(name), contents)); },
                  [&] { facade.m_small.push_back(facade.CheckIn(facade.AddFile(name), contents)); },
                  [&] {
                    // Two echoes, because the server's share also takes two round trips: one to
                    // add the file and one to check it in.
                    echo.Acknowledge(addFile);
                    echo.Acknowledge(checkIn);
                  });
    }
    Report(state, timings.server, timings.facade, timings.echo);
  }
}

void BM_Get4KiB(benchmark::State& state) {
  ServerRig& server = ServerRig::Get();
  FacadeRig& facade = FacadeRig::Get();
  EchoRig& echo = EchoRig::Get();
  // If a filter selects this benchmark alone, both lists are empty and the indexing below would
  // run past their end.
  if (server.m_small.size() != kSmallCount || facade.m_small.size() != kSmallCount) {
    state.SkipWithError("run after BM_CheckIn4KiB");
    return;
  }
  const Bytes reply(kSmallSize + 8, 0);
  for (auto _ : state) {
    Timings timings;
    for (size_t i = 0; i < kSmallCount; ++i) {
      timings.Add([&] { server.Get(server.m_small[i], kSmallSize); },
                  [&] { facade.Get(facade.m_small[i], kSmallSize); }, [&] { echo.Copy(reply); });
    }
    Report(state, timings.server, timings.facade, timings.echo);
  }
}

void BM_Get1MiB(benchmark::State& state) {
  ServerRig& server = ServerRig::Get();
  FacadeRig& facade = FacadeRig::Get();
  EchoRig& echo = EchoRig::Get();
  std::vector<Address> serverLarge;
  std::vector<Address> facadeLarge;
  for (int32_t i = 0; i < kLargeCount; ++i) {
    // Seeds 100 to 199 give each file contents of its own, and the same bytes go to server and
    // facade. This filling happens before the loop and outside Timings.
    const Bytes contents = MakeContents(100 + static_cast<uint32_t>(i), kLargeSize);
    const std::string name = "large-" + std::to_string(i);
    serverLarge.push_back(server.CheckIn(server.AddFile(name), contents));
    facadeLarge.push_back(facade.CheckIn(facade.AddFile(name), contents));
  }
  const Bytes reply(kLargeSize + 8, 0);
  for (auto _ : state) {
    Timings timings;
    for (size_t i = 0; i < kLargeCount; ++i) {
      timings.Add([&] { server.Get(serverLarge[i], kLargeSize); }, [&] { facade.Get(facadeLarge[i], kLargeSize); },
                  [&] { echo.Copy(reply); });
    }
    Report(state, timings.server, timings.facade, timings.echo);
  }
}

void BM_CheckOut(benchmark::State& state) {
  ServerRig& server = ServerRig::Get();
  FacadeRig& facade = FacadeRig::Get();
  EchoRig& echo = EchoRig::Get();
  const Bytes request = CTestPayload().Int64(0).Int64(0).Bytes();
  for (auto _ : state) {
    std::vector<int64_t> serverFiles;
    std::vector<int64_t> facadeFiles;
    const std::string prefix = "out-" + std::to_string(g_run++) + "-";
    // Adding the files lies inside the loop but outside Timings, and with manual time it does not
    // count. Every pass gets fresh files, so each one is checked out just once.
    for (int32_t i = 0; i < kCheckOutCount; ++i) {
      serverFiles.push_back(server.AddFile(prefix + std::to_string(i)));
      facadeFiles.push_back(facade.AddFile(prefix + std::to_string(i)));
    }
    Timings timings;
    for (size_t i = 0; i < kCheckOutCount; ++i) {
      timings.Add([&] { server.CheckOut(serverFiles[i]); }, [&] { facade.CheckOut(facadeFiles[i]); },
                  [&] { echo.Acknowledge(request); });
    }
    // Here the figures are per file: a total of 2000 ms is reported as 2 ms. The ratio is
    // unaffected, since all three are divided by the same count.
    Report(state, timings.server / kCheckOutCount, timings.facade / kCheckOutCount, timings.echo / kCheckOutCount);
  }
}

}  // namespace

// Benchmarks run in the order they are registered, so this one must stay ahead of BM_Get4KiB,
// which reads its files. The fixed iteration count stops the library from repeating the pass to
// fill its minimum time.
BENCHMARK(BM_CheckIn4KiB)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get4KiB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get1MiB)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckOut)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
