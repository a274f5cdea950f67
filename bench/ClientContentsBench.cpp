// The contents of one large project (116) from the data server to the
// client's entities, in one run:
// - ContentsRoundTrip: the request and its reply through QVDataServer
//   (CTestDataServer, a registered test connection point) for the project
//   "Big" of 10,000 files of 3 versions each and 1,000 subprojects, made
//   with the storage engine's operations before the server starts; the
//   reply is left unread.
// - ContentsToEntities: that reply's block made into the client's
//   entities (CClientDataProjectSubcomponentManager::ApplyAll) on a fresh
//   project, then freed.
// - MemcpyOfReply: a copy of the reply's bytes, the anchor of the two.
// Counters: file_entity_bytes is the heap that the entities take per file
// (its versions included), element_bytes the file's element in the reply.
// Goals: ContentsToEntities at most ContentsRoundTrip; file_entity_bytes
// at most 3 x element_bytes.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchContentsServer.h"
#include "client/data/ClientDataBase.h"
#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"

namespace {

constexpr int32_t kFiles = 10000;
constexpr int32_t kVersionsPerFile = 3;
constexpr int32_t kSubprojects = 1000;
constexpr int64_t kUser = 7007;
constexpr int32_t kContentsType = kBenchContentsType;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ClientContentsBench: %s\n", what.c_str());
  std::abort();
}

class ContentsRig {
 public:
  static ContentsRig& Get() {
    static ContentsRig rig;
    return rig;
  }
  CTestConnectionPoint& ConnectionPoint() { return m_connectionPoint; }
  int64_t DatabaseId() const { return m_databaseId; }
  const std::vector<uint8_t>& Request() const { return m_request; }
  const std::vector<uint8_t>& Reply() const { return m_reply; }
  // The reply's block: what follows its length.
  std::vector<uint8_t> Block() const { return std::vector<uint8_t>(m_reply.begin() + 4, m_reply.end()); }
  CDataManager& Manager() { return *m_manager; }
  CDatabaseInterface& Database() { return *m_database; }
  double ElementBytes() const { return m_elementBytes; }

 private:
  ContentsRig() {
    std::string problem;
    const std::string folder = m_server.AddFixtureDatabase("bench", &problem);
    if (folder.empty()) Die(problem);
    m_databaseId = CTestDataServer::GetFixtureDatabaseId();
    int64_t project = -1;
    {
      CCoreDBDataManager data;
      if (!data.OpenDatabase(CCoreString(folder.c_str()))) Die("the copy does not open");
      CCoreDBProjectRecord record;
      project = data.CreateProject(-1, &record, CCoreString("Big"), CCoreString("a large project"), kUser);
      if (project == -1) Die("cannot make the project");
      for (int32_t i = 0; i < kSubprojects; ++i) {
        CCoreString name;
        name.Format("sub %04ld", i);
        CCoreDBProjectRecord child;
        if (data.CreateProject(project, &child, name, CCoreString(""), kUser) == -1) Die("cannot make a child");
      }
      if (!AddBenchFiles(data, project, kFiles, 5, kVersionsPerFile, kUser)) Die("cannot add the files");
      if (!data.CloseDatabase()) Die("cannot close");
    }
    const std::string failed = StartAndLoadContents(m_server, m_connectionPoint, m_databaseId, kUser, project,
                                                    &m_request, &m_reply);
    if (!failed.empty()) Die(failed);
    // The files' kind: count at block byte 8, data from 56 + its offset to
    // the next kind's start.
    const std::vector<uint8_t> block = Block();
    int32_t offsets[7] = {};
    for (int32_t k = 0; k < 7; ++k) std::memcpy(&offsets[k], block.data() + 8 * k + 4, 4);
    m_elementBytes = static_cast<double>(offsets[2] - offsets[1]) / kFiles;
    ::setenv("QV_USER_DATA_DIR", m_userFolder.GetPath().c_str(), 1);
    m_manager = std::make_unique<CDataManager>();
    m_database = std::make_unique<CDatabaseInterface>(m_manager.get());
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_connectionPoint;
  CTemporaryFolder m_userFolder{"client-contents-bench"};
  int64_t m_databaseId = -1;
  std::vector<uint8_t> m_request;
  std::vector<uint8_t> m_reply;
  double m_elementBytes = 0;
  std::unique_ptr<CDataManager> m_manager;
  std::unique_ptr<CDatabaseInterface> m_database;
};

void BM_ContentsRoundTrip(benchmark::State& state) {
  ContentsRig& rig = ContentsRig::Get();
  for (auto _ : state) {
    CTestReply reply;
    if (!rig.ConnectionPoint().Send(kContentsType, rig.DatabaseId(), kUser, rig.Request(), &reply) ||
        reply.Type() != kContentsType + 1) {
      Die("no contents");
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reply_bytes"] = static_cast<double>(rig.Reply().size());
}

void BM_ContentsToEntities(benchmark::State& state) {
  ContentsRig& rig = ContentsRig::Get();
  const std::vector<uint8_t> block = rig.Block();
  double heapPerFile = 0;
  for (auto _ : state) {
    std::unique_ptr<CProjectEntity> project = rig.Database().NewProjectEntity("Big", 1, "");
    project->SetEntityId(1);
    CClientDataProjectSubcomponentManager holder(&rig.Manager());
    holder.databaseInterface = &rig.Database();
    holder.SetBuffer(block);
    const size_t before = mallinfo2().uordblks;
    if (!holder.ApplyAll(project.get()) || project->GetFiles().size() != static_cast<size_t>(kFiles)) {
      Die("the entities are not made");
    }
    state.PauseTiming();
    // Every entity of the reply counts, so the subprojects' share makes it
    // an upper bound.
    const size_t withFiles = mallinfo2().uordblks;
    heapPerFile = static_cast<double>(withFiles - before) / kFiles;
    state.ResumeTiming();
    project.reset();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["file_entity_bytes"] = heapPerFile;
  state.counters["element_bytes"] = rig.ElementBytes();
}

void BM_MemcpyOfReply(benchmark::State& state) {
  const std::vector<uint8_t>& reply = ContentsRig::Get().Reply();
  std::vector<uint8_t> copy(reply.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), reply.data(), reply.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}

}  // namespace

BENCHMARK(BM_ContentsRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ContentsToEntities)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyOfReply)->Unit(benchmark::kMillisecond)->UseRealTime();
