#pragma once
// What the browser's search dialogs (add new, file status search) share:
// their placement in the client options, kept only while it lies on a
// screen, and the toolbar commands captioned from the browser's strings.
//
// Thread safety: GUI thread.

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <functional>
#include <utility>

#include "client/app/ClientResizableDialog.h"
#include "client/app/MainFrame.h"
#include "client/browser/BrowserStrings.h"
#include "client/data/ClientInterfaceOptions.h"
#include "foundation/ApplicationOptions.h"
#include "platform/gui/CommandTable.h"

// The placement stored for window; without one, or off every screen, the
// dialog grows by one pixel so that its first layout runs.
inline void RestoreSearchDialogPlacement(CClientResizableDialog& dialog, EClientWindow window) {
  CMainFrame* frame = dialog.GetMainFrame();
  CClientInterfaceOptions* options = frame != nullptr ? frame->GetClientOptions() : nullptr;
  int32_t left = 0;
  int32_t top = 0;
  int32_t w = 0;
  int32_t h = 0;
  if (options != nullptr && options->GetClientWindowPosition(window, left, top, w, h) && w > 0 && h > 0) {
    const QRect placed(left, top, w, h);
    for (const QScreen* screen : QGuiApplication::screens()) {
      if (screen->availableGeometry().intersects(placed)) {
        dialog.setGeometry(placed);
        return;
      }
    }
  }
  dialog.resize(dialog.width() + 1, dialog.height());
}

// Nothing while the dialog is minimised.
inline void SaveSearchDialogPlacement(CClientResizableDialog& dialog, EClientWindow window) {
  CMainFrame* frame = dialog.GetMainFrame();
  CClientInterfaceOptions* options = frame != nullptr ? frame->GetClientOptions() : nullptr;
  if (options == nullptr || dialog.isMinimized()) return;
  const QRect placed = dialog.geometry();
  (void)options->SetClientWindowPosition(window, placed.x(), placed.y(), placed.width(), placed.height());
}

// Command id with handler, enabled while test holds; caption and tool tip
// from the browser's string of the id ("caption\ntool tip").
inline QAction* AddCaptionedCommand(CCommandTable& table, int id, CCommandTable::Handler handler,
                                    std::function<bool()> test) {
  QAction* action = table.Add(id, std::move(handler), [test = std::move(test)] {
    return CCommandState{test(), false};
  });
  const QString text = BrowserQText(id);
  const qsizetype feed = text.indexOf(QLatin1Char('\n'));
  action->setText(text.left(feed));
  action->setIconText(text.left(feed));
  if (feed >= 0) action->setToolTip(text.mid(feed + 1));
  return action;
}
