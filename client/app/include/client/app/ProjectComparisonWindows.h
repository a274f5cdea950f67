#pragma once
// The project-tree comparison windows the frame runs for the project view:
// two-way between two times or against the working folder, three-way of a
// branch against its base, the differences of a period and the project
// merge. The project-tree views fill it in through the window factory;
// without it every run answers false and opens nothing. Each runs its
// window modally and answers true when it ran.
//
// Thread safety: GUI thread only.

#include <functional>

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CHierarchyComparisonManager;
class CProjectEntity;
class QWidget;

struct CProjectComparisonCaptions {
  CCoreString source;
  CCoreString base;
  CCoreString target;
};

class CProjectComparisonWindows {
 public:
  virtual ~CProjectComparisonWindows() = default;
  // The project at timeA against the project at timeB.
  virtual bool RunTwoWay(QWidget* owner, CProjectEntity* project, const CProjectComparisonCaptions& captions,
                         QVFileTime timeA, QVFileTime timeB) = 0;
  // The latest state against the working folder.
  virtual bool RunTwoWayWithWorkingFolder(QWidget* owner, CProjectEntity* project,
                                          const CProjectComparisonCaptions& captions) = 0;
  virtual bool RunThreeWay(QWidget* owner, CProjectEntity* base, CProjectEntity* branch,
                           const CProjectComparisonCaptions& captions) = 0;
  virtual bool RunDifferenceForPeriod(QWidget* owner, CProjectEntity* project) = 0;
  // Ready results (the changes of a change set or an activity): fill puts
  // them into the window's engine; the window, titled title, runs only
  // when the engine then holds results. False when it did not run.
  virtual bool RunResults(QWidget* /*owner*/, const CCoreString& /*title*/,
                          const CProjectComparisonCaptions& /*captions*/,
                          const std::function<void(CHierarchyComparisonManager&)>& /*fill*/) {
    return false;
  }
  // *completed: the merge was completed; *refresh: the display must be
  // rebuilt. Both false when the window did not run.
  virtual bool RunMerge(QWidget* owner, QVFileTime labelTime, CProjectEntity* source, CProjectEntity* base,
                        CProjectEntity* target, const CCoreString& stagingFolder, bool* completed, bool* refresh) = 0;
};
