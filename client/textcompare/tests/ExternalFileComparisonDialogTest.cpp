// The external file comparison dialog: the Compare rule over typed,
// pasted and browsed paths, the remembered source folder, and a
// comparison run through the launcher with the dialog's controls disabled
// meanwhile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ExternalFileComparisonDialog.h"
#include "client/textcompare/FileComparisonViewTwoWay.h"
#include "client/textcompare/TextCompareStrings.h"
#include "gui/GuiResources.h"
#include "gui/GuiText.h"
#include "support/TemporaryFolder.h"
#include "support/gui/GuiTestPixels.h"
#include "support/gui/TestGuiEnvironment.h"

namespace {

// Stands in for the main frame and collects the help topics asked of it. Returning true reports
// each topic as shown, so no help viewer has to open and a test can compare the whole list.
class CHelpFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;
  bool ShowHelpTopic(int32_t topic) override {
    topics.push_back(topic);
    return true;
  }
  std::vector<int32_t> topics;
};

// Answers the connection check with true, since nothing in these tests logs the frame in.
class CConnectedDialog : public CExternalFileComparisonDialog {
 public:
  using CExternalFileComparisonDialog::CExternalFileComparisonDialog;
  [[nodiscard]] bool IsConnected() const override { return true; }
};

class ExternalFileComparisonDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterGuiResources();
    // A function-local static is built once for the whole run and stays alive after SetUp returns,
    // whether or not the registration keeps a reference to it.
    static const std::vector<PlatformStringEntry> table = [] {
      std::vector<PlatformStringEntry> entries(kTextCompareStrings.begin(), kTextCompareStrings.end());
      entries.insert(entries.end(), kComparisonLauncherStrings.begin(), kComparisonLauncherStrings.end());
      entries.push_back({kStringMessageCaption, "Quindralvestone Client"});
      return entries;
    }();
    PlatformRegisterStringTable(nullptr, table);
    m_frame = std::make_unique<CHelpFrame>(&m_factory);
    m_source = Write("source.txt", "alpha\nbeta\ngamma\n");
    m_target = Write("target.txt", "alpha\nBETA\ngamma\ndelta\n");
  }
  // Sets the paths before the dialog is shown; an empty argument skips its setter, so that field
  // keeps its initial state. The returned reference holds until the next Open or the end of the
  // test.
  CConnectedDialog& Open(const std::string& first = {}, const std::string& second = {}) {
    m_dialog = std::make_unique<CConnectedDialog>(m_frame.get());
    m_dialog->SetOwnerFrame(m_frame.get());
    if (!first.empty()) m_dialog->SetFirstFilePath(first.c_str());
    if (!second.empty()) m_dialog->SetSecondFilePath(second.c_str());
    m_dialog->show();
    QApplication::processEvents();
    return *m_dialog;
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = m_folder.PathOf(name);
    // Binary mode keeps every "\n" a single byte on all platforms. The stream is a temporary, so
    // it is flushed and closed at the end of this statement, before a caller uses the path.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Replaces the field's text through key events instead of setText, so that the dialog sees the
  // edit signals a user's typing would cause.
  static void Type(QLineEdit& field, const std::string& text) {
    field.setFocus();
    field.selectAll();
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClicks(&field, QString::fromStdString(text));
  }

  // Members are destroyed in reverse order: the dialog goes before the frame it was given, the
  // frame before the factory whose address it received, and the folder last.
  CTemporaryFolder m_folder{"external"};
  CClientWindowFactory m_factory;
  std::unique_ptr<CHelpFrame> m_frame;
  std::unique_ptr<CConnectedDialog> m_dialog;
  std::string m_source;
  std::string m_target;
};

TEST_F(ExternalFileComparisonDialogTest, CompareFollowsEveryEditOfEitherField) {
  CConnectedDialog& dialog = Open();
  EXPECT_EQ(dialog.windowTitle(), "External File Comparison");
  EXPECT_FALSE(dialog.CompareButton().isEnabled());
  Type(dialog.SourceEdit(), m_source);
  // One existing file is not enough; the rule needs both fields filled.
  EXPECT_FALSE(dialog.CompareButton().isEnabled());
  // A path pasted into the other field.
  QApplication::clipboard()->setText(QString::fromStdString(m_target));
  dialog.TargetEdit().setFocus();
  QTest::keyClick(&dialog.TargetEdit(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(dialog.TargetEdit().text().toStdString(), m_target);
  EXPECT_TRUE(dialog.CompareButton().isEnabled());
  QTest::keyClick(&dialog.TargetEdit(), Qt::Key_Backspace);
  EXPECT_FALSE(dialog.CompareButton().isEnabled()) << "one character short names no file";
  Type(dialog.TargetEdit(), m_folder.GetPath());
  EXPECT_FALSE(dialog.CompareButton().isEnabled()) << "a folder";
  Type(dialog.TargetEdit(), m_target);
  EXPECT_TRUE(dialog.CompareButton().isEnabled());
  EXPECT_EQ(ToQString(dialog.GetTargetPath()).toStdString(), m_target);
  // The button is looked up by its object name. The comparison with a one-element list also proves
  // that the click asks for help exactly once.
  dialog.findChild<QPushButton*>("9")->click();
  EXPECT_EQ(m_frame->topics, std::vector<int32_t>{1115});
}

TEST_F(ExternalFileComparisonDialogTest, PathsSetBeforeTheRunFillTheFields) {
  CConnectedDialog& dialog = Open(m_source, m_target);
  EXPECT_EQ(dialog.SourceEdit().text().toStdString(), m_source);
  EXPECT_EQ(dialog.TargetEdit().text().toStdString(), m_target);
  EXPECT_TRUE(dialog.CompareButton().isEnabled());
}

TEST_F(ExternalFileComparisonDialogTest, BrowsingCancelledOrChosen) {
  CConnectedDialog& dialog = Open(m_source);
  // The script is registered before the click, because the click itself brings up the chooser.
  // Cancelling must leave the earlier path in the field.
  TestGuiEnvironment().ExpectDialog("BrowseForFileOpen", [](QDialog& chooser) { chooser.reject(); });
  dialog.SourceBrowseButton().click();
  EXPECT_EQ(dialog.SourceEdit().text().toStdString(), m_source);

  QStringList filters;
  TestGuiEnvironment().ExpectDialog("BrowseForFileOpen", [&](QDialog& shown) {
    auto& chooser = static_cast<QFileDialog&>(shown);
    // The filters are copied out here and compared after the click, when the chooser has been
    // closed.
    filters = chooser.nameFilters();
    chooser.selectFile(QString::fromStdString(m_target));
    shown.accept();
  });
  dialog.TargetBrowseButton().click();
  EXPECT_EQ(filters.join("|"), "All Files (*)");
  EXPECT_EQ(dialog.TargetEdit().text().toStdString(), m_target);
  EXPECT_TRUE(dialog.CompareButton().isEnabled());
}

TEST_F(ExternalFileComparisonDialogTest, ComparingAFileWithItselfShowsNoDifferences) {
  CConnectedDialog& dialog = Open(m_source, m_source);
  (void)SaveScreenshot(dialog, "external-comparison");
  bool shown = false;
  // The window is announced under the meta-object name of its base class. The cast to a reference
  // checks the real type: it throws if some other window comes up.
  TestGuiEnvironment().ExpectDialog(CClientResizableDialog::staticMetaObject.className(), [&](QDialog& window) {
    auto& twoWay = dynamic_cast<CFileComparisonViewTwoWay&>(window);
    // Proves that this script ran; without the flag its expectations could be skipped unnoticed.
    shown = true;
    EXPECT_EQ(twoWay.Statistics().m_nTotalModifications, 0);
    EXPECT_EQ(twoWay.windowTitle(), "File Comparison View for source.txt");
    EXPECT_FALSE(dialog.CompareButton().isEnabled()) << "the controls stay disabled under the window";
    window.resize(900, 500);
    QApplication::processEvents();
    (void)SaveScreenshot(window, "external-comparison-window");
    window.reject();
  });
  // The click returns before the comparison has run, so the loop below can observe the disabled
  // controls. The work itself waits for RunPending.
  dialog.CompareButton().click();
  for (QWidget* control : dialog.findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(control) != nullptr || qobject_cast<QPushButton*>(control) != nullptr) {
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString() << " while the loads run";
    }
  }
  // Exactly one pending piece of work is expected; it loads the files and shows the comparison
  // window scripted above.
  EXPECT_EQ(TestGuiEnvironment().RunPending(), 1U);
  EXPECT_TRUE(shown);
  // Once the window is closed, the same set of fields and buttons must be usable again.
  for (QWidget* control : dialog.findChildren<QWidget*>()) {
    if (qobject_cast<QLineEdit*>(control) != nullptr || qobject_cast<QPushButton*>(control) != nullptr) {
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    }
  }
  // The option keeps the source's folder with its trailing slash, not the file's path.
  EXPECT_EQ(ToQString(m_frame->GetClientOptions()->GetExternalComparisonFile()).toStdString(), m_folder.PathOf(""));

  // The next browse starts in the source's folder.
  QString folder;
  TestGuiEnvironment().ExpectDialog("BrowseForFileOpen", [&](QDialog& shownChooser) {
    folder = static_cast<QFileDialog&>(shownChooser).directory().absolutePath();
    shownChooser.reject();
  });
  dialog.SourceBrowseButton().click();
  // QDir gives the absolute path without a trailing slash, so one is added to match PathOf("").
  EXPECT_EQ(folder.toStdString() + "/", m_folder.PathOf(""));
}

}  // namespace
