/*
 * Looks for a name pattern in a tree pane and moves the pane's selection to the match. Both search
 * buttons lead to FindNext, which refreshes m_findText, runs Search from the current position and,
 * on a miss, tries once more from the opposite end before showing a message. Matches reads
 * m_findText, so it has to be up to date before Search runs. The buttons are disabled during a
 * search, and EnableButtons sets them again from m_found.
 */
#include "client/treeimagecompare/HierarchyViewFindDialog.h"

#include <algorithm>
#include <vector>

#include "client/app/MainFrame.h"
#include "client/data/ClientInterfaceOptions.h"
#include "client/treeimagecompare/HierarchyDisplayEntry.h"
#include "client/treeimagecompare/HierarchyViewBase.h"
#include "client/treeimagecompare/HierarchyViewStrings.h"
#include "foundation/WildcardParser.h"
#include "gui/GuiText.h"
#include "platform/gui/UserPrompts.h"

namespace {

// ASCII letters only: the names of other scripts stay as they are.
CCoreString FoldAscii(const CCoreString& text) {
  QString folded = ToQString(text);
  for (QChar& c : folded) {
    // The check below 128 also keeps the argument within the range std::toupper accepts.
    if (c.unicode() < 128) c = QChar(static_cast<char16_t>(std::toupper(c.unicode())));
  }
  return FromQString(folded, false);
}

}  // namespace

CHierarchyViewFindDialog::CHierarchyViewFindDialog(CHierarchyViewBase* window, CHierarchyViewControl* pane,
                                                   CMainFrame* frame)
    : CClientNonResizableDialog(kTemplateId, window),
      m_label(QStringLiteral("Name"), this),
      m_edit(this),
      m_ignoreCase(QStringLiteral("&Ignore Case"), this),
      m_next(QStringLiteral("&Next"), this),
      m_previous(QStringLiteral("&Previous"), this),
      m_close(QStringLiteral("Close"), this),
      m_help(QStringLiteral("&Help"), this),
      m_window(window),
      m_pane(pane) {
  SetOwnerFrame(frame);
  setObjectName(QString::number(kTemplateId));
  setWindowTitle(QStringLiteral("Find Project/File"));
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
  connect(&m_next, &QPushButton::clicked, this, [this] { (void)FindNext(true); });
  connect(&m_previous, &QPushButton::clicked, this, [this] { (void)FindNext(false); });
  connect(&m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(&m_help, &QPushButton::clicked, this, [this] {
    if (CMainFrame* owner = GetMainFrame()) (void)owner->ShowHelpTopic(kHelpTopic);
  });
  // The field reports its control id with the signal, and other ids are ignored.
  connect(&m_edit, &CEditField::changed, this, [this](int id) {
    if (id == kEditId) OnTextChanged();
  });
}

CHierarchyViewFindDialog::~CHierarchyViewFindDialog() = default;

bool CHierarchyViewFindDialog::OnInitDialog() {
  const bool result = CClientNonResizableDialog::OnInitDialog();
  // Starts from the text last stored by FindNext; without a main frame m_findText keeps its
  // present value.
  if (CMainFrame* frame = GetMainFrame()) m_findText = frame->GetClientOptions()->GetProjectTreeFindText();
  m_edit.SetText(m_findText);
  m_ignoreCase.setChecked(true);
  m_edit.setFocus();
  EnableButtons();
  return result;
}

void CHierarchyViewFindDialog::OnCancel() {
  m_findText = m_edit.GetText();
  // The buttons stay disabled after closing until EnableButtons runs again, as OnInitDialog does.
  EnableAll(false);
  CClientNonResizableDialog::OnCancel();
}

void CHierarchyViewFindDialog::OnTextChanged() {
  m_findText = m_edit.GetText();
  // A match for the old text says nothing about the new one; clearing it before EnableButtons
  // makes Previous available again.
  m_found = nullptr;
  m_searched = false;
  EnableButtons();
}

void CHierarchyViewFindDialog::EnableAll(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{&m_next, &m_previous, &m_close, &m_help, &m_ignoreCase}) {
    control->setEnabled(enabled);
  }
}

void CHierarchyViewFindDialog::EnableButtons() {
  EnableAll(true);
  // Previous is turned off only while the last match is the pane's first entry. This must follow
  // EnableAll(true), which would otherwise undo it.
  if (m_found != nullptr && m_pane != nullptr && m_pane->GetEntryAt(0) == m_found) m_previous.setEnabled(false);
}

bool CHierarchyViewFindDialog::Matches(const CCoreString& name, bool ignoreCase) const {
  CWildcardParser parser;
  if (!ignoreCase) return parser.Matches(name, m_findText);
  // Name and pattern are both folded, so the pattern "main.cpp" and the name "Main.CPP" are
  // compared as "MAIN.CPP".
  return parser.Matches(FoldAscii(name), FoldAscii(m_findText));
}

CHierarchyViewControlEntry* CHierarchyViewFindDialog::Search(CHierarchyViewControlEntry* start, bool forward,
                                                             bool ignoreCase) const {
  // The start entry itself is never tested, so repeating a search moves on from the current match.
  // With the order A, B, C and start B, forward tests only C and backward only A.
  const std::vector<CHierarchyViewControlEntry*> order = CHierarchyViewBase::TreeOrder(*m_pane);
  const auto at = std::find(order.begin(), order.end(), start);
  const auto test = [&](CHierarchyViewControlEntry* entry) {
    // Entries without a row have no name and are passed over.
    return entry->m_row != nullptr && Matches(entry->m_row->m_name, ignoreCase);
  };
  if (forward) {
    // A start that is null or not in the list makes the forward search begin at the first entry,
    // and the backward one at the last.
    const auto from = at == order.end() ? order.begin() : at + 1;
    const auto found = std::find_if(from, order.end(), test);
    return found != order.end() ? *found : nullptr;
  }
  // A reverse iterator made from a position refers to the element before it, which is what leaves
  // the start out here.
  const auto from = at == order.end() ? order.rbegin() : std::make_reverse_iterator(at);
  const auto found = std::find_if(from, order.rend(), test);
  return found != order.rend() ? *found : nullptr;
}

bool CHierarchyViewFindDialog::FindNext(bool forward) {
  // Every return path below calls EnableButtons, or the dialog would be left with its buttons
  // disabled.
  EnableAll(false);
  CMainFrame* frame = GetMainFrame();
  if (m_window == nullptr || frame == nullptr || m_pane == nullptr) {
    EnableButtons();
    return false;
  }
  m_findText = m_edit.GetText();
  const bool ignoreCase = m_ignoreCase.isChecked();
  (void)frame->GetClientOptions()->SetProjectTreeFindText(m_findText);
  CHierarchyViewControlEntry* start = m_pane->GetSelected();
  // With nothing selected, the search sets out from the row at the top of the visible area.
  if (start == nullptr) start = m_pane->GetEntryAt(m_pane->GetTopIndex());
  CHierarchyViewControlEntry* found = Search(start, forward, ignoreCase);
  if (found == nullptr) {
    // Taken before the retry scrolls the pane, so that a failed search can put the scroll position
    // back.
    const int32_t remembered = m_pane->GetTopIndex();
    m_pane->SetSelected(nullptr);
    if (forward) {
      (void)m_window->ScrollToRow(0);
      found = Search(m_pane->GetEntryAt(0), true, ignoreCase);
    } else {
      // Expanding can change the number of visible rows, so the last index is computed only
      // afterwards; 40 visible rows give index 39.
      m_window->ExpandAll();
      const int32_t last = m_pane->GetVisibleCount() - 1;
      (void)m_window->ScrollToRow(std::max(0, last));
      found = Search(m_pane->GetEntryAt(last), false, ignoreCase);
    }
    if (found == nullptr) {
      (void)m_window->ScrollToRow(remembered);
      m_window->RedrawPanes();
      (void)frame->ShowMessage(this, FromQString(HierarchyViewFormat(8448, {ToQString(m_findText)}), false),
                               kMbIconInformation);
    }
  }
  if (found != nullptr) {
    m_window->RevealRow(found);
    // m_found is recorded only if RevealRow really left the entry selected, and the return value
    // depends on it too.
    if (m_pane->GetSelected() == found) m_found = found;
  }
  m_searched = true;
  EnableButtons();
  return found != nullptr && m_found == found;
}
