// QVSetupTool's "/install" with the real servers placed into service from
// the build's program folder over a temporary registry and data root.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "administration/library/AdminDataBase.h"
#include "administration/library/AdminInterface.h"
#include "dataserver/DataServerArchiveManager.h"
#include "dataserver/DataServerUserManager.h"
#include "foundation/PathHelpers.h"
#include "integration/FreePort.h"
#include "integration/TestClient.h"
#include "integration/TestServerSide.h"
#include "platform/ChildProcess.h"
#include "platform/Folder.h"
#include "platform/ServiceRegistry.h"
#include "platform/SystemdServiceControl.h"
#include "setup/CPServerUninstall.h"
#include "setup/QVSetupTool.h"
#include "setup/SetupServerLists.h"
#include "storage/CoreDBDataManager.h"
#include "storage/CoreDBProjectRecord.h"
#include "support/AdminRecordLists.h"
#include "support/ScopedEnvironment.h"
#include "support/TestServerProcess.h"
#include "support/TemporaryFolder.h"

namespace {

// No longer running: gone, or a zombie that nobody has reaped yet.
bool ProcessEnded(int32_t pid) {
  // The kernel drops this file once the process has been reaped, so a failed read below means that
  // it is gone.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  // The program name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one that ends it. The state letter follows after one space: in "123 (QVCPServer) Z 1" the
  // ')' is at 15 and the Z at 17.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Keeps the slash, so a file name can be appended directly: "/a/b" gives "/a/". Without any slash
// rfind gives npos, npos + 1 wraps to 0, and the result is empty.
std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// A file that cannot be opened reads as empty text, so a test that looks for the absence of
// something has to check first that the text is not empty.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "kind name password" lines of the credentials file: name → password.
std::map<std::string, std::string> ReadCredentials(const std::string& path) {
  // The key joins the first two words: the line "user alice pw" is stored as "user alice" with the
  // value pw. This holds for names without a space only; "User 1" would shift the words, so the
  // demonstration test splits its lines itself.
  std::map<std::string, std::string> passwords;
  std::ifstream in(path);
  std::string kind;
  std::string name;
  std::string password;
  while (in >> kind >> name >> password) passwords[kind + " " + name] = password;
  return passwords;
}

// Every test gets its own data root, registry and ports in a temporary folder. m_admin works on
// that installation in two ways: its local setters and service queries need no connection, while
// the user and server lists need LogInAsAdministrator first. Install runs the setup tool in this
// process, but the servers it starts are real processes that outlive the call, so the destructor
// ends them.
class SetupToolProcessTest : public ::testing::Test {
 protected:
  SetupToolProcessTest()
      : m_keys("QV_KEY_SETTINGS", m_side.GetKeySettingsPath().c_str()),
        m_noPassword("QV_PASSWORD", nullptr),
        m_root(m_folder.PathOf("root/")),
        m_registry(m_folder.PathOf("services/")),
        m_bin(FolderOf(CTestServerSide::GetProgramPath(ETestServer::kCentral))) {
    // The checks here are EXPECT, since ASSERT returns from the function and cannot be used in a
    // constructor. The registry is asked for with 0755 although the owner-only test expects 0700
    // after an install: the narrowing has to come from the install itself.
    EXPECT_EQ(::mkdir(m_registry.c_str(), 0755), 0);
    // The root comes before its three subfolders, as mkdir makes one level only.
    EXPECT_EQ(::mkdir(m_root.c_str(), 0700), 0);
    for (const char* sub : {"centralserver", "cpserver", "dataserver"}) {
      EXPECT_EQ(::mkdir((m_root + sub).c_str(), 0700), 0);
    }
    // The same registry path goes to the setup tool as "--registry", so m_admin sees the entries
    // that the tool places.
    m_admin.SetLocalServiceControl(std::make_unique<CServiceRegistry>(m_registry), m_registry);
    // The port setters below take no path, so the data root has to be set before them.
    m_admin.SetServerDataRoot(m_root.c_str());
    // Free ports, written before the install as an installer would.
    m_centralPort = FreePort();
    m_adminPort = FreePort();
    m_clientPort = FreePort();
    // Both ends of the link between the central server and the connection point server need the
    // same number, so m_centralPort is set here and again for the connection point server.
    EXPECT_TRUE(m_admin.SetCentralServerCPPort(m_centralPort));
    EXPECT_TRUE(m_admin.SetCentralServerAdminPort(m_adminPort));
    EXPECT_TRUE(m_admin.SetCPServerCentralServerPort(m_centralPort));
    EXPECT_TRUE(m_admin.SetCPServerUserPort(m_clientPort));
    // This port is not kept, because no test connects to the data server directly.
    EXPECT_TRUE(m_admin.SetDataServerCPPort(FreePort()));
  }

  // Runs also when an ASSERT has ended a test early, so servers of a half-done test do not stay
  // behind. The body runs before the members are destroyed, so the processes are told to end while
  // m_folder still exists. After an uninstall the list is empty and nothing is left to do.
  ~SetupToolProcessTest() override {
    m_admin.Disconnect();
    CServiceRegistry registry(m_registry);
    std::vector<std::string> names;
    if (registry.List(&names) == EServiceResult::kOk) {
      for (const std::string& name : names) registry.Terminate(name);
    }
  }

  // "/install" with these fields after the server folder; the exit status,
  // its error line in *line.
  int Install(const std::string& fields, std::string* line = nullptr, const std::string& serverFolder = "") {
    // The fields start with "|||", because the server folder is put in front of them as the first
    // field. An empty serverFolder means the build's own folder.
    std::ostringstream err;
    const int status = RunSetupTool({"--data-dir", m_root, "--registry", m_registry, "--listen-address",
                                     "127.0.0.1", "/install", (serverFolder.empty() ? m_bin : serverFolder) + fields},
                                    err);
    // The text is replaced on success too, so an earlier error line does not linger in a string
    // that a test uses again.
    if (line != nullptr) *line = err.str();
    return status;
  }

  // Gives the path only and creates nothing. Tests use it both for databases that must appear and
  // for ones that must not.
  std::string Database(const std::string& name) const { return m_root + "dataserver/databases/" + name; }

  // A server folder of links to the built programs, for an archive beside them.
  std::string MakeProgramsFolder() {
    // Works once per test, since a second mkdir of the same path fails. The links keep archives
    // out of the build's folder while the real programs run.
    const std::string programs = m_folder.PathOf("programs/");
    EXPECT_EQ(::mkdir(programs.c_str(), 0755), 0);
    for (const char* name : {"QVCentralServer", "QVCPServer", "QVDataServer"}) {
      EXPECT_EQ(::symlink((m_bin + name).c_str(), (programs + name).c_str()), 0);
    }
    return programs;
  }

  bool LogInAsAdministrator() {
    m_admin.SetHost("127.0.0.1");
    m_admin.SetPort(m_adminPort);
    // The password is made by the install, so it is read anew at each call and the credentials
    // file must exist by then. With no such line operator[] yields an empty password. The
    // connection stays open on success, for the caller to use and close.
    const std::string password = ReadCredentials(m_root + "credentials.txt")["administrator admin"];
    return m_admin.Login("admin", password.c_str()) == 0;
  }

  std::vector<std::string> UserNames() {
    // Needs a logged-in m_admin. A failed GetUsers gives an empty result as well, so the tests
    // assert the log-in before they compare names.
    CCoreList list;
    std::vector<std::string> names;
    if (m_admin.GetUsers(&list, 0)) {
      for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
        names.push_back(AdminText(static_cast<CAdminDataUser*>(p)->userName));
      }
      list.IterEnd();
    }
    // The records are freed here, after the names have been copied into strings of their own.
    DeleteAdminRecords(list);
    return names;
  }

  // The order of these members matters, as they are built from top to bottom: m_keys reads a path
  // from m_side, and m_root and m_registry are paths inside m_folder. Destruction runs the other
  // way, so m_admin goes before the folder it works on.
  CTestServerSide m_side;
  CScopedEnvironment m_keys;
  CScopedEnvironment m_noPassword;
  CTemporaryFolder m_folder{"setup-tool"};
  const std::string m_root;
  const std::string m_registry;
  const std::string m_bin;
  CAdminInterface m_admin;
  int32_t m_centralPort = 0;
  int32_t m_adminPort = 0;
  int32_t m_clientPort = 0;
};

// Follows one install from the exit status through the files and the administrator's lists to a
// real client log-in, then repeats it with the same fields and compares the files.
TEST_F(SetupToolProcessTest, InstallMakesAWorkingInstallationAndARepeatChangesNothing) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  // With the server folder in front this makes nine fields: the folder, the database path, Main,
  // alice, Alice, three empty ones and 0. The twelve bars after Alice are four separators, which
  // enclose the three empty fields. Fewer than nine fields would select a demonstration install.
  const std::string fields = "|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0";
  std::string line;
  ASSERT_EQ(Install(fields, &line), kSetupExitSuccess) << line;
  EXPECT_EQ(line, "");
  EXPECT_TRUE(m_admin.CheckLocalServerServices());

  const std::string credentials = m_root + "credentials.txt";
  struct stat info {};
  ASSERT_EQ(::stat(credentials.c_str(), &info), 0);
  // The mask drops the file type bits, which st_mode carries as well.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::map<std::string, std::string> passwords = ReadCredentials(credentials);
  // One line for the administrator and one for alice. The size is checked before operator[] is
  // used, since that would add a missing key and change the count.
  ASSERT_EQ(passwords.size(), 2u);
  ASSERT_EQ(passwords["user alice"].size(), kSetupPasswordLength);

  ASSERT_TRUE(LogInAsAdministrator());
  std::vector<CSetupCPServer> servers;
  ASSERT_TRUE(ReadSetupServerLists(m_admin, &servers));
  // Each level is asserted before the next one is indexed, as an empty vector must not be read at
  // [0].
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(servers[0].dataServers.size(), 1u);
  EXPECT_TRUE(servers[0].dataServers[0].connected);
  ASSERT_EQ(servers[0].dataServers[0].databases.size(), 1u);
  EXPECT_EQ(servers[0].dataServers[0].databases[0].name, "Main");
  EXPECT_TRUE(servers[0].dataServers[0].databases[0].open);
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"alice"}));
  m_admin.Disconnect();

  CTestClient client;
  ASSERT_TRUE(client.Connect(m_clientPort));
  // Shows that the password in the credentials file is the one the servers accept, over the same
  // port that a user's client takes.
  EXPECT_EQ(client.LogIn("alice", passwords["user alice"]).result, 0);
  client.Close();

  // One link secret in the three files, never in an event log.
  const std::string secret = AdminText(m_admin.GetDataServerAuthenticationId());
  EXPECT_EQ(secret.size(), 2 * kSetupLinkSecretBytes);
  EXPECT_EQ(AdminText(m_admin.GetCentralServerAuthenticationId()), secret);
  EXPECT_EQ(AdminText(m_admin.GetCPServerAuthenticationId()), secret);
  for (const char* name : {"centralserver/QVCentralServer", "cpserver/QVCPServer", "dataserver/QVDataServer"}) {
    SCOPED_TRACE(name);
    const std::string log = ReadText(m_root + name + ".events.log");
    // Without this check a missing log would pass, since the secret is not found in empty text
    // either.
    EXPECT_FALSE(log.empty());
    EXPECT_EQ(log.find(secret), std::string::npos);
  }

  // Regression: an install over an installation deleted its files. Now it
  // stops at the user step, since alice exists, and changes nothing.
  const std::string settings = ReadText(m_root + "centralserver/QVCentralServer.settings");
  const std::string options = ReadText(m_root + "cpserver/QVCPServer.cfg");
  EXPECT_EQ(Install(fields, &line), kSetupExitUserNotCreated);
  EXPECT_NE(line.find("unable create the user account"), std::string::npos) << line;
  EXPECT_EQ(ReadText(m_root + "centralserver/QVCentralServer.settings"), settings);
  EXPECT_EQ(ReadText(m_root + "cpserver/QVCPServer.cfg"), options);
  EXPECT_EQ(AdminText(m_admin.GetDataServerAuthenticationId()), secret);
  // The refused user step must not leave a new password in the file, nor replace alice's or the
  // administrator's.
  EXPECT_EQ(ReadCredentials(credentials), passwords);
  EXPECT_TRUE(PathExists(CCoreString((Database("Main") + "/HierarchyData.dat").c_str())));
}

// Regression: the first administrator password stayed in the settings in
// the clear. A changed password logs in after every stop and start right
// after it through the service control, the first one never again.
TEST_F(SetupToolProcessTest, AChangedPasswordLogsInAfterAStopAndAStartRightAfterIt) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  std::string line;
  ASSERT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line), kSetupExitSuccess)
      << line;
  const std::string first = ReadCredentials(m_root + "credentials.txt")["administrator admin"];
  // Has to come before the search below: find reports an empty string at position 0 of any text.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(ReadText(m_root + "centralserver/QVCentralServer.settings").find(first), std::string::npos);
  ASSERT_TRUE(LogInAsAdministrator());
  // Done over the administrator's connection, so the running central server takes the change and
  // has to keep it across the restarts below.
  ASSERT_EQ(m_admin.EditAdministrator("admin", "admin", "Changed-Password-2", 1), 1);
  m_admin.Disconnect();

  // Runs the real service control program and returns its exit status. The start value -1 stays if
  // the child does not start or does not end in time, so such a run cannot be taken for success.
  // The checks are EXPECT because the lambda returns a value.
  const auto control = [&](const std::string& command) {
    CPlatformChildProcess child;
    EXPECT_TRUE(CPlatformChildProcess::Start(m_bin + "QVServiceControl",
                                             {"--registry", m_registry, command, "QVCentralServer"}, &child));
    int32_t status = -1;
    EXPECT_TRUE(child.WaitForExit(CTestServerProcess::kBoundMs, &status));
    return status;
  };
  // Three rounds, so the password must survive being loaded again after restarts and not just the
  // first one. No pause lies between stop and start: the start must cope with a server that has
  // only just ended.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(control("stop"), 0);
    EXPECT_EQ(control("start"), 0);
    m_admin.SetHost("127.0.0.1");
    m_admin.SetPort(m_adminPort);
    // The old password is tried first, before a good log-in has happened in this round.
    EXPECT_NE(m_admin.Login("admin", first.c_str()), 0);
    EXPECT_EQ(m_admin.Login("admin", "Changed-Password-2"), 0);
    m_admin.Disconnect();
  }
}

// Walks both trees after a full install and checks the permission bits of every entry found, so a
// new file written by a server or by the tool is covered without being listed here.
TEST_F(SetupToolProcessTest, EverythingTheSetupToolAndTheServersWriteIsTheOwnersAlone) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  std::string line;
  ASSERT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line), kSetupExitSuccess)
      << line;
  // The servers have written their logs, lists and status files by now.
  ASSERT_TRUE(LogInAsAdministrator());
  m_admin.Disconnect();
  // Counts the entries so that a walk over an almost empty tree cannot pass.
  size_t checked = 0;
  for (const std::string& top : {m_root, m_registry}) {
    // lstat looks at the entry itself. A symbolic link is therefore reported as a link, and fails
    // the regular file check below, instead of passing with the mode of its target.
    const auto mode = [](const std::filesystem::path& path) {
      struct stat info {};
      EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
      return info.st_mode;
    };
    // Regression: the registry folder, its entries and status files, and
    // the data root were readable by everyone.
    EXPECT_EQ(mode(top) & 0777, 0700u) << top;
    // The iterator yields what lies below top but not top itself, which is why that one is checked
    // separately above.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
      const mode_t found = mode(entry.path());
      if (S_ISDIR(found)) {
        EXPECT_EQ(found & 0777, 0700u) << entry.path();
      } else {
        // Anything that is neither a folder nor a regular file, such as a socket or a pipe, fails
        // here.
        EXPECT_TRUE(S_ISREG(found)) << entry.path();
        EXPECT_EQ(found & 0777, 0600u) << entry.path();
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 20u);
}

// All runs share one installation, so each case starts from what the earlier ones left: Main and
// alice exist throughout, and bob appears only in runs that must fail.
TEST_F(SetupToolProcessTest, EachFailureStageHasItsStatusAndLine) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  std::string line;
  ASSERT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line), kSetupExitSuccess)
      << line;

  ASSERT_EQ(::mkdir(Database("Full").c_str(), 0700), 0);
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // install looks at the folder.
  std::ofstream(Database("Full") + "/file") << "x";
  // Lies beside the data root and not in it, which is what the second case needs.
  const std::string outside = m_folder.PathOf("outside");
  struct Case {
    std::string fields;
    int status;
    std::string text;
  };
  // Each case passes the stages before its own. The third names the existing Main, so the database
  // step is satisfied, and ALICE then meets alice: user names that differ only in case count as
  // the same.
  const Case cases[] = {
      {"|||" + Database("Full") + "|||Full|||bob|||Bob||||||||||||0", kSetupExitFolderNotEmpty,
       "unable create the database because the folder '" + Database("Full") + "' is not empty."},
      {"|||" + outside + "|||Outside|||bob|||Bob||||||||||||0", kSetupExitDatabaseNotCreated,
       "unable create the database '" + outside + "'."},
      {"|||" + Database("Main") + "|||Main|||ALICE|||Alice||||||||||||0", kSetupExitUserNotCreated,
       "unable create the user account."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(Install(c.fields, &line), c.status);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(line.rfind("Quindralvestone Setup: ", 0), 0u) << line;
    EXPECT_NE(line.find(c.text), std::string::npos) << line;
  }
  // A settings file whose administrator the accounts do not have.
  const std::string settingsPath = m_root + "centralserver/QVCentralServer.settings";
  // Kept so that the true settings can be put back; the installs further down have to log in
  // again.
  const std::string settings = ReadText(settingsPath);
  std::ofstream(settingsPath, std::ios::trunc)
      << "initial_administrator_name = admin\ninitial_administrator_password = NotThePassword1\n";
  EXPECT_EQ(Install("|||" + Database("Other") + "|||Other|||bob|||Bob||||||||||||0", &line), kSetupExitLoginRefused);
  EXPECT_NE(line.find("Quindralvestone Setup: The Quindralvestone Setup was unable to log in to the installed central "
                      "server as its initial administrator."),
            std::string::npos)
      << line;
  // The log-in comes before the database step, so a refused log-in leaves no folder.
  EXPECT_FALSE(PathExists(CCoreString(Database("Other").c_str())));
  std::ofstream(settingsPath, std::ios::trunc) << settings;

  ASSERT_TRUE(LogInAsAdministrator());
  // Nothing after a failed stage was done: no bob.
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"alice"}));
  m_admin.Disconnect();

  // An existing name (in another case): nothing created, the user made.
  EXPECT_EQ(Install("|||" + Database("Other") + "|||MAIN|||carol|||Carol||||||||||||0", &line), kSetupExitSuccess)
      << line;
  // MAIN matched the listed Main, so the path given for a new database was not used.
  EXPECT_FALSE(PathExists(CCoreString(Database("Other").c_str())));
  ASSERT_TRUE(LogInAsAdministrator());
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"alice", "carol"}));
  m_admin.Disconnect();

  // A folder that holds a database the data server does not list: the
  // create is refused there, and the open attaches it.
  ASSERT_NE(m_side.AddDatabase("Kept", ETestDatabase::kStandardFixture), -1) << m_side.GetProblem();
  // The fixture is built in the data folder of m_side, which this installation's data server does
  // not serve. Copying it gives a valid database folder that the server has no entry for.
  std::filesystem::copy(m_side.GetDataFolder(ETestServer::kData) + "databases/Kept", Database("Kept"),
                        std::filesystem::copy_options::recursive);
  EXPECT_EQ(Install("|||" + Database("Kept") + "|||Attached|||dave|||Dave||||||||||||0", &line), kSetupExitSuccess)
      << line;
  ASSERT_TRUE(LogInAsAdministrator());
  // The list follows the data server's open on its own timer.
  const std::set<std::string> expected = {"Main", "Standard fixture"};
  std::set<std::string> databases;
  // The steady clock is not moved by changes of the system time, so the wait keeps its bound.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  while (databases != expected && std::chrono::steady_clock::now() < end) {
    std::vector<CSetupCPServer> servers;
    ASSERT_TRUE(ReadSetupServerLists(m_admin, &servers));
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(servers[0].dataServers.size(), 1u);
    // Each round collects the open databases from scratch, since a name left over from an earlier
    // round could hide one that has closed.
    databases.clear();
    for (const CSetupDatabase& database : servers[0].dataServers[0].databases) {
      if (database.open) databases.insert(database.name);
    }
    if (databases != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Repeats the loop's condition as a check, because the loop also ends when the time is up; a
  // failure then prints both sets.
  EXPECT_EQ(databases, expected);
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"alice", "carol", "dave"}));
}

// Regression: the search for a connected data server never ended.
TEST_F(SetupToolProcessTest, ADataServerThatNeverConnectsEndsTheSearchAtItsBound) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  // The data server's secret is not the one of the other two.
  ASSERT_TRUE(m_admin.SetDataServerAuthenticationId(std::string(64, 'e').c_str()));
  // Both of these must be equal and differ from the data server's; otherwise an earlier stage
  // would fail and the search would not be reached.
  ASSERT_TRUE(m_admin.SetCentralServerAuthenticationId(std::string(64, 'a').c_str()));
  ASSERT_TRUE(m_admin.SetCPServerAuthenticationId(std::string(64, 'a').c_str()));
  CSetupOptions options;
  options.dataRoot = m_root;
  options.registry = m_registry;
  options.listenAddress = "127.0.0.1";
  std::ostringstream err;
  CSetupTimings timings;
  // A search of 1500 ms with pauses of 50 ms makes about 30 looks at most. The tool is built
  // directly here, since Install has no way to pass timings.
  timings.findDataServerMs = 1500;
  timings.findPauseMs = 50;
  CQVSetupTool tool(options, err, timings);
  // Install is bypassed, so the server folder has to be put in front of the fields by hand.
  const CSetupInstallFields fields =
      ParseInstallFields(m_bin + "|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0");
  EXPECT_EQ(tool.Install(fields), kSetupExitDatabaseNotCreated);
  EXPECT_NE(err.str().find("unable create the database '" + Database("Main") + "'."), std::string::npos) << err.str();
  // The install must keep a secret that is already set. Had it written a common one, the data
  // server would have connected.
  EXPECT_EQ(AdminText(m_admin.GetDataServerAuthenticationId()), std::string(64, 'e'));
  ASSERT_TRUE(LogInAsAdministrator());
  // The users come after the database, so the failed search leaves none.
  EXPECT_TRUE(UserNames().empty());
}

// Two of the three programs are present, and the error line has to name the one that is not.
TEST_F(SetupToolProcessTest, AServerThatDoesNotStartIsNamed) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  const std::string programs = m_folder.PathOf("programs/");
  ASSERT_EQ(::mkdir(programs.c_str(), 0755), 0);
  // MakeProgramsFolder is no use here, as it links all three programs.
  for (const char* name : {"QVCentralServer", "QVCPServer"}) {
    ASSERT_EQ(::symlink((m_bin + name).c_str(), (programs + name).c_str()), 0);
  }
  std::string line;
  EXPECT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line, programs),
            kSetupExitServersNotStarted);
  EXPECT_NE(line.find("unable to start one or more of the Quindralvestone servers"), std::string::npos) << line;
  EXPECT_NE(line.find("QVDataServer"), std::string::npos) << line;
  // The database is created through running servers, so nothing of it may exist yet.
  EXPECT_FALSE(PathExists(CCoreString(Database("Main").c_str())));
}

// Takes one installation through its later life. Every step relies on the state the step before it
// left, so the order of the blocks cannot be changed freely.
TEST_F(SetupToolProcessTest, StopStartUpgradeAndUninstall) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  std::string line;
  ASSERT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line), kSetupExitSuccess)
      << line;
  // Puts the two options for the temporary installation in front of each command. Only the status
  // is returned; the error text is dropped.
  const auto run = [&](const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"--data-dir", m_root, "--registry", m_registry};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::ostringstream err;
    return RunSetupTool(all, err);
  };
  EXPECT_EQ(run({"/stopservers", m_bin}), kSetupExitSuccess);
  EXPECT_FALSE(m_admin.IsAnyLocalServerServiceRunning());
  // Stopping ends the processes but leaves the entries, which the start below needs.
  EXPECT_TRUE(m_admin.AreLocalServerServicesPlaced());
  EXPECT_EQ(run({"/startservers", m_bin}), kSetupExitSuccess);
  EXPECT_TRUE(m_admin.CheckLocalServerServices());

  // The programs moved to another folder: the entries point there, running.
  const std::string moved = m_folder.PathOf("moved/");
  ASSERT_EQ(::mkdir(moved.c_str(), 0755), 0);
  // Copies: an entry names its program by its canonical path.
  for (const char* name : {"QVCentralServer", "QVCPServer", "QVDataServer"}) {
    std::filesystem::copy_file(m_bin + name, moved + name);
  }
  EXPECT_EQ(run({"/stopservers", m_bin}), kSetupExitSuccess);
  EXPECT_EQ(run({"/startservers", moved}), kSetupExitSuccess);
  EXPECT_TRUE(m_admin.CheckLocalServerServices());
  for (const char* name : {"QVCentralServer", "QVCPServer", "QVDataServer"}) {
    SCOPED_TRACE(name);
    CServiceEntry entry;
    ASSERT_EQ(CServiceRegistry(m_registry).ReadEntry(name, &entry), EServiceResult::kOk);
    // The expected path is made canonical too, since the temporary folder may itself be reached
    // through a link. FolderOf leaves a slash at the end, hence the one added here.
    EXPECT_EQ(FolderOf(entry.program), PlatformGetCanonicalPath(m_folder.PathOf("moved")) + "/");
  }
  // Unlike the move before, no stop goes first: the servers are still running from the moved
  // folder when they are sent back to the build's.
  EXPECT_EQ(run({"/startservers", m_bin}), kSetupExitSuccess);

  EXPECT_EQ(run({"/upgrade", m_bin}), kSetupExitSuccess);
  // An upgrade leaves the servers stopped, so the uninstall below starts with entries that have no
  // running process.
  EXPECT_FALSE(m_admin.IsAnyLocalServerServiceRunning());

  const std::string beside = m_folder.PathOf("beside.txt");
  std::ofstream(beside) << "stays";
  // A link inside the data root to a file outside it. The uninstall has to remove the link without
  // following it; the check on beside.txt at the end shows that the target was left alone.
  ASSERT_EQ(::symlink(beside.c_str(), (m_root + "dataserver/link").c_str()), 0);
  // Refused roots remove nothing.
  const char* home = std::getenv("HOME");
  // If HOME is not set, the second round tries "/" again, which must be refused just the same.
  for (const std::string& root : {std::string("/"), std::string(home != nullptr ? home : "/")}) {
    SCOPED_TRACE(root);
    std::ostringstream err;
    // Called directly because run puts m_root in front as the data folder.
    EXPECT_EQ(RunSetupTool({"--data-dir", root, "--registry", m_registry, "/uninstall", m_bin}, err),
              kSetupExitBadArguments);
  }
  EXPECT_TRUE(m_admin.AreLocalServerServicesPlaced());

  // The per-user folder, even inside the data root, is never touched.
  const std::string user = m_root + "user/";
  ASSERT_EQ(::mkdir(user.c_str(), 0700), 0);
  std::ofstream(user + "QVClient.cfg") << "kept";
  // Set only now and in force until the test ends, so the uninstall sees a user folder that lies
  // within the tree it clears.
  CScopedEnvironment userData("QV_USER_DATA_DIR", user.c_str());

  EXPECT_EQ(run({"/uninstall", m_bin}), kSetupExitSuccess);
  EXPECT_EQ(ReadText(user + "QVClient.cfg"), "kept");
  std::vector<std::string> names;
  ASSERT_EQ(CServiceRegistry(m_registry).List(&names), EServiceResult::kOk);
  EXPECT_TRUE(names.empty());
  for (const char* file : {"centralserver/QVCentralServer.cfg", "centralserver/QVCentralServer.settings",
                           "centralserver/QVCentralServer.events.log", "cpserver/QVCPServer.cfg",
                           "cpserver/QVCPServerDSInterface.cfg", "dataserver/QVDataServer.cfg", "dataserver/link",
                           "credentials.txt"}) {
    SCOPED_TRACE(file);
    struct stat info {};
    // lstat is needed for the link: stat would follow it and so would not show whether the link
    // itself is gone.
    EXPECT_NE(::lstat((m_root + file).c_str(), &info), 0);
  }
  // The uninstall takes the settings, logs and credentials, but the user's databases stay.
  EXPECT_TRUE(PathExists(CCoreString((Database("Main") + "/HierarchyData.dat").c_str())));
  EXPECT_EQ(ReadText(beside), "stays");
}

// Tries the three answers of the uninstaller in turn: no entry, an entry that points to another
// folder, and its own entry. No install is needed, since the entry is written by hand.
TEST_F(SetupToolProcessTest, TheUninstallerTakesOnlyItsOwnConnectionPointServerOut) {
  // Entries whose program is a stand-in QVCPServer of another folder.
  const std::string other = m_folder.PathOf("other/");
  ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
  std::ofstream(other + "QVCPServer") << "#!/bin/sh\nexit 0\n";
  // A file made by ofstream has no execute permission, so the script gets it here.
  ASSERT_EQ(::chmod((other + "QVCPServer").c_str(), 0755), 0);
  CServiceRegistry registry(m_registry);

  EXPECT_EQ(RunCPServerUninstall(m_admin, other), 0);  // no service

  CServiceEntry entry;
  entry.name = "QVCPServer";
  entry.displayName = "Quindralvestone Connection Point Server";
  entry.program = other + "QVCPServer";
  entry.dataFolder = m_root + "cpserver";
  ASSERT_EQ(registry.Create(entry), EServiceResult::kOk);
  // The entry is called QVCPServer here too, so the name alone must not decide: the program's
  // folder has to match the one given. The result is 0, as it is with no service at all.
  EXPECT_EQ(RunCPServerUninstall(m_admin, m_bin), 0);  // another folder's
  CServiceStatus status;
  ASSERT_EQ(registry.Query("QVCPServer", &status), EServiceResult::kOk);
  EXPECT_TRUE(status.installed);

  // The same entry, now asked for from its own folder: 1 says that a service was taken out.
  EXPECT_EQ(RunCPServerUninstall(m_admin, other), 1);  // stopped: deleted
  std::vector<std::string> names;
  ASSERT_EQ(registry.List(&names), EServiceResult::kOk);
  EXPECT_TRUE(names.empty());
}

TEST_F(SetupToolProcessTest, TheUninstallerStopsAndRemovesARunningConnectionPointServer) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  std::string line;
  ASSERT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line), kSetupExitSuccess)
      << line;
  // Kept for comparison, since removing the service must leave the server's settings as they were.
  const std::string options = ReadText(m_root + "cpserver/QVCPServer.cfg");
  EXPECT_EQ(RunCPServerUninstall(m_admin, m_bin), 1);
  EXPECT_FALSE(m_admin.IsCPServerServiceInstalled(""));
  // Only the one service may go; the other two must still be running.
  EXPECT_TRUE(m_admin.QueryCentralServerServiceState(""));
  EXPECT_TRUE(m_admin.QueryDataServerServiceState(""));
  EXPECT_EQ(ReadText(m_root + "cpserver/QVCPServer.cfg"), options);
}

// The administrator removes the connection point server: it starts the
// uninstaller beside it, which takes its service out.
TEST_F(SetupToolProcessTest, RemovingTheConnectionPointServerTakesItsServiceOut) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  std::string line;
  ASSERT_EQ(Install("|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0", &line), kSetupExitSuccess)
      << line;
  CServiceRegistry registry(m_registry);
  // The process id is taken before the removal, because the entry that holds it will be gone
  // afterwards.
  CServiceStatus before;
  ASSERT_EQ(registry.Query("QVCPServer", &before), EServiceResult::kOk);
  ASSERT_GT(before.pid, 0);
  ASSERT_TRUE(LogInAsAdministrator());
  std::vector<CSetupCPServer> servers;
  ASSERT_TRUE(ReadSetupServerLists(m_admin, &servers));
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(m_admin.RemoveCPServer(servers[0].id), 1);

  // The removal is done by another process, so RemoveCPServer may return before the service is
  // gone, and the result has to be waited for.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(CTestServerProcess::kBoundMs);
  CServiceStatus after;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < end) {
    // Two things must both hold: the registry no longer has the service, whether it says so by its
    // result or by the installed flag, and the old process has ended. A zombie counts as ended,
    // since it waits only for its parent to reap it.
    const EServiceResult result = registry.Query("QVCPServer", &after);
    gone = (result == EServiceResult::kNotInstalled || (result == EServiceResult::kOk && !after.installed)) &&
           ProcessEnded(before.pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);
  EXPECT_TRUE(m_admin.QueryCentralServerServiceState(""));
  EXPECT_TRUE(m_admin.QueryDataServerServiceState(""));
}

// Servers of another account: their data folders and the files written
// before their first start are that account's.
TEST_F(SetupToolProcessTest, TheServersOfAnotherAccountOwnTheirDataFolders) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  const passwd* account = ::getpwnam("nobody");
  // Only root may start processes as another account and give files away, so without it the test
  // is skipped and not failed.
  if (::geteuid() != 0 || account == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  // The account runs the programs from the build and its servers keep
  // their data in the test's folder: every folder above both must let
  // others pass (a clone or a temporary folder under a private one does not).
  const std::filesystem::path own = std::filesystem::path(m_folder.GetPath()).lexically_normal();
  // A path with a slash at the end has no file name, and its parent_path only drops that slash:
  // "/tmp/x/" gives "/tmp/x", and the second call gives "/tmp". The test's own folder is left out
  // because its mode is set below.
  const std::filesystem::path above = (own.has_filename() ? own : own.parent_path()).parent_path();
  for (const std::filesystem::path& start : {std::filesystem::path(m_bin).parent_path(), above}) {
    for (std::filesystem::path folder = start; folder != folder.root_path(); folder = folder.parent_path()) {
      struct stat info {};
      // For a folder the execute bit means passing through it. One closed folder on the way is
      // enough to block the account, so each is checked up to the root.
      if (::stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) {
        GTEST_SKIP() << folder << " does not let another account through";
      }
    }
  }
  // Copied now because getpwnam returns a pointer to static storage that a later call may
  // overwrite.
  const uid_t uid = account->pw_uid;
  const gid_t gid = account->pw_gid;
  // The account passes through the test's folders and reads the key settings.
  ASSERT_EQ(::chmod(m_folder.GetPath().c_str(), 0711), 0);
  // 0711 lets others pass through to a known path but not list the folder.
  ASSERT_EQ(::chmod(m_root.c_str(), 0711), 0);
  const std::string keys = m_folder.PathOf("keys.conf");
  // A copy owned by the account, as the original may lie in a folder that the account cannot
  // enter.
  std::filesystem::copy_file(m_side.GetKeySettingsPath(), keys);
  ASSERT_EQ(::chown(keys.c_str(), uid, gid), 0);
  // Replaces the value set by m_keys for the rest of this test. It is destroyed before the
  // fixture's members, so the values are put back in the right order.
  CScopedEnvironment keySettings("QV_KEY_SETTINGS", keys.c_str());

  std::ostringstream err;
  ASSERT_EQ(RunSetupTool({"--data-dir", m_root, "--registry", m_registry, "--listen-address", "127.0.0.1",
                          "--service-account", "nobody", "/install",
                          m_bin + "|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0"},
                         err),
            kSetupExitSuccess)
      << err.str();
  for (const char* path : {"centralserver", "cpserver", "dataserver", "centralserver/QVCentralServer.settings",
                           "centralserver/QVCentralServer.cfg", "cpserver/QVCPServerDSInterface.cfg",
                           "dataserver/QVDataServer.cfg"}) {
    SCOPED_TRACE(path);
    struct stat info {};
    // The files are checked as well as the folders: those written by root before the first start
    // would otherwise be closed to the servers.
    ASSERT_EQ(::lstat((m_root + path).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    if (S_ISDIR(info.st_mode)) {
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
  }
  struct stat credentials {};
  ASSERT_EQ(::stat((m_root + "credentials.txt").c_str(), &credentials), 0);
  // The credentials file is the exception: it stays with the account that ran the tool, so the
  // servers' account cannot read the passwords.
  EXPECT_EQ(credentials.st_uid, ::geteuid());
  EXPECT_EQ(credentials.st_mode & 0777, 0600u);
  CServiceRegistry registry(m_registry);
  for (const char* name : {"QVCentralServer", "QVCPServer", "QVDataServer"}) {
    SCOPED_TRACE(name);
    CServiceEntry entry;
    ASSERT_EQ(registry.ReadEntry(name, &entry), EServiceResult::kOk);
    EXPECT_EQ(entry.account, "nobody");
    CServiceStatus status;
    ASSERT_EQ(registry.Query(name, &status), EServiceResult::kOk);
    struct stat process {};
    // The owner of a process's folder in /proc is the account it runs as, so this shows what the
    // server really runs under and not just what the entry says.
    ASSERT_EQ(::stat(("/proc/" + std::to_string(status.pid)).c_str(), &process), 0);
    EXPECT_EQ(process.st_uid, uid);
  }
  // A repeat finds the folders the account's and goes to the user step.
  EXPECT_EQ(RunSetupTool({"--data-dir", m_root, "--registry", m_registry, "--listen-address", "127.0.0.1",
                          "--service-account", "nobody", "/install",
                          m_bin + "|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0"},
                         err),
            kSetupExitUserNotCreated)
      << err.str();
}

// Servers of an account that could not reach their folders were started and retried for minutes before exit 10.
TEST_F(SetupToolProcessTest, AnAccountThatCannotReachItsFoldersFailsTheInstallAtOnceNamingIt) {
  const passwd* account = ::getpwnam("nobody");
  if (::geteuid() != 0 || account == nullptr) GTEST_SKIP() << "needs root and the account nobody";
  // The data root lies in a folder only this account may pass.
  ASSERT_EQ(::chmod(m_folder.GetPath().c_str(), 0700), 0);
  std::ostringstream err;
  EXPECT_EQ(RunSetupTool({"--data-dir", m_root, "--registry", m_registry, "--listen-address", "127.0.0.1",
                          "--service-account", "nobody", "/install",
                          m_bin + "|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0"},
                         err),
            kSetupExitServersNotStarted);
  EXPECT_NE(err.str().find("The service account 'nobody' cannot reach '"), std::string::npos) << err.str();
  // The install must give up before it places anything, so the registry is still empty.
  std::vector<std::string> names;
  ASSERT_EQ(CServiceRegistry(m_registry).List(&names), EServiceResult::kOk);
  EXPECT_TRUE(names.empty());
}

// Where systemd cannot be used the servers are not placed, and no entry stays.
TEST_F(SetupToolProcessTest, WithoutSystemdTheSystemdFormPlacesNothing) {
  // The condition is turned round: the test needs a system without a usable systemd.
  if (PlatformIsSystemdUsable()) GTEST_SKIP() << "systemd runs here: the test would write real units";
  std::ostringstream err;
  EXPECT_EQ(RunSetupTool({"--data-dir", m_root, "--registry", m_registry, "--listen-address", "127.0.0.1", "--systemd",
                          "/install", m_bin + "|||" + Database("Main") + "|||Main|||alice|||Alice||||||||||||0"},
                         err),
            kSetupExitServersNotStarted);
  EXPECT_NE(err.str().find("unable to start one or more of the Quindralvestone servers"), std::string::npos)
      << err.str();
  std::vector<std::string> names;
  ASSERT_EQ(CServiceRegistry(m_registry).List(&names), EServiceResult::kOk);
  EXPECT_TRUE(names.empty());
  // The servers come before the database, so no folder was made for it.
  EXPECT_FALSE(PathExists(CCoreString(Database("Main").c_str())));
}

// Runs the install twice on one root, first with an archive that does not exist and then with a
// real one. The second run therefore also shows that a failed demonstration install can be
// repeated.
TEST_F(SetupToolProcessTest, ADemonstrationInstallRestoresTheArchiveAndMakesTheTwoUsers) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  // A server folder with links to the built programs and the archive of a
  // copy of the standard fixture database.
  const std::string programs = MakeProgramsFolder();
  ASSERT_NE(m_side.AddDatabase("Fixture", ETestDatabase::kStandardFixture), -1) << m_side.GetProblem();
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString((m_side.GetDataFolder(ETestServer::kData) + "databases/Fixture").c_str()));
  archives.SetOutputFolder(CCoreString(programs.c_str()));
  archives.SetBaseFileName("demo.qva");
  // Without a time stamp the archive is called exactly demo.qva, the name that the fields pass on.
  archives.SetTimeStampFlag(false);
  ASSERT_TRUE(archives.WriteArchive());

  std::string line;
  // Without the archive: not created, and no user is made.
  EXPECT_EQ(Install("|||" + Database("Demo") + "|||missing.qva", &line, programs), kSetupExitDatabaseNotCreated);
  EXPECT_NE(line.find("unable create the database '" + Database("Demo") + "'."), std::string::npos) << line;
  ASSERT_TRUE(LogInAsAdministrator());
  EXPECT_TRUE(UserNames().empty());
  m_admin.Disconnect();

  // Fewer than nine fields: a demonstration install.
  ASSERT_EQ(Install("|||" + Database("Demo") + "|||demo.qva", &line, programs), kSetupExitSuccess) << line;
  ASSERT_TRUE(LogInAsAdministrator());
  std::vector<CSetupCPServer> servers;
  ASSERT_TRUE(ReadSetupServerLists(m_admin, &servers));
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(servers[0].dataServers.size(), 1u);
  // The failed first run must not have left an entry, so exactly one database is listed.
  ASSERT_EQ(servers[0].dataServers[0].databases.size(), 1u);
  EXPECT_EQ(servers[0].dataServers[0].databases[0].name, kSetupDemoDatabaseName);
  EXPECT_EQ(UserNames(), (std::vector<std::string>{"User 1", "User 2"}));
  m_admin.Disconnect();
  // The archive's copy inside the roots is gone again.
  EXPECT_TRUE(PathExists(CCoreString((Database("Demo") + "/HierarchyData.dat").c_str())));
  std::vector<std::string> entries;
  // Looks at every name in the folder, so a leftover copy of the archive would show up beside
  // Demo.
  for (const auto& entry : std::filesystem::directory_iterator(m_root + "dataserver/databases")) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"Demo"}));

  // Their passwords are in the credentials file ("user User 1 <password>").
  std::ifstream in(m_root + "credentials.txt");
  std::map<std::string, std::string> passwords;
  std::string kind;
  std::string first;
  std::string number;
  std::string password;
  // An administrator line has three words, but a user line here has four, because the name holds a
  // space. "user User 1 pw" is stored as "User 1" with the value pw.
  while (in >> kind) {
    if (kind == "administrator") {
      in >> first >> password;
      continue;
    }
    in >> first >> number >> password;
    passwords[first + " " + number] = password;
  }
  ASSERT_EQ(passwords.size(), 2u);
  // Each password is tried by a client of its own, so one user's log-in cannot cover for the
  // other's.
  for (const auto& [name, secret] : passwords) {
    SCOPED_TRACE(name);
    CTestClient client;
    ASSERT_TRUE(client.Connect(m_clientPort));
    EXPECT_EQ(client.LogIn(name, secret).result, 0);
    client.Close();
  }
}

// The data server of the installation already knows the archive's two
// users by name, listed "User 2" first: each new user takes over the work
// of the database user of its own name, not of the one at its place in the
// list.
TEST_F(SetupToolProcessTest, EachDemonstrationUserIsAssignedTheDatabaseUserOfItsName) {
  ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
  const std::string programs = MakeProgramsFolder();
  // User 2 gets the lower id and comes first everywhere below. Matching by place would then hand
  // "Made by User 2" to User 1, and the last checks would fail.
  constexpr int64_t kUser2Before = 8001;
  constexpr int64_t kUser1Before = 8002;
  const std::string pair = m_folder.PathOf("pair");
  ASSERT_EQ(::mkdir(pair.c_str(), 0700), 0);
  {
    // The block ends the database object's life before the archive is written from its folder.
    CCoreDBDataManager database;
    ASSERT_TRUE(database.CreateDatabase(CCoreString(pair.c_str()), CCoreString("Pair"), CCoreString()));
    // The last argument of CreateProject is the owner, so each project's name tells whose it was
    // after the ids have changed.
    for (const auto& [name, user] : {std::pair{"Made by User 2", kUser2Before}, std::pair{"Made by User 1", kUser1Before}}) {
      CCoreDBProjectRecord record;
      ASSERT_NE(database.CreateProject(kNoneId, &record, CCoreString(name), CCoreString(), user), kNoneId) << name;
    }
    ASSERT_TRUE(database.CloseDatabase());
  }
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString(pair.c_str()));
  archives.SetOutputFolder(CCoreString(programs.c_str()));
  archives.SetBaseFileName("pair.qva");
  archives.SetTimeStampFlag(false);
  ASSERT_TRUE(archives.WriteArchive());
  {
    // The user manager gets only a bare file name; its owner supplies the folder, here that of the
    // data server to be installed.
    class CFolderOwner final : public CDataServerUserManagerOwner {
     public:
      explicit CFolderOwner(std::string folder) : m_folder(std::move(folder)) {}
      [[nodiscard]] CCoreString GetDataFolder() const override { return CCoreString(m_folder.c_str()); }

     private:
      std::string m_folder;
    } owner(m_root + "dataserver/");
    CDataServerUserManager users;
    // The owner is set before the file name, which has no folder of its own.
    users.SetOwner(&owner);
    ASSERT_TRUE(users.SetUserDataFileName(CCoreString("QVDataServerUserData.cfg")));
    // The users are written before the install, so the data server finds them at its first start.
    ASSERT_NE(users.AddUser(CCoreString("User 2"), kUser2Before, CCoreString()), nullptr);
    ASSERT_NE(users.AddUser(CCoreString("User 1"), kUser1Before, CCoreString()), nullptr);
    ASSERT_TRUE(users.MarkUserStored(kUser2Before));
    ASSERT_TRUE(users.MarkUserStored(kUser1Before));
  }

  std::string line;
  ASSERT_EQ(Install("|||" + Database("Demo") + "|||pair.qva", &line, programs), kSetupExitSuccess) << line;
  ASSERT_TRUE(LogInAsAdministrator());
  // Maps each name to the id that the central server gave the new user.
  std::map<std::string, int64_t> made;
  CCoreList list;
  ASSERT_TRUE(m_admin.GetUsers(&list, 0));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const auto* user = static_cast<CAdminDataUser*>(p);
    made[AdminText(user->userName)] = user->userId;
    // The tool logged each in once through the connection point server.
    EXPECT_EQ(user->logInCount, 1) << AdminText(user->userName);
  }
  list.IterEnd();
  // The list is used again for the database users below, so the first records have to go now.
  DeleteAdminRecords(list);
  // Checked before operator[] is used on the map further down, which would add a missing name with
  // id 0.
  ASSERT_EQ(made.size(), 2u);
  // The data server knows them by name.
  std::vector<CSetupCPServer> servers;
  ASSERT_TRUE(ReadSetupServerLists(m_admin, &servers));
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(servers[0].dataServers.size(), 1u);
  ASSERT_EQ(servers[0].dataServers[0].databases.size(), 1u);
  std::map<int64_t, std::string> listed;
  ASSERT_TRUE(m_admin.GetDatabaseUsers(servers[0].id, servers[0].dataServers[0].id,
                                       servers[0].dataServers[0].databases[0].id, &list));
  for (void* p = list.IterFirst(); p != nullptr; p = list.IterNext()) {
    const auto* user = static_cast<CAdminDataDatabaseUser*>(p);
    listed[user->userId] = AdminText(user->name);
  }
  list.IterEnd();
  DeleteAdminRecords(list);
  m_admin.Disconnect();
  // Comparing whole maps also rules out a leftover: an entry for 8001 or 8002 would make the sizes
  // differ.
  EXPECT_EQ(listed, (std::map<int64_t, std::string>{{made["User 1"], "User 1"}, {made["User 2"], "User 2"}}));
  std::ostringstream err;
  // The data server must let go of the database before this process opens the same files. The
  // servers were placed from the linked folder, so that is the one named.
  ASSERT_EQ(RunSetupTool({"--data-dir", m_root, "--registry", m_registry, "/stopservers", programs}, err), 0)
      << err.str();

  CCoreDBDataManager restored;
  ASSERT_TRUE(restored.OpenDatabase(CCoreString(Database("Demo").c_str())));
  for (const char* name : {"User 1", "User 2"}) {
    SCOPED_TRACE(name);
    const int64_t project = restored.FindSubprojectByName(kNoneId, CCoreString((std::string("Made by ") + name).c_str()));
    CCoreDBProjectRecord record;
    ASSERT_TRUE(restored.GetProject(project, &record));
    // For User 1 the project began with owner 8002 and must now carry the id in made["User 1"];
    // for User 2 the same holds with 8001.
    EXPECT_EQ(record.ownerUserId, made[name]);
  }
  restored.CloseDatabase();
}

}  // namespace
