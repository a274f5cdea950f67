/*
 * Runs a data server in the test's process on a fixture database and lets a test talk to it as a
 * client would. Preparation steps are queued first; Start brings the server up, applies them to
 * the database and connects the client. Users are then announced straight into the server's user
 * manager, while requests go over the client connection. The database id that Start records ties
 * together rights, requests, notifications and selections, so those calls belong after it.
 * Stopping shuts the database down and reads its folder through a separate manager.
 */
#include "ProjectTestServer.h"

#include <gtest/gtest.h>

#include <utility>

#include "dataserver/DataServerUserManager.h"
#include "dataserver/rights/UserRightsManager.h"
#include "storage/CoreDBDataManager.h"

CProjectTestServer::CProjectTestServer() = default;

CProjectTestServer::~CProjectTestServer() = default;

void CProjectTestServer::Prepare(std::function<bool(CCoreDBDataManager& database)> step) {
  m_steps.push_back(std::move(step));
}

bool CProjectTestServer::Start(std::string* problem) {
  if (!m_harness.Start()) {
    *problem = "the server does not start";
    return false;
  }
  m_database = m_harness.AddFixtureDatabase(problem);
  if (m_database == nullptr) {
    return false;
  }
  {
    // The steps change the database under its own lock, and the block releases it before the
    // client connects, so no request from this client meets a half-prepared database.
    CCoreLockGuard guard(m_database->GetLock());
    for (size_t i = 0; i < m_steps.size(); ++i) {
      if (!m_steps[i](m_database->GetDataManager())) {
        *problem = "preparation step " + std::to_string(i) + " failed";
        return false;
      }
    }
  }
  m_databaseId = m_database->GetDatabaseId();
  if (!m_client.Connect(m_harness.GetPort())) {
    *problem = "the client does not connect";
    return false;
  }
  return true;
}

void CProjectTestServer::Announce(int64_t userId, const std::string& name, int32_t databaseLevel,
                                  const std::map<int64_t, int32_t>& projectLevels) {
  // The packed rights a connection point server announces the session with.
  CUserRightsManager rights;
  // An unlisted level stores no entry at all, which differs from storing some level.
  if (databaseLevel != kUnlisted) {
    ASSERT_TRUE(rights.SetDatabaseRights(m_databaseId, databaseLevel));
  }
  for (const auto& [project, level] : projectLevels) {
    if (level != kUnlisted) {
      ASSERT_TRUE(rights.SetProjectRights(m_databaseId, project, level));
    }
  }
  std::unique_ptr<uint8_t[]> packed;
  int32_t length = 0;
  // With nothing listed, the session is stored with a null block and length 0.
  if (rights.GetPackedSize() > 0) {
    ASSERT_TRUE(rights.Pack(&packed, &length));
  }
  ASSERT_TRUE(m_harness.GetServer().GetUserManager().StoreUserSession(userId, CCoreString(name.c_str()),
                                                                      CCoreString("example"), packed.get(), length));
}

CTestReply CProjectTestServer::Send(int32_t type, int64_t userId, const std::vector<uint8_t>& payload) {
  CTestReply reply;
  // A missing reply marks the test failed but does not end it; the caller then gets whatever reply
  // the exchange left.
  EXPECT_TRUE(m_client.Exchange(type, m_databaseId, userId, payload, &reply)) << "no reply to " << type;
  return reply;
}

std::vector<std::vector<int64_t>> CProjectTestServer::GetDeletedProjectNotifications(size_t /*count*/) {
  // The recording server object holds what was queued by the time the
  // reply came.
  std::vector<std::vector<int64_t>> lists;
  for (const CDataServerNotification& queued : m_harness.GetServer().GetQueued()) {
    if (queued.kind == EDataServerNotificationKind::kProjectsDeleted && queued.databaseId == m_databaseId) {
      lists.push_back(queued.projectIds);
    }
  }
  return lists;
}

void CProjectTestServer::SelectChangeSet(int64_t userId, int64_t changeSetId) {
  CDataServerUserManager& users = m_harness.GetServer().GetUserManager();
  // Held until the selection is set, since the user pointer belongs to the manager.
  CCoreLockGuard guard(users.GetLock());
  CDataServerUser* user = users.FindUser(userId);
  ASSERT_NE(user, nullptr);
  ASSERT_TRUE(user->GetSelectedChangeSet().SetSelection(m_databaseId, changeSetId));
}

bool CProjectTestServer::Stop(const std::function<void(CCoreDBDataManager& database)>& read, std::string* problem) {
  if (m_database == nullptr) {
    *problem = "not started";
    return false;
  }
  m_database->ShutDownDatabase();
  CCoreDBDataManager database;
  if (!database.OpenDatabase(CCoreString(m_harness.GetDatabaseFolder(0).c_str()))) {
    *problem = "the database does not open again";
    return false;
  }
  read(database);
  (void)database.CloseDatabase();
  return true;
}

bool CProjectTestServer::StopAndCheck(std::string* problem) {
  bool intact = false;
  // Stop succeeds even if the check inside it fails, so intact carries that result; it is read
  // only after Stop has run the check.
  return Stop([&](CCoreDBDataManager& database) { intact = Fixture().Check(database, problem); }, problem) && intact;
}
