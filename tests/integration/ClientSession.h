#pragma once
// LogInClient: a data manager of the client data layer connected to the
// connection point server of a test's servers on 127.0.0.1, logged in,
// synchronised and with the first online database current, its file
// version cache in a folder of the caller's. For the client tests and
// benchmarks that run through the three servers.
//
// Thread safety: each data manager belongs to the thread that made it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "client/data/DataManager.h"
#include "client/data/DatabaseInterface.h"
#include "foundation/PathHelpers.h"
#include "support/TestServerProcess.h"

// Null when any step fails. manager: as CDataManager's (null: the usual).
// The connection point server offers a database only once its link has
// registered, and its data server learns of a user just after the user's
// log-in: a log-in that finds no online database it may use is made again,
// within the harness's bound.
inline std::unique_ptr<CDataManager> LogInClient(int32_t port, const std::string& user, const std::string& password,
                                                 const std::string& cacheFolder,
                                                 std::unique_ptr<CCommTransactionContextManager> manager = nullptr) {
  constexpr int32_t kNoAccess = 3;
  const bool retry = manager == nullptr;
  // A manager of the caller's goes into one data manager only: a throw-away
  // log-in, made again as needed, waits for the database first.
  if (!retry && LogInClient(port, user, password, cacheFolder) == nullptr) return nullptr;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  CreateFolderPath(CCoreString(cacheFolder.c_str()));
  do {
    auto client = std::make_unique<CDataManager>(std::move(manager));
    client->GetFileVersionCache().Close();
    client->GetFileVersionCache().SetFolder(CCoreString(cacheFolder.c_str()));
    if (!client->GetFileVersionCache().Open()) return nullptr;
    if (!client->SetServerAddress("127.0.0.1") || !client->SetServerPort(port) || !client->Connect() ||
        client->LogIn(CCoreString(user.c_str()), CCoreString(password.c_str())) != 0) {
      return nullptr;
    }
    if (client->SynchronizeAfterConnect() && client->SelectFirstOnlineDatabase() &&
        client->GetDatabaseInterface()->GetAccessLevel() < kNoAccess) {
      return client;
    }
    client->Disconnect();
  } while (retry && std::chrono::steady_clock::now() < end);
  return nullptr;
}
