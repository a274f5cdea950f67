/*
 * Asks for a line number and hands it back in m_nLine. The caller sets m_nMinLine, m_nMaxLine and
 * a starting m_nLine before running the dialog; OnInitDialog writes them into the prompt and the
 * field, typing is reduced to digits, and OnOK stores the accepted number just before closing.
 */
#include "client/textcompare/FileGotoLineDialog.h"

#include <QRegularExpression>
#include <algorithm>

#include "client/app/MainFrame.h"
#include "client/textcompare/TextCompareStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

CFileGotoLineDialog::CFileGotoLineDialog(QWidget* parent)
    : CClientNonResizableDialog(4051, parent),
      m_edit(this),
      m_prompt(QStringLiteral("Line Number:"), this),
      m_ok(QStringLiteral("&OK"), this),
      m_cancel(QStringLiteral("Cancel"), this),
      m_help(QStringLiteral("&Help"), this) {
  setObjectName(QStringLiteral("4051"));
  setWindowTitle(QStringLiteral("Go To Line"));
  SetTemplateSize(186, 62);
  m_prompt.setObjectName(QString::number(kStaticId));
  m_ok.setObjectName(QStringLiteral("1"));
  m_cancel.setObjectName(QStringLiteral("2"));
  m_help.setObjectName(QStringLiteral("9"));
  (void)m_edit.CreateInParent(this, kEditId);
  m_prompt.setGeometry(10, 10, 260, 20);
  m_edit.setGeometry(10, 34, 180, 24);
  m_ok.setGeometry(10, 68, 80, 26);
  m_cancel.setGeometry(100, 68, 80, 26);
  m_help.setGeometry(190, 68, 80, 26);
  m_ok.setDefault(true);
  connect(&m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(&m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(1082);
  });
  connect(&m_edit, &CEditField::changed, this, [this](int id) {
    if (id == kEditId) OnTextChanged();
  });
}

bool CFileGotoLineDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  if (GetMainFrame() != nullptr) {
    QString text = ToQString(TextCompareText(8316));
    // The two %ld marks are filled in turn: once the first is replaced by the minimum, the same
    // search finds the second. Swapping these lines would swap the numbers shown.
    text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(m_nMinLine));
    text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(m_nMaxLine));
    m_prompt.setText(text);
    m_edit.SetText(FromQString(QString::number(m_nLine), false));
  }
  EnableAll(true);
  m_edit.setFocus();
  return result;
}

void CFileGotoLineDialog::EnableAll(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_edit, &m_ok, &m_cancel, &m_help}) {
    control->setEnabled(enabled);
  }
}

void CFileGotoLineDialog::OnTextChanged() {
  QString digits = m_edit.Text();
  digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
  // Writing back just when something was dropped ends the round trip: a change signal raised by
  // this SetText finds digits alone and stops.
  if (digits != m_edit.Text()) m_edit.SetText(FromQString(digits, false));
}

// An empty field returns 0 without clamping, which lets OnOK reject it when the minimum is 1. With
// a range of 1 to 200, "0" gives 1 and "999" gives 200.
int32_t CFileGotoLineDialog::GetEnteredLine() const {
  const QString text = m_edit.Text();
  if (text.isEmpty()) return 0;
  bool ok = false;
  // Eighteen digits fit a signed 64-bit number, so a very long entry clamps to the maximum and
  // does not overflow.
  const qlonglong value = text.left(18).toLongLong(&ok);
  if (!ok) return m_nMaxLine;
  return static_cast<int32_t>(std::clamp<qlonglong>(value, m_nMinLine, m_nMaxLine));
}

void CFileGotoLineDialog::OnOK() {
  CMainFrame* frame = GetMainFrame();
  if (frame != nullptr) {
    // The controls stay disabled while the message is up and are enabled again before returning,
    // so the user can correct the entry.
    EnableAll(false);
    m_nLine = GetEnteredLine();
    if (m_nLine < m_nMinLine || m_nLine > m_nMaxLine) {
      QString text = ToQString(TextCompareText(8315));
      text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(m_nMinLine));
      text.replace(text.indexOf(QStringLiteral("%ld")), 3, QString::number(m_nMaxLine));
      (void)frame->ShowMessage(this, FromQString(text, false), kMbIconError);
      EnableAll(true);
      return;
    }
  }
  CClientNonResizableDialog::OnOK();
}
