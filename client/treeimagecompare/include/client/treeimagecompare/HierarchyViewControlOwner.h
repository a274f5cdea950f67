#pragma once
// CHierarchyViewControlOwner: what a tree comparison pane reports to the
// project comparison window that holds it. The window mirrors each action
// on the other pane. Input reaches the window first: the pane hands its
// mouse presses, releases, double clicks and right presses over in the
// window's coordinates, and its keys and wheel steps as they came; the
// window then calls the pane's own mouse handling with pane coordinates.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <Qt>

class CHierarchyViewControl;
class CHierarchyViewControlEntry;
class QWidget;

class CHierarchyViewControlOwner {
 public:
  virtual ~CHierarchyViewControlOwner() = default;

  // The window whose coordinates the mouse handlers get; null: the pane's.
  [[nodiscard]] virtual QWidget* GetOwnerWindow() { return nullptr; }

  // Notifications; entry may be null only for the context menu.
  virtual void OnRowSelected(CHierarchyViewControl& /*pane*/, CHierarchyViewControlEntry* /*entry*/) {}
  // screenPoint: where the menu opens.
  virtual void OnRowContextMenu(CHierarchyViewControl& /*pane*/, CHierarchyViewControlEntry* /*entry*/,
                                const QPoint& /*screenPoint*/) {}
  virtual void ShowRowInformation(CHierarchyViewControl& /*pane*/, CHierarchyViewControlEntry* /*entry*/) {}
  virtual void OnRowExpansionChanged(CHierarchyViewControl& /*pane*/, CHierarchyViewControlEntry* /*entry*/,
                                     bool /*expanded*/) {}
  virtual void OnRowDoubleClicked(CHierarchyViewControl& /*pane*/, CHierarchyViewControlEntry* /*entry*/) {}
  // topEntry: the entry now at the top.
  virtual void OnPaneScrolled(CHierarchyViewControl& /*pane*/, CHierarchyViewControlEntry* /*topEntry*/) {}

  // Input, in the owner window's coordinates.
  virtual void OnPaneLeftButtonDown(CHierarchyViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneLeftButtonUp(CHierarchyViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneLeftButtonDoubleClick(CHierarchyViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneRightButtonDown(CHierarchyViewControl& /*pane*/, const QPoint& /*point*/) {}
  virtual void OnPaneKeyDown(CHierarchyViewControl& /*pane*/, int /*key*/, Qt::KeyboardModifiers /*modifiers*/) {}
  // angleDeltaY: 120 per notch away from the user.
  virtual void OnPaneWheel(CHierarchyViewControl& /*pane*/, int /*angleDeltaY*/) {}
};
