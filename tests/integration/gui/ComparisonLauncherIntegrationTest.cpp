// The comparison launcher over versions that live on the three servers,
// read through the data layer: a text and a PNG file with two versions
// each, and a working copy that equals the current version.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/CoreImage.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/ImageWindowOpener.h"
#include "client/textcompare/TextCompareStrings.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/TemporaryFolder.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Encodes an image of one colour in memory. The comparison test tells the two versions apart by
// their width alone, so the two calls need different widths: 8 and 12 pixels there, both 5 high.
std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(qRgba(200, 20, 40, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The widths of the images an image window would show.
class CRecordingOpener : public CImageWindowOpener {
 public:
  void RunSingle(QWidget*, const CImageWindowInputs&) override {}
  void RunTwoWay(QWidget*, const CImageWindowInputs& inputs) override {
    // The first image is noted before the second, so the order of the widths also shows which
    // version went to which side. A missing or undecodable image is noted as -1, which makes the
    // test fail on the list instead of crashing on a null pointer.
    for (CCoreImage* image : {inputs.images[0], inputs.images[1]}) {
      widths.push_back(image != nullptr && image->IsValid() ? image->GetWidth() : -1);
    }
  }
  void RunThreeWay(QWidget*, const CImageWindowInputs&) override {}
  void RunMerge(QWidget*, const CImageWindowInputs&, CMergeControlFile*, CCoreImage*, const CCoreString&,
                bool) override {}
  // Each two-way call appends two entries and nothing clears the list, so a test that opens a
  // second pair of images has to expect four.
  std::vector<int> widths;
};

// The servers are started once and shared by the tests of the suite, while the client, the
// project, the frame and the folders belong to one test. A null s_side means that the servers are
// not running.
class ComparisonLauncherIntegrationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_side = std::make_unique<CTestServerSide>();
    // The conditions are tried from left to right and stop at the first failure, so Start runs
    // only after the user and the database have been added. The log-in in SetUp needs that same
    // user name and password.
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
    // The skip leaves SetUp here, but gtest still runs TearDown, which therefore has to cope with
    // a null client and a null frame.
    if (!s_side) GTEST_SKIP() << "the servers did not start";
    RegisterGuiResources();
    // The lambda builds the table at the first SetUp and later tests reuse it. Static storage
    // keeps the entries in place after SetUp returns.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.insert(entries.end(), kComparisonLauncherStrings.begin(), kComparisonLauncherStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_client = LogInClient(s_side->GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_client, nullptr);
    int32_t result = -1;
    // The project takes the name of the running test, so tests that share the servers do not meet
    // each other's files.
    m_project = m_client->CreateRootProject(Text(testing::UnitTest::GetInstance()->current_test_info()->name()),
                                            GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_project, nullptr);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    // The opener is set for the whole process but is a member of this test object, so TearDown
    // must unset it before the object goes.
    SetImageWindowOpener(&m_opener);
  }
  void TearDown() override {
    SetImageWindowOpener(nullptr);
    // The frame was given the address of m_factory and goes while the factory and the client still
    // exist.
    m_frame.reset();
    if (m_client) m_client->Disconnect();
  }

  // A file added with first and checked in again with second; its two
  // versions, oldest first.
  std::pair<CFileEntity*, std::vector<CFileVersionEntity*>> AddTwice(const std::string& name, const std::string& first,
                                                                     const std::string& second) {
    int32_t result = -1;
    // Both versions are written to the same staging path, so the first text must have been added
    // before the second overwrites it.
    EXPECT_TRUE(WriteAll(m_staging.PathOf(name), Bytes(first.begin(), first.end())));
    CFileEntity* file = m_project->AddFile(Text(name), Text(m_staging.PathOf(name)), Text("first"), &result);
    std::vector<CFileVersionEntity*> versions;
    // A failed add gives a null file and an empty list. Callers must check one of them before they
    // index the versions.
    if (file == nullptr) return {nullptr, versions};
    EXPECT_TRUE(WriteAll(m_staging.PathOf(name), Bytes(second.begin(), second.end())));
    EXPECT_NE(file->AddVersionFromFile(Text(m_staging.PathOf(name)), Text("second")), nullptr);
    EXPECT_TRUE(m_client->LoadFileVersions(file));
    // These are plain pointers to objects the file entity owns, so they must not be deleted or
    // used after the file.
    for (const auto& version : file->GetVersions()) versions.push_back(version.get());
    // Sorting by number makes index 0 the older version whatever order the file lists them in.
    std::sort(versions.begin(), versions.end(), [](auto* a, auto* b) { return a->versionNumber < b->versionNumber; });
    return {file, versions};
  }
  // The tests use the result as a temporary, so the manager is destroyed at the end of the
  // statement that starts the comparison. What RunPending runs on the next line has to do without
  // it.
  std::unique_ptr<CComparisonManager> Manager() {
    auto manager = std::make_unique<CComparisonManager>();
    manager->m_pOwner = m_frame.get();
    manager->SetCaption1("Version 1");
    manager->SetCaption2("Version 2");
    return manager;
  }

  static std::unique_ptr<CTestServerSide> s_side;
  CTemporaryFolder m_cache{"cache"};
  CTemporaryFolder m_staging{"staging"};
  CTemporaryFolder m_work{"work"};
  std::unique_ptr<CDataManager> m_client;
  CProjectEntity* m_project = nullptr;
  // Declared before m_frame, so that it is destroyed after the frame that points to it.
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CRecordingOpener m_opener;
};

std::unique_ptr<CTestServerSide> ComparisonLauncherIntegrationTest::s_side;

TEST_F(ComparisonLauncherIntegrationTest, TwoVersionsOfATextAndOfAnImage) {
  auto [text, textVersions] = AddTwice("notes.txt", "alpha\nbeta\ngamma\n", "alpha\nBETA\ngamma\ndelta\n");
  ASSERT_EQ(textVersions.size(), 2U);
  bool shown = false;
  TestGuiEnvironment().ExpectDialog(CClientResizableDialog::staticMetaObject.className(), [&](QDialog& window) {
    // A cast to a reference throws when the dialog is some other window, so a wrong window cannot
    // pass unnoticed.
    auto& twoWay = dynamic_cast<CFileComparisonViewTwoWay&>(window);
    shown = true;
    const CFileViewStatistics& s = twoWay.Statistics();
    EXPECT_EQ(s.m_nAdds, 1);
    EXPECT_EQ(s.m_nChanges, 1);
    EXPECT_EQ(s.m_nDeletes, 0);
    EXPECT_EQ(s.m_nTotalModifications, 2);
    EXPECT_EQ(s.m_nTotalLinesInvolved, 2);
    EXPECT_EQ(ToQString(twoWay.GetFirstName()), "notes.txt");
    window.reject();
  });
  // The callback writes to this variable by reference, possibly as late as RunPending, so it must
  // live in the test body and not in a narrower scope.
  bool done = false;
  (void)Manager()->CompareFileVersions(nullptr, text, textVersions[0], textVersions[1], [&](bool) { done = true; });
  (void)TestGuiEnvironment().RunPending();
  // The checks on the statistics sit inside the dialog handler and would be skipped silently if no
  // dialog came up. This line catches that case.
  EXPECT_TRUE(shown);
  EXPECT_TRUE(done);

  auto [image, imageVersions] = AddTwice("logo.png", Png(8, 5), Png(12, 5));
  ASSERT_EQ(imageVersions.size(), 2U);
  EXPECT_EQ(imageVersions[0]->contentKind, 2);
  (void)Manager()->CompareFileVersions(nullptr, image, imageVersions[0], imageVersions[1]);
  (void)TestGuiEnvironment().RunPending();
  // The image pair reached the recording opener with the older version first: 8 pixels wide, then
  // 12.
  EXPECT_EQ(m_opener.widths, (std::vector<int>{8, 12}));
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().size() == 1U) << "the text window only";
}

TEST_F(ComparisonLauncherIntegrationTest, AWorkingCopyOfTheCurrentVersionIsIdentical) {
  // The sorted list ends with the current version, so versions.back() is the text with two lines.
  auto [file, versions] = AddTwice("readme.txt", "one\n", "one\ntwo\n");
  ASSERT_NE(file, nullptr);
  // The comparison below is given only the file and no path, so the project must know its working
  // folder before the copy is written there.
  ASSERT_TRUE(m_project->SetAndStoreWorkingFolder(m_work.GetPathString()));
  ASSERT_TRUE(file->WriteVersionToFolder(versions.back(), m_work.GetPathString(), false));
  TestGuiEnvironment().ExpectMessageBox("'readme.txt' is identical to the latest version.", kIdOk);
  (void)Manager()->CompareWithLocalFile(nullptr, file);
  (void)TestGuiEnvironment().RunPending();
}

}  // namespace
