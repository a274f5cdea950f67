/*
 * Builds and checks the keyed proofs that two link ends exchange. The stateless half turns random
 * bytes and HMAC results into lower-case hex and joins a request's texts under one MAC; the same
 * ComputeMac serves the sender, the checker and the reply. Verify runs its checks in a fixed
 * order: secret, form, MAC, clock, and last the memory of accepted challenges. Only that last step
 * takes the lock, and only a request that passed all the others is remembered. The memory is a map
 * for lookup plus a queue in order of acceptance, and both must change under one hold of the lock.
 */
#include "dataserver/linkproof/CommLinkProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <vector>

#include "platform/Random.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr size_t kMaxSendTimeDigits = 20;
constexpr QVFileTime kClockWindowTicks =
    static_cast<QVFileTime>(CCommLinkProof::kClockWindowSeconds) * kFileTimeTicksPerSecond;
constexpr QVFileTime kReplayMemoryTicks =
    static_cast<QVFileTime>(CCommLinkProof::kReplayMemorySeconds) * kFileTimeTicksPerSecond;

std::string ToHex(const unsigned char* bytes, size_t length) {
  std::string text;
  text.reserve(2 * length);
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kHexDigits[bytes[i] >> 4]);
    text.push_back(kHexDigits[bytes[i] & 0x0F]);
  }
  return text;
}

// The texts are compared as they are, never decoded, so upper-case digits are refused even though
// they would stand for the same bytes.
bool IsLowerHex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// File times are unsigned here, so the smaller is taken from the larger; a plain a - b would wrap
// to a huge value when a is the earlier time.
QVFileTime Distance(QVFileTime a, QVFileTime b) { return a > b ? a - b : b - a; }

}  // namespace

std::string CCommLinkProof::MakeChallenge() { return MakeRandomHex(kChallengeBytes); }

std::string CCommLinkProof::MakeRandomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  if (!PlatformGetRandomBytes(bytes.data(), bytes.size())) return std::string();
  return ToHex(bytes.data(), bytes.size());
}

std::string CCommLinkProof::ComputeMac(std::string_view secret, std::initializer_list<std::string_view> fields) {
  std::string message;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) message.push_back('\n');
    message.append(field);
    first = false;
  }
  // OpenSSL refuses a null key even of length 0.
  static const unsigned char kNoKey = 0;
  const void* key = secret.empty() ? static_cast<const void*>(&kNoKey) : static_cast<const void*>(secret.data());
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (HMAC(EVP_sha256(), key, static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(message.data()),
           message.size(), digest.data(), &digestLength) == nullptr) {
    // An empty result marks a failed HMAC. It matches no proof, since both checking sides first
    // demand 64 digits of the other text and MacEquals refuses unequal lengths.
    return std::string();
  }
  return ToHex(digest.data(), digestLength);
}

bool CCommLinkProof::MacEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

CCommLinkProofRequest CCommLinkProof::MakeRequest(std::string_view secret, std::string_view label, int64_t id,
                                                  QVFileTime now) {
  return MakeRequest(secret, label, std::to_string(id), now);
}

CCommLinkProofRequest CCommLinkProof::MakeRequest(std::string_view secret, std::string_view label,
                                                  std::string_view subject, QVFileTime now) {
  CCommLinkProofRequest request;
  request.challenge = MakeChallenge();
  request.sendTime = std::to_string(now);
  // The MAC covers the very texts that are sent. If the generator failed, the challenge is empty
  // and the request is still built, but the form check in Verify refuses it.
  request.mac = ComputeMac(secret, {label, subject, request.challenge, request.sendTime});
  return request;
}

std::string CCommLinkProof::MakeReplyProof(std::string_view secret, std::string_view replyLabel,
                                           std::string_view challenge) {
  return ComputeMac(secret, {replyLabel, challenge});
}

bool CCommLinkProof::CheckReplyProof(std::string_view secret, std::string_view replyLabel, std::string_view challenge,
                                     std::string_view proof) {
  if (secret.empty() || !IsWellFormedMac(proof)) return false;
  return MacEquals(MakeReplyProof(secret, replyLabel, challenge), proof);
}

bool CCommLinkProof::IsWellFormedChallenge(std::string_view challenge) {
  return IsLowerHex(challenge, kChallengeLength);
}

bool CCommLinkProof::IsWellFormedMac(std::string_view mac) { return IsLowerHex(mac, kMacLength); }

bool CCommLinkProof::ParseSendTime(std::string_view text, QVFileTime* time) {
  *time = 0;
  if (text.empty() || text.size() > kMaxSendTimeDigits) return false;
  QVFileTime value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<QVFileTime>(c - '0');
    // Tests before multiplying, so that value never wraps. With value 1844674407370955161, digit 5
    // gives the limit 1844674407370955161 and passes, while digit 6 gives 1844674407370955160 and
    // is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *time = value;
  return true;
}

bool CCommLinkProofVerifier::Verify(std::string_view secret, std::string_view label, int64_t id,
                                    std::string_view challenge, std::string_view sendTime, std::string_view mac,
                                    QVFileTime now) {
  return Verify(secret, label, std::to_string(id), challenge, sendTime, mac, now);
}

bool CCommLinkProofVerifier::Verify(std::string_view secret, std::string_view label, std::string_view subject,
                                    std::string_view challenge, std::string_view sendTime, std::string_view mac,
                                    QVFileTime now) {
  if (secret.empty()) return false;
  QVFileTime sent = 0;
  if (!CCommLinkProof::IsWellFormedChallenge(challenge) || !CCommLinkProof::ParseSendTime(sendTime, &sent) ||
      !CCommLinkProof::IsWellFormedMac(mac)) {
    return false;
  }
  // Uses sendTime as received, not the parsed number; a text with an added leading zero parses to
  // the same time but gives another MAC.
  const std::string expected = CCommLinkProof::ComputeMac(secret, {label, subject, challenge, sendTime});
  if (!CCommLinkProof::MacEquals(expected, mac)) return false;
  if (Distance(sent, now) > kClockWindowTicks) return false;

  // Lookup and insertion share this one hold of the lock; were it released between them, two calls
  // with the same challenge could both find it absent and both succeed.
  CCoreLockGuard guard(m_lock);
  ForgetOldChallenges(now);
  std::string key(challenge);
  auto found = m_accepted.find(key);
  if (found != m_accepted.end()) {
    // A clock set back counts as "not yet 600 s": the challenge stays refused.
    if (now < found->second || now - found->second < kReplayMemoryTicks) return false;
    // Reached when ForgetOldChallenges stopped early at a newer entry in front, as after a clock
    // set back, and left this expired one in the map. The queue then holds the challenge twice,
    // under different times.
    found->second = now;
  } else {
    m_accepted.emplace(key, now);
  }
  m_order.emplace_back(now, std::move(key));
  return true;
}

size_t CCommLinkProofVerifier::GetRememberedCount() const {
  CCoreLockGuard guard(m_lock);
  return m_accepted.size();
}

void CCommLinkProofVerifier::ForgetOldChallenges(QVFileTime now) {
  while (!m_order.empty()) {
    const auto& [acceptedAt, challenge] = m_order.front();
    if (now < acceptedAt || now - acceptedAt < kReplayMemoryTicks) return;
    auto found = m_accepted.find(challenge);
    // Erases only when the times agree. An entry of time 0 s whose challenge was accepted again at
    // 600 s leaves the queue, but the map keeps the 600 s acceptance.
    if (found != m_accepted.end() && found->second == acceptedAt) m_accepted.erase(found);
    // Must come last, because acceptedAt and challenge refer into the front entry.
    m_order.pop_front();
  }
}
