// One project contents request (116, every kind) on loopback beside the
// transport's echo, both ends in this process:
// - ProjectContents: the project "Bench" of 1,000 files of 3 versions each,
//   made in a copy of the standard fixture database that QVDataServer
//   (CTestDataServer) opens, loaded whole by an announced user through a
//   registered test connection point (CTestConnectionPoint): the server's
//   database switch and contents handler read every record, look the user
//   names up, build the reply and send it.
// - EchoOfReplySize: CLoopbackEchoServer copying back the bytes of a
//   contents reply, encoded as the reply travels.
// Items are round trips; bytes are the reply's payload, so MB/s compares
// the two directly. The goal is ProjectContents within 3x of
// EchoOfReplySize.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchContentsServer.h"
#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "storage/CoreDBProjectRecord.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr int32_t kFiles = 1000;
constexpr int32_t kVersionsPerFile = 3;
constexpr int64_t kUser = 7007;
constexpr int32_t kContentsType = kBenchContentsType;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ProjectContentsBench: %s\n", what.c_str());
  std::abort();
}

// One round trip of a frame of type with payload; dies on a wrong or
// missing reply.
void Transact(CCommSocket& socket, int32_t type, int64_t databaseId, const std::vector<uint8_t>& payload,
              bool encoded, int32_t replyType) {
  CCommTransactionContextManager& manager = *socket.GetContextManager();
  uint8_t* frame = manager.AllocateFrame(kCommFrameHeaderSize + static_cast<int32_t>(payload.size()), kUser,
                                         databaseId);
  if (frame == nullptr) Die("no frame");
  SetFrameInt32(frame, kFrameOffsetType, type);
  frame[kFrameOffsetEncrypt] = encoded ? 1 : 0;
  if (!payload.empty()) std::memcpy(frame + kCommFrameHeaderSize, payload.data(), payload.size());
  CCommTransactionContext* context = nullptr;
  if (!socket.SendRequestAndWait(frame, &context)) Die("no reply");
  if (GetFrameInt32(context->GetReply(), kFrameOffsetType) != replyType) Die("wrong reply");
  socket.ReleaseContext(context);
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
  // The payload of one reply, as it came.
  const std::vector<uint8_t>& Reply() const { return m_reply; }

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
      project = data.CreateProject(-1, &record, CCoreString("Bench"), CCoreString("a thousand files"), kUser);
      if (project == -1) Die("cannot make the project");
      if (!AddBenchFiles(data, project, kFiles, 4, kVersionsPerFile, kUser)) Die("cannot add the files");
      if (!data.CloseDatabase()) Die("cannot close");
    }
    const std::string failed = StartAndLoadContents(m_server, m_connectionPoint, m_databaseId, kUser, project,
                                                    &m_request, &m_reply);
    if (!failed.empty()) Die(failed);
  }

  CTestDataServer m_server;
  CTestConnectionPoint m_connectionPoint;
  int64_t m_databaseId = -1;
  std::vector<uint8_t> m_request;
  std::vector<uint8_t> m_reply;
};

class EchoRig {
 public:
  static EchoRig& Get() {
    static EchoRig rig;
    return rig;
  }
  CLoopbackEchoClient& Client() { return *m_client; }

 private:
  EchoRig() {
    if (!m_server.Start()) Die("cannot start the echo server");
    m_client = std::make_unique<CLoopbackEchoClient>(m_manager);
    if (!m_client->Connect(m_server.GetPort())) Die("cannot connect");
  }

  CLoopbackEchoServer m_server;
  CCommTransactionContextManager m_manager;
  std::unique_ptr<CLoopbackEchoClient> m_client;
};

void BM_ProjectContents(benchmark::State& state) {
  ContentsRig& rig = ContentsRig::Get();
  for (auto _ : state) {
    CTestReply reply;
    if (!rig.ConnectionPoint().Send(kContentsType, rig.DatabaseId(), kUser, rig.Request(), &reply) ||
        reply.Type() != kContentsType + 1) {
      Die("no contents");
    }
  }
  const auto size = static_cast<int64_t>(rig.Reply().size());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["reply_bytes"] = static_cast<double>(size);
}

// The reply's own bytes, so that the transport treats them as it treats
// the reply.
void BM_EchoOfReplySize(benchmark::State& state) {
  const std::vector<uint8_t>& payload = ContentsRig::Get().Reply();
  CLoopbackEchoClient& client = EchoRig::Get().Client();
  for (auto _ : state) {
    Transact(client.GetSocket(), kEchoCopyType, -1, payload, true, kEchoCopyReplyType);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload.size()));
  state.counters["reply_bytes"] = static_cast<double>(payload.size());
}

}  // namespace

BENCHMARK(BM_ProjectContents)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EchoOfReplySize)->Unit(benchmark::kMillisecond)->UseRealTime();
