#pragma once
// The link to the Veltmark work-item product. Without its library (no
// path configured) the integration is neutral: never usable, and every
// operation does nothing and answers false.
//
// Thread safety: GUI thread only.

#include <cstdint>

#include "foundation/CoreString.h"

class CMainFrame;
class QWidget;

class CVeltmarkIntegration {
 public:
  void SetOwner(CMainFrame* frame) { m_owner = frame; }
  [[nodiscard]] CMainFrame* GetOwner() const { return m_owner; }

  // Whether the Veltmark Client is installed on this computer.
  [[nodiscard]] bool IsInstalled() const { return false; }
  [[nodiscard]] bool IsCommunicationsAvailable() const { return false; }
  bool UpdateToolbarsForPanel(QWidget* /*panel*/) { return false; }
  bool Logout() { return false; }
  // Shuts the library down and releases it; false when none was loaded.
  bool Unload() { return false; }
  [[nodiscard]] bool IsLibraryLoaded() const { return false; }

  // The library's work-item calls; each fails while it is not loaded.
  // The item the user picked; -1 for none.
  [[nodiscard]] int64_t SelectVeltmarkItemID(QWidget* /*owner*/) { return -1; }
  // The change-set name of an item; false when it has none.
  [[nodiscard]] bool GetQVChangeDataForItem(int64_t /*item*/, CCoreString* /*name*/) { return false; }
  [[nodiscard]] bool CreateQVChangeDataForItem(int64_t /*item*/, CCoreString* /*name*/) { return false; }
  [[nodiscard]] bool GetAttributesForItem(int64_t /*item*/, int64_t* /*number*/, CCoreString* /*title*/) {
    return false;
  }
  // The library's answer to a session challenge; 0 or less refuses.
  [[nodiscard]] int64_t InitProcess(uint64_t /*challenge*/) { return 0; }

 private:
  CMainFrame* m_owner = nullptr;
};
