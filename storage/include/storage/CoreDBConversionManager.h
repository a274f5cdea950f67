#pragma once
// CCoreDBConversionManager: brings a database of format 1.0 to 1.5 to the
// current format 1.6, in place, one step per minor version. The entity file
// manager builds one on its stack in ConvertIfNeeded, right after an open
// whose repository header was older than 1.6, before any other operation.
// Not for 1.6 databases, and not while the database is in use.
//
// The steps and what each rewrites (record layouts of 1.6 in the record
// headers; the older ones below):
//   step  from  to   file rewritten         change
//   0     1.0   1.1  "AccumulationData.dat" counter records 28 -> 32 bytes
//   1     1.1   1.2  "HierarchyData.dat"    file records 106 -> 118
//   2     1.2   1.3  "HierarchyData.dat"    project and file records -> 126
//   3     1.3   1.4  "HierarchyData.dat"    header 716 -> 732: the two totals
//   4     1.4   1.5  "HierarchyData.dat"    projects -> 118, files -> 106,
//                                           trailing ids -> move pairs
//   5     1.5   1.6  "ChangeSetData.dat"    category records 52 -> 64
//
// Older record layouts, as offsets of the old record:
//   accumulation 1.0 (28): parent id 0, three counters 8/12/16, time 20;
//     in 1.1 the merge counter 0 is at 20 and the time at 24.
//   file 1.2 (118): the 1.6 record, int32 removal value at 106, the
//     creation time copied at 110.
//   project 1.3/1.4 (126), file 1.3/1.4 (126): the 1.2 record and an id at
//     118; in 1.4 a set id names the other project or file of a move (for a
//     file only with removal value 1 or 3).
//   category 1.5 (52): bytes 0-35 of the 1.6 record, then its bytes 48-63.
// Headers of 1.0 to 1.3 end at 716 (no totals).
//
// Every step writes its file and the index files that point into it as
// new files and swaps them in together (CCoreDBStoreCompaction), with the
// stores closed. Every index entry is carried, deleted ones included: one
// whose record is not of its kind and old size (or, for the steps of the
// repository, lies outside the file) is kept marked deleted at position 0,
// so no entry points into unrelated bytes. A step that cannot read or
// write swaps nothing in.
//
// The database's version is the repository header's. The repository steps
// write the next version into the header of the new repository they swap
// in; steps 0 and 5 rewrite the repository header once their swap is done.
// An interruption between such a swap and that header leaves the step to
// run again: step 0 recognises the layout it writes, step 5 takes 64-byte
// categories as they are. So a conversion that stops resumes at the next
// open from its first unfinished step, and no open reads records of an
// older size as 1.6.
//
// Thread safety: none; runs on the database's transaction thread.

#include <cstdint>

class CCoreDBFileManager;

class CCoreDBConversionManager {
 public:
  // fileManager (may be null; not owned) is the open manager to convert.
  explicit CCoreDBConversionManager(CCoreDBFileManager* fileManager = nullptr) : m_fileManager(fileManager) {}
  virtual ~CCoreDBConversionManager() = default;

  CCoreDBConversionManager(const CCoreDBConversionManager&) = delete;
  CCoreDBConversionManager& operator=(const CCoreDBConversionManager&) = delete;

  // Runs the steps from GetStartingMinorVersion up to 5, then closes and
  // opens the file manager again; true when that open succeeded. False
  // without a file manager, when there is nothing to convert (6), and when
  // a step fails (the later steps are not run; the file manager may be
  // closed or open).
  [[nodiscard]] bool Convert();

  // The minor version of the repository header read at the last open when
  // its major version is 1 and its minor 0 to 5; otherwise 6 (nothing to
  // do), also without a file manager.
  [[nodiscard]] int32_t GetStartingMinorVersion() const;

  // Runs the step that converts minor version step (0 to 5) to the next;
  // true when its files are in place and the file manager opened again.
  // Step 6 does nothing and is true; any other value is false.
  // REQUIRES: the file manager is open, at minor version step.
  [[nodiscard]] bool RunConversionStep(int32_t step);

 private:
  [[nodiscard]] bool ConvertAccumulationStore();
  [[nodiscard]] bool ConvertRepository(int32_t step);
  [[nodiscard]] bool ConvertChangeSetStore();
  // Writes the repository header of the open file manager with minor
  // version minor.
  [[nodiscard]] bool WriteRepositoryVersion(int32_t minor);

  CCoreDBFileManager* m_fileManager = nullptr;
};
