#pragma once
// CTestAdministrator: an administrator program as the process tests need
// it: one CCommSocketAdmin connection to the central server's
// administrator port on 127.0.0.1 with the log-in (23) and any other
// request.
//
// 23: +0 text name, then text password. Reply 24: +0 byte editing flag,
// +1 byte 0, +2 int32 result (0 logged in, 1 the account is logged in
// already, 2 no such account or wrong password).
//
// Thread safety: one test thread drives it.

#include <cstdint>
#include <string>
#include <vector>

#include "integration/TestConnection.h"

class CTestAdministrator {
 public:
  CTestAdministrator() = default;

  [[nodiscard]] bool Connect(int32_t port) { return m_connection.Connect(port); }
  void Close() { m_connection.Close(); }
  // The result of reply 24; -1 when none came.
  [[nodiscard]] int32_t LogIn(const std::string& name, const std::string& password, bool* editing = nullptr);
  [[nodiscard]] bool Send(int32_t type, const std::vector<uint8_t>& payload, CTestReply* reply) {
    return m_connection.Exchange(type, -1, -1, payload, reply);
  }
  [[nodiscard]] CTestConnection& GetConnection() { return m_connection; }

 private:
  CTestConnection m_connection{ETestSocketKind::kAdministrator};
};
