// The requests the central server sends to connection point servers (65 to
// 68, 297, 299), renaming and removing a registered server, and what the
// links do while they run beside each other.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CentralServerCPLinkFixture.h"
#include "ScriptedCPServer.h"
#include "centralserver/CentralServerCPInterfaceFile.h"
#include "centralserver/CentralServerSockets.h"
#include "platform/Event.h"
#include "support/ScopedTestClock.h"
#include "transport/TransactionTypes.h"

namespace {

// Drives the central server's side of its connection point links against scripted peers. A test
// registers a server, logs a peer in under that name, scripts its answer for a transaction type,
// calls the sender, and then checks the result, the requests that arrived and the registry.
// Answers have to be scripted before the sender runs, because a sender blocks until a reply, the
// end of the link or its time bound; tests that hold a reply therefore call it on a second thread.
// Helper classes further down stand in for the notification sink, the password check and the
// listener, to make their timing observable.
class CentralServerCPSendersTest : public CCentralServerCPLinkFixture {
 protected:
  // The peers are members and would otherwise live until the fixture object is destroyed, which is
  // after the base TearDown has run. Clearing them first ends their connections beforehand.
  void TearDown() override {
    m_links.clear();
    CCentralServerCPLinkFixture::TearDown();
  }

  CCentralServerCPInterfaceManager& Manager() { return Server().GetCPInterfaceManager(); }

  // A newly registered server, logged in through a scripted connection
  // point server of its own; *id receives its id.
  CScriptedCPServer& NewLink(int32_t* id, std::string* name = nullptr) {
    // Numbering starts at 3: the first link of a test is "Link 3", the next "Link 4". The list
    // only grows during a test, so no name comes twice.
    const std::string text = "Link " + std::to_string(m_links.size() + 3);
    *id = Manager().AddCPServer(text, "its description", "");
    if (name != nullptr) *name = text;
    // Held by pointer, so that the reference returned stays valid when a later call makes the
    // vector grow. Several tests use two links at once.
    m_links.push_back(std::make_unique<CScriptedCPServer>());
    // The log-in uses the text just registered. EXPECT is used because gtest's ASSERT macros
    // cannot stand in a function that returns a value.
    EXPECT_TRUE(m_links.back()->ConnectAndLogIn(Port(), kSecret, text));
    return *m_links.back();
  }

  struct Registered {
    bool found = false;
    std::string name;
    std::string description;
    bool connected = false;
  };
  // Copies the fields while the manager's lock is held, so that no pointer into the registry is
  // used after the lock is released. An unknown id gives the defaults, with found false.
  Registered Look(int32_t id) {
    const CCoreLockGuard guard(Manager().GetLock());
    const CCentralServerCPInterface* server = Manager().FindById(id);
    if (server == nullptr) return {};
    return {true, server->GetName(), server->GetDescription(), server->IsConnected()};
  }
  // Gives -1 when no server has the name, which cannot be mistaken for an id, since registered ids
  // are 0 or more.
  int32_t FoundByName(const std::string& name) {
    const CCoreLockGuard guard(Manager().GetLock());
    const CCentralServerCPInterface* server = Manager().FindByName(name);
    return server != nullptr ? server->GetId() : -1;
  }
  // The names the servers file holds, read back into a manager of its own.
  std::vector<std::string> NamesInFile() {
    // A separate manager leaves the running server's registry alone, so the names come from the
    // file and not from memory. A file that does not load gives an empty list rather than a
    // failure.
    CCentralServerCPInterfaceManager reread;
    CCentralServerCPInterfaceFile file;
    file.SetManager(&reread);
    file.SetFilePath(Server().GetCPInterfaceFile().GetFilePath());
    std::vector<std::string> names;
    if (file.Load() != ECentralServerListLoad::kLoaded) return names;
    reread.ForEach([&names](const CCentralServerCPInterface& server) { names.push_back(server.GetName()); });
    return names;
  }
  static bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  std::vector<std::unique_ptr<CScriptedCPServer>> m_links;
};

// The size is compared first, so that std::equal never reads past the end of bytes. Whatever
// follows the head is not looked at.
bool StartsWith(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& head) {
  return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
}

// A sender that answers with a status byte, as its callers reach it.
struct StatusSender {
  const char* what;
  int32_t type;
  // Takes an id instead of a link, so that each call looks the link up afresh. The same sender can
  // then be tried on an unknown id, on a server that never logged in and on a link that has ended.
  std::function<int32_t(CCentralServerCPInterfaceManager&, int32_t id)> send;
  std::vector<uint8_t> payload;
};

// 67 and 299 are static senders that get their link from GetLink, while 68 goes through the
// manager, which finds the link by id. userId is captured by value because the function objects
// outlive this call.
std::vector<StatusSender> StatusSenders(int64_t userId) {
  return {
      {"67", 67,
       [](CCentralServerCPInterfaceManager& manager, int32_t id) {
         return CCentralServerCPInterface::SendSetName(manager.GetLink(id), "Renamed Link");
       },
       CTestPayload().Text("Renamed Link").Bytes()},
      {"68", 68, [userId](CCentralServerCPInterfaceManager& manager, int32_t id) {
         return manager.DisconnectUser(id, userId);
       },
       CTestPayload().Int64(userId).Bytes()},
      {"299", 299,
       [](CCentralServerCPInterfaceManager& manager, int32_t id) {
         return CCentralServerCPInterface::SendGlobalOptionsText(manager.GetLink(id), "example.org");
       },
       CTestPayload().Text("example.org").Bytes()},
  };
}

// Three senders meet four answers, and each pairing gets a link of its own. An answer scripted for
// one pairing therefore cannot serve another, and exactly one request is expected per peer.
TEST_F(CentralServerCPSendersTest, StatusSendersGiveTheStatusByteAndZeroForAnyOtherAnswer) {
  struct Answer {
    const char* what;
    int32_t replyType;
    std::vector<uint8_t> payload;
    int32_t result;
  };
  // A reply of type 7 carries the status in its first byte, so {3} gives 3. A type 7 reply without
  // payload and a reply of type 6 both give 0, the same as a status byte of 0, so a caller cannot
  // tell these apart.
  const Answer answers[] = {
      {"status 3", 7, {3}, 3}, {"status 0", 7, {0}, 0}, {"not handled", 6, {}, 0}, {"empty status", 7, {}, 0}};
  for (const StatusSender& sender : StatusSenders(m_aliceId)) {
    for (const Answer& answer : answers) {
      SCOPED_TRACE(std::string(sender.what) + ", " + answer.what);
      int32_t id = -1;
      CScriptedCPServer& cp = NewLink(&id);
      cp.AnswerWith(sender.type, answer.replyType, answer.payload);
      EXPECT_EQ(sender.send(Manager(), id), answer.result);
      const std::vector<CTestReply> received = cp.ReceivedRequests();
      // Asserted, since the lines below index the first request.
      ASSERT_EQ(received.size(), 1U);
      EXPECT_EQ(received[0].Type(), sender.type);
      // The header carries -1 as the user even for 68, whose user id travels in the payload.
      EXPECT_EQ(received[0].UserId(), -1);
      EXPECT_TRUE(StartsWith(received[0].payload, sender.payload));
    }
  }
}

// Goes through the ways to get no answer: a server never logged in, an unknown id, a link that
// ends during the wait, and a link that has already ended.
TEST_F(CentralServerCPSendersTest, StatusSendersGiveZeroAtOnceWhenTheLinkIsDownAndWhenNoAnswerComes) {
  for (const StatusSender& sender : StatusSenders(m_aliceId)) {
    SCOPED_TRACE(sender.what);
    // Registered, never logged in.
    EXPECT_EQ(sender.send(Manager(), m_secondId), 0);
    EXPECT_EQ(sender.send(Manager(), 9999), 0);

    // The request arrives and is never answered; the link ends.
    int32_t id = -1;
    CScriptedCPServer& cp = NewLink(&id);
    cp.HoldRequests(sender.type);
    // Starts at -1, so that the 0 read after the join can only have come from the sender.
    std::atomic<int32_t> result{-1};
    std::thread waiting([&] { result.store(sender.send(Manager(), id)); });
    // Disconnecting before the request arrived could turn this into the case above, where the link
    // is down before anything is sent.
    EXPECT_TRUE(cp.WaitForRequests(1));
    cp.Disconnect();
    waiting.join();
    EXPECT_EQ(result.load(), 0);
    // Once the listener took the link out, no send reaches it.
    EXPECT_EQ(sender.send(Manager(), id), 0);
    // Still one request: the second send gave its 0 without the peer receiving anything more.
    EXPECT_EQ(cp.ReceivedRequests().size(), 1U);
  }
}

// A connection point server that stayed connected but never answered held the sender for ten minutes.
TEST_F(CentralServerCPSendersTest, StatusSendersGiveZeroOnceALinkThatStaysUpHasNotAnsweredWithinItsBound) {
  // Starts from the current readings, so that the server, which is already running, sees no jump
  // when the test clock takes over.
  CScopedTestClock clock(PlatformGetClock().GetSystemFileTime(), PlatformGetClock().GetTickMs());
  for (const StatusSender& sender : StatusSenders(m_aliceId)) {
    SCOPED_TRACE(sender.what);
    int32_t id = -1;
    CScriptedCPServer& cp = NewLink(&id);
    cp.HoldRequests(sender.type);
    // A future lets the test wait for the sender with a limit, which the atomic and join of the
    // test before cannot do.
    std::promise<int32_t> result;
    std::future<int32_t> done = result.get_future();
    std::thread waiting([&] { result.set_value(sender.send(Manager(), id)); });
    ASSERT_TRUE(cp.WaitForRequests(1));
    // The clock moves only after the request has arrived. A step made earlier could fall before
    // the wait that it is meant to end.
    clock.AdvanceMs(CCentralServerCPInterface::kReplyWaitMs);
    // A safety net only: the wait ends at its next slice.
    const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // If the sender is still waiting, ending the link releases it, so that the join and the get
    // below can finish.
    if (!ended) cp.Disconnect();
    waiting.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(done.get(), 0);
    // The link itself stays.
    if (ended) {
      // Looked at only when the wait ended by itself, because the fallback above takes the link
      // down.
      EXPECT_TRUE(Look(id).connected);
    }
  }
}

// SendUninstall returns the status given to 65 and sends 66, with an empty payload, only after a
// status of 1. The last check covers a server that never logged in, which gives 0.
TEST_F(CentralServerCPSendersTest, UninstallIsFollowedByItsSecondStepOnlyWhenTheUninstallerIsThere) {
  {
    SCOPED_TRACE("answered 1");
    int32_t id = -1;
    CScriptedCPServer& cp = NewLink(&id);
    cp.AnswerWithStatus(65, 1);
    EXPECT_EQ(CCentralServerCPInterface::SendUninstall(Manager().GetLink(id)), 1);
    // SendUninstall may return before the peer has read the 66, so the test waits for two requests
    // before it compares the types.
    ASSERT_TRUE(cp.WaitForRequests(2));
    EXPECT_EQ(cp.ReceivedTypes(), (std::vector<int32_t>{65, 66}));
    EXPECT_TRUE(cp.ReceivedRequests()[1].payload.empty());
  }
  {
    SCOPED_TRACE("answered 0");
    int32_t id = -1;
    CScriptedCPServer& cp = NewLink(&id);
    cp.AnswerWithStatus(65, 0);
    cp.AnswerWithStatus(68, 1);
    EXPECT_EQ(CCentralServerCPInterface::SendUninstall(Manager().GetLink(id)), 0);
    // The link keeps its order: a 66 would have come before this 68.
    EXPECT_EQ(Manager().DisconnectUser(id, m_aliceId), 1);
    EXPECT_EQ(cp.ReceivedTypes(), (std::vector<int32_t>{65, 68}));
  }
  EXPECT_EQ(CCentralServerCPInterface::SendUninstall(Manager().GetLink(m_secondId)), 0);
}

TEST_F(CentralServerCPSendersTest, ReassigningAWorkspaceSendsTwelveBytesAndFillsBothListsFromTheReply) {
  // The count is written as given and not taken from the values, so that a case can announce more
  // pairs than it holds.
  const auto pairs = [](int32_t count, std::vector<int64_t> values) {
    CTestPayload payload;
    payload.Int32(count);
    for (const int64_t value : values) payload.Int64(value);
    return payload.Bytes();
  };
  struct Case {
    const char* what;
    int32_t replyType;
    std::vector<uint8_t> reply;
    bool result;
    std::vector<int64_t> origins;
    std::vector<int64_t> derived;
  };
  // In "a pair cut short", count 2 comes with three values: 10 and 11 form a pair, then 20 has no
  // partner. The lists would end with three and two entries, so both are emptied, including the 1
  // and 2 from before. In "a count past the pairs", reading stops after the one whole pair, which
  // is kept and is enough for true. Without a single pair the result is false and the lists stay
  // as they were.
  const Case cases[] = {
      {"two pairs", 298, pairs(2, {10, 11, 20, 21}), true, {1, 10, 20}, {2, 11, 21}},
      {"no pair", 298, pairs(0, {}), false, {1}, {2}},
      {"a pair cut short", 298, pairs(2, {10, 11, 20}), false, {}, {}},
      {"a count past the pairs", 298, pairs(3, {10, 11}), true, {1, 10}, {2, 11}},
      {"not handled", 6, {}, false, {1}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t id = -1;
    CScriptedCPServer& cp = NewLink(&id);
    cp.AnswerWith(ToWire(ETransactionType::kReassignWorkspaceOnDataServer), c.replyType, c.reply);
    // What the lists held before stays, unless they end unequal.
    std::vector<int64_t> origins{1};
    std::vector<int64_t> derived{2};
    EXPECT_EQ(CCentralServerCPInterface::SendReassignWorkspace(Manager().GetLink(id), 77, 5, 0x0102030405060708,
                                                               &origins, &derived),
              c.result);
    EXPECT_EQ(origins, c.origins);
    EXPECT_EQ(derived, c.derived);
    const std::vector<CTestReply> received = cp.ReceivedRequests();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(received[0].Type(), ToWire(ETransactionType::kReassignWorkspaceOnDataServer));
    // The database id travels in the header and is no part of the payload.
    EXPECT_EQ(received[0].DatabaseId(), 77);
    EXPECT_EQ(received[0].UserId(), -1);
    // The whole payload is compared and not just its head: 4 bytes for the 5 and 8 for the long
    // value make the twelve. That value has eight different bytes, so a swapped or lost byte would
    // show.
    EXPECT_EQ(received[0].payload, CTestPayload().Int32(5).Int64(0x0102030405060708).Bytes());
  }
  std::vector<int64_t> origins;
  std::vector<int64_t> derived;
  EXPECT_FALSE(CCentralServerCPInterface::SendReassignWorkspace(Manager().GetLink(m_secondId), 77, 5, 9, &origins,
                                                                &derived));
}

// Regression: a reply must count only on the connection its request went
// out on, or one connection point server could answer for another.
TEST_F(CentralServerCPSendersTest, AReplyUnderTheRightIdOnAnotherLinkIsDroppedAndTheOwnAnswerCounts) {
  int32_t idA = -1;
  CScriptedCPServer& a = NewLink(&idA);
  int32_t idB = -1;
  CScriptedCPServer& b = NewLink(&idB);
  // A's answer is held back so that its request is still open when B replies under the same
  // transaction id.
  a.HoldRequests(68);
  std::atomic<int32_t> result{-1};
  std::thread waiting([&] { result.store(Manager().DisconnectUser(idA, m_aliceId)); });
  ASSERT_TRUE(a.WaitForRequests(1));
  const int64_t transactionId = a.ReceivedRequests()[0].TransactionId();
  // 9 differs from the 1 that A gives later, so the final result tells whose reply was counted.
  EXPECT_TRUE(b.SendStatusReplyUnder(transactionId, 9));
  // B's connection handles its frames in order: once this is answered, the
  // forged reply has been seen.
  EXPECT_EQ(b.LogInUser("bob", "bob-pw"), 0);
  EXPECT_EQ(a.AnswerHeldWithStatus(1), 1U);
  waiting.join();
  EXPECT_EQ(result.load(), 1);
}

TEST_F(CentralServerCPSendersTest, AForcedLogOutReachesTheUsersOwnLink) {
  int32_t idA = -1;
  CScriptedCPServer& a = NewLink(&idA);
  int32_t idB = -1;
  CScriptedCPServer& b = NewLink(&idB);
  // Both peers are ready to answer 1, so success alone would not show a request sent over the
  // wrong link. The lists of received requests decide that.
  a.AnswerWithStatus(68, 1);
  b.AnswerWithStatus(68, 1);
  ASSERT_EQ(b.LogInUser("alice", "alice-pw"), 0);
  EXPECT_TRUE(Server().GetUserManager().ForceLogOut(m_aliceId));
  EXPECT_FALSE(IsLoggedInThrough(m_aliceId, idB));
  const std::vector<CTestReply> received = b.ReceivedRequests();
  ASSERT_EQ(received.size(), 1U);
  EXPECT_EQ(received[0].Int64At(0), m_aliceId);
  EXPECT_TRUE(a.ReceivedRequests().empty());
}

// EditCPServer gives 1 for a name that another server holds, and 2 for an unknown id, a server
// that is not connected or one that refuses. The steps share one registration, so the name has to
// come through each refused edit unchanged for the last step to start from it.
TEST_F(CentralServerCPSendersTest, EditingAServerRenamesItOnlyWhenItTakesTheNewName) {
  int32_t id = -1;
  std::string name;
  CScriptedCPServer& cp = NewLink(&id, &name);
  {
    SCOPED_TRACE("a name another server has, in another case");
    EXPECT_EQ(Manager().EditCPServer(id, "SECOND link", "new description"), 1);
    EXPECT_EQ(Look(id).name, name);
    // The clash is found before anything is sent, so the peer does not hear of the edit.
    EXPECT_TRUE(cp.ReceivedRequests().empty());
  }
  {
    SCOPED_TRACE("not connected");
    EXPECT_EQ(Manager().EditCPServer(m_secondId, "Other Name", "new description"), 2);
    EXPECT_EQ(Look(m_secondId).name, kSecondName);
    EXPECT_EQ(Look(m_secondId).description, "");
    EXPECT_EQ(Manager().EditCPServer(9999, "Other Name", ""), 2);
  }
  {
    SCOPED_TRACE("the server refuses the name");
    cp.AnswerWithStatus(67, 0);
    EXPECT_EQ(Manager().EditCPServer(id, "Refused Name", "new description"), 2);
    EXPECT_EQ(Look(id).name, name);
    EXPECT_EQ(FoundByName(name), id);
  }
  {
    SCOPED_TRACE("renamed");
    // Takes the place of the refusal scripted for 67 in the step before.
    cp.AnswerWithStatus(67, 1);
    EXPECT_EQ(Manager().EditCPServer(id, "Renamed Link", "new description"), 0);
    EXPECT_EQ(Look(id).name, "Renamed Link");
    EXPECT_EQ(Look(id).description, "new description");
    // The lower-case spelling finds the server, so the lookup by name ignores case. It also
    // follows the rename, as the old name finds nothing any more.
    EXPECT_EQ(FoundByName("renamed link"), id);
    EXPECT_EQ(FoundByName(name), -1);
    EXPECT_TRUE(Holds(NamesInFile(), "Renamed Link"));
    // The last request is the one to check, because the refused rename sent a 67 as well.
    EXPECT_TRUE(StartsWith(cp.ReceivedRequests().back().payload, CTestPayload().Text("Renamed Link").Bytes()));
  }
}

// The peer takes the name and the edit is made in memory, and only then does the save fail. A
// result of 2 therefore does not always mean that nothing changed: here both the name and the
// description are the new ones.
TEST_F(CentralServerCPSendersTest, AnEditTheFileCannotTakeStaysInMemoryAndTheNextSaveWritesIt) {
  int32_t id = -1;
  CScriptedCPServer& cp = NewLink(&id);
  cp.AnswerWithStatus(67, 1);
  CCentralServerCPInterfaceFile& file = Server().GetCPInterfaceFile();
  const std::string path = file.GetFilePath();
  // A folder where the file would go.
  ASSERT_EQ(mkdir(m_folder.PathOf("in-the-way").c_str(), 0700), 0);
  file.SetFilePath(m_folder.PathOf("in-the-way"));
  EXPECT_EQ(Manager().EditCPServer(id, "Kept Name", "kept description"), 2);
  // Set back before NamesInFile is called, since that reads its path from this same object. The
  // file there still lacks the new name until Save succeeds.
  file.SetFilePath(path);
  EXPECT_EQ(Look(id).name, "Kept Name");
  EXPECT_EQ(Look(id).description, "kept description");
  EXPECT_EQ(FoundByName("Kept Name"), id);
  EXPECT_FALSE(Holds(NamesInFile(), "Kept Name"));
  ASSERT_TRUE(file.Save());
  EXPECT_TRUE(Holds(NamesInFile(), "Kept Name"));
}

// With status 1 the peer receives 65 and 66, with status 0 only 65. The registration goes in both
// rounds.
TEST_F(CentralServerCPSendersTest, RemovingAConnectedServerSendsTheUninstallAndRemovesItWhateverTheAnswer) {
  for (const uint8_t present : {1, 0}) {
    SCOPED_TRACE(present);
    int32_t id = -1;
    std::string name;
    CScriptedCPServer& cp = NewLink(&id, &name);
    cp.AnswerWithStatus(65, present);
    // Gives the removal a user to release. The second round logs the same user in again, through a
    // new link.
    ASSERT_EQ(cp.LogInUser("alice", "alice-pw"), 0);
    EXPECT_TRUE(Manager().RemoveCPServer(id));
    EXPECT_FALSE(Look(id).found);
    EXPECT_EQ(FoundByName(name), -1);
    // Its users can log in elsewhere.
    EXPECT_FALSE(IsLoggedInThrough(m_aliceId, id));
    // The connection stays, back with the listener: it is no link any more.
    EXPECT_EQ(cp.LogInUser("bob", "bob-pw"), -1);
    // The secret is right, but the name is no longer registered, so the log-in is turned down with
    // 1.
    EXPECT_EQ(cp.LogIn(EScriptedLogIn::kRight, kSecret, name).result, 1);
    EXPECT_EQ(cp.ReceivedTypes(), present != 0 ? (std::vector<int32_t>{65, 66}) : (std::vector<int32_t>{65}));
  }
  EXPECT_FALSE(Manager().RemoveCPServer(9999));
}

TEST_F(CentralServerCPSendersTest, RemovingAServerThatIsNotConnectedSendsNothingAndRemovesIt) {
  int32_t id = -1;
  // A connected server that is not the one removed, there to show that no request goes to it by
  // mistake.
  CScriptedCPServer& other = NewLink(&id);
  EXPECT_TRUE(Manager().RemoveCPServer(m_secondId));
  EXPECT_FALSE(Look(m_secondId).found);
  EXPECT_EQ(FoundByName(kSecondName), -1);
  EXPECT_TRUE(other.ReceivedRequests().empty());
  // The name is free for a new registration.
  EXPECT_GE(Manager().AddCPServer(kSecondName, "", ""), 0);
}

// What delivery hands on, as the administrators' sessions will get it.
class CDeliveryRecorder {
 public:
  struct Seen {
    int32_t kind = -1;
    int32_t value = 0;
    int64_t databaseId = 0;
    int32_t errors = 0;
    int32_t percent = 0;
    int32_t phase = 0;
  };

  // Delivery is stopped while the sink is exchanged and started again afterwards, so that the sink
  // does not change under a running delivery. Entries from then on come to Record.
  explicit CDeliveryRecorder(CCentralServerNotificationManager& queue) : m_queue(queue) {
    m_queue.StopDelivery();
    m_queue.SetSink([this](const CCommNotificationEntry& entry) { Record(entry); });
    EXPECT_TRUE(m_queue.StartDelivery());
  }
  // The sink holds a pointer to this object, so delivery has to stop before the members go. It is
  // not started again here.
  ~CDeliveryRecorder() {
    m_queue.StopDelivery();
    m_queue.SetSink(nullptr);
  }
  // A copy would not be known to the sink, which keeps the address of the first object.
  CDeliveryRecorder(const CDeliveryRecorder&) = delete;
  CDeliveryRecorder& operator=(const CDeliveryRecorder&) = delete;

  // Waits until count entries were delivered (a bound only a failed server
  // meets); what was delivered.
  std::vector<Seen> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    (void)m_delivered.wait_for(lock, std::chrono::seconds(60), [&] { return m_seen.size() >= count; });
    // A copy made under the lock. It can be shorter than count after a timeout and longer when
    // more entries have come in, so callers that need an exact number check the size.
    return m_seen;
  }

 private:
  // Turns an entry into plain values, so that nothing refers to it after the call. The fields of
  // the integrity check and the backup entry are reached by dynamic_cast; for other entries they
  // keep their zeros.
  void Record(const CCommNotificationEntry& entry) {
    Seen seen{entry.GetKind(), entry.GetValue()};
    if (const auto* check = dynamic_cast<const CCommIntegrityCheckNotificationEntry*>(&entry)) {
      seen.databaseId = check->GetDatabaseId();
      seen.errors = check->GetErrorCount();
      seen.percent = check->GetPercent();
      seen.phase = check->GetPhase();
    } else if (const auto* backup = dynamic_cast<const CCommBackupCompletedNotificationEntry*>(&entry)) {
      seen.databaseId = backup->GetDatabaseId();
    }
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_seen.push_back(seen);
    }
    // Called after the guard's scope has ended, so that a woken waiter can take the mutex at once.
    m_delivered.notify_all();
  }

  CCentralServerNotificationManager& m_queue;
  std::mutex m_mutex;
  std::condition_variable m_delivered;
  std::vector<Seen> m_seen;
};

// The counts passed to WaitFor add up over the whole test: first log-in 1, system change 2,
// integrity check 3, backup 4, end of the link 5, second log-in 6, removal 7. A new step in
// between shifts those after it.
TEST_F(CentralServerCPSendersTest, WhatTheLinksReportReachesTheDeliveryWithItsValuesUnchanged) {
  // Made before the first link, so that the entry for its log-in is recorded too.
  CDeliveryRecorder delivery(Server().GetNotificationManager());
  // Each step waits for its entry: a kind-0 entry is queued only once while
  // one waits.
  int32_t id = -1;
  CScriptedCPServer& cp = NewLink(&id);
  ASSERT_EQ(delivery.WaitFor(1).back().kind, 0);
  ASSERT_TRUE(cp.Notify(ToWire(ETransactionType::kSystemChangedNotification), {}));
  ASSERT_EQ(delivery.WaitFor(2).back().kind, 0);
  // Each field has a number of its own, so that swapped fields would show: 3 comes back as the
  // value, 44 as the database id, 5 as the errors, 60 as the percentage and 2 as the phase.
  ASSERT_TRUE(cp.Notify(ToWire(ETransactionType::kIntegrityCheckNotification),
                        CTestPayload().Int32(3).Int64(44).Int32(5).Int32(60).Int32(2).Bytes()));
  ASSERT_TRUE(
      cp.Notify(ToWire(ETransactionType::kBackupCompletedNotification), CTestPayload().Int32(4).Int64(45).Bytes()));
  std::vector<CDeliveryRecorder::Seen> seen = delivery.WaitFor(4);
  ASSERT_EQ(seen.size(), 4U);
  EXPECT_EQ(seen[2].kind, 3);
  EXPECT_EQ(seen[2].value, 3);
  EXPECT_EQ(seen[2].databaseId, 44);
  EXPECT_EQ(seen[2].errors, 5);
  EXPECT_EQ(seen[2].percent, 60);
  EXPECT_EQ(seen[2].phase, 2);
  EXPECT_EQ(seen[3].kind, 4);
  EXPECT_EQ(seen[3].value, 4);
  EXPECT_EQ(seen[3].databaseId, 45);
  // The link ends.
  cp.Disconnect();
  ASSERT_EQ(delivery.WaitFor(5).back().kind, 0);
  // A server removed.
  int32_t other = -1;
  // The removal below sends 65 and waits for its status, so an answer has to be ready. 0 keeps it
  // to that one request.
  NewLink(&other).AnswerWithStatus(65, 0);
  ASSERT_EQ(delivery.WaitFor(6).back().kind, 0);
  EXPECT_TRUE(Manager().RemoveCPServer(other));
  seen = delivery.WaitFor(7);
  ASSERT_EQ(seen.size(), 7U);
  EXPECT_EQ(seen.back().kind, 0);
}

// A hash check that waits at its start until the test lets it go.
class CHeldPasswordHash : public CPasswordHash {
 public:
  // Takes over the cost settings of the hash it replaces, so that checks run at the same cost as
  // before.
  explicit CHeldPasswordHash(const CPasswordHash& cost) { (void)SetCost(cost.GetOperations(), cost.GetMemoryBytes()); }

  bool Verify(std::string_view stored, std::string_view password) const override {
    // The exchange clears the flag as it reads it, so a single check is held each time the flag is
    // set and later ones run straight through. The held check reports that it has begun before it
    // waits, and its wait is bounded, so a failed test does not hang.
    if (m_armed.exchange(false)) {
      m_entered.Set();
      (void)m_release.Wait(60000);
    }
    return CPasswordHash::Verify(stored, password);
  }

  // Mutable, as are the two events, because Verify is const and still has to change them.
  mutable std::atomic<bool> m_armed{false};
  mutable CPlatformEvent m_entered{false, false};
  mutable CPlatformEvent m_release{true, false};
};

// If a log-in kept a lock that a log-out needs while its password is being checked, or if all
// links shared one thread for this work, Bob's log-out could not finish before the release.
TEST_F(CentralServerCPSendersTest, WhileOneLogInIsVerifyingALogOutOnAnotherLinkCompletes) {
  CHeldPasswordHash held(Server().GetPasswordHash());
  Server().GetUserManager().SetPasswordHash(&held);
  int32_t idA = -1;
  CScriptedCPServer& a = NewLink(&idA);
  int32_t idB = -1;
  CScriptedCPServer& b = NewLink(&idB);
  ASSERT_EQ(b.LogInUser("bob", "bob-pw"), 0);

  // Armed only after Bob has logged in; otherwise his check would be the one that is held.
  held.m_armed.store(true);
  std::atomic<int32_t> logIn{-1};
  std::thread verifying([&] { logIn.store(a.LogInUser("alice", "alice-pw")); });
  EXPECT_TRUE(held.m_entered.Wait(60000));
  EXPECT_EQ(b.LogOutUser(m_bobId), 1);
  // Still at its starting value: Alice's log-in has not finished, so the log-out did not wait for
  // it.
  EXPECT_EQ(logIn.load(), -1);
  held.m_release.Set();
  verifying.join();
  EXPECT_EQ(logIn.load(), 0);
  // The user manager was given a pointer to a local object, so it gets the server's own hash back
  // before that object goes.
  Server().GetUserManager().SetPasswordHash(&Server().GetPasswordHash());
}

// The connection point listener as the idle check sees it on a computer
// whose address went away.
class CForeignCPListener : public CCentralServerCPSocket {
 public:
  // Shut down here and not left to the base class: by the time a base destructor runs, the mutex,
  // the condition variable and the overrides that the event thread uses are gone.
  ~CForeignCPListener() override { ShutdownSocket(); }
  // Spins the loop and returns once it has passed through its start: a
  // clock moved before that would be taken as the start of the quiet time.
  bool SpinEventLoop() {
    int32_t seen = 0;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      seen = m_passes;
    }
    SetWaitTimeout(1);
    WakeEventThread();
    std::unique_lock<std::mutex> lock(m_mutex);
    // Two further passes are needed. The first one counted may already have been under way when
    // the timeout was changed, while the second began after it.
    return m_passed.wait_for(lock, std::chrono::seconds(60), [&] { return m_passes >= seen + 2; });
  }
  // The reason of the first close, kept: the listener listens again at
  // once and clears its own.
  [[nodiscard]] int32_t FirstCloseReason() const { return m_firstCloseReason.load(); }

 protected:
  // The reason has to be read before the base call. The exchange succeeds only while the field is
  // still 0, so a later close leaves the first reason in place.
  bool OnClose() override {
    int32_t none = 0;
    (void)m_firstCloseReason.compare_exchange_strong(none, GetCloseReason());
    return CCentralServerCPSocket::OnClose();
  }
  void SignalReady() override {
    CCentralServerCPSocket::SignalReady();
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      ++m_passes;
    }
    m_passed.notify_all();
  }
  [[nodiscard]] bool IsLocalAddress(const CCoreString& /*address*/) const override { return false; }
  [[nodiscard]] CCoreString GetThisComputerAddress() const override { return CCoreString("127.0.0.1"); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_passed;
  int32_t m_passes = 0;
  std::atomic<int32_t> m_firstCloseReason{0};
};

TEST_F(CentralServerCPSendersTest, TheListenerClosedByTheIdleCheckIsLogged) {
  // Installed before the listener exists, so that its quiet time is measured on this clock from
  // the beginning.
  CScopedTestClock clock(PlatformGetClock().GetSystemFileTime(), 1000);
  // Declared before the listener and so destroyed after it, as the listener is given its address.
  CCommTransactionContextManager contexts;
  CForeignCPListener listener;
  listener.SetCentralServer(&Server());
  ASSERT_GE(listener.SetContextManager(&contexts), 0);
  // Port 0 lets the system choose a free port, so the test cannot collide with one in use.
  ASSERT_TRUE(listener.Listen(0, CCoreString("127.0.0.1")));
  ASSERT_TRUE(listener.IsConnected());
  ASSERT_TRUE(listener.SpinEventLoop());
  clock.AdvanceMs(CCommSocketEventProcessor::kIdleCheckAfterMs + 1000);
  // The close happens on the event thread. Waiting for its event first keeps the next line from
  // reading the reason too early.
  EXPECT_TRUE(m_run.WaitForEvent(kCentralServerEventCPSocketClosedAbnormally));
  EXPECT_EQ(listener.FirstCloseReason(), CCommSocketEventProcessor::kIdleCloseReason);
}

}  // namespace
