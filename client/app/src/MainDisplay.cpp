/*
 * Hosts the main window's task panel and the one pane shown beside it. ShowPane is the central
 * path: it asks the present pane whether it may go, destroys it, makes the new one through the
 * window factory or the Veltmark integration, and selects its item in the panel. Library widgets
 * are wrapped in a CLibraryPaneHost, so both kinds are hosted alike. SetFrame must come before
 * Create, which fails without a frame. The current pane id and m_integrationGroups are the state
 * that the Show methods share.
 */
#include "client/app/MainDisplay.h"

#include "client/app/ClientPictures.h"
#include "client/app/ClientWindowFactory.h"
#include "client/app/MainFrame.h"
#include "client/app/MainTaskPanel.h"

#include <QPointer>
#include <QVBoxLayout>

#include "client/app/ClientStrings.h"
#include "client/app/ClientTaskPanelControlBase.h"
#include "client/app/VeltmarkIntegration.h"
#include "platform/gui/UserPrompts.h"

namespace {

// The container of a library pane: the library's widget fills it. The
// widget is the library's: before the wrapper goes it is handed to
// DestroyPanelControl, and one still alive then is unparented and hidden.
class CLibraryPaneHost : public CTaskPanelControlBase {
 public:
  explicit CLibraryPaneHost(CVeltmarkIntegration* integration) : m_integration(integration) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
  }
  ~CLibraryPaneHost() override { Release(); }
  CLibraryPaneHost(const CLibraryPaneHost&) = delete;
  CLibraryPaneHost& operator=(const CLibraryPaneHost&) = delete;

  // Setting a new parent hides a widget in Qt, so show() is needed at the end.
  void Attach(QWidget* widget) {
    m_widget = widget;
    if (widget->parentWidget() != this) widget->setParent(this);
    layout()->addWidget(widget);
    widget->show();
  }
  [[nodiscard]] QWidget* Widget() const { return m_widget; }

  // The library can refuse only while its communications are available; without them the pane may
  // always be replaced.
  bool CanBeReplaced() override {
    return m_widget == nullptr || !m_integration->IsCommunicationsAvailable() ||
           m_integration->GetCanCloseControl(m_widget);
  }

  // Can be called again without effect: DestroyCurrentPane calls it, and the destructor does so
  // once more.
  void Release() {
    if (m_widget == nullptr) return;
    // The member is cleared first, so a nested call returns at once. The local QPointer turns null
    // if DestroyPanelControl deletes the widget, which tells whether anything is left to detach.
    QPointer<QWidget> widget = m_widget;
    m_widget = nullptr;
    (void)m_integration->DestroyPanelControl(widget);
    if (widget != nullptr) {
      widget->hide();
      // Without a parent the widget is not deleted along with this host.
      widget->setParent(nullptr);
    }
  }

 private:
  CVeltmarkIntegration* m_integration;
  QPointer<QWidget> m_widget;
};

}  // namespace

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
  // The panel is made once. If its creation fails, both pointers to it are reset and Create still
  // returns true, so the other methods test m_panel for null.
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

// Lets the pane free what it holds, according to its kind, before it is hidden and removed. The
// hosted pane is fetched anew for each step. The current pane id is left alone; callers set it.
void CMainDisplay::DestroyCurrentPane() {
  if (auto* own = dynamic_cast<CClientTaskPanelControlBase*>(GetHostedPane())) {
    own->ReleasePane();
  }
  if (auto* library = dynamic_cast<CLibraryPaneHost*>(GetHostedPane())) {
    library->Release();
  }
  if (GetHostedPane() != nullptr) {
    GetHostedPane()->hide();
    (void)RemovePane();
  }
  m_integrationPane = false;
}

// Replaces the current pane and returns true only when the requested one is shown. Asking for the
// pane already current returns false and changes nothing. The value is passed to library panes
// only.
bool CMainDisplay::ShowPane(int commandId, int value) {
  if (m_frame == nullptr || commandId == GetCurrentPaneId() || !CanClosePane()) {
    return false;
  }
  DestroyCurrentPane();
  SetCurrentPaneId(commandId);
  m_integrationPane = false;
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
    // Any other id belongs to the integration. If its communications are down, the user is told
    // that it is not installed or, when it is, is asked to log in.
    default: {
      CVeltmarkIntegration& integration = m_frame->GetVeltmarkIntegration();
      bool usable = integration.IsCommunicationsAvailable();
      if (!usable) {
        if (!integration.IsInstalled()) {
          (void)m_frame->ShowMessage(this, ClientText(kStringVeltmarkNotInstalled), kMbIconError);
        } else {
          usable = m_frame->LogInToVeltmark();
        }
      }
      if (usable) {
        pane.reset(CreateLibraryPane(commandId, value));
        m_integrationPane = pane != nullptr;
      } else {
        // Falls back to the projects and files pane and moves the panel's selection to it. The
        // result is still false, because the requested pane was not shown.
        SetCurrentPaneId(kPaneProjectsAndFiles);
        if (m_frame->GetWindowFactory() != nullptr) {
          pane = m_frame->GetWindowFactory()->CreatePane(kPaneProjectsAndFiles, *m_frame);
        }
        if (pane != nullptr) {
          pane->SetOwnerFrame(m_frame);
          SetHostedPane(pane.release());
          CreateHostedPane();
          if (m_panel != nullptr) {
            (void)m_panel->SelectItem(kPaneProjectsAndFiles);
          }
        }
        (void)Redraw();
        return false;
      }
      break;
    }
  }
  if (pane == nullptr) {
    return false;
  }
  pane->SetOwnerFrame(m_frame);
  SetHostedPane(pane.release());
  CreateHostedPane();
  if (m_panel != nullptr) {
    (void)m_panel->SelectItem(commandId);
    (void)m_panel->Redraw();
  }
  (void)Redraw();
  return true;
}

// Only the client's own panes need this step; a library pane was already filled by Attach.
void CMainDisplay::CreateHostedPane() {
  if (auto* own = dynamic_cast<CClientTaskPanelControlBase*>(GetHostedPane())) {
    (void)own->CreateInDisplay();
  }
}

CTaskPanelControlBase* CMainDisplay::CreateLibraryPane(int commandId, int value) {
  CVeltmarkIntegration& integration = m_frame->GetVeltmarkIntegration();
  auto host = std::make_unique<CLibraryPaneHost>(&integration);
  // The host exists before the library's widget, because CreatePanelControl is given it. If no
  // widget comes back, the unique_ptr deletes the host; otherwise the caller takes ownership.
  host->setParent(this);
  QWidget* widget = integration.CreatePanelControl(commandId, value, host.get());
  if (widget == nullptr) {
    return nullptr;
  }
  host->Attach(widget);
  return host.release();
}

// Null for the client's own panes, and also when the library has already deleted its widget.
QWidget* CMainDisplay::GetLibraryPane() const {
  auto* library = dynamic_cast<CLibraryPaneHost*>(GetHostedPane());
  return library != nullptr ? library->Widget() : nullptr;
}

bool CMainDisplay::ShowIntegrationGroups() {
  // Cleared first, so that a missing panel or a failed build leaves it false and ShowDefaultPane
  // tries again.
  m_integrationGroups = false;
  if (m_panel == nullptr) {
    return false;
  }
  const bool built = m_panel->BuildIntegrationGroups();
  m_integrationGroups = built;
  if (built) {
    (void)UpdateMessagesIcon();
  }
  // The selection is set again after the groups are rebuilt; an id of 0 means that no pane is
  // current.
  if (GetCurrentPaneId() != 0) {
    (void)m_panel->SelectItem(GetCurrentPaneId());
  }
  m_panel->Measure();
  (void)m_panel->Redraw();
  return built;
}

// Picks the image of the messages item by whether the user has unread messages. Returns false and
// leaves the item alone without communications, the item or its icon indexes.
bool CMainDisplay::UpdateMessagesIcon() {
  if (m_frame == nullptr || m_panel == nullptr || !m_frame->GetVeltmarkIntegration().IsCommunicationsAvailable()) {
    return false;
  }
  CVeltmarkIntegration& integration = m_frame->GetVeltmarkIntegration();
  CTaskPanelItem* item = m_panel->FindItem(integration.GetMessagesMenuItem());
  int32_t withUnread = 0;
  int32_t withoutUnread = 0;
  if (item == nullptr || !integration.GetMessagesIconIndexes(&withUnread, &withoutUnread)) {
    return false;
  }
  item->SetImageIndex(
      CMainTaskPanel::ImageIndexFor(integration.GetUnreadMessagesExistForUser() ? withUnread : withoutUnread));
  (void)m_panel->Redraw();
  return true;
}

bool CMainDisplay::OpenConversation(int32_t first, int32_t second) {
  if (m_frame == nullptr || !m_frame->GetVeltmarkIntegration().IsCommunicationsAvailable()) {
    return false;
  }
  const int32_t item = m_frame->GetVeltmarkIntegration().GetConversationsMenuItem();
  if (item <= 0) {
    return false;
  }
  // ShowPane refuses the pane already current, so it is called only for a change.
  if (GetCurrentPaneId() != item) {
    (void)ShowPane(item, 0);
  }
  // The id is tested again because ShowPane can be refused or fall back to another pane.
  QWidget* widget = GetCurrentPaneId() == item ? GetLibraryPane() : nullptr;
  bool accepted = false;
  // The call goes by name, so the widget needs an invokable openItem that takes two qint64 values
  // and returns bool; otherwise invokeMethod fails. The direct connection makes the answer
  // available on return.
  if (widget == nullptr ||
      !QMetaObject::invokeMethod(widget, "openItem", Qt::DirectConnection, Q_RETURN_ARG(bool, accepted),
                                 Q_ARG(qint64, first), Q_ARG(qint64, second))) {
    return false;
  }
  return accepted;
}

bool CMainDisplay::ShowDefaultPane() {
  int id = kPaneProjectsAndFiles;
  if (m_frame != nullptr && m_panel != nullptr && m_frame->GetVeltmarkIntegration().IsCommunicationsAvailable()) {
    // The groups are built only if they are not in place yet. If that fails, the projects and
    // files pane stays the default.
    if (m_integrationGroups || ShowIntegrationGroups()) {
      id = m_frame->GetVeltmarkIntegration().GetSummaryMenuItem();
    }
  }
  // ShowPane does nothing for the current id, so the pane is destroyed and the id set to 0 to have
  // it made afresh. If the pane refuses to close, ShowPane refuses too and it stays.
  if (id == GetCurrentPaneId() && CanClosePane()) {
    DestroyCurrentPane();
    SetCurrentPaneId(0);
  }
  return ShowPane(id, 1);
}

bool CMainDisplay::ShowProjectsAndFiles() { return ShowPane(kPaneProjectsAndFiles, 1); }

bool CMainDisplay::ShowDefaultGroups() {
  // The integration's groups are being replaced, so ShowDefaultPane must build them again before
  // it uses the summary item.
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

// Removes the pane without asking CanClosePane and shows no new one. The id is 0 before the groups
// are built, so no item is selected in them.
bool CMainDisplay::ResetToDefault() {
  DestroyCurrentPane();
  SetCurrentPaneId(0);
  const bool shown = ShowDefaultGroups();
  (void)Redraw();
  return shown;
}
