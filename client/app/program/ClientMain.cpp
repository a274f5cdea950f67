// QVClient: the graphical client.
#include <QApplication>

#include "client/app/ClientApplication.h"
#include "client/app/ClientSettings.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/PDFInterface.h"
#include "platform/gui/ApplicationLook.h"
#include "platform/gui/GuiEnvironment.h"
#include "platform/gui/RequestRunner.h"

int main(int argc, char** argv) {
  CApplicationLook::BeforeApplication();
  QApplication application(argc, argv);
  QApplication::setApplicationName("QVClient");
  CApplicationLook::Apply();
  // A refused settings file counts as none: the client starts without it.
  CClientSettings settings;
  (void)settings.Load(CClientSettings::DefaultPath(), nullptr);
  CReportFontPlaces fonts = GetReportFontPlaces();
  fonts.fontsFolder = settings.GetReportFontFolder();
  SetReportFontPlaces(fonts);
  // The views and panes join the factory as they are built.
  CClientWindowFactory factory;
  int result = 0;
  {
    CClientApplication client(&factory);
    result = client.Run();
  }
  GuiEnvironment().Requests().Shutdown();
  return result;
}
