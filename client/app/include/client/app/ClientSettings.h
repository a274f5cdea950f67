#pragma once
// CClientSettings: the installation's settings of the graphical client,
// QVClient.settings beside QVClient.cfg in the user's data folder (the
// environment variable QV_CLIENT_SETTINGS names another path). Read once at
// start by QVClient's main.
//
//   # comment
//   report_font_folder = /usr/share/fonts/truetype/msttcorefonts
//   workitem_library = /opt/veltmark/libVeltmarkClientInt.so
//   workitem_library_sha256 = <64 hexadecimal digits>
//   support_address = support@example.com
//
// One "key = value" a line; blanks around key and value are dropped; "#"
// lines and blank lines are ignored. Every key is optional. A file that
// another user owns, that group or others may read or write, or that holds
// an unknown or repeated key or a line without "=" is refused whole: every
// key is empty then, since such a file may name a library to load.
//
// Thread safety: none of its own; read once at start-up, then only read.

#include <cstddef>
#include <string>

enum class EClientSettingsResult {
  kRead,     // the file was read whole, or is missing (every key empty)
  kRefused,  // see above; every key is empty
};

class CClientSettings {
 public:
  static constexpr size_t kMaxFileSize = 64 * 1024;

  // QV_CLIENT_SETTINGS when set and not empty, else "QVClient.settings" in
  // the user's data folder.
  [[nodiscard]] static std::string DefaultPath();

  // Reads the file at path; on kRefused *problem (when not null) says what
  // was wrong without quoting a value.
  [[nodiscard]] EClientSettingsResult Load(const std::string& path, std::string* problem);

  [[nodiscard]] const std::string& GetReportFontFolder() const { return m_reportFontFolder; }
  [[nodiscard]] const std::string& GetWorkItemLibrary() const { return m_workItemLibrary; }
  [[nodiscard]] const std::string& GetWorkItemLibrarySha256() const { return m_workItemLibrarySha256; }
  [[nodiscard]] const std::string& GetSupportAddress() const { return m_supportAddress; }

 private:
  void Clear();

  std::string m_reportFontFolder;
  std::string m_workItemLibrary;
  std::string m_workItemLibrarySha256;
  std::string m_supportAddress;
};
