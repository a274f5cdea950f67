#pragma once
// The programs' toolbar and menu resources by number. A toolbar is a list
// of command ids, 0 standing for a separator. A menu is a row of sub-menus,
// each a caption with command ids, separators and nested sub-menus; the
// items' captions come from the command table, unless an item brings its
// own menu text (a "\t" in it sets off the key's text).
//
// Thread safety: registration at start-up; BuildMenu on the GUI thread.

#include <QString>
#include <vector>

class CCommandTable;
class QMenu;
class QWidget;

struct CMenuItem {
  enum class EKind { kCommand, kSeparator, kSubMenu };

  static CMenuItem Command(int id) { return CMenuItem{EKind::kCommand, id, {}, {}}; }
  // The command under a menu text of its own: the menu's item runs the
  // command and follows its state, the caption elsewhere stays the table's.
  static CMenuItem Command(int id, const QString& menuText) { return CMenuItem{EKind::kCommand, id, menuText, {}}; }
  static CMenuItem Separator() { return CMenuItem{EKind::kSeparator, 0, {}, {}}; }
  static CMenuItem SubMenu(const QString& caption, std::vector<CMenuItem> items) {
    return CMenuItem{EKind::kSubMenu, 0, caption, std::move(items)};
  }

  EKind kind = EKind::kCommand;
  int id = 0;
  QString caption;
  std::vector<CMenuItem> items;
};

class CCommandResources {
 public:
  static void RegisterToolBar(int number, std::vector<int> ids);
  // The toolbar's ids; null for a number not registered.
  [[nodiscard]] static const std::vector<int>* ToolBar(int number);

  // subMenus are the menu's top row, each of kind kSubMenu.
  static void RegisterMenu(int number, std::vector<CMenuItem> subMenus);
  // Sets the sub-menu at position of menu number, keeping the others, so
  // that the libraries that share a menu each register their own; missing
  // positions before it become empty sub-menus.
  static void RegisterSubMenu(int number, int position, CMenuItem subMenu);
  // The sub-menu at position of menu number, its commands the table's
  // actions (ids the table lacks are left out), every menu in it updating
  // the table when about to show. Null when there is no such sub-menu. The
  // caller owns the menu (parent, when given, is its parent).
  [[nodiscard]] static QMenu* BuildMenu(int number, int position, CCommandTable& table, QWidget* parent = nullptr);
};
