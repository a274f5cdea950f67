#pragma once
// The central server's service as the shell runs it: its name, its message
// table, its string table (file names, the default connection point server's
// name pattern, the event-log key) and the exit status of each outcome. The
// program hands GetCentralServerServiceDescription() to CServiceShell; the
// server object reports the events below by these names.
//
// Thread safety: constant tables; any thread.

#include <cstdint>
#include <span>

#include "dataserver/shell/ServiceDescription.h"

inline constexpr uint32_t kCentralServerEventStarted = 0x40020100;
inline constexpr uint32_t kCentralServerEventStopped = 0x40020101;
inline constexpr uint32_t kCentralServerEventUnauthorizedCPServer = 0x80020105;
inline constexpr uint32_t kCentralServerEventLogInFailed = 0x80020117;
inline constexpr uint32_t kCentralServerEventUnspecifiedError = 0xC0020102;
inline constexpr uint32_t kCentralServerEventOptionsUnreadable = 0xC0020103;
inline constexpr uint32_t kCentralServerEventSocketFailed = 0xC0020104;
inline constexpr uint32_t kCentralServerEventSocketCloseFailed = 0xC0020106;
inline constexpr uint32_t kCentralServerEventOptionsWriteFailed = 0xC0020107;
inline constexpr uint32_t kCentralServerEventCPServersFailed = 0xC0020108;
inline constexpr uint32_t kCentralServerEventCPSocketClosedAbnormally = 0xC0020112;
inline constexpr uint32_t kCentralServerEventUserDataUnreadable = 0xC0020113;
inline constexpr uint32_t kCentralServerEventGroupDataUnreadable = 0xC0020114;
inline constexpr uint32_t kCentralServerEventNoAdministrator = 0xC0020115;
inline constexpr uint32_t kCentralServerEventSettingsUnreadable = 0xC0020116;

inline constexpr uint16_t kCentralServerCategoryStartupAndShutdown = 1;
inline constexpr uint16_t kCentralServerCategoryServerOperation = 2;

inline constexpr int32_t kCentralServerStringOptionsFile = 2000;
inline constexpr int32_t kCentralServerStringCPServersFile = 2001;
inline constexpr int32_t kCentralServerStringCPServerNamePattern = 2002;
inline constexpr int32_t kCentralServerStringEventLogKey = 2003;
inline constexpr int32_t kCentralServerStringGroupFile = 2004;
inline constexpr int32_t kCentralServerStringUserFile = 2005;

// "QVCentralServer": the service, the event source and the program.
inline constexpr const char* kCentralServerServiceName = "QVCentralServer";
// The settings file beside the list files in the data folder.
inline constexpr const char* kCentralServerSettingsFileName = "QVCentralServer.settings";

[[nodiscard]] std::span<const ServiceMessageEntry> GetCentralServerMessageTable();
[[nodiscard]] std::span<const ServiceCategoryEntry> GetCentralServerCategories();
[[nodiscard]] std::span<const PlatformStringEntry> GetCentralServerStringTable();

// The file names the worker thread passes to the server object, in order:
// the options file, the connection point servers file, the user file, the
// group file.
[[nodiscard]] std::span<const int32_t> GetCentralServerFileNameStrings();

// Exit status 0 after a normal stop, 1 when the server never ran (and for a
// second instance or a bad command line), 2 when it could not listen, 4 when
// the connection point servers could not be set up, 5 when the user file,
// the group file, the settings or the options file could not be read.
[[nodiscard]] std::span<const PlatformExitStatusEntry> GetCentralServerExitStatuses();

// All of the above for CServiceShell.
[[nodiscard]] const ServiceShellDescription& GetCentralServerServiceDescription();

// Registers the string table under the default module (what
// CCoreString::LoadString reads); the shell does it for a run, tests call it.
void RegisterCentralServerStringTable();
