#pragma once
// The project merge window and the branch history window, which the
// project view's merge and branch commands run. The window factory fills
// it in with the windows that exist; without it the commands open nothing
// (a started merge is then cancelled, since no window opened it).
//
// Thread safety: GUI thread only.

#include "foundation/CoreString.h"
#include "platform/Clock.h"

class CProjectEntity;
class QWidget;

// What the project merge window is given.
struct CProjectMergeRun {
  // "%s [%s]" of the source with the label, the base with "Base", the
  // target with "Latest Version".
  CCoreString sourceCaption;
  CCoreString baseCaption;
  CCoreString targetCaption;
  QVFileTime labelTime = 0;
  CProjectEntity* source = nullptr;
  CProjectEntity* base = nullptr;
  CProjectEntity* target = nullptr;
  CCoreString stagingFolder;
};

// What it reports after it closed.
struct CProjectMergeReport {
  // It opened the merge (its control data was made or read).
  bool opened = false;
  // A staging run succeeded: the display must be rebuilt.
  bool stagedNow = false;
};

class CProjectMergeWindows {
 public:
  virtual ~CProjectMergeWindows() = default;

  // Runs the merge window modally; false when it did not run.
  virtual bool RunMerge(QWidget* owner, const CProjectMergeRun& run, CProjectMergeReport* report) = 0;
  // Runs the branch history window of project modally; false when it did
  // not run.
  virtual bool RunBranchHistory(QWidget* owner, CProjectEntity* project) = 0;
};
