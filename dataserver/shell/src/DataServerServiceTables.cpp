/*
 * Holds the data server's constant tables and ties them into the one description the service shell
 * runs from. The description stores spans over these arrays, so nothing is copied and the arrays
 * must live as long as the program. The tables refer to one another by id: a file name is given by
 * its string id, an exit status by the event id that is the run's result. Dropping a row therefore
 * leaves the ids that refer to it without a match.
 */
#include "dataserver/shell/DataServerServiceTables.h"

namespace {

constexpr uint16_t kStartup = kDataServerCategoryStartupAndShutdown;
constexpr uint16_t kOperation = kDataServerCategoryServerOperation;

// An event whose id has no row here is still logged, but as an error of the default category
// without text, so each new event id needs its row.
constexpr ServiceMessageEntry kMessages[] = {
    {kDataServerEventStarted, EPlatformEventType::kSuccess, kStartup,
     "The Quindralvestone Data Server was started successfully."},
    {kDataServerEventStopped, EPlatformEventType::kSuccess, kStartup,
     "The Quindralvestone Data Server stopped successfully."},
    {kDataServerEventUnspecifiedError, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Data Server encountered an unspecified error."},
    {kDataServerEventOptionsUnreadable, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Data Server was unable to read QVDataServer.cfg."},
    {kDataServerEventSocketFailed, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Data Server was unable to create a TCP/IP socket."},
    {kDataServerEventDatabasesFailed, EPlatformEventType::kError, kOperation,
     "The Quindralvestone Data Server was unable to open one or more of its databases."},
    {kDataServerEventUnauthorizedCPServer, EPlatformEventType::kError, kOperation,
     "An unauthorized Quindralvestone Connection Point server attempted to connect to this data server."},
    {kDataServerEventDatabaseCloseFailed, EPlatformEventType::kError, kOperation,
     "An error occurred closing one or more databases on data server shutdown."},
    {kDataServerEventSocketCloseFailed, EPlatformEventType::kError, kOperation,
     "An error occurred closing the TCP/IP socket on data server shutdown."},
    {kDataServerEventOptionsWriteFailed, EPlatformEventType::kError, kOperation,
     "An error occurred writing the QVDataServer.cfg file."},
    {kDataServerEventUserDataUnreadable, EPlatformEventType::kError, kStartup,
     "An error occurred reading the QVDataServerUserData.cfg file."},
    {kDataServerEventTimeSyncStarted, EPlatformEventType::kInformation, kStartup,
     "Initiating time synchronization process."},
    {kDataServerEventTimeSyncCompleted, EPlatformEventType::kInformation, kStartup,
     "Completed time synchronization process."},
    {kDataServerEventAutoBackupDataRead, EPlatformEventType::kInformation, kStartup,
     "Completed reading the automatic backup data."},
    {kDataServerEventSocketClosedAbnormally, EPlatformEventType::kError, kOperation,
     "The Quindralvestone Data Server socket was closed abnormally by the operating system."},
};

// The number of rows goes into the registry as CategoryCount when the service registers its event
// source.
constexpr ServiceCategoryEntry kCategories[] = {
    {kStartup, "Startup and Shutdown"},
    {kOperation, "Server Operation"},
};

// The event-log key ends in a backslash because the service name is appended to it directly.
constexpr PlatformStringEntry kStrings[] = {
    {kDataServerStringAutoBackupFile, "QVDataServerAutoBackupData.cfg"},
    {kDataServerStringOptionsFile, "QVDataServer.cfg"},
    {kDataServerStringEventLogKey, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"},
    {kDataServerStringUserFile, "QVDataServerUserData.cfg"},
};

// The position carries the meaning: the server object receives the names in this order, so
// swapping rows would hand it the wrong files without a compile error.
constexpr int32_t kFileNameStrings[] = {
    kDataServerStringOptionsFile,
    kDataServerStringUserFile,
    kDataServerStringAutoBackupFile,
};

// Looked up by the run's result: when StartListening fails, the result is the socket event and the
// process ends with 2.
constexpr PlatformExitStatusEntry kExitStatuses[] = {
    {kDataServerEventStopped, 0},
    {kDataServerEventUnspecifiedError, 1},
    {kDataServerEventSocketFailed, 2},
    {kDataServerEventDatabasesFailed, 3},
};

}  // namespace

std::span<const ServiceMessageEntry> GetDataServerMessageTable() { return kMessages; }

std::span<const ServiceCategoryEntry> GetDataServerCategories() { return kCategories; }

std::span<const PlatformStringEntry> GetDataServerStringTable() { return kStrings; }

std::span<const int32_t> GetDataServerFileNameStrings() { return kFileNameStrings; }

std::span<const PlatformExitStatusEntry> GetDataServerExitStatuses() { return kExitStatuses; }

// The shell keeps a reference to the description, hence a static object instead of a return by
// value. It is built on the first call, once even when several threads call together.
const ServiceShellDescription& GetDataServerServiceDescription() {
  static const ServiceShellDescription description = [] {
    ServiceShellDescription made;
    made.serviceName = kDataServerServiceName;
    made.executableName = kDataServerServiceName;
    made.messages = kMessages;
    made.categories = kCategories;
    made.strings = kStrings;
    made.eventLogKeyStringId = kDataServerStringEventLogKey;
    made.fileNameStringIds = kFileNameStrings;
    made.startedEventId = kDataServerEventStarted;
    made.stoppedEventId = kDataServerEventStopped;
    made.unspecifiedErrorEventId = kDataServerEventUnspecifiedError;
    made.openFailedEventId = kDataServerEventDatabasesFailed;
    made.listenFailedEventId = kDataServerEventSocketFailed;
    made.exitStatuses = kExitStatuses;
    return made;
  }();
  return description;
}
