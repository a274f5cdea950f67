/*
 * Asks the user for one keyword in a small fixed-size dialog. The constructor places and connects
 * the controls, OnInitDialog sets their starting state, and OnOK puts the typed text into
 * m_keyword before the base class takes over. An empty text is refused twice, by the state of the
 * Add button and again in OnOK.
 */
#include "client/textcompare/ColorProfileAddKeywordDialog.h"

#include <QLabel>

#include "ColorProfileMessages.h"
#include "client/app/ClientPictures.h"
#include "client/textcompare/ColorProfileStrings.h"
#include "gui/GuiText.h"

CColorProfileAddKeywordDialog::CColorProfileAddKeywordDialog(QWidget* parent)
    : CClientNonResizableDialog(kTemplateId, parent) {
  RegisterColorProfileStrings();
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(ToQString(ColorProfileText(4034)));
  resize(330, 82);
  auto* label = new QLabel(QStringLiteral("Keyword:"), this);
  label->setGeometry(12, 14, 70, 18);
  const auto place = [this](QWidget& control, int id, int x, int y, int width, int height) {
    control.setParent(this);
    control.setObjectName(QString::number(id));
    control.setGeometry(x, y, width, height);
  };
  place(m_edit, 3139, 84, 12, 234, 22);
  place(m_ok, kDialogOkId, 78, 46, 76, 26);
  m_ok.setText(QStringLiteral("Add"));
  m_ok.setDefault(true);
  place(m_cancel, kDialogCancelId, 160, 46, 76, 26);
  m_cancel.setText(QStringLiteral("Cancel"));
  place(m_help, 9, 242, 46, 76, 26);
  m_help.setText(QStringLiteral("Help"));
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] { color_profile_ui::ShowHelp(GetMainFrame(), kHelpTopic); });
  connect(&m_edit, &QLineEdit::textChanged, this, [this] { m_ok.setEnabled(!m_edit.text().isEmpty()); });
}

CColorProfileAddKeywordDialog::~CColorProfileAddKeywordDialog() = default;

bool CColorProfileAddKeywordDialog::OnInitDialog() {
  if (!CClientNonResizableDialog::OnInitDialog()) {
    return false;
  }
  (void)SetIcon(kIconClient);
  // textChanged fires only when the text changes, so without this line an edit that starts empty
  // would leave Add enabled.
  m_ok.setEnabled(!m_edit.text().isEmpty());
  m_edit.setFocus();
  return true;
}

void CColorProfileAddKeywordDialog::OnOK() {
  // Holds the button's rule for a call that does not come from the button; m_keyword keeps its
  // value and the base class is not reached.
  if (m_edit.text().isEmpty()) {
    return;
  }
  m_keyword = FromQString(m_edit.text(), false);
  CClientNonResizableDialog::OnOK();
}
