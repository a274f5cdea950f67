#pragma once
// What the central server's tests share: a settings file with the cheapest
// password hash cost, reading the decrypted payload of a list file, and a
// server object run in-process through the shell's steps, with its events
// recorded and both listeners on port 0 of 127.0.0.1.
//
// Thread safety: one test thread.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "centralserver/CentralServerInterface.h"
#include "centralserver/CentralServerServiceTables.h"
#include "centralserver/PasswordHash.h"
#include "dataserver/shell/ServiceEventReporter.h"
#include "foundation/EncryptedFile.h"
#include "platform/EventLog.h"
#include "support/TemporaryFolder.h"

// The least cost libsodium takes, so that tests hash quickly.
inline std::string MinimumCostSettings() {
  return "password_hash_operations = " + std::to_string(CPasswordHash::GetMinOperations()) +
         "\npassword_hash_memory = " + std::to_string(CPasswordHash::GetMinMemoryBytes()) + "\n";
}

// A hash object at the least cost.
inline void UseMinimumCost(CPasswordHash* hash) {
  (void)hash->SetCost(CPasswordHash::GetMinOperations(), CPasswordHash::GetMinMemoryBytes());
}

// Writes the settings file with mode.
inline bool WriteSettingsFile(const CTemporaryFolder& folder, const std::string& text, mode_t mode = 0600) {
  const std::string name = kCentralServerSettingsFileName;
  if (!folder.WriteFile(name, std::vector<uint8_t>(text.begin(), text.end()))) return false;
  return chmod(folder.PathOf(name).c_str(), mode) == 0;
}

// The decrypted payload of the container at path; empty when it cannot be
// read.
inline std::vector<uint8_t> ReadContainerPayload(const std::string& path) {
  CEncryptedFile file;
  uint8_t* payload = nullptr;
  int32_t length = 0;
  if (!file.ReadFile(CCoreString(path.c_str()), &payload, &length)) return {};
  std::vector<uint8_t> bytes(payload, payload + length);
  file.FreeBuffer(payload);
  return bytes;
}

// Writes payload as the container at path.
inline bool WriteContainerPayload(const std::string& path, const std::vector<uint8_t>& payload) {
  CEncryptedFile file;
  return file.WriteFile(CCoreString(path.c_str()), payload.data(), static_cast<int32_t>(payload.size()));
}

inline int32_t PayloadInt32(const std::vector<uint8_t>& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return INT32_MIN;
  return static_cast<int32_t>(uint32_t{bytes[offset]} | (uint32_t{bytes[offset + 1]} << 8) |
                              (uint32_t{bytes[offset + 2]} << 16) | (uint32_t{bytes[offset + 3]} << 24));
}

// The ids of the events the server reported, in order.
class CRecordingSyslog final : public CPlatformSyslogSink {
 public:
  bool Write(const std::string&, EPlatformSyslogPriority, const PlatformEventRecord& record) override {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      m_ids.push_back(record.id);
    }
    m_written.notify_all();
    return true;
  }
  std::vector<uint32_t> GetIds() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_ids;
  }
  // Waits until event id was written; false after a bound that only a
  // server that failed runs into.
  bool WaitFor(uint32_t id) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_written.wait_for(lock, std::chrono::seconds(60),
                              [&] { return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end(); });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_written;
  std::vector<uint32_t> m_ids;
};

// A central server object in the folder, taken through the shell's steps.
class CInProcessCentralServer {
 public:
  explicit CInProcessCentralServer(const CTemporaryFolder& folder)
      : m_folder(folder),
        m_log(folder.PathOf("QVCentralServer.events.log"), kCentralServerServiceName, m_syslog),
        m_reporter(GetCentralServerMessageTable(), m_log) {
    RegisterCentralServerStringTable();
    Reset();
  }
  ~CInProcessCentralServer() { Destroy(); }

  // A fresh server object (the old one destroyed).
  void Reset() {
    Destroy();
    m_server = std::make_unique<CCentralServerInterface>();
    m_server->SetEventReporter(&m_reporter);
    m_server->SetListenOverrides({0, 0, "127.0.0.1"});
  }

  // Every step before listening; false when OpenDatabases failed.
  bool Open() {
    std::vector<CCoreString> names;
    for (const int32_t id : GetCentralServerFileNameStrings()) {
      CCoreString name;
      name.LoadString(id);
      names.push_back(name);
    }
    m_server->SetFileNames(m_folder.GetPathString(), names);
    m_server->Initialize();
    m_server->ReadUserData();
    return m_server->OpenDatabases();
  }
  // Open, then both listeners.
  bool Start() { return Open() && m_server->StartListening(); }
  // What WaitForStop does after its wait.
  void Stop() {
    (void)m_server->GetOptions().Save();
    m_server->Shutdown();
  }

  [[nodiscard]] CCentralServerInterface& Server() { return *m_server; }
  [[nodiscard]] std::vector<uint32_t> Events() { return m_syslog.GetIds(); }
  [[nodiscard]] bool WaitForEvent(uint32_t id) { return m_syslog.WaitFor(id); }

 private:
  void Destroy() {
    if (m_server != nullptr) m_server->SetEventReporter(nullptr);
    m_server.reset();
  }

  const CTemporaryFolder& m_folder;
  CRecordingSyslog m_syslog;
  CPlatformEventLog m_log;
  CServiceEventReporter m_reporter;
  std::unique_ptr<CCentralServerInterface> m_server;
};
