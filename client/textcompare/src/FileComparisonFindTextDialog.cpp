/*
 * Searches the rows of one comparison pane for a text and has the view show the match. It works as
 * an open dialog driven by its buttons, or unopened through FindNext. The caller sets m_pView,
 * m_pPane and m_nRow first; both routes then end in Find, which cleans the text, stores it in the
 * client options, searches from the current position and continues once from the other end of the
 * text. m_nRow, m_nColumn and m_bSearched hold the position between calls, so a repeated search
 * moves on from the last match.
 */
#include "client/textcompare/FileComparisonFindTextDialog.h"

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/textcompare/FileComparisonViewBase.h"
#include "client/textcompare/TextCompareStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

CFileComparisonFindTextDialog::CFileComparisonFindTextDialog(QWidget* parent)
    : CClientNonResizableDialog(4049, parent),
      m_label(QStringLiteral("Find:"), this),
      m_edit(this),
      m_ignoreCase(QStringLiteral("&Ignore Case"), this),
      m_next(QStringLiteral("&Next"), this),
      m_previous(QStringLiteral("&Previous"), this),
      m_close(QStringLiteral("Close"), this),
      m_help(QStringLiteral("&Help"), this) {
  setObjectName(QStringLiteral("4049"));
  setWindowTitle(QStringLiteral("Find Text"));
  SetTemplateSize(250, 62);
  resize(400, 136);
  m_ignoreCase.setObjectName(QString::number(kIgnoreCaseId));
  m_next.setObjectName(QString::number(kNextId));
  m_previous.setObjectName(QString::number(kPreviousId));
  m_close.setObjectName(QStringLiteral("2"));
  m_help.setObjectName(QStringLiteral("9"));
  (void)m_edit.CreateInParent(this, kEditId);
  m_label.setGeometry(10, 14, 40, 20);
  m_edit.setGeometry(50, 10, 230, 24);
  m_ignoreCase.setGeometry(50, 42, 160, 22);
  m_next.setGeometry(295, 8, 90, 26);
  m_previous.setGeometry(295, 38, 90, 26);
  m_close.setGeometry(295, 68, 90, 26);
  m_help.setGeometry(295, 98, 90, 26);
  m_next.setDefault(true);
  connect(&m_next, &QPushButton::clicked, this, [this] { OnButton(0); });
  connect(&m_previous, &QPushButton::clicked, this, [this] { OnButton(1); });
  connect(&m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(1035);
  });
  connect(&m_edit, &CEditField::changed, this, [this](int id) {
    if (id == kEditId) OnTextChanged();
  });
}

// Rows are searched one at a time, so line breaks are taken out, and tabs with them. They are
// removed, not replaced by blanks: "ab\r\ncd" becomes "abcd".
void CFileComparisonFindTextDialog::SetSearchText(const CCoreString& text) {
  QString stripped = ToQString(text);
  stripped.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('\t'));
  m_strSearchText = stripped;
}

bool CFileComparisonFindTextDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  // Case is ignored unless the stored option says otherwise; the box also stays ticked when there
  // is no main frame to ask.
  m_ignoreCase.setChecked(true);
  CCoreString last;
  if (CMainFrame* frame = GetMainFrame()) {
    const CClientInterfaceOptions* options = frame->GetClientOptions();
    (void)options->GetString(kOptionFindText, last);
    m_ignoreCase.setChecked(options->GetBooleanOrTrue(kOptionIgnoreCase));
  }
  // A text set before the dialog opened, such as the pane's selection, wins over the last one
  // searched for.
  if (m_strSearchText.isEmpty()) SetSearchText(last);
  m_edit.SetText(FromQString(m_strSearchText, false));
  m_edit.setFocus();
  UpdateButtons();
  return result;
}

void CFileComparisonFindTextDialog::OnCancel() {
  EnableAll(false);
  CClientNonResizableDialog::OnCancel();
}

void CFileComparisonFindTextDialog::EnableAll(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_edit, &m_ignoreCase, &m_next, &m_previous, &m_close,
                                                          &m_help}) {
    control->setEnabled(enabled);
  }
}

// Switches everything on first, because OnButton leaves all controls disabled, then takes back
// what does not apply. Next needs a text; Previous also needs a row above: off at m_nRow 0, on
// after a match in row 7.
void CFileComparisonFindTextDialog::UpdateButtons() {
  EnableAll(true);
  m_next.setEnabled(!m_edit.Text().isEmpty());
  m_previous.setEnabled(!m_edit.Text().isEmpty() && m_nRow > 0);
}

void CFileComparisonFindTextDialog::OnTextChanged() {
  // A new text is searched from the top of the file.
  m_nRow = 0;
  m_nColumn = 0;
  // With the flag cleared, SearchFrom tests row 0, column 0 itself instead of stepping past it.
  m_bSearched = false;
  UpdateButtons();
}

// Direction 0 searches down, another value up. The controls stay disabled until Find returns, also
// while its message is up.
void CFileComparisonFindTextDialog::OnButton(int32_t direction) {
  m_nDirection = direction;
  EnableAll(false);
  m_bIgnoreCase = m_ignoreCase.isChecked();
  (void)Find(direction == 0 ? 1 : -1, m_edit.Text(), false);
  UpdateButtons();
}

// Searches for the text already in m_strSearchText and never reads the edit field, so the dialog
// need not be open. A direction other than 0 or 1 is refused.
bool CFileComparisonFindTextDialog::FindNext(int32_t direction) {
  if (direction != 0 && direction != 1) return false;
  return Find(direction == 0 ? 1 : -1, m_strSearchText, false);
}

// Filler rows that hold no line are skipped, and so are rows hidden while only changes are shown;
// a match there could not be displayed.
bool CFileComparisonFindTextDialog::RowCounts(int32_t row) const {
  const CFileDisplayEntry* entry = m_pPane->GetEntry(row);
  if (entry == nullptr || entry->GetType() == EFileDisplayRowType::kNoLine || !entry->HasLine()) return false;
  CFileDisplayManager* model = m_pPane->GetDisplayManager();
  return model == nullptr || !model->GetChangesOnly() || model->IsVisibleRow(row);
}

// The start position is included on a first search and left out afterwards. After a match at
// column 4, a search down resumes at column 5 and a search up at column 3. The outputs are written
// only when the result is true.
bool CFileComparisonFindTextDialog::SearchFrom(int32_t step, int32_t row, int32_t column, int32_t* foundRow,
                                               int32_t* foundColumn) const {
  if (m_bSearched) {
    if (step > 0) {
      ++column;
    } else if (column >= 1) {
      // The current row up to column - 1 still counts, so a match at
      // column 0 is found from column 1.
      --column;
    } else {
      // Nothing lies left of column 0, so the search goes on at the end of the row above;
      // lastIndexOf reads -1 as the last character. From row 0 this gives row -1, which ends the
      // loop below at once.
      --row;
      column = -1;
    }
  }
  const Qt::CaseSensitivity cs = m_bIgnoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (; row >= 0 && m_pPane->GetEntry(row) != nullptr; row += step) {
    if (RowCounts(row)) {
      const QString text = ToQString(m_pPane->GetLineText(row));
      const qsizetype at = step > 0 ? text.indexOf(m_strSearchText, column, cs)
                                    : text.lastIndexOf(m_strSearchText, column < 0 ? -1 : column, cs);
      if (at >= 0) {
        *foundRow = row;
        *foundColumn = static_cast<int32_t>(at);
        return true;
      }
    }
    column = step > 0 ? 0 : -1;
  }
  return false;
}

void CFileComparisonFindTextDialog::ShowMatch(int32_t row, int32_t column, int32_t length, bool quiet) {
  (void)m_pView->SelectTextRange(row, column, length);
  if (!quiet) m_pView->RefreshPanes();
}

// Returns false without a target or a main frame, before the position or the options change. An
// empty text is never searched but still leads to the message, unless quiet is set.
bool CFileComparisonFindTextDialog::Find(int32_t step, const QString& text, bool quiet) {
  CMainFrame* frame = GetMainFrame();
  if (!HasSearchTarget() || frame == nullptr) return false;
  SetSearchText(FromQString(text, true));
  if (!quiet) {
    CClientInterfaceOptions* options = frame->GetClientOptions();
    (void)options->SetString(kOptionFindText, FromQString(m_strSearchText, false));
    (void)options->SetBoolean(kOptionIgnoreCase, m_bIgnoreCase);
  }
  int32_t row = -1;
  int32_t column = 0;
  bool found = !m_strSearchText.isEmpty() && SearchFrom(step, m_nRow, m_nColumn, &row, &column);
  // The first pass stops at the end of the text it runs towards. The second one starts at row 0
  // when searching down, or at the last character of the last row when searching up: column 9 for
  // a line of 10 characters, 0 for an empty one.
  if (!found && !m_strSearchText.isEmpty()) {
    int32_t startRow = 0;
    int32_t startColumn = 0;
    if (step < 0) {
      startRow = m_pPane->GetRowCount() - 1;
      startColumn = std::max<int32_t>(0, static_cast<int32_t>(ToQString(m_pPane->GetLineText(startRow)).size()) - 1);
    }
    found = SearchFrom(step, startRow, startColumn, &row, &column);
  }
  if (!found) {
    if (!quiet) {
      const int32_t id = m_bSearched && m_nRow != -1 ? 8284 : 8285;
      const QString message = ToQString(TextCompareText(id)).replace(QStringLiteral("%s"), m_strSearchText);
      // A dialog that was never opened cannot sensibly own a message box, so the view does
      // instead.
      QWidget* owner = isVisible() || m_pView == nullptr ? static_cast<QWidget*>(this) : static_cast<QWidget*>(m_pView);
      (void)frame->ShowMessage(owner,
                               FromQString(message, false), kMbIconInformation);
    }
  } else {
    m_nRow = row;
    m_nColumn = column;
    ShowMatch(row, column, static_cast<int32_t>(m_strSearchText.size()), quiet);
  }
  // Set after a failed search too, where the position stays as it was; OnTextChanged clears it
  // again.
  m_bSearched = true;
  return found;
}
