#pragma once
// The project-tree comparison windows as the shell reaches them: the
// creation of the two-way window for each of its set-ups (two times of a
// project, the project against its working folder, ready results whose
// engine the caller fills) and of the differences-for-a-period dialog, and
// CHierarchyProjectComparisonWindows, the window factory's service that
// runs them modally (QVClient's main registers it; the tests call the same
// creation functions), and CHierarchyProjectMergeWindows, which runs the
// project merge window for the project view's Start and Resume Merge.
//
// Thread safety: GUI thread only.

#include <functional>
#include <memory>

#include "client/app/ProjectComparisonWindows.h"
#include "client/app/ProjectMergeWindows.h"
#include "client/treeimagecompare/HierarchyMergeView.h"
#include "client/treeimagecompare/HierarchyViewThreeWay.h"
#include "client/treeimagecompare/HierarchyViewTwoWay.h"
#include "client/treeimagecompare/ProjectDifferenceForPeriodDialog.h"

class CMainFrame;

// The project at timeA (first side) against timeB. Null without frame or
// project.
[[nodiscard]] std::unique_ptr<CHierarchyViewTwoWay> CreateTwoWayComparisonWindow(
    CMainFrame* frame, QWidget* owner, CProjectEntity* project, const CProjectComparisonCaptions& captions,
    QVFileTime timeA, QVFileTime timeB);
// The latest version against the working folder, with local file states.
[[nodiscard]] std::unique_ptr<CHierarchyViewTwoWay> CreateLocalComparisonWindow(
    CMainFrame* frame, QWidget* owner, CProjectEntity* project, const CProjectComparisonCaptions& captions);
// Ready results: the caller fills GetComparisonManager() before the run.
// Null without frame.
[[nodiscard]] std::unique_ptr<CHierarchyViewTwoWay> CreateResultsComparisonWindow(
    CMainFrame* frame, QWidget* owner, const CCoreString& title, const CProjectComparisonCaptions& captions);
// Command 6189. Null without frame or project.
// The branch (left) against its base: the base's latest version is the
// target (right).
[[nodiscard]] std::unique_ptr<CHierarchyViewThreeWay> CreateThreeWayComparisonWindow(
    CMainFrame* frame, QWidget* owner, CProjectEntity* base, CProjectEntity* branch,
    const CProjectComparisonCaptions& captions);
// The merge window of run over owner, which is the project view that
// receives its progress and Complete Merge. Null without frame or a project.
[[nodiscard]] std::unique_ptr<CHierarchyMergeView> CreateMergeWindow(CMainFrame* frame, QWidget* owner,
                                                                    const CProjectMergeRun& run);
[[nodiscard]] std::unique_ptr<CProjectDifferenceForPeriodDialog> CreatePeriodDialog(CMainFrame* frame,
                                                                                   QWidget* owner,
                                                                                   CProjectEntity* project);

class CHierarchyProjectComparisonWindows : public CProjectComparisonWindows {
 public:
  // The frame the windows belong to (set when the frame is made).
  void SetMainFrame(CMainFrame* frame) { m_frame = frame; }

  bool RunTwoWay(QWidget* owner, CProjectEntity* project, const CProjectComparisonCaptions& captions,
                 QVFileTime timeA, QVFileTime timeB) override;
  bool RunTwoWayWithWorkingFolder(QWidget* owner, CProjectEntity* project,
                                  const CProjectComparisonCaptions& captions) override;
  bool RunResults(QWidget* owner, const CCoreString& title, const CProjectComparisonCaptions& captions,
                  const std::function<void(CHierarchyComparisonManager&)>& fill) override;
  bool RunDifferenceForPeriod(QWidget* owner, CProjectEntity* project) override;
  // Not built here yet: false.
  bool RunThreeWay(QWidget* owner, CProjectEntity* base, CProjectEntity* branch,
                   const CProjectComparisonCaptions& captions) override;
  bool RunMerge(QWidget* owner, QVFileTime labelTime, CProjectEntity* source, CProjectEntity* base,
                CProjectEntity* target, const CCoreString& stagingFolder, bool* completed, bool* refresh) override;

 private:
  CMainFrame* m_frame = nullptr;
};

class CHierarchyProjectMergeWindows : public CProjectMergeWindows {
 public:
  using BranchHistoryRunner = std::function<bool(QWidget*, CProjectEntity*)>;

  void SetMainFrame(CMainFrame* frame) { m_frame = frame; }
  // The branch history window lives in another library: the program hands
  // over how it runs.
  void SetBranchHistoryRunner(BranchHistoryRunner runner) { m_branchHistory = std::move(runner); }

  bool RunMerge(QWidget* owner, const CProjectMergeRun& run, CProjectMergeReport* report) override;
  // False without a runner.
  bool RunBranchHistory(QWidget* owner, CProjectEntity* project) override;

 private:
  CMainFrame* m_frame = nullptr;
  BranchHistoryRunner m_branchHistory;
};
