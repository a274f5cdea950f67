/*
 * Tests the connection point helper against a small data server that runs in the same process on a
 * port picked at start. Requests arrive through the listener, are handled on the router's thread
 * and answered from there, while the test thread waits in Send or for a notification. State read
 * by both threads is therefore kept behind a mutex or in an atomic. A connection has to register
 * before other requests are handled, and the tests use a request of type 39 to find out whether it
 * did.
 */
#include "support/TestConnectionPoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dataserver/DataServerReplyFrame.h"
#include "dataserver/DataServerRequestReader.h"
#include "foundation/CoreString.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommSocketDataServer.h"
#include "transport/CommTransactionContext.h"
#include "transport/CommTransactionRouter.h"
#include "transport/TransactionTypes.h"

namespace {

constexpr const char* kSecret = "5e3667f5f41e2adf20c2f55761c8d2b94074f955fc7bdf948d09eacbef577e9";

// A stand-in for the data server on 127.0.0.1: checks 11 with the link
// proof code and answers 12 (its proof spoilt on demand), then pushes a 51
// carrying the link id; answers 39 with an empty list, 99 with status 1
// (keeping the payload), and echoes any other request's payload in type + 1.
// Unregistered connections get "not handled" for everything but 11.
class ScriptedDataServer {
 public:
  explicit ScriptedDataServer(std::string secret) : m_secret(std::move(secret)), m_router(*this) {}

  // The manager comes first because the router and the listener both work on it, and the listener
  // opens last, when the router is ready to take requests. Port 0 lets the system choose a free
  // port, which GetPort then reports.
  bool Start() {
    if (!m_manager.Start()) return false;
    m_router.SetContextManager(&m_manager);
    if (!m_router.Start() || m_listener.SetContextManager(&m_manager) < 0) return false;
    m_listener.SetIncomingRouter(&m_router);
    return m_listener.Listen(0, CCoreString("127.0.0.1"));
  }
  [[nodiscard]] int32_t GetPort() const { return m_listener.GetLocalPort(); }

  // Returns a copy made under the lock, since the router's thread may replace the payload at any
  // time.
  std::vector<uint8_t> GetUsersPayload() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_usersPayload;
  }

  // Set by the test thread and read on the router's thread during a registration.
  std::atomic<bool> spoilProof{false};

 private:
  class Router : public CCommTransactionRouter {
   public:
    explicit Router(ScriptedDataServer& owner) : m_owner(owner) {}
    // Shuts down here and not in the base class, because once this destructor has finished, a
    // virtual call no longer reaches the HandleRequest above.
    ~Router() override { Shutdown(); }

   protected:
    [[nodiscard]] bool HandleRequest(CCommTransactionContext* context) override { return m_owner.Handle(context); }

   private:
    ScriptedDataServer& m_owner;
  };
  class Listener : public CCommSocketDataServer {
   public:
    ~Listener() override { ShutdownSocket(); }
  };

  // Any result other than kText counts as a failure and leaves the caller's string untouched.
  static bool ReadText(CDataServerRequestReader& reader, std::string* text) {
    CCoreString read;
    if (reader.ReadText(&read) != CDataServerRequestReader::ETextResult::kText) return false;
    *text = read.GetBuffer();
    return true;
  }

  bool IsRegistered(int32_t socketNumber) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_registered.count(socketNumber) != 0;
  }

  // Registration is looked at before the check for a registered socket, or no connection could
  // ever register. The special types come next and the echo takes the rest. A false return means
  // that reading the request or sending the reply failed; a refusal that was sent is not a
  // failure.
  bool Handle(CCommTransactionContext* context) {
    const uint8_t* request = context->GetRequest();
    const int32_t type = GetFrameInt32(request, kFrameOffsetType);
    CDataServerRequestReader reader = CDataServerRequestReader::ForRequest(request, context->GetRequestLength());
    if (type == 11) return HandleRegistration(context, reader);
    if (!IsRegistered(context->GetSocketNumber())) return CDataServerReplyFrame::SendNotHandled(context);
    CDataServerReplyFrame reply;
    // The reply is a single 4-byte zero, the count of an empty list.
    if (type == 39) {
      return reply.Allocate(context, ETransactionType::kListDataServerDatabasesReply, 4) && reply.WriteInt32(0) &&
             reply.Send(context);
    }
    const uint8_t* bytes = nullptr;
    // Taken before anything is read, so it covers the whole payload, a relay prefix included.
    const int64_t size = reader.GetSize();
    if (!reader.ReadBytes(size, &bytes)) return false;
    if (type == 99) {
      {
        // The payload is stored before the status goes out, so a test that has received the status
        // finds it in GetUsersPayload. The inner block releases the lock before sending.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_usersPayload.assign(bytes, bytes + size);
      }
      return CDataServerReplyFrame::SendStatus(context, true);
    }
    return reply.Allocate(context, type + 1, size) && reply.WriteBytes(bytes, size) && reply.Send(context);
  }

  // Reads the fields in their order in the request: link id, a string that is not used, challenge,
  // send time and MAC. The chain stops at the first field that cannot be read, so a cut request
  // never reaches the verifier. Refusal is still a normal reply, with result 1 and an empty proof,
  // and the socket stays out of m_registered.
  bool HandleRegistration(CCommTransactionContext* context, CDataServerRequestReader& reader) {
    int32_t linkId = -1;
    CCoreString unused;
    std::string challenge;
    std::string sendTime;
    std::string mac;
    const bool accepted = reader.ReadInt32(&linkId) && reader.ReadString(&unused) && ReadText(reader, &challenge) &&
                          ReadText(reader, &sendTime) && ReadText(reader, &mac) &&
                          m_verifier.Verify(m_secret, "cp", linkId, challenge, sendTime, mac,
                                            PlatformGetClock().GetSystemFileTime());
    std::string proof;
    if (accepted) {
      // A spoilt proof is made with "cp", the name the request's MAC is checked with, in place of
      // "dataserver". It has the usual form and length but does not hold for the connection point.
      proof = CCommLinkProof::MakeReplyProof(m_secret, spoilProof.load() ? "cp" : "dataserver", challenge);
    }
    const CCoreString proofText(proof.c_str());
    CDataServerReplyFrame reply;
    if (!reply.Allocate(context, ETransactionType::kRegisterConnectionPointReply,
                        4 + CDataServerReplyFrame::GetTextSize(proofText)) ||
        !reply.WriteInt32(accepted ? 0 : 1) || !reply.WriteText(proofText) || !reply.Send(context)) {
      return false;
    }
    // The reply has already been sent, so the notification follows it on the connection. The lock
    // is released before the push. Registering the same socket again leaves the set as it is but
    // pushes another notification.
    if (accepted) {
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_registered.insert(context->GetSocketNumber());
      }
      PushDatabaseListChanged(context->GetSocketNumber(), linkId);
    }
    return true;
  }

  // The frame belongs to this method until SendRequest accepts it; with no socket or a failed send
  // it is given back to the manager. If no frame can be allocated, the notification is dropped.
  void PushDatabaseListChanged(int32_t socketNumber, int32_t linkId) {
    uint8_t* frame = m_manager.AllocateEmptyFrame(kCommFrameHeaderSize + 4);
    if (frame == nullptr) return;
    SetFrameType(frame, ETransactionType::kDatabaseListChangedNotification);
    SetFrameInt32(frame, kCommFrameHeaderSize, linkId);
    CCommSocketRef socket = m_manager.FindSocket(socketNumber);
    if (!socket || !socket->SendRequest(frame)) m_manager.FreeBlock(frame);
  }

  std::string m_secret;
  // Shared by all connections, which is what lets a recorded request be refused on a second
  // connection as well as on the first.
  CCommLinkProofVerifier m_verifier;
  // Guards m_registered and m_usersPayload.
  std::mutex m_mutex;
  std::set<int32_t> m_registered;
  std::vector<uint8_t> m_usersPayload;
  // Destroyed first: the listener, then the router's thread, which reads
  // everything above.
  CCommTransactionContextManager m_manager;
  Router m_router;
  Listener m_listener;
};

class TestConnectionPointTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_server.Start()); }

  // A connection point connected to the scripted server.
  std::unique_ptr<CTestConnectionPoint> Connected() {
    auto cp = std::make_unique<CTestConnectionPoint>();
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a method
    // that returns one.
    EXPECT_TRUE(cp->Connect(m_server.GetPort()));
    return cp;
  }
  // Gives 40 on a registered connection, 6 when the server answers "not handled", and -1 when the
  // send itself fails.
  static int32_t ReplyTypeOf39(CTestConnectionPoint& cp) {
    CTestReply reply;
    return cp.Send(ToWire(ETransactionType::kListDataServerDatabases), -1, -1, {}, &reply) ? reply.Type() : -1;
  }

  ScriptedDataServer m_server{kSecret};
};

TEST_F(TestConnectionPointTest, RegistersAndRecordsTheNotificationThatFollows) {
  auto cp = Connected();
  ASSERT_TRUE(cp->Register(kSecret, 7));
  EXPECT_EQ(cp->GetLinkId(), 7);
  CTestReply notification;
  ASSERT_TRUE(cp->WaitForNotification(1, &notification));
  EXPECT_EQ(notification.Type(), ToWire(ETransactionType::kDatabaseListChangedNotification));
  EXPECT_FALSE(notification.IsReply());
  // The payload is the 4-byte link id, so the header makes up the other 66 bytes.
  EXPECT_EQ(notification.payload.size() + kCommFrameHeaderSize, 70u);
  EXPECT_EQ(notification.Int32At(0), 7);
  // The 51 went out before the reply to 39 on the same connection.
  EXPECT_EQ(ReplyTypeOf39(*cp), 40);
  EXPECT_EQ(cp->GetNotificationCount(), 1u);
  EXPECT_EQ(cp->GetOtherRequestCount(), 0u);
}

TEST_F(TestConnectionPointTest, SpoiltRegistrationsAreRefused) {
  struct Case {
    const char* name;
    ETestRegistration how;
  };
  const Case cases[] = {
      {"wrong MAC", ETestRegistration::kWrongMac},
      {"old time", ETestRegistration::kOldTime},
      {"missing texts", ETestRegistration::kMissingTexts},
      {"cut", ETestRegistration::kCut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, so that no case can gain from what an earlier one left
    // behind.
    auto cp = Connected();
    const CTestRegistration registration = cp->RegisterWith(c.how, kSecret, 3);
    ASSERT_TRUE(registration.replied);
    EXPECT_EQ(registration.reply.Type(), ToWire(ETransactionType::kRegisterConnectionPointReply));
    EXPECT_EQ(registration.result, 1);
    EXPECT_TRUE(registration.proof.empty());
    EXPECT_FALSE(registration.proofValid);
    EXPECT_EQ(cp->GetLinkId(), -1);
    // The server must not have registered the socket either, so even a plain list request is
    // turned down.
    EXPECT_EQ(ReplyTypeOf39(*cp), 6);
  }
}

TEST_F(TestConnectionPointTest, ReplayedRegistrationIsRefused) {
  auto first = Connected();
  ASSERT_TRUE(first->Register(kSecret, 4));
  const CTestRegistration again = first->RegisterWith(ETestRegistration::kReplayed, kSecret, 4);
  EXPECT_EQ(again.result, 1);
  // The recorded request played on another connection fares no better.
  auto second = Connected();
  CTestReply reply;
  // Rebuilds the payload from the recorded texts with the same link id, so that the connection is
  // the only thing that differs.
  ASSERT_TRUE(second->Send(ToWire(ETransactionType::kRegisterConnectionPoint), -1, -1,
                           CTestConnectionPoint::RegistrationPayload(4, again.request), &reply));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kRegisterConnectionPointReply));
  EXPECT_EQ(reply.Int32At(0), 1);
  EXPECT_EQ(ReplyTypeOf39(*second), 6);
}

TEST_F(TestConnectionPointTest, WrongSecretAndWrongServerProofFailTheRegistration) {
  auto cp = Connected();
  // Here the server refuses, as the MAC was made with another secret. Further down the server
  // accepts with result 0 and it is the connection point that rejects the proof, which leaves its
  // link id at -1.
  EXPECT_EQ(cp->RegisterWith(ETestRegistration::kRight, "not the secret", 5).result, 1);
  m_server.spoilProof.store(true);
  const CTestRegistration registration = cp->RegisterWith(ETestRegistration::kRight, kSecret, 5);
  EXPECT_EQ(registration.result, 0);
  EXPECT_EQ(registration.proof.size(), 64u);
  EXPECT_FALSE(registration.proofValid);
  EXPECT_EQ(cp->GetLinkId(), -1);
}

TEST_F(TestConnectionPointTest, AnnouncesUsersWithTheirPackedRights) {
  auto cp = Connected();
  ASSERT_TRUE(cp->Register(kSecret, 2));
  CUserRightsManager rights;
  ASSERT_TRUE(rights.SetDatabaseRights(1000, 2));
  ASSERT_TRUE(rights.SetProjectRights(1000, 55, 1));
  const std::vector<uint8_t> packed = CTestConnectionPoint::PackRights(rights);
  ASSERT_EQ(packed.size(), 32u);
  uint8_t status = 0;
  ASSERT_TRUE(cp->AnnounceUsers("dom", {{11, "Ann", packed}, {12, "Bo", {}}}, &status));
  EXPECT_EQ(status, 1);

  const std::vector<uint8_t> sent = m_server.GetUsersPayload();
  // Serves only as a reader over the recorded bytes; no such reply was received.
  CTestReply view;
  view.payload = sent;
  EXPECT_EQ(view.Int32At(0), 2);
  EXPECT_EQ(view.Int32At(4), 3);  // "dom"
  // The fixed part takes 12 bytes and a text takes 9 bytes more than its characters, so "dom" ends
  // and the first user starts at 12 + 12 = 24.
  const size_t first = 12 + (3 + 9);
  EXPECT_EQ(view.Int64At(first), 11);
  EXPECT_EQ(view.Int32At(first + 8), 32);
  EXPECT_EQ(view.Int32At(first + 12), 3);  // "Ann"
  // A user has 20 fixed bytes: the id at 0, the size of the rights at 8 and the length of the name
  // at 12. The name follows, then the rights, here at 24 + 20 + 12 = 56.
  const size_t firstRights = first + 20 + (3 + 9);
  // Keeps the comparison and the Load below from reading past the end of the payload.
  ASSERT_GE(sent.size(), firstRights + 32);
  EXPECT_TRUE(std::equal(packed.begin(), packed.end(), sent.begin() + static_cast<std::ptrdiff_t>(firstRights)));
  const size_t second = firstRights + 32;
  EXPECT_EQ(view.Int64At(second), 12);
  EXPECT_EQ(view.Int32At(second + 8), 0);
  EXPECT_EQ(view.Int32At(second + 12), 2);  // "Bo"
  // The second user starts at 56 + 32 = 88 and has no rights, so the payload ends after the name,
  // at 88 + 20 + 11 = 119 bytes.
  EXPECT_EQ(sent.size(), second + 20 + (2 + 9));
  // Loaded back, the packed bytes give the same matrix.
  CUserRightsManager loaded;
  ASSERT_TRUE(loaded.Load(sent.data() + firstRights, 32));
  EXPECT_EQ(loaded.GetDatabaseRights(1000), 2);
  EXPECT_EQ(loaded.GetProjectRights(1000, 55), 1);
}

TEST_F(TestConnectionPointTest, SendsAnyRequestWithItsHeaderIdsAndTheRelayPrefix) {
  auto cp = Connected();
  ASSERT_TRUE(cp->Register(kSecret, 9));
  const std::vector<uint8_t> parameters = CTestPayload().Text("a").Bytes();
  CTestReply reply;
  ASSERT_TRUE(cp->Send(ToWire(ETransactionType::kCreateDatabase), 1234, 77, parameters, &reply, true));
  // The server echoes in type + 1, which for kCreateDatabase is the number of kOpenDatabase;
  // nothing is opened.
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kOpenDatabase));
  EXPECT_EQ(reply.DatabaseId(), 1234);
  EXPECT_EQ(reply.UserId(), 77);
  // The last argument of Send put two 4-byte numbers before the parameters: 1 and the link id from
  // the registration.
  ASSERT_EQ(reply.payload.size(), 8 + parameters.size());
  EXPECT_EQ(reply.Int32At(0), 1);
  EXPECT_EQ(reply.Int32At(4), 9);
  EXPECT_TRUE(std::equal(parameters.begin(), parameters.end(), reply.payload.begin() + 8));

  // Replaces both numbers of the prefix, so 3 and 21 are expected where 1 and 9 stood.
  cp->SetRelayIds(3, 21);
  ASSERT_TRUE(cp->SendPlain(108, -1, -1, CTestPayload().Int64(5).Bytes(), &reply, true));
  EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kGetDatabaseInformationReply));
  EXPECT_EQ(reply.Int32At(0), 3);
  EXPECT_EQ(reply.Int32At(4), 21);
  EXPECT_EQ(reply.Int64At(8), 5);
  ASSERT_TRUE(
      cp->Send(ToWire(ETransactionType::kGetDatabaseInformation), -1, -1, CTestPayload().Int64(5).Bytes(), &reply));
  // Without the last argument there is no prefix, although relay ids are set: just the 8 bytes of
  // the number.
  EXPECT_EQ(reply.payload.size(), 8u);
}

TEST_F(TestConnectionPointTest, RegisteringAgainOnTheConnectionIsAnsweredAgain) {
  CTestConnectionPoint cp;
  ASSERT_TRUE(cp.ConnectAndRegister(m_server.GetPort(), kSecret, 1));
  ASSERT_TRUE(cp.Register(kSecret, 2));
  EXPECT_EQ(cp.GetLinkId(), 2);
  CTestReply second;
  // Notifications are counted from 1 over the life of the connection, so 2 waits for the one from
  // the second registration.
  ASSERT_TRUE(cp.WaitForNotification(2, &second));
  EXPECT_EQ(second.Int32At(0), 2);
  cp.ClearNotifications();
  EXPECT_EQ(cp.GetNotificationCount(), 0u);
  // Closed and connected again, the connection starts unregistered.
  cp.Disconnect();
  EXPECT_FALSE(cp.IsConnected());
  ASSERT_TRUE(cp.Connect(m_server.GetPort()));
  EXPECT_EQ(ReplyTypeOf39(cp), 6);
}

}  // namespace
