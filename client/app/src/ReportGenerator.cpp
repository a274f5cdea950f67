#include "client/app/ReportGenerator.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "client/app/ClientStrings.h"
#include "client/app/ReportProgress.h"
#include "foundation/PathHelpers.h"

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
  double rowsTop = 0;
  int32_t pageNumber = 1;
  int32_t lineCount = 0;
  bool cancelled = false;
};

namespace {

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
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

CReportGenerator::CReportGenerator() : m_fontPlaces(GetReportFontPlaces()) {}

CReportGenerator::~CReportGenerator() = default;

bool CReportGenerator::IsSingleVersionView() const { return m_text && m_text->singleVersion; }

int32_t CReportGenerator::GetSingleViewColourMode() const {
  return IsSingleVersionView() ? m_text->singleColourMode : 1;
}

bool CReportGenerator::IsLineIncluded(const CReportTextLine* line) const {
  if (line == nullptr || !m_text) return false;
  if (!m_showChangesOnly) return true;
  const auto index = static_cast<size_t>(line->displayIndex);
  return line->displayIndex >= 0 && index < m_text->shownWhenChangesOnly.size() &&
         m_text->shownWhenChangesOnly[index];
}

std::unique_ptr<CReportCharacterTable> CReportGenerator::BuildCharacterTable(CPDFInterface* pdf, CPDFPage* page,
                                                                            CPDFContentContext* context) {
  if (pdf == nullptr || page == nullptr || context == nullptr || pdf->GetCurrentFont() == nullptr) return nullptr;
  auto table = std::make_unique<CReportCharacterTable>();
  for (int c = 0; c < 128; ++c) {
    if (!std::isprint(c)) continue;
    double width = 0;
    double height = 0;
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

double CReportGenerator::GetMaxCharacterHeight(const std::string& text, const CReportCharacterTable* table) {
  if (text.empty() || table == nullptr) return 0;
  double height = 0;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 128) height = std::max(height, table->height[code]);
  }
  return height;
}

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

double CReportGenerator::GetWidestFileLine(const std::vector<CReportTextLine>& lines, int32_t lineCount,
                                           CPDFInterface* pdf, const CReportCharacterTable* table) {
  if (pdf == nullptr || table == nullptr || lineCount <= 0) return 0;
  const std::string* widest = nullptr;
  size_t widestCount = 0;
  const size_t end = std::min(lines.size(), static_cast<size_t>(lineCount) + 1);
  for (size_t i = 0; i < end; ++i) {
    const CReportTextLine& line = lines[i];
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
  w = std::min(w, kMaxPageHeight / kPageRatio);
  *width = w;
  *height = std::min(w * kPageRatio, kMaxPageHeight);
}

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

void CReportGenerator::DrawCentred(CPageState& state, const std::string& text, double left, double right,
                                   double y) {
  double width = 0;
  double height = 0;
  if (state.pdf->MeasureText(text, &width, &height)) {
    (void)state.pdf->DrawText(text, (left + right - width) / 2, y, state.context);
  }
}

bool CReportGenerator::DrawFileStatistics(CPageState& state) {
  if (state.context == nullptr) return false;
  CPDFInterface& pdf = *state.pdf;
  const double urx = state.width;
  (void)pdf.SetFontSize(8);
  double w = 0;
  double h = 0;
  (void)pdf.MeasureText("W", &w, &h);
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

bool CReportGenerator::DrawFileLine(CPageState& state, const CReportTextLine& line, double xL, double xR,
                                    bool single) {
  if (state.context == nullptr) return false;
  uint32_t colour = kColourAdded;
  switch (line.kind) {
    case 0: colour = kColourUnchanged; break;
    case 1: colour = kColourAdded; break;
    case 2: colour = kColourDeleted; break;
    case 3: colour = kColourChanged; break;
    case 4: colour = kColourFiller; break;
    default: break;
  }
  if (line.movedBlock != -1) colour = kColourMoved;
  if (single) {
    const int32_t mode = GetSingleViewColourMode();
    if (mode == 1) colour = kColourAdded;
    if (mode == 2) colour = kColourDeleted;
  }
  CPDFInterface& pdf = *state.pdf;
  const double r = state.rowHeight;
  bool drawn = pdf.DrawRectangle(xL, state.y, xR, state.y - r, colour, 1, state.context, true);
  if (line.kind != 4) {
    const double baseline = state.y - (r - 2);
    drawn = pdf.DrawTextClipped(FormatText("%ld", static_cast<long>(line.lineNumber) + 1), xL, baseline,
                                xL + state.numberWidth + 10, state.context) && drawn;
    drawn = pdf.DrawTextClipped(line.text, xL + state.numberWidth + 10, baseline, xR, state.context) && drawn;
  }
  state.y -= r;
  return drawn;
}

bool CReportGenerator::DrawUnchangedBanner(CPageState& state, const std::vector<CReportTextLine>& pane,
                                           size_t index, double x1, double x2) {
  if (state.context == nullptr || index >= pane.size()) return false;
  // The banner names the run of hidden lines that starts here.
  const long first = static_cast<long>(pane[index].lineNumber) + 1;
  size_t lastIndex = index;
  while (lastIndex + 1 < pane.size() && !IsLineIncluded(&pane[lastIndex + 1])) ++lastIndex;
  const long last = static_cast<long>(pane[lastIndex].lineNumber) + 1;
  const std::string text = last > first ? FormatText(Text(kStringUnchangedLines).c_str(), first, last)
                                        : FormatText(Text(kStringUnchangedLine).c_str(), first);
  const double h = std::trunc(state.rowHeight);
  CPDFInterface& pdf = *state.pdf;
  state.y -= h;
  bool drawn = pdf.DrawRectangle(x1, state.y, x2, state.y - (h + 4), kColourBannerFill, 1, state.context, true);
  drawn = pdf.DrawRectangle(x1, state.y, x2, state.y - (h + 4), kColourBannerOutline, 1, state.context, false) &&
          drawn;
  double width = 0;
  double height = 0;
  (void)pdf.MeasureText(text, &width, &height);
  (void)pdf.DrawText(text, (x1 + x2) / 2 - width / 2, state.y - h, state.context);
  state.y -= 2.5 * h;
  return drawn;
}

bool CReportGenerator::BreakPage(CPageState& state, bool twoColumns, bool last) {
  CPDFInterface& pdf = *state.pdf;
  bool ok = true;
  if (twoColumns) {
    const double x = state.width / 2 + 5;
    ok = pdf.DrawLine(x, 2 * state.rowHeight, x, state.rowsTop, kColourSeparator, 0.5, state.context) && ok;
  }
  double y = state.y;
  ok = DrawPageFooter(&pdf, state.page, state.context, &y, state.pageNumber) && ok;
  ok = pdf.EndPageContent(state.context) && ok;
  ok = pdf.WritePage(state.page) && ok;
  state.page = nullptr;
  state.context = nullptr;
  if (last || !ok) return ok;
  state.page = pdf.CreatePage();
  if (state.page == nullptr || !pdf.SetPageMediaBox(0, 0, state.width, state.height)) return false;
  state.context = pdf.StartPageContent();
  if (state.context == nullptr) return false;
  ++state.pageNumber;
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
  for (int32_t i = 0; i <= state.lineCount; ++i) {
    const auto index = static_cast<size_t>(i);
    if (index < lines.size()) {
      if (!StepProgress(state, i)) return false;
      (void)DrawFileLine(state, lines[index], 10, state.width - 10, true);
    }
    const bool last = i == state.lineCount;
    if (!last && state.y - 2 * state.rowHeight <= 0 && !BreakPage(state, false, false)) return false;
  }
  return BreakPage(state, false, true);
}

bool CReportGenerator::DrawFileBodyTwoColumns(CPageState& state) {
  if (state.context == nullptr) return false;
  (void)DrawFileHeaderTwoColumns(state);
  (void)state.pdf->SetFontSize(8);
  state.rowsTop = state.y;
  const double middle = state.width / 2;
  struct Column {
    const std::vector<CReportTextLine>& lines;
    double left;
    double right;
    bool drawnBefore;
  };
  Column columns[2] = {{m_text->leftLines, 10, middle, false},
                       {m_text->rightLines, middle + 10, state.width - 10, false}};
  for (int32_t i = 0; i <= state.lineCount; ++i) {
    const auto index = static_cast<size_t>(i);
    if (index < columns[0].lines.size() && !StepProgress(state, i)) return false;
    const double top = state.y;
    for (Column& column : columns) {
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
    int k = 2;
    for (const Column& column : columns) {
      if (index + 1 < column.lines.size() && !IsLineIncluded(&column.lines[index + 1]) && column.drawnBefore) k = 8;
    }
    if (state.y - k * state.rowHeight <= 0 && !BreakPage(state, true, false)) return false;
  }
  return BreakPage(state, true, true);
}

bool CReportGenerator::GenerateFileReport(const std::string& path) {
  if (path.empty() || !m_text || m_progress == nullptr) return false;
  CPDFInterface pdf(m_fontPlaces);
  pdf.SelectMonospaceFont();
  {
    CCoreString folder = GetParentFolder(CCoreString(path.c_str()));
    m_outputFolder = folder.GetBuffer();
  }
  m_progress->SetDetailText(FormatText(Text(kStringGeneratingReport).c_str(), m_text->title.c_str()));
  CPageState state;
  state.pdf = &pdf;
  state.lineCount =
      static_cast<int32_t>(std::max(m_text->leftLines.size(), IsSingleVersionView() ? 0 : m_text->rightLines.size()));
  m_fileReportTotal = state.lineCount;
  m_fileReportProcessed = 0;
  m_progress->SetRange(0, m_fileReportTotal);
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
  if (!pdf.EndDocument()) result = false;
  if (result) result = pdf.CommitDocument(true);
  if (!result) pdf.DiscardDocument();
  return result;
}
