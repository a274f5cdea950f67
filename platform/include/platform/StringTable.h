#pragma once
// The numbered texts of a program (messages, captions, file names). Each
// program registers its table at start; tests register their own. A module
// name selects a table; no name is the running program's own table.
//
// Thread safety: registration and look-up may run on any thread; a table's
// texts must outlive every look-up.

#include <cstddef>
#include <cstdint>
#include <span>

struct PlatformStringEntry {
  int32_t id;
  const char* text;
};

// Makes entries the table of module (null: the program's table), replacing
// any table registered under that name before. The entries are copied; the
// texts they point to are not.
void PlatformRegisterStringTable(const char* module, std::span<const PlatformStringEntry> entries);

// Removes the table of module (null: the program's table).
void PlatformUnregisterStringTable(const char* module);

// Copies at most bufferSize - 1 characters of text id into buffer and
// terminates it. Returns the number of characters copied: 0 when the module
// or the entry is missing or the text is empty (buffer then holds "").
// REQUIRES: buffer is not null and bufferSize >= 1.
[[nodiscard]] size_t PlatformLoadString(const char* module, int32_t id, char* buffer, size_t bufferSize);
