#pragma once
// A stand-in of ssh for the tests of the services of another computer: a
// script that records each call's arguments and its process id and runs
// what follows the host as the remote shell would, with QV_SERVICE_DIR
// naming a registry of its own ("remote-services/" in its folder).
//
// Thread safety: one thread uses an object at a time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/TemporaryFolder.h"

namespace remote_stand_in {

inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Alive: it exists and is not a zombie waiting to be reaped.
inline bool ProcessAlive(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (pid.empty() || !std::getline(stat, line)) {
    return false;
  }
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace remote_stand_in

// The stand-in of ssh and the scripts that stand in for the remote program.
class CRemoteStandIn {
 public:
  // remoteRoot: the remote registry; empty for "remote-services/" in the
  // stand-in's own folder.
  explicit CRemoteStandIn(std::string remoteRoot = "")
      : m_remoteRoot(remoteRoot.empty() ? m_folder.PathOf("remote-services/") : std::move(remoteRoot)) {
    EXPECT_TRUE(::mkdir(m_remoteRoot.c_str(), 0755) == 0 || errno == EEXIST);
    WriteScript("ssh",
                "printf '%s\\n' \"$$\" >> " + m_folder.PathOf("pids") +
                    "\n"
                    "{ printf '%s\\037' \"$@\"; printf '\\n'; } >> " +
                    m_folder.PathOf("calls") +
                    "\n"
                    "while [ \"$#\" -gt 0 ] && [ \"$1\" != -- ]; do shift; done\n"
                    "[ \"$#\" -ge 2 ] || exit 255\n"
                    "shift 2\n"
                    "export QV_SERVICE_DIR=" +
                    RemoteRoot() + "\nexec /bin/sh -c \"$*\"\n");
  }

  // An executable shell script named name holding body.
  std::string WriteScript(const std::string& name, const std::string& body) {
    const std::string text = "#!/bin/sh\n" + body;
    EXPECT_TRUE(m_folder.WriteFile(name, std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_EQ(::chmod(m_folder.PathOf(name).c_str(), 0755), 0);
    return m_folder.PathOf(name);
  }

  [[nodiscard]] std::string Ssh() const { return m_folder.PathOf("ssh"); }
  [[nodiscard]] const std::string& RemoteRoot() const { return m_remoteRoot; }
  [[nodiscard]] std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }
  [[nodiscard]] bool Exists(const std::string& name) const { return m_folder.FileExists(name); }

  // Each call's arguments.
  [[nodiscard]] std::vector<std::vector<std::string>> Calls() const {
    std::vector<std::vector<std::string>> calls;
    for (const std::string& line : remote_stand_in::Lines(m_folder.PathOf("calls"))) {
      std::vector<std::string> argv;
      std::stringstream stream(line);
      for (std::string argument; std::getline(stream, argument, '\037');) {
        argv.push_back(argument);
      }
      calls.push_back(argv);
    }
    return calls;
  }
  [[nodiscard]] std::vector<std::string> Pids() const { return remote_stand_in::Lines(m_folder.PathOf("pids")); }

 private:
  CTemporaryFolder m_folder{"remote"};
  std::string m_remoteRoot;
};

