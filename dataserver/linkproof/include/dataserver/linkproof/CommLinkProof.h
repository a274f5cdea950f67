#pragma once
// CCommLinkProof and CCommLinkProofVerifier: how the two ends of a server
// link prove that they hold the same link secret without sending it. The
// connecting side sends a fresh challenge, its clock's time and a MAC over
// them; the accepting side checks the MAC, the time and that the challenge
// is new, and answers with a MAC over the challenge under its own label,
// which the connecting side checks in turn. The data server's link
// registration uses request label "cp" and reply label "dataserver"; the
// central and connection point servers use the same code with their own
// labels. Nothing here logs or stores the secret.
//
// Every proof is HMAC-SHA256, keyed with the secret's bytes as stored (for
// the data server, the text of its link secret option, not a decoding of
// it), over the fields joined by '\n', written as 64 lower-case hex digits.
//
// Request fields as they travel (texts):
//   field      form
//   challenge  32 lower-case hex digits (16 random bytes)
//   sendTime   decimal UTC FILETIME (100 ns units since 1601)
//   mac        HMAC(secret, label '\n' decimal id '\n' challenge '\n' sendTime)
// Reply proof: HMAC(secret, replyLabel '\n' challenge).
//
// Thread safety: CCommLinkProof's functions may run on any thread. One
// CCommLinkProofVerifier may be shared by any number of threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "platform/Clock.h"

struct CCommLinkProofRequest {
  std::string challenge;
  std::string sendTime;
  std::string mac;
};

class CCommLinkProof {
 public:
  static constexpr int64_t kClockWindowSeconds = 300;
  static constexpr int64_t kReplayMemorySeconds = 600;
  static constexpr size_t kChallengeBytes = 16;
  static constexpr size_t kChallengeLength = 2 * kChallengeBytes;
  static constexpr size_t kMacLength = 64;

  // 16 bytes of the system's cryptographic generator as 32 lower-case hex
  // digits; empty when the generator fails (no verifier accepts that).
  [[nodiscard]] static std::string MakeChallenge();
  // count bytes of that generator as lower-case hex, for link secrets and
  // other random texts; empty when it fails.
  [[nodiscard]] static std::string MakeRandomHex(size_t count);

  // HMAC-SHA256 under secret of the fields joined by '\n', in lower-case hex
  // (64 digits). An empty secret is an empty key; callers refuse it before.
  [[nodiscard]] static std::string ComputeMac(std::string_view secret,
                                              std::initializer_list<std::string_view> fields);

  // Compares two MACs in time independent of where they differ; texts of
  // different lengths are unequal (the length is no secret).
  [[nodiscard]] static bool MacEquals(std::string_view a, std::string_view b);

  // The request side: a fresh challenge, now as decimal text and the MAC of
  // (label, decimal id, challenge, time). The challenge is empty when the
  // random generator failed.
  [[nodiscard]] static CCommLinkProofRequest MakeRequest(std::string_view secret, std::string_view label,
                                                         int64_t id, QVFileTime now);
  // The same with a text in place of the decimal id (the central server's
  // log-in proves the connection point server's name).
  [[nodiscard]] static CCommLinkProofRequest MakeRequest(std::string_view secret, std::string_view label,
                                                         std::string_view subject, QVFileTime now);

  // The reply side: the MAC of (replyLabel, challenge).
  [[nodiscard]] static std::string MakeReplyProof(std::string_view secret, std::string_view replyLabel,
                                                  std::string_view challenge);

  // True when secret is not empty and proof is MakeReplyProof's result for
  // replyLabel and challenge (compared in constant time).
  [[nodiscard]] static bool CheckReplyProof(std::string_view secret, std::string_view replyLabel,
                                            std::string_view challenge, std::string_view proof);

  // Form checks of the travelling fields: exactly kChallengeLength (or
  // kMacLength) lower-case hex digits; a send time of 1 to 20 decimal digits
  // that fits in 64 bits (*time is 0 on false).
  [[nodiscard]] static bool IsWellFormedChallenge(std::string_view challenge);
  [[nodiscard]] static bool IsWellFormedMac(std::string_view mac);
  [[nodiscard]] static bool ParseSendTime(std::string_view text, QVFileTime* time);
};

// The accepting side's check of a request, with the memory of the
// challenges it accepted so that a recorded request cannot be played again
// while its time still lies in the clock window (the memory outlasts the
// window on both sides: 600 s against 2 x 300 s).
//
// Thread safety: Verify may run on any number of threads at once; of two
// calls with the same challenge at most one returns true.
class CCommLinkProofVerifier {
 public:
  CCommLinkProofVerifier() = default;
  CCommLinkProofVerifier(const CCommLinkProofVerifier&) = delete;
  CCommLinkProofVerifier& operator=(const CCommLinkProofVerifier&) = delete;

  // False when the secret is empty, a field is malformed, the MAC differs,
  // the send time is more than 300 s from now, or the challenge was
  // accepted less than 600 s before now. On true the challenge is
  // remembered with now; challenges remembered 600 s or longer are
  // forgotten on the way.
  [[nodiscard]] bool Verify(std::string_view secret, std::string_view label, int64_t id,
                            std::string_view challenge, std::string_view sendTime, std::string_view mac,
                            QVFileTime now);
  // The same with a text in place of the decimal id.
  [[nodiscard]] bool Verify(std::string_view secret, std::string_view label, std::string_view subject,
                            std::string_view challenge, std::string_view sendTime, std::string_view mac,
                            QVFileTime now);

  // The challenges remembered at the moment (for tests of the bound).
  [[nodiscard]] size_t GetRememberedCount() const;

 private:
  // Drops, oldest first, the challenges accepted 600 s or more before now.
  void ForgetOldChallenges(QVFileTime now) QV_REQUIRES(m_lock);

  mutable CCoreLock m_lock;
  // Challenge -> time of its acceptance.
  std::unordered_map<std::string, QVFileTime> m_accepted QV_GUARDED_BY(m_lock);
  // Every acceptance in order, with its time; an entry whose time is no
  // longer the map's was followed by a later acceptance of the challenge.
  std::deque<std::pair<QVFileTime, std::string>> m_order QV_GUARDED_BY(m_lock);
};
