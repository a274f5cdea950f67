/*
 * Sends one ICMP echo request to an IPv4 address given in host byte order and waits for the
 * matching reply until a deadline. An ICMP datagram socket is tried first and a raw one second;
 * that choice decides later whether an IP header is skipped and the identifier compared. Packets
 * that do not match are dropped and the wait goes on with the time left.
 */
#include "platform/IcmpEcho.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/Clock.h"

namespace {

constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr size_t kIcmpHeaderSize = 8;

// Adds big-endian 16-bit words, an odd last byte counting as a high half, and returns the
// complement of the folded sum. The bytes 08 00 00 00 00 01 00 02 add up to 0x0803 and give
// 0xF7FC.
uint16_t Checksum(const uint8_t* bytes, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    sum += static_cast<uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  }
  if (size % 2 != 0) {
    sum += static_cast<uint32_t>(bytes[size - 1] << 8);
  }
  // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
  while (sum >> 16 != 0) {
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint16_t>(~sum);
}

class CSocketOwner {
 public:
  explicit CSocketOwner(int fd) : m_fd(fd) {}
  ~CSocketOwner() {
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  // A copy would close the same descriptor a second time.
  CSocketOwner(const CSocketOwner&) = delete;
  CSocketOwner& operator=(const CSocketOwner&) = delete;
  [[nodiscard]] int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

EPlatformEchoResult PlatformSendIcmpEcho(uint32_t address, const void* data, size_t size, uint32_t timeoutMs) {
  bool raw = false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  const CSocketOwner owner(fd);
  // With at most 1024 data bytes, a reply fits the 2048-byte buffer even behind the longest IP
  // header, 60 + 8 + 1024 = 1092.
  if (fd < 0 || size > 1024) {
    return EPlatformEchoResult::kCannotSend;
  }
  const int dontFragment = IP_PMTUDISC_DO;
  (void)setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &dontFragment, sizeof dontFragment);

  // The identifier tells our replies on a raw socket, which sees every echo
  // reply of the system; an ICMP socket puts its own there and filters.
  const uint16_t identifier = static_cast<uint16_t>(getpid());
  const uint16_t sequence = static_cast<uint16_t>(PlatformTickMs());
  std::vector<uint8_t> request(kIcmpHeaderSize + size, 0);
  request[0] = kEchoRequest;
  request[4] = static_cast<uint8_t>(identifier >> 8);
  request[5] = static_cast<uint8_t>(identifier);
  request[6] = static_cast<uint8_t>(sequence >> 8);
  request[7] = static_cast<uint8_t>(sequence);
  if (size > 0) {
    std::memcpy(request.data() + kIcmpHeaderSize, data, size);
  }
  // Bytes 2 and 3 must still be zero here, since the sum covers its own field.
  const uint16_t sum = Checksum(request.data(), request.size());
  request[2] = static_cast<uint8_t>(sum >> 8);
  request[3] = static_cast<uint8_t>(sum);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr.s_addr = htonl(address);
  ssize_t sent = 0;
  do {
    sent = sendto(fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(request.size())) {
    return EPlatformEchoResult::kCannotSend;
  }

  // Fixed once, so that unrelated packets and interrupted calls do not prolong the wait.
  const uint64_t deadline = PlatformTickMs() + timeoutMs;
  uint8_t reply[2048];
  for (;;) {
    const uint64_t now = PlatformTickMs();
    if (now >= deadline) {
      return EPlatformEchoResult::kNoReply;
    }
    pollfd wait{};
    wait.fd = fd;
    wait.events = POLLIN;
    const int rc = poll(&wait, 1, static_cast<int>(std::min<uint64_t>(deadline - now, INT_MAX)));
    if (rc < 0 && errno == EINTR) {
      continue;
    }
    if (rc <= 0) {
      return EPlatformEchoResult::kNoReply;
    }
    sockaddr_in from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        continue;
      }
      return EPlatformEchoResult::kNoReply;
    }
    size_t offset = 0;
    if (raw) {
      // A raw socket hands over the IP header too.
      if (n < 1) {
        continue;
      }
      // The low four bits count 4-byte words: 0x45 gives 5 * 4 = 20.
      offset = static_cast<size_t>(reply[0] & 0x0F) * 4;
    }
    const size_t length = static_cast<size_t>(n);
    // The length test comes first because it keeps the header and data comparisons below within
    // the bytes received.
    if (length < offset + kIcmpHeaderSize + size || from.sin_addr.s_addr != target.sin_addr.s_addr) {
      continue;
    }
    const uint8_t* icmp = reply + offset;
    const bool ours = icmp[0] == kEchoReply && icmp[1] == 0 &&
                      (!raw || (icmp[4] == request[4] && icmp[5] == request[5])) && icmp[6] == request[6] &&
                      icmp[7] == request[7] &&
                      (size == 0 || std::memcmp(icmp + kIcmpHeaderSize, request.data() + kIcmpHeaderSize, size) == 0);
    if (ours) {
      return EPlatformEchoResult::kReplied;
    }
  }
}
