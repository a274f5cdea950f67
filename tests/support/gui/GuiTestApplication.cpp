#include "support/gui/GuiTestApplication.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <vector>
#include <QFont>
#include <QFontInfo>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "platform/gui/ApplicationLook.h"
#include "platform/gui/GuiEnvironment.h"
#include "support/gui/TestGuiEnvironment.h"
#include "support/TemporaryFolder.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig's caches stay with a benchmark's application, which is left
// to the process's end (LeaveBenchmarkApplication): not ours to free.
// OpenSSL's state of Qt's network thread can still be held when the leak
// check runs at exit (a race of Qt's, not a leak); those stacks stop inside
// libcrypto, so nothing of ours could be told from them anyway.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libcrypto.so\n"; }
#endif

namespace {

struct PrivateFolders {
  CTemporaryFolder runtime{"gui-runtime"};
  CTemporaryFolder userData{"gui-user"};
  CTemporaryFolder systemData{"gui-system"};
};

std::unique_ptr<PrivateFolders> s_folders;
// Kept reachable for the leak check: see LeaveBenchmarkApplication.
QApplication* s_leftApplication = nullptr;
CTestGuiEnvironment* s_leftEnvironment = nullptr;
std::unique_ptr<QApplication> s_application;
std::unique_ptr<CTestGuiEnvironment> s_environment;

void PrepareEnvironment() {
  const char* platform = std::getenv("QV_GUI_TEST_PLATFORM");
  setenv("QT_QPA_PLATFORM", platform != nullptr && *platform != '\0' ? platform : "offscreen", 1);
  unsetenv("QT_SCALE_FACTOR");
  unsetenv("QT_SCREEN_SCALE_FACTORS");
  unsetenv("QT_FONT_DPI");
  s_folders = std::make_unique<PrivateFolders>();
  chmod(s_folders->runtime.GetPath().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", s_folders->runtime.GetPath().c_str(), 1);
  setenv("QV_USER_DATA_DIR", s_folders->userData.GetPath().c_str(), 1);
  setenv("QV_SYSTEM_DATA_DIR", s_folders->systemData.GetPath().c_str(), 1);
}

// Runs after main has returned, when some of Qt's own globals are gone
// already: destroying the application then crashes in Qt's post routines.
// The process is ending, so the application and its windows are left to
// it; only the private folders are removed.
void LeaveBenchmarkApplication() {
  s_leftApplication = s_application.release();
  s_leftEnvironment = s_environment.release();
  s_folders.reset();
}

bool ScreenIsUsable() {
  const QFontInfo info(QFont("DejaVu Sans"));
  if (info.family() != "DejaVu Sans") {
    std::fprintf(stderr, "GUI tests need the DejaVu fonts: install fonts-dejavu-core (scripts/setup.sh)\n");
    return false;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || screen->devicePixelRatio() != 1.0) {
    std::fprintf(stderr, "GUI tests need a screen of pixel ratio 1 (offscreen platform, fonts-dejavu-core)\n");
    return false;
  }
  return true;
}

}  // namespace

bool StartGuiTestApplication(int& argc, char** argv) {
  PrepareEnvironment();
  CApplicationLook::BeforeApplication();
  s_application = std::make_unique<QApplication>(argc, argv);
  CApplicationLook::Apply();
  return ScreenIsUsable();
}

void EnsureGuiTestApplication() {
  static int argc = 1;
  static char name[] = "qv-gui-benchmark";
  static char* argv[] = {name, nullptr};
  if (s_application != nullptr) {
    return;
  }
  if (!StartGuiTestApplication(argc, argv)) {
    std::exit(2);
  }
  std::atexit(LeaveBenchmarkApplication);
}

void BeginGuiTest() {
  s_environment = std::make_unique<CTestGuiEnvironment>();
  SetGuiEnvironment(s_environment.get());
}

void EndGuiTest() {
  if (s_environment == nullptr) {
    return;
  }
  s_environment->ScriptedPrompts().VerifyAllShown();
  std::vector<QPointer<QWidget>> windows;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->parentWidget() == nullptr) {
      windows.emplace_back(window);
    }
  }
  for (const QPointer<QWidget>& window : windows) {
    if (window != nullptr) {
      window->close();
    }
    // A window deleted on close is gone already.
    if (window != nullptr) {
      delete window.data();
    }
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Posted calls of this test must not reach the next one.
  QCoreApplication::removePostedEvents(nullptr);
  SetGuiEnvironment(nullptr);
  s_environment.reset();
}

CTestGuiEnvironment& TestGuiEnvironment() {
  if (s_environment == nullptr) {
    BeginGuiTest();
  }
  return *s_environment;
}

void StopGuiTestApplication() {
  EndGuiTest();
  s_application.reset();
  s_folders.reset();
}
