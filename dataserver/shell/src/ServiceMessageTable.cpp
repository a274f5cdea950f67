/*
 * Finds an event's entry by a linear scan in which the first match wins; an unknown id gets an
 * error entry with an empty text.
 */
#include "dataserver/shell/ServiceMessageTable.h"

ServiceMessageEntry DescribeServiceEvent(uint32_t id, std::span<const ServiceMessageEntry> messages) {
  for (const ServiceMessageEntry& entry : messages) {
    if (entry.id == id) {
      return entry;
    }
  }
  return ServiceMessageEntry{id, EPlatformEventType::kError, kServiceDefaultCategory, ""};
}
