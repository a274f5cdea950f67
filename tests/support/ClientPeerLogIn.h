#pragma once
// A data manager logged in against a CScriptedPeer on 127.0.0.1 that answers
// the log-in (25), the global options (100), the log-out (28), the database
// list (104), each database's information and details (106, 108) and the
// empty project and category lists (112, and the categories' request), for
// the tests of the client's layers that need a real CDataManager. The data
// manager records its events, and its waits can be stepped on a manual
// clock instead of waiting.
//
// A test owns one CClientPeerSession (as a base of its fixture or as a
// member), calls Start, then one of the log-in verbs, and Stop at its end.
// The categories, change sets and projects are then built in memory through
// the data layer's public operations; the peer is scripted only for the
// requests under test.
//
// Thread safety: one test thread drives it; the events arrive on the
// socket's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/data/DataManager.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedPeer.h"
#include "support/SteppedContextManager.h"
#include "support/TemporaryFolder.h"
#include "transport/CommSocketClient.h"
#include "transport/CommTransactionContextManager.h"
#include "transport/TransactionTypes.h"

namespace client_test {

using Bytes = std::vector<uint8_t>;

inline constexpr int64_t kUserId = 42;
inline constexpr int64_t kDatabase = 7;

using CSteppedManager = CSteppedContextManager;

// Records the events the data manager receives.
class CRecordingDataManager : public CDataManager {
 public:
  explicit CRecordingDataManager(std::unique_ptr<CCommTransactionContextManager> manager)
      : CDataManager(std::move(manager)) {}
  ~CRecordingDataManager() override { GetServerInterface().Close(); }

  void OnConnectionClosed() override {
    ++closed;
    closedEvent.Set();
  }
  void OnConnectionLost() override { ++lost; }
  void OnRequestFailed(int32_t value, int64_t databaseId) override {
    std::lock_guard<std::mutex> guard(mutex);
    failures.emplace_back(value, databaseId);
  }
  void OnWaitTick(CCommTransactionContext& /*context*/, bool /*replyArrived*/) override { ++waitTicks; }

  std::atomic<int32_t> closed{0};
  std::atomic<int32_t> lost{0};
  std::atomic<int32_t> waitTicks{0};
  CPlatformEvent closedEvent{false, false};
  std::mutex mutex;
  std::vector<std::pair<int32_t, int64_t>> failures;
};

inline Bytes LogInReply(int32_t result, int64_t userId, const std::string& name, const std::string& server) {
  return CTestPayload().Int32(result).Int64(userId).Int32(0).Text(name).Text(server).Bytes();
}

inline Bytes GlobalOptionsReply(const Bytes& flags, int32_t dateOrder, const std::string& domain) {
  CTestPayload payload;
  for (uint8_t flag : flags) payload.Byte(flag);
  payload.Byte(0).Int32(dateOrder).Int32(0).Text(domain).Text("");
  return payload.Bytes();
}

inline Bytes Append(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// One online database the peer offers.
struct COfferedDatabase {
  int64_t id = kDatabase;
  std::string name = "DB";
};

class CClientPeerSession {
 public:
  // Starts the peer with the log-in answers and makes the client.
  void StartSession() {
    ASSERT_TRUE(m_peer.Start());
    m_peer.Answer(ToWire(ETransactionType::kUserLogIn),
                  {ToWire(ETransactionType::kUserLogInReply), LogInReply(0, kUserId, "Alice Smith", "CP One")});
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply), GlobalOptionsReply({1, 0, 1, 0, 1}, 1, "corp")});
    m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 1);
    MakeClient();
  }
  void StopSession() {
    m_client.reset();
    m_peer.Stop();
  }

  void MakeClient() {
    m_client.reset();
    auto manager = std::make_unique<CSteppedManager>(m_clock, m_peer);
    m_manager = manager.get();
    m_client = std::make_unique<CRecordingDataManager>(std::move(manager));
    PointAtPeer(*m_client);
  }
  // For a data manager of the test's own class (the client shell's): its
  // connection on the session's clock and peer.
  std::unique_ptr<CCommTransactionContextManager> NewSteppedManager() {
    auto manager = std::make_unique<CSteppedManager>(m_clock, m_peer);
    m_manager = manager.get();
    return manager;
  }
  void PointAtPeer(CDataManager& client) {
    ASSERT_TRUE(client.SetServerAddress("127.0.0.1"));
    ASSERT_TRUE(client.SetServerPort(m_peer.GetPort()));
  }
  void ConnectAndLogIn() { ConnectAndLogIn(*m_client); }
  void ConnectAndLogIn(CDataManager& client) {
    ASSERT_TRUE(client.Connect());
    ASSERT_EQ(client.LogIn("alice", "secret"), 0);
    ASSERT_TRUE(client.IsLoggedIn());
  }
  // Logged in and synchronised with the databases (online, no projects, no
  // change sets), the first made current. The peer answers each database's
  // information and details in the order the list names them.
  void LogInToOnlineDatabases(const std::vector<COfferedDatabase>& databases) {
    LogInToOnlineDatabases(*m_client, databases);
  }
  void LogInToOnlineDatabases(CDataManager& client, const std::vector<COfferedDatabase>& databases) {
    ScriptOnlineDatabases(m_peer, databases);
    ConnectAndLogIn(client);
    ASSERT_TRUE(client.SynchronizeAfterConnect());
    ASSERT_TRUE(client.SelectDatabase(databases.front().id));
  }
  // The peer's answers for a synchronisation with the databases.
  static void ScriptOnlineDatabases(CScriptedPeer& peer, const std::vector<COfferedDatabase>& databases) {
    CTestPayload list;
    list.Int32(static_cast<int32_t>(databases.size()));
    for (const COfferedDatabase& database : databases) list.Int64(database.id);
    peer.Answer(ToWire(ETransactionType::kListDatabases), {ToWire(ETransactionType::kListDatabasesReply), list.Bytes()});
    auto information = std::make_shared<std::atomic<size_t>>(0);
    peer.AnswerBy(ToWire(ETransactionType::kGetDatabaseInformation),
                    [databases, information](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
                      const COfferedDatabase& database = databases[information->fetch_add(1) % databases.size()];
                      return CScriptedAnswer{ToWire(ETransactionType::kGetDatabaseInformationReply),
                                             CTestPayload()
                                                 .Int32(0)
                                                 .Int64(database.id)
                                                 .Byte(1)
                                                 .Byte(0)
                                                 .Int64(111)
                                                 .Text(database.name)
                                                 .Text("")
                                                 .Bytes()};
                    });
    auto details = std::make_shared<std::atomic<size_t>>(0);
    peer.AnswerBy(ToWire(ETransactionType::kGetDatabaseDetails),
                    [databases, details](const CScriptedRequest&) -> std::optional<CScriptedAnswer> {
                      const COfferedDatabase& database = databases[details->fetch_add(1) % databases.size()];
                      return CScriptedAnswer{ToWire(ETransactionType::kGetDatabaseDetailsReply),
                                             CTestPayload()
                                                 .Int32(0)
                                                 .Int64(database.id)
                                                 .Byte(1)
                                                 .Byte(0)
                                                 .Int32(0)
                                                 .Int64(222)
                                                 .Text(database.name)
                                                 .Text("")
                                                 .Bytes()};
                    });
    peer.Answer(ToWire(ETransactionType::kListVisibleProjects),
                  {ToWire(ETransactionType::kListVisibleProjectsReply), Bytes(8, 0)});
    peer.Answer(ToWire(ETransactionType::kListChangeSetCategories),
                  {ToWire(ETransactionType::kListChangeSetCategoriesReply), Bytes(8, 0)});
  }
  // One online database (kDatabase, "DB"), made current.
  void LogInToOneOnlineDatabase() { LogInToOnlineDatabases({COfferedDatabase{}}); }

  CTemporaryFolder m_folder{"client-data"};
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_folder.GetPath().c_str()};
  CScriptedPeer m_peer{CCommSocketClient::kConnectionClass};
  CPlatformManualClock m_clock{PlatformGetSystemFileTime(), 0};
  CSteppedManager* m_manager = nullptr;
  std::unique_ptr<CRecordingDataManager> m_client;
};

}  // namespace client_test
