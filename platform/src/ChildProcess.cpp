/*
 * Starts a child program with pipes on its standard input and output, and lets the owner read its
 * lines, close its input, signal it and wait for its end. Start builds the environment, pipes and
 * arguments first and fills the object only once the spawn has succeeded. From then on the object
 * holds the process id, a process descriptor, this side's two pipe ends and the pending text, and
 * a move hands all of them over together.
 */
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "ChildProcessPipes.h"

extern char** environ;

namespace {

// Both ends close on exec; the child gets its copies through dup2.
bool MakePipe(int* readEnd, int* writeEnd) {
  // Close-on-exec matters beyond this child: another program started meanwhile would otherwise
  // inherit a write end and hold back the end of file.
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  *readEnd = ends[0];
  *writeEnd = ends[1];
  return true;
}

// This process's environment with entries put in, each replacing the
// variable of its name; false for an entry that is no "NAME=value".
bool BuildEnvironment(const std::vector<std::string>& entries, std::vector<std::string>* texts) {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    texts->emplace_back(*variable);
  }
  for (const std::string& entry : entries) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) {
      return false;
    }
    // The name keeps its '=', so that "A=1" replaces "A=0" but leaves "AB=2" alone. When two
    // entries have the same name, the later one wins.
    const std::string_view name(entry.data(), equals + 1);
    std::erase_if(*texts, [&name](const std::string& text) { return text.starts_with(name); });
    texts->push_back(entry);
  }
  return true;
}

}  // namespace

CPlatformChildProcess::~CPlatformChildProcess() { Kill(); }

// The source is left with no process id and no descriptors, so its destructor cannot act on the
// child that now belongs here.
CPlatformChildProcess::CPlatformChildProcess(CPlatformChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)),
      m_processFd(std::exchange(other.m_processFd, -1)),
      m_inputFd(std::exchange(other.m_inputFd, -1)),
      m_outputFd(std::exchange(other.m_outputFd, -1)),
      m_pending(std::move(other.m_pending)) {
  // A moved-from string may still hold text, so it is emptied explicitly.
  other.m_pending.clear();
}

CPlatformChildProcess& CPlatformChildProcess::operator=(CPlatformChildProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    m_pid = std::exchange(other.m_pid, 0);
    m_processFd = std::exchange(other.m_processFd, -1);
    m_inputFd = std::exchange(other.m_inputFd, -1);
    m_outputFd = std::exchange(other.m_outputFd, -1);
    m_pending = std::move(other.m_pending);
    other.m_pending.clear();
  }
  return *this;
}

bool CPlatformChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments,
                                  CPlatformChildProcess* out) {
  // With no entries the child gets this process's environment unchanged.
  return Start(path, arguments, {}, out);
}

bool CPlatformChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment, CPlatformChildProcess* out) {
  out->Kill();
  std::vector<std::string> environmentTexts;
  // Checked before any pipe exists, so a malformed entry leaves nothing to close.
  if (!BuildEnvironment(environment, &environmentTexts)) {
    return false;
  }
  std::vector<char*> envp;
  envp.reserve(environmentTexts.size() + 1);
  // envp points into these strings, so environmentTexts must not change or go away before the
  // spawn below.
  for (std::string& text : environmentTexts) {
    envp.push_back(text.data());
  }
  envp.push_back(nullptr);
  int inputRead = -1;
  int inputWrite = -1;
  int outputRead = -1;
  int outputWrite = -1;
  if (!MakePipe(&inputRead, &inputWrite)) {
    return false;
  }
  if (!MakePipe(&outputRead, &outputWrite)) {
    CloseChildFd(&inputRead);
    CloseChildFd(&inputWrite);
    return false;
  }

  std::vector<std::string> texts;
  std::vector<char*> argv;
  BuildChildArgv(path, arguments, &texts, &argv);

  pid_t pid = 0;
  const bool ready = SpawnChildProgram(path, argv.data(), envp.data(),
                                       {{inputRead, STDIN_FILENO}, {outputWrite, STDOUT_FILENO}}, &pid);
  // The child's ends are closed here whether or not the spawn worked. Keeping outputWrite open
  // would stop outputRead from ever reaching end of file.
  CloseChildFd(&inputRead);
  CloseChildFd(&outputWrite);
  if (!ready) {
    CloseChildFd(&inputWrite);
    CloseChildFd(&outputRead);
    return false;
  }
  out->m_pid = static_cast<int32_t>(pid);
  out->m_processFd = OpenChildProcessFd(out->m_pid);
  out->m_inputFd = inputWrite;
  out->m_outputFd = outputRead;
  return true;
}

bool CPlatformChildProcess::ReadLine(uint32_t timeoutMs, std::string* line) {
  return ReadChildPipeLine(&m_outputFd, &m_pending, timeoutMs, true, line);
}

// A child that reads its input to the end sees end of file once this last write end is closed.
void CPlatformChildProcess::CloseInput() { CloseChildFd(&m_inputFd); }

bool CPlatformChildProcess::WaitForExit(uint32_t timeoutMs, int32_t* exitCode) {
  // After a false return the input stays open, so the caller can go on writing and wait again.
  // After a true one only the input is closed here, and output not yet read can still be fetched
  // with ReadLine.
  if (!WaitForChildExit(&m_pid, &m_processFd, timeoutMs, kSignalExitBase, exitCode)) {
    return false;
  }
  CloseChildFd(&m_inputFd);
  return true;
}

// A process id of 0 would make kill signal this process's own group, hence the test for a positive
// one. Signal 0, which only probes, is refused.
bool CPlatformChildProcess::SendSignal(int signal) {
  // The child is not reaped until WaitForExit, so its id cannot have gone
  // to another process.
  return m_pid > 0 && signal > 0 && kill(m_pid, signal) == 0;
}

bool CPlatformChildProcess::Kill() {
  if (!KillChild(&m_pid, &m_processFd, kSignalExitBase)) {
    CloseDescriptors();
    return false;
  }
  // Output already sent stays readable; the child's input has no reader left.
  CloseChildFd(&m_inputFd);
  return true;
}

void CPlatformChildProcess::CloseDescriptors() {
  CloseChildFd(&m_processFd);
  CloseChildFd(&m_inputFd);
  CloseChildFd(&m_outputFd);
  m_pending.clear();
}
