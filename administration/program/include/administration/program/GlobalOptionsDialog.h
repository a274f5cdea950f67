#pragma once
// CGlobalOptionsDialog: "Global Options", the system-wide options the
// central server keeps for every user and the system's date format
// (command 4062). The options are fetched when the dialog opens; a failed
// fetch leaves everything unchecked and OK disabled, so that OK never
// clears options it never saw. OK switches the program's own date order at
// once, then stores the options and closes only when the store succeeds.
//
// Thread safety: GUI thread only.

#include <array>
#include <cstdint>

#include "administration/program/AdminNonResizableDialog.h"
#include "foundation/GlobalOptions.h"
#include "gui/GroupBox.h"

class CMainFrame;
class QCheckBox;
class QPushButton;
class QRadioButton;

class CGlobalOptionsDialog : public CAdminNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 3020;
  static constexpr int kUserOptionsGroupId = 2154;
  static constexpr int kDateFormatGroupId = 2146;
  // The five flags' boxes, in the order of the flags.
  static constexpr std::array<int, 5> kFlagIds = {2153, 2152, 2151, 2150, 2145};
  static constexpr int kMonthFirstId = 2148;
  static constexpr int kDayFirstId = 2147;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1015;

  explicit CGlobalOptionsDialog(QWidget* parent);
  ~CGlobalOptionsDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;

  [[nodiscard]] const CGlobalOptions& GetOptions() const { return m_options; }
  [[nodiscard]] QCheckBox* FlagBox(size_t index) const { return m_flags.at(index); }
  [[nodiscard]] QRadioButton* MonthFirstButton() const { return m_monthFirst; }
  [[nodiscard]] QRadioButton* DayFirstButton() const { return m_dayFirst; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }

 private:
  void Fill();
  void ReadControls();
  // The boxes and buttons; OK also needs a fetched record.
  void SetControlsEnabled(bool enabled);

  CGroupBox m_userGroup;
  CGroupBox m_dateGroup;
  std::array<QCheckBox*, 5> m_flags{};
  QRadioButton* m_monthFirst;
  QRadioButton* m_dayFirst;
  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  CGlobalOptions m_options;
  bool m_fetched = false;
};

// Wires command 4062 of the frame to the dialog.
void InstallGlobalOptionsCommand(CMainFrame& frame);
