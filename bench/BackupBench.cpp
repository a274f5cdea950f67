// Integrity analysis, backups and restores of a database of about 150 MB
// (20 projects, 600 files, 1,500 versions of 160 KB stored in the client's
// form, about 100 KB each), beside anchors from the same run:
// - Analysis79: 79 to QVDataServer (a child process on 127.0.0.1, in a
//   temporary data folder) through a registered test connection point,
//   from the request to the reply of the database's next request (271),
//   which waits for the analysis; the time to the 80 that ends it (the
//   notification queue sends every 750 ms) is a counter beside it.
//   FacadeCheck: the facade's CheckIntegrity on a copy of the folder in
//   this process. Goal: Analysis79 within 1.1x of FacadeCheck.
// - Backup268: 268 from the request to the reply of the database's next
//   request, which waits for the backup (the integrity check, the archive
//   written and the database opened again); the time to its 274 is a
//   counter beside it.
//   Restore269: 269 of that archive into a new folder, to its 270.
//   PlainCopy: every file of a copy of the database folder (the server
//   keeps other openers out of its own) read and written in 10 MB
//   pieces into a new folder, each flushed. Goals: Backup268 within 3x and
//   Restore269 within 2x of PlainCopy.
// The database is built once; each runs three times, and the summary at
// the end gives the ratios of the best runs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dataserver/DataServerArchiveManager.h"
#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/EntityId.h"
#include "foundation/FileInterface.h"
#include "foundation/PathHelpers.h"
#include "storage/AddFileVersionParameters.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBIntegrityManager.h"
#include "support/ClientVersionContents.h"
#include "support/DatabaseServerHarness.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"

namespace {

constexpr int32_t kProjects = 20;
constexpr int32_t kFiles = 600;
constexpr int32_t kVersions = 1500;
constexpr size_t kPlainSize = 160 * 1024;
constexpr int32_t kVariants = 16;
constexpr int64_t kCopyPiece = 10240000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Figures {
  double facade = 0;
  double analysis = 0;
  double backup = 0;
  double restore = 0;
  double copy = 0;
  uint64_t bytes = 0;
};

// The best of the runs: the machine may be shared.
void Keep(double* best, double seconds) {
  if (*best == 0 || seconds < *best) {
    *best = seconds;
  }
}

Figures& GetFigures() {
  static Figures s_figures;
  return s_figures;
}

// Half random, half text: about 100 KB once compressed.
std::vector<CClientVersionContents> MakeContents() {
  std::vector<CClientVersionContents> all;
  std::mt19937 random(42);
  for (int32_t v = 0; v < kVariants; ++v) {
    std::vector<uint8_t> plain(kPlainSize);
    for (size_t i = 0; i < plain.size(); ++i) {
      plain[i] = (i / 64) % 2 == 0 ? static_cast<uint8_t>(random())
                                   : static_cast<uint8_t>("abcdefgh ijklmnop\n"[(i * 7 + static_cast<size_t>(v)) % 18]);
    }
    CClientVersionContents contents;
    if (EncodeClientContents(plain, &contents)) {
      all.push_back(std::move(contents));
    }
  }
  return all;
}

uint64_t FolderBytes(const std::string& folder) {
  uint64_t total = 0;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    total += item.is_regular_file() ? item.file_size() : 0;
  }
  return total;
}

// The data server with the database in its allowed root, and its link.
class CBackupBench {
 public:
  bool Build() {
    if (m_built) {
      return m_ok;
    }
    m_built = true;
    m_folder = m_server.GetDatabasesFolder() + "bench";
    const std::vector<CClientVersionContents> contents = MakeContents();
    CCoreDBDataManager database;
    if (contents.size() != kVariants || !database.CreateDatabase(CCoreString(m_folder.c_str()), "Bench", "")) {
      return false;
    }
    std::vector<int64_t> projects;
    for (int32_t p = 0; p < kProjects; ++p) {
      CCoreDBProjectRecord record;
      projects.push_back(
          database.CreateProject(kNoneId, &record, CCoreString(("project" + std::to_string(p)).c_str()), "", 1));
    }
    std::vector<std::pair<int64_t, int64_t>> files;
    for (int32_t f = 0; f < kFiles; ++f) {
      const int64_t project = projects[static_cast<size_t>(f % kProjects)];
      files.emplace_back(project, database.AddFile(project, CCoreString(("file" + std::to_string(f)).c_str()), "", 1,
                                                   nullptr));
    }
    for (int32_t v = 0; v < kVersions; ++v) {
      const CClientVersionContents& version = contents[static_cast<size_t>(v % kVariants)];
      CAddFileVersionParameters parameters;
      parameters.projectId = files[static_cast<size_t>(v % kFiles)].first;
      parameters.fileId = files[static_cast<size_t>(v % kFiles)].second;
      parameters.userId = 1;
      parameters.contents = version.stored.data();
      parameters.storedSize = static_cast<int32_t>(version.stored.size());
      parameters.originalSize = version.originalSize;
      parameters.contentCrc = version.contentCrc;
      parameters.comment = "bench";
      if (!database.AddFileVersion(&parameters)) {
        return false;
      }
    }
    m_databaseId = database.GetDatabaseId();
    if (!database.CloseDatabase()) {
      return false;
    }
    GetFigures().bytes = FolderBytes(m_folder);
    // The server keeps its database's files from other openers: the
    // anchors read this copy.
    m_copy = m_server.GetDatabasesFolder() + "copy";
    std::filesystem::copy(m_folder, m_copy, std::filesystem::copy_options::recursive);
    if (!m_server.GetOptions().AddDatabaseEntry(CCoreString(m_folder.c_str()), m_databaseId) || !m_server.Start() ||
        !m_link.ConnectAndRegister(m_server.GetPort(), CTestDataServer::kDefaultLinkSecret, 1)) {
      return false;
    }
    m_ok = true;
    return true;
  }

  const std::string& GetFolder() const { return m_folder; }
  // A copy of the database folder as it was built, which nothing holds.
  const std::string& GetCopy() const { return m_copy; }
  std::string GetRoot() const { return m_server.GetDatabasesFolder(); }
  CTestConnectionPoint& Link() { return m_link; }
  int64_t GetDatabaseId() const { return m_databaseId; }

  // Waits for the next notification of type; false when none came.
  bool WaitFor(int32_t type, int32_t phase = -1) {
    for (size_t n = m_seen + 1;; ++n) {
      CTestReply notification;
      if (!m_link.WaitForNotification(n, &notification, 600000)) {
        return false;
      }
      m_seen = n;
      if (notification.Type() == type && (phase < 0 || notification.Int32At(20) == phase)) {
        return true;
      }
    }
  }

  bool SendDatabase(int32_t type, const std::vector<uint8_t>& parameters, CTestReply* reply) {
    std::vector<uint8_t> payload = CTestPayload().Int64(m_databaseId).Bytes();
    payload.insert(payload.end(), parameters.begin(), parameters.end());
    return m_link.Send(type, m_databaseId, -1, payload, reply, true);
  }

 private:
  CTestDataServer m_server;
  CTestConnectionPoint m_link;
  std::string m_folder;
  std::string m_copy;
  int64_t m_databaseId = -1;
  size_t m_seen = 0;
  bool m_built = false;
  bool m_ok = false;
};

CBackupBench& GetBench() {
  static CBackupBench s_bench;
  return s_bench;
}

void BM_FacadeCheck(benchmark::State& state) {
  CBackupBench& bench = GetBench();
  if (!bench.Build()) {
    state.SkipWithError("build failed");
    return;
  }
  const std::string copy = bench.GetCopy();
  for (auto _ : state) {
    CCoreDBDataManager database;
    if (!database.OpenDatabase(CCoreString(copy.c_str()))) {
      state.SkipWithError("no open");
      return;
    }
    CCoreDBIntegrityManager checker;
    const Clock::time_point start = Clock::now();
    const bool clean = database.CheckIntegrity(checker);
    const double seconds = Seconds(Clock::now() - start);
    database.CloseDatabase();
    if (!clean) {
      state.SkipWithError("errors found");
      return;
    }
    state.SetIterationTime(seconds);
    Keep(&GetFigures().facade, seconds);
  }
}

void BM_Analysis79(benchmark::State& state) {
  CBackupBench& bench = GetBench();
  if (!bench.Build()) {
    state.SkipWithError("build failed");
    return;
  }
  for (auto _ : state) {
    CTestReply reply;
    const Clock::time_point start = Clock::now();
    // 79 answers first; the database's next request is answered once the
    // analysis has ended.
    CTestReply after;
    if (!bench.SendDatabase(79, {0}, &reply) || reply.Type() != 7 || !bench.SendDatabase(271, {}, &after) ||
        after.Type() != 272) {
      state.SkipWithError("no analysis");
      return;
    }
    const double seconds = Seconds(Clock::now() - start);
    // The 80s go out on the notification queue's 750 ms tick.
    if (!bench.WaitFor(80, 1)) {
      state.SkipWithError("no end of the analysis");
      return;
    }
    state.counters["to the last 80 s"] = Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    Keep(&GetFigures().analysis, seconds);
  }
}

void BM_Backup268(benchmark::State& state) {
  CBackupBench& bench = GetBench();
  if (!bench.Build()) {
    state.SkipWithError("build failed");
    return;
  }
  CTestPayload settings;
  settings.Byte(1).Byte(0).Byte(0).Byte(0).Int32(0).Int64(0);
  for (int i = 0; i < 7; ++i) {
    settings.Byte(0).Byte(0).Int64(0);
  }
  settings.Text("bench.qva").Text("a:\\backups").Text("");
  CTestReply reply;
  if (!bench.SendDatabase(273, settings.Bytes(), &reply) || reply.payload.empty() || reply.payload[0] != 1) {
    state.SkipWithError("no settings");
    return;
  }
  for (auto _ : state) {
    std::filesystem::remove_all(bench.GetRoot() + "backups");
    const Clock::time_point start = Clock::now();
    CTestReply after;
    if (!bench.SendDatabase(268, {}, &reply) || reply.payload.empty() || reply.payload[0] != 1 ||
        !bench.SendDatabase(271, {}, &after) || after.Type() != 272) {
      state.SkipWithError("no backup");
      return;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (!bench.WaitFor(274) || after.payload.size() < 10 || after.Int32At(6) != 0) {
      state.SkipWithError("the backup failed");
      return;
    }
    state.counters["to the 274 s"] = Seconds(Clock::now() - start);
    state.SetIterationTime(seconds);
    Keep(&GetFigures().backup, seconds);
  }
}

void BM_Restore269(benchmark::State& state) {
  CBackupBench& bench = GetBench();
  if (!bench.Build() || !std::filesystem::exists(bench.GetRoot() + "backups/bench.qva")) {
    state.SkipWithError("no archive");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    const std::string name = "restored" + std::to_string(round++);
    CTestReply reply;
    const Clock::time_point start = Clock::now();
    const bool sent = bench.Link().Send(
        269, -1, -1, CTestPayload().Text("a:\\backups\\bench.qva").Text("a:\\" + name).Text(name).Bytes(), &reply,
        true);
    const double seconds = Seconds(Clock::now() - start);
    if (!sent || reply.Type() != 270 || reply.Int32At(0) != 0) {
      state.SkipWithError("no restore");
      return;
    }
    state.SetIterationTime(seconds);
    Keep(&GetFigures().restore, seconds);
  }
}

// The archive alone, restored in this process: what 269 adds to it is the
// database opened, its check-outs released and attached.
void BM_ArchiveRestoreOnly(benchmark::State& state) {
  CBackupBench& bench = GetBench();
  if (!bench.Build() || !std::filesystem::exists(bench.GetRoot() + "backups/bench.qva")) {
    state.SkipWithError("no archive");
    return;
  }
  for (auto _ : state) {
    const std::string target = bench.GetRoot() + "restoreonly";
    std::filesystem::remove_all(target);
    CDataServerArchiveManager archives;
    archives.SetDatabaseFolder(CCoreString(target.c_str()));
    archives.SetArchivePathToRead(CCoreString((bench.GetRoot() + "backups/bench.qva").c_str()));
    const Clock::time_point start = Clock::now();
    if (!archives.RestoreArchive()) {
      state.SkipWithError("no restore");
      return;
    }
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
}

void BM_PlainCopy(benchmark::State& state) {
  CBackupBench& bench = GetBench();
  if (!bench.Build()) {
    state.SkipWithError("build failed");
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(kCopyPiece));
  for (auto _ : state) {
    const std::string target = bench.GetRoot() + "plaincopy";
    std::filesystem::remove_all(target);
    const Clock::time_point start = Clock::now();
    CCoreList files;
    files.UseStringValues();
    FindFilesInTree(CCoreString(bench.GetCopy().c_str()), files);
    bool copied = true;
    for (void* payload = files.IterFirst(); copied && payload != nullptr; payload = files.IterNext()) {
      CCoreString from(*static_cast<const CCoreString*>(payload));
      const std::string path(from.GetBuffer());
      CFileInterface in;
      CFileInterface out;
      copied = in.OpenForReading(from) &&
               out.Create(CCoreString((target + path.substr(bench.GetCopy().size())).c_str()));
      for (uint64_t left = in.GetSize(); copied && left > 0;) {
        const auto piece = static_cast<int64_t>(std::min<uint64_t>(left, kCopyPiece));
        copied = in.Read(buffer.data(), piece, nullptr, true) && out.Write(buffer.data(), piece, nullptr);
        left -= static_cast<uint64_t>(piece);
      }
      copied = copied && out.Flush() && out.Close();
    }
    files.IterEnd();
    const double seconds = Seconds(Clock::now() - start);
    if (!copied) {
      state.SkipWithError("copy failed");
      return;
    }
    state.SetIterationTime(seconds);
    Keep(&GetFigures().copy, seconds);
  }
}

void BM_Summary(benchmark::State& state) {
  for (auto _ : state) {
    state.SetIterationTime(0.001);
  }
  const Figures& f = GetFigures();
  state.counters["MB"] = static_cast<double>(f.bytes) / 1e6;
  if (f.facade > 0 && f.copy > 0) {
    state.counters["79/facade"] = f.analysis / f.facade;
    state.counters["268/copy"] = f.backup / f.copy;
    state.counters["269/copy"] = f.restore / f.copy;
  }
  std::printf("database %.1f MB: 79 %.3f s, facade check %.3f s (%.2fx, goal 1.1x); 268 %.3f s, 269 %.3f s, "
              "plain copy %.3f s (%.2fx, goal 3x; %.2fx, goal 2x)\n",
              static_cast<double>(f.bytes) / 1e6, f.analysis, f.facade, f.facade > 0 ? f.analysis / f.facade : 0.0,
              f.backup, f.restore, f.copy, f.copy > 0 ? f.backup / f.copy : 0.0,
              f.copy > 0 ? f.restore / f.copy : 0.0);
}

BENCHMARK(BM_FacadeCheck)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Analysis79)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Backup268)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Restore269)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchiveRestoreOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Summary)->UseManualTime()->Iterations(1);

}  // namespace
