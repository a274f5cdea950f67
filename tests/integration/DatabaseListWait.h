#pragma once
// Waits until a logged-in client is offered the databases of the side, and
// until a data server knows the user. The connection point server registers
// its data server links on a timer once its central link is in, which a
// loaded machine can hold back for many listings, and announces the users
// logged in by then only after the link has listed its databases. What it
// offers changes only with its links and their database lists, and each
// such change reaches the central server's administrators as a system
// change (49) once it is in place: the listings ask again on each one
// (CTestSystemChangeWatch). A data server learns of a user who logs in
// later a moment after the log-in is answered, and nobody is told so:
// WaitForDatabaseAccess asks again and again, within the harness's bound.
//
// Thread safety: as the client's ListDatabases.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "integration/TestAdministrator.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "support/TestServerProcess.h"

// The system changes that the side's central server announces, as a
// session of the side's administrator receives them; the session lasts as
// long as the object. REQUIRES: nobody else logs in under that account
// while it lasts.
class CTestSystemChangeWatch {
 public:
  // Connects to the side's central server and logs in; false when either
  // fails.
  [[nodiscard]] bool Start(CTestServerSide& side) {
    return m_administrator.Connect(side.GetCentralAdminPort()) &&
           m_administrator.LogIn(CTestServerSide::kAdministratorName, side.GetAdministratorPassword()) == 0;
  }
  // Asks found, and again after each announcement that came after the
  // last asking, until it gives true; false when none comes within the
  // connection's bound.
  [[nodiscard]] bool Until(const std::function<bool()>& found) {
    for (;;) {
      const size_t seen = m_administrator.GetConnection().GetReceivedRequests().size();
      if (found()) return true;
      if (!m_administrator.GetConnection().WaitForReceivedRequests(seen + 1)) return false;
    }
  }
  // The session itself, for a test that sends administration requests
  // while the watch holds the account.
  [[nodiscard]] CTestAdministrator& Administrator() { return m_administrator; }

 private:
  CTestAdministrator m_administrator;
};

// Lists through client (anything with bool ListDatabases(std::vector<int64_t>*))
// until count databases are offered, again on each change watch sees; *ids
// holds the last listing. False when no change comes within the bound.
template <typename Client>
[[nodiscard]] bool WaitForListedDatabases(Client& client, CTestSystemChangeWatch& watch, size_t count,
                                          std::vector<int64_t>* ids) {
  return watch.Until([&] {
    ids->clear();
    return client.ListDatabases(ids) && ids->size() == count;
  });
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
[[nodiscard]] inline bool WaitUntilTheSideOffers(CTestServerSide& side, CTestSystemChangeWatch& watch,
                                                 const std::string& user, const std::string& password, size_t count) {
  CTestClient client;
  if (!client.Connect(side.GetClientPort()) || client.LogIn(user, password).result != 0) return false;
  std::vector<int64_t> ids;
  const bool offered = WaitForListedDatabases(client, watch, count, &ids);
  (void)client.LogOut();
  return offered;
}
