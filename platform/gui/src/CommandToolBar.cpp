/*
 * Builds a tool bar from a numbered list of command ids, taking the actions from a CCommandTable
 * so that the buttons follow its rules and run its handlers. SaveState and RestoreState exchange
 * the bar's side and visibility as a short text. Both ask a QMainWindow parent for the side and
 * otherwise go by the bar's orientation.
 */
#include "platform/gui/CommandToolBar.h"

#include <QAction>
#include <QMainWindow>
#include <QRegularExpression>
#include <QToolButton>

#include "platform/gui/CommandResources.h"
#include "platform/gui/CommandTable.h"

CCommandToolBar::CCommandToolBar(QWidget* parent, CCommandTable& table) : QToolBar(parent), m_table(table) {
  setMovable(false);
  setFloatable(false);
  setAllowedAreas(Qt::TopToolBarArea | Qt::LeftToolBarArea);
  // Keeps the bar out of the context menu in which a QMainWindow lists its tool bars.
  toggleViewAction()->setVisible(false);
}

CCommandToolBar* CCommandToolBar::Build(QWidget* host, CCommandTable& table, int toolBarNumber,
                                        const CImageStrip& normal, const CImageStrip& hot,
                                        const CImageStrip& disabled, QSize iconSize) {
  const std::vector<int>* ids = CCommandResources::ToolBar(toolBarNumber);
  if (ids == nullptr) {
    return nullptr;
  }
  auto* toolBar = new CCommandToolBar(host, table);
  toolBar->setObjectName(QString::number(toolBarNumber));
  toolBar->setIconSize(iconSize);
  int image = 0;
  for (const int id : *ids) {
    if (id == 0) {
      toolBar->addSeparator();
      continue;
    }
    QAction* action = table.Action(id);
    // A separator uses no image, but a command without an action still uses up its own. The ids 5,
    // 0, 6, 7 take images 0, 1 and 2, and 7 keeps image 2 even if the table lacks 6.
    const int index = image++;
    if (action == nullptr) {
      continue;
    }
    action->setIcon(CImageStrip::Icon(normal, hot, disabled, index));
    toolBar->addAction(action);
  }
  if (auto* window = qobject_cast<QMainWindow*>(host)) {
    window->addToolBar(Qt::TopToolBarArea, toolBar);
  }
  return toolBar;
}

void CCommandToolBar::SetCaptionStyle(int id) {
  if (auto* button = qobject_cast<QToolButton*>(widgetForAction(m_table.Action(id)))) {
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  }
}

QString CCommandToolBar::SaveState() const {
  const auto* window = qobject_cast<const QMainWindow*>(parentWidget());
  // Beside a host that lays the bar out itself, its orientation tells the side.
  const bool left =
      window != nullptr ? window->toolBarArea(this) == Qt::LeftToolBarArea : orientation() == Qt::Vertical;
  // isHidden, not isVisible: a bar that is shown inside a hidden window still saves as visible=1.
  return QString("side=%1 visible=%2").arg(left ? "left" : "top").arg(isHidden() ? 0 : 1);
}

bool CCommandToolBar::RestoreState(const QString& text) {
  static const QRegularExpression kForm("^side=(top|left) visible=([01])$");
  const QRegularExpressionMatch match = kForm.match(text.trimmed());
  // Text in another form changes nothing on the bar.
  if (!match.hasMatch()) {
    return false;
  }
  const bool left = match.captured(1) == "left";
  if (auto* window = qobject_cast<QMainWindow*>(parentWidget())) {
    window->addToolBar(left ? Qt::LeftToolBarArea : Qt::TopToolBarArea, this);
  } else {
    setOrientation(left ? Qt::Vertical : Qt::Horizontal);
  }
  setHidden(match.captured(2) == "0");
  return true;
}
