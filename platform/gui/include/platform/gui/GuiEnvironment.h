#pragma once
// What a graphical program reaches of its surroundings: its clock, the door
// for every modal prompt, its request runner, the mouse cursor and the shell
// that opens links. Code asks GuiEnvironment() each time; tests install an
// environment of their own with SetGuiEnvironment.
//
// Thread safety: GuiEnvironment() on any thread (the request thread reads
// its runner); SetGuiEnvironment on the GUI thread while no request runs.

#include <QPoint>
#include <QUrl>

class CGuiClock;
class CRequestRunner;
class CUserPrompts;

// Where the cursor is and where code asks it to be.
class CCursorSource {
 public:
  virtual ~CCursorSource() = default;
  [[nodiscard]] virtual QPoint Pos() const = 0;
  // Moves the cursor to a global position; code never relies on the move.
  virtual void SetPos(const QPoint& global) = 0;
};

class CShellOpener {
 public:
  virtual ~CShellOpener() = default;
  // True when the desktop took the link.
  [[nodiscard]] virtual bool OpenUrl(const QUrl& url) = 0;
};

class CGuiEnvironment {
 public:
  virtual ~CGuiEnvironment() = default;
  [[nodiscard]] virtual CGuiClock& Clock() = 0;
  [[nodiscard]] virtual CUserPrompts& Prompts() = 0;
  [[nodiscard]] virtual CRequestRunner& Requests() = 0;
  [[nodiscard]] virtual CCursorSource& Cursor() = 0;
  [[nodiscard]] virtual CShellOpener& Shell() = 0;
};

// The current environment: the system's unless a test installed another.
[[nodiscard]] CGuiEnvironment& GuiEnvironment();
// Installs environment (kept alive by the caller until replaced); null
// restores the system environment.
void SetGuiEnvironment(CGuiEnvironment* environment);
