/*
 * Generates project reports from small hand-made trees and checks the PDFs with outside tools:
 * their text, colours, links and the files left in the folder. Each test fills m_tree, and the
 * generator turns it into a front page and, if file changes are included, asks the fake change
 * source for the content of one linked report per changed text file. The fake and the generator
 * share one progress object, through which a test cancels a run midway. A run that fails or is
 * cancelled must leave the folder as it was.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QRegularExpression>
#include <fstream>
#include <set>
#include <sstream>

#include "ReportTestSupport.h"
#include "client/app/ClientStrings.h"
#include "client/app/ReportFileChangeSource.h"
#include "client/app/ReportGenerator.h"
#include "support/gui/GuiTestPixels.h"

namespace {

// Texts of its own for every file row; refuses or cancels on request.
class CFakeFileChanges : public CReportFileChangeSource {
 public:
  // Rows count as text unless listed, so a test names just its binary files.
  bool IsTextFileRow(const CReportTreeData&, const CReportTreeRow& row) override {
    return binaryItems.count(row.itemId) == 0;
  }
  bool BuildFileComparison(const CReportTreeData&, const CReportTreeRow& row, bool single,
                           CReportTextData* data) override {
    // Recorded before any refusal, so the list shows what was asked for, not what succeeded.
    built.push_back({row.itemId, single});
    // The build itself still succeeds here, so the run can stop only because the generator notices
    // the cancellation in the shared progress object.
    if (cancelOnItem == row.itemId && progress != nullptr) progress->cancelAfterSteps = 0;
    if (refusedItem == row.itemId) return false;
    data->title = row.fileName;
    data->firstVersionTitle = "Version 1 of " + row.fileName;
    data->secondVersionTitle = "Version 2 of " + row.fileName;
    data->leftLines = MakeLines({0, 3}, {"same " + row.fileName, "old " + row.fileName});
    // With a single version the right side stays empty, which is the case for added and deleted
    // files.
    if (!single) data->rightLines = MakeLines({0, 3}, {"same " + row.fileName, "new " + row.fileName});
    // One flag for each of the two lines above; the count must follow if lines are added.
    data->shownWhenChangesOnly.assign(2, true);
    return true;
  }

  std::set<int64_t> binaryItems;
  // For this and the next field -1 means no item. It is also the default itemId of Row, so a file
  // row built without an id would match both.
  int64_t refusedItem = -1;
  int64_t cancelOnItem = -1;
  CRecordingProgress* progress = nullptr;
  // Item id and single flag of each request, in the order in which the generator made them.
  std::vector<std::pair<int64_t, bool>> built;
};

// The kinds used in these trees are 0 unchanged, 1 added, 2 deleted, 3 changed, 4 renamed and 5
// for the blank that stands opposite a row existing on one side only; such a blank shows no name.
CReportTreeRow Row(const std::string& name, int32_t depth, int32_t kind, bool isFile = false, int64_t itemId = -1) {
  CReportTreeRow row;
  row.displayName = name;
  row.depth = depth;
  row.kind = kind;
  row.isFile = isFile;
  row.itemId = itemId;
  row.fileName = name;
  row.hasComparisonData = true;
  row.showsName = kind != 5;
  return row;
}

struct CLink {
  int page;
  std::string url;
};

// pdfinfo -url: one line per link, "page type url".
std::vector<CLink> Links(const std::string& pdf) {
  std::vector<CLink> links;
  std::istringstream lines(RunTool(std::string(QV_PDFINFO) + " -url " + Quote(pdf)));
  std::string line;
  // The first line is the table's heading and is dropped.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    CLink link;
    std::string type;
    // A line without all three fields gives no link. The url ends at the first blank, which suits
    // encoded targets.
    if (fields >> link.page >> type >> link.url) links.push_back(link);
  }
  return links;
}

// The /Rect arrays of the link annotations, in file order.
std::vector<CPDFRectangle> LinkRectangles(const std::string& pdf) {
  // The QDF form without object streams leaves the annotation dictionaries as plain text, so a
  // pattern can find them.
  const std::string qdf = RunTool(std::string(QV_QPDF) + " --qdf --object-streams=disable " + Quote(pdf) + " -");
  std::vector<CPDFRectangle> rects;
  static const QRegularExpression pattern("/Rect \\[\\s*([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s+([-0-9.]+)\\s*\\]");
  auto it = pattern.globalMatch(QString::fromStdString(qdf));
  while (it.hasNext()) {
    const auto match = it.next();
    // A PDF rectangle lists left, bottom, right and top, with y growing upwards.
    rects.push_back({match.captured(1).toDouble(), match.captured(2).toDouble(), match.captured(3).toDouble(),
                     match.captured(4).toDouble()});
  }
  return rects;
}

// A file that cannot be opened gives an empty text, so comparing with known content also proves
// that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProjectReportTest : public testing::Test {
 protected:
  // The order of the members matters twice: m_fonts has to exist before m_places is filled from
  // it, and m_progress and m_changes are declared before m_generator so that they outlive the
  // generator that is given their addresses.
  ProjectReportTest() : m_places(DejaVuPlaces(m_fonts)) {
    RegisterClientStrings();
    m_generator.SetFontPlaces(m_places);
    m_generator.SetProgress(&m_progress);
    m_changes.progress = &m_progress;
    m_tree.projectName = "Alpha";
    m_tree.sourceCaption = "Label 1";
    m_tree.targetCaption = "Label 2";
  }

  // Alpha with a changed, an added, a renamed, an unchanged and a binary
  // file, a sub-project and a moved deleted file.
  void TypicalTree() {
    // Left and right rows are paired by index, so both lists need the same length, and a blank of
    // kind 5 fills the side where a file is absent. Changing one list means changing the other.
    m_tree.leftRows = {Row("Alpha", 0, 3),
                       Row("readme.txt", 1, 3, true, 11),
                       Row("", 1, 5),
                       Row("old.txt", 1, 4, true, 13),
                       Row("same.txt", 1, 0, true, 14),
                       Row("logo.png", 1, 3, true, 15),
                       Row("Sub", 1, 0),
                       Row("gone.txt", 2, 2, true, 17)};
    m_tree.rightRows = {Row("Alpha", 0, 3),
                        Row("readme.txt", 1, 3, true, 11),
                        Row("new.txt", 1, 1, true, 12),
                        Row("renamed.txt", 1, 4, true, 13),
                        Row("same.txt", 1, 0, true, 14),
                        Row("logo.png", 1, 3, true, 15),
                        Row("Sub", 1, 0),
                        Row("", 2, 5)};
    // The row is both deleted and moved; the colour test expects the moved colour for it.
    m_tree.leftRows[7].moved = true;
    // logo.png is marked as changed, yet as a binary file it must get neither a link nor a report.
    m_changes.binaryItems = {15};
  }

  // Hands the tree over on every call, so a test edits m_tree first. Each successful report is
  // also checked by qpdf here, which spares the tests that step.
  bool Generate(const std::string& name = "project.pdf", bool include = true) {
    m_path = m_out.PathOf(name);
    m_generator.SetIncludeFileChanges(include);
    m_generator.SetFileChangeSource(&m_changes);
    m_generator.SetTreeData(m_tree);
    const bool result = m_generator.GenerateProjectReport(m_path);
    if (result) {
      EXPECT_EQ(QpdfCheck(m_path), 0);
    }
    return result;
  }

  std::set<std::string> FilesInFolder() {
    std::set<std::string> names;
    // The -A option lists names with a leading dot too, so hidden temporary files would show up in
    // the comparison.
    const std::string listing = RunTool("ls -A " + Quote(m_out.PathOf("")));
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) names.insert(line);
    return names;
  }

  CTemporaryFolder m_fonts{"fonts"};
  CTemporaryFolder m_out{"out"};
  CReportFontPlaces m_places;
  CRecordingProgress m_progress;
  CFakeFileChanges m_changes;
  CReportGenerator m_generator;
  CReportTreeData m_tree;
  std::string m_path;
};

TEST(ProjectReportNames, FileAndProjectReportNames) {
  struct Case {
    const char* name;
    const char* report;
  };
  // The last dot becomes an underscore before .pdf is added, so a.b.c gives a.b_c.pdf, and a name
  // without a dot gets a trailing underscore. Slashes, quotes, backslashes and line breaks become
  // underscores as well: four of them and the dot make the five in the sixth case. An empty name
  // stays empty.
  for (const Case& c : {Case{"Main.cpp", "Main_cpp.pdf"}, Case{"Makefile", "Makefile_.pdf"}, Case{"a.b.c", "a.b_c.pdf"},
                        Case{"a/b.txt", "a_b_txt.pdf"}, Case{"My File.txt", "My File_txt.pdf"},
                        Case{"q\"'\\\n.x", "q_____x.pdf"}, Case{"", ""}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CReportGenerator::MakeFileReportName(c.name), c.report);
  }
  // Here the part after the last dot is cut off like an extension, even when it belongs to a
  // version number.
  EXPECT_EQ(CReportGenerator::MakeProjectReportName("Release 1.0"), "Release 1.pdf");
  EXPECT_EQ(CReportGenerator::MakeProjectReportName("a/b"), "a_b.pdf");
  EXPECT_EQ(CReportGenerator::MakeProjectReportName(""), "");
  // The link target is encoded byte by byte, since AddURLLink refuses blanks; the two UTF-8 bytes
  // of the accented letter become two escapes.
  EXPECT_EQ(CReportGenerator::EncodeLinkTarget("My File_txt.pdf"), "My%20File_txt.pdf");
  EXPECT_EQ(CReportGenerator::EncodeLinkTarget("\xc3\xa9.pdf"), "%C3%A9.pdf");
}

TEST_F(ProjectReportTest, TheFirstPageShowsTitleStatisticsLegendAndRows) {
  TypicalTree();
  // The count is beyond the signed 32-bit maximum of 2147483647, so it would print wrongly if it
  // were narrowed on the way.
  m_tree.adds = 3000000000LL;
  m_tree.changedLines = 7;
  // Added to both sides to keep the rows paired.
  m_tree.leftRows.push_back(Row("deep.txt", 3, 0, true, 20));
  m_tree.rightRows.push_back(Row("deep.txt", 3, 0, true, 20));
  ASSERT_TRUE(Generate("project.pdf", false));
  EXPECT_EQ(PageSizes(m_path), std::vector<std::string>{"842 x 1191.54 pts (A3)"});
  // The layout mode keeps each label and its number on one line, as the expected texts need; the
  // raw mode further down is used for the row texts.
  const std::string text = RunTool(std::string(QV_PDFTOTEXT) + " -layout " + Quote(m_path) + " -");
  for (const char* expected : {"Project Comparison for Alpha",
                               "Project Statistics",
                               "Text File Statistics",
                               "Image File Statistics",
                               "Adds: 3000000000",
                               "Deletes: 0",
                               "Moves: 0",
                               "Renames: 0",
                               "Changed Files: 0",
                               "Modifications: 0",
                               "Added Lines: 0",
                               "Deleted Lines: 0",
                               "Changed Lines: 7",
                               "Moved Lines: 0",
                               "Total Lines Involved: 0",
                               "Added Pixels: 0",
                               "Deleted Pixels: 0",
                               "Changed Pixels: 0",
                               "Moved Pixels: 0",
                               "Total Pixels Involved: 0",
                               "Add",
                               "Delete",
                               "Rename",
                               "Change",
                               "Move",
                               "Label 1",
                               "Label 2",
                               "Page 1"}) {
    SCOPED_TRACE(expected);
    EXPECT_NE(text.find(expected), std::string::npos);
  }
  const std::string raw = RunTool(std::string(QV_PDFTOTEXT) + " -raw " + Quote(m_path) + " -");
  EXPECT_NE(raw.find("Alpha"), std::string::npos);
  EXPECT_NE(raw.find("|-> readme.txt"), std::string::npos);
  EXPECT_EQ(CReportGenerator::IndentedRowText(Row("readme.txt", 1, 0)), "   |-> readme.txt");
  // Depth 1 has three blanks before the arrow and depth 3 has ten more, five for each further
  // level. Depth 0 has no arrow at all.
  EXPECT_EQ(CReportGenerator::IndentedRowText(Row("deep.txt", 3, 0)), std::string(10, ' ') + "   |-> deep.txt");
  EXPECT_EQ(CReportGenerator::IndentedRowText(Row("Alpha", 0, 0)), "Alpha");

  // The title is centred at size 16.
  const std::vector<CTextWord> words = TextWords(m_path);
  const CTextWord* title = nullptr;
  for (const CTextWord& word : words) {
    // The word also occurs in "Project Statistics", so the tallest one is taken as the title. The
    // pointer refers into words, which therefore has to stay alive.
    if (word.word == "Project" && (title == nullptr || word.yMax - word.yMin > title->yMax - title->yMin)) {
      title = &word;
    }
  }
  ASSERT_NE(title, nullptr);
  EXPECT_GT(title->xMin, 300);
  // DejaVu's ascent and descent add up to 1.164 em, which makes about 18.6 points at size 16.
  EXPECT_NEAR(title->yMax - title->yMin, 16 * 1.164, 2.0);

  // Rows by colour: each row's middle, left column at x 200, right at 600.
  const QImage page = RenderPage(m_path, 1, 72);
  ASSERT_FALSE(page.isNull());
  double rowsTop = 0;
  for (const CTextWord& word : TextWords(m_path)) {
    // The first caption above the columns gives the starting point. Word positions count from the
    // top of the page in points and so match pixels at 72 dpi.
    if (word.word == "Label" && rowsTop == 0) rowsTop = word.yMax + 4 + 4 - 2;
  }
  ASSERT_GT(rowsTop, 0);
  bool renameLegend = false;
  // The column at x 777 is searched downwards, so the test does not depend on the exact height of
  // the legend entry.
  for (int y = 0; y < 150 && !renameLegend; ++y) {
    renameLegend = page.pixelColor(842 - 65, y) == QColor(238, 220, 147);
  }
  EXPECT_TRUE(renameLegend);
  // Height of a row: the 5.832 measured for a W in the listing font plus 4.
  const double r = 9.832;
  struct Expected {
    int row;
    int x;
    QColor colour;
  };
  for (const Expected& e : {Expected{1, 200, QColor(255, 200, 175)}, Expected{2, 200, QColor(240, 240, 240)},
                            Expected{2, 600, QColor(192, 220, 192)}, Expected{3, 600, QColor(238, 220, 147)},
                            Expected{4, 200, QColor(255, 255, 255)}, Expected{7, 200, QColor(132, 193, 193)},
                            Expected{7, 600, QColor(240, 240, 240)}}) {
    SCOPED_TRACE(e.row);
    bool found = false;
    for (int dy = -3; dy <= 3 && !found; ++dy) {
      // The middle of row 1 lies 1.5 times 9.832, about 14.7 points, below rowsTop. Trying three
      // pixels either way stays within half a row, about 4.9, and allows for rounding and for
      // glyphs crossing the sampled spot.
      found = page.pixelColor(e.x, static_cast<int>(rowsTop + r * e.row + r / 2) + dy) == e.colour;
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(ProjectReportTest, DeepRowsOnOneSideStayInTheirColumn) {
  std::string name(80, 'x');
  // The right side gets no rows at all, so the two lists differ in length here. Each name is a
  // single word, which lets its right edge be measured.
  for (int depth = 0; depth <= 6; ++depth) m_tree.leftRows.push_back(Row(name + std::to_string(depth), depth, 0));
  ASSERT_TRUE(Generate("deep.pdf", false));
  const std::vector<std::string> sizes = PageSizes(m_path);
  ASSERT_EQ(sizes.size(), 1u);
  // The size text begins with the width, and the conversion stops at the blank after it.
  const double width = std::stod(sizes[0]);
  EXPECT_GT(width, 842);
  for (const CTextWord& word : TextWords(m_path)) {
    if (word.word.rfind("xxx", 0) != 0) continue;
    SCOPED_TRACE(word.word);
    // The page must have grown beyond 842 points, and the left column ends at its middle; half a
    // point is left for rounding.
    EXPECT_LE(word.xMax, width / 2 + 0.5);
  }
}

TEST_F(ProjectReportTest, ChangedTextFileRowsLinkTheirOwnReports) {
  TypicalTree();
  ASSERT_TRUE(Generate());
  const std::vector<CLink> links = Links(m_path);
  std::vector<std::string> urls;
  for (const CLink& link : links) {
    EXPECT_EQ(link.page, 1);
    urls.push_back(link.url);
  }
  // readme.txt on both sides, new.txt, old/renamed on both sides, gone.txt.
  EXPECT_EQ(urls, (std::vector<std::string>{"readme_txt.pdf", "readme_txt.pdf", "new_txt.pdf", "old_txt.pdf",
                                            "old_txt.pdf", "gone_txt.pdf"}));
  // The renamed file has one report, named after its left side, although both of its rows link to
  // it. The unchanged and the binary file have none.
  std::set<std::string> expectedFiles = {"project.pdf", "readme_txt.pdf", "new_txt.pdf", "old_txt.pdf", "gone_txt.pdf"};
  EXPECT_EQ(FilesInFolder(), expectedFiles);
  for (const std::string& name : expectedFiles) {
    SCOPED_TRACE(name);
    EXPECT_EQ(QpdfCheck(m_out.PathOf(name)), 0);
  }
  // Two-way for changed and renamed, one version for added and deleted.
  EXPECT_EQ(m_changes.built, (std::vector<std::pair<int64_t, bool>>{{11, false}, {13, false}, {17, true}, {12, true}}));
  EXPECT_NE(PageText(m_out.PathOf("readme_txt.pdf"), 1).find("new readme.txt"), std::string::npos);
  EXPECT_NE(PageText(m_out.PathOf("readme_txt.pdf"), 1).find("old readme.txt"), std::string::npos);

  // Each link covers its row's full width in its column.
  const std::vector<CPDFRectangle> rects = LinkRectangles(m_path);
  // The rectangles come in the same order as the links: 0 and 1 are the two sides of readme.txt, 2
  // is new.txt in the row below.
  ASSERT_EQ(rects.size(), 6u);
  EXPECT_NEAR(rects[0].left, 10, 0.01);
  // The left column ends at 421, the middle of the 842 point page; the right one starts 10 points
  // later and ends 10 before the edge.
  EXPECT_NEAR(rects[0].right, 421, 0.01);
  EXPECT_NEAR(rects[1].left, 431, 0.01);
  EXPECT_NEAR(rects[1].right, 832, 0.01);
  // cairo writes the rectangle out to whole points.
  EXPECT_NEAR(rects[0].top - rects[0].bottom, 9.832, 1.0);
  EXPECT_NEAR(rects[0].bottom, rects[1].bottom, 0.01);
  // Neighbouring rows touch: since y grows upwards, the top of the lower row meets the bottom of
  // the upper one.
  EXPECT_NEAR(rects[2].top, rects[0].bottom, 1.0);
}

TEST_F(ProjectReportTest, WithoutIncludeFileChangesNoLinkEntryOrFileReport) {
  TypicalTree();
  ASSERT_TRUE(Generate("project.pdf", false));
  EXPECT_TRUE(Links(m_path).empty());
  // The change source is set in this run too, so the zero count and the empty request list result
  // from the switch alone.
  EXPECT_EQ(m_generator.GetFileEntryCount(), 0u);
  EXPECT_EQ(FilesInFolder(), std::set<std::string>{"project.pdf"});
  EXPECT_TRUE(m_changes.built.empty());
}

TEST_F(ProjectReportTest, SameNamesAndNamesTakenInTheFolderGetNumbers) {
  m_tree.leftRows = {Row("Alpha", 0, 3),
                     Row("A", 1, 0),
                     Row("Main.cpp", 2, 3, true, 21),
                     Row("B", 1, 0),
                     Row("Main.cpp", 2, 3, true, 22),
                     Row("Util.cpp", 1, 3, true, 23)};
  // With equal sides each file is linked twice, and both links must share one report name.
  m_tree.rightRows = m_tree.leftRows;
  {
    // The inner block closes the stream, so the text is on disk before the generator looks for
    // taken names.
    std::ofstream existing(m_out.PathOf("Util_cpp.pdf"));
    existing << "keep me";
  }
  ASSERT_TRUE(Generate());
  std::vector<std::string> urls;
  for (const CLink& link : Links(m_path)) urls.push_back(link.url);
  EXPECT_EQ(urls, (std::vector<std::string>{"Main_cpp.pdf", "Main_cpp.pdf", "Main_cpp_2.pdf", "Main_cpp_2.pdf",
                                            "Util_cpp_2.pdf", "Util_cpp_2.pdf"}));
  EXPECT_EQ(ReadFile(m_out.PathOf("Util_cpp.pdf")), "keep me");
  EXPECT_EQ(FilesInFolder(),
            (std::set<std::string>{"project.pdf", "Main_cpp.pdf", "Main_cpp_2.pdf", "Util_cpp.pdf", "Util_cpp_2.pdf"}));
  // Entries are looked up by item id, as the two files called Main.cpp cannot be told apart by
  // name.
  EXPECT_EQ(m_generator.FindFileEntry(22)->reportFileName, "Main_cpp_2.pdf");
}

TEST_F(ProjectReportTest, AFailedOrCancelledFileReportLeavesNothingOfTheRun) {
  struct Case {
    const char* what;
    int64_t refused;
    int64_t cancelled;
  };
  // For this tree the requests come in the order 11, 13, 17, 12: the left rows first, then the
  // file found only on the right. Refusing 13 therefore fails after one report has been built and
  // refusing 12 after three, while the cancellation arrives during the third.
  for (const Case& c : {Case{"refused", 13, -1}, Case{"refused last", 12, -1}, Case{"cancelled", -1, 17}}) {
    SCOPED_TRACE(c.what);
    CTemporaryFolder out{"run"};
    {
      std::ofstream existing(out.PathOf("project.pdf"));
      existing << "the old report";
    }
    TypicalTree();
    // The fake, the progress and the generator are shared by the cases, so each one first resets
    // what the previous case may have changed, including the step limit that a cancellation sets
    // to 0.
    m_changes.built.clear();
    m_changes.refusedItem = c.refused;
    m_changes.cancelOnItem = c.cancelled;
    m_progress.cancelAfterSteps = -1;
    m_generator.SetIncludeFileChanges(true);
    m_generator.SetFileChangeSource(&m_changes);
    m_generator.SetTreeData(m_tree);
    EXPECT_FALSE(m_generator.GenerateProjectReport(out.PathOf("project.pdf")));
    // Both kinds of failure return false; this flag alone tells a cancelled run from a refused
    // one.
    EXPECT_EQ(m_generator.WasCancelled(), c.cancelled != -1);
    EXPECT_EQ(ReadFile(out.PathOf("project.pdf")), "the old report");
    // The file reports already built in the run must be gone, and the earlier project report must
    // not have been replaced.
    EXPECT_EQ(RunTool("ls -A " + Quote(out.PathOf(""))), "project.pdf\n");
  }
}

TEST_F(ProjectReportTest, ScreenshotOfTheFirstPageWithLinks) {
  TypicalTree();
  m_tree.adds = 1;
  m_tree.changedFiles = 3;
  ASSERT_TRUE(Generate());
  const QImage page = RenderPage(m_path, 1, 72);
  ASSERT_FALSE(page.isNull());
  QLabel label;
  // Only the top 260 pixel rows are kept, which at 72 dpi are the first 260 points of the page.
  label.setPixmap(QPixmap::fromImage(page.copy(0, 0, page.width(), 260)));
  label.resize(page.width(), 260);
  SaveScreenshot(label, "project-report-first-page");
}

}  // namespace
