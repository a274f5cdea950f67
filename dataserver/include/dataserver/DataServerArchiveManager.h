#pragma once
// CDataServerArchiveManager: one database archive, written, recognised or
// restored. A backup writes every file of a closed database folder into a
// single archive file, block-compressed with a CRC-32 per block; the
// restore transaction fills a new, empty folder from one; the folder
// listing asks whether a file is an archive. It is made on the stack of
// the operation that uses it and keeps nothing between uses.
//
// Archive layout (little-endian; positions from the start of the file):
//   header, 72 bytes
//     0   18  "QVDatabaseArchive" and a zero byte
//     18  22  zero
//     40  4   int32 format version, 1
//     44  8   int64 archive time, UTC FILETIME
//     52  4   int32 number of files n
//     56  4   int32 size of the file table in bytes
//     60  4   zero
//     64  8   int64 size of the whole archive
//   file table, n records of 24 + T(path) bytes (T: the text's bytes with
//   its terminator, + 8)
//     0   8   int64 position of the file's header
//     8   8   int64 file size
//     16  text the path below the database folder, "/"-separated
//   per file, in table order
//     0   8   int64 creation time (kept; not restored on this platform)
//     8   8   int64 last-write time
//     16  8   int64 last-access time
//     24  4   int32 number of blocks b, then b blocks:
//       0   4   int32 stored length s
//       4   4   int32 original length (at most 10240000)
//       8   4   int32 CRC-32 of the original bytes
//       12  1   1 when the stored bytes are imploded (binary, 4096)
//       13  3   zero
//       16  s   the stored bytes
//
// A write goes to "<archive>.tmp", is flushed and renamed to its name only
// when whole; a failed one leaves no file. A link at the temporary name is
// never followed (the write fails), and a leftover temporary file is
// emptied only when no other hard link names it. A restore checks every
// count, length and path against the file before it allocates or writes,
// refuses a path that could leave the target, and removes what it wrote
// when it fails.
//
// Thread safety: one thread uses an object.

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/CompressionManager.h"
#include "foundation/CoreString.h"
#include "foundation/FileInterface.h"
#include "platform/Clock.h"

class CDataServerArchiveManagerFileEntry {
 public:
  CDataServerArchiveManagerFileEntry() = default;
  virtual ~CDataServerArchiveManagerFileEntry() = default;

  // Below the database folder, "/"-separated.
  CCoreString m_relativePath;
  uint64_t m_size = 0;
  int64_t m_headerPosition = 0;
  QVFileTime m_creationTime = 0;
  QVFileTime m_lastWriteTime = 0;
  QVFileTime m_lastAccessTime = 0;
  int32_t m_blockCount = 0;
  int64_t m_tablePosition = 0;
};

class CDataServerArchiveManager {
 public:
  static constexpr int32_t kHeaderSize = 72;
  static constexpr int32_t kFormatVersion = 1;
  static constexpr int32_t kBlockSize = 10240000;
  static constexpr int32_t kBlockHeaderSize = 16;
  static constexpr int32_t kFileHeaderSize = 28;
  static constexpr int32_t kTableRecordFixed = 24;
  static constexpr const char* kMagic = "QVDatabaseArchive";
  static constexpr int32_t kMagicSize = 18;
  static constexpr const char* kTemporarySuffix = ".tmp";
  // The first bytes of a larger block are compressed on their own first;
  // when they do not shrink, the block and the rest of its file are stored
  // as read.
  static constexpr int32_t kCompressionProbeSize = 65536;

  CDataServerArchiveManager();
  virtual ~CDataServerArchiveManager();

  CDataServerArchiveManager(const CDataServerArchiveManager&) = delete;
  CDataServerArchiveManager& operator=(const CDataServerArchiveManager&) = delete;

  // POSIX paths; a folder held by a walk may be given by its
  // CPlatformHeldEntry::GetPath().
  void SetDatabaseFolder(const CCoreString& folder) { m_databaseFolder = folder; }
  void SetOutputFolder(const CCoreString& folder) { m_outputFolder = folder; }
  void SetBaseFileName(const CCoreString& name) { m_baseFileName = name; }
  void SetArchivePathToRead(const CCoreString& path) { m_archivePathToRead = path; }
  void SetTimeStampFlag(bool stamp) { m_timeStamp = stamp; }
  // Told after each block written, with the blocks written so far.
  void SetBlockWrittenCallback(std::function<void(int64_t)> callback) { m_blockWritten = std::move(callback); }

  // The archive's path: the output folder, "/", the base file name; with
  // the time stamp "<title>_<FormatFileTimeForFileName(time)><extension>".
  [[nodiscard]] CCoreString BuildArchivePath(QVFileTime archiveTime) const;

  // Writes the archive of every file of the database folder and below it
  // (never an archive, nor a file in the output folder, which is told by
  // its device and inode, whatever path names it), at the current UTC
  // time. False for an empty output folder, base file name or database
  // folder, and on any failure to read or write; no archive is left then.
  [[nodiscard]] bool WriteArchive();
  // The path the last WriteArchive chose (also when it failed).
  [[nodiscard]] const CCoreString& GetArchivePath() const { return m_archivePath; }

  // The file at path is not empty and starts with the magic and a version
  // of at most 1.
  [[nodiscard]] static bool IsArchive(const CCoreString& path);

  // Restores the archive to read into the database folder (made when
  // missing). False for empty paths, a file that is no archive, a count,
  // length or path the file cannot hold or that leaves the folder, a block
  // whose CRC-32 or length differs, an archive without files and any
  // failure to write; every file and folder it made is removed then.
  [[nodiscard]] bool RestoreArchive();

 private:
  struct ArchiveHeader {
    int32_t version = 0;
    QVFileTime time = 0;
    int32_t fileCount = 0;
    int32_t tableSize = 0;
    int64_t totalSize = 0;
  };

  [[nodiscard]] static bool ReadHeader(CFileInterface& file, ArchiveHeader* header);
  [[nodiscard]] bool ListFiles();
  [[nodiscard]] bool WriteHeader(int32_t tableSize, int64_t totalSize);
  [[nodiscard]] bool WriteTable();
  [[nodiscard]] bool WriteFileData(CDataServerArchiveManagerFileEntry& entry);
  [[nodiscard]] bool ReadTable(const ArchiveHeader& header, int64_t archiveSize);
  [[nodiscard]] bool RestoreFile(const CDataServerArchiveManagerFileEntry& entry, int64_t archiveSize);
  // Makes the folders of target below the database folder, noting the ones
  // it made.
  [[nodiscard]] bool MakeFoldersOf(const CCoreString& target);
  void RemoveWhatWasRestored();

  CCoreString m_databaseFolder;
  CCoreString m_outputFolder;
  CCoreString m_baseFileName;
  CCoreString m_archivePath;
  CCoreString m_archivePathToRead;
  bool m_timeStamp = true;
  QVFileTime m_archiveTime = 0;
  std::vector<CDataServerArchiveManagerFileEntry> m_entries;
  CFileInterface m_archive;
  int32_t m_tableSize = 0;
  CCompressionManager m_compression;
  std::vector<uint8_t> m_readBuffer;
  std::vector<uint8_t> m_outputBuffer;
  int64_t m_blocksWritten = 0;
  std::function<void(int64_t)> m_blockWritten;
  // What a restore made, to be removed when it fails.
  std::vector<CCoreString> m_restoredFiles;
  std::vector<CCoreString> m_madeFolders;
};
