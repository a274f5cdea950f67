#pragma once
// The graphical client's start: one copy per user (a second start hands
// "activate" to the first and ends with 0), the string table, the
// pictures, the message box, the request runner and the frame.
//
// Used by QVClient's main; tests build it with their own environment.
//
// Thread safety: GUI thread only.

#include <memory>
#include <string>
#include <utility>

#include "gui/PreviousInstanceDetector.h"

class CClientWindowFactory;
class CMainFrame;

inline constexpr const char* kClientProgramName = "QVClient";

class CClientApplication {
 public:
  // factory may be null; it outlives the application.
  explicit CClientApplication(CClientWindowFactory* factory = nullptr);
  ~CClientApplication();

  CClientApplication(const CClientApplication&) = delete;
  CClientApplication& operator=(const CClientApplication&) = delete;

  // True when the frame was made and shown. False when another copy runs
  // (it was activated; the program ends with 0) or the frame failed.
  // REQUIRES: a QApplication exists.
  [[nodiscard]] bool InitInstance();
  [[nodiscard]] bool IsSecondCopy() const { return m_secondCopy; }
  [[nodiscard]] CMainFrame* GetMainFrame() const { return m_frame.get(); }

  // The installation's work-item library setting, given to the frame.
  void SetWorkItemLibrary(std::string path, std::string sha256) {
    m_workItemLibrary = std::move(path);
    m_workItemLibrarySha256 = std::move(sha256);
  }

  // The installation's support address (empty: no support mail).
  void SetSupportAddress(std::string address) { m_supportAddress = std::move(address); }

  // InitInstance, then the event loop; the program's exit code.
  int Run();

 private:
  CClientWindowFactory* m_factory;
  CPreviousInstanceDetector m_detector;
  std::unique_ptr<CMainFrame> m_frame;
  bool m_secondCopy = false;
  std::string m_workItemLibrary;
  std::string m_workItemLibrarySha256;
  std::string m_supportAddress;
};
