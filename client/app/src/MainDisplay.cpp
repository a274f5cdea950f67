#include "client/app/MainDisplay.h"

#include "client/app/ClientPictures.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/app/MainTaskPanel.h"

CMainDisplay::CMainDisplay() { SetShown(true); }

CMainDisplay::~CMainDisplay() = default;

void CMainDisplay::SetFrame(CMainFrame* frame) {
  m_frame = frame;
  SetOwnerFrame(frame);
}

bool CMainDisplay::Create(QWidget* parent, int id) {
  if (parent == nullptr || m_frame == nullptr || !CTaskPanelControlContainer::Create(parent, id)) {
    return false;
  }
  if (m_panel == nullptr) {
    m_panel = new CMainTaskPanel();
    m_panel->SetContainer(this);
    m_panel->SetOwnerWindow(m_frame);
    SetTaskPanel(m_panel);
    if (!m_panel->Create(this, kMainTaskPanelId)) {
      delete m_panel;
      m_panel = nullptr;
      SetTaskPanel(nullptr);
    } else {
      (void)m_panel->LoadGroupGlyphs(kPictureGroupGlyphs);
    }
  }
  return true;
}

bool CMainDisplay::CanClosePane() {
  CTaskPanelControlBase* pane = GetHostedPane();
  return pane == nullptr || pane->CanBeReplaced();
}

void CMainDisplay::DestroyCurrentPane() {
  if (GetHostedPane() != nullptr) {
    GetHostedPane()->hide();
    (void)RemovePane();
  }
  m_integrationPane = false;
}

bool CMainDisplay::ShowPane(int commandId, int /*value*/) {
  if (m_frame == nullptr || commandId == GetCurrentPaneId() || !CanClosePane()) {
    return false;
  }
  DestroyCurrentPane();
  SetCurrentPaneId(commandId);
  std::unique_ptr<CTaskPanelControlBase> pane;
  switch (commandId) {
    case kPaneProjectsAndFiles:
    case kPaneChangeSetManagement:
    case kPaneChangeSetPeriod:
    case kPaneChangeSetUser:
    case kPaneVeltmarkItemActivity:
      if (m_frame->GetWindowFactory() != nullptr) {
        pane = m_frame->GetWindowFactory()->CreatePane(commandId, *m_frame);
      }
      break;
    default:
      // Panes of the Veltmark library: none without it.
      break;
  }
  if (pane == nullptr) {
    return false;
  }
  pane->SetOwnerFrame(m_frame);
  SetHostedPane(pane.release());
  if (m_panel != nullptr) {
    (void)m_panel->SelectItem(commandId);
    (void)m_panel->Redraw();
  }
  (void)Redraw();
  return true;
}

bool CMainDisplay::ShowDefaultPane() {
  const int id = kPaneProjectsAndFiles;
  if (id == GetCurrentPaneId() && CanClosePane()) {
    DestroyCurrentPane();
    SetCurrentPaneId(0);
  }
  return ShowPane(id, 1);
}

bool CMainDisplay::ShowProjectsAndFiles() { return ShowPane(kPaneProjectsAndFiles, 1); }

bool CMainDisplay::ShowDefaultGroups() {
  m_integrationGroups = false;
  if (m_panel == nullptr) {
    return false;
  }
  const bool built = m_panel->BuildDefaultGroups();
  if (GetCurrentPaneId() != 0) {
    (void)m_panel->SelectItem(GetCurrentPaneId());
  }
  m_panel->Measure();
  (void)m_panel->Redraw();
  return built;
}

bool CMainDisplay::ShowStandardGroups() {
  m_integrationGroups = false;
  if (m_panel == nullptr) {
    return false;
  }
  const bool built = m_panel->BuildStandardGroups();
  if (GetCurrentPaneId() != 0) {
    (void)m_panel->SelectItem(GetCurrentPaneId());
  }
  m_panel->Measure();
  (void)m_panel->Redraw();
  return built;
}

bool CMainDisplay::ResetToDefault() {
  DestroyCurrentPane();
  SetCurrentPaneId(0);
  const bool shown = ShowDefaultGroups();
  (void)Redraw();
  return shown;
}
