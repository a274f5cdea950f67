#pragma once
// CCoreDBVersionController: the version data files of one database, where
// the contents of every stored file version live (one file per project,
// CoreDBVersionDataFile.h). One per database, a member of the entity file
// manager, which stores and reads a version's contents only through it. It
// knows every file through a CCoreDBVersionControllerEntry, gives out file
// numbers, and keeps at most 750 files open at once, closing the least
// recently used when one more opens.
//
// Open descriptors: 750 version data files per open database, beside its
// index and data files and the server's sockets, are more than the usual
// default limit of 1024 descriptors allows for a few databases; the data
// server raises its limit at start-up (PlatformRaiseOpenFileLimit).
//
// Files are named "<database folder>FileData/Version_<number, 9 digits>.dat"
// and created by the first append after their entry was created.
//
// Files written since their last flush to disk are noted here, so that the
// database's durable flush (FlushFilesToDisk) flushes exactly those, also
// the ones that were closed meanwhile.
//
// Thread safety: the open list is guarded by the controller's lock, taken
// in MarkOpen, LeaveOpenList and CloseLeastRecentlyUsed; everything else
// runs on the database's transaction thread, one operation after another.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreLock.h"
#include "foundation/CoreOptimizedMap.h"
#include "foundation/CoreString.h"
#include "storage/CoreDBVersionControllerEntry.h"
#include "storage/CoreDBVersionDataOwner.h"

class CCoreDBVersionController {
 public:
  static constexpr int32_t kMaxOpenFiles = 750;
  static constexpr int32_t kOpenListBuckets = 100;

  // database is borrowed; it may be set later.
  explicit CCoreDBVersionController(CCoreDBVersionDataOwner* database = nullptr);
  // DeleteAllEntries.
  ~CCoreDBVersionController();

  CCoreDBVersionController(const CCoreDBVersionController&) = delete;
  CCoreDBVersionController& operator=(const CCoreDBVersionController&) = delete;

  void SetDatabase(CCoreDBVersionDataOwner* database) { m_database = database; }
  [[nodiscard]] CCoreDBVersionDataOwner* GetDatabase() const { return m_database; }
  // The number the next new file gets at the earliest; the repository
  // header keeps it.
  [[nodiscard]] int32_t GetNextFileNumber() const { return m_nextFileNumber; }
  void SetNextFileNumber(int32_t number) { m_nextFileNumber = number; }

  // The path of file number fileNumber. False (path emptied) without a
  // database or for a negative number. REQUIRES: path is not null.
  bool GetVersionDataFileName(int32_t fileNumber, CCoreString* path) const;
  // From the next file number on, the first number that no entry has and
  // no file on disk uses; the counter moves past each number in use. 0
  // without a database; -1 when the numbers are used up.
  [[nodiscard]] int32_t FindFreeFileNumber();
  // Makes and files an entry under a free number, moves the counter past it
  // and has the database file its records. The file number, or -1 (nothing
  // kept) without a database or when filing fails. The file itself is
  // created by the first append.
  [[nodiscard]] int32_t CreateEntry();
  // Takes over an entry loaded at database open, links it and files it by
  // its number. False (the entry is destroyed) for a null entry, a negative
  // number or one already filed.
  [[nodiscard]] bool AttachEntry(std::unique_ptr<CCoreDBVersionControllerEntry> entry);
  // Closes the entry's file, removes it from disk, has the database mark the
  // entry's index record deleted and destroys the entry. False when the
  // number is not filed.
  bool DeleteEntry(int32_t fileNumber);
  // Destroys every entry, closing its file.
  void DeleteAllEntries();
  // The entry filed under fileNumber, or null; owned by the controller.
  [[nodiscard]] CCoreDBVersionControllerEntry* FindEntry(int32_t fileNumber) const;

  // Each of the following notes the file's use (now) and then acts on it;
  // each fails (false, -1) when the number is not filed.
  // Appends contents (length above 0) under a new entry id; the id or -1.
  [[nodiscard]] int32_t AppendContents(int32_t fileNumber, const void* contents, int32_t length);
  // Reads entry entryId into buffer, which holds *length bytes; *length is
  // then the contents length (0 on failure). REQUIRES: length is not null.
  [[nodiscard]] bool ReadContents(int32_t fileNumber, int32_t entryId, void* buffer, int32_t* length);
  [[nodiscard]] bool RemoveContents(int32_t fileNumber, int32_t entryId);
  // CCoreDBVersionDataFile::Regenerate; afterwards the file may be gone.
  // A file without removed entries is left as it is, open (it joins the
  // open list as a read would), and the result is false.
  [[nodiscard]] bool RegenerateFile(int32_t fileNumber);
  // True when the number is filed and its file exists on disk.
  [[nodiscard]] bool FileExists(int32_t fileNumber) const;

  // --- durability ---------------------------------------------------------------------
  // Notes that the file fileNumber was written after its last flush to
  // disk (its entry calls this at the first such write).
  void NoteUnflushedFile(int32_t fileNumber);
  // Flushes to disk every file written since its last flush, in the order
  // they were first written (with everyFile every file of every entry,
  // written or not), closed ones included (CCoreDBVersionDataFile::
  // FlushToDisk). True when all went to disk; false stops at the first that
  // did not, which stays noted with those after it.
  [[nodiscard]] bool FlushFilesToDisk(bool everyFile);

  // The entry's file has opened: adds it to the open list, first closing
  // the least recently used file when kMaxOpenFiles are open.
  void MarkOpen(CCoreDBVersionControllerEntry* entry);
  // The entry's file has closed: takes it off the open list.
  void LeaveOpenList(CCoreDBVersionControllerEntry* entry);
  // Closes the file of the open entry with the oldest last use (the first
  // opened among equals). False when none is open.
  bool CloseLeastRecentlyUsed();
  [[nodiscard]] int32_t GetOpenFileCount() const;

  // With both above 0, contents reads go through read-ahead windows
  // (CCoreDBVersionDataFile::SetReadWindows) on the kWindowedFiles files
  // read most recently, so that the memory they hold stays bounded; 0 turns
  // them off everywhere. Entries attached or created later follow it.
  void SetReadWindows(int64_t windowBytes, int32_t windowCount);
  static constexpr size_t kWindowedFiles = 32;

 private:
  // The entry filed under fileNumber with its last use set to now; null when none.
  [[nodiscard]] CCoreDBVersionControllerEntry* Use(int32_t fileNumber);
  // Gives entry's file windows when they are on, taking them from the file
  // windowed longest ago when kWindowedFiles have them.
  void WindowForReading(CCoreDBVersionControllerEntry* entry);
  void ForgetWindowed(int32_t fileNumber);

  CCoreDBVersionDataOwner* m_database = nullptr;
  int32_t m_nextFileNumber = 0;
  // File number to entry; the entries belong to the map.
  CCoreOptimizedMap m_entries;
  mutable CCoreLock m_lock;
  // File number to entry (borrowed from m_entries), in the order opened.
  CCoreOptimizedMap m_openList QV_GUARDED_BY(m_lock);
  int64_t m_windowBytes = 0;
  int32_t m_windowCount = 0;
  // Numbers of the files that have windows, the one read last at the back.
  std::vector<int32_t> m_windowed;
  // Numbers of the files written since their last flush to disk, in the
  // order of their first write; a number whose entry is gone is skipped.
  std::vector<int32_t> m_unflushed;
};
