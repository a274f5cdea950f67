#pragma once
// The data server's service as the shell runs it: its name, its message
// table (event ids with their types, categories and texts), its string
// table (its file names and the event-log key) and which events and exit
// statuses mark its outcomes. The data server's program hands
// GetDataServerServiceDescription() to CServiceShell; its server object
// reports the events below by these names. They live beside the shell
// because the shell's own tests run the data server's service with them.
//
// Thread safety: constant tables; any thread.

#include <cstdint>
#include <span>

#include "dataserver/shell/ServiceDescription.h"

// Events of the data server.
inline constexpr uint32_t kDataServerEventStarted = 0x40020100;
inline constexpr uint32_t kDataServerEventStopped = 0x40020101;
inline constexpr uint32_t kDataServerEventTimeSyncStarted = 0x4002010C;
inline constexpr uint32_t kDataServerEventTimeSyncCompleted = 0x4002010D;
inline constexpr uint32_t kDataServerEventAutoBackupDataRead = 0x4002010E;
inline constexpr uint32_t kDataServerEventUnspecifiedError = 0xC0020102;
inline constexpr uint32_t kDataServerEventOptionsUnreadable = 0xC0020103;
inline constexpr uint32_t kDataServerEventSocketFailed = 0xC0020104;
inline constexpr uint32_t kDataServerEventDatabasesFailed = 0xC0020106;
inline constexpr uint32_t kDataServerEventUnauthorizedCPServer = 0xC0020107;
inline constexpr uint32_t kDataServerEventDatabaseCloseFailed = 0xC0020108;
inline constexpr uint32_t kDataServerEventSocketCloseFailed = 0xC0020109;
inline constexpr uint32_t kDataServerEventOptionsWriteFailed = 0xC002010A;
inline constexpr uint32_t kDataServerEventUserDataUnreadable = 0xC002010B;
inline constexpr uint32_t kDataServerEventSocketClosedAbnormally = 0xC002010F;

// Categories of the data server's events.
inline constexpr uint16_t kDataServerCategoryStartupAndShutdown = 1;
inline constexpr uint16_t kDataServerCategoryServerOperation = 2;

// Strings of the data server.
inline constexpr int32_t kDataServerStringAutoBackupFile = 2000;
inline constexpr int32_t kDataServerStringOptionsFile = 2001;
inline constexpr int32_t kDataServerStringEventLogKey = 2002;
inline constexpr int32_t kDataServerStringUserFile = 2003;

// "QVDataServer": the service, the event source and the program.
inline constexpr const char* kDataServerServiceName = "QVDataServer";

[[nodiscard]] std::span<const ServiceMessageEntry> GetDataServerMessageTable();
[[nodiscard]] std::span<const ServiceCategoryEntry> GetDataServerCategories();
[[nodiscard]] std::span<const PlatformStringEntry> GetDataServerStringTable();

// The file names the worker thread passes to the server object, in order:
// the options file, the user file, the automatic backup file.
[[nodiscard]] std::span<const int32_t> GetDataServerFileNameStrings();

// Exit status 0 after a normal stop, 1 when the server never ran (and for a
// second instance or a bad command line), 2 when it could not listen, 3
// when it could not open its databases.
[[nodiscard]] std::span<const PlatformExitStatusEntry> GetDataServerExitStatuses();

// All of the above for CServiceShell.
[[nodiscard]] const ServiceShellDescription& GetDataServerServiceDescription();
