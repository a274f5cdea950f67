#pragma once
// The whole server side as programs for the relay's process tests: two
// QVDataServers with an empty database each (a project of its own in it),
// QVCentralServer and QVCPServer; clients whose requests and replies pass
// through the connection point server still encoded.
//
// Thread safety: one test thread drives the fixture; RunClient runs one
// client on the calling thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "integration/DatabaseListWait.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "storage/CoreDBDataManager.h"
#include "support/DatabaseServerHarness.h"
#include "transport/TransactionTypes.h"

using Bytes = std::vector<uint8_t>;

// Lists the databases until count of them are there, again on each change
// watch sees.
inline bool WaitForDatabaseCount(CTestClient& client, CTestSystemChangeWatch& watch, size_t count) {
  std::vector<int64_t> ids;
  return WaitForListedDatabases(client, watch, count, &ids);
}

// A project of its own in the database folder (while its server is down).
inline int64_t CreateProjectIn(const std::string& folder) {
  CCoreDBDataManager database;
  if (!database.OpenDatabase(CCoreString(folder.c_str()))) return -1;
  CCoreDBProjectRecord record;
  const int64_t id = database.CreateProject(-1, &record, CCoreString("Relayed"), CCoreString(""), 0);
  return database.CloseDatabase() ? id : -1;
}

inline Bytes CheckInPayload(int64_t projectId, int64_t fileId, const Bytes& stored) {
  return CheckInTestPayload(projectId, fileId, stored, "relayed");
}

// What a client needs of one database.
struct Database {
  int64_t id = -1;
  int64_t projectId = -1;
};

class RelayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(side.IsReady()) << side.GetProblem();
    databases[0].id = side.AddDatabase("First", ETestDatabase::kEmpty);
    ASSERT_EQ(side.AddDataServer(), 1) << side.GetProblem();
    databases[1].id = side.AddDatabase("Second", ETestDatabase::kEmpty, 1);
    ASSERT_NE(databases[0].id, -1) << side.GetProblem();
    ASSERT_NE(databases[1].id, -1) << side.GetProblem();
    databases[0].projectId = CreateProjectIn(side.GetDataFolder(ETestServer::kData) + "databases/First");
    databases[1].projectId = CreateProjectIn(side.GetFolder() + "data1/databases/Second");
    ASSERT_NE(databases[0].projectId, -1);
    ASSERT_NE(databases[1].projectId, -1);
  }
  void AddUsers(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      ASSERT_NE(side.AddUser(Name(i), "User " + std::to_string(i), Password(i)), -1) << side.GetProblem();
    }
  }
  void StartAndWaitForTheDatabases() {
    ASSERT_TRUE(side.Start()) << side.GetProblem();
    ASSERT_TRUE(watch.Start(side));
    CTestClient client;
    LogIn(client, 0);
    if (WaitForDatabaseCount(client, watch, 2)) return;
    FAIL() << "the links did not register";
  }
  void LogIn(CTestClient& client, size_t user) {
    ASSERT_TRUE(client.Connect(side.GetClientPort()));
    ASSERT_EQ(client.LogIn(Name(user), Password(user)).result, 0);
  }
  static std::string Name(size_t i) { return "relay-user-" + std::to_string(i); }
  static std::string Password(size_t i) { return "relay-password-" + std::to_string(i); }

  CTestServerSide side;
  CTestSystemChangeWatch watch;
  Database databases[2];
};

// What a failed request got back, for its problem line.
inline std::string Outcome(bool answered, const CTestReply& reply) {
  if (!answered) return "no reply";
  std::string text = "reply " + std::to_string(reply.Type());
  if (reply.payload.size() >= 4) text += ", first int32 " + std::to_string(reply.Int32At(0));
  return text;
}

// One client's work: a file of its own in each database, then check-ins and
// reads of the versions back, alternating between the databases. Returns
// the number of database requests sent; *problems gets what went wrong.
inline int64_t RunClient(CTestClient& client, const Database (&databases)[2], size_t index, int32_t transactions,
                  std::vector<std::string>* problems) {
  int64_t sent = 0;
  int64_t fileIds[2] = {-1, -1};
  for (size_t d = 0; d < 2; ++d) {
    CTestReply reply;
    ++sent;
    const std::string name = "file-" + std::to_string(index);
    const bool answered = client.Send(ToWire(ETransactionType::kAddFile), databases[d].id,
                                      CTestPayload().Int64(databases[d].projectId).Text(name).Text("").Bytes(), &reply);
    if (!answered || reply.Type() != 155 || reply.Int32At(8) != 0) {
      problems->push_back(name + ": AddFile failed (" + Outcome(answered, reply) + ")");
      return sent;
    }
    fileIds[d] = reply.Int64At(0);
  }
  std::mt19937 random(static_cast<uint32_t>(index));
  for (int32_t t = 0; t + 1 < transactions; t += 2) {
    const size_t d = static_cast<size_t>(t / 2) % 2;
    Bytes stored(64 + random() % 4096);
    for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
    CTestReply checkIn;
    ++sent;
    const bool answered = client.Send(ToWire(ETransactionType::kCheckInFile), databases[d].id,
                                      CheckInPayload(databases[d].projectId, fileIds[d], stored), &checkIn);
    if (!answered || checkIn.Type() != 161 || checkIn.Int32At(0) != 0) {
      problems->push_back("client " + std::to_string(index) + ": CheckInFile " + std::to_string(t) + " failed (" +
                          Outcome(answered, checkIn) + ")");
      return sent;
    }
    CTestReply contents;
    ++sent;
    const bool read = client.Send(ToWire(ETransactionType::kGetVersionContent), databases[d].id,
                                  CTestPayload()
                                      .Int32(checkIn.Int32At(20))
                                      .Int32(checkIn.Int32At(12))
                                      .Int32(static_cast<int32_t>(stored.size()))
                                      .Bytes(),
                                  &contents);
    if (!read || contents.Type() != 177 || contents.payload.size() < 6 + stored.size() ||
        Bytes(contents.payload.begin() + 6, contents.payload.begin() + 6 + static_cast<std::ptrdiff_t>(stored.size())) !=
            stored) {
      problems->push_back("client " + std::to_string(index) + ": GetVersionContent " + std::to_string(t) +
                          " differs (" + Outcome(read, contents) + ")");
      return sent;
    }
  }
  return sent;
}

