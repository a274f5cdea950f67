/*
 * Sets up the two-pane comparison view and its context menu. The constructor fixes the pane count
 * at two, and the menu is built afresh each time it is requested, so the Can... queries reflect
 * the view's state at that moment. The finished menu is passed to TrackPopup with the global
 * position.
 */
#include "client/textcompare/FileComparisonViewTwoWay.h"

#include "client/app/MainFrame.h"

CFileComparisonViewTwoWay::CFileComparisonViewTwoWay(QWidget* parent) : CFileComparisonViewBase(parent, 4048) {
  m_nPaneCount = 2;
}

void CFileComparisonViewTwoWay::ShowContextMenu(const QPoint& global) {
  if (m_pOwner == nullptr) return;
  // The menu lives on the stack and owns the submenus that addMenu creates, so they all go away
  // when this function returns. In each label, Qt shows the text after the tab as the shortcut;
  // the label alone does not bind that key.
  QMenu menu(QStringLiteral("FileComparisonViewTwoWayPopup"), this);
  AddMenuItem(menu, kCommandNextChange, "&Next Change\tF8", CanGoToNextChange());
  AddMenuItem(menu, kCommandPreviousChange, "&Previous Change\tF7", CanGoToPreviousChange());
  QMenu* navigate = menu.addMenu(QStringLiteral("&Navigate to Change Type"));
  QMenu* next = navigate->addMenu(QStringLiteral("&Next"));
  // The change-type items pass a constant true, unlike the two items above, so they don't depend
  // on whether a change of that type exists.
  AddMenuItem(*next, kCommandNextAdd, "&Add", true);
  AddMenuItem(*next, kCommandNextDelete, "&Delete", true);
  AddMenuItem(*next, kCommandNextEdit, "&Change", true);
  QMenu* previous = navigate->addMenu(QStringLiteral("&Previous"));
  AddMenuItem(*previous, kCommandPreviousAdd, "&Add", true);
  AddMenuItem(*previous, kCommandPreviousDelete, "&Delete", true);
  AddMenuItem(*previous, kCommandPreviousEdit, "&Change", true);
  menu.addSeparator();
  AddMenuItem(menu, kCommandFind, "&Find Text...\tCtrl+F", CanFind());
  AddMenuItem(menu, kCommandGoToLine, "&Go To Line...\tCtrl+G", CanGoToLine());
  menu.addSeparator();
  AddMenuItem(menu, kCommandBlockVersions, "&Block Versions...", CanShowBlockVersions());
  AddMenuItem(menu, kCommandCopy, "&Copy Selection To Clipboard\tCtrl+C", CanCopy());
  AddMenuItem(menu, kCommandViewFile, "&View File...", CanViewFile());
  menu.addSeparator();
  AddMenuItem(menu, kCommandPlaceholders, "Show/Hide Placeholders\tCtrl+Shift+P", true);
  AddMenuItem(menu, kCommandChangesOnly, "Show/Hide Changes Only\tCtrl+Shift+C", true);
  AddMenuItem(menu, kCommandLineChangeDetail, "Show/Hide Line Change Detail\tCtrl+Shift+D", true);
  AddMenuItem(menu, kCommandMagnify, "&Magnification View\tCtrl+Click", CanMagnify());
  menu.addSeparator();
  AddMenuItem(menu, kCommandPublish, "Publish to PDF...", CanPublish());
  TrackPopup(menu, global);
}
