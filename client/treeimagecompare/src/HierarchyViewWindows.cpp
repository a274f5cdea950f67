/*
 * Builds the comparison and merge dialogs for project trees and runs them modally. Free factory
 * functions check their pointers, create a window, fill in its captions, projects and times, and
 * hand it over as a unique_ptr, or null when something required is absent. The methods of the two
 * runner classes pass the result to a shared helper that turns null into false, so a caller learns
 * whether a dialog was shown. A runner keeps its window alive until the dialog ends, because the
 * merge runner still reads results from it afterwards.
 */
#include "client/treeimagecompare/HierarchyViewWindows.h"

#include "client/app/BaseView.h"
#include "client/app/MainFrame.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Common start of the two-way and results factories. It does not check frame itself, so callers
// must reject null first; otherwise a null owner would leave the window with neither a parent nor
// a main frame.
std::unique_ptr<CHierarchyViewTwoWay> MakeWindow(CMainFrame* frame, QWidget* owner,
                                                 const CProjectComparisonCaptions& captions) {
  auto window = std::make_unique<CHierarchyViewTwoWay>(owner != nullptr ? owner : frame);
  window->m_mainFrame = frame;
  window->SetSourceCaption(captions.source);
  window->SetTargetCaption(captions.target);
  return window;
}

// Accepts null so that a factory's refusal can be passed straight in. True means the dialog was
// run, not that the user accepted it, since the dialog's own result is dropped.
bool Run(QDialog* dialog) {
  if (dialog == nullptr) return false;
  (void)GuiEnvironment().Prompts().RunDialog(*dialog);
  return true;
}

}  // namespace

// Compares one project at two points in time. The owner may be null, but frame and project may
// not.
std::unique_ptr<CHierarchyViewTwoWay> CreateTwoWayComparisonWindow(CMainFrame* frame, QWidget* owner,
                                                                   CProjectEntity* project,
                                                                   const CProjectComparisonCaptions& captions,
                                                                   QVFileTime timeA, QVFileTime timeB) {
  if (frame == nullptr || project == nullptr) return nullptr;
  auto window = MakeWindow(frame, owner, captions);
  window->m_project = project;
  window->m_firstTime = timeA;
  window->m_secondTime = timeB;
  return window;
}

// Sets no times, unlike the two-way factory; the window is put in local mode instead, through both
// the setter and the flag.
std::unique_ptr<CHierarchyViewTwoWay> CreateLocalComparisonWindow(CMainFrame* frame, QWidget* owner,
                                                                  CProjectEntity* project,
                                                                  const CProjectComparisonCaptions& captions) {
  if (frame == nullptr || project == nullptr) return nullptr;
  auto window = MakeWindow(frame, owner, captions);
  window->m_project = project;
  window->SetShowLocalState(true);
  window->m_localMode = true;
  return window;
}

// Takes no project, because the results are supplied later through the window's comparison
// manager; see RunResults.
std::unique_ptr<CHierarchyViewTwoWay> CreateResultsComparisonWindow(CMainFrame* frame, QWidget* owner,
                                                                    const CCoreString& title,
                                                                    const CProjectComparisonCaptions& captions) {
  if (frame == nullptr) return nullptr;
  auto window = MakeWindow(frame, owner, captions);
  window->SetTitleText(title);
  window->m_alternateHelp = true;
  return window;
}

std::unique_ptr<CHierarchyViewThreeWay> CreateThreeWayComparisonWindow(CMainFrame* frame, QWidget* owner,
                                                                       CProjectEntity* base, CProjectEntity* branch,
                                                                       const CProjectComparisonCaptions& captions) {
  if (frame == nullptr || base == nullptr || branch == nullptr) return nullptr;
  auto window = std::make_unique<CHierarchyViewThreeWay>(owner != nullptr ? owner : frame);
  window->m_mainFrame = frame;
  window->SetSourceCaption(captions.source);
  window->SetBaseCaption(captions.base);
  window->SetTargetCaption(captions.target);
  // The branch against its base, whose latest version is the target.
  window->m_project = branch;
  // One project fills both roles, so base and target differ only in what the window reads from
  // them, not in the pointer.
  window->m_baseProject = base;
  window->m_targetProject = base;
  return window;
}

std::unique_ptr<CHierarchyMergeView> CreateMergeWindow(CMainFrame* frame, QWidget* owner,
                                                       const CProjectMergeRun& run) {
  // A merge needs source, base and target together; if one is null no window is made and RunMerge
  // reports false.
  if (frame == nullptr || run.source == nullptr || run.base == nullptr || run.target == nullptr) return nullptr;
  auto window = std::make_unique<CHierarchyMergeView>(frame);
  window->m_mainFrame = frame;
  window->SetSourceCaption(run.sourceCaption);
  window->SetBaseCaption(run.baseCaption);
  window->SetTargetCaption(run.targetCaption);
  window->m_project = run.source;
  window->m_baseProject = run.base;
  window->m_targetProject = run.target;
  // The label time travels in the second time field; the first is left as the window's constructor
  // set it.
  window->m_secondTime = run.labelTime;
  window->SetStagingFolder(run.stagingFolder);
  // The cast gives null when owner is null or is not a CBaseView, so code using m_projectView has
  // to allow for null.
  window->m_projectView = dynamic_cast<CBaseView*>(owner);
  return window;
}

std::unique_ptr<CProjectDifferenceForPeriodDialog> CreatePeriodDialog(CMainFrame* frame, QWidget* owner,
                                                                      CProjectEntity* project) {
  if (frame == nullptr || project == nullptr) return nullptr;
  return std::make_unique<CProjectDifferenceForPeriodDialog>(frame, &frame->GetDataManager(), project,
                                                             owner != nullptr ? owner : frame);
}

bool CHierarchyProjectComparisonWindows::RunTwoWay(QWidget* owner, CProjectEntity* project,
                                                   const CProjectComparisonCaptions& captions, QVFileTime timeA,
                                                   QVFileTime timeB) {
  // The temporary unique_ptr lives until the end of the full expression, so the window outlasts
  // the modal run and is destroyed right after it.
  return Run(CreateTwoWayComparisonWindow(m_frame, owner, project, captions, timeA, timeB).get());
}

bool CHierarchyProjectComparisonWindows::RunTwoWayWithWorkingFolder(QWidget* owner, CProjectEntity* project,
                                                                    const CProjectComparisonCaptions& captions) {
  return Run(CreateLocalComparisonWindow(m_frame, owner, project, captions).get());
}

// Fills the window before showing it: the caller's function adds results, Complete closes the
// collection, and only then is the count read. With no results the window is destroyed unseen and
// the answer is false, the same as for a null frame or an empty function.
bool CHierarchyProjectComparisonWindows::RunResults(QWidget* owner, const CCoreString& title,
                                                    const CProjectComparisonCaptions& captions,
                                                    const std::function<void(CHierarchyComparisonManager&)>& fill) {
  auto window = CreateResultsComparisonWindow(m_frame, owner, title, captions);
  if (window == nullptr || !fill) return false;
  fill(window->GetComparisonManager());
  // Has to follow fill and come before the count, which decides whether there is anything to show.
  window->GetComparisonManager().Complete();
  if (window->GetComparisonManager().GetResultCount() == 0) return false;
  return Run(window.get());
}

bool CHierarchyProjectComparisonWindows::RunDifferenceForPeriod(QWidget* owner, CProjectEntity* project) {
  return Run(CreatePeriodDialog(m_frame, owner, project).get());
}

bool CHierarchyProjectComparisonWindows::RunThreeWay(QWidget* owner, CProjectEntity* base, CProjectEntity* branch,
                                                     const CProjectComparisonCaptions& captions) {
  return Run(CreateThreeWayComparisonWindow(m_frame, owner, base, branch, captions).get());
}

bool CHierarchyProjectComparisonWindows::RunMerge(QWidget* /*owner*/, QVFileTime /*labelTime*/,
                                                  CProjectEntity* /*source*/, CProjectEntity* /*base*/,
                                                  CProjectEntity* /*target*/, const CCoreString& /*stagingFolder*/,
                                                  bool* completed, bool* refresh) {
  // Both out pointers are optional; those given are cleared so that the caller never reads an old
  // value beside the false result.
  if (completed != nullptr) *completed = false;
  if (refresh != nullptr) *refresh = false;
  return false;
}

bool CHierarchyProjectMergeWindows::RunMerge(QWidget* owner, const CProjectMergeRun& run,
                                             CProjectMergeReport* report) {
  // Cleared before anything can fail, so a run that opens no window leaves a default report rather
  // than the previous one.
  if (report != nullptr) *report = {};
  // Held in a named variable, not a temporary as in the comparison runners, because the report is
  // read from the window after the dialog has ended.
  auto window = CreateMergeWindow(m_frame, owner, run);
  if (!Run(window.get())) return false;
  if (report != nullptr) {
    report->opened = window->m_opened;
    report->stagedNow = window->m_stagedNow;
  }
  return true;
}

bool CHierarchyProjectMergeWindows::RunBranchHistory(QWidget* owner, CProjectEntity* project) {
  // Without a handler set, the answer is false and nothing is opened.
  return m_branchHistory ? m_branchHistory(owner, project) : false;
}
