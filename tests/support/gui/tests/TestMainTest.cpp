/*
 * Tests the test program's own main by starting this executable again as a child and judging it by
 * its exit code and output. The disabled tests are the material for those children: one must fail,
 * and two must run together in one process. A normal run skips them, so their effects stay out of
 * the parent.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QWidget>

#include "platform/gui/UserPrompts.h"
#include "support/TemporaryFolder.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// The disabled tests run only in child processes that the tests below start.
TEST(TestMainTest, DISABLED_ExpectsAMessageBoxNeverShown) { TestGuiEnvironment().ExpectMessageBox("Never*", kIdOk); }

// The widget has no parent and is not deleted here, so it is still open when the test body ends.
TEST(TestMainTest, DISABLED_LeavesAWindowOpen) { (new QWidget())->show(); }

TEST(TestMainTest, DISABLED_FindsNoWindowLeft) { EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()); }

struct CChildResult {
  int exitCode;
  QString output;
};

CChildResult RunThisProgram(const QString& filter, const QProcessEnvironment& environment =
                                                         QProcessEnvironment::systemEnvironment()) {
  QProcess child;
  child.setProcessEnvironment(environment);
  // Standard error is merged in, so failure texts and gtest's report can be searched in one
  // output.
  child.setProcessChannelMode(QProcess::MergedChannels);
  // The filter alone does not run disabled tests; the first flag is needed as well.
  child.start(QCoreApplication::applicationFilePath(),
              {"--gtest_also_run_disabled_tests", "--gtest_filter=" + filter});
  // Test code: the child is this program, which ends by itself.
  EXPECT_TRUE(child.waitForFinished(-1));
  return CChildResult{child.exitCode(), QString::fromLocal8Bit(child.readAll())};
}

TEST(TestMainTest, ExpectedPromptNeverShownFailsTheTestAtItsEnd) {
  const CChildResult result = RunThisProgram("TestMainTest.DISABLED_ExpectsAMessageBoxNeverShown");
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.output.contains("expected message box \"Never*\" was never shown")) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("[  FAILED  ] TestMainTest.DISABLED_ExpectsAMessageBoxNeverShown"));
}

TEST(TestMainTest, WindowsOfOneTestAreGoneInTheNext) {
  // The colon joins two names in one filter, so both tests share a process. They run in the order
  // they are defined, the window being left open before the second test looks for it.
  const CChildResult result = RunThisProgram("TestMainTest.DISABLED_LeavesAWindowOpen:TestMainTest.DISABLED_FindsNoWindowLeft");
  EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("[  PASSED  ] 2 tests"));
}

TEST(TestMainTest, ExitsTwoNamingTheFontPackageWithoutDejaVuSans) {
  CTemporaryFolder folder("gui-fonts");
  QFile config(QString::fromStdString(folder.PathOf("fonts.conf")));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  // The configuration names no font folders, so the child finds no fonts even where they are
  // installed.
  config.write("<?xml version=\"1.0\"?><fontconfig></fontconfig>\n");
  // Closed before the child starts, so the buffered text is on disk when it is read.
  config.close();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("FONTCONFIG_FILE", config.fileName());
  const CChildResult result = RunThisProgram("TestMainTest.DISABLED_FindsNoWindowLeft", environment);
  // Main returns 2 when the application cannot start, which sets this case apart from the 1 that
  // gtest gives for failed tests.
  EXPECT_EQ(result.exitCode, 2) << result.output.toStdString();
  EXPECT_TRUE(result.output.contains("fonts-dejavu-core"));
}

}  // namespace
