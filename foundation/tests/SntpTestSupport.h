#pragma once
// A scripted SNTP server on a free UDP port of 127.0.0.1 for the
// time-synchronisation tests, the time-stamp arithmetic to build its
// replies, and a process clock that moves on each reading.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Socket.h"

using SntpBytes = std::vector<uint8_t>;

inline constexpr uint32_t kSntpLoopback = 0x7F000001;
inline constexpr size_t kSntpPacket = 48;
// Seconds from 1601 to 1900.
inline constexpr int64_t kSntpFileTimeToNtpSeconds = 11644473600 - 2208988800;

inline uint64_t ReadStamp(const uint8_t* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    value = value << 8 | p[i];
  }
  return value;
}

inline void WriteStamp(uint8_t* p, uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
}

// A 64-bit time stamp moved by seconds (a multiple of 1/2^32), wrapping as
// the seconds field does.
inline uint64_t AddSeconds(uint64_t stamp, double seconds) {
  return stamp + static_cast<uint64_t>(static_cast<int64_t>(seconds * 4294967296.0));
}

// The time stamp of a FILETIME with whole seconds, as the client writes it.
inline uint64_t StampOfFileTime(QVFileTime time) {
  const int64_t seconds = static_cast<int64_t>(time / kFileTimeTicksPerSecond) - kSntpFileTimeToNtpSeconds;
  return static_cast<uint64_t>(static_cast<uint32_t>(seconds)) << 32;
}

// A valid server reply to request: mode 4, stratum 2, the request's
// transmit time stamp echoed, T2 and T3 that many seconds after the
// request's T1.
inline SntpBytes MakeReply(const SntpBytes& request, double receiveAfter, double transmitAfter) {
  SntpBytes reply(kSntpPacket, 0);
  reply[0] = 0x0C;  // leap 0, version 1, mode 4
  reply[1] = 2;
  const uint64_t t1 = ReadStamp(request.data() + 40);
  WriteStamp(reply.data() + 24, t1);
  WriteStamp(reply.data() + 32, AddSeconds(t1, receiveAfter));
  WriteStamp(reply.data() + 40, AddSeconds(t1, transmitAfter));
  return reply;
}

// Answers each datagram with what the script returns for it (the requests
// so far, the newest last); nothing for silence.
class CSntpResponder {
 public:
  using Script = std::function<std::vector<SntpBytes>(const std::vector<SntpBytes>& requests)>;

  explicit CSntpResponder(Script script = nullptr) : m_script(std::move(script)) {
    EXPECT_EQ(CPlatformSocket::Create(PlatformSocketType::kUdp, &m_socket), kSocketErrorNone);
    EXPECT_EQ(m_socket.Bind(PlatformIPv4SocketAddress{kSntpLoopback, 0}), kSocketErrorNone);
    m_port = m_socket.GetLocalPort();
    EXPECT_NE(m_port, 0);
    if (m_script) {
      m_thread = std::thread([this] { Run(); });
    }
  }

  ~CSntpResponder() {
    if (m_thread.joinable()) {
      m_stop = true;
      CPlatformSocket waker;
      if (CPlatformSocket::Create(PlatformSocketType::kUdp, &waker) == kSocketErrorNone) {
        const uint8_t wake = 0;
        (void)waker.SendTo(&wake, 1, PlatformIPv4SocketAddress{kSntpLoopback, m_port});
      }
      m_thread.join();
    }
  }

  CSntpResponder(const CSntpResponder&) = delete;
  CSntpResponder& operator=(const CSntpResponder&) = delete;

  // Replies leave from another socket, so they come from the wrong port.
  void ReplyFromOtherPort() { m_fromOtherPort = true; }

  [[nodiscard]] std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }

  // The requests answered so far; a silent responder (no script) gives
  // those waiting in its socket.
  [[nodiscard]] std::vector<SntpBytes> Requests() {
    if (!m_script) {
      for (;;) {
        SntpBytes block(512);
        size_t received = 0;
        PlatformIPv4SocketAddress from;
        if (m_socket.ReceiveFrom(block.data(), block.size(), 0, &received, &from) != kSocketErrorNone) {
          break;
        }
        block.resize(received);
        m_requests.push_back(block);
      }
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_requests;
  }
  // Requests once count of them were answered, or after a bound never meant
  // to run out: an exchange that got no usable answer may end before the
  // responder's thread has read the last datagram.
  [[nodiscard]] std::vector<SntpBytes> RequestsOnceThere(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    (void)m_arrived.wait_for(lock, std::chrono::seconds(30), [&] { return m_requests.size() >= count; });
    return m_requests;
  }

 private:
  void Run() {
    CPlatformSocket other;
    (void)CPlatformSocket::Create(PlatformSocketType::kUdp, &other);
    for (;;) {
      SntpBytes block(512);
      size_t received = 0;
      PlatformIPv4SocketAddress from;
      const int32_t error = m_socket.ReceiveFrom(block.data(), block.size(), kPlatformInfinite, &received, &from);
      if (m_stop || error != kSocketErrorNone) {
        return;
      }
      block.resize(received);
      std::vector<SntpBytes> replies;
      {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_requests.push_back(block);
        replies = m_script(m_requests);
      }
      m_arrived.notify_all();
      for (const SntpBytes& reply : replies) {
        CPlatformSocket& sender = m_fromOtherPort ? other : m_socket;
        EXPECT_EQ(sender.SendTo(reply.data(), reply.size(), from), kSocketErrorNone);
      }
    }
  }

  Script m_script;
  CPlatformSocket m_socket;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_fromOtherPort{false};
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<SntpBytes> m_requests;
  std::thread m_thread;
};

// Every reading of the system time moves it on by step, starting at start.
class CSteppingClock final : public CPlatformClock {
 public:
  CSteppingClock(QVFileTime start, uint64_t step) : m_next(start), m_step(step) {}
  [[nodiscard]] QVFileTime GetSystemFileTime() const override { return m_next.fetch_add(m_step); }
  [[nodiscard]] uint64_t GetTickMs() const override { return 0; }

 private:
  mutable std::atomic<QVFileTime> m_next;
  uint64_t m_step;
};

// 2024-01-01 00:00:00 UTC, and 2040-01-01, after the seconds field wrapped.
inline constexpr QVFileTime kTime2024 = (1704067200 + 11644473600) * kFileTimeTicksPerSecond;
inline constexpr QVFileTime kTime2040 = (2208988800 + 11644473600) * kFileTimeTicksPerSecond;

// Installs a stepping clock for the life of the object.
class CClockInstaller {
 public:
  CClockInstaller(QVFileTime start, uint64_t step) : m_clock(start, step) { PlatformSetClock(&m_clock); }
  ~CClockInstaller() { PlatformSetClock(nullptr); }
  CClockInstaller(const CClockInstaller&) = delete;
  CClockInstaller& operator=(const CClockInstaller&) = delete;

 private:
  CSteppingClock m_clock;
};
