#pragma once
// The system a scripted central server lists to the administrator's
// tests: connection point servers (35), their data servers with their
// databases (37), a database's projects (259) and workspaces (277), the
// users (89) and the groups (251), as payloads of their replies.
//
// Thread safety: the test's thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "support/AdminListPayload.h"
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

// The reply of 259: the list byte, then the projects.
inline std::vector<uint8_t> ProjectsPayload(const std::vector<CProject>& projects) {
  CListPayload payload(CTestPayload().Byte(1).Byte(0).Int32(static_cast<int32_t>(projects.size())).Bytes());
  for (const CProject& p : projects) {
    payload.Record(CTestPayload()
                       .Int64(p.id)
                       .Int32(p.subProjects)
                       .Int32(0)
                       .Byte(p.mergeActive ? 1 : 0)
                       .Byte(p.checkedOut ? 1 : 0)
                       .Bytes(),
                   26, {p.name});
  }
  return payload.Get();
}

struct CWorkspace {
  int64_t id;
  int64_t project;
  int64_t owner;
  std::string name;
};

// The reply of 277: the success byte, then the workspaces.
inline std::vector<uint8_t> WorkspacesPayload(const std::vector<CWorkspace>& workspaces) {
  CListPayload payload(CTestPayload().Byte(1).Byte(0).Int32(static_cast<int32_t>(workspaces.size())).Bytes());
  for (const CWorkspace& w : workspaces) {
    payload.Record(CTestPayload().Int64(w.id).Int64(w.project).Int64(w.owner).Bytes(), 32, {w.name});
  }
  return payload.Get();
}

struct CUserRow {
  int64_t id;
  std::string name;
  int32_t logIns;
  int32_t group;
  bool loggedIn;
  // Clear for a user deleted but still kept by the central server.
  bool active = true;
};

struct CGroupRow {
  int32_t id;
  std::string name;
  std::string description;
  int32_t users;
};

inline CListPayload UsersPayload(const std::vector<CUserRow>& users) {
  CListPayload payload(CTestPayload().Int32(static_cast<int32_t>(users.size())).Bytes());
  for (const CUserRow& user : users) {
    // Created on 2024-01-02 (FILETIME); the last log-ins a day apart, in
    // another order than the names' and the log-in counts'.
    const int64_t time = 133487136000000000;
    const int64_t day = 864000000000;
    payload.Record(CTestPayload()
                       .Int64(user.id)
                       .Int64(time)
                       .Int64(time + ((user.id + 1) % 3) * day)
                       .Int32(user.logIns)
                       .Int32(user.group)
                       .Byte(user.loggedIn ? 1 : 0)
                       .Byte(user.active ? 1 : 0)
                       .Bytes(),
                   58, {user.name, user.name + " Full", ""});
  }
  return payload;
}

inline CListPayload GroupsPayload(const std::vector<CGroupRow>& groups) {
  CListPayload payload(CTestPayload().Int32(static_cast<int32_t>(groups.size())).Bytes());
  for (const CGroupRow& group : groups) {
    payload.Record(CTestPayload().Int32(group.id).Int64(133487136000000000).Int32(group.users).Bytes(), 32,
                   {group.name, group.description});
  }
  return payload;
}
