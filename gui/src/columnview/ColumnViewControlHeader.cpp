/*
 * Opens the view's header menu on a right click and sorts by the column that carries the arrow. A
 * context menu event goes to ShowMenu, which builds the command table once and the menu anew each
 * time; if no menu comes up, the event goes on to QHeaderView.
 */
#include "columnview/ColumnViewControlHeader.h"

#include <QContextMenuEvent>
#include <QMenu>

#include "gui/ColumnViewControl.h"
#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"

CColumnViewControlHeader::CColumnViewControlHeader(CColumnViewControl& owner, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_owner(owner) {}

CColumnViewControlHeader::~CColumnViewControlHeader() = default;

bool CColumnViewControlHeader::ShowMenu(const QPoint& global) {
  if (m_owner.property(CColumnViewControl::kNoHeaderMenuProperty).toBool() || m_owner.m_headerMenuId == 0) {
    return false;
  }
  if (m_commands == nullptr) {
    m_commands = std::make_unique<CCommandTable>();
    // Both sort the column that shows the arrow.
    m_commands->Add(
        CColumnViewControl::kSortAscendingCommand, [this] { m_owner.SortByColumn(sortIndicatorSection(), true); },
        {}, CColumnViewControl::kSortAscendingCommand);
    m_commands->Add(
        CColumnViewControl::kSortDescendingCommand, [this] { m_owner.SortByColumn(sortIndicatorSection(), false); },
        {}, CColumnViewControl::kSortDescendingCommand);
  }
  // The unique_ptr deletes the menu on return, before its parent would.
  std::unique_ptr<QMenu> menu(
      CCommandResources::BuildMenu(m_owner.m_headerMenuId, m_owner.m_headerMenuPosition, *m_commands, this));
  if (menu == nullptr) {
    return false;
  }
  GuiEnvironment().Prompts().RunMenu(*menu, global);
  return true;
}

void CColumnViewControlHeader::contextMenuEvent(QContextMenuEvent* event) {
  if (ShowMenu(event->globalPos())) {
    event->accept();
  } else {
    QHeaderView::contextMenuEvent(event);
  }
}
