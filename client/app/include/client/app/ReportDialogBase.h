#pragma once
// CReportDialogBase: what the two "Publish to PDF" dialogs share: the
// output path with its browse button, the changes-only box, the caption
// field, the overwrite question, and the run of the generator as work of
// the request runner under the project view's progress box (its Cancel
// stops the report), after which the finished PDF is opened or the error
// shown and the dialog closes. CReportFileChangesDialog and
// CReportProjectChangesDialog fill in the source and the generation.
//
// Thread safety: GUI thread only; the generation runs on the request
// thread while the dialog's controls are disabled.

#include <QPointer>
#include <memory>
#include <string>

#include "client/app/ClientNonResizableDialog.h"
#include "client/app/ReportGenerator.h"
#include "client/data/EventNotify.h"

class CReportProgress;
class CStaticField;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CReportDialogBase : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  ~CReportDialogBase() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  // ".pdf" appended unless the path ends with it (ASCII case ignored).
  [[nodiscard]] static std::string WithPdfExtension(const std::string& path);
  // String id with its one "%s" replaced by value.
  [[nodiscard]] static std::string FormatText(int32_t id, const std::string& value);
  [[nodiscard]] CReportGenerator& Generator() { return m_generator; }

 protected:
  struct CIds {
    int templateId;
    int caption;
    int output;
    int browse;
    int changesOnly;
    int include;  // 0: no include box
    int captionText;
    int overwriteQuestion;
    int failure;
    int progressTitle;
    int helpTopic;
  };
  CReportDialogBase(const CIds& ids, QWidget* parent);

  // The name the report is proposed under; empty without a source.
  [[nodiscard]] virtual std::string ProposedFileName() const = 0;
  // What the caption names; empty without a source.
  [[nodiscard]] virtual std::string SourceTitle() const = 0;
  // Takes the source's snapshot into the generator (GUI thread).
  [[nodiscard]] virtual bool TakeSnapshot() = 0;
  // The generation itself, on the request thread.
  [[nodiscard]] virtual bool Generate(const std::string& path) = 0;

  void OnBrowse();
  void OnHelp();
  void OnIncludeFileChanges();
  void EnableControls(bool enable);

  CIds m_ids;
  QPushButton* m_okButton = nullptr;
  QPushButton* m_cancelButton = nullptr;
  QPushButton* m_helpButton = nullptr;
  QPushButton* m_browseButton = nullptr;
  QCheckBox* m_changesOnly = nullptr;
  QCheckBox* m_include = nullptr;
  QLineEdit* m_output = nullptr;
  CStaticField* m_caption = nullptr;
  CReportGenerator m_generator;
  CEventNotify m_progressEvent;
  std::unique_ptr<CReportProgress> m_progress;
};
