#pragma once
// What the report tests share: font folders holding DejaVu under the names
// the font search looks for, snapshots built from short descriptions, the
// PDF tools' answers and pages rendered to images.
//
// Thread safety: test thread only.

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "client/app/PDFInterface.h"
#include "client/app/ReportProgress.h"
#include "client/app/ReportTextData.h"
#include "support/TemporaryFolder.h"

inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr const char* kDejaVuSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Copies source into folder under name.
void CopyFontAs(const CTemporaryFolder& folder, const std::string& source, const std::string& name);

// Fonts folder with DejaVu Sans as "Arial.ttf" and DejaVu Sans Mono as
// "cour.ttf", no program folder, fontconfig off.
CReportFontPlaces DejaVuPlaces(const CTemporaryFolder& fonts);

// Output of a program run through the shell; *status its exit code.
std::string RunTool(const std::string& command, int* status = nullptr);
std::string Quote(const std::string& path);

// "WxH" of each page 1..N from pdfinfo, as printed ("595 x 842 pts").
std::vector<std::string> PageSizes(const std::string& pdf);
// Exit status of qpdf --check.
int QpdfCheck(const std::string& pdf);
bool StartsWithPdf15(const std::string& pdf);

struct CTextWord {
  double xMin, yMin, xMax, yMax;  // pdftotext's, from the top left
  std::string word;
  int page;
};
std::vector<CTextWord> TextWords(const std::string& pdf);
// The words joined with blanks, page by page.
std::string PageText(const std::string& pdf, int page);

// Page rendered with pdftoppm at dpi; null on failure.
QImage RenderPage(const std::string& pdf, int page, int dpi);

// A listing of lines of kind kinds[i] (text "line <i>" unless texts given).
std::vector<CReportTextLine> MakeLines(const std::vector<int>& kinds, const std::vector<std::string>& texts = {});

class CRecordingProgress : public CReportProgress {
 public:
  void SetDetailText(const std::string& text) override { detail = text; }
  void SetRange(int32_t lower, int32_t upper) override { range = {lower, upper}; }
  void SetStepText(int32_t stringId) override { stepText = stringId; }
  void SetPosition(int32_t position) override {
    if (position != 0) positions.push_back(position);
  }
  void SetPercent(int32_t value) override { percent = value; }
  bool IsCancelRequested() override { return cancelAfterSteps >= 0 && static_cast<int>(positions.size()) >= cancelAfterSteps; }

  std::string detail;
  std::pair<int32_t, int32_t> range{-1, -1};
  int32_t stepText = 0;
  std::vector<int32_t> positions;
  int32_t percent = -1;
  int cancelAfterSteps = -1;
};
