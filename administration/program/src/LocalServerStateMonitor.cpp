/*
 * Keeps a recent picture of the server services on this computer by running a query at each timer
 * tick and on request. The query runs on a worker thread, which sleeps until RequestNow wakes it
 * and then posts the snapshot to the GUI thread, where Apply stores and delivers it. With m_inline
 * set there is no thread, and RequestNow does it all in the caller. The mutex guards only the two
 * flags m_stop and m_requested.
 */
#include "administration/program/LocalServerStateMonitor.h"

#include "administration/library/AdminInterface.h"
#include "platform/gui/GuiThread.h"

CLocalServerStateMonitor::CLocalServerStateMonitor(Query query, Deliver deliver, bool runInline)
    : m_query(std::move(query)), m_deliver(std::move(deliver)), m_inline(runInline), m_timer(this, [this] {
        RequestNow();
      }) {
  m_timer.SetPeriod(kPeriodMs);
}

// The flag is set under the mutex so the worker can't miss it between its test and its wait. The
// join then waits for a query in progress to end, as the worker uses members of this object.
CLocalServerStateMonitor::~CLocalServerStateMonitor() {
  m_timer.Disable();
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

CLocalServerSnapshot CLocalServerStateMonitor::QueryThisComputer(CAdminInterface& admin) {
  const CCoreString here;
  CLocalServerSnapshot snapshot;
  snapshot.known = true;
  snapshot.centralInstalled = admin.IsCentralServerServiceInstalled(here);
  // The state is asked only for an installed service; otherwise running is false without a query.
  // The other two pairs work alike.
  snapshot.centralRunning = snapshot.centralInstalled && admin.QueryCentralServerServiceState(here);
  snapshot.cpInstalled = admin.IsCPServerServiceInstalled(here);
  snapshot.cpRunning = snapshot.cpInstalled && admin.QueryCPServerServiceState(here);
  snapshot.dataInstalled = admin.IsDataServerServiceInstalled(here);
  snapshot.dataRunning = snapshot.dataInstalled && admin.QueryDataServerServiceState(here);
  snapshot.anyProgramPresent = admin.IsAnyServerProgramPresent();
  snapshot.canPlaceIntoService = admin.CanPlaceLocalServersIntoService();
  snapshot.allInServiceRunning = admin.CheckLocalServerServices();
  return snapshot;
}

void CLocalServerStateMonitor::Start() {
  // A second Start finds the thread joinable and creates no other one.
  if (!m_inline && !m_thread.joinable()) {
    m_thread = std::thread([this] { ThreadMain(); });
  }
  RequestNow();
  // Its first tick, at once, asks again: harmless.
  m_timer.Enable();
}

void CLocalServerStateMonitor::RequestNow() {
  if (m_inline) {
    Apply(m_query());
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_requested = true;
  }
  m_wake.notify_one();
}

void CLocalServerStateMonitor::ThreadMain() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [this] { return m_stop || m_requested; });
    // Stopping goes before a pending request, which is dropped.
    if (m_stop) {
      return;
    }
    // Cleared before the query, so a request made during it causes one more round. Three such
    // requests still cause only one.
    m_requested = false;
    // Released while querying, or RequestNow would block the GUI thread for as long as the query
    // takes.
    lock.unlock();
    const CLocalServerSnapshot snapshot = m_query();
    PostToGui(this, [this, snapshot] { Apply(snapshot); });
    lock.lock();
  }
}

void CLocalServerStateMonitor::Apply(const CLocalServerSnapshot& snapshot) {
  m_last = snapshot;
  if (m_deliver) {
    m_deliver(m_last);
  }
}
