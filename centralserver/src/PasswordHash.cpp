/*
 * Hashes and verifies passwords with libsodium's Argon2id and makes random passwords. Each hash or
 * verification first takes a ticket from one gate shared by the whole process, which limits how
 * many run at once and so bounds the memory and processor time they use together. SetCost affects
 * later hashes only, because a stored hash text carries its own salt and cost.
 */
#include "centralserver/PasswordHash.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/Random.h"

namespace {

// sodium_init is safe to call from several threads and more than once.
bool EnsureSodium() {
  // sodium_init gives 0 at first, 1 if already set up and -1 on failure. The static keeps the
  // first answer, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

CPasswordHash::CPasswordHash() { EnsureSodium(); }

uint64_t CPasswordHash::GetMinOperations() { return crypto_pwhash_OPSLIMIT_MIN; }
uint64_t CPasswordHash::GetMaxOperations() { return crypto_pwhash_OPSLIMIT_MAX; }
size_t CPasswordHash::GetMinMemoryBytes() { return crypto_pwhash_MEMLIMIT_MIN; }
size_t CPasswordHash::GetMaxMemoryBytes() { return crypto_pwhash_MEMLIMIT_MAX; }

bool CPasswordHash::IsValidCost(uint64_t operations, uint64_t memoryBytes) {
  // The comparison is made on 64 bits, before SetCost narrows the memory size to size_t.
  return operations >= GetMinOperations() && operations <= GetMaxOperations() &&
         memoryBytes >= GetMinMemoryBytes() && memoryBytes <= GetMaxMemoryBytes();
}

bool CPasswordHash::SetCost(uint64_t operations, uint64_t memoryBytes) {
  if (!IsValidCost(operations, memoryBytes)) return false;
  m_operations = operations;
  m_memoryBytes = static_cast<size_t>(memoryBytes);
  return true;
}

bool CPasswordHash::Hash(std::string_view password, std::string* hash) const {
  hash->clear();
  if (!EnsureSodium()) return false;
  char out[crypto_pwhash_STRBYTES] = {};
  // Waits here while the gate is full. The destructor gives the place back on every return.
  const CRunTicket ticket;
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), m_operations, m_memoryBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return false;
  }
  hash->assign(out);
  sodium_memzero(out, sizeof(out));
  return true;
}

bool CPasswordHash::Verify(std::string_view stored, std::string_view password) const {
  if (!EnsureSodium() || !IsHashText(stored)) return false;
  // libsodium reads the hash as a terminated text of at most STRBYTES.
  char text[crypto_pwhash_STRBYTES] = {};
  std::memcpy(text, stored.data(), stored.size());
  const CRunTicket ticket;
  return crypto_pwhash_str_verify(text, password.data(), password.size()) == 0;
}

// The strict size limit leaves room for the terminator that Verify needs. An embedded zero is
// refused because libsodium would stop reading there.
bool CPasswordHash::IsHashText(std::string_view text) {
  return text.size() < crypto_pwhash_STRBYTES && text.rfind(kHashPrefix, 0) == 0 &&
         text.find('\0') == std::string_view::npos;
}

int32_t CPasswordHash::GetConcurrencyLimit() { return Gate().GetLimit(); }
int32_t CPasswordHash::GetHighWaterMark() { return Gate().GetHighWaterMark(); }
void CPasswordHash::ResetHighWaterMark() { Gate().ResetHighWaterMark(); }

CPasswordHash::CRunGate& CPasswordHash::Gate() {
  // hardware_concurrency may return 0 when the number is unknown, and a limit of 0 would let
  // nobody in.
  static CRunGate gate(static_cast<int32_t>(std::max(1U, std::thread::hardware_concurrency())));
  return gate;
}

void CPasswordHash::CRunGate::Enter() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The condition is checked again after each wake-up, as a wait can end without a notification.
  m_freed.wait(lock, [this] { return m_running < m_limit; });
  ++m_running;
  m_highWaterMark = std::max(m_highWaterMark, m_running);
}

void CPasswordHash::CRunGate::Leave() {
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
  }
  m_freed.notify_one();
}

int32_t CPasswordHash::CRunGate::GetHighWaterMark() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_highWaterMark;
}

void CPasswordHash::CRunGate::ResetHighWaterMark() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  // Restarts from the current number, not from 0, so the mark is never below what is running.
  m_highWaterMark = m_running;
}

CPasswordHash::CRunTicket::CRunTicket() { Gate().Enter(); }
CPasswordHash::CRunTicket::~CRunTicket() { Gate().Leave(); }

bool MakeRandomPassword(size_t length, std::string* password) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr uint8_t kAlphabetSize = sizeof(kAlphabet) - 1;
  // The largest multiple of the alphabet's size below 256.
  constexpr uint8_t kLimit = 256 / kAlphabetSize * kAlphabetSize;
  password->clear();
  while (password->size() < length) {
    uint8_t byte = 0;
    if (!PlatformGetRandomBytes(&byte, 1)) return false;
    // 256 / 62 * 62 is 248, so bytes 248 to 255 are drawn again. Otherwise 250 % 62 = 2 would give
    // "C" an extra chance, and the first eight letters would come up more often than the rest.
    if (byte < kLimit) password->push_back(kAlphabet[byte % kAlphabetSize]);
  }
  return true;
}
