#pragma once
// CPlatformRegistryFile: the small registry of a server's data folder, a
// text file ("<data folder>/registry") of keys and their named values
// (strings, expand-strings and 32-bit numbers). The service shell writes the
// event-log source of its server there. Every change reads the file, changes
// it and replaces it whole (written aside, flushed, renamed over the old
// one) while holding a lock on "<path>.lock", so two processes that change
// it at once both have their values in it and a reader never sees half a
// file. Key paths and value names are compared exactly, byte by byte.
// Not for much data: the whole file is read and written on every change.
//
// File layout (lines end in '\n'):
//   QVRegistry 1                           header line
//   [SYSTEM\CurrentControlSet\...]         a key; its values follow
//   "EventMessageFile"=expand_sz:"/opt/x"  value of kExpandString
//   "Name"=sz:"text"                       value of kString
//   "TypesSupported"=dword:00000007        value of kDword, 8 hex digits
// A key path holds bytes 0x20-0x7E and 0x80-0xFF except '[' and ']'. In the
// quoted name and text, '\\' and '"' are escaped with '\', and bytes below
// 0x20 and 0x7F are written as "\xHH". Any other line, a key or a name that
// comes twice, or a file longer than kPlatformRegistryMaxFileSize is damage.
//
// Thread safety: an object may be used from any thread at the same time;
// changes from threads and processes are serialised by the file lock.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The largest registry file that is read.
inline constexpr size_t kPlatformRegistryMaxFileSize = 1 << 20;

// The value types; the numbers are those of the system's registry.
enum class EPlatformRegistryType : uint32_t {
  kString = 1,
  kExpandString = 2,
  kDword = 4,
};

struct PlatformRegistryValue {
  std::string name;
  EPlatformRegistryType type = EPlatformRegistryType::kString;
  // The text of kString and kExpandString.
  std::string text;
  // The number of kDword.
  uint32_t dword = 0;

  [[nodiscard]] bool operator==(const PlatformRegistryValue& other) const = default;
};

enum class EPlatformRegistryResult {
  kOk,
  kNotFound,     // no such key or value (or no file)
  kDamaged,      // the file is not a registry file; it is left as it is
  kInvalidName,  // a key path that cannot be stored (empty, or a byte it may not hold)
  kFileError,    // the file or its lock cannot be read or written
};

class CPlatformRegistryFile {
 public:
  explicit CPlatformRegistryFile(std::string path);

  // Sets each of values under key, replacing values of the same name and
  // making the key (at the end of the file) when it is missing; no values
  // makes only the key. All of them or none are stored. A missing file is
  // made (0600). REQUIRES: the folder of the path exists.
  [[nodiscard]] EPlatformRegistryResult SetValues(const std::string& key,
                                                  std::span<const PlatformRegistryValue> values);

  // The value name of key into *out; *out is the default value on failure.
  // REQUIRES: out is not null.
  [[nodiscard]] EPlatformRegistryResult GetValue(const std::string& key, const std::string& name,
                                                 PlatformRegistryValue* out) const;

  // Every value of key, in file order, into *out (emptied first; empty on
  // failure). REQUIRES: out is not null.
  [[nodiscard]] EPlatformRegistryResult GetValues(const std::string& key, std::vector<PlatformRegistryValue>* out) const;

  [[nodiscard]] const std::string& GetPath() const { return m_path; }

 private:
  const std::string m_path;
};
