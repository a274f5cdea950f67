#pragma once
// CColorProfileAddKeywordDialog (dialog 4034, "Add Keyword"): asks for one
// keyword of a colour profile; its OK ("Add") is enabled only while the
// text is not empty. The add/edit dialog runs it modally and reads the
// keyword after OK.
//
// Thread safety: GUI thread only.

#include <QLineEdit>
#include <QPushButton>

#include "client/app/ClientNonResizableDialog.h"
#include "foundation/CoreString.h"

class CColorProfileAddKeywordDialog : public CClientNonResizableDialog {
  Q_OBJECT

 public:
  static constexpr int kTemplateId = 4034;
  static constexpr int kHelpTopic = 1052;

  explicit CColorProfileAddKeywordDialog(QWidget* parent);
  ~CColorProfileAddKeywordDialog() override;

  bool OnInitDialog() override;
  // Keeps the entered text, then ends with 1.
  void OnOK() override;
  // The text entered when OK ended the dialog; empty before.
  [[nodiscard]] const CCoreString& GetKeyword() const { return m_keyword; }

  QLineEdit m_edit;
  QPushButton m_ok;
  QPushButton m_cancel;
  QPushButton m_help;

 private:
  CCoreString m_keyword;
};
