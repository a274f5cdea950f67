#pragma once
// The three server programs with one data server that tests kill -9 while
// clients work through the connection point server: one empty database
// with a project, users with files of their own in it, check-ins sent one
// at a time or several at once on one connection, and the read-back of
// every acknowledged version after the data server is back.
//
// Every wait is bounded by the harness (CTestServerProcess::kBoundMs, the
// connections' reply bound); none measures anything.
//
// Thread safety: one test thread drives the fixture; the senders run on
// threads of their own, each with its own file, sharing the ledger under
// its lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "integration/CPServerRelayProcess.h"

// An acknowledged version and what it stored.
struct SOutageVersion {
  int32_t fileNumber = -1;
  int32_t entry = -1;
  Bytes stored;
};

// What the senders of one round saw.
struct SOutageRound {
  int64_t sent = 0;
  int64_t acknowledged = 0;
  // Replies 6: refused, or the link dropped with the request in flight.
  int64_t refused = 0;
  // Requests that got no reply at all within the connection's bound.
  int64_t unanswered = 0;
  // Anything else (a reply of another type, a check-in result not 0).
  std::vector<std::string> problems;
};

class OutageProcessTest : public ::testing::Test {
 protected:
  static constexpr const char* kDatabaseName = "Outage";
  static constexpr const char* kWatcher = "outage-watcher";
  static constexpr const char* kWatcherPassword = "outage-watcher-password";

  void SetUp() override {
    ASSERT_TRUE(side.IsReady()) << side.GetProblem();
    databaseId = side.AddDatabase(kDatabaseName, ETestDatabase::kEmpty);
    ASSERT_NE(databaseId, -1) << side.GetProblem();
    projectId = CreateProjectIn(side.GetDataFolder(ETestServer::kData) + "databases/" + kDatabaseName);
    ASSERT_NE(projectId, -1);
  }

  // count users, and the watcher that lists the databases: a second log-in
  // of a user ends the first one's session.
  void AddUsers(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      ASSERT_NE(side.AddUser(Name(i), "User " + std::to_string(i), Password(i)), -1) << side.GetProblem();
    }
    ASSERT_NE(side.AddUser(kWatcher, "Watcher", kWatcherPassword), -1) << side.GetProblem();
  }
  void StartAll() {
    ASSERT_TRUE(side.Start()) << side.GetProblem();
    ASSERT_TRUE(WaitUntilOffered(true)) << "the database was not offered";
  }
  void LogIn(CTestClient& client, size_t user) {
    ASSERT_TRUE(client.Connect(side.GetClientPort()));
    ASSERT_EQ(client.LogIn(Name(user), Password(user)).result, 0);
  }
  static std::string Name(size_t i) { return "outage-user-" + std::to_string(i); }
  static std::string Password(size_t i) { return "outage-password-" + std::to_string(i); }

  // Lists the databases through a client of its own until the database is
  // offered (or, with offered false, no longer offered). False after the
  // bound.
  bool WaitUntilOffered(bool offered) {
    CTestClient client;
    if (!client.Connect(side.GetClientPort()) || client.LogIn(kWatcher, kWatcherPassword).result != 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
    while (std::chrono::steady_clock::now() < end) {
      std::vector<int64_t> ids;
      (void)client.ListDatabases(&ids);
      const bool listed = std::find(ids.begin(), ids.end(), databaseId) != ids.end();
      if (listed == offered) return true;
    }
    return false;
  }

  // A file of the client's own in the project; its id, -1 on failure.
  int64_t AddFile(CTestClient& client, const std::string& name) {
    CTestReply reply;
    if (!client.Send(154, databaseId, CTestPayload().Int64(projectId).Text(name).Text("").Bytes(), &reply) ||
        reply.Type() != 155 || reply.Int32At(8) != 0) {
      return -1;
    }
    return reply.Int64At(0);
  }

  // One check-in of stored to fileId; counts it into *round and, when
  // acknowledged, into the ledger. False once the data server stopped
  // taking check-ins (any reply other than an acknowledgement, or none).
  bool CheckIn(CTestClient& client, int64_t fileId, const Bytes& stored, SOutageRound* round) {
    CTestReply reply;
    const bool answered = client.Send(160, databaseId, CheckInPayload(projectId, fileId, stored), &reply);
    std::lock_guard<std::mutex> guard(m_mutex);
    ++round->sent;
    if (!answered) {
      ++round->unanswered;
      return false;
    }
    if (reply.Type() == 6) {
      ++round->refused;
      return false;
    }
    if (reply.Type() != 161 || reply.Int32At(0) != 0) {
      round->problems.push_back("check-in: " + Outcome(answered, reply));
      return false;
    }
    ++round->acknowledged;
    ++m_acknowledgedInRound;
    ledger.push_back({reply.Int32At(20), reply.Int32At(12), stored});
    m_reached.notify_all();
    return true;
  }

  // Each client sends pipelined check-ins at once on its connection (1:
  // one at a time), each sender to a file of its own (fileIds, client by
  // client), until the data server is killed after the k-th
  // acknowledgement of the round.
  void CheckInUntilKilledAfter(std::vector<std::unique_ptr<CTestClient>>& clients,
                               const std::vector<int64_t>& fileIds, int32_t pipelined, int32_t k, uint32_t seed,
                               SOutageRound* round) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_acknowledgedInRound = 0;
      m_running = 0;
    }
    std::vector<std::thread> senders;
    for (size_t c = 0; c < clients.size(); ++c) {
      for (int32_t p = 0; p < pipelined; ++p) {
        {
          std::lock_guard<std::mutex> guard(m_mutex);
          ++m_running;
        }
        senders.emplace_back([&, c, p] {
          std::mt19937 random(seed * 7919U + static_cast<uint32_t>(c * 31 + static_cast<size_t>(p)));
          for (;;) {
            Bytes stored(256 + random() % 4096);
            for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
            if (!CheckIn(*clients[c], fileIds[c * static_cast<size_t>(pipelined) + static_cast<size_t>(p)], stored, round)) {
              break;
            }
          }
          std::lock_guard<std::mutex> guard(m_mutex);
          --m_running;
          m_reached.notify_all();
        });
      }
    }
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_reached.wait(lock, [&] { return m_acknowledgedInRound >= k || m_running == 0; });
    }
    side.Kill(ETestServer::kData);
    for (std::thread& sender : senders) sender.join();
  }

  // The versions of the ledger from first on read back through 176 byte for
  // byte; each that does not goes to *problems.
  void ReadBack(CTestClient& client, size_t first, std::vector<std::string>* problems) {
    for (size_t i = first; i < ledger.size(); ++i) {
      const SOutageVersion& version = ledger[i];
      CTestReply contents;
      const bool read = client.Send(176, databaseId,
                                    CTestPayload()
                                        .Int32(version.fileNumber)
                                        .Int32(version.entry)
                                        .Int32(static_cast<int32_t>(version.stored.size()))
                                        .Bytes(),
                                    &contents);
      if (!read || contents.Type() != 177 || contents.payload.size() < 6 + version.stored.size() ||
          Bytes(contents.payload.begin() + 6,
                contents.payload.begin() + 6 + static_cast<std::ptrdiff_t>(version.stored.size())) !=
              version.stored) {
        problems->push_back("acknowledged version " + std::to_string(i) + " (file " +
                            std::to_string(version.fileNumber) + ", entry " + std::to_string(version.entry) +
                            ") lost or changed: " + Outcome(read, contents));
      }
    }
  }

  // The figures of a crash run.
  struct SCrashFigures {
    int32_t kills = 0;
    int64_t acknowledged = 0;
    int64_t lost = 0;
    int32_t failedRestarts = 0;
    int64_t unanswered = 0;
    int64_t damageEvents = 0;
  };

  // kills rounds of check-ins, one client one at a time in even rounds and
  // two clients with three in flight each in odd ones, the data server
  // killed after a random count of acknowledgements; after each restart
  // the versions since the last restart are read back, every version of
  // the ledger after each fullEvery-th and after the last. REQUIRES:
  // AddUsers(3) and StartAll.
  SCrashFigures RunCrashRounds(int32_t kills, int32_t fullEvery, std::vector<std::string>* problems) {
    SCrashFigures figures;
    constexpr int32_t kPipelined = 3;
    std::vector<std::unique_ptr<CTestClient>> clients;
    std::vector<int64_t> fileIds;
    for (size_t c = 0; c < 2; ++c) {
      clients.push_back(std::make_unique<CTestClient>());
      EXPECT_NO_FATAL_FAILURE(LogIn(*clients.back(), c + 1));
      for (int32_t p = 0; p < kPipelined; ++p) {
        fileIds.push_back(AddFile(*clients.back(), "crash-" + std::to_string(c) + "-" + std::to_string(p)));
        if (fileIds.back() == -1) problems->push_back("AddFile failed");
      }
    }
    if (!problems->empty()) return figures;
    CTestClient reader;
    EXPECT_NO_FATAL_FAILURE(LogIn(reader, 0));
    std::mt19937 random(20261218U);
    size_t roundStart = 0;
    for (int32_t kill = 0; kill < kills; ++kill) {
      const bool pipelined = kill % 2 == 1;
      std::vector<std::unique_ptr<CTestClient>> senders;
      std::vector<int64_t> senderFiles;
      for (size_t c = 0; c < (pipelined ? 2U : 1U); ++c) {
        senders.push_back(std::move(clients[c]));
        for (int32_t p = 0; p < (pipelined ? kPipelined : 1); ++p) {
          senderFiles.push_back(fileIds[c * kPipelined + static_cast<size_t>(p)]);
        }
      }
      SOutageRound round;
      const int32_t k = 1 + static_cast<int32_t>(random() % 8);
      CheckInUntilKilledAfter(senders, senderFiles, pipelined ? kPipelined : 1, k,
                              static_cast<uint32_t>(kill), &round);
      for (size_t c = 0; c < senders.size(); ++c) clients[c] = std::move(senders[c]);
      ++figures.kills;
      figures.acknowledged += round.acknowledged;
      figures.unanswered += round.unanswered;
      for (const std::string& problem : round.problems) problems->push_back(problem);
      const size_t before = GetErrorEventCount();
      bool restarted = side.Start({ETestServer::kData}) && WaitUntilOffered(true);
      while (!restarted && figures.failedRestarts < 3) {
        ++figures.failedRestarts;
        problems->push_back("restart " + std::to_string(kill) + " failed: " + side.GetProblem());
        side.Kill(ETestServer::kData);
        restarted = side.Start({ETestServer::kData}) && WaitUntilOffered(true);
      }
      if (!restarted) return figures;
      figures.damageEvents += static_cast<int64_t>(GetErrorEventCount() - before);
      const bool full = (kill + 1) % fullEvery == 0 || kill + 1 == kills;
      std::vector<std::string> lost;
      ReadBack(reader, full ? 0 : roundStart, &lost);
      roundStart = ledger.size();
      figures.lost += static_cast<int64_t>(lost.size());
      for (const std::string& line : lost) problems->push_back("after kill " + std::to_string(kill) + ": " + line);
    }
    return figures;
  }

  // The data server's error and warning events so far: an open that found
  // damage reports it there.
  size_t GetErrorEventCount() {
    size_t count = 0;
    for (const CTestServerEvent& event : side.GetEventRecords(ETestServer::kData)) {
      if (event.type == "error" || event.type == "warning") ++count;
    }
    return count;
  }

  CTestServerSide side;
  int64_t databaseId = -1;
  int64_t projectId = -1;
  // Every version acknowledged so far, in order.
  std::vector<SOutageVersion> ledger;

 private:
  std::mutex m_mutex;
  std::condition_variable m_reached;
  int32_t m_acknowledgedInRound = 0;
  int32_t m_running = 0;
};
