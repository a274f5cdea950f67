#pragma once
// The moment after input: an application-wide event filter arms a
// zero-time timer on each input event, and idle() is emitted once the
// events queued with it are handled. Command tables update then; it is
// also the windows' idle hook.
//
// Thread safety: GUI thread only.

#include <QObject>
#include <QTimer>

class CGuiIdle : public QObject {
  Q_OBJECT

 public:
  // The application's one instance, made at first use and owned by the
  // application object.
  // REQUIRES: a QApplication exists.
  [[nodiscard]] static CGuiIdle& Instance();

 signals:
  void idle();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit CGuiIdle(QObject* parent);

  QTimer m_timer;
};
