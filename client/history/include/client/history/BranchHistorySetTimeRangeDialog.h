#pragma once
// CBranchHistorySetTimeRangeDialog (template 4009, "Set Time Range For
// Display"): the period whose branches and merges the branch history window
// loads. Its two time fields keep the range between the earliest time and
// now, start before end, and "&Include All Times" takes the whole range.
// The caller sets the times, the flag and the root project before it runs
// and reads them after OK; Cancel changes nothing.
//
// CBranchHistoryTimeSelection: one of its time fields. Its chooser is the
// project time chooser the client program installs with SetTimeChooser;
// while none is installed the field's own calendar opens.
//
// Thread safety: GUI thread only.

#include <functional>

#include "client/app/ClientNonResizableDialog.h"
#include "client/browser/TimeSelection.h"
#include "platform/Clock.h"

class CBranchHistorySetTimeRangeDialog;
class CMainFrame;
class CProjectEntity;
class QCheckBox;
class QPushButton;

class CBranchHistoryTimeSelection : public CTimeSelection {
  Q_OBJECT

 public:
  // Shows the project's time chooser titled by the string id over *time;
  // true with *time the chosen time at OK.
  using TimeChooser =
      std::function<bool(CMainFrame* frame, CProjectEntity* project, int32_t titleId, QVFileTime* time)>;
  // Installs the chooser of every field; an empty one restores the calendar.
  static void SetTimeChooser(TimeChooser chooser);

  CBranchHistoryTimeSelection(CBranchHistorySetTimeRangeDialog* owner, int32_t titleId);

  void SetChooserContext(CMainFrame* frame, CProjectEntity* project) {
    m_frame = frame;
    m_project = project;
  }
  [[nodiscard]] int32_t GetTitleId() const { return m_titleId; }
  // Tells the owner dialog to update its controls.
  void OnTimeChanged() override;
  void OpenCalendar() override;

 private:
  CBranchHistorySetTimeRangeDialog* m_owner;
  int32_t m_titleId;
  CMainFrame* m_frame = nullptr;
  CProjectEntity* m_project = nullptr;
};

class CBranchHistorySetTimeRangeDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4009;
  static constexpr int kStartId = 3054;
  static constexpr int kEndId = 3053;
  static constexpr int kIncludeAllId = 3052;
  static constexpr int32_t kHelpTopic = 1071;

  explicit CBranchHistorySetTimeRangeDialog(QWidget* ownerView = nullptr);
  ~CBranchHistorySetTimeRangeDialog() override;

  void SetStartTime(QVFileTime time) { m_start = time; }
  void SetEndTime(QVFileTime time) { m_end = time; }
  void SetEarliestTime(QVFileTime time) { m_earliest = time; }
  void SetIncludeAllTimes(bool include) { m_includeAll = include; }
  // The view's root project, for the choosers; borrowed.
  void SetProject(CProjectEntity* project) { m_project = project; }
  [[nodiscard]] QVFileTime GetStartTime() const { return m_start; }
  [[nodiscard]] QVFileTime GetEndTime() const { return m_end; }
  [[nodiscard]] bool GetIncludeAllTimes() const { return m_includeAll; }

  // The fields over their places with their titles and times, the stored
  // position, then UpdateControls.
  bool OnInitDialog() override;
  // Reads the fields, stores the position (option 10), clamps, keeps the
  // check box's state and closes.
  void OnOK() override;
  // Reads the fields, clamps, and enables: the fields unless "&Include All
  // Times" is checked, OK while start and end differ.
  void UpdateControls();
  // Keeps both times between the earliest time and now and start not after
  // end; shows them when anything changed. True when something changed.
  bool ClampTimes();

  [[nodiscard]] CBranchHistoryTimeSelection* StartField() const { return m_startField; }
  [[nodiscard]] CBranchHistoryTimeSelection* EndField() const { return m_endField; }
  [[nodiscard]] QCheckBox* IncludeAllBox() const { return m_includeAllBox; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void ReadFields();
  void ShowTimes();
  void OnIncludeAllClicked();

  CBranchHistoryTimeSelection* m_startField = nullptr;
  CBranchHistoryTimeSelection* m_endField = nullptr;
  QCheckBox* m_includeAllBox = nullptr;
  QPushButton* m_ok = nullptr;
  QVFileTime m_start;
  QVFileTime m_end;
  QVFileTime m_earliest = 0;
  bool m_includeAll = false;
  CProjectEntity* m_project = nullptr;
};
