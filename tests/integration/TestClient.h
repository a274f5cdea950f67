#pragma once
// CTestClient: a client of the connection point server as the process
// tests need it: one CCommSocketClient connection to the server's client
// port on 127.0.0.1 with the log-in (25), the log-out (28), the global
// options (100), the password change (103), the database list (104), and
// any other request with a chosen database id, encoded or not. Requests
// carry the logged-in user's id in their header unless the test sets
// another (SetHeaderUserId).
//
// Client form of 25: +0 int32 0 (unused), +4 text name, then text
// password (each text n + 8 bytes after the previous). Reply 27:
//   offset  size  field
//   0       4     int32 result
//   4       8     int64 user id
//   12      4     int32 reserved
//   16      var   text full name
//   then    var   text server name (at 16 + 8 + n of the full name)
// 28: +0 int64 user id; status reply 7. 103: +0 8 bytes unused, +8 text
// new password; status reply 7. 104: no payload; reply 105 +0 int32 count,
// +4 count int64 database ids. 110 (in a database): +0 int64 parent id
// (-1: a root), +8 the 118-byte project record, +126 text name, then text
// description; reply 111 +0 int64 new id, +8 int32 result (0 made, 2 no
// rights).
//
// Thread safety: one test thread drives it (the load test gives each
// client its own thread).

#include <cstdint>
#include <string>
#include <vector>

#include "integration/TestConnection.h"

struct CTestLogIn {
  // A reply 27 came; the fields below are its, result -1 otherwise.
  bool replied = false;
  int32_t result = -1;
  int64_t userId = -1;
  std::string fullName;
  std::string serverName;
  CTestReply reply;
};

class CTestClient {
 public:
  CTestClient() = default;

  [[nodiscard]] bool Connect(int32_t port) { return m_connection.Connect(port); }
  void Close() { m_connection.Close(); }
  [[nodiscard]] bool IsConnected() const { return m_connection.IsConnected(); }
  [[nodiscard]] bool WaitForClosed() { return m_connection.WaitForClosed(); }

  // 25 in the client form; on result 0 the user id becomes the header's.
  [[nodiscard]] CTestLogIn LogIn(const std::string& name, const std::string& password);
  // The payload of 25 as LogIn sends it, for tests that spoil it.
  [[nodiscard]] static std::vector<uint8_t> LogInPayload(const std::string& name, const std::string& password);
  // 28 for userId (the logged-in user's when -1): the status byte, -1 when
  // no 7 came.
  [[nodiscard]] int32_t LogOut(int64_t userId = -1);
  // 100: true when a reply came (101, or 6 while the central server is
  // away), in *reply.
  [[nodiscard]] bool GetGlobalOptions(CTestReply* reply);
  // 103: the status byte, -1 when no 7 came.
  [[nodiscard]] int32_t ChangePassword(const std::string& newPassword);
  // 104: false when no 105 came or it could not be read.
  [[nodiscard]] bool ListDatabases(std::vector<int64_t>* ids);
  // 110 in databaseId with an all-zero record (the server fills its
  // fields) and no description: the result, -1 when no 111 came; *newId
  // (when not null) the reply's id.
  [[nodiscard]] int32_t CreateProject(int64_t databaseId, int64_t parentId, const std::string& name,
                                      int64_t* newId = nullptr);
  [[nodiscard]] static std::vector<uint8_t> CreateProjectPayload(int64_t parentId, const std::string& name);
  // Any request under the header user id; false when no reply came.
  [[nodiscard]] bool Send(int32_t type, int64_t databaseId, const std::vector<uint8_t>& payload, CTestReply* reply,
                          bool encoded = true);
  [[nodiscard]] CTestConnection& GetConnection() { return m_connection; }

  // The header user id of later requests (-1 before a log-in).
  void SetHeaderUserId(int64_t userId) { m_headerUserId = userId; }
  [[nodiscard]] int64_t GetHeaderUserId() const { return m_headerUserId; }
  // The id the last accepted log-in gave; -1 before.
  [[nodiscard]] int64_t GetUserId() const { return m_userId; }

 private:
  CTestConnection m_connection{ETestSocketKind::kClient};
  int64_t m_userId = -1;
  int64_t m_headerUserId = -1;
};
