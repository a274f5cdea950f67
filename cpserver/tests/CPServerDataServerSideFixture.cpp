/*
 * Implements the fake server object and the front listener that surround the data server list in
 * the tests. A frame that reaches the front passes the listener's decoding check and then the
 * front router, which asks the fake owner whether the connection counts as the central link and
 * picks the list's routing by the answer. The owner's texts, sessions, events and sent frames
 * share one mutex, while its flags and counters are atomics, because tests change and read them
 * while other threads work. The fixture's constructor connects the parts before a link exists, and
 * its destructor stops the front before the links.
 */
#include "CPServerDataServerSideFixture.h"

#include "cpserver/CPServerClientInterface.h"
#include "transport/CommFrameHeader.h"
#include "transport/CommTransactionContext.h"

std::string CFakeCPServerOwner::GetDataServerLinkSecret() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_secret;
}

void CFakeCPServerOwner::SetSecret(const std::string& secret) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_secret = secret;
}

CCoreString CFakeCPServerOwner::GetGlobalOptionsText() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_globalOptions;
}

void CFakeCPServerOwner::SetGlobalOptionsText(const CCoreString& text) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_globalOptions = text;
}

// Returns a copy made under the lock, so the caller can walk through the sessions while a test
// replaces them.
std::vector<CCPServerUserSession> CFakeCPServerOwner::GetUserSessions() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_sessions;
}

void CFakeCPServerOwner::SetSessions(std::vector<CCPServerUserSession> sessions) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_sessions = std::move(sessions);
}

// The atomic is read once and the result is judged by the stored copy, so the id and the return
// value agree even if a test changes sessionUser meanwhile. With -1 the caller gets false and -1
// in userId.
bool CFakeCPServerOwner::FindSessionUser(int32_t /*socketNumber*/, int64_t* userId) const {
  *userId = sessionUser.load();
  return *userId != -1;
}

bool CFakeCPServerOwner::IsCentralServerConnection(int32_t /*socketNumber*/) const { return frontIsCentral.load(); }

CCPServerCounters CFakeCPServerOwner::GetCounters() const {
  CCPServerCounters counters;
  counters.startTime = startTime;
  counters.relayedTransactions = relayed.load();
  counters.droppedDataServerLinks = dropped.load();
  return counters;
}

void CFakeCPServerOwner::ReportEvent(uint32_t eventId) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_events.push_back(eventId);
}

std::vector<uint32_t> CFakeCPServerOwner::GetEvents() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_events;
}

// True means that the frame was taken over and its block given back to the manager. False leaves
// the block untouched, so it still belongs to the caller.
bool CFakeCPServerOwner::SendToCentralServer(uint8_t* frame) {
  if (!loggedIn.load() || manager == nullptr) return false;
  // The header holds only the carried length, so the header size is added: a frame carrying 20
  // bytes is copied as the header plus 20.
  const int32_t length = kCommFrameHeaderSize + GetFrameInt32(frame, kFrameOffsetCarriedLength);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_sent.emplace_back(frame, frame + length);
  }
  // The copy above must come first, since the frame may not be read once its block is freed.
  manager->FreeBlock(frame);
  return true;
}

std::vector<std::vector<uint8_t>> CFakeCPServerOwner::GetSentToCentral() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_sent;
}

class CDataServerSideTest::FrontRouter : public CCommTransactionRouter {
 public:
  FrontRouter(CCommTransactionContextManager& manager, CFakeCPServerOwner& owner, CCPServerDSInterfaceManager& list)
      : m_owner(owner), m_list(list) {
    SetContextManager(&manager);
  }
  // Shut down here and not left to the base class: once this destructor has ended, a virtual call
  // no longer reaches HandleRequest below.
  ~FrontRouter() override { Shutdown(); }

 protected:
  bool HandleRequest(CCommTransactionContext* context) override {
    // The owner is asked for each request, so a test can change frontIsCentral between two
    // requests on one connection.
    return m_owner.IsCentralServerConnection(context->GetSocketNumber())
               ? m_list.RouteAdministrationTransaction(context)
               : m_list.RouteTransaction(context);
  }

 private:
  CFakeCPServerOwner& m_owner;
  CCPServerDSInterfaceManager& m_list;
};

// Decodes only what the client listener decodes.
class CDataServerSideTest::FrontListener : public CCommSocket {
 public:
  ~FrontListener() override { ShutdownSocket(); }
  // Both conditions must hold. An encoded frame of type 5 is decoded here, while one of type 6,
  // which is no client type, is passed on as it came.
  bool IsFrameEncoded(const uint8_t* frame) override {
    return CCommSocket::IsFrameEncoded(frame) &&
           CCPServerClientInterface::IsClientTransactionType(GetFrameInt32(frame, kFrameOffsetType));
  }
};

// The list and the data server router need pointers to each other, so they are joined by SetParts
// calls after construction. The manager is started first because the other parts work with it.
CDataServerSideTest::CDataServerSideTest() {
  owner.manager = &manager;
  EXPECT_TRUE(manager.Start());
  notifications.SetParts(&owner, &manager);
  list.SetParts(&owner, &manager, &dataServerRouter, &notifications);
  dataServerRouter.SetContextManager(&manager);
  dataServerRouter.SetParts(&notifications, &list);
  EXPECT_TRUE(dataServerRouter.Start());
  list.SetManualLinkTimers(true);
  list.SetFilePath(ListPath());
}

// The front goes first so that no new request comes in, then its router, which holds references to
// the owner and the list. The links stop last, while the members they use still exist.
CDataServerSideTest::~CDataServerSideTest() {
  m_front.reset();
  m_frontRouter.reset();
  list.StopAllLinks();
}

// A failed ASSERT leaves only this function, not the test that called it. Helpers that return a
// value use EXPECT, because ASSERT needs a void function.
void CDataServerSideTest::StartDataServer(CTestDataServer& server) {
  std::string problem;
  ASSERT_FALSE(server.AddFixtureDatabase("Fixture", &problem).empty()) << problem;
  ASSERT_TRUE(server.Start());
}

int32_t CDataServerSideTest::AddLink(int32_t port, const std::string& name) {
  // Read before the add, which reports only success and moves the next id on. With 3 and 7 in the
  // list this is 8, the id the new link gets.
  const int32_t id = list.GetNextLinkId();
  EXPECT_TRUE(list.AddDataServer(CCoreString("127.0.0.1"), port, CCoreString(name.c_str()), CCoreString("")));
  return id;
}

void CDataServerSideTest::Tick(int32_t linkId) {
  const auto link = Link(linkId);
  ASSERT_NE(link, nullptr);
  // Runs on the calling thread, so a test can check the link as soon as Tick returns.
  link->OnTimerTick();
}

int32_t CDataServerSideTest::FrontPort() {
  if (m_front == nullptr) {
    m_frontRouter = std::make_unique<FrontRouter>(manager, owner, list);
    EXPECT_TRUE(m_frontRouter->Start());
    m_front = std::make_unique<FrontListener>();
    EXPECT_GE(m_front->SetContextManager(&manager), 0);
    // The router is started and set before Listen, so the first connection already finds it. Port
    // 0 lets the system choose a free port, which GetLocalPort then tells.
    m_front->SetIncomingRouter(m_frontRouter.get());
    EXPECT_TRUE(m_front->Listen(0, CCoreString("127.0.0.1")));
  }
  return m_front->GetLocalPort();
}

std::unique_ptr<CTestConnectionPoint> CDataServerSideTest::ConnectToFront() {
  auto peer = std::make_unique<CTestConnectionPoint>();
  EXPECT_TRUE(peer->Connect(FrontPort()));
  return peer;
}
