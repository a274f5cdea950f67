#pragma once
// The system a scripted central server lists to the administrator's
// tests: connection point servers (35), their data servers with their
// databases (37) and a database's projects (259), as payloads of their
// replies.
//
// Thread safety: the test's thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "support/DatabaseServerHarness.h"

struct CDb {
  int64_t id;
  std::string name;
  bool open;
  int32_t state;
};

struct CDs {
  int32_t id;
  bool connected;
  std::string host;
  std::string display;
  std::vector<CDb> databases;
};

struct CCp {
  int32_t id;
  bool connected;
  std::string name;
  std::string address;
};

inline std::vector<uint8_t> CPPayload(const std::vector<CCp>& servers) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(servers.size()));
  for (const CCp& s : servers) {
    payload.Int32(s.id).Byte(s.connected ? 1 : 0).Byte(0).Text(s.name).Text("").Text(s.address);
  }
  return payload.Bytes();
}

inline std::vector<uint8_t> DSPayload(const std::vector<CDs>& servers) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(servers.size()));
  for (const CDs& s : servers) {
    payload.Byte(s.connected ? 1 : 0).Byte(0).Int32(s.id).Int32(static_cast<int32_t>(s.databases.size()));
    payload.Int32(8107).Text(s.host).Text(s.display).Text("");
    for (const CDb& d : s.databases) {
      payload.Int64(d.id).Byte(d.open ? 1 : 0).Byte(0).Int32(d.state).Text(d.name).Text("").Text("/f");
    }
  }
  return payload.Bytes();
}

struct CProject {
  int64_t id;
  std::string name;
  int32_t subProjects;
  bool mergeActive;
  bool checkedOut;
};

// The reply of 259: the list byte, then the projects, each in a slot of
// 26 bytes and its name's room (8 + its length + 1), as the data server
// writes them.
inline std::vector<uint8_t> ProjectsPayload(const std::vector<CProject>& projects) {
  CTestPayload payload;
  payload.Byte(1).Byte(0).Int32(static_cast<int32_t>(projects.size()));
  for (const CProject& p : projects) {
    payload.Int64(p.id).Int32(p.subProjects).Int32(0).Byte(p.mergeActive ? 1 : 0).Byte(p.checkedOut ? 1 : 0);
    payload.Text(p.name);
    for (int pad = 0; pad < 9; ++pad) {
      payload.Byte(0);
    }
  }
  return payload.Bytes();
}
