/*
 * Exercises the path from an incoming request to its reply: the request type selects a slot, the
 * slot's handler runs, and a type without a slot gets the not handled reply. The first group of
 * tests sends requests from a loopback client to a running server. The second calls
 * ProcessTransaction directly with contexts of a recording connection, which reaches types that
 * the client tests leave out. Tests put their own handlers into slots to see what arrives there.
 * Unusable requests must be answered too, because a client waits for its reply.
 */
#include "dataserver/DataServerDatabaseInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TransactionTestSupport.h"
#include "dataserver/DataServerDatabaseDispatch.h"
#include "dataserver/DataServerReplyFrame.h"
#include "foundation/PathHelpers.h"
#include "support/DatabaseServerHarness.h"
#include "support/FileFaultInjection.h"
#include "support/TemporaryFolder.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Announced in SetUp, unlike kUnknownUser, which no test announces.
constexpr int64_t kKnownUser = 7007;
constexpr int64_t kUnknownUser = 4242;
// A slot of the table that tests fill with the shared echo handler.
constexpr EDataServerDatabaseHandler kEchoSlot = EDataServerDatabaseHandler::kGetProject;
// The request type that leads to kEchoSlot. The echo handler answers with this number plus one.
constexpr int32_t kEchoType = ToWire(ETransactionType::kGetProject);
// What the echo handler answers for a request it cannot use: result 1, the
// int64 -1, the int32 0 and an empty text (count 0, flag 0, terminator).
const Bytes kEchoFailure = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0};

// One database on loopback, a connected client and an announced user.
class DatabaseSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_harness.Start());
    std::string problem;
    m_database = m_harness.AddFixtureDatabase(&problem);
    ASSERT_NE(m_database, nullptr) << problem;
    ASSERT_TRUE(m_client.Connect(m_harness.GetPort()));
    Announce(kKnownUser);
  }

  void Announce(int64_t userId) {
    ASSERT_TRUE(Users().StoreUserSession(userId, CCoreString("user"), CCoreString("domain"), nullptr, 0));
  }

  CDataServerUserManager& Users() { return m_harness.GetServer().GetUserManager(); }

  // Sends a request and returns its reply (empty when none came).
  CTestReply Send(int32_t type, const Bytes& payload, int64_t userId = kKnownUser, bool encoded = true) {
    CTestReply reply;
    // This is an EXPECT because GoogleTest's ASSERT macros can only be used in functions that
    // return void. After a failure the caller still gets a reply object to compare.
    EXPECT_TRUE(m_client.Exchange(type, m_database->GetDatabaseId(), userId, payload, &reply, encoded));
    return reply;
  }

  static Bytes EchoRequest(int64_t first, const std::string& text, int32_t second) {
    // The request has the text between its two numbers, so a wrong text length also upsets the
    // number behind it. The echo reply puts the int32 ahead of the text.
    return CTestPayload().Int64(first).Text(text).Int32(second).Bytes();
  }

  void ExpectNotHandled(const CTestReply& reply, int64_t userId) const {
    // Besides the type and length, the transaction, database and user ids must come back as they
    // were sent, so that the client can match the reply to its request.
    EXPECT_EQ(reply.Type(), kNotHandledReplyType);
    EXPECT_EQ(reply.frame.size(), static_cast<size_t>(kNotHandledReplyLength));
    EXPECT_EQ(reply.payload, Bytes(4, 0));
    EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
    EXPECT_EQ(reply.DatabaseId(), m_database->GetDatabaseId());
    EXPECT_EQ(reply.UserId(), userId);
    EXPECT_TRUE(reply.IsReply());
  }

  // The next good request is answered in full.
  void ExpectStillAnswering() {
    // Needs the echo handler in kEchoSlot. A good reply has the result 0 at offset 0 and the
    // echoed int64 at offset 4.
    const CTestReply reply = Send(kEchoType, EchoRequest(5, "ok", 6));
    EXPECT_EQ(reply.Type(), kEchoType + 1);
    EXPECT_EQ(reply.Int32At(0), 0);
    EXPECT_EQ(reply.Int64At(4), 5);
  }

  CDatabaseServerHarness m_harness;
  CTestDatabaseInterface* m_database = nullptr;
  // Declared after the harness, so it is destroyed before the server it is connected to.
  CDatabaseTestClient m_client;
};

TEST_F(DatabaseSwitchTest, ExactlyTheTableTypesReachTheirSlotAndEveryOtherTypeIsNotHandled) {
  // Guards the list that the handler fills while serving a request and the test body reads. The
  // handler captures both by reference, so no request may be running when the test returns.
  std::mutex mutex;
  std::vector<EDataServerDatabaseHandler> reached;
  m_database->InstallHandlerInEverySlot([&](CTestDatabaseInterface&, CCommTransactionContext* context) {
    // The same handler sits in every slot and is not told which one was used, so it works the slot
    // out from the type in the request frame.
    const int32_t type = GetFrameInt32(context->GetRequest(), kFrameOffsetType);
    {
      std::lock_guard<std::mutex> guard(mutex);
      // Recorded before the reply is sent, so once Send has returned, the last entry belongs to
      // that request.
      reached.push_back(CDataServerDatabaseDispatch::GetHandler(type));
    }
    return CDataServerReplyFrame::SendStatus(context, true);
  });
  int32_t handled = 0;
  for (int32_t type = 1; type <= 310; ++type) {
    // The transport answers these itself: handshake, keep-alive, query.
    if (type == 1 || type == 3 || type == 4) continue;
    SCOPED_TRACE(type);
    const CTestReply reply = Send(type, CTestPayload().Int32(type).Bytes());
    const EDataServerDatabaseHandler slot = CDataServerDatabaseDispatch::GetHandler(type);
    if (slot == EDataServerDatabaseHandler::kNoHandler) {
      ExpectNotHandled(reply, kKnownUser);
      continue;
    }
    ++handled;
    EXPECT_EQ(reply.Type(), kStatusReplyType);
    std::lock_guard<std::mutex> guard(mutex);
    ASSERT_FALSE(reached.empty());
    EXPECT_EQ(reached.back(), slot);
  }
  // Equal counts here and no duplicates below mean that each slot is reached by exactly one of the
  // types sent.
  EXPECT_EQ(handled, CDataServerDatabaseDispatch::kHandlerCount);
  // std::unique finds only equal neighbours, so the list is sorted first. It returns the end when
  // nothing was repeated.
  std::sort(reached.begin(), reached.end());
  EXPECT_EQ(std::unique(reached.begin(), reached.end()), reached.end()) << "a slot was reached twice";
  EXPECT_EQ(reached.size(), static_cast<size_t>(CDataServerDatabaseDispatch::kHandlerCount));
}

// No handler is installed here and the payload is empty. The next test sends the same two types
// with the echo handler in every slot and expects the same reply.
TEST_F(DatabaseSwitchTest, ATypeWhoseHandlerIsNotBuiltIsAnsweredLikeATypeOutsideTheTable) {
  for (const int32_t type : {78, 301}) {
    SCOPED_TRACE(type);
    ExpectNotHandled(Send(type, {}), kKnownUser);
  }
}

TEST_F(DatabaseSwitchTest, ReplyTypesGetNotHandledWhateverTheirPayload) {
  m_database->InstallHandlerInEverySlot(CTestDatabaseHandlers::Echo());
  // An empty payload, a well-formed echo request, a long run of 0xFF and three bytes, too few for
  // an int32. None of them may change the reply, because the type alone decides it.
  const std::vector<Bytes> payloads = {{}, EchoRequest(1, "x", 2), Bytes(1000, 0xFF), Bytes(3, 0x7F)};
  for (const int32_t type : {78, 301}) {
    for (size_t i = 0; i < payloads.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "type " << type << " payload " << i);
      ExpectNotHandled(Send(type, payloads[i], kKnownUser, false), kKnownUser);
      // A good request follows on the same connection, to show that the refused payload did not
      // put the stream out of step.
      ExpectStillAnswering();
    }
  }
}

TEST_F(DatabaseSwitchTest, RepliesAreZeroFilledAndCountEachTextWithItsReservedSize) {
  m_database->InstallHandler(kEchoSlot, CTestDatabaseHandlers::Echo());
  struct Case {
    const char* name;
    Bytes request;
    Bytes expected;
  };
  // The fixed fields take 4 + 8 + 4 = 16 bytes. With "abc" the text adds 12, together 28; the
  // empty text gives 16 + 9 = 25, and two UTF-16 units give 16 + 14 = 30. Numbers are
  // little-endian, so -2 starts with 0xFE.
  const std::vector<Case> cases = {
      // T = n + 9 for narrow text: "abc" takes 12 bytes, the last zero.
      {"narrow", EchoRequest(42, "abc", 7),
       {0, 0, 0, 0, 42, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 'a', 'b', 'c', 0, 0, 0, 0}},
      // An empty text still reserves 9 bytes.
      {"empty", EchoRequest(-2, "", 9),
       {0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // T = 2n + 10 for UTF-16 text.
      {"wide", CTestPayload().Int64(1).WideText(u"\u00e9z").Int32(2).Bytes(),
       {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0xE9, 0, 'z', 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CTestReply reply = Send(kEchoType, c.request);
    EXPECT_EQ(reply.Type(), kEchoType + 1);
    EXPECT_EQ(reply.TransactionId(), reply.requestTransactionId);
    // Comparing the whole payload also catches reserved bytes that were not set to zero.
    EXPECT_EQ(reply.payload, c.expected);
  }
}

// A request too short for its fields, or whose text runs past its end, gets
// the handler's failure reply, and nothing outside the payload is read.
TEST_F(DatabaseSwitchTest, MalformedRequestsGetTheHandlersFailureReply) {
  m_database->InstallHandler(kEchoSlot, CTestDatabaseHandlers::Echo());
  struct Case {
    std::string name;
    Bytes request;
  };
  std::vector<Case> cases;
  const Bytes full = EchoRequest(42, "abcdef", 7);
  // Takes each proper prefix, from no bytes to one byte short. The complete request is left out
  // because it would succeed.
  for (size_t length = 0; length < full.size(); ++length) {
    cases.push_back({"cut at " + std::to_string(length), Bytes(full.begin(), full.begin() + static_cast<long>(length))});
  }
  // The text has six characters, so a count of 7 is just one too many. Adding even one to
  // 0x7FFFFFFF overflows an int32, so that count tests the length check itself.
  for (const int32_t count : {7, 100, -1, -100, 0x7FFFFFFF}) {
    Bytes request = full;
    // The count follows the int64, so it starts at offset 8.
    std::memcpy(request.data() + 8, &count, 4);
    cases.push_back({"text count " + std::to_string(count), request});
  }
  // A wide text of 3 units needs 8 bytes up to its terminator; 4 are there.
  cases.push_back({"wide text past the end", CTestPayload().Int64(1).Int32(3).Byte(1).Int32(0).Bytes()});
  // Both units are present, but the payload ends right behind them.
  cases.push_back({"wide text without terminator",
                   CTestPayload().Int64(1).Int32(2).Byte(1).Byte('a').Byte(0).Byte('b').Byte(0).Bytes()});
  // Flag 0 marks narrow and flag 1 wide text. The value 2 is neither and must be refused instead
  // of being read as one of them.
  cases.push_back({"width flag 2", CTestPayload().Int64(1).Int32(1).Byte(2).Byte('a').Byte(0).Int32(3).Bytes()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unencoded, so that the server's frame ends where the payload does.
    const CTestReply reply = Send(kEchoType, c.request, kKnownUser, false);
    EXPECT_EQ(reply.Type(), kEchoType + 1);
    EXPECT_EQ(reply.payload, kEchoFailure);
    ExpectStillAnswering();
  }
}

// The selected change set of another database must not collect this
// database's activities.
TEST_F(DatabaseSwitchTest, TheFacadeGetsTheSelectionOnlyWhenItWasMadeOnThisDatabase) {
  // Starts at 0, a value that no case expects, so a handler that never ran shows up in the first
  // case.
  struct Seen {
    int64_t user = 0;
    int64_t changeSet = 0;
    int64_t activity = 0;
  };
  std::mutex mutex;
  Seen seen;
  // The facade is read inside the handler because it holds these values only while the request is
  // processed. The checks that end each case find -1 again.
  m_database->InstallHandler(kEchoSlot, [&](CTestDatabaseInterface& database, CCommTransactionContext* context) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      seen = Seen{database.GetDataManager().GetRequestingUser(), database.GetDataManager().GetSelectedChangeSet(),
                  database.GetDataManager().GetCurrentActivity()};
    }
    return CDataServerReplyFrame::SendStatus(context, true);
  });
  constexpr int64_t kChangeSet = 0x0000000500000077;
  constexpr int64_t kActivity = 0x0000000600000088;
  struct Case {
    const char* name;
    int64_t userId;
    bool selectHere;
    bool selectElsewhere;
    Seen expected;
  };
  // A selection counts only when it carries this database's id. For the unknown user even the
  // requesting user is -1, not the id sent with the request.
  const std::vector<Case> cases = {
      {"selection on this database", kKnownUser, true, false, {kKnownUser, kChangeSet, kActivity}},
      {"selection on another database", kKnownUser, false, true, {kKnownUser, -1, -1}},
      {"no selection", kKnownUser, false, false, {kKnownUser, -1, -1}},
      {"unknown user", kUnknownUser, false, false, {-1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The users' lock is held for this block only and is free again before the request goes out.
      CCoreLockGuard guard(Users().GetLock());
      CDataServerSelectedChangeSetManager& selection = Users().FindUser(kKnownUser)->GetSelectedChangeSet();
      // The user record lives on between cases, so the first case's selection would otherwise
      // still be there in the later ones.
      selection.ClearSelection();
      // One more than this database's id serves as the id of another database. None has to exist
      // under it.
      const int64_t databaseId = m_database->GetDatabaseId() + (c.selectElsewhere ? 1 : 0);
      if (c.selectHere || c.selectElsewhere) {
        ASSERT_TRUE(selection.SetSelection(databaseId, kChangeSet));
        ASSERT_TRUE(selection.PushEntry(kActivity));
      }
    }
    EXPECT_EQ(Send(kEchoType, {}, c.userId).Type(), kStatusReplyType);
    {
      std::lock_guard<std::mutex> guard(mutex);
      EXPECT_EQ(seen.user, c.expected.user);
      EXPECT_EQ(seen.changeSet, c.expected.changeSet);
      EXPECT_EQ(seen.activity, c.expected.activity);
    }
    // The reply leaves from inside the handler, so it can arrive before the request is finished.
    // The values are therefore read under the database lock.
    CCoreLockGuard guard(m_database->GetLock());
    EXPECT_EQ(m_database->GetDataManager().GetRequestingUser(), -1);
    EXPECT_EQ(m_database->GetDataManager().GetSelectedChangeSet(), -1);
    EXPECT_EQ(m_database->GetDataManager().GetCurrentActivity(), -1);
  }
}

TEST_F(DatabaseSwitchTest, AKnownUsersFirstRequestStoresItAndRewritesTheUserFileOnce) {
  m_database->InstallHandler(kEchoSlot, CTestDatabaseHandlers::Echo());
  // Announcing alone does not store the user. The first request below does.
  ASSERT_FALSE(Users().FindUser(kKnownUser)->IsStored());
  CFileFlushCounter flushes;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Send(kEchoType, EchoRequest(i, "x", i)).Int32At(0), 0);
  }
  const std::vector<std::string> flushed = flushes.FileNames();
  // Three requests but one flush of the user file: once the user is stored, later requests leave
  // the file alone. Other files may be flushed as well, so the names are filtered.
  EXPECT_EQ(std::count_if(flushed.begin(), flushed.end(),
                          [](const std::string& name) { return name.find("QVDataServerUserData.cfg") != std::string::npos; }),
            1);
  CCoreLockGuard guard(Users().GetLock());
  EXPECT_TRUE(Users().FindUser(kKnownUser)->IsStored());
  EXPECT_TRUE(FileExists(Users().GetUserDataFilePath()));
}

// The switch itself, handed contexts of a recording connection.
class DatabaseSwitchDirectTest : public ::testing::Test {
 protected:
  // Opens a copy of the fixture in a temporary folder; the path has to be set before the open. No
  // server is set here, so one test can call the switch without it and the others call SetServer
  // first.
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(CDatabaseServerHarness::CopyFixture(m_folder.GetPath(), &problem)) << problem;
    m_database.SetContextManager(&m_manager);
    m_database.SetDatabasePath(m_folder.GetPathString());
    ASSERT_TRUE(m_database.OpenExistingDatabase());
  }

  // Builds a context as if the frame had come in on the connection. payloadLength counts the bytes
  // behind the header, which this helper does not fill; a test that depends on them writes them
  // itself.
  CCommTransactionContext* Request(int32_t type, int32_t payloadLength = 4) {
    uint8_t* frame = m_manager.AllocateFrame(kCommFrameHeaderSize + payloadLength, kKnownUser,
                                             m_database.GetDatabaseId());
    SetFrameInt32(frame, kFrameOffsetType, type);
    return m_manager.CreateIncomingContext(m_connection.GetSocketNumber(), frame, kCommFrameHeaderSize + payloadLength);
  }

  // The order of these members matters. The connection is built on the manager, and the database,
  // declared last, is destroyed first, while the manager and the folder it uses still exist.
  CTemporaryFolder m_folder{"ds-switch"};
  CRecordingDataServerInterface m_server;
  CCommTransactionContextManager m_manager;
  FakeFrameSender m_connection{m_manager, ECommSocketRole::kAccepted};
  CTestDatabaseInterface m_database;
};

TEST_F(DatabaseSwitchDirectTest, WithoutServerContextOrRequestNothingIsAnswered) {
  CCommTransactionContext* context = Request(kEchoType);
  // The server is set only after this call, so the two refusals have different causes. Both give
  // false and send nothing.
  EXPECT_FALSE(m_database.ProcessTransaction(context)) << "no server";
  m_database.SetServer(&m_server);
  EXPECT_FALSE(m_database.ProcessTransaction(nullptr));
  EXPECT_TRUE(m_connection.Sent().empty());
}

TEST_F(DatabaseSwitchDirectTest, TheTransportsOwnTypesAreNotHandledWhenTheyReachTheSwitch) {
  m_database.SetServer(&m_server);
  // And types outside 1 to 310, which the transport carries no request of.
  for (const int32_t type : {1, 3, 4, 0, -1, 0x7FFFFFFF}) {
    SCOPED_TRACE(type);
    // The connection keeps the frames of earlier rounds, so the count is compared with its value
    // before the call.
    const size_t before = m_connection.Sent().size();
    // The result is true although the type has no handler, because the request was answered.
    EXPECT_TRUE(m_database.ProcessTransaction(Request(type)));
    const std::vector<SentFrame> sent = m_connection.Sent();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().Type(), kNotHandledReplyType);
    EXPECT_EQ(sent.back().bytes.size(), static_cast<size_t>(kNotHandledReplyLength));
  }
}


// Each slot's request cut short or carrying ids and text counts of -1.
TEST_F(DatabaseSwitchDirectTest, EveryHandlerAnswersARequestItCannotUseWithItsFailureReply) {
  m_database.SetServer(&m_server);
  // length is the payload size and fill the byte repeated through it. Twelve bytes of 0xFF read as
  // an int64 of -1 followed by an int32 of -1, that is, an id and a text count.
  struct BadRequest {
    const char* name;
    int32_t length;
    uint8_t fill;
  };
  const BadRequest requests[] = {
      {"empty", 0, 0}, {"one byte", 1, 0}, {"cut inside an id", 4, 0}, {"ids and counts of -1", 12, 0xFF}};
  // Slots are numbered from 1 to kHandlerCount, so the loop also covers a slot that is added
  // later.
  for (int32_t index = 1; index <= CDataServerDatabaseDispatch::kHandlerCount; ++index) {
    const auto slot = static_cast<EDataServerDatabaseHandler>(index);
    for (const BadRequest& request : requests) {
      SCOPED_TRACE(std::string(request.name) + " of type " +
                   std::to_string(CDataServerDatabaseDispatch::GetRequestType(slot)));
      CCommTransactionContext* context = Request(CDataServerDatabaseDispatch::GetRequestType(slot), request.length);
      // The payload is written into the frame before the switch sees it. The context gives its
      // request out as const, hence the cast. A length of 0 writes nothing.
      std::memset(const_cast<uint8_t*>(context->GetRequest()) + kCommFrameHeaderSize, request.fill,
                  static_cast<size_t>(request.length));
      // Read before the call, so that the context is not touched once the switch has had it.
      const int64_t transactionId = GetFrameInt64(context->GetRequest(), kFrameOffsetTransactionId);
      const size_t before = m_connection.Sent().size();
      EXPECT_TRUE(m_database.ProcessTransaction(context));
      const std::vector<SentFrame> sent = m_connection.Sent();
      ASSERT_EQ(sent.size(), before + 1) << "the request is answered";
      // The failure comes in the slot's own reply type and not as a not handled reply, so the
      // client can read it as the answer to what it asked.
      EXPECT_EQ(sent.back().Type(), CDataServerDatabaseDispatch::GetReplyType(slot));
      EXPECT_TRUE(sent.back().IsReply());
      EXPECT_EQ(sent.back().TransactionId(), transactionId);
    }
  }
}

// Regression: a handler handed a request that was not its own sent nothing, and its client waited for ever.
TEST_F(DatabaseSwitchDirectTest, EveryHandlerHandedARequestOfAnotherTypeAnswersNotHandled) {
  m_database.SetServer(&m_server);
  for (int32_t index = 1; index <= CDataServerDatabaseDispatch::kHandlerCount; ++index) {
    const auto slot = static_cast<EDataServerDatabaseHandler>(index);
    // The carrier is a slot whose request type is not the tested handler's own. kEditDatabase
    // serves for all slots but itself, where kGetDatabaseDetails takes its place.
    const EDataServerDatabaseHandler carrier = slot == EDataServerDatabaseHandler::kEditDatabase
                                                   ? EDataServerDatabaseHandler::kGetDatabaseDetails
                                                   : EDataServerDatabaseHandler::kEditDatabase;
    SCOPED_TRACE("the handler of type " + std::to_string(CDataServerDatabaseDispatch::GetRequestType(slot)));
    // The switch finds the carrier's slot and runs this, which passes the request on to the
    // handler under test. That handler has to notice the foreign type itself.
    m_database.InstallHandler(carrier, [slot](CTestDatabaseInterface& database, CCommTransactionContext* context) {
      return database.RunBuiltHandler(slot, context);
    });
    const size_t before = m_connection.Sent().size();
    EXPECT_TRUE(m_database.ProcessTransaction(Request(CDataServerDatabaseDispatch::GetRequestType(carrier))));
    // Takes the forwarding handler out again, so that it does not stay in the carrier's slot for
    // later rounds.
    m_database.InstallHandler(carrier, nullptr);
    const std::vector<SentFrame> sent = m_connection.Sent();
    ASSERT_EQ(sent.size(), before + 1) << "the request is answered";
    EXPECT_EQ(sent.back().Type(), kNotHandledReplyType);
    EXPECT_EQ(sent.back().bytes.size(), static_cast<size_t>(kNotHandledReplyLength));
  }
}

}  // namespace
