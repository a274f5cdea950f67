#pragma once
// CAdministratorApp: QVAdministrator's start-up. One copy runs per user's
// desktop session: a second start hands "activate" to the first, which
// raises its frame, and ends with 0 without a window. The first reads its
// settings, puts the program's pictures, strings, message box and dialog
// registration in place, and creates and shows the main frame.
//
// Thread safety: GUI thread only.

#include <QString>
#include <memory>
#include <string>

#include "administration/program/MainFrame.h"

class CPreviousInstanceDetector;

class CAdministratorApp {
 public:
  static constexpr const char* kProgramName = "QVAdministrator";

  // detectorFolder: where the single-start lock and socket lie; empty for
  // the runtime folder's (tests give theirs).
  explicit CAdministratorApp(QString detectorFolder = {});
  ~CAdministratorApp();

  CAdministratorApp(const CAdministratorApp&) = delete;
  CAdministratorApp& operator=(const CAdministratorApp&) = delete;

  // What every start needs before a window is built: the framework's and
  // the program's pictures, the string table, the administrator's message
  // box, the registration of every dialog with its owner frame, and the
  // caps-lock watch. Calling it again does no harm.
  static void InstallProgramResources();

  // False when another copy runs (it was told to come forward): the
  // program ends with 0. Otherwise the settings are read (a refused file
  // is reported on standard error and the defaults stand), and the frame
  // is created with setup and shown; true. setup.settings is replaced by
  // what the file says.
  [[nodiscard]] bool InitInstance(CMainFrameSetup setup = {});

  // True after an InitInstance that found another copy running.
  [[nodiscard]] bool IsSecondStart() const { return m_secondStart; }
  // How often a later start asked this one to come forward.
  [[nodiscard]] int GetActivations() const { return m_activations; }
  // Null before InitInstance succeeded.
  [[nodiscard]] CMainFrame* GetMainFrame() const { return m_frame.get(); }
  // What the settings file's refusal said; empty when it was read.
  [[nodiscard]] const std::string& GetSettingsProblem() const { return m_settingsProblem; }

 private:
  QString m_detectorFolder;
  std::unique_ptr<CPreviousInstanceDetector> m_detector;
  std::unique_ptr<CMainFrame> m_frame;
  std::string m_settingsProblem;
  bool m_secondStart = false;
  int m_activations = 0;
};
