// The main frame's own commands of the Options, View and Help tabs, the
// three option dialogs and the About box, over a frame that is not logged
// in (the logged-in states are in SessionTest).
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ClientAppFixture.h"
#include "client/app/AboutDialog.h"
#include "client/app/ClientCommandDialog.h"
#include "client/app/ClientPictures.h"
#include "client/app/FilePathsDialog.h"
#include "client/app/FileVersionCacheDialog.h"
#include "client/app/ResourceNormalizationOptionsDialog.h"
#include "client/data/FileVersionCacheManager.h"
#include "foundation/PathHelpers.h"
#include "foundation/VersionInfo.h"
#include "gui/StaticField.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/RibbonBar.h"
#include "platform/gui/UserPrompts.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"

namespace client_app_test {
namespace {

// A window of a frame command that records what the frame's flags were
// while it ran.
class CRecordingCommandDialog : public CClientCommandDialog {
 public:
  // Returns the OK id without showing anything. The flags are read during the call because the
  // caller sets them back as soon as Run returns.
  int Run(CMainFrame& frame) override {
    ++runs;
    commandsEnabledWhileRunning = frame.AreFrameCommandsEnabled();
    inputEnabledWhileRunning = frame.IsPaneInputEnabled();
    return kDialogOkId;
  }
  int runs = 0;
  // Both flags start as true, so a window that was not run fails the checks that expect them to be
  // cleared.
  bool commandsEnabledWhileRunning = true;
  bool inputEnabledWhileRunning = true;
};

// Does not make the frame itself: a test calls Frame() first, and Enabled() and Show() then work
// on m_frame, which is null-checked by neither of them.
class GlobalCommandsTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    // Opening a file for writing does not create its folder, so the help folder has to exist
    // before WritePage is used.
    ASSERT_TRUE(QDir().mkpath(m_help));
  }
  bool Enabled(int id) { return m_frame->GetCommandTable()->StateOf(id).enabled; }
  // A help page of the test's folder.
  void WritePage(int32_t topic) {
    // The topic number is the file name: topic 1040 becomes 1040.html in the help folder. Without
    // the page the frame shows a message instead of opening anything.
    QFile page(m_help + "/" + QString::number(topic) + ".html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html></html>");
  }
  QString LastUrl() const {
    const std::vector<QUrl>& urls = TestGuiEnvironment().OpenedUrls();
    // With nothing opened yet the result is an empty string, so a comparison with PageUrl fails
    // cleanly instead of calling back() on an empty vector.
    return urls.empty() ? QString() : urls.back().toString();
  }
  QString PageUrl(int32_t topic) const {
    // Goes through the absolute path and a file URL so that the text compares equal to what
    // LastUrl returns for the same page.
    return QUrl::fromLocalFile(QFileInfo(m_help + "/" + QString::number(topic) + ".html").absoluteFilePath())
        .toString();
  }
  CMainFrame& Frame() {
    CMainFrame& frame = MakeFrame();
    // The folder is handed over with its closing '/', and is set before any help command runs.
    frame.SetHelpFolder(FromQString(m_help + "/", false));
    return frame;
  }
  template <typename Dialog>
  void Show(Dialog& dialog) {
    // The owner is set before the dialog is shown, so whatever the dialog reads from its frame on
    // showing is there. The posted events are then run so that a test sees the settled state.
    dialog.SetOwnerFrame(m_frame.get());
    dialog.show();
    ProcessPosted();
  }
  [[nodiscard]] static CPromptRecord LastPrompt() {
    const std::vector<CPromptRecord>& records = TestGuiEnvironment().ScriptedPrompts().Records();
    // Searches from the newest record back and skips prompts of other kinds, so a dialog shown in
    // between does not hide the last message box. With no message box at all a default record
    // comes back.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
      if (record->kind == EPromptKind::kMessageBox) return *record;
    }
    return {};
  }

  // The order of these three members matters: m_root is built from m_temp and m_help from m_root,
  // and members are initialised in the order they are declared.
  CTemporaryFolder m_temp{"global-commands"};
  QString m_root = QDir::cleanPath(QString::fromStdString(m_temp.GetPath()));
  QString m_help = m_root + "/help";
};

// Each row sets the three inputs and lists the commands that must be enabled. An id that is in the
// full list but not in the row must be disabled, so a row checks both directions.
TEST_F(GlobalCommandsTest, LoggedOutEnablingFollowsTheFlagTheFactoryAndTheAddress) {
  CRecordingCommandDialog merge;
  CRecordingCommandDialog profiles;
  CRecordingCommandDialog comparison;
  CMainFrame& frame = Frame();
  struct Row {
    const char* what;
    bool entries;
    bool flag;
    bool address;
    std::set<int> enabled;
  };
  // 6063, 6027, 6185 and 6181 are in no row: they stay disabled while logged out, 6063 even when
  // the factory has a window for it.
  const std::set<int> all = {6099, 6108, 6090, 6182, 6050, 6063, 6027, 6185, 6181, 6191, 6196, 6114, 57664};
  const std::vector<Row> rows = {
      {"entries null", false, true, false, {6099, 6108, 6182, 6191, 6196, 57664}},
      {"entries set", true, true, false, {6099, 6108, 6090, 6182, 6050, 6191, 6196, 57664}},
      {"commands-enabled flag clear", true, false, false, {6191, 6196, 57664}},
      {"address set", false, true, true, {6099, 6108, 6182, 6191, 6196, 6114, 57664}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The factory's map outlives the row, so it is emptied first. Otherwise the entries of the
    // second row would still be there in the fourth.
    m_factory.commandDialogs.clear();
    if (row.entries) {
      m_factory.commandDialogs = {{6090, &merge}, {6050, &profiles}, {6063, &comparison}};
    }
    frame.SetFrameCommandsEnabled(row.flag);
    frame.SetSupportAddress(row.address ? "support@example.org" : "");
    for (const int id : all) {
      // count gives 0 or 1 for a set, which makes it the expected state. For 6090 it is 1 only in
      // the row with entries and the flag set.
      EXPECT_EQ(Enabled(id), row.enabled.count(id) != 0) << id;
    }
  }
  // The last row leaves an address set, so the plain state is put back before the picture is
  // taken. The map also holds pointers to this test's local windows.
  frame.SetFrameCommandsEnabled(true);
  frame.SetSupportAddress("");
  m_factory.commandDialogs.clear();
  // The states are worked out again after the changes, so the ribbon is drawn with the current
  // ones.
  frame.GetCommandTable()->UpdateAll();
  frame.GetRibbonBar()->SetMinimized(false);
  frame.GetRibbonBar()->TabBar()->setCurrentIndex(1);
  ProcessPosted();
  (void)SaveScreenshot(frame, "options-tab-without-editors");
}

// 6090 is run through the command table, while the comparison is called directly, because its
// command 6063 is disabled on a frame that is not logged in.
TEST_F(GlobalCommandsTest, TheFactorysWindowsRunAndTheComparisonClearsBothFlagsMeanwhile) {
  CRecordingCommandDialog merge;
  CRecordingCommandDialog comparison;
  m_factory.commandDialogs = {{6090, &merge}, {6063, &comparison}};
  CMainFrame& frame = Frame();
  ASSERT_TRUE(frame.GetCommandTable()->Execute(6090));
  EXPECT_EQ(merge.runs, 1);
  // No window was registered for 6050, so the call reports false instead of running something.
  EXPECT_FALSE(frame.OnFactoryCommand(6050));
  ASSERT_TRUE(frame.OnCompareExternalFiles());
  EXPECT_EQ(comparison.runs, 1);
  // These values were taken inside Run. The two checks after them look at the frame once Run is
  // over, and so prove that both flags were set back.
  EXPECT_FALSE(comparison.commandsEnabledWhileRunning);
  EXPECT_FALSE(comparison.inputEnabledWhileRunning);
  EXPECT_TRUE(frame.AreFrameCommandsEnabled());
  EXPECT_TRUE(frame.IsPaneInputEnabled());
}

TEST_F(GlobalCommandsTest, ResetViewPositionsAsksAndYesRemovesThemFromTheFile) {
  constexpr auto kWindow = static_cast<int32_t>(EClientWindow::kChangeSetManagementDialog);
  CMainFrame& frame = Frame();
  COptions& options = *frame.GetOptions();
  // A user's section, as after a log-in.
  ASSERT_TRUE(options.SelectUser("alice"));
  const CCoreString section = options.GetCurrentUserName();
  // The window's position as the options file holds it now.
  const auto inFile = [&section, kWindow] {
    // A new options object loads the file from disk, so it sees only what was saved and not what
    // the frame's own options hold in memory. The section has to be selected before the position
    // can be read.
    CClientInterfaceOptions fresh;
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    return fresh.Load() == EOptionsLoadResult::kLoaded && fresh.SelectUser(section) &&
           fresh.GetWindowPosition(kWindow, left, top, width, height);
  };
  // This changes the options in memory. Only the Save after it brings the position into the file,
  // and the check that follows makes sure there is something for the reset to remove.
  ASSERT_TRUE(frame.SetClientWindowPosition(kWindow, 10, 20, 300, 200));
  ASSERT_TRUE(options.Save());
  ASSERT_TRUE(inFile());
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to reset all view window positions*", kIdNo);
  // With No the command returns false, and the position must still be in the file.
  EXPECT_FALSE(frame.OnResetViewPositions());
  EXPECT_EQ(LastPrompt().type, kMbYesNo | kMbIconError);
  EXPECT_TRUE(inFile());
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to reset all view window positions*", kIdYes);
  EXPECT_TRUE(frame.OnResetViewPositions());
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // The position must be gone from the running frame as well as from the file, which is checked
  // separately below.
  EXPECT_FALSE(frame.GetClientWindowPosition(kWindow, left, top, width, height));
  // Written at once.
  EXPECT_FALSE(inFile());
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(GlobalCommandsTest, HelpGoesToTheOpenPaneElseToTheFramesPages) {
  CMainFrame& frame = Frame();
  CMainDisplay& display = *frame.GetMainDisplay();
  // No pane, no page: the message, nothing opened. Regression: a missing
  // page once opened nothing and said nothing.
  display.DestroyCurrentPane();
  // The number of opened URLs is compared before and after, because a count that stays the same is
  // the only sign that nothing was opened.
  const size_t opened = TestGuiEnvironment().OpenedUrls().size();
  TestGuiEnvironment().ExpectMessageBox("The help pages for this topic are not installed.", kIdOk);
  EXPECT_FALSE(frame.OnHelp());
  EXPECT_EQ(LastPrompt().type, kMbIconInformation);
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened);
  // 1040 is the page the frame uses for plain help and 1000 the one for the contents. Both are
  // written only now, since the first part needs them to be absent.
  WritePage(1040);
  WritePage(1000);
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandHelp));
  EXPECT_EQ(LastUrl(), PageUrl(1040));
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandHelpContents));
  EXPECT_EQ(LastUrl(), PageUrl(1000));
  // A pane open: it gets command 9 and nothing opens.
  ASSERT_TRUE(display.ShowPane(6032, 0));
  // The cast is not checked at run time: it relies on the fixture supplying a CRecordingPane for
  // pane 6032.
  auto* pane = static_cast<CRecordingPane*>(display.GetHostedPane());
  ASSERT_NE(pane, nullptr);
  const size_t before = TestGuiEnvironment().OpenedUrls().size();
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandHelp));
  // The command reaches the pane as a posted event, so the pane's list is still empty until the
  // queue has been run.
  ProcessPosted();
  // Comparing the whole list also catches a command that is delivered twice.
  EXPECT_EQ(pane->received, std::vector<int>{kHelpCommandId});
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().size(), before);
  // A pane without a table of its own: the frame's page, once (the
  // frame's own table is not posted to).
  display.SetHostedPane(new CTaskPanelControlBase());
  // The pane must sit inside the display's widget tree, as its parents are then candidates for a
  // command table. The parent also owns the pane, which was made with a plain new.
  ASSERT_NE(display.GetHostedPane()->parentWidget(), nullptr);
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandHelp));
  ProcessPosted();
  // The earlier count is still the right base, because the help command sent to the recording pane
  // opened nothing. Exactly one more URL means the page was not opened twice.
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().size(), before + 1);
  EXPECT_EQ(LastUrl(), PageUrl(1040));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(GlobalCommandsTest, SupportMailGoesToTheDesktopsMailHandlerWithEverythingEncoded) {
  CMainFrame& frame = Frame();
  // Regression: the command was once enabled without an address, which
  // composes nothing.
  EXPECT_FALSE(frame.GetCommandTable()->StateOf(kCommandSupportMail).enabled);
  // Called directly, past the disabled command, the method itself also refuses to compose a mail
  // without an address.
  EXPECT_FALSE(frame.OnSupportMail());
  frame.SetSupportAddress("support@example.org");
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandSupportMail));
  // The subject and the body are present but empty, so the user fills them in.
  EXPECT_EQ(LastUrl(), "mailto:support@example.org?subject=&body=");
  // An address of the settings file cannot add headers or recipients.
  frame.SetSupportAddress("help@example.org?cc=other@example.net&body=x");
  ASSERT_TRUE(frame.OnSupportMail());
  // The encoded form is compared so that the escapes stay visible. The '?', '=' and '&' of the
  // address become %3F, %3D and %26, so the only real query is the one that starts at "?subject=".
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().back().toEncoded().toStdString(),
            "mailto:help@example.org%3Fcc%3Dother@example.net%26body%3Dx?subject=&body=");
}

// --- File Paths ---------------------------------------------------------------------------------------

TEST_F(GlobalCommandsTest, FilePathsNeedsAbsoluteFoldersAndStoresThemForTheSession) {
  CMainFrame& frame = Frame();
  CClientInterfaceOptions& options = *frame.GetClientOptions();
  CFilePathsDialog dialog(&frame);
  Show(dialog);
  EXPECT_EQ(dialog.windowTitle(), "File Paths");
  // The defaults, each with its '/'.
  EXPECT_EQ(dialog.MergeEdit()->text(), ToQString(options.GetMergeControlDataFolder()) + "/");
  EXPECT_EQ(dialog.StagingEdit()->text(), ToQString(options.GetFileViewStagingFolder()) + "/");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  struct Case {
    QString text;
    bool valid;
  };
  // OK is enabled only when the path is absolute: "rel/path" and the empty text disable it, and
  // the root alone is enough. The order counts, since the last text stays in the field and is the
  // folder stored by OK further down.
  for (const Case& c : std::vector<Case>{{"rel/path", false}, {"", false}, {"/", true}, {m_root + "/m", true}}) {
    SCOPED_TRACE(c.text.toStdString());
    dialog.MergeEdit()->setText(c.text);
    EXPECT_EQ(dialog.OkButton()->isEnabled(), c.valid);
  }
  // Neither "staged" nor "here" exists yet, so OK has to make both levels.
  const QString staging = m_root + "/staged/here";
  dialog.StagingEdit()->setText(staging);
  (void)SaveScreenshot(dialog, "file-paths");
  WritePage(1061);
  dialog.HelpButton()->click();
  EXPECT_EQ(LastUrl(), PageUrl(1061));
  // The mark is cleared just before OK, so that finding it set at the end can only come from what
  // OK did.
  options.SetModified(false);
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), kDialogOkId);
  // The folder was typed as "/m" without a closing slash and is stored as "/m/"; the staging
  // folder gets its slash in the same way.
  EXPECT_EQ(ToQString(options.GetMergeControlDataFolder()), m_root + "/m/");
  EXPECT_EQ(ToQString(options.GetFileViewStagingFolder()), staging + "/");
  EXPECT_TRUE(QFileInfo(staging).isDir());
  // The data manager took the merge folder and made it.
  EXPECT_EQ(ToQString(frame.GetDataManager().GetMergeDataFolder()), m_root + "/m/");
  EXPECT_TRUE(QFileInfo(m_root + "/m").isDir());
  // The merge index now lives there, and an empty new folder may take one.
  EXPECT_EQ(ToQString(frame.GetDataManager().GetMergeController().GetIndexPath()),
            m_root + "/m/MergeDataControl.index");
  EXPECT_TRUE(frame.GetDataManager().EnsureMergeIndexLoaded());
  // Written with the session's options, not here.
  EXPECT_TRUE(options.IsModified());
}

// --- Resource normalisation ------------------------------------------------------------------------

TEST_F(GlobalCommandsTest, ResourceNormalizationStartsCheckedAndStoresThePatternAsTyped) {
  CMainFrame& frame = Frame();
  CClientInterfaceOptions& options = *frame.GetClientOptions();
  bool enabled = false;
  // The return value says whether a setting is stored, and the argument receives the setting
  // itself. Nothing is stored yet, so the checked box below is the dialog's own default.
  ASSERT_FALSE(options.GetResourceNormalizationEnabled(enabled));
  CResourceNormalizationOptionsDialog dialog(&frame);
  Show(dialog);
  EXPECT_TRUE(dialog.EnableBox()->isChecked());
  EXPECT_TRUE(dialog.PatternEdit()->isEnabled());
  // An empty pattern blocks OK only while the box is checked. Once it is unchecked the pattern is
  // not used, so the field is disabled and OK is allowed again.
  dialog.PatternEdit()->clear();
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  dialog.EnableBox()->setChecked(false);
  EXPECT_FALSE(dialog.PatternEdit()->isEnabled());
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  dialog.EnableBox()->setChecked(true);
  // The spaces at both ends are deliberate: the stored text must still have them, which shows that
  // the pattern is not trimmed.
  dialog.PatternEdit()->setText(" *.rc;*.res ");
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  (void)SaveScreenshot(dialog, "resource-normalization");
  WritePage(1102);
  dialog.HelpButton()->click();
  EXPECT_EQ(LastUrl(), PageUrl(1102));
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), kDialogOkId);
  ASSERT_TRUE(options.GetResourceNormalizationEnabled(enabled));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(ToQString(options.GetResourceFileSpec()), " *.rc;*.res ");
}

// --- File Version Cache ---------------------------------------------------------------------------

class FileVersionCacheTest : public GlobalCommandsTest {
 protected:
  // The frame is made here because Cache() reaches the cache through it. The cache is then closed,
  // pointed at the test's own folder and opened again, so that each test starts from a known
  // place.
  void SetUp() override {
    GlobalCommandsTest::SetUp();
    (void)Frame();
    Cache().Close();
    Cache().SetEnabled(true);
    Cache().SetFolder(FromQString(m_first + "/", false));
    ASSERT_TRUE(Cache().Open());
  }
  CFileVersionCacheManager& Cache() { return m_frame->GetDataManager().GetFileVersionCache(); }
  bool StoreBlock(int32_t index, int64_t size) {
    // The block is filled with a fixed byte, because the tests look at sizes and counts and not at
    // the content. Blocks differ only in their index, so storing index 1 and fetching index 2 is a
    // miss.
    const std::vector<uint8_t> block(static_cast<size_t>(size), 7);
    return Cache().Store(1, 1, index, block.data(), size);
  }
  // The dialog belongs to the caller and is destroyed with the pointer. It is opened after the
  // cache was set up, so the folder it starts with is the first one.
  std::unique_ptr<CFileVersionCacheDialog> Open() {
    auto dialog = std::make_unique<CFileVersionCacheDialog>();
    Show(*dialog);
    return dialog;
  }

  QString m_first = m_root + "/first-cache";
};

// The unit is 1,024,000 bytes. The largest size accepted is 9007199254740, which gives
// 9,223,372,036,853,760,000 bytes, just under 2^63 - 1; one more unit would go past it.
TEST_F(FileVersionCacheTest, TheMaximumSizeIsReadAsDigitsInOneMillionTwentyFourThousandBytes) {
  std::unique_ptr<CFileVersionCacheDialog> dialog = Open();
  EXPECT_EQ(dialog->windowTitle(), "File Version Cache Options");
  EXPECT_EQ(dialog->MaximumSizeEdit()->text(), "50");
  struct Case {
    QString typed;
    QString left;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"1,000", "1000", true},
      {"9007199254740", "9007199254740", true},
      // Regression: the digits were once read as a 32-bit number and
      // overflowed; a byte count past 2^63 - 1 keeps OK disabled.
      {"9007199254741", "9007199254741", false},
      {"99999999999999999999", "99999999999999999999", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    dialog->MaximumSizeEdit()->setText(c.typed);
    // The text is compared after setText, as the field drops what is not a digit: "1,000" becomes
    // "1000". Sizes that are too large are left as typed and only disable OK.
    EXPECT_EQ(dialog->MaximumSizeEdit()->text(), c.left);
    EXPECT_EQ(dialog->OkButton()->isEnabled(), c.ok);
  }
  // Inactive: OK whatever the size.
  dialog->ActiveBox()->setChecked(false);
  EXPECT_TRUE(dialog->OkButton()->isEnabled());
  EXPECT_FALSE(dialog->MaximumSizeEdit()->isEnabled());
  dialog->ActiveBox()->setChecked(true);
  // The loop ended with an empty field, so a valid size has to be typed again before OK can be
  // pressed.
  dialog->MaximumSizeEdit()->setText("1,000");
  dialog->OkButton()->click();
  EXPECT_EQ(dialog->result(), kDialogOkId);
  // 1000 times 1,024,000 bytes.
  EXPECT_EQ(Cache().GetSizeLimit(), 1024000000);
  EXPECT_EQ(ToQString(m_frame->GetClientOptions()->GetCacheFilePath()), m_first + "/");
  EXPECT_TRUE(m_frame->GetClientOptions()->GetFileVersionCacheActive());
  // The conversion reports the overflow as no value, rather than returning a number that has
  // wrapped round.
  EXPECT_EQ(CFileVersionCacheDialog::MegabytesToBytes("9007199254741"), std::nullopt);
}

// An empty size of an inactive cache would be a limit of 0 bytes: the
// limit stays as it was.
TEST_F(FileVersionCacheTest, AnInactiveCacheWithAnEmptySizeKeepsItsLimit) {
  std::unique_ptr<CFileVersionCacheDialog> dialog = Open();
  dialog->ActiveBox()->setChecked(false);
  // The box was unchecked first, so the empty size does not disable OK.
  dialog->MaximumSizeEdit()->clear();
  ASSERT_TRUE(dialog->OkButton()->isEnabled());
  dialog->OkButton()->click();
  EXPECT_EQ(dialog->result(), kDialogOkId);
  EXPECT_FALSE(Cache().IsEnabled());
  EXPECT_FALSE(m_frame->GetClientOptions()->GetFileVersionCacheActive());
  // The limit was not changed since the cache was made, so the default is what must remain.
  EXPECT_EQ(Cache().GetSizeLimit(), CFileVersionCacheManager::kDefaultSizeLimit);
}

TEST_F(FileVersionCacheTest, TheStatisticsShowSizesInWholeMegabytesAndPercentages) {
  EXPECT_EQ(CFileVersionCacheDialog::BytesToMegabytes(0), 0);
  // Ten bytes show as 1, not 0, so a cache that holds something does not look empty. 2048000 bytes
  // are exactly two units.
  EXPECT_EQ(CFileVersionCacheDialog::BytesToMegabytes(10), 1);
  EXPECT_EQ(CFileVersionCacheDialog::BytesToMegabytes(2048000), 2);
  {
    std::unique_ptr<CFileVersionCacheDialog> dialog = Open();
    EXPECT_EQ(dialog->CurrentSizeField()->text(), "0");
    // With no fetch so far there is no total to divide by, and the field shows a plain zero.
    EXPECT_EQ(dialog->HitPercentageField()->text(), "0.0%");
    EXPECT_EQ(dialog->MissPercentageField()->text(), "0.0%");
    // The first dialog is closed before the cache is used, and a second one is opened afterwards
    // to read the new figures.
    dialog->reject();
  }
  ASSERT_TRUE(StoreBlock(1, 10));
  std::vector<uint8_t> buffer(64);
  int64_t size = 0;
  // This fetch is the one hit. The three indexes after it were not stored and count as misses, so
  // four fetches give 1 / 4 = 25.00% and 3 / 4 = 75.00%.
  ASSERT_TRUE(Cache().Fetch(1, 1, 1, buffer.data(), &size, 64));
  for (const int32_t missing : {2, 3, 4}) {
    EXPECT_FALSE(Cache().Fetch(1, 1, missing, buffer.data(), &size, 64));
  }
  std::unique_ptr<CFileVersionCacheDialog> dialog = Open();
  EXPECT_EQ(dialog->CurrentSizeField()->text(), "1");
  EXPECT_EQ(dialog->HitsField()->text(), "1");
  EXPECT_EQ(dialog->MissesField()->text(), "3");
  EXPECT_EQ(dialog->OverflowsField()->text(), "0");
  EXPECT_EQ(dialog->HitPercentageField()->text(), "25.00%");
  EXPECT_EQ(dialog->MissPercentageField()->text(), "75.00%");
  (void)SaveScreenshot(*dialog, "file-version-cache");
  WritePage(1062);
  dialog->HelpButton()->click();
  EXPECT_EQ(LastUrl(), PageUrl(1062));

  // Clear asks first; No keeps the cache, Yes empties it.
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to clear the file version cache?", kIdNo);
  dialog->ClearButton()->click();
  // The second button is the default, so pressing Enter on the question means No and keeps the
  // cache.
  EXPECT_EQ(LastPrompt().type, kMbYesNo | kMbIconError | kMbDefButton2);
  EXPECT_EQ(Cache().GetEntryCount(), 1);
  TestGuiEnvironment().ExpectMessageBox("Are you sure you want to clear the file version cache?", kIdYes);
  dialog->ClearButton()->click();
  EXPECT_EQ(Cache().GetEntryCount(), 0);
  // The dialog refreshes itself after clearing. The hit percentage falls back from 25.00% to zero,
  // so the counters are reset together with the entries.
  EXPECT_EQ(dialog->CurrentSizeField()->text(), "0");
  EXPECT_EQ(dialog->HitPercentageField()->text(), "0.0%");
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(FileVersionCacheTest, AReservedFolderIsRefusedOnOkAndTheDialogStays) {
  // OK makes a missing folder first: the data folders are the test's.
  const std::string system = (m_root + "/system-data").toStdString();
  const std::string user = (m_root + "/user-data").toStdString();
  // Both variables are changed before the data folders are asked for below, since the list of
  // reserved folders is built from them. The strings are kept in locals for as long as the
  // variables are in use.
  const CScopedEnvironment movedSystem("QV_SYSTEM_DATA_DIR", system.c_str());
  const CScopedEnvironment movedUser("QV_USER_DATA_DIR", user.c_str());
  const QString link = m_root + "/link-to-program";
  // The link has a different name but leads to the program's folder. It must be refused too, so
  // comparing the typed text alone would not be enough.
  ASSERT_TRUE(QFile::link(QDir::cleanPath(ToQString(GetModuleFolder())), link));
  const std::vector<QString> folders = {ToQString(GetModuleFolder()), ToQString(GetUserDataFolder()),
                                        ToQString(GetCommonDataFolder()), link};
  std::unique_ptr<CFileVersionCacheDialog> dialog = Open();
  for (const QString& folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    dialog->FolderEdit()->setText(folder);
    // Not applied while typed: the cache stays where it was.
    EXPECT_EQ(ToQString(Cache().GetFolder()), m_first + "/");
    // The counter is read while the folder is only typed, to show that the fields still describe
    // the first cache.
    EXPECT_EQ(dialog->HitsField()->text(), "0");
    TestGuiEnvironment().ExpectMessageBox("The folder '*' cannot be used for file cache data.", kIdOk);
    // OK is refused inside the click: the message is answered from the script, and the same dialog
    // is used again for the next folder.
    dialog->OkButton()->click();
    EXPECT_EQ(LastPrompt().type, kMbIconError);
    EXPECT_TRUE(dialog->isVisible());
    // The cursor goes back to the folder field, so the user can correct the entry straight away.
    EXPECT_EQ(QApplication::focusWidget(), dialog->FolderEdit());
  }
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

TEST_F(FileVersionCacheTest, ATypedFolderIsUsedAtOnceAndCancelGoesBackToTheFirst) {
  const QString second = m_root + "/second-cache";
  // The folder is made beforehand, as typing it is meant to switch the cache without waiting for
  // OK.
  ASSERT_TRUE(QDir().mkpath(second));
  // 2048000 bytes show as 2, while the second folder is empty and shows 0. The size field
  // therefore tells which of the two is in use.
  ASSERT_TRUE(StoreBlock(1, 2048000));
  std::unique_ptr<CFileVersionCacheDialog> dialog = Open();
  EXPECT_EQ(dialog->CurrentSizeField()->text(), "2");
  // Switching off and on again before the folder changes must not disturb what Cancel later goes
  // back to.
  dialog->ActiveBox()->setChecked(false);
  dialog->ActiveBox()->setChecked(true);
  dialog->FolderEdit()->setText(second);
  EXPECT_EQ(ToQString(Cache().GetFolder()), second + "/");
  EXPECT_EQ(dialog->CurrentSizeField()->text(), "0");
  // The cache is left inactive in the second folder, so Cancel has two things to undo: the folder
  // and the active state.
  dialog->ActiveBox()->setChecked(false);
  dialog->reject();
  EXPECT_EQ(ToQString(Cache().GetFolder()), m_first + "/");
  EXPECT_TRUE(Cache().IsEnabled());
  // The block stored at the start is still there, so moving away and back did not empty the first
  // folder.
  EXPECT_EQ(Cache().GetEntryCount(), 1);
}

// --- About ------------------------------------------------------------------------------------------

TEST_F(GlobalCommandsTest, TheAboutBoxShowsTheBannerAndTheBuildsVersion) {
  // Each test may run in a process of its own: the pictures are drawn here.
  (void)RegisterClientPictures();
  const QImage banner = CResourceImages::Bitmap(kAboutBannerPicture);
  ASSERT_EQ(banner.size(), QSize(550, 60));
  // Not blank: the band's gradient, the icon and the name.
  std::set<QRgb> colours;
  // Takes every fifth pixel of the middle row, 110 samples in all. A blank banner would give a
  // single colour, so more than ten shows that something was drawn.
  for (int x = 0; x < banner.width(); x += 5) colours.insert(banner.pixel(x, 30));
  EXPECT_GT(colours.size(), 10U);
  CMainFrame& frame = Frame();
  {
    // Without a frame the dialog still opens, but has no version text and no banner. The block
    // destroys it before the one with a frame is made.
    CAboutDialog dialog;
    dialog.show();
    ProcessPosted();
    EXPECT_EQ(dialog.VersionField()->text(), "");
    EXPECT_EQ(dialog.BannerWindow(), nullptr);
    EXPECT_TRUE(dialog.Banner().isNull());
  }
  CAboutDialog dialog(&frame);
  Show(dialog);
  EXPECT_EQ(dialog.windowTitle(), "About Quindralvestone Client");
  EXPECT_EQ(dialog.VersionField()->text(), ToQString(CVersionInfo().GetProductVersion()));
  EXPECT_FALSE(dialog.VersionField()->text().isEmpty());
  ASSERT_NE(dialog.BannerWindow(), nullptr);
  EXPECT_EQ(dialog.BannerWindow()->geometry(), QRect(0, 0, 550, 60));
  const QImage painted = GrabImage(dialog);
  // The two pictures may use different pixel formats, so the banner is converted to that of the
  // screenshot before single pixels are compared.
  const QImage expected = banner.convertToFormat(painted.format());
  // The differences are counted and checked once. A check for each of the 33,000 pixels could
  // flood the output with failures.
  int differing = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 550; ++x) {
      if (painted.pixel(x, y) != expected.pixel(x, y)) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
  (void)SaveScreenshot(dialog, "about-box");
  WritePage(1100);
  dialog.HelpButton()->click();
  EXPECT_EQ(LastUrl(), PageUrl(1100));
  // This dialog is closed first, so the one the command opens next is a separate window.
  dialog.accept();
  // Command 57664 runs it over the frame.
  TestGuiEnvironment().ExpectDialog("CAboutDialog", [](QDialog& shown) { shown.accept(); });
  // The handler registered above accepts the dialog when it appears, which lets the command return
  // without a user.
  ASSERT_TRUE(frame.GetCommandTable()->Execute(kCommandAbout));
  TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
}

}  // namespace
}  // namespace client_app_test
