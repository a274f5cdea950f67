#pragma once
// CReportComparisonFactory: builds the text comparison of a project
// report's sub-report in a hidden comparison window and reads it back as a
// CReportTextData; the window is destroyed before the call returns. The
// text comparison views implement it and QVClient's main registers it;
// client/app only calls it. It sends nothing.
//
// Thread safety: GUI thread only.

#include <cstdint>
#include <string>

#include "client/app/ReportTextData.h"

class CReadOnlyTextFileManager;

class CReportComparisonFactory {
 public:
  virtual ~CReportComparisonFactory() = default;
  // Two filled managers compared side by side. False (data unspecified)
  // when the comparison could not be built. REQUIRES: data is not null.
  [[nodiscard]] virtual bool BuildTwoWay(CReadOnlyTextFileManager* first, CReadOnlyTextFileManager* second,
                                         const std::string& firstTitle, const std::string& secondTitle,
                                         const std::string& firstFileName, const std::string& secondFileName,
                                         const std::string& title, CReportTextData* data) = 0;
  // One version; colourMode 1 shows it as added, 2 as deleted.
  [[nodiscard]] virtual bool BuildSingle(CReadOnlyTextFileManager* manager, const std::string& title,
                                         const std::string& fileName, int32_t colourMode, CReportTextData* data) = 0;
};

// The factory the program registered; null until then. Borrowed.
void SetReportComparisonFactory(CReportComparisonFactory* factory);
[[nodiscard]] CReportComparisonFactory* GetReportComparisonFactory();
