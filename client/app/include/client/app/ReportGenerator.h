#pragma once
// CReportGenerator: writes a text comparison as a PDF change report: one
// column (one version) or two, every display line a coloured numbered row,
// title, version titles and statistics with a legend on the first page,
// page numbers, and banners for hidden unchanged lines when only changes
// are shown. The report dialogs own one, give it a snapshot of the
// comparison (CReportTextData) and a progress (CReportProgress), and run
// GenerateFileReport as work of the request runner; it touches no window.
//
// A report appears under its path only when it is complete; a failed or
// cancelled one leaves nothing there (an existing file stays as it was).
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/app/PDFInterface.h"
#include "client/app/ReportTextData.h"

class CReportProgress;

inline constexpr int32_t kStringUnchangedLine = 8305;
inline constexpr int32_t kStringUnchangedLines = 8306;
inline constexpr int32_t kStringGeneratingReport = 8646;
inline constexpr int32_t kStringProcessingLine = 8647;
inline constexpr int32_t kStringFileComparisonFor = 8712;
inline constexpr int32_t kStringLegendAdd = 8713;
inline constexpr int32_t kStringLegendChange = 8714;
inline constexpr int32_t kStringLegendDelete = 8715;
inline constexpr int32_t kStringLegendMove = 8716;
inline constexpr int32_t kStringPageNumber = 8718;

// Widths and heights of the characters 0-127 in one font and size.
struct CReportCharacterTable {
  double width[128] = {};
  double height[128] = {};
};

class CReportGenerator {
 public:
  // Report colours, 0x00BBGGRR.
  static constexpr uint32_t kColourUnchanged = 0xFFFFFF;
  static constexpr uint32_t kColourAdded = 0xC0DCC0;
  static constexpr uint32_t kColourDeleted = 0xFDD5C3;
  static constexpr uint32_t kColourChanged = 0xAFC8FF;
  static constexpr uint32_t kColourMoved = 0xC1C184;
  static constexpr uint32_t kColourFiller = 0xF0F0F0;
  static constexpr uint32_t kColourStatistics = 0xFAFAFA;
  static constexpr uint32_t kColourSeparator = 0xE7E6E4;
  static constexpr uint32_t kColourRule = 0x969696;
  static constexpr uint32_t kColourBannerFill = 0xFFE6E6;
  static constexpr uint32_t kColourBannerOutline = 0xFF6E6E;
  static constexpr uint32_t kColourText = 0x282828;
  static constexpr double kPageRatio = 1.4151260504201681;
  // PDF's largest page side, 200 inches.
  static constexpr double kMaxPageHeight = 14400.0;

  CReportGenerator();
  virtual ~CReportGenerator();
  CReportGenerator(const CReportGenerator&) = delete;
  CReportGenerator& operator=(const CReportGenerator&) = delete;

  void SetTextData(CReportTextData data) { m_text = std::move(data); }
  void ClearTextData() { m_text.reset(); }
  // Borrowed; null refuses generation.
  void SetProgress(CReportProgress* progress) { m_progress = progress; }
  void SetShowChangesOnly(bool show) { m_showChangesOnly = show; }
  void SetIncludeFileChanges(bool include) { m_includeFileChanges = include; }
  void SetOutputFolder(const std::string& folder) { m_outputFolder = folder; }
  [[nodiscard]] const std::string& GetOutputFolder() const { return m_outputFolder; }
  // Places of the fonts; GetReportFontPlaces() at construction.
  void SetFontPlaces(CReportFontPlaces places) { m_fontPlaces = std::move(places); }

  // Writes the report of the snapshot to path, replacing a file there only
  // when complete. False for an empty path, without a snapshot or a
  // progress, when cancelled, and when any page, the document or the file
  // failed; nothing is then under path that was not there before.
  [[nodiscard]] bool GenerateFileReport(const std::string& path);

  [[nodiscard]] bool IsSingleVersionView() const;
  [[nodiscard]] int32_t GetSingleViewColourMode() const;
  [[nodiscard]] bool IsLineIncluded(const CReportTextLine* line) const;

  // Null without a context, page or font; owned by the caller.
  [[nodiscard]] static std::unique_ptr<CReportCharacterTable> BuildCharacterTable(CPDFInterface* pdf,
                                                                                CPDFPage* page,
                                                                                CPDFContentContext* context);
  // 0 for an empty text or no table; codes beyond 127 count nothing.
  [[nodiscard]] static double GetMaxCharacterHeight(const std::string& text, const CReportCharacterTable* table);

  // The page's number centred at baseline 4; *y becomes 4.
  [[nodiscard]] bool DrawPageFooter(CPDFInterface* pdf, CPDFPage* page, CPDFContentContext* context, double* y,
                                    int32_t pageNumber);

  // Width of the widest listed line of a pane at the current size.
  [[nodiscard]] double GetWidestFileLine(const std::vector<CReportTextLine>& lines, int32_t lineCount,
                                         CPDFInterface* pdf, const CReportCharacterTable* table);

  // Page width and height for the snapshot's columns of widths w1 and w2
  // and a number column of width n (raised to what the rows need, capped
  // at PDF's page limit).
  static void ComputePageSize(bool singleColumn, double w1, double w2, double n, double* width,
                                            double* height);

 private:
  struct CPageState;

  bool DrawFileBodySingle(CPageState& state);
  bool DrawFileBodyTwoColumns(CPageState& state);
  bool DrawFileHeaderSingle(CPageState& state);
  bool DrawFileHeaderTwoColumns(CPageState& state);
  bool DrawFileStatistics(CPageState& state);
  bool DrawFileLine(CPageState& state, const CReportTextLine& line, double xL, double xR, bool single);
  bool DrawUnchangedBanner(CPageState& state, const std::vector<CReportTextLine>& pane, size_t index, double x1,
                           double x2);
  // False when cancelled.
  bool StepProgress(CPageState& state, int32_t index);
  // Closes the page; opens the next when more rows follow. False when a
  // step of the close or the open failed.
  bool BreakPage(CPageState& state, bool twoColumns, bool last);
  void DrawCentred(CPageState& state, const std::string& text, double left, double right, double y);

  std::optional<CReportTextData> m_text;
  CReportProgress* m_progress = nullptr;
  bool m_includeFileChanges = true;
  bool m_showChangesOnly = false;
  int32_t m_fileReportTotal = 0;
  int32_t m_fileReportProcessed = 0;
  std::string m_outputFolder;
  CReportFontPlaces m_fontPlaces;
};
