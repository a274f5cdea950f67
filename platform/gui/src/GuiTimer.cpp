#include "platform/gui/GuiTimer.h"

#include "platform/Clock.h"
#include "platform/gui/GuiClock.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/GuiThread.h"

uint64_t CSystemGuiClock::NowMs() const { return PlatformGetClock().GetTickMs(); }

void CSystemGuiClock::Schedule(CGuiTimer& timer, uint64_t delayMs) {
  if (timer.m_owner == nullptr) {
    return;
  }
  if (timer.m_qtimer == nullptr) {
    timer.m_qtimer = new QTimer(timer.m_owner);
    timer.m_qtimer->setSingleShot(true);
    timer.m_qtimer->setTimerType(Qt::PreciseTimer);
    CGuiTimer* target = &timer;
    QObject::connect(timer.m_qtimer, &QTimer::timeout, timer.m_owner, [target] { target->OnDue(); });
  }
  timer.m_qtimer->start(static_cast<int>(delayMs));
}

void CSystemGuiClock::Unschedule(CGuiTimer& timer) {
  if (timer.m_qtimer != nullptr) {
    timer.m_qtimer->stop();
  }
}

CGuiTimer::CGuiTimer(QObject* owner, std::function<void()> tick) : m_owner(owner), m_tick(std::move(tick)) {}

CGuiTimer::~CGuiTimer() {
  DropSchedule();
  // Deleting the QTimer also ends its connection, which points at this object.
  delete m_qtimer.data();
}

void CGuiTimer::Enable() {
  AssertGuiThread();
  m_enabled = true;
  m_singleShot = false;
  ScheduleIn(0);
}

void CGuiTimer::Disable() {
  m_enabled = false;
  m_singleShot = false;
  DropSchedule();
}

void CGuiTimer::SingleShot(uint32_t ms) {
  AssertGuiThread();
  m_enabled = true;
  m_singleShot = true;
  ScheduleIn(ms);
}

void CGuiTimer::OnDue() {
  if (!m_enabled || m_owner == nullptr) {
    return;
  }
  if (m_singleShot) {
    m_enabled = false;
    m_singleShot = false;
  } else {
    // The next tick is booked before this one runs, so that a tick that
    // disables the timer or destroys its owner leaves nothing behind.
    ScheduleIn(m_periodMs);
  }
  // The tick may destroy this timer: nothing of it is touched afterwards.
  std::function<void()> tick = m_tick;
  tick();
}

void CGuiTimer::ScheduleIn(uint64_t delayMs) {
  CGuiClock& clock = GuiEnvironment().Clock();
  if (m_clock != nullptr && m_clock != &clock) {
    m_clock->Unschedule(*this);
  }
  m_clock = &clock;
  clock.Schedule(*this, delayMs);
}

void CGuiTimer::DropSchedule() {
  if (m_clock != nullptr) {
    m_clock->Unschedule(*this);
    m_clock = nullptr;
  }
}
