/*
 * Holds one stored version of a file and moves its content between server, cache and disk. On the
 * way in, a local file is read and encoded, which gives the CRC, the sizes and the stored block.
 * On the way out, the sizes are checked, the block is fetched, decoded and tested against the CRC,
 * and the plain bytes are written to a temporary file that is renamed into place. Writing can run
 * at once or through a request window, and both ways share the decoding and the final write. Text
 * and image readers start from the same fetched content. Nearly all of this needs the file and its
 * project set, since the data manager is reached through them.
 */
#include "client/data/FileVersionEntity.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "entities/LocalPathText.h"
#include "client/data/ClientReplyReader.h"
#include "client/data/ClientRequestWindow.h"
#include "client/data/DataManager.h"
#include "client/data/FileEntity.h"
#include "client/data/ProjectEntity.h"
#include "client/data/VersionContentCodec.h"
#include "client/engines/ImageFileFunctions.h"
#include "foundation/CacheMemoryManager.h"
#include "foundation/CompressionManager.h"
#include "foundation/CoreTime.h"
#include "foundation/FileInterface.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextFileManager.h"
#include "foundation/TextHelpers.h"
#include "platform/File.h"
#include "platform/Random.h"
#include "transport/CommFrameHeader.h"

namespace {

// The largest stored block that a GetVersionContentReply can carry: the frame limit less
// the header and the reply's 6 leading bytes.
constexpr int64_t kMaxStoredSize = static_cast<int64_t>(kCommDefaultMaxFrameSize) - 66 - 6;
// Files written into working folders get the user's ordinary mode.
constexpr uint32_t kWorkingFileMode = 0666;
// Names tried for the temporary file before a write gives up.
constexpr int32_t kTemporaryNameTries = 8;

// A name beside path that no file is likely to have: "." + the file name +
// a random part + ".qvpart"; empty when no random bytes can be had.
std::string TemporaryPathBeside(const CCoreString& path) {
  // Six random bytes become 12 hex digits. With its dot, ".qvpart" and the ending zero the part
  // takes 1 + 12 + 7 + 1 = 21 of the 32 characters.
  uint8_t random[6] = {};
  if (!PlatformGetRandomBytes(random, sizeof(random))) return std::string();
  char part[32];
  (void)std::snprintf(part, sizeof(part), ".%02x%02x%02x%02x%02x%02x.qvpart", random[0], random[1], random[2],
                      random[3], random[4], random[5]);
  const CCoreString name = GetFileNameWithExtension(path);
  if (name.IsEmpty()) return std::string();
  // The folder is joined without adding a separator, so it must end in one. Staying in the same
  // folder keeps the later rename within one file system.
  return LocalPathText(GetParentFolder(path)) + "." + LocalPathText(name) + part;
}

}  // namespace

// The source is emptied so that only one object frees the block.
CVersionContent::CVersionContent(CVersionContent&& other) noexcept
    : m_cache(other.m_cache), m_block(other.m_block), m_size(other.m_size) {
  other.m_cache = nullptr;
  other.m_block = nullptr;
  other.m_size = 0;
}

CVersionContent& CVersionContent::operator=(CVersionContent&& other) noexcept {
  // Without this test a self-assignment would free its own block in Reset and then lose it.
  if (this != &other) {
    Reset();
    m_cache = other.m_cache;
    m_block = other.m_block;
    m_size = other.m_size;
    other.m_cache = nullptr;
    other.m_block = nullptr;
    other.m_size = 0;
  }
  return *this;
}

// The block goes back to the cache memory it was allocated from, so that manager must outlive the
// content. Calling it again does nothing, because the pointers are cleared.
void CVersionContent::Reset() {
  if (m_cache != nullptr && m_block != nullptr) m_cache->Free(m_block);
  m_cache = nullptr;
  m_block = nullptr;
  m_size = 0;
}

CFileVersionEntity::CFileVersionEntity() {
  const QVFileTime now = GetCurrentUtcFileTime();
  checkInTime = now;
  localCreationTime = now;
  localLastAccessTime = now;
  localLastWriteTime = now;
}

CFileVersionEntity::~CFileVersionEntity() = default;

// Copies the content's description and times but not the entity id, creatorId or versionNumber,
// which stay those of this object.
void CFileVersionEntity::CopyFrom(const CFileVersionEntity& other) {
  file = other.file;
  contentIndex = other.contentIndex;
  comment = other.comment;
  crc = other.crc;
  plainSize = other.plainSize;
  storedSize = other.storedSize;
  contentKind = other.contentKind;
  checkInTime = other.checkInTime;
  localCreationTime = other.localCreationTime;
  localLastAccessTime = other.localLastAccessTime;
  localLastWriteTime = other.localLastWriteTime;
}

// Fills the version from a fixed-size record, with all positions counted from offset. If the
// record does not fit in the reply, it returns before changing any field. Bytes 0 to 7, 16 to 19
// and 80 to 87 are not read here.
bool CFileVersionEntity::FillFromRecord(const CClientReplyReader& reader, int64_t offset) {
  if (!reader.Has(offset, kRecordSize)) return false;
  int64_t id = 0;
  int64_t creator = 0;
  int64_t times[4] = {};
  int32_t index = 0;
  int32_t kind = 0;
  uint32_t contentCrc = 0;
  int32_t plain = 0;
  int32_t stored = 0;
  int32_t number = 0;
  // The record lies inside, so none of these reads fails.
  (void)reader.ReadInt64(offset + 8, &id);
  (void)reader.ReadInt64(offset + 20, &creator);
  (void)reader.ReadInt32(offset + 28, &index);
  (void)reader.ReadInt32(offset + 32, &kind);
  // Four 8-byte times at 36, 44, 52 and 60, ending at 68, where the CRC starts. Their order is
  // check-in, creation, last access, last write.
  for (int i = 0; i < 4; ++i) (void)reader.ReadInt64(offset + 36 + 8 * i, &times[i]);
  (void)reader.ReadUInt32(offset + 68, &contentCrc);
  (void)reader.ReadInt32(offset + 72, &plain);
  (void)reader.ReadInt32(offset + 76, &stored);
  (void)reader.ReadInt32(offset + 88, &number);
  SetEntityId(id);
  creatorId = creator;
  contentIndex = index;
  contentKind = kind;
  checkInTime = static_cast<QVFileTime>(times[0]);
  localCreationTime = static_cast<QVFileTime>(times[1]);
  localLastAccessTime = static_cast<QVFileTime>(times[2]);
  localLastWriteTime = static_cast<QVFileTime>(times[3]);
  crc = contentCrc;
  plainSize = plain;
  storedSize = stored;
  versionNumber = number;
  return true;
}

// --- content -------------------------------------------------------------------

CDataManager* CFileVersionEntity::GetDataManager() const {
  if (file == nullptr || file->project == nullptr) return nullptr;
  return file->project->dataManager;
}

// Without data the earlier kind is kept and false returned.
bool CFileVersionEntity::SetContentKindFromData(const uint8_t* data, int64_t length) {
  if (data == nullptr || length <= 0) return false;
  contentKind = DetectContentKind(data, length);
  return true;
}

// Turns a local file into the block to be sent. The outputs are cleared first, so an early failure
// leaves no sizes or bytes of a former call behind.
bool CFileVersionEntity::PrepareContent(const CCoreString& path, int32_t* plainSizeOut, std::vector<uint8_t>* stored,
                                        int32_t* storedSizeOut) {
  *plainSizeOut = 0;
  *storedSizeOut = 0;
  stored->clear();
  if (path.IsEmpty() || GetDataManager() == nullptr) return false;
  // A file no version can hold is refused before it is read.
  uint64_t size = 0;
  // Sizes are kept as int32_t, so a file above 2,147,483,647 bytes would not fit in plainSize.
  if (!GetFileSizeAndTimes(path, &size, nullptr, nullptr, nullptr) ||
      size > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  std::vector<uint8_t> plain;
  if (PlatformReadWholeFile(LocalPathText(path), &plain) != PlatformFileResult::kOk) return false;
  CVersionContentCodec codec;
  CVersionContentCodec::SEncoded encoded;
  if (!codec.Encode(plain.data(), static_cast<int64_t>(plain.size()), &encoded)) return false;
  crc = encoded.crc;
  // An empty file has no bytes to judge by, so contentKind keeps its earlier value.
  if (!plain.empty()) contentKind = encoded.contentKind;
  *plainSizeOut = encoded.plainSize;
  *storedSizeOut = static_cast<int32_t>(encoded.stored.size());
  *stored = std::move(encoded.stored);
  return true;
}

bool CFileVersionEntity::CanHaveContent(bool* empty) const {
  *empty = false;
  if (GetDataManager() == nullptr) return false;
  // Sizes come from the server: refuse what could not be a real block
  // before anything is allocated.
  if (plainSize < 0 || storedSize < 0) return false;
  // An empty version needs no stored block, so contentIndex and storedSize are not looked at
  // further.
  if (plainSize == 0) {
    *empty = true;
    return true;
  }
  // A block needs an index other than -1, must fit into one reply, and may not claim more plain
  // bytes than its stored size could expand to. The last test keeps a wrong plainSize from causing
  // a huge allocation.
  return contentIndex != -1 && storedSize != 0 && storedSize <= kMaxStoredSize &&
         plainSize <= CCompressionManager::GetMaxExpandedSize(storedSize);
}

// Fetches and decodes the content into out. An empty version gives true with size 0, so callers
// that need bytes must test the size as well.
bool CFileVersionEntity::GetContent(CVersionContent* out) {
  out->Reset();
  bool empty = false;
  if (!CanHaveContent(&empty)) return false;
  if (empty) return true;
  CDataManager* manager = GetDataManager();
  CProjectEntity* project = file->project;
  CCacheMemoryManager& cache = manager->GetMemoryCache();
  auto* storedBlock = static_cast<uint8_t*>(cache.Allocate(storedSize));
  if (storedBlock == nullptr) return false;
  const int64_t dataId = CDataManager::MakeVersionDataId(project->contentStoreNumber, contentIndex);
  bool decoded = false;
  // A damaged cached block is dropped once and fetched from the server.
  for (int32_t attempt = 0; attempt < 2 && !decoded; ++attempt) {
    // Set anew for each attempt, because GetVersionData takes it by pointer and can leave the
    // length of the former block in it.
    int32_t length = storedSize;
    bool fromCache = false;
    if (!manager->GetVersionData(project->databaseInterface, dataId, storedBlock, &length, storedSize, &fromCache)) {
      break;
    }
    decoded = DecodeInPlace(storedBlock, length, out);
    if (decoded) break;
    // A bad block goes from the cache whichever way it came, so that it is
    // never served again.
    const bool dropped = manager->GetFileVersionCache().Remove(project->GetDatabaseId(), project->contentStoreNumber,
                                                               contentIndex);
    // A second attempt is worth it only if the bad block came from the cache and was removed. For
    // example, a damaged cached block is dropped and attempt 1 asks again, whereas a bad block
    // straight from the server ends the loop at once.
    if (!fromCache || !dropped) break;
  }
  (void)cache.Free(storedBlock);
  return decoded;
}

// storedBlock must have room for storedSize bytes even if length is smaller, and its bytes may be
// changed by the decoding. The caller keeps ownership of it; the plain block passes to out on
// success.
bool CFileVersionEntity::DecodeInPlace(uint8_t* storedBlock, int32_t length, CVersionContent* out) {
  out->Reset();
  CCacheMemoryManager& cache = GetDataManager()->GetMemoryCache();
  auto* plainBlock = static_cast<uint8_t*>(cache.Allocate(plainSize));
  if (plainBlock == nullptr) return false;
  CVersionContentCodec codec;
  // The codec is given the expected sizes and CRC, so a block that does not agree with this
  // version is refused here and its plain block freed.
  if (codec.DecodeInPlace(storedBlock, length, storedSize, plainSize, crc, plainBlock) !=
      CVersionContentCodec::EDecodeResult::kDecoded) {
    (void)cache.Free(plainBlock);
    return false;
  }
  out->m_cache = &cache;
  out->m_block = plainBlock;
  out->m_size = plainSize;
  return true;
}

// Works on a copy, because the block belongs to the caller and is const, while decoding happens in
// place. A length above storedSize is refused, as the copy would run past the buffer.
bool CFileVersionEntity::DecodeBlock(const uint8_t* block, int32_t length, CVersionContent* out) {
  out->Reset();
  if (block == nullptr || length < 0 || length > storedSize) return false;
  CCacheMemoryManager& cache = GetDataManager()->GetMemoryCache();
  auto* storedBlock = static_cast<uint8_t*>(cache.Allocate(storedSize));
  if (storedBlock == nullptr) return false;
  if (length > 0) std::memcpy(storedBlock, block, static_cast<size_t>(length));
  const bool decoded = DecodeInPlace(storedBlock, length, out);
  (void)cache.Free(storedBlock);
  return decoded;
}

bool CFileVersionEntity::WriteContentToFile(const CCoreString& path) {
  if (path.IsEmpty() || GetDataManager() == nullptr) return false;
  // The content is had first, so that a failed fetch leaves path alone.
  CVersionContent content;
  const bool had = GetContent(&content);
  // Null tells WriteHadContentToFile that the content was not had, which is different from having
  // empty content.
  return WriteHadContentToFile(path, had ? &content : nullptr);
}

// Fetches through the window and writes when the reply comes. This version must live until then,
// as must the flag behind stop; once *stop is true, done is not called.
void CFileVersionEntity::WriteContentToFileInWindow(CClientRequestWindow& window, const CCoreString& path,
                                                    const bool* stop, std::function<void(bool)> done) {
  CDataManager* manager = GetDataManager();
  bool empty = false;
  if (path.IsEmpty() || manager == nullptr || !CanHaveContent(&empty) || empty) {
    // Nothing to fetch: the synchronous write, in its turn.
    window.Then([this, path, stop, done] {
      // The flag is read when the turn comes, not when the work is queued, so a stop set in
      // between still counts.
      if (!*stop) done(WriteContentToFile(path));
    });
    return;
  }
  CProjectEntity* project = file->project;
  const int64_t dataId = CDataManager::MakeVersionDataId(project->contentStoreNumber, contentIndex);
  manager->GetVersionDataInWindow(
      window, project->databaseInterface, dataId, storedSize,
      [this, path, stop, done](const uint8_t* block, int32_t length, bool fromCache) {
        if (*stop) return false;
        CVersionContent content;
        // The block is decoded from a copy, so the bytes handed to the callback stay unchanged.
        if (DecodeBlock(block, length, &content)) {
          done(WriteHadContentToFile(path, &content));
          return true;
        }
        // A bad block goes from the cache; one that came from it is
        // fetched once more, as GetContent does.
        CProjectEntity* owner = file->project;
        const bool dropped = block != nullptr && GetDataManager()->GetFileVersionCache().Remove(
                                                     owner->GetDatabaseId(), owner->contentStoreNumber, contentIndex);
        // The repeat runs synchronously inside the callback and goes through GetContent, which now
        // misses the removed block. Without a repeat, the null content leads to the same result as
        // a failed fetch in WriteContentToFile.
        done(fromCache && dropped ? WriteContentToFile(path) : WriteHadContentToFile(path, nullptr));
        return false;
      });
}

// Writes to a temporary file beside path and renames it, so that a failure midway leaves the old
// file whole. The content in had is released here and must not be used afterwards. Null content is
// refused unless crc is 0xFFFFFFFF, when an empty file is written.
bool CFileVersionEntity::WriteHadContentToFile(const CCoreString& path, CVersionContent* had) {
  if (had == nullptr && crc != 0xFFFFFFFFu) return false;
  CVersionContent none;
  CVersionContent& content = had != nullptr ? *had : none;

  std::string temporary;
  CFileInterface output;
  // A new random name is tried only after kOther, the error a name already in use falls under; a
  // different error would recur with another name, so it ends the write. kCreateNew keeps an
  // existing file from being overwritten.
  for (int32_t attempt = 0; attempt < kTemporaryNameTries && !output.IsOpen(); ++attempt) {
    temporary = TemporaryPathBeside(path);
    if (temporary.empty()) return false;
    if (!output.Open(CCoreString(temporary.c_str()), PlatformFileMode::kCreateNew, kWorkingFileMode) &&
        output.GetLastError() != FileInterfaceError::kOther) {
      return false;
    }
  }
  if (!output.IsOpen()) return false;
  // Empty content has nothing to write; creating the file was enough.
  bool written = content.GetSize() == 0 || output.Write(content.GetBytes(), content.GetSize(), nullptr);
  content.Reset();
  // Set after the last write, which would otherwise move the write time on. CopyAtPathMatches
  // needs localLastWriteTime on the file to recognise it without reading it.
  written = written && SetTimesOnOpenFile(output);
  output.Close();
  if (written) written = PlatformRenameFile(temporary, LocalPathText(path)) == PlatformFileResult::kOk;
  // Reached after a failed write, failed times or a failed rename alike, so no partial file stays
  // in the working folder.
  if (!written) (void)PlatformRemoveFile(temporary);
  return written;
}

// Needs a writable file, so callers clear the read-only attribute first.
bool CFileVersionEntity::SetTimesOnFile(const CCoreString& path) const {
  CFileInterface target;
  if (!target.OpenForReadWrite(path)) return false;
  return SetTimesOnOpenFile(target);
}

bool CFileVersionEntity::SetTimesOnOpenFile(CFileInterface& target) const {
  return target.SetFileTimes(localCreationTime, localLastAccessTime, localLastWriteTime);
}

// Parses the content into manager and reports through code. 4 stands until content is had, 0 is
// given for an empty version without parsing, and otherwise it is the parser's own result.
bool CFileVersionEntity::ReadContent(CTextFileManager& manager, int32_t* code) {
  *code = 4;
  if (GetDataManager() == nullptr) return false;
  CVersionContent content;
  if (!GetContent(&content)) return false;
  if (content.GetSize() == 0) {
    *code = 0;
    return true;
  }
  *code = static_cast<int32_t>(manager.Parse(content.GetBytes(), content.GetSize()));
  // Only a buffer borrowed from content goes with it; a manager that copied
  // the bytes (the read-only one) describes its lines by places in its copy.
  if (manager.GetBuffer() == content.GetBytes()) manager.DetachBuffer();
  // Content without text counts as read; the caller tells it apart by the code.
  return *code == static_cast<int32_t>(TextFileReadResult::kOk) ||
         *code == static_cast<int32_t>(TextFileReadResult::kNoText);
}

// True means the content could be read as text or was found to hold none. After a kOk parse at
// least one line is required, unless the version is empty.
bool CFileVersionEntity::CheckTextContent(int32_t* code) {
  CTextFileManager manager;
  if (!ReadContent(manager, code)) return false;
  if (*code != static_cast<int32_t>(TextFileReadResult::kOk)) return true;
  return manager.GetLineCount() > 0 || plainSize == 0;
}

// --- images --------------------------------------------------------------------------

bool CFileVersionEntity::LoadImage(CCoreImage& image) {
  CVersionContent content;
  // GetContent succeeds for an empty version too, so the size test keeps the image code from being
  // given no bytes.
  if (!GetContent(&content) || content.GetSize() <= 0) return false;
  return LoadImageBuffer(image, content.GetBytes(), static_cast<size_t>(content.GetSize()));
}

bool CFileVersionEntity::IsImage() {
  CVersionContent content;
  if (!GetContent(&content) || content.GetSize() <= 0) return false;
  return IsImageBuffer(content.GetBytes(), static_cast<size_t>(content.GetSize()));
}

int32_t CFileVersionEntity::GetImageFormat() {
  CVersionContent content;
  // 0 is returned both when the content cannot be had and when it is empty.
  if (!GetContent(&content) || content.GetSize() <= 0) return 0;
  return IdentifyBufferFormat(content.GetBytes(), static_cast<size_t>(content.GetSize()));
}
