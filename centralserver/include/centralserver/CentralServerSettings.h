#pragma once
// CCentralServerSettings: the installation's settings of the central server,
// QVCentralServer.settings in its data folder: the initial administrator
// account made while the options file holds none, and the cost of the
// password hashes (CPasswordHash). The file is owner-only: it holds a
// password.
//
//   # comment
//   initial_administrator_name = admin
//   initial_administrator_password = secret text
//   password_hash_operations = 2
//   password_hash_memory = 19922944        (bytes)
//
// One "key = value" a line; blanks around key and value are dropped; "#"
// lines and blank lines are ignored. Every key is optional; a missing file
// is an installation without them. Values are never logged.
//
// The initial administrator is for the first start only: once its account
// exists the server removes both of its lines from the file
// (RemoveInitialAdministrator), so that its password is kept nowhere in
// the clear and no later start can make or reset an account from it.
//   log_in_workers = 8                     (password checks at once)
//
// Thread safety: none of its own; read once at start-up, then only read.

#include <cstdint>
#include <string>

enum class ECentralServerSettingsResult {
  kRead,     // the file was read whole (or is missing: the defaults stand)
  kRefused,  // the file is open to group or others, not a plain file, too
             // large or unreadable, a line is no "key = value", a key is
             // unknown or given twice, or a value is bad
};

class CCentralServerSettings {
 public:
  static constexpr size_t kMaxFileSize = 64 * 1024;

  CCentralServerSettings();

  // Reads the file at path; on kRefused every setting is its default again
  // and *problem (when not null) says what was wrong without quoting a value.
  [[nodiscard]] ECentralServerSettingsResult Load(const std::string& path, std::string* problem);

  // Both empty when the file names no initial administrator; never one
  // without the other.
  [[nodiscard]] const std::string& GetInitialAdministratorName() const { return m_initialName; }
  [[nodiscard]] const std::string& GetInitialAdministratorPassword() const { return m_initialPassword; }
  [[nodiscard]] bool HasInitialAdministrator() const { return !m_initialName.empty(); }
  [[nodiscard]] uint64_t GetHashOperations() const { return m_hashOperations; }
  [[nodiscard]] uint64_t GetHashMemoryBytes() const { return m_hashMemoryBytes; }
  // How many log-in password checks run at once; 0 when the file does not
  // say (the machine's processors then).
  [[nodiscard]] uint32_t GetLogInWorkers() const { return m_logInWorkers; }

  // Rewrites the file at path without the initial administrator's two
  // lines, every other line as it was, in one step (temporary file,
  // flushed, renamed). True when the file then names no initial
  // administrator (also when it is missing or never did); false, the file
  // as it was, when it cannot be read or replaced, and *problem (when not
  // null) says why.
  [[nodiscard]] static bool RemoveInitialAdministrator(const std::string& path, std::string* problem);

 private:
  void SetDefaults();

  std::string m_initialName;
  std::string m_initialPassword;
  uint64_t m_hashOperations = 0;
  uint64_t m_hashMemoryBytes = 0;
  uint32_t m_logInWorkers = 0;
};
