/*
 * Tests the link proofs from the outside, through the public functions alone. The plain tests
 * check MAC values against constants, the form of the texts and the parsing of times. The fixture
 * tests send requests to one verifier and pass the time in as an argument, so that minutes of
 * clock drift or replay memory are simulated without waiting. Many of them vary one thing and keep
 * the rest valid, which ties a refusal to the check under test. The last one runs the verifier
 * from several threads at once.
 */
#include "dataserver/linkproof/CommLinkProof.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::string_view kSecret = "00112233445566778899aabbccddeeff";
constexpr std::string_view kChallenge = "000102030405060708090a0b0c0d0e0f";
// A fixed time keeps the MAC constants below valid; its 18 digits also leave room for the offsets
// that the tests add and subtract.
constexpr QVFileTime kNow = 133000000000000000;
constexpr QVFileTime kSecond = kFileTimeTicksPerSecond;

// A verifier and a request made the way the connecting side makes it.
class CommLinkProofVerifierTest : public ::testing::Test {
 protected:
  CCommLinkProofRequest RequestAt(QVFileTime sendTime, int64_t id = 7) {
    return CCommLinkProof::MakeRequest(kSecret, "cp", id, sendTime);
  }
  // The request's challenge sent again at another time, with the MAC for it.
  static CCommLinkProofRequest SameChallengeAt(const CCommLinkProofRequest& request, QVFileTime sendTime) {
    // Only the challenge is carried over. The MAC must be computed again because it covers the
    // time, and it is made for id 7, so the result has to be verified with the default id.
    CCommLinkProofRequest again = request;
    again.sendTime = std::to_string(sendTime);
    again.mac = CCommLinkProof::ComputeMac(kSecret, {"cp", "7", again.challenge, again.sendTime});
    return again;
  }
  bool Verify(const CCommLinkProofRequest& request, QVFileTime now, int64_t id = 7,
              std::string_view secret = kSecret) {
    return m_verifier.Verify(secret, "cp", id, request.challenge, request.sendTime, request.mac, now);
  }

  // GoogleTest builds a new fixture for each test, so the memory starts empty and the remembered
  // counts below are exact.
  CCommLinkProofVerifier m_verifier;
};

TEST(CommLinkProofTest, MacMatchesTheKnownHmacSha256Vectors) {
  // RFC 4231, test cases 1 and 2.
  EXPECT_EQ(CCommLinkProof::ComputeMac(std::string(20, '\x0b'), {"Hi There"}),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  // With a single field no line feed is added, so the message is the field itself and published
  // vectors can be used directly.
  EXPECT_EQ(CCommLinkProof::ComputeMac("Jefe", {"what do ya want for nothing?"}),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Fields are joined by line feeds, the key is the secret's text itself.
  EXPECT_EQ(CCommLinkProof::ComputeMac(kSecret, {"cp", "7", kChallenge, "133000000000000000"}),
            "6a16a3941f1a2c21d36a6db223a4c60854c235634c25cc4a7233d9148eaea63b");
  EXPECT_EQ(CCommLinkProof::MakeReplyProof(kSecret, "dataserver", kChallenge),
            "e1bbd97d3e85c721ab442c562f35222353ac9634cef4fee13ab4e624fd7db3e7");
}

TEST(CommLinkProofTest, ChallengesAreFreshLowerCaseHex) {
  const std::string a = CCommLinkProof::MakeChallenge();
  const std::string b = CCommLinkProof::MakeChallenge();
  EXPECT_TRUE(CCommLinkProof::IsWellFormedChallenge(a)) << a;
  EXPECT_TRUE(CCommLinkProof::IsWellFormedChallenge(b)) << b;
  EXPECT_NE(a, b);
}

TEST(CommLinkProofTest, RequestCarriesItsTimeAndTheMacOverItsFields) {
  const CCommLinkProofRequest request = CCommLinkProof::MakeRequest(kSecret, "cp", 42, kNow);
  EXPECT_EQ(request.sendTime, "133000000000000000");
  EXPECT_EQ(request.mac, CCommLinkProof::ComputeMac(kSecret, {"cp", "42", request.challenge, request.sendTime}));
}

TEST(CommLinkProofTest, MacEqualsComparesWholeTexts) {
  const std::string mac = CCommLinkProof::ComputeMac(kSecret, {"x"});
  std::string last = mac;
  // Changes the last digit into another valid one, so that a comparison which stopped early would
  // wrongly report equality.
  last.back() = last.back() == '0' ? '1' : '0';
  EXPECT_TRUE(CCommLinkProof::MacEquals(mac, mac));
  EXPECT_FALSE(CCommLinkProof::MacEquals(mac, last));
  EXPECT_FALSE(CCommLinkProof::MacEquals(mac, mac.substr(0, 63)));
  EXPECT_FALSE(CCommLinkProof::MacEquals(mac, ""));
}

TEST(CommLinkProofTest, ReplyProofIsCheckedUnderTheReplyLabelAndSecret) {
  const std::string proof = CCommLinkProof::MakeReplyProof(kSecret, "dataserver", kChallenge);
  EXPECT_TRUE(CCommLinkProof::CheckReplyProof(kSecret, "dataserver", kChallenge, proof));
  EXPECT_FALSE(CCommLinkProof::CheckReplyProof(kSecret, "cp", kChallenge, proof));
  EXPECT_FALSE(CCommLinkProof::CheckReplyProof("other", "dataserver", kChallenge, proof));
  EXPECT_FALSE(CCommLinkProof::CheckReplyProof(kSecret, "dataserver", "008e6ff4c2c566cfb336c49696f98ff5", proof));
  EXPECT_FALSE(CCommLinkProof::CheckReplyProof(kSecret, "dataserver", kChallenge, ""));
  // The upper-case proof stands for the same bytes, yet it must fail, since a proof is accepted in
  // one spelling only.
  std::string upper = proof;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(CCommLinkProof::CheckReplyProof(kSecret, "dataserver", kChallenge, upper));
  // Without a secret no proof counts, not even the one an empty key gives.
  EXPECT_FALSE(CCommLinkProof::CheckReplyProof("", "dataserver", kChallenge,
                                               CCommLinkProof::MakeReplyProof("", "dataserver", kChallenge)));
}

TEST(CommLinkProofTest, SendTimeParsesOnlyDecimalThatFits) {
  struct Case {
    const char* text;
    bool ok;
    QVFileTime value;
  };
  // The two cases around 18446744073709551615 both have 20 digits, so only the overflow test tells
  // them apart. The long row of zeros ending in 1 would fit as a number and is refused for its
  // length alone.
  const Case cases[] = {
      {"0", true, 0},
      {"133000000000000000", true, kNow},
      {"18446744073709551615", true, UINT64_MAX},
      {"18446744073709551616", false, 0},
      {"000000000000000000001", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"12a", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at a value that no case expects, which shows that a refusal really sets the result to
    // 0.
    QVFileTime value = 99;
    EXPECT_EQ(CCommLinkProof::ParseSendTime(c.text, &value), c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST_F(CommLinkProofVerifierTest, AcceptsTheRightRequestWithinTheClockWindow) {
  struct Case {
    const char* name;
    QVFileTime sendTime;
    bool accepted;
  };
  // The window includes its edge: 300 s is accepted and 301 s is not, in both directions from now
  // where tested. Each case makes a request with a fresh challenge, so sharing one verifier does
  // not turn a later case into a replay.
  const Case cases[] = {
      {"same time", kNow, true},
      {"299 s behind", kNow - 299 * kSecond, true},
      {"299 s ahead", kNow + 299 * kSecond, true},
      {"300 s behind", kNow - 300 * kSecond, true},
      {"301 s behind", kNow - 301 * kSecond, false},
      {"301 s ahead", kNow + 301 * kSecond, false},
      {"zero", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Verify(RequestAt(c.sendTime), kNow), c.accepted);
  }
}

TEST_F(CommLinkProofVerifierTest, RefusesWhatTheSecretDoesNotProve) {
  const CCommLinkProofRequest request = RequestAt(kNow);
  EXPECT_FALSE(Verify(request, kNow, 7, "another secret"));
  EXPECT_FALSE(Verify(request, kNow, 8));
  // The request was made under "cp"; the label is part of the MAC, so a proof for one purpose does
  // not serve for another.
  EXPECT_FALSE(m_verifier.Verify(kSecret, "dataserver", 7, request.challenge, request.sendTime, request.mac, kNow));
  CCommLinkProofRequest wrongMac = request;
  // Swaps one hex digit for another, which keeps the MAC well formed and leaves the refusal to the
  // comparison.
  wrongMac.mac[10] = wrongMac.mac[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(Verify(wrongMac, kNow));
  CCommLinkProofRequest otherTime = request;
  // One tick later is far inside the clock window, so what refuses it is the MAC, which covers the
  // time.
  otherTime.sendTime = std::to_string(kNow + 1);
  EXPECT_FALSE(Verify(otherTime, kNow));
  // None of the refusals used up the challenge.
  EXPECT_EQ(m_verifier.GetRememberedCount(), 0u);
  // The same request still passes after all the refusals, because Verify records a challenge only
  // as its last step.
  EXPECT_TRUE(Verify(request, kNow));
}

TEST_F(CommLinkProofVerifierTest, EmptySecretIsRefusedEvenWithItsOwnMac) {
  // This MAC is the correct one for an empty key, so without the check for an empty secret the
  // request would be accepted.
  const CCommLinkProofRequest request = CCommLinkProof::MakeRequest("", "cp", 7, kNow);
  EXPECT_FALSE(Verify(request, kNow, 7, ""));
}

TEST_F(CommLinkProofVerifierTest, RefusesMalformedFields) {
  const CCommLinkProofRequest good = RequestAt(kNow);
  struct Case {
    const char* name;
    std::string challenge;
    std::string sendTime;
    std::string mac;
  };
  // Lengths count as much as digits. The challenge with an x still has 32 characters and fails on
  // the character alone; the long time has 1 + 18 + 3 = 22 digits, over the limit of 20; the MAC
  // with a zero byte has its full 64 characters, so the byte itself must be refused.
  const Case cases[] = {
      {"empty challenge", "", good.sendTime, good.mac},
      {"short challenge", good.challenge.substr(1), good.sendTime, good.mac},
      {"long challenge", good.challenge + "0", good.sendTime, good.mac},
      {"upper-case challenge", "000102030405060708090A0B0C0D0E0F", good.sendTime, good.mac},
      {"challenge not hex", "00010203040506070809xa0b0c0d0e0f", good.sendTime, good.mac},
      {"empty time", good.challenge, "", good.mac},
      {"time not decimal", good.challenge, "0x1d8", good.mac},
      {"time too long", good.challenge, "1" + good.sendTime + "000", good.mac},
      {"empty mac", good.challenge, good.sendTime, ""},
      {"short mac", good.challenge, good.sendTime, good.mac.substr(2)},
      {"long mac", good.challenge, good.sendTime, good.mac + "00"},
      {"mac with zero byte", good.challenge, good.sendTime, good.mac.substr(0, 63) + std::string(1, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(m_verifier.Verify(kSecret, "cp", 7, c.challenge, c.sendTime, c.mac, kNow));
  }
  EXPECT_TRUE(Verify(good, kNow));
}

TEST_F(CommLinkProofVerifierTest, ReplayedChallengeIsRefusedFor600Seconds) {
  const CCommLinkProofRequest request = RequestAt(kNow);
  ASSERT_TRUE(Verify(request, kNow));
  EXPECT_FALSE(Verify(request, kNow));
  // At 299 s the original send time still lies in the clock window, so it is the memory that
  // refuses here. Later steps need a new time and MAC, or the clock check would refuse first and
  // hide the result.
  EXPECT_FALSE(Verify(request, kNow + 299 * kSecond));
  // The same challenge under a fresh time and MAC is still a replay.
  EXPECT_FALSE(Verify(SameChallengeAt(request, kNow + 599 * kSecond), kNow + 599 * kSecond));
  // A clock set back does not free it either.
  EXPECT_FALSE(Verify(request, kNow - 10 * kSecond));
  const CCommLinkProofRequest later = SameChallengeAt(request, kNow + 600 * kSecond);
  // At exactly 600 s the challenge counts as old and is accepted. That acceptance is remembered
  // from its own time, so one second later it is refused again.
  EXPECT_TRUE(Verify(later, kNow + 600 * kSecond));
  EXPECT_FALSE(Verify(later, kNow + 601 * kSecond));
}

TEST_F(CommLinkProofVerifierTest, ForgetsChallengesOnceTheyCannotBeReplayed) {
  // Five acceptances one second apart, at 0 to 4 s, give the queue entries that expire one after
  // another.
  for (QVFileTime i = 0; i < 5; ++i) ASSERT_TRUE(Verify(RequestAt(kNow + i * kSecond), kNow + i * kSecond));
  EXPECT_EQ(m_verifier.GetRememberedCount(), 5u);
  // The ones of kNow and kNow + 1 s are 600 s old or more.
  ASSERT_TRUE(Verify(RequestAt(kNow + 601 * kSecond), kNow + 601 * kSecond));
  // At 601 s the ages are 601, 600, 599, 598 and 597 s. The first two are dropped, three stay, and
  // the new one makes four.
  EXPECT_EQ(m_verifier.GetRememberedCount(), 4u);
  // Old challenges are dropped only during a Verify that reaches the memory, so another valid
  // request is needed before the count can fall. At 2000 s the youngest of the four is 1399 s old,
  // and only the new one remains.
  ASSERT_TRUE(Verify(RequestAt(kNow + 2000 * kSecond), kNow + 2000 * kSecond));
  EXPECT_EQ(m_verifier.GetRememberedCount(), 1u);
}

// Regression: a challenge accepted again after 600 s must not be forgotten
// with its first acceptance.
TEST_F(CommLinkProofVerifierTest, ChallengeAcceptedAgainIsRememberedFromTheLaterTime) {
  const CCommLinkProofRequest first = RequestAt(kNow);
  ASSERT_TRUE(Verify(first, kNow));
  const QVFileTime later = kNow + 700 * kSecond;
  const CCommLinkProofRequest again = SameChallengeAt(first, later);
  ASSERT_TRUE(Verify(again, later));
  // Another request makes the verifier clear old entries once more; the second acceptance is just
  // 10 s old by then and has to survive.
  ASSERT_TRUE(Verify(RequestAt(later + 10 * kSecond), later + 10 * kSecond));
  // The send time is only 20 s back, well inside the clock window, so the refusal proves that the
  // later acceptance is still remembered.
  EXPECT_FALSE(Verify(again, later + 20 * kSecond));
}

TEST_F(CommLinkProofVerifierTest, ConcurrentVerifiersAcceptEachChallengeOnce) {
  constexpr int kThreads = 8;
  constexpr int kRequests = 200;
  std::vector<CCommLinkProofRequest> requests;
  // All requests carry the same time and are verified at that time, so none can expire or leave
  // the window while the threads run.
  for (int i = 0; i < kRequests; ++i) requests.push_back(RequestAt(kNow));
  std::atomic<int> accepted{0};
  // Holds the threads back until all have been created, so that they compete for the same
  // challenges instead of running one after another.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (const CCommLinkProofRequest& request : requests) {
        if (Verify(request, kNow)) ++accepted;
      }
    });
  }
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  // The threads make 8 x 200 = 1600 calls, and each challenge is offered eight times. Exactly 200
  // successes means that none was accepted twice and none was lost.
  EXPECT_EQ(accepted.load(), kRequests);
  EXPECT_EQ(m_verifier.GetRememberedCount(), static_cast<size_t>(kRequests));
}

}  // namespace
