#pragma once
// The registration of a server as an event source: the registry key of its
// service name below the event-log key of its string table, with the file
// that holds its messages and categories (the program itself), the event
// types it reports (error, warning, information) and its number of
// categories. The service shell registers at every start, in the registry
// file of the data folder.
//
// Thread safety: may run on any thread; the registry file serialises
// writers of all processes.

#include "dataserver/shell/ServiceDescription.h"
#include "foundation/CoreString.h"
#include "platform/Registry.h"

// The event types every server reports: error | warning | information.
inline constexpr uint32_t kServiceEventTypesSupported = 7;

// The program's folder (GetModuleFolder) followed by the description's
// executable name; only the name when the folder cannot be read.
[[nodiscard]] CCoreString GetServiceExecutablePath(const ServiceShellDescription& description);

// The key: the text of the description's event-log key string followed by
// its service name.
[[nodiscard]] CCoreString GetEventLogSourceKey(const ServiceShellDescription& description);

// Writes the key with "EventMessageFile" and "CategoryMessageFile" (expand
// strings, GetServiceExecutablePath), "TypesSupported"
// (kServiceEventTypesSupported) and "CategoryCount" (the number of the
// description's categories), all four or none. True when written; the
// shell goes on either way.
bool RegisterEventLogSource(const ServiceShellDescription& description, CPlatformRegistryFile& registry);
