#pragma once
// The base of both graphical programs' main windows. It settles what the
// two have in common: the command table with its ribbon and quick-access
// bar, the command tips, the four-pane status bar, a minimum size of
// 675 x 550, the placement, status bar and ribbon state kept in the
// program's options, local help, a registry of open dialogs that are told
// when the connection to the server is lost, forwarding of the frame's own
// mouse input to the child under the cursor, pop-up menus, and the
// placing and remembering of splitter bars. The derived frames add their
// ribbon tabs, views and commands by overriding the virtual operations;
// hooks meant for them do nothing and give false here.
//
// There is no MDI client: the derived frames place their views in the
// central widget, whose area GetViewRect gives.
//
// Start: construct, OnCreate (or OnCreateWithoutRibbon), OnCreateClient,
// then the derived frame restores placement and ribbon state. End: a close
// (OnClose, which saves) or CloseWithoutSaving. While the request runner
// is busy a close request is dropped, so that no request is cut off.
//
// Thread safety: GUI thread only, except the window registry, whose every
// operation takes the registry lock.

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreMap.h"
#include "foundation/CoreString.h"
#include "foundation/ThreadAnnotations.h"
#include "gui/ApplicationMainFrameStatusBarContext.h"
#include "gui/MessageForwardingManager.h"

class CCommandTable;
class CCommandTipManager;
class COptions;
class CRibbonBar;
class CSplitterWindow;
class CStatusBarManager;
class QMenu;
class QToolButton;

// Flags of TrackPopupMenu.
inline constexpr uint32_t kTrackRightButton = 0x0002;
inline constexpr uint32_t kTrackNoNotify = 0x0080;
inline constexpr uint32_t kTrackReturnCommand = 0x0100;

class CApplicationMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kMinimumTrackWidth = 675;
  static constexpr int kMinimumTrackHeight = 550;
  // How long the pointer rests on a command button before its tip shows.
  static constexpr uint32_t kTipDelayMs = 900;
  // The widest a command tip's description line is drawn.
  static constexpr int kTipMaxWidth = 180;
  // The nearest a splitter comes to its extent's edges.
  static constexpr int kSplitterMargin = 50;

  CApplicationMainFrame();
  ~CApplicationMainFrame() override;

  // --- creation ---------------------------------------------------------------
  // Makes the command table, SetupToolTips on it, then CreateRibbonBar.
  // 0 when the ribbon was made, else -1.
  virtual int OnCreate();
  // The same without the ribbon. 0.
  virtual int OnCreateWithoutRibbon();
  // The central widget, then the status bar, shown as option 24 says
  // (shown when missing or without options). True.
  virtual bool OnCreateClient();
  // The frame's command table; null before OnCreate.
  [[nodiscard]] CCommandTable* GetCommandTable() const { return m_commandTable.get(); }

  // Command tips on every command button of table's actions inside this
  // frame or inside a window it owns (the ribbon, the quick-access bar,
  // command toolbars of its views and dialogs): shown after the pointer
  // rests 900 ms, hidden on leaving or pressing; Qt's own tips of those
  // buttons never show. False for a null table.
  bool SetupToolTips(CCommandTable* table);

  // --- closing ------------------------------------------------------------------
  // Closing with saving: CloseHelpWindow; with options, option 24 := the
  // status bar shown, SaveWindowPlacement, SaveRibbonState and the options
  // file written; then the frame hides. Runs from the close event.
  virtual void OnClose();
  // CloseHelpWindow, hide, close; nothing is saved.
  virtual void CloseWithoutSaving();

  // --- status bar ---------------------------------------------------------------
  void ShowStatusBar(bool show);
  [[nodiscard]] CStatusBarManager* GetStatusBar() const { return m_statusBar; }
  // The text of string id from the program's string table.
  virtual bool SetMessagePaneTextById(int32_t stringId);
  // Each sets its pane (Part of the status bar) and then mirrors the status
  // to the linked frame; false when the pane does not exist.
  virtual bool SetMessagePaneText(const CCoreString& text);
  virtual bool ClearMessagePane();
  // Shows pane 1 and sets its text.
  virtual bool SetDatabasePaneText(const CCoreString& text);
  // Pane 1 ends shown, empty and 50 px wide.
  virtual bool ClearDatabasePane();

  // The client rectangle less the ribbon's height when it is shown and the
  // status bar's height when it is shown.
  [[nodiscard]] virtual QRect GetViewRect() const;

  // --- linked frame and mirroring -----------------------------------------------
  void SetLinkedFrame(CApplicationMainFrame* frame) { m_linkedFrame = frame; }
  [[nodiscard]] CApplicationMainFrame* GetLinkedFrame() const { return m_linkedFrame; }
  [[nodiscard]] bool IsStatusMirrorEnabled() const { return m_statusMirror; }
  void EnableStatusMirror(bool enable) { m_statusMirror = enable; }
  // With mirroring on and a linked frame: the four panes go into the
  // linked frame's status context and its ApplyMirroredStatus is posted;
  // true. Else false.
  bool MirrorStatusToLinkedFrame();
  // Shows the status context another frame left here.
  virtual void ApplyMirroredStatus();
  [[nodiscard]] CApplicationMainFrameStatusBarContext& GetStatusBarContext() { return m_statusContext; }
  // The frame's activation changed; with a linked frame, that frame's
  // OnActivateTopLevel runs too.
  virtual void OnActivateTopLevel(bool active);

  // --- help ---------------------------------------------------------------------
  // The program's folder; derived frames add their help folder.
  [[nodiscard]] virtual CCoreString GetHelpFilePath() const;
  // Opens page topic of the help folder in the user's browser; false for a
  // missing page or empty folder.
  virtual bool ShowHelpTopic(int32_t topic);
  // The browser's window is not ours: no window is kept, so false.
  virtual bool CloseHelpWindow();

  // --- window registry ------------------------------------------------------------
  // Adds window unless it is registered; true when added; false for null.
  virtual bool RegisterWindow(QWidget* window);
  // False for null or a window not registered.
  virtual bool UnregisterWindow(QWidget* window);
  [[nodiscard]] bool AnyWindowRegistered();
  bool ClearWindowRegistry();
  // The registered windows that still exist.
  [[nodiscard]] int RegisteredWindowCount();
  // Posts CloseDialog to every registered window that still exists and is
  // a CDialogCloseTarget; true when at least one call was posted.
  bool NotifyConnectionLost();
  // Key: the window's address; value: a QPointer<QWidget>, owned by the
  // map. REQUIRES: GetWindowRegistryLock held while it is used.
  [[nodiscard]] CCoreMap& GetWindowRegistry() QV_REQUIRES(m_registryLock) { return m_registry; }
  [[nodiscard]] CCoreLock& GetWindowRegistryLock() { return m_registryLock; }

  // --- options and placement ------------------------------------------------------
  [[nodiscard]] COptions* GetOptions() const { return m_options; }
  // Not owned; every save and restore does nothing while it is null.
  void SetOptions(COptions* options) { m_options = options; }
  void SetMinimumTrackSize(int width, int height);
  [[nodiscard]] QSize GetMinimumTrackSize() const { return m_minimumTrackSize; }
  // The frame's normal geometry: client x, y, width and height as
  // setGeometry takes them back.
  [[nodiscard]] virtual QRect GetPlacementRect() const;
  // Option 1 := GetPlacementRect; nothing while minimised or for an empty
  // rectangle.
  virtual void SaveWindowPlacement();
  // The geometry of option 1, its size cut to the primary screen's
  // available geometry and moved inside it; without option 1, or with a
  // stored width or height below 1, the frame is centred there at the
  // minimum track size.
  virtual void RestoreWindowPlacement();

  // --- ribbon -------------------------------------------------------------------
  // Removes the menu bar and installs the ribbon; LoadCommandIcons, then
  // SetupApplicationMenu. False before OnCreate.
  virtual bool CreateRibbonBar();
  [[nodiscard]] CRibbonBar* GetRibbonBar() const { return m_ribbon; }
  // A button or check box of command id in group (a CRibbonBar group
  // number); false without a ribbon, for a group or command that does not
  // exist.
  bool AddRibbonButton(int group, int32_t command, bool beginGroup);
  bool AddRibbonCheckBox(int group, int32_t command, bool beginGroup);
  // False without a ribbon or for a command not in the table.
  bool AddQuickAccessButton(int32_t command, bool beginGroup, bool hidden, int iconSize = 16);
  // The boolean option optionId := the quick-access button shown. False
  // without a ribbon, options, or such a button.
  bool SaveQuickAccessButtonState(int32_t command, int32_t optionId);
  // Shows the button when the option is true or missing, else hides it.
  bool RestoreQuickAccessButtonState(int32_t command, int32_t optionId);
  // Options 111 (quick-access bar below) and 112 (ribbon minimised, true
  // when missing). False without a ribbon or options.
  bool RestoreRibbonState();
  bool SaveRibbonState();
  // Hooks of CreateRibbonBar; false here.
  virtual bool LoadCommandIcons();
  virtual bool SetupApplicationMenu();

  // --- pop-up menus -------------------------------------------------------------
  // Runs menu at the global point through the prompts. With
  // kTrackReturnCommand: the chosen command id (0 for none), nothing run.
  // Otherwise the chosen command is posted to target's command table (the
  // frame's when target has none) unless kTrackNoNotify is set; 1 when a
  // command was chosen, else 0. owner is the window the menu belongs to.
  int TrackPopupMenu(QMenu& menu, int x, int y, QWidget* target, QWidget* owner, uint32_t flags);
  // The same for sub-menu position of menu resource number, built from
  // target's command table; 0 when there is no such menu.
  int TrackPopupMenu(int menuNumber, int position, int x, int y, QWidget* target, QWidget* owner, uint32_t flags);

  // --- hooks --------------------------------------------------------------------
  virtual bool OnFrameHook();
  // Where splitter positions are kept; false here.
  virtual bool ReadStoredText(const CCoreString& key, const CCoreString& subKey, CCoreString& text);
  virtual bool WriteStoredText(const CCoreString& key, const CCoreString& subKey, const CCoreString& text);

  // --- splitters ------------------------------------------------------------------
  // Limits 50 inside the splitter's extent along its orientation, then
  // the position is clamped; nothing for an empty extent.
  virtual void SetSplitterLimits(CSplitterWindow& splitter);
  // Places splitter from the stored ratio over parent's client rectangle:
  // ratio x height (orientation 0) or x width (1); half when nothing is
  // stored, 50 for a ratio of 0 or below or another orientation; at least
  // 50, then clamped. True when a ratio above 0 was read. False for a null
  // parent.
  virtual bool RestoreSplitterPosition(QWidget* parent, const CCoreString& key, const CCoreString& subKey,
                                       CSplitterWindow& splitter);
  // WriteStoredText of the position's ratio, "%12.4lf" trimmed; false for
  // a null or empty parent, else what WriteStoredText gives.
  virtual bool SaveSplitterPosition(QWidget* parent, const CCoreString& key, const CCoreString& subKey,
                                    CSplitterWindow& splitter);

  // Values kept for the derived frames; -1 at construction.
  int64_t m_frameValue1 = -1;
  int64_t m_frameValue2 = -1;

 protected:
  // The frame's own mouse input, forwarded to the child under the cursor.
  virtual void OnLButtonDown(QMouseEvent& event);
  virtual void OnLButtonUp(QMouseEvent& event);
  virtual void OnRButtonDown(QMouseEvent& event);
  virtual void OnRButtonUp(QMouseEvent& event);
  virtual void OnMouseMove(QMouseEvent& event);
  virtual void OnMouseWheel(QWheelEvent& event);

  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::unique_ptr<CCommandTable> m_commandTable;
  std::vector<std::unique_ptr<CCommandTipManager>> m_tips;
  CRibbonBar* m_ribbon = nullptr;
  CStatusBarManager* m_statusBar = nullptr;
  CCoreMap m_registry QV_GUARDED_BY(m_registryLock);
  CCoreLock m_registryLock;
  QSize m_minimumTrackSize{kMinimumTrackWidth, kMinimumTrackHeight};
  COptions* m_options = nullptr;
  CMessageForwardingManager m_forwarding;
  CApplicationMainFrame* m_linkedFrame = nullptr;
  bool m_statusMirror = false;
  bool m_closeWithoutSaving = false;
  bool m_activating = false;
  CApplicationMainFrameStatusBarContext m_statusContext;
};
