/*
 * Runs the verbs of QVServiceControl inside the test process: an argument list goes to
 * CServiceControlCommand, and the returned code and the collected output and error text are
 * checked. Run puts the test's own registry folder in front of the arguments, so services last
 * from one call to the next within a test. The same command object serves all calls of a test, and
 * its texts are those of the latest run.
 */
#include "platform/ServiceControlCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformTestFolder.h"

namespace {

// A registry of the test's own and the verbs of QVServiceControl over it.
class ServiceControlCommandTest : public ::testing::Test {
 protected:
  int Run(std::vector<std::string> arguments) {
    // The registry option goes before the verb. The case without a command therefore still passes
    // this option and its path, but no verb.
    arguments.insert(arguments.begin(), {"--registry", m_root.Path().string()});
    return m_command.Run(arguments);
  }
  int Create(const std::string& name) {
    return Run({"create", name, "--program", QV_START_REPORTER_PATH, "--data-dir", m_data.Path().string()});
  }
  [[nodiscard]] const std::string& Output() const { return m_command.GetOutput(); }
  [[nodiscard]] const std::string& Error() const { return m_command.GetError(); }

  CPlatformTestFolder m_root{"control-root"};
  CPlatformTestFolder m_data{"control-data"};
  CServiceControlCommand m_command;
};

TEST_F(ServiceControlCommandTest, ABadCommandLineIsUsageWithOneErrorLineAndTouchesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  // The last case gives every option that create needs, so only the start type is left to be
  // refused.
  const Case cases[] = {
      {"no command", {}},
      {"unknown command", {"restart", "s"}},
      {"no name", {"query"}},
      {"an option for a name", {"query", "--wait"}},
      {"an option the command does not take", {"stop", "s", "--program", "p"}},
      {"an option without its value", {"start", "s", "--wait"}},
      {"an option given twice", {"stop", "s", "--wait", "1", "--wait", "2"}},
      {"a wait that is no number", {"start", "s", "--wait", "soon"}},
      {"create without its program", {"create", "s", "--data-dir", "/tmp"}},
      {"a start type of neither kind", {"create", "s", "--program", "/p", "--data-dir", "/d", "--start", "often"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.arguments), kServiceControlUsage);
    EXPECT_TRUE(Output().empty());
    EXPECT_EQ(Error().rfind("QVServiceControl: ", 0), 0u) << Error();
    // The first line break is also the last character, which makes the error exactly one line.
    EXPECT_EQ(Error().find('\n'), Error().size() - 1);
  }
  // An empty list shows that none of the refused create commands left a service behind.
  EXPECT_EQ(Run({"list"}), kServiceControlDone);
  EXPECT_TRUE(Output().empty());
}

TEST_F(ServiceControlCommandTest, ACreatedServiceIsListedAndStoppedUntilDeletedThenNotInstalled) {
  ASSERT_EQ(Create("svc"), kServiceControlDone) << Error();
  EXPECT_EQ(Run({"list"}), kServiceControlDone);
  EXPECT_EQ(Output().rfind("name=svc installed=1 state=", 0), 0u) << Output();
  // The code returned by query tells the state of the service, so success here is
  // kServiceControlStopped and not kServiceControlDone.
  EXPECT_EQ(Run({"query", "svc"}), kServiceControlStopped);
  EXPECT_EQ(Output().rfind("name=svc installed=1 ", 0), 0u) << Output();

  EXPECT_EQ(Create("svc"), kServiceControlFailed);
  EXPECT_EQ(Error(), "QVServiceControl: svc: the service exists already\n");
  // Stopping a service that is not running is no error; it reports the stopped state.
  EXPECT_EQ(Run({"stop", "svc"}), kServiceControlStopped);
  EXPECT_EQ(Run({"check-access"}), kServiceControlDone);

  EXPECT_EQ(Run({"delete", "svc"}), kServiceControlDone);
  EXPECT_EQ(Run({"query", "svc"}), kServiceControlNotInstalled);
  EXPECT_EQ(Error(), "QVServiceControl: svc: the service is not installed\n");
  EXPECT_TRUE(Output().empty());
}

}  // namespace
