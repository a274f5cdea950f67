/*
 * Starts the program: InitInstance looks for a running instance, installs the shared resources,
 * loads the settings and shows the main frame. It returns false both when another instance was
 * activated and when the frame cannot be created; m_secondStart tells the two apart.
 */
#include "administration/program/AdministratorApp.h"

#include <cstdio>

#include "administration/program/AdministratorPictures.h"
#include "administration/program/AdministratorStrings.h"
#include "gui/DialogBase.h"
#include "gui/GuiResources.h"
#include "gui/MessageBoxDialog.h"
#include "gui/PreviousInstanceDetector.h"
#include "platform/gui/CapsLock.h"

CAdministratorApp::CAdministratorApp(QString detectorFolder) : m_detectorFolder(std::move(detectorFolder)) {}

CAdministratorApp::~CAdministratorApp() = default;

void CAdministratorApp::InstallProgramResources() {
  RegisterGuiResources();
  RegisterGuiAdministratorResources();
  (void)RegisterAdministratorPictures();
  RegisterAdministratorStrings();
  InstallMessageBoxRunner(AdministratorMessageBoxResources());
  // Both hooks skip a dialog without an owner frame. The owner must not change between them, or
  // the dialog would be unregistered from a frame that never registered it.
  SetDialogRegistrationHook(
      [](CDialogBase& dialog) {
        if (CApplicationMainFrame* frame = dialog.GetOwnerFrame()) {
          (void)frame->RegisterWindow(&dialog);
        }
      },
      [](CDialogBase& dialog) {
        if (CApplicationMainFrame* frame = dialog.GetOwnerFrame()) {
          (void)frame->UnregisterWindow(&dialog);
        }
      });
  StartCapsLockWatch();
}

bool CAdministratorApp::InitInstance(CMainFrameSetup setup) {
  m_detector = m_detectorFolder.isEmpty()
                   ? std::make_unique<CPreviousInstanceDetector>(QString::fromLatin1(kProgramName))
                   : std::make_unique<CPreviousInstanceDetector>(QString::fromLatin1(kProgramName), m_detectorFolder);
  if (m_detector->ActivatePreviousInstance()) {
    m_secondStart = true;
    return false;
  }
  InstallProgramResources();
  // Refused settings are reported but do not stop the start. Loading has to come before setup is
  // moved into the frame.
  if (setup.settings.Load(CAdministratorSettings::DefaultPath(), &m_settingsProblem) ==
      EAdministratorSettingsResult::kRefused) {
    std::fprintf(stderr, "QVAdministrator: %s is not used: %s\n", CAdministratorSettings::DefaultPath().c_str(),
                 m_settingsProblem.c_str());
  }
  m_frame = std::make_unique<CMainFrame>(std::move(setup));
  if (!m_frame->Create()) {
    m_frame.reset();
    return false;
  }
  m_frame->show();
  m_detector->SetActivationCallback([this] {
    ++m_activations;
    // The callback outlives this method, so it tests the frame anew. showNormal comes first to
    // bring back a minimised window.
    if (m_frame != nullptr) {
      m_frame->showNormal();
      m_frame->raise();
      m_frame->activateWindow();
    }
  });
  return true;
}
