// Restores arbitrary bytes as a database archive. Beyond never reading
// outside what it was given, a restore writes only below its target, and a
// restore that fails leaves no target behind.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dataserver/DataServerArchiveManager.h"

namespace {

constexpr size_t kMaxInput = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

// A folder of this process's, removed when it ends.
class CWorkFolder {
 public:
  CWorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-fuzz-archive-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    m_path = pattern;
  }
  ~CWorkFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  const std::filesystem::path& Get() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

const std::filesystem::path& WorkFolder() {
  static const CWorkFolder s_folder;
  return s_folder.Get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  const std::filesystem::path archive = WorkFolder() / "input.qva";
  const std::filesystem::path target = WorkFolder() / "target";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(out.good());
  }
  CDataServerArchiveManager archives;
  archives.SetDatabaseFolder(CCoreString(target.string().c_str()));
  archives.SetArchivePathToRead(CCoreString(archive.string().c_str()));
  const bool restored = archives.RestoreArchive();
  Check(restored || !std::filesystem::exists(target));
  for (const auto& entry : std::filesystem::directory_iterator(WorkFolder())) {
    Check(entry.path() == archive || entry.path() == target);
  }
  std::error_code error;
  std::filesystem::remove_all(target, error);
  return 0;
}
