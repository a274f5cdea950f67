#pragma once
// The ribbon of a main window (set with QMainWindow::setMenuWidget): tabs
// of groups of buttons and check boxes built from a command table, an
// application button with its menu, and a quick-access toolbar above or
// below the tabs. Minimised, only the tab row shows, and a tab click pops
// its page up below the tabs until a command runs or a click falls outside
// it.
//
// Thread safety: GUI thread only.

#include <QSize>
#include <QString>
#include <QWidget>
#include <map>
#include <vector>

class CCommandTable;
class QAction;
class QCheckBox;
class QFrame;
class QHBoxLayout;
class QMainWindow;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolBar;
class QToolButton;
class QVBoxLayout;

class CRibbonBar : public QWidget {
  Q_OBJECT

 public:
  explicit CRibbonBar(CCommandTable& table, QWidget* parent = nullptr);
  ~CRibbonBar() override;

  void InstallIn(QMainWindow& window);

  // The new tab's index.
  int AddTab(const QString& caption);
  // The new group's number; -1 for a tab that does not exist.
  int AddGroup(int tab, const QString& caption);
  // The command's button (icon and caption), after a separator when
  // beginGroup; null for a group or command that does not exist.
  QToolButton* AddButton(int group, int id, bool beginGroup);
  QCheckBox* AddCheckBox(int group, int id, bool beginGroup);

  [[nodiscard]] QToolButton* ApplicationButton() const { return m_applicationButton; }
  [[nodiscard]] QMenu* ApplicationMenu() const { return m_applicationMenu; }

  QToolButton* AddQuickAccessButton(int id, bool beginGroup, bool hidden, QSize iconSize = QSize(16, 16));
  void SetQuickAccessHidden(int id, bool hidden);
  [[nodiscard]] bool IsQuickAccessHidden(int id) const;
  void SetQuickAccessBelow(bool below);
  [[nodiscard]] bool IsQuickAccessBelow() const { return m_quickAccessBelow; }
  [[nodiscard]] QToolBar* QuickAccessBar() const { return m_quickAccess; }

  void SetMinimized(bool minimized);
  [[nodiscard]] bool IsMinimized() const { return m_minimized; }
  // True while a minimised ribbon shows a page popped up.
  [[nodiscard]] bool IsPagePoppedUp() const;
  [[nodiscard]] QTabBar* TabBar() const { return m_tabs; }
  [[nodiscard]] QWidget* Page(int tab) const;

 private:
  struct Group {
    QHBoxLayout* buttons;
  };

  // The row of group for a new control of action, after a separator when
  // beginGroup; null for a missing group or action.
  QHBoxLayout* PrepareGroupRow(int group, const QAction* action, bool beginGroup);
  void OnTabClicked(int index);
  void PlaceQuickAccess();
  void HidePopup();

  CCommandTable& m_table;
  QVBoxLayout* m_layout;
  QToolButton* m_applicationButton;
  QMenu* m_applicationMenu;
  QTabBar* m_tabs;
  QStackedWidget* m_pages;
  QFrame* m_popup;
  QToolBar* m_quickAccess;
  bool m_quickAccessBelow = false;
  bool m_minimized = false;
  std::vector<Group> m_groups;
  std::map<int, QAction*> m_quickAccessActions;
};
