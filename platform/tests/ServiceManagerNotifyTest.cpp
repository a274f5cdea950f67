// The readiness datagrams to systemd's notify socket.

#include "platform/ServiceManagerNotify.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlatformTestFolder.h"

namespace {

// NOTIFY_SOCKET for the life of the object (null: unset), unset afterwards.
class CNotifyVariable {
 public:
  // Changes the environment of the whole process and replaces a value already there. Two objects
  // must not overlap, since the first one destroyed unsets the variable for both.
  explicit CNotifyVariable(const char* value) {
    if (value != nullptr) {
      ::setenv(kServiceManagerNotifyVariable, value, 1);
    } else {
      ::unsetenv(kServiceManagerNotifyVariable);
    }
  }
  ~CNotifyVariable() { ::unsetenv(kServiceManagerNotifyVariable); }
  CNotifyVariable(const CNotifyVariable&) = delete;
  CNotifyVariable& operator=(const CNotifyVariable&) = delete;
};

// A datagram socket bound to name (a path, or '@' and an abstract name).
class CNotifyReceiver {
 public:
  explicit CNotifyReceiver(const std::string& name) {
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The name must not be empty and must fit in sun_path. No terminator is copied; the zeroed
    // address supplies it for a path.
    std::memcpy(address.sun_path, name.data(), name.size());
    // Linux marks an abstract name by a leading zero byte; the '@' is only its written form.
    if (name[0] == '@') address.sun_path[0] = '\0';
    // Counts just the bytes of the name: "@ab" adds 3. In an abstract name every counted byte
    // belongs to the name, so passing the full structure size would bind a different one.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~CNotifyReceiver() {
    if (m_fd >= 0) ::close(m_fd);
  }
  [[nodiscard]] bool IsBound() const { return m_bound; }
  // The next datagram; empty when none is waiting.
  std::string Take() {
    pollfd entry{m_fd, POLLIN, 0};
    // A time-out of zero never blocks. That is enough here, as a datagram on a local socket is
    // queued by the time the send returns.
    if (::poll(&entry, 1, 0) != 1) return {};
    char buffer[256];
    const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }

 private:
  int m_fd = -1;
  bool m_bound = false;
};

TEST(ServiceManagerNotifyTest, OneDatagramGoesToThePathOrAbstractNameOfTheVariable) {
  CPlatformTestFolder folder("notify");
  // Abstract names lie outside the test's folder, so the process id keeps test runs at the same
  // time apart.
  const std::string names[] = {(folder.Path() / "notify.socket").string(), "@qv-notify-test-" + std::to_string(::getpid())};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    CNotifyReceiver receiver(name);
    ASSERT_TRUE(receiver.IsBound());
    const CNotifyVariable variable(name.c_str());
    EXPECT_TRUE(PlatformNotifyServiceManager("READY=1"));
    EXPECT_TRUE(PlatformNotifyServiceManager("STOPPING=1"));
    // Both messages were sent before the first is taken, so this also checks their order and that
    // they stay separate. The third take shows that nothing extra was sent.
    EXPECT_EQ(receiver.Take(), "READY=1");
    EXPECT_EQ(receiver.Take(), "STOPPING=1");
    EXPECT_EQ(receiver.Take(), "");
  }
}

TEST(ServiceManagerNotifyTest, WithoutAUsableVariableNothingIsSent) {
  // An empty value, a path that is not absolute, and a proper path where no socket exists.
  for (const char* value : {"", "relative.socket", "/nonexistent/notify.socket"}) {
    SCOPED_TRACE(value);
    const CNotifyVariable variable(value);
    EXPECT_FALSE(PlatformNotifyServiceManager("READY=1"));
  }
  const CNotifyVariable unset(nullptr);
  EXPECT_FALSE(PlatformNotifyServiceManager("READY=1"));
}

}  // namespace
