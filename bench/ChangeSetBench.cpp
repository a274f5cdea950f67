// What change sets cost:
// - CheckInRecorded beside CheckInUnrecorded: 1,000 check-ins of 4 KiB
//   through the database facade, once with a change set selected and a
//   check-in activity open (every check-in then records an activity below
//   it), once without. Goal: recording costs at most 20 %.
// - ListActivities beside EchoOfTheSameSize: ListChangeSetActivities (226)
//   of a change set holding 10,000 activities, through the whole database
//   switch of an in-process data server on loopback, beside a round trip
//   of CLoopbackEchoServer carrying a payload of that reply's size. Goal:
//   within 3x.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBChangeSetActivityRecord.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

// Each file takes kCheckIns / kFileCount = 10 versions in one iteration. The timed loop stores
// 1,000 x 4,096 = 4,096,000 bytes of contents.
constexpr int32_t kCheckIns = 1000;
constexpr int32_t kFileCount = 100;
constexpr size_t kVersionSize = size_t{4} << 10;
constexpr int32_t kActivities = 10000;
// In the list benchmark the same id must stand in the recorded activities' requesting user, the
// announced session and every request frame.
constexpr int64_t kUser = 7007;
// Transact expects the answer under the next number, so 226 must come back as 227.
constexpr int32_t kListActivities = 226;

using Clock = std::chrono::steady_clock;

// Ends the process at once, so it also serves helpers that have no benchmark::State to report to.
// Because it never returns, callers use the checked pointer or id straight after the test. An
// abort runs no destructors.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ChangeSetBench: %s\n", what.c_str());
  std::abort();
}

// The fixed seed gives the same 4,096 bytes in every run, so recorded and unrecorded check-ins
// store identical contents. The reference stays valid until exit, which lets the parameters point
// into it without a copy.
const std::vector<uint8_t>& Contents() {
  static const std::vector<uint8_t> s_contents = [] {
    std::vector<uint8_t> bytes(kVersionSize);
    std::mt19937_64 rng(7);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
    return bytes;
  }();
  return s_contents;
}

// Builds a new database for each iteration and times only the check-in loop. The two variants
// differ in nothing but the recorded block, so the gap between their figures is the cost of
// recording.
void CheckIns(benchmark::State& state, bool recorded) {
  double seconds = 0;
  for (auto _ : state) {
    CTemporaryFolder folder("changeset-bench");
    CCoreDBDataManager database;
    if (!database.CreateDatabase(folder.GetPathString(), "Bench", "")) Die("create failed");
    CCoreDBProjectRecord project;
    const int64_t projectId = database.CreateProject(kNoneId, &project, "Project", "", kUser);
    std::vector<int64_t> files;
    for (int32_t i = 0; i < kFileCount; ++i) {
      files.push_back(database.AddFile(projectId, CCoreString(("file" + std::to_string(i)).c_str()), "", kUser, nullptr));
    }
    int64_t categoryId = kNoneId;
    int64_t changeSetId = kNoneId;
    // Made in the unrecorded variant too, so that both start from a database with the same
    // category and change set.
    if (!database.AddCategory(kNoneId, 1, "Category", "", kUser, &categoryId) ||
        !database.AddChangeSet(categoryId, "Change set", "", 0, kUser, &changeSetId)) {
      Die("no change set");
    }
    // The user and the change set are set before the activity is recorded, and its id must exist
    // before it can become the current one. This one activity is made outside the timing.
    if (recorded) {
      database.SetRequestingUser(kUser);
      database.SetSelectedChangeSet(changeSetId);
      int64_t activityId = kNoneId;
      if (!database.RecordProjectActivity(projectId, kActivityKindProjectCheckIn, "Project", &activityId)) {
        Die("no activity");
      }
      database.SetCurrentActivity(activityId);
    }
    // Flushes what the set-up wrote before the clock starts, so the loop is not charged for it.
    // The loop itself asks for no flush.
    if (!database.FlushDatabaseDurably()) Die("flush failed");
    const Clock::time_point start = Clock::now();
    for (int32_t i = 0; i < kCheckIns; ++i) {
      CAddFileVersionParameters parameters;
      parameters.projectId = projectId;
      // Round-robin: check-ins 0, 100, 200 and so on up to 900 all go to files[0], and 99 goes to
      // files[99].
      parameters.fileId = files[static_cast<size_t>(i % kFileCount)];
      parameters.userId = kUser;
      parameters.contents = Contents().data();
      parameters.storedSize = static_cast<int32_t>(Contents().size());
      parameters.originalSize = parameters.storedSize;
      parameters.comment = "bench";
      if (!database.AddFileVersion(&parameters)) Die("check-in failed");
    }
    // The clock stops before the context is cleared and the database closed, so neither counts as
    // check-in time.
    const Clock::time_point end = Clock::now();
    const double elapsed = std::chrono::duration<double>(end - start).count();
    seconds += elapsed;
    state.SetIterationTime(elapsed);
    database.ClearActivityContext();
    database.CloseDatabase();
  }
  // Divides by the sum of the timed parts only: 3 iterations that took 1.5 s together give 3,000 /
  // 1.5 = 2,000 check-ins per second.
  state.counters["check-ins/s"] =
      static_cast<double>(kCheckIns) * static_cast<double>(state.iterations()) / seconds;
}

void BM_CheckInUnrecorded(benchmark::State& state) { CheckIns(state, false); }
void BM_CheckInRecorded(benchmark::State& state) { CheckIns(state, true); }

// One request of type with payload on client; the reply's payload length.
int64_t Transact(CLoopbackEchoClient& client, int32_t type, int64_t databaseId, const std::vector<uint8_t>& payload) {
  CCommTransactionContextManager& manager = *client.GetSocket().GetContextManager();
  // The frame comes from the context manager of the socket that will send it, and is sized for the
  // header plus the payload.
  uint8_t* frame =
      manager.AllocateFrame(kCommFrameHeaderSize + static_cast<int32_t>(payload.size()), kUser, databaseId);
  if (frame == nullptr) Die("no frame");
  SetFrameInt32(frame, kFrameOffsetType, type);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  CCommTransactionContext* context = nullptr;
  if (!client.GetSocket().SendRequestAndWait(frame, &context)) Die("no reply");
  // Two answers pass: the request type plus one, as for the list, or the echo server's copy reply.
  // Anything else ends the run, so an error reply is never timed as a result.
  if (GetFrameInt32(context->GetReply(), kFrameOffsetType) != type + 1 &&
      GetFrameInt32(context->GetReply(), kFrameOffsetType) != kEchoCopyReplyType) {
    Die("wrong reply");
  }
  // The length is read before the context is released, since the reply is reached through the
  // context. The header is taken off so that the result can size the echo payload directly.
  const int64_t length = context->GetReplyLength() - kCommFrameHeaderSize;
  client.GetSocket().ReleaseContext(context);
  return length;
}

class ListRig {
 public:
  // Built on the first call and shared by both round trip benchmarks. Each calls it before its
  // timing loop, so the 10,000 activities are not timed.
  static ListRig& Get() {
    static ListRig rig;
    return rig;
  }
  CLoopbackEchoClient& Client() { return *m_client; }
  int64_t DatabaseId() const { return m_databaseId; }
  const std::vector<uint8_t>& Request() const { return m_request; }
  int64_t ReplyLength() const { return m_replyLength; }

 private:
  ListRig() {
    if (!m_harness.Start()) Die("cannot start the database server");
    std::string problem;
    CTestDatabaseInterface* database = m_harness.AddFixtureDatabase(&problem);
    if (database == nullptr) Die(problem);
    m_databaseId = database->GetDatabaseId();
    const int64_t changeSetId = CDatabaseServerHarness::GetFixture().GetChangeSetId();
    const int64_t projectId = CDatabaseServerHarness::GetFixture().GetProjectId(CStandardFixtureDatabase::kAlpha);
    {
      // The server is already running, so the direct writes are made under the database's lock.
      // The block ends before the first request is sent.
      CCoreLockGuard guard(database->GetLock());
      CDataServerDataManager& data = database->GetDataManager();
      data.SetRequestingUser(kUser);
      data.SetSelectedChangeSet(changeSetId);
      for (int32_t i = 0; i < kActivities; ++i) {
        int64_t activityId = kNoneId;
        if (!data.RecordProjectActivity(projectId, kActivityKindProjectCheckIn, "Alpha", &activityId)) {
          Die("no activity");
        }
      }
      // Drops the requesting user and change set chosen above, so that they do not stay set while
      // the server answers requests.
      data.ClearActivityContext();
      if (!data.FlushDatabaseDurably()) Die("flush failed");
    }
    // Must come before the first request, whose frame carries kUser.
    if (!m_harness.GetServer().GetUserManager().StoreUserSession(kUser, CCoreString("bench"), CCoreString("domain"),
                                                                  nullptr, 0)) {
      Die("cannot announce the user");
    }
    m_client = std::make_unique<CLoopbackEchoClient>(m_manager);
    if (!m_client->Connect(m_harness.GetPort())) Die("cannot connect");
    m_request = CTestPayload().Int64(changeSetId).Bytes();
    // One untimed request, which proves that the list is answered and fixes the payload size for
    // the echo benchmark.
    m_replyLength = Transact(*m_client, kListActivities, m_databaseId, m_request);
  }

  // Members are destroyed in reverse order: the client goes first, then the manager it refers to,
  // then the server it is connected to.
  CDatabaseServerHarness m_harness;
  CCommTransactionContextManager m_manager;
  std::unique_ptr<CLoopbackEchoClient> m_client;
  int64_t m_databaseId = kNoneId;
  std::vector<uint8_t> m_request;
  int64_t m_replyLength = 0;
};

void BM_ListActivities(benchmark::State& state) {
  ListRig& rig = ListRig::Get();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Transact(rig.Client(), kListActivities, rig.DatabaseId(), rig.Request()));
  }
  state.counters["reply_bytes"] = static_cast<double>(rig.ReplyLength());
  // The rate is iterations over elapsed time, and inverting it gives the time of one round trip:
  // 200 in 1 s give 1/200 s.
  state.counters["us_per_round_trip"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate |
                                                               benchmark::Counter::kInvert,
                                                           benchmark::Counter::kIs1000);
}

void BM_EchoOfTheSameSize(benchmark::State& state) {
  // Builds the rig if the list benchmark has not run, so this one also works when selected alone.
  const int64_t size = ListRig::Get().ReplyLength();
  CLoopbackEchoServer server;
  if (!server.Start()) Die("cannot start the echo server");
  CCommTransactionContextManager manager;
  CLoopbackEchoClient client(manager);
  if (!client.Connect(server.GetPort())) Die("cannot connect");
  std::vector<uint8_t> payload(static_cast<size_t>(size));
  std::mt19937_64 rng(5);
  for (uint8_t& byte : payload) byte = static_cast<uint8_t>(rng());
  for (auto _ : state) {
    // The request carries the full size here, while the list request carries only an 8-byte id.
    benchmark::DoNotOptimize(Transact(client, kEchoCopyType, -1, payload));
  }
  state.counters["reply_bytes"] = static_cast<double>(size);
  state.counters["us_per_round_trip"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate |
                                                               benchmark::Counter::kInvert,
                                                           benchmark::Counter::kIs1000);
}

}  // namespace

// Manual time, because each iteration also builds and closes a database that must not count.
BENCHMARK(BM_CheckInUnrecorded)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInRecorded)->UseManualTime()->Unit(benchmark::kMillisecond);
// Real time, because the client spends much of a round trip waiting, which its own CPU time would
// not show.
BENCHMARK(BM_ListActivities)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EchoOfTheSameSize)->UseRealTime()->Unit(benchmark::kMillisecond);
