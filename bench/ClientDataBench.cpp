// The client data layer through the three servers (CTestServerSide: the
// data server, the central server and the connection point server as child
// processes on 127.0.0.1), beside the same frames sent by a bare
// CCommSocketClient (CTestClient) through the same servers and beside raw
// loopback TCP of the same sizes, all in one run:
// - CheckIn4K: 1,000 CheckInFile of 4 KiB of text (the stored block of the
//   codec), client layer and bare frames.
// - Content4K and Content1M: 1,000 GetVersionContent of a 4 KiB version and
//   100 of a 1 MiB version (MiB/s).
// - CheckOutPair: 1,000 CheckOutFile and UndoCheckOutFile pairs.
// - RawPingPong of each request and reply size, RawStream of 1 MiB.
// Goal: each client-layer figure at most 1.1 times its bare-frame twin.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchRawPair.h"
#include "client/data/DataManager.h"
#include "client/data/VersionContentCodec.h"
#include "foundation/VLStringManager.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "transport/CommFrameHeader.h"

namespace {

constexpr int64_t kSmall = 4096;
// 1,048,576 bytes. The value also sets the size of RawStream and of the largest raw reply.
constexpr int64_t kLarge = 1 << 20;
// The fixed part of the check-in request and of the content reply.
constexpr int64_t kCheckInFixed = 66;
// BareContent refuses a reply shorter than this, and the raw reply sizes add it to the stored
// block.
constexpr int64_t kContentReplyFixed = 6;

// Repeats the 51-byte line and cuts it at size: 4096 bytes are 80 whole lines (4080 bytes) and the
// first 16 characters of the next. The result depends on size alone, so SmallStoredSize encodes
// the same text that Prepare checks in.
std::vector<uint8_t> TextOf(size_t size) {
  const std::string line = "Quindralvestone keeps every version of every file.\n";
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

// The fixed seed gives the client's file and the bare file the same large content, and random
// bytes leave a compressor nothing to shorten.
std::vector<uint8_t> RandomOf(size_t size) {
  std::mt19937 random(5);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// One file of one project, with a version of each size checked in.
struct SFileSetup {
  // Prepare stores the address of project in file, and the address of file in both versions. A
  // setup must therefore stay where it is once prepared; a copy or a move would leave these
  // pointers at the old object.
  CProjectEntity project;
  CFileEntity file;
  // Encoded once in Prepare and sent again by the check-in benchmarks, so the cost of encoding is
  // outside their timed loops.
  CVersionContentCodec::SEncoded small;
  CVersionContentCodec::SEncoded large;
  std::unique_ptr<CFileVersionEntity> smallVersion;
  std::unique_ptr<CFileVersionEntity> largeVersion;
};

class CRig {
 public:
  // Destroyed at the end of the run, which stops the three servers.
  static CRig& Get() {
    // The first call starts the servers and prepares both files. The benchmarks make that call
    // through Ready, ahead of their timed loops.
    static CRig rig;
    return rig;
  }
  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }
  // Valid only when IsReady is true: a constructor that returned early can leave m_client null.
  CDataManager& Client() { return *m_client; }
  CTestClient& Bare() { return m_bare; }
  int64_t Database() const { return m_database; }
  SFileSetup& ClientFile() { return m_clientFile; }
  SFileSetup& BareFile() { return m_bareFile; }

  // The payload of 160 as the client layer builds it.
  std::vector<uint8_t> CheckInPayload(const SFileSetup& setup, const CVersionContentCodec::SEncoded& encoded) const {
    // Has to be the same text as the comment set in BM_ClientCheckIn4K, or the two benchmarks
    // would send frames of different sizes.
    const CCoreString comment("bench");
    const int64_t s = CVLStringManager::GetStoredSize(comment);
    // The string goes to offset 56 and the stored block to 66 + s. With the 14 bytes that the raw
    // sizes count for this comment, the block starts at 80. The vector starts as zeros, so fields
    // that are not set below are sent as 0.
    std::vector<uint8_t> payload(static_cast<size_t>(kCheckInFixed + s) + encoded.stored.size(), 0);
    SetFrameInt64(payload.data(), 0, setup.project.GetEntityId());
    SetFrameInt64(payload.data(), 8, setup.file.GetEntityId());
    SetFrameInt32(payload.data(), 16, encoded.contentKind);
    SetFrameInt32(payload.data(), 44, static_cast<int32_t>(encoded.crc));
    SetFrameInt32(payload.data(), 48, encoded.plainSize);
    SetFrameInt32(payload.data(), 52, static_cast<int32_t>(encoded.stored.size()));
    CVLStringManager strings;
    (void)strings.SetBuffer(payload.data() + 56);
    (void)strings.WriteString(comment);
    // Ends exactly at the payload's end, as the size above is the fixed part, the string and this
    // block.
    std::copy(encoded.stored.begin(), encoded.stored.end(), payload.begin() + kCheckInFixed + s);
    return payload;
  }

 private:
  // Each step needs the one before it. A step that fails leaves its reason in m_problem and
  // returns with m_ready still false, which Ready turns into a skipped benchmark.
  CRig() {
    if (!m_side.IsReady()) {
      m_problem = m_side.GetProblem();
      return;
    }
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "QVCPServer is not built";
      return;
    }
    // The users and the database are added before the servers start. The chain stops at the first
    // failure, so Start runs only when all three exist.
    if (m_side.AddUser("client", "Client User", "pw") == -1 || m_side.AddUser("bare", "Bare User", "pw") == -1 ||
        m_side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 || !m_side.Start()) {
      m_problem = m_side.GetProblem();
      return;
    }
    m_client = std::make_unique<CDataManager>();
    std::vector<int64_t> databases;
    if (!m_client->SetServerAddress("127.0.0.1") || !m_client->SetServerPort(m_side.GetClientPort()) ||
        !m_client->Connect() || m_client->LogIn("client", "pw") != 0) {
      m_problem = "the client could not log in";
      return;
    }
    if (!m_client->GetServerInterface().ListDatabases(&databases)) {
      m_problem = "the connection point server lists no database";
      return;
    }
    m_database = databases[0];
    // The bare client has its own user and its own connection, so the two sides share the servers
    // but no session.
    if (!m_bare.Connect(m_side.GetClientPort()) || m_bare.LogIn("bare", "pw").result != 0) {
      m_problem = "the bare client could not log in";
      return;
    }
    // Both files are made through the client layer, the bare one too, so the twins work on data
    // prepared in the same way. The second is not tried when the first fails.
    m_ready = Prepare(m_clientFile, "Client project") && Prepare(m_bareFile, "Bare project");
    if (!m_ready) m_problem = "the files could not be prepared";
  }

  // Creates the project, then the file in it, encodes both contents and checks them in as two
  // versions, the small one first. False at the first step that fails; what was already made stays
  // on the server.
  bool Prepare(SFileSetup& setup, const char* name) {
    CClientDataServerInterface& server = m_client->GetServerInterface();
    CVersionContentCodec codec;
    const std::vector<uint8_t> small = TextOf(kSmall);
    const std::vector<uint8_t> large = RandomOf(kLarge);
    setup.project.name = name;
    setup.file.project = &setup.project;
    setup.file.name = "bench.txt";
    if (server.CreateProjectUnderParent(m_database, &setup.project) != 0 ||
        server.AddFile(m_database, &setup.file) != 0 ||
        !codec.Encode(small.data(), kSmall, &setup.small) || !codec.Encode(large.data(), kLarge, &setup.large)) {
      return false;
    }
    // The versions are kept because the content benchmarks read storedSize and contentIndex from
    // them. Nothing here sets those two fields, so they have to come from the check-in.
    for (auto* pair : {&setup.small, &setup.large}) {
      auto version = std::make_unique<CFileVersionEntity>();
      version->file = &setup.file;
      version->crc = pair->crc;
      version->plainSize = pair->plainSize;
      version->contentKind = pair->contentKind;
      if (server.CheckInFile(m_database, version.get(), pair->stored.data(),
                             static_cast<int64_t>(pair->stored.size())) != 0) {
        return false;
      }
      (pair == &setup.small ? setup.smallVersion : setup.largeVersion) = std::move(version);
    }
    return true;
  }

  // The order of these members matters. The folder and the variable that names it come first, so
  // they are in place before the servers and the client are made. Destruction runs backwards: both
  // clients go before the servers, and the folder goes last.
  CTemporaryFolder m_userFolder{"client-bench"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTestServerSide m_side;
  std::unique_ptr<CDataManager> m_client;
  CTestClient m_bare;
  int64_t m_database = -1;
  SFileSetup m_clientFile;
  SFileSetup m_bareFile;
  bool m_ready = false;
  std::string m_problem;
};

// SkipWithError only marks the benchmark and does not leave it, so a caller must return when this
// is false.
bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

void BM_ClientCheckIn4K(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  SFileSetup& setup = rig.ClientFile();
  // Each pass adds one more version to the same file. The entity is made anew because CheckInFile
  // takes it by a pointer it can write through.
  for (auto _ : state) {
    CFileVersionEntity version;
    version.file = &setup.file;
    version.comment = "bench";
    version.crc = setup.small.crc;
    version.plainSize = setup.small.plainSize;
    version.contentKind = setup.small.contentKind;
    if (rig.Client().GetServerInterface().CheckInFile(rig.Database(), &version, setup.small.stored.data(),
                                                      static_cast<int64_t>(setup.small.stored.size())) != 0) {
      state.SkipWithError("check-in failed");
      return;
    }
  }
}

void BM_BareCheckIn4K(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  // Built once before the loop, so a pass measures only the send, the wait and the checks of the
  // reply.
  const std::vector<uint8_t> payload = rig.CheckInPayload(rig.BareFile(), rig.BareFile().small);
  for (auto _ : state) {
    CTestReply reply;
    // Success needs all three: the send worked, the reply is a 161, and its first field is 0.
    if (!rig.Bare().Send(160, rig.Database(), payload, &reply, false) || reply.Type() != 161 ||
        reply.Int32At(0) != 0) {
      state.SkipWithError("bare check-in failed");
      return;
    }
  }
}

void ClientContent(benchmark::State& state, bool large) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  SFileSetup& setup = rig.ClientFile();
  const CFileVersionEntity& version = large ? *setup.largeVersion : *setup.smallVersion;
  // Sized from the stored length, not the plain one, since the call is given stored content to
  // fetch. BareContent asks for the same 16 spare bytes, so both sides state the same limit.
  std::vector<uint8_t> buffer(static_cast<size_t>(version.storedSize) + 16);
  for (auto _ : state) {
    // Set again in each pass, because the call gets its address and can change it.
    int32_t length = static_cast<int32_t>(buffer.size());
    // Here 0 means failure, the reverse of CheckInFile.
    if (rig.Client().GetServerInterface().GetVersionContent(rig.Database(), setup.project.contentStoreNumber,
                                                            version.contentIndex, buffer.data(), &length) == 0) {
      state.SkipWithError("content failed");
      return;
    }
  }
  // Counts plain bytes, not the stored bytes that travel. A 4 KiB pass counts as 4096 however
  // short its stored block is, and BareContent counts alike, so the rates can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (large ? kLarge : kSmall));
}

void BareContent(benchmark::State& state, bool large) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  SFileSetup& setup = rig.BareFile();
  const CFileVersionEntity& version = large ? *setup.largeVersion : *setup.smallVersion;
  // Three 32-bit fields, which are the 12 request bytes in the RawPingPong sizes. The payload
  // stays the same for all passes and is built outside the loop.
  const std::vector<uint8_t> payload = CTestPayload()
                                           .Int32(setup.project.contentStoreNumber)
                                           .Int32(version.contentIndex)
                                           .Int32(version.storedSize + 16)
                                           .Bytes();
  for (auto _ : state) {
    CTestReply reply;
    if (!rig.Bare().Send(176, rig.Database(), payload, &reply) || reply.Type() != 177 ||
        reply.payload.size() < static_cast<size_t>(kContentReplyFixed)) {
      state.SkipWithError("bare content failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (large ? kLarge : kSmall));
}

void BM_ClientContent4K(benchmark::State& state) { ClientContent(state, false); }
void BM_BareContent4K(benchmark::State& state) { BareContent(state, false); }
void BM_ClientContent1M(benchmark::State& state) { ClientContent(state, true); }
void BM_BareContent1M(benchmark::State& state) { BareContent(state, true); }

void BM_ClientCheckOutPair(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  CClientDataServerInterface& server = rig.Client().GetServerInterface();
  for (auto _ : state) {
    // The two results read in opposite ways: CheckOutFile succeeds with 0, UndoCheckOutFile fails
    // with 0. The undo ends each pass with the file free again, so that the next one can check it
    // out.
    if (server.CheckOutFile(rig.Database(), &rig.ClientFile().file) != 0 ||
        server.UndoCheckOutFile(rig.Database(), &rig.ClientFile().file) == 0) {
      state.SkipWithError("check-out pair failed");
      return;
    }
  }
}

void BM_BareCheckOutPair(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  const SFileSetup& setup = rig.BareFile();
  // Two 64-bit ids, 16 bytes, serve both requests of the pair.
  const std::vector<uint8_t> ids =
      CTestPayload().Int64(setup.project.GetEntityId()).Int64(setup.file.GetEntityId()).Bytes();
  for (auto _ : state) {
    CTestReply checkOut;
    CTestReply undo;
    // The chain sends the undo only after a check-out that worked: a 183 whose field at offset 8
    // is 0. The undo is accepted when a reply of type 7 comes back.
    if (!rig.Bare().Send(182, rig.Database(), ids, &checkOut) || checkOut.Type() != 183 ||
        checkOut.Int32At(8) != 0 || !rig.Bare().Send(184, rig.Database(), ids, &undo) || undo.Type() != 7) {
      state.SkipWithError("bare check-out pair failed");
      return;
    }
  }
}

// The stored size of the 4 KiB text version.
int64_t SmallStoredSize() {
  // Called from the RawPingPong registration, so it runs during static initialisation, before
  // main. It therefore encodes the text itself and does not touch CRig, which would start the
  // servers. If encoding fails, the plain size of 4096 is used.
  CVersionContentCodec codec;
  CVersionContentCodec::SEncoded encoded;
  const std::vector<uint8_t> small = TextOf(kSmall);
  return codec.Encode(small.data(), kSmall, &encoded) ? static_cast<int64_t>(encoded.stored.size()) : kSmall;
}

// The request and reply sizes come from the Args pairs of the registration below.
void BM_RawPingPong(benchmark::State& state) { RunRawPingPong(state); }
void BM_RawStream(benchmark::State& state) { RunRawStream(state, kLarge); }

}  // namespace

// The fixed count bounds the growth of the file, which gains a version per pass. Real time is used
// because much of the work happens in the server processes, and this process's CPU time would
// leave that out.
BENCHMARK(BM_ClientCheckIn4K)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_BareCheckIn4K)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_ClientContent4K)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_BareContent4K)->Iterations(1000)->UseRealTime();
// Fewer passes than for 4 KiB, but more data: 100 x 1 MiB against about 4 MiB of plain bytes.
BENCHMARK(BM_ClientContent1M)->Iterations(100)->UseRealTime();
BENCHMARK(BM_BareContent1M)->Iterations(100)->UseRealTime();
BENCHMARK(BM_ClientCheckOutPair)->Iterations(1000)->UseRealTime();
BENCHMARK(BM_BareCheckOutPair)->Iterations(1000)->UseRealTime();
// The request and reply sizes of the frames above: a 4 KiB check-in and
// its 32-byte answer, a content request and its 4 KiB or 1 MiB answer.
BENCHMARK(BM_RawPingPong)
    ->Args({66 + 66 + 14 + SmallStoredSize(), 66 + 32})
    ->Args({66 + 12, 66 + 6 + SmallStoredSize()})
    ->Args({66 + 12, 66 + 6 + kLarge})
    ->UseRealTime();
BENCHMARK(BM_RawStream)->UseRealTime();
