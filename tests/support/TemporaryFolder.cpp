/*
 * Makes a uniquely named folder under the system's temporary directory, offers file operations
 * inside it, and deletes it with its contents on destruction. The constructor either sets m_path
 * or aborts the process, so the other methods need no check for a missing folder. File errors come
 * back as return values, not as test failures; the byte-flipping method is built on the read and
 * write ones.
 */
#include "support/TemporaryFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string RandomSuffix() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device device;
  std::mt19937_64 generator(device());
  // The array holds 36 characters and a terminating zero, so sizeof is 37 and the highest index
  // picked is 35, the 'z'.
  std::uniform_int_distribution<size_t> pick(0, sizeof(kDigits) - 2);
  std::string suffix;
  for (int i = 0; i < 10; ++i) {
    suffix += kDigits[pick(generator)];
  }
  return suffix;
}

}  // namespace

CTemporaryFolder::CTemporaryFolder(const std::string& prefix) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (!error) {
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const fs::path candidate = base / ("qv-" + prefix + "-" + RandomSuffix());
      // create_directory is false for a folder that exists already: another
      // test's, so the next name is tried.
      if (fs::create_directory(candidate, error) && !error) {
        fs::permissions(candidate, fs::perms::owner_all, error);
        m_path = candidate.string() + "/";
      }
    }
  }
  if (m_path.empty()) {
    std::fprintf(stderr, "CTemporaryFolder: no temporary folder could be made\n");
    std::abort();
  }
}

CTemporaryFolder::~CTemporaryFolder() {
  std::error_code error;
  fs::remove_all(m_path, error);
}

bool CTemporaryFolder::FileExists(const std::string& name) const {
  std::error_code error;
  return fs::is_regular_file(PathOf(name), error);
}

// Gives -1 on an error, which keeps a missing file distinct from an empty one, whose size is 0.
int64_t CTemporaryFolder::FileSize(const std::string& name) const {
  std::error_code error;
  const uintmax_t size = fs::file_size(PathOf(name), error);
  return error ? -1 : static_cast<int64_t>(size);
}

// A file that can't be opened reads as empty, so callers that must tell the two apart need
// FileExists or FileSize.
std::vector<uint8_t> CTemporaryFolder::ReadFile(const std::string& name) const {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) {
    return {};
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool CTemporaryFolder::WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::error_code error;
  const fs::path path = PathOf(name);
  fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one result covers them and
  // the flush.
  return static_cast<bool>(out.flush());
}

bool CTemporaryFolder::FlipByte(const std::string& name, uint64_t offset, uint8_t mask) const {
  std::vector<uint8_t> bytes = ReadFile(name);
  // Also catches a missing file, which reads as zero bytes.
  if (offset >= bytes.size()) {
    return false;
  }
  // XOR flips just the mask's set bits: 0x41 with mask 0x01 becomes 0x40, and a second call
  // restores it.
  bytes[offset] ^= mask;
  return WriteFile(name, bytes);
}

// A length beyond the current size extends the file with zeros.
bool CTemporaryFolder::Truncate(const std::string& name, uint64_t length) const {
  std::error_code error;
  fs::resize_file(PathOf(name), length, error);
  return !error;
}

bool CTemporaryFolder::RemoveFile(const std::string& name) const {
  std::error_code error;
  // False for a file that did not exist, too.
  return fs::remove(PathOf(name), error);
}

std::vector<std::string> CTemporaryFolder::ListNames() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_path, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration order is unspecified; sorting gives callers a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

void CTemporaryFolder::Empty() const {
  // The names are collected before the first removal, so no directory iterator is open while
  // entries disappear.
  for (const std::string& name : ListNames()) {
    std::error_code ignored;
    fs::remove_all(PathOf(name), ignored);
  }
}
