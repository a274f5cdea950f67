#pragma once
// CTestSshServer: Debian's sshd run by a test in the foreground on
// 127.0.0.1 and a free port, with throw-away keys, so that the services of
// "another computer" are reached through a real ssh log-in. The system's
// own ssh service is never started or used.
//
// Its folder holds an ed25519 host key, an authorised client key, a second
// client key that is not authorised, a known-hosts file with the host key
// and one without it, the configuration and sshd's log. The configuration
// allows key log-ins only (no passwords, no keyboard-interactive, no PAM),
// StrictModes no, PermitRootLogin prohibit-password, and sets
// QV_SERVICE_DIR in every session to the registry given, so that what a
// remote QVServiceControl does is seen apart from the local registry.
//
// Thread safety: one thread uses the object at a time.

#include <cstdint>
#include <string>

#include "platform/ChildProcess.h"
#include "support/TemporaryFolder.h"

class CTestSshServer {
 public:
  // Where sshd is looked for.
  static constexpr const char* kSshdPath = "/usr/sbin/sshd";

  // remoteRegistry: what QV_SERVICE_DIR names in the sessions.
  explicit CTestSshServer(std::string remoteRegistry);
  // Stops sshd.
  ~CTestSshServer();

  CTestSshServer(const CTestSshServer&) = delete;
  CTestSshServer& operator=(const CTestSshServer&) = delete;

  // Makes the keys and the configuration and starts sshd, returning once
  // it accepts connections. False with *reason ("sshd is not installed",
  // "ssh-keygen failed", ...) when sshd cannot run here; tests then skip
  // with "sshd cannot run here: <reason>". REQUIRES: reason is not null.
  [[nodiscard]] bool Start(std::string* reason);
  // Ends sshd (SIGTERM, then waits).
  void Stop();

  [[nodiscard]] uint16_t GetPort() const { return m_port; }
  [[nodiscard]] std::string GetClientKey() const { return m_folder.PathOf("client_key"); }
  [[nodiscard]] std::string GetUnauthorisedKey() const { return m_folder.PathOf("other_key"); }
  [[nodiscard]] std::string GetKnownHosts() const { return m_folder.PathOf("known_hosts"); }
  // A known-hosts file that does not hold the host key.
  [[nodiscard]] std::string GetKnownHostsWithoutHostKey() const { return m_folder.PathOf("known_hosts_other"); }
  [[nodiscard]] std::string GetLogPath() const { return m_folder.PathOf("sshd.log"); }

 private:
  [[nodiscard]] bool MakeKey(const std::string& name, std::string* reason);

  CTemporaryFolder m_folder{"sshd"};
  std::string m_remoteRegistry;
  uint16_t m_port = 0;
  CPlatformChildProcess m_sshd;
};
