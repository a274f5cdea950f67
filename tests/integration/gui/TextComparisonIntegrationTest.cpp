// The two-way text window over versions that live on the three servers:
// its calling project comparison (a double) hands it the next changed
// file, whose versions are fetched through the request runner from the
// servers; a text pair is shown in place, any other file is left to the
// pane.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/VersionContentCodec.h"
#include "client/data/ProjectEntity.h"
#include "client/textcompare/BlockComparisonView.h"
#include "client/textcompare/FileComparisonViewThreeWay.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/TextCompareStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientFiles.h"
#include "platform/gui/CommandTable.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestInput.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The window with the log-in answered by the test: the frame itself is
// not logged in, the data manager is.
class CConnectedTwoWay : public CFileComparisonViewTwoWay {
 public:
  explicit CConnectedTwoWay(QWidget* parent) : CFileComparisonViewTwoWay(parent) {}
  [[nodiscard]] bool IsConnected() const override { return true; }
};

// The three-way window derives from a class of its own, so it needs the same override again.
class CConnectedThreeWay : public CFileComparisonViewThreeWay {
 public:
  explicit CConnectedThreeWay(QWidget* parent) : CFileComparisonViewThreeWay(parent) {}
  [[nodiscard]] bool IsConnected() const override { return true; }
};

// A project comparison window as the text window sees it: one answer.
class CCallingPaneDouble : public CComparisonCallingPane {
 public:
  // Both directions are always reported as available, so a request for the next file is not
  // stopped before it reaches the pane.
  bool HasNextChangedFile() override { return true; }
  bool HasPreviousChangedFile() override { return true; }
  bool GetAdjacentFile(bool /*next*/, CAdjacentFile* out) override {
    // Two-way and three-way requests share this counter. The answer is copied out, so a test has
    // to fill it before it asks for the next file.
    ++asked;
    *out = answer;
    return true;
  }
  bool GetAdjacentChangedFile(bool /*next*/, CAdjacentChangedFile* out) override {
    ++asked;
    *out = threeWay;
    return true;
  }
  int32_t GetSelectedRowKind() override { return kind; }
  // Of the row kinds, 3 alone counts as changed on both sides. The cases named added and deleted
  // set 1 and 2 and so get false here.
  bool IsSelectedChangedOnBothSides() override { return kind == 3; }
  // The request is counted and not carried out. A count of 1 tells a test that the window gave the
  // file back to the pane, a count of 0 that it dealt with the file itself.
  void RequestReopen() override { ++reopenRequests; }
  bool ReopenIfRequested() override { return false; }
  void ClearReopenRequest() override {}
  CCoreString GetSourceCaption() const override { return {}; }
  CCoreString GetTargetCaption() const override { return {}; }

  int32_t kind = 3;
  CAdjacentFile answer;
  CAdjacentChangedFile threeWay;
  int asked = 0;
  int reopenRequests = 0;
};

// The result of the parse is dropped, so this helper suits short texts written in the test.
// Contents that come from the servers are parsed with a check where they are read.
std::unique_ptr<CReadOnlyTextFileManager> Parse(const std::string& bytes) {
  auto text = std::make_unique<CReadOnlyTextFileManager>();
  (void)text->Parse(bytes.data(), static_cast<int64_t>(bytes.size()));
  return text;
}

// The servers are shared by the suite, while each test has its own project, working folder and
// window. Open works on the members m_first, m_second and m_window, so it keeps one window at a
// time; a test may also build its window itself.
class TextComparisonIntegrationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_side = std::make_unique<CTestServerSide>();
    // A failure at any step leaves s_side null, which SetUp turns into a skip. The user and the
    // database have to exist before the servers start and the client logs in.
    if (!s_side->IsReady() || s_side->AddUser("alice", "Alice Smith", "alice password") == -1 ||
        s_side->AddDatabase("Default", ETestDatabase::kEmpty) == -1 ||
        CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr || !s_side->Start()) {
      s_side.reset();
    }
  }
  static void TearDownTestSuite() {
    if (s_side) {
      EXPECT_TRUE(s_side->Stop());
    }
    s_side.reset();
  }

  void SetUp() override {
    if (!s_side) GTEST_SKIP() << "the servers did not start";
    RegisterGuiResources();
    // The program's table holds the views' texts and the message caption.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_client = LogInClient(s_side->GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_client, nullptr);
    int32_t result = -1;
    // A project of each test's own on the servers the suite shares.
    m_project = m_client->CreateRootProject(Text(testing::UnitTest::GetInstance()->current_test_info()->name()),
                                            GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_project, nullptr);
    // CheckIn writes its files into this folder and later asks the file entity for its working
    // path, so the folder must be set before the first file is added.
    ASSERT_TRUE(m_project->SetAndStoreWorkingFolder(m_work.GetPathString()));
    m_frame = std::make_unique<CMainFrame>(&m_factory);
  }
  void TearDown() override {
    // The frame is the window's parent, and a Qt parent deletes its children. If the frame went
    // first, m_window would be left holding a window that is already deleted.
    m_window.reset();
    m_frame.reset();
    if (m_client) m_client->Disconnect();
  }

  // A file checked in with each text in turn, its versions loaded, oldest
  // first.
  std::vector<CFileVersionEntity*> CheckIn(const std::string& name, const std::vector<std::string>& texts) {
    std::vector<CFileVersionEntity*> versions;
    int32_t result = -1;
    // The first text creates the file, so the list of texts must not be empty.
    EXPECT_TRUE(WriteAll(m_work.PathOf(name), Bytes(texts[0].begin(), texts[0].end())));
    CFileEntity* file = m_project->AddFile(Text(name), Text(m_work.PathOf(name)), Text("first"), &result);
    if (file == nullptr) return versions;
    // Each further text takes a check-out, a write and a check-in, in that order. Five texts
    // therefore end as five versions, and a list of one text skips the loop.
    for (size_t i = 1; i < texts.size(); ++i) {
      EXPECT_EQ(file->CheckOut(true, false), 0);
      // The path is asked from the file entity, so the text lands where the check-in looks for it.
      EXPECT_TRUE(WriteAll(file->GetWorkingFilePath(), Bytes(texts[i].begin(), texts[i].end())));
      EXPECT_TRUE(file->CheckIn(Text("next"), false));
    }
    EXPECT_TRUE(m_client->LoadFileVersions(file));
    // The pointers are borrowed from the file entity, which keeps owning the versions.
    for (const auto& version : file->GetVersions()) versions.push_back(version.get());
    std::sort(versions.begin(), versions.end(),
              [](auto* a, auto* b) { return a->versionNumber < b->versionNumber; });
    return versions;
  }

  // The window open on two texts of the test's, with the pane as caller.
  CConnectedTwoWay& Open(CCallingPaneDouble& pane) {
    // The start texts differ from everything the tests check in, so a reload can be told from the
    // first display. They are replaced before the old window is, and that window still points to
    // the old ones; a test that opens a second window must reset m_window first.
    m_first = Parse("left\n");
    m_second = Parse("right\n");
    m_window = std::make_unique<CConnectedTwoWay>(m_frame.get());
    m_window->m_pOwner = m_frame.get();
    m_window->m_pPane = &pane;
    // The file is read from the pane's answer at this moment, so the answer must be filled before
    // Open is called.
    m_window->m_pFile = pane.answer.file1;
    m_window->m_pFirstText = m_first.get();
    m_window->m_pSecondText = m_second.get();
    m_window->m_bFirstIsVersion = true;
    m_window->SetTitle("start.txt");
    m_window->SetFirstCaption("Start 1");
    m_window->SetSecondCaption("Start 2");
    // The texts, the title and the captions are set before this call, which builds the window from
    // them.
    EXPECT_TRUE(m_window->OnInitDialog());
    m_window->resize(900, 600);
    m_window->show();
    // Lets the show and resize events arrive, so the views have their size before a test sends
    // keys or reads rows.
    QApplication::processEvents();
    return *m_window;
  }
  static void NextFile(QWidget& window) {
    // Stands for Shift+F8. The event goes straight to the window, so it needs no keyboard focus,
    // and sendEvent returns only after it was handled, so an event on the stack is enough.
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F8, Qt::ShiftModifier);
    QApplication::sendEvent(&window, &event);
  }

  static std::unique_ptr<CTestServerSide> s_side;
  CTemporaryFolder m_cache{"cache"};
  CTemporaryFolder m_work{"work"};
  std::unique_ptr<CDataManager> m_client;
  CProjectEntity* m_project = nullptr;
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  std::unique_ptr<CReadOnlyTextFileManager> m_first;
  std::unique_ptr<CReadOnlyTextFileManager> m_second;
  std::unique_ptr<CConnectedTwoWay> m_window;
};

std::unique_ptr<CTestServerSide> TextComparisonIntegrationTest::s_side;

TEST_F(TextComparisonIntegrationTest, NextFileOntoATextPairReloadsInPlace) {
  const std::vector<CFileVersionEntity*> versions =
      CheckIn("notes.txt", {"alpha\nbeta\ngamma\n", "alpha\nBETA\ngamma\ndelta\n"});
  ASSERT_EQ(versions.size(), 2U);
  CCallingPaneDouble pane;
  // Both sides name the same file, and the two versions set below make the difference between
  // them.
  pane.answer.file1 = pane.answer.file2 = m_project->FindFileByName(Text("notes.txt"), true);
  pane.answer.version1 = versions[0];
  pane.answer.version2 = versions[1];
  pane.answer.title = "\\Main\\notes.txt";
  pane.answer.caption1 = "Version 1";
  pane.answer.caption2 = "Version 2";
  CConnectedTwoWay& window = Open(pane);
  NextFile(window);
  EXPECT_EQ(pane.asked, 1);
  // The versions come from the servers while the request runs.
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  // No request to reopen means that the window loaded the pair itself.
  EXPECT_EQ(pane.reopenRequests, 0);
  ASSERT_TRUE(window.isVisible());
  EXPECT_EQ(ToQString(window.GetTitle()), "\\Main\\notes.txt");
  EXPECT_EQ(window.FirstCaptionField().FullText(), "Version 1");
  // The counts belong to the loaded versions: beta became BETA and delta was added. The start
  // texts, left and right, have no added line.
  EXPECT_EQ(window.Statistics().m_nChanges, 1);
  EXPECT_EQ(window.Statistics().m_nAdds, 1);
  // The window owns what it loaded: the launcher's texts may go.
  EXPECT_NE(window.m_pFirstText, m_first.get());
  // Both start texts are freed before the rows are read, so a view that still used them would be
  // reading freed memory below.
  m_first.reset();
  m_second.reset();
  CFileViewControl& left = *window.GetFirstView();
  // The compared text has at least four rows: alpha, the changed line, gamma and the added delta.
  // Entry 1, read next, is the second row because entries count from 0.
  ASSERT_GE(left.GetRowCount(), 4);
  EXPECT_EQ(ToQString(left.GetRowText(*left.GetEntry(1))), "beta");
  EXPECT_EQ(ToQString(window.GetSecondView()->GetRowText(*window.GetSecondView()->GetEntry(1))), "BETA");
  (void)window.grab();
  (void)SaveScreenshot(window, "next-file");
}

TEST_F(TextComparisonIntegrationTest, NextFileTheWindowCannotShowIsLeftToThePane) {
  // The length of 7 is given because the bytes contain zeros, at which a plain string literal
  // would end. The literal is split after \x7f because the E that follows is a hexadecimal digit
  // and would be taken into the escape.
  const std::vector<CFileVersionEntity*> binary =
      CheckIn("tool.bin", {std::string("\x7f" "ELF\x01\x00\x00", 7), std::string("\x7f" "ELF\x02\x00\x00", 7)});
  const std::vector<CFileVersionEntity*> text = CheckIn("added.txt", {"one\n", "two\n"});
  ASSERT_EQ(binary.size(), 2U);
  ASSERT_EQ(text.size(), 2U);
  struct Case {
    const char* name;
    int32_t kind;
    CFileVersionEntity* first;
    CFileVersionEntity* second;
    // The number of queued requests RunPending should find. The binary pair has to be fetched
    // before its content can be judged, which makes one; a row of kind 1 or 2 is turned down
    // without a fetch, which makes none.
    size_t fetches;
  };
  const Case cases[] = {{"binary", 3, binary[0], binary[1], 1},
                        {"added", 1, text[0], text[1], 0},
                        {"deleted", 2, text[0], text[1], 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCallingPaneDouble pane;
    pane.kind = c.kind;
    // Kind 3 goes with the binary file, the other two kinds with the text file. Those two would be
    // displayable by content, so it is the row kind that makes the window refuse them.
    pane.answer.file1 = pane.answer.file2 = m_project->FindFileByName(Text(c.kind == 3 ? "tool.bin" : "added.txt"), true);
    pane.answer.version1 = c.first;
    pane.answer.version2 = c.second;
    pane.answer.title = "file";
    CConnectedTwoWay& window = Open(pane);
    NextFile(window);
    EXPECT_EQ(TestGuiEnvironment().RunPending(), c.fetches);
    // In all three cases the pane is asked once to reopen, whether or not a fetch came before.
    EXPECT_EQ(pane.reopenRequests, 1);
    // Closing may still wait in the event queue, so posted events are delivered before the window
    // is expected to be hidden.
    ProcessPosted();
    EXPECT_FALSE(window.isVisible());
    // The window points to the pane of this round and to texts that the next Open replaces, so it
    // has to go before the round ends.
    m_window.reset();
  }
}

TEST_F(TextComparisonIntegrationTest, BlockVersionsFollowTheSelectedLinesThroughTheServersVersions) {
  // Five versions; lines 10-12 change in versions 2 and 4 only.
  const auto text = [](const std::map<int, std::string>& changed) {
    std::string out;
    // Lines are numbered from 0 to 19, and the keys of the map use the same numbers. The key 11
    // therefore replaces the twelfth line of the file.
    for (int i = 0; i < 20; ++i) {
      const auto found = changed.find(i);
      out += (found != changed.end() ? found->second : "line " + std::to_string(i)) + "\n";
    }
    return out;
  };
  const std::vector<CFileVersionEntity*> versions =
      CheckIn("block.txt", {text({}), text({{11, "eleven v2"}}), text({{11, "eleven v2"}, {2, "two v3"}}),
                            text({{11, "eleven v2"}, {2, "two v3"}, {10, "ten v4"}}),
                            text({{11, "eleven v2"}, {2, "two v3"}, {10, "ten v4"}, {18, "x"}})});
  ASSERT_EQ(versions.size(), 5U);
  CFileEntity* file = m_project->FindFileByName(Text("block.txt"), true);
  ASSERT_NE(file, nullptr);
  auto first = std::make_unique<CReadOnlyTextFileManager>();
  auto last = std::make_unique<CReadOnlyTextFileManager>();
  // Only the first and the fifth version are loaded here. The three between them are left for the
  // walk to fetch.
  for (auto& [version, manager] : {std::pair{versions[0], first.get()}, std::pair{versions[4], last.get()}}) {
    CVersionContent content;
    ASSERT_TRUE(version->GetContent(&content));
    ASSERT_EQ(manager->Parse(content.GetBytes(), content.GetSize()), TextFileReadResult::kOk);
  }
  m_window = std::make_unique<CConnectedTwoWay>(m_frame.get());
  m_window->m_pOwner = m_frame.get();
  m_window->m_pFile = file;
  m_window->m_pFirstText = first.get();
  m_window->m_pSecondText = last.get();
  m_window->m_bFirstIsVersion = true;
  // The two numbers mark the ends of the walk, and the second must belong to the text given as
  // m_pSecondText.
  m_window->m_nFirstVersion = versions[0]->versionNumber;
  m_window->m_nSecondVersion = versions[4]->versionNumber;
  m_window->SetTitle("block.txt");
  ASSERT_TRUE(m_window->OnInitDialog());
  m_window->resize(900, 600);
  m_window->show();
  QApplication::processEvents();
  CFileViewControl& pane = *m_window->GetFirstView();
  m_window->ActivatePane(1);
  // The caret works with rows of the display, which need not match line numbers of the file, so
  // both ends of the selection are converted first.
  const int32_t firstRow = pane.GetDisplayIndexOfFileLine(10);
  const int32_t lastRow = pane.GetDisplayIndexOfFileLine(12);
  ASSERT_TRUE(pane.SetCaret(firstRow, 0, lastRow, 3));
  ASSERT_TRUE(m_window->CanShowBlockVersions());
  // The handler fills these two by reference while the dialog is open, and they are checked after
  // RunPending, when the dialog is gone.
  std::vector<int32_t> steps;
  QString user;
  TestGuiEnvironment().ExpectDialog("4006", [&](QDialog& dialog) {
    auto& view = static_cast<CBlockComparisonView&>(dialog);
    for (int32_t i = 0; i < view.m_pManager->GetEntryCount(); ++i) {
      steps.push_back(view.m_pManager->GetEntry(i)->m_nNewerVersion);
    }
    (void)view.InfoPanel().grab();
    // The size is checked first because a missing label would otherwise be read past the end. The
    // user then stays empty and the check below fails cleanly.
    if (view.DrawnLabels().size() > 2) user = view.DrawnLabels()[2].text;
    dialog.reject();
  });
  ASSERT_TRUE(m_window->GetCommandTarget()->Execute(CFileComparisonViewBase::kCommandBlockVersions));
  // The walk fetches the versions from the servers as the request's work.
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  EXPECT_EQ(steps, (std::vector<int32_t>{versions[0]->versionNumber, versions[1]->versionNumber,
                                         versions[3]->versionNumber}));
  // The name shown belongs to version 4, the last step in the list.
  EXPECT_EQ(user, ToQString(versions[3]->userName));
  // Without this line two empty names would count as equal and the check above would prove
  // nothing.
  EXPECT_FALSE(user.isEmpty());

  // Lines that no version between touched: message 8032.
  ASSERT_TRUE(pane.SetCaret(pane.GetDisplayIndexOfFileLine(5), 0, pane.GetDisplayIndexOfFileLine(6), 2));
  TestGuiEnvironment().ExpectMessageBox(
      QString("There are no intermediate versions between version %1 and %2 involving the selected source lines.")
          .arg(versions[0]->versionNumber)
          .arg(versions[4]->versionNumber),
      1);
  ASSERT_TRUE(m_window->GetCommandTarget()->Execute(CFileComparisonViewBase::kCommandBlockVersions));
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);

  // A walk cancelled between two versions opens nothing and says nothing
  // (an unexpected window or message would fail the test).
  ASSERT_TRUE(pane.SetCaret(firstRow, 0, lastRow, 3));
  // The command only queues the walk, which leaves room to shut the runner down before RunPending
  // starts it. The queued work is still counted as one.
  ASSERT_TRUE(m_window->GetCommandTarget()->Execute(CFileComparisonViewBase::kCommandBlockVersions));
  TestGuiEnvironment().ManualRunner().Shutdown();
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
}

// Twelve lines, those of changed replaced.
std::string Numbered(const std::map<int, std::string>& changed) {
  std::string out;
  // Lines count from 0 to 11, so a key of 12 or more would have no effect.
  for (int i = 0; i < 12; ++i) {
    const auto found = changed.find(i);
    out += (found != changed.end() ? found->second : "line " + std::to_string(i)) + "\n";
  }
  return out;
}

TEST_F(TextComparisonIntegrationTest, ThreeWayNextFileAndContributionViewReadTheServersVersions) {
  // Base version 1; line 4 changes in 2 and 3, line 9 only in 3; version 4
  // (the second descendant) changes line 7.
  const std::vector<CFileVersionEntity*> v =
      CheckIn("three.txt", {Numbered({}), Numbered({{4, "four v2"}}), Numbered({{4, "four v3"}, {9, "nine v3"}}),
                            Numbered({{7, "seven v4"}})});
  // The versions are indexed from 0, so v[2] is version 3. The checks below rely on all four being
  // there.
  ASSERT_EQ(v.size(), 4U);
  CFileEntity* file = m_project->FindFileByName(Text("three.txt"), true);
  ASSERT_NE(file, nullptr);
  CCallingPaneDouble pane;
  pane.threeWay.file = file;
  // Version 3 is the first descendant and version 4 the second, with version 1 as their base.
  // Version 2 is not handed over and has to be found by the walk.
  pane.threeWay.first = v[2];
  pane.threeWay.base = v[0];
  pane.threeWay.second = v[3];
  pane.threeWay.title = "three.txt";
  pane.threeWay.firstCaption = "Version 3";
  pane.threeWay.baseCaption = "Version 1";
  pane.threeWay.secondCaption = "Version 4";
  // These start texts stay in place until the next file is loaded. They are freed after that, so
  // the later steps work on the window's own texts.
  auto first = Parse("x\n");
  auto base = Parse("y\n");
  auto second = Parse("z\n");
  // This window lives on the stack although the frame is its parent. It is destroyed when the test
  // body ends, before TearDown deletes the frame, so it is not deleted twice.
  CConnectedThreeWay window(m_frame.get());
  window.m_pOwner = m_frame.get();
  window.m_pPane = &pane;
  window.m_pFile = file;
  window.m_pFirstText = first.get();
  window.m_pBaseText = base.get();
  window.m_pSecondText = second.get();
  window.SetTitle("start.txt");
  ASSERT_TRUE(window.OnInitDialog());
  window.resize(1000, 600);
  window.show();
  QApplication::processEvents();
  NextFile(window);
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  EXPECT_EQ(pane.reopenRequests, 0);
  ASSERT_TRUE(window.isVisible());
  // The window owns the three texts it loaded.
  EXPECT_NE(window.m_pBaseText, base.get());
  first.reset();
  base.reset();
  second.reset();
  EXPECT_EQ(window.BaseCaptionField().FullText(), "Version 1");
  // The base version has to follow the new file as well, because the walk for a contribution
  // starts from it.
  EXPECT_EQ(window.m_nBaseVersion, v[0]->versionNumber);
  (void)window.grab();

  struct Case {
    const char* name;
    int line;
    bool opens;
  };
  const Case cases[] = {{"changed in 2 and 3", 4, true}, {"changed in 3 only", 9, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFileViewControl& left = *window.GetFirstView();
    (void)left.grab();
    const int32_t row = left.GetDisplayIndexOfFileLine(c.line);
    (void)left.SetTopLine(0);
    (void)left.grab();
    // The position is taken after the view was scrolled to the top and drawn again, because the
    // rectangle of a row depends on the scroll position.
    const QPoint point = left.GetRowRect(row).ToQRect().center();
    std::vector<int32_t> steps;
    if (c.opens) {
      TestGuiEnvironment().ExpectDialog("4006", [&](QDialog& dialog) {
        auto& view = static_cast<CBlockComparisonView&>(dialog);
        for (int32_t i = 0; i < view.m_pManager->GetEntryCount(); ++i) {
          steps.push_back(view.m_pManager->GetEntry(i)->m_nNewerVersion);
        }
        // The view opens on its newest step, the last entry.
        EXPECT_EQ(view.GetCurrentIndex(), view.m_pManager->GetEntryCount() - 1);
        dialog.reject();
      });
    } else {
      TestGuiEnvironment().ExpectMessageBox(
          QString("The selected contribution was contributed entirely in version %1.").arg(v[2]->versionNumber), 1);
    }
    // A click with Alt held asks for the contribution under the mouse. The expected dialog or
    // message is registered beforehand, since it may come up as soon as the request runs.
    QTest::mouseClick(&left, Qt::LeftButton, Qt::AltModifier, point);
    EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
    if (c.opens) {
      // Versions 1, 2 and 3 should give at least three steps. The check sets a lower bound and not
      // an exact list.
      EXPECT_GE(steps.size(), 3U);
    }
  }
}

}  // namespace
