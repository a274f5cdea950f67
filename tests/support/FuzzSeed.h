#pragma once
// Writes one seed of a fuzz target's corpus: the target's setting byte
// followed by the input bytes. For the programs that write the committed
// corpora from the real writers of each format.
//
// Thread safety: none needed; one call writes one file.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

// True when folder/name now holds control and bytes; false (and a line on
// stderr) when the file could not be written or bytes is empty, which
// means the writer that made them failed.
inline bool WriteFuzzSeed(const std::filesystem::path& folder, const char* name, uint8_t control,
                          const std::vector<uint8_t>& bytes) {
  std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
  file.put(static_cast<char>(control));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file || bytes.empty()) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    return false;
  }
  return true;
}
