#include "platform/gui/CommandResources.h"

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

void Fill(QMenu& menu, const std::vector<CMenuItem>& items, CCommandTable& table) {
  table.Watch(&menu);
  for (const CMenuItem& item : items) {
    switch (item.kind) {
      case CMenuItem::EKind::kCommand:
        if (QAction* action = table.Action(item.id)) {
          menu.addAction(action);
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

const std::vector<int>* CCommandResources::ToolBar(int number) {
  const auto found = ToolBars().find(number);
  return found == ToolBars().end() ? nullptr : &found->second;
}

void CCommandResources::RegisterMenu(int number, std::vector<CMenuItem> subMenus) {
  Menus()[number] = std::move(subMenus);
}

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
