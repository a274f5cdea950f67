/*
 * Holds the fixed tables that describe the central server to the service shell: event messages,
 * categories, strings, file names and exit statuses. GetCentralServerServiceDescription gathers
 * them in one description, the other getters give single tables, and
 * RegisterCentralServerStringTable hands the strings to the platform. The tables are tied together
 * by ids: a message names its category, the file names and the event log key refer to rows of the
 * string table, and the exit statuses name events. A change of an id in one table has to be
 * followed in the others.
 */
#include "centralserver/CentralServerServiceTables.h"

#include "platform/StringTable.h"

namespace {

constexpr uint16_t kStartup = kCentralServerCategoryStartupAndShutdown;
constexpr uint16_t kOperation = kCentralServerCategoryServerOperation;

// Each row ties an event id to its severity, its category and its text. The category has to be one
// that kCategories names, as kStartup and kOperation are.
constexpr ServiceMessageEntry kMessages[] = {
    {kCentralServerEventStarted, EPlatformEventType::kSuccess, kStartup,
     "The Quindralvestone Central Server was started successfully."},
    {kCentralServerEventStopped, EPlatformEventType::kSuccess, kStartup,
     "The Quindralvestone Central Server stopped successfully."},
    {kCentralServerEventUnauthorizedCPServer, EPlatformEventType::kWarning, kStartup,
     "An unauthorized Quindralvestone Connection Point server attempted to connect to this central server."},
    {kCentralServerEventLogInFailed, EPlatformEventType::kWarning, kOperation,
     "A log-in to the Quindralvestone Central Server was refused."},
    {kCentralServerEventUnspecifiedError, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server encountered an unspecified error."},
    {kCentralServerEventSocketFailed, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server was unable to create a TCP/IP socket."},
    {kCentralServerEventCPServersFailed, EPlatformEventType::kError, kStartup,
     "An error occurred setting up the connection point servers for the central server."},
    {kCentralServerEventCPSocketClosedAbnormally, EPlatformEventType::kError, kOperation,
     "The Quindralvestone Connection Point Server socket in the Central Server was closed abnormally by the "
     "operating system."},
    {kCentralServerEventOptionsUnreadable, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server was unable to read QVCentralServer.cfg."},
    {kCentralServerEventSocketCloseFailed, EPlatformEventType::kError, kStartup,
     "An error occurred closing the TCP/IP socket on central server shutdown."},
    {kCentralServerEventOptionsWriteFailed, EPlatformEventType::kError, kStartup,
     "An error occurred writing the QVCentralServer.cfg file."},
    {kCentralServerEventUserDataUnreadable, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server was unable to read QVCentralServerUserData.cfg."},
    {kCentralServerEventGroupDataUnreadable, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server was unable to read QVCentralServerGroupData.cfg."},
    {kCentralServerEventNoAdministrator, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server has no administrator account: its settings name no initial "
     "administrator."},
    {kCentralServerEventSettingsUnreadable, EPlatformEventType::kError, kStartup,
     "The Quindralvestone Central Server was unable to read QVCentralServer.settings."},
};

// Names the two category values that kMessages uses; a further category used there needs a row
// here as well.
constexpr ServiceCategoryEntry kCategories[] = {
    {kStartup, "Startup and Shutdown"},
    {kOperation, "Server Operation"},
};

// The name pattern takes exactly one string for its %s: "North" gives "North Connection Point
// Server". The event log key ends in a backslash, so that a name can follow it directly.
constexpr PlatformStringEntry kStrings[] = {
    {kCentralServerStringOptionsFile, "QVCentralServer.cfg"},
    {kCentralServerStringCPServersFile, "QVCentralServerCPData.cfg"},
    {kCentralServerStringCPServerNamePattern, "%s Connection Point Server"},
    {kCentralServerStringEventLogKey, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"},
    {kCentralServerStringGroupFile, "QVCentralServerGroupData.cfg"},
    {kCentralServerStringUserFile, "QVCentralServerUserData.cfg"},
};

// These are ids into kStrings, not texts. The name pattern and the event log key are strings too,
// but they name no file and so stay out of this list.
constexpr int32_t kFileNameStrings[] = {
    kCentralServerStringOptionsFile,
    kCentralServerStringCPServersFile,
    kCentralServerStringUserFile,
    kCentralServerStringGroupFile,
};

// Ties events to the exit status of the process, with 0 for a regular stop. The four events of an
// unreadable file share status 5, so the status alone does not tell which file it was; the event
// does.
constexpr PlatformExitStatusEntry kExitStatuses[] = {
    {kCentralServerEventStopped, 0},
    {kCentralServerEventUnspecifiedError, 1},
    {kCentralServerEventSocketFailed, 2},
    {kCentralServerEventCPServersFailed, 4},
    {kCentralServerEventUserDataUnreadable, 5},
    {kCentralServerEventGroupDataUnreadable, 5},
    {kCentralServerEventSettingsUnreadable, 5},
    {kCentralServerEventOptionsUnreadable, 5},
};

}  // namespace

// The spans of these getters point at constant arrays with static storage, so they stay valid for
// as long as the program runs.
std::span<const ServiceMessageEntry> GetCentralServerMessageTable() { return kMessages; }
std::span<const ServiceCategoryEntry> GetCentralServerCategories() { return kCategories; }
std::span<const PlatformStringEntry> GetCentralServerStringTable() { return kStrings; }
std::span<const int32_t> GetCentralServerFileNameStrings() { return kFileNameStrings; }
std::span<const PlatformExitStatusEntry> GetCentralServerExitStatuses() { return kExitStatuses; }

const ServiceShellDescription& GetCentralServerServiceDescription() {
  // Built once, at the first call. If several threads make that call together, C++ lets one build
  // the description while the others wait, and all callers then share the same object.
  static const ServiceShellDescription description = [] {
    ServiceShellDescription made;
    made.serviceName = kCentralServerServiceName;
    made.executableName = kCentralServerServiceName;
    made.messages = kMessages;
    made.categories = kCategories;
    made.strings = kStrings;
    made.eventLogKeyStringId = kCentralServerStringEventLogKey;
    made.fileNameStringIds = kFileNameStrings;
    made.startedEventId = kCentralServerEventStarted;
    made.stoppedEventId = kCentralServerEventStopped;
    made.unspecifiedErrorEventId = kCentralServerEventUnspecifiedError;
    // The server object names the event of each start-up failure itself.
    made.openFailedEventId = kCentralServerEventCPServersFailed;
    // A failed listen thus maps to the socket event, which has exit status 2 in kExitStatuses, and
    // a failed open to the connection point event, which has 4.
    made.listenFailedEventId = kCentralServerEventSocketFailed;
    made.exitStatuses = kExitStatuses;
    return made;
  }();
  return description;
}

// Hands over the same kStrings that the description carries, so an id stands for the same text by
// either way.
void RegisterCentralServerStringTable() { PlatformRegisterStringTable(nullptr, kStrings); }
