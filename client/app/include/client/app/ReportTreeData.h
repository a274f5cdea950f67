#pragma once
// CReportTreeData: a snapshot of one project-tree comparison as the project
// change report reads it, so that the report can be written off the GUI
// thread while the comparison window lives on. A CReportTreeSource fills it
// on the GUI thread; CReportGenerator only reads it.
//
// Thread safety: a plain value; one thread at a time. The file entities are
// borrowed from the comparison and stay valid while its window is open.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"

class CFileEntity;

// One row of a side of the comparison.
struct CReportTreeRow {
  // UTF-8, without the depth prefix the report adds.
  std::string displayName;
  // 0 for the top project.
  int32_t depth = 0;
  // 0 none, 1 added, 2 deleted, 3 changed, 4 renamed, 5 no item here.
  int32_t kind = 0;
  // The comparison's own kind value of the row's entry.
  int32_t comparisonKind = 0;
  // An added or deleted row that the comparison marks as moved.
  bool moved = false;
  bool isFile = false;
  bool showsName = true;
  int64_t itemId = -1;
  int64_t fileId = -1;
  // The file's name as the comparison records it.
  std::string fileName;
  bool hasComparisonData = false;
  // Null when the comparison knows no file for fileId.
  CFileEntity* file = nullptr;
};

struct CReportTreeData {
  // The project's name at the comparison time.
  std::string projectName;
  std::string sourceCaption;
  std::string targetCaption;
  int64_t adds = 0;
  int64_t deletes = 0;
  int64_t moves = 0;
  int64_t renames = 0;
  int64_t changedFiles = 0;
  int64_t modifications = 0;
  int64_t addedLines = 0;
  int64_t deletedLines = 0;
  int64_t changedLines = 0;
  int64_t movedLines = 0;
  int64_t totalLinesInvolved = 0;
  int64_t addedPixels = 0;
  int64_t deletedPixels = 0;
  int64_t changedPixels = 0;
  int64_t movedPixels = 0;
  int64_t totalPixelsInvolved = 0;
  // 0: two points in time (timeA, timeB); 1: against the working copies.
  int32_t mode = 0;
  QVFileTime timeA = 0;
  QVFileTime timeB = 0;
  std::vector<CReportTreeRow> leftRows;
  std::vector<CReportTreeRow> rightRows;
};
