#pragma once
// The window over the main frame's view area with two columns: a task
// panel on the left and, on the right, the one hosted pane the user picked
// there, or a plain colour when none is hosted. The client's main display
// derives from it and decides which pane a task-panel item shows; the
// client's panes derive from CTaskPanelControlBase.
//
// Thread safety: GUI thread only.

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "gui/NativeDisplayControl.h"
#include "gui/OffScreenDeviceContext.h"
#include "gui/TaskPanelBase.h"
#include "platform/gui/PixelRect.h"

class CApplicationMainFrame;
class CTaskPanelControlContainer;

// A pane hosted in the container's right column; drawn without a border.
class CTaskPanelControlBase : public CNativeDisplayControl {
  Q_OBJECT

 public:
  CTaskPanelControlBase();
  ~CTaskPanelControlBase() override;

  [[nodiscard]] CTaskPanelControlContainer* GetContainer() const { return m_container; }
  void SetContainer(CTaskPanelControlContainer* container) { m_container = container; }

  // Moves the pane to the container's pane rectangle; false without owner
  // frame or container.
  bool FitToParent() override;
  [[nodiscard]] virtual bool CanBeReplaced() { return true; }
  [[nodiscard]] virtual int GetPaneKind() const { return 0; }
  // A key the container received; nothing in the base.
  virtual void OnPaneKeyDown(int /*key*/, int /*repeatCount*/, Qt::KeyboardModifiers /*modifiers*/) {}
  // The hosted toolbar's states brought up to date; false without one.
  virtual bool UpdateToolBarStates();
  [[nodiscard]] virtual bool QueryPaneState() { return false; }

 protected:
  // The wheel scrolls the container's task panel.
  void wheelEvent(QWheelEvent* event) override;

 private:
  CTaskPanelControlContainer* m_container = nullptr;
};

class CTaskPanelControlContainer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelColumnWidth = 255;
  static QColor EmptyPaneColour() { return QColor(238, 238, 244); }

  CTaskPanelControlContainer();
  ~CTaskPanelControlContainer() override;

  // A shown child of parent named by id; false for a null parent or
  // without an owner frame.
  virtual bool Create(QWidget* parent, int id);
  [[nodiscard]] CApplicationMainFrame* GetOwnerFrame() const { return m_ownerFrame; }
  void SetOwnerFrame(CApplicationMainFrame* frame) { m_ownerFrame = frame; }
  [[nodiscard]] CTaskPanelBase* GetTaskPanel() const { return m_taskPanel; }
  void SetTaskPanel(CTaskPanelBase* panel) { m_taskPanel = panel; }
  // Hosts pane (owned from now on) in the right column, removing any pane
  // hosted before; null only removes.
  void SetHostedPane(CTaskPanelControlBase* pane);
  [[nodiscard]] CTaskPanelControlBase* GetHostedPane() const { return m_pane.get(); }
  [[nodiscard]] int GetCurrentPaneId() const { return m_currentPaneId; }
  void SetCurrentPaneId(int id) { m_currentPaneId = id; }

  // Over the owner frame's view rectangle, then both columns placed.
  virtual bool LayOut();
  [[nodiscard]] bool IsShown() const { return m_shown; }
  void SetShown(bool shown);
  [[nodiscard]] int GetPanelColumnWidth() const { return m_panelColumnWidth; }
  void SetPanelColumnWidth(int width) { m_panelColumnWidth = width; }
  [[nodiscard]] CPixelRect GetPanelRect() const;
  [[nodiscard]] CPixelRect GetPaneRect() const;
  bool Redraw();
  // LayOut when the height differs from the view rectangle's.
  bool CheckResize();
  [[nodiscard]] bool CanChangePane();
  virtual bool ShowPaneForCommand(int /*commandId*/, bool /*flag*/) { return false; }
  virtual bool ReloadPane() { return false; }
  bool ClosePane();
  bool ResetPane();
  // Only while the container paints; false otherwise.
  bool PaintEmptyPane();
  bool SetItemEnabled(uint64_t groupKey, int itemId, bool enabled);
  bool QueryPane();
  // Closes the pane (its closeEvent runs), deletes it and clears the task
  // panel's selection; false without one.
  bool RemovePane();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  CApplicationMainFrame* m_ownerFrame = nullptr;
  bool m_shown = true;
  QPointer<CTaskPanelBase> m_taskPanel;
  std::unique_ptr<CTaskPanelControlBase> m_pane;
  int m_currentPaneId = 0;
  COffScreenDeviceContext m_offScreen;
  QPainter* m_screen = nullptr;
  int m_panelColumnWidth = kPanelColumnWidth;
};
