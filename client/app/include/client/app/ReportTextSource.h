#pragma once
// CReportTextSource: what a text comparison window gives the file change
// report. The window fills the record from its panes and line model.
//
// Thread safety: Snapshot runs on the GUI thread only.

#include "client/app/ReportTextData.h"

class CReportTextSource {
 public:
  virtual ~CReportTextSource() = default;
  // Fills *data with the comparison as shown now; false (data unspecified)
  // when the window holds no comparison. REQUIRES: data is not null.
  [[nodiscard]] virtual bool Snapshot(CReportTextData* data) = 0;
};
