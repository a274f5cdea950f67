/*
 * Runs a data server program on a private copy of the fixture database and talks to it as a
 * registered connection point. Start makes the copy, applies the queued preparation steps in this
 * process, closes the database and only then launches the server and registers the link. Announce,
 * Send and SelectChangeSet go out over that one link with the database id that Start stored, so
 * they belong between Start and Stop. Stop ends the server before the folder is opened again here,
 * so the storage engine reads what the server left on disk.
 */
#include "ProjectTestServer.h"

#include <gtest/gtest.h>

#include <utility>

#include "dataserver/rights/UserRightsManager.h"
#include "storage/CoreDBDataManager.h"
#include "transport/CommGenericReplies.h"
#include "transport/TransactionTypes.h"

namespace {

// The link registers under this id, and notifications that carry another one are skipped when the
// lists are collected.
constexpr int32_t kLinkId = 7;
constexpr int32_t kSelectChangeSetType = ToWire(ETransactionType::kSelectChangeSet);

}  // namespace

CProjectTestServer::CProjectTestServer() = default;

CProjectTestServer::~CProjectTestServer() = default;

// Only Start runs the queue, so a step added after it has no effect on the running server.
void CProjectTestServer::Prepare(std::function<bool(CCoreDBDataManager& database)> step) {
  m_steps.push_back(std::move(step));
}

bool CProjectTestServer::Start(std::string* problem) {
  m_databaseFolder = m_server.AddFixtureDatabase("fixture", problem);
  if (m_databaseFolder.empty()) {
    return false;
  }
  if (!m_steps.empty()) {
    CCoreDBDataManager database;
    if (!database.OpenDatabase(CCoreString(m_databaseFolder.c_str()))) {
      *problem = "the copy of the fixture database does not open";
      return false;
    }
    // The index in the message counts from 0: a failure of the second step added reads
    // "preparation step 1 failed". Later steps are not run.
    for (size_t i = 0; i < m_steps.size(); ++i) {
      if (!m_steps[i](database)) {
        *problem = "preparation step " + std::to_string(i) + " failed";
        return false;
      }
    }
    if (!database.CloseDatabase()) {
      *problem = "the prepared database does not close";
      return false;
    }
  }
  m_databaseId = CTestDataServer::GetFixtureDatabaseId();
  if (!m_server.Start()) {
    *problem = "the data server does not start";
    return false;
  }
  // Set before the link is made, so that Stop still ends the server when connecting or registering
  // fails.
  m_running = true;
  if (!m_connectionPoint.Connect(m_server.GetPort()) ||
      !m_connectionPoint.Register(CTestDataServer::kDefaultLinkSecret, kLinkId)) {
    *problem = "the connection point does not register";
    return false;
  }
  return true;
}

void CProjectTestServer::Announce(int64_t userId, const std::string& name, int32_t databaseLevel,
                                  const std::map<int64_t, int32_t>& projectLevels) {
  // The packed rights a connection point server announces the session with.
  CUserRightsManager rights;
  // An unlisted level is left out of the rights rather than stored as -1.
  if (databaseLevel != kUnlisted) {
    ASSERT_TRUE(rights.SetDatabaseRights(m_databaseId, databaseLevel));
  }
  for (const auto& [project, level] : projectLevels) {
    if (level != kUnlisted) {
      ASSERT_TRUE(rights.SetProjectRights(m_databaseId, project, level));
    }
  }
  uint8_t status = 0;
  ASSERT_TRUE(m_connectionPoint.AnnounceUsers("example", {{userId, name, CTestConnectionPoint::PackRights(rights)}},
                                              &status));
  ASSERT_EQ(status, 1);
}

CTestReply CProjectTestServer::Send(int32_t type, int64_t userId, const std::vector<uint8_t>& payload) {
  CTestReply reply;
  // A missing reply fails the test without ending this function, so the caller still gets the
  // empty reply.
  EXPECT_TRUE(m_connectionPoint.Send(type, m_databaseId, userId, payload, &reply)) << "no reply to " << type;
  return reply;
}

std::vector<std::vector<int64_t>> CProjectTestServer::GetDeletedProjectNotifications(size_t count) {
  std::vector<std::vector<int64_t>> lists;
  const auto collect = [&]() {
    // Every pass walks all notifications again, so the lists are rebuilt; otherwise earlier ones
    // would appear twice.
    lists.clear();
    for (const CTestReply& notification : m_connectionPoint.GetNotifications()) {
      // +0 link id, +4 database id, +12 count, +16 the ids.
      if (notification.Type() != ToWire(ETransactionType::kUserRightsProjectsDeletedNotification) ||
          notification.Int32At(0) != kLinkId || notification.Int64At(4) != m_databaseId) {
        continue;
      }
      std::vector<int64_t> ids;
      // With a count of 2 the ids are read at 16 and 24.
      for (int32_t i = 0; i < notification.Int32At(12); ++i) {
        ids.push_back(notification.Int64At(16 + 8 * static_cast<size_t>(i)));
      }
      lists.push_back(std::move(ids));
    }
  };
  collect();
  // Other notifications come too; wait for one more while too few are here.
  for (size_t seen = m_connectionPoint.GetNotificationCount(); lists.size() < count; ++seen) {
    if (!m_connectionPoint.WaitForNotification(seen + 1)) {
      break;
    }
    collect();
  }
  return lists;
}

void CProjectTestServer::SelectChangeSet(int64_t userId, int64_t changeSetId) {
  CTestReply reply;
  // Sent directly instead of through Send, so that a missing reply ends the function before the
  // payload is read.
  ASSERT_TRUE(m_connectionPoint.Send(kSelectChangeSetType, m_databaseId, userId,
                                     CTestPayload().Int64(changeSetId).Bytes(), &reply));
  ASSERT_EQ(reply.Type(), kStatusReplyType);
  ASSERT_EQ(reply.payload.at(0), 1);
}

bool CProjectTestServer::Stop(const std::function<void(CCoreDBDataManager& database)>& read, std::string* problem) {
  if (!m_running) {
    *problem = "not started";
    return false;
  }
  m_connectionPoint.Disconnect();
  const int32_t status = m_server.Stop();
  // Cleared before the status is looked at: after a failed stop a second call reports "not
  // started".
  m_running = false;
  if (status != 0) {
    *problem = "the data server ended with " + std::to_string(status);
    return false;
  }
  CCoreDBDataManager database;
  if (!database.OpenDatabase(CCoreString(m_databaseFolder.c_str()))) {
    *problem = "the database does not open again";
    return false;
  }
  read(database);
  database.CloseDatabase();
  return true;
}

bool CProjectTestServer::StopAndCheck(std::string* problem) {
  bool intact = false;
  // The left operand runs first, so intact is read after the checker has set it; it stays false
  // when Stop fails before reading.
  return Stop([&](CCoreDBDataManager& database) { intact = Fixture().Check(database, problem); }, problem) && intact;
}
