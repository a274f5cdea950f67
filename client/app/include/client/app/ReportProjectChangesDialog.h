#pragma once
// CReportProjectChangesDialog: "Publish Project Changes to PDF" (dialog
// 4113), the project change report of the project comparison window that
// opens it, optionally with the file reports of its changed text files.
// The project comparison windows open it through PublishProjectChangesToPdf.
//
// Thread safety: GUI thread only.

#include "client/app/ReportDialogBase.h"
#include "client/app/ReportTreeData.h"

class CMainFrame;
class CReportFileChangeSource;
class CReportTreeSource;

class CReportProjectChangesDialog : public CReportDialogBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4113;
  // Both borrowed; fileChanges may be null (then no file reports). The
  // project name is the project's at the comparison time.
  CReportProjectChangesDialog(CReportTreeSource* source, CReportFileChangeSource* fileChanges,
                              const std::string& projectName, QWidget* parent);

 protected:
  [[nodiscard]] std::string ProposedFileName() const override;
  [[nodiscard]] std::string SourceTitle() const override { return m_projectName; }
  [[nodiscard]] bool TakeSnapshot() override;
  [[nodiscard]] bool Generate(const std::string& path) override;

 private:
  CReportTreeSource* m_source;
  CReportFileChangeSource* m_fileChanges;
  std::string m_projectName;
};

// Command 6131 of a project comparison window: runs dialog 4113 modally.
// Without fileChanges the file reports come from the rows' entities and
// the registered comparison factory. The dialog's result.
int PublishProjectChangesToPdf(CMainFrame* frame, QWidget* parent, CReportTreeSource* source,
                               const std::string& projectName, CReportFileChangeSource* fileChanges = nullptr);
