#pragma once
// CReportFileChangeSource: where a project report finds the text
// comparisons of its changed files, one sub-report each. The project
// dialog implements it over the rows' file entities and the comparison
// factory; tests give texts of their own.
//
// Thread safety: called on the request thread that writes the report;
// implementations reach the GUI thread themselves.

#include "client/app/ReportTextData.h"
#include "client/app/ReportTreeData.h"

class CReportFileChangeSource {
 public:
  virtual ~CReportFileChangeSource() = default;
  // Whether the row's compared versions are both text (content kind 0):
  // at both times in mode 0, the current version in mode 1.
  [[nodiscard]] virtual bool IsTextFileRow(const CReportTreeData& tree, const CReportTreeRow& row) = 0;
  // Fills *data with the row's comparison: one version (single, the row's
  // kind 1 or 2) or two. False when a version, a content or the window
  // could not be had. REQUIRES: data is not null.
  [[nodiscard]] virtual bool BuildFileComparison(const CReportTreeData& tree, const CReportTreeRow& row, bool single,
                                                 CReportTextData* data) = 0;
};
