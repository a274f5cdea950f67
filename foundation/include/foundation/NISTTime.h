#pragma once
// CNISTTime: the time-synchronisation client. The client after each log-in,
// the administrator, the setup tool and the data server (at start and on its
// synchronisation timer) ask it for the time of the first configured time
// server that answers over SNTP (CSNTPSocket), and, where clock setting is
// turned on and the process may set the clock, set the computer's clock
// from it; otherwise they get the clock's offset to report.
//
// Settings (plain members; the owner fills them from its options): the time
// servers (none by default, so no traffic goes out unless configured),
// clock setting (off by default), the answer time-out per request (1000 ms
// by default) and whether the walk ends at the first server whose name
// resolved, answered or not (off by default).
//
// The caller's thread blocks for the whole walk: per server the name
// resolution and up to two waits of the answer time-out.
//
// Thread safety: none; one thread builds, uses and destroys the object.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/SNTPSocket.h"
#include "foundation/TimeServerManager.h"
#include "platform/Clock.h"
#include "platform/SystemTime.h"

enum class TimeSyncResult {
  kNoTime,          // no server gave a time; the clock is unchanged
  kClockSet,        // the clock was set to the server's time
  kOffsetReported,  // a time came, the clock was left alone (clock setting off, or not permitted)
  kSetFailed,       // a time came, setting the clock failed otherwise
};

class CNISTTime {
 public:
  // A server manager with the (empty) configured list.
  CNISTTime();
  virtual ~CNISTTime();

  CNISTTime(const CNISTTime&) = delete;
  CNISTTime& operator=(const CNISTTime&) = delete;

  // Setting: the time servers in the order tried, each "host" or
  // "host:port"; empty names are dropped. The working list becomes them.
  void SetTimeServers(const std::vector<CCoreString>& names);
  // Setting: whether SetSystemTimeFromTimeServer sets the clock.
  void SetClockSettingEnabled(bool enabled) { m_clockSettingEnabled = enabled; }
  [[nodiscard]] bool IsClockSettingEnabled() const { return m_clockSettingEnabled; }
  // Setting: see CSNTPSocket::SetAnswerTimeoutMs.
  void SetAnswerTimeoutMs(uint32_t timeoutMs) { m_socket.SetAnswerTimeoutMs(timeoutMs); }
  void SetStopAfterFirstReachableServer(bool stop) { m_stopAfterFirstReachable = stop; }

  // Borrowed; lives as long as this object.
  [[nodiscard]] CTimeServerManager* GetServerManager() { return m_serverManager.get(); }

  // Walks the working list (after UseShortServerList when useShortList)
  // until a server gives a time, into *time as a FILETIME of whole seconds.
  // The walk also ends after a network failure (kWsaENotSock,
  // kWsaENetDown, kWsaENetReset, kWsaEConnAborted, kWsaEShutdown), and,
  // with the stop setting, after the first server whose name resolved.
  // False, with *time 0, when none gave a time; an empty list gives false
  // without any traffic. REQUIRES: time is not null.
  [[nodiscard]] virtual bool GetTimeFromServers(QVFileTime* time, bool useShortList);

  // One server: true when it gave a time, into *time (0 otherwise).
  // *reached tells whether its name resolved and a socket was made. The
  // socket is closed afterwards either way. REQUIRES: time and reached are
  // not null.
  [[nodiscard]] virtual bool QueryServer(const CCoreString& server, QVFileTime* time, bool* reached);

  // Takes the time from the short list, stopping after the first reachable
  // server when stopAfterFirstReachable, and sets the clock when clock
  // setting is on; GetAnsweringServer and GetOffsetMs tell the result
  // whenever a time came.
  [[nodiscard]] TimeSyncResult SetSystemTimeFromTimeServer(bool stopAfterFirstReachable);

  // The server that gave the last time (as listed) and the local clock's
  // offset from it in milliseconds, truncated toward zero (positive when the
  // clock is behind); empty and 0 before any time came.
  [[nodiscard]] const CCoreString& GetAnsweringServer() const { return m_answeringServer; }
  [[nodiscard]] int64_t GetOffsetMs() const { return m_offsetMs; }

 protected:
  // Sets the computer's clock; PlatformSetSystemTime unless overridden.
  [[nodiscard]] virtual PlatformSetTimeResult SetSystemClock(QVFileTime utc);

 private:
  std::unique_ptr<CTimeServerManager> m_serverManager;
  CSNTPSocket m_socket;
  bool m_stopAfterFirstReachable = false;
  bool m_clockSettingEnabled = false;
  CCoreString m_answeringServer;
  int64_t m_offsetMs = 0;
};
