// Folder trees and gets of the client data layer through the three servers
// (CTestServerSide, child processes on 127.0.0.1), beside their anchors
// from the same run:
// - TreeAdd1000x4K: AddFolderTree of 1,000 files of 4 KiB, beside
//   RequestAdd1000x4K: the same files read as plain files, encoded and
//   sent with AddFile (154) and CheckInFile (160) alone.
// - TreeGet1000x4K: GetLatestVersion of them into an empty folder by a
//   second user with an empty version cache, beside RequestFetch1000x4K:
//   GetVersionContent (176), decode and a plain file write per version.
// - TreeGet100x1M and RequestFetch100x1M the same for 100 files of 1 MiB
//   (MiB/s).
// - TreeCheckOut: CheckOut and UndoCheckOut of one file, beside
//   RequestCheckOut: a bare CheckOutFile (182) and UndoCheckOutFile (184).
// - RawPingPong of a 4 KiB exchange and RawStream of 1 MiB: loopback TCP.
// Goal: each Tree figure at most 1.5 times its Request anchor.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchRawPair.h"
#include "client/data/AddFolderToProjectParameters.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/VersionContentCodec.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/File.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

// Times the client data layer against real server processes and sets each tree operation beside
// bare requests that carry a payload of the same size. CRig is built once, by the first Ready
// call, and holds the servers, both users and the source files, so that set-up stays out of the
// timed loops. The benchmarks share state and depend on their order: the adds fill the database
// and Sent, and the gets, fetches and check-outs later use what was added. When an earlier add is
// missing, the later benchmarks skip with an error.
constexpr int64_t kSmall = 4096;
constexpr int64_t kLarge = 1 << 20;
constexpr int kSmallCount = 1000;
constexpr int kLargeCount = 100;

CCoreString Text(const std::string& text) { return CCoreString(text.c_str()); }

// Repeats one line until size is reached and cuts the last copy short. For salt 0 the line has 47
// bytes, so 4,096 bytes hold 87 whole copies and the first 7 bytes of another. The salt makes the
// content of each file differ, while a compressor still finds many repeats.
std::vector<uint8_t> TextOf(size_t size, int salt) {
  const std::string line = "Quindralvestone keeps every version of file " + std::to_string(salt) + ".\n";
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(line[i % line.size()]);
  return bytes;
}

// Takes the low byte of each generator value. The same seed gives the same bytes in every run, and
// the result barely compresses, so the large files travel at about their full size.
std::vector<uint8_t> RandomOf(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

std::string NameOf(int index) { return "file" + std::to_string(index) + ".txt"; }

class CRig {
 public:
  static CRig& Get() {
    static CRig rig;
    return rig;
  }
  [[nodiscard]] bool IsReady() const { return m_ready; }
  [[nodiscard]] const std::string& GetProblem() const { return m_problem; }
  // Precondition: IsReady returned true. A constructor that stopped early leaves m_writer null,
  // and Database dereferences it as well.
  CDataManager& Writer() { return *m_writer; }
  // Logged in at its first use, after the trees were added, so that its
  // root list holds them.
  // Null when it cannot log in.
  CDataManager* Reader() {
    // A failed log-in leaves m_reader null, so the next call tries again. Callers ask for the
    // reader before their timed loop, which keeps the log-in out of the figures.
    if (m_reader == nullptr) m_reader = LogIn("reader", m_readerCache);
    return m_reader.get();
  }
  CProjectEntity* Root() { return m_root; }
  const std::string& Source() const { return m_sourcePath; }
  // Only builds a path and clears nothing; the folder is empty because its name was not used
  // before. The added slash lets callers append a file name directly, as in "request-small/" +
  // "file0.txt".
  std::string Fresh(const std::string& name) const { return m_target.PathOf(name + "/"); }
  int64_t Database() { return m_writer->GetDatabaseId(); }

 private:
  // Every early return leaves m_ready false and a reason in m_problem, which Ready passes on as
  // the benchmark's error.
  CRig() {
    m_sourcePath = m_source.GetPath();
    if (!m_side.IsReady() || CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      m_problem = "the servers are not there";
      return;
    }
    // The || chain fixes the order: both users and the database exist before Start runs, and the
    // first failure stops the rest.
    if (m_side.AddUser("writer", "Writer", "pw") == -1 || m_side.AddUser("reader", "Reader", "pw") == -1 ||
        m_side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 || !m_side.Start()) {
      m_problem = m_side.GetProblem();
      return;
    }
    m_writer = LogIn("writer", m_writerCache);
    if (m_writer == nullptr) {
      m_problem = "a client could not log in";
      return;
    }
    int32_t result = -1;
    m_root = m_writer->CreateRootProject(Text("Bench"), GetCurrentUtcFileTime(), Text(""), &result);
    if (m_root == nullptr || !m_root->SetAndStoreWorkingFolder(Text(m_target.PathOf("writer")))) {
      m_problem = "no project";
      return;
    }
    // written carries the first failure through all the loops below, so that nothing more is
    // written after it and m_ready stays false.
    bool written = CreateFolderPath(Text(m_sourcePath + "small")) && CreateFolderPath(Text(m_sourcePath + "large")) &&
                   CreateFolderPath(Text(m_sourcePath + "plain"));
    for (int i = 0; written && i < kSmallCount; ++i) written = Write(m_sourcePath + "small/" + NameOf(i), TextOf(kSmall, i));
    for (int i = 0; written && i < kLargeCount; ++i) {
      written = Write(m_sourcePath + "large/" + NameOf(i), RandomOf(kLarge, static_cast<uint32_t>(i)));
    }
    // The same names, sizes and salts as in small/, so the request anchor sends the same plain
    // bytes as the tree add.
    for (int i = 0; written && i < kSmallCount; ++i) written = Write(m_sourcePath + "plain/" + NameOf(i), TextOf(kSmall, i));
    m_ready = written;
    if (!m_ready) m_problem = "the files could not be written";
  }

  static bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    return PlatformAtomicReplaceFile(path.c_str(), bytes.data(), bytes.size()) == PlatformFileResult::kOk;
  }

  // The password must match the one given to AddUser in the constructor. Each user has a cache
  // folder of its own, so nothing the writer cached can spare the reader a fetch.
  std::unique_ptr<CDataManager> LogIn(const char* user, const CTemporaryFolder& cache) {
    return LogInClient(m_side.GetClientPort(), user, "pw", cache.GetPath());
  }

  CTemporaryFolder m_userFolder{"tree-bench"};
  // Declared after the folder whose path it takes and before the servers and clients, so the
  // variable is set before any of them exists. Destruction runs backwards: the clients go first,
  // then the servers, then the variable and its folder.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_source{"tree-bench-source"};
  CTemporaryFolder m_target{"tree-bench-target"};
  CTemporaryFolder m_writerCache{"tree-bench-writer"};
  CTemporaryFolder m_readerCache{"tree-bench-reader"};
  CTestServerSide m_side;
  std::unique_ptr<CDataManager> m_writer;
  std::unique_ptr<CDataManager> m_reader;
  // Not owned here: it comes from m_writer and is used only while that lives.
  CProjectEntity* m_root = nullptr;
  std::string m_sourcePath;
  bool m_ready = false;
  std::string m_problem;
};

// The first call builds the whole rig, so it has to come before the timed loop. After false the
// caller must return without entering the loop.
bool Ready(benchmark::State& state) {
  if (CRig::Get().IsReady()) return true;
  state.SkipWithError(CRig::Get().GetProblem().c_str());
  return false;
}

void AddTree(benchmark::State& state, const char* folder, int count) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  for (auto _ : state) {
    // Made anew for each pass, since the scan and the add keep their counts and walk position in
    // it.
    CAddFolderToProjectParameters parameters;
    parameters.folder = Text(rig.Source() + folder);
    parameters.patterns = "*.*";
    parameters.targetProject = rig.Root();
    // The steps build on each other: scan, start the walk, add. The count is checked twice, as
    // files found and as files added, so a partly added tree gives an error and not a figure that
    // looks fast. The scan is part of the measured time.
    if (parameters.ScanFolder() != count || !parameters.StartTreeWalk() ||
        rig.Writer().AddFolderTree(&parameters) == nullptr || parameters.addedFiles != count) {
      state.SkipWithError("the tree was not added");
      return;
    }
  }
}

// The reader's project of folder, its working folder an empty one.
CProjectEntity* ReadersProject(const char* folder) {
  CRig& rig = CRig::Get();
  if (rig.Reader() == nullptr) return nullptr;
  CProjectEntity* root = rig.Reader()->FindRootProjectByName(Text("Bench"), true);
  if (root == nullptr || !root->SetAndStoreWorkingFolder(Text(rig.Fresh(std::string("reader-") + folder)))) {
    return nullptr;
  }
  // So that trees added since the reader looked are listed.
  root->Unload();
  // Null when the matching add did not run or failed; the callers turn that into a skip.
  return root->FindSubprojectByName(Text(folder));
}

// Log-in, project lookup and the choice of working folder come before the loop, so only
// GetLatestVersion is timed.
void GetTree(benchmark::State& state, const char* folder, int64_t size, int count) {
  if (!Ready(state)) return;
  CProjectEntity* project = ReadersProject(folder);
  if (project == nullptr) {
    state.SkipWithError("the reader has no tree");
    return;
  }
  for (auto _ : state) {
    if (project->GetLatestVersion(nullptr, false) != CProjectEntity::kGetWritten) {
      state.SkipWithError("the get failed");
      return;
    }
  }
  // Counts plain bytes, not the bytes sent: one pass over the small tree is 4,096 * 1,000 =
  // 4,096,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * count);
}

void BM_TreeAdd1000x4K(benchmark::State& state) { AddTree(state, "small/", kSmallCount); }
void BM_TreeGet1000x4K(benchmark::State& state) { GetTree(state, "small", kSmall, kSmallCount); }
void BM_TreeAdd100x1M(benchmark::State& state) { AddTree(state, "large/", kLargeCount); }
void BM_TreeGet100x1M(benchmark::State& state) { GetTree(state, "large", kLarge, kLargeCount); }

// The request anchors keep what they sent, for the fetches.
struct SSent {
  // The files point to this project and the versions point to their files. Members are destroyed
  // in reverse order, so no pointer outlives its target, and the unique_ptrs keep the addresses
  // fixed while the vectors grow.
  CProjectEntity project;
  std::vector<std::unique_ptr<CFileEntity>> files;
  std::vector<std::unique_ptr<CFileVersionEntity>> versions;
};

SSent& Sent() {
  // Callers run Ready first, so the rig is complete before this object is made and is destroyed
  // after it.
  static SSent sent;
  return sent;
}

void BM_RequestAdd1000x4K(benchmark::State& state) {
  if (!Ready(state)) return;
  CRig& rig = CRig::Get();
  CClientDataServerInterface& server = rig.Writer().GetServerInterface();
  CVersionContentCodec codec;
  SSent& sent = Sent();
  for (auto _ : state) {
    // The entity in Sent is used, not a local one, because the fetch benchmark later reads
    // contentStoreNumber from it.
    sent.project.name = "Requests";
    if (server.CreateProjectUnderParent(rig.Database(), &sent.project) != 0) {
      state.SkipWithError("no project");
      return;
    }
    for (int i = 0; i < kSmallCount; ++i) {
      std::vector<uint8_t> plain;
      const std::string path = rig.Source() + "plain/" + NameOf(i);
      CVersionContentCodec::SEncoded encoded;
      auto file = std::make_unique<CFileEntity>();
      file->project = &sent.project;
      file->name = Text(NameOf(i));
      auto version = std::make_unique<CFileVersionEntity>();
      version->file = file.get();
      // Reading and encoding are timed too, as the tree add has to do the same work. AddFile comes
      // before CheckInFile, whose version refers to the added file.
      if (PlatformReadWholeFile(path.c_str(), &plain) != PlatformFileResult::kOk ||
          !codec.Encode(plain.data(), static_cast<int64_t>(plain.size()), &encoded) ||
          server.AddFile(rig.Database(), file.get()) != 0) {
        state.SkipWithError("add failed");
        return;
      }
      // These fields describe the encoded content; Fetch needs the sizes and the checksum again to
      // size its buffer and decode.
      version->crc = encoded.crc;
      version->plainSize = encoded.plainSize;
      version->storedSize = static_cast<int32_t>(encoded.stored.size());
      version->contentKind = encoded.contentKind;
      if (server.CheckInFile(rig.Database(), version.get(), encoded.stored.data(),
                             static_cast<int64_t>(encoded.stored.size())) != 0) {
        state.SkipWithError("check-in failed");
        return;
      }
      // Kept only after both requests succeeded, so the two vectors stay equally long. If file 500
      // fails, 500 versions are kept, and the fetch benchmark skips because it expects 1,000.
      sent.files.push_back(std::move(file));
      sent.versions.push_back(std::move(version));
    }
  }
}

// folder must end in a slash. Files are named by their position in versions, which need not match
// the names they were added under.
void Fetch(benchmark::State& state, const std::vector<CFileVersionEntity*>& versions, int32_t store,
           const std::string& folder, int64_t size) {
  CRig& rig = CRig::Get();
  if (rig.Reader() == nullptr) {
    state.SkipWithError("the reader could not log in");
    return;
  }
  CClientDataServerInterface& server = rig.Reader()->GetServerInterface();
  CVersionContentCodec codec;
  CreateFolderPath(Text(folder));
  for (auto _ : state) {
    int index = 0;
    for (CFileVersionEntity* version : versions) {
      std::vector<uint8_t> stored(static_cast<size_t>(version->storedSize) + 16);
      // Goes in as the capacity of the buffer and comes back as the length received, so it is set
      // again for each version.
      int32_t length = static_cast<int32_t>(stored.size());
      std::vector<uint8_t> plain;
      const std::string path = folder + NameOf(index++);
      // Here 0 means failure, unlike AddFile and CheckInFile, where 0 means success. Decode gets
      // the sizes and checksum recorded at check-in, so damaged content ends the run with an
      // error.
      if (server.GetVersionContent(rig.Database(), store, version->contentIndex, stored.data(), &length) == 0 ||
          codec.Decode(stored.data(), length, version->storedSize, version->plainSize, version->crc, &plain) !=
              CVersionContentCodec::EDecodeResult::kDecoded ||
          PlatformAtomicReplaceFile(path.c_str(), plain.data(), plain.size()) != PlatformFileResult::kOk) {
        state.SkipWithError("fetch failed");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * static_cast<int64_t>(versions.size()));
}

void BM_RequestFetch1000x4K(benchmark::State& state) {
  if (!Ready(state)) return;
  std::vector<CFileVersionEntity*> versions;
  for (const auto& version : Sent().versions) versions.push_back(version.get());
  // Also fails after a second pass of the request add, which would leave 2,000 versions in Sent.
  if (versions.size() != static_cast<size_t>(kSmallCount)) {
    state.SkipWithError("nothing was sent");
    return;
  }
  Fetch(state, versions, Sent().project.contentStoreNumber, CRig::Get().Fresh("request-small"), kSmall);
}

void BM_RequestFetch100x1M(benchmark::State& state) {
  if (!Ready(state)) return;
  // The writer's entities of the large tree name its versions.
  CRig& rig = CRig::Get();
  // Needs the tree that BM_TreeAdd100x1M added through this same writer.
  CProjectEntity* large = rig.Root()->FindSubprojectByName(Text("large"));
  std::vector<CFileVersionEntity*> versions;
  if (large != nullptr) {
    for (const auto& file : large->GetFiles()) versions.push_back(file->GetCurrentVersion(false));
  }
  if (large == nullptr || versions.size() != static_cast<size_t>(kLargeCount)) {
    state.SkipWithError("no large tree");
    return;
  }
  Fetch(state, versions, large->contentStoreNumber, rig.Fresh("request-large"), kLarge);
}

void BM_TreeCheckOut(benchmark::State& state) {
  if (!Ready(state)) return;
  CProjectEntity* project = ReadersProject("small");
  CFileEntity* file = project != nullptr ? project->FindFileByName(Text(NameOf(0)), true) : nullptr;
  if (file == nullptr) {
    state.SkipWithError("no file");
    return;
  }
  for (auto _ : state) {
    // Each pass gives the check-out back, so the next of the 100 passes finds the file free again.
    // CheckOut reports success as 0, UndoCheckOut as true.
    if (file->CheckOut(true, false) != 0 || !file->UndoCheckOut(false, false)) {
      state.SkipWithError("check-out failed");
      return;
    }
  }
}

void BM_RequestCheckOut(benchmark::State& state) {
  if (!Ready(state) || Sent().files.empty()) {
    state.SkipWithError("nothing was sent");
    return;
  }
  CClientDataServerInterface& server = CRig::Get().Writer().GetServerInterface();
  CFileEntity* file = Sent().files.front().get();
  for (auto _ : state) {
    // The two requests report success in opposite ways: CheckOutFile with 0, UndoCheckOutFile with
    // another value.
    if (server.CheckOutFile(CRig::Get().Database(), file) != 0 ||
        server.UndoCheckOutFile(CRig::Get().Database(), file) == 0) {
      state.SkipWithError("check-out pair failed");
      return;
    }
  }
}

void BM_RawPingPong(benchmark::State& state) { RunRawPingPong(state); }
void BM_RawStream(benchmark::State& state) { RunRawStream(state, kLarge); }

}  // namespace

// Benchmarks run in the order registered here, so each add must stay above the gets, fetches and
// check-outs that use its files. One iteration each, as a second would meet the files left by the
// first. Real time is used because much of the work happens in the server processes, whose CPU
// time is not counted here.
BENCHMARK(BM_TreeAdd1000x4K)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestAdd1000x4K)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeGet1000x4K)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestFetch1000x4K)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeAdd100x1M)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeGet100x1M)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestFetch100x1M)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeCheckOut)->Iterations(100)->UseRealTime();
BENCHMARK(BM_RequestCheckOut)->Iterations(100)->UseRealTime();
// The sums give the pairs 4,242 and 98, and 78 and 4,168: the 4 KiB payload sits in the first
// number of one pair and in the second of the other.
BENCHMARK(BM_RawPingPong)->Args({66 + 66 + 14 + kSmall, 66 + 32})->Args({66 + 12, 66 + 6 + kSmall})->UseRealTime();
BENCHMARK(BM_RawStream)->UseRealTime();
