#pragma once
// "Resource File Normalization Options" (dialog 4114, command 6182):
// whether resource files are normalised before they are compared, and the
// files that count as resource files. The box starts checked while option
// 108 is missing; the edit is enabled only while the box is checked, and a
// checked box needs a pattern. OK stores option 108 and the
// pattern as typed in option 109; the file is written with the
// session's options.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

class CResourceNormalizationOptionsDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4114;
  static constexpr int kEnableId = 3459;
  static constexpr int kPatternId = 3460;
  static constexpr int kHelpId = 9;
  static constexpr int32_t kHelpTopic = 1102;

  explicit CResourceNormalizationOptionsDialog(QWidget* parent);
  ~CResourceNormalizationOptionsDialog() override;

  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void UpdateControls();

  [[nodiscard]] QCheckBox* EnableBox() const { return m_enable; }
  [[nodiscard]] QLineEdit* PatternEdit() const { return m_pattern; }
  [[nodiscard]] QPushButton* OkButton() const { return m_ok; }
  [[nodiscard]] QPushButton* HelpButton() const { return m_help; }

 private:
  void DisableAll();

  QPushButton* m_ok;
  QPushButton* m_cancel;
  QPushButton* m_help;
  QCheckBox* m_enable;
  QLineEdit* m_pattern;
};
