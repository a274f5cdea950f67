/*
 * Gives the rest of the GUI code one place to get its clock, prompts, request runner, cursor and
 * shell opener. GuiEnvironment returns the environment that was set, or else a system one made at
 * first use. SetGuiEnvironment does not take ownership, so the object must live as long as it is
 * set.
 */
#include "platform/gui/GuiEnvironment.h"

#include <QCursor>
#include <QDesktopServices>
#include <atomic>

#include "platform/gui/GuiClock.h"
#include "platform/gui/RequestRunner.h"
#include "platform/gui/UserPrompts.h"

namespace {

class CSystemCursorSource final : public CCursorSource {
 public:
  [[nodiscard]] QPoint Pos() const override { return QCursor::pos(); }
  void SetPos(const QPoint& global) override { QCursor::setPos(global); }
};

class CSystemShellOpener final : public CShellOpener {
 public:
  [[nodiscard]] bool OpenUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

class CSystemGuiEnvironment final : public CGuiEnvironment {
 public:
  [[nodiscard]] CGuiClock& Clock() override { return m_clock; }
  [[nodiscard]] CUserPrompts& Prompts() override { return m_prompts; }
  [[nodiscard]] CRequestRunner& Requests() override { return m_runner; }
  [[nodiscard]] CCursorSource& Cursor() override { return m_cursor; }
  [[nodiscard]] CShellOpener& Shell() override { return m_shell; }

 private:
  CSystemGuiClock m_clock;
  CSystemUserPrompts m_prompts;
  CThreadRequestRunner m_runner;
  CSystemCursorSource m_cursor;
  CSystemShellOpener m_shell;
};

std::atomic<CGuiEnvironment*> s_environment{nullptr};

CGuiEnvironment& SystemEnvironment() {
  // Made at first use and never destroyed: programs shut its runner down
  // themselves, and nothing of it must outlive the application object's end.
  static CSystemGuiEnvironment* environment = new CSystemGuiEnvironment();
  return *environment;
}

}  // namespace

CGuiEnvironment& GuiEnvironment() {
  CGuiEnvironment* environment = s_environment.load();
  return environment != nullptr ? *environment : SystemEnvironment();
}

// Null brings the system environment back. References taken earlier still lead to the old one: a
// CCommandTable, for example, stays connected to the request runner that was current when it was
// constructed.
void SetGuiEnvironment(CGuiEnvironment* environment) { s_environment = environment; }
