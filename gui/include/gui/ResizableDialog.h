#pragma once
// The base of every resizable dialog and dialog-like window of both
// programs (the comparison, history and change-set windows among them).
// Beside CDialogBase it gives a size grip in the lower right corner,
// minimum and maximum sizes, a layout rectangle (the dialog less its
// toolbar) with placement helpers, a hosted command toolbar at the top or
// the left, a placement saved when OK ends the dialog, and the toolbar's
// layout kept in the options. Enter stays in a child that wants it; Tab is
// a dialog key only while AllowsTabNavigation.
//
// Thread safety: GUI thread only.

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <map>
#include <memory>

#include "gui/DialogBase.h"
#include "gui/ResizeButton.h"
#include "platform/gui/PixelRect.h"

class CCommandTable;
class CCommandToolBar;
class CHostedToolBar;
class CImageStrip;
class COptions;

// Where a hosted toolbar sits.
inline constexpr int kBarPositionTop = 0;
inline constexpr int kBarPositionBottom = 1;
inline constexpr int kBarPositionLeft = 2;
inline constexpr int kBarPositionRight = 3;

class CResizableDialog : public CDialogBase, public CGripResizeTarget {
  Q_OBJECT

 public:
  static constexpr int kGripId = 100;
  // The gap the placement helpers keep to the layout rectangle's edges.
  static constexpr int kEdgeGap = 12;

  CResizableDialog(int templateId, QWidget* parent);
  ~CResizableDialog() override;

  bool HandleDialogKey(QWidget* target, QKeyEvent& key) override;
  // Hides the dialog, SaveWindowPlacement unless minimised, OnClosing,
  // then ends with 1.
  void OnOK() override;

  // --- hooks ----------------------------------------------------------------------
  virtual void SaveWindowPlacement() {}
  virtual void RestoreWindowPlacement() {}
  // After each size change, the layout rectangle already updated.
  virtual void OnResized() {}
  virtual void OnClosing() {}
  [[nodiscard]] virtual bool AllowsTabNavigation() const { return true; }
  void CenterDialog();

  // --- size -------------------------------------------------------------------------
  // Each applies only while both values are non-zero.
  void SetMinimumSize(int width, int height);
  void SetMaximumSize(int width, int height);
  [[nodiscard]] QSize GetMinimumSizeRecord() const { return m_minimumSize; }
  [[nodiscard]] QSize GetMaximumSizeRecord() const { return m_maximumSize; }
  [[nodiscard]] bool HasMinimumSize() const { return m_minimumSize.width() != 0 && m_minimumSize.height() != 0; }
  [[nodiscard]] bool HasMaximumSize() const { return m_maximumSize.width() != 0 && m_maximumSize.height() != 0; }
  // The grip was dragged by (dx, dy): the dialog grows by it, its top-left
  // corner kept.
  void OnGripResize(int dx, int dy) override;
  [[nodiscard]] CResizeButton& GetGrip() { return m_grip; }
  // While off, Tab, Enter and Esc are left to the focused child; Esc does
  // not close the dialog then.
  void SetDialogKeysEnabled(bool enabled) { m_dialogKeys = enabled; }

  // --- layout -------------------------------------------------------------------------
  // The dialog's rectangle less a shown toolbar on the side it sits.
  [[nodiscard]] CPixelRect GetLayoutRect() const;
  // Right edge at the layout rectangle's right - offset, bottom 12 above
  // its bottom; offset grows by the control's width. False for an offset
  // below 1 or a null control.
  bool PlaceAtBottomRight(QWidget* control, int& offset);
  // Right edge 12 left of the layout rectangle's right, top at top; top
  // grows by the control's height. False for a top below 1 or a null
  // control.
  bool PlaceAtRightEdge(QWidget* control, int& top);
  // Top at y + 12; beside a shown left toolbar a registered control keeps
  // its registered left and right moved by the toolbar's width. False
  // without a toolbar or for a null control.
  bool PlaceBelowCommandBar(QWidget* control, int y);
  // The control's rectangle in the dialog's coordinates; false for null.
  bool GetControlRect(const QWidget* control, CPixelRect& rect) const;
  // Sets only left and right: the layout rectangle's left + 12, right - 12.
  void GetHorizontalMargins(CPixelRect& rect) const;
  // Remembers the control's present rectangle; false for null or a
  // control already registered.
  bool RegisterControl(QWidget* control);
  // False when nothing was registered.
  bool ReleaseControls();
  bool GetRegisteredRect(const QWidget* control, CPixelRect& rect) const;
  // The control's bottom (less 6 when asked); 0 for null.
  [[nodiscard]] int GetControlBottom(const QWidget* control, bool lessSix) const;
  // False for null or dx below 1.
  bool MoveControlRight(QWidget* control, int dx);
  // False for null or right below 1.
  bool SetControlRight(QWidget* control, int right);
  bool MoveControlTo(QWidget* control, int top, int left);
  // update() of a shown, enabled control; false otherwise.
  bool RepaintControl(QWidget* control);

  // Post the event to the grip when (x, y), in the dialog's coordinates,
  // lies on it; true when posted.
  bool ForwardLButtonDownToGrip(Qt::KeyboardModifiers flags, int x, int y);
  bool ForwardLButtonUpToGrip(Qt::KeyboardModifiers flags, int x, int y);
  bool ForwardMouseMoveToGrip(Qt::KeyboardModifiers flags, int x, int y);

  // --- toolbar ------------------------------------------------------------------------
  // Makes the dialog's command table (replacing any), updated when input
  // goes idle. 1.
  int CreateCommandTarget();
  [[nodiscard]] CCommandTable* GetCommandTarget() const;
  bool LoadToolBarImages(int toolBarId, int normal, int hot, int disabled, int iconSize);
  // Builds toolbar toolBarId of the command table's actions (making the
  // table when missing) at position (top or left), titled by string
  // titleId. False without an owner frame or when the toolbar is not
  // registered.
  bool CreateToolBar(int titleId, int toolBarId, int normal, int hot, int disabled, int position, int iconSize);
  [[nodiscard]] CCommandToolBar* GetToolBar() const;
  bool SetToolbarButtonCaption(int command);
  // Lays the toolbar along its side, then the layout rectangle and the
  // grip.
  void RepositionBars();
  // The side a shown toolbar sits on; -1 without a shown toolbar.
  [[nodiscard]] int ToolBarPosition() const;

  // Where the toolbar layout goes; the owner frame's options when unset.
  void SetOptions(COptions* options) { m_options = options; }
  [[nodiscard]] COptions* GetOptions() const;
  // The toolbar's side and visibility into the options' layout of dialog
  // key. False without options or toolbar, or when the options refuse it.
  // sectionId names the layout's section for the programs' callers; one
  // layout is kept per dialog.
  bool SaveToolBarLayout(int key, int sectionId);
  // Back from the options; false, changing nothing, without options or
  // toolbar, with nothing stored or a damaged text.
  bool RestoreToolBarLayout(int key, int sectionId);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool PostMouseToGrip(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers flags, int x, int y);

  QSize m_minimumSize;
  QSize m_maximumSize;
  std::unique_ptr<CHostedToolBar> m_toolBar;
  std::map<const QWidget*, CPixelRect> m_registered;
  COptions* m_options = nullptr;
  CResizeButton m_grip;
  bool m_dialogKeys = true;
};
