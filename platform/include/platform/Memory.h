#pragma once
// Hints to the operating system about large memory blocks. The text-file
// managers fill blocks of a whole file's size at once (the file buffer,
// the line records); backed by large pages, such a block costs one page
// fault per 2 MB instead of one per 4 KB. A hint only: the block holds and
// gives back the same bytes either way, and its memory is no larger.
//
// Also the memory load that long maintenance waits on, and the wipe of
// memory that held a secret.
//
// Thread safety: any thread.

#include <cstddef>
#include <cstdint>

// Blocks below this size are left alone: the C library may carve them from
// its heap, where the hint would outlive the block and reach later small
// allocations. Larger blocks are mappings of their own, gone when freed.
inline constexpr size_t kPlatformLargeBlockBytes = 32 * 1024 * 1024;

// Asks that the memory of [address, address + size) be backed by large
// pages where the system has them. Works on the pages first touched after
// the call, so callers give the hint before they write the block. Does
// nothing for a null address or a block below kPlatformLargeBlockBytes.
void PlatformAdviseLargePages(const void* address, size_t size);

// The share of the computer's physical memory in use, as a whole percentage
// (0 to 100): what is not available to new allocations without swapping,
// out of all of it. False, *percent 0, when the system does not tell.
// REQUIRES: percent is not null.
[[nodiscard]] bool PlatformGetMemoryLoad(int32_t* percent);

// Overwrites [address, address + size) with zeros in a way the compiler
// keeps even when the memory is freed next. Does nothing for null.
void PlatformWipeMemory(void* address, size_t size);
