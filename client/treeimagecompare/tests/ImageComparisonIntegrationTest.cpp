// The launcher's two-version comparison of a PNG file checked in twice
// through the three servers, opened in the image comparison window by the
// opener QVClient installs.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDialog>
#include <QImage>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/ImageWindowOpener.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageComparisonViewTwoWay.h"
#include "client/treeimagecompare/ImageComparisonWindowOpener.h"
#include "foundation/CoreTime.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "support/TemporaryFolder.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// width x height of colour, with the left columns x < mark in black.
std::string Png(int width, int height, QRgb colour, int mark) {
  // mark counts black columns from the left edge, so mark 0 leaves the inner loop without a pass
  // and the picture in one colour, while mark 2 on a height of 5 blackens 2 x 5 = 10 pixels.
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < mark; ++x) image.setPixel(x, y, qRgba(0, 0, 0, 255));
  }
  QByteArray bytes;
  // The buffer writes into bytes through a pointer, so bytes must outlive it, and it has to be
  // open for writing before save can encode the PNG into it.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The server side is shared by the suite, while the client, project and main frame are built anew
// for a test. Both temporary folders belong to the fixture, so they last as long as the client
// that works in the cache.
class ImageComparisonIntegrationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_side = std::make_unique<CTestServerSide>();
    // The chain stops at the first step that fails, and its order counts: the user and the
    // database are added before Start, and Start is reached only when the connection point program
    // was found. A failure drops s_side, which SetUp later reads as the sign to skip.
    if (!s_side->IsReady() || s_side->AddUser("alice", "Alice Smith", "alice password") == -1 ||
        s_side->AddDatabase("Default", ETestDatabase::kEmpty) == -1 ||
        CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr || !s_side->Start()) {
      s_side.reset();
    }
  }
  static void TearDownTestSuite() {
    // Stop is expected to succeed only for servers that were started; after a failed start s_side
    // is already null and there is nothing to stop.
    if (s_side) {
      EXPECT_TRUE(s_side->Stop());
    }
    s_side.reset();
  }

  void SetUp() override {
    // The skip leaves SetUp at this point, but gtest still calls TearDown, so the members set
    // further down may be null there.
    if (!s_side) GTEST_SKIP() << "the servers did not start";
    RegisterGuiResources();
    // Built on first use and kept for the whole run, since the strings are the same for all tests
    // of the fixture. The two tables are joined and the message caption added before the one
    // registration.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kImageComparisonStrings.begin(), kImageComparisonStrings.end());
      entries.insert(entries.end(), kComparisonLauncherStrings.begin(), kComparisonLauncherStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_client = LogInClient(s_side->GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_client, nullptr);
    int32_t result = -1;
    m_project = m_client->CreateRootProject(Text("Pictures"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_NE(m_project, nullptr);
    // The frame is given the address of m_factory, which is declared before m_frame and so is
    // destroyed after it.
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    InstallImageComparisonWindows();
  }
  void TearDown() override {
    // SetUp installed the opener globally, so it is taken out first; the frame goes next, while
    // the client is still connected. The client is checked because a skipped or failed SetUp
    // leaves it null.
    SetImageWindowOpener(nullptr);
    m_frame.reset();
    if (m_client) m_client->Disconnect();
  }

  static std::unique_ptr<CTestServerSide> s_side;
  CTemporaryFolder m_cache{"cache"};
  CTemporaryFolder m_staging{"staging"};
  std::unique_ptr<CDataManager> m_client;
  // A plain pointer to the project returned by the client; the fixture does not delete it.
  CProjectEntity* m_project = nullptr;
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
};

std::unique_ptr<CTestServerSide> ImageComparisonIntegrationTest::s_side;

TEST_F(ImageComparisonIntegrationTest, TwoVersionsOfAPngOpenTheTwoWayWindow) {
  // 8 x 5 against 12 x 5 with the first two columns black: 20 added
  // pixels, 10 changed.
  const std::string first = Png(8, 5, qRgba(200, 20, 40, 255), 0);
  // The second picture is 4 columns wider, which makes 4 x 5 = 20 added pixels, and its black
  // columns 0 and 1 differ from the first picture in 2 x 5 = 10 places.
  const std::string second = Png(12, 5, qRgba(200, 20, 40, 255), 2);
  int32_t result = -1;
  ASSERT_TRUE(WriteAll(m_staging.PathOf("logo.png"), Bytes(first.begin(), first.end())));
  CFileEntity* file = m_project->AddFile(Text("logo.png"), Text(m_staging.PathOf("logo.png")), Text("first"), &result);
  ASSERT_NE(file, nullptr);
  // The same staging path is overwritten, so the second check-in reads new contents under the
  // unchanged name logo.png.
  ASSERT_TRUE(WriteAll(m_staging.PathOf("logo.png"), Bytes(second.begin(), second.end())));
  ASSERT_NE(file->AddVersionFromFile(Text(m_staging.PathOf("logo.png")), Text("second")), nullptr);
  ASSERT_TRUE(m_client->LoadFileVersions(file));
  // The raw pointers are borrowed from the file's own list. Sorting them by version number means
  // the test does not depend on the order in which the versions were loaded, and versions[0] is
  // the older one below.
  std::vector<CFileVersionEntity*> versions;
  for (const auto& version : file->GetVersions()) versions.push_back(version.get());
  std::sort(versions.begin(), versions.end(), [](auto* a, auto* b) { return a->versionNumber < b->versionNumber; });
  ASSERT_EQ(versions.size(), 2U);

  bool shown = false;
  // The handler is registered before the comparison starts, because the dialog is answered while
  // it runs. The class name picks the two-way window, and the cast to a reference would throw if
  // another type came.
  TestGuiEnvironment().ExpectDialog(CImageComparisonViewTwoWay::staticMetaObject.className(), [&, file](QDialog& dialog) {
    auto& window = dynamic_cast<CImageComparisonViewTwoWay&>(dialog);
    shown = true;
    const CImageFileStatistics& s = window.Statistics();
    EXPECT_EQ(s.m_nAdds, 20);
    EXPECT_EQ(s.m_nDeletes, 0);
    EXPECT_EQ(s.m_nChanges, 10);
    EXPECT_EQ(s.m_nTotal, 30);
    EXPECT_EQ(ToQString(window.GetLabel1()), "Version 1");
    // The title names the file with its database folder path.
    EXPECT_EQ(window.windowTitle().toStdString(),
              "Image Comparison View for " + ToQString(file->GetDatabaseFolderPath()).toStdString() + "logo.png");
    // Rejecting ends the dialog, so the comparison can go on to its completion callback.
    dialog.reject();
  });
  CComparisonManager manager;
  manager.m_pOwner = m_frame.get();
  manager.SetCaption1("Version 1 - 1 May");
  manager.SetCaption2("Version 2 - 2 May");
  // The callback's own argument is ignored; what counts is that it was called by the time the
  // pending work has run.
  bool done = false;
  (void)manager.CompareFileVersions(nullptr, file, versions[0], versions[1], [&](bool) { done = true; });
  (void)TestGuiEnvironment().RunPending();
  // Without this flag the checks inside the dialog handler could be passed over unnoticed if no
  // window had opened.
  EXPECT_TRUE(shown);
  EXPECT_TRUE(done);
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

}  // namespace
