/*
 * Draws comparison data into PDF files, either one file's text or a project tree with linked file
 * reports. Both paths measure text first, derive the page size from it, then draw header and rows
 * from the top down, with BreakPage closing full pages. CPageState carries the open page and the
 * drawing position through these steps. Documents are written first and committed only after
 * success; otherwise they are discarded. For a project, drawing the rows collects the files to
 * report on, so the file reports are generated after the tree. Text or tree data and a progress
 * object must be set beforehand.
 */
#include "client/app/ReportGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ReportFileChangeSource.h"
#include "client/app/ReportProgress.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"

// Drawing state of one document. Coordinates grow upwards, so y starts near the page height and
// falls with each row. Page and context are null once a page is closed, which the drawing methods
// test before using them.
struct CReportGenerator::CPageState {
  CPDFInterface* pdf = nullptr;
  CPDFPage* page = nullptr;
  CPDFContentContext* context = nullptr;
  std::unique_ptr<CReportCharacterTable> table;
  double y = 0;
  double width = 0;
  double height = 0;
  double rowHeight = 0;
  double numberWidth = 0;
  // Height where the rows of the current page begin; BreakPage draws the column separator up to
  // here.
  double rowsTop = 0;
  int32_t pageNumber = 1;
  int32_t lineCount = 0;
  bool cancelled = false;
  // Links of the open page, attached when it closes.
  std::vector<std::pair<std::string, CPDFRectangle>> links;
};

namespace {

// Formats into a fixed buffer and repeats with a larger one if needed: a 600-character result
// takes a second pass with 601 bytes. The argument list is restarted because the first pass has
// used it up. A formatting error gives an empty string.
std::string FormatText(const char* format, ...) {
  char buffer[512];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  if (length < 0) return {};
  if (static_cast<size_t>(length) < sizeof(buffer)) return std::string(buffer, static_cast<size_t>(length));
  std::vector<char> large(static_cast<size_t>(length) + 1);
  va_start(arguments, format);
  std::vsnprintf(large.data(), large.size(), format, arguments);
  va_end(arguments);
  return std::string(large.data(), static_cast<size_t>(length));
}

std::string Text(int32_t id) {
  CCoreString text = ClientText(id);
  return text.GetBuffer();
}

size_t CountCharacters(const std::string& text) {
  size_t count = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so a two-byte letter such as C3
    // A9 counts once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

CReportGenerator::CReportGenerator() : m_fontPlaces(GetReportFontPlaces()) {}

CReportGenerator::~CReportGenerator() = default;

bool CReportGenerator::IsSingleVersionView() const { return m_text && m_text->singleVersion; }

// Callers get 1, the added colour, when the text is not a single version.
int32_t CReportGenerator::GetSingleViewColourMode() const {
  return IsSingleVersionView() ? m_text->singleColourMode : 1;
}

// With "changes only" on, the flag is looked up by display index, not by position in the pane. An
// index outside the flag list hides the line.
bool CReportGenerator::IsLineIncluded(const CReportTextLine* line) const {
  if (line == nullptr || !m_text) return false;
  if (!m_showChangesOnly) return true;
  const auto index = static_cast<size_t>(line->displayIndex);
  return line->displayIndex >= 0 && index < m_text->shownWhenChangesOnly.size() && m_text->shownWhenChangesOnly[index];
}

// Measures the printable ASCII characters in the current font and size, so both must be set before
// the call. One failed measurement gives no table, and the report then fails.
std::unique_ptr<CReportCharacterTable> CReportGenerator::BuildCharacterTable(CPDFInterface* pdf, CPDFPage* page,
                                                                             CPDFContentContext* context) {
  if (pdf == nullptr || page == nullptr || context == nullptr || pdf->GetCurrentFont() == nullptr) return nullptr;
  auto table = std::make_unique<CReportCharacterTable>();
  for (int c = 0; c < 128; ++c) {
    if (!std::isprint(c)) continue;
    double width = 0;
    double height = 0;
    // A space is measured between letters: if "W W" is 20 wide and "WW" 17, the space is 3. Its
    // height is that of "W W".
    if (c == ' ') {
      double pairWidth = 0;
      double pairHeight = 0;
      if (!pdf->MeasureText("W W", &width, &height) || !pdf->MeasureText("WW", &pairWidth, &pairHeight)) {
        return nullptr;
      }
      width -= pairWidth;
    } else if (!pdf->MeasureText(std::string(1, static_cast<char>(c)), &width, &height)) {
      return nullptr;
    }
    table->width[c] = width;
    table->height[c] = height;
  }
  return table;
}

// Bytes of 128 and above have no table entry and are passed over, so text made up of them alone
// gives 0.
double CReportGenerator::GetMaxCharacterHeight(const std::string& text, const CReportCharacterTable* table) {
  if (text.empty() || table == nullptr) return 0;
  double height = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 128) height = std::max(height, table->height[code]);
  }
  return height;
}

// The number is centred on the page's media box, which must therefore be set already. The caller's
// y is overwritten with the footer position.
bool CReportGenerator::DrawPageFooter(CPDFInterface* pdf, CPDFPage* page, CPDFContentContext* context, double* y,
                                      int32_t pageNumber) {
  if (pdf == nullptr || page == nullptr || context == nullptr || pdf->GetCurrentFont() == nullptr) return false;
  const std::string text = FormatText(Text(kStringPageNumber).c_str(), static_cast<long>(pageNumber));
  double width = 0;
  double height = 0;
  if (!pdf->MeasureText(text, &width, &height)) return false;
  *y = 4;
  return pdf->DrawText(text, (pdf->GetPageMediaBox().right - width) / 2, 4, context);
}

// Finds the line with the most characters and measures just that one. This relies on the monospace
// font being selected, where more characters mean more width.
double CReportGenerator::GetWidestFileLine(const std::vector<CReportTextLine>& lines, int32_t lineCount,
                                           CPDFInterface* pdf, const CReportCharacterTable* table) {
  if (pdf == nullptr || table == nullptr || lineCount <= 0) return 0;
  const std::string* widest = nullptr;
  size_t widestCount = 0;
  const size_t end = std::min(lines.size(), static_cast<size_t>(lineCount) + 1);
  for (size_t i = 0; i < end; ++i) {
    const CReportTextLine& line = lines[i];
    // Hidden lines do not widen the page. A single version view draws them all regardless, so
    // there they count.
    if (!IsLineIncluded(&line) && !IsSingleVersionView()) continue;
    const size_t count = CountCharacters(line.text);
    if (widest == nullptr || count > widestCount) {
      widest = &line.text;
      widestCount = count;
    }
  }
  double width = 0;
  double height = 0;
  if (widest == nullptr || !pdf->MeasureText(*widest, &width, &height)) return 0;
  return width;
}

// Example for two columns: w1 = 400, w2 = 300 and n = 20 give max(595, 770, 880, 700) = 880. The
// left column then runs from 10 to 440 and its text starts at 40, leaving exactly 400.
void CReportGenerator::ComputePageSize(bool singleColumn, double w1, double w2, double n, double* width,
                                       double* height) {
  // Wide enough for the number column and the widest line of each column,
  // since the columns are halves of the page.
  double w = 0;
  if (singleColumn) {
    w = std::max({595.0, w1 + 50, n + w1 + 30});
  } else {
    w = std::max({595.0, w1 + w2 + 70, 2 * (n + w1 + 20), 2 * (n + w2 + 30)});
  }
  // The width is capped so that the height derived from it stays within the maximum. Lines too
  // wide for a capped page are clipped when drawn.
  w = std::min(w, kMaxPageHeight / kPageRatio);
  *width = w;
  *height = std::min(w * kPageRatio, kMaxPageHeight);
}

// Acts at every 500th index, including 0, and counts the block ahead. With 1200 lines the
// positions are 500, 1000 and 1200, the last one capped. False means cancelled, and the body stops
// drawing.
bool CReportGenerator::StepProgress(CPageState& state, int32_t index) {
  if (index % 500 != 0) return true;
  if (m_progress->IsCancelRequested()) {
    state.cancelled = true;
    return false;
  }
  m_fileReportProcessed += 500;
  m_progress->SetPosition(std::min(m_fileReportTotal, m_fileReportProcessed));
  return true;
}

void CReportGenerator::DrawCentred(CPageState& state, const std::string& text, double left, double right, double y) {
  double width = 0;
  double height = 0;
  if (state.pdf->MeasureText(text, &width, &height)) {
    (void)state.pdf->DrawText(text, (left + right - width) / 2, y, state.context);
  }
}

// Draws a full-width box at state.y with three columns of counts and the colour legend at the
// right edge, then moves y below it. The font size set here stays in effect for the caller.
bool CReportGenerator::DrawFileStatistics(CPageState& state) {
  if (state.context == nullptr) return false;
  CPDFInterface& pdf = *state.pdf;
  const double urx = state.width;
  (void)pdf.SetFontSize(8);
  double w = 0;
  double h = 0;
  (void)pdf.MeasureText("W", &w, &h);
  // With h = 6 the box is 28 high. The two text rows sit 10 and 10 + rowHeight below its top.
  const double boxHeight = 3 * h + 10;
  const double top = state.y;
  (void)pdf.DrawRectangle(0, top, urx, top - boxHeight, kColourStatistics, 1, state.context, true);
  (void)pdf.DrawLine(0, top, urx, top, kColourRule, 0.5, state.context);
  (void)pdf.DrawLine(0, top - boxHeight, urx, top - boxHeight, kColourRule, 0.5, state.context);
  const double y0 = top - 10;
  const double y1 = y0 - state.rowHeight;
  const double column = urx / 4;
  const CReportTextData& text = *m_text;
  const auto put = [&](const char* format, int32_t value, double x, double y) {
    (void)pdf.DrawText(FormatText(format, static_cast<long>(value)), x, y, state.context);
  };
  put("Adds: %ld", text.adds, 10, y0);
  put("Deletes: %ld", text.deletes, 10, y1);
  put("Moves: %ld", text.moves, column + 10, y0);
  put("Changes: %ld", text.changes, column + 10, y1);
  put("Total Modifications: %ld", text.totalModifications, 2 * column + 10, y0);
  put("Total Lines Involved: %ld", text.totalLinesInvolved, 2 * column + 10, y1);
  const double b = state.rowHeight - 2;
  (void)pdf.DrawText(Text(kStringLegendAdd), urx - 95, y0, state.context);
  (void)pdf.DrawRectangle(urx - 70, y0, urx - 60, y0 + b, kColourAdded, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendDelete), urx - 95, y1, state.context);
  (void)pdf.DrawRectangle(urx - 70, y1 - 1, urx - 60, y1 + b - 1, kColourDeleted, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendChange), urx - 50, y0, state.context);
  (void)pdf.DrawRectangle(urx - 20, y0, urx - 10, y0 + b, kColourChanged, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendMove), urx - 50, y1, state.context);
  (void)pdf.DrawRectangle(urx - 20, y1 - 1, urx - 10, y1 + b - 1, kColourMoved, 1, state.context, true);
  state.y = top - boxHeight - 2;
  return true;
}

// Uses the regular font for the header and returns with the monospace font selected, because the
// number and text columns were measured in it.
bool CReportGenerator::DrawFileHeaderSingle(CPageState& state) {
  if (state.context == nullptr) return false;
  CPDFInterface& pdf = *state.pdf;
  pdf.SelectRegularFont();
  pdf.SetTextColour(kColourText);
  double width = 0;
  double height = 0;
  const std::string title = FormatText(Text(kStringFileComparisonFor).c_str(), m_text->title.c_str());
  (void)pdf.SetFontSize(16);
  (void)pdf.MeasureText(title, &width, &height);
  (void)pdf.DrawText(title, (state.width - width) / 2, state.height - (16 + 10), state.context);
  state.y -= height + 4;
  if (IsSingleVersionView()) {
    (void)pdf.SetFontSize(10);
    (void)pdf.MeasureText(m_text->firstVersionTitle, &width, &height);
    (void)pdf.DrawText(m_text->firstVersionTitle, (state.width - width) / 2, state.y, state.context);
    state.y -= height + 4;
  }
  (void)pdf.SetFontSize(8);
  (void)DrawFileStatistics(state);
  pdf.SelectMonospaceFont();
  return true;
}

bool CReportGenerator::DrawFileHeaderTwoColumns(CPageState& state) {
  if (state.context == nullptr) return false;
  CPDFInterface& pdf = *state.pdf;
  pdf.SelectRegularFont();
  pdf.SetTextColour(kColourText);
  double width = 0;
  double height = 0;
  const std::string title = FormatText(Text(kStringFileComparisonFor).c_str(), m_text->title.c_str());
  (void)pdf.SetFontSize(16);
  (void)pdf.MeasureText(title, &width, &height);
  (void)pdf.DrawText(title, (state.width - width) / 2, state.height - (16 + 10), state.context);
  state.y -= height + 4;
  (void)pdf.SetFontSize(8);
  (void)DrawFileStatistics(state);
  state.y -= 10;
  // Each version title is centred over its own half. On a page 600 wide, titles 100 wide start at
  // 100 on the left and 405 on the right, the right half beginning 10 after the middle.
  const double middle = state.width / 2;
  (void)pdf.MeasureText(m_text->firstVersionTitle, &width, &height);
  (void)pdf.DrawText(m_text->firstVersionTitle, (middle - width) / 2, state.y, state.context);
  (void)pdf.MeasureText(m_text->secondVersionTitle, &width, &height);
  (void)pdf.DrawText(m_text->secondVersionTitle, (middle + 10 + state.width - width) / 2, state.y, state.context);
  state.y -= 4;
  (void)pdf.DrawLine(0, state.y, state.width, state.y, kColourRule, 0.5, state.context);
  state.y -= 4;
  pdf.SelectMonospaceFont();
  return true;
}

// Draws one row with its background, number and text, then lowers y by one row. For two columns
// the caller has to restore y before the second one.
bool CReportGenerator::DrawFileLine(CPageState& state, const CReportTextLine& line, double xL, double xR, bool single) {
  if (state.context == nullptr) return false;
  uint32_t colour = kColourAdded;
  switch (line.kind) {
    case 0:
      colour = kColourUnchanged;
      break;
    case 1:
      colour = kColourAdded;
      break;
    case 2:
      colour = kColourDeleted;
      break;
    case 3:
      colour = kColourChanged;
      break;
    case 4:
      colour = kColourFiller;
      break;
    default:
      break;
  }
  // Later choices win: a moved block overrides the colour of the kind, and in a single view modes
  // 1 and 2 override both.
  if (line.movedBlock != -1) colour = kColourMoved;
  if (single) {
    const int32_t mode = GetSingleViewColourMode();
    if (mode == 1) colour = kColourAdded;
    if (mode == 2) colour = kColourDeleted;
  }
  CPDFInterface& pdf = *state.pdf;
  const double r = state.rowHeight;
  bool drawn = pdf.DrawRectangle(xL, state.y, xR, state.y - r, colour, 1, state.context, true);
  // Filler rows, kind 4, only keep the two columns aligned, so they get a background but no number
  // or text.
  if (line.kind != 4) {
    const double baseline = state.y - (r - 2);
    // Line numbers are stored from zero and printed from one. The text starts 10 after the number
    // column's width, and both are clipped to their own area.
    drawn = pdf.DrawTextClipped(FormatText("%ld", static_cast<long>(line.lineNumber) + 1), xL, baseline,
                                xL + state.numberWidth + 10, state.context) &&
            drawn;
    // The call stands before "&& drawn", so the text is still attempted after an earlier drawing
    // failure.
    drawn = pdf.DrawTextClipped(line.text, xL + state.numberWidth + 10, baseline, xR, state.context) && drawn;
  }
  state.y -= r;
  return drawn;
}

bool CReportGenerator::DrawUnchangedBanner(CPageState& state, const std::vector<CReportTextLine>& pane, size_t index,
                                           double x1, double x2) {
  if (state.context == nullptr || index >= pane.size()) return false;
  // The banner names the run of hidden lines that starts here.
  const long first = static_cast<long>(pane[index].lineNumber) + 1;
  size_t lastIndex = index;
  while (lastIndex + 1 < pane.size() && !IsLineIncluded(&pane[lastIndex + 1])) ++lastIndex;
  // Stored numbers 10 to 14 are shown as 11 to 15. A run of one line uses the singular text.
  const long last = static_cast<long>(pane[lastIndex].lineNumber) + 1;
  const std::string text = last > first ? FormatText(Text(kStringUnchangedLines).c_str(), first, last)
                                        : FormatText(Text(kStringUnchangedLine).c_str(), first);
  // The height is cut to a whole number: a row height of 12.7 gives h = 12. The banner starts 12
  // down and is 16 high, and y ends 42 below where it began, or 3.5 h.
  const double h = std::trunc(state.rowHeight);
  CPDFInterface& pdf = *state.pdf;
  state.y -= h;
  bool drawn = pdf.DrawRectangle(x1, state.y, x2, state.y - (h + 4), kColourBannerFill, 1, state.context, true);
  drawn = pdf.DrawRectangle(x1, state.y, x2, state.y - (h + 4), kColourBannerOutline, 1, state.context, false) && drawn;
  double width = 0;
  double height = 0;
  (void)pdf.MeasureText(text, &width, &height);
  (void)pdf.DrawText(text, (x1 + x2) / 2 - width / 2, state.y - h, state.context);
  state.y -= 2.5 * h;
  return drawn;
}

// Closes the current page and, unless it was the last, opens the next with the same size. The
// order matters: separator and footer belong to the content, so they come before EndPageContent,
// and the links are added before the page is written.
bool CReportGenerator::BreakPage(CPageState& state, bool twoColumns, bool last) {
  CPDFInterface& pdf = *state.pdf;
  bool ok = true;
  if (twoColumns) {
    // The separator lies in the middle of the 10-wide gap between the columns and stops two row
    // heights above the page bottom.
    const double x = state.width / 2 + 5;
    ok = pdf.DrawLine(x, 2 * state.rowHeight, x, state.rowsTop, kColourSeparator, 0.5, state.context) && ok;
  }
  // The footer writes its own position into this copy, so state.y is left alone.
  double y = state.y;
  ok = DrawPageFooter(&pdf, state.page, state.context, &y, state.pageNumber) && ok;
  ok = pdf.EndPageContent(state.context) && ok;
  for (const auto& [url, rect] : state.links) ok = pdf.AddURLLink(url, rect) && ok;
  state.links.clear();
  ok = pdf.WritePage(state.page) && ok;
  // Cleared before any return, so later drawing calls see that no page is open.
  state.page = nullptr;
  state.context = nullptr;
  if (last || !ok) return ok;
  state.page = pdf.CreatePage();
  if (state.page == nullptr || !pdf.SetPageMediaBox(0, 0, state.width, state.height)) return false;
  state.context = pdf.StartPageContent();
  if (state.context == nullptr) return false;
  ++state.pageNumber;
  // Text colour and size are set again for the new page. Its rows start 10 below the top, as there
  // is no header.
  pdf.SetTextColour(kColourText);
  (void)pdf.SetFontSize(8);
  state.y = state.height - 10;
  state.rowsTop = state.y;
  return true;
}

bool CReportGenerator::DrawFileBodySingle(CPageState& state) {
  if (state.context == nullptr) return false;
  (void)DrawFileHeaderSingle(state);
  (void)state.pdf->SetFontSize(8);
  const std::vector<CReportTextLine>& lines = m_text->leftLines;
  // The bound is inclusive, but the extra pass finds no line to draw and breaks no page. The last
  // page is closed after the loop.
  for (int32_t i = 0; i <= state.lineCount; ++i) {
    const auto index = static_cast<size_t>(i);
    if (index < lines.size()) {
      if (!StepProgress(state, i)) return false;
      (void)DrawFileLine(state, lines[index], 10, state.width - 10, true);
    }
    const bool last = i == state.lineCount;
    // A new page starts once two row heights no longer fit: with rows of 12, y = 24 breaks and y =
    // 25 does not.
    if (!last && state.y - 2 * state.rowHeight <= 0 && !BreakPage(state, false, false)) return false;
  }
  return BreakPage(state, false, true);
}

// Walks both panes by the same index, so matching lines share a row. Hidden lines are replaced by
// one banner for each run.
bool CReportGenerator::DrawFileBodyTwoColumns(CPageState& state) {
  if (state.context == nullptr) return false;
  (void)DrawFileHeaderTwoColumns(state);
  (void)state.pdf->SetFontSize(8);
  // The first page has a header, so its separator must end at the rows and not at the page top.
  state.rowsTop = state.y;
  const double middle = state.width / 2;
  struct Column {
    const std::vector<CReportTextLine>& lines;
    double left;
    double right;
    bool drawnBefore;
  };
  // The flag remembers for each column whether its previous line was drawn, which tells where a
  // hidden run begins.
  Column columns[2] = {{m_text->leftLines, 10, middle, false},
                       {m_text->rightLines, middle + 10, state.width - 10, false}};
  for (int32_t i = 0; i <= state.lineCount; ++i) {
    const auto index = static_cast<size_t>(i);
    if (index < columns[0].lines.size() && !StepProgress(state, i)) return false;
    const double top = state.y;
    for (Column& column : columns) {
      // Both columns start at the same height, though drawing the left one has already lowered y.
      state.y = top;
      if (index >= column.lines.size()) continue;
      const CReportTextLine& line = column.lines[index];
      if (IsLineIncluded(&line)) {
        (void)DrawFileLine(state, line, column.left, column.right, false);
        column.drawnBefore = true;
      } else {
        if (column.drawnBefore || i == 0) {
          (void)DrawUnchangedBanner(state, column.lines, index, column.left, column.right);
        }
        column.drawnBefore = false;
      }
    }
    const bool last = i == state.lineCount;
    if (last) break;
    // Normally two row heights must remain. If the next line starts a hidden run, eight are
    // required, because a banner uses up to 3.5 and must not be cut off at the foot.
    int k = 2;
    for (const Column& column : columns) {
      if (index + 1 < column.lines.size() && !IsLineIncluded(&column.lines[index + 1]) && column.drawnBefore) k = 8;
    }
    if (state.y - k * state.rowHeight <= 0 && !BreakPage(state, true, false)) return false;
  }
  return BreakPage(state, true, true);
}

// Nothing is committed until the whole document has been written. A failed or cancelled report is
// discarded, including one whose commit fails.
bool CReportGenerator::GenerateFileReport(const std::string& path) {
  m_cancelled = false;
  if (path.empty() || !m_text || m_progress == nullptr) return false;
  CPDFInterface pdf(m_fontPlaces);
  bool result = WriteFileReport(pdf, path);
  if (result) result = pdf.CommitDocument(true);
  if (!result) pdf.DiscardDocument();
  return result;
}

// Writes and ends the document but leaves committing or discarding it to the caller. This lets a
// project report hold back its file reports until all of them are written. It reads m_text and
// changes m_outputFolder.
bool CReportGenerator::WriteFileReport(CPDFInterface& pdf, const std::string& path) {
  pdf.SelectMonospaceFont();
  {
    CCoreString folder = GetParentFolder(CCoreString(path.c_str()));
    m_outputFolder = folder.GetBuffer();
  }
  m_progress->SetDetailText(FormatText(Text(kStringGeneratingReport).c_str(), m_text->title.c_str()));
  CPageState state;
  state.pdf = &pdf;
  // The longer pane sets the number of rows. In a single version view the right pane is left out.
  state.lineCount =
      static_cast<int32_t>(std::max(m_text->leftLines.size(), IsSingleVersionView() ? 0 : m_text->rightLines.size()));
  m_fileReportTotal = state.lineCount;
  m_fileReportProcessed = 0;
  m_progress->SetRange(0, m_fileReportTotal);
  m_progress->SetPosition(0);
  m_progress->SetStepText(kStringProcessingLine);
  if (!pdf.StartDocument(path)) return false;
  bool result = false;
  // Measuring needs an open page with a content context, so the page is created first and gets its
  // size only after the text has been measured.
  state.page = pdf.CreatePage();
  state.context = state.page != nullptr ? pdf.StartPageContent() : nullptr;
  if (state.context != nullptr) {
    (void)pdf.SetFontSize(8);
    pdf.SetTextColour(kColourText);
    state.table = BuildCharacterTable(&pdf, state.page, state.context);
  }
  if (state.table) {
    // The height of "W" plus 4 leaves room around the text; DrawFileLine puts the baseline 2 above
    // the row's lower edge.
    state.rowHeight = GetMaxCharacterHeight("W", state.table.get()) + 4;
    double numberHeight = 0;
    (void)pdf.MeasureText(FormatText("%ld", static_cast<long>(state.lineCount)), &state.numberWidth, &numberHeight);
    const bool single = IsSingleVersionView();
    const double w1 = GetWidestFileLine(m_text->leftLines, state.lineCount, &pdf, state.table.get());
    const double w2 = single ? 0 : GetWidestFileLine(m_text->rightLines, state.lineCount, &pdf, state.table.get());
    ComputePageSize(single, w1, w2, state.numberWidth, &state.width, &state.height);
    if (pdf.SetPageMediaBox(0, 0, state.width, state.height)) {
      state.y = state.height - 10;
      result = single ? DrawFileBodySingle(state) : DrawFileBodyTwoColumns(state);
    }
    state.table.reset();
  }
  if (state.cancelled) m_cancelled = true;
  // The document is ended after failures too, and a failure to end it turns success into failure.
  if (!pdf.EndDocument()) result = false;
  return result;
}

namespace {

// Replaces ASCII characters other than letters, digits, space, '-', '_' and '.' with '_', so
// "a/b:c" becomes "a_b_c". Bytes from 0x80 up are kept, which leaves UTF-8 letters whole.
std::string CleanName(const std::string& name) {
  std::string clean = name;
  for (char& c : clean) {
    const auto code = static_cast<unsigned char>(c);
    if (code >= 0x80) continue;
    if (!std::isalnum(code) && c != ' ' && c != '-' && c != '_' && c != '.') c = '_';
  }
  return clean;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Keeps the extension in the name, so that files differing only there get different reports. A
// title "main" with extension ".cpp" gives "main_cpp.pdf", and an empty extension gives
// "main_.pdf". An empty name gives an empty result.
std::string CReportGenerator::MakeFileReportName(const std::string& fileName) {
  if (fileName.empty()) return {};
  const CCoreString clean(CleanName(fileName).c_str());
  const std::string title = GetFileTitle(clean).GetBuffer();
  std::string extension = GetFileExtension(clean).GetBuffer();
  extension.erase(std::remove(extension.begin(), extension.end(), '.'), extension.end());
  return title + "_" + Trimmed(extension) + ".pdf";
}

std::string CReportGenerator::MakeProjectReportName(const std::string& projectName) {
  if (projectName.empty()) return {};
  const std::string title = GetFileTitle(CCoreString(CleanName(projectName).c_str())).GetBuffer();
  return title + ".pdf";
}

// Percent-encodes all bytes except ASCII letters, digits and "-._~", so "a b.pdf" becomes
// "a%20b.pdf". A slash is encoded as well, so the name stays a single path segment.
std::string CReportGenerator::EncodeLinkTarget(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 0x80 && (std::isalnum(code) || c == '-' || c == '.' || c == '_' || c == '~')) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[code >> 4];
      uri += kHex[code & 0x0F];
    }
  }
  return uri;
}

std::string CReportGenerator::GetProjectName() const { return m_tree ? m_tree->projectName : std::string(); }

const CReportGeneratorProjectFileEntry* CReportGenerator::FindFileEntry(int64_t itemId) const {
  for (const CReportGeneratorProjectFileEntry& entry : m_fileEntries) {
    if (entry.itemId == itemId) return &entry;
  }
  return nullptr;
}

// Depth 0 has no marker and depth 1 gets the arrow alone. Each further level adds five spaces, so
// depth 3 puts ten before it.
std::string CReportGenerator::IndentedRowText(const CReportTreeRow& row) {
  if (row.depth <= 0) return row.displayName;
  std::string text;
  for (int32_t i = 1; i < row.depth; ++i) text += "     ";
  return text + "   |-> " + row.displayName;
}

// Returns the width of the longest plain name and, through drawnWidth, that of the longest
// indented text. The two are tracked apart because a short name deep in the tree can be longer
// once indented. Both results are 0 if no row shows a name.
double CReportGenerator::GetWidestTreeRow(const std::vector<CReportTreeRow>& rows, int32_t rowCount, CPDFInterface* pdf,
                                          const CReportCharacterTable* table, double* drawnWidth) const {
  if (drawnWidth != nullptr) *drawnWidth = 0;
  if (pdf == nullptr || table == nullptr || rowCount <= 0) return 0;
  const CReportTreeRow* widest = nullptr;
  const CReportTreeRow* widestDrawn = nullptr;
  size_t widestCount = 0;
  size_t widestDrawnCount = 0;
  const size_t end = std::min(rows.size(), static_cast<size_t>(rowCount) + 1);
  for (size_t i = 0; i < end; ++i) {
    const CReportTreeRow& row = rows[i];
    // These rows are drawn without text, so they must not widen the page.
    if (row.kind == 5 || !row.showsName) continue;
    const size_t count = CountCharacters(row.displayName);
    if (widest == nullptr || count > widestCount) {
      widest = &row;
      widestCount = count;
    }
    const size_t drawnCount = CountCharacters(IndentedRowText(row));
    if (widestDrawn == nullptr || drawnCount > widestDrawnCount) {
      widestDrawn = &row;
      widestDrawnCount = drawnCount;
    }
  }
  double width = 0;
  double height = 0;
  if (widest == nullptr || !pdf->MeasureText(widest->displayName, &width, &height)) return 0;
  double drawn = 0;
  if (drawnWidth != nullptr && pdf->MeasureText(IndentedRowText(*widestDrawn), &drawn, &height)) *drawnWidth = drawn;
  return width;
}

void CReportGenerator::ComputeProjectPageSize(double w1, double w2, double d1, double d2, double* width,
                                              double* height) {
  // The left column runs from 10 to the middle, the right one from the
  // middle + 10 to 10 before the edge: each must hold its widest row.
  double w = std::max({842.0, w1 + w2 + 70, 2 * (d1 + 10), 2 * (d2 + 20)});
  w = std::min(w, kMaxPageHeight / kPageRatio);
  *width = w;
  *height = std::min(w * kPageRatio, kMaxPageHeight);
}

// Unlike StepProgress this acts on every call, so the caller chooses the interval and passes the
// number of rows it covers. The position is capped at the total.
bool CReportGenerator::StepProjectProgress(CPageState& state, int32_t rows) {
  if (m_progress->IsCancelRequested()) {
    state.cancelled = true;
    return false;
  }
  m_projectReportProcessed += rows;
  m_progress->SetPosition(std::min(m_projectReportTotal, m_projectReportProcessed));
  return true;
}

// Splits the page width into seven parts: six columns of counts, and the legend in the last. Each
// pair of count columns shares one heading in the band above.
bool CReportGenerator::DrawProjectStatistics(CPageState& state) {
  if (state.context == nullptr) return false;
  CPDFInterface& pdf = *state.pdf;
  const double urx = state.width;
  (void)pdf.SetFontSize(8);
  double w = 0;
  double h = 0;
  (void)pdf.MeasureText("W", &w, &h);
  const double r = state.rowHeight;
  const double band = h + 8;
  // The box includes the heading band. With h = 6 the band is 14 and the box 54.
  const double box = 5 * h + 10 + band;
  const double top = state.y;
  (void)pdf.DrawRectangle(0, top, urx, top - box, kColourStatistics, 1, state.context, true);
  (void)pdf.DrawRectangle(0, top, urx, top - band, kColourSeparator, 1, state.context, true);
  for (const double y : {top, top - band, top - box}) {
    (void)pdf.DrawLine(0, y, urx, y, kColourRule, 0.5, state.context);
  }
  const double y0 = top - band - 10;
  const double column = urx / 7;
  const CReportTreeData& tree = *m_tree;
  struct Count {
    const char* format;
    int64_t value;
  };
  // Values are 64-bit and are cast to long long to match %lld.
  const std::vector<std::vector<Count>> columns = {
      {{"Adds: %lld", tree.adds}, {"Deletes: %lld", tree.deletes}, {"Moves: %lld", tree.moves}},
      {{"Renames: %lld", tree.renames},
       {"Changed Files: %lld", tree.changedFiles},
       {"Modifications: %lld", tree.modifications}},
      {{"Added Lines: %lld", tree.addedLines},
       {"Deleted Lines: %lld", tree.deletedLines},
       {"Changed Lines: %lld", tree.changedLines}},
      {{"Moved Lines: %lld", tree.movedLines}, {"Total Lines Involved: %lld", tree.totalLinesInvolved}},
      {{"Added Pixels: %lld", tree.addedPixels},
       {"Deleted Pixels: %lld", tree.deletedPixels},
       {"Changed Pixels: %lld", tree.changedPixels}},
      {{"Moved Pixels: %lld", tree.movedPixels}, {"Total Pixels Involved: %lld", tree.totalPixelsInvolved}},
  };
  for (size_t c = 0; c < columns.size(); ++c) {
    for (size_t row = 0; row < columns[c].size(); ++row) {
      const Count& count = columns[c][row];
      (void)pdf.DrawText(FormatText(count.format, static_cast<long long>(count.value)),
                         static_cast<double>(c) * column + 10, y0 - static_cast<double>(row) * r, state.context);
    }
  }
  const double group = 2 * column;
  const char* headings[] = {"Project Statistics", "Text File Statistics", "Image File Statistics"};
  for (int g = 0; g < 3; ++g) {
    double width = 0;
    double height = 0;
    (void)pdf.MeasureText(headings[g], &width, &height);
    (void)pdf.DrawText(headings[g], 10 + g * group + group / 2 - width / 2 - group / 5, y0 + r + 4, state.context);
  }
  const double y1 = y0 - r;
  const double y2 = y0 - 2 * r;
  const double b = r - 2;
  (void)pdf.DrawText(Text(kStringLegendAdd), urx - 100, y0, state.context);
  (void)pdf.DrawRectangle(urx - 70, y0, urx - 60, y0 + b, kColourAdded, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendDelete), urx - 100, y1, state.context);
  (void)pdf.DrawRectangle(urx - 70, y1 - 1, urx - 60, y1 + b - 1, kColourDeleted, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendRename), urx - 100, y2, state.context);
  (void)pdf.DrawRectangle(urx - 70, y2 - 1, urx - 60, y2 + b - 1, kColourRenamed, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendChange), urx - 55, y0, state.context);
  (void)pdf.DrawRectangle(urx - 25, y0, urx - 15, y0 + b, kColourChanged, 1, state.context, true);
  (void)pdf.DrawText(Text(kStringLegendMove), urx - 55, y1, state.context);
  (void)pdf.DrawRectangle(urx - 25, y1 - 1, urx - 15, y1 + b - 1, kColourMoved, 1, state.context, true);
  // One more band is left free below the box, where DrawProjectHeader writes the source and target
  // captions.
  state.y = top - band - box;
  return true;
}

// Draws the title, statistics and captions in the regular font, and leaves y just below the rule
// where the rows begin. The tree widths were measured in this font, so it stays selected.
bool CReportGenerator::DrawProjectHeader(CPageState& state) {
  if (state.context == nullptr) return false;
  CPDFInterface& pdf = *state.pdf;
  pdf.SelectRegularFont();
  (void)pdf.SetFontSize(8);
  pdf.SetTextColour(kColourText);
  double width = 0;
  double height = 0;
  const std::string title = FormatText(Text(kStringProjectComparisonFor).c_str(), m_tree->projectName.c_str());
  (void)pdf.SetFontSize(16);
  (void)pdf.MeasureText(title, &width, &height);
  (void)pdf.DrawText(title, (state.width - width) / 2, state.height - (16 + 10), state.context);
  state.y -= height + 4;
  (void)pdf.SetFontSize(8);
  (void)DrawProjectStatistics(state);
  const double middle = state.width / 2;
  (void)pdf.MeasureText(m_tree->sourceCaption, &width, &height);
  (void)pdf.DrawText(m_tree->sourceCaption, (middle - width) / 2, state.y, state.context);
  (void)pdf.MeasureText(m_tree->targetCaption, &width, &height);
  (void)pdf.DrawText(m_tree->targetCaption, (middle + 10 + state.width - width) / 2, state.y, state.context);
  state.y -= 4;
  (void)pdf.DrawLine(0, state.y, state.width, state.y, kColourRule, 0.5, state.context);
  state.y -= 4;
  return true;
}

// Returns the existing entry when the item was met before, so a file on both sides of the tree
// shares one report. Use the returned pointer before another entry is added, as growing the list
// may move it.
const CReportGeneratorProjectFileEntry* CReportGenerator::AddFileEntry(const CReportTreeRow& row) {
  if (const CReportGeneratorProjectFileEntry* entry = FindFileEntry(row.itemId)) return entry;
  const std::string base = MakeFileReportName(row.fileName);
  if (base.empty()) return nullptr;
  // Each file gets a name of its own that no file in the folder has, so
  // every row links its own report and nothing there is overwritten.
  const std::string stem = base.substr(0, base.size() - 4);
  std::string name = base;
  for (int n = 2;; ++n) {
    const bool taken = std::any_of(m_fileEntries.begin(), m_fileEntries.end(),
                                   [&](const CReportGeneratorProjectFileEntry& e) { return e.reportFileName == name; });
    if (!taken && !PlatformFileExists(JoinPath(m_outputFolder, name))) break;
    name = stem + "_" + std::to_string(n) + ".pdf";
  }
  m_fileEntries.push_back({row.itemId, name, false});
  return &m_fileEntries.back();
}

// Draws one tree row and lowers y by its height. It also registers the file for a report of its
// own, so which file reports are generated depends on the rows drawn here.
bool CReportGenerator::DrawProjectRow(CPageState& state, const CReportTreeRow& row, double xL, double xR) {
  if (state.context == nullptr) return false;
  uint32_t colour = kColourUnchanged;
  switch (row.kind) {
    case 1:
      colour = kColourAdded;
      break;
    case 2:
      colour = kColourDeleted;
      break;
    case 3:
      colour = kColourChanged;
      break;
    case 4:
      colour = kColourRenamed;
      break;
    case 5:
      colour = kColourFiller;
      break;
    default:
      break;
  }
  // Only added and deleted rows turn to the moved colour; a changed or renamed row keeps its own
  // even when it has moved.
  if (row.moved && (row.kind == 1 || row.kind == 2)) colour = kColourMoved;
  const CReportGeneratorProjectFileEntry* entry = nullptr;
  // Only rows that get a file report (kinds 1 to 4) get an entry and a link.
  if (m_includeFileChanges && m_fileChanges != nullptr && row.isFile && row.hasComparisonData && row.kind >= 1 &&
      row.kind <= 4 && (row.comparisonKind == 0 || row.comparisonKind == 2 || row.comparisonKind == 4) &&
      m_fileChanges->IsTextFileRow(*m_tree, row)) {
    entry = AddFileEntry(row);
  }
  CPDFInterface& pdf = *state.pdf;
  const double r = state.rowHeight;
  bool drawn = pdf.DrawRectangle(xL, state.y, xR, state.y - r, colour, 1, state.context, true);
  if (row.kind != 5 && row.showsName) {
    if (entry != nullptr) {
      // The rectangle covers the row, so it must be taken before y is lowered. Links wait in the
      // state until BreakPage attaches them to this page.
      state.links.emplace_back(EncodeLinkTarget(entry->reportFileName), CPDFRectangle{xL, state.y - r, xR, state.y});
    }
    drawn = pdf.DrawTextClipped(IndentedRowText(row), xL, state.y - (r - 2), xR, state.context) && drawn;
  }
  state.y -= r;
  return drawn;
}

// Draws both trees side by side, row by row, and closes the last page. A cancel returns early with
// the page still open, and the caller then discards the document.
bool CReportGenerator::DrawProjectBody(CPageState& state) {
  if (state.context == nullptr) return false;
  (void)DrawProjectHeader(state);
  (void)state.pdf->SetFontSize(8);
  state.rowsTop = state.y;
  state.links.clear();
  const double middle = state.width / 2;
  const std::vector<CReportTreeRow>& left = m_tree->leftRows;
  const std::vector<CReportTreeRow>& right = m_tree->rightRows;
  for (int32_t i = 0; i < state.lineCount; ++i) {
    const auto index = static_cast<size_t>(i);
    const double top = state.y;
    if (index < left.size()) {
      // Cancel and progress are handled on every tenth row of the left tree.
      if (i % 10 == 0 && !StepProjectProgress(state, 10)) return false;
      (void)DrawProjectRow(state, left[index], 10, middle);
    }
    // The right row starts at the same top as the left. The lower of the two ends is kept, so y
    // still advances when one tree has run out of rows.
    const double afterLeft = state.y;
    state.y = top;
    if (index < right.size()) (void)DrawProjectRow(state, right[index], middle + 10, state.width - 10);
    state.y = std::min(state.y, afterLeft);
    // A page is broken only when more rows follow, which avoids an empty page at the end.
    if (i + 1 < state.lineCount && state.y - 2 * state.rowHeight <= 0 && !BreakPage(state, true, false)) {
      return false;
    }
  }
  m_projectReportProcessed = m_projectReportTotal;
  return BreakPage(state, true, true);
}

// Writes a report for each row that has an entry from DrawProjectRow and appends it, uncommitted,
// to the documents. The first failure or cancel stops the loop; the caller then discards what was
// collected.
bool CReportGenerator::GenerateFileSubReports(const std::vector<CReportTreeRow>& rows,
                                              std::vector<CReportPendingFile>* documents) {
  for (const CReportTreeRow& row : rows) {
    if (!row.hasComparisonData || !row.isFile || row.kind < 1 || row.kind > 4) continue;
    auto entry = std::find_if(m_fileEntries.begin(), m_fileEntries.end(),
                              [&](const CReportGeneratorProjectFileEntry& e) { return e.itemId == row.itemId; });
    if (entry == m_fileEntries.end() || entry->reportWritten) continue;
    // Marked before the work begins, so the same file met again in the other tree is passed over.
    entry->reportWritten = true;
    if (m_progress->IsCancelRequested()) {
      m_cancelled = true;
      return false;
    }
    m_progress->SetPercent(0);
    const bool single = row.kind == 1 || row.kind == 2;
    CReportTextData data;
    if (!m_fileChanges->BuildFileComparison(*m_tree, row, single, &data)) return false;
    // Kinds 1 and 2 exist on one side only. The kind doubles as the colour mode: 1 draws the lines
    // as added, 2 as deleted.
    if (single) {
      data.singleVersion = true;
      data.singleColourMode = row.kind;
    }
    // WriteFileReport reads its data from m_text, so each file's data is placed there for the call
    // and removed afterwards.
    m_text = std::move(data);
    auto pdf = std::make_unique<CPDFInterface>(m_fontPlaces);
    // WriteFileReport replaces m_outputFolder with the parent of its own path, so the project's
    // folder is kept here and put back.
    const std::string folder = m_outputFolder;
    const std::string path = JoinPath(folder, entry->reportFileName);
    const bool written = WriteFileReport(*pdf, path);
    m_outputFolder = folder;
    m_text.reset();
    m_progress->SetPercent(100);
    if (!written) {
      pdf->DiscardDocument();
      return false;
    }
    documents->push_back({std::move(pdf), path});
  }
  return true;
}

// Runs in three stages: draw the tree, generate the file reports it links to, then commit
// everything. The link names are settled during drawing, and the file reports must use exactly
// those names.
bool CReportGenerator::GenerateProjectReport(const std::string& path) {
  m_cancelled = false;
  if (path.empty() || !m_tree || m_progress == nullptr) return false;
  CPDFInterface pdf(m_fontPlaces);
  pdf.SelectRegularFont();
  {
    CCoreString folder = GetParentFolder(CCoreString(path.c_str()));
    m_outputFolder = folder.GetBuffer();
  }
  // Entries of an earlier run would hold old names and be marked as written, so they are dropped
  // before drawing.
  m_fileEntries.clear();
  m_progress->SetDetailText(FormatText(Text(kStringGeneratingReport).c_str(), GetProjectName().c_str()));
  CPageState state;
  state.pdf = &pdf;
  state.lineCount = static_cast<int32_t>(std::max(m_tree->leftRows.size(), m_tree->rightRows.size()));
  m_projectReportTotal = state.lineCount;
  m_projectReportProcessed = 0;
  m_progress->SetRange(0, m_projectReportTotal);
  m_progress->SetPosition(0);
  m_progress->SetStepText(kStringProcessingLine);
  if (!pdf.StartDocument(path)) return false;
  bool result = false;
  state.page = pdf.CreatePage();
  state.context = state.page != nullptr ? pdf.StartPageContent() : nullptr;
  if (state.context != nullptr) {
    (void)pdf.SetFontSize(8);
    pdf.SetTextColour(kColourText);
    state.table = BuildCharacterTable(&pdf, state.page, state.context);
  }
  if (state.table) {
    state.rowHeight = GetMaxCharacterHeight("W", state.table.get()) + 4;
    // These receive the indented widths, which decide whether each half of the page is wide
    // enough; w1 and w2 are the plain name widths.
    double d1 = 0;
    double d2 = 0;
    const double w1 = GetWidestTreeRow(m_tree->leftRows, state.lineCount, &pdf, state.table.get(), &d1);
    const double w2 = GetWidestTreeRow(m_tree->rightRows, state.lineCount, &pdf, state.table.get(), &d2);
    ComputeProjectPageSize(w1, w2, d1, d2, &state.width, &state.height);
    if (pdf.SetPageMediaBox(0, 0, state.width, state.height)) {
      state.y = state.height - 10;
      result = DrawProjectBody(state);
    }
    state.table.reset();
  }
  if (state.cancelled) m_cancelled = true;
  if (!pdf.EndDocument()) result = false;

  // The finished PDFs are held open here until all of them are written, so a late failure can
  // still discard them.
  std::vector<CReportPendingFile> documents;
  // The left tree is handled first. If it fails, the right one is not started, and a file already
  // reported from the left is skipped on the right.
  if (result && m_includeFileChanges && m_fileChanges != nullptr && !m_fileEntries.empty()) {
    result =
        GenerateFileSubReports(m_tree->leftRows, &documents) && GenerateFileSubReports(m_tree->rightRows, &documents);
  }
  // The file reports go first, never over a file; the project report only
  // when all of them are in place. A failure takes back what this run
  // committed and nothing else.
  size_t committed = 0;
  while (result && committed < documents.size()) {
    if (!documents[committed].pdf->CommitDocument(false)) {
      result = false;
      break;
    }
    ++committed;
  }
  if (result) result = pdf.CommitDocument(true);
  if (!result) {
    pdf.DiscardDocument();
    // If the third of five commits fails, committed is 2: the first two files are removed and the
    // other three documents discarded. If the project report itself fails to commit, all five
    // files are removed.
    for (size_t i = 0; i < documents.size(); ++i) {
      if (i < committed) {
        (void)PlatformRemoveFile(documents[i].path);
      } else {
        documents[i].pdf->DiscardDocument();
      }
    }
  }
  return result;
}
