#include "client/textcompare/FileMergeFindAndReplaceDialog.h"

#include <initializer_list>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/textcompare/FileMergeEditControl.h"
#include "client/textcompare/MergeEditStrings.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

CFileMergeFindAndReplaceDialog::CFileMergeFindAndReplaceDialog(QWidget* parent)
    : CFileComparisonFindTextDialog(parent),
      m_replaceLabel(QStringLiteral("Replace With:"), this),
      m_search(QStringLiteral("&Search"), this),
      m_replace(QStringLiteral("&Replace"), this),
      m_replaceAll(QStringLiteral("Replace &All"), this),
      m_skip(QStringLiteral("S&kip"), this),
      m_searchBackwards(QStringLiteral("Search &Backwards"), this),
      m_replaceWith(this) {
  setObjectName(QStringLiteral("4053"));
  setWindowTitle(QStringLiteral("Find And Replace"));
  SetTemplateSize(336, 105);
  resize(540, 180);
  // The find dialog's own buttons and its reaction to the text give way
  // to this dialog's.
  NextButton().hide();
  PreviousButton().hide();
  disconnect(&Edit(), &CEditField::changed, this, nullptr);
  m_search.setObjectName(QString::number(kSearchId));
  m_replace.setObjectName(QString::number(kReplaceId));
  m_replaceAll.setObjectName(QString::number(kReplaceAllId));
  m_skip.setObjectName(QString::number(kSkipId));
  m_searchBackwards.setObjectName(QString::number(kBackwardsId));
  (void)m_replaceWith.CreateInParent(this, kReplaceWithId);
  Edit().setGeometry(100, 10, 300, 24);
  m_replaceLabel.setGeometry(10, 46, 90, 20);
  m_replaceWith.setGeometry(100, 42, 300, 24);
  IgnoreCaseBox().setGeometry(100, 76, 160, 22);
  m_searchBackwards.setGeometry(100, 102, 160, 22);
  m_search.setGeometry(420, 8, 110, 26);
  m_replace.setGeometry(420, 38, 110, 26);
  m_replaceAll.setGeometry(420, 68, 110, 26);
  m_skip.setGeometry(420, 98, 110, 26);
  for (QObject* child : children()) {
    auto* button = qobject_cast<QPushButton*>(child);
    if (button == nullptr) continue;
    if (button->objectName() == QStringLiteral("2")) button->setGeometry(300, 140, 110, 26);
    if (button->objectName() == QStringLiteral("9")) {
      button->setGeometry(420, 140, 110, 26);
      disconnect(button, &QPushButton::clicked, this, nullptr);
      connect(button, &QPushButton::clicked, this, [this] {
        if (CMainFrame* frame = GetMainFrame()) (void)frame->ShowHelpTopic(kHelpTopic);
      });
    }
  }
  m_search.setDefault(true);
  connect(&m_search, &QPushButton::clicked, this, [this] { OnSearch(); });
  connect(&m_replace, &QPushButton::clicked, this, [this] { OnReplace(); });
  connect(&m_replaceAll, &QPushButton::clicked, this, [this] { OnReplaceAll(); });
  connect(&m_skip, &QPushButton::clicked, this, [this] { OnSkip(); });
  connect(&m_searchBackwards, &QCheckBox::clicked, this, [this] { OnChanged(); });
  connect(&Edit(), &CEditField::changed, this, [this](int) { OnChanged(); });
  connect(&m_replaceWith, &CEditField::changed, this, [this](int) { OnChanged(); });
}

bool CFileMergeFindAndReplaceDialog::OnInitDialog() {
  const bool result = CFileComparisonFindTextDialog::OnInitDialog();
  IgnoreCaseBox().setChecked(false);
  m_searchBackwards.setChecked(false);
  CCoreString replacement;
  if (CMainFrame* frame = GetMainFrame()) replacement = frame->GetClientOptions()->GetMergeReplaceText();
  m_replaceWith.SetText(replacement);
  Edit().setFocus();
  m_bHasMatch = false;
  UpdateMergeButtons();
  return result;
}

bool CFileMergeFindAndReplaceDialog::HasSearchTarget() const { return m_pEditControl != nullptr && m_pPane != nullptr; }

QString CFileMergeFindAndReplaceDialog::FindText() const {
  return const_cast<CFileMergeFindAndReplaceDialog*>(this)->Edit().Text();
}

void CFileMergeFindAndReplaceDialog::ShowMatch(int32_t row, int32_t column, int32_t length, bool /*quiet*/) {
  if (m_pEditControl == nullptr) return;
  const int32_t first = m_pEditControl->ColumnOfTextIndex(row, column);
  const int32_t last = m_pEditControl->ColumnOfTextIndex(row, column + length) - 1;
  m_pEditControl->SetSelection(row, first, row, std::max(first, last));
  m_pEditControl->SetCaret(row, first);
  m_pEditControl->ScrollCaretIntoView();
  m_matchLength = length;
  m_bHasMatch = true;
  m_pEditControl->update();
}

void CFileMergeFindAndReplaceDialog::EnableAllButtons(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&IgnoreCaseBox(), &m_searchBackwards, &m_search, &m_replace,
                                                          &m_replaceAll, &m_skip}) {
    control->setEnabled(enabled);
  }
}

void CFileMergeFindAndReplaceDialog::UpdateMergeButtons() {
  EnableAllButtons(true);
  m_search.setEnabled(!FindText().isEmpty());
  m_replace.setEnabled(m_bHasMatch);
  m_replaceAll.setEnabled(m_bHasMatch);
  m_skip.setEnabled(m_bHasMatch);
}

void CFileMergeFindAndReplaceDialog::OnChanged() {
  m_bSearched = false;
  m_bHasMatch = false;
  UpdateMergeButtons();
}

void CFileMergeFindAndReplaceDialog::StoreTexts() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr) return;
  CClientInterfaceOptions* options = frame->GetClientOptions();
  (void)options->SetTextSearchText(FromQString(FindText(), false));
  (void)options->SetMergeReplaceText(m_replaceWith.GetText());
}

bool CFileMergeFindAndReplaceDialog::FindNextMatch(bool quiet) {
  m_bHasMatch = false;
  m_nDirection = m_searchBackwards.isChecked() ? 1 : 0;
  m_bIgnoreCase = IgnoreCaseBox().isChecked();
  EnableAllButtons(false);
  const bool found = Find(m_nDirection == 0 ? 1 : -1, FindText(), quiet);
  UpdateMergeButtons();
  return found;
}

void CFileMergeFindAndReplaceDialog::OnSearch() {
  if (GetMainFrame() == nullptr || m_pEditControl == nullptr) return;
  StoreTexts();
  // A first search starts at the current position; a further one goes on
  // past the match it found.
  if (!m_bHasMatch) m_bSearched = false;
  (void)FindNextMatch(false);
}

void CFileMergeFindAndReplaceDialog::OnReplace() {
  if (!m_bHasMatch || m_pEditControl == nullptr || GetMainFrame() == nullptr) return;
  const int32_t row = m_nRow;
  const int32_t column = m_nColumn;
  const int32_t first = m_pEditControl->ColumnOfTextIndex(row, column);
  const int32_t last = m_pEditControl->ColumnOfTextIndex(row, column + m_matchLength) - 1;
  m_pEditControl->SetSelection(row, first, row, std::max(first, last));
  m_pEditControl->SetCaret(row, first);
  const QString replacement = m_replaceWith.Text();
  (void)m_pEditControl->Model().ReplaceSelectionWithText(
      CFileMergeEditModel::FromUtf8(replacement.toUtf8().toStdString()));
  if (m_searchBackwards.isChecked()) {
    m_nColumn = column - 1;
    if (m_nColumn < 0) {
      --m_nRow;
      m_nColumn = -1;
    }
  } else {
    m_nColumn = replacement.isEmpty() ? column : column + static_cast<int32_t>(FindText().size());
  }
  m_bSearched = false;
  (void)FindNextMatch(true);
  m_pEditControl->update();
}

void CFileMergeFindAndReplaceDialog::OnSkip() {
  if (!m_bHasMatch || m_pEditControl == nullptr) return;
  (void)FindNextMatch(true);
  m_pEditControl->update();
}

void CFileMergeFindAndReplaceDialog::OnReplaceAll() {
  CMainFrame* frame = GetMainFrame();
  if (frame == nullptr || m_pEditControl == nullptr || !m_bHasMatch) return;
  CFileMergeEditModel& model = m_pEditControl->Model();
  const int32_t top = m_pEditControl->GetTopRow();
  const int32_t startLine = m_nRow;
  StoreTexts();
  const CFileMergeEditModel::Text find = CFileMergeEditModel::FromUtf8(FindText().toUtf8().toStdString());
  const CFileMergeEditModel::Text replacement =
      CFileMergeEditModel::FromUtf8(m_replaceWith.Text().toUtf8().toStdString());
  const bool backwards = m_searchBackwards.isChecked();
  model.BeginReplaceAll();
  int32_t total = 0;
  while (m_bHasMatch) {
    int32_t count = 0;
    (void)model.ReplaceInLine(m_nRow, find, replacement, IgnoreCaseBox().isChecked(), &count);
    total += count;
    if (count == 0) break;
    m_nRow += backwards ? -1 : 1;
    m_nColumn = backwards ? -1 : 0;
    m_bSearched = false;
    if (!FindNextMatch(true) || m_nRow == startLine) break;
  }
  model.EndReplaceAll();
  m_pEditControl->SetTopRow(top);
  m_pEditControl->ResetDisplayState();
  m_pEditControl->SetCaret(startLine, 0);
  m_pEditControl->update();
  const QString message = total == 1 ? ToQString(MergeEditText(8314))
                                     : ToQString(MergeEditText(8313)).replace(QStringLiteral("%ld"), QString::number(total));
  (void)frame->ShowMessage(this, FromQString(message, false), kMbIconInformation);
  m_bHasMatch = false;
  m_bSearched = false;
  UpdateMergeButtons();
}
