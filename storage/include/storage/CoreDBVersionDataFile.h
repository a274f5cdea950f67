#pragma once
// CCoreDBVersionDataFile: one version data file (CoreDBVersionDataHeader.h),
// the stored contents of every version of every file of one project. Each
// stored version is one entry, appended whole as it was given and found
// again by its entry id; removing only flags the entry. The space of removed
// contents comes back when the table grows or the file is regenerated.
//
// Each CCoreDBVersionControllerEntry embeds one and the controller drives it
// (opening lazily, closing the least recently used). A file without an entry
// is addressed by its path override alone and joins no open list.
//
// Surviving a crash and bad files:
// - A file is created only where none exists; an existing file that does not
//   open (held by another opener, unreadable, a damaged header) is left as it
//   is and every operation on it fails. The one exception is an empty file,
//   which is what a crash during creation leaves: it is given its header.
// - An append writes the contents at the end, then the header's counts, then
//   the entry, so an interruption loses at most the new entry.
// - GrowTable and Regenerate write the new file beside the old one, flush it
//   and rename it over the old one: the old file stays whole until then.
// - Appends are not flushed to disk one by one: the file notes that it was
//   written (and tells its entry, so that the controller knows which files
//   the next durable flush must flush), also while it is closed, until
//   FlushToDisk succeeds.
// - What the file says is checked before it is used: an overflow table that
//   does not fit in the file refuses the header, and an entry whose contents
//   would lie outside the file fails its read.
//
// Entry ids are int32; contents lengths are int32 and above 0.
//
// Thread safety: none; used on the database's transaction thread only. The
// open list it joins and leaves is guarded by the controller.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/CoreList.h"
#include "foundation/CoreString.h"
#include "foundation/FileReadWindows.h"
#include "platform/File.h"
#include "storage/CoreDBVersionDataHeader.h"
#include "storage/CoreDBVersionDataOwner.h"

class CCoreDBVersionControllerEntry;

class CCoreDBVersionDataFile {
 public:
  // database and entry are borrowed; either may be null (no database: every
  // open and create fails; no entry: the path override names the file).
  explicit CCoreDBVersionDataFile(CCoreDBVersionDataOwner* database = nullptr,
                                  CCoreDBVersionControllerEntry* entry = nullptr);
  // Close.
  ~CCoreDBVersionDataFile();

  CCoreDBVersionDataFile(const CCoreDBVersionDataFile&) = delete;
  CCoreDBVersionDataFile& operator=(const CCoreDBVersionDataFile&) = delete;

  void SetDatabase(CCoreDBVersionDataOwner* database) { m_database = database; }
  // When not empty, used instead of the entry's file name.
  void SetPathOverride(const CCoreString& path) { m_pathOverride = path; }
  // The path override, else the entry's file name; empty without either.
  [[nodiscard]] CCoreString GetPath() const;

  // True when the file is open or EnsureOpen succeeds. Otherwise creates it
  // (and its folder), only where nothing exists yet or an empty file lies,
  // with the database's version, used count 0, no overflow table, next
  // entry id 0 and 250 free entries, and flushes it. False without a
  // database or a path, when something else lies at the path, or when the
  // header cannot be written (the new file is then removed).
  [[nodiscard]] bool CreateFile();
  // True when open; else opens the existing file for reading and writing,
  // nobody else, and ReadHeader. False (the file closed and untouched) when
  // either fails. On success the file joins its controller's open list.
  [[nodiscard]] bool EnsureOpen();
  // Reads and checks the header and the overflow table of the open file.
  // False without a database, for a file shorter than the header, a wrong
  // magic, a major version above the database's, or a damaged header.
  [[nodiscard]] bool ReadHeader();
  // Writes the header and the overflow table at offset 0.
  [[nodiscard]] bool WriteHeader();
  // Closes the file and forgets its header; leaves the open list. What was
  // written and not yet flushed stays noted (HasUnflushedWrites).
  void Close();
  // When the file was written since it was last flushed to disk (or, with
  // everyFile, in any case), flushes it, and its folder after its creation;
  // a closed file is opened for that alone. True when that succeeded or
  // there was nothing to flush (no file at the path any more: nothing of it
  // can be kept); false leaves the writes noted.
  [[nodiscard]] bool FlushToDisk(bool everyFile = false);
  // True when something was written to the file since it was last flushed.
  [[nodiscard]] bool HasUnflushedWrites() const { return m_unflushed; }

  // Appends length bytes at contents as a new entry with id (the next entry
  // id when -1); creates the file first when there is none, and grows the
  // table when it is full. The entry id, or -1: no contents, a length below
  // 1, a file that does not open, no id left, or a failed write (what was
  // stored before stays readable).
  [[nodiscard]] int32_t AppendEntry(const void* contents, int32_t length, int32_t id);
  // Reads the contents of entry id into buffer, which holds *length bytes;
  // *length is then the contents length. False (*length 0) for a null
  // buffer, a negative id, no such entry or a removed one, a buffer too
  // small, or a contents record that does not match its entry.
  // REQUIRES: length is not null.
  [[nodiscard]] bool ReadEntry(void* buffer, int32_t* length, int32_t id);
  // Flags entry id removed, writes it and flushes the file. False for a
  // negative id, a file that does not open, no such entry or a failed write.
  [[nodiscard]] bool RemoveEntry(int32_t id);
  // When no entry is free, rewrites the file with a larger overflow table
  // (250 entries when it has none, else four times as many), copying the live contents and leaving the removed ones
  // behind (their entries stay, flagged). True when the open file has a
  // free entry afterwards; false when the file does not open or the rewrite
  // failed (the file is then as it was).
  [[nodiscard]] bool GrowTable();
  // When entries are removed, rewrites the file with its live entries only,
  // in table order under their ids, with a fresh header of the database's
  // version; with no live entry left, removes the file. True when the file
  // was rewritten or removed; false when nothing was removed or on failure
  // (the file is then as it was). The file is closed afterwards.
  [[nodiscard]] bool Regenerate();

  // The entry with id, first in table order; null for a negative id, none,
  // or a file that is not open. Valid until the next change of the file.
  [[nodiscard]] const CCoreDBVersionDataEntry* FindEntry(int32_t id) const;
  // The first free entry; null when every entry is filled or the file is not
  // open. Valid until the next change of the file.
  [[nodiscard]] const CCoreDBVersionDataEntry* FindFreeEntry() const;
  // True when the file is open and an entry is removed.
  [[nodiscard]] bool HasRemovedEntries() const;
  // Empties list, switches it to int32 values and adds the id of every live
  // entry, in table order. REQUIRES: list is not null.
  void ListLiveEntries(CCoreList* list) const;

  [[nodiscard]] bool IsOpen() const { return m_file.IsOpen(); }
  // Contents reads of at most windowBytes are then served from up to
  // windowCount windows of the file read ahead (CFileReadWindows); every
  // write, open and close forgets them. 0 turns this off and frees them.
  void SetReadWindows(int64_t windowBytes, int32_t windowCount) { m_readWindows.Configure(windowBytes, windowCount); }
  // The header's fields while open (defaults when closed).
  [[nodiscard]] const CCoreDBVersionDataHeader& GetHeader() const { return m_header; }

 private:
  [[nodiscard]] int64_t FindSlot(int32_t id) const;
  [[nodiscard]] int64_t FindFreeSlot() const;
  void ForgetHeader();
  // Files the entry at slot under its id; a repeated id keeps its first
  // place in table order.
  void IndexSlot(int64_t slot);
  // Files every filled entry of the table anew, in table order, with room
  // for as many again.
  void IndexAllSlots();
  [[nodiscard]] size_t FirstCellOf(int32_t id) const;
  // Reads or writes all count bytes at offset, in one positioned call.
  [[nodiscard]] bool ReadAt(int64_t offset, void* buffer, int64_t count);
  [[nodiscard]] bool WriteAt(int64_t offset, const void* buffer, int64_t count);
  // Notes a write before it is made; the entry hears of the first.
  void NoteWrite();
  // The used count, overflow capacity and next entry id, in one write.
  [[nodiscard]] bool WriteCounts();
  [[nodiscard]] bool WriteSlot(int64_t slot);
  [[nodiscard]] bool WriteContentsRecord(const void* contents, int32_t length);
  // True when entry's contents record lies inside the file, after the table.
  [[nodiscard]] bool ContentsFit(const CCoreDBVersionDataEntry& entry) const;
  // Writes header and table (offsets of the live entries already set) and
  // the live contents of this file into a new file at temporaryPath, and
  // renames it over this one. False leaves this file as it was.
  [[nodiscard]] bool RewriteInto(const CCoreString& temporaryPath, const CCoreDBVersionDataHeader& header,
                                 std::vector<CCoreDBVersionDataEntry> table,
                                 const std::vector<int64_t>& sourceSlots);
  [[nodiscard]] bool Initialise();

  CCoreDBVersionDataOwner* m_database = nullptr;
  CCoreDBVersionControllerEntry* m_entry = nullptr;
  CCoreString m_pathOverride;
  CPlatformFile m_file;
  CFileReadWindows m_readWindows;
  // The header's fields and the whole table (header entries, then the
  // overflow table), as on disk; the table is empty while closed.
  CCoreDBVersionDataHeader m_header;
  std::vector<CCoreDBVersionDataEntry> m_table;
  // The slot of the first entry with each id, by open addressing: a cell
  // holds a slot number or -1, and the id is that of the entry the slot
  // names (a filled entry keeps its id). At most half the cells are used.
  std::vector<int32_t> m_slotCells;
  int64_t m_usedCells = 0;
  int32_t m_cellShift = 32;
  // Where the next contents record goes: the size of the file.
  int64_t m_end = 0;
  // Holds a small contents record so that it moves in one write or read.
  std::vector<uint8_t> m_recordBuffer;
  // Written since the last flush to disk; kept while the file is closed.
  bool m_unflushed = false;
  // Created, and its folder not flushed since.
  bool m_folderUnflushed = false;
};
