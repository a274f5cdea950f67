#pragma once
// CCPServerUser: one user logged in at this connection point server: the
// log-in name as the client typed it, the full name and the packed rights
// of the user's group as the central server returned them, the user's id at
// the central server, the client connection it came on and when. The typed
// password stays in the record only so that the user can be logged in again
// when the central link comes back: it lives in a buffer of its own that is
// wiped when the record is freed, and is never written, logged or listed.
// The user manager (CCPServerUserManager) keeps the records; whoever holds
// a record's shared pointer keeps it alive, so a record taken out of the
// manager meanwhile is still safe to read.
//
// Thread safety: every field but the name and the log-in time is guarded by
// the record's own lock; the getters copy under it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Clock.h"

// A text that is wiped (OPENSSL_cleanse) when it is replaced or freed.
class CCPServerSecretText {
 public:
  CCPServerSecretText() = default;
  explicit CCPServerSecretText(const std::string& text) { Assign(text); }
  ~CCPServerSecretText() { Wipe(); }

  CCPServerSecretText(const CCPServerSecretText&) = delete;
  CCPServerSecretText& operator=(const CCPServerSecretText&) = delete;

  void Assign(const std::string& text);
  // The text; the caller wipes or drops its copy as soon as it can.
  [[nodiscard]] std::string Get() const { return std::string(m_bytes.begin(), m_bytes.end()); }
  [[nodiscard]] bool IsEmpty() const { return m_bytes.empty(); }
  // The bytes held, for the test that they are wiped.
  [[nodiscard]] const std::vector<char>& GetBytes() const { return m_bytes; }
  // Overwrites the bytes with zeros and empties the text.
  void Wipe();

 private:
  std::vector<char> m_bytes;
};

class CCPServerUser {
 public:
  // REQUIRES: name is not empty.
  CCPServerUser(std::string name, const std::string& password, int32_t connectionId);
  ~CCPServerUser();

  CCPServerUser(const CCPServerUser&) = delete;
  CCPServerUser& operator=(const CCPServerUser&) = delete;

  [[nodiscard]] const std::string& GetName() const { return m_name; }
  [[nodiscard]] QVFileTime GetLogInTime() const { return m_logInTime; }

  [[nodiscard]] std::string GetFullName() const;
  [[nodiscard]] std::string GetPassword() const;
  [[nodiscard]] int64_t GetUserId() const;
  [[nodiscard]] int32_t GetConnectionId() const;
  [[nodiscard]] std::vector<uint8_t> GetUserData() const;

  // What the central server's log-in reply carried: the id, the full name
  // and, when data is not empty, the packed rights (which replace the old).
  void SetCentralLogIn(int64_t userId, const std::string& fullName, std::vector<uint8_t> data);
  void SetConnectionId(int32_t connectionId);

 private:
  const std::string m_name;
  const QVFileTime m_logInTime;
  mutable CCoreLock m_lock;
  std::string m_fullName QV_GUARDED_BY(m_lock);
  CCPServerSecretText m_password QV_GUARDED_BY(m_lock);
  int64_t m_userId QV_GUARDED_BY(m_lock) = -1;
  int32_t m_connectionId QV_GUARDED_BY(m_lock) = -1;
  std::vector<uint8_t> m_userData QV_GUARDED_BY(m_lock);
};

using CCPServerUserPtr = std::shared_ptr<CCPServerUser>;
