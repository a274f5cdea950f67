#pragma once
// CSNTPSocket: one SNTP exchange over UDP with one time server, for the
// time-synchronisation client (CNISTTime): it sends the 48-byte client
// request, waits for the server's answer, checks it and computes the
// server's time from the four time stamps as SNTP defines it. Not a
// transport socket: it owns a plain UDP socket and runs on its caller's
// thread, which blocks for the exchange.
//
// Packet (48 bytes; every field big-endian; a time stamp is 32-bit seconds
// since 1900-01-01 and a 32-bit binary fraction):
//   offset  size  field
//        0     1  leap indicator (bits 7-6), version (5-3), mode (2-0)
//        1     1  stratum
//        2     2  poll, precision
//        4     8  root delay, root dispersion
//       12     4  reference id
//       16     8  reference time stamp
//       24     8  originate time stamp: the request's transmit time stamp, echoed
//       32     8  receive time stamp (T2)
//       40     8  transmit time stamp (T3)
// The request is all zero except byte 0 = 0x0B (version 1, mode 3 = client)
// and its transmit time stamp, the local clock at sending (T1), which the
// answer must echo. An answer is taken only from the server's address and
// port, with mode 4 (server), stratum 1 to 15, a leap indicator other than 3
// (clock not synchronised) and a non-zero transmit time stamp; a longer
// datagram is read from its first 48 bytes, anything else is ignored while
// the wait goes on. Seconds fields with the top bit clear count from
// 2036-02-07 on (the next 2^32 seconds).
//
// Thread safety: none; one thread uses the object.

#include <cstddef>
#include <cstdint>

#include "foundation/CoreString.h"
#include "platform/Socket.h"

class CSNTPSocket {
 public:
  static constexpr uint16_t kSntpPort = 123;
  static constexpr size_t kPacketSize = 48;
  static constexpr uint8_t kRequestFirstByte = 0x0B;
  // Requests sent to one server before the exchange fails.
  static constexpr int32_t kAttempts = 2;
  static constexpr uint32_t kDefaultAnswerTimeoutMs = 1000;
  static constexpr uint32_t kMaxAnswerTimeoutMs = 60000;
  // Pause after a send that failed, before the next attempt; never longer
  // than the answer time-out.
  static constexpr uint32_t kSendRetryPauseMs = 100;
  // Seconds from 1900-01-01 (the NTP scale) to 1970-01-01.
  static constexpr int64_t kNtpUnixEpochSeconds = 2208988800;

  CSNTPSocket() = default;
  ~CSNTPSocket() = default;

  CSNTPSocket(const CSNTPSocket&) = delete;
  CSNTPSocket& operator=(const CSNTPSocket&) = delete;

  // Setting: how long each attempt waits for its answer, in milliseconds.
  // Default kDefaultAnswerTimeoutMs; values above kMaxAnswerTimeoutMs are
  // cut to it; 0 takes only what has already arrived.
  void SetAnswerTimeoutMs(uint32_t timeoutMs);
  [[nodiscard]] uint32_t GetAnswerTimeoutMs() const { return m_answerTimeoutMs; }

  // Resolves server ("host" or "host:port", port 123 by default), opens a
  // new UDP socket (closing the one held) and makes up to kAttempts
  // requests, each waiting the answer time-out. *reached is set once the
  // name resolved and the socket exists. True when an answer was taken;
  // IsAnswered, GetAnswerTime and GetOffsetSeconds then hold it. On false
  // the calling thread's last socket error says why where a call failed
  // (kWsaETimedOut when no answer came, kWsaEInval for a bad port, a
  // resolver error, or the failed send's). The socket stays open until
  // CloseSocket. REQUIRES: reached is not null.
  [[nodiscard]] bool ExchangeWithServer(const CCoreString& server, bool* reached);

  // Closes the UDP socket; nothing happens without one.
  void CloseSocket();
  [[nodiscard]] bool IsOpen() const { return m_socket.IsValid(); }

  // Whether the last exchange took an answer.
  [[nodiscard]] bool IsAnswered() const { return m_answered; }
  // The server's time at the answer's arrival, in whole seconds since
  // 1970-01-01 UTC, truncated toward zero; 0 without an answer.
  [[nodiscard]] int64_t GetAnswerTime() const { return m_answerTime; }
  // The local clock's error, ((T2 - T1) + (T3 - T4)) / 2 seconds (positive
  // when the clock is behind); 0 without an answer.
  [[nodiscard]] double GetOffsetSeconds() const { return m_offsetSeconds; }

 private:
  struct SentRequest {
    uint8_t transmit[8] = {};
    double originateTime = 0.0;  // T1, seconds since 1900
  };

  // Sends one request and waits for its answer (or a late one to an earlier
  // request); true when an answer was taken. *stop is set when no further
  // attempt is worth making.
  [[nodiscard]] bool MakeAttempt(bool* stop);
  // Checks a datagram and, when it is an answer to one of the requests
  // sent, takes its time; true then.
  [[nodiscard]] bool TakeAnswer(const uint8_t* block, size_t length);

  CPlatformSocket m_socket;
  PlatformIPv4SocketAddress m_server;
  uint32_t m_answerTimeoutMs = kDefaultAnswerTimeoutMs;
  SentRequest m_sent[kAttempts];
  int32_t m_sentCount = 0;
  bool m_answered = false;
  int64_t m_answerTime = 0;
  double m_offsetSeconds = 0.0;
};
