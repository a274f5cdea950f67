#pragma once
// The message table of a server: for each event id it reports, the event's
// type, its category and its text, and the names of the categories. Each
// server (data server, central server, connection point server) has its own
// table and hands it to the service shell, which looks every reported event
// up here before it writes it to the event log.
//
// Thread safety: the tables are constant; look-ups may run on any thread.

#include <cstdint>
#include <span>

#include "platform/EventLog.h"

struct ServiceMessageEntry {
  uint32_t id;
  EPlatformEventType type;
  uint16_t category;
  // The text as the event log shows it, without line breaks around it.
  const char* text;
};

struct ServiceCategoryEntry {
  uint16_t id;
  const char* text;
};

// The category of events whose id the table does not hold.
inline constexpr uint16_t kServiceDefaultCategory = 1;

// The entry of id in messages. An id the table does not hold is an error of
// kServiceDefaultCategory with an empty text (never null).
[[nodiscard]] ServiceMessageEntry DescribeServiceEvent(uint32_t id, std::span<const ServiceMessageEntry> messages);
