#pragma once
// A private folder for one test, made fresh below the system's temporary
// folder and removed with everything in it when the object ends: the
// database folder of the storage tests and the working folder of any test
// that touches files. Its verbs read, write, corrupt and cut the files in
// it, so that a test says what it does to a file in one line.
//
// Names given to the verbs are relative to the folder ("ProjectIndex.dat",
// "FileData/Version_000000001.dat"). The verbs look at the file system
// directly, past the sharing locks of the platform layer, so a test can
// snapshot or damage a file that a store holds open.
//
// Thread safety: one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CoreString.h"

class CTemporaryFolder {
 public:
  // Makes the folder, named "qv-<prefix>-" and random characters; aborts
  // the test program when no folder can be made.
  explicit CTemporaryFolder(const std::string& prefix = "test");
  // Removes the folder and everything below it.
  ~CTemporaryFolder();

  CTemporaryFolder(const CTemporaryFolder&) = delete;
  CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;

  // The folder's path, ending in '/'.
  [[nodiscard]] const std::string& GetPath() const { return m_path; }
  [[nodiscard]] CCoreString GetPathString() const { return CCoreString(m_path.c_str()); }
  // The folder's path followed by name.
  [[nodiscard]] std::string PathOf(const std::string& name) const { return m_path + name; }

  [[nodiscard]] bool FileExists(const std::string& name) const;
  // Size of the file; -1 when there is none.
  [[nodiscard]] int64_t FileSize(const std::string& name) const;
  // The file's bytes; empty when it cannot be read.
  [[nodiscard]] std::vector<uint8_t> ReadFile(const std::string& name) const;
  // Creates or replaces the file (and its missing folders) with bytes; true
  // when all were written.
  bool WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) const;
  // Exclusive-ors the byte at offset with mask; false when the file is
  // shorter.
  bool FlipByte(const std::string& name, uint64_t offset, uint8_t mask = 0xFF) const;
  // Cuts the file to length bytes (or extends it with zeros).
  bool Truncate(const std::string& name, uint64_t length) const;
  bool RemoveFile(const std::string& name) const;
  // The names of the entries of the folder (not below it), sorted.
  [[nodiscard]] std::vector<std::string> ListNames() const;
  // Removes everything in the folder, keeping the folder.
  void Empty() const;

 private:
  std::string m_path;
};
