// QVAdministrator: the administrator program.
#include <QApplication>

#include "administration/program/AdministratorApp.h"
#include "platform/gui/ApplicationLook.h"

int main(int argc, char** argv) {
  CApplicationLook::BeforeApplication();
  QApplication application(argc, argv);
  CApplicationLook::Apply();
  CAdministratorApp administrator;
  if (!administrator.InitInstance()) {
    // A second start ends quietly; a frame that could not be made fails.
    return administrator.IsSecondStart() ? 0 : 1;
  }
  return QApplication::exec();
}
