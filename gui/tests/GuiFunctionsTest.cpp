/*
 * Checks the free GUI functions: reading widget text, the clipboard, command captions, the help
 * window, time conversion, loading files and opening documents or mail. Nothing is really
 * launched; the test environment records the URLs that would be opened, and Opened reads them
 * back, so a refused call shows as an empty list. Settings taken from the environment, such as the
 * time zone, are changed through a scope object that puts the old value back. The file tests write
 * what they need into a temporary folder.
 */
#include "gui/GuiFunctions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

#include "foundation/TextFileManager.h"
#include "gui/GuiText.h"
#include "platform/StringTable.h"
#include "support/TemporaryFolder.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

CCoreString Narrow(const std::string& text) { return CCoreString(text.c_str()); }

// Returns the recorded URLs in encoded form, so a blank reads %20. Several tests first expect this
// list to be empty, so they rely on it starting empty in each test.
std::vector<QString> Opened() {
  std::vector<QString> urls;
  for (const QUrl& url : TestGuiEnvironment().OpenedUrls()) {
    urls.push_back(QString::fromUtf8(url.toEncoded()));
  }
  return urls;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as given. The stream closes at the end of the function, so the
  // file is complete when the caller uses it.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Sets (value null: removes) an environment variable for one scope.
class CScopedEnvironment {
 public:
  // The old value is copied because the pointer from getenv need not survive the change. The name
  // is kept only as a pointer and must outlive the object, as string literals do. tzset makes the
  // C library read TZ again, here and on restoring.
  CScopedEnvironment(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
      m_old = old;
    }
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
    ::tzset();
  }
  ~CScopedEnvironment() {
    // An empty optional means the variable did not exist, so it is removed again and not set to an
    // empty string.
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
    ::tzset();
  }
  // A copy would restore the variable a second time.
  CScopedEnvironment(const CScopedEnvironment&) = delete;
  CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(GuiFunctionsTest, WindowTextIsWhatTheWidgetShows) {
  QLineEdit edit(QStringLiteral("typed"));
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it.
  QLabel label(QString::fromUtf8("gr\xC3\xBC\xC3\x9F" "e"));
  QWidget plain;
  plain.setWindowTitle(QStringLiteral("Title"));
  EXPECT_TRUE(GetWindowTextString(&edit) == "typed");
  EXPECT_EQ(ToQString(GetWindowTextString(&label)), label.text());
  EXPECT_TRUE(GetWindowTextString(&plain) == "Title");
  EXPECT_TRUE(GetWindowTextString(nullptr).IsEmpty());
  QLineEdit longEdit;
  // The edit must accept more than the limit, so that it is GetWindowTextString that cuts the
  // text.
  longEdit.setMaxLength(kMaxWindowTextLength + 10);
  longEdit.setText(QString(kMaxWindowTextLength + 10, QLatin1Char('x')));
  EXPECT_EQ(GetWindowTextString(&longEdit).GetLength(), kMaxWindowTextLength);
}

TEST(GuiFunctionsTest, ClipboardKeepsUnicodeText) {
  QWidget owner;
  // The text goes in narrow, as UTF-8, and comes back wide.
  ASSERT_TRUE(CopyTextToClipboard(&owner, FromQString(QString::fromUtf8("gr\xC3\xBC\xC3\x9F" "e"), false)));
  EXPECT_TRUE(ClipboardHasText());
  const CCoreString back = GetClipboardText();
  EXPECT_TRUE(back.IsWide());
  EXPECT_EQ(ToQString(back), QString::fromUtf8("gr\xC3\xBC\xC3\x9F" "e"));
  // Empty text is refused.
  EXPECT_FALSE(CopyTextToClipboard(&owner, CCoreString("")));
  QGuiApplication::clipboard()->clear();
  EXPECT_FALSE(ClipboardHasText());
  EXPECT_TRUE(GetClipboardText().IsEmpty());
}

TEST(GuiFunctionsTest, CommandTextGivesCaptionAndToolTip) {
  // The part before the line feed becomes the caption and the part after it the tooltip. 702 has
  // no line feed and so only a caption.
  const std::array<PlatformStringEntry, 2> texts = {
      PlatformStringEntry{701, "Get Latest\nGet the latest versions"}, PlatformStringEntry{702, "Refresh"}};
  PlatformRegisterStringTable(nullptr, texts);
  QToolButton button;
  EXPECT_TRUE(ApplyCommandCaptionAndTooltip(701, &button));
  EXPECT_EQ(button.text(), QStringLiteral("Get Latest"));
  EXPECT_EQ(button.toolTip(), QStringLiteral("Get the latest versions"));
  EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  EXPECT_TRUE(ApplyCommandCaptionAndTooltip(702, &button));
  EXPECT_EQ(button.text(), QStringLiteral("Refresh"));
  // The tooltip left by 701 must be cleared, or the button would describe the wrong command.
  EXPECT_TRUE(button.toolTip().isEmpty());
  // 703 is not in the table; the button keeps what it had.
  EXPECT_FALSE(ApplyCommandCaptionAndTooltip(703, &button));
  EXPECT_EQ(button.text(), QStringLiteral("Refresh"));
  EXPECT_FALSE(ApplyCommandCaptionAndTooltip(701, static_cast<QToolButton*>(nullptr)));
  PlatformUnregisterStringTable(nullptr);
}

TEST(GuiFunctionsTest, HelpWindowIsSizedAndCentredOnTheDesktop) {
  // The window is centred: (1280 - 1080) / 2 = 100 and (1024 - 800) / 2 = 112. Here the width is
  // the desktop's less 200; on the wider desktop below it is 1170, placed at (1920 - 1170) / 2 =
  // 375.
  EXPECT_EQ(HelpWindowRect(QRect(0, 0, 1280, 1024)), QRect(100, 112, 1080, 800));
  EXPECT_EQ(HelpWindowRect(QRect(0, 0, 1920, 1080)), QRect(375, 140, 1170, 800));
  // A desktop of 150 by 150 is too small for the window, which gives an empty rectangle.
  EXPECT_TRUE(HelpWindowRect(QRect(0, 0, 150, 150)).isEmpty());
}

TEST(GuiFunctionsTest, ScreenAndTime) {
  EXPECT_EQ(GetScreenPixelsPerInch(), 96);
  const QVFileTime utc = PlatformUnixToFileTime(1700000000);
  // File times count units of 100 nanoseconds: 3600 seconds times 10,000,000.
  const QVFileTime hour = 36000000000ULL;
  {
    // The sign in a POSIX TZ value is the reverse of the usual one: UTC-9 is nine hours ahead of
    // UTC, and UTC8 below is eight hours behind it.
    CScopedEnvironment zone("TZ", "UTC-9");
    EXPECT_EQ(FileTimeToLocal(utc), utc + 9 * hour);
  }
  {
    CScopedEnvironment zone("TZ", "UTC8");
    EXPECT_EQ(FileTimeToLocal(utc), utc - 8 * hour);
  }
  PlatformSystemTime parts;
  ASSERT_TRUE(GetDateParts(QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15, 500)), &parts));
  EXPECT_EQ(parts.year, 2024);
  EXPECT_EQ(parts.month, 2);
  EXPECT_EQ(parts.day, 29);
  EXPECT_EQ(parts.hour, 13);
  EXPECT_EQ(parts.minute, 14);
  EXPECT_EQ(parts.second, 15);
  // The 500 milliseconds of the input are dropped.
  EXPECT_EQ(parts.milliseconds, 0);
  // An invalid date fails and also clears the parts left from the call before.
  EXPECT_FALSE(GetDateParts(QDateTime(), &parts));
  EXPECT_EQ(parts.year, 0);
}

TEST(GuiFunctionsTest, TestToolSwitchIsTheEnvironmentVariable) {
  // The cast gives the list a single element type; a bare nullptr would not match the strings.
  // Unset, 0 and yes all leave the switch off.
  for (const char* value : {static_cast<const char*>(nullptr), "0", "yes"}) {
    SCOPED_TRACE(value == nullptr ? "unset" : value);
    CScopedEnvironment off("QV_TEST_AUTOMATION", value);
    EXPECT_FALSE(IsTestToolRunning());
  }
  CScopedEnvironment on("QV_TEST_AUTOMATION", "1");
  EXPECT_TRUE(IsTestToolRunning());
}

class GuiFilesTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return m_folder.PathOf(name); }
  CTemporaryFolder m_folder{"gui-files"};
};

TEST_F(GuiFilesTest, LoadFileGivesTheManagersStatus) {
  WriteFile(PathOf("empty.txt"), "");
  WriteFile(PathOf("text.txt"), "one\ntwo\n");
  struct Case {
    std::string path;
    bool loaded;
    int32_t status;
  };
  // An empty file counts as loaded but has its own status, 3. An empty path (4) and a missing file
  // (1) are both failures, told apart only by the status.
  for (const Case& c : {Case{"", false, 4}, Case{PathOf("missing.txt"), false, 1},
                        Case{PathOf("empty.txt"), true, 3}, Case{PathOf("text.txt"), true, 0}}) {
    SCOPED_TRACE(c.path);
    CTextFileManager manager;
    // -1 is none of the expected values, so a status that was never written would fail the test.
    int32_t status = -1;
    EXPECT_EQ(LoadFileIntoManager(Narrow(c.path), manager, &status), c.loaded);
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(GuiFilesTest, ShellOpensDocumentsAndRefusesWhatCouldRun) {
  WriteFile(PathOf("notes.txt"), "notes");
  WriteFile(PathOf("tool.sh"), "echo hi");
  ASSERT_EQ(::chmod(PathOf("tool.sh").c_str(), 0755), 0);
  // This file is not marked executable and has no extension; its first line is what makes it a
  // script.
  WriteFile(PathOf("script"), "#!/bin/sh\necho hi\n");
  WriteFile(PathOf("x.desktop"), "[Desktop Entry]\n");
  for (const char* name : {"tool.sh", "script", "x.desktop", "missing.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(OpenWithShell(Narrow(PathOf(name)), nullptr));
  }
  EXPECT_FALSE(OpenWithShell(CCoreString(""), nullptr));
  // None of the refused calls may have recorded a URL.
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(OpenWithShell(Narrow(PathOf("notes.txt")), nullptr));
  EXPECT_EQ(Opened(), std::vector<QString>{QUrl::fromLocalFile(QString::fromStdString(PathOf("notes.txt")))
                                                .toEncoded()});
}

TEST_F(GuiFilesTest, HelpOpensTheContextsPage) {
  WriteFile(PathOf("15.html"), "<html/>");
  WriteFile(PathOf("index.html"), "<html/>");
  const CCoreString folder = Narrow(m_folder.GetPath());
  // A pointer that is not null and is never followed: the check for null below then proves that
  // the function wrote to it.
  QWidget* window = reinterpret_cast<QWidget*>(1);
  EXPECT_FALSE(OpenHelpWindow(CCoreString(""), 15, &window));
  EXPECT_EQ(window, nullptr);
  // There is no page 16 in the folder, and the call fails without opening the index instead.
  EXPECT_FALSE(OpenHelpWindow(folder, 16, &window));
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(OpenHelpWindow(folder, 15, &window));
  // Context 0 stands for the index page.
  EXPECT_TRUE(OpenHelpWindow(folder, 0, &window));
  EXPECT_EQ(window, nullptr);
  const QString base = QUrl::fromLocalFile(QString::fromStdString(m_folder.GetPath())).toString();
  EXPECT_EQ(Opened(), (std::vector<QString>{base + QStringLiteral("15.html"), base + QStringLiteral("index.html")}));
}

TEST(GuiMailTest, MailIsAnEncodedMailtoLink) {
  EXPECT_FALSE(ComposeMailMessage(CCoreString(""), CCoreString("s"), CCoreString("b")));
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(ComposeMailMessage(CCoreString("support@example.org"), CCoreString("A b"), CCoreString("x&y")));
  // The blank becomes %20, and the ampersand in the body becomes %26 so that it does not start a
  // new field of the link.
  EXPECT_EQ(Opened(), std::vector<QString>{QStringLiteral("mailto:support@example.org?subject=A%20b&body=x%26y")});
}

}  // namespace
