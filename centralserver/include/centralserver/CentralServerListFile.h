#pragma once
// What the central server's list files (registered connection point
// servers, groups, users) share: the outcome of reading one, and keeping a
// damaged file beside itself before it is written over.
//
// Thread safety: pure functions; any thread.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/EncryptedFile.h"
#include "foundation/OptionsPayloadReader.h"
#include "foundation/OptionsPayloadWriter.h"

enum class ECentralServerListLoad {
  kLoaded,   // the file was read whole
  kMissing,  // no file: a first start
  kDamaged,  // the container refused the file, or its payload is of another
             // format or cannot be read whole; nothing of it is kept
};

// Reads the container at path through file and hands its payload to read
// (true: the payload was read whole). kMissing without a path or a file.
[[nodiscard]] ECentralServerListLoad LoadListFile(CEncryptedFile& file, const std::string& path,
                                                  const std::function<bool(const uint8_t*, int32_t)>& read);
// Writes payload as the container at path through file; false without a
// path or payload, or when the container could not be written (the old
// file is then whole).
[[nodiscard]] bool SaveListFile(CEncryptedFile& file, const std::string& path, const std::vector<uint8_t>& payload);

// Copies the file at path, byte for byte, to path + kDamagedOptionsFileSuffix
// (replacing an older copy). True when the copy was made.
[[nodiscard]] bool KeepDamagedListFile(const std::string& path);

// The texts of a record stand back to back, each its record span (8 + L * w)
// after the previous one. Reads the text at the reader's position as UTF-8
// and moves past its span; false, nothing moved, when its stored size runs
// past the payload. *stored (when not null) receives its stored size as
// the file holds it (a UTF-16 text's counts its two-byte characters).
[[nodiscard]] bool ReadListText(COptionsPayloadReader& reader, std::string* text, int64_t* stored = nullptr);
// Writes text (narrow, its UTF-8 bytes) at the writer's position and moves
// past its span; false when its stored size does not fit.
[[nodiscard]] bool WriteListText(COptionsPayloadWriter& writer, const std::string& text);
// GetStoredSize of text as WriteListText writes it.
[[nodiscard]] int64_t GetListTextStoredSize(const std::string& text);
