/*
 * Generates PDF comparison reports from made-up lines and reads them back as text, word boxes and
 * rendered pages to check layout, colours, banners, failures and progress. A test fills m_data,
 * mostly through TwoColumns(), and calls Generate(), which passes the record on and writes into a
 * temporary folder. Word boxes are in points from the top of the page, and a page rendered at 72
 * dpi has one pixel to a point, so positions found in the text can be used to pick pixels. The
 * generator is shared by all Generate() calls of a test, and its settings stay until they are
 * changed.
 */
#include "client/app/ReportGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <QDir>
#include <QFileInfo>

#include "ReportTestSupport.h"
#include "client/app/ClientStrings.h"
#include "support/gui/GuiTestPixels.h"

namespace {

class ReportGeneratorTest : public testing::Test {
 protected:
  // m_places is built from m_fonts, so m_fonts has to stay declared before it: members are
  // initialised in order of declaration.
  ReportGeneratorTest() : m_places(DejaVuPlaces(m_fonts)) {
    RegisterClientStrings();
    m_generator.SetFontPlaces(m_places);
    m_generator.SetProgress(&m_progress);
    m_data.title = "notes.txt";
    m_data.firstVersionTitle = "Version 1";
    m_data.secondVersionTitle = "Version 2";
    // Six different numbers, so a count printed under the wrong label would be noticed.
    m_data.adds = 3;
    m_data.deletes = 4;
    m_data.moves = 5;
    m_data.changes = 6;
    m_data.totalModifications = 7;
    m_data.totalLinesInvolved = 8;
  }

  void TwoColumns(const std::vector<int>& left, const std::vector<int>& right,
                  const std::vector<std::string>& leftTexts = {}, const std::vector<std::string>& rightTexts = {}) {
    m_data.leftLines = MakeLines(left, leftTexts);
    m_data.rightLines = MakeLines(right, rightTexts);
    // The flags must cover the longer column, so with three lines against none there are three.
    m_data.shownWhenChangesOnly.assign(std::max(left.size(), right.size()), true);
  }

  // Hands over m_data afresh each time, so changes made between two calls take effect. A
  // successful report is also checked as a well-formed PDF; after a failure only the result is
  // returned, and m_path still names the file asked for.
  bool Generate(const std::string& name = "report.pdf") {
    m_path = m_out.PathOf(name);
    m_generator.SetTextData(m_data);
    const bool result = m_generator.GenerateFileReport(m_path);
    if (result) {
      EXPECT_EQ(QpdfCheck(m_path), 0);
      EXPECT_TRUE(StartsWithPdf15(m_path));
    }
    return result;
  }

  CTemporaryFolder m_fonts{"fonts"};
  CTemporaryFolder m_out{"out"};
  CReportFontPlaces m_places;
  CRecordingProgress m_progress;
  CReportGenerator m_generator;
  CReportTextData m_data;
  std::string m_path;
};

// The top of the first listed row, from its line number "1" at the left.
double FirstRowTop(const std::string& pdf) {
  for (const CTextWord& word : TextWords(pdf)) {
    // The limit on x keeps out other words "1", such as the one in the page number. The
    // subtraction comes to one row height of 9.832, so a box ending at 109.832 gives a top of 100.
    // Callers must check for 0, which means no such word.
    if (word.word == "1" && word.xMin < 20) return word.yMax - (9.832 - 2) - 2;
  }
  return 0;
}

TEST_F(ReportGeneratorTest, ThePageFitsTheListing) {
  struct Case {
    const char* what;
    bool single;
    size_t leftWidth;
    size_t rightWidth;
    int lines;
    const char* size;
  };
  // DejaVu Sans Mono advances 1233/2048 of the size: 4.8164 at 8 pt.
  for (const Case& c : {Case{"short lines", false, 10, 10, 9, "595 x 842 pts (A4)"},
                        Case{"one column, 200", true, 200, 0, 9, "1013.28 x 1433.92 pts"},
                        Case{"two columns, 100", false, 100, 100, 9, "1033.28 x 1462.22 pts"},
                        Case{"1,000 lines", false, 100, 100, 1000, "1061.81 x 1502.6 pts"},
                        Case{"100 and 10", false, 100, 10, 9, "1012.91 x 1433.4 pts"},
                        Case{"40,000", true, 40000, 0, 9, "10175.8 x 14400 pts"}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> left(static_cast<size_t>(c.lines), "x");
    std::vector<std::string> right = left;
    // The long lines stand in different rows, so each column's width has to be found over all its
    // rows. The smallest case has nine lines, which keeps both indexes valid.
    left[3] = std::string(c.leftWidth, 'L');
    right[5] = std::string(c.rightWidth, 'R');
    TwoColumns(std::vector<int>(left.size(), 0), std::vector<int>(right.size(), 0), left, right);
    m_data.singleVersion = c.single;
    ASSERT_TRUE(Generate());
    const std::vector<std::string> sizes = PageSizes(m_path);
    ASSERT_FALSE(sizes.empty());
    // All pages share one size. 200 characters at 4.8164 take 963.28; with 50 more the page is
    // 1013.28 wide, and the A4 ratio 842/595 makes it 1433.92 high. Short lines leave it at A4.
    for (const std::string& size : sizes) EXPECT_EQ(size, c.size);
    // No row text crosses its column's right edge.
    const double width = std::stod(sizes[0]);
    if (c.leftWidth == 40000) {
      EXPECT_EQ(sizes.size(), 1u);
    }
    for (const CTextWord& word : TextWords(m_path)) {
      if (word.word.find_first_not_of("LR") != std::string::npos) continue;
      // In two columns the left text ends at mid-page; otherwise the limit is 10 short of the page
      // edge. On A4 that is 297.5 and 585.
      const double edge = word.word[0] == 'L' && !c.single ? width / 2 : width - 10;
      EXPECT_LE(word.xMax, edge + 0.01) << word.word.size();
      // 40,000 characters would need about 192,656 points, so this line has to be cut. The cut
      // must fall within 4.9 of the edge, which loses hardly more than the one character that no
      // longer fits.
      if (c.leftWidth == 40000) {
        EXPECT_GT(word.xMax, edge - 4.9);
      }
    }
  }
}

TEST_F(ReportGeneratorTest, TheFirstPageCarriesTitleStatisticsAndLegend) {
  // 200 rows of 9.832 come to about 1966 points, more than two A4 pages hold, so there is a second
  // page to compare with the first.
  TwoColumns(std::vector<int>(200, 0), std::vector<int>(200, 0));
  ASSERT_TRUE(Generate());
  const std::string page1 = PageText(m_path, 1);
  for (const char* text : {"File Comparison for notes.txt", "Adds: 3", "Deletes: 4", "Moves: 5", "Changes: 6",
                           "Total Modifications: 7", "Total Lines Involved: 8", "Add", "Delete", "Change", "Move",
                           "Version 1", "Version 2", "Page 1"}) {
    EXPECT_NE(page1.find(text), std::string::npos) << text;
  }
  const std::vector<CTextWord> words = TextWords(m_path);
  // pdftotext's boxes run from the baseline less the ascent to the
  // baseline plus the descent (DejaVu: 0.928 and 0.236 of the size).
  const auto baseline = [](const CTextWord& word) { return 842 - (word.yMax - 0.236 / 1.164 * (word.yMax - word.yMin)); };
  double titleLeft = -1;
  double titleRight = -1;
  for (const CTextWord& word : words) {
    if (word.page != 1) continue;
    if (word.word == "File") {
      titleLeft = word.xMin;
      // The box height is ascent plus descent, 1.164 of the size, so a 16 pt title measures
      // 18.624.
      EXPECT_NEAR(word.yMax - word.yMin, 16 * 1.164, 0.5);
      EXPECT_NEAR(baseline(word), 842 - 26, 0.5);
    }
    if (word.word == "notes.txt") titleRight = word.xMax;
    if (word.word == "Adds:") {
      EXPECT_NEAR(word.xMin, 10, 0.01);
    }
    if (word.word == "Moves:") {
      // The second group of counts starts a quarter of the way across: 148.75 + 10 = 158.75.
      EXPECT_NEAR(word.xMin, 595 / 4.0 + 10, 0.01);
    }
    if (word.word == "Page") {
      EXPECT_NEAR(baseline(word), 4, 0.5);
    }
  }
  // The title holds several words, so its centre is taken from the left of the first and the right
  // of the last.
  EXPECT_NEAR((titleLeft + titleRight) / 2, 595 / 2.0, 0.5);
  const std::string page2 = PageText(m_path, 2);
  EXPECT_EQ(page2.find("File Comparison"), std::string::npos);
  EXPECT_NE(page2.find("Page 2"), std::string::npos);
  // Page 2 starts its rows at H - 10 with rows 9.832 high.
  for (const CTextWord& word : words) {
    if (word.page == 2 && word.xMin < 20) {
      EXPECT_GT(word.yMin, 10 - 1);
      EXPECT_LT(word.yMax, 10 + 9.832 + 1);
      // Only the first word at the left margin is of interest; later rows lie further down.
      break;
    }
  }
}

TEST_F(ReportGeneratorTest, RowsTakeTheirKindsColours) {
  // Kind 4 is the filler opposite a line that exists on one side only, so the kinds 1 and 2 each
  // face a 4.
  TwoColumns({0, 1, 2, 3, 4, 0}, {0, 4, 1, 3, 2, 0});
  // Row 5 has kind 0, yet its moved block gives it the move colour instead of white.
  m_data.leftLines[5].movedBlock = 2;
  ASSERT_TRUE(Generate());
  const QImage page = RenderPage(m_path, 1, 72);
  ASSERT_FALSE(page.isNull());
  const double firstTop = FirstRowTop(m_path);
  ASSERT_GT(firstTop, 0);
  const QColor expected[] = {QColor(255, 255, 255), QColor(192, 220, 192), QColor(195, 213, 253),
                             QColor(255, 200, 175), QColor(240, 240, 240), QColor(132, 193, 193)};
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE(row);
    // Half a row is added to sample the middle of the row, away from its borders. At 72 dpi, x =
    // 200 lies in the left column of the 595 wide page.
    const int y = static_cast<int>(firstTop + 9.832 * row + 9.832 / 2);
    EXPECT_EQ(page.pixelColor(200, y), expected[row]);
  }
  // The filler row (left, index 4) shows neither number nor text.
  for (const CTextWord& word : TextWords(m_path)) {
    EXPECT_FALSE(word.word == "5" && word.xMin < 20);
  }
  // The separator at M + 5.
  EXPECT_EQ(RenderPage(m_path, 1, 288).pixelColor(static_cast<int>((297.5 + 5) * 4), 800 * 4),
            QColor(228, 230, 231));
}

TEST_F(ReportGeneratorTest, AOneColumnListingTakesTheFilesColour) {
  for (const int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    // These kinds would give white, orange and grey in two columns. In a single column the mode
    // must override all three with one colour.
    TwoColumns({0, 3, 4}, {});
    m_data.singleVersion = true;
    m_data.singleColourMode = mode;
    ASSERT_TRUE(Generate());
    const QImage page = RenderPage(m_path, 1, 72);
    const QColor colour = mode == 1 ? QColor(192, 220, 192) : QColor(195, 213, 253);
    const double top = FirstRowTop(m_path);
    ASSERT_GT(top, 0);
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(page.pixelColor(300, static_cast<int>(top + 9.832 * row + 5)), colour);
    }
    EXPECT_NE(PageText(m_path, 1).find("Version 1"), std::string::npos);
  }
}

TEST_F(ReportGeneratorTest, ChangesOnlyShowsBannersForHiddenRuns) {
  struct Case {
    const char* what;
    std::vector<int> kinds;
    std::vector<bool> shown;
    const char* banner;
  };
  std::vector<int> twenty(21, 0);
  twenty[20] = 3;
  std::vector<bool> tail(21, false);
  tail[18] = tail[19] = tail[20] = true;
  std::vector<bool> one(10, true);
  one[4] = false;
  std::vector<bool> toEnd(10, true);
  toEnd[6] = toEnd[7] = toEnd[8] = toEnd[9] = false;
  for (const Case& c : {Case{"start hidden", twenty, tail, "Unchanged Lines 1 - 18"},
                        Case{"one line", std::vector<int>(10, 0), one, "Unchanged Line 5"},
                        Case{"to the end", std::vector<int>(10, 0), toEnd, "Unchanged Lines 7 - 10"}}) {
    SCOPED_TRACE(c.what);
    TwoColumns(c.kinds, c.kinds);
    m_data.shownWhenChangesOnly = c.shown;
    m_generator.SetShowChangesOnly(true);
    ASSERT_TRUE(Generate());
    const std::string text = PageText(m_path, 1);
    const size_t first = text.find(c.banner);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find(c.banner, first + 1), std::string::npos);  // one per column
    // Searches on after the second banner: a hidden run gets one banner in each column and no
    // more.
    EXPECT_EQ(text.find("Unchanged", text.find(c.banner, first + 1) + 1), std::string::npos);
  }
  m_generator.SetShowChangesOnly(false);
  // The flags of the last case still hide four lines, but with the mode off they must have no
  // effect.
  ASSERT_TRUE(Generate());
  EXPECT_EQ(PageText(m_path, 1).find("Unchanged"), std::string::npos);
}

TEST_F(ReportGeneratorTest, AHiddenLineDoesNotWidenThePage) {
  std::vector<std::string> texts(10, "x");
  // 300 characters at 4.8164 need about 1445 points, far more than A4 offers, so the page stays A4
  // only if the hidden line is not measured.
  texts[4] = std::string(300, 'H');
  TwoColumns(std::vector<int>(10, 0), std::vector<int>(10, 0), texts, texts);
  m_data.shownWhenChangesOnly[4] = false;
  m_generator.SetShowChangesOnly(true);
  ASSERT_TRUE(Generate());
  EXPECT_EQ(PageSizes(m_path), std::vector<std::string>{"595 x 842 pts (A4)"});
  m_generator.SetShowChangesOnly(false);
  ASSERT_TRUE(Generate());
  EXPECT_NE(PageSizes(m_path), std::vector<std::string>{"595 x 842 pts (A4)"});
}

TEST_F(ReportGeneratorTest, NoBannerIsCutAtAPageBottom) {
  std::vector<int> kinds(2000, 0);
  std::vector<bool> shown(2000, true);
  // Runs of seven rows alternate, 0 to 6 shown and 7 to 13 hidden, so banners fall at many
  // different heights over several pages.
  for (size_t i = 0; i < shown.size(); ++i) shown[i] = (i / 7) % 2 == 0;
  TwoColumns(kinds, kinds);
  m_data.shownWhenChangesOnly = shown;
  m_generator.SetShowChangesOnly(true);
  ASSERT_TRUE(Generate());
  for (const CTextWord& word : TextWords(m_path)) {
    // A banner starts only with eight rows of room below it.
    if (word.word == "Unchanged") {
      // The limit is 842 - 49.16 = 792.84, so at least five row heights remain below the word.
      EXPECT_LT(word.yMax, 842 - 5 * 9.832);
    }
  }
  const QImage page1 = RenderPage(m_path, 1, 72);
  const QImage page2 = RenderPage(m_path, 2, 72);
  ASSERT_FALSE(page1.isNull());
  const QString one = ScreenshotPath("report-page1");
  const QString two = ScreenshotPath("report-page2");
  // The pages are saved only when a screenshot path is given; the colour checks below run either
  // way.
  if (!one.isEmpty()) {
    QDir().mkpath(QFileInfo(one).path());
    EXPECT_TRUE(page1.save(one));
    EXPECT_TRUE(page2.save(two));
  }
  // Banner fill and outline.
  bool fill = false;
  for (int y = 0; y < page1.height() && !fill; ++y) fill = page1.pixelColor(150, y) == QColor(230, 230, 255);
  EXPECT_TRUE(fill);
  // At 288 dpi a point is four pixels, so x = 600 is the same place as x = 150 above. The finer
  // image lets the thin outline show its pure colour, which a coarse one may blend with its
  // surroundings.
  const QImage fine = RenderPage(m_path, 1, 288);
  bool outline = false;
  for (int y = 0; y < fine.height() && !outline; ++y) outline = fine.pixelColor(600, y) == QColor(110, 110, 255);
  EXPECT_TRUE(outline);
}

TEST_F(ReportGeneratorTest, AFailedReportLeavesNothingUnderItsName) {
  TwoColumns(std::vector<int>(300, 1), std::vector<int>(300, 1));
  ASSERT_TRUE(Generate("probe.pdf"));
  // The probe has the same data as the later reports, so its size tells where their last bytes
  // will fall.
  const int64_t size = m_out.FileSize("probe.pdf");
  ASSERT_TRUE(m_out.WriteFile("report.pdf", {'o', 'l', 'd'}));
  struct Case {
    const char* what;
    int64_t failFrom;
  };
  for (const Case& c : {Case{"after page 1", 20000}, Case{"in the last bytes", size - 16}}) {
    SCOPED_TRACE(c.what);
    SetPDFStreamTestHook([&](uint64_t written, size_t length) {
      // Refuses the first write that would take the total past failFrom. With a size of 50,000 the
      // second case would stop at 49,984, when nearly the whole report has been written.
      return static_cast<int64_t>(written + length) <= c.failFrom;
    });
    EXPECT_FALSE(Generate());
    // The hook is set globally and refers to this iteration's c, so it must be cleared before the
    // loop moves on.
    SetPDFStreamTestHook({});
    EXPECT_EQ(m_out.ReadFile("report.pdf"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // Besides the untouched old report only the probe may remain, so a partly written file under
    // another name would show up here.
    EXPECT_EQ(RunTool("ls -A " + Quote(m_out.GetPath())), "probe.pdf\nreport.pdf\n");
  }
}

TEST_F(ReportGeneratorTest, RefusalsLeaveNoFile) {
  EXPECT_FALSE(m_generator.GenerateFileReport(m_out.PathOf("none.pdf")));  // no record
  m_generator.SetTextData(m_data);
  EXPECT_FALSE(m_generator.GenerateFileReport(""));
  m_generator.SetProgress(nullptr);
  EXPECT_FALSE(m_generator.GenerateFileReport(m_out.PathOf("none.pdf")));
  // Put back so that the next refusal can only come from the missing fonts.
  m_generator.SetProgress(&m_progress);
  CReportFontPlaces none;
  // Without this, fonts could still be found through fontconfig although no places are given.
  none.useFontconfig = false;
  m_generator.SetFontPlaces(none);
  EXPECT_FALSE(m_generator.GenerateFileReport(m_out.PathOf("none.pdf")));
  EXPECT_EQ(RunTool("ls -A " + Quote(m_out.GetPath())), "");
}

TEST_F(ReportGeneratorTest, ProgressMovesEvery500LinesAndCancelStops) {
  TwoColumns(std::vector<int>(1200, 0), std::vector<int>(1200, 0));
  ASSERT_TRUE(Generate());
  EXPECT_EQ(m_progress.range, std::make_pair(0, 1200));
  // One step for every 500 lines and a last one at the end: 1200 lines give 500, 1000 and 1200.
  EXPECT_EQ(m_progress.positions, (std::vector<int32_t>{500, 1000, 1200}));
  EXPECT_EQ(m_progress.detail, "Generating Report for notes.txt");
  EXPECT_EQ(m_progress.stepText, 8647);
  // The recorder adds to its list, so the steps of the first run must go before the second is
  // checked.
  m_progress.positions.clear();
  m_progress.cancelAfterSteps = 1;
  EXPECT_FALSE(Generate("cancelled.pdf"));
  // The cancel takes effect at the first step: neither 1000 nor the closing 1200 is reported, and
  // no file is left.
  EXPECT_EQ(m_progress.positions, std::vector<int32_t>{500});
  EXPECT_FALSE(m_out.FileExists("cancelled.pdf"));
}

}  // namespace
