// The client's start to its first picture beside a plain main window.
//
// ClientFrame: the application object built, the client's theme pictures
// rendered, the main frame made (ribbon, quick-access bar, status bar,
// task panel) and shown, and its first paint drawn offscreen (grab).
// PlainMainWindow: a QMainWindow with a toolbar of 55 actions and a status
// bar of four labels, shown and grabbed the same way. Goal: ClientFrame
// within 2x of PlainMainWindow. The strips drawn at the first start are
// kept for the session, so ClientFrame reads them back from the second
// iteration on, as every later start does; ClientPictures is that reading
// alone, ClientPicturesDrawn the drawing of the first start.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

#include "client/app/ClientApplication.h"
#include "client/app/ClientPictures.h"
#include "client/app/MainFrame.h"
#include "gui/ThemePictures.h"
#include "support/gui/GuiTestApplication.h"

namespace {

void BM_ClientFrame(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    CClientApplication application;
    (void)CThemePictures::Register(ClientPictureTable());
    if (!application.InitInstance()) {
      state.SkipWithError("the client did not start");
      break;
    }
    const QPixmap picture = application.GetMainFrame()->grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  QCoreApplication::processEvents();
}

void BM_PlainMainWindow(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    QMainWindow window;
    auto* toolbar = window.addToolBar("Commands");
    for (int i = 0; i < 55; ++i) {
      toolbar->addAction(QString("Command %1").arg(i));
    }
    for (int i = 0; i < 4; ++i) {
      window.statusBar()->addWidget(new QLabel(QString("Pane %1").arg(i)));
    }
    window.resize(800, 500);
    window.show();
    const QPixmap picture = window.grab();
    benchmark::DoNotOptimize(picture.cacheKey());
  }
  QCoreApplication::processEvents();
}

void BM_ClientPictures(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CThemePictures::Register(ClientPictureTable()));
  }
}

void BM_ClientPicturesDrawn(benchmark::State& state) {
  EnsureGuiTestApplication();
  for (auto _ : state) {
    for (const CThemePicture& picture : ClientPictureTable()) {
      benchmark::DoNotOptimize(CThemePictures::Render(picture).cacheKey());
    }
  }
}

BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainMainWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientPicturesDrawn)->Unit(benchmark::kMillisecond);

}  // namespace

// The application ends before the statics: Qt's icon loader, which the
// theme pictures use, is one of them and is needed by the application's
// clean-up.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopGuiTestApplication();
  return 0;
}
