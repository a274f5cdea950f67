#pragma once
// CCentralServerAdminManager: the administrator accounts, kept in option 44
// of the options file, and their sessions: an account is logged in through
// one administrator connection at a time, and one logged-in account at a
// time may hold the lock on user information (the editing lock). Passwords
// are kept as CPasswordHash strings only.
//
// Option 44 is a string map of the section "CentralServer": entry i (key i,
// the section's name as entry name) holds account i as
//   name ":::" password hash ":::" ("true" | "false")
// the third piece being the "allow editing of administrator accounts" flag
// (cleared when it begins with 'f' or 'F'). Names never hold ":::" and are
// unique ignoring ASCII case.
//
// Thread safety: every operation takes the manager's lock; hashing and
// verifying run outside it. Accounts are named, never handed out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"

class CCentralServerOptions;
class CPasswordHash;

// One account as ListAdministrators reports it.
struct CentralServerAdministrator {
  std::string name;
  bool mayEditAdministrators = true;
  // The connection of its session; -1 when not logged in.
  int32_t sessionId = -1;
};

class CCentralServerAdminManager {
 public:
  static constexpr const char* kSeparator = ":::";

  CCentralServerAdminManager();
  ~CCentralServerAdminManager();

  CCentralServerAdminManager(const CCentralServerAdminManager&) = delete;
  CCentralServerAdminManager& operator=(const CCentralServerAdminManager&) = delete;

  // Borrowed. REQUIRES: before the first use; outlive this object.
  void SetOptions(CCentralServerOptions* options) { m_options = options; }
  void SetPasswordHash(const CPasswordHash* hash) { m_hash = hash; }

  // Reads the accounts from option 44 (entries 0, 1, ... until one is
  // missing); an entry with an empty name or a name read already is
  // skipped. True when at least one account was read.
  bool Load();
  // Writes every account into option 44, replacing it, and saves the
  // options file; the save's result.
  bool Save();

  // False for an empty name, one holding ":::" or one an account has
  // (ignoring case), or a hash that could not be made; else the account is
  // added and the options saved (the save's result).
  bool AddAdministrator(std::string_view name, std::string_view password, bool mayEditAdministrators);
  // False when no account has name, or newName is empty, holds ":::" or is
  // another account's name (ignoring case); an empty newPassword keeps the
  // stored hash. Else changes the account and saves (the save's result).
  bool EditAdministrator(std::string_view name, std::string_view newName, std::string_view newPassword,
                         bool mayEditAdministrators);
  // False when no account has name or its administrator is logged in; else
  // removes it and saves (the save's result).
  bool DeleteAdministrator(std::string_view name);
  [[nodiscard]] std::vector<CentralServerAdministrator> ListAdministrators() const;
  [[nodiscard]] int32_t GetCount() const;

  // True when an account has name (ignoring case) and password verifies
  // against its hash (exactly).
  [[nodiscard]] bool VerifyAdministrator(std::string_view name, std::string_view password) const;
  [[nodiscard]] bool IsAdministratorLoggedIn(std::string_view name) const;
  // The account's session becomes sessionId; false for an unknown name.
  bool LogInAdministrator(std::string_view name, int32_t sessionId);
  // The connection sessionId closed: its account drops the editing lock
  // and its session.
  void OnAdministratorConnectionClosed(int32_t sessionId);
  // Runs after each session that ended, outside the lock (null: nothing).
  // Nobody is sent anything when a session ends; a test in this process
  // waits on it for the account to be free. Set before any connection.
  void SetSessionEndedHook(std::function<void()> hook) { m_sessionEnded = std::move(hook); }
  // The name of the account logged in through sessionId; empty when none.
  [[nodiscard]] std::string FindBySession(int32_t sessionId) const;
  // The account logged in through sessionId; none for -1 or no such one.
  [[nodiscard]] std::optional<CentralServerAdministrator> FindAccountBySession(int32_t sessionId) const;
  // The editing flag of the account of that name; false when there is none.
  [[nodiscard]] bool MayEditAdministrators(std::string_view name) const;

  // Calls send with the session of every logged-in account, in list order,
  // under the manager's lock and the account's own lock. waitForLock false
  // skips an account whose lock another thread holds at that moment.
  // REQUIRES: send takes no lock that is held while this manager's lock is
  // taken (the notification queue's thread calls this).
  void ForEachSession(bool waitForLock, const std::function<void(int32_t sessionId)>& send) const;

  // The editing lock: taken (or held already) by a logged-in account: true;
  // another account holds it, or the account is not logged in: false.
  bool BeginUserInformationEdit(std::string_view name);
  // True when the account is logged in and held the lock, which is then
  // free.
  bool EndUserInformationEdit(std::string_view name);

 private:
  struct Entry {
    std::string name;
    std::string passwordHash;
    bool mayEditAdministrators = true;
    int32_t sessionId = -1;
    // Held while a notification goes to this account's session.
    mutable CCoreLock sendLock;
  };

  [[nodiscard]] Entry* FindLocked(std::string_view name) const QV_REQUIRES(m_lock);
  [[nodiscard]] bool SaveLocked() QV_REQUIRES(m_lock);

  std::function<void()> m_sessionEnded;
  mutable CCoreLock m_lock;
  std::vector<std::unique_ptr<Entry>> m_entries QV_GUARDED_BY(m_lock);
  // The account holding the editing lock; null when it is free.
  const Entry* m_editingHolder QV_GUARDED_BY(m_lock) = nullptr;
  CCentralServerOptions* m_options = nullptr;
  const CPasswordHash* m_hash = nullptr;
};
