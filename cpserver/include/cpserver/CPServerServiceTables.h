#pragma once
// The connection point server's service as the shell runs it: its name, its
// message table, its string table (file names, the default name patterns,
// the event-log key) and the exit status of each outcome. The program hands
// GetCPServerServiceDescription() to CServiceShell; the server object
// reports the events below by these names.
//
// Thread safety: constant tables; any thread.

#include <cstdint>
#include <span>

#include "dataserver/shell/ServiceDescription.h"

inline constexpr uint32_t kCPServerEventStarted = 0x40020100;
inline constexpr uint32_t kCPServerEventStopped = 0x40020101;
inline constexpr uint32_t kCPServerEventLogInFailed = 0x8002010C;
inline constexpr uint32_t kCPServerEventUnspecifiedError = 0xC0020102;
inline constexpr uint32_t kCPServerEventOptionsUnreadable = 0xC0020103;
inline constexpr uint32_t kCPServerEventClientSocketFailed = 0xC0020104;
inline constexpr uint32_t kCPServerEventSocketCloseFailed = 0xC0020105;
inline constexpr uint32_t kCPServerEventOptionsWriteFailed = 0xC0020106;
inline constexpr uint32_t kCPServerEventDataServerFailed = 0xC0020107;
inline constexpr uint32_t kCPServerEventCentralServerFailed = 0xC0020108;
inline constexpr uint32_t kCPServerEventClientSocketClosed = 0xC0020109;
inline constexpr uint32_t kCPServerEventCentralSocketClosed = 0xC002010A;
inline constexpr uint32_t kCPServerEventDataServerSocketClosed = 0xC002010B;

inline constexpr uint16_t kCPServerCategoryStartupAndShutdown = 1;
inline constexpr uint16_t kCPServerCategoryServerOperation = 2;

inline constexpr int32_t kCPServerStringOptionsFile = 2000;
inline constexpr int32_t kCPServerStringServerNamePattern = 2001;
inline constexpr int32_t kCPServerStringDataServerNamePattern = 2002;
inline constexpr int32_t kCPServerStringDataServerListFile = 2003;
inline constexpr int32_t kCPServerStringEventLogKey = 2004;

// "QVCPServer": the service, the event source and the program.
inline constexpr const char* kCPServerServiceName = "QVCPServer";
// The uninstaller in the program folder that 65 looks for and 66 starts.
inline constexpr const char* kCPServerUninstallerName = "QVCPServerUninstall";

[[nodiscard]] std::span<const ServiceMessageEntry> GetCPServerMessageTable();
[[nodiscard]] std::span<const ServiceCategoryEntry> GetCPServerCategories();
[[nodiscard]] std::span<const PlatformStringEntry> GetCPServerStringTable();

// The file names the worker thread passes to the server object, in order:
// the options file, the data server list file.
[[nodiscard]] std::span<const int32_t> GetCPServerFileNameStrings();

// Exit status 0 after a normal stop, 1 when the server never ran (and for a
// second instance or a bad command line), 2 when the client listener could
// not be opened.
[[nodiscard]] std::span<const PlatformExitStatusEntry> GetCPServerExitStatuses();

// All of the above for CServiceShell.
[[nodiscard]] const ServiceShellDescription& GetCPServerServiceDescription();

// Registers the string table under the default module (what
// CCoreString::LoadString reads); the shell does it for a run, tests call it.
void RegisterCPServerStringTable();
