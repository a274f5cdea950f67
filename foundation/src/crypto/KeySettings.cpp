/*
 * Loads the program's key settings from a private file of key = value lines and shares them as one
 * immutable object. The first Get or GetLoadError triggers the load, and the outcome, good or bad,
 * is kept until Reload runs. A missing file gives the defaults, while a file that is exposed,
 * unreadable or malformed gives null settings and an error text. One mutex guards this state, and
 * Reload swaps the pointer, so holders of the earlier object keep it unchanged.
 */
#include "foundation/KeySettings.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/PrivateFile.h"

namespace {

constexpr const char* kDefaultPath = "/etc/quindralvestone/keys.conf";
constexpr const char* kPathVariable = "QV_KEY_SETTINGS";
constexpr size_t kMaxFileSize = 64 * 1024;

// CEncrypt puts a decimal number behind such a text in a 32-byte key. The longest int32_t,
// -2147483648, takes 11 characters, which leaves 21.
constexpr size_t kMaxNumberedKeyText = 21;
constexpr size_t kMaxContainerKeyText = 31;
constexpr size_t kMaxConnectionText = 26;

struct LoadState {
  std::mutex mutex;
  bool loaded = false;
  EKeySettingsStatus status = EKeySettingsStatus::kDefaults;
  std::string error;
  // Null whenever the status is neither kDefaults nor kLoaded.
  std::shared_ptr<const CKeySettings> settings;
};

// A static inside the function is built on first use, even when several threads arrive together,
// so code that runs before main can call it too.
LoadState& State() {
  static LoadState s_state;
  return s_state;
}

// The volatile writes keep the compiler from dropping them, and they must come before clear, after
// which the size is 0.
void WipeString(std::string* s) {
  volatile char* p = s->data();
  for (size_t i = 0; i < s->size(); ++i) {
    p[i] = 0;
  }
  s->clear();
}

// Stripping \r lets files with Windows line endings parse. Text of blanks alone becomes empty.
std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return std::string();
  }
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool IsPrintableText(const std::string& s, size_t maxLength) {
  if (s.empty() || s.size() > maxLength) {
    return false;
  }
  for (const char c : s) {
    // Bytes above 0x7F are refused whether char is signed or not: they are either negative, and so
    // below 0x20, or above 0x7E. Spaces inside the text pass.
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

bool LooksLikeKeyName(const std::string& s) {
  if (s.empty() || s.size() > 40) {
    return false;
  }
  for (const char c : s) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.')) {
      return false;
    }
  }
  return true;
}

// Reads a decimal or 0x-prefixed number from 1 to 255 and writes it only on success: "0x1f" gives
// 1 * 16 + 15 = 31. Zero is refused because it is the very byte the filler replaces. A bare "0x"
// fails, as it is read as decimal and x is no digit.
bool ParseFiller(const std::string& s, uint8_t* filler) {
  unsigned value = 0;
  size_t i = 0;
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  }
  // Three digits reach 4095 at most, so value cannot overflow; the range check below then refuses
  // numbers such as 300.
  if (i >= s.size() || s.size() - i > 3) {
    return false;
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    value = value * static_cast<unsigned>(base) + digit;
  }
  if (value < 1 || value > 255) {
    return false;
  }
  *filler = static_cast<uint8_t>(value);
  return true;
}

// Takes exactly eight digits with no leading zero, 10000000 to 99999999, which fits int32_t
// without an overflow check.
bool ParseKeyNumber(const std::string& s, int32_t* number) {
  if (s.size() != 8 || s[0] == '0') {
    return false;
  }
  int32_t value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

// An explicit path wins over the environment variable, and that over the default. Empty strings
// count as not given.
std::string ResolvePath(const char* path) {
  if (path != nullptr && *path != '\0') {
    return path;
  }
  const char* fromEnvironment = std::getenv(kPathVariable);
  if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
    return fromEnvironment;
  }
  return kDefaultPath;
}

// REQUIRES: state.mutex is held.
void LoadLocked(LoadState& state, const char* path) {
  const std::string file = ResolvePath(path);
  // Set before the outcome is known, so a failed load is not tried again on each Get. The old
  // settings are dropped as well: a reload that fails leaves none in force.
  state.loaded = true;
  state.settings.reset();
  state.error.clear();
  std::string text;
  const EPlatformPrivateFileResult result = PlatformReadPrivateFile(file.c_str(), kMaxFileSize, &text);
  switch (result) {
    case EPlatformPrivateFileResult::kMissing:
      state.status = EKeySettingsStatus::kDefaults;
      state.settings = std::make_shared<const CKeySettings>(CKeySettings::Defaults());
      return;
    case EPlatformPrivateFileResult::kExposed:
      state.status = EKeySettingsStatus::kExposed;
      state.error = "key settings file " + file + " is refused: group or others may read or write it";
      return;
    case EPlatformPrivateFileResult::kNotRegular:
      state.status = EKeySettingsStatus::kUnreadable;
      state.error = "key settings file " + file + " is refused: it is not a regular file";
      return;
    case EPlatformPrivateFileResult::kTooLarge:
      state.status = EKeySettingsStatus::kMalformed;
      state.error = "key settings file " + file + " is refused: it is too large";
      return;
    case EPlatformPrivateFileResult::kUnreadable:
      state.status = EKeySettingsStatus::kUnreadable;
      state.error = "key settings file " + file + " cannot be read";
      return;
    case EPlatformPrivateFileResult::kRead:
      break;
  }
  CKeySettings settings = CKeySettings::Defaults();
  std::string error;
  const bool parsed = CKeySettings::Parse(text, &settings, &error);
  // Wiped before the result is looked at, so that both outcomes pass through it.
  WipeString(&text);
  if (!parsed) {
    state.status = EKeySettingsStatus::kMalformed;
    state.error = "key settings file " + file + " is refused: " + error;
    return;
  }
  state.status = EKeySettingsStatus::kLoaded;
  state.settings = std::make_shared<const CKeySettings>(std::move(settings));
}

}  // namespace

CKeySettings::CKeySettings() = default;

CKeySettings::CKeySettings(const CKeySettings& other) = default;

CKeySettings& CKeySettings::operator=(const CKeySettings& other) = default;

// For the shared object this runs when the last holder lets go, which may be long after a Reload.
CKeySettings::~CKeySettings() {
  WipeString(&m_cipherKeyText);
  WipeString(&m_containerKeyText);
  WipeString(&m_frameKeyText);
  WipeString(&m_handshakeConnectionText);
  m_cipherKeyFiller = 0;
  m_textStoreKeyNumber = 0;
}

CKeySettings CKeySettings::Defaults() {
  CKeySettings settings;
  settings.m_cipherKeyText = "Tq7#vLx";
  settings.m_cipherKeyFiller = 0xC5;
  settings.m_containerKeyText = "Qv:c9$Xe2!Rm7&Hp4@Wz6*Kd1%Nb8^J";
  settings.m_frameKeyText = settings.m_cipherKeyText;
  settings.m_handshakeConnectionText = "Qv-Hs:7Kp2Xw9Rm4Tz6Lb8Nc3V";
  settings.m_textStoreKeyNumber = 73914862;
  return settings;
}

// Works on a copy of the defaults and assigns it only at the end, so a failed parse leaves
// *settings untouched, and a file need name only the keys it changes. The error gives a line
// number and at most a key name, not the value.
bool CKeySettings::Parse(const std::string& text, CKeySettings* settings, std::string* error) {
  CKeySettings parsed = Defaults();
  bool seen[6] = {};
  size_t lineStart = 0;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    if (error != nullptr) {
      *error = "line " + std::to_string(lineNumber) + ": " + what;
    }
    return false;
  };
  // With <=, the empty piece after a final newline is still visited and skipped. For "a=b\n" the
  // starts are 0 and 4, and then 5 ends the loop.
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) {
      lineEnd = text.size();
    }
    ++lineNumber;
    const std::string line = Trim(text.substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + 1;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    // The split is at the first equals sign, so a value may contain more of them. It may also
    // contain #, which opens a comment only at the start of a line.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
      return fail("not of the form key = value");
    }
    const std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    int slot = -1;
    bool valid = false;
    if (key == "cipher.key_text") {
      slot = 0;
      valid = IsPrintableText(value, kMaxNumberedKeyText);
      if (valid) {
        parsed.m_cipherKeyText = value;
      }
    } else if (key == "cipher.key_filler") {
      slot = 1;
      valid = ParseFiller(value, &parsed.m_cipherKeyFiller);
    } else if (key == "container.key_text") {
      slot = 2;
      valid = IsPrintableText(value, kMaxContainerKeyText);
      if (valid) {
        parsed.m_containerKeyText = value;
      }
    } else if (key == "frame.key_text") {
      slot = 3;
      valid = IsPrintableText(value, kMaxNumberedKeyText);
      if (valid) {
        parsed.m_frameKeyText = value;
      }
    } else if (key == "handshake.connection_text") {
      slot = 4;
      valid = IsPrintableText(value, kMaxConnectionText);
      if (valid) {
        parsed.m_handshakeConnectionText = value;
      }
    } else if (key == "textstore.key_number") {
      slot = 5;
      valid = ParseKeyNumber(value, &parsed.m_textStoreKeyNumber);
    } else {
      WipeString(&value);
      // Only what looks like a key name is echoed; anything else might be a value.
      return fail(LooksLikeKeyName(key) ? "unknown key " + key : "unknown key");
    }
    WipeString(&value);
    // Tested before validity, so a repeated key is reported as such even when its second value is
    // bad.
    if (seen[slot]) {
      return fail("key " + key + " given twice");
    }
    seen[slot] = true;
    if (!valid) {
      return fail("bad value for " + key);
    }
  }
  // Done after the loop so that the order of lines does not matter: without its own line, the
  // frame text follows the cipher text the file ended up with.
  if (!seen[3]) {
    parsed.m_frameKeyText = parsed.m_cipherKeyText;
  }
  *settings = std::move(parsed);
  return true;
}

// The load runs with the mutex held, so other callers wait for the file to be read. The mutex is
// not recursive, so nothing under LoadLocked may call Get, GetLoadError or Reload.
std::shared_ptr<const CKeySettings> CKeySettings::Get(EKeySettingsStatus* status) {
  LoadState& state = State();
  const std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.loaded) {
    LoadLocked(state, nullptr);
  }
  if (status != nullptr) {
    *status = state.status;
  }
  return state.settings;
}

// Empty after a load that gave settings, defaults included.
std::string CKeySettings::GetLoadError() {
  LoadState& state = State();
  const std::lock_guard<std::mutex> guard(state.mutex);
  if (!state.loaded) {
    LoadLocked(state, nullptr);
  }
  return state.error;
}

EKeySettingsStatus CKeySettings::Reload(const char* path) {
  LoadState& state = State();
  const std::lock_guard<std::mutex> guard(state.mutex);
  LoadLocked(state, path);
  return state.status;
}
