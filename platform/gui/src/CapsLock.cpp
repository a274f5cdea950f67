#include "platform/gui/CapsLock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>

namespace {

bool g_capsLockOn = false;
QPointer<QObject> g_watch;

class CCapsLockWatch final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key press reaches the filter once per object on its way up; noting
    // it again says the same. Events are not told apart by address: the
    // next key press is often made where the last one was.
    if (event->type() == QEvent::KeyPress) {
      NoteKeyForCapsLock(*static_cast<QKeyEvent*>(event));
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void StartCapsLockWatch() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr || g_watch != nullptr) {
    return;
  }
  g_watch = new CCapsLockWatch(application);
  application->installEventFilter(g_watch);
}

bool IsCapsLockOn() { return g_capsLockOn; }

void NoteKeyForCapsLock(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.size() != 1 || !text.at(0).isLetter() || text.at(0).isUpper() == text.at(0).isLower()) {
    return;
  }
  const bool shift = event.modifiers().testFlag(Qt::ShiftModifier);
  g_capsLockOn = text.at(0).isUpper() != shift;
}
