/*
 * Packs the files below a database folder into one archive file and unpacks such an archive again.
 * Writing lists the files, puts down a provisional header and table, appends each file's blocks
 * and then fills in the positions and sizes known only by then; a rename from a temporary name
 * completes it. Reading checks the header and the whole table before it creates a file, and takes
 * back what it created when a step fails. Both directions share the archive handle, the entry list
 * and the two buffers, so one object can do only one job at a time.
 */
#include "dataserver/DataServerArchiveManager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "foundation/Checksum.h"
#include "foundation/CoreList.h"
#include "foundation/CoreTime.h"
#include "foundation/PathHelpers.h"
#include "foundation/VLStringManager.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "transport/CommFrameHeader.h"

#include "server/DataServerPathText.h"

namespace {

// The components of an archive's entry path, "/" and "\" both separating;
// false for anything that could name a place outside the target: an empty
// or absolute path, an empty, "." or ".." component, a drive letter or a
// control character.
bool SplitEntryPath(const std::string& path, std::vector<std::string>* parts) {
  parts->clear();
  if (path.empty() || path.front() == '/' || path.front() == '\\') {
    return false;
  }
  std::string part;
  // Runs one step past the end with a made-up "/", so the last component gets the same checks as
  // the others. "a/b" gives a and b; "a/" is refused because an empty component follows the
  // separator.
  for (size_t i = 0; i <= path.size(); ++i) {
    const char c = i < path.size() ? path[i] : '/';
    if (c == '/' || c == '\\') {
      if (part.empty() || part == "." || part == "..") {
        return false;
      }
      parts->push_back(part);
      part.clear();
      continue;
    }
    // The cast matters where char is signed: a byte above 0x7F would be negative and be taken for
    // a control character.
    if (c == ':' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
    part.push_back(c);
  }
  return !parts->empty();
}

// Grows buffer to at least size bytes; blocks are at most kBlockSize, and
// small files need no buffers of that size.
void Reserve(std::vector<uint8_t>& buffer, int32_t size) {
  // The buffer never shrinks here, so bytes beyond size may be left from an earlier block; callers
  // pass the length along and do not use the vector's size.
  if (buffer.size() < static_cast<size_t>(size)) {
    buffer.resize(static_cast<size_t>(size));
  }
}

}  // namespace

CDataServerArchiveManager::CDataServerArchiveManager() = default;

CDataServerArchiveManager::~CDataServerArchiveManager() { m_archive.Close(); }

// Without the time stamp the name is the base file name itself, so each write replaces the last
// archive. With it, the formatted time goes between title and extension.
CCoreString CDataServerArchiveManager::BuildArchivePath(QVFileTime archiveTime) const {
  std::string path = TrimmedPath(PathText(m_outputFolder));
  // The root already ends in its separator; other trimmed paths need one.
  if (path != "/") {
    path += "/";
  }
  if (!m_timeStamp) {
    return CCoreString((path + PathText(m_baseFileName)).c_str());
  }
  path += PathText(GetFileTitle(m_baseFileName));
  path += "_";
  path += PathText(FormatFileTimeForFileName(archiveTime));
  // No dot is added here, so the extension has to bring its own.
  path += PathText(GetFileExtension(m_baseFileName));
  return CCoreString(path.c_str());
}

// --- writing ------------------------------------------------------------------------------------

bool CDataServerArchiveManager::ListFiles() {
  // Trimmed, so that its length plus one is where a file's relative path starts.
  const std::string folder = TrimmedPath(PathText(m_databaseFolder));
  // The output folder is known by what it is, not by its name: the name
  // it was given need not be the one the database folder's listing uses.
  PlatformPathInfo output;
  const bool outputExists =
      PlatformGetPathInfo(TrimmedPath(PathText(m_outputFolder)), true, &output) == PlatformFileResult::kOk &&
      output.kind == PlatformPathKind::kFolder;
  // Each folder's answer is kept: most files share their folders.
  std::map<std::string, bool> inOutput;
  // Climbs from a folder towards the database folder until it meets a known answer, the output
  // folder or the top, then stores the result for each folder it passed. With the output at /db/a,
  // a file in /db/a/b walks /db/a/b and /db/a, and both are kept as true.
  const auto isInOutput = [&](std::string at) {
    if (!outputExists) {
      return false;
    }
    std::vector<std::string> walked;
    bool inside = false;
    for (;;) {
      if (const auto known = inOutput.find(at); known != inOutput.end()) {
        inside = known->second;
        break;
      }
      walked.push_back(at);
      PlatformPathInfo info;
      // Device and inode together identify a folder, whatever path led to it.
      if (PlatformGetPathInfo(at, true, &info) == PlatformFileResult::kOk && info.device == output.device &&
          info.inode == output.inode) {
        inside = true;
        break;
      }
      // The database folder itself has been compared by now; nothing above it is looked at.
      if (at.size() <= folder.size()) {
        break;
      }
      const size_t slash = at.rfind('/');
      // A slash at index 0 is the root and has to stay, or the path would become empty.
      at.resize(slash == 0 ? 1 : slash);
    }
    for (const std::string& seen : walked) {
      inOutput[seen] = inside;
    }
    return inside;
  };
  CCoreList files;
  // Has to come before the search fills the list, since the payloads are read as strings below.
  files.UseStringValues();
  FindFilesInTree(CCoreString(folder.c_str()), files);
  for (void* payload = files.IterFirst(); payload != nullptr; payload = files.IterNext()) {
    const std::string path = PathText(*static_cast<const CCoreString*>(payload));
    // The archive being written, and earlier ones, are no part of the
    // database, wherever the output folder lies.
    if (!IsSameOrBelowPath(folder, path) || path.size() <= folder.size() + 1 ||
        isInOutput(path.substr(0, path.rfind('/'))) || IsArchive(CCoreString(path.c_str()))) {
      continue;
    }
    CDataServerArchiveManagerFileEntry entry;
    // With the folder /db, the file /db/a/x.dat is kept as a/x.dat. The length check above ensures
    // that something is left.
    entry.m_relativePath = CCoreString(path.substr(folder.size() + 1).c_str());
    const QVFileTime now = PlatformGetClock().GetSystemFileTime();
    // Stand until WriteFileData reads the file's own times, and remain if it cannot.
    entry.m_creationTime = entry.m_lastWriteTime = entry.m_lastAccessTime = now;
    m_entries.push_back(entry);
  }
  files.IterEnd();
  // An empty listing fails the write; ReadTable would refuse an archive without files too.
  return !m_entries.empty();
}

// Called twice for each archive: first with zero sizes to take up the space, then with the real
// ones. It writes at offset 0 both times.
bool CDataServerArchiveManager::WriteHeader(int32_t tableSize, int64_t totalSize) {
  uint8_t header[kHeaderSize] = {};
  // The magic is copied without its terminator; bytes not set below stay zero. ReadHeader uses the
  // same offsets, so a change here has to be made there as well.
  std::memcpy(header, kMagic, std::strlen(kMagic));
  SetFrameInt32(header + 40, 0, kFormatVersion);
  SetFrameInt64(header + 44, 0, static_cast<int64_t>(m_archiveTime));
  SetFrameInt32(header + 52, 0, static_cast<int32_t>(m_entries.size()));
  SetFrameInt32(header + 56, 0, tableSize);
  SetFrameInt64(header + 64, 0, totalSize);
  return m_archive.WriteAt(0, header, kHeaderSize);
}

// Writes the records back to back after the header. The first 16 bytes of each stay zero until
// WriteFileData knows the file's position and size.
bool CDataServerArchiveManager::WriteTable() {
  int64_t position = kHeaderSize;
  for (CDataServerArchiveManagerFileEntry& entry : m_entries) {
    // The size depends on the path's length. ReadTable steps through the table by the same
    // formula, so the two have to stay equal.
    const int64_t recordSize = kTableRecordFixed + CVLStringManager::GetStoredSize(entry.m_relativePath);
    std::vector<uint8_t> record(static_cast<size_t>(recordSize), 0);
    CVLStringManager text;
    if (!text.SetBuffer(record.data() + 16) || !text.WriteString(entry.m_relativePath) ||
        !m_archive.WriteAt(position, record.data(), recordSize)) {
      return false;
    }
    // Kept so that WriteFileData can patch this very record later.
    entry.m_tablePosition = position;
    position += recordSize;
  }
  m_tableSize = static_cast<int32_t>(position - kHeaderSize);
  return true;
}

// Appends one file to the archive as a file header followed by its blocks, and patches its table
// record last. WriteTable must have run, since it supplies the record's position.
bool CDataServerArchiveManager::WriteFileData(CDataServerArchiveManagerFileEntry& entry) {
  const CCoreString source = CCoreString(
      (TrimmedPath(PathText(m_databaseFolder)) + "/" + PathText(entry.m_relativePath)).c_str());
  CFileInterface file;
  if (!file.OpenForReading(source)) {
    return false;
  }
  // Taken once; the block count, the loop and the table record all rest on this value, not on a
  // later size.
  entry.m_size = file.GetSize();
  QVFileTime creation = 0;
  QVFileTime access = 0;
  QVFileTime write = 0;
  if (GetFileSizeAndTimes(source, nullptr, &creation, &access, &write)) {
    entry.m_creationTime = creation;
    entry.m_lastAccessTime = access;
    entry.m_lastWriteTime = write;
  }
  // Rounds up: an empty file has 0 blocks, kBlockSize bytes make 1 and one byte more makes 2.
  const uint64_t blocks = (entry.m_size + kBlockSize - 1) / kBlockSize;
  if (blocks > static_cast<uint64_t>(INT32_MAX)) {
    return false;
  }
  entry.m_blockCount = static_cast<int32_t>(blocks);
  // The archive's present end, so the files lie one after another behind the table.
  entry.m_headerPosition = static_cast<int64_t>(m_archive.GetSize());
  uint8_t fileHeader[kFileHeaderSize] = {};
  SetFrameInt64(fileHeader, 0, static_cast<int64_t>(entry.m_creationTime));
  SetFrameInt64(fileHeader + 8, 0, static_cast<int64_t>(entry.m_lastWriteTime));
  SetFrameInt64(fileHeader + 16, 0, static_cast<int64_t>(entry.m_lastAccessTime));
  SetFrameInt32(fileHeader + 24, 0, entry.m_blockCount);
  int64_t position = entry.m_headerPosition;
  if (!m_archive.WriteAt(position, fileHeader, kFileHeaderSize)) {
    return false;
  }
  position += kFileHeaderSize;
  // Applies to the whole file: once a probe or a block fails to compress, the remaining blocks are
  // stored as they are.
  bool compress = true;
  uint64_t left = entry.m_size;
  for (int32_t block = 0; block < entry.m_blockCount; ++block) {
    // Each block is full except the last, which takes what is left.
    const auto length = static_cast<int32_t>(std::min<uint64_t>(left, kBlockSize));
    Reserve(m_readBuffer, length);
    Reserve(m_outputBuffer, length);
    int64_t read = 0;
    if (!file.Read(m_readBuffer.data(), length, &read, true)) {
      return false;
    }
    // Computed over the original bytes, before compression, so that the restore checks the
    // expanded result and not just the stored form.
    const uint32_t crc = UpdateCRC32(m_readBuffer.data(), static_cast<size_t>(length), 0xFFFFFFFFu, false);
    const uint8_t* stored = m_readBuffer.data();
    int32_t storedLength = length;
    bool compressed = false;
    // Stored versions arrive compressed and enciphered: a first piece that
    // does not shrink spares the block's whole pass through the coder.
    if (compress && length > kCompressionProbeSize) {
      // The probe may use no more room than its input. Its output is thrown away; a full pass over
      // the block writes the buffer anew.
      int32_t probeSize = kCompressionProbeSize;
      compress = m_compression.Compress(m_readBuffer.data(), kCompressionProbeSize, m_outputBuffer.data(), &probeSize,
                                        CCompressionManager::kBinaryDataKind);
    }
    if (compress) {
      // Goes in as the room available and comes out as the compressed length.
      int32_t outputSize = length;
      if (m_compression.Compress(m_readBuffer.data(), length, m_outputBuffer.data(), &outputSize,
                                 CCompressionManager::kBinaryDataKind)) {
        stored = m_outputBuffer.data();
        storedLength = outputSize;
        compressed = true;
      } else {
        // Incompressible data rarely becomes compressible further on.
        compress = false;
      }
    }
    uint8_t blockHeader[kBlockHeaderSize] = {};
    // Holds the stored length at 0, the original length at 4, the checksum at 8 and the
    // compression flag at 12; RestoreFile reads them back from there.
    SetFrameInt32(blockHeader, 0, storedLength);
    SetFrameInt32(blockHeader + 4, 0, length);
    SetFrameInt32(blockHeader + 8, 0, static_cast<int32_t>(crc));
    blockHeader[12] = compressed ? 1 : 0;
    if (!m_archive.WriteAt(position, blockHeader, kBlockHeaderSize) ||
        !m_archive.WriteAt(position + kBlockHeaderSize, stored, storedLength)) {
      return false;
    }
    position += kBlockHeaderSize + storedLength;
    left -= static_cast<uint64_t>(length);
    // Counts on across all files of the archive, so the callback sees a running total.
    ++m_blocksWritten;
    if (m_blockWritten) {
      m_blockWritten(m_blocksWritten);
    }
  }
  // The 16 bytes match the gap WriteTable left: position first, then size. They are written only
  // after all blocks are in place.
  uint8_t patch[16] = {};
  SetFrameInt64(patch, 0, entry.m_headerPosition);
  SetFrameInt64(patch + 8, 0, static_cast<int64_t>(entry.m_size));
  return m_archive.WriteAt(entry.m_tablePosition, patch, sizeof(patch));
}

// Builds the archive under a temporary name and renames it only when every step has succeeded, so
// a failed write leaves an earlier archive of the same name as it was.
bool CDataServerArchiveManager::WriteArchive() {
  m_entries.clear();
  m_archive.Close();
  m_blocksWritten = 0;
  // Taken once for both the file name and the header, so the two agree.
  m_archiveTime = PlatformGetClock().GetSystemFileTime();
  m_archivePath = BuildArchivePath(m_archiveTime);
  if (m_outputFolder.IsEmpty() || m_baseFileName.IsEmpty() || m_databaseFolder.IsEmpty() || !ListFiles()) {
    return false;
  }
  const std::string finalPath = PathText(m_archivePath);
  const CCoreString temporary((finalPath + kTemporarySuffix).c_str());
  // A link left at the temporary name is never written through; the
  // rename replaces a link or an earlier archive at the final name itself.
  const bool opened =
      m_archive.CreateFolderOf(temporary) && m_archive.Open(temporary, PlatformFileMode::kCreateNoFollow);
  // The order is fixed: the data goes to the end of the file, so header and table must already
  // take up their space.
  bool written = opened && WriteHeader(0, 0) && WriteTable();
  for (size_t i = 0; written && i < m_entries.size(); ++i) {
    written = WriteFileData(m_entries[i]);
  }
  // Now the table size and total size are known, and the header is written over the provisional
  // one.
  written = written && WriteHeader(m_tableSize, static_cast<int64_t>(m_archive.GetSize())) && m_archive.Flush();
  // Close stands on the left so that it runs after a failure too; the file has to be closed before
  // it is renamed or removed.
  written = m_archive.Close() && written;
  written = written && PlatformRenameFile(PathText(temporary), finalPath) == PlatformFileResult::kOk;
  // Only what this write made goes: a file another writer holds, or a
  // link, stays.
  if (!written && opened) {
    (void)PlatformRemoveFile(PathText(temporary));
  }
  // The object may live on between archives, so the entries and the block buffers are given back
  // here.
  m_entries.clear();
  m_readBuffer.clear();
  m_readBuffer.shrink_to_fit();
  m_outputBuffer.clear();
  m_outputBuffer.shrink_to_fit();
  return written;
}

// --- reading ------------------------------------------------------------------------------------

bool CDataServerArchiveManager::ReadHeader(CFileInterface& file, ArchiveHeader* header) {
  // The size is checked first, so a file shorter than a header is refused without a read.
  uint8_t bytes[kHeaderSize] = {};
  if (file.GetSize() < static_cast<uint64_t>(kHeaderSize) || !file.ReadAt(0, bytes, kHeaderSize) ||
      std::memcmp(bytes, kMagic, kMagicSize) != 0) {
    return false;
  }
  header->version = GetFrameInt32(bytes + 40, 0);
  header->time = static_cast<QVFileTime>(GetFrameInt64(bytes + 44, 0));
  header->fileCount = GetFrameInt32(bytes + 52, 0);
  header->tableSize = GetFrameInt32(bytes + 56, 0);
  header->totalSize = GetFrameInt64(bytes + 64, 0);
  // Versions up to the current one are accepted, newer ones refused.
  return header->version <= kFormatVersion;
}

// Looks at the header only. ListFiles uses it to keep earlier archives out of a new one, under
// whatever name they have.
bool CDataServerArchiveManager::IsArchive(const CCoreString& path) {
  CFileInterface file;
  ArchiveHeader header;
  return !path.IsEmpty() && file.OpenForReading(path) && ReadHeader(file, &header);
}

// Fills m_entries from the table. It returns false at the first bad record, and the caller then
// restores nothing, even from the records before it.
bool CDataServerArchiveManager::ReadTable(const ArchiveHeader& header, int64_t archiveSize) {
  // The smallest possible record is one with an empty path; dividing the table size by it bounds
  // the file count without a product that could overflow.
  const int64_t minimumRecord = kTableRecordFixed + CVLStringManager::GetStoredSize(CCoreString());
  // The table and every record must fit in the file before any is read.
  if (header.tableSize <= 0 || header.fileCount <= 0 || header.tableSize > archiveSize - kHeaderSize ||
      static_cast<int64_t>(header.fileCount) > header.tableSize / minimumRecord) {
    return false;
  }
  std::vector<uint8_t> table(static_cast<size_t>(header.tableSize));
  if (!m_archive.ReadAt(kHeaderSize, table.data(), header.tableSize)) {
    return false;
  }
  // Handed to the string reader as its limit, so a wrong length cannot lead it past the table.
  const uint8_t* const end = table.data() + table.size();
  int64_t offset = 0;
  for (int32_t i = 0; i < header.fileCount; ++i) {
    if (header.tableSize - offset < minimumRecord) {
      return false;
    }
    CDataServerArchiveManagerFileEntry entry;
    entry.m_headerPosition = GetFrameInt64(table.data() + offset, 0);
    entry.m_size = static_cast<uint64_t>(GetFrameInt64(table.data() + offset + 8, 0));
    CVLStringManager text;
    CCoreString path;
    if (!text.SetBuffer(table.data() + offset + 16, end) || !text.ReadString(path)) {
      return false;
    }
    // Worked out from the path just read, as WriteTable did from the one it wrote; it is the step
    // to the next record.
    const int64_t recordSize = kTableRecordFixed + CVLStringManager::GetStoredSize(path);
    // The record has to end within the table, and the file's data has to start behind the table
    // with room for a file header.
    if (recordSize > header.tableSize - offset || entry.m_headerPosition < kHeaderSize + header.tableSize ||
        entry.m_headerPosition > archiveSize - kFileHeaderSize) {
      return false;
    }
    std::vector<std::string> parts;
    const std::string narrow = PathText(path);
    if (narrow.empty() || !SplitEntryPath(narrow, &parts)) {
      return false;
    }
    // Joined again with "/" alone: a\b becomes a/b, which matters because MakeFoldersOf looks only
    // for "/".
    std::string joined;
    for (const std::string& part : parts) {
      joined += joined.empty() ? part : "/" + part;
    }
    entry.m_relativePath = CCoreString(joined.c_str());
    m_entries.push_back(entry);
    offset += recordSize;
  }
  return true;
}

// Creates the missing folders between the database folder and the target. For the root /db and the
// target /db/a/b/x these are /db/a and /db/a/b; the root itself is made by RestoreArchive.
bool CDataServerArchiveManager::MakeFoldersOf(const CCoreString& target) {
  const std::string root = TrimmedPath(PathText(m_databaseFolder));
  const std::string path = PathText(target);
  // The search starts behind the separator that follows the root, so the root is not taken for a
  // folder to make.
  size_t slash = root.size();
  while ((slash = path.find('/', slash + 1)) != std::string::npos) {
    const std::string folder = path.substr(0, slash);
    std::error_code error;
    // Asked before is_directory, which follows links and would accept one that leads to a folder
    // elsewhere.
    if (std::filesystem::is_symlink(folder, error)) {
      return false;
    }
    if (std::filesystem::is_directory(folder, error)) {
      continue;
    }
    if (!std::filesystem::create_directory(folder, error)) {
      return false;
    }
    // Only folders made by this run are noted, parents before children; those that already existed
    // are left alone on a failure.
    m_madeFolders.emplace_back(folder.c_str());
  }
  return true;
}

// Restores one file block by block. It may leave a partial file on failure, which RestoreArchive
// removes through m_restoredFiles.
bool CDataServerArchiveManager::RestoreFile(const CDataServerArchiveManagerFileEntry& entry, int64_t archiveSize) {
  const CCoreString target =
      CCoreString((TrimmedPath(PathText(m_databaseFolder)) + "/" + PathText(entry.m_relativePath)).c_str());
  uint8_t fileHeader[kFileHeaderSize] = {};
  if (!m_archive.ReadAt(entry.m_headerPosition, fileHeader, kFileHeaderSize)) {
    return false;
  }
  const int32_t blocks = GetFrameInt32(fileHeader + 24, 0);
  int64_t position = entry.m_headerPosition + kFileHeaderSize;
  // Each block needs at least its header, which limits the count by the bytes left. A file already
  // at the target ends the restore; it is not overwritten.
  if (blocks < 0 || blocks > (archiveSize - position) / kBlockHeaderSize || !MakeFoldersOf(target) ||
      FileExists(target)) {
    return false;
  }
  CFileInterface out;
  if (!out.Create(target)) {
    return false;
  }
  // Noted before any data is written, so that a file broken off halfway is removed as well. A file
  // that was there before never gets this far.
  m_restoredFiles.push_back(target);
  uint64_t restored = 0;
  for (int32_t block = 0; block < blocks; ++block) {
    uint8_t header[kBlockHeaderSize] = {};
    if (archiveSize - position < kBlockHeaderSize || !m_archive.ReadAt(position, header, kBlockHeaderSize)) {
      return false;
    }
    position += kBlockHeaderSize;
    const int32_t stored = GetFrameInt32(header, 0);
    const int32_t original = GetFrameInt32(header + 4, 0);
    const auto crc = static_cast<uint32_t>(GetFrameInt32(header + 8, 0));
    const bool compressed = header[12] != 0;
    // Checked before the lengths are used for buffers and reads. The running total may not pass
    // the size from the table either.
    if (stored <= 0 || original <= 0 || stored > kBlockSize || original > kBlockSize ||
        stored > archiveSize - position || restored + static_cast<uint64_t>(original) > entry.m_size) {
      return false;
    }
    Reserve(m_readBuffer, stored);
    Reserve(m_outputBuffer, original);
    if (!m_archive.ReadAt(position, m_readBuffer.data(), stored)) {
      return false;
    }
    position += stored;
    const uint8_t* bytes = m_readBuffer.data();
    if (compressed) {
      // Goes in as the expected length; an expansion to any other length is refused.
      int32_t expanded = original;
      if (!m_compression.Expand(m_readBuffer.data(), stored, m_outputBuffer.data(), &expanded) ||
          expanded != original) {
        return false;
      }
      bytes = m_outputBuffer.data();
    } else if (stored != original) {
      // A block stored as it is has to have equal lengths.
      return false;
    }
    // The checksum is compared before the write, so a damaged block does not reach the target
    // file.
    if (UpdateCRC32(bytes, static_cast<size_t>(original), 0xFFFFFFFFu, false) != crc ||
        !out.Write(bytes, original, nullptr)) {
      return false;
    }
    restored += static_cast<uint64_t>(original);
  }
  // Catches a file whose blocks are all sound but too few for the size in the table.
  if (restored != entry.m_size || !out.Flush()) {
    return false;
  }
  // The times are applied after the last block, since further writes would change the last write
  // time again.
  const QVFileTime lastWrite = static_cast<QVFileTime>(GetFrameInt64(fileHeader + 8, 0));
  const QVFileTime lastAccess = static_cast<QVFileTime>(GetFrameInt64(fileHeader + 16, 0));
  // The creation time cannot be set here; it stays in the archive.
  (void)out.SetFileTimes(0, lastAccess, lastWrite);
  return out.Close();
}

// Removes files first, then folders in reverse order of making, so children go before their
// parents. The remove call deletes only empty folders, so one that holds something else stays.
void CDataServerArchiveManager::RemoveWhatWasRestored() {
  for (auto it = m_restoredFiles.rbegin(); it != m_restoredFiles.rend(); ++it) {
    (void)PlatformRemoveFile(PathText(*it));
  }
  for (auto it = m_madeFolders.rbegin(); it != m_madeFolders.rend(); ++it) {
    // With an error code the call does not throw, and one failed removal does not stop the others.
    std::error_code error;
    (void)std::filesystem::remove(PathText(*it), error);
  }
  m_restoredFiles.clear();
  m_madeFolders.clear();
}

// Unpacks the archive below the database folder, either completely or with a rollback of what this
// run created.
bool CDataServerArchiveManager::RestoreArchive() {
  // Cleared at the start so that a rollback cannot touch files from an earlier run.
  m_entries.clear();
  m_restoredFiles.clear();
  m_madeFolders.clear();
  m_archive.Close();
  ArchiveHeader header;
  if (m_databaseFolder.IsEmpty() || m_archivePathToRead.IsEmpty() || !m_archive.OpenForReading(m_archivePathToRead) ||
      !ReadHeader(m_archive, &header)) {
    return false;
  }
  // The real file size, not the header's total, bounds all later position checks.
  const auto archiveSize = static_cast<int64_t>(m_archive.GetSize());
  // Every path is checked before anything is written.
  bool restored = ReadTable(header, archiveSize);
  if (restored) {
    const std::string root = TrimmedPath(PathText(m_databaseFolder));
    std::error_code error;
    // A folder that already exists is used as it is and not noted, so a rollback leaves it in
    // place.
    if (!std::filesystem::is_directory(root, error)) {
      restored = std::filesystem::create_directories(root, error);
      if (restored) {
        m_madeFolders.emplace_back(root.c_str());
      }
    }
  }
  // The first file that fails ends the loop; the rollback below then covers it and the files
  // before it.
  for (size_t i = 0; restored && i < m_entries.size(); ++i) {
    restored = RestoreFile(m_entries[i], archiveSize);
  }
  m_archive.Close();
  if (!restored) {
    RemoveWhatWasRestored();
  }
  // The lists are dropped after success too, so the restored files no longer count as removable.
  m_entries.clear();
  m_restoredFiles.clear();
  m_madeFolders.clear();
  m_readBuffer.clear();
  m_readBuffer.shrink_to_fit();
  m_outputBuffer.clear();
  m_outputBuffer.shrink_to_fit();
  return restored;
}
