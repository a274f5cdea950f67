/*
 * Builds a ribbon over a command table: a quick-access bar, a row with the application button and
 * the tabs, and a stack of pages holding groups of controls. Tab and page indexes must stay in
 * step, since the tab bar's current index drives the stack directly. Minimizing moves the whole
 * stack into a popup, which a tab click shows and the table's executed signal hides. The controls
 * follow the table's actions, so enabled and checked states are decided there and not here.
 */
#include "platform/gui/RibbonBar.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/gui/CommandTable.h"

namespace {

QFrame* MakeSeparator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

CRibbonBar::CRibbonBar(CCommandTable& table, QWidget* parent)
    : QWidget(parent),
      m_table(table),
      m_layout(new QVBoxLayout(this)),
      m_applicationButton(new QToolButton(this)),
      m_applicationMenu(new QMenu(this)),
      m_tabs(new QTabBar(this)),
      m_pages(new QStackedWidget(this)),
      m_popup(new QFrame(this, Qt::Popup)),
      m_quickAccess(new QToolBar(this)) {
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  m_applicationButton->setObjectName("ribbonApplicationButton");
  m_applicationButton->setMenu(m_applicationMenu);
  m_applicationButton->setPopupMode(QToolButton::InstantPopup);
  m_table.Watch(m_applicationMenu);
  m_quickAccess->setObjectName("ribbonQuickAccess");
  m_quickAccess->setMovable(false);
  m_quickAccess->setFloatable(false);
  m_quickAccess->setIconSize(QSize(16, 16));
  auto* tabRow = new QHBoxLayout();
  tabRow->setContentsMargins(0, 0, 0, 0);
  tabRow->addWidget(m_applicationButton);
  tabRow->addWidget(m_tabs);
  tabRow->addStretch(1);
  m_layout->addWidget(m_quickAccess);
  m_layout->addLayout(tabRow);
  m_layout->addWidget(m_pages);
  m_popup->setFrameShape(QFrame::Box);
  auto* popupLayout = new QVBoxLayout(m_popup);
  popupLayout->setContentsMargins(1, 1, 1, 1);
  connect(m_tabs, &QTabBar::currentChanged, m_pages, &QStackedWidget::setCurrentIndex);
  connect(m_tabs, &QTabBar::tabBarClicked, this, &CRibbonBar::OnTabClicked);
  // Closes a popped-up page once a command has run from it; with no popup open HidePopup does
  // nothing.
  connect(&m_table, &CCommandTable::executed, this, &CRibbonBar::HidePopup);
}

// The widgets are children of the ribbon or of its popup, so Qt deletes them.
CRibbonBar::~CRibbonBar() = default;

// The main window takes ownership of its menu widget, so the caller must not delete the ribbon
// afterwards.
void CRibbonBar::InstallIn(QMainWindow& window) { window.setMenuWidget(this); }

int CRibbonBar::AddTab(const QString& caption) {
  auto* page = new QWidget(m_pages);
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(2, 2, 2, 2);
  row->addStretch(1);
  // The page goes in before its tab, because adding the first tab emits currentChanged(0) and page
  // 0 is then already there.
  m_pages->addWidget(page);
  return m_tabs->addTab(caption);
}

QWidget* CRibbonBar::Page(int tab) const { return m_pages->widget(tab); }

int CRibbonBar::AddGroup(int tab, const QString& caption) {
  QWidget* page = Page(tab);
  // An unknown tab gives a null page. The -1 returned for it is refused by PrepareGroupRow, so
  // controls added to such a group come back as null.
  if (page == nullptr) {
    return -1;
  }
  auto* group = new QFrame(page);
  group->setFrameShape(QFrame::StyledPanel);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(2, 2, 2, 2);
  auto* buttons = new QHBoxLayout();
  column->addLayout(buttons);
  auto* label = new QLabel(caption, group);
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label);
  auto* row = static_cast<QHBoxLayout*>(page->layout());
  // Before the stretch that keeps the groups at the left.
  row->insertWidget(row->count() - 1, group);
  // Group numbers run on across tabs: after two groups on the first tab, the first group of the
  // second tab is 2.
  m_groups.push_back(Group{buttons});
  return static_cast<int>(m_groups.size()) - 1;
}

// Checks shared by AddButton and AddCheckBox. Null means the group or the command is unknown, and
// then nothing has been added, not even a separator.
QHBoxLayout* CRibbonBar::PrepareGroupRow(int group, const QAction* action, bool beginGroup) {
  if (group < 0 || group >= static_cast<int>(m_groups.size()) || action == nullptr) {
    return nullptr;
  }
  QHBoxLayout* buttons = m_groups[static_cast<size_t>(group)].buttons;
  // The first control of a group gets no separator, even when one is asked for.
  if (beginGroup && buttons->count() > 0) {
    buttons->addWidget(MakeSeparator(buttons->parentWidget()));
  }
  return buttons;
}

QToolButton* CRibbonBar::AddButton(int group, int id, bool beginGroup) {
  QAction* action = m_table.Action(id);
  QHBoxLayout* buttons = PrepareGroupRow(group, action, beginGroup);
  if (buttons == nullptr) {
    return nullptr;
  }
  QWidget* owner = buttons->parentWidget();
  auto* button = new QToolButton(owner);
  button->setObjectName(QString::number(id));
  // The default action supplies the text, icon and enabled state and is triggered by a click, so
  // no connections are needed here, unlike for the check box.
  button->setDefaultAction(action);
  button->setIconSize(QSize(16, 16));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  buttons->addWidget(button);
  return button;
}

QCheckBox* CRibbonBar::AddCheckBox(int group, int id, bool beginGroup) {
  QAction* action = m_table.Action(id);
  QHBoxLayout* buttons = PrepareGroupRow(group, action, beginGroup);
  if (buttons == nullptr) {
    return nullptr;
  }
  QWidget* owner = buttons->parentWidget();
  auto* box = new QCheckBox(action->iconText(), owner);
  box->setObjectName(QString::number(id));
  box->setEnabled(action->isEnabled());
  box->setChecked(action->isChecked());
  // A QCheckBox cannot take a default action, so its state is copied at each change. setChecked
  // does not emit clicked, so this cannot run the command again.
  connect(action, &QAction::changed, box, [box, action] {
    box->setEnabled(action->isEnabled());
    box->setChecked(action->isChecked());
  });
  // The command decides the state; the box shows what its rule says.
  connect(box, &QCheckBox::clicked, this, [this, box, id, action] {
    m_table.Execute(id);
    // The click has already flipped the box. If the command left the action unchecked, this takes
    // the tick away again.
    box->setChecked(action->isChecked());
  });
  buttons->addWidget(box);
  return box;
}

QToolButton* CRibbonBar::AddQuickAccessButton(int id, bool beginGroup, bool hidden, QSize iconSize) {
  QAction* original = m_table.Action(id);
  if (original == nullptr) {
    return nullptr;
  }
  if (beginGroup && !m_quickAccess->actions().isEmpty()) {
    m_quickAccess->addSeparator();
  }
  // A stand-in of its own, so that hiding it here hides it nowhere else.
  auto* proxy = new QAction(original->icon(), original->iconText(), m_quickAccess);
  proxy->setData(id);
  proxy->setToolTip(original->toolTip());
  proxy->setEnabled(original->isEnabled());
  // Visibility is left out on purpose of this copying: SetQuickAccessHidden alone decides it after
  // creation.
  connect(original, &QAction::changed, proxy, [proxy, original] {
    proxy->setEnabled(original->isEnabled());
    proxy->setIcon(original->icon());
  });
  // Triggering the original runs the command by the same path as its other controls.
  connect(proxy, &QAction::triggered, original, [original] { original->trigger(); });
  proxy->setVisible(!hidden);
  // The size belongs to the whole bar, so the latest call also sets it for the buttons added
  // earlier.
  m_quickAccess->setIconSize(iconSize);
  m_quickAccess->addAction(proxy);
  m_quickAccessActions[id] = proxy;
  return qobject_cast<QToolButton*>(m_quickAccess->widgetForAction(proxy));
}

void CRibbonBar::SetQuickAccessHidden(int id, bool hidden) {
  const auto found = m_quickAccessActions.find(id);
  if (found != m_quickAccessActions.end()) {
    found->second->setVisible(!hidden);
  }
}

bool CRibbonBar::IsQuickAccessHidden(int id) const {
  const auto found = m_quickAccessActions.find(id);
  // An id without a button counts as hidden. The flag is the proxy action's own, so the answer
  // does not depend on whether the window is shown.
  return found == m_quickAccessActions.end() || !found->second->isVisible();
}

void CRibbonBar::SetQuickAccessBelow(bool below) {
  m_quickAccessBelow = below;
  PlaceQuickAccess();
}

void CRibbonBar::PlaceQuickAccess() {
  // Taken out first so that the bar can be put back at either end, whether or not the pages are in
  // the layout just now.
  m_layout->removeWidget(m_quickAccess);
  if (m_quickAccessBelow) {
    m_layout->addWidget(m_quickAccess);
  } else {
    m_layout->insertWidget(0, m_quickAccess);
  }
}

void CRibbonBar::SetMinimized(bool minimized) {
  if (minimized == m_minimized) {
    return;
  }
  m_minimized = minimized;
  if (minimized) {
    m_layout->removeWidget(m_pages);
    // Adding the pages to this layout makes them children of the popup, so they are seen only
    // while it is shown.
    m_popup->layout()->addWidget(m_pages);
  } else {
    HidePopup();
    m_popup->layout()->removeWidget(m_pages);
    m_pages->setParent(this);
    // With the quick-access bar at index 0 the tab row is at 1 and the pages go to 2; otherwise
    // the tab row is at 0 and the pages go to 1.
    m_layout->insertWidget(m_layout->indexOf(m_quickAccess) == 0 ? 2 : 1, m_pages);
    // Changing the parent has hidden the pages, so they must be shown explicitly.
    m_pages->show();
  }
  PlaceQuickAccess();
}

bool CRibbonBar::IsPagePoppedUp() const { return m_minimized && m_popup->isVisible(); }

void CRibbonBar::OnTabClicked(int index) {
  // tabBarClicked also comes for the tab that is already current, which currentChanged would miss,
  // and with -1 for a click beside the tabs.
  if (!m_minimized || index < 0) {
    return;
  }
  m_pages->setCurrentIndex(index);
  const QPoint below = m_tabs->mapToGlobal(QPoint(0, m_tabs->height()));
  m_popup->move(mapToGlobal(QPoint(0, 0)).x(), below.y());
  // At least as wide as the ribbon: a ribbon of 300 with pages wanting 420 gives 420. The 2 added
  // to the height makes up for the popup's top and bottom margins of 1.
  m_popup->resize(qMax(width(), m_pages->sizeHint().width()), m_pages->sizeHint().height() + 2);
  m_popup->show();
}

void CRibbonBar::HidePopup() {
  if (m_popup->isVisible()) {
    m_popup->hide();
  }
}
