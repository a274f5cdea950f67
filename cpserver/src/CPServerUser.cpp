/*
 * Holds the state of one user's session behind m_lock. The getters return copies, so a caller
 * never keeps a reference into state that SetCentralLogIn or SetConnectionId may change.
 */
#include "cpserver/CPServerUser.h"

#include <openssl/crypto.h>

#include <utility>

void CCPServerSecretText::Assign(const std::string& text) {
  // Must come first: assign may move to a larger buffer and free the old one with the previous
  // password still in it.
  Wipe();
  m_bytes.assign(text.begin(), text.end());
}

void CCPServerSecretText::Wipe() {
  // clear() only resets the size, so the bytes are overwritten before it, with a call the
  // optimizer does not drop.
  if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
  m_bytes.clear();
}

CCPServerUser::CCPServerUser(std::string name, const std::string& password, int32_t connectionId)
    : m_name(std::move(name)), m_logInTime(PlatformGetClock().GetSystemFileTime()) {
  const CCoreLockGuard guard(m_lock);
  m_password.Assign(password);
  m_connectionId = connectionId;
}

CCPServerUser::~CCPServerUser() {
  const CCoreLockGuard guard(m_lock);
  m_password.Wipe();
}

std::string CCPServerUser::GetFullName() const {
  const CCoreLockGuard guard(m_lock);
  return m_fullName;
}

std::string CCPServerUser::GetPassword() const {
  const CCoreLockGuard guard(m_lock);
  return m_password.Get();
}

int64_t CCPServerUser::GetUserId() const {
  const CCoreLockGuard guard(m_lock);
  return m_userId;
}

int32_t CCPServerUser::GetConnectionId() const {
  const CCoreLockGuard guard(m_lock);
  return m_connectionId;
}

std::vector<uint8_t> CCPServerUser::GetUserData() const {
  const CCoreLockGuard guard(m_lock);
  return m_userData;
}

void CCPServerUser::SetCentralLogIn(int64_t userId, const std::string& fullName, std::vector<uint8_t> data) {
  const CCoreLockGuard guard(m_lock);
  m_userId = userId;
  m_fullName = fullName;
  // Empty data keeps what an earlier log-in stored.
  if (!data.empty()) m_userData = std::move(data);
}

void CCPServerUser::SetConnectionId(int32_t connectionId) {
  const CCoreLockGuard guard(m_lock);
  m_connectionId = connectionId;
}
