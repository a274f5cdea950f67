// Writes the seed corpora of the storage fuzz targets from the databases
// they start from: the standard fixture database's own files, and the
// older-format databases of the conversion target, each in the input form
// of its target (StorageFuzzSupport.h). Files beyond kMaxSeedSize are cut
// to it, so that the committed corpora stay small; a cut file is still a
// seed of its kind.
//
// Usage: qv_storage_fuzz_seeds CORPUS_ROOT (storage/tests/fuzz/corpus)

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StorageFuzzSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxSeedSize = 8192;

// "FileData/Version_000000000.dat" gives "Version_000000000".
std::string SeedName(const std::string& fileName) { return fs::path(fileName).stem().string(); }

bool WriteSeed(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& prefix,
               const std::vector<uint8_t>& bytes) {
  std::error_code error;
  fs::create_directories(folder, error);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(prefix.data()), static_cast<std::streamsize>(prefix.size()));
  const size_t kept = std::min(bytes.size(), kMaxSeedSize);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(kept));
  out.flush();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    return false;
  }
  return true;
}

// One seed per name, its first byte the name's place in names.
bool WriteChosenFiles(const fs::path& folder, const StorageFuzzFiles& files, const std::vector<std::string>& names) {
  bool written = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto file = files.find(names[i]);
    if (file == files.end()) {
      std::fprintf(stderr, "the database has no %s\n", names[i].c_str());
      return false;
    }
    written = WriteSeed(folder, SeedName(names[i]), {static_cast<uint8_t>(i)}, file->second) && written;
  }
  return written;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_ROOT\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  const StorageFuzzFiles& fixture = CStorageFuzzFixture::Get().GetFiles();
  bool written = true;
  for (const auto& [name, bytes] : fixture) {
    if (EndsWith(name, "Index.dat")) {
      written = WriteSeed(root / "StorageIndexFile", SeedName(name), {}, bytes) && written;
    }
    if (name.rfind("FileData/", 0) == 0) {
      written = WriteSeed(root / "StorageVersionDataFile", SeedName(name), {}, bytes) && written;
    }
  }
  written = WriteChosenFiles(root / "StorageRepositoryFile", fixture, RepositoryFuzzNames()) && written;
  written = WriteChosenFiles(root / "StorageTextData", fixture, TextStoreFuzzNames()) && written;
  written = WriteChosenFiles(root / "StorageAccumulationData", fixture, AccumulationStoreFuzzNames()) && written;
  written = WriteChosenFiles(root / "StorageChangeSetData", fixture, ChangeSetStoreFuzzNames()) && written;
  written = WriteChosenFiles(root / "StorageDatabaseOpen", fixture, StorageFuzzNames(fixture)) && written;

  // The conversion reads the files that hold records; the empty indexes of
  // an older database are left to the fuzzer.
  const std::vector<std::string> converted = {"HierarchyData.dat",    "ProjectIndex.dat",  "FileIndex.dat",
                                              "FileVersionIndex.dat", "AccumulationData.dat", "AccumulationIndex.dat",
                                              "ChangeSetData.dat",    "ChangeSetCategoryIndex.dat"};
  for (int32_t minor = kOlderFuzzFirstMinor; minor <= kOlderFuzzLastMinor; ++minor) {
    const StorageFuzzFiles older = BuildOlderFuzzDatabase(minor);
    const std::vector<std::string> names = StorageFuzzNames(older);
    for (const std::string& name : converted) {
      const auto place = std::find(names.begin(), names.end(), name);
      if (place == names.end()) {
        std::fprintf(stderr, "the 1.%d database has no %s\n", static_cast<int>(minor), name.c_str());
        return 1;
      }
      const std::vector<uint8_t> prefix = {static_cast<uint8_t>(minor - kOlderFuzzFirstMinor),
                                           static_cast<uint8_t>(place - names.begin())};
      written = WriteSeed(root / "StorageConversion", "1." + std::to_string(minor) + "-" + SeedName(name), prefix,
                          older.at(name)) &&
                written;
    }
  }
  return written ? 0 : 1;
}
