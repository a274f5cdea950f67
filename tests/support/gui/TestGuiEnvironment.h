#pragma once
// The environment every GUI test runs in, fresh for each test: the manual
// clock, the manual request runner, a cursor that records where code asks
// it to go, a shell that records the links it is asked to open, and
// scripted prompts. Each prompt is recorded; a prompt no expectation waits
// for fails the test and is answered cancel (2) or 0; an expectation never
// met fails the test at its end.
//
// Thread safety: GUI thread only.

#include <QPoint>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/UserPrompts.h"
#include "support/gui/ManualGuiClock.h"
#include "support/gui/ManualRequestRunner.h"

class QDialog;

enum class EPromptKind { kMessageBox, kDialog, kMenu };

struct CPromptRecord {
  EPromptKind kind;
  QString caption;
  QString text;
  uint32_t type = 0;
  int answer = 0;
};

class CTestCursorSource final : public CCursorSource {
 public:
  [[nodiscard]] QPoint Pos() const override { return m_pos; }
  void SetPos(const QPoint& global) override {
    m_requests.push_back(global);
    m_pos = global;
  }
  // Where the input helpers and tests put the cursor; not a request.
  void MoveTo(const QPoint& global) { m_pos = global; }
  [[nodiscard]] const std::vector<QPoint>& SetPosRequests() const { return m_requests; }

 private:
  QPoint m_pos;
  std::vector<QPoint> m_requests;
};

class CTestShellOpener final : public CShellOpener {
 public:
  [[nodiscard]] bool OpenUrl(const QUrl& url) override {
    m_opened.push_back(url);
    return true;
  }
  [[nodiscard]] const std::vector<QUrl>& OpenedUrls() const { return m_opened; }

 private:
  std::vector<QUrl> m_opened;
};

class CScriptedPrompts final : public CUserPrompts {
 public:
  using DialogAction = std::function<void(QDialog&)>;
  using MenuItems = std::vector<std::pair<int, QString>>;

  int RunDialog(QDialog& dialog) override;
  int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t type,
                     bool topmost = false) override;
  int RunMenu(QMenu& menu, const QPoint& global) override;

  // textMatch is a pattern with * and ?.
  void ExpectMessageBox(const QString& textMatch, int answer);
  // The dialog whose objectName or class name is nameOrClass; action runs
  // inside the real exec and must end the dialog.
  void ExpectDialog(const QString& nameOrClass, DialogAction action);
  // When items is not empty, the menu's command ids and texts (separators
  // left out) must equal them.
  void ExpectMenu(int answer, MenuItems items = {});

  [[nodiscard]] const std::vector<CPromptRecord>& Records() const { return m_records; }
  // The command ids of the last menu run and whether each was enabled.
  [[nodiscard]] const std::vector<std::pair<int, bool>>& LastMenuStates() const { return m_menuStates; }
  // Fails the test for each expectation still waiting, and drops them.
  void VerifyAllShown();

 private:
  struct Expectation {
    EPromptKind kind;
    QString match;
    int answer = 0;
    DialogAction action;
    MenuItems items;
  };

  // The first expectation when it is of this kind; null otherwise.
  Expectation* Front(EPromptKind kind);

  std::deque<Expectation> m_expected;
  std::vector<CPromptRecord> m_records;
  std::vector<std::pair<int, bool>> m_menuStates;
};

class CTestGuiEnvironment final : public CGuiEnvironment {
 public:
  [[nodiscard]] CGuiClock& Clock() override { return m_clock; }
  [[nodiscard]] CUserPrompts& Prompts() override { return m_prompts; }
  [[nodiscard]] CRequestRunner& Requests() override { return m_runner; }
  [[nodiscard]] CCursorSource& Cursor() override { return m_cursor; }
  [[nodiscard]] CShellOpener& Shell() override { return m_shell; }

  void Advance(uint64_t ms) { m_clock.Advance(ms); }
  size_t RunPending() { return m_runner.RunPending(); }
  [[nodiscard]] CManualGuiClock& ManualClock() { return m_clock; }
  [[nodiscard]] CManualRequestRunner& ManualRunner() { return m_runner; }
  [[nodiscard]] CTestCursorSource& TestCursor() { return m_cursor; }
  [[nodiscard]] const std::vector<QUrl>& OpenedUrls() const { return m_shell.OpenedUrls(); }
  [[nodiscard]] CScriptedPrompts& ScriptedPrompts() { return m_prompts; }

  void ExpectMessageBox(const QString& textMatch, int answer) { m_prompts.ExpectMessageBox(textMatch, answer); }
  void ExpectDialog(const QString& nameOrClass, CScriptedPrompts::DialogAction action) {
    m_prompts.ExpectDialog(nameOrClass, std::move(action));
  }
  void ExpectMenu(int answer, CScriptedPrompts::MenuItems items = {}) {
    m_prompts.ExpectMenu(answer, std::move(items));
  }

 private:
  CManualGuiClock m_clock;
  CManualRequestRunner m_runner;
  CTestCursorSource m_cursor;
  CTestShellOpener m_shell;
  CScriptedPrompts m_prompts;
};

// The running test's environment.
// REQUIRES: called inside a test of a GUI test program.
[[nodiscard]] CTestGuiEnvironment& TestGuiEnvironment();

// The running test's environment with a real request runner in place of the
// manual one. REQUIRES: runner outlives it.
class CRealRunnerEnvironment final : public CGuiEnvironment {
 public:
  explicit CRealRunnerEnvironment(CRequestRunner& runner) : m_runner(runner) {}
  [[nodiscard]] CGuiClock& Clock() override { return TestGuiEnvironment().Clock(); }
  [[nodiscard]] CUserPrompts& Prompts() override { return TestGuiEnvironment().Prompts(); }
  [[nodiscard]] CRequestRunner& Requests() override { return m_runner; }
  [[nodiscard]] CCursorSource& Cursor() override { return TestGuiEnvironment().Cursor(); }
  [[nodiscard]] CShellOpener& Shell() override { return TestGuiEnvironment().Shell(); }

 private:
  CRequestRunner& m_runner;
};
