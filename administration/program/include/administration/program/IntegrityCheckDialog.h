#pragma once
// CIntegrityCheckDialog: "Database Integrity Analysis" (command 4009):
// asks the data server to check one database (79), optionally repairing
// it, and follows the analysis through the integrity notifications (80)
// that the frame hands it on the GUI thread: the bar only moves forward,
// and the finished notification ends the wait with the result's message.
// Close stays enabled while the analysis runs and stops following it; a
// wait with no notification for this database for 600 s ends with the
// failure message; a lost connection closes the dialog without one.
//
// While it is open the opening command makes it the frame's integrity
// target; afterwards, when IsDone, the command rebuilds the tree.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "administration/program/MainFrame.h"
#include "foundation/CoreString.h"
#include "platform/gui/GuiTimer.h"

class CStaticField;
class QCheckBox;
class QProgressBar;
class QPushButton;

class CIntegrityCheckDialog : public CAdminNonResizableDialog, public CIntegrityCheckTarget {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3021;
  static constexpr int kNameId = 2155;
  static constexpr int kFixId = 2156;
  static constexpr int kPerformId = 2157;
  static constexpr int kProgressId = 2158;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1040;
  // How long the wait lasts without a notification for this database.
  static constexpr uint32_t kSilenceLimitMs = 600'000;

  explicit CIntegrityCheckDialog(QWidget* parent);
  ~CIntegrityCheckDialog() override;

  // Before the dialog runs.
  void SetDatabase(int32_t cp, int32_t ds, int64_t db, const CCoreString& name);

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnPerformAnalysis();

  void OnIntegrityCheckProgress(const std::array<int32_t, 6>& values) override;
  void OnIntegrityConnectionLost() override;

  // An analysis was asked for and the tree should be rebuilt.
  [[nodiscard]] bool IsDone() const { return m_done; }
  [[nodiscard]] bool IsRunning() const { return m_running; }
  [[nodiscard]] QProgressBar* ProgressBar() const { return m_progress; }
  [[nodiscard]] QCheckBox* FixErrorsBox() const { return m_fix; }
  [[nodiscard]] QPushButton* PerformButton() const { return m_perform; }
  [[nodiscard]] QPushButton* CloseButton() const { return m_close; }

 private:
  enum class EOutcome { kFinished, kFailed, kLost };
  void ShowProgress(int32_t progress);
  void Finish(EOutcome outcome);

  CStaticField* m_nameField;
  QProgressBar* m_progress;
  QCheckBox* m_fix;
  QPushButton* m_perform;
  QPushButton* m_close;
  QPushButton* m_help;
  int32_t m_cp = -1;
  int32_t m_ds = -1;
  int64_t m_db = -1;
  CCoreString m_name;
  int32_t m_highest = 0;
  int32_t m_repaired = 0;
  bool m_running = false;
  bool m_done = false;
  CGuiTimer m_silence;
};
