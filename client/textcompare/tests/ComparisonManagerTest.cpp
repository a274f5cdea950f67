// The comparison launcher over a content double keyed by version and a
// recording image opener: which window or message each request gives, and
// that the request ends with the pane's reopen and its completion once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QImage>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../model/tests/MergeEditTestFixture.h"
#include "client/app/ClientResizableDialog.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/engines/MergeControlFile.h"
#include "client/textcompare/ComparisonContentSource.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/FileComparisonViewSingle.h"
#include "client/textcompare/FileComparisonViewThreeWay.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/FileMergeView.h"
#include "client/textcompare/ImageWindowOpener.h"
#include "client/textcompare/MergeEditStrings.h"
#include "client/textcompare/TextCompareStrings.h"
#include "foundation/CoreTime.h"
#include "foundation/ReadOnlyTextFileManager.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "support/TemporaryFolder.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Encodes a one-colour PNG in memory. Tests vary the size to tell pictures apart: a width of 5
// turns up again as width0 in the recorded call.
std::string PngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(qRgba(10, 200, 30, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The length is given because the bytes contain zeros; without it the string would end after 7 of
// its 20 bytes. The literal is split after \x7f because a hex escape takes in following hex
// digits, and the E of ELF is one.
const std::string kBinary(
    "\x7f"
    "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0",
    20);

// Contents are looked up by the version's address, not its number, so two versions with the same
// number stay apart. A version without an entry behaves like one marked unreadable.
class CContentDouble : public CComparisonContentSource {
 public:
  struct Entry {
    std::string bytes;
    bool readable = true;
  };
  // The status starts as 4 and keeps that value when the version cannot be had. Empty content
  // gives a cleared text and status 0 without a parse; otherwise the parser's result is the
  // status, and 0 and 3 count as success.
  bool ReadText(CFileVersionEntity& version, CReadOnlyTextFileManager& text, int32_t* status) override {
    const auto it = entries.find(&version);
    *status = 4;
    if (it == entries.end() || !it->second.readable) return false;
    (void)text.Clear();
    *status = 0;
    if (it->second.bytes.empty()) return true;
    *status = static_cast<int32_t>(text.Parse(it->second.bytes.data(), static_cast<int64_t>(it->second.bytes.size())));
    return *status == 0 || *status == 3;
  }
  // Tries a full load and drops the picture, so bytes that merely begin like an image do not count
  // as one.
  bool IsImage(CFileVersionEntity& version) override {
    CCoreImage image;
    return LoadImage(version, image);
  }
  bool LoadImage(CFileVersionEntity& version, CCoreImage& image) override {
    const auto it = entries.find(&version);
    // The order of the tests matters: the entry may be read just after the lookup is known to have
    // succeeded.
    return it != entries.end() && it->second.readable &&
           LoadImageBuffer(image, reinterpret_cast<const uint8_t*>(it->second.bytes.data()), it->second.bytes.size());
  }
  // The file argument is ignored: the current version, the local state and the path are the fields
  // below, whichever file is asked about.
  CFileVersionEntity* GetCurrentVersion(CFileEntity&) override { return current; }
  bool IsLocalCopyCurrent(CFileEntity&) override { return localCurrent; }
  CCoreString GetWorkingPath(CFileEntity&) override { return workingPath; }

  std::map<const CFileVersionEntity*, Entry> entries;
  CFileVersionEntity* current = nullptr;
  bool localCurrent = false;
  CCoreString workingPath;
};

// Each call with what the image window would show.
class CRecordingOpener : public CImageWindowOpener {
 public:
  // busy and width0 are taken while the call runs. The flag changes as the request goes on, and
  // the width spares a test from following an image pointer after the request has ended.
  struct Call {
    std::string kind;
    CImageWindowInputs inputs;
    bool busy = false;
    int width0 = 0;
  };
  void RunSingle(QWidget*, const CImageWindowInputs& inputs) override { Record("single", inputs); }
  void RunTwoWay(QWidget*, const CImageWindowInputs& inputs) override { Record("two", inputs); }
  void RunThreeWay(QWidget*, const CImageWindowInputs& inputs) override { Record("three", inputs); }
  void RunMerge(QWidget*, const CImageWindowInputs& inputs, CMergeControlFile*, CCoreImage*, const CCoreString&,
                bool) override {
    Record("merge", inputs);
  }
  std::vector<Call> calls;
  // Must be set before the first call, as Record follows it without a check; SetUp points it at
  // the fixture's log.
  std::vector<std::string>* events = nullptr;

 private:
  void Record(const char* kind, const CImageWindowInputs& inputs) {
    // A missing first image is recorded as width 0.
    calls.push_back({kind, inputs, GuiEnvironment().Requests().IsBusy(),
                     inputs.images[0] != nullptr ? inputs.images[0]->GetWidth() : 0});
    events->push_back("window");
  }
};

// A pane with no neighbouring files and no selection. It logs just the two calls that matter for
// the order of a request, clear and reopen.
class CPaneDouble : public CComparisonCallingPane {
 public:
  bool HasNextChangedFile() override { return false; }
  bool HasPreviousChangedFile() override { return false; }
  bool GetAdjacentFile(bool, CAdjacentFile*) override { return false; }
  int32_t GetSelectedRowKind() override { return 0; }
  bool IsSelectedChangedOnBothSides() override { return false; }
  void RequestReopen() override {}
  bool ReopenIfRequested() override {
    events->push_back("reopen");
    return false;
  }
  void ClearReopenRequest() override { events->push_back("clear"); }
  CCoreString GetSourceCaption() const override { return {}; }
  CCoreString GetTargetCaption() const override { return {}; }
  std::vector<std::string>* events = nullptr;
};

// Public: the request table's steps reach the fixture.
class ComparisonManagerTest : public testing::Test {
 public:
  void SetUp() override {
    RegisterGuiResources();
    // Static, so the joined table is built once and outlives the single tests that register it.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.insert(entries.end(), kComparisonLauncherStrings.begin(), kComparisonLauncherStrings.end());
      entries.insert(entries.end(), kMergeEditStrings.begin(), kMergeEditStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CMainFrame>(&m_factory);
    m_file.name = "notes.txt";
    m_pane.events = &m_events;
    m_opener.events = &m_events;
    // The opener is set for the whole process, while m_opener belongs to this fixture, so TearDown
    // has to take it back before the fixture is destroyed.
    SetImageWindowOpener(&m_opener);
  }
  void TearDown() override { SetImageWindowOpener(nullptr); }

  // Adds a version to the fixture and its content to the double. Check-in times are 100-nanosecond
  // ticks, and 10000000 * 3600 of them make an hour, so version 3 lies three hours after the base
  // time and one hour after version 2.
  CFileVersionEntity* Version(int32_t number, std::string bytes, const char* comment = "") {
    auto& version = m_versions.emplace_back();
    version.versionNumber = number;
    // A zero byte makes the content kind 2, which covers kBinary and the PNGs; text gets 0. This
    // has to be read before bytes is moved into the entry below.
    version.contentKind = bytes.find('\0') != std::string::npos ? 2 : 0;
    version.checkInTime = 133000000000000000LL + number * 10000000LL * 3600;
    version.comment = comment;
    m_source.entries[&version] = {std::move(bytes), true};
    return &version;
  }
  // Tests mostly call through the returned pointer directly, so the manager is destroyed at the
  // end of that statement, before Finish runs the pending work. A request therefore cannot lean on
  // its manager once the call has returned; the frame, the pane and the source live on in the
  // fixture.
  std::unique_ptr<CComparisonManager> Manager(bool withPane = true) {
    auto manager = std::make_unique<CComparisonManager>(&m_source);
    manager->m_pOwner = m_frame.get();
    manager->m_pPane = withPane ? &m_pane : nullptr;
    manager->SetCaption1("Release - 12/01/2026");
    manager->SetCaption2("Base - 11/01/2026");
    manager->SetCaption3("Other - 10/01/2026");
    manager->SetCaption4("Merged");
    return manager;
  }
  // Writes to the same log as the pane and the windows, so a test can check that the completion
  // came last. The result is kept apart in m_results.
  CComparisonManager::Completion Done() {
    return [this](bool result) {
      m_events.push_back("done");
      m_results.push_back(result);
    };
  }
  // Runs the loads and the done; the completion must have run once, last.
  void Finish() {
    (void)TestGuiEnvironment().RunPending();
    // Counts the completions since m_results was last cleared, so a test with several requests
    // clears it before each one. A failure here leaves Finish but not the test.
    ASSERT_EQ(m_results.size(), 1U);
    EXPECT_EQ(m_events.back(), "done");
    EXPECT_FALSE(GuiEnvironment().Requests().IsBusy());
  }
  // The one message shown, with its style.
  void ExpectOneMessage(const QString& text, uint32_t icon) {
    // Looks at the records of the whole test, so it suits a test with a single message. Loops over
    // cases compare against an earlier count instead.
    const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].kind, EPromptKind::kMessageBox);
    EXPECT_EQ(records[0].text, text);
    // The mask keeps the icon bits of the type and drops the buttons, so callers compare with the
    // icon alone.
    EXPECT_EQ(records[0].type & 0xF0U, icon);
  }
  // The window of class Window shows; check reads it before it closes.
  // The text windows carry the meta class of their dialog base.
  template <class Window>
  void ExpectWindow(std::function<void(Window&)> check) {
    // The class name is shared by the text windows, so it cannot tell them apart; the dynamic_cast
    // below does that. check is captured by value because it runs after this function has
    // returned.
    TestGuiEnvironment().ExpectDialog(CClientResizableDialog::staticMetaObject.className(),
                                      [this, check](QDialog& dialog) {
                                        // The window has to open after the busy state of the loads
                                        // has ended, or the user would face a blocked window.
                                        EXPECT_FALSE(GuiEnvironment().Requests().IsBusy());
                                        m_events.push_back("window");
                                        auto* window = dynamic_cast<Window*>(&dialog);
                                        EXPECT_NE(window, nullptr);
                                        if (window != nullptr) check(*window);
                                        // Closes the window even when the cast failed, so the code
                                        // that opened it can go on.
                                        dialog.reject();
                                      });
  }
  std::string Path(const std::string& name, const std::string& bytes) {
    const std::string path = m_folder.PathOf(name);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when its path is returned. An existing file of that name is overwritten, which the case
    // loops rely on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static CCoreString C(const std::string& text) { return CCoreString(text.c_str()); }

  CTemporaryFolder m_folder{"launcher"};
  // Declared before m_frame, which is given its address, so it is destroyed after the frame.
  CClientWindowFactory m_factory;
  std::unique_ptr<CMainFrame> m_frame;
  CContentDouble m_source;
  CRecordingOpener m_opener;
  CPaneDouble m_pane;
  CFileEntity m_file;
  // A deque keeps earlier elements in place when it grows. The content map and the tests hold
  // pointers to them, which a growing vector would break.
  std::deque<CFileVersionEntity> m_versions;
  // One log for the pane, the opener, the text windows and the completion, so their order can be
  // compared as a whole.
  std::vector<std::string> m_events;
  std::vector<bool> m_results;
};

// The short caption is the text before the hyphen without the white space that precedes it. A
// caption with no hyphen gives an empty string, not the caption itself.
TEST_F(ComparisonManagerTest, ShortCaptions) {
  const struct {
    const char* caption;
    const char* expected;
  } cases[] = {
      {"Release - 12/01/2026", "Release"}, {"Release \t\r\n- x", "Release"}, {"-x", ""}, {"", ""}, {"Release", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(ToQString(CComparisonManager::GetShortCaption(c.caption)), QString(c.expected));
  }
}

TEST_F(ComparisonManagerTest, TwoEmptyDiskFilesOpenTheTwoWayWindow) {
  const std::string first = Path("a.txt", "");
  const std::string second = Path("b.txt", "");
  ExpectWindow<CFileComparisonViewTwoWay>([&](CFileComparisonViewTwoWay& w) {
    const CFileViewStatistics& s = w.Statistics();
    // Adding the counters up checks them in one go: two empty files must give no adds, deletes,
    // moves, changes or lines involved.
    EXPECT_EQ(s.m_nAdds + s.m_nDeletes + s.m_nMoves + s.m_nChanges + s.m_nTotalModifications + s.m_nTotalLinesInvolved,
              0);
    EXPECT_EQ(ToQString(w.GetFirstName()).toStdString(), first);
    EXPECT_EQ(ToQString(w.GetSecondName()).toStdString(), second);
    EXPECT_EQ(w.windowTitle(), "File Comparison View for Release - 12/01/2026");
    EXPECT_FALSE(w.m_bFirstIsVersion);
    EXPECT_FALSE(w.m_bSecondIsVersion);
  });
  EXPECT_TRUE(Manager()->CompareFiles(nullptr, C(first), C(second), Done()));
  Finish();
  EXPECT_EQ(m_events, (std::vector<std::string>{"window", "done"})) << "disk files leave the pane alone";
}

TEST_F(ComparisonManagerTest, DiskFilesThatAreNotBothText) {
  const std::string png = PngBytes(5, 4);
  const struct {
    const char* name;
    std::string first;
    std::string second;
    bool firstNamed;  // the first path is the message's first %s
    uint32_t icon;
  } cases[] = {
      {"text, executable", "plain text\n", kBinary, false, kMbIconError},
      {"PNG, unreadable binary", png, kBinary, false, kMbIconInformation},
      {"PNG cut short, good PNG", png.substr(0, 30), png, true, kMbIconInformation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checks that the box scripted for the previous case was shown, so a failure is reported near
    // the case that caused it.
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    const std::string first = Path("first", c.first);
    const std::string second = Path("second", c.second);
    // The message starts with the file that cannot be shown. That is the second path in the first
    // two cases and the first path when its PNG is cut to 30 bytes.
    const std::string named = c.firstNamed ? first : second;
    const std::string other = c.firstNamed ? second : first;
    TestGuiEnvironment().ExpectMessageBox("*", kIdOk);
    m_results.clear();
    // Records pile up over the cases, so each case is measured from the count before it.
    const size_t before = TestGuiEnvironment().ScriptedPrompts().Records().size();
    (void)Manager()->CompareFiles(nullptr, C(first), C(second), Done());
    Finish();
    const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().text,
              QString::fromStdString("'" + named + "' is a binary file and cannot be compared to '" + other + "'."));
    EXPECT_EQ(records.back().type & 0xF0U, c.icon);
  }
  // One good PNG is not enough for the image window; both sides must be readable pictures.
  EXPECT_TRUE(m_opener.calls.empty());
}

TEST_F(ComparisonManagerTest, TwoDiskImagesGoToTheOpener) {
  const std::string first = Path("a.png", PngBytes(5, 4));
  const std::string second = Path("b.png", PngBytes(6, 4));
  (void)Manager()->CompareFiles(nullptr, C(first), C(second), Done());
  Finish();
  ASSERT_EQ(m_opener.calls.size(), 1U);
  const auto& call = m_opener.calls[0];
  EXPECT_EQ(call.kind, "two");
  EXPECT_FALSE(call.busy);
  EXPECT_EQ(call.width0, 5);
  // For disk files the short caption is the full caption, not the part before the hyphen that
  // repository versions get.
  EXPECT_EQ(ToQString(call.inputs.shortCaptions[0]), ToQString(call.inputs.captions[0]));
  EXPECT_EQ(ToQString(call.inputs.shortCaptions[1]), "Base - 11/01/2026");
  EXPECT_EQ(call.inputs.files[0], nullptr);
  EXPECT_FALSE(call.inputs.repositoryVersions);
  EXPECT_EQ(ToQString(call.inputs.fileName).toStdString(), first);

  // Without an opener the pair is an image that could not be read.
  SetImageWindowOpener(nullptr);
  // Finish accepts exactly one completion, so the one from the first comparison is dropped before
  // the pair is compared again.
  m_results.clear();
  TestGuiEnvironment().ExpectMessageBox("*", kIdOk);
  (void)Manager()->CompareFiles(nullptr, C(first), C(second), Done());
  Finish();
  ExpectOneMessage(
      QString::fromStdString("'" + first + "' is a binary file and cannot be compared to '" + second + "'."),
      kMbIconInformation);
}

// Regression: devices, pipes and folders passed for files blocked or misled the loads.
TEST_F(ComparisonManagerTest, PathsThatAreNoRegularFileShowNothing) {
  const std::string file = Path("a.txt", "text\n");
  const std::string pipe = m_folder.PathOf("pipe");
  // Opening a pipe for reading waits for a writer, and there is none here, so a load that opened
  // it would hang the test.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : std::vector<std::string>{m_folder.PathOf("missing"), m_folder.GetPath(), pipe}) {
    SCOPED_TRACE(path);
    m_results.clear();
    m_events.clear();
    EXPECT_FALSE(Manager()->CompareFiles(nullptr, C(file), C(path), Done()));
    // The path is refused before any load is queued. The completion has already run inside the
    // call, which is why Finish is not used here.
    EXPECT_EQ(TestGuiEnvironment().ManualRunner().PendingCount(), 0U);
    ASSERT_EQ(m_results.size(), 1U);
    // As with other disk files, the pane is neither cleared nor reopened.
    EXPECT_EQ(m_events, std::vector<std::string>{"done"});
  }
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
}

TEST_F(ComparisonManagerTest, VersionRequestsThatGiveAMessage) {
  const struct {
    const char* name;
    // Starts the request on the given manager. The fixture is passed in because the lambdas in the
    // table capture nothing.
    std::function<void(ComparisonManagerTest&, CComparisonManager&)> request;
    QString text;
    uint32_t icon;
  } cases[] = {
      {"local copy current",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         // No current version is set up in this case: the message has to come from the local copy
         // being current, without any content to compare.
         t.m_source.workingPath = "/work/notes.txt";
         t.m_source.localCurrent = true;
         (void)m.CompareWithLocalFile(nullptr, &t.m_file, t.Done());
       },
       "'notes.txt' is identical to the latest version.", kMbIconInformation},
      {"binary current version, no image",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         // The kind of the stored version picks the icon: a binary one gives the information icon
         // here, while a text version with a binary local copy gives the same message with the
         // error icon.
         t.m_source.current = t.Version(4, kBinary);
         t.m_source.workingPath = C(t.Path("local", "text\n"));
         (void)m.CompareWithLocalFile(nullptr, &t.m_file, t.Done());
       },
       "'notes.txt' is a binary file and cannot be shown in a comparison.\n\nThe working version differs from the "
       "latest version.",
       kMbIconInformation},
      {"text version, binary local copy",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         t.m_source.current = t.Version(4, "text\n");
         t.m_source.workingPath = C(t.Path("local", kBinary));
         (void)m.CompareWithLocalFile(nullptr, &t.m_file, t.Done());
       },
       "'notes.txt' is a binary file and cannot be shown in a comparison.\n\nThe working version differs from the "
       "latest version.",
       kMbIconError},
      {"two binary versions",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         (void)m.CompareFileVersions(nullptr, &t.m_file, t.Version(2, kBinary), t.Version(3, kBinary), t.Done());
       },
       "'notes.txt' is a binary file and cannot be shown in a comparison.", kMbIconInformation},
      {"one binary with comment",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         (void)m.CompareFileVersions(nullptr, &t.m_file, t.Version(2, "text\n"), t.Version(3, kBinary, "fix"),
                                     t.Done());
       },
       "Version 3 '" + ToQString(FormatFileTimeText(133000000000000000LL + 3 * 10000000LL * 3600, true, false)) +
           " (fix)' is binary and cannot be shown in a comparison.",
       kMbIconInformation},
      {"one binary without comment",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         (void)m.CompareFileVersions(nullptr, &t.m_file, t.Version(2, kBinary), t.Version(3, "text\n"), t.Done());
       },
       "Version 2 '" + ToQString(FormatFileTimeText(133000000000000000LL + 2 * 10000000LL * 3600, true, false)) +
           "' is binary and cannot be shown in a comparison.",
       kMbIconInformation},
      {"three versions, only the base binary",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         (void)m.CompareThreeVersions(nullptr, &t.m_file, t.Version(1, "a\n"), &t.m_file, t.Version(5, kBinary),
                                      &t.m_file, t.Version(3, "b\n"), t.Done());
       },
       "Version 5 '" + ToQString(FormatFileTimeText(133000000000000000LL + 5 * 10000000LL * 3600, true, false)) +
           "' is binary and cannot be shown in a comparison.",
       kMbIconInformation},
      {"a version that cannot be had",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         // The version itself is valid and has a number and a time; just its content cannot be
         // read, which gives the retrieval error and not the binary message.
         CFileVersionEntity* lost = t.Version(3, "text\n");
         t.m_source.entries[lost].readable = false;
         (void)m.CompareFileVersions(nullptr, &t.m_file, t.Version(2, "text\n"), lost, t.Done());
       },
       "An error occurred retrieving the version data for 'notes.txt'.", kMbIconError},
      {"merged text binary",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         // Static because the request gets its address and goes on after this lambda has returned,
         // when Finish runs the loads.
         static CMergeControlFile control;
         (void)m.OpenTextMerge(nullptr, &control, &t.m_file, t.Version(2, "a\n"), &t.m_file, t.Version(1, "b\n"),
                               &t.m_file, t.Version(3, "c\n"), C(t.Path("merged", kBinary)), "[Base]", false, t.Done());
       },
       "", kMbIconError},
      {"merged image unreadable",
       [](ComparisonManagerTest& t, CComparisonManager& m) {
         // Static for the same reason as in the text merge. The three versions are good PNGs and
         // just the merged file is cut to 40 bytes, so the error must come from that file.
         static CMergeControlFile control;
         const std::string png = PngBytes(3, 3);
         (void)m.OpenImageMerge(nullptr, &control, &t.m_file, t.Version(2, png), &t.m_file, t.Version(1, png),
                                &t.m_file, t.Version(3, png), C(t.Path("merged", png.substr(0, 40))), "[Base]", false,
                                t.Done());
       },
       "", kMbIconError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    // Drops the contents, current version, local state and path of the previous case. m_versions
    // is kept, so pointers to earlier versions stay valid.
    m_source = CContentDouble();
    m_results.clear();
    m_events.clear();
    const size_t before = TestGuiEnvironment().ScriptedPrompts().Records().size();
    TestGuiEnvironment().ExpectMessageBox("*", kIdOk);
    c.request(*this, *Manager());
    Finish();
    const auto& records = TestGuiEnvironment().ScriptedPrompts().Records();
    ASSERT_EQ(records.size(), before + 1) << "exactly one message";
    // An empty text in the table stands for the merged file's message. Its path lies in the
    // temporary folder, so the text is put together here.
    const QString expected = c.text.isEmpty() ? "An error occurred retrieving the contents of the merged file '" +
                                                    QString::fromStdString(m_folder.PathOf("merged")) + "'."
                                              : c.text;
    EXPECT_EQ(records.back().text, expected);
    EXPECT_EQ(records.back().type & 0xF0U, c.icon);
    EXPECT_FALSE(m_results[0]) << "no window";
    // A request that ends in a message still clears the pane's earlier reopen request, then offers
    // the reopen and completes, just without a window in between.
    EXPECT_EQ(m_events, (std::vector<std::string>{"clear", "reopen", "done"}));
  }
  EXPECT_TRUE(m_opener.calls.empty());
}

TEST_F(ComparisonManagerTest, TwoTextVersionsNameTheirSidesByTheirTimes) {
  CFileVersionEntity* first = Version(2, "alpha\nbeta\n");
  CFileVersionEntity* second = Version(3, "alpha\ngamma\n");
  ExpectWindow<CFileComparisonViewTwoWay>([&](CFileComparisonViewTwoWay& w) {
    EXPECT_EQ(ToQString(w.GetFirstName()), ToQString(m_file.GetNameAtTime(first->checkInTime)));
    EXPECT_EQ(ToQString(w.GetSecondName()), ToQString(m_file.GetNameAtTime(second->checkInTime)));
    EXPECT_TRUE(w.m_bFirstIsVersion);
    EXPECT_TRUE(w.m_bSecondIsVersion);
    EXPECT_EQ(w.m_nFirstVersion, 2);
    EXPECT_EQ(w.m_nSecondVersion, 3);
    // alpha is the same on both sides and beta against gamma is one changed line, so exactly one
    // change is counted.
    EXPECT_EQ(w.Statistics().m_nChanges, 1);
  });
  EXPECT_TRUE(Manager()->CompareFileVersions(nullptr, &m_file, first, second, Done()));
  Finish();
  // The full order for versions: clear comes before the window, and the reopen waits until the
  // window has closed.
  EXPECT_EQ(m_events, (std::vector<std::string>{"clear", "window", "reopen", "done"}));
}

// With the third pair null there is one changed side and its base. The three-way window still
// needs a second text, so it gets a copy of the base.
TEST_F(ComparisonManagerTest, ChangedSideAgainstItsBase) {
  CFileVersionEntity* side = Version(4, "one\ntwo\n");
  CFileVersionEntity* base = Version(2, "one\n");
  ExpectWindow<CFileComparisonViewThreeWay>([&](CFileComparisonViewThreeWay& w) {
    ASSERT_NE(w.m_pSecondText, nullptr);
    ASSERT_NE(w.m_pBaseText, nullptr);
    // Two separate objects with the same lines: the window must not hold one text in both roles.
    EXPECT_NE(w.m_pSecondText, w.m_pBaseText) << "a copy";
    EXPECT_EQ(w.m_pSecondText->GetLineCount(), w.m_pBaseText->GetLineCount());
    EXPECT_EQ(w.m_nFirstVersion, 4);
    EXPECT_EQ(w.m_nSecondVersion, 2);
  });
  (void)Manager()->CompareVersions(nullptr, &m_file, side, &m_file, base, nullptr, nullptr, Done());
  Finish();

  // Binary images: the pair (base, side) with captions 1 and 3.
  const std::string png = PngBytes(7, 2);
  // The changed side is now passed in the third place and the first pair is null. The opener just
  // records the call, so no window is scripted.
  m_results.clear();
  (void)Manager()->CompareVersions(nullptr, nullptr, nullptr, &m_file, Version(5, png), &m_file, Version(6, png),
                                   Done());
  Finish();
  ASSERT_EQ(m_opener.calls.size(), 1U);
  const auto& call = m_opener.calls[0];
  EXPECT_EQ(call.kind, "two");
  EXPECT_EQ(call.inputs.versions[0], 5);
  EXPECT_EQ(call.inputs.versions[1], 6);
  // The second picture was the third argument, so it brings caption 3 along and not caption 2.
  EXPECT_EQ(ToQString(call.inputs.captions[1]), "Other - 10/01/2026");
  // Repository versions use the part of the caption before the hyphen, unlike the disk images
  // above.
  EXPECT_EQ(ToQString(call.inputs.shortCaptions[0]), "Release");
  EXPECT_TRUE(call.inputs.repositoryVersions);
}

TEST_F(ComparisonManagerTest, ADeletedVersionShowsEveryRowDeleted) {
  ExpectWindow<CFileComparisonViewSingle>([](CFileComparisonViewSingle& w) {
    EXPECT_EQ(w.m_nSingleKind, 2);
    // Deletes are counted by block and lines by row: the three rows a, b and c form one deleted
    // block with three lines involved.
    EXPECT_EQ(w.Statistics().m_nDeletes, 1);
    EXPECT_EQ(w.Statistics().m_nTotalLinesInvolved, 3);
  });
  (void)Manager()->ShowVersion(nullptr, &m_file, Version(3, "a\nb\nc\n"), 2, Done());
  Finish();
}

TEST_F(ComparisonManagerTest, MissingArgumentsStillReopenThePane) {
  // The null second version ends the request inside the call, so there is no need for Finish. The
  // pane is still offered its reopen, but nothing was cleared because no comparison began.
  EXPECT_FALSE(Manager()->CompareFileVersions(nullptr, &m_file, Version(1, "a\n"), nullptr, Done()));
  EXPECT_EQ(m_events, (std::vector<std::string>{"reopen", "done"}));
  EXPECT_TRUE(TestGuiEnvironment().ScriptedPrompts().Records().empty());
}

TEST_F(ComparisonManagerTest, ATextMergeWithEverythingReadableRunsTheMergeWindow) {
  CMergeEditTestFixture data;
  // The file takes the id that the merge data was built with, and the window must report the same
  // id as its merged file.
  m_file.SetEntityId(CMergeEditTestFixture::kFileId);
  ASSERT_TRUE(data.BuildMerge(CMergeEditTestFixture::kBase, CMergeEditTestFixture::kSource,
                              CMergeEditTestFixture::kTarget, false));
  data.Control().SetFilePath(C(m_folder.PathOf("Merge_000000001.dat")));
  ASSERT_TRUE(data.Control().AddStagingFolder(C(m_folder.PathOf(""))));
  // The control file gets its path and staging folder before it is saved. data also has to live
  // until after Finish, since the request is given the address of its control file.
  ASSERT_TRUE(data.Control().Save());
  const std::string merged = m_folder.PathOf("merged.txt");
  // The merge takes the merged text by path, so the text built in memory is written to disk first.
  ASSERT_EQ(data.MergedText().Save(C(merged)), TextFileSaveResult::kSaved);
  ExpectWindow<CFileMergeView>([](CFileMergeView& w) {
    // The base name is the string passed to OpenTextMerge, while the window title uses the name of
    // the file entity.
    EXPECT_EQ(ToQString(w.GetBaseName()), "[Main - Base]");
    EXPECT_EQ(w.m_nMergedFileId, CMergeEditTestFixture::kFileId);
    EXPECT_NE(w.GetMergePane(), nullptr);
    EXPECT_EQ(w.windowTitle(), "File Merge View for notes.txt");
  });
  (void)Manager()->OpenTextMerge(nullptr, &data.Control(), &m_file, Version(2, CMergeEditTestFixture::kSource), &m_file,
                                 Version(1, CMergeEditTestFixture::kBase), &m_file,
                                 Version(3, CMergeEditTestFixture::kTarget), C(merged), "[Main - Base]", false, Done());
  Finish();
  // The completion reports true because a window was shown; the message cases above report false.
  EXPECT_TRUE(m_results[0]);
  EXPECT_EQ(m_events, (std::vector<std::string>{"clear", "window", "reopen", "done"}));
}

}  // namespace
