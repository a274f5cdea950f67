#pragma once
// Files of working folders as the client tests handle them: whole reads,
// writes that replace a file whether or not it is read-only, contents made
// from a seed, and texts in the form the data layer takes.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/CoreString.h"
#include "foundation/PathHelpers.h"
#include "platform/File.h"

using Bytes = std::vector<uint8_t>;

inline CCoreString Text(const std::string& text) { return CCoreString(text.c_str()); }

// Empty when the file cannot be read.
inline Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  (void)PlatformReadWholeFile(path, &bytes);
  return bytes;
}

inline bool WriteAll(const std::string& path, const Bytes& bytes) {
  MakeFileWritable(Text(path));
  return PlatformAtomicReplaceFile(path, bytes.data(), bytes.size()) == PlatformFileResult::kOk;
}

inline Bytes ReadAll(const char* path) { return ReadAll(std::string(path)); }
inline bool WriteAll(const char* path, const Bytes& bytes) { return WriteAll(std::string(path), bytes); }
// The same for paths in the data layer's text form.
inline Bytes ReadAll(const CCoreString& path) {
  CCoreString copy(path);
  return ReadAll(std::string(copy.GetBuffer()));
}
inline bool WriteAll(const CCoreString& path, const Bytes& bytes) {
  CCoreString copy(path);
  return WriteAll(std::string(copy.GetBuffer()), bytes);
}

inline Bytes RandomOf(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}
