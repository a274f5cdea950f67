#pragma once
// The three server programs as the administration library knows them: the
// program and service names (one name for both, also the shell's service
// name), display names, descriptions, data subfolders and options files,
// and the windows of the service operations. Used by CAdminInterface's
// service control and local options, the setup tool and the uninstaller.
//
// Thread safety: constants and plain values only.

#include <cstdint>

enum class EAdminServer : int32_t {
  kCentral = 0,
  kConnectionPoint = 1,
  kData = 2,
};

inline constexpr const char* kCentralServerProgramName = "QVCentralServer";
inline constexpr const char* kCPServerProgramName = "QVCPServer";
inline constexpr const char* kDataServerProgramName = "QVDataServer";

struct CAdminServerProgram {
  EAdminServer server;
  // The program's file name, the service name and the display name.
  const char* name;
  const char* description;
  // Below the data root, with its trailing '/'.
  const char* dataSubfolder;
  const char* optionsFileName;
  const char* optionsSection;
};

inline constexpr CAdminServerProgram kAdminServerPrograms[] = {
    {EAdminServer::kCentral, kCentralServerProgramName, "Quindralvestone Central Server", "centralserver/",
     "QVCentralServer.cfg", "CentralServer"},
    {EAdminServer::kConnectionPoint, kCPServerProgramName, "Quindralvestone Connection Point Server", "cpserver/",
     "QVCPServer.cfg", "CPServer"},
    {EAdminServer::kData, kDataServerProgramName, "Quindralvestone Data Server", "dataserver/", "QVDataServer.cfg",
     "DataServer"},
};

// The program of server.
[[nodiscard]] const CAdminServerProgram& GetAdminServerProgram(EAdminServer server);

// The bounds of the service operations. Every wait and retry loop ends
// within windowMs; states are polled every pollMs; a start that failed is
// tried again after retryPauseMs.
struct CAdminServiceTimings {
  uint32_t windowMs = 120000;
  uint32_t pollMs = 100;
  uint32_t retryPauseMs = 1000;
};
