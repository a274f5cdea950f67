/*
 * Keeps a set of services as files below one root folder and starts, stops and removes the
 * processes behind them. The object holds no more than the root path, so each call reads the files
 * anew and sees what other processes changed. Create writes an entry, Start turns it into a
 * command line and waits for the launched process to exit, and the daemon is afterwards known
 * through the status record in its state folder. That record counts as live only while its pid
 * still has the recorded start time. Deleting a running service leaves a mark, and later calls
 * finish the removal through RemoveIfMarkedAndStopped.
 */
#include "platform/ServiceRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "KeyValueLines.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Process.h"
#include "platform/ServiceStatus.h"

namespace {

// A service named web owns web.service, web.state and web.delete directly below the root. List
// finds services by the first suffix alone.
constexpr const char* kEntrySuffix = ".service";
constexpr const char* kStateSuffix = ".state";
constexpr const char* kMarkSuffix = ".delete";
// How long Terminate waits for a killed process to be gone.
constexpr uint32_t kKillWaitMs = 10000;

// The ids default to 0, which is root, so they mean something only after LookUpAccount has
// returned true. The name is kept because getgrouplist wants a name, not a uid.
struct AccountIds {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name;
};

// An unknown name makes getpwnam_r return 0 with a null result, so both have to be tested. The
// strings of the found entry lie in the local buffer, which is why the name is copied out. On
// failure out stays untouched.
bool LookUpAccount(const std::string& name, AccountIds* out) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  out->uid = found->pw_uid;
  out->gid = found->pw_gid;
  out->name = found->pw_name;
  return true;
}

// The supplementary groups of account, as its services get them.
bool GroupsOf(const AccountIds& account, std::vector<gid_t>* groups) {
  int count = 64;
  groups->resize(static_cast<size_t>(count));
  // When the array is too small, getgrouplist fails and puts the needed number into count. With
  // 100 groups the first call fails and sets count to 100, and the second call fits.
  if (::getgrouplist(account.name.c_str(), account.gid, groups->data(), &count) < 0) {
    groups->resize(static_cast<size_t>(count));
    if (::getgrouplist(account.name.c_str(), account.gid, groups->data(), &count) < 0) {
      return false;
    }
  }
  // After success count is the number really filled in. The vector is cut to it because callers
  // hand its size to setgroups, and leftover zeros would mean group 0.
  groups->resize(static_cast<size_t>(count));
  return true;
}

// Entries are stored one value to a line without escaping, so a line break inside a value would
// start a new line of the file. The cast keeps UTF-8 bytes from 0x80 up, which are negative as
// signed char, from counting as control characters.
bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// At least one character must follow the prefix, so "QV_" alone is refused. Create filters by this
// rule and ParseEntry checks it again, so the two must change together.
bool IsValidVariableName(std::string_view name) {
  if (name.size() <= 3 || name.substr(0, 3) != "QV_") {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// found turns false only when the file does not exist. A file that exists but cannot be read gives
// empty text with found true, which ReadEntry then reports as kInvalid and not as kNotInstalled.
std::string ReadText(const std::string& path, bool* found) {
  std::vector<uint8_t> bytes;
  const PlatformFileResult read = PlatformReadWholeFile(path, &bytes);
  *found = read != PlatformFileResult::kNotFound;
  if (read != PlatformFileResult::kOk) {
    return {};
  }
  return std::string(bytes.begin(), bytes.end());
}

// What a daemon said on standard error before it detached: the start-up
// file of its state folder, kept for the operator until the next start.
constexpr const char* kStartOutputName = "/start.err";
constexpr size_t kReasonLimit = 1024;

// The sizes of the event logs in folder, so that only what a start adds is
// read afterwards.
std::vector<std::pair<std::string, uint64_t>> ListEventLogs(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, the same as a folder without logs. Sizes
  // come from stat, so a link to a regular file counts as a log.
  std::vector<std::pair<std::string, uint64_t>> logs;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return logs;
  const std::string suffix = ".events.log";
  while (const dirent* item = ::readdir(listing)) {
    const std::string file = item->d_name;
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    struct stat info {};
    const std::string path = folder + "/" + file;
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      logs.emplace_back(path, static_cast<uint64_t>(info.st_size));
    }
  }
  ::closedir(listing);
  return logs;
}

// Line ends and spaces are taken off the end only, and the limit counts bytes after that trimming.
std::string TrimLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line.size() > kReasonLimit ? line.substr(0, kReasonLimit) : line;
}

// The daemon's own words for a start that failed: the last error event
// its logs gained since before (the text after time, source, type,
// category and id), else the last line it wrote on standard error.
std::string FindStartFailureReason(const std::string& dataFolder,
                                   const std::vector<std::pair<std::string, uint64_t>>& before,
                                   const std::string& startOutput) {
  std::string reason;
  // reason is overwritten by each later match, so within one log the newest error wins, and
  // between logs the one that the folder listing gives last.
  for (const auto& [path, size] : ListEventLogs(dataFolder)) {
    // A log missing from the earlier list appeared during this start, so it is read from its
    // beginning.
    uint64_t offset = 0;
    for (const auto& [known, knownSize] : before) {
      if (known == path) offset = knownSize;
    }
    bool found = false;
    const std::string text = ReadText(path, &found);
    // A log now shorter than before was cut or replaced, which makes the old size useless as a
    // starting point, so all of it is read.
    if (offset > text.size()) offset = 0;
    size_t start = offset;
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      start = end == std::string::npos ? text.size() : end + 1;
      // time source type category id text
      size_t field = 0;
      size_t at = 0;
      std::string type;
      // For "t1 app error 0 7 disk full" the five rounds leave type at "error" and at on index 17,
      // where "disk full" begins. A line with fewer than five spaces ends with at on npos and is
      // passed over.
      while (field < 5 && at != std::string::npos) {
        const size_t next = line.find(' ', at);
        if (field == 2) type = line.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? next : next + 1;
        ++field;
      }
      if (type == "error" && at != std::string::npos) reason = TrimLine(line.substr(at));
    }
  }
  if (!reason.empty()) return reason;
  bool found = false;
  const std::string output = ReadText(startOutput, &found);
  // With the output "a\nb\n" the last character that counts is at 2 and the line break before it
  // at 1, so the result is "b". Output of nothing but blanks and line breaks gives an empty
  // reason.
  size_t end = output.find_last_not_of("\n\r ");
  if (end == std::string::npos) return {};
  const size_t begin = output.rfind('\n', end);
  return TrimLine(output.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1)));
}

// Pairs an entry with its creation stamp, which List sorts by and ReadEntry drops.
struct ParsedEntry {
  CServiceEntry entry;
  uint64_t created = 0;
};

// The fixed keys, in the order they are written; the environment follows.
constexpr const char* kEntryKeys[] = {"name",    "display_name", "description", "program",  "data_dir",
                                      "start",   "account",      "created",     "env_count"};

// The values match kEntryKeys by position, and ParseEntry reads them back by the same index, so a
// new key has to be added in all three places. Nothing is escaped here: Create must already have
// refused control characters.
std::string FormatEntry(const CServiceEntry& entry, const std::vector<std::string>& environment, uint64_t created) {
  const std::string values[] = {entry.name,
                                entry.displayName,
                                entry.description,
                                entry.program,
                                entry.dataFolder,
                                entry.startType == EServiceStartType::kAuto ? "auto" : "demand",
                                entry.account,
                                std::to_string(created),
                                std::to_string(environment.size())};
  std::string text;
  for (size_t i = 0; i < std::size(kEntryKeys); ++i) {
    text += std::string(kEntryKeys[i]) + " = " + values[i] + "\n";
  }
  for (const std::string& variable : environment) {
    // The split is at the first equals sign, so "QV_A=b=c" becomes "env.QV_A = b=c". Create keeps
    // only variables that have one.
    const size_t equals = variable.find('=');
    text += "env." + variable.substr(0, equals) + " = " + variable.substr(equals + 1) + "\n";
  }
  return text;
}

// Every key in its place, the environment counted, so that an entry cut
// anywhere never parses.
bool ParseEntry(std::string_view text, const std::string& name, ParsedEntry* out) {
  std::vector<std::pair<std::string, std::string>> lines;
  // The minimum number of lines makes the fixed indexes 0 to 8 below valid.
  if (!PlatformSplitKeyValueLines(text, &lines) || lines.size() < std::size(kEntryKeys)) {
    return false;
  }
  for (size_t i = 0; i < std::size(kEntryKeys); ++i) {
    if (lines[i].first != kEntryKeys[i]) {
      return false;
    }
  }
  ParsedEntry parsed;
  CServiceEntry& entry = parsed.entry;
  entry.name = lines[0].second;
  entry.displayName = lines[1].second;
  entry.description = lines[2].second;
  entry.program = lines[3].second;
  entry.dataFolder = lines[4].second;
  entry.account = lines[6].second;
  uint64_t count = 0;
  // The stored name must equal the one asked for, so an entry file that was renamed no longer
  // parses. The count ties the file's length to its content: env_count 2 needs exactly 11 lines,
  // nine fixed ones and two variables.
  if (entry.name != name || entry.program.empty() || entry.program[0] != '/' || entry.dataFolder.empty() ||
      entry.dataFolder[0] != '/' || entry.account.empty() ||
      !PlatformParseDecimal(lines[7].second, UINT64_MAX, &parsed.created) ||
      !PlatformParseDecimal(lines[8].second, 1000, &count) || count != lines.size() - std::size(kEntryKeys)) {
    return false;
  }
  if (lines[5].second == "auto") {
    entry.startType = EServiceStartType::kAuto;
  } else if (lines[5].second == "demand") {
    entry.startType = EServiceStartType::kDemand;
  } else {
    return false;
  }
  for (size_t i = std::size(kEntryKeys); i < lines.size(); ++i) {
    const std::string& key = lines[i].first;
    if (key.rfind("env.", 0) != 0 || !IsValidVariableName(std::string_view(key).substr(4))) {
      return false;
    }
    // Dropping the four characters of "env." and joining with an equals sign restores the
    // NAME=value form that Start passes to execve.
    entry.environment.push_back(key.substr(4) + "=" + lines[i].second);
  }
  *out = std::move(parsed);
  return true;
}

// Nanoseconds since the epoch, so 2 s and 5 ns give 2000000005. It follows the wall clock: after
// the clock is set back, a newer service can sort before an older one.
uint64_t CreationStamp() {
  timespec now{};
  (void)::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

// The descriptor becomes readable when the process ends, which lets poll wait with a time limit
// that waitpid does not offer. The result is negative when the call fails.
int OpenProcessFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Waits at most timeoutMs for the child behind pidFd and reaps it; its
// exit status (signal: 128 + its number), or -1 when it has not ended.
int WaitForChild(pid_t pid, int pidFd, uint32_t timeoutMs) {
  pollfd waiting{pidFd, POLLIN, 0};
  int ready = 0;
  do {
    // The limit is capped because a value above INT32_MAX would turn negative, and poll waits
    // without end on a negative timeout.
    ready = ::poll(&waiting, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    return -1;
  }
  int status = 0;
  // poll has already seen the child end, so this does not wait for long; it collects the status
  // and removes the zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    return WEXITSTATUS(status);
  }
  // A child killed by SIGKILL gives 128 + 9 = 137. No ended child gives a negative number, so -1
  // is free to mean still running.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

// In the forked child: only async-signal-safe calls until the exec.
[[noreturn]] void ExecService(const std::vector<char*>& argv, const std::vector<char*>& envp, bool switchUser,
                              const AccountIds& account, const std::vector<gid_t>& groups, int errorFd) {
  // The signal mask and ignored signals outlive an exec, so both are reset here, or the service
  // might never see the SIGTERM that Stop sends. Each failure on the way, the exec's own included,
  // ends with 127, which Start receives as the launcher's exit status.
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) {
      ::signal(number, SIG_DFL);
    }
  }
  // Input and output go to /dev/null, and errors go to the start-up file if it could be opened.
  // The copies dup2 makes lack the close-on-exec flag, so they stay open in the service although
  // errorFd itself has it.
  const int nullFd = ::open("/dev/null", O_RDWR);
  if (nullFd < 0 || ::dup2(nullFd, 0) < 0 || ::dup2(nullFd, 1) < 0 ||
      ::dup2(errorFd >= 0 ? errorFd : nullFd, 2) < 0) {
    ::_exit(127);
  }
  // The service must not inherit the caller's open files. Where the close_range call fails, the
  // loop closes the numbers from 3 to 65535 one by one.
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
    for (int fd = 3; fd < 65536; ++fd) {
      ::close(fd);
    }
  }
  // The groups and the gid have to change while the process is still root; after setuid it may no
  // longer change them. A failure ends the child, so the program does not run with root's rights
  // in place of the account's.
  if (switchUser && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
                     ::setuid(account.uid) != 0)) {
    ::_exit(127);
  }
  // The daemon would otherwise keep the caller's working folder in use for as long as it runs.
  if (::chdir("/") != 0) {
    ::_exit(127);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

}  // namespace

// The name becomes part of a path, so this check must come before EntryPath, StateFolder or
// MarkPath is used for file access. Without a slash or a leading dot, the result stays directly
// below the root.
bool IsValidServiceName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.' || name[0] == '-') {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
  });
}

EAccountReach CheckAccountReaches(const std::string& accountName, const std::vector<AccountPathAccess>& paths,
                                  std::string* unreachable) {
  // The test runs in a forked child that takes on the account's ids and calls access on each path.
  // Root could not come back from setuid, so the calling process must not switch itself.
  unreachable->clear();
  AccountIds account;
  if (!LookUpAccount(accountName, &account)) {
    return EAccountReach::kNoSuchAccount;
  }
  // The caller's own account needs no switch, and it is answered without looking at the paths.
  if (account.uid == ::geteuid() || paths.empty()) {
    return EAccountReach::kReaches;
  }
  std::vector<gid_t> groups;
  // Only root may take on another account's groups and ids.
  if (::geteuid() != 0 || !GroupsOf(account, &groups)) {
    return EAccountReach::kCannotCheck;
  }
  // The child's exit code names the first path it cannot reach (1-based).
  const size_t checked = std::min<size_t>(paths.size(), 200);
  const pid_t child = ::fork();
  if (child < 0) {
    return EAccountReach::kCannotCheck;
  }
  if (child == 0) {
    // Only async-signal-safe calls in the child.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(account.gid) != 0 ||
        ::setuid(account.uid) != 0) {
      ::_exit(255);
    }
    // If the third path fails, i is 2, the child exits with 3 and the parent picks paths[2]. An
    // exit status holds one byte, so the cap of 200 keeps path numbers apart from 255, which means
    // the switch itself failed.
    for (size_t i = 0; i < checked; ++i) {
      // access judges by the real ids, and setuid called by root changes the real uid as well, so
      // the answer is the account's and not root's.
      if (::access(paths[i].path.c_str(), paths[i].mode) != 0) {
        ::_exit(static_cast<int>(i + 1));
      }
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code to read, so nothing is known about the paths.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
    return EAccountReach::kCannotCheck;
  }
  const int first = WEXITSTATUS(status);
  if (first == 0) {
    return EAccountReach::kReaches;
  }
  *unreachable = paths[static_cast<size_t>(first - 1)].path;
  return EAccountReach::kUnreachable;
}

// A variable that is set but empty counts as not set.
std::string ChooseServiceRegistryRoot() {
  if (const char* fromEnvironment = std::getenv(kServiceRegistryVariable);
      fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return kServiceRegistryDefaultRoot;
}

// The path helpers simply append the name, so they rely on the closing slash. An empty root
// becomes "/".
CServiceRegistry::CServiceRegistry(std::string root) : m_root(std::move(root)) {
  if (m_root.empty() || m_root.back() != '/') {
    m_root.push_back('/');
  }
}

std::string CServiceRegistry::EntryPath(const std::string& name) const { return m_root + name + kEntrySuffix; }

std::string CServiceRegistry::StateFolder(const std::string& name) const { return m_root + name + kStateSuffix; }

std::string CServiceRegistry::MarkPath(const std::string& name) const { return m_root + name + kMarkSuffix; }

// Write and search rights on the root folder are what creating, replacing and removing files in it
// take. A root folder that does not exist fails here too, so Create and Start then answer
// kAccessDenied.
bool CServiceRegistry::CheckFullAccess() { return ::access(m_root.c_str(), W_OK | X_OK) == 0; }

EServiceResult CServiceRegistry::ReadEntry(const std::string& name, CServiceEntry* out) {
  *out = CServiceEntry();
  // A malformed name is answered like an unknown one, before a path is built from it.
  if (!IsValidServiceName(name)) {
    return EServiceResult::kNotInstalled;
  }
  bool found = false;
  const std::string text = ReadText(EntryPath(name), &found);
  if (!found) {
    return EServiceResult::kNotInstalled;
  }
  ParsedEntry parsed;
  if (!ParseEntry(text, name, &parsed)) {
    return EServiceResult::kInvalid;
  }
  *out = std::move(parsed.entry);
  return EServiceResult::kOk;
}

// Returns the pid of the live daemon, or 0. status may be null; the exit codes are copied even for
// a daemon that has ended, while state, controls and pid are filled only for a live one, so the
// caller has to reset status first.
int32_t CServiceRegistry::FindRunningProcess(const std::string& name, CServiceStatus* status) {
  bool found = false;
  const std::string text = ReadText(StateFolder(name) + "/status", &found);
  PlatformServiceStatusRecord record;
  if (!found || !PlatformParseServiceStatusRecord(text, &record)) {
    return 0;
  }
  // Pids are reused, so the number alone proves nothing and the start times must agree.
  // PlatformGetProcessStartTime gives 0 for a process that is gone, and a record holding 0 would
  // match that, hence the last test.
  const bool running = record.status.state != EPlatformServiceState::kStopped &&
                       PlatformGetProcessStartTime(record.pid) == record.startTime && record.startTime != 0;
  if (status != nullptr) {
    status->exitCode = record.status.exitCode;
    status->serviceSpecificExitCode = record.status.serviceSpecificExitCode;
    if (running) {
      status->state = record.status.state;
      status->acceptsStop = (record.status.controlsAccepted & kPlatformServiceAcceptStop) != 0;
      status->pid = record.pid;
    }
  }
  return running ? record.pid : 0;
}

// Finishes a deletion that Delete had to put off, and returns true when it did, so callers treat
// the name as gone. The mark is removed last: if the removal is interrupted, the mark remains and
// the next call takes it up again.
bool CServiceRegistry::RemoveIfMarkedAndStopped(const std::string& name) {
  if (!IsValidServiceName(name) || !PlatformFileExists(MarkPath(name)) || FindRunningProcess(name, nullptr) != 0) {
    return false;
  }
  (void)PlatformRemoveFile(EntryPath(name));
  (void)PlatformRemoveFolderTree(StateFolder(name));
  (void)PlatformRemoveFile(MarkPath(name));
  return true;
}

EServiceResult CServiceRegistry::Query(const std::string& name, CServiceStatus* out) {
  *out = CServiceStatus();
  if (!IsValidServiceName(name)) {
    return EServiceResult::kNotInstalled;
  }
  // This sets a missing root, where nothing can be installed, apart from one the caller may not
  // read.
  if (::access(m_root.c_str(), R_OK | X_OK) != 0) {
    return errno == ENOENT ? EServiceResult::kNotInstalled : EServiceResult::kAccessDenied;
  }
  if (RemoveIfMarkedAndStopped(name) || !PlatformFileExists(EntryPath(name))) {
    return EServiceResult::kNotInstalled;
  }
  out->installed = true;
  // A finished deletion was cleared just above, so a mark found here belongs to a service that was
  // still running then.
  out->markedForDelete = PlatformFileExists(MarkPath(name));
  (void)FindRunningProcess(name, out);
  return EServiceResult::kOk;
}

EServiceResult CServiceRegistry::Create(const CServiceEntry& given) {
  // Works on a copy because the program path and the account are rewritten before they are stored.
  CServiceEntry entry = given;
  if (!IsValidServiceName(entry.name) || entry.program.empty() || entry.program[0] != '/' ||
      entry.dataFolder.empty() || entry.dataFolder[0] != '/' || HasControlCharacter(entry.displayName) ||
      HasControlCharacter(entry.description) || HasControlCharacter(entry.dataFolder) ||
      HasControlCharacter(entry.account)) {
    return EServiceResult::kInvalid;
  }
  struct stat programInfo {};
  if (::stat(entry.program.c_str(), &programInfo) != 0 || !S_ISREG(programInfo.st_mode) ||
      ::access(entry.program.c_str(), X_OK) != 0) {
    return EServiceResult::kInvalid;
  }
  // The stored path has its links resolved, and the result can hold characters the given path did
  // not, so it is checked only now.
  entry.program = PlatformGetCanonicalPath(entry.program);
  if (entry.program.empty() || HasControlCharacter(entry.program)) {
    return EServiceResult::kInvalid;
  }
  if (entry.account.empty()) {
    entry.account = PlatformGetUserName();
  }
  AccountIds account;
  if (!LookUpAccount(entry.account, &account)) {
    return EServiceResult::kInvalid;
  }
  // Variables that fail the tests are left out without an error. The comparison includes the
  // equals sign: after "QV_A=1", "QV_A=2" matches in its first 5 characters and is dropped, while
  // "QV_AB=1" is kept.
  std::vector<std::string> environment;
  for (const std::string& variable : entry.environment) {
    const size_t equals = variable.find('=');
    if (equals != std::string::npos && IsValidVariableName(std::string_view(variable).substr(0, equals)) &&
        !HasControlCharacter(variable) &&
        std::none_of(environment.begin(), environment.end(), [&](const std::string& taken) {
          return taken.compare(0, equals + 1, variable, 0, equals + 1) == 0;
        })) {
      environment.push_back(variable);
    }
  }
  if (!CheckFullAccess()) {
    return EServiceResult::kAccessDenied;
  }
  // This has to come before the entry file is claimed, since a leftover marked entry would make
  // the claim fail with kExists.
  if (RemoveIfMarkedAndStopped(entry.name)) {
    // The marked entry's process has ended, so the name is free again.
  } else if (PlatformFileExists(MarkPath(entry.name))) {
    return EServiceResult::kMarkedForDelete;
  }
  // O_EXCL, so that of two creators of one name only one goes on.
  const std::string path = EntryPath(entry.name);
  // The empty file only reserves the name; until the text replaces it, a reader gets kInvalid.
  const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claim < 0) {
    return errno == EEXIST ? EServiceResult::kExists : EServiceResult::kAccessDenied;
  }
  ::close(claim);
  const std::string state = StateFolder(entry.name);
  const std::string text = FormatEntry(entry, environment, CreationStamp());
  // Owner-only: the service's account writes its status there, root and
  // that account read it.
  const bool made = (::mkdir(state.c_str(), 0700) == 0 || errno == EEXIST) && ::chmod(state.c_str(), 0700) == 0 &&
                    (::geteuid() != 0 || ::chown(state.c_str(), account.uid, account.gid) == 0);
  const PlatformFileResult written =
      made ? PlatformAtomicReplaceFile(path, text.data(), text.size()) : PlatformFileResult::kOther;
  // written is kOther when the folder could not be made, and the first test lets kOther pass, so
  // made is tested on its own. On failure the claimed file and the state folder are removed, which
  // frees the name.
  if ((written != PlatformFileResult::kOk && written != PlatformFileResult::kOther) ||
      ::chmod(path.c_str(), 0600) != 0 || !made) {
    (void)PlatformRemoveFile(path);
    (void)PlatformRemoveFolderTree(state);
    return EServiceResult::kAccessDenied;
  }
  return EServiceResult::kOk;
}

// A stopped service is removed at once and a running one is only marked; both answer kOk, and
// Query tells them apart through markedForDelete.
EServiceResult CServiceRegistry::Delete(const std::string& name) {
  if (!IsValidServiceName(name)) {
    return EServiceResult::kNotInstalled;
  }
  if (!CheckFullAccess()) {
    return EServiceResult::kAccessDenied;
  }
  if (RemoveIfMarkedAndStopped(name) || !PlatformFileExists(EntryPath(name))) {
    return EServiceResult::kNotInstalled;
  }
  if (FindRunningProcess(name, nullptr) != 0) {
    // Only the existence of the mark counts; its content is not read here.
    const PlatformFileResult marked = PlatformAtomicReplaceFile(MarkPath(name), "1\n", 2);
    return marked == PlatformFileResult::kOk || marked == PlatformFileResult::kOther ? EServiceResult::kOk
                                                                                      : EServiceResult::kAccessDenied;
  }
  // The entry goes first because it decides whether the service exists. If that fails, the state
  // folder is left as it was.
  if (PlatformRemoveFile(EntryPath(name)) != PlatformFileResult::kOk) {
    return EServiceResult::kAccessDenied;
  }
  (void)PlatformRemoveFolderTree(StateFolder(name));
  return EServiceResult::kOk;
}

// Launches the program and takes its exit as the answer: 0 within timeoutMs means the daemon is
// up, another code is a failed start, and no exit in time ends launcher and daemon. The daemon
// itself is therefore not a direct child that the caller has to reap.
EServiceResult CServiceRegistry::Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status) {
  CServiceStatus ignored;
  CServiceStatus& result = status != nullptr ? *status : ignored;
  result = CServiceStatus();
  if (!CheckFullAccess()) {
    return EServiceResult::kAccessDenied;
  }
  if (RemoveIfMarkedAndStopped(name)) {
    return EServiceResult::kNotInstalled;
  }
  CServiceEntry entry;
  if (const EServiceResult read = ReadEntry(name, &entry); read != EServiceResult::kOk) {
    return read;
  }
  result.installed = true;
  const bool asRoot = ::geteuid() == 0;
  AccountIds account;
  if (!LookUpAccount(entry.account, &account)) {
    return EServiceResult::kInvalid;
  }
  // lstat looks at the entry itself and not at a link's target. Mode 0644 & 022 is 0 and passes,
  // while 0664 & 022 is 020 and is refused.
  if (asRoot) {
    // An entry another user could write would let that user choose what root runs.
    struct stat info {};
    if (::lstat(EntryPath(name).c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != 0 ||
        (info.st_mode & 022) != 0) {
      return EServiceResult::kAccessDenied;
    }
  } else if (account.uid != ::geteuid()) {
    return EServiceResult::kAccessDenied;
  }
  if (FindRunningProcess(name, nullptr) != 0) {
    return EServiceResult::kAlreadyRunning;
  }
  const std::string state = StateFolder(name);
  // The folder may have been lost since Create. The account has to own it, because the daemon
  // writes its status file there under that account.
  if ((::mkdir(state.c_str(), 0700) != 0 && errno != EEXIST) ||
      (asRoot && ::chown(state.c_str(), account.uid, account.gid) != 0)) {
    return EServiceResult::kStartFailed;
  }
  // Everything the child needs is made before the fork.
  std::vector<gid_t> groups;
  if (asRoot && !GroupsOf(account, &groups)) {
    return EServiceResult::kStartFailed;
  }
  std::vector<std::string> arguments = {entry.program,     "--daemon", "--data-dir", entry.dataFolder,
                                        "--status-file", state + "/status"};
  // This is the service's whole environment; nothing of the caller's is passed on. Entry variables
  // carry the QV_ prefix, so they cannot replace PATH or LANG.
  std::vector<std::string> variables = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LANG=C.UTF-8"};
  variables.insert(variables.end(), entry.environment.begin(), entry.environment.end());
  std::vector<char*> argv;
  std::vector<char*> envp;
  // argv and envp point into these strings, so neither vector may change from here to the fork.
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  for (std::string& variable : variables) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);

  const std::string startOutput = state + kStartOutputName;
  // The folder belongs to the service's account, so root must not follow a link placed there and
  // truncate its target. A failed open does not stop the start: the child then sends its errors to
  // /dev/null.
  const int errorFd = ::open(startOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (errorFd >= 0 && asRoot) (void)::fchown(errorFd, account.uid, account.gid);
  // The sizes have to be taken before the fork, or errors the daemon logs early would pass for old
  // ones.
  const std::vector<std::pair<std::string, uint64_t>> logsBefore = ListEventLogs(entry.dataFolder);
  const pid_t launcher = ::fork();
  if (launcher < 0) {
    if (errorFd >= 0) ::close(errorFd);
    return EServiceResult::kStartFailed;
  }
  if (launcher == 0) {
    ExecService(argv, envp, asRoot, account, groups, errorFd);
  }
  if (errorFd >= 0) ::close(errorFd);
  const int pidFd = OpenProcessFd(launcher);
  int exitStatus = -1;
  // Without the handle no timed wait is possible, so exitStatus stays -1 and the launcher is
  // killed below as if its time had run out.
  if (pidFd >= 0) {
    exitStatus = WaitForChild(launcher, pidFd, timeoutMs);
  }
  if (exitStatus < 0) {
    // Only the launcher knows the daemon before the daemon's first status
    // report: asked to end, it ends the daemon too.
    if (pidFd < 0 || ::kill(launcher, SIGTERM) != 0 || WaitForChild(launcher, pidFd, kKillWaitMs) < 0) {
      ::kill(launcher, SIGKILL);
      // SIGKILL cannot be held off, so this wait needs no limit, and it keeps the launcher from
      // staying behind as a zombie.
      int ignoredStatus = 0;
      while (::waitpid(launcher, &ignoredStatus, 0) < 0 && errno == EINTR) {
      }
    }
    if (pidFd >= 0) {
      ::close(pidFd);
    }
    // A daemon held in start-up holds a stop too, so it is ended outright.
    Terminate(name);
    return EServiceResult::kTimedOut;
  }
  ::close(pidFd);
  (void)FindRunningProcess(name, &result);
  if (exitStatus != 0) {
    // Set after FindRunningProcess, which may have copied an exit code from the status record; the
    // launcher's own code, such as 127 for a failed exec, takes its place.
    result.exitCode = static_cast<uint32_t>(exitStatus);
    result.reason = FindStartFailureReason(entry.dataFolder, logsBefore, startOutput);
    return EServiceResult::kStartFailed;
  }
  return EServiceResult::kOk;
}

// Whoever can write the root may control each service; others need a readable entry that names
// their own account.
bool CServiceRegistry::MayControl(const std::string& name) {
  if (CheckFullAccess()) {
    return true;
  }
  CServiceEntry entry;
  AccountIds account;
  return ReadEntry(name, &entry) == EServiceResult::kOk && LookUpAccount(entry.account, &account) &&
         account.uid == ::geteuid();
}

// Callers check the name and the right to control first. kOk after SIGTERM says only that the
// signal was sent, while SIGKILL also waits for the process to be gone.
EServiceResult CServiceRegistry::SignalService(const std::string& name, int signal) {
  bool found = false;
  const std::string text = ReadText(StateFolder(name) + "/status", &found);
  PlatformServiceStatusRecord record;
  // Start time 0 means the daemon could not find its own, so there is nothing to identify the
  // process by.
  if (!found || !PlatformParseServiceStatusRecord(text, &record) ||
      record.status.state == EPlatformServiceState::kStopped || record.startTime == 0) {
    return EServiceResult::kNotRunning;
  }
  // The handle first, then the start time: a pid reused in between shows
  // another start time, and the handle stays on the process checked.
  CPlatformProcess process;
  if (!CPlatformProcess::Open(record.pid, &process) || PlatformGetProcessStartTime(record.pid) != record.startTime) {
    return EServiceResult::kNotRunning;
  }
  if (!process.SendSignal(signal)) {
    return EServiceResult::kNotRunning;
  }
  if (signal == SIGKILL && !process.WaitForExit(kKillWaitMs)) {
    return EServiceResult::kTimedOut;
  }
  return EServiceResult::kOk;
}

// Returns once SIGTERM is sent; WaitForStop is the call that waits for the end.
EServiceResult CServiceRegistry::Stop(const std::string& name) {
  if (RemoveIfMarkedAndStopped(name) || !IsValidServiceName(name) || !PlatformFileExists(EntryPath(name))) {
    return EServiceResult::kNotInstalled;
  }
  if (!MayControl(name)) {
    return EServiceResult::kAccessDenied;
  }
  return SignalService(name, SIGTERM);
}

EServiceResult CServiceRegistry::Terminate(const std::string& name) {
  if (RemoveIfMarkedAndStopped(name) || !IsValidServiceName(name) || !PlatformFileExists(EntryPath(name))) {
    return EServiceResult::kNotInstalled;
  }
  if (!MayControl(name)) {
    return EServiceResult::kAccessDenied;
  }
  const EServiceResult killed = SignalService(name, SIGKILL);
  // If the killed service was marked, its deletion is finished now. The caller still gets the
  // result of the kill.
  RemoveIfMarkedAndStopped(name);
  return killed;
}

EServiceResult CServiceRegistry::WaitForStop(const std::string& name, uint32_t timeoutMs) {
  if (!IsValidServiceName(name) || !PlatformFileExists(EntryPath(name))) {
    return EServiceResult::kNotInstalled;
  }
  const int32_t pid = FindRunningProcess(name, nullptr);
  CPlatformProcess process;
  // The pid could pass to another process between the lookup and Open, so the record is checked
  // again with the handle held. A service that is not running, or has changed meanwhile, is not
  // waited for and gives kOk.
  if (pid != 0 && CPlatformProcess::Open(pid, &process) && FindRunningProcess(name, nullptr) == pid &&
      !process.WaitForExit(timeoutMs)) {
    return EServiceResult::kTimedOut;
  }
  RemoveIfMarkedAndStopped(name);
  return EServiceResult::kOk;
}

EServiceResult CServiceRegistry::List(std::vector<std::string>* names) {
  names->clear();
  DIR* folder = ::opendir(m_root.c_str());
  if (folder == nullptr) {
    // A root that was never made is an empty registry, not an error.
    return errno == ENOENT ? EServiceResult::kOk : EServiceResult::kAccessDenied;
  }
  std::vector<std::pair<uint64_t, std::string>> found;
  const std::string suffix = kEntrySuffix;
  while (const dirent* item = ::readdir(folder)) {
    const std::string file = item->d_name;
    // A file called just ".service" has no name in front of the suffix and is passed over.
    if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string name = file.substr(0, file.size() - suffix.size());
    if (!IsValidServiceName(name)) {
      continue;
    }
    bool present = false;
    ParsedEntry parsed;
    const std::string text = ReadText(EntryPath(name), &present);
    // An entry that does not parse is listed last, so that it is seen.
    found.emplace_back(ParseEntry(text, name, &parsed) ? parsed.created : UINT64_MAX, name);
  }
  ::closedir(folder);
  // Sorts by creation stamp, oldest first, and by name where stamps are equal.
  std::sort(found.begin(), found.end());
  // Finished deletions are carried out only now, after the folder has been read and closed, so the
  // listing does not change under readdir.
  for (auto& [created, name] : found) {
    if (!RemoveIfMarkedAndStopped(name)) {
      names->push_back(std::move(name));
    }
  }
  return EServiceResult::kOk;
}

// Starts the services one after another in List's order and goes on after a failure, returning the
// first one. The time limit holds for each start, so three services that hang can take three times
// timeoutMs and more.
EServiceResult CServiceRegistry::StartAutomatic(uint32_t timeoutMs) {
  std::vector<std::string> names;
  if (const EServiceResult listed = List(&names); listed != EServiceResult::kOk) {
    return listed;
  }
  EServiceResult first = EServiceResult::kOk;
  for (const std::string& name : names) {
    CServiceEntry entry;
    // An entry that cannot be read is passed over and does not affect the result.
    if (ReadEntry(name, &entry) != EServiceResult::kOk || entry.startType != EServiceStartType::kAuto) {
      continue;
    }
    const EServiceResult started = Start(name, timeoutMs);
    if (started != EServiceResult::kOk && started != EServiceResult::kAlreadyRunning &&
        first == EServiceResult::kOk) {
      first = started;
    }
  }
  return first;
}
