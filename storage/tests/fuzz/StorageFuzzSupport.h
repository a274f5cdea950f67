#pragma once
// What the storage fuzz targets share: a database folder to start each run
// from, kept in memory, and a scratch folder (a temporary folder, removed at
// exit) into which a run writes it with one file replaced by the fuzzer's
// bytes. The standard fixture database (built once per process) is the
// usual start; the conversion target starts from older-format databases.
//
// Inputs that choose a file: the first byte picks one of the names a
// target allows (modulo their number); the rest are the file's bytes.
// StorageFuzzSeeds writes each target's seed corpus in that form.
//
// Thread safety: one thread; a fuzz target runs its inputs one at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/StandardFixtureDatabase.h"
#include "support/TemporaryFolder.h"

// Ends the process as the fuzzer expects of a broken invariant.
void StorageFuzzCheck(bool condition);

// The files of a database folder by their names below it ("FileData/..."
// for the version data files).
using StorageFuzzFiles = std::map<std::string, std::vector<uint8_t>>;

// Every file below folder (an existing folder ending in '/').
[[nodiscard]] StorageFuzzFiles ReadStorageFuzzFiles(const std::string& folder);

class CStorageFuzzFolder {
 public:
  // An empty scratch folder.
  CStorageFuzzFolder();

  CStorageFuzzFolder(const CStorageFuzzFolder&) = delete;
  CStorageFuzzFolder& operator=(const CStorageFuzzFolder&) = delete;

  // The scratch folder, ending in '/'.
  [[nodiscard]] const std::string& GetPath() const { return m_folder.GetPath(); }
  [[nodiscard]] CCoreString GetPathString() const { return m_folder.GetPathString(); }

  // Empties the scratch folder and writes files into it, the file named
  // replaced by size bytes at data (added when files has no such name).
  // False when a file cannot be written.
  [[nodiscard]] bool Prepare(const StorageFuzzFiles& files, const std::string& replaced, const uint8_t* data,
                             size_t size) const;

 private:
  CTemporaryFolder m_folder{"storage-fuzz"};
};

// The standard fixture database, built once per process through the
// facade in a temporary folder and closed, with its files and its content.
class CStorageFuzzFixture {
 public:
  // The one fixture of the process; aborts when it cannot be built.
  static const CStorageFuzzFixture& Get();

  [[nodiscard]] const StorageFuzzFiles& GetFiles() const { return m_files; }
  [[nodiscard]] const CStandardFixtureDatabase& GetContent() const { return m_content; }

 private:
  CStorageFuzzFixture();

  CStandardFixtureDatabase m_content;
  StorageFuzzFiles m_files;
};

class CCoreDBDataManager;
class CCoreList;

// The longest input a target takes; longer ones are passed over.
inline constexpr size_t kStorageFuzzMaxInput = size_t{1} << 18;

// Opens the database in folder. When the open is refused, checks that the
// facade names the file and the fault; true when it opened.
[[nodiscard]] bool OpenStorageFuzzDatabase(CCoreDBDataManager& database, const CStorageFuzzFolder& folder);

// The start of the targets that open a whole database: writes base into
// folder with the file that data[0] picks from names replaced by the other
// size - 1 bytes, then OpenStorageFuzzDatabase. False also for an empty
// input. REQUIRES: names is not empty.
[[nodiscard]] bool OpenStorageFuzzDatabaseWithFile(CCoreDBDataManager& database, const CStorageFuzzFolder& folder,
                                                   const StorageFuzzFiles& base, const std::vector<std::string>& names,
                                                   const uint8_t* data, size_t size);

// Closes the open database and checks that it opens again: a database that
// opened, was worked on and was closed must not be refused.
void ReopenStorageFuzzDatabase(CCoreDBDataManager& database, const CStorageFuzzFolder& folder);

// The name that an input's first byte picks from names; the input must
// not be empty. REQUIRES: names is not empty.
[[nodiscard]] const std::string& PickStorageFuzzName(const std::vector<std::string>& names, uint8_t selector);

// The values of a list of int64 values, in list order.
[[nodiscard]] std::vector<int64_t> StorageFuzzInt64Values(CCoreList& list);

// Every live project of the open database, as the project trees list them
// from each root (each root before the projects below it).
[[nodiscard]] std::vector<int64_t> CollectStorageFuzzProjects(CCoreDBDataManager& database);

// The names of files, in their order.
[[nodiscard]] std::vector<std::string> StorageFuzzNames(const StorageFuzzFiles& files);

// The files each database-level target lets its input replace.
[[nodiscard]] std::vector<std::string> TextStoreFuzzNames();
[[nodiscard]] std::vector<std::string> AccumulationStoreFuzzNames();
[[nodiscard]] std::vector<std::string> ChangeSetStoreFuzzNames();
[[nodiscard]] std::vector<std::string> RepositoryFuzzNames();

// The oldest and newest minor version of the older databases.
inline constexpr int32_t kOlderFuzzFirstMinor = 0;
inline constexpr int32_t kOlderFuzzLastMinor = 5;

// The conversion tests' small database of format 1.minor
// (SampleOlderDatabase), written byte by byte as the programs of that
// format left it. REQUIRES: minor is 0 to 5.
[[nodiscard]] StorageFuzzFiles BuildOlderFuzzDatabase(int32_t minor);
