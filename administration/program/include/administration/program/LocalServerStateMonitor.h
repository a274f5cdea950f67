#pragma once
// CLocalServerStateMonitor: what the administrator knows of the servers of
// this computer, asked off the GUI thread, since each question may read the
// service registry and processes: the central, connection point and data
// servers' services (installed, running), whether any server program is
// present, whether a present one is not in service yet, and whether every
// one in service runs. It asks at Start, every 2 s (a CGuiTimer) and on
// RequestNow, and delivers each snapshot on the GUI thread; the frame's
// IsCentralServerAvailable, the not-logged-in panel and the commands'
// enabling rules read the last one.
//
// Thread safety: Start, RequestNow and Last on the GUI thread; the query
// runs on the monitor's own thread (or, when made inline, on the GUI
// thread inside RequestNow).

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gui/GuiTimer.h"

class CAdminInterface;

struct CLocalServerSnapshot {
  // False until the first answer.
  bool known = false;
  bool centralInstalled = false;
  bool centralRunning = false;
  bool cpInstalled = false;
  bool cpRunning = false;
  bool dataInstalled = false;
  bool dataRunning = false;
  bool anyProgramPresent = false;
  bool canPlaceIntoService = false;
  // CheckLocalServerServices: at least one in service, and all of those run.
  bool allInServiceRunning = false;

  [[nodiscard]] bool AnyInstalled() const { return centralInstalled || cpInstalled || dataInstalled; }
  [[nodiscard]] bool AnyRunning() const { return centralRunning || cpRunning || dataRunning; }
};

class CLocalServerStateMonitor : public QObject {
  Q_OBJECT

 public:
  using Query = std::function<CLocalServerSnapshot()>;
  using Deliver = std::function<void(const CLocalServerSnapshot&)>;

  static constexpr uint32_t kPeriodMs = 2000;

  // inline: the query runs inside RequestNow on the GUI thread (tests);
  // otherwise on the monitor's thread, started at Start.
  CLocalServerStateMonitor(Query query, Deliver deliver, bool runInline);
  // Ends the thread after the question it is asking.
  ~CLocalServerStateMonitor() override;

  // The questions of this computer through admin's service control, with
  // the empty host. REQUIRES: admin outlives every call.
  [[nodiscard]] static CLocalServerSnapshot QueryThisComputer(CAdminInterface& admin);

  // Asks now and then every kPeriodMs.
  void Start();
  // Asks once more (questions asked while one runs make one more).
  void RequestNow();
  [[nodiscard]] const CLocalServerSnapshot& Last() const { return m_last; }

 private:
  void ThreadMain();
  void Apply(const CLocalServerSnapshot& snapshot);

  Query m_query;
  Deliver m_deliver;
  const bool m_inline;
  CLocalServerSnapshot m_last;
  CGuiTimer m_timer;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_requested = false;
  bool m_stop = false;
  std::thread m_thread;
};
