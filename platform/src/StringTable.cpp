/*
 * Keeps one process-wide map from module to its id-to-text table, which registration replaces
 * whole and lookups copy from, all under one mutex.
 */
#include "platform/StringTable.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

struct Registry {
  std::mutex mutex;
  // Holds the caller's text pointers, not copies, so the texts must outlive their registration.
  std::map<std::string, std::map<int32_t, const char*>> tables;
};

Registry& GetRegistry() {
  static Registry s_registry;
  return s_registry;
}

// The prefix keeps a null module (empty key) apart from a module named "" (key "m:").
std::string Key(const char* module) { return module == nullptr ? std::string() : std::string("m:") + module; }

}  // namespace

void PlatformRegisterStringTable(const char* module, std::span<const PlatformStringEntry> entries) {
  std::map<int32_t, const char*> table;
  for (const PlatformStringEntry& e : entries) {
    // For a repeated id the last entry wins.
    table[e.id] = e.text;
  }
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.tables[Key(module)] = std::move(table);
}

void PlatformUnregisterStringTable(const char* module) {
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.tables.erase(Key(module));
}

size_t PlatformLoadString(const char* module, int32_t id, char* buffer, size_t bufferSize) {
  buffer[0] = '\0';
  Registry& r = GetRegistry();
  std::lock_guard<std::mutex> guard(r.mutex);
  auto table = r.tables.find(Key(module));
  if (table == r.tables.end()) {
    return 0;
  }
  auto entry = table->second.find(id);
  if (entry == table->second.end() || entry->second == nullptr) {
    return 0;
  }
  // bufferSize must be at least 1; "Hello" with bufferSize 4 gives "Hel" and returns 3.
  const size_t n = std::min(std::strlen(entry->second), bufferSize - 1);
  std::memcpy(buffer, entry->second, n);
  buffer[n] = '\0';
  return n;
}
