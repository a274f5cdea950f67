/*
 * Asks one SNTP server for the time over UDP and works out how far the local clock is off. An
 * exchange resolves the server, opens a socket and makes a limited number of attempts, each
 * sending a request and waiting for a matching answer. Requests sent during the exchange are
 * remembered, so a late answer to an earlier attempt still counts. Times are held as seconds since
 * 1900 until the final result is turned into Unix seconds. The socket stays open after a
 * successful exchange until the caller closes it.
 */
#include "foundation/SNTPSocket.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/ServerAndPort.h"
#include "platform/Clock.h"
#include "platform/Network.h"
#include "platform/Thread.h"

namespace {

// Seconds from 1601-01-01 (FILETIME) to 1900-01-01 (NTP).
constexpr int64_t kFileTimeToNtpSeconds = kFileTimeUnixEpochSeconds - CSNTPSocket::kNtpUnixEpochSeconds;
// Serves both as the divisor of the 32-bit fraction and as the length in seconds of one span of
// the seconds field.
constexpr double kTwoTo32 = 4294967296.0;

constexpr size_t kOriginateOffset = 24;
constexpr size_t kReceiveOffset = 32;
constexpr size_t kTransmitOffset = 40;
constexpr uint8_t kModeServer = 4;
constexpr uint8_t kLeapUnsynchronised = 3;
constexpr uint8_t kHighestStratum = 15;
// Room for extension fields and authenticators after the 48 bytes we read.
constexpr size_t kReceiveBufferSize = 1024;

// Packet fields are big-endian, so the bytes are combined one by one whatever the byte order of
// the machine.
uint32_t ReadUInt32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

void WriteUInt32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

// Seconds since 1900 of a time stamp; the seconds field wraps in 2036, and a
// clear top bit says it has (RFC 4330, section 3).
double ReadTimeStamp(const uint8_t* p) {
  const uint32_t seconds = ReadUInt32(p);
  const uint32_t fraction = ReadUInt32(p + 4);
  // A fraction of 0x80000000 adds 0.5 seconds.
  double value = static_cast<double>(seconds) + static_cast<double>(fraction) / kTwoTo32;
  if ((seconds & 0x80000000u) == 0) {
    value += kTwoTo32;
  }
  return value;
}

// The local clock now, in seconds since 1900, and as a time stamp into
// wire (when not null).
double ReadLocalClock(uint8_t* wire) {
  const QVFileTime now = PlatformGetClock().GetSystemFileTime();
  const int64_t seconds = static_cast<int64_t>(now / kFileTimeTicksPerSecond) - kFileTimeToNtpSeconds;
  const uint64_t ticks = now % kFileTimeTicksPerSecond;
  if (wire != nullptr) {
    // The cast keeps the low 32 bits, which is the wrapping that the wire format expects.
    WriteUInt32(wire, static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
    // Scales ticks to a 32-bit fraction: half a second of ticks gives 0x80000000. The remainder is
    // below ten million, so the shift fits in 64 bits.
    WriteUInt32(wire + 4, static_cast<uint32_t>((ticks << 32) / kFileTimeTicksPerSecond));
  }
  return static_cast<double>(seconds) + static_cast<double>(ticks) / static_cast<double>(kFileTimeTicksPerSecond);
}

// "host" or "host:port" into *address; false (last socket error set) for a
// bad port or a name that does not resolve.
bool ResolveServer(const CCoreString& server, PlatformIPv4SocketAddress* address) {
  *address = PlatformIPv4SocketAddress();
  CCoreString name = server;
  int32_t port = CSNTPSocket::kSntpPort;
  // The name is split only if it holds a colon; otherwise the standard port stays.
  if (server.FindChar(':') >= 0 && !SplitServerAndPort(server, &name, &port)) {
    PlatformSetLastSocketError(kWsaEInval);
    return false;
  }
  std::vector<uint32_t> addresses;
  if (name.IsEmpty() || !PlatformResolveIPv4(name.GetBuffer(), &addresses)) {
    if (name.IsEmpty()) {
      PlatformSetLastSocketError(kWsaHostNotFound);
    }
    return false;
  }
  address->address = addresses.front();
  address->port = static_cast<uint16_t>(port);
  return true;
}

}  // namespace

void CSNTPSocket::SetAnswerTimeoutMs(uint32_t timeoutMs) { m_answerTimeoutMs = std::min(timeoutMs, kMaxAnswerTimeoutMs); }

void CSNTPSocket::CloseSocket() { m_socket.Close(); }

bool CSNTPSocket::ExchangeWithServer(const CCoreString& server, bool* reached) {
  *reached = false;
  // Old results are cleared before anything can fail, so a failed exchange never shows the
  // previous answer. Resetting the count also keeps answers to an earlier exchange from matching.
  m_answered = false;
  m_answerTime = 0;
  m_offsetSeconds = 0.0;
  m_sentCount = 0;
  if (server.IsEmpty()) {
    PlatformSetLastSocketError(kWsaHostNotFound);
    return false;
  }
  if (!ResolveServer(server, &m_server)) {
    return false;
  }
  if (CPlatformSocket::Create(PlatformSocketType::kUdp, &m_socket) != kSocketErrorNone) {
    return false;
  }
  *reached = true;
  // Each attempt records at most one request, so the index used for the next one stays below
  // kAttempts.
  for (int32_t attempt = 0; attempt < kAttempts && !m_answered; ++attempt) {
    bool stop = false;
    if (MakeAttempt(&stop)) {
      return true;
    }
    if (stop || !m_socket.IsValid()) {
      break;
    }
  }
  return m_answered;
}

bool CSNTPSocket::MakeAttempt(bool* stop) {
  *stop = false;
  uint8_t request[kPacketSize] = {};
  request[0] = kRequestFirstByte;
  SentRequest& sent = m_sent[m_sentCount];
  // The same clock reading is kept as a number for the offset and as bytes for recognising the
  // answer, which echoes those bytes.
  sent.originateTime = ReadLocalClock(sent.transmit);
  std::copy_n(sent.transmit, sizeof sent.transmit, request + kTransmitOffset);
  const int32_t sendError = m_socket.SendTo(request, sizeof request, m_server);
  if (sendError != kSocketErrorNone) {
    // With the network down another attempt is pointless, so this stops the exchange without a
    // pause.
    if (sendError == kWsaENetDown) {
      *stop = true;
    } else {
      PlatformSleepMs(std::min(kSendRetryPauseMs, m_answerTimeoutMs));
      // Set again after the pause so that the caller sees the error of the send.
      PlatformSetLastSocketError(sendError);
    }
    return false;
  }
  // Counted only after a successful send; a failed one leaves its slot to the next attempt.
  ++m_sentCount;

  // Datagrams that are no answer do not lengthen the wait.
  const uint64_t deadline = PlatformTickMs() + m_answerTimeoutMs;
  uint8_t block[kReceiveBufferSize];
  for (;;) {
    const uint64_t now = PlatformTickMs();
    const uint32_t remaining = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
    size_t received = 0;
    PlatformIPv4SocketAddress from;
    const int32_t error = m_socket.ReceiveFrom(block, sizeof block, remaining, &received, &from);
    // A datagram too long for the buffer is still examined, since the fields needed lie in its
    // first 48 bytes.
    if (error != kSocketErrorNone && error != kWsaEMsgSize) {
      return false;
    }
    // Datagrams from another address or port are passed over and the wait goes on.
    if (from.address == m_server.address && from.port == m_server.port && TakeAnswer(block, received)) {
      return true;
    }
    // Tested after the receive, so even a timeout of 0 looks once for a datagram that has already
    // arrived.
    if (remaining == 0) {
      PlatformSetLastSocketError(kWsaETimedOut);
      return false;
    }
  }
}

bool CSNTPSocket::TakeAnswer(const uint8_t* block, size_t length) {
  // Read before any checks, so that their duration does not count as travel time.
  const double destinationTime = ReadLocalClock(nullptr);  // T4
  if (block == nullptr || length < kPacketSize) {
    return false;
  }
  // The top two bits are the leap indicator and the low three the mode: 0x24 gives leap 0 and mode
  // 4, a server's answer.
  const uint8_t leap = static_cast<uint8_t>(block[0] >> 6);
  const uint8_t mode = static_cast<uint8_t>(block[0] & 0x07);
  const uint8_t stratum = block[1];
  if (mode != kModeServer || leap == kLeapUnsynchronised || stratum == 0 || stratum > kHighestStratum) {
    return false;
  }
  const uint8_t* transmit = block + kTransmitOffset;
  if (std::all_of(transmit, transmit + 8, [](uint8_t b) { return b == 0; })) {
    return false;
  }
  const SentRequest* request = nullptr;
  for (int32_t i = 0; i < m_sentCount; ++i) {
    // The server copies the request's transmit stamp into the originate field, which ties the
    // answer to one of our requests and gives the T1 to use.
    if (std::equal(m_sent[i].transmit, m_sent[i].transmit + 8, block + kOriginateOffset)) {
      request = &m_sent[i];
    }
  }
  if (request == nullptr) {
    return false;
  }
  const double originateTime = request->originateTime;  // T1
  const double receiveTime = ReadTimeStamp(block + kReceiveOffset);  // T2
  const double transmitTime = ReadTimeStamp(transmit);  // T3
  // Averaging cancels equal travel times. With T1 = 100.0, T2 = 105.1, T3 = 105.2 and T4 = 100.3
  // it is (5.1 + 4.9) / 2 = 5.0 seconds, positive when the local clock is behind.
  const double offset = ((receiveTime - originateTime) + (transmitTime - destinationTime)) / 2.0;
  // The corrected moment of arrival, cut to whole Unix seconds; the finer part survives only in
  // the offset.
  const double answer = std::trunc(destinationTime + offset - static_cast<double>(kNtpUnixEpochSeconds));
  // Not after 1970 is no time.
  if (!(answer > 0.0)) {
    return false;
  }
  m_answerTime = static_cast<int64_t>(answer);
  m_offsetSeconds = offset;
  m_answered = true;
  return true;
}
