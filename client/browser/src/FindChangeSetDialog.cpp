/*
 * Searches the change set tree by name and steps through the hits. OnFindFirst gathers the
 * starting entries, and ContinueSearch walks down from them with an explicit stack, m_pending,
 * pausing when an entry's children still have to be loaded. FinishSearch then shows the first hit
 * or a message, after which OnNext and OnPrevious move m_position round m_found. While m_searching
 * is set, the find commands are refused. The tree and start entry must be set before a search can
 * start, because ResetFindState leaves both null.
 */
#include "client/browser/FindChangeSetDialog.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/app/VeltmarkIntegration.h"
#include "client/browser/BrowserStrings.h"
#include "client/browser/ChangeSetTreeInterface.h"
#include "client/data/ClientInterfaceOptions.h"
#include "foundation/ApplicationOptions.h"
#include "foundation/CoreList.h"
#include "foundation/WildcardParser.h"
#include "gui/GroupBox.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/StaticField.h"
#include "platform/gui/DialogUnits.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

constexpr int32_t kKindDatabase = 0;
constexpr int32_t kKindCategory = 1;
// Upper limit of the kinds whose children are walked when activities are included. ContinueSearch
// compares with <=, so the numeric order of the kinds matters.
constexpr int32_t kKindLastSearched = 5;

// Copies the payloads into a vector so that callers can walk them backwards. The cast is
// unchecked, so the list must hold nothing but tree entries, and a null payload would end the copy
// early.
std::vector<CBaseTreeControlEntry*> EntriesOf(CCoreList& list) {
  std::vector<CBaseTreeControlEntry*> entries;
  for (void* payload = list.IterFirst(); payload != nullptr; payload = list.IterNext()) {
    entries.push_back(static_cast<CBaseTreeControlEntry*>(payload));
  }
  (void)list.IterEnd();
  return entries;
}

}  // namespace

CFindChangeSetDialog::CFindChangeSetDialog(QWidget* parent) : CClientNonResizableDialog(kTemplateId, parent) {
  RegisterBrowserStrings();
  setObjectName(QStringLiteral("CFindChangeSetDialog"));
  setWindowTitle(QStringLiteral("Find"));
  SetTemplateSize(295, 126);
  const CDialogUnits units(CDialogUnits::TemplateFont());
  const auto label = [&](const char* text, int top) {
    auto* made = new QLabel(QString::fromLatin1(text), this);
    made->setGeometry(units.Rect(7, top, 30, 8));
  };
  label("Parent:", 9);
  m_parentField = new CStaticField(this);
  m_parentField->setObjectName(QString::number(kParentFieldId));
  m_parentField->setGeometry(units.Rect(40, 7, 248, 12));
  label("Name:", 27);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(kNameId));
  m_edit->setGeometry(units.Rect(40, 25, 248, 13));
  m_group = new CGroupBox();
  (void)m_group->CreateInParent(this, kGroupId);
  m_group->setObjectName(QString::number(kGroupId));
  m_group->SetCaption(QStringLiteral("Search Attributes"));
  m_group->setGeometry(units.Rect(7, 45, 281, 46));
  m_group->lower();
  m_parentOnly = new QCheckBox(QStringLiteral("Search In Parent &Only"), this);
  m_parentOnly->setObjectName(QString::number(kParentOnlyId));
  m_parentOnly->setGeometry(units.Rect(15, 58, 200, 10));
  m_includeActivity = new QCheckBox(QStringLiteral("&Include Change Set Activity"), this);
  m_includeActivity->setObjectName(QString::number(kIncludeActivityId));
  m_includeActivity->setGeometry(units.Rect(15, 73, 200, 10));
  m_findFirst = MakeDialogButton(this, "&Find First", kFindFirstId, units.Rect(7, 105, 50, 14));
  m_findFirst->setDefault(true);
  m_previous = MakeDialogButton(this, "&Previous", kPreviousId, units.Rect(63, 105, 50, 14));
  m_next = MakeDialogButton(this, "&Next", kNextId, units.Rect(119, 105, 50, 14));
  m_close = MakeDialogButton(this, "&Close", kDialogCancelId, units.Rect(182, 105, 50, 14));
  m_help = MakeDialogButton(this, "&Help", kHelpId, units.Rect(238, 105, 50, 14));
  connect(m_findFirst, &QPushButton::clicked, this, [this] { OnFindFirst(); });
  connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
  connect(m_previous, &QPushButton::clicked, this, [this] { OnPrevious(); });
  connect(m_close, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_help, &QPushButton::clicked, this, [this] {
    if (GetMainFrame() != nullptr) (void)GetMainFrame()->ShowHelpTopic(kHelpContext);
  });
  connect(m_edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  for (QCheckBox* box : {m_parentOnly, m_includeActivity}) {
    // clicked fires for the user's own clicks but not for setChecked, so UpdateButtons can force a
    // box on without discarding the hits.
    connect(box, &QCheckBox::clicked, this, [this] {
      // The found list belongs to the old attributes.
      m_found.clear();
      m_position = 0;
      UpdateButtons();
    });
  }
  ResetFindState();
}

CFindChangeSetDialog::~CFindChangeSetDialog() {
  m_pending.clear();
  m_found.clear();
  delete m_group;
}

void CFindChangeSetDialog::ResetFindState() {
  m_manager = nullptr;
  m_tree = nullptr;
  m_startEntry = nullptr;
  m_position = 0;
  m_lastSearchText = CCoreString();
}

// m_communications overrides the frame's answer unless it is -1: 1 means available and other
// values mean not. Without a main frame to ask, the answer is false.
bool CFindChangeSetDialog::CommunicationsAvailable() const {
  if (m_communications != -1) return m_communications == 1;
  CMainFrame* frame = GetMainFrame();
  return frame != nullptr && frame->GetVeltmarkIntegration().IsCommunicationsAvailable();
}

bool CFindChangeSetDialog::OnInitDialog() {
  const bool started = CClientNonResizableDialog::OnInitDialog();
  if (CMainFrame* frame = GetMainFrame()) (void)m_group->InitializeFromDialogItem(this, frame);
  CClientInterfaceOptions* options = GetMainFrame() != nullptr ? GetMainFrame()->GetClientOptions() : nullptr;
  m_parentField->SetFocusColouring(false);
  if (m_startEntry != nullptr && m_tree != nullptr) {
    m_parentField->SetText(m_tree->GetEntryMatchText(m_startEntry));
    m_edit->setText(ToQString(m_lastSearchText));
    const auto kept = [options](int32_t id) {
      bool value = false;
      return options != nullptr && options->GetBoolean(id, value) && value;
    };
    m_parentOnly->setChecked(kept(kOptionFindChangeSetParentOnly));
    // A start entry that is not a category turns activities on, whatever was stored.
    m_includeActivity->setChecked(kept(kOptionFindChangeSetIncludeActivity) ||
                                  m_tree->GetEntryKind(m_startEntry) != kKindCategory);
  }
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (options != nullptr && options->GetClientWindowPosition(EClientWindow::kFindChangeSetDialog, left, top, w, h)) {
    // Only the position is kept; a place off every screen is not used.
    const QRect placed(QPoint(left, top), size());
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen->availableGeometry().intersects(placed)) {
        move(left, top);
        break;
      }
    }
  }
  m_edit->setFocus();
  m_edit->selectAll();
  UpdateButtons();
  return started;
}

void CFindChangeSetDialog::EnableAll(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{m_edit, m_parentField, m_parentOnly, m_includeActivity,
                                                          m_findFirst, m_previous, m_next, m_close, m_help}) {
    control->setEnabled(enabled);
  }
}

void CFindChangeSetDialog::UpdateButtons() {
  // Leaving early during a search keeps the controls as EnableAll(false) set them, even if a text
  // change calls in here.
  if (m_searching || m_tree == nullptr || m_startEntry == nullptr) return;
  if (!IsConnected()) {
    EnableAll(false);
    m_close->setEnabled(true);
    return;
  }
  EnableAll(true);
  const int32_t kind = m_tree->GetEntryKind(m_startEntry);
  // Outside databases and categories, ContinueSearch goes down only when activities are included,
  // so the box is held on.
  if (kind != kKindDatabase && kind != kKindCategory) {
    m_includeActivity->setChecked(true);
    m_includeActivity->setEnabled(false);
  }
  const bool hasText = !m_edit->text().isEmpty();
  m_findFirst->setEnabled(hasText);
  m_next->setEnabled(hasText && m_found.size() > 1);
  m_previous->setEnabled(hasText && m_found.size() > 1);
}

// Tries a plain substring match without regard to case, then the text as a wildcard pattern. Thus
// "fix" finds "Bugfix 12" by the first test, before the parser is used. Empty text matches
// nothing.
bool CFindChangeSetDialog::TextMatches(const CCoreString& entryText, const CCoreString& text) {
  if (text.IsEmpty()) return false;
  if (entryText.FindNoCase(text) >= 0) return true;
  CWildcardParser parser;
  parser.SetCaseSensitive(false);
  return parser.Matches(entryText, text);
}

void CFindChangeSetDialog::OnFindFirst() {
  if (!IsConnected() || m_searching || m_tree == nullptr || m_startEntry == nullptr || m_edit->text().isEmpty()) {
    return;
  }
  m_searchText = FromQString(m_edit->text(), false);
  m_lastSearchText = m_searchText;
  m_found.clear();
  m_position = 0;
  m_pending.clear();
  m_loadAsked.clear();
  // Fixed here for the whole search, since the walk may pause and resume.
  m_searchActivities = m_includeActivity->isChecked();
  std::vector<CBaseTreeControlEntry*> starts;
  if (m_parentOnly->isChecked()) {
    (void)m_tree->SelectAndShowEntry(m_startEntry);
    starts.push_back(m_startEntry);
  } else {
    CCoreList list;
    if (CommunicationsAvailable()) {
      (void)m_tree->CollectRootChangeSetEntries(&list);
    } else {
      CCoreList categories;
      (void)m_tree->CollectCategoryEntries(&categories);
      for (CBaseTreeControlEntry* category : EntriesOf(categories)) {
        CBaseTreeControlEntry* parent = m_tree->GetEntryParent(category);
        // Categories nested in others are left out because the walk reaches them through their
        // parents; adding them here would list their matches twice.
        if (parent == nullptr || m_tree->GetEntryKind(parent) == kKindDatabase) (void)list.AddTail(category);
      }
    }
    (void)m_tree->SortEntryList(&list);
    starts = EntriesOf(list);
  }
  // Reversed because the stack is taken from the back: A, B, C is stored as C, B, A, and A is
  // visited first.
  m_pending.assign(starts.rbegin(), starts.rend());
  m_searching = true;
  EnableAll(false);
  ContinueSearch();
}

// Depth-first walk that can leave and come back. An entry remains on the stack until its load has
// been dealt with, so a resumed call picks up at the same entry. The entry is then tested against
// the text, and its children go on top of the stack, ahead of its siblings. With A holding A1 and
// A2, followed by B, the order is A, A1, A2, B.
void CFindChangeSetDialog::ContinueSearch() {
  while (!m_pending.empty()) {
    CBaseTreeControlEntry* entry = m_pending.back();
    // insert reports true only the first time, so an entry is asked to load at most once per
    // search. Without that, an entry whose load kept returning true would never be popped.
    if (m_loadAsked.insert(entry).second && m_tree->LoadEntryChildren(entry)) {
      // The children arrive through the runner; the walk resumes after.
      QPointer<CFindChangeSetDialog> self(this);
      GuiEnvironment().Requests().WhenIdle(this, [self] {
        if (self != nullptr) self->ContinueSearch();
      });
      return;
    }
    m_pending.pop_back();
    if (TextMatches(m_tree->GetEntryMatchText(entry), m_searchText)) m_found.push_back(entry);
    const int32_t kind = m_tree->GetEntryKind(entry);
    std::vector<CBaseTreeControlEntry*> children;
    if (kind == kKindDatabase || kind == kKindCategory) {
      CCoreList list;
      for (CBaseTreeControlEntry* child : m_tree->GetEntryChildren(entry)) (void)list.AddTail(child);
      (void)m_tree->SortEntryList(&list);
      children = EntriesOf(list);
    } else if (kind <= kKindLastSearched && m_searchActivities) {
      children = m_tree->GetEntryChildren(entry);
    }
    m_pending.insert(m_pending.end(), children.rbegin(), children.rend());
  }
  FinishSearch();
}

void CFindChangeSetDialog::FinishSearch() {
  // Must be cleared before UpdateButtons, which does nothing while a search is running.
  m_searching = false;
  m_loadAsked.clear();
  if (!m_found.empty()) {
    ShowCurrent();
  } else {
    (void)GuiEnvironment().Prompts().ShowMessageBox(this, BrowserFormat(kNoMatchesString, {ToQString(m_searchText)}),
                                                    ToQString(ClientText(kStringMessageCaption)), kMbIconWarning);
  }
  UpdateButtons();
}

void CFindChangeSetDialog::ShowCurrent() {
  if (m_position >= 0 && m_position < static_cast<int32_t>(m_found.size())) {
    (void)m_tree->SelectAndShowEntry(m_found[static_cast<size_t>(m_position)]);
  }
}

void CFindChangeSetDialog::OnNext() {
  if (!IsConnected() || m_searching || m_found.empty()) return;
  // Wraps at the end: with three hits, position 2 goes to (2 + 1) % 3 = 0.
  m_position = (m_position + 1) % static_cast<int32_t>(m_found.size());
  ShowCurrent();
}

void CFindChangeSetDialog::OnPrevious() {
  if (!IsConnected() || m_searching || m_found.empty()) return;
  const auto count = static_cast<int32_t>(m_found.size());
  // Adding count first keeps the value from going negative: with three hits, position 0 gives (0 +
  // 3 - 1) % 3 = 2.
  m_position = (m_position + count - 1) % count;
  ShowCurrent();
}

// Stores both check boxes and the window place for the next OnInitDialog, then hands over to the
// base class. Without a frame or options nothing is stored.
void CFindChangeSetDialog::OnCancel() {
  EnableAll(false);
  if (CMainFrame* frame = GetMainFrame(); frame != nullptr && frame->GetClientOptions() != nullptr) {
    CClientInterfaceOptions* options = frame->GetClientOptions();
    (void)options->SetBoolean(kOptionFindChangeSetParentOnly, m_parentOnly->isChecked());
    (void)options->SetBoolean(kOptionFindChangeSetIncludeActivity, m_includeActivity->isChecked());
    const QRect placed = geometry();
    (void)options->SetClientWindowPosition(EClientWindow::kFindChangeSetDialog, placed.x(), placed.y(),
                                           placed.width(), placed.height());
  }
  CClientNonResizableDialog::OnCancel();
}
