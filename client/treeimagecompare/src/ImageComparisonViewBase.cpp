/*
 * Runs the window that compares two images: it overlays them with adjustable transparency, marks
 * changes, and offers zoom, pan, selection, statistics and stepping to the next or previous
 * changed file. The display manager holds the comparison, zoom and scroll origin; the view control
 * draws it and turns screen points into pixels, and this class keeps scroll bars, slider, texts
 * and layout in step with both. OnInitDialog creates the parts first, then compares, then lays out
 * and zooms, and this order matters because the later steps read the earlier results. Stepping to
 * another file clears the images, loads new ones through a request and compares again in the same
 * window. Closing from inside a running handler is posted, so the window is not torn down under
 * its caller.
 */
#include "client/treeimagecompare/ImageComparisonViewBase.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <algorithm>

#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "client/data/FileEntity.h"
#include "client/data/FileVersionEntity.h"
#include "client/engines/CoreImage.h"
#include "client/engines/ImageFileFunctions.h"
#include "client/textcompare/ComparisonManager.h"
#include "client/treeimagecompare/ImageComparisonPane.h"
#include "client/treeimagecompare/ImageComparisonStrings.h"
#include "client/treeimagecompare/ImageComparisonWindowOpener.h"
#include "client/treeimagecompare/TreeImageComparePictures.h"
#include "foundation/ApplicationOptions.h"
#include "gui/ColumnViewControl.h"
#include "gui/GuiText.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/ResourceImages.h"
#include "platform/gui/UserPrompts.h"

namespace {

// Toolbar layouts are stored under separate keys because the button sets differ; a layout saved
// with the file stepping buttons would not suit the bar without them.
constexpr int kLayoutKeyWithPane = 21;
constexpr int kLayoutKeyWithoutPane = 22;
constexpr int kVertBarWidth = 18;
constexpr int kHorzBarHeight = 18;
constexpr int kStaticHeight = 16;
constexpr int kSliderWidth = 150;
constexpr int kSliderHeight = 35;
constexpr int kReadOutWidth = 200;

// The wait cursor around a long step.
class CWaitCursor {
 public:
  CWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  // Qt keeps override cursors on a stack, so these objects may nest. A copy would restore once too
  // often and pop a cursor set by someone else.
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace

// The view pointer is null until CreateSlider sets it, and the view's destructor clears it again,
// so position changes outside that span are ignored.
void CImageTransparencySlider::OnPositionChanged(int position) {
  if (m_pView != nullptr) m_pView->SetTransparency(position);
}

// The statistics go on top of the base panel's content, so they are skipped when the base draws
// nothing. The callback may be empty.
bool CImageComparisonHeaderPanel::DrawContent() {
  if (!CViewHeaderPanel::DrawContent()) return false;
  if (drawStatistics) drawStatistics();
  return true;
}

CImageComparisonViewBase::CImageComparisonViewBase(QWidget* parent, int templateId)
    : CClientResizableDialog(parent, templateId),
      m_hScroll(Qt::Horizontal, this),
      m_vScroll(Qt::Vertical, this),
      m_nameField(this),
      m_captionsField(this),
      m_label1(new QLabel(this)),
      m_label2(new QLabel(this)),
      m_position(new QLabel(this)) {
  SetTemplateSize(480, 380);
  // Child widgets carry their numeric control ids as object names, which lets them be found by id.
  m_hScroll.setObjectName(QString::number(kHorzScrollId));
  m_vScroll.setObjectName(QString::number(kVertScrollId));
  m_nameField.setObjectName(QString::number(kNameFieldId));
  m_captionsField.setObjectName(QString::number(kCaptionsFieldId));
  m_label1->setObjectName(QString::number(kLabel1Id));
  m_label2->setObjectName(QString::number(kLabel2Id));
  m_position->setObjectName(QString::number(kPositionId));
  m_label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The readout stays hidden until UpdatePositionText finds the cursor over an image pixel.
  m_position->hide();
  m_header.drawStatistics = [this] { DrawStatistics(); };
  // Uses actionTriggered rather than valueChanged: it reports user actions, so the setValue calls
  // made here while syncing the bars do not come back as scrolling.
  connect(&m_hScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnScroll(true, action); });
  connect(&m_vScroll, &QScrollBar::actionTriggered, this, [this](int action) { OnScroll(false, action); });
  setMouseTracking(true);
}

// Gives the main frame back the accelerator state found at opening, and only if it was taken. The
// slider is a member that outlives this body, so its back pointer is cut first; the view control
// goes before the display it points to.
CImageComparisonViewBase::~CImageComparisonViewBase() {
  if (m_pMainFrame != nullptr && m_bAcceleratorsTaken) m_pMainFrame->SetAcceleratorsEnabled(m_bSavedAccelerators);
  m_slider.m_pView = nullptr;
  m_pViewControl.reset();
  m_pDisplay.reset();
}

CCoreString CImageComparisonViewBase::Formatted(int32_t id, std::initializer_list<QString> arguments) {
  // The numbers' "%ld" take their place in turn as the texts' "%s" do.
  return FromQString(FillTextArguments(Text(id).replace(QStringLiteral("%ld"), QStringLiteral("%s")), arguments),
                     false);
}

QString CImageComparisonViewBase::Text(int32_t id) { return ToQString(ImageComparisonText(id)); }

// Keeps the title here as well as in the display manager, since the title can be set before
// CreateDisplayManager runs, which then passes it on.
void CImageComparisonViewBase::SetTitle(CCoreString title) {
  m_strTitle = std::move(title);
  if (m_pDisplay) m_pDisplay->SetTitle(m_strTitle);
}

bool CImageComparisonViewBase::IsConnected() const { return m_pMainFrame != nullptr && m_pMainFrame->IsConnected(); }

// Depends on m_pPane, and is asked once when the toolbar is created and again in OnClose. The pane
// must therefore be set before OnInitDialog and stay set, or the layout is saved under the other
// key.
int CImageComparisonViewBase::ToolBarLayoutKey() const {
  return m_pPane != nullptr ? kLayoutKeyWithPane : kLayoutKeyWithoutPane;
}

int CImageComparisonViewBase::ToolBarId() const { return m_pPane != nullptr ? 7021 : 7022; }

int CImageComparisonViewBase::PlacementOption() const {
  return static_cast<int>(EClientWindow::kImageComparisonWindow);
}

// --- initialisation ---------------------------------------------------------------------

bool CImageComparisonViewBase::OnInitDialog() {
  // Done before the base class initialises, so that it already finds an owner frame; one set by
  // the caller is kept.
  if (m_pMainFrame != nullptr && GetOwnerFrame() == nullptr) SetOwnerFrame(m_pMainFrame);
  const bool result = CClientResizableDialog::OnInitDialog();
  (void)CreateSlider();
  (void)CreateDisplayManager();
  (void)CreateViewControl();
  (void)m_header.Create(this, kHeaderId);
  (void)m_header.AddGroup(kStatisticsGroup);
  (void)m_header.CreateHeaderFont();
  // Without a main frame the child parts exist but nothing is compared, no commands are registered
  // and no accelerators are taken.
  if (m_pMainFrame == nullptr) return result;
  // The flag stops a second initialisation from saving the already disabled state as the one to
  // restore.
  if (!m_bAcceleratorsTaken) {
    m_bSavedAccelerators = m_pMainFrame->AreAcceleratorsEnabled();
    m_pMainFrame->SetAcceleratorsEnabled(false);
    m_bAcceleratorsTaken = true;
  }
  SetMinimumSize(width(), height());
  SetOptions(m_pMainFrame->GetClientOptions());
  if (CResourceImages::Bitmap(kWindowIcon).isNull()) (void)RegisterTreeImageComparePictures();
  (void)SetIcon(kWindowIcon);
  // A failed comparison shows a message with the title, hides the window and leaves the rest of
  // the setup undone. The close is posted because the dialog is still inside its own
  // initialisation here.
  if (!CompareAndShow()) {
    (void)m_pMainFrame->ShowMessage(parentWidget(), Formatted(8505, {ToQString(m_strTitle)}), kMbIconError);
    hide();
    PostToGui(this, [this] { OnClose(); });
    return result;
  }
  for (QLabel* label : {m_label1, m_label2, m_position}) label->setFont(font());
  (void)FillNameFromBranch();
  // The command target has to exist before the toolbar is created, and the toolbar before layout,
  // since both take part in what follows.
  RegisterCommands();
  (void)CreateToolbar();
  UpdateTitle();
  for (CStaticField* field : {&m_nameField, &m_captionsField}) {
    field->SetFocusColouring(false);
    field->SetHoverTips(false);
  }
  UpdateHeaderTexts();
  UpdatePositionText();
  RecalcLayout();
  // Changes the window size, so the scroll ranges and the best zoom, which depend on the visible
  // area, are worked out only afterwards.
  RestoreWindowPlacement();
  ResetTransparency();
  UpdateAllScrollRanges();
  if (m_pViewControl) m_pViewControl->setFocus();
  (void)ZoomToBestFit();
  return result;
}

void CImageComparisonViewBase::RegisterCommands() {
  (void)CreateCommandTarget();
  CCommandTable* table = GetCommandTarget();
  if (table == nullptr) return;
  // A command's state has two flags; only the first, enabled, varies here, and the second is
  // always false.
  const auto when = [](bool on) { return CCommandState{on, false}; };
  // Pairs a command id with the method that runs it and the method that says whether it is
  // available, so one loop can register them all.
  struct CCommand {
    int id;
    void (CImageComparisonViewBase::*run)();
    bool (CImageComparisonViewBase::*can)() const;
  };
  const CCommand commands[] = {
      {kCommandComposite, &CImageComparisonViewBase::OnComposite, &CImageComparisonViewBase::CanComposite},
      {kCommandImagesOnly, &CImageComparisonViewBase::OnImagesOnly, &CImageComparisonViewBase::CanImagesOnly},
      {kCommandChangesOnly, &CImageComparisonViewBase::OnChangesOnly, &CImageComparisonViewBase::CanChangesOnly},
      {kCommandZoomIn, &CImageComparisonViewBase::OnZoomIn, &CImageComparisonViewBase::CanZoomIn},
      {kCommandZoomOut, &CImageComparisonViewBase::OnZoomOut, &CImageComparisonViewBase::CanZoomOut},
      {kCommandZoomExtents, &CImageComparisonViewBase::OnZoomExtents, &CImageComparisonViewBase::CanZoomExtents},
      {kCommandZoomMax, &CImageComparisonViewBase::OnZoomMax, &CImageComparisonViewBase::CanZoomMax},
      {kCommandFitScreen, &CImageComparisonViewBase::OnFitScreen, &CImageComparisonViewBase::CanFitScreen},
      {kCommandNextFile, &CImageComparisonViewBase::OnNextFile, &CImageComparisonViewBase::HasNextFile},
      {kCommandPreviousFile, &CImageComparisonViewBase::OnPreviousFile, &CImageComparisonViewBase::HasPreviousFile},
      {kCommandShowSource, &CImageComparisonViewBase::OnShowSource, &CImageComparisonViewBase::CanShowSource},
      {kCommandShowTarget, &CImageComparisonViewBase::OnShowTarget, &CImageComparisonViewBase::CanShowTarget},
  };
  for (const CCommand& command : commands) {
    // The lambdas outlive this function and its table, so they capture a copy of the entry, not a
    // reference to it.
    const CCommand c = command;
    // The can method runs whenever the state is asked for, so buttons follow the current zoom and
    // mode without being updated by hand.
    table->Add(
        c.id, [this, c] { (this->*c.run)(); }, [this, c, when] { return when((this->*c.can)()); }, c.id);
  }
  table->Add(kHelpCommandId, [this] {
    if (m_pMainFrame != nullptr) (void)m_pMainFrame->ShowHelpTopic(HelpTopic());
  });
  // The window's own keys; the pane hands its keys on to the window.
  table->SetKey(kCommandPreviousFile, Qt::Key_F7, Qt::ShiftModifier);
  table->SetKey(kCommandNextFile, Qt::Key_F8, Qt::ShiftModifier);
  table->Add(kKeySelectAll, [this] { SelectAll(); });
  table->Add(kKeyCopy, [this] { (void)OnCopy(); });
  table->SetKey(kKeySelectAll, Qt::Key_A, Qt::ControlModifier);
  table->SetKey(kKeyCopy, Qt::Key_C, Qt::ControlModifier);
}

bool CImageComparisonViewBase::CreateToolbar() {
  const bool withPane = m_pPane != nullptr;
  // A zero stands for a separator. The button order here decides which ones get captions below.
  std::vector<int> buttons{kCommandComposite, kCommandImagesOnly, kCommandChangesOnly, 0,
                           kCommandZoomIn,    kCommandZoomOut,    0,                   kCommandZoomExtents,
                           kCommandZoomMax,   0,                  kCommandFitScreen,   0};
  if (withPane) {
    buttons.insert(buttons.end(), {kCommandNextFile, 0, kCommandPreviousFile, 0});
  }
  buttons.push_back(kHelpCommandId);
  const int toolBar = ToolBarId();
  // Three consecutive image ids are used, starting at this one; strip + 1 and strip + 2 go to the
  // same toolbar call.
  const int strip = withPane ? kImageToolBarWithPaneNormal : kImageToolBarNormal;
  CCommandResources::RegisterToolBar(toolBar, buttons);
  if (CResourceImages::Bitmap(strip).isNull()) (void)RegisterTreeImageComparePictures();
  if (!CreateToolBar(withPane ? 8517 : 8518, toolBar, strip, strip + 1, strip + 2, kBarPositionTop, 20)) {
    return false;
  }
  // Counts the buttons that get a caption, without separators and help: eight fixed ones, plus
  // next and previous file when there is a pane. A new button in the list needs this count raised,
  // or the last one stays without a caption.
  const int captioned = withPane ? 10 : 8;
  int done = 0;
  for (const int button : buttons) {
    // The tests run left to right, so done grows only for real command buttons; a separator or the
    // help button does not use up a caption.
    if (button != 0 && button != kHelpCommandId && done++ < captioned) (void)SetToolbarButtonCaption(button);
  }
  (void)RestoreToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  return true;
}

// Runs before CreateDisplayManager, so a position report caused by the starting value of 50 finds
// no display and SetTransparency returns at once.
bool CImageComparisonViewBase::CreateSlider() {
  if (!m_slider.Create(this, kSliderId)) return false;
  m_slider.m_pView = this;
  (void)m_slider.SetRange(0, 100);
  (void)m_slider.SetSliderPosition(50);
  m_slider.setGeometry(0, 0, kSliderWidth, kSliderHeight);
  if (CResourceImages::Bitmap(kSliderThumb).isNull()) (void)RegisterTreeImageComparePictures();
  (void)m_slider.LoadThumbImages(kSliderThumb, 16);
  return true;
}

bool CImageComparisonViewBase::CreateDisplayManager() {
  m_pDisplay = std::make_unique<CImageDisplayManager>();
  m_pDisplay->SetTitle(m_strTitle);
  return true;
}

bool CImageComparisonViewBase::DestroyDisplayManager() {
  if (!m_pDisplay) return false;
  // The control holds a plain pointer to the display manager, so it is cleared before the manager
  // is deleted.
  if (m_pViewControl) m_pViewControl->m_pDisplay = nullptr;
  m_pDisplay.reset();
  return true;
}

bool CImageComparisonViewBase::CreateViewControl() {
  (void)DestroyViewControl();
  // Made without a parent. RecalcLayout and LayoutPanes do nothing until the control has become a
  // child of this window, which needs a successful Compare first.
  m_pViewControl = std::make_unique<CImageViewControl>();
  m_pViewControl->m_pOwner = this;
  // The filter lets this window see the control's mouse, wheel and paint events before the control
  // does; see eventFilter.
  m_pViewControl->installEventFilter(this);
  return true;
}

bool CImageComparisonViewBase::DestroyViewControl() {
  if (!m_pViewControl) return false;
  m_pViewControl.reset();
  return true;
}

// --- comparison -------------------------------------------------------------------------

bool CImageComparisonViewBase::Compare() {
  if (m_pMainFrame == nullptr || !m_pDisplay || !m_pViewControl || m_pImage1 == nullptr || m_pImage2 == nullptr) {
    return m_bCompared = false;
  }
  m_pDisplay->SetOwner(m_pMainFrame);
  const CWaitCursor wait;
  const int32_t result = m_pDisplay->InitTwoWay(m_pImage1, m_pImage2);
  // Two result codes, 0 and 2, count as success; any other leaves the control unconnected to this
  // comparison.
  m_bCompared = result == 0 || result == 2;
  if (m_bCompared) {
    m_pViewControl->m_pOwner = this;
    // Linked only after a successful comparison, so the control does not get a display whose
    // images failed to compare.
    m_pViewControl->m_pDisplay = m_pDisplay.get();
    m_pViewControl->m_bFrameEnabled = false;
  }
  return m_bCompared;
}

bool CImageComparisonViewBase::CompareAndShow() {
  if (!Compare()) return false;
  // The control needs no null check here, because Compare has already failed if it is absent.
  // Creating it after Compare means it has its owner and display from the start.
  return m_pViewControl->Create();
}

// Without a display the caller's values stay as they were. Otherwise the total is the sum of the
// other three: 4 only in the second image, 3 only in the first and 5 changed give 12.
void CImageComparisonViewBase::GetStatistics(CImageFileStatistics& statistics) {
  if (!m_pDisplay) return;
  statistics.Reset();
  const CImageComparisonManager& comparison = m_pDisplay->GetComparison();
  statistics.m_nAdds = comparison.GetSecondOnly();
  statistics.m_nDeletes = comparison.GetFirstOnly();
  statistics.m_nChanges = comparison.GetSecondChanged();
  statistics.m_nTotal = statistics.m_nAdds + statistics.m_nDeletes + statistics.m_nChanges;
}

// Releases the images and everything derived from them, while the display manager and view control
// themselves remain for the next file. The control and the display are reset first, because they
// may still refer to the images freed below.
void CImageComparisonViewBase::Clear() {
  const CWaitCursor wait;
  if (m_pViewControl) m_pViewControl->ResetState();
  if (m_pDisplay) (void)m_pDisplay->Clear();
  m_strNameText = CCoreString();
  // Images that belong to the caller are only let go of, by nulling the pointers; the ones loaded
  // by OpenAdjacentFile are freed here.
  if (m_bOwnsImages) m_ownedImages.clear();
  m_pImage1 = nullptr;
  m_pImage2 = nullptr;
}

// --- header texts, title, statistics ------------------------------------------------------

void CImageComparisonViewBase::UpdateHeaderTexts() {
  if (!m_bDrawingEnabled || !m_pDisplay) return;
  m_captionsField.SetText(Formatted(8511, {ToQString(m_strCaption1), ToQString(m_strCaption2)}));
  // Taken before the header is redrawn, since DrawStatistics reads m_statistics and not the
  // display.
  GetStatistics(m_statistics);
  if (m_bVersionsShown) {
    m_nameField.SetText(m_strNameText);
  } else {
    m_nameField.SetText(CCoreString());
    m_nameField.hide();
  }
  m_label1->setText(ToQString(m_strLabel1));
  m_label2->setText(ToQString(m_strLabel2));
  m_header.update();
}

// Fills the name line only when it is still empty, so a text set by the caller or by file stepping
// wins. Needs both files and the versions line switched on.
bool CImageComparisonViewBase::FillNameFromBranch() {
  if (!m_bVersionsShown || m_pFile == nullptr || m_pSecondFile == nullptr || !m_strNameText.IsEmpty()) return false;
  m_strNameText = Formatted(8298, {ToQString(m_pFile->GetBranchAncestorName())});
  return true;
}

void CImageComparisonViewBase::UpdateTitle() {
  // An empty title leaves the window's caption untouched instead of building one around nothing.
  if (!m_pDisplay || GetTitle().IsEmpty()) return;
  QString shown = ToQString(m_strTitle);
  if (m_pTitleFile != nullptr) shown = ToQString(m_pTitleFile->GetDatabaseFolderPath()) + shown;
  QString title = ToQString(Formatted(8516, {shown}));
  const CDisplaySwitches switches = GetSwitches();
  // Only the two single modes add a suffix; with images and changes both on, or both off, the
  // title stands alone.
  if (switches.images && !switches.changes) title += Text(8514);
  if (!switches.images && switches.changes) title += Text(8512);
  setWindowTitle(title);
}

void CImageComparisonViewBase::DrawStatisticRow(int stringId, int64_t value, int x, int y, int valueX,
                                                const QColor& colour) {
  // Remembers each row as drawn. DrawStatistics empties the list first, so it describes the latest
  // drawing only.
  m_drawn.push_back({stringId, value, x, y, valueX, colour});
  (void)m_header.DrawStatistic(stringId, value, y, x, valueX, colour);
}

// Called back by the header panel while it draws. Rows are placed from the group's top left corner
// in two columns, 12 and 144 to the right, with 15 between the lines, so the group needs room for
// 257 plus the last number.
void CImageComparisonViewBase::DrawStatistics() {
  CViewHeaderPanelGroup* group = m_header.FindGroup(kStatisticsGroup);
  if (group == nullptr) return;
  m_drawn.clear();
  const int x = group->GetRect().left;
  const int y = group->GetRect().top;
  const QColor black(0, 0, 0);
  DrawStatisticRow(8501, m_statistics.m_nAdds, x + 12, y + 5, x + 72, black);
  DrawStatisticRow(8503, m_statistics.m_nDeletes, x + 12, y + 20, x + 72, black);
  DrawStatisticRow(8502, m_statistics.m_nChanges, x + 144, y + 5, x + 257, black);
  DrawStatisticRow(8504, m_statistics.m_nTotal, x + 144, y + 20, x + 257, black);
}

// Reads the cursor from the screen rather than from an event, so it can be called after any step
// that may have changed what lies under it.
void CImageComparisonViewBase::UpdatePositionText() {
  if (!IsConnected() || !m_pDisplay || !m_pViewControl) return;
  int32_t x = -1;
  int32_t y = -1;
  if (m_pViewControl->ScreenToPixel(GuiEnvironment().Cursor().Pos(), &x, &y)) {
    if (m_pViewControl->GetSelection().HasSelection()) {
      CPixelRect selection;
      (void)m_pViewControl->GetSelectionRect(selection);
      // The selection's edges are inclusive, hence the added one: columns 10 to 19 make a width of
      // 10.
      m_position->setText(ToQString(Formatted(
          8507, {QString::number(x), QString::number(y), QString::number(selection.right - selection.left + 1),
                 QString::number(selection.bottom - selection.top + 1)})));
    } else {
      m_position->setText(ToQString(Formatted(8506, {QString::number(x), QString::number(y)})));
    }
    m_position->show();
  } else {
    m_position->setText(QString());
    m_position->hide();
  }
}

// --- display modes and transparency ------------------------------------------------------

CImageComparisonViewBase::CDisplaySwitches CImageComparisonViewBase::GetSwitches() const {
  CDisplaySwitches switches;
  if (m_pDisplay) {
    switches.images = m_pDisplay->IsShowingImages();
    switches.changes = m_pDisplay->IsShowingChanges();
  }
  return switches;
}

void CImageComparisonViewBase::SetSwitches(const CDisplaySwitches& switches) {
  if (!m_pDisplay) return;
  m_pDisplay->SetShowImages(switches.images);
  m_pDisplay->SetShowChanges(switches.changes);
}

// Shared end of the three mode commands, which have already checked both pointers used here.
// Rendering comes after the switches and transparency are set and before the layout and redraw
// that show the result.
void CImageComparisonViewBase::AfterModeChange() {
  ResetTransparency();
  (void)m_pDisplay->Render();
  m_pViewControl->Relayout();
  Refresh();
  UpdateTitle();
}

void CImageComparisonViewBase::OnComposite() {
  if (!m_pDisplay || !m_pViewControl) return;
  SetSwitches({true, true, true});
  AfterModeChange();
}

void CImageComparisonViewBase::OnImagesOnly() {
  if (!m_pDisplay || !m_pViewControl) return;
  SetSwitches({true, false, false});
  AfterModeChange();
}

void CImageComparisonViewBase::OnChangesOnly() {
  if (!m_pDisplay || !m_pViewControl) return;
  SetSwitches({false, true, true});
  AfterModeChange();
}

// The three mode tests are true only when the mode is not the current one, so the active mode's
// button is disabled. They are also false while drawing is off.
bool CImageComparisonViewBase::CanComposite() const {
  if (!m_pDisplay || !m_bDrawingEnabled) return false;
  return !(m_pDisplay->IsShowingImages() && m_pDisplay->IsShowingChanges());
}

bool CImageComparisonViewBase::CanImagesOnly() const {
  if (!m_pDisplay || !m_bDrawingEnabled) return false;
  return !(m_pDisplay->IsShowingImages() && !m_pDisplay->IsShowingChanges());
}

bool CImageComparisonViewBase::CanChangesOnly() const {
  if (!m_pDisplay || !m_bDrawingEnabled) return false;
  return !(!m_pDisplay->IsShowingImages() && m_pDisplay->IsShowingChanges());
}

// Moving the slider forces the images only mode, because transparency blends the two images and
// the change marks would cover it. The title is updated since its suffix depends on the mode.
void CImageComparisonViewBase::SetTransparency(int position) {
  if (!m_pDisplay || !m_pViewControl) return;
  CDisplaySwitches switches = GetSwitches();
  switches.images = true;
  switches.changes = false;
  switches.conflicts = false;
  SetSwitches(switches);
  (void)m_pDisplay->SetTransparency(position);
  (void)m_pDisplay->Render();
  UpdateTitle();
  m_pViewControl->RedrawNow();
}

// Writes the middle value straight to the display instead of calling SetTransparency, which would
// switch the change marks off and undo a mode chosen just before.
void CImageComparisonViewBase::ResetTransparency() {
  if (m_slider.parentWidget() == nullptr || !m_pDisplay) return;
  (void)m_slider.SetSliderPosition(50);
  (void)m_pDisplay->SetTransparency(50);
}

// For jumps made by command: the image is changed first and the slider then follows, so the thumb
// matches what is shown.
void CImageComparisonViewBase::SetTransparencyAndSlider(int position) {
  if (!m_pDisplay) return;
  SetTransparency(position);
  (void)m_slider.SetSliderPosition(position);
}

// Position 0 shows the source alone and 100 the target alone, the two ends of the slider's range.
void CImageComparisonViewBase::OnShowSource() { SetTransparencyAndSlider(0); }
void CImageComparisonViewBase::OnShowTarget() { SetTransparencyAndSlider(100); }
bool CImageComparisonViewBase::CanShowSource() const { return m_pDisplay != nullptr; }
bool CImageComparisonViewBase::CanShowTarget() const { return m_pDisplay != nullptr; }

// --- zoom ------------------------------------------------------------------------------------

void CImageComparisonViewBase::OnZoomIn() {
  if (!m_pDisplay || !m_pViewControl) return;
  const int32_t level = m_pDisplay->GetZoom();
  if (level >= 11) return;
  m_pDisplay->SetZoom(level == 0 ? 1 : level + 2);
  ApplyZoom();
}

void CImageComparisonViewBase::OnZoomOut() {
  if (!m_pDisplay || !m_pViewControl) return;
  const int32_t level = m_pDisplay->GetZoom();
  // Stops at level 1, so zooming out from 3 gives 1 but never slips on to 0, which means fit to
  // screen and not a smaller scale.
  if (level <= 1) return;
  m_pDisplay->SetZoom(level - 2);
  ApplyZoom();
}

void CImageComparisonViewBase::OnZoomExtents() {
  if (!m_pDisplay || !m_pViewControl) return;
  m_pDisplay->SetZoom(1);
  ApplyZoom();
}

void CImageComparisonViewBase::OnZoomMax() {
  if (!m_pDisplay || !m_pViewControl) return;
  m_pDisplay->SetZoom(11);
  ApplyZoom();
}

void CImageComparisonViewBase::OnFitScreen() {
  if (!m_pDisplay || !m_pViewControl) return;
  m_pDisplay->SetZoom(0);
  ApplyZoom();
}

bool CImageComparisonViewBase::CanZoomIn() const { return m_pDisplay && m_pDisplay->GetZoom() < 11; }
bool CImageComparisonViewBase::CanZoomMax() const { return m_pDisplay && m_pDisplay->GetZoom() < 11; }
bool CImageComparisonViewBase::CanZoomOut() const { return m_pDisplay && m_pDisplay->GetZoom() > 1; }
// Level 1 is the target of this command, so it is offered at higher levels and also at 0, where
// the image is fitted.
bool CImageComparisonViewBase::CanZoomExtents() const {
  return m_pDisplay && (m_pDisplay->GetZoom() > 1 || m_pDisplay->GetZoom() == 0);
}
bool CImageComparisonViewBase::CanFitScreen() const { return m_pDisplay && m_pDisplay->GetZoom() > 0; }

// Brings control, bars, layout and selection in line after the zoom level has been set. The redraw
// comes before the scroll bars are decided, because the control learns whether its image fits by
// painting, and the layout comes after them, because visible bars take room from the image.
void CImageComparisonViewBase::ApplyZoom() {
  if (!m_pDisplay || !m_pViewControl) return;
  (void)ClampScrollOrigin();
  m_pViewControl->Relayout();
  setUpdatesEnabled(false);
  m_pViewControl->RedrawNow();
  setUpdatesEnabled(true);
  UpdateAllScrollRanges();
  ShowScrollBars();
  (void)ClampScrollOrigin();
  RecalcLayout();
  ClearSelection();
  Refresh();
}

// Applies the zoom whether or not a best one was found, so control and bars match the display in
// both cases; the result only reports the search.
bool CImageComparisonViewBase::ZoomToBestFit() {
  if (!m_pDisplay || !m_pViewControl || !m_bDrawingEnabled) return false;
  const bool found = m_pViewControl->FindBestZoom();
  ApplyZoom();
  return found;
}

void CImageComparisonViewBase::WheelZoomIn() {
  if (m_pViewControl) OnZoomIn();
}

void CImageComparisonViewBase::WheelZoomOut() {
  if (m_pViewControl) OnZoomOut();
}

// --- scrolling ---------------------------------------------------------------------------------

void CImageComparisonViewBase::ResetScrollOrigin() {
  if (m_pDisplay) m_pDisplay->SetOrigin(0, 0);
}

// Keeps the scroll origin inside the image plus a margin of two cells, and returns true only if
// the far edge forced a move. With a width of 100, 40 visible columns and an origin of 70, 110
// exceeds 102 and the origin becomes 62.
bool CImageComparisonViewBase::ClampScrollOrigin() {
  if (!m_pDisplay || !m_pViewControl) return false;
  // A reference, so the changes below act on the display's own origin directly.
  QPoint& origin = m_pDisplay->GetOrigin();
  origin.setX(std::max(0, origin.x()));
  origin.setY(std::max(0, origin.y()));
  int32_t columns = 0;
  int32_t rows = 0;
  (void)m_pViewControl->GetVisibleCellCount(&columns, &rows);
  const int32_t width = m_pDisplay->GetCompositeWidth();
  const int32_t height = m_pDisplay->GetCompositeHeight();
  bool moved = false;
  if (columns < width && origin.x() + columns > width + 2) {
    origin.setX(width - columns + 2);
    moved = true;
  }
  if (rows < height && origin.y() + rows > height + 2) {
    origin.setY(height - rows + 2);
    moved = true;
  }
  // The first pass removes negative input; this one guards the corrected values, so the origin
  // leaves here at zero or above on both axes.
  origin.setX(std::max(0, origin.x()));
  origin.setY(std::max(0, origin.y()));
  return moved;
}

void CImageComparisonViewBase::UpdateScrollRanges() {
  if (!m_pDisplay || !m_pViewControl) return;
  int32_t columns = 0;
  int32_t rows = 0;
  (void)m_pViewControl->GetVisibleCellCount(&columns, &rows);
  if (columns > 0) {
    // The largest value equals the furthest origin ClampScrollOrigin allows: 100 wide with 40
    // visible gives 62. An image that fits entirely gives a range of zero.
    m_hScroll.setRange(0, std::max(0, m_pDisplay->GetCompositeWidth() + 2 - columns));
    m_hScroll.setPageStep(std::max(1, columns));
    // Puts only the bar at the start, not the origin; SyncScrollPositions later sets the bar from
    // the origin again.
    m_hScroll.setValue(0);
  }
  if (rows > 0) {
    m_vScroll.setRange(0, std::max(0, m_pDisplay->GetCompositeHeight() + 2 - rows));
    m_vScroll.setPageStep(std::max(1, rows));
    m_vScroll.setValue(0);
  }
}

void CImageComparisonViewBase::UpdateAllScrollRanges() { UpdateScrollRanges(); }

void CImageComparisonViewBase::ShowScrollBars() {
  if (!m_pViewControl) return;
  const bool horizontal = !m_pViewControl->IsNoHScroll();
  const bool vertical = !m_pViewControl->IsNoVScroll();
  m_hScroll.setEnabled(horizontal);
  m_hScroll.setVisible(horizontal);
  m_vScroll.setEnabled(vertical);
  m_vScroll.setVisible(vertical);
}

// Runs after each paint of the control. When the bars already agree with what it needs it returns
// early, which ends the cycle: a new layout causes a paint, and that paint would otherwise cause
// another layout.
void CImageComparisonViewBase::FollowPaneScrollNeeds() {
  if (!m_pViewControl || !m_bDrawingEnabled) return;
  if (m_hScroll.isHidden() == m_pViewControl->IsNoHScroll() &&
      m_vScroll.isHidden() == m_pViewControl->IsNoVScroll()) {
    return;
  }
  ShowScrollBars();
  RecalcLayout();
}

// The origin is the truth and the bars follow it, with their signals blocked so that listeners do
// not take the correction for a user's move.
void CImageComparisonViewBase::SyncScrollPositions() {
  if (!m_pViewControl || !m_pDisplay) return;
  const QSignalBlocker horizontal(m_hScroll);
  const QSignalBlocker vertical(m_vScroll);
  m_hScroll.setValue(m_pDisplay->GetOrigin().x());
  m_vScroll.setValue(m_pDisplay->GetOrigin().y());
}

bool CImageComparisonViewBase::ScrollToStart() {
  if (!m_pViewControl || !m_pViewControl->ScrollHome()) return false;
  for (QScrollBar* bar : {&m_hScroll, &m_vScroll}) {
    if (bar->isEnabled()) bar->setValue(0);
  }
  Refresh();
  return true;
}

bool CImageComparisonViewBase::ScrollToEnd() {
  if (!m_pViewControl || !m_pViewControl->ScrollEnd()) return false;
  for (QScrollBar* bar : {&m_hScroll, &m_vScroll}) {
    if (bar->isEnabled()) bar->setValue(bar->maximum());
  }
  Refresh();
  return true;
}

// Translates Qt's slider actions into the scroll codes the view control expects. Both bars use the
// same line and page codes, and -1 marks an action to ignore.
int32_t CImageComparisonViewBase::ScrollCodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return kSbLineUp;
    case QAbstractSlider::SliderSingleStepAdd:
      return kSbLineDown;
    case QAbstractSlider::SliderPageStepSub:
      return kSbPageUp;
    case QAbstractSlider::SliderPageStepAdd:
      return kSbPageDown;
    case QAbstractSlider::SliderMove:
      return kSbThumbTrack;
    case QAbstractSlider::SliderToMinimum:
      return kSbTop;
    case QAbstractSlider::SliderToMaximum:
      return kSbBottom;
    default:
      return -1;
  }
}

void CImageComparisonViewBase::OnScroll(bool horizontal, int action) {
  if (!IsConnected() || !m_pDisplay || !m_pViewControl) return;
  QScrollBar& bar = horizontal ? m_hScroll : m_vScroll;
  const int32_t code = ScrollCodeOf(action);
  if (code < 0) return;
  if (horizontal) {
    // The slider position is passed along because Qt has already moved it when the signal arrives,
    // while the bar's value is still the old one.
    m_pViewControl->OnHScroll(code, bar.sliderPosition());
  } else {
    m_pViewControl->OnVScroll(code, bar.sliderPosition());
  }
  // The bar's own step lands after this; the origin decides its position.
  PostToGui(this, [this] { SyncScrollPositions(); });
  SyncScrollPositions();
}

// --- layout ------------------------------------------------------------------------------------

void CImageComparisonViewBase::OnResized() {
  Refresh();
  ResetScrollOrigin();
  UpdateAllScrollRanges();
  RecalcLayout();
  if (m_pViewControl) m_pViewControl->Relayout();
  ShowScrollBars();
  (void)ClampScrollOrigin();
}

void CImageComparisonViewBase::RecalcLayout() {
  // The header goes first because LayoutPanes starts the image area below the captions field that
  // LayoutHeader has just placed.
  if (m_pViewControl && m_pViewControl->parentWidget() == this && LayoutHeader(true)) (void)LayoutPanes();
}

// Lays out twice on purpose: showing or hiding the scroll bars after the first pass changes the
// room left for the image, and the second pass uses it.
void CImageComparisonViewBase::RefreshLayout() {
  RecalcLayout();
  Refresh();
  ShowScrollBars();
  RecalcLayout();
  Refresh();
}

int CImageComparisonViewBase::GetTextFieldWidth() const { return GetLayoutRect().Width() - 24 - 30; }

// Places the statistics panel and, if asked, the text lines below it. With withTexts false only
// the panel moves. Returns false when the panel has not been created yet.
bool CImageComparisonViewBase::LayoutHeader(bool withTexts) {
  if (m_header.parentWidget() == nullptr) return false;
  const CPixelRect layout = GetLayoutRect();
  // The work area is the layout rectangle less 12 on each side; the header
  // spans it widened by 12 again.
  const int panelLeft = layout.left;
  const int panelWidth = layout.Width();
  const int panelTop = layout.top;
  m_header.setGeometry(panelLeft, panelTop, panelWidth, kHeaderHeight);
  if (CViewHeaderPanelGroup* group = m_header.FindGroup(kStatisticsGroup)) group->SetWidth(panelWidth - 24);
  (void)m_header.LayOutGroups();
  if (!withTexts) return true;
  const int w = GetTextFieldWidth();
  const int fieldLeft = panelLeft + 12;
  int y = panelTop + kHeaderHeight + 12;
  if (m_bVersionsShown) {
    m_nameField.setGeometry(fieldLeft, y, w, kStaticHeight);
    m_nameField.show();
    // Leaves the name line's own place free: 12 above it, its height of 16 and 12 below make 40,
    // which is the 16 plus 24 written here. Without the name line the captions move up into its
    // place.
    y = panelTop + kHeaderHeight + kStaticHeight + 24;
  } else {
    m_nameField.hide();
  }
  m_captionsField.setGeometry(fieldLeft, y, w, kStaticHeight);
  int right = panelLeft + panelWidth - 12;
  // Keeps the readout's right edge in line with the image area, which is narrower while the
  // vertical bar is shown.
  if (m_vScroll.isEnabled() && !m_vScroll.isHidden()) right -= kVertBarWidth;
  m_position->setGeometry(right - kReadOutWidth, y, kReadOutWidth, kStaticHeight);
  return true;
}

// Works from the window's edges inwards: bars and slider take their strips at the right and
// bottom, and the image gets what remains. Sizes are held at zero or more, so a very small window
// cannot produce a negative rectangle.
bool CImageComparisonViewBase::LayoutPanes() {
  if (!m_pViewControl || m_pViewControl->parentWidget() != this) return false;
  const CPixelRect layout = GetLayoutRect();
  const int workLeft = layout.left + 12;
  const int workRight = layout.right - 12;
  const int workBottom = layout.bottom;
  const bool horizontal = m_hScroll.isEnabled() && !m_hScroll.isHidden();
  const bool vertical = m_vScroll.isEnabled() && !m_vScroll.isHidden();
  // QRect's bottom is the last row inside the rectangle, so one is added to reach the row below it
  // before the gap of 6.
  const int top = m_captionsField.geometry().bottom() + 1 + 6;
  int bottom = workBottom - 12;
  int right = workRight;
  if (horizontal) bottom -= kHorzBarHeight;
  if (vertical) right -= kVertBarWidth;
  bottom -= m_slider.height();
  if (!vertical) bottom -= 12;
  m_pViewControl->setGeometry(workLeft, top, std::max(0, right - workLeft), std::max(0, bottom - top));
  if (vertical) m_vScroll.setGeometry(right, top, kVertBarWidth, std::max(0, bottom - top));
  if (horizontal) m_hScroll.setGeometry(workLeft, bottom, std::max(0, right - workLeft), kHorzBarHeight);
  const int cw = width();
  // Centres a slider a quarter of the window wide: at a width of 800 it starts at 300 and is 200
  // wide, so its middle is at 400. The labels fill the space left on both sides.
  const int sliderX = cw / 2 - cw / 8;
  const int sliderTop = workBottom - 12 - m_slider.height();
  m_slider.setGeometry(sliderX, sliderTop, cw / 4, m_slider.height());
  m_slider.show();
  const int labelHeight = kStaticHeight;
  const int labelY = sliderTop + (m_slider.height() - labelHeight) / 2 + 5;
  m_label1->setGeometry(workLeft, labelY, std::max(0, sliderX - 12 - workLeft), labelHeight);
  const int label2Left = sliderX + cw / 4 + 12;
  m_label2->setGeometry(label2Left, labelY, std::max(0, workRight - label2Left), labelHeight);
  m_label1->show();
  m_label2->show();
  return true;
}

// --- drawing ---------------------------------------------------------------------------------

void CImageComparisonViewBase::Refresh() {
  if (!IsConnected()) return;
  if (m_bDrawingEnabled) {
    if (m_pViewControl) m_pViewControl->update();
    SyncScrollPositions();
    ShowScrollBars();
  }
  update();
}

void CImageComparisonViewBase::ClearSelection() {
  if (m_pViewControl) m_pViewControl->ClearSelection();
}

void CImageComparisonViewBase::SelectAll() {
  if (!m_pViewControl) return;
  (void)m_pViewControl->SelectAll();
  Refresh();
}

bool CImageComparisonViewBase::CopySelection() {
  if (!m_pViewControl || !m_pViewControl->GetSelection().HasSelection()) return false;
  return m_pViewControl->CopySelectionToClipboard();
}

bool CImageComparisonViewBase::OnCopy() {
  if (!IsConnected() || !m_pViewControl) return false;
  return m_pViewControl->CopySelectionToClipboard();
}

// --- mouse ---------------------------------------------------------------------------------------

bool CImageComparisonViewBase::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pViewControl.get()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::MouseButtonDblClick:
        // The control's mouse callbacks carry no modifier keys, so they are noted here, before the
        // control handles the event; OnPaneLeftButtonDown then looks for Ctrl.
        m_paneModifiers = static_cast<QMouseEvent*>(event)->modifiers();
        break;
      case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent*>(event));
        // The wheel event ends here: it has become a zoom step, and the control must not handle it
        // as well.
        return true;
      case QEvent::Leave:
        m_bTrackingMouse = false;
        break;
      case QEvent::Paint:
        // The pane learns whether its image fits only as it paints: the
        // bars follow once the paint is done.
        PostToGui(this, [this] { FollowPaneScrollNeeds(); });
        break;
      default:
        break;
    }
  }
  return CClientResizableDialog::eventFilter(watched, event);
}

bool CImageComparisonViewBase::PointToPixel(const QPoint& point, int32_t* x, int32_t* y) const {
  if (!m_pViewControl) return false;
  return m_pViewControl->ScreenToPixel(mapToGlobal(point), x, y);
}

void CImageComparisonViewBase::UpdatePanCursor() {
  if (!m_pViewControl) return;
  // While panning, the control must stop choosing its own cursor, or it would replace the closed
  // hand; afterwards that choice is given back and made anew at once.
  if (m_bPanning) {
    m_pViewControl->m_bOwnCursor = false;
    m_pViewControl->setCursor(Qt::ClosedHandCursor);
  } else {
    m_pViewControl->m_bOwnCursor = true;
    m_pViewControl->unsetCursor();
    (void)m_pViewControl->UpdateCursor();
  }
}

// Starts a drag. Ctrl with an image larger than the area pans it; any other press starts a
// selection, including Ctrl when there is nothing to scroll.
void CImageComparisonViewBase::OnPaneLeftButtonDown(CImageViewControl& pane, const QPoint& point) {
  if (!IsConnected() || !m_pViewControl) return;
  m_bMouseDown = true;
  m_lastPoint = point;
  if ((m_paneModifiers & Qt::ControlModifier) != 0 && CanPan()) {
    m_bPanning = true;
    UpdatePanCursor();
  } else {
    const QPoint global = mapToGlobal(point);
    (void)pane.BeginSelection(global.x(), global.y());
  }
  UpdatePositionText();
}

// Continues the drag begun by the button press, as a pan or a selection. The last point is stored
// after Pan has run, because Pan measures the step from it.
void CImageComparisonViewBase::OnPaneMouseMove(CImageViewControl& pane, const QPoint& point,
                                               Qt::MouseButtons /*buttons*/) {
  if (!IsConnected()) {
    m_lastPoint = point;
    return;
  }
  if (m_bMouseDown) {
    if (m_bPanning) {
      Pan(point);
    } else {
      const QPoint global = mapToGlobal(point);
      (void)pane.ExtendSelection(global.x(), global.y());
    }
  }
  UpdatePositionText();
  m_bTrackingMouse = true;
  m_lastPoint = point;
}

void CImageComparisonViewBase::OnPaneLeftButtonUp(CImageViewControl& pane, const QPoint& /*point*/) {
  if (!IsConnected()) return;
  m_bMouseDown = false;
  // Panning started no selection, so there is none to end. The flag is cleared only after this
  // test and before UpdatePanCursor, which reads it.
  if (!m_bPanning) (void)pane.EndSelection();
  m_bPanning = false;
  UpdatePanCursor();
  UpdatePositionText();
  pane.update();
}

void CImageComparisonViewBase::OnPaneLeftButtonDoubleClick(CImageViewControl& /*pane*/, const QPoint& point) {
  if (!IsConnected()) return;
  m_lastPoint = point;
  // A double click clears the selection, but not in the middle of a drag.
  if (!m_bMouseDown) ClearSelection();
}

void CImageComparisonViewBase::OnPaneRightButtonDown(CImageViewControl& /*pane*/, const QPoint& point) {
  // The menu is refused while the left button is held, so it cannot interrupt a pan or selection.
  if (!IsConnected() || m_bMouseDown) return;
  m_lastPoint = point;
  (void)ShowContextMenu(mapToGlobal(point));
  update();
}

// Keys pressed in the control go to the window's command table first, so shortcuts such as
// Shift+F8 work with the focus on the image. Home and End scroll the window; anything else goes
// back to the control, and the bars follow the origin it leaves.
void CImageComparisonViewBase::OnPaneKeyDown(CImageViewControl& pane, int key, Qt::KeyboardModifiers modifiers) {
  if (!IsConnected()) return;
  QKeyEvent event(QEvent::KeyPress, key, modifiers);
  CCommandTable* table = GetCommandTarget();
  if (table != nullptr && table->HandleKey(event)) return;
  switch (key) {
    case Qt::Key_End:
      (void)ScrollToEnd();
      return;
    case Qt::Key_Home:
      (void)ScrollToStart();
      return;
    default:
      pane.OnKey(key, modifiers);
      SyncScrollPositions();
      return;
  }
}

// Panning makes sense as soon as one direction is larger than the visible area; Pan then moves
// only the directions that scroll.
bool CImageComparisonViewBase::CanPan() const {
  return m_pViewControl && (!m_pViewControl->IsNoHScroll() || !m_pViewControl->IsNoVScroll());
}

// Moves the origin by the distance dragged, measured in image pixels so that the image follows the
// hand at any zoom level. A move with either point off the image is skipped.
void CImageComparisonViewBase::Pan(const QPoint& point) {
  if (!m_pDisplay || !m_pViewControl) return;
  int32_t lastX = -1;
  int32_t lastY = -1;
  int32_t x = -1;
  int32_t y = -1;
  // Both points are converted before the origin changes, since the conversion depends on it.
  if (!PointToPixel(m_lastPoint, &lastX, &lastY) || !PointToPixel(point, &x, &y)) return;
  QPoint& origin = m_pDisplay->GetOrigin();
  // Old minus new: dragging from pixel 50 to pixel 45 raises the origin by 5, which shifts the
  // image left along with the cursor.
  if (!m_pViewControl->IsNoHScroll()) origin.setX(origin.x() + lastX - x);
  if (!m_pViewControl->IsNoVScroll()) origin.setY(origin.y() + lastY - y);
  (void)ClampScrollOrigin();
  m_pViewControl->Relayout();
  SyncScrollPositions();
  m_pViewControl->RedrawNow();
}

void CImageComparisonViewBase::mousePressEvent(QMouseEvent* event) {
  if (!IsConnected()) {
    event->accept();
    return;
  }
  CClientResizableDialog::mousePressEvent(event);
}

void CImageComparisonViewBase::leaveEvent(QEvent* event) {
  m_bTrackingMouse = false;
  CClientResizableDialog::leaveEvent(event);
}

void CImageComparisonViewBase::wheelEvent(QWheelEvent* event) {
  event->accept();
  if (!IsConnected()) return;
  if (event->angleDelta().y() > 0) {
    WheelZoomIn();
  } else {
    WheelZoomOut();
  }
}

// Handles keys that reach the window itself. The order is commands, then Home and End, then the
// arrows for the control; the rest goes to the base class, which OnPaneKeyDown does not do.
void CImageComparisonViewBase::keyPressEvent(QKeyEvent* event) {
  if (!IsConnected() || !m_pViewControl) {
    CClientResizableDialog::keyPressEvent(event);
    return;
  }
  CCommandTable* table = GetCommandTarget();
  if (table != nullptr && table->HandleKey(*event)) {
    event->accept();
    return;
  }
  switch (event->key()) {
    case Qt::Key_End:
      (void)ScrollToEnd();
      break;
    case Qt::Key_Home:
      (void)ScrollToStart();
      break;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      m_pViewControl->OnKey(event->key(), event->modifiers());
      SyncScrollPositions();
      break;
    default:
      CClientResizableDialog::keyPressEvent(event);
      return;
  }
  event->accept();
}

bool CImageComparisonViewBase::ShowContextMenu(const QPoint& global) {
  CCommandTable* table = GetCommandTarget();
  if (m_pMainFrame == nullptr || table == nullptr) return false;
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(7028, ContextMenuPosition(), *table, this));
  // The menu resource may not be registered yet on first use, so it is registered and built once
  // more; if that fails too, no menu is shown.
  if (!menu) {
    RegisterImageComparisonMenus();
    menu.reset(CCommandResources::BuildMenu(7028, ContextMenuPosition(), *table, this));
  }
  if (!menu) return false;
  const int id = m_pMainFrame->TrackPopupMenu(*menu, global.x(), global.y(), this, this,
                                              kTrackReturnCommand | kTrackNoNotify | kTrackRightButton);
  // Zero means the menu was dismissed. A chosen command is posted rather than run here, so it
  // starts after the menu and this handler are finished.
  if (id != 0) table->Post(id);
  return false;
}

// --- placement and closing ---------------------------------------------------------------------

void CImageComparisonViewBase::SaveWindowPlacement() {
  if (m_pMainFrame == nullptr) return;
  // The geometry without the window's border, which matches the setGeometry call in
  // RestoreWindowPlacement; mixing it with the outer frame would make the window creep at each
  // opening.
  const QRect frame = geometry();
  (void)m_pMainFrame->SetClientWindowPosition(PlacementOption(), frame.left(), frame.top(), frame.width(),
                                              frame.height());
}

void CImageComparisonViewBase::RestoreWindowPlacement() {
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (m_pMainFrame != nullptr && m_pMainFrame->GetClientWindowPosition(PlacementOption(), left, top, w, h)) {
    setGeometry(left, top, w, h);
    return;
  }
  // One pixel wider forces the first layout.
  resize(width() + 1, height());
}

void CImageComparisonViewBase::OnClose() {
  // A close can be requested more than once, for example by a posted OnClose and by the user; only
  // the first one does the work.
  if (m_bClosed) return;
  m_bClosed = true;
  (void)SaveToolBarLayout(ToolBarLayoutKey(), kOptionDialogLayouts);
  Clear();
  (void)DestroyDisplayManager();
  AcceptAndClose();
}

void CImageComparisonViewBase::closeEvent(QCloseEvent* event) {
  // Qt must not close the window by itself; OnClose saves the layout, frees the images and then
  // ends the dialog.
  event->ignore();
  OnClose();
}

// Tells the user and hides the window. The close itself is posted by HandOverToPane, which
// ShowSteppedFile calls next.
void CImageComparisonViewBase::FailAndClose() {
  if (m_pMainFrame != nullptr) {
    (void)m_pMainFrame->ShowMessage(this, Formatted(8505, {ToQString(m_strTitle)}), kMbIconError);
  }
  hide();
  m_bCompared = false;
}

// Used when this window cannot show the next file: the calling pane is asked to reopen and this
// window closes. It returns false in all cases so that callers can return it directly, and the
// close is posted because they are still running.
bool CImageComparisonViewBase::HandOverToPane() {
  if (m_pPane != nullptr) m_pPane->RequestReopen();
  PostToGui(this, [this] { OnClose(); });
  return false;
}

// --- next and previous file ----------------------------------------------------------------------

bool CImageComparisonViewBase::HasNextFile() const {
  if (m_pPane == nullptr || !m_pViewControl || m_pTitleFile == nullptr) return false;
  return m_pPane->HasNextChangedFile();
}

bool CImageComparisonViewBase::HasPreviousFile() const {
  if (m_pPane == nullptr || !m_pViewControl || m_pTitleFile == nullptr) return false;
  return m_pPane->HasPreviousChangedFile();
}

void CImageComparisonViewBase::OnNextFile() { (void)OpenAdjacentFile(true); }
void CImageComparisonViewBase::OnPreviousFile() { (void)OpenAdjacentFile(false); }

// Shows the pair of images that OpenAdjacentFile has just installed, in the display mode used
// before. Updates are off in between so that half finished states are not painted, and both ways
// out turn them on again.
bool CImageComparisonViewBase::ShowSteppedFile(const CDisplaySwitches& switches, bool fitted) {
  setUpdatesEnabled(false);
  SetSwitches(switches);
  if (!Compare()) {
    // Turned on before the message, since from here on the normal path that would restore updates
    // is not reached.
    setUpdatesEnabled(true);
    FailAndClose();
    return HandOverToPane();
  }
  (void)FillNameFromBranch();
  UpdateTitle();
  UpdateHeaderTexts();
  ResetScrollOrigin();
  UpdateAllScrollRanges();
  // Fit to screen is carried over to the new file; a fixed level such as 5 is not, and the best
  // zoom for the new images is chosen instead.
  if (fitted) {
    OnFitScreen();
  } else {
    (void)ZoomToBestFit();
  }
  ResetTransparency();
  setUpdatesEnabled(true);
  Refresh();
  return true;
}

// Asks the pane for the neighbouring file, then either loads and shows it here or hands over to
// the pane. The true or false from the request is passed back, while the display is updated later
// in done.
bool CImageComparisonViewBase::OpenAdjacentFile(bool forward) {
  if (m_pPane == nullptr) return false;
  const CWaitCursor wait;
  CComparisonCallingPane::CAdjacentFile answer;
  if (!m_pPane->GetAdjacentFile(forward, &answer)) return HandOverToPane();
  const int32_t kind = m_pPane->GetSelectedRowKind();
  // Cases this window does not take: three row kinds, a change on both sides, a missing version,
  // two identical versions, or a text file. The second side may lack a version if it has a local
  // path instead.
  if (kind == 1 || kind == 2 || kind == 5 || m_pPane->IsSelectedChangedOnBothSides() || answer.version1 == nullptr ||
      (answer.version2 == nullptr && answer.localPath.IsEmpty()) || answer.version1 == answer.version2 ||
      answer.version1->IsText()) {
    return HandOverToPane();
  }
  // Mode and fit state are read before Clear empties the display, and travel with the request to
  // ShowSteppedFile.
  const CDisplaySwitches switches = GetSwitches();
  const bool fitted = m_pDisplay && m_pDisplay->GetZoom() == 0;
  Clear();
  // Shared ownership keeps both images alive between the loading and the finishing step, whichever
  // lambda is released first.
  auto first = std::make_shared<CCoreImage>();
  auto second = std::make_shared<CCoreImage>();
  // Touches only its captured copies and not the window, which is changed in done alone. The
  // second image comes from its version if there is one, otherwise from the local file.
  const auto work = [answer, first, second]() -> bool {
    if (!answer.version1->LoadImage(*first)) return false;
    if (answer.version2 != nullptr) return answer.version2->LoadImage(*second);
    return LoadImageFile(*second, answer.localPath);
  };
  const auto done = [this, answer, first, second, switches, fitted](bool loaded) {
    // The window now owns the images, and the plain pointers below refer into this list. They stay
    // valid until Clear, which frees the list and nulls them together.
    m_ownedImages = {first, second};
    m_bOwnsImages = true;
    m_pTitleFile = m_pFile = m_pSecondFile = answer.file1;
    m_pImage1 = m_ownedImages[0].get();
    m_pImage2 = m_ownedImages[1].get();
    SetTitle(answer.title);
    m_strCaption1 = answer.caption1;
    m_strCaption2 = answer.caption2;
    m_strLabel1 = CComparisonManager::GetShortCaption(answer.caption1);
    m_strLabel2 = CComparisonManager::GetShortCaption(answer.caption2);
    // Set before ShowSteppedFile, whose FillNameFromBranch replaces the name line only when this
    // title is empty.
    m_strNameText = answer.title;
    m_nFirstVersion = answer.version1->versionNumber;
    // A drag begun on the previous image must not go on over the new one.
    m_bMouseDown = false;
    m_bTrackingMouse = false;
    // Nothing has been compared at this point, so a failed load goes straight to the pane, without
    // the error message a failed comparison shows.
    if (!loaded) {
      (void)HandOverToPane();
      return;
    }
    if (answer.version2 != nullptr) m_nSecondVersion = answer.version2->versionNumber;
    (void)ShowSteppedFile(switches, fitted);
  };
  return GuiEnvironment().Requests().Run<bool>(this, work, done);
}
