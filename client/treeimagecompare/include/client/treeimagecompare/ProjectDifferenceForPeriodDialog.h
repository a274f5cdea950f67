#pragma once
// CProjectDifferenceForPeriodDialog: "Project Comparison For Period"
// (dialog 4095) of the project view's command 6189: a period chosen by the
// presets Today, Yesterday, Last Seven Days and This Month or by two time
// pickers ("Specific Times"), each end kept between the project's branch
// start and now, the start never after the end; "Show Differences..."
// opens a CProjectDifferenceHierarchyView over the period, as often as the
// user likes.
//
// CProjectDifferenceTimeSelection: one of its two pickers; a picked time
// makes the dialog read and correct both.
//
// Thread safety: GUI thread only.

#include <QPushButton>
#include <QRadioButton>

#include "client/app/ClientNonResizableDialog.h"
#include "client/browser/TimeSelection.h"
#include "gui/GroupBox.h"
#include "platform/Clock.h"

class CDataManager;
class CMainFrame;
class CProjectDifferenceForPeriodDialog;
class CProjectDifferenceHierarchyView;
class CProjectEntity;

class CProjectDifferenceTimeSelection : public CTimeSelection {
  Q_OBJECT

 public:
  CProjectDifferenceTimeSelection() = default;
  ~CProjectDifferenceTimeSelection() override = default;

  void OnTimeChanged() override;

  CProjectDifferenceForPeriodDialog* m_dialog = nullptr;
};

class CProjectDifferenceForPeriodDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4095;
  static constexpr int kShowDifferencesId = 3396;
  static constexpr int kStartEditId = 3397;
  static constexpr int kEndEditId = 3395;
  static constexpr int kStartGroupId = 3402;
  static constexpr int kEndGroupId = 3399;
  static constexpr int kPeriodGroupId = 3398;
  static constexpr int kTodayId = 3404;
  static constexpr int kYesterdayId = 3405;
  static constexpr int kLastSevenDaysId = 3400;
  static constexpr int kThisMonthId = 3403;
  static constexpr int kSpecificTimesId = 3401;
  static constexpr int kHelpTopic = 1065;
  static constexpr int kCommandId = 6189;

  // frame: the owner; data manager and project borrowed.
  CProjectDifferenceForPeriodDialog(CMainFrame* frame, CDataManager* dataManager, CProjectEntity* project,
                                    QWidget* parent);
  ~CProjectDifferenceForPeriodDialog() override;

  bool OnInitDialog() override;
  // Logged in through the owner; the presets and pickers act only then.
  [[nodiscard]] virtual bool IsLoggedIn() const { return IsConnected(); }

  // The presets (each ends with Refresh).
  void OnPreset(int id);
  // Both pickers read, clamped to the branch start, the order corrected.
  void ReadPickers();
  void Refresh();
  // Button 3396: the comparison window over the period, run modally.
  void OnShowDifferences();

  [[nodiscard]] QVFileTime GetStartTime() const { return m_startTime; }
  [[nodiscard]] QVFileTime GetEndTime() const { return m_endTime; }
  [[nodiscard]] CProjectDifferenceTimeSelection& StartPicker() { return m_startPicker; }
  [[nodiscard]] CProjectDifferenceTimeSelection& EndPicker() { return m_endPicker; }
  [[nodiscard]] QRadioButton* Preset(int id);
  [[nodiscard]] QPushButton& ShowDifferencesButton() { return m_showDifferences; }

 private:
  // start and end clamped into [branch start, now], shown, the order
  // corrected.
  void SetPeriod(QVFileTime start, QVFileTime end);
  // True when anything changed.
  bool CorrectOrder();
  void ShowTimes();
  [[nodiscard]] QVFileTime BranchStart() const;
  void EnableControls(bool enabled);

  CMainFrame* m_frame;
  CDataManager* m_dataManager;
  CProjectEntity* m_project;
  QPushButton m_showDifferences;
  QPushButton m_close;
  QPushButton m_help;
  CGroupBox m_startGroup;
  CGroupBox m_endGroup;
  CGroupBox m_periodGroup;
  QRadioButton m_today;
  QRadioButton m_yesterday;
  QRadioButton m_lastSevenDays;
  QRadioButton m_thisMonth;
  QRadioButton m_specificTimes;
  QWidget m_startEdit;
  QWidget m_endEdit;
  CProjectDifferenceTimeSelection m_startPicker;
  CProjectDifferenceTimeSelection m_endPicker;
  QVFileTime m_startTime;
  QVFileTime m_endTime;
};
