#pragma once
// What the service shell needs to know of the server it runs: the service's
// name and program, its message and string tables, which strings name its
// files, which events mark its start, its stop and its failures, and the
// exit status of each outcome. Each server program fills one in and hands
// it to CServiceShell with its server object; the shell itself names no
// server.
//
// Thread safety: constant once made; the tables it points to must outlive
// every shell that uses it.

#include <cstdint>
#include <span>

#include "dataserver/shell/ServiceMessageTable.h"
#include "platform/ServiceStatus.h"
#include "platform/StringTable.h"

struct ServiceShellDescription {
  // The service's name: the source of its events and the first part of the
  // names of its pid file and event-log file.
  const char* serviceName = "";
  // The program's file name in its folder; the registry names it as the
  // file holding the service's messages.
  const char* executableName = "";
  std::span<const ServiceMessageEntry> messages;
  std::span<const ServiceCategoryEntry> categories;
  // The program's string table; registered when the service starts.
  std::span<const PlatformStringEntry> strings;
  // The string holding the registry key below which event sources are kept.
  int32_t eventLogKeyStringId = 0;
  // The strings naming the server's files, in the order the server object
  // takes them.
  std::span<const int32_t> fileNameStringIds;
  // Events the shell reports for the server, and the result of its run.
  uint32_t startedEventId = 0;
  uint32_t stoppedEventId = 0;
  // The result of a run that never got to its outcome.
  uint32_t unspecifiedErrorEventId = 0;
  // Reported, and the result, when OpenDatabases or StartListening fails.
  uint32_t openFailedEventId = 0;
  uint32_t listenFailedEventId = 0;
  // The process's exit status for each result.
  std::span<const PlatformExitStatusEntry> exitStatuses;
};
