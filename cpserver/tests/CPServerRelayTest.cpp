// The data server list's transactions, the relay of database and
// administration requests and the data servers' notifications, in one
// process: a real QVDataServer and scripted data servers behind the links,
// the front playing the central link or a client connection.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <future>
#include <thread>

#include "CPServerDataServerSideFixture.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "integration/TestConnection.h"
#include "support/ScriptedPeer.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommGenericReplies.h"
#include "transport/CommSocketDataServer.h"
#include "transport/TransactionTypes.h"

namespace {

// The scripted listing offers this id, so requests that carry it in their frame header go to the
// scripted link. The tests use 0x0000000900000009 as the id that no link lists.
constexpr int64_t kScriptedDatabaseId = 0x0000000200000001LL;
constexpr int64_t kUserId = 42;

// The position after count text records from at (each its span apart).
size_t SkipTexts(const std::vector<uint8_t>& payload, size_t at, int count) {
  // A record starts with an int32 character count and a byte that is 1 for two-byte characters.
  // The next record starts 8 bytes plus the characters further on: 8 narrow characters take 8 + 8
  // = 16 bytes, 8 wide ones 8 + 16 = 24. The loop ends early when fewer than 5 bytes are left to
  // read those two fields from, so a short payload yields an earlier position and not a read past
  // the end.
  for (int i = 0; i < count && at + 5 <= payload.size(); ++i) {
    const int32_t n = GetFrameInt32(payload.data() + at, 0);
    at += 8 + static_cast<size_t>(n) * (payload[at + 4] == 1 ? 2 : 1);
  }
  return at;
}

// The parameter is taken by value because ToNarrow changes the string it is called on. The
// std::string returned holds its own characters, so it outlives the local.
std::string Text(CCoreString text) {
  text.ToNarrow();
  return text.GetBuffer();
}

// A data server played by a script: it registers links with a right proof
// (or as told), lists one database and answers 41 with fixed totals.
class CScriptedDataServer {
 public:
  // kWrong is a well-formed reply with one character of the proof changed, kCut a reply of two
  // bytes, too short even for the int32 it should start with.
  enum class EProof { kRight, kWrong, kCut };

  // The answers are in place before a test adds a link to this port, so a registration finds them
  // from its first request on. A test that needs other answers sets them over these before it
  // ticks the link.
  CScriptedDataServer() {
    EXPECT_TRUE(peer.Start());
    SetProof(EProof::kRight);
    ListDatabases(Listing());
    // The int32 values 2, 3 and 4 stand here between the int64 values 1000, 50 and 60. The
    // properties reply orders them differently, which the properties test checks by position.
    peer.Answer(ToWire(ETransactionType::kGetDataServerTotals),
                {ToWire(ETransactionType::kGetDataServerTotalsReply),
                 CTestPayload().Int32(1).Int64(1000).Int32(2).Int32(3).Int32(4).Int64(50).Int64(60).Bytes()});
  }

  // Calling it again replaces the handler for 11, so one server can refuse a link and accept it on
  // the next tick. The proof is computed for each request, since it depends on the challenge that
  // request carries.
  void SetProof(EProof proof) {
    peer.AnswerBy(11, [proof](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
      const std::vector<uint8_t>& payload = request.frame.payload;
      // +12: the challenge's record; its characters from +17.
      if (payload.size() < 17 + CCommLinkProof::kChallengeLength) return std::nullopt;
      // The challenge's record begins at 12; 4 bytes of count and 1 byte of character width put
      // its characters at 17. The size check before it keeps both iterators inside the payload.
      const std::string challenge(payload.begin() + 17, payload.begin() + 17 + CCommLinkProof::kChallengeLength);
      std::string answer = CCommLinkProof::MakeReplyProof(CTestDataServer::kDefaultLinkSecret, "dataserver", challenge);
      // Whatever the first character is, it changes: '0' becomes '1' and anything else becomes
      // '0'. The length stays right, so the proof can be refused for its content alone.
      if (proof == EProof::kWrong) answer[0] = answer[0] == '0' ? '1' : '0';
      if (proof == EProof::kCut) return CScriptedAnswer{12, {0, 0}, true};
      return CScriptedAnswer{12, CTestPayload().Int32(0).Text(answer).Bytes(), true};
    });
  }
  // Reply 40 with the one database.
  static std::vector<uint8_t> Listing() {
    // The leading 1 is the number of records. A record is the int64 id, two bytes, an int32 and
    // three texts: name, description and path. The test of a listing cut short builds the same
    // layout by hand.
    return CTestPayload()
        .Int32(1)
        .Int64(kScriptedDatabaseId)
        .Byte(1)
        .Byte(0)
        .Int32(0)
        .Text("Scripted")
        .Text("a scripted database")
        .Text("D:\\scripted")
        .Bytes();
  }
  // Registration asks for this list, so a test that wants another one has to set it before
  // LinkScripted.
  void ListDatabases(std::vector<uint8_t> reply40) {
    peer.Answer(ToWire(ETransactionType::kListDataServerDatabases),
                {ToWire(ETransactionType::kListDataServerDatabasesReply), std::move(reply40), true});
  }

  CScriptedPeer peer{CCommSocketDataServer::kConnectionClass};
};

// Fixture for both roles of the one front. Administer and Request switch owner.frontIsCentral
// before they send, and each keeps its own connection, so a test can mix the two freely.
// LinkScripted or LinkReal comes first where a test needs a registered link; the first link added
// gets id 0.
class RelayTest : public CDataServerSideTest {
 protected:
  void SetUp() override {
    // One known session gives the user announcement, request 99, something to carry; the global
    // options test reads this user's id back from it.
    owner.SetSessions({{kUserId, CCoreString("Ann Example"), {}}});
    // The lambda looks into names at the time of the call, so a test can fill the map after SetUp.
    // A host that is not in the map resolves to an empty text.
    list.SetResolver([this](const CCoreString& host) {
      auto it = names.find(Text(host));
      return CCoreString(it == names.end() ? "" : it->second.c_str());
    });
  }
  // A link to the scripted data server, registered.
  int32_t LinkScripted() {
    // Counted before the link comes up, because the peer keeps counting over several links.
    // Waiting for a fixed 1 would be met at once by an earlier link's announcement.
    const size_t announced = scripted.peer.CountRequests(ToWire(ETransactionType::kRegisterUserSessions));
    const int32_t id = AddLink(scripted.peer.GetPort(), "Scripted");
    // The tick connects and registers the link on this thread, so the result can be checked as
    // soon as it returns.
    Tick(id);
    EXPECT_TRUE(Link(id)->IsRegistered());
    // The registration's 99 goes out without waiting.
    EXPECT_TRUE(scripted.peer.WaitForRequests(99, announced + 1));
    return id;
  }
  int32_t LinkReal() {
    StartDataServer(real);
    // The server has to be started first, as its port is read here.
    const int32_t id = AddLink(real.GetPort(), "Real");
    Tick(id);
    EXPECT_TRUE(Link(id)->IsRegistered());
    return id;
  }
  // The front as the central link: an administration request.
  CTestReply Administer(int32_t type, const std::vector<uint8_t>& payload, int64_t databaseId = -1) {
    // Set on each call and not just at the first, since a Request in between turns it off while
    // this connection stays open. The connection is made at the first call and then reused.
    owner.frontIsCentral = true;
    if (central == nullptr) central = ConnectToFront();
    CTestReply reply;
    EXPECT_TRUE(central->Send(type, databaseId, -1, payload, &reply));
    return reply;
  }
  // The front as a client connection with a session of kUserId (unless
  // sessionUser says otherwise).
  CTestReply Request(int32_t type, int64_t databaseId, int64_t headerUser, const std::vector<uint8_t>& payload) {
    // Leaves owner.sessionUser as it is: a test sets that itself, which lets it send a header user
    // that differs from the session's.
    owner.frontIsCentral = false;
    if (client == nullptr) client = ConnectToFront();
    CTestReply reply;
    EXPECT_TRUE(client->Send(type, databaseId, headerUser, payload, &reply));
    return reply;
  }
  static void ExpectNotHandled(const CTestReply& reply, int64_t databaseId, int64_t userId) {
    // The front makes this reply itself: an int32 0 as payload, with the database and user ids of
    // the request repeated in the header. Checking both ids shows that the reply belongs to this
    // request.
    EXPECT_EQ(reply.Type(), kNotHandledReplyType);
    EXPECT_EQ(reply.Int32At(0), 0);
    EXPECT_EQ(reply.DatabaseId(), databaseId);
    EXPECT_EQ(reply.UserId(), userId);
  }
  std::vector<uint8_t> AddRequest(const std::string& address, const std::string& name, int32_t port = 8300) {
    // The port stands before the texts, so its position does not depend on their lengths.
    return CTestPayload().Int32(1).Int32(port).Text(address).Text(name).Text("").Bytes();
  }

  // Host name to IPv4 text, matched with exact case.
  std::map<std::string, std::string> names;
  // Starts listening in its constructor, so its port is known before a test body runs.
  CScriptedDataServer scripted;
  CTestDataServer real;
  std::unique_ptr<CTestConnectionPoint> central;
  std::unique_ptr<CTestConnectionPoint> client;
};

// --- the list's transactions ---------------------------------------------------------------------

TEST_F(RelayTest, AddDataServerRefusesKnownAddressesAndNames) {
  names = {{"host-one", "10.0.0.1"}, {"alias-of-one", "10.0.0.1"}, {"host-two", "10.0.0.2"}};
  ASSERT_TRUE(list.AddDataServer(CCoreString("host-one"), 8200, CCoreString("Alpha"), CCoreString("")));
  struct Case {
    const char* address;
    const char* name;
    int32_t result;
  };
  // Result 1 means a known address, 2 a known name, 0 added. The map has only the lower-case
  // spelling, so HOST-ONE as typed does not resolve and its 1 rests on comparing the texts. The
  // port does not count: Alpha was added with 8200, these requests carry 8300, and host-one is
  // refused all the same.
  const Case cases[] = {
      {"HOST-ONE", "Beta", 1},      // the address differs only in case
      {"alias-of-one", "Gamma", 1}, // resolves to the same IPv4
      {"host-two", "alpha", 2},     // the name is known
      {"unknown-a", "Delta", 0},    // does not resolve
      {"unknown-b", "Epsilon", 0},  // neither does this: not "the same address"
  };
  // The cases run against one growing list, so their order matters: Epsilon is tried when Delta,
  // whose host does not resolve either, is already in it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const CTestReply reply = Administer(ToWire(ETransactionType::kAddDataServer), AddRequest(c.address, c.name));
    EXPECT_EQ(reply.Type(), ToWire(ETransactionType::kAddDataServerReply));
    EXPECT_EQ(reply.Int32At(0), c.result);
  }
  // The three refused requests used up no id: 0 is Alpha, 1 is Delta and 2 is Epsilon.
  EXPECT_EQ(list.GetLinkIds(), (std::vector<int32_t>{0, 1, 2}));
  // Result 0 wrote the list.
  ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  EXPECT_EQ(list.GetLinkIds(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Text(Link(2)->GetName()), "Epsilon");
}

TEST_F(RelayTest, EditAndRemoveDataServers) {
  ASSERT_TRUE(list.AddDataServer(CCoreString("127.0.0.5"), 8200, CCoreString("Alpha"), CCoreString("")));
  ASSERT_TRUE(list.AddDataServer(CCoreString("127.0.0.6"), 8201, CCoreString("Beta"), CCoreString("")));
  // The second int32 is the link id, followed by the new name and description.
  auto edit = [](int32_t linkId, const std::string& name) {
    return CTestPayload().Int32(1).Int32(linkId).Text(name).Text("described").Bytes();
  };
  // Result 1: the name belongs to link 1, whose Beta differs only in case. The next request gets 2
  // because there is no link 9.
  EXPECT_EQ(Administer(ToWire(ETransactionType::kEditDataServer), edit(0, "beta")).Int32At(0), 1);
  EXPECT_EQ(Administer(ToWire(ETransactionType::kEditDataServer), edit(9, "Gamma")).Int32At(0), 2);
  // An empty name is accepted and the link then goes by its address, while the description is
  // taken as sent.
  EXPECT_EQ(Administer(ToWire(ETransactionType::kEditDataServer), edit(0, "")).Int32At(0), 0);
  EXPECT_EQ(Text(Link(0)->GetName()), "127.0.0.5");
  EXPECT_EQ(Text(Link(0)->GetDescription()), "described");

  // Here the second 1 is the link id, so Beta goes. The status byte tells whether something was
  // removed: 1 now, and 0 for the same request once more, because the link is gone by then.
  const CTestReply removed =
      Administer(ToWire(ETransactionType::kRemoveDataServer), CTestPayload().Int32(1).Int32(1).Bytes());
  EXPECT_EQ(removed.Type(), kStatusReplyType);
  EXPECT_EQ(removed.payload.at(0), 1);
  EXPECT_EQ(
      Administer(ToWire(ETransactionType::kRemoveDataServer), CTestPayload().Int32(1).Int32(1).Bytes()).payload.at(0),
      0);
  // Loading replaces what is in memory with what was stored, so the checks after it show that both
  // the edit and the removal were written.
  ASSERT_EQ(list.LoadList(), CCPServerDSInterfaceManager::ELoad::kLoaded);
  EXPECT_EQ(list.GetLinkIds(), std::vector<int32_t>{0});
  EXPECT_EQ(Text(Link(0)->GetName()), "127.0.0.5");
}

TEST_F(RelayTest, ListingShowsADownLinkAndItsDatabasesUnavailable) {
  const int32_t id = LinkScripted();
  CTestReply listing = Administer(ToWire(ETransactionType::kListDataServers), CTestPayload().Int32(1).Bytes());
  ASSERT_EQ(listing.Type(), ToWire(ETransactionType::kListDataServersReply));
  // The count of links stands at 0 and the first link's record starts at 4: its connected byte at
  // 4, its id at 6 and its number of databases at 10.
  EXPECT_EQ(listing.Int32At(0), 1);
  EXPECT_EQ(listing.payload.at(4), 1);  // connected
  EXPECT_EQ(listing.Int32At(6), id);
  EXPECT_EQ(listing.Int32At(10), 1);  // one database
  // The link goes down without a relisting (as at shutdown).
  list.StopAllLinks();
  listing = Administer(ToWire(ETransactionType::kListDataServers), CTestPayload().Int32(1).Bytes());
  // The databases stay in the listing when their link is down, just marked unavailable. The
  // assertion also guards the reading below, which needs a database record to be there.
  ASSERT_EQ(listing.Int32At(10), 1);
  EXPECT_EQ(listing.payload.at(4), 0);
  // The database entry follows the three texts of the link.
  const size_t database = SkipTexts(listing.payload, 4 + 14, 3);
  EXPECT_EQ(listing.Int64At(database), kScriptedDatabaseId);
  // The byte after the record's 8-byte id is its availability.
  EXPECT_EQ(listing.payload.at(database + 8), 0);
  EXPECT_FALSE(Link(id)->GetDatabases().at(0).available);
}

TEST_F(RelayTest, PropertiesSumTheTotalsInt64sFirstAndStartAtZero) {
  // The two halves differ and the lower one has its top bit set, so swapped halves, a value cut to
  // 32 bits or a sign-extended half would all show.
  owner.startTime = 0x01DA0000DEADBEEFLL;
  LinkScripted();
  const CTestReply properties =
      Administer(ToWire(ETransactionType::kGetConnectionPointProperties), CTestPayload().Int32(1).Bytes());
  ASSERT_EQ(properties.Type(), ToWire(ETransactionType::kGetConnectionPointPropertiesReply));
  EXPECT_EQ(properties.Int32At(0), 1);
  EXPECT_EQ(properties.Int32At(4), 1);
  // This int64 lies at 12, which is not a multiple of 8: the fields are packed without padding.
  EXPECT_EQ(properties.Int64At(12), owner.startTime);
  EXPECT_EQ(properties.Int32At(20), 0);
  EXPECT_EQ(properties.Int64At(24), 0);
  EXPECT_EQ(properties.Int32At(32), 0);
  EXPECT_EQ(properties.Int32At(36), 0);
  // With one data server the sums are its own totals. The int64 values come first, 1000, 50 and 60
  // at 40, 48 and 56, then the int32 values 2, 3 and 4 at 64, 68 and 72, although the data server
  // sends 2, 3 and 4 right after 1000.
  EXPECT_EQ(properties.Int64At(40), 1000);
  EXPECT_EQ(properties.Int64At(48), 50);
  EXPECT_EQ(properties.Int64At(56), 60);
  EXPECT_EQ(properties.Int32At(64), 2);
  EXPECT_EQ(properties.Int32At(68), 3);
  EXPECT_EQ(properties.Int32At(72), 4);
}

// --- the relay -----------------------------------------------------------------------------------

// Regression: a relayed request kept the sequence number of its client's
// connection, and the data server's end of the link dropped it as a duplicate.
TEST_F(RelayTest, ARequestPassesThroughAsTheClientSentItAndItsReplyAsTheDataServerSentIt) {
  LinkScripted();
  // Mixed field kinds, so that a payload read and written anew on the way would hardly come out
  // byte for byte the same.
  const std::vector<uint8_t> body = CTestPayload().Int64(7).Text("a project").Int32(3).Bytes();
  scripted.peer.Answer(ToWire(ETransactionType::kCreateProject), {ToWire(ETransactionType::kCreateProjectReply),
                                                                  CTestPayload().Int32(0).Int64(99).Bytes(), true});
  owner.sessionUser = kUserId;
  const CTestReply reply = Request(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId, body);
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kCreateProjectReply));
  EXPECT_EQ(reply.Int32At(0), 0);
  EXPECT_EQ(reply.Int64At(4), 99);
  EXPECT_EQ(reply.DatabaseId(), kScriptedDatabaseId);
  const std::vector<CScriptedRequest> arrived = scripted.peer.GetRequests(ToWire(ETransactionType::kCreateProject));
  ASSERT_EQ(arrived.size(), 1u);
  // Payload, user and database arrive as the client sent them. The transaction id is the
  // exception: the relay uses one of its own on the link and puts the client's back into the
  // reply.
  EXPECT_EQ(arrived[0].frame.payload, body);
  EXPECT_EQ(arrived[0].frame.UserId(), kUserId);
  EXPECT_EQ(arrived[0].frame.DatabaseId(), kScriptedDatabaseId);
  EXPECT_EQ(arrived[0].frame.frame.at(kFrameOffsetEncrypt), 1);
  // The data server saw this server's id, not the client's.
  EXPECT_NE(arrived[0].frame.TransactionId(), reply.TransactionId());
  // Counts relayed client requests; administration requests sent on to a link leave it at 0.
  EXPECT_EQ(owner.relayed.load(), 1);
}

TEST_F(RelayTest, TwoClientsWithOneTransactionIdEachGetTheirOwnReply) {
  LinkScripted();
  // Echoing the payload marks each reply with the number of its request, 1 or 2, so a mix-up
  // between the clients would show.
  scripted.peer.AnswerBy(110, [](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    return CScriptedAnswer{111, request.frame.payload, true};
  });
  owner.sessionUser = kUserId;
  owner.frontIsCentral = false;
  // Connected directly, because Request keeps a single client connection and this test needs two
  // at once.
  auto first = ConnectToFront();
  auto second = ConnectToFront();
  CTestReply firstReply;
  CTestReply secondReply;
  // Both peers number their first request 0.
  std::thread other([&] {
    // Send returns only with its reply, so the second client sends from its own thread and both
    // requests can be under way together.
    EXPECT_TRUE(second->Send(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId,
                             CTestPayload().Int32(2).Bytes(), &secondReply));
  });
  EXPECT_TRUE(first->Send(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId,
                          CTestPayload().Int32(1).Bytes(), &firstReply));
  other.join();
  EXPECT_EQ(firstReply.Int32At(0), 1);
  EXPECT_EQ(secondReply.Int32At(0), 2);
  // Equal ids on the client side and different ones on the link: the relay's own numbering is what
  // keeps the two replies apart.
  EXPECT_EQ(firstReply.TransactionId(), secondReply.TransactionId());
  const std::vector<CScriptedRequest> arrived = scripted.peer.GetRequests(ToWire(ETransactionType::kCreateProject));
  ASSERT_EQ(arrived.size(), 2u);
  EXPECT_NE(arrived[0].frame.TransactionId(), arrived[1].frame.TransactionId());
}

// A reply is taken only on the link its request was relayed on: one that
// carries a waiting request's id from a client connection is dropped, and
// the waiting client gets the real one.
TEST_F(RelayTest, AReplyWithAWaitingRequestsIdFromAClientConnectionIsDropped) {
  LinkScripted();
  std::promise<void> forged;
  // The handler holds a copy of the future, which a shared_future allows and a plain future, being
  // move-only, does not.
  std::shared_future<void> forgedDone = forged.get_future().share();
  scripted.peer.AnswerBy(110, [forgedDone](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
    forgedDone.wait();  // a test's signal, not something this connection delivers
    return CScriptedAnswer{111, CTestPayload().Int32(0x1111).Bytes(), true};
  });
  owner.sessionUser = kUserId;
  owner.frontIsCentral = false;
  auto waiting = ConnectToFront();
  CTestReply genuine;
  std::thread request([&] {
    EXPECT_TRUE(waiting->Send(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId,
                              CTestPayload().Int32(1).Bytes(), &genuine));
  });
  // Once the 110 has arrived, the id it was relayed under can be read from the peer, and the held
  // handler keeps the request waiting.
  ASSERT_TRUE(scripted.peer.WaitForRequests(110, 1));
  const int64_t relayedId =
      scripted.peer.GetRequests(ToWire(ETransactionType::kCreateProject)).at(0).frame.TransactionId();
  // A complete reply frame of type 111 under the relayed id: the header and 4 bytes of payload,
  // neither encrypted nor compressed. Its 0x6666 against the data server's 0x1111 tells which of
  // the two replies reached the client.
  auto forgedFrame = [relayedId] {
    CCommFrameHeader header;
    header.type = 111;
    header.transactionId = relayedId;
    header.databaseId = kScriptedDatabaseId;
    header.userId = kUserId;
    header.reply = 1;
    header.encrypt = 0;
    header.compress = 0;
    header.carriedLength = 4;
    std::vector<uint8_t> frame(kCommFrameHeaderSize + 4, 0);
    header.Write(frame.data());
    SetFrameInt32(frame.data(), kCommFrameHeaderSize, 0x6666);
    return frame;
  }();
  // From a client connection with a session of its own; a round trip on it
  // afterwards tells that the forged frame was taken in.
  CTestConnection forger(ETestSocketKind::kClient);
  ASSERT_TRUE(forger.Connect(FrontPort()));
  ASSERT_TRUE(forger.SendRawRequest(forgedFrame));
  CTestReply after;
  // The database is unknown, so the front answers this itself and the round trip does not depend
  // on the data server, whose handler is still held.
  ASSERT_TRUE(forger.Exchange(ToWire(ETransactionType::kCreateProject), 0x0000000900000009LL, kUserId, {}, &after));
  EXPECT_EQ(after.Type(), kNotHandledReplyType);
  // Let go only after the forged frame was handled. Earlier, the genuine reply could end the wait
  // first, and the forged one would find no waiting request to match.
  forged.set_value();
  request.join();
  EXPECT_EQ(genuine.Type(), ToWire(ETransactionType::kCreateProjectReply));
  EXPECT_EQ(genuine.Int32At(0), 0x1111);
}

TEST_F(RelayTest, RequestsWithoutTheirSessionOrDatabaseGetNotHandled) {
  LinkScripted();
  // The data server would answer if it were asked, so a "not handled" shows that the front stopped
  // the request; the counts at the end confirm that nothing went out.
  scripted.peer.Answer(ToWire(ETransactionType::kCreateProject),
                       {ToWire(ETransactionType::kCreateProjectReply), CTestPayload().Int32(0).Bytes(), true});
  struct Case {
    const char* what;
    int64_t sessionUser;
    int64_t headerUser;
    int64_t databaseId;
  };
  // Each case breaks one condition and keeps the others: a session on the connection, the
  // session's user in the header, a database that a link offers.
  const Case cases[] = {
      {"no session on the connection", -1, kUserId, kScriptedDatabaseId},
      {"another user in the header", kUserId, 43, kScriptedDatabaseId},
      {"an unknown database", kUserId, kUserId, 0x0000000900000009LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    owner.sessionUser = c.sessionUser;
    ExpectNotHandled(
        Request(ToWire(ETransactionType::kCreateProject), c.databaseId, c.headerUser, CTestPayload().Int32(5).Bytes()),
        c.databaseId, c.headerUser);
  }
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kCreateProject)), 0u);
  EXPECT_EQ(owner.relayed.load(), 0);
}

TEST_F(RelayTest, ADatabaseOfADroppedLinkGetsNotHandledOnceTheListsAreRefreshed) {
  LinkScripted();
  owner.sessionUser = kUserId;
  // The loss is noticed on another thread. The loop below waits until the owner has been told of
  // it, so the request does not meet the database list from before the drop.
  scripted.peer.CloseConnections();
  while (owner.dropped.load() == 0) std::this_thread::yield();
  ExpectNotHandled(Request(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId, {}),
                   kScriptedDatabaseId, kUserId);
}

TEST_F(RelayTest, ADatabaseOfferedWhileItsLinkRegistersIsRelayed) {
  // The registration lists the databases, announces the users and then
  // lists all links again; that second listing is held, so a client logged
  // in before the link came asks while the registration is still going on.
  const std::vector<uint8_t> listing = CScriptedDataServer::Listing();
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<int32_t> listings{0};
  scripted.peer.AnswerBy(39, [&](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
    // The first listing passes at once, so the registration learns its database. The second blocks
    // the handler until the test lets go, and any later one passes again.
    if (++listings == 2) released.wait();
    return CScriptedAnswer{40, listing, true};
  });
  scripted.peer.Answer(ToWire(ETransactionType::kCreateProject),
                       {ToWire(ETransactionType::kCreateProjectReply), CTestPayload().Int32(0).Bytes(), true});
  owner.sessionUser = kUserId;
  const int32_t id = AddLink(scripted.peer.GetPort(), "Scripted");
  // Tick does not return while the second listing is held, so it needs a thread of its own.
  std::thread registering([&] { Tick(id); });
  // Kept in a variable and not asserted: a failed assertion would leave the test here, with the
  // promise not set and the thread not joined.
  const bool held = scripted.peer.WaitForRequests(39, 2);
  EXPECT_TRUE(held);

  std::vector<int64_t> offered;
  // The database is offered to clients from the first listing on, although Tick has not returned
  // yet. A request for it must therefore be relayed and not refused.
  list.CollectDatabaseIds(&offered);
  EXPECT_EQ(offered, std::vector<int64_t>{kScriptedDatabaseId});
  // The reply may have to wait behind the held listing, so asking on this thread could block
  // before release is set.
  std::future<CTestReply> asked = std::async(std::launch::async, [&] {
    return Request(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId, {});
  });
  // Refused at once, or queued on the link behind the held listing.
  while (held && owner.relayed.load() == 0 && asked.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    std::this_thread::yield();
  }
  // Has to come before the join: the tick ends only after the second listing is answered.
  release.set_value();
  registering.join();
  EXPECT_EQ(asked.get().Type(), ToWire(ETransactionType::kCreateProjectReply));
  EXPECT_TRUE(Link(id)->IsRegistered());
}

TEST_F(RelayTest, TheRealDataServerAnswersThroughTheRelay) {
  // No reply is scripted here: the result at 0 and the id at 4 come from a running QVDataServer,
  // which takes the relayed frame through its own link.
  LinkReal();
  owner.sessionUser = kUserId;
  // 108: the database's information, answered by the data server itself.
  const CTestReply reply =
      Request(ToWire(ETransactionType::kGetDatabaseInformation), CTestDataServer::GetFixtureDatabaseId(), kUserId,
              CTestPayload().Int64(CTestDataServer::GetFixtureDatabaseId()).Bytes());
  ASSERT_EQ(reply.Type(), ToWire(ETransactionType::kGetDatabaseInformationReply));
  EXPECT_EQ(reply.Int32At(0), 0);
  EXPECT_EQ(reply.Int64At(4), CTestDataServer::GetFixtureDatabaseId());
}

TEST_F(RelayTest, ARegistrationReplyThatCannotBeTrustedClosesTheLinkAndTheNextTickRetries) {
  const CScriptedDataServer::EProof proofs[] = {CScriptedDataServer::EProof::kWrong, CScriptedDataServer::EProof::kCut};
  for (CScriptedDataServer::EProof proof : proofs) {
    SCOPED_TRACE(static_cast<int>(proof));
    scripted.SetProof(proof);
    // A new link for each proof, so that both start out unregistered; the one registered in the
    // first round stays connected to the same peer.
    const int32_t id = AddLink(scripted.peer.GetPort());
    Tick(id);
    EXPECT_FALSE(Link(id)->IsRegistered());
    EXPECT_FALSE(Link(id)->IsConnected());
    // The timer stays on after the failure, and that is what brings the retry. The second tick
    // uses the same link with a right proof and succeeds, so a refusal leaves nothing behind that
    // blocks it.
    EXPECT_TRUE(Link(id)->IsTimerEnabled());
    scripted.SetProof(CScriptedDataServer::EProof::kRight);
    Tick(id);
    EXPECT_TRUE(Link(id)->IsRegistered());
  }
}

// Regression: a link was listed as connected, and took relayed requests, as
// soon as its socket connected; a data server that then refused the proof
// never answered them, and the requester waited for its whole time-out.
TEST_F(RelayTest, ALinkCountsAsConnectedOnlyOnceItsRegistrationIsAccepted) {
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  // Does what SetProof does for a right proof, but reports the request and waits before it
  // answers. That holds the link between its connected socket and its accepted registration.
  scripted.peer.AnswerBy(11, [&](const CScriptedRequest& request) -> std::optional<CScriptedAnswer> {
    asked = true;
    released.wait();
    const std::vector<uint8_t>& payload = request.frame.payload;
    if (payload.size() < 17 + CCommLinkProof::kChallengeLength) return std::nullopt;
    const std::string challenge(payload.begin() + 17, payload.begin() + 17 + CCommLinkProof::kChallengeLength);
    return CScriptedAnswer{
        12,
        CTestPayload()
            .Int32(0)
            .Text(CCommLinkProof::MakeReplyProof(CTestDataServer::kDefaultLinkSecret, "dataserver", challenge))
            .Bytes(),
        true};
  });
  // The data server would accept a 43, so the "not handled" below can only be the front's
  // decision.
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kCreateDatabase), 1);
  const int32_t id = AddLink(scripted.peer.GetPort(), "Scripted");
  std::thread registering([&] { Tick(id); });
  while (!asked.load()) std::this_thread::yield();
  // IsConnected speaks of the socket alone. The listing and the choice of a link for a request go
  // by the registration, which is why byte 4 of the listing is still 0.
  ASSERT_TRUE(Link(id)->IsConnected());

  const CTestReply listing = Administer(ToWire(ETransactionType::kListDataServers), CTestPayload().Int32(1).Bytes());
  ASSERT_EQ(listing.Type(), ToWire(ETransactionType::kListDataServersReply));
  EXPECT_EQ(listing.payload.at(4), 0);
  // The link is named at payload 4 and exists, yet the request is refused at once. The two -1 are
  // the database and user ids that Administer puts in the header.
  ExpectNotHandled(
      Administer(ToWire(ETransactionType::kCreateDatabase), CTestPayload().Int32(1).Int32(id).Text("D:\\x").Bytes()),
      -1, -1);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kCreateDatabase)), 0u);

  release.set_value();
  registering.join();
  ASSERT_TRUE(Link(id)->IsRegistered());
  // The same listing and the same request as before the release, now with 1 and a status reply:
  // the accepted registration is the only thing that changed.
  EXPECT_EQ(Administer(ToWire(ETransactionType::kListDataServers), CTestPayload().Int32(1).Bytes()).payload.at(4), 1);
  EXPECT_EQ(
      Administer(ToWire(ETransactionType::kCreateDatabase), CTestPayload().Int32(1).Int32(id).Text("D:\\x").Bytes())
          .Type(),
      kStatusReplyType);
  // The databases listed during the registration stay available.
  ASSERT_FALSE(Link(id)->GetDatabases().empty());
  EXPECT_TRUE(Link(id)->GetDatabases().at(0).available);
}

// A data server that refuses a link's proof does not answer its 11: the
// link's stop must not wait for that answer.
TEST_F(RelayTest, StoppingALinkEndsARegistrationThatIsNeverAnswered) {
  scripted.peer.AnswerNothing(ToWire(ETransactionType::kRegisterConnectionPoint));
  const int32_t id = AddLink(scripted.peer.GetPort(), "Scripted");
  std::thread registering([&] { Tick(id); });
  // Waiting for the 11 makes sure that the stop meets a registration already under way and not one
  // still to begin.
  ASSERT_TRUE(scripted.peer.WaitForRequests(11, 1));
  // Run apart so that the test can put a bound on it; called directly, a stop that hangs would
  // hang the test.
  std::future<void> stopped = std::async(std::launch::async, [&] { list.StopAllLinks(); });
  // Far below the transport's own bound of the wait.
  const bool ended = stopped.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // Else the peer's going ends the wait, so that the test can end.
  if (!ended) scripted.peer.Stop();
  registering.join();
  stopped.get();
  // Checked last, after both threads have ended, so that a failure is reported and leaves no
  // thread behind.
  EXPECT_TRUE(ended);
}

TEST_F(RelayTest, AListingCutShortKeepsTheRecordsBeforeTheCutAndCutTotalsCountAsNone) {
  // The count promises 3 records. The first is whole, the second breaks off after its id and one
  // byte, and the third is missing, so one database is left.
  scripted.ListDatabases(CTestPayload()
                             .Int32(3)
                             .Int64(kScriptedDatabaseId)
                             .Byte(1)
                             .Byte(0)
                             .Int32(0)
                             .Text("Kept")
                             .Text("")
                             .Text("D:\\kept")
                             .Int64(kScriptedDatabaseId + 1)
                             .Byte(1)
                             .Bytes());
  // 16 bytes where a whole reply has 40. The 1000 is there and readable, but a cut reply adds
  // nothing to the sums, so 40 and 64 in the properties both read 0.
  scripted.peer.Answer(ToWire(ETransactionType::kGetDataServerTotals),
                       {ToWire(ETransactionType::kGetDataServerTotalsReply),
                        CTestPayload().Int32(1).Int64(1000).Int32(2).Bytes(), true});
  const int32_t id = LinkScripted();
  ASSERT_EQ(Link(id)->GetDatabases().size(), 1u);
  EXPECT_EQ(Text(Link(id)->GetDatabases()[0].name), "Kept");
  const CTestReply properties =
      Administer(ToWire(ETransactionType::kGetConnectionPointProperties), CTestPayload().Int32(1).Bytes());
  EXPECT_EQ(properties.Int64At(40), 0);
  EXPECT_EQ(properties.Int32At(64), 0);
}

TEST_F(RelayTest, UnusableAdministrationRequestsGetTheirFailureRepliesAndTheRelayGoesOn) {
  const int32_t id = LinkScripted();
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kAnalyseDatabaseIntegrity), 1);
  scripted.peer.Answer(ToWire(ETransactionType::kCreateProject),
                       {ToWire(ETransactionType::kCreateProjectReply), CTestPayload().Int32(0).Bytes(), true});
  struct Case {
    const char* what;
    int32_t type;
    std::vector<uint8_t> payload;
    int32_t replyType;
    int32_t value;  // payload int32 at 0, or the status byte
  };
  // A text record that claims 1000 characters and brings none.
  const std::vector<uint8_t> longText = CTestPayload().Int32(1000).Byte(0).Bytes();
  auto with = [](std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The 43 breaks off inside its link id, so no link can be chosen. The 79 has its link id whole
  // and is passed on, hence the data server's status 1, but just 2 bytes of its database id.
  const Case cases[] = {
      {"69 with a text past the payload", 69, with(CTestPayload().Int32(1).Int32(8300).Bytes(), longText), 70, 4},
      {"71 with a text past the payload", 71, with(CTestPayload().Int32(1).Int32(id).Bytes(), longText), 72, 2},
      {"73 of 3 bytes", 73, {1, 0, 0}, kStatusReplyType, 0},
      {"43 of 6 bytes", 43, {1, 0, 0, 0, 0, 0}, kNotHandledReplyType, 0},
      {"79 of 10 bytes", 79, with(CTestPayload().Int32(1).Int32(id).Bytes(), {0, 0}), kStatusReplyType, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CTestReply reply = Administer(c.type, c.payload);
    EXPECT_EQ(reply.Type(), c.replyType);
    // A status reply has its value in one byte, the other replies in an int32 at 0.
    const int32_t value = c.replyType == kStatusReplyType ? reply.payload.at(0) : reply.Int32At(0);
    EXPECT_EQ(value, c.value);
    // Holds after the 79 too: with its database id cut off, it marks no database unavailable.
    EXPECT_TRUE(Link(id)->GetDatabases().at(0).available);
    owner.sessionUser = kUserId;
    // Repeated after each case, since a bad request must not cost the relay its link or the front
    // its other connection.
    EXPECT_EQ(Request(ToWire(ETransactionType::kCreateProject), kScriptedDatabaseId, kUserId, {}).Type(),
              ToWire(ETransactionType::kCreateProjectReply));
  }
  // The refused 69 added no link.
  EXPECT_EQ(list.GetLinkIds(), std::vector<int32_t>{id});
}

// --- the administration relay ----------------------------------------------------------------------

TEST_F(RelayTest, AdministrationRequestsGoByTheirLinkId) {
  LinkScripted();  // link 0
  // Leads to the same peer but is never ticked, so it exists in the list without a connection.
  const int32_t second = AddLink(scripted.peer.GetPort(), "Second");  // link 1, never connected
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kCreateDatabase), 1);
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kRemoveDatabase), 1);
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kReassignWorkspaceOnDataServer), 1);
  EXPECT_EQ(
      Administer(ToWire(ETransactionType::kCreateDatabase), CTestPayload().Int32(1).Int32(0).Text("D:\\x").Bytes())
          .Type(),
      kStatusReplyType);
  EXPECT_EQ(
      Administer(ToWire(ETransactionType::kRemoveDatabase), CTestPayload().Int32(1).Int32(0).Int64(5).Bytes()).Type(),
      kStatusReplyType);
  // 297 names its link at payload 0.
  EXPECT_EQ(Administer(ToWire(ETransactionType::kReassignWorkspaceOnDataServer),
                       CTestPayload().Int32(0).Int32(77).Int64(5).Bytes())
                .Type(),
            kStatusReplyType);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kCreateDatabase)), 1u);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kRemoveDatabase)), 1u);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kReassignWorkspaceOnDataServer)), 1u);
  // A link that is not connected and, next, a link 9 that does not exist are refused alike. The
  // peer's count stays at 1, so neither request was sent on.
  ExpectNotHandled(
      Administer(ToWire(ETransactionType::kCreateDatabase), CTestPayload().Int32(1).Int32(second).Text("x").Bytes()),
      -1, -1);
  ExpectNotHandled(
      Administer(ToWire(ETransactionType::kCreateDatabase), CTestPayload().Int32(1).Int32(9).Text("x").Bytes()), -1,
      -1);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kCreateDatabase)), 1u);
  EXPECT_EQ(owner.relayed.load(), 0);
}

TEST_F(RelayTest, IntegrityAnalysisMarksTheDatabaseUnavailableEvenWhenRefused) {
  const int32_t id = LinkScripted();
  // Status 0 is a refusal. The database is marked when the request is passed on, whatever the
  // reply, and stays so until a new listing says otherwise.
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kAnalyseDatabaseIntegrity), 0);
  const CTestReply reply = Administer(ToWire(ETransactionType::kAnalyseDatabaseIntegrity),
                                      CTestPayload().Int32(1).Int32(id).Int64(kScriptedDatabaseId).Bytes());
  EXPECT_EQ(reply.Type(), kStatusReplyType);
  EXPECT_FALSE(Link(id)->GetDatabases().at(0).available);
  // Asks the data server again; its listing still has the database, which makes it available.
  list.RefreshDatabaseLists();
  EXPECT_TRUE(Link(id)->GetDatabases().at(0).available);
}

TEST_F(RelayTest, GlobalOptionsTextIsStoredAndAnnouncedOnEveryLink) {
  LinkScripted();
  scripted.peer.AnswerStatus(ToWire(ETransactionType::kRegisterUserSessions), 1);
  // The registration has already sent one 99, so the new announcement is told by the count going
  // past this.
  const size_t before = scripted.peer.CountRequests(ToWire(ETransactionType::kRegisterUserSessions));
  const CTestReply reply =
      Administer(ToWire(ETransactionType::kSetGlobalOptionsText), CTestPayload().Text("example.org").Bytes());
  EXPECT_EQ(reply.Type(), kStatusReplyType);
  EXPECT_EQ(reply.payload.at(0), 1);
  EXPECT_EQ(Text(owner.GetGlobalOptionsText()), "example.org");
  // The announcement goes out without holding up the reply, so it may arrive after it.
  ASSERT_TRUE(scripted.peer.WaitForRequests(99, before + 1));
  const CScriptedRequest announced = scripted.peer.GetRequests(ToWire(ETransactionType::kRegisterUserSessions)).back();
  EXPECT_EQ(announced.frame.Int32At(0), 1);
  // The 11 in the offset is the length of "example.org"; another text moves the session's user id.
  EXPECT_EQ(announced.frame.Int64At(12 + 9 + 11), kUserId);  // after the text's stored size
}

// --- notifications -------------------------------------------------------------------------------

class NotificationTest : public RelayTest {
 protected:
  // Sends each notification, then a 274 whose arrival in the queue tells that
  // the ones before were handled (they are, in order, on one thread): the
  // queue grows by newEntries and that 274.
  void Notify(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& sent, size_t newEntries) {
    // Taken before sending, so that entries already queued, such as the registration's 49, are not
    // mistaken for new ones. With 1 queued and 3 expected, the wait ends at 1 + 3 + 1 = 5.
    const size_t queued = notifications.GetQueuedCount();
    for (const auto& [type, payload] : sent) ASSERT_TRUE(scripted.peer.Notify(type, payload));
    // Database 999 marks this closing 274 and keeps it apart from what a test sends itself.
    ASSERT_TRUE(scripted.peer.Notify(ToWire(ETransactionType::kBackupCompletedNotification), Backup(999)));
    while (notifications.GetQueuedCount() < queued + newEntries + 1) std::this_thread::yield();
  }
  // A whole 274 is 12 bytes: an int32 and the database id.
  static std::vector<uint8_t> Backup(int64_t databaseId) { return CTestPayload().Int32(0).Int64(databaseId).Bytes(); }
  // Delivers the queue once; the frames sent to the central server.
  std::vector<std::vector<uint8_t>> Deliver() {
    EXPECT_TRUE(notifications.StartDelivery());
    while (notifications.GetQueuedCount() != 0) std::this_thread::yield();
    // An empty queue may still mean that the last entry is being sent, so the frames are read only
    // after delivery has stopped.
    notifications.StopDelivery();
    return owner.GetSentToCentral();
  }
  static std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& frame) {
    return std::vector<uint8_t>(frame.begin() + kCommFrameHeaderSize, frame.end());
  }
  static int32_t TypeOf(const std::vector<uint8_t>& frame) { return GetFrameInt32(frame.data(), kFrameOffsetType); }
};

TEST_F(NotificationTest, NotificationsReachTheCentralServerAsTheDataServerSentThem) {
  LinkScripted();
  const std::vector<uint8_t> first = CTestPayload().Int32(0).Int64(kScriptedDatabaseId).Int32(1).Int32(10).Int32(2).Bytes();
  const std::vector<uint8_t> later = CTestPayload().Int32(0).Int64(kScriptedDatabaseId).Int32(3).Int32(90).Int32(4).Bytes();
  const std::vector<uint8_t> added =
      CTestPayload().Int32(0).Int64(kScriptedDatabaseId).Int64(kUserId).Int32(2).Int64(11).Int64(12).Int32(1).Int32(2).Bytes();
  const std::vector<uint8_t> deleted = CTestPayload().Int32(0).Int64(kScriptedDatabaseId).Int32(1).Int64(13).Bytes();
  // Four are sent but 3 entries expected: the two 80s are for one database, and the later takes
  // the place of the first. So sent[1] holds the 3, 90, 4 and the 1, 10, 2 never leaves.
  Notify({{80, first}, {80, later}, {294, added}, {295, deleted}}, 3);
  const std::vector<std::vector<uint8_t>> sent = Deliver();
  // The registration's "system changed" first, then in queue order.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(TypeOf(sent[0]), 49);
  EXPECT_EQ(PayloadOf(sent[0]).size(), 0u);
  EXPECT_EQ(TypeOf(sent[1]), 80);
  EXPECT_EQ(PayloadOf(sent[1]), later);
  EXPECT_EQ(TypeOf(sent[2]), 294);
  EXPECT_EQ(PayloadOf(sent[2]), added);
  EXPECT_EQ(TypeOf(sent[3]), 295);
  EXPECT_EQ(PayloadOf(sent[3]), deleted);
  EXPECT_EQ(TypeOf(sent[4]), 274);
  EXPECT_EQ(PayloadOf(sent[4]), Backup(999));
}

TEST_F(NotificationTest, MalformedNotificationsAreNotQueued) {
  LinkScripted();
  const size_t before = notifications.GetQueuedCount();
  // The third and fifth have a negative count, which must not be used as a length. The fourth says
  // 2 ids and carries one. The last has its one id but lacks the int32 values that follow the ids
  // in a whole 294.
  Notify({{80, CTestPayload().Int32(0).Int64(1).Int32(1).Int32(1).Bytes()},  // 20 of 24 bytes
          {274, CTestPayload().Int32(0).Int32(1).Bytes()},                   // 8 of 12
          {295, CTestPayload().Int32(0).Int64(1).Int32(-1).Bytes()},
          {295, CTestPayload().Int32(0).Int64(1).Int32(2).Int64(5).Bytes()},
          {294, CTestPayload().Int32(0).Int64(1).Int64(kUserId).Int32(-3).Bytes()},
          {294, CTestPayload().Int32(0).Int64(1).Int64(kUserId).Int32(1).Int64(5).Bytes()}},
         0);
  // Notify waits for at least the expected number of entries; this checks that there are no more.
  EXPECT_EQ(notifications.GetQueuedCount(), before + 1);  // the closing 274 only
}

TEST_F(NotificationTest, NothingIsSentWhileTheCentralLinkIsDownNorLater) {
  LinkScripted();
  owner.loggedIn = false;
  // Queues just the closing 274, behind the registration's 49.
  Notify({}, 0);
  EXPECT_TRUE(Deliver().empty());
  owner.loggedIn = true;
  // Empty once more after the login: the first delivery dropped the entries and did not keep them
  // for later.
  EXPECT_TRUE(Deliver().empty());
}

TEST_F(NotificationTest, ADatabaseListChangeOfADownLinkTellsTheCentralServerButDoesNotRelist) {
  LinkScripted();
  // Never ticked, so it has no connection over which its databases could be listed.
  const int32_t down = AddLink(scripted.peer.GetPort(), "Down");
  const size_t listings = scripted.peer.CountRequests(ToWire(ETransactionType::kListDataServerDatabases));
  // Clears the registration's own 49 from the queue, so that the one counted next comes from the
  // 51.
  Deliver();
  // The 51's "system changed" and the closing 274.
  Notify({{51, CTestPayload().Int32(down).Bytes()}}, 1);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kListDataServerDatabases)), listings);
  const std::vector<std::vector<uint8_t>> sent = Deliver();
  ASSERT_GE(sent.size(), 1u);
  EXPECT_EQ(TypeOf(sent[sent.size() - 2]), 49);
}

TEST_F(NotificationTest, ADataServerMayNotSendAdministrationRequests) {
  LinkScripted();
  CTestReply reply;
  // Sent by the data server over its own registered link. The request is well formed and names
  // link 0, which could take it, so the refusal is due to where it came from; had it been passed
  // on, the same peer would have counted it.
  ASSERT_TRUE(scripted.peer.Send(ToWire(ETransactionType::kCreateDatabase), -1, -1,
                                 CTestPayload().Int32(1).Int32(0).Text("x").Bytes(), &reply));
  EXPECT_EQ(reply.Type(), kNotHandledReplyType);
  EXPECT_EQ(scripted.peer.CountRequests(ToWire(ETransactionType::kCreateDatabase)), 0u);
}

}  // namespace
