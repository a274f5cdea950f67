/*
 * Keeps process-wide registries of toolbars and menus by number and builds live menus from them.
 * Registering a number again replaces what it held. BuildMenu walks the registered items
 * recursively and binds them to the caller's command table, so one description can serve several
 * tables.
 */
#include "platform/gui/CommandResources.h"

#include <QAction>
#include <QMenu>
#include <map>

#include "platform/gui/CommandTable.h"

namespace {

std::map<int, std::vector<int>>& ToolBars() {
  static std::map<int, std::vector<int>> toolBars;
  return toolBars;
}

std::map<int, std::vector<CMenuItem>>& Menus() {
  static std::map<int, std::vector<CMenuItem>> menus;
  return menus;
}

// An item of its own text standing for the table's action: it carries the
// command's id, runs the command, and takes its state when the menu shows
// (after the table's own update).
void AddMenuTextItem(QMenu& menu, const QAction& action, const CMenuItem& item, CCommandTable& table) {
  QAction* proxy = menu.addAction(action.icon(), item.caption);
  proxy->setData(action.data());
  proxy->setCheckable(action.isCheckable());
  const int id = item.id;
  const auto follow = [proxy, &table, id] {
    const CCommandState state = table.StateOf(id);
    proxy->setEnabled(state.enabled);
    proxy->setChecked(state.checked);
  };
  // Sets the state once now, since aboutToShow has not fired yet. Later shows also undo the toggle
  // Qt makes when a checkable proxy is clicked.
  follow();
  QObject::connect(&menu, &QMenu::aboutToShow, proxy, follow);
  QObject::connect(proxy, &QAction::triggered, &table, [&table, id] { (void)table.Execute(id); });
}

void Fill(QMenu& menu, const std::vector<CMenuItem>& items, CCommandTable& table) {
  // Comes before the items because Qt runs slots in connection order: whatever Watch connects to
  // aboutToShow here runs ahead of each follow.
  table.Watch(&menu);
  for (const CMenuItem& item : items) {
    switch (item.kind) {
      case CMenuItem::EKind::kCommand:
        if (QAction* action = table.Action(item.id)) {
          if (item.caption.isEmpty()) {
            menu.addAction(action);
          } else {
            AddMenuTextItem(menu, *action, item, table);
          }
        }
        break;
      case CMenuItem::EKind::kSeparator:
        menu.addSeparator();
        break;
      case CMenuItem::EKind::kSubMenu:
        Fill(*menu.addMenu(item.caption), item.items, table);
        break;
    }
  }
}

}  // namespace

void CCommandResources::RegisterToolBar(int number, std::vector<int> ids) { ToolBars()[number] = std::move(ids); }

// The pointer stays valid while other numbers are registered, as map nodes do not move;
// registering this number again changes the list behind it.
const std::vector<int>* CCommandResources::ToolBar(int number) {
  const auto found = ToolBars().find(number);
  return found == ToolBars().end() ? nullptr : &found->second;
}

void CCommandResources::RegisterMenu(int number, std::vector<CMenuItem> subMenus) {
  Menus()[number] = std::move(subMenus);
}

void CCommandResources::RegisterSubMenu(int number, int position, CMenuItem subMenu) {
  if (position < 0) {
    return;
  }
  std::vector<CMenuItem>& row = Menus()[number];
  if (row.size() <= static_cast<size_t>(position)) {
    // Fills the gap with empty submenus: position 2 in an empty row makes three entries, 0 and 1
    // being placeholders that BuildMenu still accepts.
    row.resize(static_cast<size_t>(position) + 1, CMenuItem::SubMenu(QString(), {}));
  }
  row[static_cast<size_t>(position)] = std::move(subMenu);
}

// Without a parent the caller owns the menu. The table must outlive it, since the handlers hold it
// by reference.
QMenu* CCommandResources::BuildMenu(int number, int position, CCommandTable& table, QWidget* parent) {
  const auto found = Menus().find(number);
  if (found == Menus().end() || position < 0 || position >= static_cast<int>(found->second.size())) {
    return nullptr;
  }
  const CMenuItem& subMenu = found->second[static_cast<size_t>(position)];
  auto* menu = new QMenu(subMenu.caption, parent);
  Fill(*menu, subMenu.items, table);
  return menu;
}
