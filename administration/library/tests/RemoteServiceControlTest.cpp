// The services of another computer through a stand-in of ssh: a script that
// records its arguments and its process id and runs what follows the host
// as the remote shell would, with a registry of its own.

#include "administration/library/RemoteServiceControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RemoteStandIn.h"
#include "administration/library/AdminServerPrograms.h"

namespace {

constexpr const char* kCP = kCPServerProgramName;
using remote_stand_in::ProcessAlive;

class RemoteServiceControlTest : public ::testing::Test {
 protected:
  RemoteServiceControlTest() {
    m_settings.sshProgram = m_standIn.Ssh();
    // Kept short so that tests of failing calls end quickly. ssh takes whole seconds, so 100 ms
    // shows up as ConnectTimeout=1 in the arguments.
    m_settings.connectTimeoutMs = 100;
    m_timings.slackMs = 300;
    m_timings.graceMs = 200;
    // This is also the value that Stop, which has no timeout parameter, sends as its --wait
    // argument.
    m_timings.stopWindowMs = 1000;
  }

  // A control whose remote program is a script of body.
  CRemoteServiceControl ControlAnswering(const std::string& body, const std::string& host = "127.0.0.1") {
    // Works on a copy, so one control's script does not carry over to the next control made in the
    // same test.
    CRemoteServiceSettings settings = m_settings;
    // The counter gives each script its own name, beginning with "answer-1", a name that the
    // argument test below relies on.
    settings.remoteProgram = m_standIn.WriteScript("answer-" + std::to_string(++m_scripts), body);
    return CRemoteServiceControl(host, settings, m_timings);
  }

  CRemoteStandIn m_standIn;
  CRemoteServiceSettings m_settings;
  CRemoteServiceTimings m_timings;
  int m_scripts = 0;
};

TEST(RemoteHostTextTest, OnlyDottedAddressesAndPlainHostNamesPass) {
  // The long rows sit on either side of the length limit: 63 + 63 + 63 + 61 letters and three dots
  // make 253 and pass, one more makes 254 and fails. A single label may have 63 characters but not
  // 64. A leading dash is refused since ssh could read it as an option. The row with a NUL gives
  // its length explicitly, as the string would otherwise end after "a".
  const struct {
    std::string host;
    bool valid;
  } cases[] = {
      {"127.0.0.1", true},
      {"10.1.2.3", true},
      {"build-7.example.org", true},
      {"a", true},
      {"A1-b2", true},
      {std::string(63, 'a') + "." + std::string(63, 'b'), true},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'),
       true},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'),
       false},
      {std::string(64, 'a'), false},
      {"", false},
      {"-", false},
      {"-oProxyCommand=touch /tmp/x", false},
      {"-host", false},
      {"a b", false},
      {"a;b", false},
      {"$(id)", false},
      {"`id`", false},
      {"host\n", false},
      {"a..b", false},
      {".a", false},
      {"a.", false},
      {"a_b", false},
      {"user@host", false},
      {"host:22", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.host + "\"");
    EXPECT_EQ(IsValidRemoteHostText(c.host), c.valid);
  }
}

TEST(RemoteServiceArgvTest, IsTheFixedFormWithTheHostAfterTheOptionsEnd) {
  CRemoteServiceSettings settings;
  std::vector<std::string> argv;
  // With default settings no identity or known-hosts argument appears, and a false wait flag
  // leaves out --wait altogether.
  ASSERT_TRUE(BuildRemoteServiceArgv(settings, "build-7", "query", kCP, false, 0, &argv));
  // BatchMode keeps ssh from prompting, which would hang an unattended call, and "--" ends the
  // options so that the host cannot be taken for one.
  EXPECT_EQ(argv, (std::vector<std::string>{"-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "-o",
                                            "StrictHostKeyChecking=yes", "-p", "22", "--", "build-7",
                                            "QVServiceControl", "query", "QVCPServer"}));

  settings.port = 2222;
  // The blank must survive inside one argument: the list is handed over word by word, so no
  // quoting is added.
  settings.identityFile = "/home/admin/.ssh/id key";
  settings.knownHostsFile = "/home/admin/known";
  settings.remoteProgram = "/opt/qv/bin/QVServiceControl";
  // Rounded up to whole seconds, 1500 ms becomes ConnectTimeout=2. Rounding down would cut the
  // time that was asked for.
  settings.connectTimeoutMs = 1500;
  ASSERT_TRUE(BuildRemoteServiceArgv(settings, "10.0.0.9", "stop", kDataServerProgramName, true, 120000, &argv));
  EXPECT_EQ(argv, (std::vector<std::string>{"-o", "BatchMode=yes", "-o", "ConnectTimeout=2", "-o",
                                            "StrictHostKeyChecking=yes", "-p", "2222", "-i",
                                            "/home/admin/.ssh/id key", "-o", "UserKnownHostsFile=/home/admin/known",
                                            "--", "10.0.0.9", "/opt/qv/bin/QVServiceControl", "stop", "QVDataServer",
                                            "--wait", "120000"}));

  ASSERT_TRUE(BuildRemoteServiceArgv(CRemoteServiceSettings{}, "h", "check-access", "", false, 0, &argv));
  // The last three words are the host, the program and the command, so the empty service name
  // added no empty argument.
  EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()),
            (std::vector<std::string>{"h", "QVServiceControl", "check-access"}));
}

TEST(RemoteServiceArgvTest, RefusesWhatCouldChangeTheRemoteCommandLine) {
  // Gives settings that differ from the defaults only in program and port, so each row below
  // departs from an accepted call in one respect.
  const auto with = [](std::string program, int32_t port = 22) {
    CRemoteServiceSettings settings;
    settings.remoteProgram = std::move(program);
    settings.port = port;
    return settings;
  };
  // ssh joins the words after the host with blanks and gives them to the remote shell, so a blank,
  // quote or semicolon there would change the command. Commands and services are therefore limited
  // to known names, and a service must be present or absent as the command requires.
  const struct {
    std::string what;
    CRemoteServiceSettings settings;
    std::string host;
    std::string command;
    std::string service;
  } cases[] = {
      {"program with a blank", with("QV ServiceControl"), "h", "query", kCP},
      {"program with ;", with("QVServiceControl;id"), "h", "query", kCP},
      {"program with $()", with("$(id)"), "h", "query", kCP},
      {"program with a quote", with("QV'x"), "h", "query", kCP},
      {"program empty", with(""), "h", "query", kCP},
      {"port 0", with("QVServiceControl", 0), "h", "query", kCP},
      {"port 65536", with("QVServiceControl", 65536), "h", "query", kCP},
      {"host", with("QVServiceControl"), "-oProxyCommand=x", "query", kCP},
      {"command", with("QVServiceControl"), "h", "delete", kCP},
      {"command terminate", with("QVServiceControl"), "h", "terminate", kCP},
      {"service", with("QVServiceControl"), "h", "query", "QVOther"},
      {"service with ;", with("QVServiceControl"), "h", "query", "QVCPServer;id"},
      {"service for check-access", with("QVServiceControl"), "h", "check-access", kCP},
      {"no service", with("QVServiceControl"), "h", "start", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The leftover word shows that a refusal empties the list, so a caller that overlooks the
    // false result holds no usable arguments.
    std::vector<std::string> argv = {"left"};
    EXPECT_FALSE(BuildRemoteServiceArgv(c.settings, c.host, c.command, c.service, false, 0, &argv));
    EXPECT_TRUE(argv.empty());
  }
}

TEST(RemoteQueryAnswerTest, OnlyOneWholeLineThatAgreesWithTheExitStatusIsRead) {
  // The exit status repeats the state: 0 goes with state 4, running, and 3 with state 1, stopped.
  // An answer counts only when both agree.
  const std::string running = "name=QVCPServer installed=1 state=4 accepts_stop=1 pid=812 exit=0 specific=0 marked=0\n";
  const std::string stopped = "name=QVCPServer installed=1 state=1 accepts_stop=0 pid=0 exit=3 specific=7 marked=1\n";
  CServiceStatus status;
  ASSERT_TRUE(ParseRemoteQueryAnswer(running, 0, kCP, &status));
  EXPECT_TRUE(status.installed);
  EXPECT_EQ(status.state, EPlatformServiceState::kRunning);
  EXPECT_TRUE(status.acceptsStop);
  EXPECT_EQ(status.pid, 812);
  ASSERT_TRUE(ParseRemoteQueryAnswer(stopped, 3, kCP, &status));
  EXPECT_EQ(status.state, EPlatformServiceState::kStopped);
  EXPECT_EQ(status.exitCode, 3u);
  EXPECT_EQ(status.serviceSpecificExitCode, 7u);
  EXPECT_TRUE(status.markedForDelete);

  // Most rows spoil one thing in an otherwise good answer. Where the state is not running, as in
  // "not installed", the exit code is 3, so the refusal cannot be put down to a mismatch with the
  // exit status.
  const struct {
    std::string what;
    std::string output;
    int32_t exitCode;
  } bad[] = {
      {"running, exit 3", running, 3},
      {"stopped, exit 0", stopped, 0},
      {"exit 1", running, 1},
      {"no line end", running.substr(0, running.size() - 1), 0},
      {"two lines", running + running, 0},
      {"empty", "", 0},
      {"another service", "name=QVDataServer" + running.substr(14), 0},
      {"a field missing", "name=QVCPServer installed=1 state=4 accepts_stop=1 pid=812 exit=0 specific=0\n", 0},
      {"a field more", running.substr(0, running.size() - 1) + " more=1\n", 0},
      {"fields swapped", "name=QVCPServer state=4 installed=1 accepts_stop=1 pid=812 exit=0 specific=0 marked=0\n", 0},
      {"state 9", "name=QVCPServer installed=1 state=9 accepts_stop=1 pid=812 exit=0 specific=0 marked=0\n", 3},
      {"not installed", "name=QVCPServer installed=0 state=1 accepts_stop=0 pid=0 exit=0 specific=0 marked=0\n", 3},
      {"pid negative", "name=QVCPServer installed=1 state=4 accepts_stop=1 pid=-1 exit=0 specific=0 marked=0\n", 0},
      {"flag 2", "name=QVCPServer installed=1 state=4 accepts_stop=2 pid=812 exit=0 specific=0 marked=0\n", 0},
      {"two blanks", "name=QVCPServer  installed=1 state=4 accepts_stop=1 pid=812 exit=0 specific=0 marked=0\n", 0},
      {"carriage return", running.substr(0, running.size() - 1) + "\r\n", 0},
      {"longer than 512", running.substr(0, running.size() - 1) + std::string(512, ' ') + "\n", 0},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    // Planted so that the check for 0 below proves that a refused answer clears the status and
    // leaves no values from an earlier parse.
    status.pid = 99;
    EXPECT_FALSE(ParseRemoteQueryAnswer(c.output, c.exitCode, kCP, &status));
    EXPECT_EQ(status.pid, 0);
  }
}

TEST_F(RemoteServiceControlTest, MalformedAnswersAreFailures) {
  const std::string line = "name=QVCPServer installed=1 state=4 accepts_stop=1 pid=5 exit=0 specific=0 marked=0";
  const struct {
    std::string what;
    std::string body;
  } cases[] = {
      {"two lines", "echo '" + line + "'; echo '" + line + "'"},
      {"10 KB of garbage", "head -c 10240 /dev/urandom"},
      {"exit 0 without a line", "exit 0"},
      {"the line and exit 1", "echo '" + line + "'; exit 1"},
      {"the line without its end", "printf '%s' '" + line + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CRemoteServiceControl control = ControlAnswering(c.body);
    CServiceStatus status;
    // Only success is ruled out, without naming a result, because the cases fail in different ways
    // and the random bytes differ on each run.
    EXPECT_NE(control.Query(kCP, &status), EServiceResult::kOk);
    EXPECT_FALSE(status.installed);
  }
  // The same line alone is an answer.
  CRemoteServiceControl control = ControlAnswering("echo '" + line + "'");
  CServiceStatus status;
  EXPECT_EQ(control.Query(kCP, &status), EServiceResult::kOk);
  EXPECT_EQ(status.pid, 5);
}

TEST_F(RemoteServiceControlTest, CommandsThatAnswerNothingFailOnAnyOutput) {
  EXPECT_TRUE(ControlAnswering("exit 0").CheckFullAccess());
  // The exit status is the same as in the line above, so it is the unexpected output alone that
  // turns the answer into a failure.
  EXPECT_FALSE(ControlAnswering("echo yes; exit 0").CheckFullAccess());
  EXPECT_FALSE(ControlAnswering("exit 5").CheckFullAccess());
  // Even exit status 0 is not believed once there is output. The lines that follow fix the meaning
  // of the statuses: 6 timed out, 4 not installed, 3 not running.
  EXPECT_EQ(ControlAnswering("echo started").Start(kCP, 1000), EServiceResult::kInvalid);
  EXPECT_EQ(ControlAnswering("exit 6").Start(kCP, 1000), EServiceResult::kTimedOut);
  EXPECT_EQ(ControlAnswering("exit 4").Start(kCP, 1000), EServiceResult::kNotInstalled);
  EXPECT_EQ(ControlAnswering("exit 3").Stop(kCP), EServiceResult::kNotRunning);
  EXPECT_EQ(ControlAnswering("exit 6").Stop(kCP), EServiceResult::kTimedOut);
  // ssh's own failure, and a remote program that is not there.
  EXPECT_EQ(ControlAnswering("exit 255").Stop(kCP), EServiceResult::kUnreachable);
  EXPECT_EQ(ControlAnswering("exit 127").Stop(kCP), EServiceResult::kInvalid);
}

TEST_F(RemoteServiceControlTest, ARemoteProgramThatNeverAnswersEndsAtTheBoundWithItsSsh) {
  // An ignored signal stays ignored across exec, so sleep does not react to SIGTERM either and has
  // to be ended by force. Its 1000 seconds lie far beyond any bound set in the fixture.
  CRemoteServiceControl control = ControlAnswering("trap '' TERM; exec sleep 1000");
  CServiceStatus status;
  EXPECT_EQ(control.Query(kCP, &status), EServiceResult::kTimedOut);
  const std::vector<std::string> pids = m_standIn.Pids();
  ASSERT_EQ(pids.size(), 1u);
  // Returning in time is not enough: the ssh process must be gone as well, or each timed-out call
  // would leave one behind.
  EXPECT_FALSE(ProcessAlive(pids[0]));
}

TEST_F(RemoteServiceControlTest, EachCallRunsSshWithTheFixedArgvAndTheWindow) {
  CRemoteServiceControl control = ControlAnswering("exit 0", "build-7");
  // An unusual number, so that finding it in the recorded arguments proves it was passed through
  // and is not some default.
  EXPECT_EQ(control.Start(kCP, 4321), EServiceResult::kOk);
  EXPECT_EQ(control.Stop(kCP), EServiceResult::kOk);
  EXPECT_EQ(control.WaitForStop(kCP, 1000), EServiceResult::kOk);
  EXPECT_TRUE(control.CheckFullAccess());
  const auto calls = m_standIn.Calls();
  // Four calls but three runs: WaitForStop answers without ssh, since the stop command before it
  // already carried the wait.
  ASSERT_EQ(calls.size(), 3u);
  const std::string program = m_standIn.PathOf("answer-1");
  const std::vector<std::string> head = {"-o", "BatchMode=yes", "-o", "ConnectTimeout=1", "-o",
                                         "StrictHostKeyChecking=yes", "-p", "22", "--", "build-7", program};
  // Appends the command's own words to the part that all three calls share.
  const auto expect = [&head](std::vector<std::string> tail) {
    std::vector<std::string> all = head;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  EXPECT_EQ(calls[0], expect({"start", "QVCPServer", "--wait", "4321"}));
  EXPECT_EQ(calls[1], expect({"stop", "QVCPServer", "--wait", "1000"}));
  EXPECT_EQ(calls[2], expect({"check-access"}));
}

TEST_F(RemoteServiceControlTest, WhatStaysOnThisComputerStartsNoSsh) {
  CRemoteServiceControl control = ControlAnswering("exit 0");
  CServiceEntry entry;
  entry.name = kCP;
  EXPECT_EQ(control.Create(entry), EServiceResult::kInvalid);
  EXPECT_EQ(control.Delete(kCP), EServiceResult::kInvalid);
  EXPECT_EQ(control.Terminate(kCP), EServiceResult::kInvalid);
  // Filled beforehand to show that a refused List empties the caller's vector.
  std::vector<std::string> names = {"x"};
  EXPECT_EQ(control.List(&names), EServiceResult::kInvalid);
  EXPECT_TRUE(names.empty());
  // A refused host or name starts nothing either.
  CServiceStatus status;
  // Were this host text handed to ssh as an option, its command would create the file x. The last
  // check of the test looks for that file.
  EXPECT_EQ(ControlAnswering("exit 0", "-oProxyCommand=touch " + m_standIn.PathOf("x")).Query(kCP, &status),
            EServiceResult::kInvalid);
  EXPECT_EQ(control.Query("QVOther", &status), EServiceResult::kInvalid);
  EXPECT_TRUE(m_standIn.Calls().empty());
  EXPECT_FALSE(m_standIn.Exists("x"));
}

}  // namespace
