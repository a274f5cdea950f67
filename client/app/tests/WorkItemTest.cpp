/*
 * Drives the Veltmark integration of a frame against small test libraries and checks what the host
 * does with them: loading, log-in, menu, panes, stored settings and the setup dialog. A test talks
 * to a library through two files. Script writes a control file that says how the library answers,
 * and the library appends its calls to a log that Calls and Called read back. The usual order is
 * Script, Install, LoadFrom, Login, then the action and a look at the log. Because the log keeps
 * growing, ClearCalls marks the point from which calls count.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QMetaObject>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClientAppFixture.h"
#include "client/app/MainTaskPanel.h"
#include "client/app/SealedSecretStore.h"
#include "client/app/VeltmarkSetupDialog.h"
#include "platform/gui/GuiEnvironment.h"
#include "client/app/VeltmarkIntegration.h"
#include "platform/gui/UserPrompts.h"
#include "support/ScopedTestClock.h"
#include "support/gui/GuiTestPixels.h"

namespace client_app_test {
namespace {

namespace fs = std::filesystem;

// Owns one temporary folder per test, holding the control file, the call log and a lib subfolder
// for installed libraries. The frame comes from the base fixture; the integration and the panel
// are reached through it, so the helpers work only once SetUp has made the frame.
class WorkItemTest : public ClientAppTest {
 protected:
  // The control path is exported and a first control file written before MakeFrame, so both are in
  // place whatever the frame does while it is built.
  void SetUp() override {
    ClientAppTest::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, which is why the
    // pattern is a writable string.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qv-workitem-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Resolves links in the temporary path, so a refusal in the path tests comes from the case
    // itself and not from a linked parent folder.
    m_folder = fs::canonical(pattern).string();
    m_log = m_folder + "/calls.log";
    m_control = m_folder + "/control";
    ASSERT_EQ(setenv("QV_TEST_WORKITEM_CONTROL", m_control.c_str(), 1), 0);
    Script({});
    MakeFrame();
  }
  // Integration() goes through m_frame, so the library is unloaded before the base class tears
  // down.
  void TearDown() override {
    (void)Integration().Unload();
    ClientAppTest::TearDown();
    std::error_code ignored;
    // Tests change the mode of this folder; the owner needs full access again before its contents
    // can be removed. The error_code overloads keep a failed clean-up from throwing.
    fs::permissions(m_folder, fs::perms::owner_all, ignored);
    fs::remove_all(m_folder, ignored);
  }

  CVeltmarkIntegration& Integration() { return m_frame->GetVeltmarkIntegration(); }

  // A copy of library in an owner-only folder (build folders may be
  // group-writable); its path.
  std::string Install(const char* library, const std::string& name = "libworkitem.so") {
    const std::string folder = m_folder + "/lib";
    fs::create_directories(folder);
    // create_directories is subject to the umask and copy_file takes over the source's mode, so
    // the modes of folder and file are both set outright. Loading needs read access only, hence
    // 0600 without an execute bit.
    chmod(folder.c_str(), 0700);
    const std::string path = folder + "/" + name;
    // An existing file of the same name is overwritten. Tests that load one library after another
    // pass different names, so that a file which may still be mapped is not rewritten.
    fs::copy_file(library, path, fs::copy_options::overwrite_existing);
    chmod(path.c_str(), 0600);
    return path;
  }
  // Replaces the whole control file; settings of an earlier script are gone unless they are
  // repeated. The log line is written first each time, so a call log is named even for an empty
  // script. The stream closes on return, so a library that is already loaded can be given new
  // answers in the middle of a test.
  void Script(const std::vector<std::string>& lines) {
    std::ofstream control(m_control, std::ios::trunc);
    control << "log = " << m_log << "\n";
    for (const std::string& line : lines) control << line << "\n";
  }
  // Returns one entry per log line, in call order. A missing log cannot be opened, so the loop
  // ends at once and the result is empty, which is how "nothing was called" looks.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    std::ifstream log(m_log);
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }
  // Compares from the start of the line only: "LoginUser" matches a call with whatever arguments,
  // while a longer prefix also checks the leading arguments.
  bool Called(const std::string& prefix) const {
    for (const std::string& call : Calls()) {
      if (call.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // Removing a log that does not exist is no error, so this may be called before the library has
  // run.
  void ClearCalls() const { fs::remove(m_log); }
  // Load takes no path; it works from the setting, which therefore has to be stored first.
  bool LoadFrom(const std::string& path, const std::string& sha256 = {}) {
    Integration().SetLibrarySetting(path, sha256);
    return Integration().Load();
  }
  // The full library loaded and "alice.v" logged in.
  void LogInLibrary(std::vector<std::string> script = {}) {
    // The caller's lines come first, followed by the same user, password, host and port that Login
    // passes below. A failed ASSERT leaves only this helper; the calling test carries on with the
    // failure recorded.
    script.insert(script.end(), {"user = alice.v", "password = pw", "host = tracker", "port = 9000"});
    Script(script);
    ASSERT_TRUE(LoadFrom(Install(QV_TEST_WORKITEM_FULL)));
    ASSERT_TRUE(Integration().Login("alice.v", "pw", "tracker", 9000));
    ASSERT_TRUE(Integration().IsCommunicationsAvailable());
  }
  [[nodiscard]] CMainTaskPanel& Panel() const { return *m_frame->GetMainDisplay()->GetMainTaskPanel(); }
  // Captions in panel order, so comparing the result checks the order of the groups as well as
  // their names.
  [[nodiscard]] std::vector<QString> GroupCaptions() const {
    std::vector<QString> captions;
    for (const auto& group : Panel().Groups()) captions.push_back(group->GetCaption());
    return captions;
  }

  std::string m_folder;
  // Named to the library by the first line of the control file.
  std::string m_log;
  std::string m_control;
};

// The digest as 64 lowercase hex digits. If the file cannot be opened, the failure is recorded and
// the digest of no data is returned.
QString Sha256Of(const std::string& path) {
  QFile file(QString::fromStdString(path));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

TEST_F(WorkItemTest, WithoutTheSettingNothingIsInstalledOrOpened) {
  EXPECT_FALSE(Integration().IsInstalled());
  EXPECT_FALSE(m_frame->GetCommandTable()->StateOf(kCommandSetupVeltmark).enabled);
  m_frame->SetWorkItemLibrary(Install(QV_TEST_WORKITEM_FULL), {});
  EXPECT_TRUE(Integration().IsInstalled());
  // Installed, the command still waits for a log-in (SessionTest).
  EXPECT_FALSE(m_frame->GetCommandTable()->StateOf(kCommandSetupVeltmark).enabled);
  // The installed file stays on disk; only the setting is cleared, so the failing Load below is
  // due to the setting.
  m_frame->SetWorkItemLibrary({}, {});
  EXPECT_FALSE(Integration().Load());
  EXPECT_FALSE(Integration().IsDllLoaded());
  // The log was not cleared in this test, so this also covers the time when the library was
  // installed: neither setting it nor asking IsInstalled ran it.
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WorkItemTest, AFileThatFailsItsChecksIsNeverRun) {
  struct Case {
    const char* name;
    // A function rather than a ready path, because the loop empties the lib folder and resets
    // modes before each case; the files must be made after that.
    std::function<std::string()> prepare;  // the setting
    std::string sha256;
  };
  const std::vector<Case> cases = {
      {"relative path", [this]() {
         const std::string path = Install(QV_TEST_WORKITEM_FULL);
         // Names the same well-formed file from the current folder, so only the form of the path
         // differs from a setting that loads.
         return fs::relative(path, fs::current_path()).string();
       }, {}},
      {"file writable by group", [this]() {
         const std::string path = Install(QV_TEST_WORKITEM_FULL);
         chmod(path.c_str(), 0620);
         return path;
       }, {}},
      {"folder above writable by others", [this]() {
         const std::string path = Install(QV_TEST_WORKITEM_FULL);
         // Opens the parent of lib to others while lib stays 0700 and the file 0600. The refusal
         // shows that folders further up are checked too.
         chmod(m_folder.c_str(), 0703);
         return path;
       }, {}},
      {"link to a group-writable file", [this]() {
         const std::string path = Install(QV_TEST_WORKITEM_FULL, "target.so");
         // The link lies in an owner-only folder; the group-write bit is on its target. The check
         // has to judge the file the link leads to.
         chmod(path.c_str(), 0660);
         const std::string link = m_folder + "/lib/link.so";
         fs::create_symlink(path, link);
         return link;
       }, {}},
      {"directory", [this]() {
         (void)Install(QV_TEST_WORKITEM_FULL);
         return m_folder + "/lib";
       }, {}},
      {"wrong SHA-256", [this]() { return Install(QV_TEST_WORKITEM_FULL); },
       std::string(64, '0')},
      {"malformed SHA-256", [this]() { return Install(QV_TEST_WORKITEM_FULL); }, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start each case with an empty lib folder and an owner-only parent, so that only the case's
    // own change can cause the refusal.
    fs::remove_all(m_folder + "/lib");
    chmod(m_folder.c_str(), 0700);
    const std::string setting = c.prepare();
    ClearCalls();
    EXPECT_FALSE(LoadFrom(setting, c.sha256));
    EXPECT_FALSE(Integration().IsDllLoaded());
    EXPECT_TRUE(Calls().empty());
    chmod(m_folder.c_str(), 0700);
  }
}

TEST_F(WorkItemTest, TheRightPinLoadsAndTheTokenIsTheDigestOfChallengeAndAnswer) {
  // Whole milliseconds: the client's clock reads no finer.
  const QVFileTime now = 0x01DB123456789ABCull - 0x01DB123456789ABCull % 10000;
  CScopedTestClock clock(now);
  // The clock and the mask both go into the challenge, which is formed during Load, so they are
  // set before it.
  ASSERT_TRUE(m_frame->GetOptions()->SetInteger(kOptionChallengeMask, 0x0F0F0F0F));
  Script({"answer = 1234567890123", "user = alice.v", "password = pw"});
  const std::string path = Install(QV_TEST_WORKITEM_FULL);
  ASSERT_TRUE(LoadFrom(path, Sha256Of(path).toStdString()));
  EXPECT_TRUE(Integration().IsDllLoaded());

  // The upper half of the time is kept and the lower half is XORed with the mask. Here 0x01DB1234
  // stays, and the next two bytes, 0x56 and 0x78, become 0x59 and 0x77.
  const uint64_t challenge = (now & 0xFFFFFFFF00000000ull) | ((now & 0xFFFFFFFFull) ^ 0x0F0F0F0Fu);
  // The library logs the challenge as a signed decimal number, hence the cast.
  EXPECT_TRUE(Called("InitProcess " + std::to_string(static_cast<int64_t>(challenge))));
  QByteArray bytes;
  const uint64_t answer = 1234567890123ull;
  // Sixteen bytes are hashed: the challenge, then the answer, each with its lowest byte first
  // whatever the byte order of the machine. The answer 1234567890123 is 0x11F71FB04CB, so its
  // bytes go in as CB 04 FB 71 1F 01 00 00. Swapping the two numbers or the byte order would give
  // another token.
  for (int i = 0; i < 8; ++i) bytes.append(static_cast<char>(challenge >> (8 * i)));
  for (int i = 0; i < 8; ++i) bytes.append(static_cast<char>(answer >> (8 * i)));
  const std::string token = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
  EXPECT_EQ(Integration().GetSessionToken(), token);

  EXPECT_TRUE(Integration().Login("alice.v", "pw", "tracker", 8307));
  // The token is the first argument of the calls made after loading; the next check shows the same
  // for a call without other arguments.
  EXPECT_TRUE(Called("LoginUser " + token + " alice.v tracker 8307"));
  (void)Integration().GetUnreadMessagesExistForUser();
  EXPECT_TRUE(Called("GetUnreadMessagesExistForUser " + token));
}

TEST_F(WorkItemTest, ALibraryWithoutARequiredExportIsNotUsable) {
  // Regression: a library released before stayed resident under the name
  // "/proc/self/fd/<n>" and was opened again in place of the checked file.
  ASSERT_TRUE(LoadFrom(Install(QV_TEST_WORKITEM_FULL, "full.so")));
  (void)Integration().Unload();
  // The first load logged calls of its own. From here on, an entry could only come from opening
  // the second file, or from the first library being used in its place.
  ClearCalls();
  EXPECT_FALSE(LoadFrom(Install(QV_TEST_WORKITEM_NOVERSION)));
  EXPECT_FALSE(Integration().IsDllLoaded());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(WorkItemTest, ALibraryThatRefusesIsShutDownWhenInitialisedAndReleased) {
  struct Case {
    const char* line;
    // Prefixes of the expected log lines, in order; InitProcess is logged with its challenge,
    // which is left out here.
    std::vector<std::string> calls;
  };
  // Each script stops loading one step later. A wrong version ends it after one call and a refused
  // initialisation after two. An answer of 0 or below comes after a successful initialisation, so
  // ShutDownIntegration has to follow.
  const std::vector<Case> cases = {
      {"api = 2", {"GetAPIVersion"}},
      {"init = 0", {"GetAPIVersion", "InitializeIntegration host frame"}},
      {"answer = 0", {"GetAPIVersion", "InitializeIntegration host frame", "InitProcess", "ShutDownIntegration"}},
      {"answer = -1", {"GetAPIVersion", "InitializeIntegration host frame", "InitProcess", "ShutDownIntegration"}},
  };
  const std::string path = Install(QV_TEST_WORKITEM_FULL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ClearCalls();
    Script({c.line});
    EXPECT_FALSE(LoadFrom(path));
    EXPECT_FALSE(Integration().IsDllLoaded());
    const std::vector<std::string> calls = Calls();
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].rfind(c.calls[i], 0), 0u) << calls[i];
    EXPECT_TRUE(Integration().GetSessionToken().empty());
    // Nothing of it is called afterwards.
    EXPECT_EQ(Integration().SelectVeltmarkItemID(m_frame.get()), -1);
    EXPECT_EQ(Calls().size(), c.calls.size());
  }
}

TEST_F(WorkItemTest, EveryWrapperIsNeutralWhenNotInstalledAndAfterUnloading) {
  // The order matters: the first pass needs a frame that has had no library yet, and the second
  // pass loads one.
  for (const bool unloaded : {false, true}) {
    SCOPED_TRACE(unloaded ? "unloaded" : "not installed");
    if (unloaded) {
      LogInLibrary();
      EXPECT_TRUE(Integration().Unload());
      // Drops the calls of log-in and unloading, so the final check sees only what the wrappers
      // caused.
      ClearCalls();
    }
    CVeltmarkIntegration& v = Integration();
    QWidget widget;
    // Output values start as something other than the neutral result. That way the checks on a and
    // text below show that the wrappers reset them and did not merely leave them alone.
    int32_t a = 9;
    int32_t b = 9;
    int64_t number = 9;
    CCoreString text("x");
    EXPECT_EQ(v.InitProcess(1), 0);
    EXPECT_FALSE(v.Login("a", "b", "c", 1));
    EXPECT_FALSE(v.Logout());
    EXPECT_FALSE(v.IsCommunicationsAvailable());
    EXPECT_EQ(v.GetSummaryMenuItem(), 0);
    EXPECT_EQ(v.GetConversationsMenuItem(), 0);
    EXPECT_EQ(v.GetWorkItemGroup(), 0);
    EXPECT_EQ(v.GetMessagesMenuItem(), 0);
    EXPECT_FALSE(v.GetMessagesIconIndexes(&a, &b));
    EXPECT_FALSE(v.GetUnreadMessagesExistForUser());
    EXPECT_EQ(v.GetMainDisplayImageList(&a), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(v.CreatePanelControl(1, 0, &widget), nullptr);
    EXPECT_FALSE(v.DestroyPanelControl(&widget));
    EXPECT_EQ(v.GetMenuStructure(), nullptr);
    EXPECT_FALSE(v.DestroyMenuStructure(nullptr));
    EXPECT_EQ(v.SelectVeltmarkItemID(&widget), -1);
    EXPECT_TRUE(v.SelectVeltmarkItemIDList(&widget).empty());
    EXPECT_FALSE(v.GetQVChangeDataForItem(1, &text));
    EXPECT_FALSE(v.CreateQVChangeDataForItem(1, &text));
    EXPECT_FALSE(v.GetAttributesForItem(1, &number, &text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_FALSE(v.UpdateToolbarsForPanel(&widget));
    EXPECT_FALSE(v.GetCanCloseControl(&widget));
    // There is nothing left to unload in either pass; the Unload that did release the library
    // returned true above.
    EXPECT_FALSE(v.Unload());
    EXPECT_TRUE(Calls().empty());
  }
}

TEST_F(WorkItemTest, TextsFilledToTheBufferEndAreReadUpToIt) {
  LogInLibrary({"item = 42|42|Fix the build|Change set 42", "fill = 1"});
  CCoreString text;
  ASSERT_TRUE(Integration().GetQVChangeDataForItem(42, &text, 256));
  // A size of 256 yields 255 characters, one fewer than the buffer holds. The attribute text below
  // follows the same pattern with 1023.
  EXPECT_EQ(text.GetLength(), 255);
  // Starts at 0, so the 42 expected below must have been written by the call.
  int64_t number = 0;
  ASSERT_TRUE(Integration().GetAttributesForItem(42, &number, &text));
  EXPECT_EQ(text.GetLength(), 1023);
  EXPECT_EQ(number, 42);
}

TEST_F(WorkItemTest, TheMenuBecomesTheIntegrationSet) {
  LogInLibrary({"image = 3000|4"});
  ASSERT_TRUE(m_frame->GetMainDisplay()->ShowIntegrationGroups());
  EXPECT_TRUE(m_frame->GetMainDisplay()->AreIntegrationGroupsShown());
  EXPECT_EQ(GroupCaptions(), (std::vector<QString>{"Veltmark", "Projects and Files", "Work Items"}));
  // Refers into the panel's own groups. It is not used after the second ShowIntegrationGroups
  // below, which may replace them.
  const auto& work = *Panel().Groups()[2];
  ASSERT_EQ(work.Subgroups().size(), 2u);
  EXPECT_FALSE(work.Subgroups()[0]->IsExpanded());
  EXPECT_FALSE(work.Subgroups()[1]->IsExpanded());
  // Has to be an ASSERT, since the next line dereferences the result.
  ASSERT_NE(work.FindItemById(kPaneVeltmarkItemActivity), nullptr);
  EXPECT_EQ(work.FindItemById(kPaneVeltmarkItemActivity)->GetImageIndex(), 1);
  EXPECT_EQ(work.FindItemById(7010)->GetImageIndex(), 5);
  EXPECT_EQ(work.FindItemById(7011)->GetImageIndex(), 4);
  EXPECT_EQ(work.Subgroups()[0]->FindItemById(7020)->GetImageIndex(), 4);
  EXPECT_EQ(Panel().Groups()[0]->FindItemById(7001)->GetText(), "Summary");
  // The messages item follows the unread messages: 5 with, 2 without.
  EXPECT_EQ(Panel().Groups()[0]->FindItemById(7003)->GetImageIndex(), 4 + 2);
  // A script replaces the previous one, so the image line is repeated to keep the base of 4. The
  // messages item then goes from 4 + 2 = 6 to 4 + 5 = 11.
  Script({"image = 3000|4", "unread = 1"});
  EXPECT_TRUE(m_frame->GetMainDisplay()->UpdateMessagesIcon());
  EXPECT_EQ(Panel().Groups()[0]->FindItemById(7003)->GetImageIndex(), 4 + 5);
  EXPECT_TRUE(Called("DestroyMenuStructure"));
  // No "3000.png" beside the library: no integration images, nothing else lost.
  EXPECT_FALSE(Panel().AddIntegrationImages());
  // One open to the group is refused as the library would be; a sound one is taken.
  QImage images(80, 20, QImage::Format_ARGB32);
  images.fill(Qt::darkCyan);
  // The file sits next to the installed library and is named after the first number of the image
  // line, 3000.
  const QString png = QString::fromStdString(m_folder + "/lib/3000.png");
  ASSERT_TRUE(images.save(png, "PNG"));
  // 0664 lets the group write and is refused; the same file is accepted below once its mode is
  // 0600, so the picture itself was not the reason.
  chmod(png.toLocal8Bit().constData(), 0664);
  EXPECT_FALSE(Panel().AddIntegrationImages());
  chmod(png.toLocal8Bit().constData(), 0600);
  EXPECT_TRUE(Panel().AddIntegrationImages());
  ASSERT_TRUE(m_frame->GetMainDisplay()->ShowIntegrationGroups());
  m_frame->resize(900, 560);
  ProcessPosted();
  EXPECT_TRUE(m_frame->GetMainDisplay()->ShowDefaultPane());
  // 7001 is the "Summary" item of the first group.
  EXPECT_EQ(m_frame->GetMainDisplay()->GetCurrentPaneId(), 7001);
  ProcessPosted();
  (void)SaveScreenshot(*m_frame, "integration-set");
}

TEST_F(WorkItemTest, AMalformedMenuIsReadWithinBounds) {
  struct Case {
    const char* menu;
    std::vector<QString> groups;
  };
  const std::vector<Case> cases = {
      {"malformed", {"Veltmark", "Projects and Files", QString(256, QLatin1Char('W')), "Negative"}},
      {"cycle", {"Veltmark", "Projects and Files", "Work Items"}},
      {"huge", {"Veltmark", "Projects and Files", "Work Items", "Many"}},
      {"emptyfirst", {"Projects and Files", "Shortcuts", "Veltmark", "Work Items"}},
  };
  LogInLibrary();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    // The library stays loaded and logged in throughout the loop; only the menu it hands out
    // changes.
    Script({std::string("menu = ") + c.menu, "user = alice.v", "password = pw", "host = tracker", "port = 9000"});
    ASSERT_TRUE(m_frame->GetMainDisplay()->ShowIntegrationGroups());
    EXPECT_EQ(GroupCaptions(), c.groups);
    if (std::string(c.menu) == "malformed") {
      EXPECT_TRUE(Panel().Groups()[3]->Items().empty());
    }
    if (std::string(c.menu) == "huge") {
      // Counts the items directly in the groups, not those in subgroups, and expects them to stay
      // below the node limit.
      size_t items = 0;
      for (const auto& group : Panel().Groups()) items += group->Items().size();
      EXPECT_LT(items, CWorkItemMenuGroup::kMaxNodes);
    }
  }
  // Without a menu the panel stays as it was.
  Script({"menu = none", "user = alice.v", "password = pw"});
  // These are the groups of the last case in the table; a failed ShowIntegrationGroups must leave
  // them untouched.
  const std::vector<QString> before = GroupCaptions();
  EXPECT_FALSE(m_frame->GetMainDisplay()->ShowIntegrationGroups());
  EXPECT_EQ(GroupCaptions(), before);
}

TEST_F(WorkItemTest, ALibraryWithoutAMenuWorksAndLeavesThePanel) {
  Script({"user = alice.v", "password = pw"});
  ASSERT_TRUE(LoadFrom(Install(QV_TEST_WORKITEM_NOMENU)));
  // The script names no host or port, and the log-in succeeds with values that appear nowhere in
  // it.
  ASSERT_TRUE(Integration().Login("alice.v", "pw", "h", 1));
  (void)m_frame->GetMainDisplay()->ShowStandardGroups();
  EXPECT_FALSE(m_frame->GetMainDisplay()->ShowIntegrationGroups());
  EXPECT_EQ(Panel().GetGroupCount(), 2);
}

TEST_F(WorkItemTest, ALibraryPaneThatRefusesToCloseStaysAndIsDestroyedOnceWhenLeft) {
  LogInLibrary({"refuse_close = 1"});
  CMainDisplay& display = *m_frame->GetMainDisplay();
  ASSERT_TRUE(display.ShowIntegrationGroups());
  ASSERT_TRUE(display.ShowPane(7010, 0));
  ASSERT_NE(display.GetLibraryPane(), nullptr);
  EXPECT_TRUE(Called("CreatePanelControl " + Integration().GetSessionToken() + " 7010 0"));
  m_frame->resize(900, 560);
  ProcessPosted();
  (void)SaveScreenshot(*m_frame, "library-pane");
  // The library refuses to close its pane, so the switch fails as a whole and the old pane stays
  // current.
  EXPECT_FALSE(display.ShowPane(kPaneProjectsAndFiles, 1));
  EXPECT_EQ(display.GetCurrentPaneId(), 7010);
  // The new script leaves out refuse_close, so the same switch can now succeed.
  Script({"user = alice.v", "password = pw", "host = tracker", "port = 9000"});
  ClearCalls();
  EXPECT_TRUE(display.ShowPane(kPaneProjectsAndFiles, 1));
  EXPECT_EQ(display.GetLibraryPane(), nullptr);
  int destroyed = 0;
  // Compares whole lines and counts them, because Called could not tell one destruction from two.
  for (const std::string& call : Calls()) destroyed += call == "DestroyPanelControl" ? 1 : 0;
  EXPECT_EQ(destroyed, 1);
}

TEST_F(WorkItemTest, TheHostTableIsCalledFromALibraryThread) {
  LogInLibrary();
  CMainDisplay& display = *m_frame->GetMainDisplay();
  ASSERT_TRUE(display.ShowIntegrationGroups());
  ASSERT_TRUE(display.ShowPane(7010, 0));
  // Known only as a QWidget, so its function is invoked by name. invokeMethod returns false if the
  // name or the argument types do not match, which the ASSERTs catch.
  QWidget* pane = display.GetLibraryPane();
  ASSERT_NE(pane, nullptr);
  // A conversation: the conversations pane opens and is given the values.
  ASSERT_TRUE(QMetaObject::invokeMethod(pane, "fireHost", Q_ARG(int, 2), Q_ARG(qint64, 3), Q_ARG(qint64, 4)));
  // The effects of the host call are checked only after posted work has been processed on this
  // thread.
  ProcessPosted();
  EXPECT_EQ(display.GetCurrentPaneId(), 7002);
  EXPECT_TRUE(Called("openItem 3 4"));
  // An item's activity is recorded for its pane.
  ASSERT_TRUE(QMetaObject::invokeMethod(display.GetLibraryPane(), "fireHost", Q_ARG(int, 1), Q_ARG(qint64, 42),
                                        Q_ARG(qint64, 0)));
  ProcessPosted();
  EXPECT_EQ(m_frame->GetPendingWorkItem(), 42);
  EXPECT_EQ(display.GetCurrentPaneId(), kPaneVeltmarkItemActivity);
  // The activity pane is current now, so a library pane is opened again to have something to call
  // from.
  ASSERT_TRUE(display.ShowPane(7010, 0));
  // The box appears while posted work is processed, so it has to be announced before the call.
  TestGuiEnvironment().ExpectMessageBox("The network connection with Veltmark close unexpectedly.", kIdOk);
  ASSERT_TRUE(QMetaObject::invokeMethod(display.GetLibraryPane(), "fireHost", Q_ARG(int, 0), Q_ARG(qint64, 0),
                                        Q_ARG(qint64, 0)));
  ProcessPosted();
  EXPECT_EQ(display.GetCurrentPaneId(), kPaneProjectsAndFiles);
}

TEST_F(WorkItemTest, APaneOfTheLibraryWithoutItFallsBackToProjectsAndFiles) {
  // Three stages follow, each getting one step further: no library set, a library that cannot be
  // loaded, and one that loads but refuses the user.
  TestGuiEnvironment().ExpectMessageBox("The Veltmark credentials have been set up*", kIdOk);
  EXPECT_FALSE(m_frame->GetMainDisplay()->ShowPane(7010, 0));
  EXPECT_EQ(m_frame->GetMainDisplay()->GetCurrentPaneId(), kPaneProjectsAndFiles);

  Integration().SetLibrarySetting(Install(QV_TEST_WORKITEM_NOVERSION), {});
  TestGuiEnvironment().ExpectMessageBox("The Veltmark integration could not be loaded.", kIdOk);
  EXPECT_FALSE(m_frame->GetMainDisplay()->ShowPane(7010, 0));
  EXPECT_EQ(m_frame->GetMainDisplay()->GetCurrentPaneId(), kPaneProjectsAndFiles);

  // The script accepts only alice.v, so the log-in of bob.v is refused by the library itself.
  ASSERT_TRUE(m_frame->SetVeltmarkUserName("bob.v"));
  Script({"user = alice.v", "password = pw"});
  Integration().SetLibrarySetting(Install(QV_TEST_WORKITEM_FULL, "full.so"), {});
  TestGuiEnvironment().ExpectMessageBox("The user 'bob.v' could not be logged into Veltmark.*", kIdOk);
  EXPECT_FALSE(m_frame->GetMainDisplay()->ShowPane(7010, 0));
  EXPECT_EQ(m_frame->GetMainDisplay()->GetCurrentPaneId(), kPaneProjectsAndFiles);
  // Shows that the last failure came from the log-in and not from loading.
  EXPECT_TRUE(Called("LoginUser"));
}

TEST_F(WorkItemTest, ThePasswordIsKeptSealedAndThePortDefaults) {
  ASSERT_TRUE(m_frame->SetVeltmarkPassword("pw of alice"));
  const CCoreString stored = m_frame->GetClientOptions()->GetWorkItemPassword();
  EXPECT_TRUE(CSealedSecretStore::IsSealed(stored));
  EXPECT_EQ(ToQString(*m_frame->GetVeltmarkPassword()), "pw of alice");
  // Both 1 and 65535 are treated like 0 and -5: setting them succeeds, but the port reads back as
  // 8307. A port such as 9000 is kept.
  for (const int32_t port : {0, 1, 65535, -5}) {
    SCOPED_TRACE(port);
    ASSERT_TRUE(m_frame->SetVeltmarkPort(port));
    EXPECT_EQ(m_frame->GetVeltmarkPort(), 8307);
  }
  ASSERT_TRUE(m_frame->SetVeltmarkPort(9000));
  EXPECT_EQ(m_frame->GetVeltmarkPort(), 9000);
}

TEST_F(WorkItemTest, TheSetupDialogStoresFirstAndThenLogsIn) {
  struct Case {
    const char* name;
    const char* library;  // null: none configured
    const char* host;
    const char* port;
    const char* user;
    const char* message;  // expected box, null for none
    bool staysOpen;
    const char* storedHost;
    int32_t storedPort;
    bool loggedIn;
  };
  // A refused log-in keeps the dialog open for another try, while a library that cannot be loaded
  // closes it after the message. In both cases the entered values are stored all the same.
  const std::vector<Case> cases = {
      {"accepted", QV_TEST_WORKITEM_FULL, "tracker", "9000", "alice.v", nullptr, false, "tracker", 9000, true},
      {"emptied host keeps the stored", QV_TEST_WORKITEM_FULL, "", "9000", "alice.v", nullptr, false, "tracker",
       9000, true},
      {"port 0", QV_TEST_WORKITEM_FULL, "tracker", "0", "alice.v", nullptr, false, "tracker", 8307, true},
      {"port 65535", QV_TEST_WORKITEM_FULL, "tracker", "65535", "alice.v", nullptr, false, "tracker", 8307, true},
      {"letters", QV_TEST_WORKITEM_FULL, "tracker", "abc", "alice.v", nullptr, false, "tracker", 8307, true},
      {"empty user name logs out", QV_TEST_WORKITEM_FULL, "tracker", "9000", "", nullptr, false, "tracker", 9000,
       false},
      {"refused", QV_TEST_WORKITEM_FULL, "tracker", "9000", "mallory",
       "The user 'mallory' could not be logged into Veltmark.*", true, "tracker", 9000, false},
      {"cannot be loaded", QV_TEST_WORKITEM_NOVERSION, "tracker", "9000", "alice.v",
       "The Veltmark integration could not be loaded.", false, "tracker", 9000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)Integration().Unload();
    // Any port: a port that is not valid is tried as 8307.
    Script({"user = alice.v", "password = pw"});
    // Each case gets a file of its own name, as a library from an earlier case was loaded before
    // it.
    Integration().SetLibrarySetting(Install(c.library, std::string(c.name) + ".so"), {});
    // A session to leave: the dialog logs out before it logs in again.
    ASSERT_EQ(Integration().Load(), std::string(c.library) == QV_TEST_WORKITEM_FULL);
    const bool full = std::string(c.library) == QV_TEST_WORKITEM_FULL;
    // Login is tried in each case, but has to succeed only with the full library.
    ASSERT_TRUE(Integration().Login("alice.v", "pw", "tracker", 9000) || !full);
    // Gives the case with an emptied host a stored value to fall back on.
    ASSERT_TRUE(m_frame->SetVeltmarkServer("tracker"));
    // Drops the calls of the preparation, so LogoutUser and LoginUser in the log come from the
    // dialog alone.
    ClearCalls();
    bool stayed = false;
    CVeltmarkSetupDialog dialog(m_frame.get());
    dialog.SetOwnerFrame(m_frame.get());
    // Only registers the steps; they run while RunDialog below shows the dialog. stayed is
    // captured by reference and carries the result out.
    TestGuiEnvironment().ExpectDialog("CVeltmarkSetupDialog", [&](QDialog& /*shown*/) {
      EXPECT_EQ(dialog.HostEdit()->text(), "tracker");
      EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
      dialog.HostEdit()->setText(c.host);
      dialog.PortEdit()->setText(c.port);
      dialog.UserEdit()->setText(c.user);
      dialog.PasswordEdit()->setText("pw");
      if (std::string(c.name) == "accepted") {
        m_frame->resize(900, 560);
        (void)SaveScreenshot(dialog, "setup-dialog");
      }
      // Announced before the click, because the box appears while OK is being handled.
      if (c.message != nullptr) TestGuiEnvironment().ExpectMessageBox(c.message, kIdOk);
      QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
      stayed = dialog.isVisible();
      if (stayed) {
        // Focus returns to the user name after a refusal. On a platform without an active window
        // no widget has the focus, which is accepted too.
        EXPECT_TRUE(dialog.UserEdit()->hasFocus() || QApplication::focusWidget() == nullptr);
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        // Ends the dialog that stayed open, so that RunDialog returns.
        dialog.reject();
      }
    });
    (void)GuiEnvironment().Prompts().RunDialog(dialog);
    EXPECT_EQ(stayed, c.staysOpen);
    EXPECT_EQ(ToQString(m_frame->GetVeltmarkServer()), c.storedHost);
    EXPECT_EQ(m_frame->GetVeltmarkPort(), c.storedPort);
    // Holds for the refused user as well: "mallory" is stored although the log-in failed, which
    // shows that storing comes first.
    EXPECT_EQ(ToQString(m_frame->GetVeltmarkUserName()), c.user);
    EXPECT_TRUE(CSealedSecretStore::IsSealed(m_frame->GetClientOptions()->GetWorkItemPassword()));
    EXPECT_EQ(Integration().IsCommunicationsAvailable(), c.loggedIn);
    if (std::string(c.name) == "empty user name logs out") {
      EXPECT_TRUE(Called("LogoutUser"));
      // An empty user name ends the session without starting a new one.
      EXPECT_FALSE(Called("LoginUser"));
    }
  }
}

}  // namespace
}  // namespace client_app_test
