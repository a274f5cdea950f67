#pragma once
// Hints to the operating system about large memory blocks. The text-file
// managers fill blocks of a whole file's size at once (the file buffer,
// the line records); backed by large pages, such a block costs one page
// fault per 2 MB instead of one per 4 KB. A hint only: the block holds and
// gives back the same bytes either way, and its memory is no larger.
//
// Thread safety: any thread.

#include <cstddef>

// Blocks below this size are left alone: the C library may carve them from
// its heap, where the hint would outlive the block and reach later small
// allocations. Larger blocks are mappings of their own, gone when freed.
inline constexpr size_t kPlatformLargeBlockBytes = 32 * 1024 * 1024;

// Asks that the memory of [address, address + size) be backed by large
// pages where the system has them. Works on the pages first touched after
// the call, so callers give the hint before they write the block. Does
// nothing for a null address or a block below kPlatformLargeBlockBytes.
void PlatformAdviseLargePages(const void* address, size_t size);
