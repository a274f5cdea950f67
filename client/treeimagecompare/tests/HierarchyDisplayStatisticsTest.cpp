// The display rows of comparisons through the three servers as child
// processes: the line and pixel statistics of changed, added and local
// files, resource scripts normalised by the options, and the local file
// states.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/data/ClientHierarchyComparisonResultEntry.h"
#include "client/data/DataManager.h"
#include "client/data/DataManagerEngineAdapter.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/FileComparisonManager.h"
#include "client/engines/HierarchyComparisonManager.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/treeimagecompare/HierarchyDisplayManager.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreStringUtf8.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "integration/ClientFiles.h"
#include "integration/ClientSession.h"
#include "integration/TestServerSide.h"
#include "platform/Clock.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

namespace {

using Row = CHierarchyDisplayEntry;

std::string Str(const CCoreString& text) { return CoreStringToUtf8(text); }

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Ten lines against the eleven of kSecondText: one line is lost and two are gained, 10 - 1 + 2 =
// 11, so one comparison yields additions, a change and a loss together.
const char* const kFirstText = "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\neta\ntheta\niota\nkappa\n";
// beta changed, eta gone, two lines added at the end.
const char* const kSecondText = "alpha\nBETA\ngamma\ndelta\nepsilon\nzeta\ntheta\niota\nkappa\nlambda\nmu\n";
// The entries stand in order here and swapped in kReorderedScript, which also drops their
// indentation. Compared as plain text the two differ; with resource normalisation on they are
// expected to show no difference at all.
const char* const kSortedScript = "STRINGTABLE\nBEGIN\n    IDS_A \"a\"\n    IDS_B \"b\"\nEND\n";
const char* const kReorderedScript = "STRINGTABLE\nBEGIN\nIDS_B \"b\"\nIDS_A \"a\"\nEND\n";

// A picture of width x height, one pixel of it changed by seed.
CCoreImage Picture(int32_t width, int32_t height, uint8_t seed) {
  CCoreImage image;
  // An image that could not be created is returned as it is, so no pixel is set in it.
  if (!image.Create(width, height)) return image;
  for (int32_t y = 0; y < height; ++y) {
    // The colour depends on the position alone, so two pictures of different sizes agree wherever
    // they overlap, apart from the corner set below. The largest picture coordinates used here, x
    // = 5 and y = 4, give 200 and 240, which still fit a byte without wrapping.
    for (int32_t x = 0; x < width; ++x) image.SetPixel(x, y, CCoreImagePixel(uint8_t(x * 40), uint8_t(y * 60), 9, 255));
  }
  // Set last, or the loop would overwrite it. Two pictures with different seeds therefore differ
  // in exactly one of their common pixels.
  image.SetPixel(0, 0, CCoreImagePixel(seed, seed, seed, 255));
  return image;
}

// All four counters start at zero, so an empty initialiser in a table of cases means that no line
// difference is expected.
struct Lines {
  int32_t added = 0;
  int32_t changed = 0;
  int32_t deleted = 0;
  int32_t moved = 0;
};

// What the line comparison itself counts for two texts.
Lines CountOf(const char* first, const char* second) {
  CReadOnlyTextFileManager a;
  CReadOnlyTextFileManager b;
  Lines lines;
  // The length leaves out the terminating null, so that byte is not parsed as text. A failed parse
  // marks the test as failed and returns zero counts; the caller still goes on.
  if (a.Parse(first, static_cast<int64_t>(strlen(first))) != TextFileReadResult::kOk ||
      b.Parse(second, static_cast<int64_t>(strlen(second))) != TextFileReadResult::kOk) {
    ADD_FAILURE() << "texts";
    return lines;
  }
  CFileComparisonManager comparison;
  // The expected numbers come from the comparison engine and are not written out by hand. The
  // tests thus check that the display rows pass the engine's counts on, not how the engine pairs
  // the lines.
  EXPECT_EQ(comparison.CompareAndCount(a, b, &lines.added, &lines.changed, &lines.deleted, &lines.moved), 0);
  return lines;
}

// Each test gets its own servers, user, empty database, client session and root project with a
// working folder. A test adds and changes files through that session, builds the display rows over
// them and looks the rows up by file. The display manager works through pointers to the session
// and the engine, so both have to be there for as long as it is used.
class HierarchyDisplayStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Versions carry the servers' times: the process runs on the system
    // clock, not the GUI tests' standing one.
    PlatformSetClock(nullptr);
    ASSERT_TRUE(m_side.IsReady()) << m_side.GetProblem();
    ASSERT_NE(m_side.AddUser("alice", "Alice Smith", "alice password"), -1);
    ASSERT_NE(m_side.AddDatabase("Default", ETestDatabase::kEmpty), -1);
    // This has to be decided before the servers are started. A skip here, like a failed assertion
    // in the set-up, ends it early and the test body does not run.
    if (CTestServerSide::GetProgramPath(ETestServer::kConnectionPoint) == nullptr) {
      GTEST_SKIP() << "QVCPServer is not built";
    }
    ASSERT_TRUE(m_side.Start()) << m_side.GetProblem();
    m_alice = LogInClient(m_side.GetClientPort(), "alice", "alice password", m_cache.GetPath());
    ASSERT_NE(m_alice, nullptr);
    int32_t result = -1;
    m_main = m_alice->CreateRootProject(Text("Main"), GetCurrentUtcFileTime(), Text(""), &result);
    ASSERT_EQ(result, 0);
    ASSERT_NE(m_main, nullptr);
    ASSERT_TRUE(m_main->SetAndStoreWorkingFolder(m_mainFolder.GetPathString()));
    m_display.m_dataManager = m_alice.get();
    m_display.m_comparisonManager = &m_engine;
  }
  // The order matters: the display is emptied while the session it points to still exists, the
  // session is closed while its servers still run, and the servers stop last. The set-up may have
  // ended before the start, hence the question whether the data server is running.
  void TearDown() override {
    (void)m_display.Reset();
    m_alice.reset();
    if (m_side.IsRunning(ETestServer::kData)) {
      EXPECT_TRUE(m_side.Stop());
    }
  }

  // Writes the bytes into the working folder first, because AddFile takes the content from that
  // path. A failed write gives null, and a refused add is reported with the file's name. The
  // callers assert the pointer before they use it and never delete it.
  CFileEntity* Add(const std::string& name, const Bytes& bytes) {
    const std::string path = m_mainFolder.PathOf(name);
    if (!WriteAll(path, bytes)) return nullptr;
    int32_t result = -1;
    CFileEntity* file = m_main->AddFile(Text(name), Text(path), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  CFileEntity* AddPicture(const std::string& name, const CCoreImage& image) {
    const std::string path = m_mainFolder.PathOf(name);
    if (!SaveImageFile(image, Text(path), 1)) return nullptr;
    int32_t result = -1;
    CFileEntity* file = m_main->AddFile(Text(name), Text(path), Text("first"), &result);
    EXPECT_EQ(result, 0) << name;
    return file;
  }
  // Makes a second version in three steps: check out, overwrite the working file, check in. The
  // new bytes have to be in place before the check-in, as that is what stores them. The first step
  // that fails ends it with false; a file already checked out then stays so.
  bool Change(CFileEntity* file, const Bytes& bytes) {
    if (file->CheckOut(true, false) != 0) return false;
    if (!WriteAll(Str(file->GetWorkingFilePath()), bytes)) return false;
    return file->CheckIn(Text("changed"), false);
  }
  bool ChangePicture(CFileEntity* file, const CCoreImage& image) {
    if (file->CheckOut(true, false) != 0) return false;
    if (!SaveImageFile(image, file->GetWorkingFilePath(), 1)) return false;
    return file->CheckIn(Text("changed"), false);
  }
  // The window of the comparison: from now to a moment after the changes.
  void StartWindow() { m_display.m_firstTime = GetCurrentUtcFileTime(); }
  int32_t Build() {
    m_display.m_project = m_main;
    // The end is set ahead of the current time, so that a version checked in just before this call
    // still falls inside the window. Because it is taken anew here, Build belongs after the last
    // change of a test.
    m_display.m_secondTime = GetCurrentUtcFileTime() + 10000000;
    return m_display.Build();
  }
  // The row of a file on one side; null when none.
  Row* RowOf(CFileEntity* file, int side) {
    // Rows are found by the file's origin id, and the two sides are searched separately: 0 is the
    // first side, any other value the second. In these tests changed files are looked up on the
    // first side and added files on the second.
    const int64_t key = file->GetOriginId();
    return side == 0 ? m_display.FindFirstRow(key) : m_display.FindSecondRow(key);
  }

  CTestServerSide m_side;
  CTemporaryFolder m_userFolder{"display-user"};
  // Declared after m_userFolder because it reads that folder's path while it is constructed;
  // members are initialised in the order of their declaration.
  CScopedEnvironment m_userData{"QV_USER_DATA_DIR", m_userFolder.GetPath().c_str()};
  CTemporaryFolder m_cache{"display-cache"};
  CTemporaryFolder m_mainFolder{"display-main"};
  std::unique_ptr<CDataManager> m_alice;
  CProjectEntity* m_main = nullptr;
  CHierarchyComparisonManager m_engine;
  CHierarchyDisplayManager m_display;
};

TEST_F(HierarchyDisplayStatisticsTest, ChangedAndAddedFilesAreCounted) {
  // These four exist before the window opens, so what happens to them later is a change. The three
  // files added after StartWindow have no earlier version and appear as added.
  CFileEntity* text = Add("changed.txt", Of(kFirstText));
  CFileEntity* picture = AddPicture("picture.png", Picture(4, 3, 1));
  CFileEntity* script = Add("strings.rc", Of(kSortedScript));
  CFileEntity* plain = Add("strings.txt", Of(kSortedScript));
  ASSERT_TRUE(text && picture && script && plain);
  StartWindow();
  ASSERT_TRUE(Change(text, Of(kSecondText)));
  ASSERT_TRUE(ChangePicture(picture, Picture(5, 3, 200)));
  ASSERT_TRUE(Change(script, Of(kReorderedScript)));
  ASSERT_TRUE(Change(plain, Of(kReorderedScript)));
  CFileEntity* added = Add("added.txt", Of("one\ntwo\nthree\n"));
  CFileEntity* empty = Add("empty.txt", Bytes());
  CFileEntity* addedPicture = AddPicture("added.png", Picture(6, 2, 7));
  ASSERT_TRUE(added && empty && addedPicture);
  CApplicationOptions options;
  // The pattern matches strings.rc but not strings.txt. Both files go through the same two
  // contents, so any difference between their rows comes from the normalisation alone.
  ASSERT_TRUE(options.SetResourceNormalizationEnabled(true));
  ASSERT_TRUE(options.SetResourceFileSpec(Text("*.rc")));
  m_display.m_options = &options;

  // The comparison, and a change of a file that no version can be found
  // for: its row stays at zero and the others are counted.
  m_engine.m_dataManager = &m_alice->GetEngineDataInterface();
  // The engine is run by hand here, with the window Build would use, because the invented result
  // below has to be among its results before the rows are made.
  m_engine.m_project = m_main->GetEntityId();
  m_engine.m_windowStart = m_display.m_firstTime;
  m_engine.m_windowEnd = GetCurrentUtcFileTime() + 10000000;
  ASSERT_EQ(m_engine.Compare(false), CHierarchyComparisonManager::kCompared);
  // Held by the unique_ptr until the engine has accepted it. If AddResult refuses, the assertion
  // leaves the test and the entry is freed; after success it is released, so that it is not
  // deleted twice.
  auto lost = std::make_unique<CClientHierarchyComparisonResultEntry>();
  lost->m_changeKind = CHierarchyComparisonResultEntry::kContentChanged;
  lost->m_itemType = CHierarchyComparisonResultEntry::kFile;
  // An id that belongs to none of the files added here. The row is looked up by the same number
  // further down.
  lost->m_secondId = 987654321;
  lost->m_parentId = m_main->GetEntityId();
  lost->m_databaseId = m_alice->GetDatabaseId();
  lost->m_name = lost->m_newName = "lost.txt";
  ASSERT_TRUE(m_engine.AddResult(lost.get()));
  (void)lost.release();
  ASSERT_EQ(Build(), CHierarchyDisplayManager::kBuilt);
  EXPECT_EQ(m_display.m_normalizeResources, 1);

  const Lines expected = CountOf(kFirstText, kSecondText);
  // Guards for the test itself: were these counts zero, rows that never received any statistics
  // would pass as well.
  ASSERT_GT(expected.added, 0);
  ASSERT_GT(expected.changed, 0);
  // Just the sum is required, so the test does not fix which of the two counters takes the line
  // that went missing.
  ASSERT_GT(expected.deleted + expected.moved, 0);
  const Lines plainLines = CountOf(kSortedScript, kReorderedScript);
  ASSERT_GT(plainLines.added + plainLines.changed + plainLines.deleted + plainLines.moved, 0);
  struct Case {
    const char* name;
    CFileEntity* file;
    int side;
    int32_t rowKind;
    int32_t contentClass;
    Lines lines;
    // For a changed text this is the sum of its four line counters; for an added text it is the
    // number of lines in the file, with the four counters left at zero.
    int32_t lineCount;
    int64_t pixels[4];  // added, changed (PixelCount), deleted, total
  };
  const auto sum = [](const Lines& l) { return l.added + l.changed + l.deleted + l.moved; };
  // The changed picture grows from 4x3 to 5x3: one new column of three pixels is added and the
  // corner changes from 1 to 200, so the total is 3 + 1 = 4. The added picture reports its size, 6
  // * 2 = 12, as the pixel count and leaves the total at zero. The script still has a changed row,
  // since its stored content differs, but no counted lines.
  const std::vector<Case> cases{
      {"changed text", text, 0, Row::RowChanged, Row::kText, expected, sum(expected), {0, 0, 0, 0}},
      {"changed picture", picture, 0, Row::RowChanged, Row::kImage, {}, 0, {3, 1, 0, 4}},
      {"normalised script", script, 0, Row::RowChanged, Row::kText, {}, 0, {0, 0, 0, 0}},
      {"same text, no script", plain, 0, Row::RowChanged, Row::kText, plainLines, sum(plainLines), {0, 0, 0, 0}},
      {"added text", added, 1, Row::RowAdded, Row::kText, {}, 3, {0, 0, 0, 0}},
      {"added empty text", empty, 1, Row::RowAdded, Row::kText, {}, 0, {0, 0, 0, 0}},
      {"added picture", addedPicture, 1, Row::RowAdded, Row::kImage, {}, 0, {0, 12, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Row* row = RowOf(c.file, c.side);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->m_rowKind, c.rowKind);
    EXPECT_EQ(row->m_contentClass, c.contentClass);
    EXPECT_EQ(row->m_addedLines, c.lines.added);
    EXPECT_EQ(row->m_changedLines, c.lines.changed);
    EXPECT_EQ(row->m_deletedLines, c.lines.deleted);
    EXPECT_EQ(row->m_movedLines, c.lines.moved);
    EXPECT_EQ(row->m_lineCount, c.lineCount);
    EXPECT_EQ(row->m_addedPixels, c.pixels[0]);
    EXPECT_EQ(row->m_pixelCount, c.pixels[1]);
    EXPECT_EQ(row->m_deletedPixels, c.pixels[2]);
    EXPECT_EQ(row->m_totalPixels, c.pixels[3]);
    EXPECT_EQ(row->m_movedPixels, 0);
  }
  const Row* lostRow = m_display.FindFirstRow(987654321);
  ASSERT_NE(lostRow, nullptr);
  EXPECT_EQ(lostRow->m_lineCount, 0);
  EXPECT_EQ(lostRow->m_totalPixels, 0);

  // Normalisation off: the reordered script counts as the plain text does.
  const QVFileTime start = m_engine.m_windowStart;
  (void)m_display.Reset();
  ASSERT_TRUE(options.SetResourceNormalizationEnabled(false));
  // Taken from the engine before the reset. A fresh StartWindow would begin after all the changes
  // and leave them outside the window.
  m_display.m_firstTime = start;
  ASSERT_EQ(Build(), CHierarchyDisplayManager::kBuilt);
  EXPECT_EQ(m_display.m_normalizeResources, 0);
  ASSERT_NE(RowOf(script, 0), nullptr);
  EXPECT_EQ(RowOf(script, 0)->m_lineCount, sum(plainLines));
}

TEST_F(HierarchyDisplayStatisticsTest, LocalModeComparesWithTheLocalCopy) {
  CFileEntity* text = Add("local.txt", Of(kFirstText));
  CFileEntity* picture = AddPicture("local.png", Picture(4, 3, 1));
  ASSERT_TRUE(text && picture);
  ASSERT_EQ(m_main->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  // The files are edited without a check-out, so the local copies are made writable first for the
  // writes below.
  ASSERT_TRUE(text->MakeLocalCopyWritable());
  ASSERT_TRUE(picture->MakeLocalCopyWritable());
  ASSERT_TRUE(WriteAll(Str(text->GetWorkingFilePath()), Of(kSecondText)));
  // The same width and two more rows than the stored 4x3 picture: 4 * 2 = 8 pixels are new, the
  // corner differs by its seed, and nothing of the old picture is lost.
  ASSERT_TRUE(SaveImageFile(Picture(4, 5, 99), picture->GetWorkingFilePath(), 1));
  m_display.m_compareWithLocal = 1;
  // Both ends are the same moment, so the window holds no change between versions, and the
  // differences expected below come from the local copies. The fixture's Build is passed over
  // because it would move the second time ahead.
  m_display.m_firstTime = m_display.m_secondTime = GetCurrentUtcFileTime();
  m_display.m_project = m_main;
  ASSERT_EQ(m_display.Build(), CHierarchyDisplayManager::kBuilt);

  const Lines expected = CountOf(kFirstText, kSecondText);
  const Row* textRow = RowOf(text, 0);
  ASSERT_NE(textRow, nullptr);
  EXPECT_EQ(textRow->m_addedLines, expected.added);
  EXPECT_EQ(textRow->m_changedLines, expected.changed);
  EXPECT_EQ(textRow->m_deletedLines, expected.deleted);
  EXPECT_EQ(textRow->m_movedLines, expected.moved);
  const Row* pictureRow = RowOf(picture, 0);
  ASSERT_NE(pictureRow, nullptr);
  EXPECT_EQ(pictureRow->m_contentClass, Row::kImage);
  EXPECT_EQ(pictureRow->m_addedPixels, 8);  // two rows of four below
  EXPECT_EQ(pictureRow->m_pixelCount, 1);
  EXPECT_EQ(pictureRow->m_deletedPixels, 0);
}

TEST_F(HierarchyDisplayStatisticsTest, LocalStatesOfTheSecondSide) {
  std::vector<CFileEntity*> files;
  for (const char* name : {"held.txt", "renegade.txt", "stale.txt", "missing.txt", "current.txt"}) {
    files.push_back(Add(name, Of("one\n")));
    ASSERT_NE(files.back(), nullptr);
  }
  StartWindow();
  // Each file gets a second version inside the window, the current one included, so that each has
  // a row on both sides to carry its state.
  for (CFileEntity* file : files) ASSERT_TRUE(Change(file, Of("two\n")));
  ASSERT_EQ(m_main->GetLatestVersion(nullptr, false), CProjectEntity::kGetWritten);
  CFileEntity* held = files[0];
  CFileEntity* renegade = files[1];
  CFileEntity* stale = files[2];
  CFileEntity* missing = files[3];
  CFileEntity* current = files[4];
  ASSERT_EQ(held->CheckOut(false, false), 0);
  ASSERT_TRUE(renegade->MakeLocalCopyWritable());
  // Writable, edited and not checked out. At 17 bytes the text differs from the stored four not
  // just in content but also in size.
  ASSERT_TRUE(WriteAll(Str(renegade->GetWorkingFilePath()), Of("mine, and longer\n")));
  ASSERT_TRUE(stale->MakeLocalCopyWritable());
  ASSERT_TRUE(WriteAll(Str(stale->GetWorkingFilePath()), Of("older\n")));
  // The copy had to be writable for the edit and is made read-only again afterwards. That is what
  // sets this file apart from the renegade one, which also differs from the stored version but
  // stays writable.
  ASSERT_TRUE(stale->MakeLocalCopyReadOnly());
  // Some platforms refuse to delete a read-only file, so the protection is taken off before the
  // removal.
  ASSERT_TRUE(missing->MakeLocalCopyWritable());
  ASSERT_EQ(std::remove(Str(missing->GetWorkingFilePath()).c_str()), 0);
  // Has to be set before Build, which fills in the states while it makes the rows.
  m_display.m_collectLocalStatus = 1;
  ASSERT_EQ(Build(), CHierarchyDisplayManager::kBuilt);

  struct Case {
    const char* name;
    CFileEntity* file;
    uint8_t checkedOut;
    uint8_t renegade;
    uint8_t stale;
    uint8_t missing;
  };
  for (const Case& c : {Case{"checked out", held, 1, 0, 0, 0}, Case{"renegade", renegade, 0, 1, 0, 0},
                        Case{"stale", stale, 0, 0, 1, 0}, Case{"missing", missing, 0, 0, 0, 1},
                        Case{"current", current, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.name);
    // The state describes the one local copy, so the rows of both sides must show the same flags.
    // At most one flag is set in each case, which also proves that the states exclude each other
    // here.
    for (int side = 0; side < 2; ++side) {
      const Row* row = RowOf(c.file, side);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->m_checkedOut, c.checkedOut);
      EXPECT_EQ(row->m_renegade, c.renegade);
      EXPECT_EQ(row->m_stale, c.stale);
      EXPECT_EQ(row->m_missing, c.missing);
    }
  }
}

}  // namespace
