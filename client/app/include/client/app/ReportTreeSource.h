#pragma once
// CReportTreeSource: what a project-tree comparison window gives the
// project change report. The window fills the record from its two trees
// and its comparison object.
//
// Thread safety: Snapshot runs on the GUI thread only.

#include "client/app/ReportTreeData.h"

class CReportTreeSource {
 public:
  virtual ~CReportTreeSource() = default;
  // Fills *data with the comparison as shown now; false (data unspecified)
  // when the window holds no comparison. REQUIRES: data is not null.
  [[nodiscard]] virtual bool Snapshot(CReportTreeData* data) = 0;
};
