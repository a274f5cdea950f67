/*
 * Drives the PDF report dialogs for one file and for a project, and checks the files, options,
 * message boxes and opened documents they leave behind. A test first registers an action for the
 * dialog and answers for its message boxes with TestGuiEnvironment(), then calls a publish
 * function, which runs the action on the open dialog. An accepted OK only queues the writing, so
 * the action calls RunPending() to carry it out before the dialog is done. Fixed sources stand in
 * for real comparisons, and SetUp() gives the report options known values that tests may override
 * before they open a dialog.
 */
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "ClientAppFixture.h"
#include "ReportTestSupport.h"
#include "client/app/ReportFileChangeSource.h"
#include "client/app/ReportFileChangesDialog.h"
#include "client/app/ReportProjectChangesDialog.h"
#include "client/app/ReportTextSource.h"
#include "client/app/ReportTreeSource.h"
#include "client/data/ClientInterfaceOptions.h"
#include "gui/StaticField.h"
#include "support/gui/GuiTestPixels.h"

namespace client_app_test {
namespace {

class CFixedTextSource : public CReportTextSource {
 public:
  bool Snapshot(CReportTextData* data) override {
    data->title = "Main.cpp";
    data->firstVersionTitle = "Version 1";
    data->secondVersionTitle = "Version 2";
    data->leftLines = MakeLines({0, 3});
    data->rightLines = MakeLines({0, 3});
    // One flag for each row: two lines on either side need two entries.
    data->shownWhenChangesOnly.assign(2, true);
    return true;
  }
};

// Builds a file row one level down. The same name serves for display and for the file, and the
// project run derives that file's report name from it.
CReportTreeRow FileRow(const std::string& name, int32_t kind, int64_t id) {
  CReportTreeRow row;
  row.displayName = name;
  row.fileName = name;
  row.depth = 1;
  row.kind = kind;
  row.isFile = true;
  row.itemId = id;
  row.hasComparisonData = true;
  return row;
}

class CFixedTreeSource : public CReportTreeSource {
 public:
  bool Snapshot(CReportTreeData* data) override {
    data->projectName = "Release 1.0";
    data->sourceCaption = "Label A";
    data->targetCaption = "Label B";
    // Only the name is set; the other fields keep their defaults, unlike the file rows built by
    // FileRow().
    CReportTreeRow top;
    top.displayName = "Release 1.0";
    data->leftRows = {top, FileRow("a.txt", 3, 1)};
    data->rightRows = {top, FileRow("a.txt", 3, 1)};
    return true;
  }
};

class CFixedFileChanges : public CReportFileChangeSource {
 public:
  bool IsTextFileRow(const CReportTreeData&, const CReportTreeRow&) override { return true; }
  bool BuildFileComparison(const CReportTreeData&, const CReportTreeRow&, bool, CReportTextData* data) override {
    // Lets a test make the project run fail after OK was accepted, at the point where a file's
    // comparison is needed.
    if (refuse) return false;
    return CFixedTextSource().Snapshot(data);
  }
  bool refuse = false;
};

// The type of the message box whose text contains part; 0 when none.
uint32_t BoxType(const QString& part) {
  // The first match in the order of showing wins, so a second box with the same text would not be
  // seen here.
  for (const CPromptRecord& record : TestGuiEnvironment().ScriptedPrompts().Records()) {
    if (record.text.contains(part)) return record.type;
  }
  return 0;
}

template <typename T>
T* Child(QDialog& dialog, int id) {
  // The dialogs' controls carry their numeric id as object name. findChild() gives null when the
  // id or the type does not match, and the callers use the result directly, so both must be right.
  return dialog.findChild<T*>(QString::number(id));
}

class ReportDialogsTest : public ClientAppTest {
 protected:
  void SetUp() override {
    ClientAppTest::SetUp();
    SetReportFontPlaces(DejaVuPlaces(m_fonts));
    // Options() reads through m_frame, so the frame has to exist before the defaults below are
    // set.
    MakeFrame();
    (void)Options().SetPdfReportFile(CCoreString(m_out.PathOf("").c_str()));
    (void)Options().SetPdfReportChangesOnly(true);
    (void)Options().SetPdfReportIncludeFileChanges(true);
  }
  void TearDown() override {
    // Fails the test when an expected message box never came up, so each answer a test scripts is
    // also a claim that the box appears.
    TestGuiEnvironment().ScriptedPrompts().VerifyAllShown();
    // The font places are set through a free function and would outlive the fixture, whose font
    // folder goes away with it.
    SetReportFontPlaces(CReportFontPlaces{});
    ClientAppTest::TearDown();
  }
  CClientInterfaceOptions& Options() { return *m_frame->GetClientOptions(); }

  // Runs the file dialog; inside it, action with the dialog.
  // The message boxes expected inside the dialog, in order.
  using Boxes = std::vector<std::pair<QString, int>>;
  // The expectations are registered first because the publish call returns only once the dialog
  // has closed. The result is 1 after OK and 2 after a rejected dialog.
  int RunFileDialog(const std::function<void(QDialog&)>& action, const Boxes& boxes = {}) {
    TestGuiEnvironment().ExpectDialog("CReportFileChangesDialog", action);
    for (const auto& [match, answer] : boxes) TestGuiEnvironment().ExpectMessageBox(match, answer);
    return PublishFileChangesToPdf(m_frame.get(), m_frame.get(), &m_text, "Main.cpp");
  }
  int RunProjectDialog(const std::function<void(QDialog&)>& action, const Boxes& boxes = {}) {
    TestGuiEnvironment().ExpectDialog("CReportProjectChangesDialog", action);
    for (const auto& [match, answer] : boxes) TestGuiEnvironment().ExpectMessageBox(match, answer);
    return PublishProjectChangesToPdf(m_frame.get(), m_frame.get(), &m_tree, "Release 1.0", &m_changes);
  }

  CTemporaryFolder m_fonts{"fonts"};
  CTemporaryFolder m_out{"reports"};
  CFixedTextSource m_text;
  CFixedTreeSource m_tree;
  CFixedFileChanges m_changes;
};

TEST_F(ReportDialogsTest, ProposedPathsCaptionsAndExtensions) {
  std::string fileCaption;
  std::string filePath;
  RunFileDialog([&](QDialog& dialog) {
    filePath = Child<QLineEdit>(dialog, 3451)->text().toStdString();
    fileCaption = Child<CStaticField>(dialog, 3453)->FullText().toStdString();
    EXPECT_TRUE(Child<QCheckBox>(dialog, 3450)->isChecked());
    SaveScreenshot(dialog, "dialog-4112");
    dialog.reject();
  });
  // The dot of a file name becomes an underscore, so Main.cpp gives Main_cpp.pdf and the old
  // extension stays readable.
  EXPECT_EQ(filePath, m_out.PathOf("Main_cpp.pdf"));
  EXPECT_EQ(fileCaption, "Report Changes For: Main.cpp");
  std::string projectPath;
  std::string projectCaption;
  RunProjectDialog([&](QDialog& dialog) {
    projectPath = Child<QLineEdit>(dialog, 3455)->text().toStdString();
    projectCaption = Child<CStaticField>(dialog, 3458)->FullText().toStdString();
    dialog.reject();
  });
  // A project name is cut at its last dot instead: "Release 1.0" loses ".0" and gives "Release
  // 1.pdf". The caption keeps the full name.
  EXPECT_EQ(projectPath, m_out.PathOf("Release 1.pdf"));
  EXPECT_EQ(projectCaption, "Report Changes For: Release 1.0");
  for (const auto& [typed, expected] :
       std::vector<std::pair<std::string, std::string>>{{"report", "report.pdf"},
                                                        {"my.pdf.files/report", "my.pdf.files/report.pdf"},
                                                        {"R.PDF", "R.PDF"},
                                                        {"x.pdf", "x.pdf"}}) {
    SCOPED_TRACE(typed);
    // Only the end of the path counts, in either case: ".pdf" inside a folder name does not stop
    // the extension from being added, while "R.PDF" stays as typed.
    EXPECT_EQ(CReportDialogBase::WithPdfExtension(typed), expected);
  }
}

TEST_F(ReportDialogsTest, OkWritesTheReportOnTheRequestThreadAndOpensIt) {
  // Typed without an extension, so the checks below look for path + ".pdf".
  const std::string path = m_out.PathOf("typed");
  (void)Options().SetPdfReportFile(CCoreString("/elsewhere"));
  (void)Options().SetPdfReportChangesOnly(false);
  // The options start with another folder and with changes-only off, so the values checked at the
  // end can only come from this OK.
  const int result = RunFileDialog([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, 3451)->setText(QString::fromStdString(path));
    Child<QCheckBox>(dialog, 3450)->setChecked(true);
    Child<QPushButton>(dialog, 1)->click();
    // Nothing is written before the request runs; the controls wait.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path + ".pdf")));
    EXPECT_FALSE(Child<QLineEdit>(dialog, 3451)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, 1)->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(dialog, 2)->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, 3452)->isEnabled());
    // Carries out the one queued request, which writes the report; the count shows that OK queued
    // it exactly once.
    EXPECT_EQ(TestGuiEnvironment().RunPending(), 1u);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(QpdfCheck(path + ".pdf"), 0);
  ASSERT_FALSE(TestGuiEnvironment().OpenedUrls().empty());
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().back().toLocalFile().toStdString(), path + ".pdf");
  // Only the folder of the typed path is remembered, not the file name.
  EXPECT_EQ(std::string(Options().GetPdfReportFile().GetBuffer()), m_out.PathOf(""));
  EXPECT_TRUE(Options().GetPdfReportChangesOnly());
}

TEST_F(ReportDialogsTest, AnExistingFileAsksAndNoKeepsTheDialog) {
  // The path the dialog will propose by itself, so OK runs into this file without any typing.
  const std::string path = m_out.PathOf("Main_cpp.pdf");
  { std::ofstream(path) << "old"; }
  (void)Options().SetPdfReportChangesOnly(false);
  const int result = RunFileDialog(
      [&](QDialog& dialog) {
        Child<QCheckBox>(dialog, 3450)->setChecked(true);
        Child<QPushButton>(dialog, 1)->click();
        // The question was asked and answered inside click(). After No the dialog must be usable
        // again, with nothing queued.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(Child<QLineEdit>(dialog, 3451)->isEnabled());
        EXPECT_TRUE(Child<QPushButton>(dialog, 1)->isEnabled());
        EXPECT_TRUE(Child<QCheckBox>(dialog, 3450)->isEnabled());
        EXPECT_EQ(TestGuiEnvironment().RunPending(), 0u);
        dialog.reject();
      },
      {{"The file '*Main_cpp.pdf' already exists.*", kIdNo}});
  EXPECT_EQ(result, 2);
  // The second button, No, is the default, so a plain Return does not overwrite the file.
  EXPECT_EQ(BoxType("already exists"), kMbYesNo | kMbIconQuestion | kMbDefButton2);
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  // The box was ticked, but an OK stopped by No stores no option.
  EXPECT_FALSE(Options().GetPdfReportChangesOnly());
}

TEST_F(ReportDialogsTest, AnEmptyPathClosesWithNothingWritten) {
  (void)Options().SetPdfReportChangesOnly(false);
  // With the path cleared, OK still closes with 1, yet it queues no request and does not store the
  // ticked changes-only box.
  const int result = RunProjectDialog([&](QDialog& dialog) {
    Child<QLineEdit>(dialog, 3455)->clear();
    Child<QCheckBox>(dialog, 3454)->setChecked(true);
    Child<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(TestGuiEnvironment().RunPending(), 0u);
  });
  EXPECT_EQ(result, 1);
  // ls -A also lists dot files, so empty output rules out hidden leftovers too.
  EXPECT_EQ(RunTool("ls -A " + Quote(m_out.PathOf(""))), "");
  EXPECT_FALSE(Options().GetPdfReportChangesOnly());
}

TEST_F(ReportDialogsTest, ClearingIncludeDisablesChangesOnlyAndKeepsItsOption) {
  RunProjectDialog([&](QDialog& dialog) {
    auto* include = Child<QCheckBox>(dialog, 3457);
    auto* changesOnly = Child<QCheckBox>(dialog, 3454);
    EXPECT_TRUE(include->isChecked());
    EXPECT_TRUE(changesOnly->isEnabled());
    // click() sends the clicked signal as a user's press would; setChecked() would not.
    include->click();
    EXPECT_FALSE(changesOnly->isEnabled());
    SaveScreenshot(dialog, "dialog-4113-include-cleared");
    dialog.reject();
  });
  // Disabling the box must not be taken for unticking it, and the rejected dialog stores neither
  // choice.
  EXPECT_TRUE(Options().GetPdfReportChangesOnly());
  EXPECT_TRUE(Options().GetPdfReportIncludeFileChanges());
}

TEST_F(ReportDialogsTest, AProjectRunWritesItsFilesAndAFailureShowsTheErrorAndKeepsTheOldFile) {
  const std::string path = m_out.PathOf("Release 1.pdf");
  RunProjectDialog([&](QDialog& dialog) {
    Child<QPushButton>(dialog, 1)->click();
    EXPECT_EQ(TestGuiEnvironment().RunPending(), 1u);
  });
  EXPECT_EQ(QpdfCheck(path), 0);
  // A project run also writes a report of its own for the file row, beside the project's: a.txt
  // gives a_txt.pdf.
  EXPECT_EQ(QpdfCheck(m_out.PathOf("a_txt.pdf")), 0);
  ASSERT_FALSE(TestGuiEnvironment().OpenedUrls().empty());
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().back().toLocalFile().toStdString(), path);
  const size_t opened = TestGuiEnvironment().OpenedUrls().size();

  // Removed so that the folder listing at the end shows whether the failed run left a file report
  // behind.
  QFile::remove(QString::fromStdString(m_out.PathOf("a_txt.pdf")));
  { std::ofstream(path, std::ios::trunc) << "old"; }
  m_changes.refuse = true;
  // Yes lets the run start over the existing file; the refused comparison then raises the error
  // box. Both boxes must come in this order.
  RunProjectDialog(
      [&](QDialog& dialog) {
        Child<QPushButton>(dialog, 1)->click();
        EXPECT_EQ(TestGuiEnvironment().RunPending(), 1u);
      },
      {{"The file '*' already exists.*", kIdYes},
       {"An error occurred generating the change report for '*Release 1.pdf'.", 1}});
  EXPECT_EQ(BoxType("An error occurred"), kMbIconError);
  // The count is unchanged, so a failed run opens nothing.
  EXPECT_EQ(TestGuiEnvironment().OpenedUrls().size(), opened);
  EXPECT_EQ(RunTool("ls -A " + Quote(m_out.PathOf(""))), "Release 1.pdf\n");
  std::ifstream in(path);
  std::string text;
  in >> text;
  // The old content survives although overwriting was agreed to: a failed run must not touch the
  // file that is already there.
  EXPECT_EQ(text, "old");
}

TEST_F(ReportDialogsTest, BrowseProposesTheReportNameInTheLastFolder) {
  std::string shownPath;
  TestGuiEnvironment().ExpectDialog("CReportFileChangesDialog", [&](QDialog& dialog) {
    // Opens the save dialog, whose action is registered below, and runs it to its end before
    // click() returns. The path field can therefore be read on the next line.
    Child<QPushButton>(dialog, 3452)->click();
    shownPath = Child<QLineEdit>(dialog, 3451)->text().toStdString();
    dialog.reject();
  });
  QString folder;
  QStringList names;
  QStringList filters;
  TestGuiEnvironment().ExpectDialog("BrowseForFileSave", [&](QDialog& dialog) {
    auto& chooser = static_cast<QFileDialog&>(dialog);
    folder = chooser.directory().absolutePath();
    names = chooser.selectedFiles();
    filters = chooser.nameFilters();
    chooser.selectFile(QString::fromStdString(m_out.PathOf("chosen.pdf")));
    dialog.accept();
  });
  EXPECT_EQ(PublishFileChangesToPdf(m_frame.get(), m_frame.get(), &m_text, "Main.cpp"), 2);
  // absolutePath() has no trailing slash, while PathOf("") ends in one.
  EXPECT_EQ(folder.toStdString() + "/", m_out.PathOf(""));
  ASSERT_FALSE(names.isEmpty());
  EXPECT_TRUE(names.first().endsWith("Main_cpp.pdf"));
  EXPECT_EQ(filters.join("|").toStdString(), "Quindralvestone Report Files (*.pdf)");
  EXPECT_EQ(shownPath, m_out.PathOf("chosen.pdf"));
}

TEST_F(ReportDialogsTest, CancelInTheProgressBoxEndsTheRunQuietly) {
  const std::string path = m_out.PathOf("Release 1.pdf");
  RunProjectDialog([&](QDialog& dialog) {
    Child<QPushButton>(dialog, 1)->click();
    // The progress event is there as soon as OK is clicked, before the request runs. Setting its
    // status now means the run finds the cancel already waiting.
    ASSERT_NE(m_factory.projectView->progressEvent, nullptr);
    m_factory.projectView->progressEvent->status = CEventNotify::kStatusCancel;
    EXPECT_EQ(TestGuiEnvironment().RunPending(), 1u);
  });
  const std::vector<std::string>& calls = m_factory.projectView->calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "BeginProgress 8651"), calls.end());
  // The progress box must be closed on the cancelled path too.
  EXPECT_EQ(calls.back(), "EndProgress");
  // BoxType() gives 0 when no box matched: a cancel is not reported as an error.
  EXPECT_EQ(BoxType("An error occurred"), 0u);
  EXPECT_TRUE(TestGuiEnvironment().OpenedUrls().empty());
  EXPECT_EQ(RunTool("ls -A " + Quote(m_out.PathOf(""))), "");
}

}  // namespace
}  // namespace client_app_test
