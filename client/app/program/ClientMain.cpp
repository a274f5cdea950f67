// QVClient: the graphical client.
#include <QApplication>

#include "client/app/ClientApplication.h"
#include "client/app/ClientSettings.h"
#include "client/app/ClientStrings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainDisplay.h"
#include "client/app/MainFrame.h"
#include "client/app/PDFInterface.h"
#include "client/app/MainDisplay.h"
#include "client/browser/FileView.h"
#include "client/browser/ProjectFilesPanel.h"
#include "client/browser/ProjectSelectTimeDialog.h"
#include "client/browser/ProjectView.h"
#include "client/history/BranchHistorySetTimeRangeDialog.h"
#include "client/history/BranchHistoryView.h"
#include "client/history/ChangeSetManagementPanel.h"
#include "client/history/ChangeSetSelectionManager.h"
#include "client/history/VeltmarkItemActivity.h"
#include "client/textcompare/ColorProfileCommand.h"
#include "client/textcompare/ComparisonLauncherStrings.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/textcompare/ExternalFileComparisonDialog.h"
#include "client/textcompare/FileMergeEditorOptionsDialog.h"
#include "client/textcompare/TextCompareStrings.h"
#include "client/textcompare/TextComparisonReports.h"
#include "client/textcompare/model/FileColorProfileManager.h"
#include "client/treeimagecompare/HierarchyMergeConflictDialogs.h"
#include "client/treeimagecompare/HierarchyMergeViewStrings.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/HierarchyViewWindows.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageComparisonWindowOpener.h"
#include "foundation/ApplicationOptions.h"
#include "platform/gui/ApplicationLook.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

namespace {

// The windows that exist so far, with the one profile manager of the
// client, loaded once the frame has read its options.
class CProgramWindowFactory : public CClientWindowFactory {
 public:
  bool LoadColorProfiles(COptions& options) override {
    auto* clientOptions = dynamic_cast<CApplicationOptions*>(&options);
    if (clientOptions == nullptr) {
      return false;
    }
    m_profiles.SetOptions(clientOptions);
    m_colorProfiles.SetProfiles(&m_profiles, clientOptions);
    return m_profiles.LoadProfiles();
  }
  CComparisonLauncher* GetComparisonLauncher() override { return &m_comparisons; }
  CClientCommandDialog* GetCommandDialog(int commandId) override {
    if (commandId == CExternalFileComparisonCommand::kCommandId) return &m_externalComparison;
    if (commandId == CMergeEditorOptionsCommand::kCommandId) return &m_mergeEditorOptions;
    if (commandId == CBranchHistoryCommand::kCommandId) return &m_branchHistory;
    return commandId == CColorProfileCommand::kCommandId ? &m_colorProfiles : nullptr;
  }
  // The frame asks for its views once it is made: the change-set selection
  // learns its frame then.
  std::unique_ptr<CBaseView> CreateProjectView(CMainFrame& frame) override {
    m_selection.SetMainFrame(&frame);
    m_projectWindows.SetMainFrame(&frame);
    m_mergeWindows.SetMainFrame(&frame);
    m_mergeWindows.SetBranchHistoryRunner(
        [this, &frame](QWidget* /*owner*/, CProjectEntity* /*project*/) { return m_branchHistory.Run(frame) != 0; });
    return std::make_unique<CProjectView>();
  }
  std::unique_ptr<CBaseView> CreateFileView(CMainFrame& /*frame*/) override { return std::make_unique<CFileView>(); }
  CChangeSetSelection* GetChangeSetSelection() override { return &m_selection; }
  CProjectComparisonWindows* GetProjectComparisonWindows() override { return &m_projectWindows; }
  CProjectMergeWindows* GetProjectMergeWindows() override { return &m_mergeWindows; }
  // The projects-and-files pane and the change-set panes of the task
  // panel; the others do not exist yet.
  std::unique_ptr<CTaskPanelControlBase> CreatePane(int commandId, CMainFrame& frame) override {
    if (commandId == kPaneProjectsAndFiles) return std::make_unique<CProjectFilesPanel>();
    return CreateChangeSetPane(commandId, frame, frame.GetMainDisplay());
  }
  bool RunWorkItemActivity(CMainFrame& frame, int64_t item) override {
    return RunVeltmarkItemActivityDialog(frame, item);
  }

 private:
  CBranchHistoryCommand m_branchHistory;
  CChangeSetSelectionManager m_selection;
  CFileColorProfileManager m_profiles;
  CColorProfileCommand m_colorProfiles;
  CComparisonManager m_comparisons;
  CExternalFileComparisonCommand m_externalComparison;
  CMergeEditorOptionsCommand m_mergeEditorOptions;
  CHierarchyProjectComparisonWindows m_projectWindows;
  CHierarchyProjectMergeWindows m_mergeWindows;
};

}  // namespace

int main(int argc, char** argv) {
  CApplicationLook::BeforeApplication();
  QApplication application(argc, argv);
  QApplication::setApplicationName("QVClient");
  CApplicationLook::Apply();
  // A refused settings file counts as none: the client starts without it.
  CClientSettings settings;
  (void)settings.Load(CClientSettings::DefaultPath(), nullptr);
  CReportFontPlaces fonts = GetReportFontPlaces();
  fonts.fontsFolder = settings.GetReportFontFolder();
  SetReportFontPlaces(fonts);
  // Publish to PDF of the text windows, and the hidden comparisons of the
  // project reports.
  InstallTextComparisonReports();
  // The comparison windows' labels, captions and messages.
  AddClientStrings(kTextCompareStrings);
  AddClientStrings(kComparisonLauncherStrings);
  AddClientStrings(kHierarchyConflictDialogStrings);
  AddClientStrings(kHierarchyMergeViewStrings);
  AddClientStrings(kHierarchyViewStrings);
  AddClientStrings(kImageComparisonStrings);
  // The launcher opens image comparisons in the image windows.
  InstallImageComparisonWindows();
  // The branch history's time fields pick their times in the project's
  // select-time dialog.
  CBranchHistoryTimeSelection::SetTimeChooser(&CProjectSelectTimeDialog::Choose);
  // The views and panes join the factory as they are built.
  CProgramWindowFactory factory;
  int result = 0;
  {
    CClientApplication client(&factory);
    client.SetWorkItemLibrary(settings.GetWorkItemLibrary(), settings.GetWorkItemLibrarySha256());
    client.SetSupportAddress(settings.GetSupportAddress());
    result = client.Run();
  }
  GuiEnvironment().Requests().Shutdown();
  return result;
}
