/*
 * Sends 1 MiB through a pipe with PlatformWriteAll while a second thread drains it, then compares
 * the bytes; an empty write must succeed and a write to a closed descriptor must fail.
 */
#include "WriteAll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

TEST(PlatformWriteAllTest, ABufferLargerThanAPipeArrivesWholeAndAClosedDescriptorFails) {
  int fds[2] = {-1, -1};
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // Several times a pipe's capacity, so the writes come back short.
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + 3);
  std::string received;
  std::thread reader([&received, fd = fds[0]] {
    char buffer[4096];
    for (ssize_t n = read(fd, buffer, sizeof buffer); n > 0; n = read(fd, buffer, sizeof buffer)) {
      received.append(buffer, static_cast<size_t>(n));
    }
  });
  EXPECT_TRUE(PlatformWriteAll(fds[1], sent.data(), sent.size()));
  EXPECT_TRUE(PlatformWriteAll(fds[1], nullptr, 0));
  // Closing the only write end gives the reader its end of file; without it join would never
  // return.
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_TRUE(received == sent);
  EXPECT_FALSE(PlatformWriteAll(fds[1], "x", 1));
}

}  // namespace
