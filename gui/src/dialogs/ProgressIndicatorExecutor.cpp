/*
 * Lets worker code drive a progress dialog that lives on the GUI thread. Setters record the latest
 * values in a shared State under its lock and post at most one pending flush; the flush takes
 * those values and applies them to the dialog. Construction and Close belong to the GUI thread,
 * and so does destruction, since it calls Close. Path shortening works from a font and width
 * copied at construction, so it does not touch the dialog.
 */
#include "gui/ProgressIndicatorExecutor.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPointer>
#include <optional>
#include <utility>

#include "foundation/CoreLock.h"
#include "foundation/ThreadAnnotations.h"
#include "gui/ProgressIndicatorDialog.h"
#include "gui/StaticField.h"
#include "platform/gui/FontTable.h"
#include "platform/gui/GuiThread.h"
#include "platform/gui/RequestRunner.h"

// Shared with the flush posted to the GUI thread, which may run after the
// executor is gone.
struct CProgressIndicatorExecutor::State : std::enable_shared_from_this<State> {
  // Guards the pending values, which setters write and Flush takes; the dialog pointer is outside
  // it because one thread uses it.
  CCoreLock lock;
  int32_t step QV_GUARDED_BY(lock) = 0;
  int32_t count QV_GUARDED_BY(lock) = 0;
  // The updates not yet shown, the latest of each kind.
  bool posted QV_GUARDED_BY(lock) = false;
  bool reset QV_GUARDED_BY(lock) = false;
  // -1 means no percent is pending.
  int percent QV_GUARDED_BY(lock) = -1;
  std::optional<QString> detail QV_GUARDED_BY(lock);
  std::optional<QString> stepText QV_GUARDED_BY(lock);
  std::optional<std::pair<int32_t, int32_t>> steps QV_GUARDED_BY(lock);
  // GUI thread only.
  QPointer<CProgressIndicatorDialog> dialog;

  void Post() QV_REQUIRES(lock);
  void Flush();
  void SetPercent(int value) QV_REQUIRES(lock);
  void SetSteps() QV_REQUIRES(lock) { steps = std::make_pair(step, count); }
};

// Merges a new percent into the pending one. The values 40, 0, 10 arriving before one flush leave
// reset set and percent 10, so the 40 is dropped.
void CProgressIndicatorExecutor::State::SetPercent(int value) {
  // Below the pending one a percent would not move the bar, unless it
  // starts the count over.
  if (value == 0) {
    reset = true;
    percent = -1;
  } else if (value > percent) {
    percent = value;
  }
}

void CProgressIndicatorExecutor::State::Post() {
  // The flush already queued will pick up the new values, so a burst of updates costs one event.
  if (posted) {
    return;
  }
  posted = true;
  // The application object outlives every post; the box might not.
  PostToGui(QCoreApplication::instance(), [self = shared_from_this()] { self->Flush(); });
}

void CProgressIndicatorExecutor::State::Flush() {
  bool takeReset = false;
  int takePercent = -1;
  std::optional<QString> takeDetail;
  std::optional<QString> takeStepText;
  std::optional<std::pair<int32_t, int32_t>> takeSteps;
  {
    CCoreLockGuard guard(lock);
    // Cleared in the same locked section that takes the values, so an update arriving after it
    // queues a new flush instead of being lost. The dialog calls below run with the lock released
    // and do not hold up workers.
    posted = false;
    std::swap(takeReset, reset);
    std::swap(takePercent, percent);
    takeDetail.swap(detail);
    takeStepText.swap(stepText);
    takeSteps.swap(steps);
  }
  CProgressIndicatorDialog* box = dialog.data();
  // The box was closed or deleted with its owner; the values taken are dropped.
  if (box == nullptr) {
    return;
  }
  // Steps go first because SetSteps does not redraw, and the calls after it do.
  if (takeSteps) {
    box->SetSteps(takeSteps->first, takeSteps->second);
  }
  if (takeStepText) {
    box->SetStepText(*takeStepText);
  }
  if (takeDetail) {
    box->SetDetailText(*takeDetail);
  }
  // The reset must precede the percent, or a percent below the one shown would be ignored.
  if (takeReset) {
    box->SetPercent(0);
  }
  if (takePercent > 0) {
    box->SetPercent(takePercent);
  }
}

CProgressIndicatorExecutor::CProgressIndicatorExecutor(QWidget* owner, int titleString,
                                                       std::atomic<int32_t>* cancelWord)
    : m_cancelWord(cancelWord), m_state(std::make_shared<State>()) {
  AssertGuiThread();
  auto* dialog = new CProgressIndicatorDialog(owner, titleString, cancelWord);
  dialog->setWindowModality(Qt::ApplicationModal);
  CRequestRunner::MarkAsBox(dialog);
  dialog->show();
  m_state->dialog = dialog;
  m_detailFont = dialog->DetailLine()->font();
  // A font sized in points reports a pixel size of -1, which CompactPath could not pass back to
  // setPixelSize.
  if (m_detailFont.pixelSize() <= 0) {
    m_detailFont.setPixelSize(CFontTable::DialogFont().pixelSize());
  }
  m_detailWidth = dialog->DetailLine()->width();
}

CProgressIndicatorExecutor::~CProgressIndicatorExecutor() { Close(); }

void CProgressIndicatorExecutor::SetPercent(int percent) {
  CCoreLockGuard guard(m_state->lock);
  m_state->SetPercent(percent);
  m_state->Post();
}

void CProgressIndicatorExecutor::SetDetailText(const QString& text) {
  CCoreLockGuard guard(m_state->lock);
  m_state->detail = text;
  m_state->Post();
}

void CProgressIndicatorExecutor::SetStepText(const QString& format) {
  CCoreLockGuard guard(m_state->lock);
  m_state->stepText = format;
  m_state->Post();
}

// Keeps the current step; a new run also needs SetPosition(0), which with a positive count starts
// the percent over.
void CProgressIndicatorExecutor::SetRange(int32_t count) {
  CCoreLockGuard guard(m_state->lock);
  m_state->count = count;
  m_state->SetSteps();
  m_state->Post();
}

void CProgressIndicatorExecutor::SetPosition(int32_t step) {
  CCoreLockGuard guard(m_state->lock);
  m_state->step = step;
  m_state->SetSteps();
  // Guards the division. The result is truncated: step 1 of 3 gives 33.
  if (m_state->count > 0) {
    m_state->SetPercent(static_cast<int>(static_cast<double>(step) / m_state->count * 100.0));
  }
  m_state->Post();
}

// Does nothing until a positive count is set, and stops at the count: with 4 the percent goes 25,
// 50, 75, 100, and a fifth call stays at 100.
void CProgressIndicatorExecutor::Step() {
  CCoreLockGuard guard(m_state->lock);
  if (m_state->count <= 0) {
    return;
  }
  if (m_state->step < m_state->count) {
    ++m_state->step;
  }
  m_state->SetSteps();
  m_state->SetPercent(static_cast<int>(static_cast<double>(m_state->step) / m_state->count * 100.0));
  m_state->Post();
}

QString CProgressIndicatorExecutor::CompactPath(const QString& prefix, const QString& path) const {
  // A font of its own: a shared one caches its engine for one thread at a
  // time, and this may run on the request thread and the GUI thread alike.
  QFont font = m_detailFont;
  font.setPixelSize(font.pixelSize());
  const QFontMetrics metrics(font);
  // The leading :: is needed, since the member of the same name hides the free function.
  return ::CompactPath(prefix, path, m_detailWidth - kDetailMargin,
                       [&metrics](const QString& text) { return metrics.horizontalAdvance(text); });
}

// May be called more than once: deleting the box clears the QPointer, and the destructor's later
// call then deletes null.
void CProgressIndicatorExecutor::Close() {
  AssertGuiThread();
  delete m_state->dialog.data();
}

// Sets the same word to the same value as the dialog's Cancel button, without going through the
// dialog.
void CProgressIndicatorExecutor::RequestCancel() {
  if (m_cancelWord != nullptr) {
    m_cancelWord->store(1);
  }
}

CProgressIndicatorDialog* CProgressIndicatorExecutor::Dialog() const { return m_state->dialog.data(); }
