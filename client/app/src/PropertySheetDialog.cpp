/*
 * Runs a tabbed dialog whose pages are initialized once, when the sheet is first shown or, if it
 * is already running, as they are added. A page points back to its sheet to reach the main frame
 * and to report edits, which in turn enable the Cancel button. The sheet does not own the pages it
 * is given, except for the description page it creates itself.
 */
#include "client/app/PropertySheetDialog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"

namespace {

constexpr int kTabsWidth = 380;
constexpr int kTabsHeight = 360;

}  // namespace

// --- pages ------------------------------------------------------------------------

CPropertyPageBase::CPropertyPageBase(int templateId, QString title)
    : m_templateId(templateId), m_title(std::move(title)) {
  // The object name is the template number as text, so the page can be found by its id.
  setObjectName(QString::number(templateId));
}

CPropertyPageBase::~CPropertyPageBase() = default;

CMainFrame* CPropertyPageBase::GetMainFrame() const { return m_sheet != nullptr ? m_sheet->GetMainFrame() : nullptr; }

// Runs OnInitDialog once; a second call returns false. The flag is set first, so a call made
// during the initialization doesn't start it again.
bool CPropertyPageBase::Initialize() {
  if (m_initialized) return false;
  m_initialized = true;
  return OnInitDialog();
}

CPropertyDescriptionPage::CPropertyDescriptionPage()
    : CPropertyPageBase(kTemplateId, QStringLiteral("Description")), m_edit(new QPlainTextEdit(this)) {
  m_edit->setObjectName(QString::number(kEditId));
  m_edit->setTabChangesFocus(true);
  connect(m_edit, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged also fires when OnInitDialog fills the field; without this test, opening the
    // sheet would mark it as modified.
    if (m_loading) return;
    m_description = FromQString(m_edit->toPlainText(), true);
    if (GetSheet() != nullptr) GetSheet()->SetModified(true);
  });
}

CPropertyDescriptionPage::~CPropertyDescriptionPage() = default;

// Takes the size of the reference page and fits the edit field inside the margins. Without a
// reference page nothing changes and the result is false.
bool CPropertyDescriptionPage::MatchSize() {
  if (m_referencePage == nullptr) return false;
  resize(m_referencePage->size());
  m_edit->setGeometry(m_referencePage->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
  return true;
}

// Keeps the field fitted when the page is resized later, for instance by the tab widget.
void CPropertyDescriptionPage::resizeEvent(QResizeEvent* event) {
  CPropertyPageBase::resizeEvent(event);
  m_edit->setGeometry(rect().adjusted(kMargin, kMargin, -kMargin, -kMargin));
}

bool CPropertyDescriptionPage::OnInitDialog() {
  (void)MatchSize();
  m_loading = true;
  m_edit->setPlainText(ToQString(m_description));
  m_loading = false;
  m_edit->setFocus();
  m_edit->setEnabled(m_editable);
  return true;
}

// --- the sheet ----------------------------------------------------------------------

CPropertySheetDialog::CPropertySheetDialog(int32_t captionId, QWidget* parent)
    : QDialog(parent), m_tabs(new QTabWidget(this)) {
  setObjectName(QStringLiteral("CPropertySheetDialog"));
  setWindowTitle(ToQString(ClientText(captionId)));
  // No close box: the sheet ends through its buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  m_tabs->setGeometry(kEdge, kEdge, kTabsWidth, kTabsHeight);
  const int top = kEdge + kTabsHeight + 8;
  // The buttons start at x = 0, on top of each other; LayoutButtons spreads them out once it is
  // known whether Cancel is shown.
  m_ok = MakeDialogButton(this, "OK", kOkId, QRect(0, top, kButtonWidth, kButtonHeight));
  m_ok->setDefault(true);
  m_cancel = MakeDialogButton(this, "Cancel", kCancelId, QRect(0, top, kButtonWidth, kButtonHeight));
  m_help = MakeDialogButton(this, "Help", kHelpId, QRect(0, top, kButtonWidth, kButtonHeight));
  setFixedSize(kTabsWidth + 2 * kEdge, top + kButtonHeight + kEdge);
  connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_help, &QPushButton::clicked, this, [this] { OnHelp(); });
}

CPropertySheetDialog::~CPropertySheetDialog() {
  // The tab widget does not own the pages: derived sheets hold theirs.
  while (m_tabs->count() > 0) {
    QWidget* page = m_tabs->widget(0);
    m_tabs->removeTab(0);
    page->setParent(nullptr);
  }
}

void CPropertySheetDialog::OnOK() { EndWithOk(); }

void CPropertySheetDialog::OnHelp() {}

bool CPropertySheetDialog::AddDescriptionPage(QWidget* reference, const CCoreString& text) {
  auto page = std::make_unique<CPropertyDescriptionPage>();
  CPropertyDescriptionPage* added = page.get();
  // A description page from an earlier call is destroyed here, which also takes it out of the
  // tabs.
  m_descriptionPage = std::move(page);
  // The setters come before AddPage, because on a running sheet AddPage initializes the page at
  // once and that reads all three values.
  added->SetReferencePage(reference);
  added->SetEditable(m_descriptionEditable);
  added->SetDescription(text);
  return AddPage(added);
}

void CPropertySheetDialog::SetModified(bool modified) {
  m_modified = modified;
  UpdateButtons();
}

bool CPropertySheetDialog::AddPage(CPropertyPageBase* page) {
  if (page == nullptr) return false;
  // The page must know its sheet before it is initialized, since GetMainFrame goes through it.
  // Pages added before the sheet has started wait for OnInitDialog.
  page->SetSheet(this);
  m_tabs->addTab(page, page->Title());
  if (m_initStarted) (void)page->Initialize();
  return true;
}

// Cancel is available only while there are changes to drop; otherwise the sheet is left with OK.
void CPropertySheetDialog::UpdateButtons() { m_cancel->setEnabled(m_modified); }

// Places the buttons from the right edge inwards: Help, then Cancel if shown, then OK. Without
// Cancel, OK moves up next to Help.
void CPropertySheetDialog::LayoutButtons() {
  m_help->show();
  m_cancel->setVisible(m_showCancel);
  int right = width() - kEdge;
  QRect placed = m_help->geometry();
  m_help->move(right - placed.width(), placed.top());
  right -= placed.width() + kButtonGap;
  if (m_showCancel) {
    placed = m_cancel->geometry();
    m_cancel->move(right - placed.width(), placed.top());
    right -= placed.width() + kButtonGap;
  }
  const QRect ok = m_ok->geometry();
  // placed still describes the button placed last, so OK takes its width.
  m_ok->setGeometry(right - placed.width(), ok.top(), placed.width(), ok.height());
}

bool CPropertySheetDialog::OnInitDialog() {
  // Set before the loop so that a page added by another page's initialization is initialized by
  // AddPage. The IsInitialized test then passes over it here.
  m_initStarted = true;
  bool result = true;
  for (int i = 0; i < m_tabs->count(); ++i) {
    if (auto* page = dynamic_cast<CPropertyPageBase*>(m_tabs->widget(i)); page != nullptr && !page->IsInitialized()) {
      // Initialize() stands on the left of && so that it runs even after an earlier page has
      // failed.
      result = page->Initialize() && result;
    }
  }
  LayoutButtons();
  UpdateButtons();
  m_tabs->setCurrentIndex(0);
  return result;
}

void CPropertySheetDialog::showEvent(QShowEvent* event) {
  // A sheet that is hidden and shown again keeps its state, as does one whose OnInitDialog has
  // already run.
  if (!m_initStarted) (void)OnInitDialog();
  QDialog::showEvent(event);
}
