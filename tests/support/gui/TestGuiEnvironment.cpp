/*
 * Plays back scripted answers from one queue shared by message boxes, dialogs and menus, so
 * prompts must come in the order they were expected, across kinds too. The Expect methods append
 * to the queue, and the show and run methods look only at its front. Each prompt leaves a record,
 * whether it was expected or not. A message box or dialog that does not match leaves the front
 * entry waiting, and VerifyAllShown reports it later.
 */
#include "support/gui/TestGuiEnvironment.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <fnmatch.h>
#include <gtest/gtest.h>

#include "platform/gui/RequestRunner.h"
#include "support/gui/GuiTestApplication.h"

namespace {

const char* KindName(EPromptKind kind) {
  switch (kind) {
    case EPromptKind::kMessageBox:
      return "message box";
    case EPromptKind::kDialog:
      return "dialog";
    case EPromptKind::kMenu:
      return "menu";
  }
  return "prompt";
}

}  // namespace

CScriptedPrompts::Expectation* CScriptedPrompts::Front(EPromptKind kind) {
  if (m_expected.empty() || m_expected.front().kind != kind) {
    return nullptr;
  }
  return &m_expected.front();
}

void CScriptedPrompts::ExpectMessageBox(const QString& textMatch, int answer) {
  m_expected.push_back(Expectation{EPromptKind::kMessageBox, textMatch, answer, {}, {}});
}

void CScriptedPrompts::ExpectDialog(const QString& nameOrClass, DialogAction action) {
  m_expected.push_back(Expectation{EPromptKind::kDialog, nameOrClass, 0, std::move(action), {}});
}

void CScriptedPrompts::ExpectMenu(int answer, MenuItems items) {
  m_expected.push_back(Expectation{EPromptKind::kMenu, QString(), answer, {}, std::move(items)});
}

int CScriptedPrompts::ShowMessageBox(QWidget*, const QString& text, const QString& caption, uint32_t type, bool) {
  Expectation* expected = Front(EPromptKind::kMessageBox);
  int answer = kIdCancel;
  if (expected != nullptr &&
      fnmatch(expected->match.toUtf8().constData(), text.toUtf8().constData(), 0) == 0) {
    answer = expected->answer;
    m_expected.pop_front();
  } else {
    ADD_FAILURE() << "unexpected message box \"" << text.toStdString() << "\" (caption \"" << caption.toStdString()
                  << "\")";
  }
  m_records.push_back(CPromptRecord{EPromptKind::kMessageBox, caption, text, type, answer});
  return answer;
}

int CScriptedPrompts::RunDialog(QDialog& dialog) {
  const QString name = dialog.objectName();
  const QString className = dialog.metaObject()->className();
  Expectation* expected = Front(EPromptKind::kDialog);
  if (expected == nullptr || (expected->match != name && expected->match != className)) {
    ADD_FAILURE() << "unexpected dialog \"" << name.toStdString() << "\" of class " << className.toStdString();
    // The refused dialog is never executed, and its recorded answer 0 equals QDialog::Rejected.
    m_records.push_back(CPromptRecord{EPromptKind::kDialog, dialog.windowTitle(), name, 0, 0});
    return QDialog::Rejected;
  }
  // Moved out first, since pop_front destroys the expectation that owns the action.
  DialogAction action = std::move(expected->action);
  m_expected.pop_front();
  if (GuiEnvironment().Requests().IsBusy()) {
    CRequestRunner::MarkAsBox(&dialog);
  }
  // Becomes null if the action deletes the dialog, so the check for a dialog left open does not
  // touch a dead object.
  QPointer<QDialog> guard(&dialog);
  // The zero-time timer waits for an event loop, which exec starts below, so the action finds the
  // dialog already shown. Queued after exec it would come too late, because exec returns only once
  // the dialog has ended.
  QTimer::singleShot(0, &dialog, [guard, action, name] {
    if (action) {
      action(*guard);
    }
    if (guard != nullptr && guard->isVisible()) {
      ADD_FAILURE() << "dialog \"" << name.toStdString() << "\" left open by its scripted action";
      guard->reject();
    }
  });
  const int result = dialog.exec();
  m_records.push_back(CPromptRecord{EPromptKind::kDialog, dialog.windowTitle(), name, 0, result});
  return result;
}

int CScriptedPrompts::RunMenu(QMenu& menu, const QPoint&) {
  MenuItems shown;
  // Cleared and refilled even for an unexpected menu, so LastMenuStates describes the latest menu
  // in every case.
  m_menuStates.clear();
  for (const QAction* action : menu.actions()) {
    if (!action->isSeparator()) {
      shown.emplace_back(CommandIdOf(action), action->text());
      m_menuStates.emplace_back(CommandIdOf(action), action->isEnabled());
    }
  }
  Expectation* expected = Front(EPromptKind::kMenu);
  if (expected == nullptr) {
    ADD_FAILURE() << "unexpected menu \"" << menu.title().toStdString() << "\"";
    m_records.push_back(CPromptRecord{EPromptKind::kMenu, menu.title(), QString(), 0, 0});
    return 0;
  }
  const int answer = expected->answer;
  // A difference in items fails the test, but the expectation is still used up and its answer
  // given, so the calling code goes on as scripted.
  if (!expected->items.empty() && expected->items != shown) {
    ADD_FAILURE() << "menu \"" << menu.title().toStdString() << "\" holds other items than expected";
  }
  m_expected.pop_front();
  m_records.push_back(CPromptRecord{EPromptKind::kMenu, menu.title(), QString(), 0, answer});
  // As a real choice would, the chosen action triggers.
  for (QAction* action : menu.actions()) {
    // An answer of 0 stands for a menu closed without a choice, so nothing triggers.
    if (answer != 0 && CommandIdOf(action) == answer) {
      action->trigger();
      break;
    }
  }
  return answer;
}

void CScriptedPrompts::VerifyAllShown() {
  for (const Expectation& expected : m_expected) {
    ADD_FAILURE() << "expected " << KindName(expected.kind) << " \"" << expected.match.toStdString()
                  << "\" was never shown";
  }
  // Dropped once reported, so a second call does not report them again.
  m_expected.clear();
}
