#pragma once
// CKeySettings: the installation's built-in key material. Every program of an
// installation must hold the same values, since each derives its keys from
// them: the cipher's default key text and key filler byte, the encrypted
// file container's key text, the frame key text of the transport, the
// handshake's connection text and the text store's key number.
//
// They are read once per process from a plain key=value file, the path given
// by the environment variable QV_KEY_SETTINGS, else
// /etc/quindralvestone/keys.conf. A missing file means the built-in defaults.
// A file that group or others may read or write, or one that does not parse,
// is refused: Get then returns null and nothing may be encrypted or
// decrypted, so a program reports GetLoadError at start instead of silently
// using keys other than the installation's.
//
// File syntax, one setting a line:
//   # comment                      (lines starting with '#' after blanks)
//   cipher.key_text = text         1 to 21 printable ASCII characters
//   cipher.key_filler = 0xC5       a byte 1 to 255, decimal or 0x hex
//   container.key_text = text      1 to 31 printable ASCII characters
//   frame.key_text = text          1 to 21 printable ASCII characters;
//                                  when absent, the cipher key text
//   handshake.connection_text = t  1 to 26 printable ASCII characters
//   textstore.key_number = n       eight decimal digits, no leading zero
// Blanks around keys and values are dropped. An unknown key, a repeated key
// or a bad value refuses the whole file. The texts that take a key number
// after them stop at 21 characters so that every 32-bit number still shows
// in the 32 key bytes.
//
// The values are never logged or shown: error texts name the file, the line
// and the key, never a value.
//
// Thread safety: Get, GetLoadError and Reload may run on any thread; a
// settings object is immutable and stays valid while it is held, also
// across a Reload.

#include <cstdint>
#include <memory>
#include <string>

enum class EKeySettingsStatus {
  kLoaded,     // the file was read and is in force
  kDefaults,   // no file: the built-in defaults are in force
  kExposed,    // refused: group or others may read or write the file
  kMalformed,  // refused: a line does not parse or a value is out of range
  kUnreadable, // refused: the file exists but cannot be read (or is no regular file)
};

class CKeySettings {
 public:
  // The process's settings, read at the first call; null when the file was
  // refused. status (optional) receives the load result.
  [[nodiscard]] static std::shared_ptr<const CKeySettings> Get(EKeySettingsStatus* status = nullptr);
  // What the load found, for the caller's log; empty when the settings are
  // in force. Reads the file first when Get has not.
  [[nodiscard]] static std::string GetLoadError();
  // Reads the settings again from path (null: from the environment variable
  // or the default path) and puts the result in force. For tests, which point
  // it at files of their own; programs never call it.
  static EKeySettingsStatus Reload(const char* path = nullptr);

  // The built-in defaults.
  [[nodiscard]] static CKeySettings Defaults();
  // Parses the text of a settings file. On failure settings is unchanged and
  // error (optional) names the line and the key.
  [[nodiscard]] static bool Parse(const std::string& text, CKeySettings* settings, std::string* error);

  [[nodiscard]] const std::string& GetCipherKeyText() const { return m_cipherKeyText; }
  [[nodiscard]] uint8_t GetCipherKeyFiller() const { return m_cipherKeyFiller; }
  [[nodiscard]] const std::string& GetContainerKeyText() const { return m_containerKeyText; }
  [[nodiscard]] const std::string& GetFrameKeyText() const { return m_frameKeyText; }
  [[nodiscard]] const std::string& GetHandshakeConnectionText() const { return m_handshakeConnectionText; }
  [[nodiscard]] int32_t GetTextStoreKeyNumber() const { return m_textStoreKeyNumber; }

  ~CKeySettings();
  CKeySettings(const CKeySettings& other);
  CKeySettings& operator=(const CKeySettings& other);

 private:
  CKeySettings();

  std::string m_cipherKeyText;
  uint8_t m_cipherKeyFiller = 0;
  std::string m_containerKeyText;
  std::string m_frameKeyText;
  std::string m_handshakeConnectionText;
  int32_t m_textStoreKeyNumber = 0;
};
