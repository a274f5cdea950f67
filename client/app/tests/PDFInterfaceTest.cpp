/*
 * Drives CPDFInterface through whole documents and judges the written files from outside, by qpdf,
 * text extraction, rendering and font listing. The order of calls is to start the document, create
 * a page, open its content, draw, write the page, end the document and commit it; the file appears
 * at its path only with the commit. The fixture supplies a font folder and an output folder, and
 * its one-page helper serves the tests that need some valid document to commit.
 */
#include "client/app/PDFInterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ReportTestSupport.h"
#include "client/app/ReportGenerator.h"

namespace {

// Members are built in order of declaration, so m_fonts must stay above m_places, which the
// constructor fills from it.
class PDFInterfaceTest : public testing::Test {
 protected:
  PDFInterfaceTest() : m_places(DejaVuPlaces(m_fonts)) {}

  // A document of one page with a filled rectangle and a text; the text's
  // result goes to *textDrawn.
  bool WriteSimple(CPDFInterface& pdf, const std::string& path, bool* textDrawn) {
    if (!pdf.StartDocument(path)) return false;
    CPDFPage* page = pdf.CreatePage();
    if (page == nullptr || !pdf.SetPageMediaBox(0, 0, 300, 200)) return false;
    CPDFContentContext* context = pdf.StartPageContent();
    (void)pdf.DrawRectangle(10, 190, 100, 100, 0x0000FF, 1, context, true);
    *textDrawn = pdf.DrawText("Hello", 20, 50, context);
    // The first step that fails ends the chain and becomes the result. A failed rectangle or text
    // does not, so a document without its text can still count as written.
    return pdf.EndPageContent(context) && pdf.WritePage(page) && pdf.EndDocument();
  }

  CTemporaryFolder m_fonts{"fonts"};
  CTemporaryFolder m_out{"out"};
  CReportFontPlaces m_places;
};

TEST_F(PDFInterfaceTest, MeasuresTheFontsAndBuildsTheCharacterTable) {
  struct Case {
    bool mono;
    double blank;
  };
  // The figures fit a size of 8, not the 8.7 set below: a glyph of DejaVu Sans Mono advances
  // 1233/2048 em, and 8 times that is 4.816. In the monospace case the blank is therefore as wide
  // as the W.
  for (const Case& c : {Case{true, 4.816}, Case{false, 2.543}}) {
    SCOPED_TRACE(c.mono);
    CPDFInterface pdf(m_places);
    if (c.mono) {
      ASSERT_NE(pdf.SelectMonospaceFont(), nullptr);
    }
    ASSERT_TRUE(pdf.StartDocument(m_out.PathOf("m.pdf")));
    CPDFPage* page = pdf.CreatePage();
    CPDFContentContext* context = pdf.StartPageContent();
    ASSERT_TRUE(pdf.SetFontSize(8.7));
    double width = 0;
    double height = 0;
    ASSERT_TRUE(pdf.MeasureText("W", &width, &height));
    EXPECT_NEAR(height, 5.832, 0.001);
    if (c.mono) {
      EXPECT_NEAR(width, 4.816, 0.001);
    }
    const auto table = CReportGenerator::BuildCharacterTable(&pdf, page, context);
    ASSERT_TRUE(table);
    EXPECT_NEAR(table->width[' '], c.blank, 0.001);
    // Control characters take no width, so a stray tab or NUL adds nothing to a sum of widths.
    for (const int code : {0, 9, 31, 127}) EXPECT_EQ(table->width[code], 0);
    EXPECT_EQ(CReportGenerator::GetMaxCharacterHeight("", table.get()), 0);
    // These two bytes are one UTF-8 letter outside ASCII; neither byte contributes a height, so
    // the result equals that of the empty text.
    EXPECT_EQ(CReportGenerator::GetMaxCharacterHeight("\xC3\x84", table.get()), 0);
    EXPECT_NEAR(CReportGenerator::GetMaxCharacterHeight("W", table.get()), 5.832, 0.001);
  }
}

TEST_F(PDFInterfaceTest, WritesACheckedDocumentOnlyWhenCommitted) {
  const std::string path = m_out.PathOf("a/b/c.pdf");
  {
    CPDFInterface pdf(m_places);
    bool text = false;
    ASSERT_TRUE(WriteSimple(pdf, path, &text));
    EXPECT_TRUE(text);
    // The document is ended but not committed, so nothing may be visible under the final name yet.
    EXPECT_FALSE(PlatformFileExists(path));
    ASSERT_TRUE(pdf.CommitDocument(false));
  }
  // The checks run after the interface is destroyed, so the folder listing below also covers what
  // its destructor leaves behind.
  EXPECT_TRUE(StartsWithPdf15(path));
  EXPECT_EQ(QpdfCheck(path), 0);
  EXPECT_EQ(PageSizes(path), std::vector<std::string>{"300 x 200 pts"});
  EXPECT_EQ(PageText(path, 1), "Hello");
  // At 72 dpi one pixel is one point. Pixel row 50 is y 150 on the 200 point high page, inside the
  // rectangle, which reaches from its top edge at 190 down to 90; x 200 lies beyond its right edge
  // at 110. The colour 0x0000FF comes out red, so red is the low byte.
  const QImage image = RenderPage(path, 1, 72);
  EXPECT_EQ(image.pixelColor(50, 50), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(200, 50), QColor(255, 255, 255));
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask can be read only by setting it, so it is put back at once. With a mask of 0022 the
  // file must have mode 0644, as if it had been created directly under its name.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
  // Only the report remains in its folder.
  EXPECT_EQ(RunTool("ls -A " + Quote(m_out.PathOf("a/b"))), "c.pdf\n");
}

TEST_F(PDFInterfaceTest, RefusesWhatItCannotDo) {
  CPDFInterface pdf(m_places);
  EXPECT_FALSE(pdf.StartDocument(""));
  // A folder nobody may write in, root included.
  EXPECT_FALSE(pdf.StartDocument("/proc/self/report.pdf"));
  // A refused size must leave the current one, here still the initial 12, untouched.
  EXPECT_FALSE(pdf.SetFontSize(0));
  EXPECT_FALSE(pdf.SetFontSize(-1));
  EXPECT_EQ(pdf.GetFontSize(), 12.0);
  // Both starts above failed, so there is no document to hold a page. The same object must still
  // accept the valid start that follows.
  EXPECT_EQ(pdf.CreatePage(), nullptr);
  ASSERT_TRUE(pdf.StartDocument(m_out.PathOf("r.pdf")));
  CPDFPage* page = pdf.CreatePage();
  ASSERT_NE(page, nullptr);
  // One page can be open at a time; the next is available after WritePage, as further down.
  EXPECT_EQ(pdf.CreatePage(), nullptr);
  EXPECT_FALSE(pdf.SetPageMediaBox(10, 0, 300, 300));
  CPDFContentContext* context = pdf.StartPageContent();
  EXPECT_TRUE(pdf.AddURLLink("sub/report_1.pdf", {10, 10, 50, 20}));
  // Links are limited to relative targets that need no escaping. Names with blanks have to be
  // percent-encoded before they get here.
  for (const char* url : {"", "a'b", "a\\b", "a b", "http://x"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(pdf.AddURLLink(url, {10, 10, 50, 20}));
  }
  EXPECT_TRUE(pdf.WritePage(page));
  page = pdf.CreatePage();
  ASSERT_TRUE(pdf.SetPageMediaBox(0, 0, 700, 900));
  EXPECT_TRUE(pdf.AddURLLink("other.pdf", {10, 10, 50, 20}));
  // The context was opened on the first page and still draws on the second.
  EXPECT_TRUE(pdf.DrawLine(0, 0, 10, 10, 0, 1, context));
  // The size was free to change while the page was empty; with a link and a line on it, it is
  // fixed.
  EXPECT_FALSE(pdf.SetPageMediaBox(0, 0, 800, 900));
  EXPECT_TRUE(pdf.WritePage(page));
  ASSERT_TRUE(pdf.EndDocument());
  ASSERT_TRUE(pdf.CommitDocument(true));
  EXPECT_EQ(QpdfCheck(m_out.PathOf("r.pdf")), 0);
}

TEST_F(PDFInterfaceTest, WithoutAFontPagesCarryFillsOnly) {
  CReportFontPlaces none;
  none.useFontconfig = false;
  CPDFInterface pdf(none);
  EXPECT_EQ(pdf.GetCurrentFont(), nullptr);
  EXPECT_EQ(pdf.SelectMonospaceFont(), nullptr);
  // Starts as true so that the false expected below must come from DrawText.
  bool text = true;
  const std::string path = m_out.PathOf("nofont.pdf");
  ASSERT_TRUE(WriteSimple(pdf, path, &text));
  ASSERT_TRUE(pdf.CommitDocument(true));
  EXPECT_FALSE(text);
  EXPECT_EQ(QpdfCheck(path), 0);
  EXPECT_EQ(PageText(path, 1), "");
  EXPECT_EQ(RenderPage(path, 1, 72).pixelColor(50, 50), QColor(255, 0, 0));
}

TEST_F(PDFInterfaceTest, CommitWithoutReplaceKeepsBothFiles) {
  const std::string path = m_out.PathOf("keep.pdf");
  ASSERT_TRUE(m_out.WriteFile("keep.pdf", {'o', 'l', 'd'}));
  CPDFInterface pdf(m_places);
  bool text = false;
  ASSERT_TRUE(WriteSimple(pdf, path, &text));
  // The refused commit must keep the finished document pending, because the second commit writes
  // it without drawing anything again.
  EXPECT_FALSE(pdf.CommitDocument(false));
  EXPECT_EQ(m_out.ReadFile("keep.pdf"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  ASSERT_TRUE(pdf.CommitDocument(true));
  EXPECT_EQ(QpdfCheck(path), 0);
}

TEST_F(PDFInterfaceTest, AFolderWithoutWritePermissionRefusesTheStart) {
  // Permission bits do not stop root, so the refusal could not be observed.
  if (geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
  ASSERT_TRUE(m_out.WriteFile("ro/x", {}));
  chmod(m_out.PathOf("ro").c_str(), 0500);
  CPDFInterface pdf(m_places);
  EXPECT_FALSE(pdf.StartDocument(m_out.PathOf("ro/r.pdf")));
  // Without write permission the file in this folder could not be deleted when the temporary
  // folder is cleared.
  chmod(m_out.PathOf("ro").c_str(), 0700);
}

TEST_F(PDFInterfaceTest, TheFontSearchKeepsItsOrder) {
  CTemporaryFolder fonts("fonts2");
  CTemporaryFolder program("program");
  // Different DejaVu faces go under the searched names, so the name embedded in the PDF later
  // tells which file was really read.
  CopyFontAs(fonts, kDejaVuSerif, "calibri.ttf");
  CopyFontAs(fonts, kDejaVuSans, "Verdana.ttf");
  CReportFontPlaces places;
  places.fontsFolder = fonts.GetPath();
  places.programFolder = program.GetPath();
  places.useFontconfig = false;
  {
    CPDFInterface pdf(places);
    EXPECT_EQ(pdf.FindRegularFontFile(), fonts.PathOf("calibri.ttf"));
    // Without any monospace font the listing takes the regular one.
    EXPECT_EQ(pdf.FindMonospaceFontFile(), fonts.PathOf("calibri.ttf"));
  }
  CopyFontAs(fonts, kDejaVuSans, "cour.ttf");
  CopyFontAs(program, kDejaVuSansMono, "monofont.otf");
  CPDFInterface pdf(places);
  // Both candidates exist now, and the one in the program folder wins over cour.ttf in the fonts
  // folder.
  EXPECT_EQ(pdf.FindMonospaceFontFile(), program.PathOf("monofont.otf"));
  (void)fonts.WriteFile("ACaslonPro-Regular.otf", {'n', 'o'});
  // The file exists but holds no font, so its presence alone is not enough; it gives null just
  // like the missing one.
  EXPECT_EQ(pdf.LoadFontFile(fonts.PathOf("ACaslonPro-Regular.otf")), nullptr);
  EXPECT_EQ(pdf.LoadFontFile(fonts.PathOf("missing.ttf")), nullptr);
  // The embedded fonts say which file was taken.
  const std::string path = m_out.PathOf("fonts.pdf");
  ASSERT_TRUE(pdf.StartDocument(path));
  CPDFPage* page = pdf.CreatePage();
  CPDFContentContext* context = pdf.StartPageContent();
  EXPECT_TRUE(pdf.DrawText("regular", 10, 10, context));
  pdf.SelectMonospaceFont();
  EXPECT_TRUE(pdf.DrawText("mono", 10, 30, context));
  ASSERT_TRUE(pdf.WritePage(page) && pdf.EndDocument() && pdf.CommitDocument(true));
  const std::string fontsList = RunTool(std::string(QV_PDFFONTS) + " " + Quote(path));
  EXPECT_NE(fontsList.find("DejaVuSerif"), std::string::npos) << fontsList;
  // Had cour.ttf been taken, the list would show DejaVuSans, which does not contain this longer
  // name.
  EXPECT_NE(fontsList.find("DejaVuSansMono"), std::string::npos) << fontsList;
}

}  // namespace
