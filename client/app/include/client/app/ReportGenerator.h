#pragma once
// CReportGenerator: writes a text comparison as a PDF change report: one
// column (one version) or two, every display line a coloured numbered row,
// title, version titles and statistics with a legend on the first page,
// page numbers, and banners for hidden unchanged lines when only changes
// are shown. It writes a project-tree comparison as a project change
// report too: both sides row by row, indented and coloured, with the
// project, text and image statistics, and (with include file changes) one
// file report per changed text file beside it, linked from the file's row.
// The report dialogs own one, give it a snapshot of the comparison
// (CReportTextData or CReportTreeData) and a progress (CReportProgress),
// and run the generation as work of the request runner; it touches no
// window.
//
// A report appears under its path only when it is complete; a failed or
// cancelled one leaves nothing there (an existing file stays as it was).
// A project run commits its file reports (never over an existing file)
// and then the project report only when every one of them succeeded.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/PDFInterface.h"
#include "client/app/ReportTextData.h"
#include "client/app/ReportTreeData.h"

class CReportFileChangeSource;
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
inline constexpr int32_t kStringLegendRename = 8717;
inline constexpr int32_t kStringPageNumber = 8718;
inline constexpr int32_t kStringProjectComparisonFor = 8719;

// One changed text file of a project report: the name of its file report
// (without folder) and whether that report was written.
struct CReportGeneratorProjectFileEntry {
  int64_t itemId = -1;
  std::string reportFileName;
  bool reportWritten = false;
};

// Widths and heights of the characters 0-127 in one font and size.
struct CReportCharacterTable {
  double width[128] = {};
  double height[128] = {};
};

class CReportGenerator {
 public:
  // A written file report waiting for the run's end, and its path.
  struct CReportPendingFile {
    std::unique_ptr<CPDFInterface> pdf;
    std::string path;
  };

  // Report colours, 0x00BBGGRR.
  static constexpr uint32_t kColourUnchanged = 0xFFFFFF;
  static constexpr uint32_t kColourAdded = 0xC0DCC0;
  static constexpr uint32_t kColourDeleted = 0xFDD5C3;
  static constexpr uint32_t kColourChanged = 0xAFC8FF;
  static constexpr uint32_t kColourMoved = 0xC1C184;
  static constexpr uint32_t kColourRenamed = 0x93DCEE;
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
  void SetTreeData(CReportTreeData data) { m_tree = std::move(data); }
  void ClearTreeData() { m_tree.reset(); }
  // Borrowed; without one a project run writes no file reports and places
  // no links.
  void SetFileChangeSource(CReportFileChangeSource* source) { m_fileChanges = source; }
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

  // Writes the project report of the tree snapshot to path and, with
  // include file changes and a file change source, the file reports of its
  // changed text files into the same folder. False as GenerateFileReport,
  // and when any file report failed; nothing of the run is then left and
  // every file that was there before is as it was.
  [[nodiscard]] bool GenerateProjectReport(const std::string& path);
  // Whether the last run stopped because the user cancelled.
  [[nodiscard]] bool WasCancelled() const { return m_cancelled; }

  // The report name of a file name: every ASCII character but letters,
  // digits, blank, '-', '_' and '.' made '_', then the title, "_", the
  // extension without dots or surrounding blanks, ".pdf" ("Main.cpp" gives
  // "Main_cpp.pdf", "Makefile" "Makefile_.pdf"); empty for an empty name.
  [[nodiscard]] static std::string MakeFileReportName(const std::string& fileName);
  // The proposed name of a project report: the cleaned name's title and
  // ".pdf" ("Release 1.0" gives "Release 1.pdf"); empty for an empty name.
  [[nodiscard]] static std::string MakeProjectReportName(const std::string& projectName);
  // A report name as a relative URI: percent-encoded but for letters,
  // digits and "-._~".
  [[nodiscard]] static std::string EncodeLinkTarget(const std::string& name);
  // The snapshot's project name; empty without a tree snapshot.
  [[nodiscard]] std::string GetProjectName() const;
  // The file entry of a row's item; null when none was made in this run.
  [[nodiscard]] const CReportGeneratorProjectFileEntry* FindFileEntry(int64_t itemId) const;
  [[nodiscard]] size_t GetFileEntryCount() const { return m_fileEntries.size(); }

  [[nodiscard]] bool IsSingleVersionView() const;
  [[nodiscard]] int32_t GetSingleViewColourMode() const;
  [[nodiscard]] bool IsLineIncluded(const CReportTextLine* line) const;

  // Null without a context, page or font; owned by the caller.
  [[nodiscard]] static std::unique_ptr<CReportCharacterTable> BuildCharacterTable(CPDFInterface* pdf, CPDFPage* page,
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
  static void ComputePageSize(bool singleColumn, double w1, double w2, double n, double* width, double* height);
  // Width of the widest display name of a side (without the depth prefix)
  // at the current size; *drawnWidth that of the widest row as drawn.
  [[nodiscard]] double GetWidestTreeRow(const std::vector<CReportTreeRow>& rows, int32_t rowCount, CPDFInterface* pdf,
                                        const CReportCharacterTable* table, double* drawnWidth = nullptr) const;
  // The row's text as drawn: the name behind its depth's prefix.
  [[nodiscard]] static std::string IndentedRowText(const CReportTreeRow& row);
  // Page width and height of a project report whose sides' widest names
  // are w1, w2 and widest drawn rows d1, d2 wide.
  static void ComputeProjectPageSize(double w1, double w2, double d1, double d2, double* width, double* height);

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
  bool StepProjectProgress(CPageState& state, int32_t rows);
  // Writes the file report of the snapshot into pdf and ends the document;
  // the caller commits or discards it.
  bool WriteFileReport(CPDFInterface& pdf, const std::string& path);
  bool DrawProjectBody(CPageState& state);
  bool DrawProjectHeader(CPageState& state);
  bool DrawProjectStatistics(CPageState& state);
  bool DrawProjectRow(CPageState& state, const CReportTreeRow& row, double xL, double xR);
  const CReportGeneratorProjectFileEntry* AddFileEntry(const CReportTreeRow& row);
  // Writes the file reports of a side's rows, each into its own document
  // kept in *documents uncommitted. False when one failed or was cancelled.
  bool GenerateFileSubReports(const std::vector<CReportTreeRow>& rows, std::vector<CReportPendingFile>* documents);
  // Closes the page; opens the next when more rows follow. False when a
  // step of the close or the open failed.
  bool BreakPage(CPageState& state, bool twoColumns, bool last);
  void DrawCentred(CPageState& state, const std::string& text, double left, double right, double y);

  std::optional<CReportTextData> m_text;
  std::optional<CReportTreeData> m_tree;
  CReportFileChangeSource* m_fileChanges = nullptr;
  std::vector<CReportGeneratorProjectFileEntry> m_fileEntries;
  bool m_cancelled = false;
  int32_t m_projectReportTotal = 0;
  int32_t m_projectReportProcessed = 0;
  CReportProgress* m_progress = nullptr;
  bool m_includeFileChanges = true;
  bool m_showChangesOnly = false;
  int32_t m_fileReportTotal = 0;
  int32_t m_fileReportProcessed = 0;
  std::string m_outputFolder;
  CReportFontPlaces m_fontPlaces;
};
