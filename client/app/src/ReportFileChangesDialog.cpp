/*
 * Publishes the text comparison of one source to PDF. TakeSnapshot copies the source's text into
 * the generator, and Generate then works from that copy, so the snapshot has to come first.
 */
#include "client/app/ReportFileChangesDialog.h"

#include "client/app/MainFrame.h"
#include "client/app/ReportTextSource.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

// Without a source the title is dropped too, which makes the proposed file name empty.
CReportFileChangesDialog::CReportFileChangesDialog(CReportTextSource* source, const std::string& title, QWidget* parent)
    : CReportDialogBase({kTemplateId, 3453, 3451, 3452, 3450, 0, 8735, 8734, 8733, 8648, 1114}, parent),
      m_source(source),
      m_title(source != nullptr ? title : std::string()) {
  setObjectName(QStringLiteral("CReportFileChangesDialog"));
}

std::string CReportFileChangesDialog::ProposedFileName() const { return CReportGenerator::MakeFileReportName(m_title); }

bool CReportFileChangesDialog::TakeSnapshot() {
  CReportTextData text;
  // A missing source or failed snapshot returns false before the generator's data is touched.
  if (m_source == nullptr || !m_source->Snapshot(&text)) return false;
  m_generator.SetTextData(std::move(text));
  return true;
}

bool CReportFileChangesDialog::Generate(const std::string& path) { return m_generator.GenerateFileReport(path); }

int PublishFileChangesToPdf(CMainFrame* frame, QWidget* parent, CReportTextSource* source, const std::string& title) {
  // The dialog lives on the stack, so RunDialog must return before it is destroyed.
  CReportFileChangesDialog dialog(source, title, parent);
  dialog.SetOwnerFrame(frame);
  return GuiEnvironment().Prompts().RunDialog(dialog);
}
