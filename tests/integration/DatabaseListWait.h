#pragma once
// Waits until a logged-in client is offered the databases of the side, and
// until a data server knows the user. The connection point server registers
// its data server links on a timer once its central link is in, which a
// loaded machine can hold back for many listings, and announces the users
// logged in by then only after the link has listed its databases: the waits
// have the harness's own bound, never meant to run out, rather than a count
// of listings.
//
// Thread safety: as the client's ListDatabases.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "support/TestServerProcess.h"

// Lists through client (anything with bool ListDatabases(std::vector<int64_t>*))
// until count databases are offered; *ids holds the last listing. False
// after the bound.
template <typename Client>
[[nodiscard]] bool WaitForListedDatabases(Client& client, size_t count, std::vector<int64_t>* ids) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  while (std::chrono::steady_clock::now() < end) {
    ids->clear();
    if (client.ListDatabases(ids) && ids->size() == count) return true;
  }
  return false;
}

// Asks for the record of databaseId through client (anything with
// GetDatabaseRecord returning a pointer to a record with accessLevel) until
// its data server grants the user more than None. REQUIRES: the user has
// rights on that database. False after the bound.
template <typename Client>
[[nodiscard]] bool WaitForDatabaseAccess(Client& client, int64_t databaseId) {
  constexpr int32_t kNone = 3;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  while (std::chrono::steady_clock::now() < end) {
    const auto record = client.GetDatabaseRecord(databaseId);
    if (record != nullptr && record->accessLevel < kNone) return true;
  }
  return false;
}

// Logs user in through the started side's connection point server and
// waits until count databases are offered: before that a program's first
// log-in finds no database and fails. False when the log-in fails or after
// the bound.
[[nodiscard]] inline bool WaitUntilTheSideOffers(CTestServerSide& side, const std::string& user,
                                                 const std::string& password, size_t count) {
  CTestClient client;
  if (!client.Connect(side.GetClientPort()) || client.LogIn(user, password).result != 0) return false;
  std::vector<int64_t> ids;
  const bool offered = WaitForListedDatabases(client, count, &ids);
  (void)client.LogOut();
  return offered;
}
