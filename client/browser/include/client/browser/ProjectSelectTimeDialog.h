#pragma once
// "Select Time" (dialog 4102): a point in time for a project, typed or
// picked in a time field, or taken from one of the project's labels by a
// click on its row. The branch history window opens it from its "from"
// and "to" fields (QVClient installs it as their chooser) with the caption
// "Select Start Time" or "Select End Time". It changes nothing. Without a
// project the label list is disabled and the name field shows the current
// database. OK and the close box return 1 (OK with the field's time, the
// close box with the time last set by the caller or a label click); Cancel
// returns 2. The placement is kept in option 110.
//
// The labels load on the request runner.
//
// Thread safety: GUI thread; the load touches only the entities.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/app/ClientResizableDialog.h"
#include "client/browser/HistoryViewControl.h"
#include "client/browser/TimeSelection.h"
#include "client/data/FileHistory.h"
#include "platform/Clock.h"

class CDataManager;
class CMainFrame;
class CProjectEntity;
class CStaticField;
class QLabel;
class QListWidget;
class QPushButton;

// The label list of the select-time dialog.
class CProjectSelectTimeHistoryViewControl : public CHistoryViewControl {
  Q_OBJECT

 public:
  CProjectSelectTimeHistoryViewControl() = default;
  ~CProjectSelectTimeHistoryViewControl() override;
};

class CProjectSelectTimeDialog : public CClientResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4102;
  static constexpr int kPlaceholderId = 3435;
  static constexpr int kNameFieldId = 3436;
  static constexpr int kNameLabelId = 3437;
  static constexpr int kTimeFieldId = 3438;
  static constexpr int kTimeLabelId = 3439;
  static constexpr int kChildId = 265;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kOptionPosition = 110;

  explicit CProjectSelectTimeDialog(QWidget* owner = nullptr);
  ~CProjectSelectTimeDialog() override;

  // Before the run.
  void SetMainFrame(CMainFrame* frame);
  void SetDataManager(CDataManager* manager) { m_manager = manager; }
  void SetProject(CProjectEntity* project) { m_project = project; }
  void SetChosenTime(QVFileTime time) { m_time = time; }
  void SetCaptionId(int32_t id) { m_captionId = id; }

  // After result 1.
  [[nodiscard]] QVFileTime GetChosenTime() const { return m_time; }
  [[nodiscard]] CDataManager* GetDataManagerField() const { return m_manager; }
  // Runs the dialog over frame for project (may be null) titled by
  // titleId, starting at *time; true with *time the chosen time when it
  // ended with 1. The branch history's time fields use it as their
  // chooser.
  static bool Choose(CMainFrame* frame, CProjectEntity* project, int32_t titleId, QVFileTime* time);
  // The help topic of the caption id; 0 for none.
  [[nodiscard]] static int32_t HelpTopicFor(int32_t captionId);

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  // A label row clicked: its time into the field (only while connected).
  void OnLabelPicked();

  [[nodiscard]] CTimeSelection& TimeField() { return m_timeField; }
  [[nodiscard]] CProjectSelectTimeHistoryViewControl& List() { return m_list; }
  [[nodiscard]] CStaticField* NameField() const { return m_nameField; }
  [[nodiscard]] QLabel* NameLabel() const { return m_nameLabel; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] bool IsLoading() const { return m_loading; }

 protected:
  void OnResized() override;
  void SaveWindowPlacement() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void LoadLabels();
  void Finish();

  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CTimeSelection m_timeField;
  CStaticField* m_nameField;
  QLabel* m_nameLabel;
  QLabel* m_timeLabel;
  QListWidget* m_placeholder;
  QWidget* m_timePlaceholder;
  QWidget* m_listHost;
  CProjectSelectTimeHistoryViewControl m_list;
  std::vector<std::unique_ptr<CFileHistoryElementLabel>> m_labels;
  CMainFrame* m_frame = nullptr;
  CDataManager* m_manager = nullptr;
  CProjectEntity* m_project = nullptr;
  QVFileTime m_time;
  int32_t m_captionId = 8116;
  bool m_loading = false;
  bool m_finished = false;
};
