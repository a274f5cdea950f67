// One project contents request (116, every kind) on loopback beside the
// transport's echo, both ends in this process:
// - ProjectContents: the project "Bench" of 1,000 files of 3 versions each,
//   made in a copy of the standard fixture database, loaded whole by an
//   announced user through the database switch and the contents handler
//   (every record read, user names looked up, the reply built and sent).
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

#include "integration/EchoTransaction.h"
#include "integration/LoopbackEchoClient.h"
#include "integration/LoopbackEchoServer.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/DatabaseServerHarness.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocket.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionContextManager.h"

namespace {

constexpr int32_t kFiles = 1000;
constexpr int32_t kVersionsPerFile = 3;
constexpr int64_t kUser = 7007;
constexpr int32_t kContentsType = 116;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "ProjectContentsBench: %s\n", what.c_str());
  std::abort();
}

// One round trip of a frame of type with payload; dies on a wrong or
// missing reply; the reply's payload into *received when it is not null.
void Transact(CCommSocket& socket, int32_t type, int64_t databaseId, const std::vector<uint8_t>& payload,
              bool encoded, int32_t replyType, std::vector<uint8_t>* received = nullptr) {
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
  if (received != nullptr) {
    const uint8_t* reply = context->GetReply();
    received->assign(reply + kCommFrameHeaderSize, reply + kCommFrameHeaderSize + EchoPayloadLength(reply));
  }
  (void)socket.ReleaseContext(context);
}

class ContentsRig {
 public:
  static ContentsRig& Get() {
    static ContentsRig rig;
    return rig;
  }
  CLoopbackEchoClient& Client() { return *m_client; }
  int64_t DatabaseId() const { return m_databaseId; }
  const std::vector<uint8_t>& Request() const { return m_request; }
  // The payload of one reply, as it came.
  const std::vector<uint8_t>& Reply() const { return m_reply; }

 private:
  ContentsRig() {
    if (!m_harness.Start()) Die("cannot start the database server");
    std::string problem;
    CTestDatabaseInterface* database = m_harness.AddFixtureDatabase(&problem);
    if (database == nullptr) Die(problem);
    m_databaseId = database->GetDatabaseId();
    int64_t project = -1;
    {
      CCoreLockGuard guard(database->GetLock());
      CDataServerDataManager& data = database->GetDataManager();
      CCoreDBProjectRecord record;
      project = data.CreateProject(-1, &record, CCoreString("Bench"), CCoreString("a thousand files"), kUser);
      if (project == -1) Die("cannot make the project");
      const std::vector<uint8_t> contents(64, 0x5A);
      for (int32_t i = 0; i < kFiles; ++i) {
        CCoreString name;
        (void)name.Format("file %04ld of the benchmark.txt", i);
        const int64_t file = data.AddFile(project, name, CCoreString("a file of the benchmark"), kUser, nullptr);
        if (file == -1) Die("cannot add a file");
        for (int32_t v = 0; v < kVersionsPerFile; ++v) {
          CAddFileVersionParameters version;
          version.projectId = project;
          version.fileId = file;
          version.userId = kUser;
          version.contentKind = 1;
          version.contents = contents.data();
          version.storedSize = static_cast<int32_t>(contents.size());
          version.originalSize = 100;
          version.comment = CCoreString("checked in by the benchmark");
          if (!data.AddFileVersion(&version)) Die("cannot add a version");
        }
      }
      if (!data.FlushDatabase()) Die("cannot flush");
    }
    if (!m_harness.GetServer().GetUserManager().StoreUserSession(kUser, CCoreString("bench"), CCoreString("domain"),
                                                                  nullptr, 0)) {
      Die("cannot announce the user");
    }
    CTestPayload request;
    request.Int64(project);
    for (int32_t k = 0; k < 7; ++k) request.Byte(1);
    m_request = request.Bytes();
    m_client = std::make_unique<CLoopbackEchoClient>(m_manager);
    if (!m_client->Connect(m_harness.GetPort())) Die("cannot connect");
    Transact(m_client->GetSocket(), kContentsType, m_databaseId, m_request, true, kContentsType + 1, &m_reply);
  }

  CDatabaseServerHarness m_harness;
  CCommTransactionContextManager m_manager;
  std::unique_ptr<CLoopbackEchoClient> m_client;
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
    Transact(rig.Client().GetSocket(), kContentsType, rig.DatabaseId(), rig.Request(), true, kContentsType + 1);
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
