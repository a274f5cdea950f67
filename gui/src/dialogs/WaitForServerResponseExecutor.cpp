/*
 * Shows a progress box for a long server wait, driven from a thread that need not be the GUI one.
 * The constructor, SetElapsedTime and Close change atomics in a shared State and post the widget
 * work to the GUI thread. Each post holds its own reference to State, so the executor may be
 * destroyed at once. Cancelling travels back through the shared flag that the dialog receives.
 */
#include "gui/WaitForServerResponseExecutor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <atomic>

#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"

// Shared with the calls posted to the GUI thread, which may run after the
// executor is gone.
struct CWaitForServerResponseExecutor::State {
  CWaitForServerResponseResources resources;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // The highest percent given; the bar's post reads the latest.
  std::atomic<int> percent{0};
  std::atomic<bool> barPosted{false};
  std::atomic<bool> closed{false};
  // Tells an owner that was null from the start from one destroyed before the dialog's post ran;
  // the QPointer is null in both cases.
  bool hadOwner = false;
  // GUI thread only.
  QPointer<QWidget> owner;
  QPointer<CWaitForServerResponseDialog> dialog;
};

namespace {

// The application object outlives every post; an owner might not.
QObject* Receiver() { return QCoreApplication::instance(); }

}  // namespace

CWaitForServerResponseExecutor::CWaitForServerResponseExecutor(QWidget* owner,
                                                               const CWaitForServerResponseResources& resources)
    : m_state(std::make_shared<State>()) {
  m_state->resources = resources;
  m_state->hadOwner = owner != nullptr;
  m_state->owner = owner;
  PostToGui(Receiver(), [state = m_state] {
    if (state->closed.load() || (state->hadOwner && state->owner == nullptr)) {
      return;
    }
    auto* dialog = new CWaitForServerResponseDialog(state->owner.data(), state->resources, state->cancel);
    dialog->setWindowModality(Qt::ApplicationModal);
    CRequestRunner::MarkAsBox(dialog);
    dialog->SetPercent(state->percent.load());
    dialog->show();
    state->dialog = dialog;
  });
}

CWaitForServerResponseExecutor::~CWaitForServerResponseExecutor() { Close(); }

int CWaitForServerResponseExecutor::PercentOf(uint64_t elapsedMs) {
  // Half of kFullBarMs gives 50; waits longer than kFullBarMs stay at 100.
  const auto percent = static_cast<int>(static_cast<double>(elapsedMs) / static_cast<double>(kFullBarMs) * 100.0);
  return std::min(percent, 100);
}

void CWaitForServerResponseExecutor::SetElapsedTime(uint64_t elapsedMs) {
  const int percent = PercentOf(elapsedMs);
  int previous = m_state->percent.load();
  bool grew = false;
  // A failed exchange reloads previous, so the loop ends as soon as another thread has stored an
  // equal or higher percent, and the bar never moves back.
  while (percent > previous) {
    if (m_state->percent.compare_exchange_weak(previous, percent)) {
      grew = true;
      break;
    }
  }
  // One post carries every rise made before it runs.
  if (grew && !m_state->barPosted.exchange(true)) {
    PostToGui(Receiver(), [state = m_state] {
      // Cleared before percent is read, so a rise that comes after the read posts again instead of
      // being lost.
      state->barPosted.store(false);
      if (state->dialog != nullptr) {
        state->dialog->SetPercent(state->percent.load());
      }
    });
  }
  if (elapsedMs >= kFullBarMs) {
    m_state->cancel->store(true);
  }
}

bool CWaitForServerResponseExecutor::IsCancelled() const { return m_state->cancel->load(); }

void CWaitForServerResponseExecutor::Close() {
  if (m_state->closed.exchange(true)) {
    return;
  }
  PostToGui(Receiver(), [state = m_state] { delete state->dialog.data(); });
}
