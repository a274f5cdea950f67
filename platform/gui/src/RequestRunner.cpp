#include "platform/gui/RequestRunner.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gui/GuiThread.h"

namespace {

constexpr const char* kBoxProperty = "qvRequestBox";

bool IsInputOrClose(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close:
      return true;
    default:
      return false;
  }
}

}  // namespace

CRequestRunner::CRequestRunner() = default;

CRequestRunner::~CRequestRunner() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
}

void CRequestRunner::MarkAsBox(QWidget* window) {
  if (window != nullptr) {
    window->setProperty(kBoxProperty, true);
  }
}

bool CRequestRunner::IsBox(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (w->property(kBoxProperty).toBool()) {
      return true;
    }
  }
  return false;
}

bool CRequestRunner::Start(QObject* owner, Job job) {
  AssertGuiThread();
  if (m_shutdown.load()) {
    return false;
  }
  if (m_busy.load()) {
    // Requests come from more than the user's commands (a notice from a
    // server rebuilds a view, say), so a dialog's request can meet another
    // one running: it waits its turn instead of being refused.
    m_whenIdle.emplace_back(QPointer<QObject>(this),
                            [this, owner = QPointer<QObject>(owner), job]() mutable { Start(owner, std::move(job)); });
    return true;
  }
  m_busy = true;
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  QPointer<QObject> guardedOwner(owner);
  const bool taken = Submit(std::move(job), [this, guardedOwner](std::function<void()> deliver) {
    Finish(guardedOwner, deliver);
  });
  if (!taken) {
    m_busy = false;
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeEventFilter(this);
    }
  }
  return taken;
}

void CRequestRunner::Finish(const QPointer<QObject>& owner, const std::function<void()>& deliver) {
  m_busy = false;
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(this);
  }
  if (owner != nullptr && deliver) {
    deliver();
  }
  emit completed();
  // Calls queued now wait for the next request's end.
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> waiting;
  waiting.swap(m_whenIdle);
  for (auto& [receiver, fn] : waiting) {
    if (m_busy.load()) {
      m_whenIdle.emplace_back(receiver, fn);
    } else if (receiver != nullptr) {
      fn();
    }
  }
}

void CRequestRunner::WhenIdle(QObject* receiver, std::function<void()> fn) {
  AssertGuiThread();
  if (!m_busy.load()) {
    fn();
    return;
  }
  m_whenIdle.emplace_back(QPointer<QObject>(receiver), std::move(fn));
}

bool CRequestRunner::eventFilter(QObject* watched, QEvent* event) {
  if (!m_busy.load() || !IsInputOrClose(event->type()) || !watched->isWidgetType()) {
    return false;
  }
  if (IsBox(static_cast<QWidget*>(watched))) {
    return false;
  }
  // Only the user's close requests wait: the program's own accept, reject
  // and close send a close event too, and must end their window.
  if (event->type() == QEvent::Close && !event->spontaneous()) {
    return false;
  }
  // A close request left accepted would close the window all the same.
  event->ignore();
  return true;
}

struct CThreadRequestRunner::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::thread thread;
  bool stop = false;
  Job job;
  std::function<void(std::function<void()>)> finished;
  // The Ask waiting for the GUI thread, if any.
  struct Asked {
    bool done = false;
    bool abandoned = false;
  };
  std::shared_ptr<Asked> asked;
  std::condition_variable answered;
  // Where the results go: the runner itself, which lives on the GUI thread.
  QObject* receiver = nullptr;
};

CThreadRequestRunner::CThreadRequestRunner() : m_state(std::make_unique<State>()) { m_state->receiver = this; }

CThreadRequestRunner::~CThreadRequestRunner() { Shutdown(); }

bool CThreadRequestRunner::Submit(Job job, std::function<void(std::function<void()>)> finished) {
  std::unique_lock lock(m_state->mutex);
  if (m_state->stop) {
    return false;
  }
  if (!m_state->thread.joinable()) {
    m_state->thread = std::thread([this] { ThreadMain(); });
  }
  m_state->job = std::move(job);
  m_state->finished = std::move(finished);
  m_state->wake.notify_all();
  return true;
}

void CThreadRequestRunner::ThreadMain() {
  std::unique_lock lock(m_state->mutex);
  for (;;) {
    m_state->wake.wait(lock, [this] { return m_state->stop || m_state->job; });
    if (m_state->stop && !m_state->job) {
      return;
    }
    Job job = std::move(m_state->job);
    m_state->job = nullptr;
    auto finished = std::move(m_state->finished);
    m_state->finished = nullptr;
    lock.unlock();
    std::function<void()> deliver = job();
    PostToGui(m_state->receiver, [finished, deliver] { finished(deliver); });
    lock.lock();
  }
}

bool CThreadRequestRunner::RunOnGui(const std::function<void()>& fn) {
  auto asked = std::make_shared<State::Asked>();
  {
    std::unique_lock lock(m_state->mutex);
    if (m_shutdown.load()) {
      return false;
    }
    m_state->asked = asked;
  }
  // fn lives on this thread's stack until the answer or the abandonment,
  // both of which the GUI thread decides while it is not running fn.
  const std::function<void()>* call = &fn;
  PostToGui(m_state->receiver, [this, asked, call] {
    {
      std::unique_lock lock(m_state->mutex);
      if (asked->abandoned) {
        return;
      }
    }
    (*call)();
    std::unique_lock lock(m_state->mutex);
    asked->done = true;
    m_state->answered.notify_all();
  });
  std::unique_lock lock(m_state->mutex);
  m_state->answered.wait(lock, [&asked] { return asked->done || asked->abandoned; });
  m_state->asked = nullptr;
  return asked->done;
}

void CThreadRequestRunner::Shutdown() {
  m_cancel = true;
  std::thread thread;
  {
    // Under the lock, so that an Ask either sees the shutdown or is abandoned.
    std::unique_lock lock(m_state->mutex);
    m_shutdown = true;
    m_state->stop = true;
    if (m_state->asked != nullptr && !m_state->asked->done) {
      m_state->asked->abandoned = true;
    }
    m_state->wake.notify_all();
    m_state->answered.notify_all();
    thread = std::move(m_state->thread);
  }
  if (thread.joinable()) {
    thread.join();
  }
}
