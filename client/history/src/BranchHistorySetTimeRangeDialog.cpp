/*
 * Lets the user choose a start and an end time for the display, or all times. The range lives both
 * in the two time fields and in m_start and m_end: ReadFields copies it from the fields,
 * ClampTimes corrects it and ShowTimes writes it back. A change made through an installed chooser
 * or the check box ends in UpdateControls, which runs these steps and enables or disables the
 * controls. The time fields do not exist before the first OnInitDialog.
 */
#include "client/history/BranchHistorySetTimeRangeDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

#include "client/app/MainFrame.h"
#include "client/history/HistoryStrings.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreTime.h"
#include "gui/GuiFunctions.h"
#include "platform/gui/DialogUnits.h"

namespace {

constexpr int kHelpId = 9;

// One chooser is shared by all time fields. As a local static it is created at first use, so it
// can be installed before a dialog exists.
CBranchHistoryTimeSelection::TimeChooser& InstalledChooser() {
  static CBranchHistoryTimeSelection::TimeChooser chooser;
  return chooser;
}

}  // namespace

// Installing an empty chooser brings back the calendar of the base class.
void CBranchHistoryTimeSelection::SetTimeChooser(TimeChooser chooser) { InstalledChooser() = std::move(chooser); }

CBranchHistoryTimeSelection::CBranchHistoryTimeSelection(CBranchHistorySetTimeRangeDialog* owner, int32_t titleId)
    : m_owner(owner), m_titleId(titleId) {}

void CBranchHistoryTimeSelection::OnTimeChanged() {
  if (m_owner != nullptr) m_owner->UpdateControls();
}

void CBranchHistoryTimeSelection::OpenCalendar() {
  const TimeChooser& chooser = InstalledChooser();
  if (!chooser) {
    CTimeSelection::OpenCalendar();
    return;
  }
  // The chooser works on a local copy, so the field keeps its time unless the chooser returns
  // true.
  QVFileTime time = GetTime();
  if (chooser(m_frame, m_project, m_titleId, &time)) {
    (void)SetTime(time);
    OnTimeChanged();
  }
}

// Start and end begin at the same instant, and UpdateControls keeps OK disabled while they are
// equal.
CBranchHistorySetTimeRangeDialog::CBranchHistorySetTimeRangeDialog(QWidget* ownerView)
    : CClientNonResizableDialog(kTemplateId, ownerView),
      m_start(GetCurrentUtcFileTime()),
      m_end(m_start) {
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Set Time Range For Display"));
  const CDialogUnits units(CDialogUnits::TemplateFont());
  auto* startLabel = new QLabel(QStringLiteral("Display Start Time:"), this);
  startLabel->setGeometry(units.Rect(7, 9, 70, 8));
  auto* startPlace = new QLineEdit(this);
  // The two line edits only hold the places of the time fields. OnInitDialog passes the same
  // number to ReplaceDialogItem, so the names must match the ids.
  startPlace->setObjectName(QString::number(kStartId));
  startPlace->setGeometry(units.Rect(80, 7, 120, 13));
  auto* endLabel = new QLabel(QStringLiteral("Display End Time:"), this);
  endLabel->setGeometry(units.Rect(7, 27, 70, 8));
  auto* endPlace = new QLineEdit(this);
  endPlace->setObjectName(QString::number(kEndId));
  endPlace->setGeometry(units.Rect(80, 25, 120, 13));
  m_includeAllBox = new QCheckBox(QStringLiteral("&Include All Times"), this);
  m_includeAllBox->setObjectName(QString::number(kIncludeAllId));
  m_includeAllBox->setGeometry(units.Rect(80, 43, 120, 10));
  m_ok = MakeDialogButton(this, "&OK", kDialogOkId, units.Rect(38, 61, 50, 14));
  m_ok->setDefault(true);
  QPushButton* cancel = MakeDialogButton(this, "Cancel", kDialogCancelId, units.Rect(94, 61, 50, 14));
  QPushButton* help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(150, 61, 50, 14));
  SetTemplateSize(207, 82);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpTopic);
  });
  connect(m_includeAllBox, &QCheckBox::clicked, this, [this] { OnIncludeAllClicked(); });
}

CBranchHistorySetTimeRangeDialog::~CBranchHistorySetTimeRangeDialog() = default;

bool CBranchHistorySetTimeRangeDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  struct Place {
    CBranchHistoryTimeSelection** field;
    int id;
    int32_t titleId;
    QVFileTime time;
  };
  for (const Place& place : {Place{&m_startField, kStartId, kStringSelectStartTime, m_start},
                             Place{&m_endField, kEndId, kStringSelectEndTime, m_end}}) {
    // The fields are created once; when the dialog is started again, only their times are set.
    if (*place.field == nullptr) {
      auto* field = new CBranchHistoryTimeSelection(this, place.titleId);
      (void)field->CreateWithProject(this, m_project, place.id);
      field->SetHelpFrame(GetMainFrame());
      field->SetChooserContext(GetMainFrame(), m_project);
      (void)field->ReplaceDialogItem(QString::number(place.id));
      field->show();
      *place.field = field;
    }
    (void)(*place.field)->SetTime(place.time);
  }
  // setChecked does not emit clicked, so OnIncludeAllClicked does not run and the stored times
  // stay as they are.
  m_includeAllBox->setChecked(m_includeAll);
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (GetMainFrame() != nullptr &&
      GetMainFrame()->GetClientWindowPosition(static_cast<int32_t>(EClientWindow::kBranchHistoryTimeRangeDialog), left,
                                              top, w, h)) {
    move(left, top);
  }
  // Has to come after the fields and the check box are set, because it reads them back.
  UpdateControls();
  return started;
}

// A field that has not been created leaves its stored time unchanged.
void CBranchHistorySetTimeRangeDialog::ReadFields() {
  if (m_startField != nullptr) m_start = m_startField->GetTime();
  if (m_endField != nullptr) m_end = m_endField->GetTime();
}

void CBranchHistorySetTimeRangeDialog::ShowTimes() {
  if (m_startField != nullptr) (void)m_startField->SetTime(m_start);
  if (m_endField != nullptr) (void)m_endField->SetTime(m_end);
}

// Limits both times to the span from m_earliest to now and then puts them in order. With earliest
// 100 and now 200, start 250 and end 50 become 200 and 100, and the swap makes them 100 and 200.
// The fields are rewritten only if something changed.
bool CBranchHistorySetTimeRangeDialog::ClampTimes() {
  const QVFileTime now = GetCurrentUtcFileTime();
  const QVFileTime start = m_start;
  const QVFileTime end = m_end;
  if (m_start > now) m_start = now;
  if (m_end > now) m_end = now;
  if (m_start < m_earliest) m_start = m_earliest;
  if (m_end < m_earliest) m_end = m_earliest;
  if (m_start > m_end) std::swap(m_start, m_end);
  const bool changed = m_start != start || m_end != end;
  if (changed) ShowTimes();
  return changed;
}

void CBranchHistorySetTimeRangeDialog::UpdateControls() {
  ReadFields();
  (void)ClampTimes();
  m_includeAllBox->setEnabled(true);
  const bool all = m_includeAllBox->isChecked();
  if (m_startField != nullptr) m_startField->setEnabled(!all);
  if (m_endField != nullptr) m_endField->setEnabled(!all);
  m_ok->setEnabled(m_start != m_end);
}

void CBranchHistorySetTimeRangeDialog::OnIncludeAllClicked() {
  if (m_includeAllBox->isChecked()) {
    m_start = m_earliest;
    m_end = GetCurrentUtcFileTime();
    // Must come before UpdateControls, which would otherwise read the old times from the fields
    // back into m_start and m_end.
    ShowTimes();
  }
  UpdateControls();
}

void CBranchHistorySetTimeRangeDialog::OnOK() {
  ReadFields();
  if (GetMainFrame() != nullptr) {
    const QRect rect = geometry();
    (void)GetMainFrame()->SetClientWindowPosition(static_cast<int32_t>(EClientWindow::kBranchHistoryTimeRangeDialog),
                                                  rect.left(), rect.top(), rect.width(), rect.height());
  }
  (void)ClampTimes();
  // Stored only on OK, so after a cancel the next OnInitDialog shows the earlier choice.
  m_includeAll = m_includeAllBox->isChecked();
  CClientNonResizableDialog::OnOK();
}
