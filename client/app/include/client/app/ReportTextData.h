#pragma once
// CReportTextData: a snapshot of one text comparison as the file change
// report reads it, so that the report can be written off the GUI thread
// while the comparison window lives on. CReportTextSource fills it on the
// GUI thread; CReportGenerator only reads it.
//
// Thread safety: a plain value; one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

// One display line of a pane.
struct CReportTextLine {
  // 0 unchanged, 1 added, 2 deleted, 3 changed, 4 filler.
  int32_t kind = 0;
  int32_t displayIndex = 0;
  // 0-based line of the file; the report prints it + 1.
  int32_t lineNumber = 0;
  // -1 when the line is not part of a moved block.
  int32_t movedBlock = -1;
  // UTF-8, from the pane's first visible column to the end of the line.
  std::string text;
};

struct CReportTextData {
  std::string title;
  std::string firstVersionTitle;
  std::string secondVersionTitle;
  // One version alone (an added or deleted file): a one-column listing.
  bool singleVersion = false;
  // With singleVersion: 1 shows every line as added, 2 as deleted.
  int32_t singleColourMode = 1;
  int32_t adds = 0;
  int32_t deletes = 0;
  int32_t moves = 0;
  int32_t changes = 0;
  int32_t totalModifications = 0;
  int32_t totalLinesInvolved = 0;
  // Display lines by index; an index past a pane's end has no line.
  std::vector<CReportTextLine> leftLines;
  std::vector<CReportTextLine> rightLines;
  // By display index: whether the changes-only display shows that line,
  // taken after the line model prepared all lines. Missing indexes are
  // hidden.
  std::vector<bool> shownWhenChangesOnly;
};
