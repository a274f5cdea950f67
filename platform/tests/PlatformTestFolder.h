#pragma once
// A fresh folder below the system's temporary folder for one platform test,
// removed with everything in it when the object ends, and the two verbs the
// tests use on its files. The platform's tests cannot use the shared
// CTemporaryFolder, which is built on the foundation.
//
// Thread safety: one thread at a time.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

class CPlatformTestFolder {
 public:
  // Named "qv-<prefix>-" and random digits; a test that cannot have one fails.
  explicit CPlatformTestFolder(const std::string& prefix) {
    std::random_device random;
    m_path = std::filesystem::temp_directory_path() /
             ("qv-" + prefix + "-" + std::to_string(random()) + std::to_string(random()));
    EXPECT_TRUE(std::filesystem::create_directory(m_path)) << m_path;
  }
  ~CPlatformTestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  CPlatformTestFolder(const CPlatformTestFolder&) = delete;
  CPlatformTestFolder& operator=(const CPlatformTestFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& Path() const { return m_path; }
  [[nodiscard]] std::string PathOf(const std::string& name) const { return (m_path / name).string(); }

  // The file's bytes; empty when it cannot be read.
  [[nodiscard]] std::string ReadText(const std::string& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Creates or replaces the file with text.
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out << text;
  }

 private:
  std::filesystem::path m_path;
};
