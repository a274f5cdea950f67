#pragma once
// The project-tree comparison windows of a test's window factory: each
// two-way run is recorded (project, captions, times) and answered true;
// the other windows answer false.
//
// Thread safety: the test's GUI thread.

#include <vector>

#include "client/app/ClientWindowFactory.h"
#include "client/app/ProjectComparisonWindows.h"

class CRecordingProjectComparisons : public CProjectComparisonWindows {
 public:
  struct CRun {
    CProjectEntity* project;
    CProjectComparisonCaptions captions;
    QVFileTime timeA;
    QVFileTime timeB;
  };
  bool RunTwoWay(QWidget*, CProjectEntity* project, const CProjectComparisonCaptions& captions, QVFileTime timeA,
                 QVFileTime timeB) override {
    runs.push_back({project, captions, timeA, timeB});
    return true;
  }
  bool RunTwoWayWithWorkingFolder(QWidget*, CProjectEntity*, const CProjectComparisonCaptions&) override {
    return false;
  }
  bool RunThreeWay(QWidget*, CProjectEntity*, CProjectEntity*, const CProjectComparisonCaptions&) override {
    return false;
  }
  bool RunDifferenceForPeriod(QWidget*, CProjectEntity*) override { return false; }
  bool RunMerge(QWidget*, QVFileTime, CProjectEntity*, CProjectEntity*, CProjectEntity*, const CCoreString&, bool*,
                bool*) override {
    return false;
  }

  std::vector<CRun> runs;
};

// A window factory that has only these comparison windows.
class CRecordingComparisonFactory : public CClientWindowFactory {
 public:
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return &comparisons; }
  CRecordingProjectComparisons comparisons;
};
