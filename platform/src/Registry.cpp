/*
 * Keeps keys with typed values in one text file. Load reads the file and Parse turns it into
 * RegistryKeys; Serialise writes the same form back. SetValues holds a RegistryLock across load,
 * change and replace, so that writers take turns, while GetValues and GetValue read without the
 * lock and rely on the file being replaced as a whole. Parse gives up at the first fault, and
 * SetValues then returns before writing, so a damaged file is left as it is.
 */
#include "platform/Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/File.h"

namespace {

// Must equal the first line of the file exactly; changing it makes existing files read as
// kDamaged.
constexpr std::string_view kHeader = "QVRegistry 1";

// Keys and values stay in file order, lookups are linear, and new entries go to the end.
struct RegistryKey {
  std::string path;
  std::vector<PlatformRegistryValue> values;
};

using RegistryKeys = std::vector<RegistryKey>;

// Key paths are written without escapes, so brackets, which delimit them, and control bytes such
// as a line feed are not allowed. Bytes from 0x80 up pass, which admits UTF-8 paths.
bool IsKeyByte(unsigned char c) { return c >= 0x20 && c != 0x7F && c != '[' && c != ']'; }

bool IsValidKey(const std::string& key) {
  if (key.empty()) {
    return false;
  }
  for (const char c : key) {
    if (!IsKeyByte(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

// Writes text so that it stays on one line: a backslash or quote gets a backslash before it, and a
// control byte becomes \x with two hex digits, a line feed for example \x0A. Parse depends on
// this, since it splits at line feeds before it looks at quotes. TakeQuoted undoes it.
void AppendQuoted(const std::string& text, std::string* out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out->push_back('"');
  for (const char c : text) {
    // Unsigned, because a plain char from 0x80 up may be negative and would then be taken for a
    // control byte.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out->push_back('\\');
      out->push_back(c);
    } else if (byte < 0x20 || byte == 0x7F) {
      out->append("\\x");
      out->push_back(kHex[byte >> 4]);
      out->push_back(kHex[byte & 0xF]);
    } else {
      out->push_back(c);
    }
  }
  out->push_back('"');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// Reads a quoted text at *rest, moving *rest past it. False on any fault.
bool TakeQuoted(std::string_view* rest, std::string* out) {
  out->clear();
  if (rest->empty() || rest->front() != '"') {
    return false;
  }
  size_t i = 1;
  while (i < rest->size()) {
    const char c = (*rest)[i];
    if (c == '"') {
      // The closing quote goes too, so the caller continues at what follows, such as the = after a
      // name.
      rest->remove_prefix(i + 1);
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= rest->size()) {
      return false;
    }
    const char escaped = (*rest)[i + 1];
    if (escaped == '\\' || escaped == '"') {
      out->push_back(escaped);
      i += 2;
    } else if (escaped == 'x' && i + 3 < rest->size() && HexDigit((*rest)[i + 2]) >= 0 &&
               HexDigit((*rest)[i + 3]) >= 0) {
      // For \x41 the digits give 4 * 16 + 1 = 65, the letter A.
      out->push_back(static_cast<char>(HexDigit((*rest)[i + 2]) * 16 + HexDigit((*rest)[i + 3])));
      i += 4;
    } else {
      return false;
    }
  }
  // The text ended before a closing quote; *out holds what was read so far.
  return false;
}

// Leaves *rest alone on a mismatch, which lets ParseValueLine try one type after another. substr
// stops at the end, so a rest shorter than the prefix simply compares unequal.
bool TakePrefix(std::string_view* rest, std::string_view prefix) {
  if (rest->substr(0, prefix.size()) != prefix) {
    return false;
  }
  rest->remove_prefix(prefix.size());
  return true;
}

// Reads one line such as "Port"=dword:00001F90, which gives the name Port and the number 8080. On
// failure the value may be partly filled, so the caller must drop it.
bool ParseValueLine(std::string_view line, PlatformRegistryValue* value) {
  if (!TakeQuoted(&line, &value->name) || !TakePrefix(&line, "=")) {
    return false;
  }
  if (TakePrefix(&line, "sz:")) {
    value->type = EPlatformRegistryType::kString;
  } else if (TakePrefix(&line, "expand_sz:")) {
    value->type = EPlatformRegistryType::kExpandString;
  } else if (TakePrefix(&line, "dword:")) {
    value->type = EPlatformRegistryType::kDword;
    // Exactly eight digits, as Serialise writes them; this also keeps the number within 32 bits.
    if (line.size() != 8) {
      return false;
    }
    uint32_t number = 0;
    for (const char c : line) {
      const int digit = HexDigit(c);
      if (digit < 0) {
        return false;
      }
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value->dword = number;
    return true;
  } else {
    return false;
  }
  // Anything after the closing quote makes the line invalid.
  return TakeQuoted(&line, &value->text) && line.empty();
}

// The result points into the vector, so adding a key can make it stale.
RegistryKey* FindKey(RegistryKeys& keys, const std::string& path) {
  for (RegistryKey& key : keys) {
    if (key.path == path) {
      return &key;
    }
  }
  return nullptr;
}

// Names are compared byte for byte: Port and port are two values.
PlatformRegistryValue* FindValue(RegistryKey& key, const std::string& name) {
  for (PlatformRegistryValue& value : key.values) {
    if (value.name == name) {
      return &value;
    }
  }
  return nullptr;
}

// Takes the header, then key lines, and adds each value line to the key last seen. On kDamaged,
// keys may still hold what came before the fault, so it must not be used.
EPlatformRegistryResult Parse(std::string_view text, RegistryKeys* keys) {
  keys->clear();
  if (text.size() > kPlatformRegistryMaxFileSize) {
    return EPlatformRegistryResult::kDamaged;
  }
  bool first = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    // A last line without its line end is a cut file.
    if (end == std::string_view::npos) {
      return EPlatformRegistryResult::kDamaged;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (first) {
      if (line != kHeader) {
        return EPlatformRegistryResult::kDamaged;
      }
      first = false;
      continue;
    }
    if (!line.empty() && line.front() == '[') {
      // The shortest key line is [a], three bytes long.
      if (line.size() < 3 || line.back() != ']') {
        return EPlatformRegistryResult::kDamaged;
      }
      std::string path(line.substr(1, line.size() - 2));
      // A repeated key counts as damage, because FindKey would reach only the first one. Value
      // names within a key are held to the same rule below.
      if (!IsValidKey(path) || FindKey(*keys, path) != nullptr) {
        return EPlatformRegistryResult::kDamaged;
      }
      keys->push_back(RegistryKey{std::move(path), {}});
      continue;
    }
    PlatformRegistryValue value;
    // The empty check must come first: a value line before any key has no owner, and back() on an
    // empty vector is undefined.
    if (keys->empty() || !ParseValueLine(line, &value) || FindValue(keys->back(), value.name) != nullptr) {
      return EPlatformRegistryResult::kDamaged;
    }
    keys->back().values.push_back(std::move(value));
  }
  // An empty file is no registry file either: the header is always written.
  return first ? EPlatformRegistryResult::kDamaged : EPlatformRegistryResult::kOk;
}

std::string Serialise(const RegistryKeys& keys) {
  std::string out(kHeader);
  out.push_back('\n');
  for (const RegistryKey& key : keys) {
    out.append("[").append(key.path).append("]\n");
    for (const PlatformRegistryValue& value : key.values) {
      AppendQuoted(value.name, &out);
      switch (value.type) {
        case EPlatformRegistryType::kString:
          out.append("=sz:");
          AppendQuoted(value.text, &out);
          break;
        case EPlatformRegistryType::kExpandString:
          out.append("=expand_sz:");
          AppendQuoted(value.text, &out);
          break;
        case EPlatformRegistryType::kDword: {
          char number[16];
          // =dword: and eight digits make 15 characters, which with the closing null fill the 16
          // bytes.
          std::snprintf(number, sizeof(number), "=dword:%08X", static_cast<unsigned>(value.dword));
          out.append(number);
          break;
        }
      }
      out.push_back('\n');
    }
  }
  return out;
}

// Reads the registry at path; a missing file is an empty registry.
EPlatformRegistryResult Load(const std::string& path, RegistryKeys* keys) {
  keys->clear();
  CPlatformFile file;
  const PlatformFileResult opened = CPlatformFile::Open(path, PlatformFileMode::kSharedRead, &file);
  if (opened == PlatformFileResult::kNotFound) {
    return EPlatformRegistryResult::kOk;
  }
  uint64_t size = 0;
  if (opened != PlatformFileResult::kOk || file.GetSize(&size) != PlatformFileResult::kOk) {
    return EPlatformRegistryResult::kFileError;
  }
  // Checked before the buffer is made, so an oversized file costs no memory.
  if (size > kPlatformRegistryMaxFileSize) {
    return EPlatformRegistryResult::kDamaged;
  }
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  if (file.Read(text.data(), text.size(), &done) != PlatformFileResult::kOk) {
    return EPlatformRegistryResult::kFileError;
  }
  // Cuts off the zero bytes behind a short read, which must not reach Parse as file text.
  text.resize(done);
  return Parse(text, keys);
}

// Holds the write lock of the lock file while it lives.
class RegistryLock {
 public:
  // Creates the lock file if needed and blocks until the write lock is granted. If either step
  // fails, m_fd ends as -1, so the caller must ask IsHeld before going on.
  explicit RegistryLock(const std::string& path) {
    do {
      m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(kPlatformPrivateFileMode));
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0) {
      return;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    int rc = 0;
    do {
      rc = fcntl(m_fd, F_OFD_SETLKW, &lock);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  // Closing the descriptor drops the lock, which belongs to its open file description. The lock
  // file itself stays on disk.
  ~RegistryLock() {
    if (m_fd >= 0) {
      close(m_fd);
    }
  }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

  [[nodiscard]] bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace

CPlatformRegistryFile::CPlatformRegistryFile(std::string path) : m_path(std::move(path)) {}

// Adds or overwrites the given values and keeps the key's others. If a name comes twice in values,
// the later one wins; an empty span still creates the key.
EPlatformRegistryResult CPlatformRegistryFile::SetValues(const std::string& key,
                                                         std::span<const PlatformRegistryValue> values) {
  if (!IsValidKey(key)) {
    return EPlatformRegistryResult::kInvalidName;
  }
  // The lock has a file of its own because the data file is replaced by a rename: a lock on the
  // old file would not stop a writer that opens the new one.
  const RegistryLock lock(m_path + ".lock");
  if (!lock.IsHeld()) {
    return EPlatformRegistryResult::kFileError;
  }
  RegistryKeys keys;
  if (const EPlatformRegistryResult loaded = Load(m_path, &keys); loaded != EPlatformRegistryResult::kOk) {
    return loaded;
  }
  RegistryKey* target = FindKey(keys, key);
  if (target == nullptr) {
    keys.push_back(RegistryKey{key, {}});
    // Taken after push_back, which may move the elements.
    target = &keys.back();
  }
  for (const PlatformRegistryValue& value : values) {
    if (PlatformRegistryValue* existing = FindValue(*target, value.name); existing != nullptr) {
      *existing = value;
    } else {
      target->values.push_back(value);
    }
  }
  const std::string text = Serialise(keys);
  // Parse would refuse a larger file at the next load, so it is not written at all.
  if (text.size() > kPlatformRegistryMaxFileSize) {
    return EPlatformRegistryResult::kFileError;
  }
  const PlatformFileResult written = PlatformAtomicReplaceFile(m_path, text.data(), text.size());
  // kOther after the rename means only that the folder was not flushed.
  return written == PlatformFileResult::kOk || written == PlatformFileResult::kOther
             ? EPlatformRegistryResult::kOk
             : EPlatformRegistryResult::kFileError;
}

// Reads the whole file again on each call. kNotFound covers a missing file, key or name alike, and
// *out is a default value unless kOk is returned.
EPlatformRegistryResult CPlatformRegistryFile::GetValue(const std::string& key, const std::string& name,
                                                        PlatformRegistryValue* out) const {
  *out = PlatformRegistryValue();
  std::vector<PlatformRegistryValue> values;
  if (const EPlatformRegistryResult got = GetValues(key, &values); got != EPlatformRegistryResult::kOk) {
    return got;
  }
  for (PlatformRegistryValue& value : values) {
    if (value.name == name) {
      *out = std::move(value);
      return EPlatformRegistryResult::kOk;
    }
  }
  return EPlatformRegistryResult::kNotFound;
}

// The key is not checked here: an invalid one cannot occur in a parsed file and so ends as
// kNotFound.
EPlatformRegistryResult CPlatformRegistryFile::GetValues(const std::string& key,
                                                         std::vector<PlatformRegistryValue>* out) const {
  out->clear();
  RegistryKeys keys;
  if (const EPlatformRegistryResult loaded = Load(m_path, &keys); loaded != EPlatformRegistryResult::kOk) {
    return loaded;
  }
  RegistryKey* found = FindKey(keys, key);
  if (found == nullptr) {
    return EPlatformRegistryResult::kNotFound;
  }
  *out = std::move(found->values);
  return EPlatformRegistryResult::kOk;
}
