/*
 * Sets up an sshd on the loopback address and waits until it answers. Start makes the keys, picks
 * a port, writes the key lists and the configuration into the temporary folder, runs sshd and then
 * tries to connect until that works, sshd ends or the bound passes. The order matters: known_hosts
 * needs both the port and the host's public key, and the configuration needs the port. A step that
 * fails puts its cause in *reason. Stop does nothing when no sshd is started, so the destructor
 * can call it after any outcome.
 */
#include "support/TestSshServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Thread.h"

namespace {

// Bounds each wait by itself (one ssh-keygen run, sshd's coming up, its end in Stop), not Start as
// a whole.
constexpr uint32_t kBoundMs = 20000;
// Between the tries to connect while sshd starts.
constexpr uint32_t kStartPollMs = 10;

// A TCP socket on 127.0.0.1: bound to port 0 (a free port) or connected to
// port; its descriptor, or -1.
int LoopbackSocket(uint16_t port, bool connect) {
  // SOCK_CLOEXEC keeps the descriptor out of the programs that this process starts.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return -1;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const int rc = connect ? ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)
                         : ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // For a connect this is also the ordinary answer while sshd is not listening yet; Start's loop
  // then tries again.
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname reads back. The
// socket is closed before returning so that sshd can bind that number. 0 means failure.
uint16_t FreePort() {
  const int fd = LoopbackSocket(0, false);
  if (fd < 0) {
    return 0;
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  const bool named = ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0;
  ::close(fd);
  return named ? ntohs(bound.sin_port) : 0;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

CTestSshServer::CTestSshServer(std::string remoteRegistry) : m_remoteRegistry(std::move(remoteRegistry)) {}

CTestSshServer::~CTestSshServer() { Stop(); }

// ssh-keygen writes the private key under the name given and the public key beside it with ".pub"
// added, where Start reads it.
bool CTestSshServer::MakeKey(const std::string& name, std::string* reason) {
  CPlatformChildProcess keygen;
  int32_t status = -1;
  if (!CPlatformChildProcess::Start("/usr/bin/ssh-keygen",
                                    {"-q", "-t", "ed25519", "-N", "", "-C", "qv-test", "-f", m_folder.PathOf(name)},
                                    &keygen) ||
      !keygen.WaitForExit(kBoundMs, &status) || status != 0) {
    *reason = "ssh-keygen failed";
    return false;
  }
  return true;
}

bool CTestSshServer::Start(std::string* reason) {
  reason->clear();
  // Looked at first, so that a computer without sshd gets this reason before any key is made.
  if (::access(kSshdPath, X_OK) != 0) {
    *reason = "sshd is not installed";
    return false;
  }
  // other_key is never written to authorized_keys, which is what makes it the unauthorised one.
  if (!MakeKey("host_key", reason) || !MakeKey("client_key", reason) || !MakeKey("other_key", reason)) {
    return false;
  }
  // As root sshd wants its privilege-separation folder; as another user it
  // wants none.
  if (::geteuid() == 0 && ::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
    *reason = "/run/sshd cannot be made";
    return false;
  }
  m_port = FreePort();
  const std::string hostKey = Text(m_folder.ReadFile("host_key.pub"));
  const std::string clientKey = Text(m_folder.ReadFile("client_key.pub"));
  if (m_port == 0 || hostKey.empty() || clientKey.empty()) {
    *reason = "no free port or no keys";
    return false;
  }
  // StrictModes no keeps sshd from refusing authorized_keys over the modes of the folders above
  // it, and PidFile none keeps it from writing a pid file.
  const std::string config = "Port " + std::to_string(m_port) +
                             "\n"
                             "ListenAddress 127.0.0.1\n"
                             "HostKey " +
                             m_folder.PathOf("host_key") +
                             "\n"
                             "AuthorizedKeysFile " +
                             m_folder.PathOf("authorized_keys") +
                             "\n"
                             "PidFile none\n"
                             "PasswordAuthentication no\n"
                             "KbdInteractiveAuthentication no\n"
                             "UsePAM no\n"
                             "StrictModes no\n"
                             "PermitRootLogin prohibit-password\n"
                             "PrintMotd no\n"
                             "LoginGraceTime 10\n"
                             "LogLevel INFO\n"
                             "SetEnv QV_SERVICE_DIR=" +
                             m_remoteRegistry + "\n";
  if (!m_folder.WriteFile("authorized_keys", Bytes(clientKey)) ||
      !m_folder.WriteFile("known_hosts", Bytes("[127.0.0.1]:" + std::to_string(m_port) + " " + hostKey)) ||
      !m_folder.WriteFile("known_hosts_other", Bytes("")) || !m_folder.WriteFile("sshd_config", Bytes(config))) {
    *reason = "the configuration cannot be written";
    return false;
  }
  // With -D sshd stays in the foreground, so m_sshd is the listening process itself and signals
  // and waits reach it. -E names the log that is quoted below when it ends early.
  if (!CPlatformChildProcess::Start(kSshdPath, {"-D", "-e", "-f", m_folder.PathOf("sshd_config"), "-E", GetLogPath()},
                                    &m_sshd)) {
    *reason = "sshd cannot be run";
    return false;
  }
  const uint64_t start = PlatformTickMs();
  for (;;) {
    // A connection that opens shows that sshd listens; it is closed at once without a log-in.
    const int fd = LoopbackSocket(m_port, true);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    int32_t status = -1;
    // A bound of 0 only asks whether sshd has ended, so a refused configuration is reported with
    // its log at once and not after the whole bound.
    if (m_sshd.WaitForExit(0, &status)) {
      *reason = "sshd ended at start with " + std::to_string(status) + ": " + Text(m_folder.ReadFile("sshd.log"));
      return false;
    }
    if (PlatformTickMs() - start > kBoundMs) {
      *reason = "sshd did not listen";
      // Ends the silent sshd, so that a failed Start leaves none running.
      Stop();
      return false;
    }
    PlatformSleepMs(kStartPollMs);
  }
}

void CTestSshServer::Stop() {
  if (!m_sshd.IsStarted()) {
    return;
  }
  int32_t status = -1;
  // Kill is the fallback when the signal cannot be sent or sshd outlasts the bound.
  if (!m_sshd.SendSignal(SIGTERM) || !m_sshd.WaitForExit(kBoundMs, &status)) {
    m_sshd.Kill();
  }
}
