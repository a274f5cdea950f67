/*
 * Gives a host widget a command table, three image strips and a toolbar built from them.
 * CreateCommandTarget comes first, and Create calls it when there is no table yet; LoadImages
 * fails without one. The toolbar is built on the table, so replacing the table deletes the toolbar
 * too. While the program is idle, the CGuiIdle signal runs the update callback.
 */
#include "frame/HostedToolBar.h"

#include <QAction>
#include <QToolButton>

#include "foundation/CoreString.h"
#include "gui/ApplicationMainFrame.h"
#include "gui/GuiFunctions.h"
#include "gui/GuiText.h"
#include "gui/ImageLists.h"
#include "platform/gui/CommandTable.h"
#include "platform/gui/GuiIdle.h"

CHostedToolBar::CHostedToolBar(QWidget& host) : m_host(host) {}

CHostedToolBar::~CHostedToolBar() {
  QObject::disconnect(m_idle);
  // The host may have deleted the toolbar already; the QPointer is then null and the delete does
  // nothing. The table outlives the toolbar because members are destroyed after this body.
  delete m_toolBar.data();
}

void CHostedToolBar::CreateCommandTarget(std::function<void()> onIdle) {
  QObject::disconnect(m_idle);
  // The old toolbar was built on the old table, so it goes before that table is replaced.
  delete m_toolBar.data();
  m_table = std::make_unique<CCommandTable>();
  m_table->AttachTo(&m_host);
  CCommandTable* table = m_table.get();
  if (!onIdle) {
    onIdle = [table] { table->UpdateAll(); };
  }
  // With the table as context object, Qt drops the connection when the table dies, so the raw
  // pointer captured above is not used after that.
  m_idle = QObject::connect(&CGuiIdle::Instance(), &CGuiIdle::idle, table, std::move(onIdle));
}

bool CHostedToolBar::LoadImages(int normal, int hot, int disabled, int iconSize) {
  if (m_table == nullptr) {
    return false;
  }
  CImageStrip normalStrip;
  CImageStrip hotStrip;
  CImageStrip disabledStrip;
  if (!LoadBitmapIntoImageList(normal, normalStrip, iconSize) || !LoadBitmapIntoImageList(hot, hotStrip, iconSize) ||
      !LoadBitmapIntoImageList(disabled, disabledStrip, iconSize)) {
    return false;
  }
  // Stored only after all three have loaded, so a failure keeps the previous set whole.
  m_normal = normalStrip;
  m_hot = hotStrip;
  m_disabled = disabledStrip;
  return true;
}

bool CHostedToolBar::Create(CApplicationMainFrame* frame, int titleId, int toolBarId, int normal, int hot, int disabled,
                            int iconSize) {
  if (frame == nullptr) {
    return false;
  }
  if (m_table == nullptr) {
    CreateCommandTarget();
  }
  // Missing pictures leave buttons without icons; the toolbar still works.
  LoadImages(normal, hot, disabled, iconSize);
  CCommandToolBar* toolBar =
      CCommandToolBar::Build(&m_host, *m_table, toolBarId, m_normal, m_hot, m_disabled, QSize(iconSize, iconSize));
  if (toolBar == nullptr) {
    return false;
  }
  // The old toolbar is deleted only now, so a failed build leaves it in place.
  delete m_toolBar.data();
  m_toolBar = toolBar;
  CCoreString title;
  if (titleId != 0 && title.LoadString(titleId)) {
    toolBar->setWindowTitle(ToQString(title));
  }
  frame->SetupToolTips(m_table.get());
  // The host's image leaves the bar's band unpainted.
  toolBar->setAutoFillBackground(true);
  toolBar->show();
  return true;
}

CCommandToolBar* CHostedToolBar::ShownToolBar() const {
  CCommandToolBar* toolBar = m_toolBar.data();
  // isHidden() tells only of an explicit hide, so a toolbar whose host is not on screen yet still
  // counts as shown.
  return toolBar != nullptr && !toolBar->isHidden() ? toolBar : nullptr;
}

bool CHostedToolBar::SetButtonCaption(int command) {
  if (m_toolBar == nullptr || m_table == nullptr) {
    return false;
  }
  QAction* action = m_table->Action(command);
  auto* button = action != nullptr ? qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action)) : nullptr;
  if (button == nullptr) {
    return false;
  }
  // The result is ignored: true means the button was found, not that it received a caption.
  ApplyCommandCaptionAndTooltip(command, button);
  return true;
}
