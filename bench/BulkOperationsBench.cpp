// QVCommandLine's bulk and single-file operations against the three servers
// of CTestServerSide (the central server at its default password hash
// cost), with the servers' folders and the working folders on a disk (the
// run is refused on a memory file system), each figure beside its anchor
// measured in the same run (the "ratio" column: figure / anchor):
// - Add/1000x4KiB, Add/100x1MiB: "addtree" of the tree, beside
//   WriteFsync/<tree>: writing the same files with write and one fsync per
//   file (goal: ratio <= 3);
// - Get/<tree>: "getlatestproject" of the tree into an empty folder, beside
//   CopyTree/<tree>: "cp -r" of the same tree (goal: ratio <= 2);
// - CheckOutChangeCheckIn/1000x4KiB: "checkoutproject", a change to every
//   file, "checkinproject", beside WriteFsync/1000x4KiB (goal: ratio <= 3);
// - OneCheckIn, OneCheckOut: one process that logs in, checks one 4 KiB
//   file in (out) and logs out, program start included, beside
//   SingleCommandAnchor: the start and exit of a trivial program of this
//   build plus one Argon2id verify at the central server's cost plus a
//   loopback connect and three raw round trips of 4 KiB (goal: ratio <=
//   1.5);
// - DataServerFlushes/CheckIn and DataServerFlushes/PerFileOfAdd: the data
//   server's fsync, fdatasync and sync_file_range calls for one
//   "checkinfile" and per file of an "addtree" of 1,000 files, counted by
//   strace attached to the data server, with the calls by file in the
//   label (goals: <= 3 and <= 0.5).
// Figures that ran programs also give "programs_cpu_ms", the user and
// system time of those programs (QVCommandLine, cp), which a loaded machine
// shakes far less than the time.
// The benchmarks run in this order, once each; the flush counts run last,
// apart from the timed figures, since tracing slows the server. With
// QV_BULK_BENCH_PROFILE=<file> set, one more single check-in runs after
// OneCheckIn under strace ("-f -tt -T", only the network, file opening,
// flush and thread calls, filtered in the kernel), untimed, for a profile
// of where its time goes.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BenchRawPair.h"
#include "centralserver/PasswordHash.h"
#include "integration/TestServerSide.h"
#include "platform/ChildProcess.h"
#include "support/TemporaryFolder.h"

namespace {

constexpr uint32_t kRunBoundMs = 600000;
constexpr const char* kPassword = "bench-password";
constexpr size_t kRoundTripBytes = 4096;

using BenchClock = std::chrono::steady_clock;

double Seconds(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

// User and system time of the child processes that have ended, in seconds:
// the programs a step ran, the servers (still running) not included.
double EndedChildrenCpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct STree {
  const char* name;    // the folder and the project below "/"
  size_t count;
  size_t size;
  bool letters;        // letters (compressible) or any bytes
};

constexpr STree kSmall{"small", 1000, 4096, true};
constexpr STree kLarge{"large", 100, 1024 * 1024, false};

std::string FileName(size_t i) { return "file" + std::to_string(i) + ".dat"; }

// The anchors of the run, by name, in seconds.
std::map<std::string, double>& Anchors() {
  static std::map<std::string, double> anchors;
  return anchors;
}

// The data server's flush calls while it runs: strace attached to it,
// each call noted with the path of its file.
class CFlushTrace {
 public:
  bool Start(int32_t pid, const std::string& outPath) {
    m_outPath = outPath;
    // strace says on its error output when it has attached: that line is
    // the hand-off.
    const std::string command = "exec strace -f -y -e trace=fsync,fdatasync,sync_file_range,syncfs -o '" +
                                outPath + "' -p " + std::to_string(pid) + " 2>&1";
    if (!CPlatformChildProcess::Start("/bin/sh", {"-c", command}, &m_child)) return false;
    std::string line;
    while (m_child.ReadLine(kRunBoundMs, &line)) {
      if (line.find("attached") != std::string::npos) return true;
    }
    return false;
  }

  // The calls counted, by call and file name ("fsync HierarchyData.dat");
  // false when strace did not end well.
  bool Stop(std::map<std::string, int64_t>* calls) {
    calls->clear();
    if (!m_child.SendSignal(SIGINT)) return false;
    std::string line;
    while (m_child.ReadLine(kRunBoundMs, &line)) {
    }
    int32_t status = -1;
    if (!m_child.WaitForExit(kRunBoundMs, &status)) return false;
    std::ifstream in(m_outPath);
    for (std::string row; std::getline(in, row);) {
      for (const char* name : {"fsync(", "fdatasync(", "sync_file_range(", "syncfs("}) {
        const size_t at = row.find(name);
        // "<... fsync resumed>" ends a call already counted.
        if (at == std::string::npos || (at > 0 && row[at - 1] != ' ')) continue;
        const size_t open = row.find('<', at);
        const size_t close = row.find('>', open == std::string::npos ? at : open);
        std::string file = open == std::string::npos || close == std::string::npos
                               ? "?"
                               : row.substr(open + 1, close - open - 1);
        if (const size_t slash = file.rfind('/'); slash != std::string::npos) file.erase(0, slash + 1);
        ++(*calls)[std::string(name, std::char_traits<char>::length(name) - 1) + " " + file];
      }
    }
    return true;
  }

 private:
  CPlatformChildProcess m_child;
  std::string m_outPath;
};

class CBulkBench {
 public:
  // Empty when ready; else what failed.
  std::string Prepare() {
    struct statfs info {};
    if (statfs(m_folder.GetPath().c_str(), &info) != 0 || info.f_type == TMPFS_MAGIC ||
        info.f_type == RAMFS_MAGIC) {
      return "the temporary folder " + m_folder.GetPath() + " is not on a disk: set TMPDIR to one";
    }
    if (!m_side.IsReady() || m_side.AddDatabase("Bench", ETestDatabase::kEmpty) == -1 ||
        m_side.AddUser("bench", "Bench", kPassword) == -1 || !m_side.Start()) {
      return "the server side did not start: " + m_side.GetProblem();
    }
    std::mt19937 random(11);
    for (const STree& tree : {kSmall, kLarge}) {
      std::vector<std::string>& contents = m_contents[tree.name];
      std::filesystem::create_directories(PathOf(tree.name));
      for (size_t i = 0; i < tree.count; ++i) {
        std::string bytes(tree.size, '\0');
        for (char& c : bytes) c = static_cast<char>(tree.letters ? 'a' + random() % 26 : random());
        std::ofstream(PathOf(std::string(tree.name) + "/" + FileName(i)), std::ios::binary) << bytes;
        contents.push_back(std::move(bytes));
      }
    }
    return {};
  }

  // Runs the program with arguments after the log-in, then "-logout";
  // true when it ended with status 0.
  bool Run(const std::vector<std::string>& arguments, const std::string& traceTo = {}) {
    std::vector<std::string> all = {"-login", "127.0.0.1", std::to_string(m_side.GetClientPort()), "bench"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    all.emplace_back("-logout");
    std::string program = QV_COMMAND_LINE_PATH;
    if (!traceTo.empty()) {
      // Only the calls that mark the steps are stopped at, so that the
      // others keep close to their untraced speed.
      all.insert(all.begin(), {"-f", "-tt", "-T", "--seccomp-bpf", "-e",
                               "trace=%network,openat,rename,fsync,fdatasync,clone3,exit,exit_group", "-o",
                               traceTo, program});
      program = "/usr/bin/strace";
    }
    CPlatformChildProcess child;
    if (!CPlatformChildProcess::Start(program, all,
                                      {"QV_USER_DATA_DIR=" + PathOf("user"),
                                       "QV_KEY_SETTINGS=" + m_side.GetKeySettingsPath(),
                                       std::string("QV_PASSWORD=") + kPassword},
                                      &child)) {
      return false;
    }
    return Finish(&child);
  }

  static bool RunProgram(const std::string& path, const std::vector<std::string>& arguments) {
    CPlatformChildProcess child;
    return CPlatformChildProcess::Start(path, arguments, &child) && Finish(&child);
  }

  // Writes the tree's files into folder, one fsync per file.
  bool WriteFsync(const STree& tree, const std::string& folder) {
    std::filesystem::create_directories(PathOf(folder));
    const std::vector<std::string>& contents = m_contents[tree.name];
    for (size_t i = 0; i < contents.size(); ++i) {
      const int fd = open(PathOf(folder + "/" + FileName(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      const bool written = write(fd, contents[i].data(), contents[i].size()) ==
                               static_cast<ssize_t>(contents[i].size()) &&
                           fsync(fd) == 0;
      if (close(fd) != 0 || !written) return false;
    }
    return true;
  }

  int32_t GetDataServerId() { return m_side.GetProcess(ETestServer::kData).GetProcessId(); }
  std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }

 private:
  static bool Finish(CPlatformChildProcess* child) {
    std::string line;
    while (child->ReadLine(kRunBoundMs, &line)) {
    }
    int32_t status = -1;
    return child->WaitForExit(kRunBoundMs, &status) && status == 0;
  }

  CTemporaryFolder m_folder{"bulk-bench"};
  CTestServerSide m_side{ETestHashCost::kDefault};
  std::map<std::string, std::vector<std::string>> m_contents;
};

CBulkBench* Bench(std::string* problem) {
  // Destroyed at exit, which stops the servers it started.
  static std::string failure;
  static const std::unique_ptr<CBulkBench> bench = [] {
    auto made = std::make_unique<CBulkBench>();
    failure = made->Prepare();
    return failure.empty() ? std::move(made) : nullptr;
  }();
  *problem = failure;
  return bench.get();
}

// Times one step once; the error names the step that failed. A named
// anchor is kept for the figures after it; a figure with an anchor gets
// the ratio beside it.
template <typename Step>
void TimeOnce(benchmark::State& state, const std::string& keep, const std::string& anchor, Step step) {
  std::string problem;
  CBulkBench* bench = Bench(&problem);
  if (bench == nullptr) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    const double cpuBefore = EndedChildrenCpuSeconds();
    const auto start = BenchClock::now();
    if (const char* failed = step(*bench); failed != nullptr) {
      state.SkipWithError(failed);
      return;
    }
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    // Far less shaken by a loaded machine than the time itself.
    if (const double cpu = EndedChildrenCpuSeconds() - cpuBefore; cpu > 0) {
      state.counters["programs_cpu_ms"] = cpu * 1000.0;
    }
    if (!keep.empty()) Anchors()[keep] = seconds;
    if (!anchor.empty() && Anchors().count(anchor) != 0) {
      state.counters["anchor_ms"] = Anchors()[anchor] * 1000.0;
      state.counters["ratio"] = seconds / Anchors()[anchor];
    }
  }
}

void Register(const std::string& name, void (*function)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name.c_str(), function)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

template <const STree& tree>
void BM_WriteFsync(benchmark::State& state) {
  TimeOnce(state, std::string("write/") + tree.name, "", [](CBulkBench& bench) -> const char* {
    return bench.WriteFsync(tree, std::string("anchor-") + tree.name) ? nullptr : "write and fsync failed";
  });
}

template <const STree& tree>
void BM_Add(benchmark::State& state) {
  TimeOnce(state, "", std::string("write/") + tree.name, [](CBulkBench& bench) -> const char* {
    return bench.Run({"-addtree", "Bench", "/", bench.PathOf(tree.name), "*"}) ? nullptr : "addtree failed";
  });
}

template <const STree& tree>
void BM_CopyTree(benchmark::State& state) {
  TimeOnce(state, std::string("copy/") + tree.name, "", [](CBulkBench& bench) -> const char* {
    return CBulkBench::RunProgram("/bin/cp", {"-r", bench.PathOf(tree.name), bench.PathOf(std::string("cp-") + tree.name)})
               ? nullptr
               : "cp -r failed";
  });
}

template <const STree& tree>
void BM_Get(benchmark::State& state) {
  TimeOnce(state, "", std::string("copy/") + tree.name, [](CBulkBench& bench) -> const char* {
    return bench.Run({"-getlatestproject", "Bench", std::string("/") + tree.name,
                      bench.PathOf(std::string("get-") + tree.name)})
               ? nullptr
               : "getlatestproject failed";
  });
}

void BM_CheckOutChangeCheckIn(benchmark::State& state) {
  TimeOnce(state, "", "write/small", [](CBulkBench& bench) -> const char* {
    if (!bench.Run({"-checkoutproject", "Bench", "/small", bench.PathOf("work")})) return "checkoutproject failed";
    for (size_t i = 0; i < kSmall.count; ++i) {
      std::ofstream(bench.PathOf("work/" + FileName(i)), std::ios::binary | std::ios::in) << "X";
    }
    return bench.Run({"-checkinproject", "Bench", "/small", "changed"}) ? nullptr : "checkinproject failed";
  });
}

void BM_SingleCommandAnchor(benchmark::State& state) {
  CPasswordHash hash;
  std::string stored;
  if (!hash.Hash(kPassword, &stored)) {
    state.SkipWithError("no password hash");
    return;
  }
  double start = 0, verify = 0, trips = 0;
  TimeOnce(state, "single", "", [&](CBulkBench&) -> const char* {
    auto begin = BenchClock::now();
    if (!CBulkBench::RunProgram(QV_TRIVIAL_PROGRAM_PATH, {})) return "the trivial program failed";
    start = Seconds(begin);
    begin = BenchClock::now();
    if (!hash.Verify(stored, kPassword)) return "the verify failed";
    verify = Seconds(begin);
    begin = BenchClock::now();
    CBenchRawPair pair(kRoundTripBytes, kRoundTripBytes);
    for (int i = 0; i < 3; ++i) pair.RoundTrip();
    trips = Seconds(begin);
    return nullptr;
  });
  state.counters["start_ms"] = start * 1000.0;
  state.counters["argon2id_ms"] = verify * 1000.0;
  state.counters["trips_ms"] = trips * 1000.0;
}

void BM_OneCheckIn(benchmark::State& state) {
  std::string problem;
  CBulkBench* bench = Bench(&problem);
  if (bench == nullptr || !bench->Run({"-checkoutfile", "Bench", "/small", FileName(0)})) {
    state.SkipWithError("the file could not be checked out");
    return;
  }
  std::ofstream(bench->PathOf("work/" + FileName(0)), std::ios::binary | std::ios::in) << "Y";
  TimeOnce(state, "", "single", [](CBulkBench& b) -> const char* {
    return b.Run({"-checkinfile", "Bench", "/small", FileName(0), "one"}) ? nullptr : "checkinfile failed";
  });
  if (const char* profile = std::getenv("QV_BULK_BENCH_PROFILE"); profile != nullptr && *profile != '\0') {
    if (!bench->Run({"-checkoutfile", "Bench", "/small", FileName(3)})) return;
    std::ofstream(bench->PathOf("work/" + FileName(3)), std::ios::binary | std::ios::in) << "P";
    bench->Run({"-checkinfile", "Bench", "/small", FileName(3), "profiled"}, profile);
  }
}

void BM_OneCheckOut(benchmark::State& state) {
  TimeOnce(state, "", "single", [](CBulkBench& b) -> const char* {
    return b.Run({"-checkoutfile", "Bench", "/small", FileName(1)}) ? nullptr : "checkoutfile failed";
  });
}

// Reports the flushes of the data server during step, divided by per.
template <typename Step>
void CountFlushes(benchmark::State& state, double per, Step step) {
  std::string problem;
  CBulkBench* bench = Bench(&problem);
  if (bench == nullptr) {
    state.SkipWithError(problem.c_str());
    return;
  }
  for (auto _ : state) {
    CFlushTrace trace;
    if (!trace.Start(bench->GetDataServerId(), bench->PathOf("strace.txt"))) {
      state.SkipWithError("strace could not attach to the data server");
      return;
    }
    const bool done = step(*bench);
    std::map<std::string, int64_t> calls;
    if (!trace.Stop(&calls) || !done) {
      state.SkipWithError(done ? "strace gave no count" : "the traced step failed");
      return;
    }
    int64_t total = 0, data = 0;
    std::string label;
    for (const auto& [what, count] : calls) {
      total += count;
      if (what.rfind("fdatasync", 0) == 0) data += count;
      if (!label.empty()) label += ", ";
      label += what + " " + std::to_string(count);
    }
    state.SetIterationTime(1e-9);
    state.counters["flushes"] = static_cast<double>(total);
    state.counters["fdatasync"] = static_cast<double>(data);
    state.counters["per"] = static_cast<double>(total) / per;
    state.SetLabel(label);
  }
}

void BM_FlushesPerCheckIn(benchmark::State& state) {
  std::string problem;
  CBulkBench* bench = Bench(&problem);
  if (bench == nullptr || !bench->Run({"-checkoutfile", "Bench", "/small", FileName(2)})) {
    state.SkipWithError("the file could not be checked out");
    return;
  }
  std::ofstream(bench->PathOf("work/" + FileName(2)), std::ios::binary | std::ios::in) << "Z";
  CountFlushes(state, 1.0, [](CBulkBench& b) {
    return b.Run({"-checkinfile", "Bench", "/small", FileName(2), "traced"});
  });
}

void BM_FlushesPerFileOfAdd(benchmark::State& state) {
  CountFlushes(state, static_cast<double>(kSmall.count), [](CBulkBench& b) {
    std::error_code error;
    std::filesystem::copy(b.PathOf("small"), b.PathOf("traced"), error);
    return !error && b.Run({"-addtree", "Bench", "/", b.PathOf("traced"), "*"});
  });
}

const bool kRegistered = [] {
  Register("WriteFsync/1000x4KiB", BM_WriteFsync<kSmall>);
  Register("Add/1000x4KiB", BM_Add<kSmall>);
  Register("WriteFsync/100x1MiB", BM_WriteFsync<kLarge>);
  Register("Add/100x1MiB", BM_Add<kLarge>);
  Register("CopyTree/1000x4KiB", BM_CopyTree<kSmall>);
  Register("Get/1000x4KiB", BM_Get<kSmall>);
  Register("CopyTree/100x1MiB", BM_CopyTree<kLarge>);
  Register("Get/100x1MiB", BM_Get<kLarge>);
  Register("CheckOutChangeCheckIn/1000x4KiB", BM_CheckOutChangeCheckIn);
  Register("SingleCommandAnchor", BM_SingleCommandAnchor);
  Register("OneCheckIn", BM_OneCheckIn);
  Register("OneCheckOut", BM_OneCheckOut);
  Register("DataServerFlushes/CheckIn", BM_FlushesPerCheckIn);
  Register("DataServerFlushes/PerFileOfAdd", BM_FlushesPerFileOfAdd);
  return true;
}();

}  // namespace
