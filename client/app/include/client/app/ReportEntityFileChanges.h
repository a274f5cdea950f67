#pragma once
// CReportEntityFileChanges: the file reports of a project comparison's
// rows as the client makes them: versions and contents read through the
// rows' file entities (at the comparison's two times, or the current
// version against the working copy), the comparison built by the
// registered CReportComparisonFactory on the GUI thread (one Ask per
// file). The project report dialog uses it unless given another source.
//
// Thread safety: called on the request thread; the factory runs on the
// GUI thread through the request runner.

#include "client/app/ReportFileChangeSource.h"

class CReportEntityFileChanges final : public CReportFileChangeSource {
 public:
  [[nodiscard]] bool IsTextFileRow(const CReportTreeData& tree, const CReportTreeRow& row) override;
  // False without the row's file, a version or content, the working copy
  // (mode 1), or the factory, or when the factory refuses.
  [[nodiscard]] bool BuildFileComparison(const CReportTreeData& tree, const CReportTreeRow& row, bool single,
                                         CReportTextData* data) override;
};
