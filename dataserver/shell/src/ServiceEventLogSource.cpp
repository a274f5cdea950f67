/*
 * Builds the registry key and the values that describe the service as a source of event log
 * entries, and writes the values in one call. The key is a prefix from the string table followed
 * by the service name, so that table has to be registered before the key is built.
 */
#include "dataserver/shell/ServiceEventLogSource.h"

#include <vector>

#include "foundation/PathHelpers.h"

CCoreString GetServiceExecutablePath(const ServiceShellDescription& description) {
  CCoreString path = GetModuleFolder();
  // The name is appended as it is, so the module folder has to end in a separator.
  path += description.executableName;
  return path;
}

CCoreString GetEventLogSourceKey(const ServiceShellDescription& description) {
  CCoreString key;
  key.LoadString(description.eventLogKeyStringId);
  key += description.serviceName;
  return key;
}

bool RegisterEventLogSource(const ServiceShellDescription& description, CPlatformRegistryFile& registry) {
  CCoreString key = GetEventLogSourceKey(description);
  CCoreString executable = GetServiceExecutablePath(description);
  std::vector<PlatformRegistryValue> values(4);
  values[0].name = "EventMessageFile";
  values[0].type = EPlatformRegistryType::kExpandString;
  values[0].text = executable.GetBuffer();
  values[1].name = "CategoryMessageFile";
  values[1].type = EPlatformRegistryType::kExpandString;
  values[1].text = executable.GetBuffer();
  values[2].name = "TypesSupported";
  values[2].type = EPlatformRegistryType::kDword;
  values[2].dword = kServiceEventTypesSupported;
  values[3].name = "CategoryCount";
  values[3].type = EPlatformRegistryType::kDword;
  // The count comes from the description, so adding a category there changes the registered value
  // too.
  values[3].dword = static_cast<uint32_t>(description.categories.size());
  return registry.SetValues(key.GetBuffer(), values) == EPlatformRegistryResult::kOk;
}
