/*
 * Runs dialogs, menus and message boxes on the GUI thread and returns their results. Message boxes
 * go to a replaceable function kept in one static slot.
 */
#include "platform/gui/UserPrompts.h"

#include <QAction>
#include <QDialog>
#include <QMenu>

#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"

namespace {

CUserPrompts::MessageBoxRunner& MessageBoxRunnerSlot() {
  static CUserPrompts::MessageBoxRunner runner;
  return runner;
}

}  // namespace

int CommandIdOf(const QAction* action) { return action == nullptr ? 0 : action->data().toInt(); }

void CUserPrompts::SetMessageBoxRunner(MessageBoxRunner runner) { MessageBoxRunnerSlot() = std::move(runner); }

const CUserPrompts::MessageBoxRunner& CUserPrompts::GetMessageBoxRunner() { return MessageBoxRunnerSlot(); }

int CSystemUserPrompts::RunDialog(QDialog& dialog) {
  AssertGuiThread();
  // Must come before exec: while a request runs, the runner's event filter swallows the user's
  // input to windows not marked as a box.
  if (GuiEnvironment().Requests().IsBusy()) {
    CRequestRunner::MarkAsBox(&dialog);
  }
  return dialog.exec();
}

int CSystemUserPrompts::ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                                       bool topmost) {
  AssertGuiThread();
  const MessageBoxRunner& runner = GetMessageBoxRunner();
  // With no runner set, nothing is shown and the result is 0.
  return runner ? runner(owner, text, caption, type, topmost) : 0;
}

int CSystemUserPrompts::RunMenu(QMenu& menu, const QPoint& global) {
  AssertGuiThread();
  if (GuiEnvironment().Requests().IsBusy()) {
    CRequestRunner::MarkAsBox(&menu);
  }
  // A dismissed menu gives a null action, which CommandIdOf turns into 0.
  return CommandIdOf(menu.exec(global));
}
