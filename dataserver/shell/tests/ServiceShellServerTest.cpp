/*
 * Checks how RequestStop, ResetStopEvent and WaitForStop of the base class work together, and that
 * one wait runs ShutDownAfterStop once and returns its result. The counting server stubs out the
 * start-up steps, so the stop path alone is at work.
 */
#include "dataserver/shell/ServiceShellServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A server whose only part is its shutdown, which it counts.
class CCountingServer : public CServiceShellServer {
 public:
  explicit CCountingServer(bool result) : m_result(result) {}
  void SetFileNames(const CCoreString&, std::span<const CCoreString>) override {}
  void Initialize() override {}
  bool ReadUserData() override { return true; }
  bool OpenDatabases() override { return true; }
  bool StartListening() override { return true; }
  [[nodiscard]] int Shutdowns() const { return m_shutdowns.load(); }

 protected:
  bool ShutDownAfterStop() override {
    ++m_shutdowns;
    return m_result;
  }

 private:
  const bool m_result;
  std::atomic<int> m_shutdowns{0};
};

TEST(ServiceShellServerTest, AStopAskedForEndsTheWaitWithOneShutdownWhoseResultTheWaitGives) {
  for (const bool result : {true, false}) {
    SCOPED_TRACE(result);
    CCountingServer server(result);
    EXPECT_TRUE(server.RequestStop());
    EXPECT_EQ(server.WaitForStop(), result);
    EXPECT_EQ(server.Shutdowns(), 1);
  }
}

TEST(ServiceShellServerTest, AStopFromAnotherThreadEndsAWaitThatBeganAfterAReset) {
  CCountingServer server(true);
  // This request is meant to be dropped by the reset. The one made after the thread starts may
  // come before the wait begins and still has to end it.
  EXPECT_TRUE(server.RequestStop());
  EXPECT_TRUE(server.ResetStopEvent());
  bool waited = false;
  std::thread worker([&server, &waited] { waited = server.WaitForStop(); });
  EXPECT_TRUE(server.RequestStop());
  worker.join();
  EXPECT_TRUE(waited);
  EXPECT_EQ(server.Shutdowns(), 1);
}

}  // namespace
