// Branch creation (185) and project-tree comparison (280) through a
// connection point to QVDataServer on loopback, beside the same storage
// operation called on the facade in this process plus one exchange of the
// reply's size with the transport's echo server (CLoopbackEchoClient).
// The database: one project of 1,000 files with 3 versions each, and a
// branch of it in which 100 files got a fourth version; each side works on
// its own copy of it. Each 185 makes one more branch of the project (the
// database grows alike on both sides); each 280 compares the branch over
// the window from its creation on. Goal: the server within 1.3x of the
// facade plus the echo.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dataserver/rights/UserRightsManager.h"
#include "foundation/CoreString.h"
#include "foundation/CoreTime.h"
#include "foundation/EntityId.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreCreateBranchParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBHierarchyComparisonManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr int32_t kFiles = 1000;
constexpr int32_t kVersions = 3;
constexpr int32_t kChangedFiles = 100;
constexpr size_t kVersionSize = 256;
constexpr int64_t kUser = 7001;
// The count is fixed because every iteration adds a branch. With the same count on both sides,
// both databases grow by five branches and the two figures stay comparable.
constexpr int64_t kBranchIterations = 5;

// Ends the whole process, so a failed setup or exchange can't leave a figure behind. abort runs no
// destructors, which means the Rig is not torn down on this path.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "BranchTransactionsBench: %s\n", what.c_str());
  std::abort();
}

bool AddVersion(CCoreDBDataManager& database, int64_t projectId, int64_t fileId, const std::vector<uint8_t>& contents) {
  CAddFileVersionParameters parameters;
  parameters.projectId = projectId;
  parameters.fileId = fileId;
  parameters.userId = kUser;
  parameters.contents = contents.data();
  parameters.storedSize = static_cast<int32_t>(contents.size());
  parameters.originalSize = parameters.storedSize;
  parameters.comment = "bench";
  return database.AddFileVersion(&parameters);
}

// The setup that all four benchmarks share: a data server with a registered link, a facade on a
// copy of the same database, and an echo server with its client. Ids read from it hold on both
// sides, since the copy is made after the project and branch exist.
class Rig {
 public:
  // Built by the first benchmark that asks. Each benchmark calls this before its timing loop, so
  // the setup is not part of a figure.
  static Rig& Get() {
    static Rig rig;
    return rig;
  }

  int64_t Project() const { return m_project; }
  int64_t Branch() const { return m_branch; }
  QVFileTime WindowStart() const { return m_windowStart; }
  CCoreDBDataManager& Facade() { return m_facade; }
  CTestConnectionPoint& Link() { return m_link; }
  int64_t DatabaseId() const { return m_databaseId; }

  // One echo exchange of bytes bytes.
  void Echo(size_t bytes) {
    std::string error;
    if (!m_echoClient->Exchange(kEchoCopyType, std::vector<uint8_t>(bytes, 0x11), true, &error)) Die(error);
  }

  // Runs before the members are destroyed, so the facade's database is closed while m_folder still
  // exists.
  ~Rig() { m_facade.CloseDatabase(); }

 private:
  Rig() {
    const std::string serverCopy = m_server.GetDatabasesFolder() + "bench";
    const std::string facadeCopy = m_folder.GetPath() + "facade";
    // Build closes the database before it returns, so the copy below is taken from files that no
    // open facade is still writing.
    Build(serverCopy);
    std::filesystem::copy(serverCopy, facadeCopy, std::filesystem::copy_options::recursive);
    if (!m_facade.OpenDatabase(CCoreString(facadeCopy.c_str()))) Die("the facade's copy does not open");
    // The database entry uses the id that Build stored, and the options are saved before the
    // server is started. The chain stops at the first step that fails.
    if (!m_server.GetOptions().AddDatabaseEntry(CCoreString(serverCopy.c_str()), m_databaseId) ||
        !m_server.SaveOptions() || !m_server.Start()) {
      Die("the data server does not start");
    }
    // The port is asked for only after the server has started. The announced user is kUser, the id
    // that the requests below carry.
    if (!m_link.ConnectAndRegister(m_server.GetPort(), CTestDataServer::kDefaultLinkSecret, 1) ||
        !m_link.AnnounceUsers("D", {{kUser, "bench", {}}})) {
      Die("the link does not register");
    }
    if (!m_echoServer.Start()) Die("the echo server does not start");
    m_echoClient = std::make_unique<CLoopbackEchoClient>(m_manager);
    if (!m_echoClient->Connect(m_echoServer.GetPort())) Die("the echo client does not connect");
  }

  void Build(const std::string& folder) {
    CCoreDBDataManager database;
    if (!database.CreateDatabase(CCoreString(folder.c_str()), "Bench", "")) Die("create failed");
    m_databaseId = database.GetDatabaseId();
    CCoreDBProjectRecord record;
    m_project = database.CreateProject(kNoneId, &record, "Big", "", kUser);
    const std::vector<uint8_t> contents(kVersionSize, 0x5A);
    std::vector<int64_t> files;
    for (int32_t i = 0; i < kFiles; ++i) {
      const int64_t fileId =
          database.AddFile(m_project, CCoreString(("file" + std::to_string(i) + ".txt").c_str()), "", kUser, nullptr);
      if (fileId == kNoneId) Die("add file failed");
      files.push_back(fileId);
    }
    // The outer loop runs over versions, so every file has its first version before any file gets
    // its second: 3 rounds of 1,000 check-ins.
    for (int32_t v = 0; v < kVersions; ++v) {
      for (const int64_t fileId : files) {
        if (!AddVersion(database, m_project, fileId, contents)) Die("check-in failed");
      }
    }
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = m_project;
    // Taken after the last of those check-ins and before the changes below, so the fourth versions
    // belong to the branch alone.
    parameters.branchTime = GetCurrentUtcFileTime();
    parameters.name = "Big branch";
    parameters.labelName = "Big branch start";
    parameters.userId = kUser;
    if (!database.CreateBranch(&parameters)) Die("branch failed");
    // CreateBranch hands the new project's id back through the parameters, so it is read only
    // after the call has succeeded.
    m_branch = parameters.newProjectId;
    // The window opens after the branch is made and before its files change, so the 100 check-ins
    // below fall inside it.
    m_windowStart = GetCurrentUtcFileTime();
    CCoreList branchFiles;
    // The list is set to 64-bit values before it is filled; the loop below relies on that when it
    // reads each payload as an int64_t.
    branchFiles.UseInt64Values();
    if (!database.ListFileIds(m_branch, branchFiles)) Die("no files in the branch");
    int32_t changed = 0;
    // Ends after 100 changed files or at the end of the list, whichever comes first. IterEnd
    // follows in both cases, also when the walk stops early.
    for (void* payload = branchFiles.IterFirst(); payload != nullptr && changed < kChangedFiles;
         payload = branchFiles.IterNext(), ++changed) {
      if (!AddVersion(database, m_branch, *static_cast<const int64_t*>(payload), contents)) Die("change failed");
    }
    branchFiles.IterEnd();
    if (!database.CloseDatabase()) Die("close failed");
  }

  // Members are destroyed in reverse order, so the echo client goes before the manager and the
  // echo server it was set up with, and the folder goes last.
  CTemporaryFolder m_folder{"branch-tx-bench"};
  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  CCoreDBDataManager m_facade;
  CLoopbackEchoServer m_echoServer;
  CCommTransactionContextManager m_manager;
  std::unique_ptr<CLoopbackEchoClient> m_echoClient;
  int64_t m_databaseId = kNoneId;
  int64_t m_project = kNoneId;
  int64_t m_branch = kNoneId;
  QVFileTime m_windowStart = 0;
};

// The payload of a 185. The fields are written one after another, so their order and widths are
// the message layout. The label's name derives from the branch's: "S0" gives "S0 start".
std::vector<uint8_t> BranchRequest(int64_t source, const std::string& name) {
  return CTestPayload()
      .Int64(source)
      .Int64(-1)
      .Int64(-1)
      .Int32(1)
      .Int64(kUser)
      .Text(name)
      .Text("")
      .Text(name + " start")
      .Text("")
      .Bytes();
}

// The window's end is worked out anew for each request and lies well past the current time, so the
// changes made in Build stay inside it. BM_ComparisonOnFacadePlusEcho adds the same offset, which
// keeps the two windows alike.
std::vector<uint8_t> ComparisonRequest(Rig& rig) {
  return CTestPayload()
      .Int64(rig.Branch())
      .Int64(-1)
      .Int64(-1)
      .Int64(static_cast<int64_t>(rig.WindowStart()))
      .Int64(static_cast<int64_t>(GetCurrentUtcFileTime()) + 36000000000LL)
      .Bytes();
}

void BM_CreateBranchThroughServer(benchmark::State& state) {
  Rig& rig = Rig::Get();
  int32_t n = 0;
  for (auto _ : state) {
    CTestReply reply;
    // The counter gives each branch a name of its own: S0, S1 and so on. The reply is looked at
    // only if Send succeeded; it must be a 186 with zero in the 32-bit field at offset 8.
    if (!rig.Link().Send(185, rig.DatabaseId(), kUser, BranchRequest(rig.Project(), "S" + std::to_string(n++)),
                         &reply) ||
        reply.Type() != 186 || reply.Int32At(8) != 0) {
      Die("185 failed");
    }
  }
}

// The counterpart of BM_CreateBranchThroughServer: the same source project and user, on the
// facade's own copy, so neither side sees the other's branches.
void BM_CreateBranchOnFacadePlusEcho(benchmark::State& state) {
  Rig& rig = Rig::Get();
  int32_t n = 0;
  for (auto _ : state) {
    CCoreCreateBranchParameters parameters;
    parameters.sourceProjectId = rig.Project();
    parameters.branchTime = GetCurrentUtcFileTime();
    parameters.name = CCoreString(("F" + std::to_string(n++)).c_str());
    parameters.labelName = CCoreString("F start");
    parameters.userId = kUser;
    // The durable flush runs only after a successful branch and is part of the measured time.
    if (!rig.Facade().CreateBranch(&parameters) || !rig.Facade().FlushDatabaseDurably()) Die("branch failed");
    // The size of a 186 reply: the field checked at offset 8 is four bytes long, which makes 12.
    rig.Echo(12);
  }
}

void BM_ComparisonThroughServer(benchmark::State& state) {
  Rig& rig = Rig::Get();
  int64_t entries = 0;
  for (auto _ : state) {
    CTestReply reply;
    // In a 281 the result field stands at offset 0 and the number of entries at offset 4, together
    // the 8 bytes that the facade side counts ahead of its entries.
    if (!rig.Link().Send(280, rig.DatabaseId(), kUser, ComparisonRequest(rig), &reply) || reply.Type() != 281 ||
        reply.Int32At(0) != 0) {
      Die("280 failed");
    }
    entries = reply.Int32At(4);
  }
  state.counters["entries"] = static_cast<double>(entries);
}

void BM_ComparisonOnFacadePlusEcho(benchmark::State& state) {
  Rig& rig = Rig::Get();
  int64_t entries = 0;
  for (auto _ : state) {
    // A new manager for each iteration, so no results carry over from the comparison before.
    CCoreDBHierarchyComparisonManager comparison;
    comparison.SetFileManager(&rig.Facade().GetFileManager());
    comparison.SetRootId(rig.Branch());
    comparison.SetWindow(rig.WindowStart(), GetCurrentUtcFileTime() + 36000000000ULL);
    if (comparison.Compare() != 0) Die("compare failed");
    // The entry count sets the size of the echo: 100 entries would give 8 + 100 * 130 = 13,008
    // bytes. It is also reported as a counter, so a difference in the work of the two sides shows.
    entries = static_cast<int64_t>(comparison.GetResults().size());
    // Each entry carries 90 bytes and two names of about 20 bytes.
    rig.Echo(static_cast<size_t>(8 + entries * 130));
  }
  state.counters["entries"] = static_cast<double>(entries);
}

}  // namespace

// Real time is used because this thread mostly waits for replies, which its own CPU time would not
// show.
BENCHMARK(BM_CreateBranchThroughServer)->Iterations(kBranchIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CreateBranchOnFacadePlusEcho)->Iterations(kBranchIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
// No fixed count here: a comparison adds nothing to the database, so the library may choose how
// often to repeat it.
BENCHMARK(BM_ComparisonThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ComparisonOnFacadePlusEcho)->Unit(benchmark::kMillisecond)->UseRealTime();
