/*
 * Holds the fixed tables that describe the server to the service shell: event messages, their
 * categories, strings, file names and exit statuses. The tables refer to each other by id, so an
 * id used in one needs its entry in the other. Callers get a table through its own getter, or the
 * tables together with the special event ids through GetCPServerServiceDescription. Nothing here
 * changes at run time, apart from the description being built on first use.
 */
#include "cpserver/CPServerServiceTables.h"

#include "platform/StringTable.h"

namespace {

constexpr uint16_t kStartup = kCPServerCategoryStartupAndShutdown;
constexpr uint16_t kOperation = kCPServerCategoryServerOperation;

// Each entry ties an event id to its severity, category and text. Failed links to the data server
// and central server are filed under startup, while sockets that close abnormally later fall under
// server operation. A refused log-in is the only warning; the other failures are errors.
constexpr ServiceMessageEntry kMessages[] = {
    {kCPServerEventStarted, EPlatformEventType::kSuccess, kStartup,
     "The Quindralvestone Connection Point Server was started successfully."},
    {kCPServerEventStopped, EPlatformEventType::kSuccess, kStartup,
     "The Quindralvestone Connection Point Server stopped successfully."},
    {kCPServerEventUnspecifiedError, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Connection Point Server encountered an unspecified error."},
    {kCPServerEventOptionsUnreadable, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Connection Point Server was unable to read QVCPServer.cfg."},
    {kCPServerEventClientSocketFailed, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Connection Point Server was unable to create a client TCP/IP socket."},
    {kCPServerEventLogInFailed, EPlatformEventType::kWarning, kOperation,
     "A log-in to the Quindralvestone Connection Point Server was refused."},
    {kCPServerEventSocketCloseFailed, EPlatformEventType::kError, kOperation,
     "An error occurred closing the TCP/IP socket on data server shutdown."},
    {kCPServerEventOptionsWriteFailed, EPlatformEventType::kError, kOperation,
     "An error occurred writing the QVCPServer.cfg file."},
    {kCPServerEventDataServerFailed, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Connection Point Server was unable to connect to the Quindralvestone Data Server."},
    {kCPServerEventCentralServerFailed, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Connection Point Server was unable to connect to the Quindralvestone Central Server."},
    {kCPServerEventClientSocketClosed, EPlatformEventType::kError, kOperation,
     "The Quindralvestone Connection Point Server client socket was closed abnormally by the operating system."},
    {kCPServerEventCentralSocketClosed, EPlatformEventType::kError, kOperation,
     "The Quindralvestone Central Server socket was closed abnormally by the operating system."},
    {kCPServerEventDataServerSocketClosed, EPlatformEventType::kError, kOperation,
     "The Quindralvestone Data Server socket was closed abnormally by the operating system."},
};

constexpr ServiceCategoryEntry kCategories[] = {
    {kStartup, "Startup and Shutdown"},
    {kOperation, "Server Operation"},
};

// Both name patterns hold a single %s, so formatting them takes exactly one string argument. The
// event log key ends in a backslash, so a name can be appended to it directly.
constexpr PlatformStringEntry kStrings[] = {
    {kCPServerStringOptionsFile, "QVCPServer.cfg"},
    {kCPServerStringServerNamePattern, "%s Connection Point Server"},
    {kCPServerStringDataServerNamePattern, "%s Data Server"},
    {kCPServerStringDataServerListFile, "QVCPServerDSInterface.cfg"},
    {kCPServerStringEventLogKey, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"},
};

// These are ids, not texts: each must have its entry in kStrings, where the file name itself
// stands.
constexpr int32_t kFileNameStrings[] = {
    kCPServerStringOptionsFile,
    kCPServerStringDataServerListFile,
};

// The ids are the ones the description names as stopped, unspecified error and listen failed. A
// failed listen therefore maps to status 2, while 1 covers the unspecified error.
constexpr PlatformExitStatusEntry kExitStatuses[] = {
    {kCPServerEventStopped, 0},
    {kCPServerEventUnspecifiedError, 1},
    {kCPServerEventClientSocketFailed, 2},
};

}  // namespace

// The spans point into arrays with static storage, so they stay valid for the whole run and
// callers need not copy the entries.
std::span<const ServiceMessageEntry> GetCPServerMessageTable() { return kMessages; }
std::span<const ServiceCategoryEntry> GetCPServerCategories() { return kCategories; }
std::span<const PlatformStringEntry> GetCPServerStringTable() { return kStrings; }
std::span<const int32_t> GetCPServerFileNameStrings() { return kFileNameStrings; }
std::span<const PlatformExitStatusEntry> GetCPServerExitStatuses() { return kExitStatuses; }

// The lambda runs once, on the first call, and C++ makes that initialization safe between threads.
// Later calls return the same object.
const ServiceShellDescription& GetCPServerServiceDescription() {
  static const ServiceShellDescription description = [] {
    ServiceShellDescription made;
    made.serviceName = kCPServerServiceName;
    made.executableName = kCPServerServiceName;
    made.messages = kMessages;
    made.categories = kCategories;
    made.strings = kStrings;
    made.eventLogKeyStringId = kCPServerStringEventLogKey;
    made.fileNameStringIds = kFileNameStrings;
    made.startedEventId = kCPServerEventStarted;
    made.stoppedEventId = kCPServerEventStopped;
    made.unspecifiedErrorEventId = kCPServerEventUnspecifiedError;
    // Opening never fails here: the central link and the data server links
    // report their own events and the start goes on.
    made.openFailedEventId = kCPServerEventUnspecifiedError;
    made.listenFailedEventId = kCPServerEventClientSocketFailed;
    made.exitStatuses = kExitStatuses;
    return made;
  }();
  return description;
}

// Registers the same array the description carries, so an edit to kStrings reaches both.
void RegisterCPServerStringTable() { PlatformRegisterStringTable(nullptr, kStrings); }
