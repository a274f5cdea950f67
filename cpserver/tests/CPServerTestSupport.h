#pragma once
// What the connection point server's tests share: its reconnect timer with
// periods the test ends, a server object run in-process through the
// shell's steps in a temporary folder with its events recorded and its
// client listener on port 0 of 127.0.0.1, and a scripted central server
// (CScriptedPeer) that logs the server in with a right, wrong or missing
// proof and checks its users against a table.
//
// Thread safety: one test thread; the scripted answers run on the peer's
// connection threads.

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cpserver/CPServerCentralServerInterface.h"
#include "cpserver/CPServerInterface.h"
#include "cpserver/CPServerServiceTables.h"
#include "dataserver/linkproof/CommLinkProof.h"
#include "dataserver/shell/ServiceEventReporter.h"
#include "foundation/CoreStringUtf8.h"
#include "integration/TestPayloadText.h"
#include "platform/Event.h"
#include "platform/EventLog.h"
#include "support/DatabaseServerHarness.h"
#include "support/ScriptedPeer.h"
#include "support/TemporaryFolder.h"
#include "transport/CommSocketCentralServer.h"
#include "transport/TransactionTypes.h"

// A bound for a server that has failed, never a measure of anything.
inline constexpr uint64_t kCPTestWaitMs = 60000;

// The reconnect timer whose periods end only when the test says so; every
// beginning wait is announced, so that a test can wait for the loop to
// have settled after something it caused.
class CManualCentralTimer : public CCPCentralServerConnectionTimer {
 public:
  using CCPCentralServerConnectionTimer::CCPCentralServerConnectionTimer;
  ~CManualCentralTimer() override { Shutdown(); }

  // Ends the period the loop waits in (or the next one).
  void EndPeriod() { m_elapse.Set(); }
  // Ends the period and returns once the tick it gives has run and the
  // next wait began; false after the bound.
  bool RunPeriod() {
    const size_t waits = GetWaitCount();
    EndPeriod();
    return AwaitWaitWhere([&] { return GetWaitCountLocked() > waits; });
  }
  // Waits until a wait of the loop begins (or has begun) while ready()
  // holds; false after the bound. ready runs under the timer's mutex.
  bool AwaitWaitWhere(const std::function<bool()>& ready) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_waitBegan.wait_for(lock, std::chrono::milliseconds(kCPTestWaitMs),
                                [&] { return m_waiting && ready(); });
  }
  size_t GetWaitCount() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_waits;
  }

 protected:
  bool WaitForWake(uint32_t /*timeoutMs*/) override {
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      ++m_waits;
      m_waiting = true;
    }
    m_waitBegan.notify_all();
    std::array<CPlatformEvent*, 2> events = {&GetWakeEvent(), &m_elapse};
    const bool woken = PlatformWaitAny(events, kPlatformInfinite) == 0;
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_waiting = false;
    return woken;
  }

 private:
  size_t GetWaitCountLocked() const { return m_waits; }

  std::mutex m_mutex;
  std::condition_variable m_waitBegan;
  size_t m_waits = 0;
  bool m_waiting = false;
  CPlatformEvent m_elapse{false, false};
};

// The ids of the events the server reported, in order.
class CCPRecordingSyslog final : public CPlatformSyslogSink {
 public:
  bool Write(const std::string&, EPlatformSyslogPriority, const PlatformEventRecord& record) override {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_ids.push_back(record.id);
    return true;
  }
  std::vector<uint32_t> GetIds() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_ids;
  }

 private:
  std::mutex m_mutex;
  std::vector<uint32_t> m_ids;
};

// A connection point server object in a temporary folder (or a given data
// folder), taken through the shell's steps; the client listener on port 0
// of 127.0.0.1, the reconnect timer manual.
class CInProcessCPServer {
 public:
  explicit CInProcessCPServer(std::string dataFolder = std::string(), std::string programFolder = std::string())
      : m_dataFolder(dataFolder.empty() ? CoreStringToUtf8(m_folder.GetPathString()) : std::move(dataFolder)),
        m_log(m_dataFolder + "QVCPServer.events.log", kCPServerServiceName, m_syslog),
        m_reporter(GetCPServerMessageTable(), m_log) {
    RegisterCPServerStringTable();
    m_server = std::make_unique<CCPServerInterface>(std::move(programFolder));
    m_server->SetEventReporter(&m_reporter);
    m_server->SetListenPortOverride(0);
    m_server->SetListenAddressOverride("127.0.0.1");
    auto timer = std::make_unique<CManualCentralTimer>(m_server->GetCentralServerInterface());
    m_timer = timer.get();
    m_server->GetCentralServerInterface().ReplaceTimer(std::move(timer));
  }
  ~CInProcessCPServer() {
    if (m_server != nullptr) m_server->SetEventReporter(nullptr);
    m_server.reset();
  }

  // Writes options into QVCPServer.cfg before the start.
  bool WriteOptions(const std::map<int32_t, std::string>& texts, const std::map<int32_t, int32_t>& numbers = {}) {
    CCPServerOptions options;
    options.SetFilePath(CoreStringFromUtf8(m_dataFolder + "QVCPServer.cfg"));
    (void)options.Load();
    options.SelectUser(CCoreString(kCPServerOptionsSection));
    for (const auto& [id, text] : texts) options.SetText(id, text);
    for (const auto& [id, number] : numbers) options.SetInteger(id, number);
    return options.Save();
  }
  // The central server at 127.0.0.1:port under name with secret.
  bool WriteCentralOptions(int32_t port, const std::string& secret,
                           const std::string& name = "Test Connection Point Server") {
    return WriteOptions({{kCPOptionCentralServer, "127.0.0.1:" + std::to_string(port)},
                         {kCPOptionServerName, name},
                         {kCPOptionLinkSecret, secret}});
  }

  // Every step up to the listener; true when it listens.
  bool Start() {
    std::vector<CCoreString> names;
    for (const int32_t id : GetCPServerFileNameStrings()) {
      CCoreString name;
      name.LoadString(id);
      names.push_back(name);
    }
    m_server->SetFileNames(CoreStringFromUtf8(m_dataFolder), names);
    m_server->Initialize();
    m_server->ReadUserData();
    m_server->OpenDatabases();
    return m_server->StartListening();
  }
  // The shutdown steps (their result is the central link's close).
  void Stop() { m_server->Shutdown(); }

  [[nodiscard]] CCPServerInterface& Server() { return *m_server; }
  [[nodiscard]] CManualCentralTimer& Timer() { return *m_timer; }
  [[nodiscard]] int32_t Port() const { return m_server->GetClientListenPort(); }
  [[nodiscard]] std::vector<uint32_t> Events() { return m_syslog.GetIds(); }
  [[nodiscard]] const std::string& DataFolder() const { return m_dataFolder; }

 private:
  CTemporaryFolder m_folder{"cp-server"};
  const std::string m_dataFolder;
  CCPRecordingSyslog m_syslog;
  CPlatformEventLog m_log;
  CServiceEventReporter m_reporter;
  std::unique_ptr<CCPServerInterface> m_server;
  CManualCentralTimer* m_timer = nullptr;
};

// How the scripted central server answers the log-in 9.
enum class EScriptedProof : int32_t {
  kRight = 0,  // result 0 and the right proof
  kWrong,      // result 0 and a proof under another secret
  kNone,       // result 0 and no proof text at all
  kRefused,    // result 1
};

// One user the scripted central server knows.
struct CScriptedCentralUser {
  std::string password;
  int64_t id = 0;
  std::string fullName;
  std::vector<uint8_t> rights;
};

// A central server scripted on a CScriptedPeer of connection class 3.
class CScriptedCentral {
 public:
  static constexpr int32_t kConnectionPointId = 7;
  static constexpr const char* kOptionsText = "example.org";

  explicit CScriptedCentral(std::string secret) : m_secret(std::move(secret)) {}

  // Listens (port 0: the system chooses) and answers 9, 25, 28 and 100.
  bool Start(int32_t port = 0) {
    m_peer.AnswerBy(9, [this](const CScriptedRequest& request) { return AnswerLogIn(request); });
    m_peer.AnswerBy(25, [this](const CScriptedRequest& request) { return AnswerUserLogIn(request); });
    m_peer.AnswerStatus(ToWire(ETransactionType::kUserLogOut), 1);
    m_peer.Answer(ToWire(ETransactionType::kGetGlobalOptions),
                  {ToWire(ETransactionType::kGetGlobalOptionsReply),
                   CTestPayload().Int32(0).Int32(0).Int32(0).Int32(0).Text(kOptionsText).Text("").Bytes()});
    m_peer.AnswerStatus(ToWire(ETransactionType::kChangePassword), 1);
    return m_peer.Start(port);
  }

  void SetProof(EScriptedProof proof) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_proof = proof;
  }
  void AddUser(const std::string& name, CScriptedCentralUser user) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_users[name] = std::move(user);
  }
  // Runs before each answer to 25, on the peer's connection thread.
  void OnUserLogIn(std::function<void()> hook) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_userLogInHook = std::move(hook);
  }
  // The next count 25s are recorded but not answered; HeldLogIns counts
  // them.
  void HoldUserLogIns(size_t count) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_toHold = count;
  }
  // Waits until count 25s have been held; false after the bound.
  [[nodiscard]] bool WaitForHeldLogIns(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_heldChanged.wait_for(lock, std::chrono::milliseconds(kCPTestWaitMs), [&] { return m_held >= count; });
  }
  // Whether the last 9's MAC checked under the secret.
  [[nodiscard]] bool LastLogInProven() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastProven;
  }
  [[nodiscard]] std::string LastLogInName() {
    const std::lock_guard<std::mutex> guard(m_mutex);
    return m_lastName;
  }

  [[nodiscard]] CScriptedPeer& Peer() { return m_peer; }
  [[nodiscard]] int32_t GetPort() const { return m_peer.GetPort(); }

 private:
  std::optional<CScriptedAnswer> AnswerLogIn(const CScriptedRequest& request) {
    size_t offset = 0;
    std::string name;
    std::string challenge;
    std::string sendTime;
    std::string mac;
    const std::vector<uint8_t>& payload = request.frame.payload;
    const bool formed = ReadPayloadText(payload, &offset, &name) && ReadPayloadText(payload, &offset, &challenge) &&
                        ReadPayloadText(payload, &offset, &sendTime) && ReadPayloadText(payload, &offset, &mac);
    const bool proven = formed && m_verifier.Verify(m_secret, kCPCentralLogInProofLabel, name, challenge, sendTime,
                                                    mac, PlatformGetClock().GetSystemFileTime());
    const std::lock_guard<std::mutex> guard(m_mutex);
    m_lastProven = proven;
    m_lastName = name;
    if (m_proof == EScriptedProof::kRefused) return CScriptedAnswer{10, CTestPayload().Int32(1).Int32(0).Int32(0).Bytes()};
    CTestPayload reply;
    reply.Int32(0).Int32(kConnectionPointId).Int32(0).Text(kOptionsText);
    if (m_proof == EScriptedProof::kRight) {
      reply.Text(CCommLinkProof::MakeReplyProof(m_secret, kCPCentralLogInReplyProofLabel, challenge));
    } else if (m_proof == EScriptedProof::kWrong) {
      reply.Text(CCommLinkProof::MakeReplyProof(m_secret + "x", kCPCentralLogInReplyProofLabel, challenge));
    }
    return CScriptedAnswer{10, reply.Bytes()};
  }

  std::optional<CScriptedAnswer> AnswerUserLogIn(const CScriptedRequest& request) {
    std::function<void()> hook;
    {
      const std::lock_guard<std::mutex> guard(m_mutex);
      hook = m_userLogInHook;
    }
    if (hook) hook();
    size_t offset = 4;
    std::string name;
    std::string password;
    const std::vector<uint8_t>& payload = request.frame.payload;
    const bool formed = ReadPayloadText(payload, &offset, &name) && ReadPayloadText(payload, &offset, &password);
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (m_toHold > 0) {
      --m_toHold;
      ++m_held;
      m_heldChanged.notify_all();
      return std::nullopt;
    }
    // Names are found without regard to case, as the central server does.
    const auto found = std::find_if(m_users.begin(), m_users.end(), [&](const auto& entry) {
      CCoreString known(entry.first.c_str());
      CCoreString asked(name.c_str());
      return known.CompareNoCase(asked) == 0;
    });
    CTestPayload reply;
    if (!formed || found == m_users.end() || found->second.password != password) {
      reply.Int32(2).Int64(0).Int32(0).Int32(0).Byte(0).Byte(0).Text("");
      return CScriptedAnswer{26, reply.Bytes()};
    }
    const CScriptedCentralUser& user = found->second;
    reply.Int32(0).Int64(user.id).Int32(0).Int32(static_cast<int32_t>(user.rights.size())).Byte(0).Byte(0);
    reply.Text(user.fullName);
    // The rights start at 20 plus the name's stored size (n + 9): one byte
    // before the end of the text's span.
    std::vector<uint8_t> bytes = reply.Bytes();
    bytes.pop_back();
    bytes.insert(bytes.end(), user.rights.begin(), user.rights.end());
    return CScriptedAnswer{26, bytes};
  }

  const std::string m_secret;
  CScriptedPeer m_peer{CCommSocketCentralServer::kConnectionClass};
  CCommLinkProofVerifier m_verifier;
  std::mutex m_mutex;
  EScriptedProof m_proof = EScriptedProof::kRight;
  std::map<std::string, CScriptedCentralUser> m_users;
  std::function<void()> m_userLogInHook;
  size_t m_toHold = 0;
  size_t m_held = 0;
  std::condition_variable m_heldChanged;
  bool m_lastProven = false;
  std::string m_lastName;
};
