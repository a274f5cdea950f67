#pragma once
// CClientInterfaceOptions: the client connection's options file,
// "QVClient.cfg" in the user's data folder, section "Client". The
// connection reads option 39 (the connection point server's port) and
// option 41 (its address) from it; the graphical client keeps its other
// options in the same file.
//
// Thread safety: as COptions.

#include "foundation/ApplicationOptions.h"

inline constexpr const char* kClientOptionsFileName = "QVClient.cfg";
inline constexpr const char* kClientOptionsSection = "Client";

class CClientInterfaceOptions : public CApplicationOptions {
 public:
  // Section "Client" current; the file "QVClient.cfg" in the user's data
  // folder (no path when that folder is unknown).
  CClientInterfaceOptions();
  ~CClientInterfaceOptions() override;

  // Always the per-user folder; an empty name means "QVClient.cfg".
  [[nodiscard]] bool SetFileName(const CCoreString& name) override;
};
