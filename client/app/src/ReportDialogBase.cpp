/*
 * Runs the dialog that publishes a report to PDF, leaving the source title, proposed file name,
 * snapshot and generation to derived classes. OnInitDialog fills the controls from the saved
 * options. OnOK checks the output path, takes a snapshot of the data, saves the options and hands
 * Generate to the request runner, with progress shown in the project view. The completion step
 * ends the progress, opens the PDF or reports failure, and closes the dialog. The generator,
 * progress object and event are members, so they last beyond OnOK while the request runs.
 */
#include "client/app/ReportDialogBase.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <algorithm>

#include "client/app/BaseView.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/app/ReportProgress.h"
#include "client/data/ClientInterfaceOptions.h"
#include "foundation/PathHelpers.h"
#include "gui/BrowseForFile.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/File.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int kHelpId = 9;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The generator's progress shown in the project view's box: the values go
// to the GUI thread; Cancel in the box sets the event's cancel word.
class CViewReportProgress final : public CReportProgress {
 public:
  // The view is held weakly and may disappear during a report. The event is a plain pointer and
  // must outlive this object.
  CViewReportProgress(CBaseView* view, CEventNotify* event) : m_view(view), m_event(event) {}

  // The generator's text is ignored; the view gets a string id instead.
  void SetDetailText(const std::string& /*text*/) override {
    Post([](CBaseView& view) { view.SetProgressDetailById(kStringGeneratingReport); });
  }
  void SetRange(int32_t /*lower*/, int32_t upper) override {
    Post([upper](CBaseView& view) { view.SetProgressRange(upper); });
  }
  void SetStepText(int32_t stringId) override {
    Post([stringId](CBaseView& view) { view.SetProgressText(stringId); });
  }
  void SetPosition(int32_t position) override {
    Post([position](CBaseView& view) { view.SetProgressPosition(position); });
  }
  void SetPercent(int32_t percent) override {
    Post([percent](CBaseView& view) { view.SetProgressPercent(percent); });
  }
  // Unlike the setters this posts nothing: the generator needs the answer at once. Either the
  // box's cancel word or a cancelled request stops the report.
  bool IsCancelRequested() override {
    return m_event->IsCancelled() || GuiEnvironment().Requests().IsCancelRequested();
  }

 private:
  template <typename F>
  void Post(F fn) {
    // The view is tested twice: once before queuing, and again when the queued call runs, because
    // it can be destroyed in between.
    QPointer<CBaseView> view = m_view;
    if (!view) return;
    QMetaObject::invokeMethod(
        view.data(),
        [view, fn] {
          if (view) fn(*view);
        },
        Qt::QueuedConnection);
  }

  QPointer<CBaseView> m_view;
  CEventNotify* m_event;
};

QCheckBox* MakeCheckBox(QWidget* parent, const char* text, int id, const QRect& rect) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::number(id));
  box->setGeometry(rect);
  return box;
}

// Ignores case, so "a.PDF" counts. Paths under four characters are rejected first, because size()
// - 4 would wrap around.
bool EndsWithPdf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  std::transform(end.begin(), end.end(), end.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return end == ".pdf";
}

}  // namespace

CReportDialogBase::CReportDialogBase(const CIds& ids, QWidget* parent)
    : CClientNonResizableDialog(ids.templateId, parent), m_ids(ids) {
  // A non-zero include id selects the project layout. Its extra check box takes 12 more dialog
  // units, hence height 86 instead of 74 and buttons at 64 instead of 52.
  const bool project = ids.include != 0;
  SetTemplateSize(275, project ? 86 : 74);
  setWindowTitle(project ? QStringLiteral("Publish Project Changes to PDF")
                         : QStringLiteral("Publish File Changes to PDF"));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  m_caption = new CStaticField(this);
  m_caption->setObjectName(QString::number(ids.caption));
  m_caption->setGeometry(units.Rect(8, 8, 253, 10));
  auto* label = new QLabel(QStringLiteral("Report Output File:"), this);
  label->setGeometry(units.Rect(10, 24, 66, 8));
  m_output = new QLineEdit(this);
  m_output->setObjectName(QString::number(ids.output));
  m_output->setGeometry(units.Rect(79, 21, 160, 14));
  m_browseButton = MakeDialogButton(this, "...", ids.browse, units.Rect(246, 21, 17, 14));
  const int buttonsTop = project ? 64 : 52;
  if (project) {
    m_include = MakeCheckBox(this, "Include &File Changes", ids.include, units.Rect(9, 41, 90, 10));
    m_changesOnly = MakeCheckBox(this, "&Show Changes Only", ids.changesOnly, units.Rect(9, 53, 90, 10));
    connect(m_include, &QCheckBox::clicked, this, [this] { OnIncludeFileChanges(); });
  } else {
    m_changesOnly = MakeCheckBox(this, "&Show Changes Only", ids.changesOnly, units.Rect(10, 41, 120, 10));
  }
  m_okButton = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(100, buttonsTop, 50, 16));
  m_okButton->setDefault(true);
  m_cancelButton = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(158, buttonsTop, 50, 16));
  m_helpButton = MakeDialogButton(this, "&Help", kHelpId, units.Rect(216, buttonsTop, 50, 16));
  connect(m_okButton, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_helpButton, &QPushButton::clicked, this, [this] { OnHelp(); });
  connect(m_browseButton, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

CReportDialogBase::~CReportDialogBase() = default;

// Replaces just the first "%s" by plain text substitution, so percent signs inside a path or title
// are not read as formats. Text without "%s" comes back unchanged.
std::string CReportDialogBase::FormatText(int32_t id, const std::string& value) {
  std::string text = ClientText(id).GetBuffer();
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

std::string CReportDialogBase::WithPdfExtension(const std::string& path) {
  return EndsWithPdf(path) ? path : path + ".pdf";
}

// Without a frame or a source title the output field stays empty, and OnOK then closes without a
// report.
bool CReportDialogBase::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  m_output->clear();
  CMainFrame* frame = GetMainFrame();
  const std::string title = SourceTitle();
  if (frame != nullptr && !title.empty()) {
    CClientInterfaceOptions* options = frame->GetClientOptions();
    m_caption->SetText(CCoreString(FormatText(m_ids.captionText, title).c_str()));
    if (options != nullptr) {
      m_changesOnly->setChecked(options->GetPdfReportChangesOnly());
      if (m_include != nullptr) m_include->setChecked(options->GetPdfReportIncludeFileChanges());
      // The option holds a folder, as OnOK stores the parent of the chosen path. A slash is added
      // when missing, so "/out" and "a.pdf" give "/out/a.pdf".
      std::string folder = options->GetPdfReportFile().GetBuffer();
      if (!folder.empty() && folder.back() != '/') folder += '/';
      m_output->setText(Q(folder + ProposedFileName()));
    }
    // In the project layout "changes only" applies to the included file reports, so it is enabled
    // only while they are requested.
    if (m_include != nullptr) m_changesOnly->setEnabled(m_include->isChecked());
  }
  return result;
}

void CReportDialogBase::OnIncludeFileChanges() {
  if (m_include != nullptr) m_changesOnly->setEnabled(m_include->isChecked());
}

// Enabling again must respect the include box: "changes only" stays disabled while that box exists
// and is unchecked.
void CReportDialogBase::EnableControls(bool enable) {
  m_output->setEnabled(enable);
  if (m_include != nullptr) m_include->setEnabled(enable);
  m_changesOnly->setEnabled(enable && (m_include == nullptr || m_include->isChecked()));
  m_okButton->setEnabled(enable);
  m_cancelButton->setEnabled(enable);
  m_helpButton->setEnabled(enable);
}

void CReportDialogBase::OnBrowse() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || SourceTitle().empty()) return;
  CBrowseForFile browse;
  browse.SetOwner(this);
  if (CClientInterfaceOptions* options = frame->GetClientOptions())
    browse.SetInitialFolder(options->GetPdfReportFile());
  browse.SetDefaultFileName(CCoreString(ProposedFileName().c_str()));
  const std::string caption = windowTitle().toStdString();
  static constexpr char kFilter[] = "Quindralvestone Report Files\0*.pdf\0\0";
  // The filter contains embedded zero characters, so its length is passed explicitly. Subtracting
  // 1 drops only the terminator the compiler appends; a plain C string would end at the first
  // zero.
  const CCoreString chosen = browse.Save(std::string_view(kFilter, sizeof(kFilter) - 1), caption.c_str(), false);
  // An empty result leaves the typed path as it was.
  if (!chosen.IsEmpty()) m_output->setText(ToQString(chosen));
}

void CReportDialogBase::OnHelp() {
  if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(m_ids.helpTopic);
}

void CReportDialogBase::OnCancel() {
  EnableControls(false);
  CClientNonResizableDialog::OnCancel();
}

// The controls are disabled for the whole run. Paths that keep the dialog open enable them again;
// the others close it.
void CReportDialogBase::OnOK() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  EnableControls(false);
  std::string path = m_output->text().trimmed().toStdString();
  if (path.empty()) {
    CClientNonResizableDialog::OnOK();
    return;
  }
  path = WithPdfExtension(path);
  m_output->setText(Q(path));
  // The test runs after the extension is added, so it checks the file that will really be written.
  // The second button, No, is the default, and any answer but Yes returns to the dialog.
  if (PlatformFileExists(path)) {
    const int answer = frame->ShowMessage(this, CCoreString(FormatText(m_ids.overwriteQuestion, path).c_str()),
                                          kMbYesNo | kMbIconQuestion | kMbDefButton2);
    if (answer != kIdYes) {
      EnableControls(true);
      return;
    }
  }
  CBaseView* view = frame->GetProjectView();
  // The snapshot is taken before the request starts, so the generator works on its own data and
  // not on the live source.
  if (view == nullptr || !TakeSnapshot()) {
    (void)frame->ShowMessage(this, CCoreString(FormatText(m_ids.failure, path).c_str()), kMbIconError);
    CClientNonResizableDialog::OnOK();
    return;
  }
  // Options are saved before generation, so they are kept even if the report then fails or is
  // cancelled.
  if (CClientInterfaceOptions* options = frame->GetClientOptions()) {
    (void)options->SetPdfReportFile(GetParentFolder(CCoreString(path.c_str())));
    (void)options->SetPdfReportChangesOnly(m_changesOnly->isChecked());
    if (m_include != nullptr) (void)options->SetPdfReportIncludeFileChanges(m_include->isChecked());
  }
  m_generator.SetShowChangesOnly(m_changesOnly->isChecked());
  if (m_include != nullptr) m_generator.SetIncludeFileChanges(m_include->isChecked());
  // The event is reused, so a cancel left from an earlier run must be cleared before progress
  // begins.
  m_progressEvent.status = CEventNotify::kStatusContinue;
  (void)view->BeginProgress(m_ids.progressTitle, &m_progressEvent, this);
  m_progress = std::make_unique<CViewReportProgress>(view, &m_progressEvent);
  m_generator.SetProgress(m_progress.get());
  QPointer<CBaseView> progressView = view;
  // The first function produces the result and the second receives it. Path and weak view pointer
  // are captured by value because OnOK may have returned by then.
  const bool started = GuiEnvironment().Requests().Run<bool>(
      this, [this, path] { return Generate(path); },
      [this, path, progressView](bool written) {
        if (progressView) {
          progressView->SetProgressPercent(100);
          (void)progressView->EndProgress();
        }
        CMainFrame* owner = GetMainFrame();
        if (written) {
          (void)OpenWithShell(CCoreString(path.c_str()), this);
        } else if (!m_generator.WasCancelled() && owner != nullptr) {
          (void)owner->ShowMessage(this, CCoreString(FormatText(m_ids.failure, path).c_str()), kMbIconError);
        }
        m_generator.SetProgress(nullptr);
        CClientNonResizableDialog::OnOK();
      });
  // If the request did not start, the completion step will not tidy up, so progress is ended here
  // and the dialog becomes usable again.
  if (!started) {
    (void)view->EndProgress();
    m_generator.SetProgress(nullptr);
    EnableControls(true);
  }
}
