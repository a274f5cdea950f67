#pragma once
// The link to the Veltmark work-item product. Without its library (no
// path configured) the integration is neutral: never usable, and every
// operation does nothing and answers false.
//
// Thread safety: GUI thread only.

class CMainFrame;
class QWidget;

class CVeltmarkIntegration {
 public:
  void SetOwner(CMainFrame* frame) { m_owner = frame; }
  [[nodiscard]] CMainFrame* GetOwner() const { return m_owner; }

  [[nodiscard]] bool IsCommunicationsAvailable() const { return false; }
  bool UpdateToolbarsForPanel(QWidget* /*panel*/) { return false; }
  bool Logout() { return false; }
  // Shuts the library down and releases it; false when none was loaded.
  bool Unload() { return false; }

 private:
  CMainFrame* m_owner = nullptr;
};
