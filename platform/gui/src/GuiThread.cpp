/*
 * Queues work for the GUI thread and checks whether the caller is on it, meaning the thread the
 * application object belongs to.
 */
#include "platform/gui/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cassert>

void PostToGui(QObject* receiver, std::function<void()> fn) {
  // Queued even for a caller on the receiver's own thread, so fn does not run inside this call.
  QMetaObject::invokeMethod(receiver, std::move(fn), Qt::QueuedConnection);
}

bool IsGuiThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application != nullptr && QThread::currentThread() == application->thread();
}

void AssertGuiThread() { assert(IsGuiThread() && "widgets are touched on the GUI thread only"); }
