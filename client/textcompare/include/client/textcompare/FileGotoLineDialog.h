#pragma once
// CFileGotoLineDialog (dialog 4051, "Go To Line"): asks for a line number
// between m_nMinLine and m_nMaxLine; m_nLine is the proposed line in and
// the entered line out. Only digits stay in its field.
//
// Thread safety: GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <cstdint>

#include "client/app/ClientNonResizableDialog.h"
#include "gui/EditField.h"

class CFileGotoLineDialog : public CClientNonResizableDialog {
 public:
  static constexpr int kEditId = 3218;
  static constexpr int kStaticId = 3219;

  explicit CFileGotoLineDialog(QWidget* parent);

  // The field read as a decimal number clamped into the range; 0 when it
  // is empty.
  [[nodiscard]] int32_t GetEnteredLine() const;

  bool OnInitDialog() override;
  void OnOK() override;
  [[nodiscard]] CEditField& Edit() { return m_edit; }
  [[nodiscard]] QLabel& Prompt() { return m_prompt; }

  int32_t m_nLine = 0;
  int32_t m_nMinLine = 0;
  int32_t m_nMaxLine = 0;

 private:
  void OnTextChanged();
  void EnableAll(bool enabled);

  CEditField m_edit;
  QLabel m_prompt;
  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;
};
