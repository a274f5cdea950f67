#pragma once
// The text comparison windows' part in the PDF reports: the report
// comparison factory that builds a hidden two-way or single-file window
// (BuildForReport) and reads it back, and the Publish to PDF handler of
// command 6084, which runs dialog 4112 over the window. QVClient's main
// installs both once at start-up; tests install them as the program does.
//
// Thread safety: GUI thread only.

#include "client/app/ReportComparisonFactory.h"

class CTextReportComparisonFactory : public CReportComparisonFactory {
 public:
  [[nodiscard]] bool BuildTwoWay(CReadOnlyTextFileManager* first, CReadOnlyTextFileManager* second,
                                 const std::string& firstTitle, const std::string& secondTitle,
                                 const std::string& firstFileName, const std::string& secondFileName,
                                 const std::string& title, CReportTextData* data) override;
  [[nodiscard]] bool BuildSingle(CReadOnlyTextFileManager* manager, const std::string& title,
                                 const std::string& fileName, int32_t colourMode, CReportTextData* data) override;
};

// Registers the one factory and the windows' publish handler; a second
// call changes nothing.
void InstallTextComparisonReports();
