#pragma once
// CReportFileChangesDialog: "Publish File Changes to PDF" (dialog 4112),
// the file change report of the text comparison window that opens it.
// The text comparison windows open it through PublishFileChangesToPdf.
//
// Thread safety: GUI thread only.

#include "client/app/ReportDialogBase.h"

class CMainFrame;
class CReportTextSource;

class CReportFileChangesDialog : public CReportDialogBase {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4112;
  // source is borrowed and outlives the dialog.
  CReportFileChangesDialog(CReportTextSource* source, const std::string& title, QWidget* parent);

 protected:
  [[nodiscard]] std::string ProposedFileName() const override;
  [[nodiscard]] std::string SourceTitle() const override { return m_title; }
  [[nodiscard]] bool TakeSnapshot() override;
  [[nodiscard]] bool Generate(const std::string& path) override;

 private:
  CReportTextSource* m_source;
  std::string m_title;
};

// Command 6084 of a text comparison window: runs dialog 4112 modally for
// the window's comparison (source, titled title) with frame as its frame.
// The dialog's result (1 OK, 2 Cancel).
int PublishFileChangesToPdf(CMainFrame* frame, QWidget* parent, CReportTextSource* source, const std::string& title);
