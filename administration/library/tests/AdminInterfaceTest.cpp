/*
 * Exercises log-in, requests, disconnecting and notifications of the administration interface
 * against a scripted peer on the loopback address. The fixture scripts a successful log-in and an
 * account list, and Make builds a fresh recording interface that points at the peer; a test then
 * overrides single answers before it acts. Reply waits can be stepped on a manual clock, so a
 * timeout test need not sit through the real time. Hooks count their calls in atomics and set
 * events, and the tests wait on an event before they read what the hook recorded. LogIn clears the
 * peer's recorded requests, so later checks see just what the test itself sent.
 */
#include "administration/library/AdminInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/VLStringManager.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScriptedPeer.h"
#include "support/SteppedContextManager.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSocketAdmin.h"
#include "transport/CommTransactionContext.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Distinctive enough that finding it in a block of memory cannot be chance; the frame cache test
// searches for it.
constexpr const char* kPassword = "Ox-tail Lantern 93";

using CSteppedManager = CSteppedContextManager;

// A socket whose own address no longer belongs to this computer, so that
// the next idle check closes it.
class CMovedSocket : public CAdminInterfaceSocket {
 public:
  // Marks the close as asked for by this side, so a test can check that an idle close still counts
  // as a loss.
  void MarkCloseRequested() { SetCloseRequested(true); }

 protected:
  [[nodiscard]] bool IsLocalAddress(const CCoreString& /*address*/) const override { return false; }
};

// Counts every hook and records the notifications' arguments.
class CRecordingAdmin : public CAdminInterface {
 public:
  explicit CRecordingAdmin(std::unique_ptr<CCommTransactionContextManager> manager,
                           std::unique_ptr<CAdminInterfaceSocket> socket = nullptr)
      : CAdminInterface(std::move(manager), std::move(socket)) {}
  // Disconnects while this class is still whole. Left to the base destructor, the hooks would no
  // longer reach these overrides, and the counters and events would already be gone.
  ~CRecordingAdmin() override { Disconnect(); }

  // The count is raised before the event is set, so a test woken by the event finds the new count.
  // The other hooks keep the same order.
  void OnConnectionClosed() override {
    CAdminInterface::OnConnectionClosed();
    ++closed;
    closedEvent.Set();
  }
  void OnConnectionLost() override {
    ++lost;
    lostEvent.Set();
  }
  void OnSystemChanged() override {
    ++systemChanged;
    notified.Set();
  }
  // The vector keeps the order of the parameters: state, progress, count, data server, low, high.
  // The inner block releases the mutex before the event wakes the test, which takes the same mutex
  // to compare.
  void OnIntegrityCheckNotification(int32_t state, int32_t progress, int32_t count, int32_t dataServerId,
                                    int32_t low, int32_t high) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      integrity.push_back({state, progress, count, dataServerId, low, high});
    }
    notified.Set();
  }
  void OnBackupCompletedNotification(int32_t dataServerId, int32_t low, int32_t high) override {
    {
      std::lock_guard<std::mutex> guard(mutex);
      backups.push_back({dataServerId, low, high});
    }
    notified.Set();
  }
  // Records the question and leaves the decision to the library's own rule. The stored time is
  // overwritten at each question, so it is the first one's only while continueAsked is 1.
  bool ContinueWaiting(CCommTransactionContext& context, int32_t elapsedMs) override {
    ++continueAsked;
    firstElapsedMs.store(elapsedMs);
    return CAdminInterface::ContinueWaiting(context, elapsedMs);
  }
  void OnWaitEnded(CCommTransactionContext& /*context*/, int32_t result) override {
    ++waitEnded;
    waitResult.store(result);
  }

  std::atomic<int32_t> closed{0};
  std::atomic<int32_t> lost{0};
  std::atomic<int32_t> systemChanged{0};
  std::atomic<int32_t> continueAsked{0};
  // The -1 here and in waitResult means that the hook has not run; 0 is a result that a test
  // expects.
  std::atomic<int32_t> firstElapsedMs{-1};
  std::atomic<int32_t> waitEnded{0};
  std::atomic<int32_t> waitResult{-1};
  CPlatformEvent closedEvent{false, false};
  CPlatformEvent lostEvent{false, false};
  // Shared by the three notification hooks, so a test that needs to know which one ran sends one
  // notification and waits before it sends the next.
  CPlatformEvent notified{false, false};
  // Guards the two vectors below, which the hooks fill and the tests read; the counters are atomic
  // and do without it.
  std::mutex mutex;
  std::vector<std::vector<int32_t>> integrity;
  std::vector<std::vector<int32_t>> backups;
};

// Six bytes of payload: the editing flag, a zero byte and the result. With the 66 bytes of the
// frame header this is the 72-byte reply that the log-in accepts.
Bytes LogInReply(uint8_t editing, int32_t result) { return CTestPayload().Byte(editing).Byte(0).Int32(result).Bytes(); }

// Reply 59 with the accounts in their slots (18 + both rooms).
Bytes AdministratorList(const std::vector<std::string>& names) {
  CTestPayload payload;
  payload.Int32(static_cast<int32_t>(names.size()));
  Bytes bytes = payload.Bytes();
  for (const std::string& name : names) {
    Bytes record = CTestPayload().Byte(0).Byte(1).Text(name).Text("").Bytes();
    // Each text has room for its length plus 9, and the rest of the record takes 18. For "Admin"
    // that is 18 + 14 + 9 = 41 bytes, and whatever the texts do not fill stays zero.
    record.resize(18 + (name.size() + 9) + 9, 0);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// The space a text takes in a request, which is larger than the bytes written for it; the log-in
// payload is 16 plus two such rooms.
int32_t Room(const std::string& text) { return static_cast<int32_t>(CVLStringManager::GetStoredSize(text.c_str())); }

class AdminInterfaceTest : public ::testing::Test {
 protected:
  // Scripts the answers that a plain log-in needs. A test that wants another reply calls Answer or
  // AnswerNothing again for the same type.
  void SetUp() override {
    ASSERT_TRUE(m_peer.Start());
    m_peer.Answer(ToWire(ETransactionType::kAdminLogIn),
                  {ToWire(ETransactionType::kAdminLogInReply), LogInReply(1, 0)});
    m_peer.Answer(ToWire(ETransactionType::kListAdministrators),
                  {ToWire(ETransactionType::kListAdministratorsReply), AdministratorList({"Admin"})});
    Make();
  }
  // The interface goes first because its destructor disconnects, and the peer should still be
  // there to see that.
  void TearDown() override {
    m_admin.reset();
    m_peer.Stop();
  }

  // Ends the old interface before building the new one, so their connections do not overlap. The
  // manager's raw pointer is taken before the move and is valid as long as this m_admin lives.
  void Make(std::unique_ptr<CAdminInterfaceSocket> socket = nullptr) {
    m_admin.reset();
    auto manager = std::make_unique<CSteppedManager>(m_clock, m_peer);
    m_manager = manager.get();
    m_admin = std::make_unique<CRecordingAdmin>(std::move(manager), std::move(socket));
    m_admin->SetHost("127.0.0.1");
    m_admin->SetPort(m_peer.GetPort());
  }
  void LogIn() {
    ASSERT_EQ(m_admin->Login("admin", kPassword), 0);
    ASSERT_TRUE(m_admin->IsConnected());
    m_peer.ClearRequests();
  }
  // Runs call with every reply wait stepped on the manual clock.
  template <typename Call>
  auto Stepped(Call call) {
    return m_manager->RunStepped(call);
  }
  // The size passed on includes the header, and the payload is copied in behind it. A failed
  // allocation comes back as null. The tests hand the frame to a send call and do not free it
  // themselves.
  uint8_t* Request(int32_t type, const Bytes& payload) {
    uint8_t* frame =
        m_admin->AllocateRequest(ToTransactionType(type), kCommFrameHeaderSize + static_cast<int64_t>(payload.size()));
    if (frame != nullptr) std::copy(payload.begin(), payload.end(), frame + kCommFrameHeaderSize);
    return frame;
  }
  // The peer's newest connection sees the connection end.
  bool WaitForClosedByUs() { return m_peer.WaitForNoConnection(); }

  // The peer and the clock are declared before m_admin, so they outlive it: the manager inside
  // m_admin was given both.
  CScriptedPeer m_peer{CCommSocketAdmin::kConnectionClass};
  CPlatformManualClock m_clock{PlatformGetSystemFileTime(), 0};
  CSteppedManager* m_manager = nullptr;
  std::unique_ptr<CRecordingAdmin> m_admin;
};

TEST_F(AdminInterfaceTest, TheLogInFrameCarriesNameAndPasswordAndNothingElse) {
  ASSERT_EQ(m_admin->Login("admin", kPassword), 0);
  const std::vector<CScriptedRequest> requests = m_peer.GetRequests(ToWire(ETransactionType::kAdminLogIn));
  ASSERT_EQ(requests.size(), 1U);
  const Bytes& payload = requests[0].frame.payload;
  // The frame is longer than its two texts, and the checks below pin down every byte of it.
  ASSERT_EQ(payload.size(), static_cast<size_t>(16 + Room("admin") + Room(kPassword)));
  const Bytes name = CTestPayload().Text("admin").Bytes();
  const Bytes password = CTestPayload().Text(kPassword).Bytes();
  EXPECT_TRUE(std::equal(name.begin(), name.end(), payload.begin()));
  ASSERT_EQ(name.size(), 5 + 8U);
  // "admin" takes 5 + 8 = 13 bytes, so the password starts at offset 13, directly behind the name.
  // All the room after the password must be zero, so that no leftover memory travels with the
  // log-in.
  EXPECT_TRUE(std::equal(password.begin(), password.end(), payload.begin() + 13));
  EXPECT_TRUE(std::all_of(payload.begin() + 13 + static_cast<std::ptrdiff_t>(password.size()), payload.end(),
                          [](uint8_t byte) { return byte == 0; }));
  EXPECT_EQ(m_admin->GetMayEditAdministrators(), 1);
  // The list spells the account "Admin"; the kept name follows it.
  EXPECT_TRUE(m_admin->GetAdministratorName() == "Admin");
  EXPECT_EQ(m_peer.CountRequests(ToWire(ETransactionType::kListAdministrators)), 1U);
}

TEST_F(AdminInterfaceTest, OnlyAWholeReplyTwentyFourLogsIn) {
  // A refused log-in leaves the editing flag at 1, its value in a new interface, even where the
  // reply carries 0; a successful one takes the flag from the reply. Result 3 stands for every
  // answer that is not a whole log-in reply, such as the last case with 66 + 5 = 71 bytes.
  struct Case {
    const char* name;
    CScriptedAnswer answer;
    int32_t result;
    uint8_t mayEdit;
  };
  const std::vector<Case> cases = {
      {"24 of 72 bytes, may edit", {24, LogInReply(1, 0)}, 0, 1},
      {"24 of 72 bytes, may not edit", {24, LogInReply(0, 0)}, 0, 0},
      {"24, already logged in", {24, LogInReply(0, 1)}, 1, 1},
      {"24, refused", {24, LogInReply(0, 2)}, 2, 1},
      // Regression: a reply 6 was read two bytes past its end and a zero
      // there counted as logged in.
      {"reply 6 of 70 bytes", {kNotHandledReplyType, CTestPayload().Int32(0).Bytes(), false}, 3, 1},
      {"a reply of another type with six zero bytes", {kStatusReplyType, Bytes(6, 0)}, 3, 1},
      {"24 of 71 bytes", {24, CTestPayload().Byte(1).Byte(0).Byte(0).Byte(0).Byte(0).Bytes()}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new interface for each case, so that the flag does not carry over from the case before.
    Make();
    m_peer.Answer(ToWire(ETransactionType::kAdminLogIn), c.answer);
    const size_t before = m_peer.GetConnectionsMade();
    EXPECT_EQ(m_admin->Login("admin", kPassword), c.result);
    // One connection per attempt: a refused log-in must not be tried again behind the caller's
    // back.
    EXPECT_EQ(m_peer.GetConnectionsMade(), before + 1);
    EXPECT_EQ(m_admin->GetMayEditAdministrators(), c.mayEdit);
    EXPECT_EQ(m_admin->IsConnected(), c.result == 0);
    if (c.result != 0) {
      // The socket object stays after a failure, but it is disconnected, and the peer has to see
      // the end too.
      ASSERT_NE(m_admin->GetSocket(), nullptr);
      EXPECT_FALSE(m_admin->GetSocket()->IsConnected());
      EXPECT_TRUE(WaitForClosedByUs());
    } else {
      EXPECT_TRUE(m_admin->Disconnect());
    }
    // Whatever the outcome, the log-in's transaction context must have been given back.
    EXPECT_EQ(m_manager->GetContextCount(), 0);
  }
}

TEST_F(AdminInterfaceTest, NoReplyEndsTheLogInAtTheFirstQuestion) {
  m_peer.AnswerNothing(ToWire(ETransactionType::kAdminLogIn));
  // Stepping the manual clock brings the wait to its first question at 5000 ms or later. The
  // library's rule then gives up, so there is one question, one end of the wait with result 0, and
  // log-in result 3.
  EXPECT_EQ(Stepped([&] { return m_admin->Login("admin", kPassword); }), 3);
  EXPECT_EQ(m_admin->continueAsked.load(), 1);
  EXPECT_GE(m_admin->firstElapsedMs.load(), 5000);
  EXPECT_EQ(m_admin->waitEnded.load(), 1);
  EXPECT_EQ(m_admin->waitResult.load(), 0);
  EXPECT_FALSE(m_admin->IsConnected());
  EXPECT_FALSE(m_admin->GetSocket()->IsConnected());
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

TEST_F(AdminInterfaceTest, NothingListeningIsResultThreeWithoutAHook) {
  // The port is read before the peer stops, so the log-in aims at a port where nothing listens any
  // more. No connection comes about, hence no closed or lost hook, and no reply wait begins.
  const int32_t port = m_peer.GetPort();
  m_peer.Stop();
  m_admin->SetPort(port);
  EXPECT_EQ(m_admin->Login("admin", kPassword), 3);
  EXPECT_FALSE(m_admin->IsConnected());
  EXPECT_EQ(m_admin->closed.load(), 0);
  EXPECT_EQ(m_admin->lost.load(), 0);
  EXPECT_EQ(m_admin->waitEnded.load(), 0);
}

// A context manager that cannot start its ageing timer.
class CUnstartableManager : public CCommTransactionContextManager {
 public:
  [[nodiscard]] bool Start() override { return false; }
};

TEST_F(AdminInterfaceTest, AContextManagerThatDidNotStartFailsTheLogIn) {
  // Catches a log-in that went on after the context manager failed to start.
  m_admin.reset();
  // Built directly and not through Make, so m_manager does not refer to this manager and Stepped
  // cannot be used in this test.
  m_admin = std::make_unique<CRecordingAdmin>(std::make_unique<CUnstartableManager>());
  m_admin->SetHost("127.0.0.1");
  m_admin->SetPort(m_peer.GetPort());
  EXPECT_EQ(m_admin->Login("admin", kPassword), 3);
  EXPECT_FALSE(m_admin->IsConnected());
  // The failure has to come before anything is sent, not just before the log-in completes.
  EXPECT_TRUE(m_peer.GetRequests(ToWire(ETransactionType::kAdminLogIn)).empty());
}

TEST_F(AdminInterfaceTest, TheLogInLeavesNoPasswordInTheFrameCache) {
  LogIn();
  const auto size = static_cast<int32_t>(kCommFrameHeaderSize + 16 + Room("admin") + Room(kPassword));
  // The smallest cached block that fits is the log-in frame's own.
  uint8_t* block = m_manager->AllocateBlock(size);
  ASSERT_NE(block, nullptr);
  const std::string secret = kPassword;
  // search returns the end of the range when it finds nothing, so equality means that the password
  // is not in the block.
  EXPECT_EQ(std::search(block, block + size, secret.begin(), secret.end()), block + size);
  m_manager->FreeBlock(block);
}

TEST_F(AdminInterfaceTest, RequestsGoOutOnlyWhileLoggedIn) {
  CCommTransactionContext* context = nullptr;
  // Before the first log-in, each way of sending fails and leaves no context behind. The same is
  // repeated after a disconnect, where a socket has been in use.
  EXPECT_EQ(m_admin->SendAndWait(Request(ToWire(ETransactionType::kGetGlobalOptions), {}), &context), nullptr);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(m_admin->SendForStatus(Request(ToWire(ETransactionType::kSetGlobalOptions), {1})), 0);
  EXPECT_EQ(m_admin->SendSecretForStatus(Request(ToWire(ETransactionType::kAddAdministrator), {1})), 0);
  // A null frame, and a missing place for the context, are refused in the same way as a request
  // sent too early.
  EXPECT_EQ(m_admin->SendAndWait(nullptr, &context), nullptr);
  EXPECT_EQ(m_admin->SendAndWait(Request(ToWire(ETransactionType::kGetGlobalOptions), {}), nullptr), nullptr);
  EXPECT_EQ(m_manager->GetContextCount(), 0);

  LogIn();
  ASSERT_TRUE(m_admin->Disconnect());
  EXPECT_FALSE(m_admin->IsConnected());
  EXPECT_EQ(m_admin->SendAndWait(Request(ToWire(ETransactionType::kGetGlobalOptions), {}), &context), nullptr);
  EXPECT_EQ(m_admin->SendForStatus(Request(ToWire(ETransactionType::kSetGlobalOptions), {1})), 0);
  EXPECT_TRUE(m_peer.GetRequests().empty());
  EXPECT_EQ(m_manager->GetContextCount(), 0);
}

TEST_F(AdminInterfaceTest, TheStatusIsTheByteOfAReplySeven) {
  LogIn();
  m_peer.AnswerStatus(ToWire(ETransactionType::kSetGlobalOptions), 1);
  EXPECT_EQ(m_admin->SendForStatus(Request(ToWire(ETransactionType::kSetGlobalOptions), {})), 1);
  EXPECT_EQ(m_manager->GetContextCount(), 0);
  // The value in this reply is 1 as well, but its type is not the status type, so the result is 0.
  m_peer.Answer(ToWire(ETransactionType::kSetGlobalOptions), {kValueReplyType, CTestPayload().Int64(1).Bytes()});
  EXPECT_EQ(m_admin->SendForStatus(Request(ToWire(ETransactionType::kSetGlobalOptions), {})), 0);
  EXPECT_EQ(m_manager->GetContextCount(), 0);
  m_peer.AnswerStatus(ToWire(ETransactionType::kAddAdministrator), 1);
  // The variant for secrets returns the same status, and the peer must still receive the payload
  // unchanged.
  EXPECT_EQ(m_admin->SendSecretForStatus(
                Request(ToWire(ETransactionType::kAddAdministrator), CTestPayload().Text(kPassword).Bytes())),
            1);
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kAddAdministrator)).at(0).frame.payload,
            CTestPayload().Text(kPassword).Bytes());
  EXPECT_EQ(m_manager->GetContextCount(), 0);

  m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                {ToWire(ETransactionType::kGetGlobalOptionsReply), CTestPayload().Int32(5).Bytes()});
  CCommTransactionContext* context = nullptr;
  // A reply that comes back non-null keeps its context in use until ReleaseReply; the count falls
  // to 0 only after that call.
  const uint8_t* reply = m_admin->SendAndWait(Request(ToWire(ETransactionType::kGetGlobalOptions), {}), &context);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(GetFrameInt32(reply, kFrameOffsetType), 101);
  EXPECT_TRUE(m_admin->ReleaseReply(context));
  EXPECT_FALSE(m_admin->ReleaseReply(nullptr));
  EXPECT_EQ(m_manager->GetContextCount(), 0);
  // The database request carries its database in the header.
  m_peer.AnswerStatus(ToWire(ETransactionType::kOpenDatabase), 1);
  // The database id needs more than 32 bits, so a header field that kept just the low half would
  // show 2. The four payload bytes are never written here and must arrive as zeros.
  uint8_t* database =
      m_admin->AllocateDatabaseRequest(ETransactionType::kOpenDatabase, kCommFrameHeaderSize + 4, 0x100000002);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(m_admin->SendForStatus(database), 1);
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kOpenDatabase)).at(0).frame.DatabaseId(), 0x100000002);
  EXPECT_EQ(m_peer.GetRequests(ToWire(ETransactionType::kOpenDatabase)).at(0).frame.payload, Bytes(4, 0));
}

TEST_F(AdminInterfaceTest, DisconnectIsAClosedNeverALoss) {
  // Without a connection there is nothing to end: the call returns false and no hook runs.
  EXPECT_FALSE(m_admin->Disconnect());
  EXPECT_EQ(m_admin->closed.load(), 0);
  LogIn();
  EXPECT_TRUE(m_admin->Disconnect());
  // The closed hook may run once or twice for one disconnect, so code behind it must bear a
  // repeat. The lost hook must not run at all.
  EXPECT_GE(m_admin->closed.load(), 1);
  EXPECT_LE(m_admin->closed.load(), 2);
  EXPECT_EQ(m_admin->lost.load(), 0);
  EXPECT_FALSE(m_admin->Disconnect());
  // The name and the flag keep their last values.
  EXPECT_TRUE(m_admin->GetAdministratorName() == "Admin");
}

TEST_F(AdminInterfaceTest, APeerCloseIsAClosedAndALoss) {
  LogIn();
  m_peer.CloseConnections();
  // The closed count is checked right after this wait, so the closed hook has to run before the
  // lost hook.
  ASSERT_TRUE(m_admin->lostEvent.Wait(60000));
  EXPECT_GE(m_admin->closed.load(), 1);
  EXPECT_EQ(m_admin->lost.load(), 1);
  EXPECT_FALSE(m_admin->IsConnected());
}

TEST_F(AdminInterfaceTest, AnIdleCloseIsALossAlsoWhenThisSideAskedToClose) {
  for (const bool asked : {false, true}) {
    SCOPED_TRACE(asked);
    auto socket = std::make_unique<CMovedSocket>();
    // Kept because Make takes over the socket; the pointer stays good until the next Make replaces
    // the interface.
    CMovedSocket* moved = socket.get();
    Make(std::move(socket));
    LogIn();
    if (asked) moved->MarkCloseRequested();
    // The quiet time passes on the manual clock; the next idle check closes.
    m_clock.SetTickMs(PlatformTickMs() + CCommSocketEventProcessor::kIdleCheckAfterMs + 2000);
    PlatformSetClock(&m_clock);
    const bool lost = m_admin->lostEvent.Wait(60000);
    // The real clock is restored before the assertion below. A failed ASSERT returns at once and
    // would leave the whole process on a clock that dies with the fixture.
    PlatformSetClock(nullptr);
    ASSERT_TRUE(lost);
    EXPECT_EQ(m_admin->lost.load(), 1);
    EXPECT_GE(m_admin->closed.load(), 1);
    EXPECT_FALSE(m_admin->IsConnected());
  }
}

TEST_F(AdminInterfaceTest, NotificationsReachTheirHooks) {
  LogIn();
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kSystemChangedNotification), {}));
  ASSERT_TRUE(m_admin->notified.Wait(60000));
  EXPECT_EQ(m_admin->systemChanged.load(), 1);

  // On the wire the data server comes first: 7, then the 64-bit id, then count 2, progress 40 and
  // state 1. The id 0x100000002 splits into low 2 and high 1, so the hook records 1, 40, 2, 7, 2,
  // 1.
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kIntegrityCheckNotification),
                            CTestPayload().Int32(7).Int64(0x100000002).Int32(2).Int32(40).Int32(1).Bytes()));
  ASSERT_TRUE(m_admin->notified.Wait(60000));
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kBackupCompletedNotification),
                            CTestPayload().Int32(7).Int64(0x100000002).Bytes()));
  ASSERT_TRUE(m_admin->notified.Wait(60000));
  std::lock_guard<std::mutex> guard(m_admin->mutex);
  EXPECT_EQ(m_admin->integrity, std::vector<std::vector<int32_t>>({{1, 40, 2, 7, 2, 1}}));
  EXPECT_EQ(m_admin->backups, std::vector<std::vector<int32_t>>({{7, 2, 1}}));
}

TEST_F(AdminInterfaceTest, ShortNotificationsAndOtherRequests) {
  LogIn();
  // Short ones are released without their hooks; a request that follows
  // them on the router's queue shows they have been handled.
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kIntegrityCheckNotification), Bytes(20, 1)));
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kBackupCompletedNotification), Bytes(11, 1)));
  CTestReply reply;
  ASSERT_TRUE(m_peer.Send(ToWire(ETransactionType::kDeleteLabelReply), 9, 4, CTestPayload().Int32(3).Bytes(), &reply));
  // A request that the interface does not handle still gets an answer: 66 bytes of header and a
  // zero of 4 bytes, 70 in all, with the database, user and transaction ids of the request
  // repeated.
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);
  EXPECT_EQ(reply.frame.size(), 70U);
  EXPECT_EQ(reply.Int32At(0), 0);
  EXPECT_EQ(reply.DatabaseId(), 9);
  EXPECT_EQ(reply.UserId(), 4);
  EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
  std::lock_guard<std::mutex> guard(m_admin->mutex);
  EXPECT_TRUE(m_admin->integrity.empty());
  EXPECT_TRUE(m_admin->backups.empty());
  EXPECT_TRUE(m_admin->IsConnected());
}

TEST_F(AdminInterfaceTest, TheLibrarysOwnHooksReleaseEveryNotification) {
  // Uses the class itself, because the recording overrides replace the notification hooks whose
  // releasing is tested here.
  CAdminInterface plain;
  plain.SetHost("127.0.0.1");
  plain.SetPort(m_peer.GetPort());
  ASSERT_EQ(plain.Login("admin", kPassword), 0);
  const int32_t before = plain.GetContextManager().GetContextCount();
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kSystemChangedNotification), {}));
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kIntegrityCheckNotification), Bytes(24, 0)));
  ASSERT_TRUE(m_peer.Notify(ToWire(ETransactionType::kBackupCompletedNotification), Bytes(12, 0)));
  CTestReply reply;
  // The answer to this request shows that the three notifications before it have been dealt with,
  // so the count below can be compared.
  ASSERT_TRUE(m_peer.Send(ToWire(ETransactionType::kDeleteLabelReply), -1, -1, {}, &reply));
  // What stays is the finished context of the reply 6, until ageing.
  EXPECT_LE(plain.GetContextManager().GetContextCount(), before + 1);
  EXPECT_TRUE(plain.IsConnected());
  EXPECT_TRUE(plain.Disconnect());
}

}  // namespace
