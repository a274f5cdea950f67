#pragma once
// CVersionInfo: the version texts of the running program, which the About
// boxes, the start-up code and the servers' event log show. The texts come
// from the build (the project's name and version), so every program of one
// build reports the same version.
//
// Values: "ProductVersion" and "FileVersion" (the build's version, such as
// "1.6.0") and "ProductName" ("Quindralvestone"); names are matched without
// regard to case, and every other name has the empty text.
//
// Thread safety: const after construction; may be read from any thread.

#include "foundation/CoreString.h"

class CVersionInfo {
 public:
  CVersionInfo();
  virtual ~CVersionInfo();

  // True when the build gave a version.
  [[nodiscard]] bool IsLoaded() const { return m_loaded; }

  // The text of the value called valueName; empty for an unknown name.
  [[nodiscard]] CCoreString GetStringValue(const CCoreString& valueName) const;

  // GetStringValue of "ProductVersion".
  [[nodiscard]] CCoreString GetProductVersion() const;

 private:
  bool m_loaded = false;
};
