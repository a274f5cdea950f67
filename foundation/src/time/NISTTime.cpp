/*
 * Asks time servers one after another until one gives a usable time, then sets the system clock or
 * just reports the offset. The manager supplies the names in turn and the socket makes each
 * exchange; a file time of 0 marks a query that failed. The answering server and offset are stored
 * on success only, so after a failed walk they still describe the last good one.
 */
#include "foundation/NISTTime.h"

#include <cmath>

#include "foundation/CoreTime.h"
#include "platform/Network.h"

namespace {

// Failures of the network itself rather than of one server: no other server
// would fare better.
bool EndsTheWalk(int32_t error) {
  return error == kWsaENotSock || error == kWsaENetDown || error == kWsaENetReset || error == kWsaEConnAborted ||
         error == kWsaEShutdown;
}

}  // namespace

CNISTTime::CNISTTime() : m_serverManager(std::make_unique<CTimeServerManager>()) {
  m_serverManager->ResetToDefaultList();
}

CNISTTime::~CNISTTime() { m_socket.CloseSocket(); }

void CNISTTime::SetTimeServers(const std::vector<CCoreString>& names) {
  m_serverManager->SetDefaultServers(names);
  m_serverManager->ResetToDefaultList();
}

bool CNISTTime::GetTimeFromServers(QVFileTime* time, bool useShortList) {
  *time = 0;
  // Replaces the manager's working list, and the short list stays in place for later calls.
  if (useShortList && !m_serverManager->UseShortServerList()) {
    return false;
  }
  bool walkEnded = false;
  for (CCoreString server = m_serverManager->GetFirstServer(); !server.IsEmpty() && !walkEnded;
       server = m_serverManager->GetNextServer()) {
    bool reached = false;
    // Clears any earlier error, so that the test after the query does not end the walk because of
    // a previous server.
    PlatformSetLastSocketError(kSocketErrorNone);
    if (QueryServer(server, time, &reached)) {
      return true;
    }
    // Reached means that the name resolved and a socket was made, not that the server answered.
    walkEnded = EndsTheWalk(PlatformGetLastSocketError()) || (reached && m_stopAfterFirstReachable);
  }
  return false;
}

bool CNISTTime::QueryServer(const CCoreString& server, QVFileTime* time, bool* reached) {
  *time = 0;
  *reached = false;
  if (server.IsEmpty()) {
    return false;
  }
  if (m_socket.ExchangeWithServer(server, reached) && m_socket.IsAnswered()) {
    *time = UnixTimeToFileTime(m_socket.GetAnswerTime());
  }
  // Closed after success and failure alike; the offset read below is a stored value that does not
  // need the open socket.
  m_socket.CloseSocket();
  if (*time == 0) {
    return false;
  }
  m_answeringServer = server;
  // Rounds towards zero: 1.2346 seconds becomes 1234 ms.
  m_offsetMs = static_cast<int64_t>(std::trunc(m_socket.GetOffsetSeconds() * 1000.0));
  return true;
}

TimeSyncResult CNISTTime::SetSystemTimeFromTimeServer(bool stopAfterFirstReachable) {
  m_stopAfterFirstReachable = stopAfterFirstReachable;
  QVFileTime time = 0;
  if (!GetTimeFromServers(&time, true)) {
    return TimeSyncResult::kNoTime;
  }
  if (!m_clockSettingEnabled) {
    return TimeSyncResult::kOffsetReported;
  }
  switch (SetSystemClock(time)) {
    case PlatformSetTimeResult::kSet:
      return TimeSyncResult::kClockSet;
    // Without the right to set the clock, the measured offset is still a valid result.
    case PlatformSetTimeResult::kNotPermitted:
      return TimeSyncResult::kOffsetReported;
    case PlatformSetTimeResult::kFailed:
      break;
  }
  return TimeSyncResult::kSetFailed;
}

PlatformSetTimeResult CNISTTime::SetSystemClock(QVFileTime utc) { return PlatformSetSystemTime(utc); }
