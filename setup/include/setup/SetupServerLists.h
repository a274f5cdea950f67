#pragma once
// The connection point servers with their data servers and databases as
// plain values, read through 35 and 37 and the records deleted at once.
//
// Thread safety: the caller's thread.

#include <cstdint>
#include <string>
#include <vector>

class CAdminInterface;

struct CSetupDatabase {
  int64_t id = -1;
  std::string name;
  bool open = false;
};

struct CSetupDataServer {
  int32_t id = -1;
  bool connected = false;
  std::vector<CSetupDatabase> databases;
};

struct CSetupCPServer {
  int32_t id = -1;
  // Empty when its 37 failed.
  std::vector<CSetupDataServer> dataServers;
  bool listed = false;
};

// False when 35 failed; a failed 37 leaves that server's list empty with
// listed false. REQUIRES: out is not null.
[[nodiscard]] bool ReadSetupServerLists(CAdminInterface& admin, std::vector<CSetupCPServer>* out);
