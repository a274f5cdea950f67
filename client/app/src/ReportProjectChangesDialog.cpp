/*
 * Asks for a project change report and has a generator write it. TakeSnapshot hands the tree data
 * and the file change source to the generator, and Generate writes the report from what the
 * generator then holds, so the snapshot has to come first.
 */
#include "client/app/ReportProjectChangesDialog.h"

#include "client/app/MainFrame.h"
#include "client/app/ReportEntityFileChanges.h"
#include "client/app/ReportFileChangeSource.h"
#include "client/app/ReportTreeSource.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

// A null source is accepted: the project name is then left empty and TakeSnapshot fails.
CReportProjectChangesDialog::CReportProjectChangesDialog(CReportTreeSource* source,
                                                         CReportFileChangeSource* fileChanges,
                                                         const std::string& projectName, QWidget* parent)
    : CReportDialogBase({kTemplateId, 3458, 3455, 3456, 3454, 3457, 8738, 8737, 8736, 8651, 1113}, parent),
      m_source(source),
      m_fileChanges(fileChanges),
      m_projectName(source != nullptr ? projectName : std::string()) {
  setObjectName(QStringLiteral("CReportProjectChangesDialog"));
}

std::string CReportProjectChangesDialog::ProposedFileName() const {
  return CReportGenerator::MakeProjectReportName(m_projectName);
}

bool CReportProjectChangesDialog::TakeSnapshot() {
  CReportTreeData tree;
  if (m_source == nullptr || !m_source->Snapshot(&tree)) return false;
  m_generator.SetTreeData(std::move(tree));
  m_generator.SetFileChangeSource(m_fileChanges);
  return true;
}

bool CReportProjectChangesDialog::Generate(const std::string& path) { return m_generator.GenerateProjectReport(path); }

int PublishProjectChangesToPdf(CMainFrame* frame, QWidget* parent, CReportTreeSource* source,
                               const std::string& projectName, CReportFileChangeSource* fileChanges) {
  // The fallback is declared before the dialog, so it is destroyed after it and the pointer the
  // dialog keeps stays valid for the whole run.
  CReportEntityFileChanges entities;
  CReportProjectChangesDialog dialog(source, fileChanges != nullptr ? fileChanges : &entities, projectName, parent);
  dialog.SetOwnerFrame(frame);
  return GuiEnvironment().Prompts().RunDialog(dialog);
}
