#pragma once
// CScriptedCentralServer: a central server as the connection point
// server's process tests need it, on CScriptedPeer (connection class 3):
// it answers the log-in 9 with reply 10 and the proof of the link secret
// (right, spoilt or missing, as the test says), checks the users'
// log-ins (25) against its own table, answers 28 with status 1 and 100
// with an options reply, and records every request, so that a test sees
// what the connection point server sent and when.
//
// Reply 10: +0 int32 result 0, +4 int32 the connection point id, +8 0,
// +12 text the global options text, then text the proof (the HMAC of
// "central" and the request's challenge). Reply 26: +0 int32 result, +4
// int64 user id, +12 0, +16 int32 0 (no rights), +20 2 bytes 0, +22 text
// full name. Reply 101: five flags, a zero, int32 date format, int32 0,
// text the options text, text empty.
//
// Thread safety: as CScriptedPeer; users and the proof may be set on any
// thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "support/ScriptedPeer.h"

enum class EScriptedProof : int32_t {
  kRight = 0,
  kWrong,  // one digit changed
  kNone,   // reply 10 ends after the options text
};

class CScriptedCentralServer {
 public:
  static constexpr int32_t kConnectionPointId = 4;
  static constexpr const char* kGlobalOptionsText = "scripted.example";

  explicit CScriptedCentralServer(std::string secret);

  [[nodiscard]] bool Start(int32_t port = 0) { return m_peer.Start(port); }
  void Stop() { m_peer.Stop(); }
  [[nodiscard]] int32_t GetPort() const { return m_peer.GetPort(); }
  // "127.0.0.1:<port>", option 40 of the connection point server.
  [[nodiscard]] std::string GetAddress() const;

  void SetProof(EScriptedProof proof);
  // A user whose right password gets result 0 with id and full name; any
  // other name or password gets 2.
  void AddUser(const std::string& name, const std::string& password, int64_t id, const std::string& fullName);

  [[nodiscard]] CScriptedPeer& GetPeer() { return m_peer; }

 private:
  struct User {
    std::string password;
    int64_t id = -1;
    std::string fullName;
  };

  [[nodiscard]] CScriptedAnswer AnswerLogIn(const CScriptedRequest& request);
  [[nodiscard]] CScriptedAnswer AnswerUserLogIn(const CScriptedRequest& request);

  const std::string m_secret;
  CScriptedPeer m_peer;
  std::mutex m_mutex;
  EScriptedProof m_proof = EScriptedProof::kRight;
  std::map<std::string, User> m_users;
};
