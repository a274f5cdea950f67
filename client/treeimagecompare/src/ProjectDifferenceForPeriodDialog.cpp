/*
 * Lets the user choose a period, by preset or with two time pickers, and opens a modal comparison
 * of a project at its two ends. The pickers and the two time members mirror each other: a preset
 * writes the members and then the pickers, while a refresh or a picker change reads the pickers
 * back. Along both paths the times are held between the branch start and now, and put in order.
 */
#include "client/treeimagecompare/ProjectDifferenceForPeriodDialog.h"

#include <utility>

#include "client/app/MainFrame.h"
#include "client/data/DataManager.h"
#include "client/data/ProjectEntity.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "client/treeimagecompare/ProjectDifferenceHierarchyView.h"
#include "foundation/CoreTime.h"
#include "gui/GuiText.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

void CProjectDifferenceTimeSelection::OnTimeChanged() {
  // The link is set at the end of the dialog's constructor, so a change reported before that is
  // ignored.
  if (m_dialog == nullptr) return;
  m_dialog->ReadPickers();
  m_dialog->update();
}

CProjectDifferenceForPeriodDialog::CProjectDifferenceForPeriodDialog(CMainFrame* frame, CDataManager* dataManager,
                                                                     CProjectEntity* project, QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent),
      m_frame(frame),
      m_dataManager(dataManager),
      m_project(project),
      m_showDifferences(QStringLiteral("&Show Differences..."), this),
      m_close(QStringLiteral("&Close"), this),
      m_help(QStringLiteral("Help"), this),
      m_today(QStringLiteral("Today"), this),
      m_yesterday(QStringLiteral("Yesterday"), this),
      m_lastSevenDays(QStringLiteral("Last Seven Days"), this),
      m_thisMonth(QStringLiteral("This Month"), this),
      m_specificTimes(QStringLiteral("Specific Times"), this),
      m_startEdit(this),
      m_endEdit(this),
      m_startTime(GetCurrentUtcFileTime()),
      m_endTime(m_startTime) {
  SetOwnerFrame(frame);
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Project Comparison For Period"));
  resize(420, 250);
  const auto place = [this](CGroupBox& box, int id, const QString& caption, const QRect& rect) {
    (void)box.CreateInParent(this, id);
    box.SetCaption(caption);
    box.setGeometry(rect);
    // The boxes and the controls are siblings that overlap, so the boxes go to the bottom to leave
    // the controls visible and clickable.
    box.lower();
  };
  place(m_periodGroup, kPeriodGroupId, QStringLiteral("Comparison Period"), QRect(10, 8, 400, 70));
  place(m_startGroup, kStartGroupId, QStringLiteral("Start Time"), QRect(10, 86, 195, 60));
  place(m_endGroup, kEndGroupId, QStringLiteral("End Time"), QRect(215, 86, 195, 60));
  const std::pair<QRadioButton*, int> presets[] = {{&m_today, kTodayId},
                                                  {&m_yesterday, kYesterdayId},
                                                  {&m_lastSevenDays, kLastSevenDaysId},
                                                  {&m_thisMonth, kThisMonthId},
                                                  {&m_specificTimes, kSpecificTimesId}};
  int x = 22;
  int y = 30;
  for (const auto& [button, id] : presets) {
    button->setObjectName(QString::number(id));
    button->setGeometry(x, y, 125, 20);
    button->raise();
    // A lambda cannot capture a structured binding before C++20, hence the plain copy.
    const int preset = id;
    // The clicked signal comes from user clicks and not from setChecked, so the initial choice in
    // OnInitDialog does not run OnPreset.
    connect(button, &QRadioButton::clicked, this, [this, preset] { OnPreset(preset); });
    x += 130;
    // Starts a new row after three buttons: x runs 22, 152, 282, and the next value of 412 wraps
    // to 22 on the row below.
    if (x > 300) {
      x = 22;
      y += 22;
    }
  }
  m_startEdit.setObjectName(QString::number(kStartEditId));
  m_startEdit.setGeometry(22, 110, 170, 24);
  m_endEdit.setObjectName(QString::number(kEndEditId));
  m_endEdit.setGeometry(227, 110, 170, 24);
  m_showDifferences.setObjectName(QString::number(kShowDifferencesId));
  m_close.setObjectName(QStringLiteral("2"));
  m_help.setObjectName(QStringLiteral("9"));
  m_showDifferences.setGeometry(10, 160, 150, 28);
  m_close.setGeometry(230, 160, 85, 28);
  m_help.setGeometry(325, 160, 85, 28);
  m_showDifferences.setDefault(true);
  connect(&m_showDifferences, &QPushButton::clicked, this, [this] { OnShowDifferences(); });
  connect(&m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (m_frame != nullptr) (void)m_frame->ShowHelpTopic(kHelpTopic);
  });
  m_startPicker.m_dialog = this;
  m_endPicker.m_dialog = this;
  resize(420, 200);
}

CProjectDifferenceForPeriodDialog::~CProjectDifferenceForPeriodDialog() = default;

QRadioButton* CProjectDifferenceForPeriodDialog::Preset(int id) {
  switch (id) {
    case kTodayId: return &m_today;
    case kYesterdayId: return &m_yesterday;
    case kLastSevenDaysId: return &m_lastSevenDays;
    case kThisMonthId: return &m_thisMonth;
    case kSpecificTimesId: return &m_specificTimes;
    default: return nullptr;
  }
}

bool CProjectDifferenceForPeriodDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  for (CGroupBox* box : {&m_periodGroup, &m_startGroup, &m_endGroup}) (void)box->InitializeFromDialogItem(this, m_frame);
  // The edits are placeholders: each picker is created with its edit's number plus 1000, so the
  // two do not clash, and then takes the place of the edit found by object name.
  for (auto [picker, edit] : {std::pair{&m_startPicker, &m_startEdit}, std::pair{&m_endPicker, &m_endEdit}}) {
    picker->SetHelpFrame(m_frame);
    (void)picker->CreateWithProject(this, m_project, edit == &m_startEdit ? kStartEditId + 1000 : kEndEditId + 1000);
    (void)picker->ReplaceDialogItem(edit->objectName());
  }
  // Has to precede Refresh, which enables the pickers only for this choice.
  m_specificTimes.setChecked(true);
  if (m_frame != nullptr && m_project != nullptr) {
    m_startTime = m_endTime = GetCurrentUtcFileTime();
    ShowTimes();
  }
  Refresh();
  return result;
}

// Without a project the limit is 0, which leaves real times unaffected.
QVFileTime CProjectDifferenceForPeriodDialog::BranchStart() const {
  return m_project != nullptr ? m_project->GetBranchStartTime() : 0;
}

void CProjectDifferenceForPeriodDialog::ShowTimes() {
  (void)m_startPicker.SetTime(m_startTime);
  (void)m_endPicker.SetTime(m_endTime);
}

// Cuts future times to now before it swaps a reversed pair: with now at 12, a start of 15 and an
// end of 10 become 12 and 10, then 10 and 12. The pickers are rewritten only if something changed.
bool CProjectDifferenceForPeriodDialog::CorrectOrder() {
  const QVFileTime now = GetCurrentUtcFileTime();
  bool changed = false;
  if (m_startTime > now) {
    m_startTime = now;
    changed = true;
  }
  if (m_endTime > now) {
    m_endTime = now;
    changed = true;
  }
  if (m_startTime > m_endTime) {
    std::swap(m_startTime, m_endTime);
    changed = true;
  }
  if (changed) ShowTimes();
  return changed;
}

void CProjectDifferenceForPeriodDialog::SetPeriod(QVFileTime start, QVFileTime end) {
  const QVFileTime now = GetCurrentUtcFileTime();
  const QVFileTime branch = BranchStart();
  // Both ends can land on the same time: for a project branched at 9:00 today, both ends of
  // yesterday become 9:00, which leaves an empty period.
  const auto clamp = [&](QVFileTime t) { return t < branch ? branch : (t > now ? now : t); };
  m_startTime = clamp(start);
  m_endTime = clamp(end);
  ShowTimes();
  (void)CorrectOrder();
}

// The pickers are the source here, and a picker is written back only if its time had to be
// corrected.
void CProjectDifferenceForPeriodDialog::ReadPickers() {
  m_startTime = m_startPicker.GetTime();
  m_endTime = m_endPicker.GetTime();
  const QVFileTime branch = BranchStart();
  if (m_startTime < branch) {
    m_startTime = branch;
    (void)m_startPicker.SetTime(m_startTime);
  }
  if (m_endTime < branch) {
    m_endTime = branch;
    (void)m_endPicker.SetTime(m_endTime);
  }
  (void)CorrectOrder();
}

void CProjectDifferenceForPeriodDialog::OnPreset(int id) {
  const QVFileTime now = GetCurrentUtcFileTime();
  switch (id) {
    case kTodayId:
      SetPeriod(GetLocalDayStart(now), now);
      break;
    case kYesterdayId: {
      const QVFileTime yesterday = AddDaysToFileTime(now, -1);
      SetPeriod(GetLocalDayStart(yesterday), GetLocalDayEnd(yesterday));
      break;
    }
    case kLastSevenDaysId:
      // Counts back seven days from this moment and does not round to the start of a day, unlike
      // the other presets.
      SetPeriod(AddDaysToFileTime(now, -7), now);
      break;
    case kThisMonthId:
      SetPeriod(GetLocalDayStart(GetLocalMonthStart(now)), now);
      break;
    // Specific Times ends up here: the shown times stay, and Refresh unlocks the pickers.
    default:
      break;
  }
  Refresh();
}

void CProjectDifferenceForPeriodDialog::Refresh() {
  if (!IsLoggedIn()) return;
  ReadPickers();
  const bool specific = m_specificTimes.isChecked();
  m_startPicker.setEnabled(specific);
  m_endPicker.setEnabled(specific);
  // Equal times leave the button as it is: the comparison then reports no
  // changes.
  if (m_startTime != m_endTime) m_showDifferences.setEnabled(true);
  update();
}

void CProjectDifferenceForPeriodDialog::EnableControls(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_showDifferences, &m_close, &m_help, &m_today,
                                                          &m_yesterday, &m_lastSevenDays, &m_thisMonth,
                                                          &m_specificTimes, &m_startPicker, &m_endPicker}) {
    control->setEnabled(enabled);
  }
}

void CProjectDifferenceForPeriodDialog::OnShowDifferences() {
  if (m_project == nullptr || m_dataManager == nullptr || m_frame == nullptr) return;
  CProjectDifferenceHierarchyView window(this);
  // Read before the controls are locked, so the comparison uses the times now shown.
  ReadPickers();
  EnableControls(false);
  // Shows the locked controls at once, since the calls below run before control returns to the
  // event loop.
  repaint();
  const QString startText = ToQString(FormatFileTimeText(m_startTime, true, false));
  const QString endText = ToQString(FormatFileTimeText(m_endTime, true, false));
  (void)m_dataManager->SetNameResolutionTime(m_startTime);
  // The resolution time is state held by the data manager, so each name is read before the time
  // changes again, and the reset ends the sequence. A project renamed within the period thus shows
  // its own name at each end.
  const QString startName = ToQString(m_project->GetResolvedName());
  (void)m_dataManager->SetNameResolutionTime(m_endTime);
  const QString endName = ToQString(m_project->GetResolvedName());
  (void)m_dataManager->ResetNameResolutionTime(m_project);
  window.SetSourceCaption(FromQString(HierarchyViewFormat(8674, {startName, startText}), false));
  window.SetTargetCaption(FromQString(HierarchyViewFormat(8674, {endName, endText}), false));
  // The view gets its project, frame, data manager and times before it runs, because RunDialog is
  // the last step that uses it.
  window.m_project = m_project;
  window.m_mainFrame = m_frame;
  window.m_dataManager = m_dataManager;
  window.m_firstTime = m_startTime;
  window.m_secondTime = m_endTime;
  (void)GuiEnvironment().Prompts().RunDialog(window);
  EnableControls(true);
  // Has to follow EnableControls, which also unlocks the pickers; Refresh locks them again if a
  // preset is chosen.
  Refresh();
}
