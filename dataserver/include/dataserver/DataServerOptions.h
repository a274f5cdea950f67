#pragma once
// CDataServerOptions: the data server's options file "QVDataServer.cfg",
// section "DataServer" (stored "dataserver"): the listening port (37), the
// databases to open at start (38), time synchronisation (47), the link
// secret a connection point server must prove (54) and the address to listen
// on (105). Start-up reads it; the database list keeps option 38 in step
// with the open databases; the developer setup writes a first one.
//
// Option 38 holds one entry per database: name and value the database's
// folder (a POSIX path), key its 64-bit id. An entry is found, replaced and
// removed by its (folder, id) pair, so two folders that once held one id
// keep their own entries.
//
// Thread safety: every operation below takes the object's lock, so the
// start-up thread, the server-level router and the timers may share it.
// The lock is taken last and alone: nothing is called while it is held.

#include <cstdint>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreString.h"
#include "foundation/Options.h"
#include "foundation/ThreadAnnotations.h"
#include "transport/DefaultPorts.h"

inline constexpr const char* kDataServerOptionsSection = "DataServer";
inline constexpr const char* kDataServerOptionsFileName = "QVDataServer.cfg";
inline constexpr int32_t kDataServerOptionPort = 37;
inline constexpr int32_t kDataServerOptionDatabases = 38;
inline constexpr int32_t kDataServerOptionTimeSynchronization = 47;
inline constexpr int32_t kDataServerOptionLinkSecret = 54;
inline constexpr int32_t kDataServerOptionListenAddress = 105;

// One entry of option 38.
struct CDataServerDatabaseEntry {
  CCoreString folder;
  int64_t databaseId = -1;
};

class CDataServerOptions : public COptions {
 public:
  // Section "DataServer" current, no file path.
  CDataServerOptions();
  ~CDataServerOptions() override;

  // The file path becomes path; Load reads it and selects the section again.
  void SetOptionsFilePath(const CCoreString& path);
  // Load, then the section "DataServer" current again (Load may select
  // another). The load's result.
  EOptionsLoadResult LoadOptions();
  // Save under the lock; false as COptions::Save.
  [[nodiscard]] bool SaveOptions();

  // 37; kDefaultDataServerPort when missing.
  [[nodiscard]] int32_t GetPort() const;
  bool SetPort(int32_t port);
  [[nodiscard]] bool HasPort() const;
  // 47; *exists tells whether the option is there (false: the value is true).
  [[nodiscard]] bool GetTimeSynchronization(bool* exists) const;
  bool SetTimeSynchronization(bool on);
  // 54 and 105 as stored; empty when missing.
  [[nodiscard]] CCoreString GetLinkSecret() const;
  [[nodiscard]] CCoreString GetListenAddress() const;
  bool SetLinkSecret(const CCoreString& secret);
  bool SetListenAddress(const CCoreString& address);

  // Option 38 in its order; empty when missing.
  [[nodiscard]] std::vector<CDataServerDatabaseEntry> GetDatabaseEntries() const;
  // Adds (folder, id), or leaves an equal entry as it is. False for an
  // empty folder or when the option cannot be had.
  bool AddDatabaseEntry(const CCoreString& folder, int64_t databaseId);
  // Removes the one entry (folder, id); false when there is none.
  bool RemoveDatabaseEntry(const CCoreString& folder, int64_t databaseId);
  // Replaces (folder, oldId) by (folder, newId) in its place; adds it when
  // there was none. False as AddDatabaseEntry.
  bool ReplaceDatabaseEntry(const CCoreString& folder, int64_t oldId, int64_t newId);

 private:
  bool SelectSection() QV_REQUIRES(m_accessLock);
  [[nodiscard]] std::vector<CDataServerDatabaseEntry> GetEntriesLocked() const QV_REQUIRES(m_accessLock);
  bool SetEntriesLocked(const std::vector<CDataServerDatabaseEntry>& entries) QV_REQUIRES(m_accessLock);

  mutable CCoreLock m_accessLock;
};
