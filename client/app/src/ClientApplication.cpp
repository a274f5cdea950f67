/*
 * Starts the main frame and runs the Qt event loop. InitInstance looks for a running copy before
 * anything else, then registers strings, resources and dialogs ahead of making the frame. Run
 * returns 0 for a second copy and 1 for a failed start, otherwise the event loop's result.
 */
#include "client/app/ClientApplication.h"

#include <QApplication>

#include "client/app/ClientNonResizableDialog.h"
#include "client/app/ClientPictures.h"
#include "client/app/ClientStrings.h"
#include "client/app/MainFrame.h"
#include "gui/GuiResources.h"
#include "gui/MessageBoxDialog.h"
#include "platform/gui/GuiIdle.h"

CClientApplication::CClientApplication(CClientWindowFactory* factory)
    : m_factory(factory), m_detector(kClientProgramName) {}

CClientApplication::~CClientApplication() = default;

bool CClientApplication::InitInstance() {
  if (m_detector.ActivatePreviousInstance()) {
    m_secondCopy = true;
    return false;
  }
  RegisterClientStrings();
  RegisterGuiResources();
  InstallMessageBoxRunner();
  InstallClientDialogRegistration();
  (void)RegisterClientPictures();
  m_frame = std::make_unique<CMainFrame>(m_factory);
  m_frame->SetWorkItemLibrary(m_workItemLibrary, m_workItemLibrarySha256);
  m_frame->SetSupportAddress(m_supportAddress);
  if (!m_frame->Create()) {
    m_frame.reset();
    return false;
  }
  m_detector.SetActivationCallback([this] {
    if (m_frame == nullptr) {
      return;
    }
    // show() alone would leave a minimized window minimized, so it is restored first.
    if (m_frame->isMinimized()) {
      m_frame->showNormal();
    }
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
  });
  // With the frame as context object, Qt drops this connection when the frame is destroyed.
  QObject::connect(&CGuiIdle::Instance(), &CGuiIdle::idle, m_frame.get(), [this] { (void)m_frame->OnIdleHook(); });
  m_frame->show();
  return true;
}

int CClientApplication::Run() {
  if (!InitInstance()) {
    return m_secondCopy ? 0 : 1;
  }
  QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
  return QApplication::exec();
}
