#pragma once
// CRemoteServiceControl: the servers' services on another computer, reached
// through ssh with the administrator's own keys: it runs ssh with an argv
// array (never a local shell), which runs QVServiceControl there, and reads
// that program's one line and exit status. There is no listening service
// and no secret of its own. CAdminInterface makes one per operation, behind
// its reachability gate (OpenRemoteServiceManager).
//
// What goes to the other computer: query, start, stop and check-access.
// Create, Delete, Terminate and List stay on this computer: they answer
// kInvalid and start nothing. A stop waits there ("stop NAME --wait W");
// nothing is ever terminated on another computer.
//
// The ssh argv:
//   ssh -o BatchMode=yes -o ConnectTimeout=<s> -o StrictHostKeyChecking=yes
//       -p <port> [-i <identity>] [-o UserKnownHostsFile=<file>]
//       -- <host> <remote program> <command> [<service name>] [--wait <ms>]
// BatchMode and StrictHostKeyChecking: never a prompt, an unknown host key
// or a key that needs a passphrase fails. The host stands after "--", so it
// is never read as an option. ssh hands what follows the host to the remote
// shell as one line, so that line is made only of a checked remote program
// name, fixed command words, one of the three server names and a number.
//
// Every call is bounded: connect time-out + the operation's window +
// slackMs. At the bound ssh's process group is ended (SIGTERM, then SIGKILL)
// and the answer is kTimedOut. At most 512 bytes (one line) of the remote
// answer are read; standard error is read, bounded, and dropped.
//
// Thread safety: one thread uses an object at a time.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ServiceControl.h"

// How another computer is reached; the administrator program keeps these in
// its options (CAdminInterface::SetRemoteServiceSettings).
struct CRemoteServiceSettings {
  // A path, or a name looked up on PATH.
  std::string sshProgram = "ssh";
  // ssh's port; also the port the reachability probe connects to.
  int32_t port = 22;
  // Empty: ssh's own choice and agent.
  std::string identityFile;
  // Empty: ssh's own.
  std::string knownHostsFile;
  // The program run there: letters, digits, '/', '_', '.' and '-' only.
  std::string remoteProgram = "QVServiceControl";
  uint32_t connectTimeoutMs = 5000;
};

struct CRemoteServiceTimings {
  // The window of a remote stop (--wait).
  uint32_t stopWindowMs = 120000;
  // Added to every call's bound beyond the connect time-out and the window.
  uint32_t slackMs = 5000;
  // Between the SIGTERM and the SIGKILL of an ssh at its bound.
  uint32_t graceMs = 2000;
};

// The bytes of the remote answer that are read at most.
inline constexpr size_t kRemoteAnswerLimit = 512;

// A host text that may be handed to ssh: a dotted address (IsDottedAddress),
// or a host name of letters, digits, '-' and '.', with labels of 1 to 63
// characters, at most 253 in all, not beginning with '-'.
[[nodiscard]] bool IsValidRemoteHostText(std::string_view host);

// A remote program setting that may stand in the remote command line: not
// empty, letters, digits, '/', '_', '.' and '-' only.
[[nodiscard]] bool IsValidRemoteProgram(std::string_view program);

// The name of one of the three servers' services.
[[nodiscard]] bool IsRemoteServerServiceName(std::string_view name);

// The arguments of ssh (after its own name) for command ("query", "start",
// "stop", "check-access") on host, with serviceName unless empty and
// "--wait waitMs" when withWait. False, *argv empty, when the host, the
// settings (remote program, port 1 to 65535), the command or the service
// name are not allowed. REQUIRES: argv is not null.
[[nodiscard]] bool BuildRemoteServiceArgv(const CRemoteServiceSettings& settings, std::string_view host,
                                          std::string_view command, std::string_view serviceName, bool withWait,
                                          uint32_t waitMs, std::vector<std::string>* argv);

// Reads the remote query answer: exactly one line, at most
// kRemoteAnswerLimit bytes with its '\n', "name=N installed=I state=S
// accepts_stop=A pid=P exit=E specific=X marked=M" for serviceName, and an
// exit status that agrees with it (0 running, 3 not running). False,
// *status reset, for anything else. REQUIRES: status is not null.
[[nodiscard]] bool ParseRemoteQueryAnswer(std::string_view output, int32_t exitCode, std::string_view serviceName,
                                          CServiceStatus* status);

class CRemoteServiceControl final : public CServiceControl {
 public:
  // host: as typed; checked by each call (an invalid one starts nothing).
  CRemoteServiceControl(std::string host, CRemoteServiceSettings settings, CRemoteServiceTimings timings = {});

  // kOk with *out filled; kNotInstalled; kAccessDenied; kUnreachable when
  // ssh failed (no connection, host key, authentication); kTimedOut at the
  // bound; kInvalid for a refused argument or a malformed answer.
  EServiceResult Query(const std::string& name, CServiceStatus* out) override;
  // Remote "start NAME --wait timeoutMs": kOk; kTimedOut; kNotInstalled;
  // kAccessDenied; kAlreadyRunning or kStartFailed (as a query then tells);
  // kUnreachable, kInvalid as Query. *status, when not null, is reset.
  EServiceResult Start(const std::string& name, uint32_t timeoutMs, CServiceStatus* status = nullptr) override;
  // Remote "stop NAME --wait stopWindowMs": kOk when it stopped there within
  // the window; kTimedOut when it still runs there; kNotRunning;
  // kNotInstalled; kAccessDenied; kUnreachable, kInvalid as Query.
  EServiceResult Stop(const std::string& name) override;
  // kOk at once after a Stop of name gave kOk (the wait was made there);
  // otherwise one query: kOk when it does not run, kTimedOut when it runs,
  // or the query's failure.
  EServiceResult WaitForStop(const std::string& name, uint32_t timeoutMs) override;
  // Remote "check-access" answering 0 with no output.
  bool CheckFullAccess() override;

  // Stay on this computer: kInvalid, nothing started.
  EServiceResult Create(const CServiceEntry& entry) override;
  EServiceResult Delete(const std::string& name) override;
  EServiceResult Terminate(const std::string& name) override;
  EServiceResult List(std::vector<std::string>* names) override;

  [[nodiscard]] const std::string& GetHost() const { return m_host; }

 private:
  struct CAnswer {
    // kOk when ssh ran the remote program and it answered in bounds; then
    // exitCode and output are its.
    EServiceResult outcome = EServiceResult::kInvalid;
    int32_t exitCode = -1;
    std::string output;
  };

  // Runs one remote command; waitMs is its window.
  [[nodiscard]] CAnswer Run(std::string_view command, const std::string& name, bool withWait, uint32_t waitMs);
  // The result of a command that prints nothing on success.
  [[nodiscard]] static EServiceResult ResultOf(const CAnswer& answer);

  std::string m_host;
  CRemoteServiceSettings m_settings;
  CRemoteServiceTimings m_timings;
  // Services whose last Stop here saw them stop there.
  std::map<std::string, bool> m_stopped;
};
