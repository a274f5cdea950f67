/*
 * Runs the application's main window: it creates the command table, ribbon, status bar and tips,
 * saves and restores their state through m_options, and links the window to pop-up menus,
 * splitters, other windows and a second frame. OnCreate makes the command table before the ribbon
 * that uses it, and the destructor deletes the ribbon before the table. Other windows are kept in
 * a registry under m_registryLock, from which NotifyConnectionLost asks dialogs to close. Calls
 * posted for another window or frame hold a QPointer, as the receiver may be gone by then.
 */
#include "gui/ApplicationMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>

#include "foundation/Options.h"
#include "foundation/PathHelpers.h"
#include "gui/CommandTipManager.h"
#include "gui/DialogCloseTarget.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/SplitterWindow.h"
#include "gui/StatusBarManager.h"
#include "platform/StringTable.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/RibbonBar.h"
#include "platform/gui/UserPrompts.h"

namespace {

using WindowPointer = QPointer<QWidget>;

// The registry's values: owned QPointers, so that a window destroyed while
// registered reads as null instead of dangling.
bool WindowPointerValueType(CoreValueOperation operation, void** slot, const void* argument) {
  if (slot == nullptr) {
    return false;
  }
  // *slot is the list's own heap copy, and argument is the value to copy or compare, which stays
  // the caller's.
  auto* value = static_cast<WindowPointer*>(*slot);
  const auto* other = static_cast<const WindowPointer*>(argument);
  switch (operation) {
    case CoreValueOperation::kCreate:
      *slot = new WindowPointer();
      return true;
    case CoreValueOperation::kDestroy:
      delete value;
      *slot = nullptr;
      return true;
    case CoreValueOperation::kAssign:
      if (value == nullptr || other == nullptr) {
        return false;
      }
      *value = *other;
      return true;
    case CoreValueOperation::kEqual:
      return value != nullptr && other != nullptr && *value == *other;
  }
  return false;
}

int64_t KeyOf(const QWidget* window) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(window)); }

// Blocks the actions of a menu and of its sub-menus while it runs, so that
// the chosen command runs once, as the flags say, not also through the
// action's own connections.
class CMenuActionBlocker {
 public:
  explicit CMenuActionBlocker(QMenu& menu) { Collect(menu); }
  ~CMenuActionBlocker() {
    // An action may be deleted while the menu runs, hence the null check. Putting back the earlier
    // state, rather than unblocking, keeps an action blocked that was blocked before.
    for (auto& [action, wasBlocked] : m_actions) {
      if (action != nullptr) {
        action->blockSignals(wasBlocked);
      }
    }
  }
  CMenuActionBlocker(const CMenuActionBlocker&) = delete;
  CMenuActionBlocker& operator=(const CMenuActionBlocker&) = delete;

 private:
  void Collect(QMenu& menu) {
    for (QAction* action : menu.actions()) {
      m_actions.emplace_back(action, action->blockSignals(true));
      if (QMenu* sub = action->menu()) {
        Collect(*sub);
      }
    }
  }

  std::vector<std::pair<QPointer<QAction>, bool>> m_actions;
};

// The rectangle moved inside area, its size first cut to area's.
QRect FitInside(QRect rect, const QRect& area) {
  // An empty area, as AvailableGeometry gives without a screen, sets no limit.
  if (area.isEmpty() || area.contains(rect)) {
    return rect;
  }
  rect.setWidth(std::min(rect.width(), area.width()));
  rect.setHeight(std::min(rect.height(), area.height()));
  // In an area of 1920 x 1080 at the origin, an 800 x 600 rectangle at (3000, 100) moves to (1120,
  // 100). The cut above keeps the upper bound from falling below the lower one, which std::clamp
  // requires.
  const int x = std::clamp(rect.x(), area.left(), area.left() + area.width() - rect.width());
  const int y = std::clamp(rect.y(), area.top(), area.top() + area.height() - rect.height());
  rect.moveTo(x, y);
  return rect;
}

QRect AvailableGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen == nullptr ? QRect() : screen->availableGeometry();
}

}  // namespace

CApplicationMainFrame::CApplicationMainFrame() {
  {
    CCoreLockGuard guard(m_registryLock);
    // The list needs to know how to copy and free its values before the first window is added.
    m_registry.SetValueType(&WindowPointerValueType);
  }
  setMinimumSize(m_minimumTrackSize);
  m_forwarding.SetSourceWindow(this);
}

CApplicationMainFrame::~CApplicationMainFrame() {
  ClearWindowRegistry();
  // The tips watch the application; they go before the widgets they name.
  m_tips.clear();
  // The ribbon and the views use the command table: they go before it,
  // as the base would delete them, only earlier.
  std::vector<QPointer<QWidget>> children;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    children.emplace_back(child);
  }
  // Deleting one child can delete another, so the list holds QPointers; delete on a null pointer
  // does nothing.
  for (const QPointer<QWidget>& child : children) {
    delete child.data();
  }
  m_ribbon = nullptr;
  m_statusBar = nullptr;
  m_commandTable.reset();
}

// --- creation -------------------------------------------------------------------

int CApplicationMainFrame::OnCreate() {
  if (OnCreateWithoutRibbon() != 0) {
    return -1;
  }
  return CreateRibbonBar() ? 0 : -1;
}

int CApplicationMainFrame::OnCreateWithoutRibbon() {
  if (m_commandTable == nullptr) {
    m_commandTable = std::make_unique<CCommandTable>();
    m_commandTable->AttachTo(this);
    SetupToolTips(m_commandTable.get());
  }
  return 0;
}

// Parts that exist are kept, so a call after a failed status bar tries that bar again. The stored
// visibility is applied on each successful call that has options.
bool CApplicationMainFrame::OnCreateClient() {
  if (centralWidget() == nullptr) {
    auto* central = new QWidget(this);
    central->setObjectName("frameClient");
    setCentralWidget(central);
  }
  if (m_statusBar == nullptr) {
    m_statusBar = new CStatusBarManager();
    if (!m_statusBar->Create(this)) {
      delete m_statusBar;
      m_statusBar = nullptr;
      return false;
    }
  }
  if (m_options != nullptr) {
    ShowStatusBar(m_options->GetBooleanOrTrue(kOptionStatusBarVisible));
  }
  return true;
}

// One tip manager serves a table however often it is passed in, and a repeat still answers true.
bool CApplicationMainFrame::SetupToolTips(CCommandTable* table) {
  if (table == nullptr) {
    return false;
  }
  for (const auto& tips : m_tips) {
    if (tips->Table() == table) {
      return true;
    }
  }
  m_tips.push_back(std::make_unique<CCommandTipManager>(*table, *this));
  // A view's or dialog's table may go long before the frame.
  connect(table, &QObject::destroyed, this, [this, table] {
    // By now the table is being destroyed, so its pointer is compared as an address and not used
    // otherwise. With this frame as the context, the connection ends when the frame goes.
    std::erase_if(m_tips, [table](const std::unique_ptr<CCommandTipManager>& tips) {
      return tips->Table() == nullptr || tips->Table() == table;
    });
  });
  return true;
}

// --- closing ---------------------------------------------------------------------

void CApplicationMainFrame::OnClose() {
  CloseHelpWindow();
  // State is stored before hide(), while the window is still as the user left it. The result of
  // the final save is dropped, so a failed save doesn't stop the close.
  if (m_options != nullptr) {
    m_options->SetStatusBarVisible(m_statusBar != nullptr && m_statusBar->IsVisible());
    SaveWindowPlacement();
    SaveRibbonState();
    (void)m_options->Save();
  }
  hide();
}

void CApplicationMainFrame::CloseWithoutSaving() {
  CloseHelpWindow();
  hide();
  // close() delivers closeEvent before it returns, so the flag needs to be set for just this one
  // call.
  m_closeWithoutSaving = true;
  close();
  m_closeWithoutSaving = false;
}

void CApplicationMainFrame::closeEvent(QCloseEvent* event) {
  // A request cut off in the middle could leave the server's answer
  // unread; the close waits for the user to try again.
  if (GuiEnvironment().Requests().IsBusy()) {
    event->ignore();
    return;
  }
  // The busy test comes first, so a close refused there has saved and hidden nothing in this
  // handler.
  if (!m_closeWithoutSaving) {
    OnClose();
  }
  event->accept();
}

// --- status bar ------------------------------------------------------------------

void CApplicationMainFrame::ShowStatusBar(bool show) {
  if (m_statusBar != nullptr) {
    m_statusBar->setVisible(show);
  }
}

bool CApplicationMainFrame::SetMessagePaneTextById(int32_t stringId) {
  char buffer[1024];
  const size_t length = PlatformLoadString(nullptr, stringId, buffer, sizeof(buffer));
  return SetMessagePaneText(CCoreString(std::string(buffer, length).c_str()));
}

// The answer concerns this frame's own pane; the linked frame is brought up to date whatever it
// is.
bool CApplicationMainFrame::SetMessagePaneText(const CCoreString& text) {
  const bool set = m_statusBar != nullptr && m_statusBar->SetMessagePaneText(text);
  MirrorStatusToLinkedFrame();
  return set;
}

bool CApplicationMainFrame::ClearMessagePane() { return SetMessagePaneText(CCoreString()); }

bool CApplicationMainFrame::SetDatabasePaneText(const CCoreString& text) {
  // The pane is shown first and gets its text only if that worked. ClearDatabasePane comes through
  // here as well, so it leaves the pane shown but empty.
  const bool set = m_statusBar != nullptr && m_statusBar->ShowDatabasePane() && m_statusBar->SetDatabasePaneText(text);
  MirrorStatusToLinkedFrame();
  return set;
}

bool CApplicationMainFrame::ClearDatabasePane() { return SetDatabasePaneText(CCoreString()); }

// The part of the frame between ribbon and status bar. In an 800 x 600 frame with a ribbon of 120
// and a status bar of 20, it runs from row 120 to row 579, which is 460 rows.
QRect CApplicationMainFrame::GetViewRect() const {
  QRect view = rect();
  if (m_ribbon != nullptr && !m_ribbon->isHidden()) {
    view.setTop(view.top() + m_ribbon->height());
  }
  if (m_statusBar != nullptr && m_statusBar->IsVisible()) {
    view.setBottom(view.bottom() - m_statusBar->height());
  }
  return view;
}

// --- linked frame ----------------------------------------------------------------

bool CApplicationMainFrame::MirrorStatusToLinkedFrame() {
  if (!m_statusMirror || m_linkedFrame == nullptr || m_statusBar == nullptr) {
    return false;
  }
  // The context is stored at once and applied by the post. If several changes come before it runs,
  // each post applies the newest one.
  m_statusBar->CaptureContext(m_linkedFrame->m_statusContext);
  QPointer<CApplicationMainFrame> linked(m_linkedFrame);
  PostToGui(m_linkedFrame, [linked] {
    if (linked != nullptr) {
      linked->ApplyMirroredStatus();
    }
  });
  return true;
}

void CApplicationMainFrame::ApplyMirroredStatus() {
  // The bar is set directly, not through SetMessagePaneText, so two frames linked to each other
  // don't mirror for ever.
  if (m_statusBar != nullptr) {
    m_statusBar->ApplyContext(m_statusContext);
  }
}

void CApplicationMainFrame::OnActivateTopLevel(bool active) {
  // Two frames linked to each other pass the call on once, not for ever.
  if (m_linkedFrame == nullptr || m_linkedFrame == this || m_activating) {
    return;
  }
  // If A and B are linked to each other, A calls B, B calls A, and A returns at once because its
  // flag is still set.
  m_activating = true;
  m_linkedFrame->OnActivateTopLevel(active);
  m_activating = false;
}

void CApplicationMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    OnActivateTopLevel(isActiveWindow());
  }
}

// --- help ------------------------------------------------------------------------

CCoreString CApplicationMainFrame::GetHelpFilePath() const { return GetModuleFolder(); }

bool CApplicationMainFrame::ShowHelpTopic(int32_t topic) {
  QWidget* window = nullptr;
  return OpenHelpWindow(GetHelpFilePath(), topic, &window);
}

bool CApplicationMainFrame::CloseHelpWindow() { return false; }

// --- window registry ---------------------------------------------------------------

bool CApplicationMainFrame::RegisterWindow(QWidget* window) {
  if (window == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_registryLock);
  if (auto* found = static_cast<WindowPointer*>(m_registry.Find(KeyOf(window)))) {
    if (*found != nullptr) {
      return false;
    }
    // A window destroyed while registered left its address to this one.
    m_registry.Remove(KeyOf(window));
  }
  const WindowPointer value(window);
  // The list copies the value through WindowPointerValueType, which reads it as const, so the cast
  // lets nothing be changed.
  return m_registry.Add(KeyOf(window), const_cast<WindowPointer*>(&value));
}

bool CApplicationMainFrame::UnregisterWindow(QWidget* window) {
  if (window == nullptr) {
    return false;
  }
  CCoreLockGuard guard(m_registryLock);
  // The pointer serves as a key only and isn't followed, so this works from a window's destructor
  // too.
  return m_registry.Remove(KeyOf(window));
}

// Counts entries, including those of windows already destroyed. After one registered window is
// deleted without UnregisterWindow, this still answers true while RegisteredWindowCount gives 0.
bool CApplicationMainFrame::AnyWindowRegistered() {
  CCoreLockGuard guard(m_registryLock);
  return m_registry.GetCount() > 0;
}

int CApplicationMainFrame::RegisteredWindowCount() {
  CCoreLockGuard guard(m_registryLock);
  int count = 0;
  // The list itself keeps the position between MoveFirst and MoveNext, so the lock has to cover
  // the whole walk.
  for (CCoreListElement* e = m_registry.MoveFirst(); e != nullptr; e = m_registry.MoveNext()) {
    if (*static_cast<WindowPointer*>(e->GetPayload()) != nullptr) {
      ++count;
    }
  }
  return count;
}

bool CApplicationMainFrame::ClearWindowRegistry() {
  CCoreLockGuard guard(m_registryLock);
  if (m_registry.GetCount() == 0) {
    return false;
  }
  return m_registry.RemoveAll();
}

// Asks each registered window that is a CDialogCloseTarget to close, and passes over the rest.
// True means that a request was posted, not that a dialog has closed.
bool CApplicationMainFrame::NotifyConnectionLost() {
  CCoreLockGuard guard(m_registryLock);
  bool posted = false;
  for (CCoreListElement* e = m_registry.MoveFirst(); e != nullptr; e = m_registry.MoveNext()) {
    const WindowPointer window = *static_cast<WindowPointer*>(e->GetPayload());
    if (window == nullptr || dynamic_cast<CDialogCloseTarget*>(window.data()) == nullptr) {
      continue;
    }
    // CloseDialog runs from the post and not inside the walk, so a dialog that unregisters itself
    // there doesn't change the list under it. The cast is repeated because the window may have
    // been destroyed meanwhile; a null pointer casts to null.
    PostToGui(window, [window] {
      if (auto* target = dynamic_cast<CDialogCloseTarget*>(window.data())) {
        target->CloseDialog();
      }
    });
    posted = true;
  }
  return posted;
}

// --- placement ---------------------------------------------------------------------

void CApplicationMainFrame::SetMinimumTrackSize(int width, int height) {
  // Kept as well as passed to Qt, because RestoreWindowPlacement uses it as the default size.
  m_minimumTrackSize = QSize(width, height);
  setMinimumSize(m_minimumTrackSize);
}

// For a maximized window, normalGeometry() is the place it returns to, which is the one worth
// storing; geometry() stands in when Qt knows no normal one.
QRect CApplicationMainFrame::GetPlacementRect() const {
  const QRect normal = normalGeometry();
  return normal.isEmpty() ? geometry() : normal;
}

void CApplicationMainFrame::SaveWindowPlacement() {
  // While minimized, the placement stored earlier stays in force.
  if (m_options == nullptr || isMinimized()) {
    return;
  }
  const QRect placement = GetPlacementRect();
  if (placement.width() >= 1 && placement.height() >= 1) {
    m_options->SetMainWindowPosition(placement.x(), placement.y(), placement.width(), placement.height());
  }
}

void CApplicationMainFrame::RestoreWindowPlacement() {
  if (m_options == nullptr) {
    return;
  }
  const QRect area = AvailableGeometry();
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  // A stored size below 1 counts as nothing stored.
  if (m_options->GetMainWindowPosition(left, top, width, height) && width >= 1 && height >= 1) {
    // After a change of screens the stored place may lie where nobody
    // sees it.
    setGeometry(FitInside(QRect(left, top, width, height), area));
    return;
  }
  const int minWidth = m_minimumTrackSize.width();
  const int minHeight = m_minimumTrackSize.height();
  // Centred at the minimum size: 800 x 600 in 1920 x 1040 at the origin starts at (560, 220).
  setGeometry(area.x() + area.width() / 2 - minWidth / 2, area.y() + area.height() / 2 - minHeight / 2, minWidth,
              minHeight);
}

// --- ribbon ------------------------------------------------------------------------

bool CApplicationMainFrame::CreateRibbonBar() {
  if (m_commandTable == nullptr) {
    return false;
  }
  if (m_ribbon == nullptr) {
    m_ribbon = new CRibbonBar(*m_commandTable, this);
    m_ribbon->setObjectName("Ribbon Bar");
    // Replaces the menu bar, which it deletes.
    m_ribbon->InstallIn(*this);
  }
  LoadCommandIcons();
  SetupApplicationMenu();
  return true;
}

bool CApplicationMainFrame::AddRibbonButton(int group, int32_t command, bool beginGroup) {
  return m_ribbon != nullptr && m_ribbon->AddButton(group, command, beginGroup) != nullptr;
}

bool CApplicationMainFrame::AddRibbonCheckBox(int group, int32_t command, bool beginGroup) {
  return m_ribbon != nullptr && m_ribbon->AddCheckBox(group, command, beginGroup) != nullptr;
}

bool CApplicationMainFrame::AddQuickAccessButton(int32_t command, bool beginGroup, bool hidden, int iconSize) {
  return m_ribbon != nullptr &&
         m_ribbon->AddQuickAccessButton(command, beginGroup, hidden, QSize(iconSize, iconSize)) != nullptr;
}

namespace {

// The quick-access bar's action of command; null when it has none.
QAction* QuickAccessAction(const CRibbonBar& ribbon, int32_t command) {
  for (QAction* action : ribbon.QuickAccessBar()->actions()) {
    if (!action->isSeparator() && CommandIdOf(action) == command) {
      return action;
    }
  }
  return nullptr;
}

}  // namespace

bool CApplicationMainFrame::SaveQuickAccessButtonState(int32_t command, int32_t optionId) {
  if (m_ribbon == nullptr || m_options == nullptr || QuickAccessAction(*m_ribbon, command) == nullptr) {
    return false;
  }
  // The option holds "visible" and the ribbon holds "hidden", hence the negation here and in the
  // restore.
  return m_options->SetBoolean(optionId, !m_ribbon->IsQuickAccessHidden(command));
}

bool CApplicationMainFrame::RestoreQuickAccessButtonState(int32_t command, int32_t optionId) {
  if (m_ribbon == nullptr || m_options == nullptr || QuickAccessAction(*m_ribbon, command) == nullptr) {
    return false;
  }
  m_ribbon->SetQuickAccessHidden(command, !m_options->GetBooleanOrTrue(optionId));
  return true;
}

bool CApplicationMainFrame::RestoreRibbonState() {
  if (m_ribbon == nullptr || m_options == nullptr) {
    return false;
  }
  // Only a stored true moves the bar; a stored false leaves it where it is now.
  if (m_options->GetQuickAccessBelowRibbon()) {
    m_ribbon->SetQuickAccessBelow(true);
  }
  m_ribbon->SetMinimized(m_options->GetRibbonMinimized());
  return true;
}

bool CApplicationMainFrame::SaveRibbonState() {
  if (m_ribbon == nullptr || m_options == nullptr) {
    return false;
  }
  // Two separate calls, so that a failure of the first doesn't keep the second from being stored.
  const bool below = m_options->SetQuickAccessBelowRibbon(m_ribbon->IsQuickAccessBelow());
  const bool minimized = m_options->SetRibbonMinimized(m_ribbon->IsMinimized());
  return below && minimized;
}

bool CApplicationMainFrame::LoadCommandIcons() { return false; }

bool CApplicationMainFrame::SetupApplicationMenu() { return false; }

// --- pop-up menus --------------------------------------------------------------------

int CApplicationMainFrame::TrackPopupMenu(QMenu& menu, int x, int y, QWidget* target, QWidget* /*owner*/,
                                          uint32_t flags) {
  // With flags 0, choosing command 57 posts it and returns 1; with kTrackReturnCommand the same
  // choice returns 57 and posts nothing; with kTrackNoNotify alone it returns 1 and posts nothing.
  // No choice gives 0 in all cases.
  int chosen = 0;
  {
    // The inner scope ends the blocking as soon as the menu closes, so the actions have their
    // signals back before the command is posted.
    const CMenuActionBlocker blocker(menu);
    chosen = GuiEnvironment().Prompts().RunMenu(menu, QPoint(x, y));
  }
  if ((flags & kTrackReturnCommand) != 0) {
    return chosen;
  }
  if (chosen != 0 && (flags & kTrackNoNotify) == 0) {
    CCommandTable* table = target != nullptr ? CCommandTable::FindCommandTable(target) : nullptr;
    if (table == nullptr) {
      table = m_commandTable.get();
    }
    if (table != nullptr) {
      table->Post(chosen);
    }
  }
  return chosen != 0 ? 1 : 0;
}

int CApplicationMainFrame::TrackPopupMenu(int menuNumber, int position, int x, int y, QWidget* target,
                                          QWidget* owner, uint32_t flags) {
  CCommandTable* table = target != nullptr ? CCommandTable::FindCommandTable(target) : nullptr;
  if (table == nullptr) {
    table = m_commandTable.get();
  }
  if (table == nullptr) {
    return 0;
  }
  // The menu belongs to this call and is deleted once the choice is made. A menu that can't be
  // built gives 0, the same as no choice.
  std::unique_ptr<QMenu> menu(CCommandResources::BuildMenu(menuNumber, position, *table));
  if (menu == nullptr) {
    return 0;
  }
  return TrackPopupMenu(*menu, x, y, target, owner, flags);
}

// --- hooks ---------------------------------------------------------------------------

bool CApplicationMainFrame::OnFrameHook() { return false; }

// Leaves text alone and answers false, which makes RestoreSplitterPosition aim for the middle.
bool CApplicationMainFrame::ReadStoredText(const CCoreString& /*key*/, const CCoreString& /*subKey*/,
                                           CCoreString& /*text*/) {
  return false;
}

bool CApplicationMainFrame::WriteStoredText(const CCoreString& /*key*/, const CCoreString& /*subKey*/,
                                            const CCoreString& /*text*/) {
  return false;
}

// --- splitters -------------------------------------------------------------------------

void CApplicationMainFrame::SetSplitterLimits(CSplitterWindow& splitter) {
  const CPixelRect extent = splitter.Extent();
  if (extent.Width() <= 0 || extent.Height() <= 0) {
    return;
  }
  // Orientation 0 means a position measured down the window, 1 one measured across it; with
  // another value the limits stay as they are.
  if (splitter.Orientation() == 0) {
    splitter.SetLimits(extent.top + kSplitterMargin, extent.bottom - kSplitterMargin);
  } else if (splitter.Orientation() == 1) {
    splitter.SetLimits(extent.left + kSplitterMargin, extent.right - kSplitterMargin);
  }
  splitter.ClampPosition();
}

bool CApplicationMainFrame::RestoreSplitterPosition(QWidget* parent, const CCoreString& key,
                                                    const CCoreString& subKey, CSplitterWindow& splitter) {
  if (parent == nullptr) {
    return false;
  }
  const QRect client = parent->rect();
  // The far edges are left plus width and top plus height, since QRect::right() and bottom() are
  // one less.
  splitter.SetExtent(client.left(), client.top(), client.left() + client.width(), client.top() + client.height());
  // The limits must fit the new extent before a position is set and clamped against them.
  SetSplitterLimits(splitter);
  if (client.width() <= 0 || client.height() <= 0) {
    return false;
  }
  const int orientation = splitter.Orientation();
  const int length = orientation == 0 ? client.height() : client.width();
  bool readRatio = false;
  int position = kSplitterMargin;
  CCoreString text;
  // For a parent 800 wide and orientation 1, before clamping, a stored 0.2500 gives 200 and true,
  // nothing stored gives 400 and false, and unreadable text or a ratio of 0 gives kSplitterMargin
  // and false.
  if (ReadStoredText(key, subKey, text)) {
    double ratio = 0.0;
    if (std::sscanf(ToQString(text).toUtf8().constData(), "%lf", &ratio) != 1) {
      ratio = 0.0;
    }
    if (ratio > 0.0 && (orientation == 0 || orientation == 1)) {
      // The fraction is cut off, so with the four decimals saved, 200 of 600 is stored as 0.3333
      // and comes back as 199.
      position = static_cast<int>(ratio * length);
      readRatio = true;
    }
  } else if (orientation == 0 || orientation == 1) {
    position = length / 2;
  }
  splitter.SetPosition(std::max(position, kSplitterMargin));
  splitter.ClampPosition();
  return readRatio;
}

bool CApplicationMainFrame::SaveSplitterPosition(QWidget* parent, const CCoreString& key, const CCoreString& subKey,
                                                 CSplitterWindow& splitter) {
  if (parent == nullptr) {
    return false;
  }
  const QRect client = parent->rect();
  if (client.width() <= 0 || client.height() <= 0) {
    return false;
  }
  double ratio = 0.0;
  if (splitter.Orientation() == 0) {
    ratio = static_cast<double>(splitter.Position()) / client.height();
  } else if (splitter.Orientation() == 1) {
    ratio = static_cast<double>(splitter.Position()) / client.width();
  }
  char buffer[64];
  // A position kept as a share of the client size still fits after the window is resized. The
  // format pads 0.25 to twelve characters, and trimmed() leaves 0.2500.
  std::snprintf(buffer, sizeof(buffer), "%12.4lf", ratio);
  return WriteStoredText(key, subKey, CCoreString(QString::fromLatin1(buffer).trimmed().toLatin1().constData()));
}

// --- mouse input ----------------------------------------------------------------------

// Only input the frame got itself is passed on: a forwarded event that the
// child leaves comes back here and must not travel again.
void CApplicationMainFrame::mousePressEvent(QMouseEvent* event) {
  QMainWindow::mousePressEvent(event);
  if (!event->spontaneous()) {
    return;
  }
  if (event->button() == Qt::LeftButton) {
    OnLButtonDown(*event);
  } else if (event->button() == Qt::RightButton) {
    OnRButtonDown(*event);
  }
}

void CApplicationMainFrame::mouseReleaseEvent(QMouseEvent* event) {
  QMainWindow::mouseReleaseEvent(event);
  if (!event->spontaneous()) {
    return;
  }
  if (event->button() == Qt::LeftButton) {
    OnLButtonUp(*event);
  } else if (event->button() == Qt::RightButton) {
    OnRButtonUp(*event);
  }
}

void CApplicationMainFrame::mouseMoveEvent(QMouseEvent* event) {
  QMainWindow::mouseMoveEvent(event);
  if (event->spontaneous()) {
    OnMouseMove(*event);
  }
}

void CApplicationMainFrame::wheelEvent(QWheelEvent* event) {
  QMainWindow::wheelEvent(event);
  if (event->spontaneous()) {
    OnMouseWheel(*event);
  }
}

void CApplicationMainFrame::OnLButtonDown(QMouseEvent& event) {
  m_forwarding.ForwardLButtonDown(event.buttons(), event.modifiers(), event.position().toPoint());
}

void CApplicationMainFrame::OnLButtonUp(QMouseEvent& event) {
  // In a release event buttons() no longer contains the released button; it shows those still
  // held.
  m_forwarding.ForwardLButtonUp(event.buttons(), event.modifiers(), event.position().toPoint());
}

void CApplicationMainFrame::OnRButtonDown(QMouseEvent& event) {
  m_forwarding.ForwardRButtonDown(event.buttons(), event.modifiers(), event.position().toPoint());
}

void CApplicationMainFrame::OnRButtonUp(QMouseEvent& event) {
  m_forwarding.ForwardRButtonUp(event.buttons(), event.modifiers(), event.position().toPoint());
}

void CApplicationMainFrame::OnMouseMove(QMouseEvent& event) {
  m_forwarding.ForwardMouseMove(event.buttons(), event.modifiers(), event.position().toPoint());
}

// Unlike the clicks and moves, the wheel goes on with a global position, and with the vertical
// part of the turn alone; a usual wheel notch is 120.
void CApplicationMainFrame::OnMouseWheel(QWheelEvent& event) {
  m_forwarding.ForwardMouseWheel(event.buttons(), event.modifiers(), event.angleDelta().y(),
                                 event.globalPosition().toPoint());
}
