#pragma once
// CProjectTestServer: a data server holding one copy of the standard
// fixture database, as the project transaction tests reach it: its verbs
// send one request and return the reply, announce users with their rights
// as a connection point server does, and tell what the server queued for
// the connection point servers. Before Start a test may prepare the copy
// (states the fixture does not hold: workspaces, a merge in progress);
// StopAndCheck stops the server and runs the fixture's checker on its
// folder.
//
// The backend is the data server's program (CTestDataServer) reached
// through a registered connection point (CTestConnectionPoint); everything
// that knows it is in ProjectTestServer.cpp.
//
// Thread safety: the test's thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/DatabaseServerHarness.h"
#include "support/TestConnectionPoint.h"
#include "support/TestDataServer.h"

class CCoreDBDataManager;

class CProjectTestServer {
 public:
  // A level the rights do not list.
  static constexpr int32_t kUnlisted = -1;

  CProjectTestServer();
  ~CProjectTestServer();

  CProjectTestServer(const CProjectTestServer&) = delete;
  CProjectTestServer& operator=(const CProjectTestServer&) = delete;

  // Runs on the database before the first request (in the order given);
  // false from one fails Start.
  void Prepare(std::function<bool(CCoreDBDataManager& database)> step);
  // The server with the database and a connected client; false with
  // *problem.
  [[nodiscard]] bool Start(std::string* problem);
  [[nodiscard]] int64_t GetDatabaseId() const { return m_databaseId; }

  // The user's session with these levels on the database and its projects
  // (kUnlisted: no entry, so full).
  void Announce(int64_t userId, const std::string& name, int32_t databaseLevel = kUnlisted,
                const std::map<int64_t, int32_t>& projectLevels = {});

  // A request and its reply (an empty reply when none came).
  [[nodiscard]] CTestReply Send(int32_t type, int64_t userId, const std::vector<uint8_t>& payload);

  // The project lists of the deleted-projects notifications sent so far,
  // once count of them have come (or the wait for them ended).
  [[nodiscard]] std::vector<std::vector<int64_t>> GetDeletedProjectNotifications(size_t count);

  // The user selects a change set of the database (as 224 does).
  void SelectChangeSet(int64_t userId, int64_t changeSetId);

  // Stops the database and opens its folder for read; false with *problem
  // when it does not open.
  [[nodiscard]] bool Stop(const std::function<void(CCoreDBDataManager& database)>& read, std::string* problem);
  // Stop, and the fixture's checker on the folder; false with *problem when
  // it differs.
  [[nodiscard]] bool StopAndCheck(std::string* problem);

  [[nodiscard]] static const CStandardFixtureDatabase& Fixture() { return CDatabaseServerHarness::GetFixture(); }

 private:
  std::vector<std::function<bool(CCoreDBDataManager&)>> m_steps;
  CTestDataServer m_server;
  CTestConnectionPoint m_connectionPoint;
  std::string m_databaseFolder;
  bool m_running = false;
  int64_t m_databaseId = -1;
};
